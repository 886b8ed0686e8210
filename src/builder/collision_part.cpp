// The collision part of an item group.
#include "builder/collision_part.h"

#include <algorithm>
#include <string>

namespace pellor::build_detail {

CollisionParts::CollisionParts(std::span<const std::uint8_t> base_bytes, ByteReaders readers,
                               const CollisionSource& source, const StageBound& bound, BaseReach& reach)
    : base_bytes_(base_bytes), reach_(reach), base_(base_bytes, readers, "", quiet_), source_(source), bound_(bound) {
    if (reach_.guarded()) source_.diag = &quiet_;
}

bool CollisionParts::lay_out(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    const ObjGroup* obj = source_.obj_groups != nullptr ? &(*source_.obj_groups)[part.item_group_index] : nullptr;
    // An OBJ that does not name the group leaves it as it is: a group is
    // emptied only by an object or group of its name without faces.
    if (obj != nullptr && !obj->named) obj = nullptr;
    if (part.base_grid != nullptr) {
        const bool keep = obj == nullptr ||
                          same_collision_triangles(
                              exported_collision_triangles(base_, *part.base_grid, base_triangles_), obj->triangles);
        if (keep && !base_collision_kept(part)) return base_collision_anew(part, out, words);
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
    // At the line of the item group (`source` is its offset + 1), counted on
    // from the last group's.
    const std::uint32_t line = config_lines_.line_at(part.source == 0 ? 0 : part.source - 1);
    const std::string what = std::string(source_.config_path) + ":" + std::to_string(line) + ": item group " +
                             std::to_string(part.item_group_index);
    if (!lay_out_collision_cells(corners, grid, out, out.size(), bound_, what, *source_.diag)) return false;
    words.cells_offset = grid.cells_offset;
    return true;
}

std::string CollisionParts::what(const CollisionPart& part) const {
    return "item group " + std::to_string(part.item_group_index) + "'s ";
}

bool CollisionParts::list_runs_to_the_end(std::uint32_t position) {
    if (last_end_[0] == -2) {
        last_end_ = {-1, -1};
        // The end word reads alike in either byte order.
        for (std::size_t at = 0; at + 1 < base_bytes_.size(); ++at) {
            if (base_bytes_[at] == 0xFF && base_bytes_[at + 1] == 0xFF) last_end_[at % 2] = static_cast<std::int64_t>(at);
        }
    }
    return std::int64_t{position} > last_end_[position % 2];
}

// The cell table as far as the grid reaches (cells past the end of the file
// too), the index lists of its cells in the file, and the records they name.
bool CollisionParts::base_collision_kept(const CollisionPart& part) {
    const CollisionGrid& grid = *part.base_grid;
    if (grid.cells_offset == 0) return true;
    const auto named = [&](const char* kind) { return [this, &part, kind] { return what(part) + kind; }; };
    const std::uint64_t cells = std::uint64_t{grid.count_x} * grid.count_z;
    if (!reach_.keeps(grid.cells_offset, cells * layout::COLLISION_CELL_SIZE, named("cell list"))) return false;
    // The cells in the file (the guarded build has them all there).
    const std::uint64_t size = base_bytes_.size();
    const std::uint64_t in_file =
        grid.cells_offset < size ? std::min(cells, (size - grid.cells_offset + 3) / layout::COLLISION_CELL_SIZE) : 0;
    // The index list of the table that decides whether all of them may
    // stay: one that lies in the header, else the lowest of those that run
    // to the end or start past it (they read as empty lists in the base, and
    // would read what a grown stage appends there). Found once for the item
    // groups that share the table.
    const auto [known, fresh] = lists_not_within_.try_emplace({grid.cells_offset, in_file});
    if (fresh) {
        for (std::uint64_t cell = 0; cell < in_file; ++cell) {
            base_.seek(grid.cells_offset + cell * layout::COLLISION_CELL_SIZE);
            const std::uint32_t list = base_.u32();
            if (list == 0) continue;
            if (list < layout::header::SIZE) {
                // Its first word.
                known->second = {list, 2};
                break;
            }
            if (!list_runs_to_the_end(list) || (known->second && known->second->first <= list)) continue;
            // The rest of the file and a byte past it.
            known->second = {list, size + 1 - std::min<std::uint64_t>(list, size)};
        }
    }
    if (known->second && !reach_.keeps(known->second->first, known->second->second, named("cell list"))) return false;
    const std::uint16_t count = base_triangles_.count(base_, grid);
    return grid.triangles_offset == 0 ||
           reach_.keeps(grid.triangles_offset, std::uint64_t{count} * layout::COLLISION_TRIANGLE_SIZE,
                        named("collision triangle list"));
}

// A grid that names records of which none starts in the file: the export
// gives the group its object, without triangles. So does a cell table whose
// first cell names record 0 at an offset no stage reaches.
bool CollisionParts::names_records_past_the_end(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    if (part.base_grid->triangles_offset == 0 || base_triangles_.count(base_, *part.base_grid) == 0) return true;
    const std::uint64_t cells = std::uint64_t{part.grid.count_x} * part.grid.count_z;
    if (cells == 0) return true;
    out.align(4);
    const std::uint64_t size = cells * layout::COLLISION_CELL_SIZE + 4;
    if (out.size() + size > bound_.size) return false;
    const std::uint32_t table = out.reserve(static_cast<std::size_t>(size));
    const auto list = static_cast<std::uint32_t>(table + cells * layout::COLLISION_CELL_SIZE);
    out.put_u32(table, list);
    out.put_u16(list, 0);
    out.put_u16(list + 2, layout::TRIANGLE_LIST_END);
    words = {0xFFFFFFFF, table};
    return true;
}

// The records the export reads, each field as the base's readers give it
// (the bytes not read copied as far as the base has them), and a cell table
// over them on the config's grid, which names each of them.
bool CollisionParts::base_collision_anew(const CollisionPart& part, StageWriter& out, CollisionWords& words) {
    namespace tri = layout::collision_triangle;
    const std::vector<MeshTriangle> corners = collision_record_corners(base_, *part.base_grid, base_triangles_);
    words = {};
    if (corners.empty()) return names_records_past_the_end(part, out, words);
    out.align(4);
    const std::uint64_t size = std::uint64_t{corners.size()} * layout::COLLISION_TRIANGLE_SIZE;
    if (out.size() + size > bound_.size) return false;
    const std::uint32_t at = out.reserve(static_cast<std::size_t>(size));
    for (std::uint32_t k = 0; k < corners.size(); ++k) {
        const std::uint64_t from = part.base_grid->triangles_offset + std::uint64_t{k} * layout::COLLISION_TRIANGLE_SIZE;
        const std::uint32_t to = at + k * layout::COLLISION_TRIANGLE_SIZE;
        if (from < base_bytes_.size()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(layout::COLLISION_TRIANGLE_SIZE, base_bytes_.size() - from));
            out.put_bytes(to, base_bytes_.subspan(static_cast<std::size_t>(from), n));
        }
        const auto word = [&](std::uint32_t field) {
            base_.seek(from + field);
            out.put_u32(to + field, base_.u32());
        };
        const auto half = [&](std::uint32_t field) {
            base_.seek(from + field);
            out.put_u16(to + field, base_.u16());
        };
        for (std::uint32_t i = 0; i < 3; ++i) word(tri::VERTEX1 + 4 * i);
        for (std::uint32_t i = 0; i < 3; ++i) word(tri::NORMAL + 4 * i);
        for (std::uint32_t i = 0; i < 3; ++i) half(tri::ROTATION + 2 * i);
        for (std::uint32_t i = 0; i < 2; ++i) word(tri::VERTEX2_OFFSET + 4 * i);
        for (std::uint32_t i = 0; i < 2; ++i) word(tri::VERTEX3_OFFSET + 4 * i);
    }
    CollisionGrid grid = part.grid;
    grid.triangles_offset = at;
    if (!lay_out_collision_cells(corners, grid, out, out.size(), bound_, what(part), *source_.diag)) return false;
    words = {grid.triangles_offset, grid.cells_offset};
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
