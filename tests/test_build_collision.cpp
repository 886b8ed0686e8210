// -build with the OBJ beside the base: each item group's collision triangles
// and cells from the OBJ, the base's kept where the OBJ gives what it
// exports, edits made in a 3D editor, and OBJ files that cannot be built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "build/build.h"
#include "cli/cli.h"
#include "collision/collision.h"
#include "example_stages.h"
#include "output/output.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/collision_run.h"
#include "support/extract_run.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::CaseName;

using Face = std::vector<Vertex>;  // corners, counter-clockwise from the front
using Groups = std::vector<std::vector<MeshTriangle>>;

// ---------------------------------------------------------------------------
// Reading a stage's collision back.

std::vector<CollisionGrid> grids_of(const std::vector<std::uint8_t>& stage) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage, select_readers(detect_stage_format(stage)), "stage", quiet);
    in.seek(layout::header::ITEM_GROUPS);
    const ListRef groups = in.list_ref();
    std::vector<CollisionGrid> grids;
    for (std::uint32_t i = 0; i < groups.count; ++i) {
        in.seek(groups.offset + i * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID);
        grids.push_back(read_collision_grid(in));
    }
    return grids;
}

// The OBJ the collision export writes for the stage.
std::string obj_of(const std::vector<std::uint8_t>& stage) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage, select_readers(detect_stage_format(stage)), "stage", quiet);
    MemoryOutputOpener outputs;
    ObjExport obj(true, "stage", outputs);
    const std::vector<CollisionGrid> grids = grids_of(stage);
    for (std::uint32_t i = 0; i < grids.size(); ++i) obj.export_grid(in, grids[i], i);
    obj.finish(quiet);
    return outputs.files["stage.obj"];
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Groups read_groups(const std::string& obj, std::size_t item_groups) {
    test::CapturedDiagnostics captured;
    std::vector<ObjGroup> read;
    EXPECT_TRUE(read_collision_obj(bytes_of(obj), "stage.obj", item_groups, read, captured.diag)) << captured.out();
    Groups groups;
    for (ObjGroup& group : read) groups.push_back(std::move(group.triangles));
    return groups;
}

// The triangles each item group of the stage exports.
Groups exported_groups(const std::vector<std::uint8_t>& stage) {
    return read_groups(obj_of(stage), grids_of(stage).size());
}

double distance(const Vertex& p, const Vertex& q) {
    return std::hypot(double{p[0]} - q[0], double{p[1]} - q[1], double{p[2]} - q[2]);
}

// Whether b holds a's triangles, each within the records' precision of one
// of b's with the same winding (any order, any first corner).
::testing::AssertionResult same_within_precision(const Groups& a, const Groups& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " groups, " << b.size();
    for (std::size_t g = 0; g < a.size(); ++g) {
        if (a[g].size() != b[g].size()) {
            return ::testing::AssertionFailure() << "group " << g << ": " << a[g].size() << " triangles, " << b[g].size();
        }
        std::vector<bool> used(b[g].size());
        for (const MeshTriangle& t : a[g]) {
            double size = 0;
            for (std::size_t k = 0; k < 3; ++k) size = std::max(size, distance(t.corners[k], t.corners[(k + 1) % 3]));
            const double tolerance = 1e-4 * size + 2e-5;
            bool found = false;
            for (std::size_t j = 0; j < b[g].size() && !found; ++j) {
                for (std::size_t turn = 0; turn < 3 && !used[j] && !found; ++turn) {
                    bool near = true;
                    for (std::size_t k = 0; k < 3; ++k) {
                        near = near && distance(t.corners[k], b[g][j].corners[(k + turn) % 3]) <= tolerance;
                    }
                    if (near) found = used[j] = true;
                }
            }
            if (!found) {
                const Vertex& c = t.corners[0];
                return ::testing::AssertionFailure()
                       << "group " << g << ": no triangle near the one from (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Every record of the group is listed in every cell its box touches, and
// its normal is a unit vector on the side its corners wind round.
void expect_cells_and_normals(const std::vector<std::uint8_t>& stage, std::size_t group) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage, select_readers(detect_stage_format(stage)), "stage", quiet);
    const CollisionGrid grid = grids_of(stage)[group];
    CollisionTriangles memo;
    const std::vector<MeshTriangle> records = collision_record_corners(in, grid, memo);
    for (std::size_t i = 0; i < records.size(); ++i) {
        in.seek(grid.triangles_offset + layout::COLLISION_TRIANGLE_SIZE * i);
        const CollisionTriangleRecord record = read_collision_triangle(in);
        const auto& c = records[i].corners;
        const double u[3] = {double{c[1][0]} - c[0][0], double{c[1][1]} - c[0][1], double{c[1][2]} - c[0][2]};
        const double v[3] = {double{c[2][0]} - c[0][0], double{c[2][1]} - c[0][1], double{c[2][2]} - c[0][2]};
        const double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double n[3] = {record.normal[0], record.normal[1], record.normal[2]};
        EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-6) << "group " << group << " record " << i;
        EXPECT_GT(face[0] * n[0] + face[1] * n[1] + face[2] * n[2], 0) << "group " << group << " record " << i;

        float low_x = c[0][0], high_x = c[0][0], low_z = c[0][2], high_z = c[0][2];
        for (const Vertex& corner : c) {
            low_x = std::min(low_x, corner[0]);
            high_x = std::max(high_x, corner[0]);
            low_z = std::min(low_z, corner[2]);
            high_z = std::max(high_z, corner[2]);
        }
        for (std::uint32_t x = 0; x < grid.count_x; ++x) {
            for (std::uint32_t z = 0; z < grid.count_z; ++z) {
                const float x0 = grid.start_x + grid.step_x * static_cast<float>(x);
                const float z0 = grid.start_z + grid.step_z * static_cast<float>(z);
                if (high_x < x0 || low_x > x0 + grid.step_x || high_z < z0 || low_z > z0 + grid.step_z) continue;
                in.seek(grid.cells_offset + 4 * (std::uint64_t{x} * grid.count_z + z));
                in.seek(in.u32());
                bool listed = false;
                for (std::uint16_t index = in.u16(); index != layout::TRIANGLE_LIST_END; index = in.u16()) {
                    listed = listed || index == i;
                }
                EXPECT_TRUE(listed) << "group " << group << " record " << i << " not in cell " << x << ", " << z;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Writing OBJ files.

struct ObjObject {
    std::string name;
    std::vector<Face> faces;
};

enum class Style {
    EXPORT,   // as the tool exports: three vertices and a normal per face
    BLENDER,  // a header, materials, shared vertices, v/vt/vn corners, s off
};

std::string obj_text(const std::vector<ObjObject>& objects, Style style) {
    std::string obj = style == Style::BLENDER ? "# Blender 4.2.0\n# www.blender.org\nmtllib stage.mtl\n" : "";
    std::size_t vertices = 0;
    std::size_t normals = 0;
    const auto vertex_line = [&](const Vertex& v) {
        obj += 'v';
        for (const float c : v) {
            obj += ' ';
            append_fixed6(obj, c);
        }
        obj += '\n';
    };
    for (const ObjObject& object : objects) {
        obj += "o " + object.name + "\n";
        if (style == Style::EXPORT) {
            for (const Face& face : object.faces) {
                for (const Vertex& v : face) vertex_line(v);
                obj += "vn 0.000000 1.000000 0.000000\nf";
                for (std::size_t k = 0; k < face.size(); ++k) {
                    obj += ' ' + std::to_string(vertices + k + 1) + "//" + std::to_string(normals + 1);
                }
                obj += '\n';
                vertices += face.size();
                normals += 1;
            }
            continue;
        }
        // Each position once per object, as an editor keeps a mesh.
        std::map<Vertex, std::size_t> index;
        for (const Face& face : object.faces) {
            for (const Vertex& v : face) {
                if (index.emplace(v, vertices + index.size() + 1).second) vertex_line(v);
            }
        }
        vertices += index.size();
        obj += "vn -0.0000 1.0000 -0.0000\nvt 0.000000 0.000000\ns off\nusemtl Material\n";
        normals += 1;
        for (const Face& face : object.faces) {
            obj += 'f';
            for (const Vertex& v : face) obj += ' ' + std::to_string(index[v]) + "/1/" + std::to_string(normals);
            obj += '\n';
        }
    }
    return obj;
}

// The item groups' triangles as faces of objects named after them.
std::vector<ObjObject> objects_of(const Groups& groups) {
    std::vector<ObjObject> objects;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty()) continue;
        ObjObject object{"Item_Group_" + std::to_string(g), {}};
        for (const MeshTriangle& t : groups[g]) object.faces.push_back({t.corners.begin(), t.corners.end()});
        objects.push_back(object);
    }
    return objects;
}

// ---------------------------------------------------------------------------
// Building.

struct Built {
    bool ok = false;
    std::vector<std::uint8_t> stage;
    std::string messages;
};

Built build(const std::string& config, const std::vector<std::uint8_t>* base, const std::string* obj) {
    test::CapturedDiagnostics captured(test::CapturedDiagnostics::Streams::MERGED);
    Built built;
    const std::vector<std::uint8_t> obj_bytes = obj ? std::vector<std::uint8_t>(obj->begin(), obj->end())
                                                    : std::vector<std::uint8_t>();
    BuildInputs inputs{bytes_of(config), "stage.xml", base};
    if (obj != nullptr) {
        inputs.obj = &obj_bytes;
        inputs.obj_path = "stage.obj";
    }
    built.ok = build_stage(inputs, built.stage, captured.diag);
    built.messages = captured.out();
    return built;
}

std::string config_of(const std::vector<std::uint8_t>& stage) {
    return test::extract(stage, detect_stage_format(stage)).xml;
}

// A little-endian stage of two item groups with a few triangles each, laid
// out by the tool's own collision layout, and a third group without any.
std::vector<std::uint8_t> little_endian_stage() {
    StageBuilder b(STAGE_FORMAT_NEW_LE);
    const std::uint32_t groups = b.reserve(3 * layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, 3, groups);
    const Groups triangles{{{{{{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}}}, {{{{4, 0, 0}, {0, 0, 4}, {4, 1, 4}}}}},
                           {{{{{-6, 2, -6}, {-6, 2, -2}, {-2, 2, -6}}}}}};
    for (std::uint32_t g = 0; g < 2; ++g) {
        CollisionGrid grid;
        grid.start_x = -8;
        grid.start_z = -8;
        grid.step_x = 4;
        grid.step_z = 4;
        grid.count_x = 4;
        grid.count_z = 4;
        Diagnostics quiet{nullptr, nullptr};
        lay_out_collision(triangles[g], grid, b, b.size(), MAX_INPUT_SIZE, "", quiet);
        const std::uint32_t at = groups + g * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
        b.put_u32(at + layout::collision_grid::TRIANGLES, grid.triangles_offset);
        b.put_u32(at + layout::collision_grid::CELLS, grid.cells_offset);
        b.put_f32(at + layout::collision_grid::START_X, grid.start_x);
        b.put_f32(at + layout::collision_grid::START_Z, grid.start_z);
        b.put_f32(at + layout::collision_grid::STEP_X, grid.step_x);
        b.put_f32(at + layout::collision_grid::STEP_Z, grid.step_z);
        b.put_u32(at + layout::collision_grid::COUNT_X, grid.count_x);
        b.put_u32(at + layout::collision_grid::COUNT_Z, grid.count_z);
    }
    return b.bytes();
}

struct Base {
    const char* name;
    std::vector<std::uint8_t> (*stage)();
};

void PrintTo(const Base& row, std::ostream* os) { *os << row.name; }

const Base BASES[] = {{"sample_stage", examples::sample_stage}, {"little_endian", little_endian_stage}};

class BuildWithObj : public ::testing::TestWithParam<Base> {};

TEST_P(BuildWithObj, UneditedObjChangesNoByteOfTheBase) {
    const std::vector<std::uint8_t> base = GetParam().stage();
    const std::string obj = obj_of(base);
    ASSERT_FALSE(obj.empty());
    for (const Style style : {Style::EXPORT, Style::BLENDER}) {
        // The export's own file, and the same triangles as an editor writes
        // them (the same numbers, shared vertices, other statements).
        const std::string text = style == Style::EXPORT ? obj : obj_text(objects_of(exported_groups(base)), style);
        const Built built = build(config_of(base), &base, &text);
        ASSERT_TRUE(built.ok) << built.messages;
        EXPECT_EQ(built.messages, "");
        EXPECT_EQ(built.stage, base);
    }
}

TEST_P(BuildWithObj, WithoutTheBaseTheTrianglesComeBack) {
    const std::vector<std::uint8_t> base = GetParam().stage();
    const std::string obj = obj_of(base);
    const Built built = build(config_of(base), nullptr, &obj);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "");
    EXPECT_TRUE(same_within_precision(exported_groups(base), exported_groups(built.stage)));
    for (std::size_t g = 0; g < grids_of(built.stage).size(); ++g) expect_cells_and_normals(built.stage, g);
    // The built stage's OBJ is one a real OBJ reader loads.
    const test::ObjCounts counts = test::read_with_obj_reader(obj_of(built.stage));
    EXPECT_EQ(counts.faces, test::read_with_obj_reader(obj).faces);
}

INSTANTIATE_TEST_SUITE_P(Bases, BuildWithObj, ::testing::ValuesIn(BASES), CaseName());

// ---------------------------------------------------------------------------
// Edits in a 3D editor, each built on the base and without.

struct Edit {
    std::string name;
    Style style;
    // Changes the objects (made from the base's export) and says which item
    // groups the edit changes.
    std::function<std::vector<std::size_t>(std::vector<ObjObject>&)> apply;
};

void PrintTo(const Edit& row, std::ostream* os) { *os << row.name; }

class ObjEdit : public ::testing::TestWithParam<Edit> {};

// The triangles the objects give each item group, fans of their faces.
Groups expected_groups(const std::vector<ObjObject>& objects, std::size_t item_groups) {
    return read_groups(obj_text(objects, Style::EXPORT), item_groups);
}

TEST_P(ObjEdit, ShowsInTheBuiltStage) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    const std::size_t item_groups = grids_of(base).size();
    ASSERT_EQ(item_groups, 3u);
    std::vector<ObjObject> objects = objects_of(exported_groups(base));
    const std::vector<std::size_t> changed = GetParam().apply(objects);
    const std::string obj = obj_text(objects, GetParam().style);
    const Groups expected = expected_groups(objects, item_groups);
    const std::vector<CollisionGrid> base_grids = grids_of(base);

    for (const bool on_base : {true, false}) {
        SCOPED_TRACE(on_base ? "on the base" : "without the base");
        const Built built = build(config_of(base), on_base ? &base : nullptr, &obj);
        ASSERT_TRUE(built.ok) << built.messages;
        EXPECT_TRUE(same_within_precision(expected, exported_groups(built.stage)));
        const std::vector<CollisionGrid> grids = grids_of(built.stage);
        for (std::size_t g = 0; g < item_groups; ++g) {
            const bool edited = std::find(changed.begin(), changed.end(), g) != changed.end();
            if (on_base && !edited) {
                // Untouched groups keep the base's records and cells.
                EXPECT_EQ(grids[g].triangles_offset, base_grids[g].triangles_offset) << g;
                EXPECT_EQ(grids[g].cells_offset, base_grids[g].cells_offset) << g;
            } else {
                expect_cells_and_normals(built.stage, g);
            }
        }
        if (on_base) {
            // Everything the base holds before its end stays, but for the
            // two words of each edited group's grid.
            std::vector<std::uint8_t> head(built.stage.begin(), built.stage.begin() + static_cast<long>(base.size()));
            Diagnostics quiet{nullptr, nullptr};
            StageStream in(base, BIG_ENDIAN_READERS, "", quiet);
            in.seek(layout::header::ITEM_GROUPS);
            const ListRef list = in.list_ref();
            for (const std::size_t g : changed) {
                const std::size_t grid = list.offset + g * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
                std::copy(base.begin() + static_cast<long>(grid), base.begin() + static_cast<long>(grid + 8),
                          head.begin() + static_cast<long>(grid));
            }
            EXPECT_EQ(head, base);
        }
    }
}

Face quad(float x0, float z0, float x1, float z1, float y) { return {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}; }

INSTANTIATE_TEST_SUITE_P(
    Edits, ObjEdit,
    ::testing::Values(
        Edit{"GroupMoved", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 for (Face& face : objects[1].faces) {
                     for (Vertex& v : face) v = {v[0] + 1.5f, v[1] - 2, v[2] + 0.25f};
                 }
                 return std::vector<std::size_t>{1};
             }},
        // A quad of the editor's: one face of four corners, split as a fan.
        Edit{"QuadAdded", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 objects[0].faces.push_back(quad(20, 20, 24, 26, 1));
                 return std::vector<std::size_t>{0};
             }},
        Edit{"FaceDeleted", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 objects[2].faces.erase(objects[2].faces.begin());
                 return std::vector<std::size_t>{2};
             }},
        // Its object stays, as an editor writes an object of no faces.
        Edit{"GroupEmptied", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 objects[1].faces.clear();
                 return std::vector<std::size_t>{1};
             }},
        Edit{"GroupEmptiedInAnEditor", Style::BLENDER,
             [](std::vector<ObjObject>& objects) {
                 objects[0].faces.clear();
                 return std::vector<std::size_t>{0};
             }},
        // The same triangles in another order, each from another corner:
        // nothing to change.
        Edit{"FacesReorderedAndTurned", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 for (ObjObject& object : objects) {
                     std::reverse(object.faces.begin(), object.faces.end());
                     for (Face& face : object.faces) std::rotate(face.begin(), face.begin() + 1, face.end());
                 }
                 return std::vector<std::size_t>{};
             }},
        // Faces turned over: the same corners, the other side up.
        Edit{"WindingReversed", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 for (Face& face : objects[0].faces) std::reverse(face.begin(), face.end());
                 return std::vector<std::size_t>{0};
             }},
        Edit{"RenamedToACopy", Style::EXPORT,
             [](std::vector<ObjObject>& objects) {
                 objects[0].name = "Item_Group_0.001";
                 return std::vector<std::size_t>{};
             }},
        // As an editor writes its file, with one group's floor replaced by an
        // n-gon and the others as they were.
        Edit{"WrittenAsBlenderDoes", Style::BLENDER, [](std::vector<ObjObject>& objects) {
                 objects[2].faces = {{{-4, 3, -4}, {-5, 3, 0}, {-4, 3, 4}, {4, 3, 4}, {5, 3, 0}, {4, 3, -4}}};
                 return std::vector<std::size_t>{2};
             }}),
    CaseName());

// Without an OBJ, a grid the config changes gets a cell table over the
// base's records; with the OBJ as exported, too.
TEST(BuildWithObj, ChangedGridListsTheBasesRecordsAnew) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    std::string config = config_of(base);
    const std::size_t count = config.find("<count ");
    ASSERT_NE(count, std::string::npos);
    const std::size_t end = config.find("/>", count);
    config.replace(count, end - count, "<count x=\"3.000000\" z=\"5.000000\" ");
    const std::string obj = obj_of(base);
    for (const std::string* with : {static_cast<const std::string*>(nullptr), &obj}) {
        const Built built = build(config, &base, with);
        ASSERT_TRUE(built.ok) << built.messages;
        const CollisionGrid grid = grids_of(built.stage)[0];
        EXPECT_EQ(grid.count_x, 3u);
        EXPECT_EQ(grid.count_z, 5u);
        EXPECT_EQ(grid.triangles_offset, grids_of(base)[0].triangles_offset);
        EXPECT_GE(grid.cells_offset, base.size());
        EXPECT_EQ(exported_groups(built.stage), exported_groups(base));
        expect_cells_and_normals(built.stage, 0);
    }
    // A grid of no cells: the records stay, and no cell reaches them.
    config.replace(count, config.find("/>", count) - count, "<count x=\"0.000000\" z=\"5.000000\" ");
    const Built built = build(config, &base, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    const auto line = std::count(config.begin(), config.begin() + static_cast<long>(config.find("<itemGroup")), '\n') + 1;
    EXPECT_EQ(built.messages, "WARNING: stage.xml:" + std::to_string(line) + ": item group 0: " +
                                  std::to_string(exported_groups(base)[0].size()) +
                                  " collision triangles, but its collision grid has no cells, so none of them can be "
                                  "reached\n");
    EXPECT_EQ(grids_of(built.stage)[0].cells_offset, 0u);
}

// ---------------------------------------------------------------------------
// Through the command line.

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

// Extract with the OBJ, build without the base, extract again: the same
// triangles in every item group.
TEST(BuildWithObjCommandLine, ExtractBuildWithoutTheBaseExtract) {
    test::TempDir dir;
    dir.write("stage.lz", read_file(EXAMPLES_DIR "/sample_stage.lz"));
    ASSERT_EQ(test::run_tool(dir, {"-collision", "stage.lz"}).exit_code, 0);
    const std::string obj = dir.read("stage.lz.raw.obj");
    std::filesystem::remove(dir / "stage.lz.raw");

    const test::ToolRun built = test::run_tool(dir, {"-build", "-o", "out", "stage.lz.raw.xml"});
    EXPECT_EQ(built.out,
              "Building stage.lz.raw.xml without a base (no stage.lz.raw)\n"
              "Collision from stage.lz.raw.obj\n"
              "Finished Building out/stage.lz\n");
    EXPECT_EQ(built.exit_code, 0);
    ASSERT_EQ(test::run_tool(dir, {"-collision", "out/stage.lz"}).exit_code, 0);
    EXPECT_TRUE(same_within_precision(read_groups(obj, 3), read_groups(dir.read("out/stage.lz.raw.obj"), 3)));
}

// A grid of many cells in a small config: its cell table would pass what the
// outputs of the argument may hold, so it is refused before it is laid out
// (a grid of 30000 by 30000 cells would otherwise take gigabytes of memory
// and minutes). With a floor of one byte the bound is 64 times the config
// and OBJ, well below the 640000 bytes of a table of 400 by 400 cells.
TEST(BuildWithObjCommandLine, CellTablePastTheOutputBoundIsRefused) {
    std::string config = config_of(examples::sample_stage());
    const std::string grid = "<count x=\"4.000000\" z=\"9.000000\"";
    const std::size_t at = config.find(grid);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, grid.size(), "<count x=\"400.000000\" z=\"400.000000\"");
    test::TempDir dir;
    dir.write("s.xml", config);
    dir.write("s.obj", std::string("o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 3 2\n"));
    const std::string base = test::path_text(dir.path()) + "/";
    test::CapturedDiagnostics captured;
    FileOutputOpener outputs;
    ConvertOptions options;
    options.build = true;
    options.output_floor = 1;
    EXPECT_FALSE(convert_path(base + "s.xml", options, outputs, captured.diag));
    const std::vector<std::string> errors = lines_starting(captured.out(), "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << captured.out();
    EXPECT_NE(errors[0].find("grid of 400 by 400 cells would make the stage larger than"), std::string::npos)
        << errors[0];
    EXPECT_TRUE(errors[0].ends_with("bytes, more than the outputs of one argument may hold")) << errors[0];
    EXPECT_FALSE(dir.exists("s.lz"));

    // Within the bound of the tool's floor, the same grid is built.
    options.output_floor = DEFAULT_OUTPUT_FLOOR;
    EXPECT_TRUE(convert_path(base + "s.xml", options, outputs, captured.diag)) << captured.out();
    EXPECT_TRUE(dir.exists("s.lz"));
}

struct BadObj {
    std::string name;
    std::string obj;
    std::string error;
};

void PrintTo(const BadObj& row, std::ostream* os) { *os << row.name; }

class BadObjBuild : public ::testing::TestWithParam<BadObj> {};

// The config with a bad OBJ is not built; the next config on the command
// line is.
TEST_P(BadObjBuild, FailsItsConfigOnly) {
    const std::vector<std::uint8_t> stage = examples::sample_stage();
    const std::string config = config_of(stage);
    test::TempDir dir;
    dir.write("a.lz.raw.xml", config);
    dir.write("a.lz.raw.obj", GetParam().obj);
    dir.write("b.lz.raw.xml", config);
    dir.write("b.lz.raw.obj", obj_of(stage));
    const test::ToolRun run = test::run_tool(dir, {"-build", "a.lz.raw.xml", "b.lz.raw.xml"});
    EXPECT_EQ(lines_starting(run.out, "ERROR: "), std::vector<std::string>{GetParam().error}) << run.out;
    EXPECT_FALSE(dir.exists("a.lz"));
    EXPECT_TRUE(dir.exists("b.lz"));
    EXPECT_EQ(run.exit_code, 1);
}

std::string many_faces(std::size_t count) {
    std::string obj = "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\n";
    for (std::size_t i = 0; i < count; ++i) obj += "f 1 2 3\n";
    return obj;
}

INSTANTIATE_TEST_SUITE_P(
    Objs, BadObjBuild,
    ::testing::Values(
        BadObj{"NanVertex", "o Item_Group_0\nv 0 0 0\nv nan 0 0\nv 0 0 1\nf 1 2 3\n",
               "ERROR: a.lz.raw.obj:3: a vertex coordinate that is not finite"},
        BadObj{"IndexZero", "o Item_Group_1\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 0 1 2\n",
               "ERROR: a.lz.raw.obj:5: vertex index 0 (vertices are numbered from 1)"},
        BadObj{"IndexPastTheEnd", "o Item_Group_2\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\nf 2 3 4\n",
               "ERROR: a.lz.raw.obj:6: vertex index 4 past the 3 vertices of the file"},
        BadObj{"TooManyTriangles", many_faces(65536),
               "ERROR: a.lz.raw.obj:65540: item group 0 has more than 65535 triangles"}),
    CaseName());

}  // namespace
}  // namespace pellor
