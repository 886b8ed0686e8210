// XML config extraction for new-format stage files.
#pragma once

#include <array>
#include <cstdint>

#include "stage/stage.h"
#include "xml/xml.h"

namespace pellor {

// Writes the XML config of a new-format stage file (format 1 or 2) to
// stage.path + ".xml", and with `export_collision` its collision triangles to
// stage.path + ".obj". Failures (an output that cannot be created or written)
// are reported through `diag`, which then records the path as failed. A
// damaged file is still converted; every list that runs past the end of the
// file is cut there with a warning.
void extract_xml_config(const StageFile& stage, StageFormat format, bool export_collision,
                        OutputOpener& outputs, Diagnostics& diag);

// Wormholes are named by small numbers: the id of a file offset is the order
// in which it was first seen, counting both wormhole records and their
// destinations, over every item group of one stage file.
inline constexpr std::uint32_t WORMHOLE_ID_CAPACITY = 256;

struct WormholeIdTable {
    std::array<std::uint32_t, WORMHOLE_ID_CAPACITY> entries{};
    std::uint32_t used = 0;
};

// The id of `offset`, storing it when it is new; -1 for a new offset once the
// table is full (the table then stays as it is).
std::int32_t lookup_wormhole_id(WormholeIdTable& table, std::uint32_t offset);

}  // namespace pellor
