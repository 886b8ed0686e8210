// The collision export: triangle counting, the OBJ text, de-duplication,
// numbering across item groups and files, the vertex arithmetic, damaged
// files and failed outputs.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "collision_builder.h"
#include "stage_builder.h"
#include "support/build_run.h"
#include "support/case_name.h"
#include "support/collision_run.h"
#include "support/faulty_outputs.h"
#include "support/triangle_fields.h"

namespace pellor {
namespace {

using test::as_record;
using test::CaseName;
using test::ExportRun;
using test::GroupCall;
using test::ObjCounts;
using test::run_export;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A grid of one cell naming `indices`, over triangles laid out at `triangles`.
CollisionGrid one_cell_grid(StageBuilder& b, std::uint32_t triangles, const std::vector<std::uint16_t>& indices) {
    CollisionGrid grid;
    grid.triangles_offset = triangles;
    grid.cells_offset = add_cells(b, {indices});
    grid.count_x = 1;
    grid.count_z = 1;
    return grid;
}

// A grid naming records 0 to n - 1 of `triangles`.
CollisionGrid grid_for(StageBuilder& b, const std::vector<TriangleFields>& triangles) {
    const std::uint32_t first = add_triangles(b, triangles);
    return one_cell_grid(b, first, {static_cast<std::uint16_t>(triangles.size() - 1)});
}

using test::lines_starting;

// ---------------------------------------------------------------------------
// Counting: the highest index named by any cell, plus one.

struct CountCase {
    std::string name;
    std::function<CollisionGrid(StageBuilder&)> layout;
    std::uint16_t expected;
    std::string warnings;  // expected standard output
};

void PrintTo(const CountCase& row, std::ostream* os) { *os << row.name; }

class CountTriangles : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTriangles, CountsHighestNamedIndexPlusOne) {
    for (const StageFormat format : {STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE}) {
        StageBuilder b(format);
        const CollisionGrid grid = GetParam().layout(b);
        test::CapturedDiagnostics captured;
        StageStream stream(b.bytes(), select_readers(format), "stage.bin", captured.diag);
        stream.seek(0x30);
        EXPECT_EQ(count_collision_triangles(stream, grid), GetParam().expected) << format;
        EXPECT_EQ(stream.tell(), 0x30u);
        EXPECT_EQ(captured.out(), GetParam().warnings) << format;
        EXPECT_FALSE(captured.diag.failed);
    }
}

CollisionGrid cells_grid(StageBuilder& b, std::uint32_t count_x, std::uint32_t count_z,
                         const std::vector<std::vector<std::uint16_t>>& cells) {
    CollisionGrid grid;
    grid.triangles_offset = 0x40;
    grid.cells_offset = add_cells(b, cells);
    grid.count_x = count_x;
    grid.count_z = count_z;
    return grid;
}

INSTANTIATE_TEST_SUITE_P(
    Collision, CountTriangles,
    ::testing::Values(
        CountCase{"NoCellTable",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 1, {{4}});
                      grid.cells_offset = 0;
                      return grid;
                  },
                  0, ""},
        CountCase{"NoCellsAlongX", [](StageBuilder& b) { return cells_grid(b, 0, 1, {{4}}); }, 0, ""},
        CountCase{"NoCellsAlongZ", [](StageBuilder& b) { return cells_grid(b, 1, 0, {{4}}); }, 0, ""},
        CountCase{"OnlyEmptyCells", [](StageBuilder& b) { return cells_grid(b, 2, 2, {{}, {}, {}, {}}); }, 0,
                  ""},
        CountCase{"CellListHoldingOnlyTheEnd",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 1, {{}});
                      b.put_u32(grid.cells_offset, add_index_list(b, {}));
                      return grid;
                  },
                  0, ""},
        CountCase{"LoneIndexFourGivesFive", [](StageBuilder& b) { return cells_grid(b, 1, 1, {{4}}); }, 5, ""},
        CountCase{"HighestOverEveryCell",
                  [](StageBuilder& b) { return cells_grid(b, 2, 3, {{1, 0}, {}, {7, 2}, {}, {}, {3, 7}}); }, 8,
                  ""},
        CountCase{"CellsBeyondTheGridAreNotRead",
                  [](StageBuilder& b) { return cells_grid(b, 1, 2, {{1}, {2}, {9}}); }, 3, ""},
        CountCase{"HighestPossibleIndex", [](StageBuilder& b) { return cells_grid(b, 1, 1, {{0xFFFE}}); },
                  0xFFFF, ""},
        // Cells that share a list, or name a position inside one: each reads
        // on from there to the same end marker.
        CountCase{"CellsNameTheMiddleThenTheStartOfOneList",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 3, {{}, {}, {}});
                      const std::uint32_t list = add_index_list(b, {20, 3, 1});
                      b.put_u32(grid.cells_offset, list + 4);      // 1: count 2
                      b.put_u32(grid.cells_offset + 4, list + 2);  // 3, 1: count 4
                      b.put_u32(grid.cells_offset + 8, list);      // 20, 3, 1: count 21
                      return grid;
                  },
                  21, ""},
        CountCase{"LaterCellsInsideAListGiveOnlyWhatFollows",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 2, {{}, {}});
                      const std::uint32_t list = add_index_list(b, {30, 2, 6});
                      b.put_u32(grid.cells_offset, list + 2);      // 2, 6: count 7
                      b.put_u32(grid.cells_offset + 4, list + 2);  // the same list again
                      return grid;
                  },
                  7, ""},
        CountCase{"IndexListEndsAtTheEndOfTheFile",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 1, {{}});
                      RecordWriter list = b.record();
                      list.u16(3).u16(9);  // no end marker
                      b.put_u32(grid.cells_offset, list.offset());
                      return grid;
                  },
                  10, ""},
        CountCase{"IndexListPastTheEndOfTheFile",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 1, {{}});
                      b.put_u32(grid.cells_offset, b.size() + 100);
                      return grid;
                  },
                  0, ""},
        CountCase{"CellTableCutAtTheEndOfTheFile",
                  [](StageBuilder& b) { return cells_grid(b, 1000000, 1000, {{5}, {1}}); }, 6,
                  "WARNING: stage.bin: collision cells cut at the end of the file after 2 of 1000000000 "
                  "records\n"},
        // A cell of which the file holds only its first bytes is read, with
        // the end-of-file values (a list past the end: nothing), and counted.
        CountCase{"LastCellPartlyInTheFile",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 1, 3, {{5}, {}});
                      b.bytes().resize(b.bytes().size() - 2);
                      return grid;
                  },
                  6, "WARNING: stage.bin: collision cells cut at the end of the file after 2 of 3 records\n"},
        CountCase{"CellTablePastTheEndOfTheFile",
                  [](StageBuilder& b) {
                      CollisionGrid grid = cells_grid(b, 2, 2, {{5}});
                      grid.cells_offset = b.size();
                      return grid;
                  },
                  0, "WARNING: stage.bin: collision cells cut at the end of the file after 0 of 4 records\n"}),
    CaseName{});

// ---------------------------------------------------------------------------
// The OBJ text.

TEST(CollisionObj, WritesObjectVerticesNormalAndFacePerTriangle) {
    for (const StageFormat format : {STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE}) {
        StageBuilder b(format);
        const std::uint32_t triangles = add_triangles(
            b, {{{1, 2, 3}, {0, 1, 0}, {0, 0, 0}, {1, 0}, {0, 1}},
                {{-0.5f, 0, 10}, {0, 0, -1}, {0, 0, 0}, {2, 0.25f}, {-1, 4}}});
        CollisionGrid grid;
        grid.triangles_offset = triangles;
        grid.cells_offset = add_cells(b, {{1}, {}});
        grid.count_x = 2;
        grid.count_z = 1;

        const ExportRun run = run_export(b, {{grid, 0}});
        EXPECT_EQ(run.files.at("stage.bin.obj"),
                  "o Item_Group_0\n"
                  "v 1.000000 2.000000 3.000000\n"
                  "v 2.000000 2.000000 3.000000\n"
                  "v 1.000000 3.000000 3.000000\n"
                  "vn 0.000000 1.000000 0.000000\n"
                  "f 1//1 2//1 3//1\n"
                  "v -0.500000 0.000000 10.000000\n"
                  "v 1.500000 0.250000 10.000000\n"
                  "v -1.500000 4.000000 10.000000\n"
                  "vn 0.000000 0.000000 -1.000000\n"
                  "f 4//2 5//2 6//2\n")
            << format;
        EXPECT_EQ(run.counts.at("stage.bin.obj"), (ObjCounts{1, 6, 2, 2}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.failed);
    }
}

TEST(CollisionObj, RecordsBelowTheHighestIndexAreExportedEvenUnnamed) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    std::vector<TriangleFields> five(5);
    for (std::size_t i = 0; i < five.size(); ++i) five[i].vertex1 = {static_cast<float>(i), 0, 0};
    const std::uint32_t first = add_triangles(b, five);
    const ExportRun run = run_export(b, {{one_cell_grid(b, first, {4}), 0}});
    EXPECT_EQ(run.counts.at("stage.bin.obj"), (ObjCounts{1, 15, 5, 5}));
    EXPECT_EQ(lines_starting(run.files.at("stage.bin.obj"), "f ").back(), "f 13//5 14//5 15//5");
}

TEST(CollisionObj, ZeroSignsFollowTheArithmetic) {
    // The first vertex and the normal are written as read, so their negative
    // zeroes and a tiny negative value print with a minus sign. The other
    // vertices add rotated offsets whose zero components come out +0 (every
    // matrix entry takes part), so -0 + +0 gives +0 there.
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{{-0.0f, -0.0f, -0.0f}, {-0.0f, 0, -1e-7f}, {0, 0, 0}, {-0.0f, 1}, {0, 0}}});
    const ExportRun run = run_export(b, {{grid, 0}});
    EXPECT_EQ(run.files.at("stage.bin.obj"),
              "o Item_Group_0\n"
              "v -0.000000 -0.000000 -0.000000\n"
              "v 0.000000 1.000000 0.000000\n"
              "v 0.000000 0.000000 0.000000\n"
              "vn -0.000000 0.000000 -0.000000\n"
              "f 1//1 2//1 3//1\n");
}

// ---------------------------------------------------------------------------
// Item groups: gaps in the object numbers, numbers that run on, groups that
// give nothing.

TEST(CollisionObj, ObjectsCarryTheirItemGroupIndexAndNumbersRunOn) {
    StageBuilder b(STAGE_FORMAT_NEW_LE);
    const std::uint32_t first = add_triangles(b, {{{1, 1, 1}, {0, 1, 0}, {0, 0, 0}, {1, 0}, {0, 1}}});
    const CollisionGrid with_triangle = one_cell_grid(b, first, {0});
    CollisionGrid no_cells = with_triangle;
    no_cells.cells_offset = 0;
    CollisionGrid no_triangles_offset = with_triangle;
    no_triangles_offset.triangles_offset = 0;

    // Group 2 names the same record as group 0: repeats are dropped within
    // an item group only, so it is written again.
    const ExportRun run = run_export(
        b, {{with_triangle, 0}, {no_cells, 1}, {with_triangle, 2}, {no_triangles_offset, 3}, {with_triangle, 7}});
    const std::string triangle =
        "v 1.000000 1.000000 1.000000\n"
        "v 2.000000 1.000000 1.000000\n"
        "v 1.000000 2.000000 1.000000\n"
        "vn 0.000000 1.000000 0.000000\n";
    EXPECT_EQ(run.files.at("stage.bin.obj"), "o Item_Group_0\n" + triangle + "f 1//1 2//1 3//1\n" +
                                                 "o Item_Group_2\n" + triangle + "f 4//2 5//2 6//2\n" +
                                                 "o Item_Group_7\n" + triangle + "f 7//3 8//3 9//3\n");
    EXPECT_EQ(run.counts.at("stage.bin.obj"), (ObjCounts{3, 9, 3, 3}));
}

TEST(CollisionObj, CountWithoutTrianglesOffsetOpensTheObjButWritesNothing) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = one_cell_grid(b, 0, {2});
    const ExportRun run = run_export(b, {{grid, 0}});
    ASSERT_EQ(run.files.count("stage.bin.obj"), 1u);
    EXPECT_EQ(run.files.at("stage.bin.obj"), "");
    EXPECT_EQ(run.out, "");
}

TEST(CollisionObj, NoObjWithoutTriangles) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t first = add_triangles(b, {{}});
    CollisionGrid no_cells = one_cell_grid(b, first, {0});
    no_cells.cells_offset = 0;
    CollisionGrid empty_cells;
    empty_cells.triangles_offset = first;
    empty_cells.cells_offset = add_cells(b, {{}, {}});
    empty_cells.count_x = 2;
    const ExportRun run = run_export(b, {{no_cells, 0}, {empty_cells, 1}});
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.out, "");
}

TEST(CollisionObj, ExportOffWritesNothingAndReadsNoCells) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{}});
    CollisionGrid damaged = grid;
    damaged.count_x = 0xFFFFFFFF;  // would run past the end of the file
    damaged.count_z = 0xFFFFFFFF;
    const ExportRun run = run_export(b, {{grid, 0}, {damaged, 1}}, false);
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.failed);
}

TEST(CollisionObj, EachStageFileGetsItsOwnObjNumberedFromOne) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{{1, 1, 1}}, {{2, 2, 2}}});
    MemoryOutputOpener outputs;
    test::CapturedDiagnostics captured;
    for (const std::string path : {"a.bin", "b.bin"}) {
        StageStream stream(b.bytes(), BIG_ENDIAN_READERS, path, captured.diag);
        ObjExport state(true, path, outputs);
        state.export_grid(stream, grid, 0);
        state.export_grid(stream, grid, 1);
        state.finish(captured.diag);
    }
    ASSERT_EQ(outputs.files.size(), 2u);
    for (const std::string name : {"a.bin.obj", "b.bin.obj"}) {
        const std::string& obj = outputs.files.at(name);
        EXPECT_EQ(lines_starting(obj, "f "), (std::vector<std::string>{"f 1//1 2//1 3//1", "f 4//2 5//2 6//2",
                                                                       "f 7//3 8//3 9//3", "f 10//4 11//4 12//4"}))
            << name;
        EXPECT_EQ(test::read_with_obj_reader(obj), (ObjCounts{2, 12, 4, 4})) << name;
    }
}

// ---------------------------------------------------------------------------
// De-duplication within an item group: the nine coordinates compared as
// floats. Each record gets its own normal (record i: (i, 0, 0)), so the
// normal lines show which records were written; the normal takes no part in
// the comparison.

struct DuplicateCase {
    std::string name;
    std::vector<TriangleFields> records;
    std::vector<std::string> written_normals;
};

void PrintTo(const DuplicateCase& row, std::ostream* os) { *os << row.name; }

class CollisionDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(CollisionDuplicates, RepeatsAreWrittenOnce) {
    std::vector<TriangleFields> records = GetParam().records;
    for (std::size_t i = 0; i < records.size(); ++i) records[i].normal = {static_cast<float>(i), 0, 0};
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const ExportRun run = run_export(b, {{grid_for(b, records), 0}});
    const std::string& obj = run.files.at("stage.bin.obj");
    std::vector<std::string> normals;
    for (const std::string& line : lines_starting(obj, "vn ")) normals.push_back(line.substr(3, line.find(' ', 3) - 3));
    EXPECT_EQ(normals, GetParam().written_normals) << obj;

    // The faces number only the written triangles, without gaps.
    const std::vector<std::string> faces = lines_starting(obj, "f ");
    ASSERT_EQ(faces.size(), normals.size());
    if (!faces.empty()) {
        const int n = static_cast<int>(faces.size());
        EXPECT_EQ(faces.back(), "f " + std::to_string(3 * n - 2) + "//" + std::to_string(n) + " " +
                                    std::to_string(3 * n - 1) + "//" + std::to_string(n) + " " +
                                    std::to_string(3 * n) + "//" + std::to_string(n));
    }
}

const TriangleFields A{{1, 2, 3}, {}, {0, 0, 0}, {1, 0}, {0, 1}};
const TriangleFields B{{1, 2, 3}, {}, {0, 0, 0}, {1, 0}, {0, 2}};  // differs from A in the third vertex only
const TriangleFields C{{4, 5, 6}, {}, {100, 200, 300}, {1, 0}, {0, 1}};

TriangleFields with_vertex1(TriangleFields t, float x, float y, float z) {
    t.vertex1 = {x, y, z};
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Collision, CollisionDuplicates,
    ::testing::Values(
        DuplicateCase{"AdjacentRepeat", {A, A, B}, {"0.000000", "2.000000"}},
        DuplicateCase{"RepeatFarApart", {A, B, C, A, C}, {"0.000000", "1.000000", "2.000000"}},
        DuplicateCase{"OneCoordinateApart", {A, B}, {"0.000000", "1.000000"}},
        DuplicateCase{"NegativeZeroEqualsPositiveZero",
                      {with_vertex1(A, 0, 0, 0), with_vertex1(A, -0.0f, -0.0f, -0.0f), with_vertex1(A, 0, -0.0f, 0)},
                      {"0.000000"}},
        DuplicateCase{"InfinityEqualsItself",
                      {with_vertex1(A, INFINITY, 0, 0), with_vertex1(A, INFINITY, 0, 0)}, {"0.000000"}},
        DuplicateCase{"NaNEqualsNothing",
                      {with_vertex1(A, NaN, 0, 0), with_vertex1(A, NaN, 0, 0), with_vertex1(A, 1, 2, 3),
                       with_vertex1(A, 1, 2, 3)},
                      {"0.000000", "1.000000", "2.000000"}},
        DuplicateCase{"SameCoordinatesFromOtherFields",
                      // With zero offsets every vertex is the first one, whatever the
                      // rotation: the records differ, the triangles do not.
                      {{{1, 2, 3}, {}, {0, 0, 0}, {0, 0}, {0, 0}}, {{1, 2, 3}, {}, {100, 200, 300}, {0, 0}, {-0.0f, 0}}},
                      {"0.000000"}}),
    CaseName{});

// ---------------------------------------------------------------------------
// The vertex arithmetic.

// Rotations by quarter and half turns, derived by hand. cos of the
// single-precision half-pi is about -4.37e-8 and sin of the single-precision
// pi about -8.74e-8, so the components that "should" be 0 are tiny values of
// those signs, which print as -0.000000 or 0.000000.
struct TurnCase {
    std::string name;
    std::array<std::uint16_t, 3> rotation;
    std::array<float, 2> offset;
    std::string second_vertex;
};

void PrintTo(const TurnCase& row, std::ostream* os) { *os << row.name; }

class CollisionTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(CollisionTurns, SecondVertexIsTheTurnedOffset) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{{0, 0, 0}, {0, 1, 0}, GetParam().rotation, GetParam().offset, {0, 0}}});
    const ExportRun run = run_export(b, {{grid, 0}});
    EXPECT_EQ(lines_starting(run.files.at("stage.bin.obj"), "v ").at(1), "v " + GetParam().second_vertex);
}

INSTANTIATE_TEST_SUITE_P(
    Collision, CollisionTurns,
    ::testing::Values(
        // Rz (1,0,0) = (cz, sz, 0) = (-4.37e-8, 1, 0).
        TurnCase{"QuarterTurnAboutZOfU", {0, 0, 16384}, {1, 0}, "-0.000000 1.000000 0.000000"},
        // Rz (0,1,0) = (-sz, cz, 0) = (-1, -4.37e-8, 0).
        TurnCase{"QuarterTurnAboutZOfV", {0, 0, 16384}, {0, 1}, "-1.000000 -0.000000 0.000000"},
        // Ry (1,0,0) = (cy, 0, -sy) = (-4.37e-8, 0, -1).
        TurnCase{"QuarterTurnAboutY", {0, 16384, 0}, {1, 0}, "-0.000000 0.000000 -1.000000"},
        // Rx (0,1,0) = (0, cx, sx) = (0, -4.37e-8, 1).
        TurnCase{"QuarterTurnAboutX", {16384, 0, 0}, {0, 1}, "0.000000 -0.000000 1.000000"},
        // Rz (2,0,0) = (2cz, 2sz, 0) = (-2, -1.75e-7, 0).
        TurnCase{"HalfTurnAboutZ", {0, 0, 32768}, {2, 0}, "-2.000000 -0.000000 0.000000"},
        // z first: Rz (1,0,0) = (c, 1, 0), then Rx gives (c, c, 1). Turning
        // about x first would leave (c, 1, 0).
        TurnCase{"AboutZThenAboutX", {16384, 0, 16384}, {1, 0}, "-0.000000 -0.000000 1.000000"},
        // Ry (3,0,0) = (3cy, 0, -3sy) = (3.6e-8, 0, 3): the single-precision
        // 3pi/2 lies just above the true one, so its cosine is positive.
        TurnCase{"ThreeQuarterTurnAboutY", {0, 49152, 0}, {3, 0}, "0.000000 0.000000 3.000000"}),
    CaseName{});

// A reference written apart from the program: every single-precision
// operation done in double and rounded once to float (for +, * and / that
// gives the same result as the float operation), the rotations written out
// component by component.
float to_f(double x) { return static_cast<float>(x); }
float mul(float a, float b) { return to_f(static_cast<double>(a) * static_cast<double>(b)); }
float add(float a, float b) { return to_f(static_cast<double>(a) + static_cast<double>(b)); }
float sum3(float p, float q, float r) { return add(add(p, q), r); }

struct Turn {
    float c, s;
};

Turn reference_turn(std::uint16_t units) {
    const float degrees = to_f(units * (360.0 / 65536.0));
    const float radians = to_f(static_cast<double>(mul(degrees, std::bit_cast<float>(0x40490FDBu))) / 180.0);
    return {to_f(std::cos(static_cast<double>(radians))), to_f(std::sin(static_cast<double>(radians)))};
}

std::array<float, 9> reference_triangle(const TriangleFields& t) {
    const Turn x = reference_turn(t.rotation[0]);
    const Turn y = reference_turn(t.rotation[1]);
    const Turn z = reference_turn(t.rotation[2]);
    std::array<float, 9> out{t.vertex1[0], t.vertex1[1], t.vertex1[2]};
    for (std::size_t k = 0; k < 2; ++k) {
        const float u = k == 0 ? t.vertex2_offset[0] : t.vertex3_offset[0];
        const float v = k == 0 ? t.vertex2_offset[1] : t.vertex3_offset[1];
        // about z: rows (cz, -sz, 0), (sz, cz, 0), (0, 0, 1) applied to (u, v, 0)
        const float a0 = sum3(mul(z.c, u), mul(-z.s, v), mul(0.0f, 0.0f));
        const float a1 = sum3(mul(z.s, u), mul(z.c, v), mul(0.0f, 0.0f));
        const float a2 = sum3(mul(0.0f, u), mul(0.0f, v), mul(1.0f, 0.0f));
        // about y: rows (cy, 0, sy), (0, 1, 0), (-sy, 0, cy)
        const float b0 = sum3(mul(y.c, a0), mul(0.0f, a1), mul(y.s, a2));
        const float b1 = sum3(mul(0.0f, a0), mul(1.0f, a1), mul(0.0f, a2));
        const float b2 = sum3(mul(-y.s, a0), mul(0.0f, a1), mul(y.c, a2));
        // about x: rows (1, 0, 0), (0, cx, -sx), (0, sx, cx)
        const float c0 = sum3(mul(1.0f, b0), mul(0.0f, b1), mul(0.0f, b2));
        const float c1 = sum3(mul(0.0f, b0), mul(x.c, b1), mul(-x.s, b2));
        const float c2 = sum3(mul(0.0f, b0), mul(x.s, b1), mul(x.c, b2));
        out[3 + 3 * k] = add(t.vertex1[0], c0);
        out[4 + 3 * k] = add(t.vertex1[1], c1);
        out[5 + 3 * k] = add(t.vertex1[2], c2);
    }
    return out;
}

void expect_same_bits(const std::array<float, 9>& actual, const std::array<float, 9>& expected, const TriangleFields& t) {
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << "coordinate " << i << " of rotation (" << t.rotation[0] << ", " << t.rotation[1] << ", "
            << t.rotation[2] << "), offsets (" << t.vertex2_offset[0] << ", " << t.vertex2_offset[1] << "), ("
            << t.vertex3_offset[0] << ", " << t.vertex3_offset[1] << "): " << actual[i] << " vs " << expected[i];
    }
}

TEST(CollisionVertices, BitExactAgainstAnIndependentReference) {
    std::vector<TriangleFields> cases{
        {{10.5f, -3.25f, 7}, {}, {12345, 54321, 999}, {3.7f, -1.25f}, {-0.001f, 250.125f}},
        {{-1e6f, 1e-6f, 0}, {}, {65535, 1, 32767}, {1e5f, 3e-5f}, {-7.5f, -0.0f}},
        {{0, 0, 0}, {}, {8192, 8192, 8192}, {1, 1}, {1, -1}},
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> units(0, 65535);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    for (int i = 0; i < 2000; ++i) {
        TriangleFields t;
        t.vertex1 = {coordinate(random), coordinate(random), coordinate(random)};
        t.rotation = {static_cast<std::uint16_t>(units(random)), static_cast<std::uint16_t>(units(random)),
                      static_cast<std::uint16_t>(units(random))};
        t.vertex2_offset = {coordinate(random), coordinate(random)};
        t.vertex3_offset = {coordinate(random), coordinate(random)};
        cases.push_back(t);
    }
    for (const TriangleFields& t : cases) expect_same_bits(rebuild_collision_triangle(as_record(t)), reference_triangle(t), t);
}

TEST(CollisionVertices, SignsOfZeroMatchTheReference) {
    // Zero offsets and quarter turns, where the zero entries of the matrices
    // decide the sign of each zero result.
    const std::array<float, 4> values{0.0f, -0.0f, 1.0f, -1.0f};
    const std::array<std::uint16_t, 4> turns{0, 16384, 32768, 49152};
    for (const float first : {0.0f, -0.0f}) {
        for (const float u2 : values) {
            for (const float v2 : values) {
                for (const float u3 : values) {
                    for (const float v3 : values) {
                        for (const std::uint16_t rx : turns) {
                            for (const std::uint16_t ry : turns) {
                                for (const std::uint16_t rz : turns) {
                                    const TriangleFields t{{first, first, first}, {}, {rx, ry, rz}, {u2, v2}, {u3, v3}};
                                    expect_same_bits(rebuild_collision_triangle(as_record(t)), reference_triangle(t), t);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(CollisionVertices, ZeroFactorsOfInfiniteOffsetsGiveNaN) {
    // Even with no rotation the matrix zeroes take part: the turn about z
    // gives (inf, 0 * inf, 0 * inf) = (inf, NaN, NaN), and the next turn
    // mixes a NaN into every component. The third vertex stays finite.
    const TriangleFields t{{1, 2, 3}, {}, {0, 0, 0}, {std::numeric_limits<float>::infinity(), 0}, {0, 1}};
    const std::array<float, 9> v = rebuild_collision_triangle(as_record(t));
    EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]) && std::isnan(v[5])) << v[3] << " " << v[4] << " " << v[5];
    EXPECT_EQ(v[6], 1.0f);
    EXPECT_EQ(v[7], 3.0f);
    EXPECT_EQ(v[8], 3.0f);
}

// ---------------------------------------------------------------------------
// Damaged files and failed outputs.

TEST(CollisionObj, TriangleRecordsStopAtTheEndOfTheFile) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    std::vector<TriangleFields> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].vertex1 = {static_cast<float>(i), 0, 0};
    const CollisionGrid grid = one_cell_grid(b, 0, {3});  // count 4, one more than the file holds
    CollisionGrid cut = grid;
    cut.triangles_offset = add_triangles(b, records);
    b.bytes().resize(b.bytes().size() - 54);  // the third record keeps its first 10 bytes

    const ExportRun run = run_export(b, {{cut, 0}});
    // The third record starts inside the file and is read with the readers'
    // end-of-file values; the fourth starts past the end and is not read.
    EXPECT_EQ(run.counts.at("stage.bin.obj"), (ObjCounts{1, 9, 3, 3}));
    EXPECT_EQ(run.out, "WARNING: stage.bin: collision triangles cut at the end of the file after 3 of 4 records\n");
    EXPECT_FALSE(run.failed);
}

TEST(CollisionObj, ObjThatCannotBeCreatedIsReportedAtEveryAttempt) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{}});
    CollisionGrid no_cells = grid;
    no_cells.cells_offset = 0;
    test::FaultyOpener outputs;
    outputs.faults = {test::OutputFault::refuse("")};
    const ExportRun run = run_export(b, {{grid, 0}, {no_cells, 1}, {grid, 2}}, true, "stage.bin", &outputs);
    EXPECT_EQ(outputs.requested.size(), 2u);
    const std::string description = describe_error(EACCES);
    EXPECT_EQ(run.err, "Failed to initialize obj output file: " + description + "\n" +
                           "Failed to initialize obj output file: " + description + "\n");
    EXPECT_EQ(run.out, "ERROR: Cannot create stage.bin.obj: " + description + "\n" +
                           "ERROR: Cannot create stage.bin.obj: " + description + "\n");
    EXPECT_TRUE(run.failed);
}

TEST(CollisionObj, WriteThatFailsIsReportedWhenTheObjCloses) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const CollisionGrid grid = grid_for(b, {{}, {{1, 1, 1}}});
    test::FaultyOpener outputs;
    outputs.faults = {test::OutputFault::full("")};
    const ExportRun run = run_export(b, {{grid, 0}, {grid, 1}}, true, "stage.bin", &outputs);
    EXPECT_EQ(run.out, "ERROR: Cannot write stage.bin.obj: the file is incomplete\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.failed);
}

}  // namespace
}  // namespace pellor

namespace pellor {
namespace {

// ---------------------------------------------------------------------------
// Tables and lists that many item groups share. Past as many cells or records
// as the file holds, the count and the de-duplication go through summaries
// of the file; they must give what reading each grid on its own gives.

TEST(SharedCollisionData, CellRunsSharedByManyGroupsCountAsEachOnItsOwn) {
    for (const StageFormat format : {STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE}) {
        StageBuilder b(format);
        std::mt19937 random(11);
        auto draw = [&](std::size_t n) { return static_cast<std::uint32_t>(random() % n); };
        // Index lists of different highest indices, and a table of 9000 cells
        // that names one now and then, so that runs differ in their count.
        std::vector<std::uint32_t> lists;
        for (std::uint16_t top = 1; top < 400; top = static_cast<std::uint16_t>(top * 3 / 2 + 1)) {
            lists.push_back(add_index_list(b, {static_cast<std::uint16_t>(top / 2), top, 0}));
        }
        b.align(4);
        const std::uint32_t table = b.size();
        for (int cell = 0; cell < 9000; ++cell) {
            const std::uint32_t pick = draw(lists.size() * 400);
            b.record().u32(pick < lists.size() ? lists[pick] : 0);
        }
        // Grids over runs of the table that start and end anywhere, some cut
        // at the end of the file, some a byte off the cells' alignment.
        std::vector<CollisionGrid> grids;
        for (int g = 0; g < 60; ++g) {
            CollisionGrid grid;
            grid.triangles_offset = 0x40;
            grid.cells_offset = table + 4 * (draw(9000)) + (g % 7 == 0 ? 1 : 0);
            grid.count_x = 1 + draw(100);
            grid.count_z = 1 + draw(100);
            grids.push_back(grid);
        }
        Diagnostics quiet{nullptr, nullptr};
        StageStream stream(b.bytes(), select_readers(format), "stage.bin", quiet);
        CollisionTriangles shared;
        for (const CollisionGrid& grid : grids) {
            const std::uint16_t alone = count_collision_triangles(stream, grid);
            EXPECT_EQ(shared.count(stream, grid), alone) << grid.cells_offset << " " << grid.count_x * grid.count_z;
        }
    }
}

TEST(SharedCollisionData, TriangleListsSharedByManyGroupsWriteWhatEachWritesOnItsOwn) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    // 3000 records of 400 triangles repeating at random, NaN and zero signs
    // among them; each record's normal tells which one was written.
    std::mt19937 random(5);
    auto draw = [&](std::size_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<TriangleFields> records(3000);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto kind = static_cast<float>(draw(400));
        records[i].vertex1 = {kind == 0 ? NaN : kind, kind == 1 ? -0.0f : 0.0f, 1};
        records[i].normal = {static_cast<float>(i), 0, 0};
    }
    const std::uint32_t first = add_triangles(b, records);
    Diagnostics quiet{nullptr, nullptr};
    StageStream stream(b.bytes(), BIG_ENDIAN_READERS, "stage.bin", quiet);

    // What a grid writes, read and compared on its own.
    auto alone = [&](const CollisionGrid& grid, std::uint16_t count) {
        std::vector<float> written;
        std::vector<std::array<float, 9>> seen;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t at = std::uint64_t{grid.triangles_offset} + 64 * k;
            if (at >= stream.size()) break;
            stream.seek(at);
            const CollisionTriangleRecord record = read_collision_triangle(stream);
            const std::array<float, 9> v = rebuild_collision_triangle(record);
            bool repeat = false;
            for (const auto& earlier : seen) repeat = repeat || earlier == v;  // NaN equals nothing
            if (repeat) continue;
            seen.push_back(v);
            written.push_back(record.normal[0]);
        }
        return written;
    };
    CollisionTriangles shared;
    for (int g = 0; g < 400; ++g) {
        CollisionGrid grid;
        grid.triangles_offset = first + 64 * draw(3000);
        const auto count = static_cast<std::uint16_t>(1 + draw(3000));
        std::vector<float> written;
        shared.visit(stream, grid, count, [&](const CollisionTriangleRecord& record, const std::array<float, 9>&) {
            written.push_back(record.normal[0]);
        });
        EXPECT_EQ(written, alone(grid, count)) << "group " << g;
    }
}

}  // namespace
}  // namespace pellor
