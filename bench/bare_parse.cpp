// expat's own parse of an XML file with every handler empty, read in pieces
// of 1 MiB: the floor of any reader that streams a config through expat,
// timed as a whole process beside the tool's build. Exit status 0 when the
// file is well-formed.
#include <cstdio>
#include <vector>

#include <expat.h>

namespace {

void XMLCALL no_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL no_end(void*, const XML_Char*) {}
void XMLCALL no_text(void*, const XML_Char*, int) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) return 2;
    const XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, no_start, no_end);
    XML_SetCharacterDataHandler(parser, no_text);
    constexpr int PIECE = 1 << 20;
    bool ok = true;
    for (bool last = false; ok && !last;) {
        void* buffer = XML_GetBuffer(parser, PIECE);
        const std::size_t read = buffer != nullptr ? std::fread(buffer, 1, PIECE, file) : 0;
        last = read < PIECE;
        ok = buffer != nullptr && XML_ParseBuffer(parser, static_cast<int>(read), last) == XML_STATUS_OK;
    }
    XML_ParserFree(parser);
    std::fclose(file);
    return ok ? 0 : 1;
}
