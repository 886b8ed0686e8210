// Compressed stage files through the tool: unpacking, its messages and
// failures, and that a compressed file converts exactly like its original.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "example_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "support/captured_output.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::run_tool;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string failed(const std::string& path) { return "Failed to decompress " + path + "\nSkipping\n"; }

// The sample stage followed by 1.5 MiB of noise and 1 MiB of one repeated
// record: over 1 MiB packed, so the tool maps the file, and unpacked in many
// pieces, so the ".raw" is written while the rest is decoded.
Bytes large_stage() {
    Bytes stage = examples::sample_stage();
    std::mt19937 random(17);
    for (std::size_t i = 0; i < (std::size_t{3} << 19); ++i) stage.push_back(static_cast<std::uint8_t>(random()));
    for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) stage.push_back(static_cast<std::uint8_t>(i % 48));
    return stage;
}

TEST(LzTool, LargeCompressedStageUnpacksExactlyWhileItIsDecoded) {
    const Bytes original = large_stage();
    const Bytes packed = compress_lz(original);
    ASSERT_GT(packed.size(), std::size_t{1} << 20);
    TempDir plain;
    plain.write("stage.lz.raw", original);
    const auto expected = run_tool(plain, {"stage.lz.raw"});
    TempDir dir;
    dir.write("stage.lz", packed);
    const auto run = run_tool(dir, {"stage.lz"});

    EXPECT_TRUE(dir.read("stage.lz.raw") == as_text(original));
    EXPECT_EQ(dir.read("stage.lz.raw.xml"), plain.read("stage.lz.raw.xml"));
    std::string progress;
    for (int percent = 0; percent < 100; percent += 10) progress += std::to_string(percent) + "% Completed\n";
    EXPECT_EQ(run.out, "Decompressing\nDecompressing stage.lz\nFILESIZE: " + std::to_string(packed.size() - 4) +
                           "\n" + progress + "Finished Decompressing stage.lz\n" + expected.out);
    EXPECT_EQ(run.exit_code, 0);
}

// A destination that keeps the pieces given to write_lasting where they are
// and copies them only when told to settle (or at the end), as a writer on a
// thread of its own may.
class HeldPieces : public OutputBackend {
public:
    explicit HeldPieces(std::string& out) : out_(out) {}
    bool write(const char* data, std::size_t size) override {
        settle();
        out_.append(data, size);
        return true;
    }
    bool write_lasting(const char* data, std::size_t size) override {
        held_.emplace_back(data, size);
        return true;
    }
    bool settle() override {
        for (const auto& [data, size] : held_) out_.append(data, size);
        held_.clear();
        return true;
    }
    bool flush() override { return settle(); }
    bool finish() override { return settle(); }

private:
    std::string& out_;
    std::vector<std::pair<const char*, std::size_t>> held_;
};

class HeldPiecesOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode, int&) override {
        return std::make_unique<OutputSink>(std::make_unique<HeldPieces>(files[path]));
    }
    std::map<std::string, std::string> files;
};

// A header whose size hint is 1 byte makes the decoder move its buffer again
// and again while pieces of it are still held: each move waits until they
// are written.
TEST(LzTool, PiecesAreWrittenBeforeTheUnpackedBufferMoves) {
    const Bytes original = large_stage();
    Bytes packed = compress_lz(original);
    packed[4] = 1;
    packed[5] = packed[6] = packed[7] = 0;
    TempDir dir;
    dir.write("stage.lz", packed);
    HeldPiecesOpener outputs;
    test::CapturedDiagnostics captured;
    Bytes unpacked;
    const std::string path = test::path_text(dir / "stage.lz");
    ASSERT_TRUE(decompress_lz(path, path + ".raw", outputs, unpacked, captured.diag)) << captured.out();
    EXPECT_TRUE(outputs.files[path + ".raw"] == as_text(original));
}

TEST(LzTool, CompressedStageConvertsLikeItsOriginal) {
    // The original is named like the unpacked file, so both runs must leave
    // the same files with the same names and bytes.
    for (const auto& example : examples::EXAMPLES) {
        for (const char* mode : {"-collision", "-legacy"}) {
            const Bytes original = example.layout();
            const Bytes packed = compress_lz(original);
            TempDir plain;
            plain.write("stage.lz.raw", original);
            const auto expected = run_tool(plain, {mode, "stage.lz.raw"});
            TempDir packed_dir;
            packed_dir.write("stage.lz", packed);
            const auto run = run_tool(packed_dir, {mode, "stage.lz"});
            const std::string what = std::string(example.file_name) + " " + mode;

            EXPECT_EQ(run.exit_code, expected.exit_code) << what;
            EXPECT_EQ(run.err, expected.err) << what;
            const std::string head = "Decompressing\nDecompressing stage.lz\nFILESIZE: " +
                                     std::to_string(packed.size() - 4) + "\n";
            const std::string tail = "Finished Decompressing stage.lz\n" + expected.out;
            ASSERT_GE(run.out.size(), head.size() + tail.size()) << what << "\n" << run.out;
            EXPECT_EQ(run.out.substr(0, head.size()), head) << what;
            EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << what;

            std::vector<std::string> names = packed_dir.entries();
            std::erase(names, "stage.lz");
            EXPECT_EQ(names, plain.entries()) << what;
            for (const std::string& name : plain.entries()) {
                EXPECT_TRUE(packed_dir.read(name) == plain.read(name)) << what << ": " << name << " differs";
            }
        }
    }
}

TEST(LzTool, MissingFileFailsBeforeAnythingIsWritten) {
    TempDir dir;
    const auto run = run_tool(dir, {"x.lz"});
    EXPECT_EQ(run.out, "Decompressing\nERROR: File not found: x.lz\n" + failed("x.lz"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(LzTool, TruncatedFileFailsWithBothSizesAndNoRaw) {
    Bytes cut = compress_lz(examples::sample_stage());
    const std::size_t full = cut.size();
    ASSERT_GT(full, 5u);
    cut.resize(full - 5);
    TempDir dir;
    dir.write("cut.lz", cut);
    dir.write("empty.lz", Bytes{});
    const auto run = run_tool(dir, {"cut.lz", "empty.lz"});
    EXPECT_EQ(run.out, "Decompressing\nDecompressing cut.lz\nERROR: cut.lz is truncated: its header gives " +
                           std::to_string(full) + " bytes, the file has " + std::to_string(full - 5) + "\n" +
                           failed("cut.lz") +
                           "Decompressing\nDecompressing empty.lz\nERROR: empty.lz is truncated: its header gives "
                           "4294967295 bytes, the file has 0\n" +
                           failed("empty.lz"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cut.lz", "empty.lz"}));
}

// The truncation is found before the ".raw" is created: a name that could
// not be written is not what the line reports.
TEST(LzTool, TruncationIsReportedBeforeTheRawIsCreated) {
    Bytes cut = compress_lz(examples::sample_stage());
    const std::size_t full = cut.size();
    cut.resize(full - 1);
    TempDir dir;
    dir.write("cut.lz", cut);
    std::filesystem::create_directory(dir / "cut.lz.raw");
    const auto run = run_tool(dir, {"cut.lz"});
    EXPECT_EQ(run.out, "Decompressing\nDecompressing cut.lz\nERROR: cut.lz is truncated: its header gives " +
                           std::to_string(full) + " bytes, the file has " + std::to_string(full - 1) + "\n" +
                           failed("cut.lz"));
    EXPECT_EQ(run.exit_code, 1);
}

// A header that claims exactly its own 8 bytes needs all of them: a file of
// 4 to 7 bytes is short of its claim.
TEST(LzTool, FileShorterThanAClaimOfEightIsTruncated) {
    for (std::size_t size = 4; size < 8; ++size) {
        Bytes file{8, 0, 0, 0};
        file.resize(size, 0);
        TempDir dir;
        dir.write("s.lz", file);
        const auto run = run_tool(dir, {"s.lz"});
        EXPECT_EQ(run.out, "Decompressing\nDecompressing s.lz\nERROR: s.lz is truncated: its header gives 8 bytes, "
                           "the file has " +
                               std::to_string(size) + "\n" + failed("s.lz"))
            << size;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"s.lz"})) << size;
    }
}

TEST(LzTool, RawIsTheWholeNameWithRawAppended) {
    const Bytes original = examples::sample_stage();
    for (const char* name : {"stagelz", "a.lz", "my stage.lz", "STAGE01.LZ", "c.lZ"}) {
        TempDir dir;
        dir.write(name, compress_lz(original));
        // An older, longer unpacked file is replaced, not overwritten in part.
        dir.write(std::string(name) + ".raw", Bytes(original.size() * 2, 0xEE));
        const auto run = run_tool(dir, {name});
        EXPECT_EQ(run.exit_code, 0) << name << "\n" << run.out;
        EXPECT_TRUE(dir.read(std::string(name) + ".raw") == as_text(original)) << name;
    }
}

TEST(LzTool, RawThatCannotBeCreatedFailsBeforeTheSizeLine) {
    TempDir dir;
    dir.write("d.lz", compress_lz(examples::sample_stage()));
    std::filesystem::create_directory(dir / "d.lz.raw");
    const auto run = run_tool(dir, {"d.lz"});
    const std::string head = "Decompressing\nDecompressing d.lz\nERROR: Cannot create d.lz.raw: ";
    EXPECT_EQ(run.out.substr(0, head.size()), head) << run.out;
    EXPECT_EQ(run.out.find("FILESIZE"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\n" + failed("d.lz"))) << run.out;
    EXPECT_EQ(run.exit_code, 1);
}

#ifndef _WIN32
// A ".raw" that is the ".lz" under another name is refused before it is
// opened, so the ".lz" (large, so mapped) keeps its bytes and the decoder its
// pages.
TEST(LzTool, RawThatIsTheCompressedFileItselfIsRefusedAndTheLzKept) {
    TempDir dir;
    const Bytes packed = compress_lz(large_stage());
    dir.write("self.lz", packed);
    std::filesystem::create_symlink("self.lz", dir / "self.lz.raw");
    const auto run = run_tool(dir, {"self.lz"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("ERROR: Cannot create self.lz.raw: it is the file being converted\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Finished Decompressing self.lz\n"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("self.lz"), as_text(packed));
}

// The same for packing and building: a ".lz" that is the file being packed,
// or the config being built, under another name is refused, and the file
// keeps its bytes.
TEST(LzTool, PackedOrBuiltFileThatIsTheInputItselfIsRefused) {
    const std::string stage = as_text(examples::sample_stage());
    const std::string config = "<pellorStage version=\"1.0.0\"><falloutPlane y=\"-10\"/></pellorStage>";
    struct Row {
        const char* flag;
        const char* input;
        const std::string& bytes;
        const char* output;
    };
    for (const Row& row : {Row{"-p", "t.bin", stage, "t.bin.lz"}, Row{"-b", "c.xml", config, "c.lz"}}) {
        TempDir dir;
        dir.write(row.input, row.bytes);
        std::filesystem::create_symlink(row.input, dir / row.output);
        const auto run = run_tool(dir, {"-q", row.flag, row.input});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "ERROR: Cannot create " + std::string(row.output) + ": it is the file being converted\n");
        EXPECT_EQ(dir.read(row.input), row.bytes);
    }
}

// Written piece by piece while decoding goes on, the pieces after the first
// on the output's own thread: the write that passes a file-size limit above
// the first piece fails there, and the error line gives that thread's reason
// once, after the progress lines. The old ".raw" stays as it was.
TEST(LzTool, RawNotCompletelyWrittenFailsWithTheWritersReason) {
    TempDir dir;
    dir.write("f.lz", compress_lz(large_stage()));
    dir.write("f.lz.raw", std::string("from an earlier run"));
    // Files of at most 512 KiB for the tool; the signal that a larger write
    // raises is ignored, so the write fails.
    const auto run = test::run_tool_limited(dir, {"f.lz"}, "trap '' XFSZ && ulimit -f 1024");
    EXPECT_TRUE(run.out.ends_with("% Completed\nERROR: Cannot write f.lz.raw: " + describe_error(EFBIG) + "\n" +
                                  failed("f.lz")))
        << run.out;
    EXPECT_EQ(run.out.find("Finished"), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.read("f.lz.raw"), "from an earlier run");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.lz", "f.lz.raw"}));
}
#endif

}  // namespace
}  // namespace pellor
