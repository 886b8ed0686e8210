// Output faults, end to end: an output that cannot be created or that fills
// the disk part-way is reported on one "ERROR: " line naming it, the run goes
// on with the next argument, and the exit status is 1. Inputs that are
// damaged but readable still convert; nothing that existed is destroyed by a
// failed unpacking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "example_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "support/case_name.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::error_lines;
using test::run_tool;
using test::TempDir;

enum class Block {
    FOLDER,    // a folder already has the output's name
    DISK_FULL  // the output's name leads to a device that is always full
};

struct FaultCase {
    const char* name;
    std::vector<std::string> flags;
    const char* input;     // written from the example layout below
    bool old_format;       // the old-format example instead of the new one
    bool compressed;       // the input is stored compressed
    const char* blocked;   // the output that cannot be written
    Block block;
    const char* survivor;  // an output of the next argument, written all the same
};

class OutputFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OutputFault, IsReportedOnceAndTheRunGoesOn) {
    const FaultCase& c = GetParam();
#ifdef _WIN32
    if (c.block == Block::DISK_FULL) GTEST_SKIP() << "no always-full device on this platform";
#else
    if (c.block == Block::DISK_FULL && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
#endif
    TempDir dir;
    const std::vector<std::uint8_t> stage = c.old_format ? examples::old_stage() : examples::sample_stage();
    dir.write(c.input, c.compressed ? compress_lz(stage) : stage);
    dir.write("next.bin", examples::sample_stage());
    if (c.block == Block::FOLDER) {
        fs::create_directory(dir / c.blocked);
    } else {
        fs::create_symlink("/dev/full", dir / c.blocked);
    }

    std::vector<std::string> args = c.flags;
    args.push_back(c.input);
    args.push_back("next.bin");
    const auto run = run_tool(dir, args);

    const auto errors = error_lines(run.out);
    ASSERT_EQ(errors.size(), 1u) << run.out;
    EXPECT_NE(errors[0].find(c.blocked), std::string::npos) << errors[0];
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists(c.survivor)) << "the next argument was not converted";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFault,
    ::testing::Values(
        FaultCase{"xml_is_a_folder", {}, "stage.bin", false, false, "stage.bin.xml", Block::FOLDER, "next.bin.xml"},
        FaultCase{"xml_fills_the_disk", {}, "stage.bin", false, false, "stage.bin.xml", Block::DISK_FULL,
                  "next.bin.xml"},
        FaultCase{"obj_fills_the_disk", {"-collision"}, "stage.bin", false, false, "stage.bin.obj",
                  Block::DISK_FULL, "next.bin.obj"},
        FaultCase{"text_config_is_a_folder", {}, "old.bin", true, false, "old.bin.txt", Block::FOLDER,
                  "next.bin.xml"},
        FaultCase{"text_config_fills_the_disk", {}, "old.bin", true, false, "old.bin.txt", Block::DISK_FULL,
                  "next.bin.xml"},
        FaultCase{"animation_file_is_a_folder", {}, "old.bin", true, false, "dooranim.txt", Block::FOLDER,
                  "next.bin.xml"},
        FaultCase{"animation_file_fills_the_disk", {}, "old.bin", true, false, "dooranim.txt", Block::DISK_FULL,
                  "next.bin.xml"},
        FaultCase{"legacy_config_of_new_stage_is_a_folder", {"-legacy"}, "stage.bin", false, false,
                  "stage.bin.txt", Block::FOLDER, "next.bin.txt"},
        FaultCase{"preview_is_a_folder", {"-preview"}, "stage.bin", false, false, "stage.bin.svg", Block::FOLDER,
                  "next.bin.svg"},
        FaultCase{"preview_fills_the_disk", {"-preview"}, "stage.bin", false, false, "stage.bin.svg",
                  Block::DISK_FULL, "next.bin.svg"},
        FaultCase{"raw_fills_the_disk", {}, "stage.lz", false, true, "stage.lz.raw", Block::DISK_FULL,
                  "next.bin.xml"}),
    test::CaseName());

#ifndef _WIN32
TEST(OutputFault, ReadOnlyFolderIsReported) {
    if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
    TempDir dir;
    fs::create_directory(dir / "locked");
    dir.write("locked/stage.bin", examples::sample_stage());
    // Readable and searchable by everyone, writable by no one.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto run = test::run_tool_unprivileged(dir, {"locked/stage.bin"});
    const auto errors = error_lines(run.out);
    ASSERT_EQ(errors.size(), 1u) << run.out;
    EXPECT_NE(errors[0].find("locked/stage.bin.xml"), std::string::npos);
    EXPECT_EQ(run.exit_code, 1);
}
#endif

TEST(InputFault, TruncatedCompressedFileLeavesAnEarlierUnpackingAlone) {
    TempDir dir;
    std::vector<std::uint8_t> packed = compress_lz(examples::sample_stage());
    packed.resize(packed.size() / 2);
    dir.write("stage.lz", packed);
    dir.write("stage.lz.raw", std::string("kept from an earlier run"));
    const auto run = run_tool(dir, {"stage.lz"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(error_lines(run.out).size(), 1u) << run.out;
    EXPECT_NE(run.out.find("truncated"), std::string::npos);
    EXPECT_EQ(dir.read("stage.lz.raw"), "kept from an earlier run");
    EXPECT_FALSE(dir.exists("stage.lz.raw.xml"));
}

TEST(InputFault, DamagedButReadableStageStillConverts) {
    TempDir dir;
    std::vector<std::uint8_t> stage = examples::sample_stage();
    // The item-group count (big-endian at 0x08) claims far more groups than
    // the file holds.
    stage[0x08] = 0x7F;
    dir.write("stage.bin", stage);
    const auto run = run_tool(dir, {"-collision", "stage.bin"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("WARNING: stage.bin: "), std::string::npos) << run.out;
    EXPECT_TRUE(error_lines(run.out).empty()) << run.out;
    // Bounded by the file: a few item groups' worth of XML, not gigabytes.
    EXPECT_LT(fs::file_size(dir / "stage.bin.xml"), 64u * stage.size());
}

}  // namespace
}  // namespace pellor
