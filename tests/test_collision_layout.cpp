// The layout of an item group's collision from its triangles, judged by the
// collision export's own reading of the result: the same triangles come back,
// and each is listed in every cell that its box touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collision/collision.h"
#include "stage/stage.h"
#include "support/captured_output.h"
#include "support/case_name.h"

namespace pellor {
namespace {

using test::CaseName;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

CollisionGrid grid_of(float start_x, float start_z, float step_x, float step_z, std::uint32_t count_x,
                      std::uint32_t count_z) {
    CollisionGrid grid;
    grid.start_x = start_x;
    grid.start_z = start_z;
    grid.step_x = step_x;
    grid.step_z = step_z;
    grid.count_x = count_x;
    grid.count_z = count_z;
    return grid;
}

// A triangle lying flat at height 0 over the x-z box [x0, x1] x [z0, z1],
// facing up.
MeshTriangle flat(float x0, float z0, float x1, float z1) { return {{{{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z0}}}}; }

struct Laid {
    StageWriter stage;
    CollisionGrid grid;
    bool ok = false;
    std::string out;
};

Laid lay_out(const std::vector<MeshTriangle>& triangles, const CollisionGrid& grid,
             StageFormat format = STAGE_FORMAT_NEW_BE) {
    Laid laid{StageWriter(format), grid, false, {}};
    test::CapturedDiagnostics captured;
    laid.ok = lay_out_collision(triangles, laid.grid, laid.stage, laid.stage.size(), MAX_INPUT_SIZE, "stage.obj: item group 0",
                                captured.diag);
    EXPECT_EQ(laid.ok, !captured.diag.failed);
    laid.out = captured.out();
    return laid;
}

using Cell = std::pair<std::uint32_t, std::uint32_t>;  // x, z

// Reads the cell table back: for each cell, the list its word names.
struct ReadCells {
    std::vector<std::vector<std::uint16_t>> lists;  // x-major, as laid out
    std::vector<std::uint32_t> words;
};

ReadCells read_cells(const Laid& laid) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream stream(laid.stage.bytes(), laid.stage.big_endian() ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS,
                       "stage", quiet);
    ReadCells cells;
    const std::uint64_t count = std::uint64_t{laid.grid.count_x} * laid.grid.count_z;
    for (std::uint64_t cell = 0; cell < count; ++cell) {
        stream.seek(laid.grid.cells_offset + 4 * cell);
        const std::uint32_t word = stream.u32();
        cells.words.push_back(word);
        cells.lists.emplace_back();
        if (word == 0) continue;
        EXPECT_LT(word + 1, laid.stage.size()) << "cell " << cell;
        for (stream.seek(word); stream.tell() + 2 <= laid.stage.size();) {
            const std::uint16_t index = stream.u16();
            if (index == layout::TRIANGLE_LIST_END) break;
            cells.lists.back().push_back(index);
        }
    }
    return cells;
}

// The triangles as the collision export rebuilds them, in record order.
std::vector<std::array<float, 9>> exported(const Laid& laid) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream stream(laid.stage.bytes(), laid.stage.big_endian() ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS,
                       "stage", quiet);
    CollisionTriangles reader;
    std::vector<std::array<float, 9>> triangles;
    reader.visit(stream, laid.grid, reader.count(stream, laid.grid),
                 [&](const CollisionTriangleRecord&, const std::array<float, 9>& v) { triangles.push_back(v); });
    return triangles;
}

// ---------------------------------------------------------------------------
// Cells: which cells list which triangle.

struct CellCase {
    std::string name;
    CollisionGrid grid;
    std::vector<MeshTriangle> triangles;
    std::vector<std::set<Cell>> cells;  // per triangle
};

void PrintTo(const CellCase& row, std::ostream* os) { *os << row.name; }

class CollisionCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(CollisionCells, ListEachTriangleInTheCellsItsBoxTouches) {
    const CellCase& row = GetParam();
    const Laid laid = lay_out(row.triangles, row.grid);
    ASSERT_TRUE(laid.ok) << laid.out;
    EXPECT_EQ(laid.out, "");
    const ReadCells read = read_cells(laid);
    std::vector<std::set<Cell>> found(row.triangles.size());
    for (std::uint32_t x = 0; x < row.grid.count_x; ++x) {
        for (std::uint32_t z = 0; z < row.grid.count_z; ++z) {
            const std::vector<std::uint16_t>& list = read.lists[x * row.grid.count_z + z];
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << x << ", " << z;
            for (const std::uint16_t index : list) {
                ASSERT_LT(index, row.triangles.size());
                EXPECT_TRUE(found[index].insert({x, z}).second) << "listed twice in " << x << ", " << z;
            }
        }
    }
    EXPECT_EQ(found, row.cells);
    // And the export, which reads records up to the highest one a cell
    // names, reaches every triangle.
    EXPECT_EQ(exported(laid).size(), row.triangles.size());
}

std::set<Cell> all_cells(std::uint32_t count_x, std::uint32_t count_z) {
    std::set<Cell> cells;
    for (std::uint32_t x = 0; x < count_x; ++x) {
        for (std::uint32_t z = 0; z < count_z; ++z) cells.insert({x, z});
    }
    return cells;
}

// A grid of 4 by 3 cells of 2 by 2 from (-4, -3): cell x covers -4 + 2x to
// -2 + 2x, cell z covers -3 + 2z to -1 + 2z.
const CollisionGrid FOUR_BY_THREE = grid_of(-4, -3, 2, 2, 4, 3);

INSTANTIATE_TEST_SUITE_P(
    Grids, CollisionCells,
    ::testing::Values(
        CellCase{"OneCellTakesEverything",
                 grid_of(0, 0, 10, 10, 1, 1),
                 {flat(1, 1, 2, 2), flat(-50, -50, -40, -40), flat(5, 5, 30, 30)},
                 {{{0, 0}}, {{0, 0}}, {{0, 0}}}},
        CellCase{"InsideOneCell", FOUR_BY_THREE, {flat(-3.5f, -2.5f, -2.5f, -1.5f), flat(2.5f, 1.5f, 3.5f, 2.5f)},
                 {{{0, 0}}, {{3, 2}}}},
        // Straddling an edge, a corner; touching an edge counts as meeting
        // the cell beyond it.
        CellCase{"StraddlingEdges",
                 FOUR_BY_THREE,
                 {flat(-2.5f, -2.5f, -1.5f, -1.5f), flat(-0.5f, -1.5f, 0.5f, -0.5f), flat(-3.5f, -2.5f, -2, -1.5f),
                  flat(-1.5f, -1, -0.5f, -0.5f)},
                 {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}, {1, 1}, {2, 1}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}},
        // Wholly outside: the nearest cells, those of the edge it lies
        // beyond (and of the corner beyond two edges).
        CellCase{"OutsideTheGrid",
                 FOUR_BY_THREE,
                 {flat(-9, -2.5f, -8, -1.5f), flat(10, 10, 11, 11), flat(-9, -20, -8, -10), flat(0.5f, -2, 1.5f, 9),
                  flat(-20, -20, 20, 20)},
                 {{{0, 0}}, {{3, 2}}, {{0, 0}}, {{2, 0}, {2, 1}, {2, 2}}, all_cells(4, 3)}},
        // A step below zero counts cells towards smaller coordinates.
        CellCase{"NegativeSteps", grid_of(4, 3, -2, -2, 4, 3), {flat(2.5f, 1.5f, 3.5f, 2.5f), flat(-3.5f, -2.5f, -3, -2)},
                 {{{0, 0}}, {{3, 2}}}},
        // Where the grid gives no position (no step, a NaN in the grid or
        // the triangle), cell 0 of that axis.
        CellCase{"NoPositionOnAnAxis",
                 grid_of(NaN, -3, 2, 2, 4, 3),
                 {flat(-3.5f, -0.5f, -2.5f, 0.5f), {{{{NaN, 0, 0}, {0, 0, 1}, {1, 0, 0}}}}},
                 {{{0, 1}}, {{0, 0}}}},
        CellCase{"StepOfZero", grid_of(0, 0, 0, 1, 3, 3), {flat(1, 0.5f, 2, 0.6f), flat(-2, 1.5f, 0, 1.6f)},
                 {{{0, 0}}, {{0, 1}}}},
        CellCase{"InfiniteStep", grid_of(0, 0, 1, INFINITY, 3, 3), {flat(1.5f, 1.5f, 1.6f, 1.6f)}, {{{1, 0}}}}),
    CaseName());

TEST(CollisionLayout, CellsWithEqualListsShareOneAndEmptyCellsNameNone) {
    // Two triangles over the left half of a 4 by 1 grid, none over the right.
    const Laid laid = lay_out({flat(0.2f, 0.2f, 1.8f, 0.8f), flat(0.4f, 0.2f, 1.6f, 0.8f)}, grid_of(0, 0, 1, 1, 4, 1));
    ASSERT_TRUE(laid.ok);
    const ReadCells read = read_cells(laid);
    const std::vector<std::vector<std::uint16_t>> lists{{0, 1}, {0, 1}, {}, {}};
    EXPECT_EQ(read.lists, lists);
    EXPECT_EQ(read.words[0], read.words[1]);
    EXPECT_EQ(read.words[2], 0u);
    EXPECT_EQ(read.words[3], 0u);
    // One list of two indices and its end marker, right after the table.
    EXPECT_EQ(read.words[0], laid.grid.cells_offset + 16);
    EXPECT_EQ(laid.stage.size(), read.words[0] + 6);
}

// ---------------------------------------------------------------------------
// Records: the triangles come back through the export.

double distance(const float* p, const Vertex& q) {
    return std::hypot(double{p[0]} - q[0], double{p[1]} - q[1], double{p[2]} - q[2]);
}

class CollisionLayoutOrder : public ::testing::TestWithParam<StageFormat> {};

TEST_P(CollisionLayoutOrder, TheExportGivesTheTrianglesBack) {
    std::mt19937 random(31);
    std::uniform_real_distribution<float> coordinate(-30, 30);
    std::vector<MeshTriangle> triangles;
    while (triangles.size() < 500) {
        MeshTriangle t;
        for (Vertex& corner : t.corners) corner = {coordinate(random), coordinate(random), coordinate(random)};
        // Corners apart and not in a line, so that the plane is well defined
        // in single precision.
        const Vertex& a = t.corners[0];
        const Vertex& b = t.corners[1];
        const Vertex& c = t.corners[2];
        const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
        const double v[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
        const double area = std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
        if (area < 0.2 * std::hypot(u[0], u[1], u[2]) * std::hypot(v[0], v[1], v[2])) continue;
        triangles.push_back(t);
    }
    const Laid laid = lay_out(triangles, grid_of(-20, -20, 8, 8, 5, 5), GetParam());
    ASSERT_TRUE(laid.ok) << laid.out;
    const std::vector<std::array<float, 9>> back = exported(laid);
    ASSERT_EQ(back.size(), triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& given = triangles[i].corners;
        double size = 0;
        for (std::size_t k = 0; k < 3; ++k) size = std::max(size, distance(given[k].data(), given[(k + 1) % 3]));
        // Corners in the order given (so with the winding given), each
        // within the record's precision of the triangle's size.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_LE(distance(&back[i][3 * k], given[k]), 1e-4 * size + 1e-5) << "triangle " << i << " corner " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CollisionLayoutOrder, ::testing::Values(STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE),
                         test::order_name);

TEST(CollisionLayout, UnreadRecordBytesAreZeroWhereverTheLayoutStarts) {
    StageWriter stage(STAGE_FORMAT_NEW_LE);
    // Space the caller set aside, full of old bytes, from an odd offset on.
    const std::uint32_t at = stage.size() + 1;
    stage.put_bytes(stage.size(), std::vector<std::uint8_t>(1000, 0xAA));
    CollisionGrid grid = grid_of(0, 0, 1, 1, 1, 1);
    test::CapturedDiagnostics captured;
    ASSERT_TRUE(lay_out_collision(std::vector<MeshTriangle>{flat(0, 0, 1, 1), flat(0, 0, 2, 1)}, grid, stage, at, MAX_INPUT_SIZE,
                                  "stage.obj: item group 0", captured.diag));
    EXPECT_EQ(grid.triangles_offset % 4, 0u);
    EXPECT_GE(grid.triangles_offset, at);
    EXPECT_EQ(grid.cells_offset, grid.triangles_offset + 2 * 64);
    const std::vector<std::uint8_t>& bytes = stage.bytes();
    for (std::uint32_t record = 0; record < 2; ++record) {
        const std::uint32_t first = grid.triangles_offset + 64 * record;
        EXPECT_EQ(bytes[first + 0x1E], 0);
        EXPECT_EQ(bytes[first + 0x1F], 0);
        for (std::uint32_t i = 0x30; i < 0x40; ++i) EXPECT_EQ(bytes[first + i], 0) << record << " " << i;
    }
    // The bytes before the aligned start are left as they were.
    for (std::uint32_t i = at - 1; i < grid.triangles_offset; ++i) EXPECT_EQ(bytes[i], 0xAA) << i;
}

// ---------------------------------------------------------------------------
// What cannot be laid out.

TEST(CollisionLayout, NoTrianglesLayNothingOut) {
    const Laid laid = lay_out({}, grid_of(0, 0, 1, 1, 4, 4));
    EXPECT_TRUE(laid.ok);
    EXPECT_EQ(laid.grid.triangles_offset, 0u);
    EXPECT_EQ(laid.grid.cells_offset, 0u);
    EXPECT_EQ(laid.stage.size(), StageWriter(STAGE_FORMAT_NEW_BE).size());
    EXPECT_EQ(laid.out, "");
}

TEST(CollisionLayout, AGridWithoutCellsReachesNoTriangle) {
    for (const CollisionGrid& grid : {grid_of(0, 0, 1, 1, 0, 4), grid_of(0, 0, 1, 1, 4, 0)}) {
        const Laid laid = lay_out({flat(0, 0, 1, 1), flat(0, 0, 2, 2)}, grid);
        EXPECT_TRUE(laid.ok);
        EXPECT_EQ(laid.out,
                  "WARNING: stage.obj: item group 0: 2 collision triangles, but its collision grid has no cells, so "
                  "none of them can be reached\n");
        // The records are there; no cell names them.
        EXPECT_NE(laid.grid.triangles_offset, 0u);
        EXPECT_EQ(laid.grid.cells_offset, 0u);
        EXPECT_EQ(laid.stage.size(), laid.grid.triangles_offset + 2 * 64);
    }
}

TEST(CollisionLayout, MoreTrianglesThanIndicesIsAnError) {
    const Laid laid = lay_out(std::vector<MeshTriangle>(65536, flat(0, 0, 1, 1)), grid_of(0, 0, 1, 1, 1, 1));
    EXPECT_FALSE(laid.ok);
    EXPECT_EQ(laid.out, "ERROR: stage.obj: item group 0: 65536 collision triangles, more than the 65535 a cell can name\n");
    EXPECT_EQ(laid.grid.triangles_offset, 0u);
    EXPECT_EQ(laid.stage.size(), StageWriter(STAGE_FORMAT_NEW_BE).size());

    const Laid most = lay_out(std::vector<MeshTriangle>(65535, flat(0, 0, 1, 1)), grid_of(0, 0, 1, 1, 1, 1));
    EXPECT_TRUE(most.ok);
    EXPECT_EQ(exported(most).size(), 1u) << "the export keeps one of equal triangles";
    EXPECT_EQ(read_cells(most).lists[0].back(), 65534);
}

// A table of 2^32 cells, or lists of more entries than 4 GiB hold, is refused
// before anything is made of it.
TEST(CollisionLayout, CollisionPastTheFileBoundIsAnError) {
    const std::string error =
        "ERROR: stage.obj: item group 0: the collision of 1 triangles on a grid of 65536 by 65536 cells would make "
        "the stage larger than 4294967295 bytes, more than its offsets reach\n";
    const Laid table = lay_out({flat(0, 0, 1, 1)}, grid_of(0, 0, 1, 1, 65536, 65536));
    EXPECT_FALSE(table.ok);
    EXPECT_EQ(table.out, error);
    EXPECT_EQ(table.stage.size(), StageWriter(STAGE_FORMAT_NEW_BE).size());
    // The most triangles, each over all of 40000 by 1 cells: a small table,
    // lists of 5 GB before they are shared.
    const Laid lists =
        lay_out(std::vector<MeshTriangle>(65535, flat(0, 0, 40000, 1)), grid_of(0, 0, 1, 1, 40000, 1));
    EXPECT_FALSE(lists.ok);
    EXPECT_EQ(lists.out,
              "ERROR: stage.obj: item group 0: the collision of 65535 triangles on a grid of 40000 by 1 cells would "
              "make the stage larger than 4294967295 bytes, more than its offsets reach\n");
    // Records that would start past the bound.
    StageWriter stage(STAGE_FORMAT_NEW_BE);
    CollisionGrid grid = grid_of(0, 0, 1, 1, 0, 0);
    test::CapturedDiagnostics captured;
    EXPECT_FALSE(lay_out_collision(std::vector<MeshTriangle>(100, flat(0, 0, 1, 1)), grid, stage, 0xFFFFF000u, MAX_INPUT_SIZE,
                                   "stage.obj: item group 0", captured.diag));
    EXPECT_EQ(captured.out(),
              "ERROR: stage.obj: item group 0: the collision of 100 triangles on a grid of 0 by 0 cells would make "
              "the stage larger than 4294967295 bytes, more than its offsets reach\n");
    EXPECT_EQ(stage.size(), StageWriter(STAGE_FORMAT_NEW_BE).size());
    // A lower bound of the caller's, for the records and for the cells.
    for (const std::uint32_t cells : {0u, 1u}) {
        grid = grid_of(0, 0, 1, 1, cells, cells);
        test::CapturedDiagnostics lower;
        EXPECT_FALSE(lay_out_collision(std::vector<MeshTriangle>(10, flat(0, 0, 1, 1)), grid, stage, stage.size(),
                                       stage.size() + 10 * 64 - 1, "stage.obj: item group 0", lower.diag));
        EXPECT_TRUE(lower.out().ends_with("would make the stage larger than " + std::to_string(stage.size() + 639) +
                                          " bytes, more than its offsets reach\n"))
            << lower.out();
        EXPECT_EQ(stage.size(), StageWriter(STAGE_FORMAT_NEW_BE).size());
    }
}

}  // namespace
}  // namespace pellor
