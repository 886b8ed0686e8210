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

#include "cli/cli.h"
#include "example_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/faulty_outputs.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::error_lines;
using test::run_tool;
using test::TempDir;

struct FaultCase {
    const char* name;
    std::vector<std::string> flags;
    const char* input;     // written from the example layout below
    bool old_format;       // the old-format example instead of the new one
    bool compressed;       // the input is stored compressed
    const char* blocked;   // the output whose name a folder holds
    const char* survivor;  // an output of the next argument, written all the same
};

class OutputFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OutputFault, IsReportedOnceAndTheRunGoesOn) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const std::vector<std::uint8_t> stage = c.old_format ? examples::old_stage() : examples::sample_stage();
    dir.write(c.input, c.compressed ? compress_lz(stage) : stage);
    dir.write("next.bin", examples::sample_stage());
    fs::create_directory(dir / c.blocked);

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
        FaultCase{"xml_is_a_folder", {}, "stage.bin", false, false, "stage.bin.xml", "next.bin.xml"},
        FaultCase{"text_config_is_a_folder", {}, "old.bin", true, false, "old.bin.txt", "next.bin.xml"},
        FaultCase{"animation_file_is_a_folder", {}, "old.bin", true, false, "dooranim.txt", "next.bin.xml"},
        FaultCase{"legacy_config_of_new_stage_is_a_folder", {"-legacy"}, "stage.bin", false, false,
                  "stage.bin.txt", "next.bin.txt"},
        FaultCase{"preview_is_a_folder", {"-preview"}, "stage.bin", false, false, "stage.bin.svg", "next.bin.svg"},
        FaultCase{"raw_is_a_folder", {}, "stage.lz", false, true, "stage.lz.raw", "next.bin.xml"}),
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

// ---------------------------------------------------------------------------
// Every kind of output, failing in each way an output fails: the error line
// is the one the fault has always given, the path fails, the file that had
// the output's name before the run keeps its bytes, no temporary is left,
// and the next argument is converted.

struct OutputKind {
    const char* name;
    ConvertOptions options;
    const char* input;
    enum { NEW_STAGE, OLD_STAGE, COMPRESSED } content;
    const char* output;  // the output that fails
};

ConvertOptions with(bool ConvertOptions::*flag) {
    ConvertOptions options;
    options.*flag = true;
    return options;
}

const OutputKind OUTPUT_KINDS[] = {
    {"raw", {}, "s.lz", OutputKind::COMPRESSED, "s.lz.raw"},
    {"xml", {}, "s.bin", OutputKind::NEW_STAGE, "s.bin.xml"},
    {"xml_of_the_raw", {}, "s.lz", OutputKind::COMPRESSED, "s.lz.raw.xml"},
    {"obj", with(&ConvertOptions::export_collision), "s.bin", OutputKind::NEW_STAGE, "s.bin.obj"},
    {"svg", with(&ConvertOptions::preview), "s.bin", OutputKind::NEW_STAGE, "s.bin.svg"},
    {"text_config", {}, "old.bin", OutputKind::OLD_STAGE, "old.bin.txt"},
    {"animation_file", {}, "old.bin", OutputKind::OLD_STAGE, "dooranim.txt"},
    {"lz", with(&ConvertOptions::pack), "s.lz.raw", OutputKind::NEW_STAGE, "s.lz"},
};

enum class Fault { WRITE_ERROR, OUT_OF_MEMORY, TOO_LONG, OUTPUT_BOUND };

struct FaultRow {
    OutputKind kind;
    Fault fault;
};

class EveryOutputFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(EveryOutputFault, LeavesTheOldFileAndNoTemporary) {
    const auto& [kind, fault] = GetParam();
    TempDir dir;
    const std::vector<std::uint8_t> stage =
        kind.content == OutputKind::OLD_STAGE ? examples::old_stage() : examples::sample_stage();
    dir.write(kind.input, kind.content == OutputKind::COMPRESSED ? compress_lz(stage) : stage);
    dir.write(kind.output, std::string("kept from an earlier run"));
    dir.write("next.bin", examples::sample_stage());
    const std::string base = test::path_text(dir.path()) + "/";
    const std::string input = base + kind.input;
    const std::string output = base + kind.output;

    constexpr std::uint64_t LIMIT = 4096;
    test::FaultyOpener outputs;
    outputs.keep = test::FaultyOpener::Keep::FILES;
    std::string expected;
    switch (fault) {
    case Fault::WRITE_ERROR:
        outputs.faults = {test::OutputFault::full_after(kind.output, 0, ENOSPC)};
        expected = "ERROR: Cannot write " + output + ": " + describe_error(ENOSPC);
        break;
    case Fault::OUT_OF_MEMORY:
        outputs.faults = {test::OutputFault::out_of_memory_at_write(kind.output, 1)};
        expected = "ERROR: Out of memory converting " + input;
        break;
    case Fault::TOO_LONG:
        outputs.faults = {test::OutputFault::too_long_at_write(kind.output, 1)};
        expected = "ERROR: Out of memory converting " + input;
        break;
    case Fault::OUTPUT_BOUND:
        outputs.faults = {test::OutputFault::limit_at_first_write(kind.output, LIMIT)};
        expected = "ERROR: Cannot write " + output + ": the outputs of " + input + " would exceed " +
                   std::to_string(LIMIT) + " bytes";
        break;
    }
    // Every output in the test's folder, the animation files too.
    ConvertOptions options = kind.options;
    options.output_folder = test::path_text(dir.path());
    test::CapturedDiagnostics captured;
    EXPECT_FALSE(convert_path(input, options, outputs, captured.diag));
    EXPECT_EQ(error_lines(captured.out()), std::vector<std::string>{expected}) << captured.out();
    EXPECT_EQ(dir.read(kind.output), "kept from an earlier run");
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;

    ConvertOptions next;
    next.output_folder = options.output_folder;
    EXPECT_TRUE(convert_path(base + "next.bin", next, outputs, captured.diag)) << captured.out();
    EXPECT_TRUE(dir.exists("next.bin.xml"));
}

std::vector<FaultRow> every_output_fault() {
    std::vector<FaultRow> rows;
    for (const OutputKind& kind : OUTPUT_KINDS) {
        for (const Fault fault : {Fault::WRITE_ERROR, Fault::OUT_OF_MEMORY, Fault::TOO_LONG, Fault::OUTPUT_BOUND}) {
            rows.push_back({kind, fault});
        }
    }
    return rows;
}

std::string fault_row_name(const ::testing::TestParamInfo<FaultRow>& info) {
    static constexpr const char* FAULT_NAMES[] = {"write_error", "out_of_memory", "too_long", "output_bound"};
    return std::string(info.param.kind.name) + "_" + FAULT_NAMES[static_cast<int>(info.param.fault)];
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryOutputFault, ::testing::ValuesIn(every_output_fault()), fault_row_name);

}  // namespace
}  // namespace pellor
