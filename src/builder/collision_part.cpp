// The collision part of an item group.
#include "builder/collision_part.h"

#include <algorithm>
#include <string>

namespace pellor::build_detail {

CollisionParts::CollisionParts(std::span<const std::uint8_t> base_bytes, ByteReaders readers,
                               const CollisionSource& source, const StageBound& bound)
    : base_(base_bytes, readers, "", quiet_), source_(source), bound_(bound) {}

bool CollisionParts::lay_out(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    const ObjGroup* obj = source_.obj_groups != nullptr ? &(*source_.obj_groups)[part.item_group_index] : nullptr;
    // An OBJ that does not name the group leaves it as it is: a group is
    // emptied only by an object or group of its name without faces.
    if (obj != nullptr && !obj->named) obj = nullptr;
    if (part.base_grid != nullptr) {
        const bool keep = obj == nullptr ||
                          same_collision_triangles(
                              exported_collision_triangles(base_, *part.base_grid, base_triangles_), obj->triangles);
        if (keep) {
            words = {part.base_grid->triangles_offset, part.base_grid->cells_offset};
            return !part.grid_changed || cells_over_base_records(part, out, words);
        }
    }
    words = {};
    if (obj != nullptr && source_.made != nullptr) {
        // An OBJ group without faces on a group without triangles makes none.
        const std::uint64_t before = part.base_grid != nullptr ? base_triangles_.count(base_, *part.base_grid) : 0;
        if (before != 0 || !obj->triangles.empty()) {
            source_.made->push_back({part.item_group_index, before, obj->triangles.size()});
        }
    }
    if (obj == nullptr || obj->triangles.empty()) return true;
    if (obj->non_finite_line != 0) {
        // Only the base's own records may hold such numbers.
        source_.diag->error(std::string(source_.obj_path) + ":" + std::to_string(obj->non_finite_line) +
                            ": a vertex coordinate that is not finite");
        return false;
    }
    CollisionGrid grid = part.grid;
    const std::string what = std::string(source_.obj_path) + ": item group " + std::to_string(part.item_group_index);
    if (!lay_out_collision(obj->triangles, grid, out, out.size(), bound_, what, *source_.diag)) return false;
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

void warn_collision_kept(std::span<const ObjGroup> obj_groups, const StageModel& base,
                         std::span<const std::uint8_t> base_bytes, ByteReaders readers, std::string_view obj_path,
                         Diagnostics& diag) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream stream(base_bytes, readers, "", quiet);
    CollisionTriangles memo;
    std::string kept;
    std::size_t count = 0;
    const std::size_t groups = std::min(obj_groups.size(), base.item_groups.items.size());
    for (std::size_t g = 0; g < groups; ++g) {
        if (obj_groups[g].named || memo.count(stream, base.item_groups.items[g].base_grid) == 0) continue;
        kept += count++ == 0 ? " " : ", ";
        kept += std::to_string(g);
    }
    if (count == 0) return;
    diag.warning(std::string(obj_path) + ": names no object or group for item group" + (count == 1 ? "" : "s") + kept +
                 "; " + (count == 1 ? "it keeps its" : "they keep their") + " collision from the base");
}

}  // namespace pellor::build_detail
