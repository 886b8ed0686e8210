// An item group's collision triangles and cell table: a part of the stage
// of their own, laid out by one function that gives the two words of the
// group's collision grid.
#pragma once

#include <cstdint>

#include "stage/stage.h"

namespace pellor::build_detail {

struct CollisionPart {
    std::uint32_t item_group_index;  // in the config
    // The grid as the config gives it (its two offsets 0).
    CollisionGrid grid;
    // The grid of the base's item group of the same index, or null.
    const CollisionGrid* base_grid;
};

// The offsets of the group's triangle records and cell table, appending
// whatever they need to `out`. On a base the group keeps the base's two
// words (and their bytes); without one it has no triangles.
struct CollisionWords {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
};
CollisionWords lay_out_collision_part(const CollisionPart& part, StageWriter& out);

}  // namespace pellor::build_detail
