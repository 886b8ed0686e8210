#include "support/extract_run.h"

#include <cstdio>

#include "extract_xml/extract_xml.h"

namespace pellor::test {

namespace {

std::string read_back(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

}  // namespace

ExtractRun extract(const std::vector<std::uint8_t>& bytes, StageFormat format, OutputOpener* outputs) {
    MemoryOutputOpener memory;
    OutputOpener& opener = outputs != nullptr ? *outputs : memory;
    StageFile stage{"stage.bin", bytes};
    std::FILE* captured = std::tmpfile();
    Diagnostics diag;
    diag.out = captured;
    diag.err = captured;
    extract_xml_config(stage, format, nullptr, opener, diag);

    ExtractRun run;
    run.failed = diag.failed;
    if (captured != nullptr) {
        run.messages = read_back(captured);
        std::fclose(captured);
    }
    const auto found = memory.files.find("stage.bin.xml");
    if (found != memory.files.end()) {
        run.xml = found->second;
        run.xml_created = true;
    }
    return run;
}

std::string under_root(const std::string& body) {
    return "\n<pellorStage version=\"1.0.0\" >" + body + "\n</pellorStage>";
}

}  // namespace pellor::test
