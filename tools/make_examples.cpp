// Writes the bundled examples: each example stage, compressed, into the
// folder given as the argument (the source tree's examples/ by default).
#include <cstdio>
#include <string>
#include <vector>

#include "example_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : PELLOR_EXAMPLES_DIR;
    for (const auto& example : pellor::examples::EXAMPLES) {
        const std::vector<std::uint8_t> packed = pellor::compress_lz(example.layout());
        const std::string path = folder + "/" + example.file_name;
        std::FILE* file = pellor::open_file(path, "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const bool written = std::fwrite(packed.data(), 1, packed.size(), file) == packed.size();
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "%s: not completely written\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), packed.size());
    }
    return 0;
}
