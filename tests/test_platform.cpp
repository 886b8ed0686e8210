// What differs between platforms: file names outside ASCII (UTF-16 on
// Windows), text-mode line breaks, and the error printer's descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "output/background_writer.h"
#include "platform/platform.h"
#include "stage/stage.h"
#include "stage_builder.h"
#include "support/case_name.h"
#include "support/tool_runner.h"
#include "support/unknown_marker.h"
#include "xml/xml.h"

namespace pellor {
namespace {

using test::run_tool;
using test::TempDir;

struct EncodingCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf16RoundTrip : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Utf16RoundTrip, ConvertsBothWays) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Utf16RoundTrip,
    ::testing::Values(
        EncodingCase{"ascii", "stage 01.lz", u"stage 01.lz"},
        EncodingCase{"two_byte", "\xC3\x89tapes \xC3\xA0 tester", u"\u00C9tapes \u00E0 tester"},
        EncodingCase{"three_byte", "\xE2\x82\xAC\xE6\xBC\xA2", u"\u20AC\u6F22"},
        EncodingCase{"surrogate_pair", "\xF0\x9F\x98\x80.bin", u"\U0001F600.bin"},
        EncodingCase{"highest_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Windows allows a lone surrogate in a file name; it must survive.
        EncodingCase{"lone_high_surrogate", "a\xED\xA0\x80z", std::u16string{u'a', char16_t(0xD800), u'z'}},
        EncodingCase{"lone_low_surrogate", "\xED\xBF\xBF", std::u16string{char16_t(0xDFFF)}},
        EncodingCase{"empty", "", u""}),
    test::CaseName{});

TEST(Utf8ToUtf16, InvalidBytesBecomeReplacementCharacters) {
    struct Row {
        std::string utf8;
        std::u16string utf16;
    };
    const std::vector<Row> rows = {
        {"a\xFFz", u"a\uFFFDz"},              // never a UTF-8 byte
        {"\xC3", u"\uFFFD"},                  // cut after the lead byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong "/"
        {"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},   // bad continuation byte
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    for (const Row& row : rows) EXPECT_EQ(utf8_to_utf16(row.utf8), row.utf16) << row.utf8;
}

// "Étapes à tester/stage 01.bin": spaces and letters outside ASCII, as a
// folder dragged from a file manager gives them.
const std::string STAGE_FOLDER = "\xC3\x89tapes \xC3\xA0 tester";
const std::string STAGE_PATH = STAGE_FOLDER + "/stage 01.bin";

TEST(PlatformPaths, NonAsciiPathWithSpacesIsReadAndNamedIntact) {
    TempDir dir;
    std::filesystem::create_directory(dir / STAGE_FOLDER);
    dir.write(STAGE_PATH, test::unknown_marker_file());
    const auto run = run_tool(dir, {STAGE_PATH});
    EXPECT_EQ(run.out, test::unknown_marker(STAGE_PATH));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 1);
}

TEST(PlatformPaths, NonAsciiPathWithSpacesIsConverted) {
    TempDir dir;
    std::filesystem::create_directory(dir / STAGE_FOLDER);
    dir.write(STAGE_PATH, StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    const auto run = run_tool(dir, {STAGE_PATH});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Whatever the tool writes lies beside the input, named after it.
    for (const auto& entry : std::filesystem::directory_iterator(dir / STAGE_FOLDER)) {
        const std::string name = test::path_text(entry.path().filename());
        EXPECT_EQ(name.rfind("stage 01.bin", 0), 0u) << name;
    }
}

TEST(PlatformPaths, MissingNonAsciiFileIsReportedWithTheSystemsDescription) {
    TempDir dir;
    const std::string missing = STAGE_FOLDER + ".bin";
    const auto run = run_tool(dir, {missing});
    EXPECT_EQ(run.err, "Failed to check game version: " + test::missing_file_description() + "\n");
    EXPECT_EQ(run.out, "ERROR: Cannot read " + missing + ": " + test::missing_file_description() + "\n");
}

TEST(PlatformStreams, ConsoleLinesEndWithThePlatformsLineBreak) {
    TempDir dir;
    const auto run = run_tool(dir, {});
    EXPECT_EQ(run.raw_out, test::native_lines("Add level paths as command line params\n"));
}

// Text outputs get the platform's line break, binary ones the bytes as
// written; both under a name outside ASCII.
// Whether an output replaces a file of the same bytes: the size alone does
// not say so, nor does the first buffer of a large file.
TEST(PlatformOutputs, SameFileContentsComparesEveryByte) {
    TempDir dir;
    const std::string large(100000, 'x');
    struct Row {
        std::string a, b;
        bool same;
    };
    const Row rows[] = {
        {"abc", "abc", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {large, large, true},
        {large, large.substr(0, large.size() - 1) + "y", false},
        {large, large + "x", false},
    };
    for (const Row& row : rows) {
        dir.write("a", row.a);
        dir.write("b", row.b);
        EXPECT_EQ(same_file_contents(test::path_text(dir / "a"), test::path_text(dir / "b")), row.same)
            << row.a.size() << " and " << row.b.size() << " bytes";
    }
    EXPECT_FALSE(same_file_contents(test::path_text(dir / "a"), test::path_text(dir / "missing")));
}

// The backup holds the old bytes and replaces an older one; the file itself
// is never touched.
TEST(PlatformOutputs, KeepFileAsReplacesAnOlderBackup) {
    TempDir dir;
    dir.write("f", std::string("old"));
    dir.write("f~", std::string("older"));
    int error_code = 0;
    ASSERT_TRUE(keep_file_as(test::path_text(dir / "f"), test::path_text(dir / "f~"), error_code)) << error_code;
    EXPECT_EQ(dir.read("f~"), "old");
    EXPECT_EQ(dir.read("f"), "old");
    // Kept again while the backup already is that file.
    ASSERT_TRUE(keep_file_as(test::path_text(dir / "f"), test::path_text(dir / "f~"), error_code)) << error_code;
    EXPECT_EQ(dir.read("f~"), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f", "f~"}));
    EXPECT_FALSE(keep_file_as(test::path_text(dir / "missing"), test::path_text(dir / "m~"), error_code));
    EXPECT_NE(error_code, 0);
}

// Two runs that keep the same backup at once both succeed, and the backup
// is one of the two files whole, with nothing else left beside it.
TEST(PlatformOutputs, KeepFileAsTwiceAtOnceBothSucceed) {
    TempDir dir;
    dir.write("a", std::string("first"));
    dir.write("b", std::string("second"));
    const std::string backup = test::path_text(dir / "f~");
    int failures[2] = {0, 0};
    std::vector<std::thread> keepers;
    for (int i = 0; i < 2; ++i) {
        keepers.emplace_back([&, i] {
            const std::string from = test::path_text(dir / (i == 0 ? "a" : "b"));
            for (int round = 0; round < 100; ++round) {
                int error_code = 0;
                if (!keep_file_as(from, backup, error_code)) ++failures[i];
            }
        });
    }
    for (auto& keeper : keepers) keeper.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    const std::string kept = dir.read("f~");
    EXPECT_TRUE(kept == "first" || kept == "second") << kept;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b", "f~"}));
}

TEST(PlatformOutputs, TextModeGetsNativeLineBreaksBinaryModeDoesNot) {
    TempDir dir;
    FileOutputOpener opener;
    const std::string contents = "<a>\n\t<b/>\r\n</a>\n";
    const std::string text_name = test::path_text(dir / (STAGE_FOLDER + " texte.xml"));
    const std::string raw_name = test::path_text(dir / (STAGE_FOLDER + " brut.raw"));
    for (const auto& [name, mode] : {std::pair{text_name, OutputMode::TEXT}, std::pair{raw_name, OutputMode::BINARY}}) {
        int error_code = 0;
        auto sink = opener.create(name, mode, error_code);
        ASSERT_NE(sink, nullptr) << name << ": " << describe_error(error_code);
        sink->write(contents);
        EXPECT_TRUE(sink->close());
    }
    EXPECT_EQ(dir.read(STAGE_FOLDER + " texte.xml"), test::native_lines(contents));
    EXPECT_EQ(dir.read(STAGE_FOLDER + " brut.raw"), contents);
}

TEST(PlatformOutputs, OutputThatCannotBeCreatedGivesTheSystemsError) {
    TempDir dir;
    FileOutputOpener opener;
    int error_code = 0;
    const std::string name = test::path_text(dir / "no such folder" / "stage.bin.xml");
    EXPECT_EQ(opener.create(name, OutputMode::TEXT, error_code), nullptr);
    EXPECT_NE(error_code, 0);
    EXPECT_FALSE(describe_error(error_code).empty());
}

// An output whose name has become a folder with a file in it while it was
// written cannot take that name: the close fails with the system's code, and
// the folder is all that is left.
TEST(PlatformOutputs, OutputThatCannotTakeItsNameFailsTheClose) {
    TempDir dir;
    FileOutputOpener opener;
    int error_code = 0;
    auto sink = opener.create(test::path_text(dir / "stage.bin.xml"), OutputMode::TEXT, error_code);
    ASSERT_NE(sink, nullptr) << describe_error(error_code);
    sink->write("<a/>\n");
    std::filesystem::create_directory(dir / "stage.bin.xml");
    dir.write("stage.bin.xml/inside", std::string("mine"));
    EXPECT_FALSE(sink->close());
    EXPECT_NE(sink->error_code(), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"stage.bin.xml"});
    EXPECT_EQ(dir.read("stage.bin.xml/inside"), "mine");
}

// Bytes handed on where they lie keep their place among the buffered
// writes, whether the output writes them at once (the first) or on its own
// thread (the rest), under a name outside ASCII.
TEST(PlatformOutputs, LastingPiecesKeepTheirPlaceAmongBufferedWrites) {
    TempDir dir;
    std::vector<std::string> pieces;
    for (char c : {'a', 'b', 'c', 'd'}) pieces.emplace_back(std::size_t{300000}, c);
    const std::string expected = "head" + pieces[0] + pieces[1] + "middle" + pieces[2] + pieces[3] + "tail";
    FileOutputOpener files;
    MemoryOutputOpener memory;
    const std::string name = test::path_text(dir / (STAGE_FOLDER + " brut.raw"));
    for (OutputOpener* opener : {static_cast<OutputOpener*>(&files), static_cast<OutputOpener*>(&memory)}) {
        int error_code = 0;
        auto sink = opener->create(name, OutputMode::BINARY, error_code);
        ASSERT_NE(sink, nullptr) << describe_error(error_code);
        sink->write("head");
        sink->write_lasting(pieces[0].data(), pieces[0].size());
        sink->write_lasting(pieces[1].data(), pieces[1].size());
        sink->write("middle");
        sink->write_lasting(pieces[2].data(), pieces[2].size());
        EXPECT_TRUE(sink->settle());
        sink->write_lasting(pieces[3].data(), pieces[3].size());
        sink->write("tail");
        EXPECT_TRUE(sink->close());
    }
    EXPECT_TRUE(dir.read(STAGE_FOLDER + " brut.raw") == expected);
    EXPECT_TRUE(memory.files[name] == expected);
}

// The writing thread writes what it is given in order, and after a failure
// nothing more, keeping the system's code of the failure.
TEST(PlatformOutputs, BackgroundWriterWritesInOrderAndStopsAtTheFirstFailure) {
    TempDir dir;
    const std::string pieces[] = {"first ", "second ", "third"};
    dir.write("written.raw", std::string());
    dir.write("read-only.raw", std::string("unchanged"));
    for (const char* name : {"written.raw", "read-only.raw"}) {
        const bool read_only = std::string(name) == "read-only.raw";
        std::FILE* file = open_file(test::path_text(dir / name), read_only ? "rb" : "wb");
        ASSERT_NE(file, nullptr);
        int error_code = 0;
        {
            BackgroundWriter writer(file);
            for (const std::string& piece : pieces) writer.queue(piece.data(), piece.size());
            EXPECT_EQ(writer.wait(error_code), !read_only) << name;
            writer.queue(pieces[0].data(), pieces[0].size());
            EXPECT_EQ(writer.wait(error_code), !read_only) << name;
        }
        std::fclose(file);
        EXPECT_EQ(error_code != 0, read_only) << name;
    }
    EXPECT_EQ(dir.read("written.raw"), "first second thirdfirst ");
    EXPECT_EQ(dir.read("read-only.raw"), "unchanged");
}

// Small files are read, large ones mapped; either way the bytes are the
// file's, also after the pages behind a position have been let go.
TEST(PlatformFiles, WholeFilesAreTheSameReadOrMapped) {
    TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, FileBytes::MAPPED_FILE_MIN_SIZE + 12345}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        const std::string name = STAGE_FOLDER + " " + std::to_string(size) + ".lz";
        if (size == 0) std::filesystem::create_directory(dir / STAGE_FOLDER);
        dir.write(name, bytes);
        FileBytes file;
        int error_code = 0;
        ASSERT_EQ(load_whole_file(test::path_text(dir / name), file, error_code), ReadStatus::READ)
            << describe_error(error_code);
        EXPECT_EQ(file.mapped(), size >= FileBytes::MAPPED_FILE_MIN_SIZE);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.bytes().begin(), file.bytes().end())) << size;
        file.release_before(size / 2);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.bytes().begin(), file.bytes().end())) << size;
    }
    FileBytes missing;
    int error_code = 0;
    EXPECT_EQ(load_whole_file(test::path_text(dir / "missing.lz"), missing, error_code), ReadStatus::FAILED);
    EXPECT_EQ(describe_error(error_code), test::missing_file_description());
}

#if defined(__linux__)
// A second pass over a mapped file lets go of the pages behind it as the
// first did (the build reads its config more than once): what the process
// holds of the file stays well under the half the second pass read.
TEST(PlatformFiles, EachPassLetsGoOfThePagesBehindIt) {
    TempDir dir;
    constexpr std::size_t SIZE = std::size_t{32} << 20;
    dir.write("big.xml", std::vector<std::uint8_t>(SIZE, 'x'));
    FileBytes file;
    int error_code = 0;
    ASSERT_EQ(load_whole_file(test::path_text(dir / "big.xml"), file, error_code), ReadStatus::READ);
    ASSERT_TRUE(file.mapped());
    const auto resident_bytes = [] {
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long total = 0, resident = 0;
        const bool read = statm != nullptr && std::fscanf(statm, "%lu %lu", &total, &resident) == 2;
        if (statm != nullptr) std::fclose(statm);
        return read ? resident * 4096 : 0;
    };
    unsigned sum = 0;
    const auto read_to = [&](std::size_t end) {
        for (std::size_t at = 0; at < end; at += 4096) sum += file.bytes()[at];
    };
    read_to(SIZE);
    file.release_before(SIZE);
    const std::size_t before = resident_bytes();
    read_to(SIZE / 2);
    file.release_before(SIZE / 2);
    EXPECT_LT(resident_bytes(), before + SIZE / 8);
    EXPECT_EQ(sum, std::uint32_t{'x'} * (SIZE + SIZE / 2) / 4096);
}
#endif

// Tests capture messages in temporary files; several test processes run at
// once, and each needs files of its own.
// The size bound takes a file of exactly that many bytes and refuses one
// byte more, read or mapped (the real bound is 4294967295 bytes; the tests
// give a small one).
TEST(PlatformFiles, SizeBoundTakesExactlyItsBytes) {
    test::TempDir dir;
    for (const std::size_t size : {std::size_t{100}, FileBytes::MAPPED_FILE_MIN_SIZE + 1}) {
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        dir.write("input.bin", bytes);
        const std::string path = test::path_text(dir / "input.bin");
        for (const bool one_more : {false, true}) {
            const std::uint64_t bound = one_more ? size - 1 : size;
            const ReadStatus expected = one_more ? ReadStatus::TOO_LARGE : ReadStatus::READ;
            std::vector<std::uint8_t> read;
            int error_code = 0;
            EXPECT_EQ(read_whole_file(path, read, error_code, bound), expected) << size << " " << bound;
            EXPECT_EQ(read.size(), one_more ? 0 : size);
            FileBytes loaded;
            EXPECT_EQ(load_whole_file(path, loaded, error_code, bound), expected) << size << " " << bound;
            EXPECT_EQ(loaded.bytes().size(), one_more ? 0 : size);
        }
    }
}

#ifndef _WIN32
// A stream has no size to look at: it is read up to the bound, and one byte
// past it refuses it.
TEST(PlatformFiles, SizeBoundTakesExactlyTheBytesOfAStream) {
    test::TempDir dir;
    const std::string fifo = test::path_text(dir / "stream");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    constexpr std::size_t SIZE = 200000;
    for (const bool one_more : {false, true}) {
        std::thread writer([&] {
            std::FILE* out = std::fopen(fifo.c_str(), "wb");
            const std::vector<std::uint8_t> bytes(SIZE, 0x33);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        });
        std::vector<std::uint8_t> read;
        int error_code = 0;
        // The writer may not have opened its end yet: such a FIFO reads as
        // empty, so try until its bytes come.
        ReadStatus status = ReadStatus::READ;
        for (int attempt = 0; attempt < 1000 && status == ReadStatus::READ && read.empty(); ++attempt) {
            status = read_whole_file(fifo, read, error_code, one_more ? SIZE - 1 : SIZE);
            if (status == ReadStatus::READ && read.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.join();
        EXPECT_EQ(status, one_more ? ReadStatus::TOO_LARGE : ReadStatus::READ);
        EXPECT_EQ(read.size(), one_more ? 0 : SIZE);
    }
}
#endif

TEST(PlatformStreams, TemporaryFilesAreWritableAndSeparate) {
    std::FILE* first = test::temporary_file();
    std::FILE* second = test::temporary_file();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fputs("first\n", first);
    std::fputs("second", second);
    for (std::FILE* file : {first, second}) std::rewind(file);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, first), 6u);
    EXPECT_STREQ(text, "first\n");  // binary mode: no CR added
    std::fclose(first);
    std::fclose(second);
}

}  // namespace
}  // namespace pellor
