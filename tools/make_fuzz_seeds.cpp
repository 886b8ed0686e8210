// Writes the seed corpora of the fuzz targets from the example stages:
//   fuzz/corpus/lz/     the examples compressed
//   fuzz/corpus/stage/  the examples unpacked, behind each mode byte that
//                       the stage target understands (format, collision,
//                       legacy, preview)
//   fuzz/corpus/tool/   the examples plain and compressed, and two small
//                       crafted stages, behind the tool target's mode bytes
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "example_stages.h"
#include "hostile_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.string().c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

int main() {
    const std::filesystem::path corpus = PELLOR_FUZZ_CORPUS_DIR;
    for (const auto& example : pellor::examples::EXAMPLES) {
        const std::vector<std::uint8_t> stage = example.layout();
        const std::string name = std::filesystem::path(example.file_name).stem().string();
        write(corpus / "lz" / (name + ".lz"), pellor::compress_lz(stage));
        // Mode bytes: 0-2 force a format, 3 detects it; 4 adds the collision
        // export, 8 the legacy mode, 16 the preview.
        for (const int mode : {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x17}) {
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(mode)};
            seed.insert(seed.end(), stage.begin(), stage.end());
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "-%02x", mode);
            write(corpus / "stage" / (name + suffix), seed);
        }
        // Mode bytes of the tool target: 1 collision export, 2 legacy mode,
        // 4 a compressed file.
        for (const int mode : {0x00, 0x01, 0x02, 0x04, 0x05}) {
            const std::vector<std::uint8_t> file = (mode & 4) != 0 ? pellor::compress_lz(stage) : stage;
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(mode)};
            seed.insert(seed.end(), file.begin(), file.end());
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "-%02x", mode);
            write(corpus / "tool" / (name + suffix), seed);
        }
    }
    const std::vector<std::uint8_t> lists = pellor::hostile::shared_object_lists(6 << 10);
    const std::vector<std::uint8_t> cells = pellor::hostile::shared_cell_tables(6 << 10);
    for (const auto& [name, stage] : {std::pair{"shared_object_lists-01", lists}, std::pair{"shared_cell_tables-01", cells}}) {
        std::vector<std::uint8_t> seed{0x01};
        seed.insert(seed.end(), stage.begin(), stage.end());
        write(corpus / "tool" / name, seed);
    }
    return 0;
}
