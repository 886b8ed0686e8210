// Fuzz target: the whole conversion of one stage file held in memory. The
// first byte chooses how the rest is converted:
//   bits 0-1  format: 0 old, 1 new big-endian, 2 new little-endian,
//             3 whatever the marker word says (nothing when it is unknown)
//   bit 2     collision export on
//   bit 3     legacy mode
// Outputs are kept in memory and discarded.
#include <cstddef>
#include <cstdint>

#include "extract_legacy/extract_legacy.h"
#include "extract_xml/extract_xml.h"
#include "input/input.h"
#include "xml/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    pellor::StageFile stage;
    stage.path = "fuzz.bin";
    stage.bytes.assign(data + 1, data + size);

    pellor::StageFormat format = static_cast<pellor::StageFormat>(mode & 3);
    if ((mode & 3) == 3) {
        format = pellor::detect_stage_format(stage.bytes);
        if (format == pellor::STAGE_FORMAT_UNKNOWN) return 0;
    }
    const bool export_collision = (mode & 4) != 0;
    const bool legacy = (mode & 8) != 0 || format == pellor::STAGE_FORMAT_OLD;

    pellor::Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    pellor::MemoryOutputOpener outputs;
    if (legacy) {
        pellor::extract_legacy_config(stage, format, outputs, diag);
    } else {
        pellor::extract_xml_config(stage, format, export_collision, outputs, diag);
    }
    return 0;
}
