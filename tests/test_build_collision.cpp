// -build with the OBJ beside the base: each item group's collision triangles
// and cells from the OBJ, the base's kept where the OBJ gives what it
// exports, edits made in a 3D editor, and OBJ files that cannot be built.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "collision_builder.h"
#include "cli/cli.h"
#include "collision/collision.h"
#include "example_stages.h"
#include "output/output.h"
#include "stage_builder.h"
#include "support/build_run.h"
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
                // A cell of word 0 has no list.
                const std::uint32_t list = in.u32();
                bool listed = false;
                in.seek(list);
                for (std::uint16_t index = list != 0 ? in.u16() : layout::TRIANGLE_LIST_END;
                     index != layout::TRIANGLE_LIST_END; index = in.u16()) {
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

using test::build_config;
using test::BuildRun;
using test::config_of;
using test::lines_starting;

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
    const char* alone;  // the warning of a build without it
};

void PrintTo(const Base& row, std::ostream* os) { *os << row.name; }

const Base BASES[] = {
    {"sample_stage", examples::sample_stage, "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: background models, cones, spheres, cylinders, reflective models, level models, wormholes\n"},
    {"little_endian", little_endian_stage, ""}};

class BuildWithObj : public ::testing::TestWithParam<Base> {};

TEST_P(BuildWithObj, UneditedObjChangesNoByteOfTheBase) {
    const std::vector<std::uint8_t> base = GetParam().stage();
    const std::string obj = obj_of(base);
    ASSERT_FALSE(obj.empty());
    for (const Style style : {Style::EXPORT, Style::BLENDER}) {
        // The export's own file, and the same triangles as an editor writes
        // them (the same numbers, shared vertices, other statements).
        const std::string text = style == Style::EXPORT ? obj : obj_text(objects_of(exported_groups(base)), style);
        const BuildRun built = build_config(config_of(base), &base, &text);
        ASSERT_TRUE(built.ok) << built.messages;
        EXPECT_EQ(built.messages, "");
        EXPECT_EQ(built.stage, base);
    }
}

TEST_P(BuildWithObj, WithoutTheBaseTheTrianglesComeBack) {
    const std::vector<std::uint8_t> base = GetParam().stage();
    const std::string obj = obj_of(base);
    const BuildRun built = build_config(config_of(base), nullptr, &obj);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, GetParam().alone);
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

// The built stage on the base: the groups not in `changed` keep the base's
// records and cells, the others have new ones, and everything the base holds
// before its end stays, but for the two words of each changed group's grid.
void expect_base_but(const std::vector<std::uint8_t>& built, const std::vector<std::uint8_t>& base,
                     const std::vector<std::size_t>& changed) {
    const std::vector<CollisionGrid> grids = grids_of(built);
    const std::vector<CollisionGrid> base_grids = grids_of(base);
    for (std::size_t g = 0; g < grids.size(); ++g) {
        if (std::find(changed.begin(), changed.end(), g) == changed.end()) {
            EXPECT_EQ(grids[g].triangles_offset, base_grids[g].triangles_offset) << g;
            EXPECT_EQ(grids[g].cells_offset, base_grids[g].cells_offset) << g;
        } else {
            expect_cells_and_normals(built, g);
        }
    }
    ASSERT_GE(built.size(), base.size());
    std::vector<std::uint8_t> head(built.begin(), built.begin() + static_cast<long>(base.size()));
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(base, select_readers(detect_stage_format(base)), "", quiet);
    in.seek(layout::header::ITEM_GROUPS);
    const ListRef list = in.list_ref();
    for (const std::size_t g : changed) {
        const std::size_t grid = list.offset + g * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
        std::copy(base.begin() + static_cast<long>(grid), base.begin() + static_cast<long>(grid + 8),
                  head.begin() + static_cast<long>(grid));
    }
    EXPECT_EQ(head, base);
}

TEST_P(ObjEdit, ShowsInTheBuiltStage) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    const std::size_t item_groups = grids_of(base).size();
    ASSERT_EQ(item_groups, 3u);
    std::vector<ObjObject> objects = objects_of(exported_groups(base));
    const std::vector<std::size_t> changed = GetParam().apply(objects);
    const std::string obj = obj_text(objects, GetParam().style);
    const Groups expected = expected_groups(objects, item_groups);

    for (const bool on_base : {true, false}) {
        SCOPED_TRACE(on_base ? "on the base" : "without the base");
        const BuildRun built = build_config(config_of(base), on_base ? &base : nullptr, &obj);
        ASSERT_TRUE(built.ok) << built.messages;
        EXPECT_TRUE(same_within_precision(expected, exported_groups(built.stage)));
        if (on_base) {
            expect_base_but(built.stage, base, changed);
        } else {
            for (std::size_t g = 0; g < item_groups; ++g) expect_cells_and_normals(built.stage, g);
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

// ---------------------------------------------------------------------------
// OBJ files as editors write them after importing the tool's export: other
// names for the item groups, other statements, other spellings of the same
// numbers, and the float noise of their own conversions.

struct Spelling {
    std::string name;
    std::string header;
    std::string (*names)(std::size_t group);  // the "o" and "g" lines of a group
    std::string before_faces;
    // As one converter writes: every position once in the file, before the
    // groups, in nine significant digits; faces "f  1//1 ...".
    bool assimp = false;
    bool crlf = false;
};

void PrintTo(const Spelling& row, std::ostream* os) { *os << row.name; }

std::string group_name(std::size_t g) { return "Item_Group_" + std::to_string(g); }

// A coordinate as the editor prints it: six decimals after its own axis
// conversion, which moves some numbers by a float step (0 becomes
// -0.000001), or nine significant digits of the single.
std::string editor_number(float value, std::size_t k, bool assimp) {
    std::string text;
    if (assimp) {
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
        return std::string(buffer, written.ptr);
    }
    const double noise[3] = {0, -1e-6, 1.2e-6};
    append_fixed6(text, static_cast<double>(value) + noise[k % 3]);
    return text;
}

std::string editor_obj(const Groups& groups, const Spelling& style) {
    std::string obj = style.header;
    std::map<Vertex, std::size_t> file_index;  // the converter's positions, once in the file
    std::size_t numbers = 0;
    const auto vertex_line = [&](const Vertex& v) {
        obj += 'v';
        for (const float c : v) obj += ' ' + editor_number(c, numbers++, style.assimp);
        obj += '\n';
    };
    if (style.assimp) {
        for (const auto& group : groups) {
            for (const MeshTriangle& t : group) {
                for (const Vertex& v : t.corners) {
                    if (file_index.emplace(v, file_index.size() + 1).second) vertex_line(v);
                }
            }
        }
        obj += "\n# 0 UV coordinates\n\n# 1 vertex normals\nvn 0 1 0\n\n";
    }
    std::size_t vertices = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty()) continue;
        if (style.assimp) obj += "# Mesh '" + group_name(g) + "' with " + std::to_string(groups[g].size()) + " faces\n";
        obj += style.names(g);
        // An editor keeps each position once per object.
        std::map<Vertex, std::size_t> index;
        if (!style.assimp) {
            for (const MeshTriangle& t : groups[g]) {
                for (const Vertex& v : t.corners) {
                    if (index.emplace(v, vertices + index.size() + 1).second) vertex_line(v);
                }
            }
            vertices += index.size();
            obj += "vn -0.0000 1.0000 -0.0000\n";
        }
        obj += style.before_faces;
        for (const MeshTriangle& t : groups[g]) {
            obj += style.assimp ? "f " : "f";
            for (const Vertex& v : t.corners) {
                obj += ' ' + std::to_string(style.assimp ? file_index[v] : index[v]) + "//1";
            }
            obj += '\n';
        }
        if (style.assimp) obj += '\n';
    }
    if (!style.crlf) return obj;
    std::string crlf;
    for (const char c : obj) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

const std::string BLENDER_HEADER = "# Blender 3.4.1\n# www.blender.org\nmtllib stage.mtl\n";
const std::string BLENDER_LEGACY_HEADER = "# Blender v3.4.1 OBJ File: ''\n# www.blender.org\nmtllib stage.mtl\n";

const Spelling SPELLINGS[] = {
    {"BlenderObjects", BLENDER_HEADER, [](std::size_t g) { return "o " + group_name(g) + "\n"; },
     "s 0\nusemtl Material\n"},
    // "Object Groups": the object's and the mesh's name, and no "o" line.
    {"BlenderObjectGroups", BLENDER_HEADER,
     [](std::size_t g) { return "g " + group_name(g) + "_" + group_name(g) + "\n"; }, "s 0\n"},
    {"BlenderObjectsAndGroups", BLENDER_HEADER,
     [](std::size_t g) { return "o " + group_name(g) + "\ng " + group_name(g) + "_" + group_name(g) + "\n"; },
     "s 0\n"},
    // The legacy exporter names an object whose mesh has another name by
    // both.
    {"BlenderLegacyObjects", BLENDER_LEGACY_HEADER,
     [](std::size_t g) { return "o " + group_name(g) + (g == 1 ? "_Plane.004" : "") + "\n"; },
     "usemtl None\ns off\n"},
    {"BlenderLegacyObjectsAsGroups", BLENDER_LEGACY_HEADER, [](std::size_t g) { return "g " + group_name(g) + "\n"; },
     "usemtl None\ns off\n"},
    {"Assimp", "# File produced by Open Asset Import Library (http://www.assimp.sf.net)\n# (assimp v5.2.0)\n\n"
               "mtllib out.mtl\n\n",
     [](std::size_t g) { return "g " + group_name(g) + "\n"; }, "usemtl DefaultMaterial\n", true},
    {"MeshSuffix", "", [](std::size_t g) { return "o " + group_name(g) + "_Mesh\n"; }, ""},
    {"CopySuffix", "", [](std::size_t g) { return "o " + group_name(g) + ".001\n"; }, ""},
    {"ObjectsWithMaterialGroups", "",
     [](std::size_t g) { return "o " + group_name(g) + "\ng " + group_name(g) + "_DefaultMaterial\n"; }, ""},
    {"BlenderObjectsCrLf", BLENDER_HEADER, [](std::size_t g) { return "o " + group_name(g) + "\n"; }, "s 0\n",
     false, true},
};

class EditorSpelling : public ::testing::TestWithParam<Spelling> {};

// The base's own config built on it with the OBJ: the base, without a word.
void expect_the_base_back(const std::vector<std::uint8_t>& base, const std::string& obj) {
    const BuildRun built = build_config(config_of(base), &base, &obj);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "");
    EXPECT_EQ(built.stage, base);
}

TEST_P(EditorSpelling, UneditedGivesTheBaseBack) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    expect_the_base_back(base, editor_obj(exported_groups(base), GetParam()));
}

TEST_P(EditorSpelling, OneGroupMovedIsTheOnlyChange) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    Groups groups = exported_groups(base);
    for (MeshTriangle& t : groups[1]) {
        for (Vertex& v : t.corners) v = {v[0] + 1.5f, v[1] - 2, v[2] + 0.25f};
    }
    const std::string obj = editor_obj(groups, GetParam());
    const BuildRun built = build_config(config_of(base), &base, &obj);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "");
    EXPECT_TRUE(same_within_precision(groups, exported_groups(built.stage)));
    expect_base_but(built.stage, base, {1});
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorSpelling, ::testing::ValuesIn(SPELLINGS), CaseName());

// The file the converter wrote from the tool's export of the sample stage,
// as it wrote it.
TEST(EditorSpelling, AssimpsOwnFileGivesTheBaseBack) {
    const std::string obj =
        "# File produced by Open Asset Import Library (http://www.assimp.sf.net)\n# (assimp v5.2.0)\n\n"
        "mtllib out.mtl\n\n# 30 vertex positions\n"
        "v 5 0 16\nv -5 0 16\nv 5 0 28\nv -5 0 28\nv 3 0 2\nv -3 0 2\nv 3 0 16\nv -3 0 16\nv 3 2.99999905 -8\n"
        "v 3 3 -8\nv -3 3 -8\nv -3 9.99999997e-07 2\nv 3 3 -14\nv -3 3 -14\nv 6 3 -34\nv -6 3 -34\nv 6 3 -22\n"
        "v -6 3 -22\nv 17 0 -5\nv 9 0 -5\nv 17 0 3\nv 9 0 3\nv 2.5 3 -21\nv -2.5 3 -21\nv 2.5 3 -15\n"
        "v -2.5 3 -15\nv -7 0 -6\nv -14 0 -6\nv -7 0 8\nv -14 0 8\n\n# 0 UV coordinates\n\n# 2 vertex normals\n"
        "vn 0 1 0\nvn 0 0.957826018 0.287348002\n\n# Mesh 'Item_Group_0' with 12 faces\ng Item_Group_0\n"
        "usemtl DefaultMaterial\nf  1//1 2//1 3//1\nf  4//1 3//1 2//1\nf  5//1 6//1 7//1\nf  8//1 7//1 6//1\n"
        "f  6//2 5//2 9//2\nf  10//2 11//2 12//2\nf  13//1 14//1 10//1\nf  11//1 10//1 14//1\n"
        "f  15//1 16//1 17//1\nf  18//1 17//1 16//1\nf  19//1 20//1 21//1\nf  22//1 21//1 20//1\n\n"
        "# Mesh 'Item_Group_1' with 2 faces\ng Item_Group_1\nusemtl DefaultMaterial\nf  23//1 24//1 25//1\n"
        "f  26//1 25//1 24//1\n\n# Mesh 'Item_Group_2' with 2 faces\ng Item_Group_2\nusemtl DefaultMaterial\n"
        "f  27//1 28//1 29//1\nf  30//1 29//1 28//1\n";
    expect_the_base_back(examples::sample_stage(), obj);
}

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
        const BuildRun built = build_config(config, &base, with);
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
    const BuildRun built = build_config(config, &base, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    const auto line = std::count(config.begin(), config.begin() + static_cast<long>(config.find("<itemGroup")), '\n') + 1;
    EXPECT_EQ(built.messages, "WARNING: stage.xml:" + std::to_string(line) + ": item group 0: " +
                                  std::to_string(exported_groups(base)[0].size()) +
                                  " collision triangles, but its collision grid has no cells, so none of them can be "
                                  "reached\n");
    EXPECT_EQ(grids_of(built.stage)[0].cells_offset, 0u);
    // The same config with CR line breaks: the same line, as expat counts it.
    std::string with_cr = config;
    std::replace(with_cr.begin(), with_cr.end(), '\n', '\r');
    EXPECT_EQ(build_config(with_cr, &base, nullptr).messages, built.messages);
}

// A grid value the config shows as the base has it keeps the base's bits,
// though the text only rounds them: a step of 1e-7 shows as 0.000000. Cells
// laid out anew follow the grid the stage holds, so a triangle across the
// grid is listed in each of its cells, not only in the first (as on a grid
// of step 0). Both with new records from the OBJ and with the base's records
// on a grid the config changed.
TEST(BuildWithObj, CellsFollowTheGridBitsTheConfigShowsRounded) {
    std::vector<std::uint8_t> base = little_endian_stage();
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(base, select_readers(detect_stage_format(base)), "stage", quiet);
    in.seek(layout::header::ITEM_GROUPS);
    const std::uint32_t grid_at =
        in.list_ref().offset + layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
    // Group 1's triangle spans x -6 to -2: across every cell of a grid from
    // -6 in steps of 1e-7.
    const auto put_f32 = [&](std::uint32_t at, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (std::uint32_t k = 0; k < 4; ++k) base[at + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    };
    put_f32(grid_at + layout::collision_grid::START_X, -6);
    put_f32(grid_at + layout::collision_grid::STEP_X, 1e-7f);
    const std::string config = config_of(base);
    ASSERT_NE(config.find("<step x=\"0.000000\""), std::string::npos) << config;

    std::vector<ObjObject> objects = objects_of(exported_groups(base));
    ASSERT_EQ(objects.size(), 2u);
    for (Vertex& v : objects[1].faces[0]) v[1] += 1;
    const std::string moved = obj_text(objects, Style::EXPORT);
    // Group 1's grid given 5 cells along z instead of 4.
    std::string recounted = config;
    const std::size_t group1 = recounted.find("<itemGroup", recounted.find("<itemGroup") + 1);
    const std::size_t count = recounted.find("<count ", group1);
    ASSERT_NE(count, std::string::npos);
    recounted.replace(count, recounted.find("/>", count) - count, "<count x=\"4.000000\" z=\"5.000000\" ");

    struct Case {
        const char* name;
        const std::string& config;
        const std::string* obj;
    };
    for (const Case& c : {Case{"OBJ edited", config, &moved}, Case{"grid recounted", recounted, nullptr}}) {
        SCOPED_TRACE(c.name);
        const BuildRun built = build_config(c.config, &base, c.obj);
        ASSERT_TRUE(built.ok) << built.messages;
        const CollisionGrid grid = grids_of(built.stage)[1];
        EXPECT_EQ(grid.step_x, 1e-7f);
        EXPECT_GE(grid.cells_offset, base.size());
        expect_cells_and_normals(built.stage, 1);
    }
}

// ---------------------------------------------------------------------------
// Through the command line.

// Extract with the OBJ, build without the base, extract again: the same
// triangles in every item group.
TEST(BuildWithObjCommandLine, ExtractBuildWithoutTheBaseExtract) {
    test::TempDir dir;
    dir.write("stage.lz", test::read_file(EXAMPLES_DIR "/sample_stage.lz"));
    ASSERT_EQ(test::run_tool(dir, {"-collision", "stage.lz"}).exit_code, 0);
    const std::string obj = dir.read("stage.lz.raw.obj");
    std::filesystem::remove(dir / "stage.lz.raw");

    const test::ToolRun built = test::run_tool(dir, {"-build", "-o", "out", "stage.lz.raw.xml"});
    EXPECT_EQ(built.out,
              "Building stage.lz.raw.xml without a base (no stage.lz.raw)\n"
              "Collision from stage.lz.raw.obj\n"
              "WARNING: stage.lz.raw.xml: built without a base: the words a config does not hold are 0 in: "
              "background models, cones, spheres, cylinders, reflective models, level models, wormholes\n"
              "Finished Building out/stage.lz\n"
              "  item group 0: goal 1, bumper 1, jamabar 1, banana 7, cone 2, sphere 1, cylinder 1, falloutVolume 1, "
              "reflectiveModel 1, levelModel 2, switch 1, wormhole 2; 12 triangles\n"
              "  item group 1: banana 1; 2 triangles\n"
              "  item group 2: goal 1, banana 1; 2 triangles\n"
              "  the rest: start 2, falloutPlane 1, backgroundModel 1, fog 1, itemGroup 3\n");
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
    const std::string obj = dir.read("s.obj");
    EXPECT_NE(errors[0].find(" larger than " + std::to_string(64 * (config.size() + obj.size())) + " bytes"),
              std::string::npos)
        << errors[0];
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
               "ERROR: a.lz.raw.obj:65540: item group 0 has more than 65535 triangles"},
        // No silent loss: a file that names no item group removes nothing.
        BadObj{"NoItemGroupNamed", "o Cube\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n",
               "ERROR: a.lz.raw.obj: names no object or group Item_Group_N; nothing built"},
        BadObj{"Empty", "", "ERROR: a.lz.raw.obj: names no object or group Item_Group_N; nothing built"},
        BadObj{"DecimalComma", "o Item_Group_0\nv 7,5 1,5 16.000000\n",
               "ERROR: a.lz.raw.obj:2: coordinate \"7,5\" is not a number"},
        BadObj{"CoordinatePastSinglePrecision", "o Item_Group_0\nv 7 1e39 16\n",
               "ERROR: a.lz.raw.obj:2: coordinate \"1e39\" is out of range"},
        BadObj{"IndexThatWouldWrap", "o Item_Group_0\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 9223372036854775808\n",
               "ERROR: a.lz.raw.obj:5: vertex index 9223372036854775808 past the 3 vertices of the file"}),
    CaseName());

// What opening a folder says: EISDIR, and on Windows the system's
// ERROR_ACCESS_DENIED.
#ifdef _WIN32
constexpr int FOLDER_REFUSAL = 5;
#else
constexpr int FOLDER_REFUSAL = EISDIR;
#endif

// An OBJ beside the config that is there but cannot be read fails the
// build: it is never taken for no OBJ (which keeps the base's collision).
TEST(BuildWithObjCommandLine, ObjThatCannotBeReadFailsTheBuild) {
    const std::vector<std::uint8_t> stage = examples::sample_stage();
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case c : {Case{"folder", true}, Case{"no permission", false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("a.lz.raw.xml", config_of(stage));
        dir.write("a.lz.raw", stage);
        test::ToolRun run;
        if (c.folder) {
            std::filesystem::create_directory(dir / "a.lz.raw.obj");
            run = test::run_tool(dir, {"-build", "a.lz.raw.xml"});
            EXPECT_EQ(lines_starting(run.out, "ERROR: "),
                      std::vector<std::string>{"ERROR: Cannot read a.lz.raw.obj: " + describe_error(FOLDER_REFUSAL)});
        } else {
#ifndef _WIN32
            if (!test::unprivileged_run_possible()) continue;
            dir.write("a.lz.raw.obj", obj_of(stage));
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            std::filesystem::permissions(dir / "a.lz.raw.obj", std::filesystem::perms::none);
            run = test::run_tool_unprivileged(dir, {"-build", "a.lz.raw.xml"});
            EXPECT_EQ(lines_starting(run.out, "ERROR: "),
                      std::vector<std::string>{"ERROR: Cannot read a.lz.raw.obj: " + describe_error(EACCES)});
#else
            continue;
#endif
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_FALSE(dir.exists("a.lz"));
    }
}

// ---------------------------------------------------------------------------
// Item groups the OBJ does not name.

// An editor that exports only the selected object, or an object deleted:
// the other groups keep the base's collision, and one line says which.
TEST(BuildWithObj, GroupsTheObjDoesNotNameKeepTheBase) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    std::vector<ObjObject> objects = objects_of(exported_groups(base));
    ASSERT_EQ(objects.size(), 3u);
    struct Case {
        const char* name;
        std::vector<std::size_t> named;
        std::string warning;
    };
    for (const Case& c : {Case{"one named", {1}, "WARNING: stage.obj: names no object or group for item groups 0, 2; "
                                                 "they keep their collision from the base\n"},
                          Case{"one left out", {0, 2}, "WARNING: stage.obj: names no object or group for item group "
                                                       "1; it keeps its collision from the base\n"}}) {
        SCOPED_TRACE(c.name);
        std::vector<ObjObject> kept;
        for (const std::size_t g : c.named) kept.push_back(objects[g]);
        for (Face& face : kept[0].faces) {
            for (Vertex& v : face) v[1] += 1;
        }
        const std::string obj = obj_text(kept, Style::BLENDER);
        const BuildRun built = build_config(config_of(base), &base, &obj);
        ASSERT_TRUE(built.ok) << built.messages;
        EXPECT_EQ(built.messages, c.warning);
        expect_base_but(built.stage, base, {c.named[0]});
        // Without a base there is nothing to keep, and nothing to say of it.
        const BuildRun alone = build_config(config_of(base), nullptr, &obj);
        ASSERT_TRUE(alone.ok) << alone.messages;
        EXPECT_EQ(alone.messages, "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: background models, cones, spheres, cylinders, reflective models, level models, wormholes\n");
        const std::vector<CollisionGrid> grids = grids_of(alone.stage);
        for (std::size_t g = 0; g < grids.size(); ++g) {
            const bool named = std::find(c.named.begin(), c.named.end(), g) != c.named.end();
            EXPECT_EQ(grids[g].cells_offset != 0, named) << g;
        }
    }
}

// Only groups that have collision in the base are listed as kept.
TEST(BuildWithObj, GroupsWithoutCollisionAreNotListedAsKept) {
    const std::vector<std::uint8_t> base = little_endian_stage();
    ASSERT_EQ(grids_of(base).size(), 3u);
    const std::string obj = obj_text({objects_of(exported_groups(base))[1]}, Style::EXPORT);
    const BuildRun built = build_config(config_of(base), &base, &obj);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages,
              "WARNING: stage.obj: names no object or group for item group 0; it keeps its collision from the base\n");
    EXPECT_EQ(built.stage, base);
}

// ---------------------------------------------------------------------------
// The match with the base's export.

// A stage of one item group whose records hold NaN and infinities, which its
// export writes as they are.
std::vector<std::uint8_t> stage_not_finite() {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t triangles = add_triangles(
        b, {{{NaN, 0, 0}}, {{1, 2, 3}, {0, 1, 0}, {}, {INF, 0}, {0, 1}}, {{4, -INF, 4}}, {{0, 0, 0}}});
    const std::uint32_t cells = add_cells(b, {{0, 1, 2, 3}});
    add_item_groups(b, {{triangles, cells, 1, 1}});
    return b.bytes();
}

TEST(BuildWithObj, BaseWithCoordinatesNotFinite) {
    const std::vector<std::uint8_t> base = stage_not_finite();
    const std::string obj = obj_of(base);
    ASSERT_NE(obj.find("nan"), std::string::npos) << obj;
    ASSERT_NE(obj.find("-inf"), std::string::npos) << obj;
    expect_the_base_back(base, obj);

    // Edited, the group would need new records of them: refused at the line
    // of the first such vertex.
    std::string edited = obj;
    edited.replace(edited.find("v 0.000000 0.000000 0.000000"), 28, "v 0.500000 0.000000 0.000000");
    const BuildRun refused = build_config(config_of(base), &base, &edited);
    EXPECT_FALSE(refused.ok);
    const auto line = std::count(edited.begin(), edited.begin() + static_cast<long>(edited.find("nan")), '\n') + 1;
    EXPECT_EQ(refused.messages, "ERROR: stage.obj:" + std::to_string(line) + ": a vertex coordinate that is not finite\n");
}

struct MatchCase {
    std::string name;
    std::vector<MeshTriangle> exported;
    std::vector<MeshTriangle> obj;
    bool same;
};

void PrintTo(const MatchCase& row, std::ostream* os) { *os << row.name; }

class MatchesTheExport : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesTheExport, WithinTheNoise) {
    EXPECT_EQ(same_collision_triangles(GetParam().exported, GetParam().obj), GetParam().same);
}

MeshTriangle tri(const Vertex& a, const Vertex& b, const Vertex& c) { return {{a, b, c}}; }

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();
const MeshTriangle T1 = tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
const MeshTriangle T2 = tri({1000, 5, 1000}, {1001, 5, 1000}, {1000, 5, 1001});

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchesTheExport,
    ::testing::Values(
        MatchCase{"TheSame", {T1, T2}, {T1, T2}, true},
        MatchCase{"OtherOrderAndFirstCorners", {T1, T2},
                  {tri(T2.corners[1], T2.corners[2], T2.corners[0]), tri(T1.corners[2], T1.corners[0], T1.corners[1])},
                  true},
        MatchCase{"OtherWinding", {T1}, {tri(T1.corners[0], T1.corners[2], T1.corners[1])}, false},
        MatchCase{"OneMore", {T1}, {T1, T2}, false},
        MatchCase{"OneForTwo", {T1, T2}, {T1, T1}, false},
        // 1e-5 near 0, 1e-6 of the coordinate besides.
        MatchCase{"WithinTheAbsoluteNoise", {T1}, {tri({0.9e-5f, 0, 0}, {1, -0.9e-5f, 0}, {0, 0, 1.00001f})}, true},
        MatchCase{"PastTheAbsoluteNoise", {T1}, {tri({1.2e-5f, 0, 0}, {1, 0, 0}, {0, 0, 1})}, false},
        MatchCase{"WithinTheRelativeNoise", {T2}, {tri({1000.0009f, 5, 1000}, {1001, 5, 999.9991f}, {1000, 5, 1001})},
                  true},
        MatchCase{"PastTheRelativeNoise", {T2}, {tri({1000.0012f, 5, 1000}, {1001, 5, 1000}, {1000, 5, 1001})},
                  false},
        MatchCase{"NanMatchesNan", {tri({NOT_A_NUMBER, 0, 0}, {1, 0, 0}, {0, 0, 1})},
                  {tri({0, 0, 1}, {-NOT_A_NUMBER, 0, 0}, {1, 0, 0})}, true},
        MatchCase{"NanMatchesNanWithNoise", {tri({NOT_A_NUMBER, 0, 0}, {1, 0, 0}, {0, 0, 1})},
                  {tri({0, 0, 1}, {NOT_A_NUMBER, 2e-6f, 0}, {1, 0, 0})}, true},
        MatchCase{"NanMatchesNoNumber", {tri({NOT_A_NUMBER, 0, 0}, {1, 0, 0}, {0, 0, 1})}, {T1}, false},
        MatchCase{"InfinityMatchesItself", {tri({INFINITE, 0, 0}, {1, 0, 0}, {0, 0, 1})},
                  {tri({INFINITE, 1e-6f, 0}, {1, 0, 0}, {0, 0, 1})}, true},
        MatchCase{"InfinityMatchesNoOther", {tri({INFINITE, 0, 0}, {1, 0, 0}, {0, 0, 1})},
                  {tri({-INFINITE, 0, 0}, {1, 0, 0}, {0, 0, 1})}, false},
        MatchCase{"InfinityMatchesNoLargeNumber", {tri({INFINITE, 0, 0}, {1, 0, 0}, {0, 0, 1})},
                  {tri({3e38f, 0, 0}, {1, 0, 0}, {0, 0, 1})}, false}),
    CaseName());

// Near-linear: a fan of 30000 triangles round one corner, every coordinate
// moved within the noise, is matched (a search among the triangles of a
// shared corner would take minutes here).
TEST(MatchesTheExport, AFanOfManyTrianglesWithNoise) {
    std::vector<MeshTriangle> exported;
    std::vector<MeshTriangle> obj;
    for (std::size_t k = 0; k < 30000; ++k) {
        const float a = static_cast<float>(k) * 1e-4f;
        const float b = static_cast<float>(k + 1) * 1e-4f;
        exported.push_back(tri({0, 0, 0}, {std::cos(a) * 50, 0, std::sin(a) * 50}, {std::cos(b) * 50, 0, std::sin(b) * 50}));
        MeshTriangle moved = exported.back();
        for (Vertex& v : moved.corners) {
            for (float& c : v) c += 2e-6f;
        }
        obj.push_back(moved);
    }
    std::reverse(obj.begin(), obj.end());
    EXPECT_TRUE(same_collision_triangles(exported, obj));
    obj.front().corners[1][0] += 1e-3f;
    EXPECT_FALSE(same_collision_triangles(exported, obj));
}


}  // namespace
}  // namespace pellor
