// The layout of an item group's collision: the triangle records, then the
// cell table (count_x by count_z words, x-major), then the cells' index lists
// of 16-bit record numbers, each ended by 0xFFFF.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include "collision/collision.h"

namespace pellor {

namespace {

constexpr std::uint64_t RECORD_SIZE = layout::COLLISION_TRIANGLE_SIZE;
constexpr std::uint64_t CELL_SIZE = layout::COLLISION_CELL_SIZE;
// Record numbers stop below the end marker.
constexpr std::size_t MAX_TRIANGLES = layout::TRIANGLE_LIST_END;

std::uint64_t align4(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

// Makes the file at least `size` bytes long (with zero bytes), so that the
// fields written next land in place. Sizes are checked against the bound
// before.
void grow(StageWriter& out, std::uint64_t size) {
    if (out.size() < size) out.reserve(static_cast<std::size_t>(size - out.size()));
}

void write_record(StageWriter& out, std::uint32_t at, const CollisionTriangleRecord& record) {
    namespace field = layout::collision_triangle;
    for (std::uint32_t i = 0; i < 3; ++i) {
        out.put_f32(at + field::VERTEX1 + 4 * i, record.vertex1[i]);
        out.put_f32(at + field::NORMAL + 4 * i, record.normal[i]);
        out.put_u16(at + field::ROTATION + 2 * i, record.rotation[i]);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        out.put_f32(at + field::VERTEX2_OFFSET + 4 * i, record.vertex2_offset[i]);
        out.put_f32(at + field::VERTEX3_OFFSET + 4 * i, record.vertex3_offset[i]);
    }
    // The word after the rotation and the last 16 bytes stay 0.
}

// The cells along one axis of the grid that the span [low, high] touches:
// cell k covers start + k * step to start + (k + 1) * step, edges included.
// A span beyond the grid gets the cell at that end. Where the grid gives no
// position on the axis (a step of 0, a step or start that is not finite) or
// the span has none (a NaN corner), it gets cell 0, so that it is still
// reached.
struct CellSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

CellSpan axis_cells(float low, float high, float start, float step, std::uint32_t count) {
    if (step == 0 || !std::isfinite(step) || !std::isfinite(start)) return {};
    const double t0 = (double{low} - start) / step;
    const double t1 = (double{high} - start) / step;
    if (std::isnan(t0) || std::isnan(t1)) return {};
    const double top = count - 1.0;
    // Clamped before the conversion, so that a far span stays in range.
    const double first = std::clamp(std::ceil(std::min(t0, t1)) - 1, 0.0, top);
    const double last = std::clamp(std::floor(std::max(t0, t1)), 0.0, top);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

struct TriangleCells {
    CellSpan x;
    CellSpan z;
};

TriangleCells triangle_cells(const MeshTriangle& triangle, const CollisionGrid& grid) {
    float low_x = triangle.corners[0][0];
    float high_x = low_x;
    float low_z = triangle.corners[0][2];
    float high_z = low_z;
    bool nan = false;
    for (const Vertex& corner : triangle.corners) {
        nan = nan || std::isnan(corner[0]) || std::isnan(corner[2]);
        low_x = std::min(low_x, corner[0]);
        high_x = std::max(high_x, corner[0]);
        low_z = std::min(low_z, corner[2]);
        high_z = std::max(high_z, corner[2]);
    }
    if (nan) return {};
    return {axis_cells(low_x, high_x, grid.start_x, grid.step_x, grid.count_x),
            axis_cells(low_z, high_z, grid.start_z, grid.step_z, grid.count_z)};
}

std::string too_large(std::string_view what, std::size_t triangles, const CollisionGrid& grid,
                      const StageBound& bound) {
    std::string text(what);
    text += ": the collision of ";
    text += std::to_string(triangles);
    text += " triangles on a grid of ";
    text += std::to_string(grid.count_x);
    text += " by ";
    text += std::to_string(grid.count_z);
    text += " cells would make the stage larger than ";
    text += std::to_string(bound.size);
    text += " bytes, ";
    text += bound.reason;
    return text;
}

// Lays out the cell table and the lists from `table_at` on, for triangles
// numbered in the order given. False, with the error given, when the file
// would pass `max_size` bytes.
bool lay_out_cells(std::span<const MeshTriangle> triangles, CollisionGrid& grid, StageWriter& out,
                   std::uint64_t table_at, const StageBound& bound, std::string_view what, Diagnostics& diag) {
    const std::uint64_t max_size = bound.size;
    const std::uint64_t cells = std::uint64_t{grid.count_x} * grid.count_z;
    if (cells > max_size) {
        diag.error(too_large(what, triangles.size(), grid, bound));
        return false;
    }
    const std::uint64_t lists_at = table_at + CELL_SIZE * cells;
    std::vector<TriangleCells> spans(triangles.size());
    std::uint64_t entries = 0;  // one per triangle and cell it is listed in
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        spans[i] = triangle_cells(triangles[i], grid);
        entries += std::uint64_t{spans[i].x.last - spans[i].x.first + 1} * (spans[i].z.last - spans[i].z.first + 1);
    }
    // The lists before any is shared: each entry, and an end marker for
    // each cell that has entries. Sharing only makes them shorter, so every
    // offset laid out below fits its word, and nothing is made of a grid
    // whose lists could not.
    const std::uint64_t unshared_end = lists_at + 2 * (entries + std::min(cells, entries));
    if (unshared_end > max_size) {
        diag.error(too_large(what, triangles.size(), grid, bound));
        return false;
    }

    // The lists of all cells, in table order, each in record order: a
    // counting sort by cell. `starts` first counts each cell's entries, then
    // holds where its list ends, and after the fill where it starts.
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(cells) + 1, 0);
    auto each_cell = [&](const TriangleCells& span, auto&& visit) {
        for (std::uint64_t x = span.x.first; x <= span.x.last; ++x) {
            for (std::uint64_t z = span.z.first; z <= span.z.last; ++z) {
                visit(static_cast<std::size_t>(x * grid.count_z + z));
            }
        }
    };
    for (const TriangleCells& span : spans) each_cell(span, [&](std::size_t cell) { ++starts[cell]; });
    std::uint32_t total = 0;
    for (std::uint32_t& start : starts) start = total += start;  // entries fit 32 bits, checked above
    // Record numbers as 16-bit characters, so that a list is a string view
    // the map below can hash and compare.
    std::u16string listed(static_cast<std::size_t>(entries), u'\0');
    for (std::size_t i = spans.size(); i-- > 0;) {
        each_cell(spans[i], [&](std::size_t cell) { listed[--starts[cell]] = static_cast<char16_t>(i); });
    }

    // The table goes straight into the file; each cell's list is laid out
    // after it, or shared with an earlier cell's equal list.
    grow(out, lists_at);
    std::unordered_map<std::u16string_view, std::uint32_t> laid_out;  // list -> its offset
    std::uint64_t end = lists_at;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::u16string_view list(listed.data() + starts[cell], starts[cell + 1] - starts[cell]);
        std::uint32_t word = 0;
        if (!list.empty()) {
            const auto [found, inserted] = laid_out.try_emplace(list, static_cast<std::uint32_t>(end));
            word = found->second;
            if (inserted) {
                std::uint32_t at = word;
                grow(out, end + 2 * (list.size() + 1));
                for (const char16_t index : list) {
                    out.put_u16(at, static_cast<std::uint16_t>(index));
                    at += 2;
                }
                out.put_u16(at, layout::TRIANGLE_LIST_END);
                end = at + 2;
            }
        }
        out.put_u32(static_cast<std::uint32_t>(table_at + CELL_SIZE * cell), word);
    }
    grid.cells_offset = static_cast<std::uint32_t>(table_at);
    return true;
}

enum class Needed {
    NOTHING,  // no triangles
    RECORDS,  // triangles, but no cell to list them in
    CELLS,
    FAILED,
};

// What the triangles and the grid call for; the error for too many
// triangles is given here.
Needed needed(std::span<const MeshTriangle> triangles, const CollisionGrid& grid, std::string_view what,
              Diagnostics& diag) {
    if (triangles.size() > MAX_TRIANGLES) {
        diag.error(std::string(what) + ": " + std::to_string(triangles.size()) +
                   " collision triangles, more than the 65535 a cell can name");
        return Needed::FAILED;
    }
    if (triangles.empty()) return Needed::NOTHING;
    return grid.count_x == 0 || grid.count_z == 0 ? Needed::RECORDS : Needed::CELLS;
}

void warn_unreached(std::size_t triangles, std::string_view what, Diagnostics& diag) {
    diag.warning(std::string(what) + ": " + std::to_string(triangles) +
                 " collision triangles, but its collision grid has no cells, so none of them can be reached");
}

}  // namespace

bool lay_out_collision(std::span<const MeshTriangle> triangles, CollisionGrid& grid, StageWriter& out,
                       std::uint32_t at, StageBound bound, std::string_view what, Diagnostics& diag) {
    bound.size = std::min(bound.size, MAX_STAGE_SIZE);
    const std::uint64_t max_size = bound.size;
    grid.triangles_offset = 0;
    grid.cells_offset = 0;
    const Needed need = needed(triangles, grid, what, diag);
    if (need == Needed::FAILED) return false;
    if (need == Needed::NOTHING) return true;
    const std::uint64_t records_at = align4(at);
    const std::uint64_t table_at = align4(records_at + RECORD_SIZE * triangles.size());
    if (table_at > max_size) {
        diag.error(too_large(what, triangles.size(), grid, bound));
        return false;
    }
    if (need == Needed::RECORDS) warn_unreached(triangles.size(), what, diag);
    if (need == Needed::CELLS && !lay_out_cells(triangles, grid, out, table_at, bound, what, diag)) return false;
    grow(out, table_at);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const std::array<Vertex, 3>& c = triangles[i].corners;
        const auto record_at = static_cast<std::uint32_t>(records_at + RECORD_SIZE * i);
        // Of the bytes the collision export does not read, none is left over
        // from what the file held there.
        const std::array<std::uint8_t, RECORD_SIZE> zeros{};
        out.put_bytes(record_at, zeros);
        write_record(out, record_at, collision_triangle_record(c[0], c[1], c[2]));
    }
    grid.triangles_offset = static_cast<std::uint32_t>(records_at);
    return true;
}

bool lay_out_collision_cells(std::span<const MeshTriangle> triangles, CollisionGrid& grid, StageWriter& out,
                             std::uint32_t at, StageBound bound, std::string_view what, Diagnostics& diag) {
    bound.size = std::min(bound.size, MAX_STAGE_SIZE);
    grid.cells_offset = 0;
    const Needed need = needed(triangles, grid, what, diag);
    if (need == Needed::RECORDS) warn_unreached(triangles.size(), what, diag);
    if (need != Needed::CELLS) return need != Needed::FAILED;
    return lay_out_cells(triangles, grid, out, align4(at), bound, what, diag);
}

}  // namespace pellor
