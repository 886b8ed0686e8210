// Fuzz target: the whole conversion of one stage file held in memory, through
// the tool's own pipeline. The first byte chooses how the rest is converted:
//   bits 0-1  format: 0 old, 1 new big-endian, 2 new little-endian (the
//             marker word is set to one of that format), 3 whatever the
//             marker word says
//   bit 2     collision export on
//   bit 3     legacy mode
//   bit 4     the SVG preview on
// Outputs are kept in memory and discarded.
#include <array>
#include <cstddef>
#include <cstdint>

#include "cli/cli.h"

namespace {

// A marker of each format, as bytes 4 to 7 of the file.
constexpr std::array<std::array<std::uint8_t, 4>, 3> MARKERS{{
    {0x00, 0x00, 0x00, 0x64},  // old: 100 as a big-endian integer
    {0x42, 0xC8, 0x00, 0x00},  // new big-endian: 100.0
    {0x00, 0x00, 0xC8, 0x42},  // new little-endian: 100.0
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    pellor::StageFile stage;
    stage.path = "fuzz.bin";
    stage.bytes.assign(data + 1, data + size);
    if ((mode & 3) != 3) {
        const std::uint32_t at = pellor::layout::FORMAT_MARKER;
        if (stage.bytes.size() < at + 4) stage.bytes.resize(at + 4);
        const auto& marker = MARKERS[mode & 3];
        for (std::size_t i = 0; i < marker.size(); ++i) stage.bytes[at + i] = marker[i];
    }

    pellor::ConvertOptions options;
    options.export_collision = (mode & 4) != 0;
    options.use_legacy = (mode & 8) != 0;
    options.preview = (mode & 16) != 0;

    pellor::Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    pellor::MemoryOutputOpener outputs;
    pellor::convert_stage(stage, options, outputs, diag);
    return 0;
}
