// Byte-order readers, their end-of-file values, and stage-format detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <vector>

#include "stage/stage.h"
#include "stage_builder.h"
#include "support/case_name.h"

namespace pellor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table: the file's bytes, where reading starts, and what each byte order must
// return there. The same row drives the integer readers and the float readers.
struct U32Case {
    const char* name;
    Bytes bytes;
    // Kept at 64 bits so that a row can hold a position near UINT64_MAX, where adding the word's
    // size would wrap around.
    std::uint64_t start;
    // The two orders differ once bytes are missing. The results are those of a missing byte
    // counting as -1, shifted into place and ORed in: its ones fill all higher bits. With {0x34,
    // 0x12}, big endian loses everything (0xFFFFFFFF), while little endian keeps the low half
    // (0xFFFF1234).
    std::uint32_t be;
    std::uint32_t le;
};

class U32Readers : public ::testing::TestWithParam<U32Case> {};

// Each reader gets a cursor of its own, because a read moves the position; a shared cursor would
// start the second reader where the first one ended.
TEST_P(U32Readers, GiveTheDocumentedValue) {
    const U32Case& c = GetParam();
    ByteCursor be(c.bytes);
    be.seek(c.start);
    EXPECT_EQ(read_u32_be(be), c.be);
    ByteCursor le(c.bytes);
    le.seek(c.start);
    EXPECT_EQ(read_u32_le(le), c.le);
    // The float readers return the same bits.
    ByteCursor fbe(c.bytes);
    fbe.seek(c.start);
    // Compared as bits, since the all-ones word is a NaN as a float and a NaN equals nothing, not
    // even itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read_f32_be(fbe)), c.be);
    ByteCursor fle(c.bytes);
    fle.seek(c.start);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read_f32_le(fle)), c.le);
    // Each consumed the bytes that were there, and no more.
    const std::uint64_t end = c.start >= c.bytes.size() ? c.start : std::min<std::uint64_t>(c.start + 4, c.bytes.size());
    // A start at or past the end stays where the seek put it, so 100 in a two-byte file remains
    // 100. Otherwise the end is clipped to the file: start 3 of 4 bytes gives min(7, 4) = 4.
    // Testing the start first also keeps start + 4 from wrapping in the row with the last
    // position.
    for (const ByteCursor* cursor : {&be, &le, &fbe, &fle}) EXPECT_EQ(cursor->tell(), end);
}

// The last row guards the boundary from the other side: start 1 in five bytes leaves exactly one
// word, which must be read whole and not treated as cut short.
INSTANTIATE_TEST_SUITE_P(
    EndOfFile, U32Readers,
    ::testing::Values(U32Case{"whole_word", {0x12, 0x34, 0x56, 0x78}, 0, 0x12345678u, 0x78563412u},
                      U32Case{"all_ones_word", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      U32Case{"two_bytes_left", {0x34, 0x12}, 0, 0xFFFFFFFFu, 0xFFFF1234u},
                      U32Case{"three_bytes_left", {0x01, 0x02, 0x03}, 0, 0xFFFFFFFFu, 0xFF030201u},
                      U32Case{"one_byte_left", {0, 0, 0, 0x7A}, 3, 0xFFFFFFFFu, 0xFFFFFF7Au},
                      U32Case{"nothing_left", {1, 2}, 2, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      U32Case{"seek_past_end", {1, 2}, 100, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      // A position whose sum with the word's size wraps around.
                      U32Case{"seek_to_the_last_position", {1, 2, 3, 4}, UINT64_MAX - 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      U32Case{"last_word_of_the_file", {9, 0x12, 0x34, 0x56, 0x78}, 1, 0x12345678u, 0x78563412u}),
    test::CaseName());

// The 16-bit counterpart of U32Case, with the same rule for missing bytes: a lone 0x5A gives
// 0xFFFF in big endian and 0xFF5A in little endian.
struct U16Case {
    const char* name;
    Bytes bytes;
    std::uint64_t start;
    std::uint16_t be;
    std::uint16_t le;
};

class U16Readers : public ::testing::TestWithParam<U16Case> {};

TEST_P(U16Readers, GiveTheDocumentedValue) {
    const U16Case& c = GetParam();
    ByteCursor be(c.bytes);
    be.seek(c.start);
    EXPECT_EQ(read_u16_be(be), c.be);
    ByteCursor le(c.bytes);
    le.seek(c.start);
    EXPECT_EQ(read_u16_le(le), c.le);
    // For the start UINT64_MAX the first branch is taken, so the sum with 2, which would wrap to
    // 1, is not formed.
    const std::uint64_t end = c.start >= c.bytes.size() ? c.start : std::min<std::uint64_t>(c.start + 2, c.bytes.size());
    EXPECT_EQ(be.tell(), end);
    EXPECT_EQ(le.tell(), end);
}

INSTANTIATE_TEST_SUITE_P(EndOfFile, U16Readers,
                         ::testing::Values(U16Case{"whole_word", {0x12, 0x34}, 0, 0x1234, 0x3412},
                                           U16Case{"one_byte_left", {0x00, 0x5A}, 1, 0xFFFF, 0xFF5A},
                                           U16Case{"nothing_left", {0x00}, 1, 0xFFFF, 0xFFFF},
                                           U16Case{"seek_past_end", {1, 2}, 3, 0xFFFF, 0xFFFF},
                                           U16Case{"seek_to_the_last_position", {1, 2}, UINT64_MAX, 0xFFFF, 0xFFFF}),
                         test::CaseName());

TEST(ByteCursor, MissingBytesAreNotConsumed) {
    const Bytes bytes{1, 2, 3};
    ByteCursor cursor(bytes);
    cursor.seek(2);
    // Only the byte 3 is left; it lands in the low byte and the three missing ones above it read
    // as 0xFF.
    EXPECT_EQ(cursor.read_u32_le(), 0xFFFFFF03u);
    EXPECT_EQ(cursor.tell(), 3u);
    EXPECT_EQ(cursor.read_byte(), -1);
    // Running into the end is no lasting state: after a seek back the cursor reads normally again.
    cursor.seek(0);
    EXPECT_EQ(cursor.read_u16_be(), 0x0102);
    EXPECT_EQ(cursor.tell(), 2u);
}

TEST(ByteCursor, AllOnesWordIsANaNFloat) {
    const Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF};
    ByteCursor cursor(bytes);
    EXPECT_EQ(read_u32_be(cursor), 4294967295u);
    // The first read used up all four bytes. Without going back, the float would come from past
    // the end, which gives the same all-ones bits, and the test would pass without reading the
    // file's word.
    cursor.seek(0);
    EXPECT_TRUE(std::isnan(read_f32_be(cursor)));
}

// The old format shares the big-endian readers, so only the new little-endian one turns the word
// round.
TEST(SelectReaders, BigEndianForOldAndNewBigEndian) {
    const Bytes bytes{0x12, 0x34, 0x56, 0x78};
    const StageFormat formats[] = {STAGE_FORMAT_OLD, STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE};
    const std::uint32_t expected[] = {0x12345678u, 0x12345678u, 0x78563412u};
    for (int i = 0; i < 3; ++i) {
        ByteCursor cursor(bytes);
        EXPECT_EQ(select_readers(formats[i]).read_u32(cursor), expected[i]) << "format " << formats[i];
    }
}

struct FormatCase {
    const char* name;
    Bytes bytes;
    StageFormat format;
};

class Detection : public ::testing::TestWithParam<FormatCase> {};

// The first four bytes play no part, and a file too short to hold the whole word at offset 4 is of
// unknown format.
TEST_P(Detection, ClassifiesByTheWordAtOffsetFour) {
    EXPECT_EQ(detect_stage_format(GetParam().bytes), GetParam().format);
}

// Old stages hold the marker as a big-endian integer (0x64 is 100), new ones as a float in their
// own byte order (0x42C80000 is 100.0).
INSTANTIATE_TEST_SUITE_P(
    Markers, Detection,
    ::testing::Values(
        FormatCase{"old_100", {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x64}, STAGE_FORMAT_OLD},
        FormatCase{"old_200_last", {0, 0, 0, 0, 0x00, 0x00, 0x00, 0xC8}, STAGE_FORMAT_OLD},
        FormatCase{"new_be_100", {0, 0, 0, 0, 0x42, 0xC8, 0x00, 0x00}, STAGE_FORMAT_NEW_BE},
        FormatCase{"new_be_200_last", {0, 0, 0, 0, 0x43, 0x48, 0x00, 0x00}, STAGE_FORMAT_NEW_BE},
        FormatCase{"new_le_100", {0, 0, 0, 0, 0x00, 0x00, 0xC8, 0x42}, STAGE_FORMAT_NEW_LE},
        FormatCase{"new_le_15_last", {0, 0, 0, 0, 0x00, 0x00, 0x70, 0x41}, STAGE_FORMAT_NEW_LE},
        // 64 as an integer is no old marker; as a little-endian float it is 2.0.
        FormatCase{"le_two_not_old_64", {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x40}, STAGE_FORMAT_NEW_LE},
        FormatCase{"unlisted_word", {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}, STAGE_FORMAT_UNKNOWN},
        FormatCase{"eight_bytes_use_last_four", {9, 9, 9, 9, 0x00, 0x00, 0x00, 0x78}, STAGE_FORMAT_OLD},
        FormatCase{"seven_bytes", {0, 0, 0, 0, 0x00, 0x00, 0x00}, STAGE_FORMAT_UNKNOWN},
        FormatCase{"empty", {}, STAGE_FORMAT_UNKNOWN}),
    test::CaseName());

TEST(Detection, MarkersTheStageBuilderWritesAreRecognised) {
    // Markers written by the stage builder for each format are recognised.
    for (StageFormat format : {STAGE_FORMAT_OLD, STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE}) {
        // Eight bytes are the least that detection needs: the marker fills offsets 4 to 7.
        StageBuilder builder(format, 8);
        EXPECT_EQ(detect_stage_format(builder.bytes()), format);
    }
}

// XML configs are told from stages by their first bytes after white space.
TEST(Detection, XmlConfigsByTheirFirstBytes) {
    const struct {
        std::string_view text;
        bool config;
    } cases[] = {
        {"<pellorStage version=\"1.0.0\">", true},
        {"<?xml version=\"1.0\"?>\n<pellorStage/>", true},
        {" \t\r\n\n<pellorStage", true},
        {"\r\n<?xml", true},
        {"<pellorStag", false},       // cut short
        {"<?XML", false},             // the declaration is lower case
        {"<stage>", false},
        {"\f<pellorStage", false},    // not XML white space
        {"x<pellorStage", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Copied by the view's length, so no terminating zero gets in and the empty text becomes
        // an empty file.
        const Bytes bytes(c.text.begin(), c.text.end());
        EXPECT_EQ(looks_like_xml_config(bytes), c.config) << "\"" << c.text << "\"";
    }
    // A stage is none, even one that holds the words further on.
    StageBuilder builder(STAGE_FORMAT_NEW_BE, 32);
    const std::string_view words = "<pellorStage";
    // The twelve characters fill offsets 16 to 27 of the 32 bytes, behind a header that is not
    // just white space.
    for (std::size_t i = 0; i < words.size(); ++i) builder.put_u8(static_cast<std::uint32_t>(16 + i), static_cast<std::uint8_t>(words[i]));
    EXPECT_FALSE(looks_like_xml_config(builder.bytes()));
}

TEST(StageFileNames, LzInAnyCaseAndTheCompressedName) {
    // A name that already ends in "lz", dot or not, is kept. Otherwise one ".raw" is dropped, and
    // ".lz" is added unless the rest already has it: "stage.lz.raw" becomes "stage.lz", but
    // "a.raw.raw" becomes "a.raw.lz".
    const struct {
        std::string_view name;
        bool lz;
        std::string_view compressed;
    } cases[] = {
        {"stage.lz", true, "stage.lz"},
        {"STAGE01.LZ", true, "STAGE01.LZ"},
        {"c.Lz", true, "c.Lz"},
        {"c.lZ", true, "c.lZ"},
        {"stagelz", true, "stagelz"},
        {"stage.lz.raw", false, "stage.lz"},
        {"STAGE01.LZ.raw", false, "STAGE01.LZ"},
        {"a.raw", false, "a.lz"},
        {"a.bin", false, "a.bin.lz"},
        {"a.raw.raw", false, "a.raw.lz"},  // one ".raw" only
        {"a.RAW", false, "a.RAW.lz"},      // the tool writes ".raw" in lower case
        {"dir.lz/a.bin", false, "dir.lz/a.bin.lz"},
        {"z", false, "z.lz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ends_in_lz(c.name), c.lz) << c.name;
        EXPECT_EQ(compressed_name(c.name), c.compressed) << c.name;
    }
}

TEST(StageStreamWalk, StopsBeforeARecordStartingAtTheEnd) {
    StageBuilder builder(STAGE_FORMAT_NEW_BE, 16);
    builder.put_u32(8, 0xAABBCCDD);
    builder.put_u32(12, 0x11223344);
    Diagnostics diag;
    diag.out = nullptr;
    StageStream stream(builder.bytes(), BIG_ENDIAN_READERS, "x", diag);
    // An odd position outside the list, so that the last check can tell that the walk puts the
    // stream back where it was.
    stream.seek(3);
    std::vector<std::uint32_t> words;
    // 1000 records of 4 bytes from offset 8: two start inside the file.
    stream.walk(ListRef{1000, 8}, 4, "test list", [&](std::uint32_t) { words.push_back(stream.u32()); });
    // The records at 8 and 12 are visited; the third would start at 16, the file's size, and ends
    // the walk despite the count of 1000.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xAABBCCDD, 0x11223344}));
    EXPECT_EQ(stream.tell(), 3u);
}

TEST(StageStreamWalk, EmptyListsTouchNothing) {
    StageBuilder builder(STAGE_FORMAT_NEW_BE, 16);
    Diagnostics diag;
    StageStream stream(builder.bytes(), BIG_ENDIAN_READERS, "x", diag);
    stream.seek(5);
    int visits = 0;
    stream.walk(ListRef{0, 8}, 4, "a", [&](std::uint32_t) { ++visits; });
    // By default an offset of 0 makes a list empty even when its count is not.
    stream.walk(ListRef{3, 0}, 4, "b", [&](std::uint32_t) { ++visits; });
    EXPECT_EQ(visits, 0);
    // A count-only list reads from the start of the file when its offset is 0.
    stream.walk(ListRef{2, 0}, 4, "c", [&](std::uint32_t) { ++visits; }, ListTest::COUNT_ONLY);
    EXPECT_EQ(visits, 2);
    // The position is restored after the walk that visited records as well as after the two that
    // did nothing.
    EXPECT_EQ(stream.tell(), 5u);
}

}  // namespace
}  // namespace pellor
