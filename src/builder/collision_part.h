// An item group's collision triangles and cell table: a part of the stage
// of their own, laid out by one function that gives the two words of the
// group's collision grid.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "builder/model.h"
#include "collision/collision.h"
#include "stage/stage.h"

namespace pellor::build_detail {

struct CollisionPart {
    std::uint32_t item_group_index;  // in the config
    std::uint64_t source;            // of the item group in the config (its offset + 1)
    // The grid as the config gives it (its two offsets 0).
    CollisionGrid grid;
    // The grid of the base's item group of the same index, or null.
    const CollisionGrid* base_grid;
    // The config's start, step or count is not the base's.
    bool grid_changed;
};

// The offsets of the group's triangle records and cell table.
struct CollisionWords {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
};

// The collision parts of one stage, item group after item group.
class CollisionParts {
public:
    CollisionParts(std::span<const std::uint8_t> base_bytes, ByteReaders readers, const CollisionSource& source,
                   const StageBound& bound);

    // The words of the group, appending whatever they need to `out`. With an
    // OBJ that names the group, a group whose OBJ triangles are those the
    // base exports (within the noise editors add) keeps the base's records
    // and cell table, and any other group gets them made from its OBJ
    // triangles (none for none; one with a coordinate that is not finite is
    // an error). Without an OBJ, or one that does not name the group, a
    // group keeps the base's words, or has no triangles without a base. A
    // group that keeps the base's records on a grid the config changed gets
    // a cell table made anew over them. False after an error (reported).
    bool lay_out(const CollisionPart& part, StageWriter& out, CollisionWords& words);

private:
    bool cells_over_base_records(const CollisionPart& part, StageWriter& out, CollisionWords& words);

    Diagnostics quiet_{nullptr, nullptr};  // the base's damage is the extraction's to report
    StageStream base_;
    CollisionTriangles base_triangles_;
    CollisionSource source_;
    StageBound bound_;
};

// On a base: one warning naming the item groups that have collision in the
// base but are named by no object or group of the OBJ, and so keep it.
void warn_collision_kept(std::span<const ObjGroup> obj_groups, const StageModel& base,
                         std::span<const std::uint8_t> base_bytes, ByteReaders readers, std::string_view obj_path,
                         Diagnostics& diag);

}  // namespace pellor::build_detail
