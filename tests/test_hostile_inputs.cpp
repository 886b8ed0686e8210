// Inputs and paths that a stranger's download or a careless drag and drop
// brings: folders, unreadable and endless files, outputs that lead back to
// the input, stages crafted so that the work or the output explodes, outputs
// that fail part-way, and a standard output that cannot be written. Each ends
// the argument it belongs to with one "ERROR: " line; the run goes on with
// the next argument.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "collision_builder.h"
#include "example_stages.h"
#include "hostile_stages.h"
#include "lz/lz.h"
#include "output/output.h"
#include "platform/platform.h"
#include "support/build_run.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/faulty_outputs.h"
#include "support/no_progress.h"
#include "support/sanitizers.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::error_lines;
using test::run_tool;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string skipped(const std::string& path) { return "Failed to decompress " + path + "\nSkipping\n"; }

// ---------------------------------------------------------------------------
// Inputs that cannot be read.

TEST(HostileInput, FolderAmongTheArgumentsFailsAloneAndTheRunGoesOn) {
    TempDir dir;
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    dir.write("b.lz", compress_lz(examples::sample_stage()));
    fs::create_directory(dir / "stages");
    const auto run = run_tool(dir, {"a.lz", "stages", "b.lz"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("a.lz.raw.xml"));
    EXPECT_TRUE(dir.exists("b.lz.raw.xml")) << "the argument after the folder was not converted";
    EXPECT_EQ(error_lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.err, "Summary: 2 of 3 files converted, 1 failed\n");
}

// A folder that reaches the pipeline itself (the command line gives folder
// arguments a meaning of their own) is an input that cannot be read.
TEST(HostileInput, FolderReadAsAStageIsReportedWithTheSystemsReason) {
    TempDir dir;
    fs::create_directory(dir / "d.bin");
    fs::create_directory(dir / "stageslz");
    const std::string base = test::path_text(dir.path()) + "/";
    for (const std::string name : {"d.bin", "stageslz"}) {
        test::CapturedDiagnostics captured;
        MemoryOutputOpener outputs;
        EXPECT_FALSE(convert_path(base + name, ConvertOptions{}, outputs, captured.diag));
        const std::string out = captured.out();
        const std::string line = "ERROR: Cannot read " + base + name + ": ";
        const std::size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find("Unknown Game Marker"), std::string::npos) << out;
#ifndef _WIN32
        EXPECT_EQ(out.substr(at + line.size()), describe_error(EISDIR) + (name == "d.bin" ? "\n" : "\n" + skipped(base + name)));
#endif
        EXPECT_TRUE(outputs.files.empty());
    }
}

struct UnreadableCase {
    const char* name;
    const char* arg;
    enum { MISSING, BELOW_A_FILE, NO_PERMISSION } kind;
    const char* expected_out;  // "<reason>" stands for the system's description
    const char* expected_err;
};

class UnreadableInput : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, IsReportedWithTheSystemsReason) {
    const UnreadableCase& c = GetParam();
    TempDir dir;
    std::string reason;
    [[maybe_unused]] bool unprivileged = false;
    switch (c.kind) {
    case UnreadableCase::MISSING:
    case UnreadableCase::BELOW_A_FILE:
        reason = test::missing_file_description();
        dir.write("file.bin", examples::sample_stage());
        break;
    case UnreadableCase::NO_PERMISSION:
#ifdef _WIN32
        GTEST_SKIP() << "no permission bits here";
#else
        if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
        dir.write(c.arg, examples::sample_stage());
        fs::permissions(dir / c.arg, fs::perms::none);
        reason = describe_error(EACCES);
        unprivileged = true;
#endif
        break;
    }
    auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find("<reason>")) != std::string::npos;) text.replace(at, 8, reason);
        return text;
    };
#ifdef _WIN32
    const auto run = run_tool(dir, {c.arg});
#else
    const auto run = unprivileged ? test::run_tool_unprivileged(dir, {c.arg}) : run_tool(dir, {c.arg});
#endif
    EXPECT_EQ(run.out, expand(c.expected_out));
    EXPECT_EQ(run.err, expand(c.expected_err));
    EXPECT_EQ(run.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadableInput,
    ::testing::Values(
        UnreadableCase{"missing_compressed", "x.lz", UnreadableCase::MISSING,
                       "Decompressing\nERROR: File not found: x.lz\nFailed to decompress x.lz\nSkipping\n", ""},
        UnreadableCase{"compressed_below_a_file", "file.bin/x.lz", UnreadableCase::BELOW_A_FILE,
                       "Decompressing\nERROR: File not found: file.bin/x.lz\nFailed to decompress file.bin/x.lz\n"
                       "Skipping\n",
                       ""},
        UnreadableCase{"compressed_without_permission", "x.lz", UnreadableCase::NO_PERMISSION,
                       "Decompressing\nERROR: Cannot read x.lz: <reason>\nFailed to decompress x.lz\nSkipping\n", ""},
        UnreadableCase{"missing_stage", "x.bin", UnreadableCase::MISSING, "ERROR: Cannot read x.bin: <reason>\n",
                       "Failed to check game version: <reason>\n"},
        UnreadableCase{"stage_without_permission", "x.bin", UnreadableCase::NO_PERMISSION,
                       "ERROR: Cannot read x.bin: <reason>\n", "Failed to check game version: <reason>\n"}),
    test::CaseName());

// ---------------------------------------------------------------------------
// Inputs beyond what 32-bit stage offsets can address.

#ifndef _WIN32
TEST(HostileInput, FileLargerThanFourGigabytesIsRefusedUnread) {
    TempDir dir;
    for (const char* name : {"huge.bin", "huge.lz"}) {
        // Sparse: it takes no room on the disk.
        { std::ofstream create(dir / name); }
        fs::resize_file(dir / name, std::uintmax_t{1} << 32);
    }
    dir.write("next.bin", examples::sample_stage());
    const auto run = run_tool(dir, {"huge.bin", "huge.lz", "next.bin"});
    const std::string expected = "ERROR: huge.bin is larger than 4294967295 bytes\n"
                                 "Decompressing\nERROR: huge.lz is larger than 4294967295 bytes\n" +
                                 skipped("huge.lz");
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
    EXPECT_EQ(run.err, "Summary: 1 of 3 files converted, 2 failed\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("next.bin.xml"));
    EXPECT_FALSE(dir.exists("huge.lz.raw"));
}

TEST(HostileInput, EndlessStreamStopsAtTheSizeBound) {
    // Reading to the bound takes 4 GiB; with less memory than that the
    // argument fails for want of memory, still without an abort.
    std::vector<std::uint8_t> bytes;
    int error_code = 0;
    EXPECT_EQ(read_whole_file("/dev/zero", bytes, error_code, 1u << 20), ReadStatus::TOO_LARGE);
    EXPECT_LE(bytes.capacity(), std::size_t{1} << 21);
}

TEST(HostileInput, EndlessStreamUnderAMemoryLimitFailsAloneAndTheRunGoesOn) {
#ifdef PELLOR_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    TempDir dir;
    dir.write("next.bin", examples::sample_stage());
    // 1 GiB of address space: far below the size bound.
    const auto run = test::run_tool_limited(dir, {"/dev/zero", "next.bin"}, "ulimit -v 1048576");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "ERROR: Out of memory converting /dev/zero\n") << run.out;
    EXPECT_EQ(error_lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("next.bin.xml"));
}
#endif

TEST(HostileInput, UnpackingBeyondTheSizeBoundIsRefused) {
    const Bytes packed = compress_lz(Bytes(100000, 7));
    std::vector<std::uint8_t> out;
    test::NoProgress progress;
    EXPECT_EQ(decode_lz(packed, out, progress, nullptr, 99999), LzResult::TOO_LARGE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode_lz(packed, out, progress, nullptr, 100000), LzResult::DECODED);
    EXPECT_EQ(out, Bytes(100000, 7));
}

// ---------------------------------------------------------------------------
// Outputs that are the input under another name.

struct SameFileCase {
    const char* name;
    std::vector<std::string> flags;
    const char* input;
    const char* link;
    const char* target;  // what the link leads to
    bool hard;
    const char* refused;  // the output named on the error line
};

class OutputIsTheInput : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(OutputIsTheInput, IsRefusedAndTheInputKept) {
    const SameFileCase& c = GetParam();
    TempDir dir;
    const Bytes stage = examples::sample_stage();
    const Bytes input = std::string(c.input).ends_with("lz") ? compress_lz(stage) : stage;
    dir.write(c.input, input);
    std::error_code failed;
    if (c.hard) {
        fs::create_hard_link(dir / c.target, dir / c.link, failed);
    } else {
        fs::create_symlink(c.target, dir / c.link, failed);
    }
    if (failed) GTEST_SKIP() << "no links here: " << failed.message();

    std::vector<std::string> args = c.flags;
    args.push_back(c.input);
    const auto run = run_tool(dir, args);
    const auto errors = error_lines(run.out);
    ASSERT_EQ(errors.size(), 1u) << run.out;
    EXPECT_EQ(errors[0], std::string("ERROR: Cannot create ") + c.refused + ": it is the file being converted");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.read(c.input), as_text(input));
    if (std::string(c.target).ends_with(".raw")) {
        EXPECT_EQ(dir.read(c.target), as_text(stage));
    }
    if (std::string(c.refused).ends_with(".raw")) {
        EXPECT_TRUE(run.out.ends_with(skipped(c.input))) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, OutputIsTheInput,
    ::testing::Values(
        SameFileCase{"raw_links_to_the_compressed_file", {}, "s.lz", "s.lz.raw", "s.lz", false, "s.lz.raw"},
        SameFileCase{"raw_is_a_hard_link_to_it", {}, "s.lz", "s.lz.raw", "s.lz", true, "s.lz.raw"},
        SameFileCase{"xml_links_to_the_stage", {}, "s.bin", "s.bin.xml", "s.bin", false, "s.bin.xml"},
        SameFileCase{"xml_is_a_hard_link_to_it", {}, "s.bin", "s.bin.xml", "s.bin", true, "s.bin.xml"},
        SameFileCase{"xml_of_the_raw_links_to_the_raw", {}, "s.lz", "s.lz.raw.xml", "s.lz.raw", false,
                     "s.lz.raw.xml"},
        SameFileCase{"xml_of_the_raw_links_to_the_compressed_file", {}, "s.lz", "s.lz.raw.xml", "s.lz", false,
                     "s.lz.raw.xml"},
        SameFileCase{"obj_links_to_the_stage", {"-collision"}, "s.bin", "s.bin.obj", "s.bin", false, "s.bin.obj"},
        SameFileCase{"text_config_links_to_the_stage", {"-legacy"}, "s.bin", "s.bin.txt", "s.bin", false,
                     "s.bin.txt"}),
    test::CaseName());

// ---------------------------------------------------------------------------
// Stages crafted so that the output or the work grows with the square of
// their size. The CPU limits only keep a regression from hanging the suite:
// the converted runs take a small fraction of them.

#ifndef _WIN32
TEST(HostileInput, SharedObjectListsStopAtTheOutputBound) {
    // About 36 bytes of XML per byte of the list region per item group: some
    // 10^11 bytes unbounded. Dropped as it comes, so only the bound is tested.
    TempDir dir;
    dir.write("lists.bin", hostile::shared_object_lists(1 << 20));
    const std::string base = test::path_text(dir.path()) + "/";
    test::FaultyOpener outputs;
    outputs.keep = test::FaultyOpener::Keep::NOTHING;
    test::CapturedDiagnostics captured;
    EXPECT_FALSE(convert_path(base + "lists.bin", ConvertOptions{}, outputs, captured.diag));
    EXPECT_EQ(error_lines(captured.out()),
              std::vector<std::string>{"ERROR: Cannot write " + base + "lists.bin.xml: the outputs of " + base +
                                       "lists.bin would exceed 1073741824 bytes"});
}

// The item groups' shared lists are cut at the end of the file, with
// warnings along the way. Once the XML cannot be written, the walk that feeds
// it alone stops there: the warnings after the first block are not reached. With the collision export the walk feeds the OBJ too and goes
// on to the end.
TEST(HostileInput, WalkThatFeedsOnlyAFailedXmlStops) {
    const Bytes stage = hostile::shared_object_lists(16 << 10);
    std::size_t warnings[2] = {};
    for (const bool collision : {false, true}) {
        test::FaultyOpener outputs({test::OutputFault::full_after(".xml", 0, ENOSPC)});
        outputs.keep = test::FaultyOpener::Keep::NOTHING;
        ConvertOptions options;
        options.export_collision = collision;
        const StageFile file{"lists.bin", stage, "lists.bin"};
        test::CapturedDiagnostics captured;
        EXPECT_FALSE(convert_stage(file, options, outputs, captured.diag));
        EXPECT_EQ(error_lines(captured.out()),
                  std::vector<std::string>{"ERROR: Cannot write lists.bin.xml: " + describe_error(ENOSPC)});
        const std::string out = captured.out();
        for (std::size_t at = out.find("WARNING: "); at != std::string::npos; at = out.find("WARNING: ", at + 1)) {
            ++warnings[collision ? 1 : 0];
        }
    }
    EXPECT_GT(warnings[1], 0u);
    EXPECT_LT(warnings[0], warnings[1]);
}

// A stage converted after one that failed, with the same messages, is judged
// on its own outputs.
TEST(HostileInput, StageAfterAFailedOneConvertsAfresh) {
    test::FaultyOpener failing({test::OutputFault::full_after(".xml", 0, ENOSPC)});
    failing.keep = test::FaultyOpener::Keep::NOTHING;
    MemoryOutputOpener outputs;
    test::CapturedDiagnostics captured;
    EXPECT_FALSE(convert_stage({"a.bin", examples::sample_stage(), "a.bin"}, ConvertOptions{}, failing, captured.diag));
    EXPECT_TRUE(convert_stage({"b.bin", examples::sample_stage(), "b.bin"}, ConvertOptions{}, outputs, captured.diag))
        << captured.out();
    EXPECT_TRUE(outputs.files.contains("b.bin.xml"));
}

TEST(HostileInput, SharedCellTablesAreReadOncePerFile) {
    TempDir dir;
    // 3500 item groups over one table of 2 million empty cells.
    dir.write("cells.bin", hostile::shared_cell_tables(16 << 20));
    // About 6 s of CPU in a debug build; an optimised build that read the
    // table once per item group took a minute.
    const auto run = test::run_tool_limited(dir, {"-collision", "cells.bin"}, "ulimit -t 30");
    EXPECT_EQ(run.exit_code, 0) << run.out.substr(0, 2000);
    EXPECT_TRUE(error_lines(run.out).empty());
    EXPECT_NE(run.out.find("WARNING: cells.bin: collision cells cut at the end of the file after "), std::string::npos);
    EXPECT_TRUE(dir.exists("cells.bin.xml"));
    EXPECT_FALSE(dir.exists("cells.bin.obj"));
}
#endif

// In process, with a lower floor for the bound, so that the files are small.
TEST(OutputBound, CountsEveryOutputOfTheArgumentAndRemovesTheOneThatCrossesIt) {
    TempDir dir;
    const Bytes stage = hostile::shared_object_lists(64 << 10);
    dir.write("l.lz", compress_lz(stage));
    dir.write("next.bin", examples::sample_stage());
    const std::string base = test::path_text(dir.path()) + "/";

    test::CapturedDiagnostics captured;
    FileOutputOpener outputs;
    ConvertOptions options;
    options.output_floor = 1 << 20;
    EXPECT_FALSE(convert_path(base + "l.lz", options, outputs, captured.diag));
    EXPECT_TRUE(convert_path(base + "next.bin", options, outputs, captured.diag));

    // 64 times the unpacked stage.
    const std::uint64_t limit = 64 * std::uint64_t{stage.size()};
    const auto errors = error_lines(captured.out());
    ASSERT_EQ(errors.size(), 1u) << captured.out();
    EXPECT_EQ(errors[0], "ERROR: Cannot write " + base + "l.lz.raw.xml: the outputs of " + base + "l.lz would exceed " +
                             std::to_string(limit) + " bytes");
    EXPECT_EQ(dir.read("l.lz.raw"), as_text(stage)) << "the complete output stays";
    EXPECT_FALSE(dir.exists("l.lz.raw.xml"));
    EXPECT_TRUE(dir.exists("next.bin.xml"));
}

// Real stages give a few bytes of output per byte: with a floor of one byte
// the bound is 64 times the stage's size alone, which lets each of them
// through, whether it is converted, unpacked first or packed; and so does a
// config built without a base, on 64 times its size.
TEST(OutputBound, SixtyFourTimesTheStageLetsRealStagesThrough) {
    struct Row {
        const char* input;
        bool compressed;
        bool pack;
        std::vector<std::string> outputs;
        const char* config = nullptr;  // the input, built, instead of the example
    };
    for (const Row& row : {Row{"s.bin", false, false, {"s.bin.xml"}},
                           Row{"s.lz", true, false, {"s.lz.raw", "s.lz.raw.xml"}},
                           Row{"s.bin", false, true, {"s.bin.lz"}},
                           Row{"s.xml", false, false, {"s.lz"},
                               "<pellorStage version=\"1.0.0\"><falloutPlane y=\"-10\"/></pellorStage>"}}) {
        TempDir dir;
        const Bytes stage = examples::sample_stage();
        if (row.config != nullptr) {
            dir.write(row.input, std::string(row.config));
        } else {
            dir.write(row.input, row.compressed ? compress_lz(stage) : stage);
        }
        const std::string base = test::path_text(dir.path()) + "/";
        test::CapturedDiagnostics captured;
        MemoryOutputOpener outputs;
        ConvertOptions options;
        options.output_floor = 1;
        options.pack = row.pack;
        options.build = row.config != nullptr;
        EXPECT_TRUE(convert_path(base + row.input, options, outputs, captured.diag)) << captured.out();
        for (const std::string& name : row.outputs) EXPECT_EQ(outputs.files.count(base + name), 1u) << name;
    }
}

// A stage built on a base may pass the base by what the outputs may hold,
// not be held to that alone: a base of a megabyte whose tail the config
// leaves alone builds from a config of a few kilobytes that adds a banana.
TEST(OutputBound, StageBuiltOnABaseMayBeAsLargeAsTheBase) {
    Bytes base = examples::sample_stage();
    base.resize(base.size() + (1 << 20), 0);
    std::string config = test::config_of(base);
    const std::size_t banana = config.find("<banana >");
    ASSERT_NE(banana, std::string::npos);
    const std::size_t end = config.find("</banana>", banana) + 9;
    config.insert(end, config.substr(banana, end - banana));
    ASSERT_LT(64 * config.size(), base.size());
    TempDir dir;
    dir.write("s.lz.raw", base);
    dir.write("s.lz.raw.xml", config);
    ConvertOptions options;
    options.build = true;
    options.output_floor = 1;
    FileOutputOpener outputs;
    test::CapturedDiagnostics captured;
    EXPECT_TRUE(convert_path(test::path_text(dir / "s.lz.raw.xml"), options, outputs, captured.diag)) << captured.out();
    EXPECT_TRUE(dir.exists("s.lz"));
}

// A compressed file that unpacks past the bound (lowered here from 4294967295
// bytes) is refused where the bound is crossed: what was unpacked of it is
// dropped, and the ".raw" of an earlier run stays.
TEST(OutputBound, UnpackingPastTheBoundLeavesTheOldRaw) {
    TempDir dir;
    dir.write("s.lz", compress_lz(examples::sample_stage()));
    dir.write("s.lz.raw", std::string("from an earlier run"));
    const std::string base = test::path_text(dir.path()) + "/";
    test::CapturedDiagnostics captured;
    FileOutputOpener outputs;
    ConvertOptions options;
    options.unpacked_limit = 1000;
    options.quiet = true;
    EXPECT_FALSE(convert_path(base + "s.lz", options, outputs, captured.diag));
    EXPECT_EQ(captured.out(), "ERROR: " + base + "s.lz unpacks to more than 1000 bytes\nFailed to decompress " + base +
                                  "s.lz\nSkipping\n");
    EXPECT_EQ(dir.read("s.lz.raw"), "from an earlier run");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"s.lz", "s.lz.raw"}));
}

// ---------------------------------------------------------------------------
// Outputs that fail part-way.

#ifndef _WIN32
struct PartialCase {
    const char* name;
    std::vector<std::string> flags;
    const char* input;
    Bytes (*stage)();
    const char* failing;
    std::vector<std::string> kept;  // outputs that are complete
};

Bytes big_xml_stage() { return hostile::shared_object_lists(16 << 10); }

Bytes big_obj_stage() {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    std::vector<TriangleFields> triangles(2000);
    for (std::size_t i = 0; i < triangles.size(); ++i) triangles[i].vertex1 = {static_cast<float>(i), 1, 2};
    const std::uint32_t records = add_triangles(b, triangles);
    const std::uint32_t cells = add_cells(b, {{1999}});
    add_item_groups(b, {GridFields{records, cells, 1, 1}});
    return b.bytes();
}

class PartialOutput : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialOutput, IsRemovedAfterItsErrorLine) {
    const PartialCase& c = GetParam();
    TempDir dir;
    const Bytes stage = c.stage();
    const bool compressed = std::string(c.input).ends_with("lz");
    dir.write(c.input, compressed ? compress_lz(stage) : stage);
    std::vector<std::string> args = c.flags;
    args.push_back(c.input);
    // Files of at most 128 KiB for the tool (a full disk, in effect); the
    // signal that a larger write raises is ignored, so the write fails.
    const auto run = test::run_tool_limited(dir, args, "trap '' XFSZ && ulimit -f 256");
    const auto errors = error_lines(run.out);
    ASSERT_EQ(errors.size(), 1u) << run.out;
    EXPECT_EQ(errors[0], "ERROR: Cannot write " + std::string(c.failing) + ": " + describe_error(EFBIG));
    EXPECT_FALSE(dir.exists(c.failing));
    for (const std::string& name : c.kept) EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(run.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PartialOutput,
    ::testing::Values(PartialCase{"xml", {}, "big.bin", big_xml_stage, "big.bin.xml", {}},
                      PartialCase{"raw", {}, "big.lz", [] { return hostile::shared_cell_tables(1 << 20); },
                                  "big.lz.raw", {}},
                      PartialCase{"obj", {"-collision"}, "big.bin", big_obj_stage, "big.bin.obj", {"big.bin.xml"}}),
    test::CaseName());

#endif

TEST(PartialOutput, FailureWhenClosedFailsThePath) {
    struct Row {
        const char* input;
        bool collision;
        const char* failing;
    };
    for (const Row& row : {Row{"s.lz", false, "s.lz.raw"}, Row{"s.bin", false, "s.bin.xml"},
                           Row{"s.bin", true, "s.bin.obj"}}) {
        TempDir dir;
        const Bytes stage = examples::sample_stage();
        dir.write(row.input, std::string(row.input).ends_with("lz") ? compress_lz(stage) : stage);
        const std::string base = test::path_text(dir.path()) + "/";
        test::CapturedDiagnostics captured;
        // Every byte accepted, and a failure when the output is released, as
        // a file whose last blocks cannot be written back does at fclose.
        test::FaultyOpener outputs({test::OutputFault::fail_on_close(row.failing)});
        ConvertOptions options;
        options.export_collision = row.collision;
        EXPECT_FALSE(convert_path(base + row.input, options, outputs, captured.diag)) << row.failing;
        EXPECT_EQ(error_lines(captured.out()),
                  std::vector<std::string>{"ERROR: Cannot write " + base + row.failing + ": " + describe_error(EIO)});
    }
}

// ---------------------------------------------------------------------------
// Memory and standard output.

TEST(HostileInput, OutOfMemoryFailsOneArgumentAndTheRunGoesOn) {
    TempDir dir;
    dir.write("a.bin", examples::sample_stage());
    dir.write("b.bin", examples::sample_stage());
    const std::string base = test::path_text(dir.path()) + "/";
    test::CapturedDiagnostics captured;
    test::FaultyOpener outputs({test::OutputFault::out_of_memory_on_create("")});
    EXPECT_EQ(pellor::run_tool({base + "a.bin", base + "b.bin"}, outputs, captured.diag), EXIT_SOME_FAILED);
    EXPECT_EQ(error_lines(captured.out()), std::vector<std::string>{"ERROR: Out of memory converting " + base + "a.bin"});
    EXPECT_EQ(outputs.memory.files.count(base + "b.bin.xml"), 1u);
}

#ifndef _WIN32
TEST(HostileInput, StandardOutputThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    // Unpacking prints its progress.
    dir.write("stage.lz", compress_lz(examples::sample_stage()));
    const auto run = test::run_tool_limited(dir, {"stage.lz"}, "", "/dev/full");
    EXPECT_EQ(run.err, "Pellor_LZ_Tool: cannot write standard output: " + describe_error(ENOSPC) + "\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("stage.lz.raw.xml")) << "the arguments are still converted";
}
#endif

}  // namespace
}  // namespace pellor
