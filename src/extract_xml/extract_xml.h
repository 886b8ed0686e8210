// XML config extraction for new-format stage files.
#pragma once

#include <array>
#include <cstdint>

#include "stage/stage.h"
#include "xml/xml.h"

namespace pellor {

// Receives each item group's collision grid as the XML walk reaches it
// (right after the grid's element), and is told when the file is done (after
// the root element is closed, before the XML output is). The collision
// export is one.
class CollisionGridVisitor {
public:
    // Leaves the stream position as it found it.
    virtual void visit(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index) = 0;
    virtual void finish(Diagnostics& diag) = 0;

protected:
    ~CollisionGridVisitor() = default;
};

// Writes the XML config of a new-format stage file (format 1 or 2) to
// stage.path + ".xml", handing each item group's collision grid to
// `collision` when it is not null. Failures (an output that cannot be created
// or written) are reported through `diag`, which then records the path as
// failed. A damaged file is still converted; every list that runs past the
// end of the file is cut there with a warning.
void extract_xml_config(const StageFile& stage, StageFormat format, CollisionGridVisitor* collision,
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
