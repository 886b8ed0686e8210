// Counting the triangles of a collision grid and walking the distinct ones,
// with what is remembered across the item groups of one stage file so that
// groups naming the same tables or lists cost no more than the file holds.
// For the sources of this folder only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "collision/collision.h"

namespace pellor::collision_detail {

// The nine coordinates of a written triangle, as bit patterns with -0 made +0,
// so that equal patterns mean equal coordinates.
using TriangleKey = std::array<std::uint32_t, 9>;

// Remembers the triangles written for one item group and finds a repeat in
// constant expected time. Two triangles match when their nine coordinates
// compare equal as floats, so +0 matches -0 and a triangle holding a NaN
// matches nothing: such a triangle is never stored.
class WrittenTriangles {
public:
    explicit WrittenTriangles(std::size_t capacity) {
        std::size_t slots = 16;
        while (slots < capacity * 2) slots *= 2;
        slots_.assign(slots, EMPTY);
        keys_.reserve(capacity);
    }

    // Stores the triangle unless an equal one is there; true when stored (and
    // so to be written).
    bool insert(const std::array<float, 9>& coords) { return last_seen(coords, 0) < 0; }

    // The `record` given with the last equal triangle, which `record` now
    // replaces; -1 when there was none.
    std::int64_t last_seen(const std::array<float, 9>& coords, std::uint32_t record) {
        TriangleKey key;
        for (std::size_t i = 0; i < key.size(); ++i) {
            std::uint32_t bits = std::bit_cast<std::uint32_t>(coords[i]);
            if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return -1;  // NaN: equal to nothing
            if (bits == 0x80000000u) bits = 0;
            key[i] = bits;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t index = slots_[slot];
            if (index == EMPTY) {
                slots_[slot] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back(key);
                records_.push_back(record);
                return -1;
            }
            if (keys_[index] == key) {
                const std::uint32_t last = records_[index];
                records_[index] = record;
                return last;
            }
        }
    }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    static std::size_t hash(const TriangleKey& key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const std::uint32_t word : key) {
            h ^= word;
            h *= 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        return static_cast<std::size_t>(h);
    }

    std::vector<std::uint32_t> slots_;
    std::vector<TriangleKey> keys_;
    std::vector<std::uint32_t> records_;
};

// The count each index list gives from a file position on: the highest index
// from there to the list's end, plus one. Kept for every position read in one
// stage file, so that cells sharing a list, or naming positions inside one,
// read it only once: a damaged cell table cannot make the count take time
// of the order of its cells times the list's length.
class IndexListCounts {
public:
    std::uint32_t count_from(StageStream& stage, std::uint32_t position);

private:
    std::vector<std::uint16_t> counts_;  // by file position, where known_
    std::vector<bool> known_;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> path_;  // positions and indices of one scan
};

// The highest count over a run of cells, for the runs that the item groups
// of one stage file name. Item groups may all name one table, or runs inside
// it: once as many cells have been read as the file holds, the cells are
// summarised in blocks (the highest count of each block, and of every run of
// 2^k blocks), so that each further run costs at most two partial blocks
// however long it is.
class CellRunCounts {
public:
    // `cells` cells from `first`, each of which starts inside the file.
    std::uint32_t highest(StageStream& stage, IndexListCounts& lists, std::uint64_t first, std::uint64_t cells);

private:
    static constexpr std::uint64_t BLOCK = 1024;
    // The summary of the cells at the positions of one remainder modulo 4.
    struct Summary {
        // levels[k][b]: the highest count of blocks b to b + 2^k - 1.
        std::vector<std::vector<std::uint16_t>> levels;
    };
    void build(StageStream& stage, IndexListCounts& lists, unsigned remainder, Summary& summary);

    std::array<Summary, layout::COLLISION_CELL_SIZE> summaries_;
    std::uint64_t scanned_ = 0;  // cells read one by one so far
};

// The records of a triangle list that are written: each one whose triangle
// did not appear earlier in the same list. Item groups may all name one
// list, or lists that overlap: once as many records have been read as the
// file holds, each record learns where its triangle last appeared before
// it, so that a list passes over the repeats without rebuilding them and
// costs the records it writes, and one test per 64 records it passes over.
class TriangleRuns {
public:
    // Visits the written records among the `count` records from `first`,
    // each of which starts inside the file, in order.
    template <class Visit>
    void each_written(StageStream& stage, std::uint64_t first, std::uint64_t count, Visit&& visit);

private:
    static constexpr std::uint64_t BLOCK = 64;
    // The records at the positions of one remainder modulo the record size.
    struct Summary {
        std::vector<std::int32_t> previous;  // by record: the last equal record before it, or -1
        std::vector<std::int32_t> lowest;    // by block of records: the lowest `previous` in it
    };
    void build(StageStream& stage, unsigned remainder, Summary& summary);

    std::vector<Summary> summaries_;
    std::uint64_t walked_ = 0;  // records read one by one so far
};

std::uint16_t count_triangles(StageStream& stage, const CollisionGrid& grid, IndexListCounts& lists,
                              CellRunCounts& runs);

// Visits the distinct triangles among the grid's first `count` records, in
// record order, with the record and its rebuilt vertices.
template <class Visit>
void for_each_distinct_triangle(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                                TriangleRuns& runs, Visit&& visit) {
    if (grid.triangles_offset == 0 || count == 0) return;
    PositionGuard guard(stage);
    // Only the records that start inside the file: a damaged count must not
    // cost time or memory that the file cannot fill.
    const std::uint64_t records =
        stage.records_in_file(grid.triangles_offset, count, layout::COLLISION_TRIANGLE_SIZE, "collision triangles");
    runs.each_written(stage, grid.triangles_offset, records, visit);
}

template <class Visit>
void TriangleRuns::each_written(StageStream& stage, std::uint64_t first, std::uint64_t count, Visit&& visit) {
    constexpr std::uint64_t SIZE = layout::COLLISION_TRIANGLE_SIZE;
    // Lists of their own, one after the other, are read record by record:
    // they add up to no more records than the file holds.
    const std::uint64_t one_pass = stage.size() / SIZE + 2 * 65536;
    if (walked_ + count <= one_pass) {
        walked_ += count;
        WrittenTriangles written(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            stage.seek(first + SIZE * k);
            const CollisionTriangleRecord record = read_collision_triangle(stage);
            const std::array<float, 9> vertices = rebuild_collision_triangle(record);
            if (written.insert(vertices)) visit(record, vertices);
        }
        return;
    }
    const auto remainder = static_cast<unsigned>(first % SIZE);
    if (summaries_.empty()) summaries_.resize(SIZE);
    Summary& summary = summaries_[remainder];
    if (summary.previous.empty()) build(stage, remainder, summary);
    // Record k of this remainder starts at remainder + 64 k. A record is
    // written when no equal one lies between the start of the list and it.
    const std::uint64_t k0 = first / SIZE;
    const std::uint64_t k1 = k0 + count;
    const auto start = static_cast<std::int64_t>(k0);
    for (std::uint64_t k = k0; k < k1;) {
        if (k % BLOCK == 0 && k + BLOCK <= k1 && summary.lowest[static_cast<std::size_t>(k / BLOCK)] >= start) {
            k += BLOCK;
            continue;
        }
        if (summary.previous[static_cast<std::size_t>(k)] < start) {
            stage.seek(remainder + SIZE * k);
            const CollisionTriangleRecord record = read_collision_triangle(stage);
            visit(record, rebuild_collision_triangle(record));
        }
        ++k;
    }
}

}  // namespace pellor::collision_detail
