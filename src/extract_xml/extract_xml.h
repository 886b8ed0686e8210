// XML config extraction for new-format stage files.
#pragma once

#include <array>
#include <cstdint>

#include "stage/config.h"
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

}  // namespace pellor
