// Where a run's outputs go and what they may not replace: the -o folder (a
// file is no folder; folders made for nothing are removed again), inputs
// named twice or through other names, a file the user may not write, and a
// file-size limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "example_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"
#include "stage_builder.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::run_tool;
using test::TempDir;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each path fails with the line; a link to a folder is a folder.
TEST(OutFolder, ExistingFileIsNotAFolder) {
    TempDir dir;
    dir.write("s.bin", examples::sample_stage());
    dir.write("afile", std::string("mine"));
    const auto run = run_tool(dir, {"-q", "-o", "afile", "s.bin", "s.bin"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "ERROR: afile is not a folder\nERROR: afile is not a folder\n");
    EXPECT_EQ(dir.read("afile"), "mine");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"afile", "s.bin"}));

    fs::create_directory(dir / "d");
    std::error_code failed;
    fs::create_directory_symlink("d", dir / "link", failed);
    if (failed) return;  // no links here
    const auto linked = run_tool(dir, {"-q", "-o", "link", "s.bin"});
    EXPECT_EQ(linked.exit_code, 0) << linked.out;
    EXPECT_TRUE(dir.exists("d/s.bin.xml"));
}

// A folder made for -o that no output went into is removed at the end of
// the run, with the folders made on the way to it, deepest first; a folder
// that was there before stays, and so does one that holds an output.
TEST(OutFolder, FoldersMadeForNothingAreRemoved) {
    TempDir dir;
    dir.write("s.bin", examples::sample_stage());
    fs::create_directory(dir / "before");
    const auto run = run_tool(dir, {"-q", "-b", "-o", "before", "missing.xml", "-o", "made/on/the/way", "missing.xml",
                                    "-o", "before/sub", "missing.xml", "-nb", "-o", "used/here", "s.bin"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(dir.exists("made"));
    EXPECT_TRUE(fs::is_directory(dir / "before"));
    EXPECT_FALSE(dir.exists("before/sub"));
    EXPECT_TRUE(dir.exists("used/here/s.bin.xml"));
}

// The inputs of a run, named twice or through another folder.
TEST(RunInputs, NamesOfOneFileAndFoldersOfOthers) {
    TempDir dir;
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    fs::create_directory(dir / "x");
    fs::create_directory(dir / "y");
    dir.write("x/a.lz", compress_lz(examples::sample_stage()));
    dir.write("y/a.lz", compress_lz(StageBuilder(STAGE_FORMAT_NEW_BE).bytes()));

    // One file by two names is one input: converted twice, no error.
    const auto twice = run_tool(dir, {"-q", "a.lz", "./a.lz"});
    EXPECT_EQ(twice.exit_code, 0) << twice.out;
    EXPECT_EQ(twice.out, "");

    // The second's outputs would replace the first's under other names.
    const auto into_first = run_tool(dir, {"-q", "x/a.lz", "-o", "./x", "y/a.lz"});
    EXPECT_EQ(into_first.exit_code, 1);
    EXPECT_EQ(test::error_lines(into_first.out),
              std::vector<std::string>{"ERROR: Not replacing ./x/a.lz.raw, written for x/a.lz earlier in this run"});
    EXPECT_EQ(dir.read("x/a.lz.raw"), text(examples::sample_stage()));

    // A file that an earlier argument made is one input by two names too.
    dir.write("made.raw", examples::sample_stage());
    const auto made = run_tool(dir, {"-q", "-p", "made.raw", "-np", "made.lz", "./made.lz"});
    EXPECT_EQ(made.exit_code, 0) << made.out;
    EXPECT_EQ(made.out, "");

    // The files already in the -o folder are outputs, not inputs: a second
    // run replaces them.
    dir.write("p.raw", examples::sample_stage());
    for (int round = 0; round < 2; ++round) {
        const auto packed = run_tool(dir, {"-q", "-o", "out", "-pack", "p.raw"});
        EXPECT_EQ(packed.exit_code, 0) << "round " << round << ": " << packed.out;
        EXPECT_EQ(packed.out, "") << "round " << round;
    }
    EXPECT_TRUE(dir.exists("out/p.lz"));
}

// A folder argument makes the files it stands for inputs of the whole run,
// as the options in force there choose them, and only those: a packed file
// may not replace a stage that a later folder unpacks, and the unpacking
// replaces (and keeps) an old ".raw" beside it that is no stage file.
TEST(RunInputs, FolderArgumentsGiveTheFilesTheyStandFor) {
    TempDir dir;
    const std::string old_raw = text(StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    for (const std::string folder : {"f", "g"}) {
        fs::create_directory(dir / folder);
        dir.write(folder + "/s.lz", compress_lz(examples::sample_stage()));
        dir.write(folder + "/s.lz.raw", old_raw);
    }
    const std::string lz = dir.read("f/s.lz");

    const auto later = run_tool(dir, {"-q", "-p", "f/s.lz.raw", "-np", "f"});
    EXPECT_EQ(later.exit_code, 1);
    EXPECT_EQ(later.out, "ERROR: Cannot create f/s.lz: it is an input of this run\n"
                         "ERROR: Cannot create f/s.lz.raw: it is an input of this run\n"
                         "Failed to decompress f/s.lz\nSkipping\n");
    EXPECT_EQ(dir.read("f/s.lz"), lz);
    EXPECT_EQ(dir.read("f/s.lz.raw"), old_raw);

    const auto unpacked = run_tool(dir, {"-q", "g"});
    EXPECT_EQ(unpacked.exit_code, 0) << unpacked.out;
    EXPECT_EQ(unpacked.out, "");
    EXPECT_EQ(dir.read("g/s.lz.raw"), text(examples::sample_stage()));
    EXPECT_EQ(dir.read("g/s.lz.raw~"), old_raw);
}

#ifndef _WIN32
// A folder that cannot be listed fails as one path and the run goes on.
TEST(RunInputs, FolderThatCannotBeReadCountsAsAFailedPath) {
    if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
    TempDir dir;
    dir.write("s.bin", examples::sample_stage());
    fs::create_directory(dir / "locked");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "locked", fs::perms::owner_write | fs::perms::owner_exec);
    for (const bool alone : {true, false}) {
        std::vector<std::string> args{"-q", "locked"};
        if (!alone) args.push_back("s.bin");
        const auto run = test::run_tool_unprivileged(dir, args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "ERROR: Cannot read locked: " + describe_error(EACCES) + "\n");
        EXPECT_EQ(run.err, alone ? "" : "Summary: 1 of 2 files converted, 1 failed\n");
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

void no_temporaries(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

// An output the user may not write is not replaced, even though the folder
// would let the rename through.
TEST(RunInputs, ReadOnlyOutputOfAnotherUserStays) {
    if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
    TempDir dir;
    dir.write("s.bin", examples::sample_stage());
    dir.write("s.bin.xml", std::string("not yours"));
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "s.bin.xml", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto run = test::run_tool_unprivileged(dir, {"-q", "s.bin"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "ERROR: Cannot create s.bin.xml: " + describe_error(EACCES) + "\n");
    EXPECT_EQ(dir.read("s.bin.xml"), "not yours");
    EXPECT_FALSE(dir.exists("s.bin.xml~"));
}

// A file-size limit is a full disk: the write fails with its line, the old
// output stays whole, no temporary is left, and the next argument is handled.
TEST(RunInputs, FileSizeLimitFailsTheOutputAndTheRunGoesOn) {
    TempDir dir;
    std::vector<std::uint8_t> big = examples::sample_stage();
    big.resize(big.size() + (8 << 20));
    dir.write("big.lz", compress_lz(big));
    dir.write("big.lz.raw", std::string("from an earlier run"));
    dir.write("s.bin", examples::sample_stage());
    // 2 MiB in bash's units of 1024 bytes, 1 MiB in the 512 of others.
    const auto run = test::run_tool_limited(dir, {"-q", "big.lz", "s.bin"}, "ulimit -f 2048");
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(run.out, "ERROR: Cannot write big.lz.raw: " + describe_error(EFBIG) + "\n"
                       "Failed to decompress big.lz\nSkipping\n");
    EXPECT_EQ(dir.read("big.lz.raw"), "from an earlier run");
    EXPECT_TRUE(dir.exists("s.bin.xml"));
    no_temporaries(dir.path());
}
#endif

}  // namespace
}  // namespace pellor
