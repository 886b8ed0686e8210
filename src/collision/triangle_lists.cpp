#include "collision/triangle_lists.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

namespace pellor {

namespace collision_detail {

using layout::TRIANGLE_LIST_END;

std::uint32_t IndexListCounts::count_from(StageStream& stage, std::uint32_t position) {
    const std::uint64_t size = stage.size();
    if (counts_.size() != size) {
        counts_.assign(static_cast<std::size_t>(size), 0);
        known_.assign(static_cast<std::size_t>(size), false);
    }
    // Read until the end marker or a position whose count is known. The list
    // ends at the end of the file too, where every further read gives the
    // marker.
    path_.clear();
    std::uint32_t count = 0;
    for (std::uint64_t at = position;; at += 2) {
        if (at < size && known_[static_cast<std::size_t>(at)]) {
            count = counts_[static_cast<std::size_t>(at)];
            break;
        }
        stage.seek(at);
        const std::uint16_t index = stage.u16();
        if (index == TRIANGLE_LIST_END) break;
        path_.emplace_back(at, index);  // inside the file: past it the read gives the marker
    }
    // Every position read gets the count of the list from there on.
    for (auto step = path_.rbegin(); step != path_.rend(); ++step) {
        count = std::max(count, std::uint32_t{step->second} + 1);
        counts_[static_cast<std::size_t>(step->first)] = static_cast<std::uint16_t>(count);
        known_[static_cast<std::size_t>(step->first)] = true;
    }
    return count;
}

std::uint16_t count_triangles(StageStream& stage, const CollisionGrid& grid, IndexListCounts& lists,
                              CellRunCounts& runs) {
    if (grid.cells_offset == 0) return 0;
    PositionGuard guard(stage);
    // The cells lie x-major (all z cells of x = 0 first), one word each, so
    // the x-then-z walk is a straight run through the table. A cell that
    // starts inside the file is read, even when the file ends inside it.
    const std::uint64_t cells = std::uint64_t{grid.count_x} * grid.count_z;
    const std::uint64_t in_file =
        stage.records_in_file(grid.cells_offset, cells, layout::COLLISION_CELL_SIZE, "collision cells");
    // Indices stop at 0xFFFE, so the count fits 16 bits.
    return static_cast<std::uint16_t>(runs.highest(stage, lists, grid.cells_offset, in_file));
}

namespace {

std::uint32_t highest_of_cells(StageStream& stage, IndexListCounts& lists, std::uint64_t first, std::uint64_t cells) {
    std::uint32_t highest = 0;
    for (std::uint64_t cell = 0; cell < cells; ++cell) {
        stage.seek(first + layout::COLLISION_CELL_SIZE * cell);
        const std::uint32_t list = stage.u32();
        if (list != 0) highest = std::max(highest, lists.count_from(stage, list));
    }
    return highest;
}

}  // namespace

std::uint32_t CellRunCounts::highest(StageStream& stage, IndexListCounts& lists, std::uint64_t first,
                                     std::uint64_t cells) {
    // Tables of their own, one after the other, are read cell by cell: they
    // add up to no more cells than the file holds.
    const std::uint64_t one_pass = stage.size() / layout::COLLISION_CELL_SIZE + 2 * BLOCK;
    if (cells <= 2 * BLOCK || scanned_ + cells <= one_pass) {
        scanned_ += cells;
        return highest_of_cells(stage, lists, first, cells);
    }
    const auto remainder = static_cast<unsigned>(first % layout::COLLISION_CELL_SIZE);
    Summary& summary = summaries_[remainder];
    if (summary.levels.empty()) build(stage, lists, remainder, summary);
    // Cell k of this remainder starts at remainder + 4 k.
    auto position = [&](std::uint64_t k) { return remainder + layout::COLLISION_CELL_SIZE * k; };
    const std::uint64_t k0 = first / layout::COLLISION_CELL_SIZE;
    const std::uint64_t k1 = k0 + cells;
    const std::uint64_t b0 = (k0 + BLOCK - 1) / BLOCK;  // the whole blocks of the run
    const std::uint64_t b1 = k1 / BLOCK;
    std::uint32_t highest = std::max(highest_of_cells(stage, lists, first, b0 * BLOCK - k0),
                                     highest_of_cells(stage, lists, position(b1 * BLOCK), k1 - b1 * BLOCK));
    // Two runs of 2^level blocks that cover the whole blocks between.
    const auto level = static_cast<std::size_t>(std::bit_width(b1 - b0) - 1);
    const std::vector<std::uint16_t>& runs = summary.levels[level];
    highest = std::max<std::uint32_t>(highest, runs[static_cast<std::size_t>(b0)]);
    highest = std::max<std::uint32_t>(highest, runs[static_cast<std::size_t>(b1 - (std::uint64_t{1} << level))]);
    return highest;
}

void CellRunCounts::build(StageStream& stage, IndexListCounts& lists, unsigned remainder, Summary& summary) {
    const std::uint64_t size = stage.size();
    const std::uint64_t cells =
        size > remainder ? (size - remainder + layout::COLLISION_CELL_SIZE - 1) / layout::COLLISION_CELL_SIZE : 0;
    const std::uint64_t blocks = (cells + BLOCK - 1) / BLOCK;
    std::vector<std::uint16_t> single(static_cast<std::size_t>(blocks));
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint64_t start = remainder + layout::COLLISION_CELL_SIZE * b * BLOCK;
        single[static_cast<std::size_t>(b)] =
            static_cast<std::uint16_t>(highest_of_cells(stage, lists, start, std::min(BLOCK, cells - b * BLOCK)));
    }
    summary.levels.push_back(std::move(single));
    for (std::uint64_t span = 2; span <= blocks; span *= 2) {
        const std::vector<std::uint16_t>& below = summary.levels.back();
        std::vector<std::uint16_t> level(static_cast<std::size_t>(blocks - span + 1));
        for (std::size_t b = 0; b < level.size(); ++b) level[b] = std::max(below[b], below[b + span / 2]);
        summary.levels.push_back(std::move(level));
    }
}

void TriangleRuns::build(StageStream& stage, unsigned remainder, Summary& summary) {
    constexpr std::uint64_t SIZE = layout::COLLISION_TRIANGLE_SIZE;
    const std::uint64_t size = stage.size();
    const std::uint64_t records = size > remainder ? (size - remainder + SIZE - 1) / SIZE : 0;
    summary.previous.resize(static_cast<std::size_t>(records));
    summary.lowest.assign(static_cast<std::size_t>((records + BLOCK - 1) / BLOCK), INT32_MAX);
    WrittenTriangles seen(static_cast<std::size_t>(records));
    for (std::uint64_t k = 0; k < records; ++k) {
        stage.seek(remainder + SIZE * k);
        const std::array<float, 9> vertices = rebuild_collision_triangle(read_collision_triangle(stage));
        // A file of at most 2^32 bytes holds fewer than 2^26 records.
        const auto previous = static_cast<std::int32_t>(seen.last_seen(vertices, static_cast<std::uint32_t>(k)));
        summary.previous[static_cast<std::size_t>(k)] = previous;
        std::int32_t& lowest = summary.lowest[static_cast<std::size_t>(k / BLOCK)];
        lowest = std::min(lowest, previous);
    }
}

}  // namespace collision_detail

using namespace collision_detail;

std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid) {
    IndexListCounts lists;
    CellRunCounts runs;
    return count_triangles(stage, grid, lists, runs);
}

struct CollisionTriangles::Memo {
    IndexListCounts lists;
    CellRunCounts cell_runs;
    TriangleRuns triangle_runs;
};

CollisionTriangles::CollisionTriangles() : memo_(std::make_unique<Memo>()) {}

CollisionTriangles::~CollisionTriangles() = default;

std::uint16_t CollisionTriangles::count(StageStream& stage, const CollisionGrid& grid) {
    return count_triangles(stage, grid, memo_->lists, memo_->cell_runs);
}

void CollisionTriangles::visit(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                               const Visit& visit) {
    for_each_distinct_triangle(stage, grid, count, memo_->triangle_runs, visit);
}

}  // namespace pellor
