// The command line, end to end: flags, usage text, messages, exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "example_stages.h"
#include "stage_builder.h"
#include "support/case_name.h"
#include "support/tool_runner.h"
#include "support/unknown_marker.h"
#include "support/usage_text.h"

namespace pellor {
namespace {

using test::run_tool;
using test::TempDir;
using test::USAGE;
using test::unknown_marker;
using test::unknown_marker_file;


// With nothing to do the prompt goes to standard output, not standard error, and the status is 2,
// the value an unknown option also gives; a file that fails gives 1.
TEST(Driver, NoArgumentsAsksForPathsAndExitsTwo) {
    TempDir dir;
    const auto run = run_tool(dir, {});
    EXPECT_EQ(run.out, "Add level paths as command line params\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(Driver, HelpAloneShowsUsageAndSucceeds) {
    for (const char* flag : {"-h", "-help"}) {
        TempDir dir;
        const auto run = run_tool(dir, {flag});
        EXPECT_EQ(run.out, USAGE) << flag;
        EXPECT_EQ(run.exit_code, 0) << flag;
    }
}

// Flags without a path are no error: the status stays 0 and nothing is created. The notices go to
// standard error in the order the flags were given, so the expected text is built by walking the
// same list.
TEST(Driver, FlagsAreNotPaths) {
    TempDir dir;
    const std::vector<std::string> flags{"-legacy", "-l", "-new", "-n", "-collision", "-c", "-nocollision", "-nc"};
    const auto run = run_tool(dir, flags);
    EXPECT_EQ(run.out, "");
    // Each is named as having had no effect, since no file follows it.
    std::string notices;
    for (const std::string& flag : flags) notices += "WARNING: " + flag + " has no effect: no file follows it\n";
    EXPECT_EQ(run.err, notices);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(dir.entries().empty());
}

// Arguments are handled strictly from left to right, so help does not end the run and a path named
// twice is tried twice. The status is 1 because of the failed files, whatever help alone would
// give.
TEST(Driver, HelpInTheMiddleKeepsGoing) {
    TempDir dir;
    dir.write("bad.bin", unknown_marker_file());
    const auto run = run_tool(dir, {"-h", "bad.bin", "-help", "bad.bin"});
    EXPECT_EQ(run.out, USAGE + unknown_marker("bad.bin") + USAGE + unknown_marker("bad.bin"));
    EXPECT_EQ(run.exit_code, 1);
}

// The limit lies between three and four characters: "xy" and "a.z" are refused by length alone,
// while "a.bi" is opened and fails only on its content.
TEST(Driver, ShortNamesAreRejectedLongerOnesAccepted) {
    TempDir dir;
    dir.write("a.bi", unknown_marker_file());
    const auto run = run_tool(dir, {"xy", "a.z", "a.bi"});
    EXPECT_EQ(run.out, "Filename too short: xy\nFilename too short: a.z\n" + unknown_marker("a.bi"));
    EXPECT_EQ(run.exit_code, 1);
}

TEST(Driver, NearFlagsAreUnknownOptions) {
    // None of these exists as a file, so each is an option the tool does not know.
    for (const char* arg : {"-Help", "-legacy=1", "-verbose", "-x"}) {
        TempDir dir;
        const auto run = run_tool(dir, {arg});
        EXPECT_EQ(run.out, "ERROR: Unknown option " + std::string(arg) + " (-help lists the flags)\n") << arg;
        EXPECT_EQ(run.err, "") << arg;
        EXPECT_EQ(run.exit_code, 2) << arg;
        EXPECT_TRUE(dir.entries().empty()) << arg;
    }
}

TEST(Driver, UnknownMarkerEndsItsLineAndFails) {
    TempDir dir;
    dir.write("stage.bin", unknown_marker_file());
    // A new-format stage holds its marker in bytes 4 to 7, so seven bytes cut it one short. Such a
    // file must be reported like one with an unknown marker.
    dir.write("tiny.bin", std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0x64});  // 7 bytes
    const auto run = run_tool(dir, {"stage.bin", "tiny.bin"});
    EXPECT_EQ(run.out, unknown_marker("stage.bin") + unknown_marker("tiny.bin"));
    // The summary appears here because two files were given; a run over a single bad file leaves
    // standard error empty, as the test of paths with spaces expects.
    EXPECT_EQ(run.err, "Summary: 0 of 2 files converted, 2 failed\n");
    EXPECT_EQ(run.exit_code, 1);
}

// Four spaces pass the length check, which accepts names of four characters, so the argument gets
// as far as being opened.
TEST(Driver, WhiteSpaceOnlyArgumentIsAnOrdinaryPath) {
    TempDir dir;
    const auto run = run_tool(dir, {"    "});
    // Not found, in the words of the system (Windows finds no path there).
    const std::string prefix = "Failed to check game version: ";
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // check. It must stop the test on failure, because the substr below throws if the text is
    // shorter than the prefix.
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    // The system's wording is taken from the message on standard error, so the expected line holds
    // on every platform.
    EXPECT_EQ(run.out, "ERROR: Cannot read     : " + run.err.substr(prefix.size()));
    EXPECT_EQ(run.exit_code, 1);
}

TEST(Driver, PathsWithSpacesAreUsedWhole) {
    TempDir dir;
    dir.write("my stage.bin", unknown_marker_file());
    const auto run = run_tool(dir, {"my stage.bin"});
    EXPECT_EQ(run.out, unknown_marker("my stage.bin"));
    EXPECT_EQ(run.err, "");
}

TEST(Driver, PathsLongerThan507CharactersAreUsedWhole) {
    TempDir dir;
    std::string relative;
    // Each round adds 101 characters, so six rounds give 606 and the file name brings the path to
    // 615. The directories are made one level per round because create_directory does not create
    // parents.
    while (relative.size() < 600) {
        relative += std::string(100, 'd') + "/";
        std::filesystem::create_directory(dir / relative);
    }
    relative += "stage.bin";
    dir.write(relative, unknown_marker_file());
    ASSERT_GT(relative.size(), 507u);
    const auto run = run_tool(dir, {relative});
    EXPECT_EQ(run.out, unknown_marker(relative));
    EXPECT_EQ(run.err, "");
}

TEST(Driver, RecognisedFilesSucceedAndOneFailureFailsTheRun) {
    TempDir dir;
    dir.write("good.bin", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    dir.write("bad.bin", unknown_marker_file());
    EXPECT_EQ(run_tool(dir, {"good.bin"}).exit_code, 0);
    // The bad file comes first, so a status of 1 shows that a later success does not clear an
    // earlier failure.
    const auto mixed = run_tool(dir, {"bad.bin", "good.bin"});
    EXPECT_EQ(mixed.exit_code, 1);
}

TEST(Driver, LegacyFlagSendsOnlyLaterPathsAwayFromTheXmlConfig) {
    TempDir dir;
    dir.write("stage.bin", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    dir.write("other.bin", StageBuilder(STAGE_FORMAT_NEW_LE).bytes());
    run_tool(dir, {"stage.bin", "-legacy", "other.bin"});
    EXPECT_EQ(dir.read("stage.bin.xml"), test::native_lines("\n<pellorStage version=\"1.0.0\"  />"));
    EXPECT_FALSE(dir.exists("other.bin.xml"));
}

TEST(Driver, XmlConfigThatCannotBeCreatedFailsThePathAndTheRunGoesOn) {
    TempDir dir;
    dir.write("stage.bin", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    dir.write("good.bin", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    // A directory that already has the output's name makes creating the config fail without any
    // need for special permissions.
    std::filesystem::create_directory(dir / "stage.bin.xml");
    const auto run = run_tool(dir, {"stage.bin", "good.bin"});
    const std::string prefix = "ERROR: Cannot create stage.bin.xml: ";
    EXPECT_EQ(run.out.substr(0, prefix.size()), prefix);
    // One line, ending with the system's description of the error.
    EXPECT_GT(run.out.size(), prefix.size() + 1);
    // The first line break must also be the last character, which proves there is exactly one
    // line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("good.bin.xml"));
}

}  // namespace
}  // namespace pellor

namespace pellor {
namespace {

// Which outputs each flag order gives: the mode flags act on the paths after
// them, a later flag of a pair overrides an earlier one, the short forms act
// like the long ones, and old-format files always get the text config.
struct FlagOrderCase {
    const char* name;
    std::vector<std::string> args;  // "new.bin" is a new-format stage, "old.bin" an old-format one
    // Compared with the directory listing without sorting, so each row must name its files in the
    // order the listing gives them, for example .obj, .svg, .xml.
    std::vector<std::string> outputs;
};

class FlagOrder : public ::testing::TestWithParam<FlagOrderCase> {};

TEST_P(FlagOrder, DecidesTheOutputsOfLaterPaths) {
    TempDir dir;
    // Both stages are written for every row, even when the row names only one, so a file converted
    // without being asked for would show up as an extra output.
    dir.write("new.bin", examples::sample_stage());
    dir.write("old.bin", examples::old_stage());
    const auto run = run_tool(dir, GetParam().args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::vector<std::string> written;
    for (const std::string& entry : dir.entries()) {
        // Drops the two inputs and every name ending in "anim.txt". No row therefore says whether
        // those animation files are written; the rows concern only the configs, collision and
        // preview files.
        if (entry != "new.bin" && entry != "old.bin" && !entry.ends_with("anim.txt")) written.push_back(entry);
    }
    EXPECT_EQ(written, GetParam().outputs);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FlagOrder,
    ::testing::Values(
        FlagOrderCase{"xml_by_default", {"new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"legacy_long", {"-legacy", "new.bin"}, {"new.bin.txt"}},
        FlagOrderCase{"legacy_short", {"-l", "new.bin"}, {"new.bin.txt"}},
        FlagOrderCase{"new_overrides_legacy", {"-legacy", "-new", "new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"new_short_overrides_legacy", {"-l", "-n", "new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"collision_long", {"-collision", "new.bin"}, {"new.bin.obj", "new.bin.xml"}},
        FlagOrderCase{"collision_short", {"-c", "new.bin"}, {"new.bin.obj", "new.bin.xml"}},
        FlagOrderCase{"nocollision_overrides", {"-collision", "-nocollision", "new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"nocollision_short_overrides", {"-c", "-nc", "new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"flag_acts_only_after_itself", {"new.bin", "-legacy", "old.bin"}, {"new.bin.xml", "old.bin.txt"}},
        FlagOrderCase{"legacy_takes_no_collision", {"-collision", "-legacy", "new.bin"}, {"new.bin.txt"}},
        FlagOrderCase{"old_format_is_always_legacy", {"-c", "old.bin"}, {"old.bin.txt"}},
        FlagOrderCase{"preview", {"-preview", "new.bin"}, {"new.bin.svg", "new.bin.xml"}},
        FlagOrderCase{"preview_with_collision", {"-c", "-preview", "new.bin"},
                      {"new.bin.obj", "new.bin.svg", "new.bin.xml"}},
        FlagOrderCase{"nopreview_overrides", {"-preview", "-nopreview", "new.bin"}, {"new.bin.xml"}},
        FlagOrderCase{"no_preview_of_legacy_configs", {"-preview", "-legacy", "new.bin", "old.bin"},
                      {"new.bin.txt", "old.bin.txt"}}),
    test::CaseName());

}  // namespace
}  // namespace pellor
