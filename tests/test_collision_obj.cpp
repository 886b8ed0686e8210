// Collision triangles read from OBJ files: which objects and groups give
// which item group, the forms of face corners, fans, strict numbers, and the
// lines that warnings and errors name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "support/captured_output.h"
#include "support/case_name.h"

namespace pellor {
namespace {

using test::CaseName;

using Triangle = std::array<Vertex, 3>;

struct ObjRead {
    bool ok = false;
    std::vector<std::vector<Triangle>> groups;
    std::vector<bool> named;
    std::vector<std::uint64_t> non_finite_lines;
    std::string out;
};

ObjRead read_obj(const std::string& text, std::size_t item_groups) {
    test::CapturedDiagnostics captured;
    std::vector<ObjGroup> groups;
    ObjRead read;
    read.ok = read_collision_obj({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "stage.obj",
                                 item_groups, groups, captured.diag);
    EXPECT_EQ(read.ok, !captured.diag.failed);
    for (const ObjGroup& group : groups) {
        read.groups.emplace_back();
        for (const MeshTriangle& t : group.triangles) read.groups.back().push_back(t.corners);
        read.named.push_back(group.named);
        read.non_finite_lines.push_back(group.non_finite_line);
    }
    read.out = captured.out();
    return read;
}

// The corners of a few triangles, named for the tables.
const Vertex A{0, 0, 0}, B{1, 0, 0}, C{1, 0, 1}, D{0, 0, 1};

// A text that must be read without error. The groups list needs one entry for each item group,
// empty ones included: two item groups without triangles are {{}, {}}, not {}.
struct GoodCase {
    std::string name;
    std::string obj;
    std::size_t item_groups;
    std::vector<std::vector<Triangle>> groups;
    std::string out;  // the warnings, exactly
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo(const GoodCase& row, std::ostream* os) { *os << row.name; }

class ReadObj : public ::testing::TestWithParam<GoodCase> {};

// The coordinates are compared for exact equality. That works because the rows use whole numbers
// and halves, which floats hold without rounding; a value such as 0.1 would need care.
TEST_P(ReadObj, GivesEachItemGroupItsTriangles) {
    const GoodCase& row = GetParam();
    const ObjRead read = read_obj(row.obj, row.item_groups);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.groups, row.groups);
    EXPECT_EQ(read.out, row.out);
}

const std::string VERTICES = "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n";

INSTANTIATE_TEST_SUITE_P(
    Objects, ReadObj,
    ::testing::Values(
        GoodCase{"TheExportsOwnForm",
                 "o Item_Group_1\n" + VERTICES + "vn 0 1 0\nf 1//1 2//1 3//1\n", 2, {{}, {{A, B, C}}}, ""},
        // A fan from the first corner: every triangle keeps the face's
        // winding.
        GoodCase{"PolygonsSplitAsFans", "o Item_Group_0\n" + VERTICES + "v 0.5 0 1.5\nf 1 2 3 5 4\n", 1,
                 {{{A, B, C}, {A, C, {0.5f, 0, 1.5f}}, {A, {0.5f, 0, 1.5f}, D}}}, ""},
        GoodCase{"EveryCornerForm",
                 "o Item_Group_0\n" + VERTICES + "vt 0 0\nvn 0 1 0\nf 1/1/1 2/1/1 3/1/1\nf 1//1 3//1 4//1\nf 4/1 3/1 2/1\n",
                 1, {{{A, B, C}, {A, C, D}, {D, C, B}}}, ""},
        // -1 is the last vertex before the face, whatever comes after it.
        GoodCase{"RelativeIndices", "o Item_Group_0\n" + VERTICES + "f -4 -3 -2\nv 9 9 9\nf -5 -3 -2\n", 1,
                 {{{A, B, C}, {A, C, D}}}, ""},
        GoodCase{"CopySuffixesAndTwoObjectsOfOneGroup",
                 VERTICES + "o Item_Group_0.001\nf 1 2 3\no Item_Group_0.copy.2\nf 1 3 4\n", 1,
                 {{{A, B, C}, {A, C, D}}}, ""},
        // Anything after the digits but a digit: an editor's mesh or copy.
        GoodCase{"OtherObjectsAreLeftOut",
                 VERTICES + "o Cube\nf 1 2 3\no Item_Group_\nf 1 2 3\no Item_Group_0x\nf 1 2 3\no  Item_Group_0 \nf 1 3 4\n"
                            "o item_group_0\nf 1 2 3\n",
                 1, {{{A, B, C}, {A, C, D}}},
                 "WARNING: stage.obj:5: object \"Cube\" is not an item group (Item_Group_N); left out\n"
                 "WARNING: stage.obj:7: object \"Item_Group_\" is not an item group (Item_Group_N); left out\n"
                 "WARNING: stage.obj:13: object \"item_group_0\" is not an item group (Item_Group_N); left out\n"},
        GoodCase{"ItemGroupsTheConfigHasNot",
                 VERTICES + "o Item_Group_2\nf 1 2 3\no Item_Group_99999999999999999999\nf 1 2 3\n", 2, {{}, {}},
                 "WARNING: stage.obj:5: object \"Item_Group_2\" names item group 2, which the config does not "
                 "have; left out\n"
                 "WARNING: stage.obj:7: object \"Item_Group_99999999999999999999\" names item group "
                 "99999999999999999999, which the config does not have; left out\n"},
        // 2^64 + 1 in 64 bits would be 1.
        GoodCase{"ItemGroupNumberPast64Bits", VERTICES + "o Item_Group_18446744073709551617\nf 1 2 3\n", 2, {{}, {}},
                 "WARNING: stage.obj:5: object \"Item_Group_18446744073709551617\" names item group "
                 "18446744073709551617, which the config does not have; left out\n"},
        GoodCase{"FacesOutsideAnyObject", VERTICES + "f 1 2 3\nf 1 3 4\no Item_Group_0\nf 1 2 3\n", 1,
                 {{{A, B, C}}}, "WARNING: stage.obj:5: faces outside any object; left out\n"},
        GoodCase{"TrianglesWithoutAreaAreLeftOut",
                 "o Item_Group_0\n" + VERTICES + "v 2 0 0\nf 1 2 5\nf 1 2 3\nf 1 1 3\nf 4 3\n", 1, {{{A, B, C}}},
                 "WARNING: stage.obj:7: a triangle of zero area; left out\n"
                 "WARNING: stage.obj:9: a triangle of zero area; left out\n"
                 "WARNING: stage.obj:10: a face of 2 vertices; left out\n"},
        // Lines end at LF, CR LF or CR alone, and messages count them so.
        GoodCase{"LineBreaksOfEveryKind", "v 0 0 0\r\nv 1 0 0\rv 1 0 1\n\r\no Cube\r\nf 1 2 3\no Item_Group_0\rf 1 2 3", 1,
                 {{{A, B, C}}}, "WARNING: stage.obj:5: object \"Cube\" is not an item group (Item_Group_N); left out\n"},
        // As a 3D editor writes its OBJ files: a header, materials, smoothing
        // groups, texture and normal indices, several objects, n-gons.
        GoodCase{"AsBlenderWritesIt",
                 "# Blender 4.2.0\n# www.blender.org\nmtllib stage.mtl\n"
                 "o Item_Group_0\nv 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                 "v 1.000000 0.000000 1.000000\nv 0.000000 0.000000 1.000000\n"
                 "vn -0.0000 1.0000 -0.0000\nvt 0.000000 0.000000\nvt 1.000000 0.000000\n"
                 "vt 1.000000 1.000000\nvt 0.000000 1.000000\ns 0\nusemtl Material\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                 "o Camera\no Item_Group_1\nv 5 0 5\nv 6 0 5\nv 6 0 6\nvn 0 1 0\nvt 0 0\ns off\ng group\n"
                 "usemtl None\nf 5/5/2 6/5/2 7/5/2\n",
                 2, {{{A, B, C}, {A, C, D}}, {{Vertex{5, 0, 5}, Vertex{6, 0, 5}, Vertex{6, 0, 6}}}},
                 "WARNING: stage.obj:17: object \"Camera\" is not an item group (Item_Group_N); left out\n"},
        // A face goes to the last "g" since the last "o" when one of its
        // names is an item group's, else to the "o".
        GoodCase{"GroupsAndObjects",
                 VERTICES +
                     "g Item_Group_0_Item_Group_0\nf 1 2 3\n"                // groups alone
                     "o Item_Group_1\ng Item_Group_1_Mesh_Material\nf 1 3 4\n"  // both name it
                     "o Item_Group_2\ng off_mesh\nf 4 3 2\n"                   // the object's
                     "g\nf 1 2 4\n"                                           // no names: the object's
                     "o Cube\ng Item_Group_1 Material\nf 2 3 4\n"              // the group's
                     "o Item_Group_0\nf 1 2 3\ng Item_Group_5\nf 1 3 4\n",       // an unknown group's
                 3, {{{A, B, C}, {A, B, C}}, {{A, C, D}, {B, C, D}}, {{D, C, B}, {A, B, D}}},
                 "WARNING: stage.obj:20: group \"Item_Group_5\" names item group 5, which the config does not "
                 "have; left out\n"},
        GoodCase{"GroupsWithoutAnItemGroup", VERTICES + "g Cube_Cube\nf 1 2 3\nf 1 3 4\ng Item_Group_0\nf 1 2 3\n", 1,
                 {{{A, B, C}}}, "WARNING: stage.obj:5: group \"Cube_Cube\" is not an item group (Item_Group_N); left out\n"},
        // Tabs part words as spaces do; blanks around a name are not of it.
        GoodCase{"TabsAndBlanksAroundNames",
                 "v\t0 0\t0\nv 1\t0 0\nv\t1 0 1\no Cube \t\nf 1 2 3\no\tItem_Group_0\t\nf\t1\t2 3\n", 1,
                 {{{A, B, C}}},
                 "WARNING: stage.obj:4: object \"Cube\" is not an item group (Item_Group_N); left out\n"},
        // Signs, exponents, a final point, words after the third coordinate.
        GoodCase{"NumberSpellings",
                 "o Item_Group_0\nv +0 -0.000000 0e5\nv 1. 0 0\nv 1.0E+0 0 1 1.0\nv .0 0 1e0 0.2 0.3 0.4\n"
                 "f 1 2 3\nf 1 3 4\n",
                 1, {{{A, B, C}, {A, C, D}}}, ""}),
    CaseName());

// Coordinates that are not finite are read: the base's collision may hold
// them, and its export gives them back. The group knows the first line of
// one among its triangles' corners, for the build to refuse it elsewhere.
TEST(ReadObj, CoordinatesNotFiniteAreReadWithTheirLine) {
    const ObjRead read =
        read_obj("v 0 nan 0\no Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 -INF\nv 1 Infinity 1\nf 2 3 5\nf 2 3 4\n"
                 "o Item_Group_1\nf 2 3 5\n",
                 3);
    ASSERT_TRUE(read.ok) << read.out;
    EXPECT_EQ(read.out, "");
    ASSERT_EQ(read.groups[0].size(), 2u);
    EXPECT_TRUE(std::isinf(read.groups[0][1][2][2]) && read.groups[0][1][2][2] < 0);
    // The first line among the corners, not that of the first triangle.
    EXPECT_EQ(read.non_finite_lines, (std::vector<std::uint64_t>{5, 6, 0}));
    EXPECT_EQ(read.named, (std::vector<bool>{true, true, false}));
}

// An object or group named and left without faces empties its item group;
// an item group that no line names is told apart from it.
TEST(ReadObj, NamedWithoutFaces) {
    const ObjRead read = read_obj("o Item_Group_0\ng Item_Group_2_Mesh\no Item_Group_9\n", 3);
    ASSERT_TRUE(read.ok) << read.out;
    EXPECT_EQ(read.named, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(read.groups, (std::vector<std::vector<Triangle>>{{}, {}, {}}));
    EXPECT_EQ(read.out,
              "WARNING: stage.obj:3: object \"Item_Group_9\" names item group 9, which the config does not have; "
              "left out\n");
}

struct BadCase {
    std::string name;
    std::string obj;
    std::string out;  // the lines before the error, and the error
};

void PrintTo(const BadCase& row, std::ostream* os) { *os << row.name; }

class BadObj : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadObj, IsAnErrorAtItsLine) {
    const BadCase& row = GetParam();
    const ObjRead read = read_obj(row.obj, 1);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.groups.empty());
    EXPECT_EQ(read.out, row.out);
}

std::string many_triangles(std::size_t count) {
    std::string obj = "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\n";
    for (std::size_t i = 0; i < count; ++i) obj += "f 1 2 3\n";
    return obj;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadObj,
    ::testing::Values(
        // Each coordinate is one whole word, a decimal number in the C locale.
        BadCase{"DecimalComma", "o Item_Group_0\nv 0 0 0\nv 7,5 1,5 16.000000\n",
                "ERROR: stage.obj:3: coordinate \"7,5\" is not a number\n"},
        BadCase{"Letters", "v abc 0 0\n", "ERROR: stage.obj:1: coordinate \"abc\" is not a number\n"},
        BadCase{"Hexadecimal", "v 0 0x10 0\n", "ERROR: stage.obj:1: coordinate \"0x10\" is not a number\n"},
        BadCase{"TwoPoints", "v 0 0 1.5.2\n", "ERROR: stage.obj:1: coordinate \"1.5.2\" is not a number\n"},
        BadCase{"TwoSigns", "v --1 0 0\n", "ERROR: stage.obj:1: coordinate \"--1\" is not a number\n"},
        BadCase{"PlusMinus", "v +-1 0 0\n", "ERROR: stage.obj:1: coordinate \"+-1\" is not a number\n"},
        BadCase{"MissingCoordinate", "v 0 0\n", "ERROR: stage.obj:1: coordinate \"\" is not a number\n"},
        BadCase{"LongWordCut", "v 0 0 " + std::string(45, '7') + "x\n",
                "ERROR: stage.obj:1: coordinate \"" + std::string(40, '7') + "...\" is not a number\n"},
        BadCase{"WordOfFortyBytesWhole", "v 0 0 " + std::string(39, '7') + "x\n",
                "ERROR: stage.obj:1: coordinate \"" + std::string(39, '7') + "x\" is not a number\n"},
        BadCase{"BeyondSinglePrecision", "v 0 0 0\nv 1e39 0 0\n",
                "ERROR: stage.obj:2: coordinate \"1e39\" is out of range\n"},
        BadCase{"BeyondSinglePrecisionNegative", "v 0 -3.5e38 0\n",
                "ERROR: stage.obj:1: coordinate \"-3.5e38\" is out of range\n"},
        // Nothing names an item group: nothing the build could give one.
        BadCase{"Empty", "", "ERROR: stage.obj: names no object or group Item_Group_N; nothing built\n"},
        BadCase{"OnlyOtherObjects", "o Cube\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n",
                "WARNING: stage.obj:1: object \"Cube\" is not an item group (Item_Group_N); left out\n"
                "ERROR: stage.obj: names no object or group Item_Group_N; nothing built\n"},
        BadCase{"Utf16", std::string("\xFF\xFEo\0 \0I\0t\0e\0m\0_\0G\0r\0o\0u\0p\0_\0" "0\0\n\0", 32),
                "ERROR: stage.obj: names no object or group Item_Group_N; nothing built\n"},
        BadCase{"RandomBytes", std::string("\x9c\x01\xfe\x00\x7f\x80 og\r\xff\x13", 12),
                "ERROR: stage.obj: names no object or group Item_Group_N; nothing built\n"},
        // Indices are integers that never wrap, reported as written.
        BadCase{"IndexPast64Bits", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 9223372036854775808\n",
                "ERROR: stage.obj:5: vertex index 9223372036854775808 past the 3 vertices of the file\n"},
        BadCase{"IndexPast32Bits", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 4294967297\n",
                "ERROR: stage.obj:5: vertex index 4294967297 past the 3 vertices of the file\n"},
        BadCase{"IndexPastSigned32Bits", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 2147483648\n",
                "ERROR: stage.obj:5: vertex index 2147483648 past the 3 vertices of the file\n"},
        BadCase{"RelativeIndexPast64Bits", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf -99999999999999999999 1 2\n",
                "ERROR: stage.obj:5: vertex index -99999999999999999999 before the first vertex (3 read before the "
                "face)\n"},
        BadCase{"IndexNotAnInteger", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3.0\n",
                "ERROR: stage.obj:5: vertex index \"3.0\" is not a number\n"},
        BadCase{"IndexWord", "o Item_Group_0\nv 0 0 0\nf 1 a/1 1\n",
                "ERROR: stage.obj:3: vertex index \"a\" is not a number\n"},
        BadCase{"NormalIndexWord", "o Item_Group_0\nv 0 0 0\nf 1 1//n 1\n",
                "ERROR: stage.obj:3: face corner \"1//n\" is not v, v/vt, v//vn or v/vt/vn\n"},
        BadCase{"EmptyTextureIndexLast", "o Item_Group_0\nv 0 0 0\nf 1 1/ 1\n",
                "ERROR: stage.obj:3: face corner \"1/\" is not v, v/vt, v//vn or v/vt/vn\n"},
        BadCase{"FourIndices", "o Item_Group_0\nv 0 0 0\nf 1 1/1/1/1 1\n",
                "ERROR: stage.obj:3: face corner \"1/1/1/1\" is not v, v/vt, v//vn or v/vt/vn\n"},
        BadCase{"IndexZero", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\nf 0 1 2\n",
                "ERROR: stage.obj:6: vertex index 0 (vertices are numbered from 1)\n"},
        BadCase{"IndexPastTheEnd", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nf 1 2 4\nv 0 0 1\n",
                "ERROR: stage.obj:4: vertex index 4 past the 3 vertices of the file\n"},
        BadCase{"RelativeIndexBeforeTheFirst", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf -1 -2 -4\n",
                "ERROR: stage.obj:4: vertex index -4 before the first vertex (3 read before the face)\n"},
        // Faces of objects that are left out are read all the same.
        BadCase{"InAnObjectLeftOut", "o Cube\nv 0 0 0\nf 1 2 3\n",
                "WARNING: stage.obj:1: object \"Cube\" is not an item group (Item_Group_N); left out\n"
                "ERROR: stage.obj:3: vertex index 2 past the 1 vertices of the file\n"},
        // The first fault in the file is the one reported.
        BadCase{"TheFirstFaultCounts", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3 0\nv x 0 0\n",
                "ERROR: stage.obj:5: vertex index 0 (vertices are numbered from 1)\n"},
        BadCase{"VertexBeforeFace", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 1,5 0 1\nf 1 2 5\n",
                "ERROR: stage.obj:4: coordinate \"1,5\" is not a number\n"},
        BadCase{"FaceBeforeVertex", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nf 1 2 5\nv 1,5 0 1\n",
                "ERROR: stage.obj:4: vertex index 5 past the 3 vertices of the file\n"},
        BadCase{"MoreTrianglesThanCellsCanName", many_triangles(65536),
                "ERROR: stage.obj:65540: item group 0 has more than 65535 triangles\n"}),
    CaseName());

// The counterpart of MoreTrianglesThanCellsCanName, one triangle below it. The extra object shows
// that the limit applies to each item group by itself, as the file holds 65536 triangles in all.
// Its face reuses vertices 1 to 3, because OBJ numbers vertices through the whole file.
TEST(ReadObj, AnItemGroupTakesUpTo65535Triangles) {
    const ObjRead read = read_obj(many_triangles(65535) + "o Item_Group_1\nf 1 2 3\n", 2);
    // Stops the test on failure, because a failed read gives no groups and the indexing below
    // would go out of range.
    ASSERT_TRUE(read.ok) << read.out;
    EXPECT_EQ(read.groups[0].size(), 65535u);
    EXPECT_EQ(read.groups[1].size(), 1u);
}

}  // namespace
}  // namespace pellor
