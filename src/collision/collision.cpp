#include "collision/collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision/plane_turn.h"

namespace pellor {

namespace {

constexpr float PI_F = 3.1415927f;  // bit pattern 0x40490FDB
constexpr float HALF_TURN_DEGREES = 180.0f;

// One component of a matrix product. Every entry takes part, zeros and ones
// included: a zero factor still decides the sign of a zero result and turns
// an infinite component into NaN, and the OBJ text shows both.
float dot(const PlaneTurn::Row& m, const PlaneTurn::Row& a) { return (m[0] * a[0] + m[1] * a[1]) + m[2] * a[2]; }

PlaneTurn::Row multiply(const PlaneTurn::Matrix& m, const PlaneTurn::Row& a) {
    return {dot(m[0], a), dot(m[1], a), dot(m[2], a)};
}

struct SineCosine {
    float c;
    float s;
};

// The angle in radians is rounded to single precision at each step; sine and
// cosine are taken in double precision and rounded back.
SineCosine sine_cosine(std::uint16_t units) {
    const float degrees = angle_units_to_degrees(units);
    const float product = degrees * PI_F;
    const float radians = product / HALF_TURN_DEGREES;
    return {static_cast<float>(std::cos(static_cast<double>(radians))),
            static_cast<float>(std::sin(static_cast<double>(radians)))};
}

}  // namespace

PlaneTurn::PlaneTurn(const std::array<std::uint16_t, 3>& rotation) {
    const SineCosine x = sine_cosine(rotation[0]);
    const SineCosine y = sine_cosine(rotation[1]);
    const SineCosine z = sine_cosine(rotation[2]);
    rz_ = {{{z.c, -z.s, 0.0f}, {z.s, z.c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    ry_ = {{{y.c, 0.0f, y.s}, {0.0f, 1.0f, 0.0f}, {-y.s, 0.0f, y.c}}};
    rx_ = {{{1.0f, 0.0f, 0.0f}, {0.0f, x.c, -x.s}, {0.0f, x.s, x.c}}};
}

PlaneTurn::Row PlaneTurn::turn(const std::array<float, 2>& offset) const {
    return multiply(rx_, multiply(ry_, multiply(rz_, Row{offset[0], offset[1], 0.0f})));
}

std::array<float, 9> PlaneTurn::corners(const std::array<float, 3>& vertex1, const std::array<float, 2>& offset2,
                                        const std::array<float, 2>& offset3) const {
    std::array<float, 9> out{};
    out[0] = vertex1[0];
    out[1] = vertex1[1];
    out[2] = vertex1[2];
    std::size_t next = 3;
    for (const std::array<float, 2>* offset : {&offset2, &offset3}) {
        const Row turned = turn(*offset);
        for (std::size_t axis = 0; axis < 3; ++axis) out[next++] = vertex1[axis] + turned[axis];
    }
    return out;
}

namespace {

using layout::TRIANGLE_LIST_END;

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

// OBJ numbers are 32-bit signed; they wrap rather than overflow when a file
// names the same records from very many item groups.
std::int32_t advance(std::int32_t number, std::uint32_t by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + by);
}

void append_vector(std::string& out, const char* tag, float x, float y, float z) {
    out += tag;
    for (const float value : {x, y, z}) {
        out += ' ';
        append_fixed6(out, static_cast<double>(value));
    }
    out += '\n';
}

void append_corner(std::string& out, std::int32_t vertex, std::int32_t normal) {
    out += ' ';
    append_int(out, vertex);
    out += "//";
    append_int(out, normal);
}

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

}  // namespace

struct ObjExport::State {
    bool enabled = false;
    std::string obj_path;
    OutputOpener* outputs = nullptr;
    std::unique_ptr<OutputSink> obj_file;
    // OBJ numbers of the next vertex and normal lines.
    std::int32_t next_vertex = 1;
    std::int32_t next_normal = 1;
    IndexListCounts list_counts;
    CellRunCounts cell_runs;
    TriangleRuns triangle_runs;

    void open(Diagnostics& diag);
    void write_object(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                      std::uint32_t item_group_index);
};

ObjExport::ObjExport(bool enabled, const std::string& source_path, OutputOpener& outputs)
    : state_(std::make_unique<State>()) {
    state_->enabled = enabled;
    state_->obj_path = source_path + ".obj";
    state_->outputs = &outputs;
}

ObjExport::~ObjExport() = default;

void ObjExport::finish(Diagnostics& diag) {
    State& state = *state_;
    if (state.obj_file == nullptr) return;
    if (!state.obj_file->close()) diag.output_incomplete(state.obj_path, state.obj_file->error_code());
    state.obj_file.reset();
}

void ObjExport::export_grid(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index) {
    State& state = *state_;
    // With the export off the count could have no effect, so the cell table
    // is not read (nor warned about) at all.
    if (!state.enabled) return;
    const std::uint16_t count = count_triangles(stage, grid, state.list_counts, state.cell_runs);
    if (count == 0) return;
    if (state.obj_file == nullptr) state.open(stage.diagnostics());
    if (state.obj_file == nullptr) return;
    state.write_object(stage, grid, count, item_group_index);
}

namespace {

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

std::uint32_t highest_of_cells(StageStream& stage, IndexListCounts& lists, std::uint64_t first, std::uint64_t cells) {
    std::uint32_t highest = 0;
    for (std::uint64_t cell = 0; cell < cells; ++cell) {
        stage.seek(first + layout::COLLISION_CELL_SIZE * cell);
        const std::uint32_t list = stage.u32();
        if (list != 0) highest = std::max(highest, lists.count_from(stage, list));
    }
    return highest;
}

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

}  // namespace

std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid) {
    IndexListCounts lists;
    CellRunCounts runs;
    return count_triangles(stage, grid, lists, runs);
}

void ObjExport::State::open(Diagnostics& diag) {
    int error_code = 0;
    obj_file = outputs->create(obj_path, OutputMode::TEXT, error_code);
    if (obj_file == nullptr) {
        diag.system_error("Failed to initialize obj output file", error_code);
        diag.output_not_created(obj_path, error_code);
        // The input under another name stays that: one refusal is enough.
        if (error_code == ERROR_OUTPUT_IS_INPUT) enabled = false;
    }
}

CollisionTriangleRecord read_collision_triangle(StageStream& stage) {
    CollisionTriangleRecord record;
    for (float& value : record.vertex1) value = stage.f32();
    for (float& value : record.normal) value = stage.f32();
    for (std::uint16_t& units : record.rotation) units = stage.u16();
    stage.u16();  // not used
    for (float& value : record.vertex2_offset) value = stage.f32();
    for (float& value : record.vertex3_offset) value = stage.f32();
    return record;  // the last 16 bytes are not used
}

std::array<float, 9> rebuild_collision_triangle(const CollisionTriangleRecord& record) {
    return PlaneTurn(record.rotation).corners(record.vertex1, record.vertex2_offset, record.vertex3_offset);
}

void ObjExport::State::write_object(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                                    std::uint32_t item_group_index) {
    if (grid.triangles_offset == 0 || count == 0 || obj_file == nullptr) return;
    OutputSink& obj = *obj_file;

    std::string text = "o Item_Group_";
    // Printed as a signed number; item groups past 2^31 cannot lie in a file.
    append_int(text, static_cast<std::int32_t>(item_group_index));
    text += '\n';
    obj.write(text);

    for_each_distinct_triangle(stage, grid, count, triangle_runs,
                               [&](const CollisionTriangleRecord& record, const std::array<float, 9>& v) {
                                   text.clear();
                                   append_vector(text, "v", v[0], v[1], v[2]);
                                   append_vector(text, "v", v[3], v[4], v[5]);
                                   append_vector(text, "v", v[6], v[7], v[8]);
                                   append_vector(text, "vn", record.normal[0], record.normal[1], record.normal[2]);
                                   text += 'f';
                                   append_corner(text, next_vertex, next_normal);
                                   append_corner(text, advance(next_vertex, 1), next_normal);
                                   append_corner(text, advance(next_vertex, 2), next_normal);
                                   text += '\n';
                                   obj.write(text);
                                   next_vertex = advance(next_vertex, 3);
                                   next_normal = advance(next_normal, 1);
                               });
    // The file on disk is complete up to the last whole item group.
    obj.flush();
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
