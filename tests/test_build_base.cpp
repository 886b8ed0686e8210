// -build on bases the builder cannot use whole: the bundled example cut at
// every fourth length, a cell list and an object list that run to or past
// the end of the base, and a base that exists but cannot be read. Whatever
// the base, the built stage extracts to the config, and every part the
// config does not change reads as it reads in the base.
//
// The lines these tests expect (the builder prints exactly these):
//
//   WARNING: <base>: <part> runs past the end of the base (<size> bytes); laid out anew
//       once per build that lays anything out anew for that reason, naming
//       the first such part in the config's order; <size> is the base's
//       length. <part> is "the header" for a base shorter than the header;
//       otherwise "the start list", "the falloutPlane", "the fog", "the
//       backgroundModel list", "the itemGroup list" for the stage's own
//       parts, and "item group <i>'s <kind> list" for those of item group
//       <i> (from 0), <kind> the element name of the list's records
//       ("banana", "goal", ...), "cell" for its cell table and index lists,
//       "collision triangle" for its triangle records; "<owner>'s <channel>
//       keyframe list", "<owner>'s animation" and "<owner>'s name" for those
//       of background models, item groups and the fog ("the fog's red
//       keyframe list"). The in-process builds name the base "stage.lz.raw".
//   WARNING: <base>: <part> lies in the header; laid out anew
//       as often, for a part whose bytes lie in the header, which the build
//       rewrites (a keyframe channel at offset 0 is the file's start).
//   ERROR: Cannot read <base>: <reason>
//       a base that exists but cannot be read; <reason> is what the error
//       printer says for the failed open or read, as for any input file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "collision_builder.h"
#include "example_stages.h"
#include "platform/platform.h"
#include "stage_builder.h"
#include "support/build_run.h"
#include "support/case_name.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::build_config;
using test::config_of;

// Flipped when the builder lays out anew what a base cut short or run past
// its end cannot give (with its one warning). Until then the rows below
// that need it are skipped.
constexpr bool BASE_INVARIANT_BUILT = true;
// Flipped when a base that exists but cannot be read is an error.
constexpr bool UNREADABLE_BASE_REFUSED = true;

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

// The one warning line a build on a base of `size` bytes gives, as far as it
// does not depend on the base's name (which the tool knows, not the builder).
::testing::AssertionResult one_past_the_end_warning(const std::string& messages, std::size_t size,
                                                    const std::string& part = "") {
    const std::string tail = " runs past the end of the base (" + std::to_string(size) + " bytes); laid out anew\n";
    if (!messages.starts_with("WARNING: ") || !messages.ends_with(part + tail) ||
        messages.find('\n') + 1 != messages.size()) {
        return ::testing::AssertionFailure() << "not one \"WARNING: <base>: " << (part.empty() ? "<part>" : part)
                                             << tail << "\": " << messages;
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The example's full config built on the example cut at every fourth length:
// it builds, extracts to the config, and says once what the base could not
// give. The uncut base gives itself back without a word.

TEST(CutBase, EveryFourthLengthOfTheExampleBuildsItsFullConfig) {
    if (!BASE_INVARIANT_BUILT) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    const std::vector<std::uint8_t> whole = examples::sample_stage();
    const std::string config = config_of(whole);
    const test::BuildRun alone = build_config(config, nullptr);
    std::vector<std::size_t> failed;
    for (std::size_t length = 0; length <= whole.size(); length += 4) {
        const std::vector<std::uint8_t> base = cut(whole, length);
        const test::BuildRun run = build_config(config, &base);
        const bool same = run.ok && config_of(run.stage) == config;
        // Under 8 bytes there is no format marker: no stage, no base (and
        // the warning of a build without one). A cut that leaves the config
        // to read as it is needs nothing laid out.
        const bool told = length < 8                  ? run.messages == alone.messages && run.stage == alone.stage
                          : config_of(base) == config ? run.messages.empty() && run.stage == base
                                                     : static_cast<bool>(one_past_the_end_warning(run.messages, length));
        if (!same || !told) {
            if (failed.empty()) {
                ADD_FAILURE() << "cut at " << length << ": " << run.messages << "\nbuilt:\n"
                              << (run.ok ? config_of(run.stage) : "(nothing)");
            }
            failed.push_back(length);
        }
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << whole.size() / 4 + 1 << " cut lengths fail";
}

// Cut inside the header, through the command line: the one line names the
// base; start 1 is where the config puts it, not where the header's words
// overwrote it.
TEST(CutBase, SixteenBytesThroughTheCommandLine) {
    if (!BASE_INVARIANT_BUILT) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    test::TempDir dir;
    const std::vector<std::uint8_t> whole = examples::sample_stage();
    dir.write("stage.lz.raw", cut(whole, 16));
    dir.write("stage.lz.raw.xml", config_of(whole));
    const test::ToolRun run = test::run_tool(dir, {"-b", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Building stage.lz.raw.xml on stage.lz.raw\n"
              "WARNING: stage.lz.raw: the header runs past the end of the base (16 bytes); laid out anew\n"
              "Finished Building stage.lz\n"
              // What the header's 16 bytes held is all the base gives.
              "  item group 0: goal +1, bumper +1, jamabar +1, banana +7, cone +2, sphere +1, cylinder +1, "
              "falloutVolume +1, reflectiveModel +1, levelModel +2, switch +1, wormhole +2\n"
              "  item group 1: banana +1\n"
              "  item group 2: goal +1, banana +1\n"
              "  the rest: start +2, backgroundModel +1, itemGroup +3; values changed: falloutPlane, fog\n");
    const test::ToolRun again = test::run_tool(dir, {"-q", "stage.lz"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(dir.read("stage.lz.raw.xml"), test::native_lines(config_of(whole)));
}

// ---------------------------------------------------------------------------
// Lists that run to the end of the base. The extraction reads them as far
// as the file goes; a build that grows the stage must not let them read on
// into what it appends.

// How the base runs past its end.
enum class RunOut {
    CELLS_WITHOUT_END,   // group 1's one cell list is the last bytes of the file, without the end word
    CELLS_PAST_THE_END,  // group 1's two cell lists start past the end: far from it, and just at it
    BANANAS_PAST_THE_END,  // group 0's banana list, of 3, has its first record as the last bytes
    CELLS_IN_THE_HEADER,   // group 1's two cell lists: far past the end, then on the item-group list's words
};

// Two item groups of collision: group 0 one triangle, group 1 two (none
// when its lists start past the end, which read as empty).
std::vector<std::uint8_t> base_running_to_the_end(RunOut run) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t triangles0 = add_triangles(b, {triangle_from_corners({0, 0, 0}, {0, 0, 1}, {1, 0, 0})});
    const std::uint32_t cells0 = add_cells(b, {{0}});
    const std::uint32_t triangles1 = add_triangles(b, {triangle_from_corners({5, 0, 0}, {5, 0, 1}, {6, 0, 0}),
                                                       triangle_from_corners({5, 1, 0}, {5, 1, 1}, {6, 1, 0})});
    const bool cells_at_the_end = run != RunOut::BANANAS_PAST_THE_END;
    const std::uint32_t cells1 = cells_at_the_end ? 0 : add_cells(b, {{0, 1}});
    b.align(4);
    const std::uint32_t groups = b.size();
    const std::uint32_t count_x1 = run == RunOut::CELLS_PAST_THE_END || run == RunOut::CELLS_IN_THE_HEADER ? 2 : 1;
    add_item_groups(b, {{triangles0, cells0, 1, 1}, {triangles1, cells1, count_x1, 1}});
    if (cells_at_the_end) {
        const std::uint32_t table = b.reserve(4 * count_x1);
        if (run == RunOut::CELLS_WITHOUT_END) {
            b.put_u32(table, b.record().u16(0).u16(1).offset());
        } else if (run == RunOut::CELLS_IN_THE_HEADER) {
            b.put_u32(table, 0x40000);
            b.put_u32(table + 4, layout::header::ITEM_GROUPS);
        } else {
            // The list far past the end lies past any stage the build lays
            // out; the one at the end, in what a grown stage appends.
            b.put_u32(table, 0x40000);
            b.put_u32(table + 4, b.size());
        }
        b.put_u32(groups + layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID +
                      layout::collision_grid::CELLS,
                  table);
    } else {
        b.put_list(groups + layout::item_group::BANANAS, 3, b.record().vec3(1, 2, 3).u32(0).offset());
    }
    return b.bytes();
}

// The OBJ of the stage with the first vertex line of object `group` moved
// up by 0.25.
std::string obj_with_a_vertex_moved(const std::vector<std::uint8_t>& stage, std::size_t group) {
    std::string obj = test::obj_of_stage(stage);
    const std::size_t object = obj.find("o Item_Group_" + std::to_string(group) + "\n");
    EXPECT_NE(object, std::string::npos) << obj;
    const std::size_t line = obj.find("\nv ", object) + 1;
    const std::size_t end = obj.find('\n', line);
    std::istringstream fields(obj.substr(line + 2, end - line - 2));
    double x = 0, y = 0, z = 0;
    fields >> x >> y >> z;
    obj.replace(line, end - line, "v " + std::to_string(x) + " " + std::to_string(y + 0.25) + " " + std::to_string(z));
    return obj;
}

struct RunOn {
    const char* name;
    RunOut run;
    std::size_t edited_group;    // whose vertex the OBJ moves
    std::size_t unedited_group;  // whose collision must read as in the base
    const char* part;    // what the warning names
};

const RunOn RUN_ONS[] = {
    {"cell_list_without_its_end", RunOut::CELLS_WITHOUT_END, 0, 1, "item group 1's cell list"},
    {"cell_lists_past_the_end", RunOut::CELLS_PAST_THE_END, 0, 1, "item group 1's cell list"},
    {"banana_list_past_the_end", RunOut::BANANAS_PAST_THE_END, 1, 0, "item group 0's banana list"},
};

void PrintTo(const RunOn& row, std::ostream* os) { *os << row.name; }

class RunToTheEnd : public ::testing::TestWithParam<RunOn> {};

TEST_P(RunToTheEnd, UneditedPartsReadAsInTheBaseAfterAnObjEdit) {
    const std::vector<std::uint8_t> base = base_running_to_the_end(GetParam().run);
    const std::string config = config_of(base);
    // The base as the extraction reads it: 1 banana, 2 triangles in group 1
    // (none when its lists start past the end).
    ASSERT_EQ(test::group_collisions(base).size(), 2u);
    if (GetParam().run == RunOut::CELLS_PAST_THE_END) {
        ASSERT_EQ(test::group_collisions(base)[1], "");
    } else {
        ASSERT_NE(test::group_collisions(base)[1].find("f 4"), std::string::npos) << test::group_collisions(base)[1];
    }
    // Unedited, the base comes back byte for byte: nothing to lay out anew.
    const test::BuildRun same = build_config(config, &base);
    EXPECT_EQ(same.messages, "");
    EXPECT_EQ(same.stage, base);

    if (!BASE_INVARIANT_BUILT) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    const std::string obj = obj_with_a_vertex_moved(base, GetParam().edited_group);
    const test::BuildRun run = build_config(config, &base, &obj);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_GT(run.stage.size(), base.size());
    EXPECT_EQ(config_of(run.stage), config);
    const std::vector<std::string> before = test::group_collisions(base);
    const std::vector<std::string> after = test::group_collisions(run.stage);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[GetParam().unedited_group], before[GetParam().unedited_group]);
    EXPECT_NE(after[GetParam().edited_group], before[GetParam().edited_group]);
    EXPECT_TRUE(one_past_the_end_warning(run.messages, base.size(), GetParam().part));
}

INSTANTIATE_TEST_SUITE_P(Base, RunToTheEnd, ::testing::ValuesIn(RUN_ONS), test::CaseName());

// A keyframe channel at offset 0 reads its keyframe from the header's
// words. Unedited the base comes back as it is; with an item group added,
// whose list the header locates, the channel is laid out anew with the
// values the base gave it.
TEST(InTheHeader, KeyframesAtOffsetZeroAreLaidOutAnewWhenTheHeaderChanges) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t model = b.reserve(layout::BACKGROUND_MODEL_SIZE);
    const std::uint32_t animation = b.reserve(layout::background_animation::SIZE);
    b.put_list(animation + layout::background_animation::CHANNELS, 1, 0);
    b.put_u32(model + layout::background_model::ANIMATION, animation);
    b.put_list(layout::header::BACKGROUND_MODELS, 1, model);
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string config = config_of(base);
    const test::BuildRun same = build_config(config, &base);
    EXPECT_EQ(same.messages, "");
    EXPECT_EQ(same.stage, base);

    std::string edited = config;
    const std::string group = config_of(build_config("<pellorStage><itemGroup/></pellorStage>", nullptr).stage);
    const std::size_t from = group.find("\n    <itemGroup >");
    edited.insert(edited.rfind("\n</pellorStage>"), group.substr(from, group.rfind("\n</pellorStage>") - from));
    const test::BuildRun run = build_config(edited, &base);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_EQ(config_of(run.stage), edited);
    EXPECT_EQ(run.messages,
              "WARNING: stage.lz.raw: background model 0's rotX keyframe list lies in the header; laid out anew\n");
}

// ---------------------------------------------------------------------------
// Parts of the base that other parts share or that read otherwise than
// their bytes: with an item group added, so that the stage grows and the
// build is made again guarded, they read as in the base.

// The config with one empty item group added at its end.
std::string with_an_item_group_added(const std::string& config) {
    const std::string group = config_of(build_config("<pellorStage><itemGroup/></pellorStage>", nullptr).stage);
    const std::size_t from = group.find("\n    <itemGroup >");
    std::string edited = config;
    edited.insert(edited.rfind("\n</pellorStage>"), group.substr(from, group.rfind("\n</pellorStage>") - from));
    return edited;
}

// A cell list in the header reads the header's words, which a build that
// adds an item group rewrites; it is laid out anew whatever lists before it
// in the table lie past the end of the base (here one past any stage the
// build lays out, which could stay where it is).
TEST(InTheHeader, CellListAfterOnePastTheEndIsLaidOutAnewWhenTheHeaderChanges) {
    const std::vector<std::uint8_t> base = base_running_to_the_end(RunOut::CELLS_IN_THE_HEADER);
    const std::string edited = with_an_item_group_added(config_of(base));
    const test::BuildRun run = build_config(edited, &base);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_EQ(config_of(run.stage), edited);
    const std::vector<std::string> before = test::group_collisions(base);
    ASSERT_NE(before[1], "");
    EXPECT_EQ(test::group_collisions(run.stage)[1], before[1]);
    EXPECT_EQ(run.messages, "WARNING: stage.lz.raw: item group 1's cell list lies in the header; laid out anew\n");
}

// Two item groups whose wormhole lists overlap in a run of 4 records, each
// leading to the next: group 0 holds `first` records from the run's start,
// group 1 the 3 from `shift` bytes on. A record both lists hold has one id;
// laid out anew, it must stay one record, or group 1's would read with ids
// of their own.
struct Overlap {
    const char* name;
    std::uint32_t first;
    std::uint32_t shift;
};

const Overlap OVERLAPS[] = {
    {"two_records_shared", 3, layout::WORMHOLE_SIZE},
    {"one_list_inside_the_other", 4, layout::WORMHOLE_SIZE},
    {"the_same_list", 3, 0},
    // No record shared, only bytes: each record keeps an id of its own.
    {"bytes_shared_between_records", 3, layout::WORMHOLE_SIZE / 2},
};

std::vector<std::uint8_t> base_with_overlapping_wormhole_lists(const Overlap& overlap) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    b.align(4);
    const std::uint32_t run = b.size();
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t next = run + layout::WORMHOLE_SIZE * ((i + 1) % 4);
        b.record().u32(0).vec3(static_cast<float>(i), 0, 0).angles(0, 0, 0).u16(0).u32(next);
    }
    add_item_groups(b, {{}, {}});
    const std::uint32_t groups = b.size() - 2 * layout::ITEM_GROUP_SIZE;
    b.put_list(groups + layout::item_group::WORMHOLES, overlap.first, run);
    b.put_list(groups + layout::ITEM_GROUP_SIZE + layout::item_group::WORMHOLES, 3, run + overlap.shift);
    return b.bytes();
}

// The base's own config builds the base back without a word, and with an
// item group added builds a larger stage that extracts to it; the edited
// config, for more edits.
std::string builds_back_and_grown(const std::vector<std::uint8_t>& base) {
    const std::string config = config_of(base);
    const test::BuildRun same = build_config(config, &base);
    EXPECT_EQ(same.messages, "");
    EXPECT_EQ(same.stage, base);
    const std::string edited = with_an_item_group_added(config);
    const test::BuildRun run = build_config(edited, &base);
    EXPECT_TRUE(run.ok) << run.messages;
    EXPECT_GT(run.stage.size(), base.size());
    EXPECT_EQ(config_of(run.stage), edited);
    return edited;
}

class OverlappingWormholeLists : public ::testing::TestWithParam<Overlap> {};

TEST_P(OverlappingWormholeLists, KeepTheirSharedRecordsWhenTheStageGrows) {
    const std::vector<std::uint8_t> base = base_with_overlapping_wormhole_lists(GetParam());
    const std::string edited = builds_back_and_grown(base);

    // Group 1 without its last record: the others keep their ids.
    std::string shorter = edited;
    const std::size_t last = shorter.rfind("\n        <wormhole >");
    shorter.erase(last, shorter.find("</wormhole>", last) + std::string_view("</wormhole>").size() - last);
    const test::BuildRun shortened = build_config(shorter, &base);
    ASSERT_TRUE(shortened.ok) << shortened.messages;
    EXPECT_EQ(config_of(shortened.stage), shorter);
}

INSTANTIATE_TEST_SUITE_P(Base, OverlappingWormholeLists, ::testing::ValuesIn(OVERLAPS), test::CaseName());

// A name of one carriage return: the extraction writes it as it is, which
// a config reader reads as a line feed. Left alone in the config, it keeps
// the base's byte.
TEST(SharedInTheBase, NameOfACarriageReturnReadsAsInTheBase) {
    for (const std::string name : {"\r", "a\r\nb"}) {
        SCOPED_TRACE(name);
        StageBuilder b(STAGE_FORMAT_NEW_BE);
        const std::uint32_t text = b.add_string(name);
        b.align(4);
        const std::uint32_t model = b.reserve(layout::BACKGROUND_MODEL_SIZE);
        b.put_u32(model + layout::background_model::NAME, text);
        b.put_list(layout::header::BACKGROUND_MODELS, 1, model);
        const std::vector<std::uint8_t> base = b.bytes();
        ASSERT_NE(config_of(base).find("<name >" + name + "</name>"), std::string::npos) << config_of(base);
        builds_back_and_grown(base);
    }
}

// ---------------------------------------------------------------------------
// A base that exists but cannot be read fails its config: no build "without
// a base", and the stage built before stays as it was.

enum class Unreadable { FOLDER, LINK_LOOP, NO_PERMISSION };

struct UnreadableBase {
    const char* name;
    Unreadable kind;
};

const UnreadableBase UNREADABLE_BASES[] = {
    {"folder", Unreadable::FOLDER},
    {"link_loop", Unreadable::LINK_LOOP},
    {"no_permission", Unreadable::NO_PERMISSION},
};

class UnreadableBases : public ::testing::TestWithParam<UnreadableBase> {};

TEST_P(UnreadableBases, FailTheirConfigAndWriteNothing) {
    if (!UNREADABLE_BASE_REFUSED) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
#ifdef _WIN32
    GTEST_SKIP() << "no permission bits or link loops here";
#else
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::vector<std::uint8_t> base = examples::sample_stage();
    dir.write("stage.lz.raw.xml", config_of(base));
    dir.write("stage.lz", std::string("built before"));
    int error_code = 0;
    switch (GetParam().kind) {
    case Unreadable::FOLDER:
        fs::create_directory(dir / "stage.lz.raw");
        error_code = EISDIR;
        break;
    case Unreadable::LINK_LOOP:
        fs::create_symlink("stage.lz.raw", dir / "stage.lz.raw");
        error_code = ELOOP;
        break;
    case Unreadable::NO_PERMISSION:
        if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
        dir.write("stage.lz.raw", base);
        fs::permissions(dir / "stage.lz.raw", fs::perms::none);
        error_code = EACCES;
        break;
    }
    const std::vector<std::string> args{"-b", "stage.lz.raw.xml"};
    const test::ToolRun run = GetParam().kind == Unreadable::NO_PERMISSION ? test::run_tool_unprivileged(dir, args)
                                                                           : test::run_tool(dir, args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(test::error_lines(run.out),
              (std::vector<std::string>{"ERROR: Cannot read stage.lz.raw: " + describe_error(error_code)}))
        << run.out;
    EXPECT_EQ(run.out.find("without a base"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("stage.lz"), "built before");
#endif
}

INSTANTIATE_TEST_SUITE_P(Base, UnreadableBases, ::testing::ValuesIn(UNREADABLE_BASES), test::CaseName());

}  // namespace
}  // namespace pellor
