// The collision part of an item group.
#include "builder/collision_part.h"

#include <algorithm>
#include <string>

namespace pellor::build_detail {

CollisionParts::CollisionParts(std::span<const std::uint8_t> base_bytes, ByteReaders readers,
                               const CollisionSource& source, const StageBound& bound)
    : base_(base_bytes, readers, "", quiet_), source_(source), bound_(bound) {}

bool CollisionParts::lay_out(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    const std::vector<MeshTriangle>* obj =
        source_.obj_groups != nullptr ? &(*source_.obj_groups)[part.item_group_index] : nullptr;
    if (part.base_grid != nullptr) {
        std::vector<MeshTriangle> exported;
        const bool keep = obj == nullptr ||
                          (exported_collision_triangles(base_, *part.base_grid, base_triangles_, exported) &&
                           same_collision_triangles(exported, *obj));
        if (keep) {
            words = {part.base_grid->triangles_offset, part.base_grid->cells_offset};
            return !part.grid_changed || cells_over_base_records(part, out, words);
        }
    }
    words = {};
    if (obj == nullptr || obj->empty()) return true;
    CollisionGrid grid = part.grid;
    const std::string what = std::string(source_.obj_path) + ": item group " + std::to_string(part.item_group_index);
    if (!lay_out_collision(*obj, grid, out, out.size(), bound_, what, *source_.diag)) return false;
    words = {grid.triangles_offset, grid.cells_offset};
    return true;
}

// The base's records stay; the cells list each of them (all that the base's
// cells reach) on the config's grid.
bool CollisionParts::cells_over_base_records(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    const std::vector<MeshTriangle> corners = collision_record_corners(base_, *part.base_grid, base_triangles_);
    CollisionGrid grid = part.grid;
    grid.triangles_offset = part.base_grid->triangles_offset;
    // The line of the item group: the line breaks before it.
    const std::span<const std::uint8_t> before =
        source_.config.first(static_cast<std::size_t>(std::min<std::uint64_t>(part.source, source_.config.size())));
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    const std::string what = std::string(source_.config_path) + ":" + std::to_string(line) + ": item group " +
                             std::to_string(part.item_group_index);
    if (!lay_out_collision_cells(corners, grid, out, out.size(), bound_, what, *source_.diag)) return false;
    words.cells_offset = grid.cells_offset;
    return true;
}

}  // namespace pellor::build_detail
