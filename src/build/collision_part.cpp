// The collision part of an item group.
#include "build/collision_part.h"

namespace pellor::build_detail {

CollisionWords lay_out_collision_part(const CollisionPart& part, StageWriter&) {
    if (part.base_grid == nullptr) return {};
    return {part.base_grid->triangles_offset, part.base_grid->cells_offset};
}

}  // namespace pellor::build_detail
