// Collision export: rebuilds each item group's collision triangles and writes
// them to a Wavefront OBJ file beside the stage file, one object per item
// group that has triangles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"
#include "stage/stage.h"

namespace pellor {

// The count each index list gives from a file position on: the highest index
// from there to the list's end, plus one. Kept for every position read in one
// stage file, so that cells sharing a list, or naming positions inside one,
// read it only once: a damaged cell table cannot make the count take time
// of the order of its cells times the list's length.
class IndexListCounts {
public:
    std::uint32_t count_from(StageStream& stage, std::uint32_t position);
    void clear();

private:
    std::vector<std::uint16_t> counts_;  // by file position, where known_
    std::vector<bool> known_;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> path_;  // positions and indices of one scan
};

// A collision triangle record: the first vertex, the face normal, the
// triangle's rotation in angle units and the other two vertices as offsets
// in the triangle's own plane.
struct CollisionTriangleRecord {
    std::array<float, 3> vertex1{};
    std::array<float, 3> normal{};
    std::array<std::uint16_t, 3> rotation{};  // about x, y, z
    std::array<float, 2> vertex2_offset{};
    std::array<float, 2> vertex3_offset{};
};

// The highest count over a run of cells (see count_collision_triangles), for
// the runs that the item groups of one stage file name. Item groups may all
// name one table, or runs inside it: once as many cells have been read as
// the file holds, the cells are summarised in blocks (the highest count of
// each block, and of every run of 2^k blocks), so that each further run costs
// at most two partial blocks however long it is.
class CellRunCounts {
public:
    // `cells` cells from `first`, each of which starts inside the file.
    std::uint32_t highest(StageStream& stage, IndexListCounts& lists, std::uint64_t first, std::uint64_t cells);
    void clear();

private:
    static constexpr std::uint64_t BLOCK = 1024;
    // The summary of the cells at positions of one remainder modulo 4.
    struct Summary {
        // levels[k][b]: the highest count of blocks b to b + 2^k - 1.
        std::vector<std::vector<std::uint16_t>> levels;
    };
    void build(StageStream& stage, IndexListCounts& lists, unsigned remainder, Summary& summary);

    std::array<Summary, 4> summaries_;
    std::uint64_t scanned_ = 0;  // cells read one by one so far
};

// The triangle records that a group's triangle list writes: each record whose
// triangle did not appear earlier in the same list. Item groups may all name
// one list, or lists that overlap: once as many records have been read as the
// file holds, each record learns where its triangle last appeared before it,
// so that a list skips the repeats without reading them again and costs the
// records it writes (and one test per 64 records it skips).
class TriangleRuns {
public:
    using Write = void (*)(void* context, const CollisionTriangleRecord& record, const std::array<float, 9>& vertices);
    // `count` records from `first`, each of which starts inside the file.
    void each_written(StageStream& stage, std::uint64_t first, std::uint64_t count, void* context, Write write);
    void clear();

private:
    static constexpr std::uint64_t BLOCK = 64;
    // The records at positions of one remainder modulo the record size.
    struct Summary {
        std::vector<std::int32_t> previous;        // by record: the last equal record before it, or -1
        std::vector<std::int32_t> block_previous;  // by block of records: the lowest `previous` in it
    };
    void build(StageStream& stage, unsigned remainder, Summary& summary);

    std::vector<Summary> summaries_;
    std::uint64_t walked_ = 0;  // records read one by one so far
};

// State of the export for one stage file: reset by begin_obj_export at the
// start of the file's XML extraction and closed by end_obj_export at its end.
struct ObjExport {
    bool enabled = false;
    std::string source_path;
    OutputOpener* outputs = nullptr;
    std::unique_ptr<OutputSink> obj_file;
    // OBJ numbers of the next vertex and normal lines; they run on across the
    // item groups of one stage file.
    std::int32_t next_vertex = 1;
    std::int32_t next_normal = 1;
    IndexListCounts list_counts;
    CellRunCounts cell_runs;
    TriangleRuns triangle_runs;
};

void begin_obj_export(ObjExport& state, bool enabled, const std::string& source_path,
                      OutputOpener& outputs);
// Closes the OBJ file when one was opened; a failed write is reported.
void end_obj_export(ObjExport& state, Diagnostics& diag);

// Exports the triangles of one item group's grid. Leaves the stream position
// unchanged and writes nothing to the XML config. With the export off it reads
// nothing at all.
void export_collision_grid(StageStream& stage, ObjExport& state, const CollisionGrid& grid,
                           std::uint32_t item_group_index);

// The number of triangle records the grid refers to: the highest index named
// by any of its cells, plus one (0 when the grid has no cell table). Leaves
// the stream position unchanged.
// `lists` keeps what the index lists gave across calls for one file.
std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid, IndexListCounts& lists);
// `runs` keeps what runs of cells gave across calls for one file.
std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid, IndexListCounts& lists,
                                        CellRunCounts& runs);
std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid);

// Creates source_path + ".obj" when the export is on. A failure is reported
// (on standard error and as an error line) and leaves obj_file empty, so the
// next item group with triangles tries again.
void open_obj_output(ObjExport& state, Diagnostics& diag);

// Writes the object of one item group: its "o" line, then the vertex, normal
// and face lines of the first `count` triangle records, each distinct
// triangle once. Nothing when triangles_offset or count is 0.
void write_collision_obj(StageStream& stage, ObjExport& state, const CollisionGrid& grid,
                         std::uint16_t count, std::uint32_t item_group_index);

// Reads the record at the stream position.
CollisionTriangleRecord read_collision_triangle(StageStream& stage);

// The three vertices of a triangle, x, y, z each: the offsets (u, v, 0) are
// turned about z, then y, then x and added to the first vertex, every step
// rounded to single precision.
std::array<float, 9> rebuild_collision_triangle(const CollisionTriangleRecord& record);

}  // namespace pellor
