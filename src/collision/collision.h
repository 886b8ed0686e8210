// Collision: the export rebuilds each item group's collision triangles and
// writes them to a Wavefront OBJ file beside the stage file, one object per
// item group that has triangles; the way back reads such a file (edited in a
// 3D editor) and lays out each item group's triangle records and cell table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "stage/stage.h"

namespace pellor {

// The OBJ export of one stage file: made at the start of the file's XML
// extraction, handed each item group's grid, and finished at its end. The
// OBJ numbers of vertices and normals run on across the item groups.
class ObjExport {
public:
    // With `enabled` false nothing is ever read or written.
    ObjExport(bool enabled, const std::string& source_path, OutputOpener& outputs);
    ~ObjExport();
    ObjExport(const ObjExport&) = delete;
    ObjExport& operator=(const ObjExport&) = delete;

    // Exports the triangles of one item group's grid: its "o" line, then the
    // vertex, normal and face lines of the triangle records its cells name,
    // each distinct triangle once. source_path + ".obj" is created at the
    // first grid with triangles; a failure is reported (on standard error
    // and as an error line), and the next grid with triangles tries again.
    // Leaves the stream position unchanged.
    void export_grid(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index);
    // Closes the OBJ file when one was opened; a failed write is reported.
    void finish(Diagnostics& diag);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The number of triangle records the grid refers to: the highest index named
// by any of its cells, plus one (0 when the grid has no cell table). Leaves
// the stream position unchanged.
std::uint16_t count_collision_triangles(StageStream& stage, const CollisionGrid& grid);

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

// The rebuilt triangles of the grids of one stage file, as the OBJ export
// writes them: of the records a grid's cells name, each distinct triangle
// once, in record order. Like the export, it remembers across the grids of
// the file what the cells' index lists gave.
class CollisionTriangles {
public:
    CollisionTriangles();
    ~CollisionTriangles();
    CollisionTriangles(const CollisionTriangles&) = delete;
    CollisionTriangles& operator=(const CollisionTriangles&) = delete;

    // The number of triangle records the grid names, as
    // count_collision_triangles gives it.
    std::uint16_t count(StageStream& stage, const CollisionGrid& grid);

    // Visits the distinct triangles among the grid's first `count` records.
    // Leaves the stream position unchanged.
    using Visit = std::function<void(const CollisionTriangleRecord& record, const std::array<float, 9>& vertices)>;
    void visit(StageStream& stage, const CollisionGrid& grid, std::uint16_t count, const Visit& visit);

private:
    struct Memo;
    std::unique_ptr<Memo> memo_;
};

// ---------------------------------------------------------------------------
// Building collision: records from corners, the triangles of an OBJ file, and
// the layout of an item group's records and cell table.

using Vertex = std::array<float, 3>;

// The record of the triangle a, b, c: vertex 1 is a; the normal is the unit
// normal of the face on the side from which a, b, c run counter-clockwise,
// as the record rebuilds it; the rotation and the offsets are such that
// rebuild_collision_triangle gives b and c back within about 1e-4 of the
// triangle's size (rotations are stored in 65536ths of a turn), and to
// single precision when the face's tilt is a whole number of those units.
// The triangle must have an area.
CollisionTriangleRecord collision_triangle_record(const Vertex& a, const Vertex& b, const Vertex& c);

// A triangle as a 3D editor gives it: corners counter-clockwise seen from
// its front.
struct MeshTriangle {
    std::array<Vertex, 3> corners{};
    bool operator==(const MeshTriangle&) const = default;
};

// What an OBJ file gives one item group.
struct ObjGroup {
    // An "o" or "g" line names the item group; its triangles (none when its
    // faces were all deleted) are then the group's collision.
    bool named = false;
    std::vector<MeshTriangle> triangles;  // in the order of the faces
    // The line of the first vertex among the triangles' corners whose
    // coordinate is not finite; 0 when there is none.
    std::uint64_t non_finite_line = 0;
};

// Reads the collision triangles of each item group from the text of an OBJ
// file named `obj_path` (for messages), for a stage of `item_groups` item
// groups: `groups` gets one entry per item group. A face belongs to the
// last "g" line before it (since the last "o") when one of that line's
// names is an item-group name, else to the last "o" line when its name is
// one. An item-group name is "Item_Group_" and the decimal digits N of the
// item group, then the end or anything but a digit ("Item_Group_1.001",
// "Item_Group_0_Mesh", "Item_Group_1_Plane.004", as editors name copies,
// meshes and materials). Faces of more than three corners are split as a fan
// from their first corner. Any other object or group, an item group the
// stage does not have and a triangle of zero area get a warning and are left
// out. Each coordinate is one whole word, a decimal number (or nan, inf) in
// the C locale; a word that is not, a value past single precision, a vertex
// index that is not an integer, is 0 or lies out of range, more than 65535
// triangles in one item group, and a file that names no item group at all
// are errors ("ERROR: <obj>:<line>: ..."), after which `groups` is empty and
// the result false.
bool read_collision_obj(std::span<const std::uint8_t> text, std::string_view obj_path, std::size_t item_groups,
                        std::vector<ObjGroup>& groups, Diagnostics& diag);

// Lays out an item group's collision from absolute file offset `at` on (the
// end of the file, or space reserved in it), in the writer's byte order: the
// triangle records, the cell table of `grid` (its start, step and count) and
// the cells' index lists, growing the file as needed. Every triangle is
// listed in each cell its x-z bounding box touches; one that lies outside the
// grid is listed in the cells nearest to it, so that every triangle is
// reached. Cells without triangles get the word 0, and cells with the same
// list share it. `grid.triangles_offset` and `grid.cells_offset` are set (0
// when there is nothing to lay out). Messages name `what` (the file and the
// item group): a warning when the grid has no cells to reach the triangles;
// an error, with nothing laid out, for more than 65535 triangles or when the
// file would pass `max_size` bytes. False after an error.
bool lay_out_collision(std::span<const MeshTriangle> triangles, CollisionGrid& grid, StageWriter& out,
                       std::uint32_t at, StageBound bound, std::string_view what, Diagnostics& diag);

// The same for the cell table alone, over records that are already in the
// file at `grid.triangles_offset` and whose corners are `triangles`, in
// record order; sets `grid.cells_offset`.
bool lay_out_collision_cells(std::span<const MeshTriangle> triangles, CollisionGrid& grid, StageWriter& out,
                             std::uint32_t at, StageBound bound, std::string_view what, Diagnostics& diag);

// What a stage file's grid holds, for building on it: the triangles the
// collision export writes for it, as read_collision_obj reads them back from
// the OBJ text (coordinates that are not finite included); and the corners
// of every record the export reads (records 0 to the highest a cell names),
// duplicates included, in record order.
std::vector<MeshTriangle> exported_collision_triangles(StageStream& stage, const CollisionGrid& grid,
                                                       CollisionTriangles& memo);
std::vector<MeshTriangle> collision_record_corners(StageStream& stage, const CollisionGrid& grid,
                                                   CollisionTriangles& memo);

// How far an OBJ coordinate may lie from the export's and still be taken
// for it: editors that read and write OBJ files move numbers by a little
// (an axis conversion, single precision printed with nine digits).
inline constexpr double OBJ_NOISE_ABSOLUTE = 1e-5;
inline constexpr double OBJ_NOISE_RELATIVE = 1e-6;

// True when `obj` holds the triangles of `exported` one to one, in any order
// and each from any of its corners, but with the same winding, every
// coordinate within OBJ_NOISE_ABSOLUTE + OBJ_NOISE_RELATIVE * |exported
// coordinate| of the export's. NaN matches NaN, an infinity the same
// infinity. Time is near-linear in the number of triangles.
bool same_collision_triangles(std::span<const MeshTriangle> exported, std::span<const MeshTriangle> obj);

}  // namespace pellor
