// A file that an output replaces with other bytes is kept as NAME~, for
// every kind of output; the same bytes, a link, or a file the run wrote
// itself make no backup; and the backup's name is refused where an output's
// would be, the old file staying as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "example_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"
#include "support/case_name.h"
#include "support/legacy_stage.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::run_tool;
using test::TempDir;

std::string kept(const std::string& name) { return "Kept the previous " + name + " as " + name + "~\n"; }

// The inputs every case may use.
void lay_out(const TempDir& dir) {
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    dir.write("s.bin", examples::sample_stage());
    dir.write("s.raw", examples::sample_stage());
    dir.write("old.bin", examples::old_stage());
}

struct KindCase {
    const char* name;
    std::vector<std::string> args;
    // The output the case replaces.
    std::string output;
    // Run once before, for the inputs of the case (a build's base).
    std::vector<std::string> before = {};
};

class ReplacedOutput : public ::testing::TestWithParam<KindCase> {};

// Other bytes are kept, with the line after the path's own lines (and
// without it under -q); the same bytes make no backup and leave the one there.
TEST_P(ReplacedOutput, OfOtherBytesIsKept) {
    const KindCase& c = GetParam();
    TempDir dir;
    lay_out(dir);
    if (!c.before.empty()) {
        ASSERT_EQ(run_tool(dir, c.before).exit_code, 0);
    }
    ASSERT_EQ(run_tool(dir, c.args).exit_code, 0);
    const std::string fresh = dir.read(c.output);
    ASSERT_FALSE(dir.exists(c.output + "~")) << "a first run keeps nothing";

    dir.write(c.output, std::string("edited by hand\n"));
    const auto run = run_tool(dir, c.args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(kept(c.output))) << run.out;
    EXPECT_EQ(run.out.find("Kept"), run.out.rfind("Kept")) << run.out;
    EXPECT_EQ(dir.read(c.output), fresh);
    EXPECT_EQ(dir.read(c.output + "~"), "edited by hand\n");

    // The same bytes again: nothing to keep, the backup stays.
    const auto same = run_tool(dir, c.args);
    EXPECT_EQ(same.out.find("Kept"), std::string::npos) << same.out;
    EXPECT_EQ(dir.read(c.output + "~"), "edited by hand\n");

    // Quiet: kept, without the line; an older backup is replaced.
    dir.write(c.output, std::string("edited again\n"));
    std::vector<std::string> quiet = c.args;
    quiet.insert(quiet.begin(), "-q");
    const auto silent = run_tool(dir, quiet);
    EXPECT_EQ(silent.exit_code, 0);
    EXPECT_EQ(silent.out.find("Kept"), std::string::npos) << silent.out;
    EXPECT_EQ(dir.read(c.output + "~"), "edited again\n");
    EXPECT_EQ(dir.read(c.output), fresh);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReplacedOutput,
                         ::testing::Values(KindCase{"unpacked_raw", {"a.lz"}, "a.lz.raw"},
                                           KindCase{"xml_config", {"s.bin"}, "s.bin.xml"},
                                           KindCase{"obj", {"-c", "s.bin"}, "s.bin.obj"},
                                           KindCase{"svg", {"-preview", "s.bin"}, "s.bin.svg"},
                                           KindCase{"legacy_text", {"old.bin"}, "old.bin.txt"},
                                           KindCase{"animation_file", {"old.bin"}, "windmillanim.txt"},
                                           KindCase{"packed", {"-p", "s.raw"}, "s.lz"},
                                           KindCase{"built", {"-b", "a.lz.raw.xml"}, "a.lz", {"-q", "a.lz"}}),
                         test::CaseName());

// The name's kind decides: a link is replaced, not kept; a file this run
// wrote is replaced without a backup.
TEST(ReplacedOutput, LinkIsReplacedWithoutBackup) {
    TempDir dir;
    lay_out(dir);
    dir.write("elsewhere.txt", std::string("not to be touched"));
    std::error_code failed;
    fs::create_symlink("elsewhere.txt", dir / "s.bin.xml", failed);
    if (failed) GTEST_SKIP() << "no links here";
    const auto run = run_tool(dir, {"s.bin"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("Kept"), std::string::npos) << run.out;
    EXPECT_FALSE(dir.exists("s.bin.xml~"));
    EXPECT_FALSE(fs::is_symlink(dir / "s.bin.xml"));
    EXPECT_EQ(dir.read("elsewhere.txt"), "not to be touched");
}

// Two animated objects of one name in an old-format stage: the second's
// file replaces the first's, and only the file from before the run is kept.
TEST(ReplacedOutput, WhatTheRunWroteIsReplacedWithoutBackup) {
    TempDir dir;
    StageBuilder b(STAGE_FORMAT_OLD);
    test::AnimatedObjectFields first;
    first.name = "twin";
    first.channels[0] = {{0.0f, 1.0f}, {1.0f, 2.0f}};
    test::AnimatedObjectFields second = first;
    second.channels[0] = {{0.0f, 5.0f}, {2.0f, 7.0f}};
    test::add_animated_objects(b, {first, second});
    dir.write("twins.bin", b.bytes());
    dir.write("twinanim.txt", std::string("edited by hand\n"));
    const auto run = run_tool(dir, {"twins.bin"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(kept("twinanim.txt"))) << run.out;
    EXPECT_EQ(run.out.find("Kept"), run.out.rfind("Kept")) << run.out;
    EXPECT_EQ(dir.read("twinanim.txt~"), "edited by hand\n");

    // The same input twice, by two names: the second's outputs replace the
    // first.s without a backup.
    TempDir twice;
    lay_out(twice);
    twice.write("s.bin.xml", std::string("edited by hand\n"));
    const auto both = run_tool(twice, {"s.bin", "./s.bin"});
    EXPECT_EQ(both.exit_code, 0) << both.out;
    EXPECT_EQ(both.out.find("Kept"), both.out.rfind("Kept")) << both.out;
    EXPECT_EQ(twice.read("s.bin.xml~"), "edited by hand\n");
}

struct RefusedCase {
    const char* name;
    // Makes NAME~ of the output "s.bin.xml"; false when this system cannot.
    std::function<bool(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string error;
    std::string output = "s.bin.xml";
};

class RefusedBackup : public ::testing::TestWithParam<RefusedCase> {};

// The path fails with the backup's error, the old file stays, the next
// argument is handled.
TEST_P(RefusedBackup, FailsThePathAndKeepsTheOldFile) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    lay_out(dir);
    dir.write("next.bin", examples::sample_stage());
    dir.write(c.output, std::string("edited by hand\n"));
    if (!c.setup(dir)) GTEST_SKIP() << "cannot make the names of this case here";
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_tool(dir, args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(test::error_lines(run.out), std::vector<std::string>{c.error}) << run.out;
    EXPECT_EQ(dir.read(c.output), "edited by hand\n");
    EXPECT_TRUE(dir.exists("next.bin.xml"));
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

bool symlink_made(const std::string& target, const fs::path& link) {
    std::error_code failed;
    fs::create_symlink(target, link, failed);
    return !failed;
}

#ifdef _WIN32
constexpr int FOLDER_REFUSAL = 5;
#else
constexpr int FOLDER_REFUSAL = EISDIR;
#endif

std::vector<RefusedCase> refused_cases() {
    std::vector<RefusedCase> cases = {
        {"folder", [](const TempDir& dir) { return fs::create_directory(dir / "s.bin.xml~"); }, {"s.bin", "next.bin"},
         "ERROR: Cannot create s.bin.xml~: " + describe_error(FOLDER_REFUSAL)},
        {"the_file_being_converted", [](const TempDir& dir) { return symlink_made("s.bin", dir / "s.bin.xml~"); },
         {"s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml~: it is the file being converted"},
        {"an_input_of_the_run", [](const TempDir& dir) { return symlink_made("next.bin", dir / "s.bin.xml~"); },
         {"s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml~: it is an input of this run"},
        {"written_for_another_input",
         [](const TempDir& dir) { return symlink_made("next.bin.xml", dir / "s.bin.xml~"); }, {"next.bin", "s.bin"},
         "ERROR: Not replacing s.bin.xml~, written for next.bin earlier in this run"},
    };
#ifndef _WIN32
    cases.push_back({"fifo", [](const TempDir& dir) { return mkfifo((dir / "s.bin.xml~").c_str(), 0666) == 0; },
                     {"s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml~: it is not a regular file"});
    // A name of 255 bytes has no room for the "~".
    const std::string longest(251, 'x');
    cases.push_back({"name_too_long",
                     [longest](const TempDir& dir) {
                         dir.write(longest, examples::sample_stage());
                         return true;
                     },
                     {longest, "next.bin"}, "ERROR: Cannot create " + longest + ".xml~: " + describe_error(ENAMETOOLONG),
                     longest + ".xml"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedBackup, ::testing::ValuesIn(refused_cases()), test::CaseName());

}  // namespace
}  // namespace pellor
