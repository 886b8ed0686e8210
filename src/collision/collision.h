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

// Reads the record at the stream position.
CollisionTriangleRecord read_collision_triangle(StageStream& stage);

// The three vertices of a triangle, x, y, z each: the offsets (u, v, 0) are
// turned about z, then y, then x and added to the first vertex, every step
// rounded to single precision.
std::array<float, 9> rebuild_collision_triangle(const CollisionTriangleRecord& record);

}  // namespace pellor
