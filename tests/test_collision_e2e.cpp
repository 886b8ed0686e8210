// The collision OBJ through the whole tool: the flags, one OBJ per stage
// file, and an OBJ that cannot be created.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "collision_builder.h"
#include "stage_builder.h"
#include "support/collision_run.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::native_lines;
using test::ObjCounts;
using test::run_tool;
using test::TempDir;

// A stage with two item groups, each with a one-cell grid over the same two
// triangle records.
std::vector<std::uint8_t> stage_with_collision(StageFormat format) {
    StageBuilder b(format);
    const std::uint32_t triangles = add_triangles(
        b, {{{1, 2, 3}, {0, 1, 0}, {0, 0, 0}, {1, 0}, {0, 1}}, {{0, 0, 5}, {0, 0, 1}, {0, 0, 0}, {2, 0}, {0, 2}}});
    const std::uint32_t cells = add_cells(b, {{1, 0}});
    add_item_groups(b, {{triangles, cells, 1, 1}, {triangles, cells, 1, 1}});
    return b.bytes();
}

const std::string STAGE_OBJ =
    "o Item_Group_0\n"
    "v 1.000000 2.000000 3.000000\n"
    "v 2.000000 2.000000 3.000000\n"
    "v 1.000000 3.000000 3.000000\n"
    "vn 0.000000 1.000000 0.000000\n"
    "f 1//1 2//1 3//1\n"
    "v 0.000000 0.000000 5.000000\n"
    "v 2.000000 0.000000 5.000000\n"
    "v 0.000000 2.000000 5.000000\n"
    "vn 0.000000 0.000000 1.000000\n"
    "f 4//2 5//2 6//2\n"
    "o Item_Group_1\n"
    "v 1.000000 2.000000 3.000000\n"
    "v 2.000000 2.000000 3.000000\n"
    "v 1.000000 3.000000 3.000000\n"
    "vn 0.000000 1.000000 0.000000\n"
    "f 7//3 8//3 9//3\n"
    "v 0.000000 0.000000 5.000000\n"
    "v 2.000000 0.000000 5.000000\n"
    "v 0.000000 2.000000 5.000000\n"
    "vn 0.000000 0.000000 1.000000\n"
    "f 10//4 11//4 12//4\n";

std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) line.pop_back();
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

TEST(CollisionEndToEnd, EachStageFileGetsItsOwnObjNumberedFromOne) {
    TempDir dir;
    dir.write("a.bin", stage_with_collision(STAGE_FORMAT_NEW_BE));
    dir.write("b.bin", stage_with_collision(STAGE_FORMAT_NEW_LE));
    const auto run = run_tool(dir, {"-collision", "a.bin", "b.bin"});
    ASSERT_TRUE(dir.exists("a.bin.xml")) << "the XML config is written beside the OBJ";

    for (const std::string name : {"a.bin.obj", "b.bin.obj"}) {
        const std::string obj = dir.read(name);
        EXPECT_EQ(obj, native_lines(STAGE_OBJ)) << name;
        ASSERT_FALSE(lines_of(obj, "f ").empty()) << name;
        EXPECT_EQ(lines_of(obj, "f ").front(), "f 1//1 2//1 3//1") << name;
        EXPECT_EQ(test::read_with_obj_reader(obj), (ObjCounts{2, 12, 4, 4})) << name;
    }
    // Only the run's summary: nothing went wrong.
    EXPECT_EQ(run.err, "Summary: 2 of 2 files converted, 0 failed\n");
    EXPECT_EQ(lines_of(run.out, "ERROR: "), std::vector<std::string>{});
    EXPECT_EQ(run.exit_code, 0);
}

TEST(CollisionEndToEnd, ExportFollowsTheFlagsBeforeEachPath) {
    TempDir dir;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) dir.write(name, stage_with_collision(STAGE_FORMAT_NEW_BE));
    const auto run = run_tool(dir, {"a.bin", "-c", "b.bin", "-nc", "c.bin", "-collision", "-legacy", "d.bin"});
    ASSERT_TRUE(dir.exists("a.bin.xml")) << "the XML config is written beside the OBJ";

    // Only b.bin is extracted to XML with the export on; the legacy config
    // has no collision export.
    EXPECT_FALSE(dir.exists("a.bin.obj"));
    EXPECT_EQ(dir.read("b.bin.obj"), native_lines(STAGE_OBJ));
    EXPECT_FALSE(dir.exists("c.bin.obj"));
    EXPECT_FALSE(dir.exists("d.bin.obj"));
    EXPECT_EQ(run.err, "Summary: 4 of 4 files converted, 0 failed\n");
}

TEST(CollisionEndToEnd, ObjThatCannotBeCreatedFailsThePath) {
    TempDir dir;
    dir.write("a.bin", stage_with_collision(STAGE_FORMAT_NEW_BE));
    std::filesystem::create_directory(dir / "a.bin.obj");  // in the way of the OBJ
    const auto run = run_tool(dir, {"-collision", "a.bin"});
    ASSERT_TRUE(dir.exists("a.bin.xml")) << "the XML config is written beside the OBJ";

    // Both item groups have triangles, so the open is tried, and reported,
    // twice; the XML config is still written.
    const std::vector<std::string> err = lines_of(run.err, "");
    ASSERT_EQ(err.size(), 2u) << run.err;
    for (const std::string& line : err) EXPECT_TRUE(line.starts_with("Failed to initialize obj output file: ")) << line;
    const std::vector<std::string> errors = lines_of(run.out, "ERROR: ");
    ASSERT_EQ(errors.size(), 2u) << run.out;
    for (const std::string& line : errors) EXPECT_TRUE(line.starts_with("ERROR: Cannot create a.bin.obj: ")) << line;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.bin.obj"));
}

}  // namespace
}  // namespace pellor
