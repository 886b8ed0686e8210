// The legacy text config: header layouts of both formats, the blocks and
// their lines, the code letters, the start count and the names.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract_legacy/animation.h"
#include "extract_legacy/extract_legacy.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/faulty_outputs.h"
#include "support/legacy_stage.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using namespace legacy;

using test::AnimatedObjectFields;
using test::CapturedDiagnostics;
using test::legacy_places;

// Converts stages built in memory to the legacy text config and compares the text with expected
// blocks, for the old format and both byte orders of the new one. full_stage builds one stage with
// every block its format has, and common_blocks and the constants after it state what it must
// give; the other tests build small stages for a single rule. Most go through convert, whose
// result is the struct below, or through text_config, which keeps the text alone. The tests of
// refused outputs call the extractor directly, and the last two run the real tool on files.
struct Converted {
    std::map<std::string, std::string> files;
    std::string out;
    bool failed = false;
};

// The builder must have been made for the same format, as that sets the byte order of its words.
// Nothing is asserted here: the caller gets the messages and the failed flag to judge.
Converted convert(const StageBuilder& b, StageFormat format, const std::string& path = "stage.bin") {
    CapturedDiagnostics captured;
    MemoryOutputOpener outputs;
    const StageFile stage{path, b.bytes()};
    extract_legacy_config(stage, format, outputs, captured.diag);
    return {outputs.files, captured.out(), captured.diag.failed};
}

// Drops messages and other files. A config that was not written comes back as an empty string,
// because the map is read with the subscript operator.
std::string text_config(const StageBuilder& b, StageFormat format) {
    return convert(b, format).files["stage.bin.txt"];
}

// Every block with one or two records. The old format also gets animated
// objects (numbered across one without animation) and background models.
StageBuilder full_stage(StageFormat format) {
    // Places that differ between the formats come from legacy_places; start, fallout plane and
    // goals are at the same header offsets in both.
    const bool old_format = format == STAGE_FORMAT_OLD;
    const auto places = legacy_places(format);
    StageBuilder b(format);
    if (old_format) {
        b.put_u32(0x20, 0xDEADBEEF);  // not read
        b.put_u32(0x24, 0xDEADBEEF);
    } else {
        b.put_list(0x08, 5, 0x40);  // the old animated-object words: ignored
    }
    // A start takes 20 bytes: a position of 12, three angles of 2 and a last word of 2 that is not
    // printed. An angle of 0x4000 is a quarter turn, 90 degrees, and 0xFFFF prints as 359.994507.
    const auto start = b.record().vec3(1.5f, 2, -3.25f).angles(0x4000, 0x8000, 0xFFFF).u16(0x1234).offset();
    // Has to follow the start record directly: the number of starts is the distance between the
    // two offsets divided by 20, so here 20 / 20 = 1. Anything of 20 bytes or more put between
    // them would add a start.
    const auto fallout = b.record().f32(-10.5f).offset();
    b.put_u32(0x10, start);
    b.put_u32(0x14, fallout);

    // Each goal type is a letter in one format and falls back to B in the other: 0x4700 gives G in
    // the old one, 0x0101 gives G in the new. That is why the expected letters swap between the
    // two full-file tests.
    const auto goals = b.record().vec3(10, 0.25f, -1).angles(0, 0x4000, 0).u16(0x4700).offset();
    // Records of a list lie back to back and the list holds the offset of the first, so this one
    // must come right after it.
    b.record().vec3(11, 0, 0).angles(0, 0, 0).u16(0x0101);
    b.put_list(0x18, 2, goals);
    const auto bumper = b.record().vec3(1, 2, 3).angles(0x2000, 0, 0).u16(0x5555).vec3(1, 1, 2).offset();
    b.put_list(places.bumpers, 1, bumper);
    const auto jamabar = b.record().vec3(4, 5, 6).angles(0, 0, 0x4000).u16(0).vec3(0.5f, 1, 1).offset();
    b.put_list(places.jamabars, 1, jamabar);
    // Type 1 should print B and type 0 should print N, which gives the block both letters.
    const auto bananas = b.record().vec3(7, 8, 9).u32(1).offset();
    b.record().vec3(-7, -8, -9).u32(0);
    b.put_list(places.bananas, 2, bananas);

    if (old_format) {
        AnimatedObjectFields lift;
        lift.name = "lift";
        lift.center[1] = 5;
        lift.center[2] = -2;
        // Initial rotation of 90 degrees about x and 180 about y. The first is added to that
        // channel's sampled values, the second shows by itself as rotation y has no keys.
        lift.rotation[0] = 0x4000;
        lift.rotation[1] = 0x8000;
        // The two channels share time 0 and differ in their last, so rows come at 0, 30 and 60. At
        // 30 position y is halfway from 1 to 3 and prints 2.
        lift.channels[CHANNEL_ROT_X] = {{0, 0}, {30, 45}};
        lift.channels[CHANNEL_POS_Y] = {{0, 1}, {60, 3}};
        AnimatedObjectFields ghost;
        ghost.name = "ghost";
        // Has a key like the others, so this flag alone keeps it out. It gets no file and no lines
        // and uses up no number: gear, third in the list, is printed as object 2.
        ghost.animated = false;
        ghost.channels[CHANNEL_POS_X] = {{0, 1}};
        AnimatedObjectFields gear;
        gear.name = "gear";
        gear.center[0] = gear.center[1] = gear.center[2] = 1;
        gear.channels[CHANNEL_POS_Z] = {{10, 5}};
        test::add_animated_objects(b, {lift, ghost, gear});

        const auto sky = b.add_string("sky");
        const auto cloud = b.add_string("  cloud layer");
        // The strings may end at any byte, so the records after them are brought back to a
        // multiple of four.
        b.align(4);
        // The name offset is the second word of a 56-byte record; the first word is filler that
        // must not show in the text. The second name, stored with leading spaces and a second
        // word, comes out as cloud.
        const auto models = b.record().u32(0xAAAA).u32(sky).pad(48).offset();
        b.record().u32(0xAAAA).u32(cloud).pad(48);
        b.put_list(places.background_models, 2, models);
    }
    return b;
}

// What both formats print alike for full_stage, from the fallout plane to the blank line after the
// last banana. The two goal letters are the part that depends on the format, and the caller
// appends whatever follows the bananas.
std::string common_blocks(char goal0, char goal1) {
    // The first literal is made a string before the letter is added; a char added to a bare
    // literal would move its pointer instead of appending.
    return std::string(
               "fallout [ 0 ] . pos . y = -10.500000\n"
               "\n"
               "start [ 0 ] . pos . x = 1.500000\n"
               "start [ 0 ] . pos . y = 2.000000\n"
               "start [ 0 ] . pos . z = -3.250000\n"
               "start [ 0 ] . rot . x = 90.000000\n"
               "start [ 0 ] . rot . y = 180.000000\n"
               "start [ 0 ] . rot . z = 359.994507\n"
               "\n"
               "goal [ 0 ] . pos . x = 10.000000\n"
               "goal [ 0 ] . pos . y = 0.250000\n"
               "goal [ 0 ] . pos . z = -1.000000\n"
               "goal [ 0 ] . rot . x = 0.000000\n"
               "goal [ 0 ] . rot . y = 90.000000\n"
               "goal [ 0 ] . rot . z = 0.000000\n"
               "goal [ 0 ] . type . x = ") +
           goal0 +
           "\n"
           "\n"
           "goal [ 1 ] . pos . x = 11.000000\n"
           "goal [ 1 ] . pos . y = 0.000000\n"
           "goal [ 1 ] . pos . z = 0.000000\n"
           "goal [ 1 ] . rot . x = 0.000000\n"
           "goal [ 1 ] . rot . y = 0.000000\n"
           "goal [ 1 ] . rot . z = 0.000000\n"
           "goal [ 1 ] . type . x = " +
           goal1 +
           "\n"
           "\n"
           "bumper [ 0 ] . pos . x = 1.000000\n"
           "bumper [ 0 ] . pos . y = 2.000000\n"
           "bumper [ 0 ] . pos . z = 3.000000\n"
           "bumper [ 0 ] . rot . x = 45.000000\n"
           "bumper [ 0 ] . rot . y = 0.000000\n"
           "bumper [ 0 ] . rot . z = 0.000000\n"
           "bumper [ 0 ] . scl . x = 1.000000\n"
           "bumper [ 0 ] . scl . y = 1.000000\n"
           "bumper [ 0 ] . scl . z = 2.000000\n"
           "\n"
           "jamabar [ 0 ] . pos . x = 4.000000\n"
           "jamabar [ 0 ] . pos . y = 5.000000\n"
           "jamabar [ 0 ] . pos . z = 6.000000\n"
           "jamabar [ 0 ] . rot . x = 0.000000\n"
           "jamabar [ 0 ] . rot . y = 0.000000\n"
           "jamabar [ 0 ] . rot . z = 90.000000\n"
           "jamabar [ 0 ] . scl . x = 0.500000\n"
           "jamabar [ 0 ] . scl . y = 1.000000\n"
           "jamabar [ 0 ] . scl . z = 1.000000\n"
           "\n"
           "banana [ 0 ] . pos . x = 7.000000\n"
           "banana [ 0 ] . pos . y = 8.000000\n"
           "banana [ 0 ] . pos . z = 9.000000\n"
           "banana [ 0 ] . type . x = B\n"
           "\n"
           "banana [ 1 ] . pos . x = -7.000000\n"
           "banana [ 1 ] . pos . y = -8.000000\n"
           "banana [ 1 ] . pos . z = -9.000000\n"
           "banana [ 1 ] . type . x = N\n"
           "\n";
}

// Animated objects are numbered from 1, the other blocks from 0, and ghost has left no gap.
// Background lines have no blank line between or after them, so the config ends right after cloud.
const std::string OLD_ANIMATED_AND_BACKGROUND =
    "animobj [ 1 ] . file . x = liftanim.txt\n"
    "animobj [ 1 ] . name . x = lift\n"
    "animobj [ 1 ] . center . x = 0.000000\n"
    "animobj [ 1 ] . center . y = 5.000000\n"
    "animobj [ 1 ] . center . z = -2.000000\n"
    "\n"
    "animobj [ 2 ] . file . x = gearanim.txt\n"
    "animobj [ 2 ] . name . x = gear\n"
    "animobj [ 2 ] . center . x = 1.000000\n"
    "animobj [ 2 ] . center . y = 1.000000\n"
    "animobj [ 2 ] . center . z = 1.000000\n"
    "\n"
    "background [ 0 ] . name . x = sky\n"
    "background [ 1 ] . name . x = cloud\n";

// Rows at the union of the key times 0, 30, 60: rotation x interpolated and
// then held after its last key at 30, added to the initial 90 degrees;
// rotation y has no keys and shows the initial 180; position y interpolated
// between its keys; channels without keys give 0.
const std::string LIFT_ANIMATION =
    "frame [ 0 ] . time . x = 0.000000\n"
    "frame [ 0 ] . pos . x = 0.000000\n"
    "frame [ 0 ] . pos . y = 1.000000\n"
    "frame [ 0 ] . pos . z = 0.000000\n"
    "frame [ 0 ] . rot . x = 90.000000\n"
    "frame [ 0 ] . rot . y = 180.000000\n"
    "frame [ 0 ] . rot . z = 0.000000\n"
    "\n"
    "frame [ 1 ] . time . x = 30.000000\n"
    "frame [ 1 ] . pos . x = 0.000000\n"
    "frame [ 1 ] . pos . y = 2.000000\n"
    "frame [ 1 ] . pos . z = 0.000000\n"
    "frame [ 1 ] . rot . x = 135.000000\n"
    "frame [ 1 ] . rot . y = 180.000000\n"
    "frame [ 1 ] . rot . z = 0.000000\n"
    "\n"
    "frame [ 2 ] . time . x = 60.000000\n"
    "frame [ 2 ] . pos . x = 0.000000\n"
    "frame [ 2 ] . pos . y = 3.000000\n"
    "frame [ 2 ] . pos . z = 0.000000\n"
    "frame [ 2 ] . rot . x = 135.000000\n"
    "frame [ 2 ] . rot . y = 180.000000\n"
    "frame [ 2 ] . rot . z = 0.000000\n"
    "\n";

// A single key at 10 gives a single row at 10. No row for time 0 is added, and the frame number
// counts rows, not time.
const std::string GEAR_ANIMATION =
    "frame [ 0 ] . time . x = 10.000000\n"
    "frame [ 0 ] . pos . x = 0.000000\n"
    "frame [ 0 ] . pos . y = 0.000000\n"
    "frame [ 0 ] . pos . z = 5.000000\n"
    "frame [ 0 ] . rot . x = 0.000000\n"
    "frame [ 0 ] . rot . y = 0.000000\n"
    "frame [ 0 ] . rot . z = 0.000000\n"
    "\n";

// Empty messages mean that no list was cut and the filler words were not taken for anything. Three
// files are the text config and those of lift and gear; ghost would have made a fourth.
TEST(LegacyConfig, OldFormatFileWithEveryBlock) {
    const Converted result = convert(full_stage(STAGE_FORMAT_OLD), STAGE_FORMAT_OLD);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.files.at("stage.bin.txt"), common_blocks('G', 'B') + OLD_ANIMATED_AND_BACKGROUND);
    EXPECT_EQ(result.files.at("liftanim.txt"), LIFT_ANIMATION);
    EXPECT_EQ(result.files.at("gearanim.txt"), GEAR_ANIMATION);
}

TEST(LegacyConfig, NewFormatFileInLegacyModeHasNoAnimatedObjects) {
    // Little-endian words, the new header places, no background model: the
    // file ends with an empty line.
    const Converted result = convert(full_stage(STAGE_FORMAT_NEW_LE), STAGE_FORMAT_NEW_LE);
    // Had the count of 5 at the old animated-object place been used, object lines, a further file
    // or a warning would show in one of these checks.
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files.at("stage.bin.txt"), common_blocks('B', 'G') + "\n");
}

// The 600-character name is kept whole, unlike names read from inside a stage, which are cut. The
// folder need not exist, as the outputs stay in memory, and a stage with nothing but its header
// still gets its config.
TEST(LegacyConfig, TextConfigIsNamedAfterTheWholePath) {
    const std::string path = "some dir/" + std::string(600, 'p') + ".bin";
    const Converted result = convert(StageBuilder(STAGE_FORMAT_NEW_BE), STAGE_FORMAT_NEW_BE, path);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files.begin()->first, path + ".txt");
}

// The type as a 16-bit value, with the letter expected from an old-format file and the one
// expected from a new-format file in either byte order.
struct GoalLetterRow {
    std::string name;
    std::uint16_t type;
    char old_letter;
    char new_letter;
};

class GoalLetter : public ::testing::TestWithParam<GoalLetterRow> {};

// The builder writes the type in the byte order of each format, so both new formats must read the
// same value and give the same letter.
TEST_P(GoalLetter, DependsOnTheFormat) {
    const GoalLetterRow& row = GetParam();
    for (const StageFormat format : {STAGE_FORMAT_OLD, STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE}) {
        StageBuilder b(format);
        b.put_list(0x18, 1, b.record().vec3(0, 0, 0).angles(0, 0, 0).u16(row.type).offset());
        const char letter = format == STAGE_FORMAT_OLD ? row.old_letter : row.new_letter;
        // The two line breaks after the letter make sure that it stands alone and closes the
        // goal's block.
        EXPECT_NE(text_config(b, format).find(std::string("goal [ 0 ] . type . x = ") + letter + "\n\n"),
                  std::string::npos)
            << "format " << format;
    }
}

// 0x47 and 0x52 are the ASCII codes of G and R, which the old format has in the high byte; with
// 0x47 in the low byte the result is B. Values that neither format gives another letter fall back
// to B, even with all bits set.
INSTANTIATE_TEST_SUITE_P(Legacy, GoalLetter,
                         ::testing::Values(GoalLetterRow{"G_in_old", 0x4700, 'G', 'B'},
                                           GoalLetterRow{"R_in_old", 0x5200, 'R', 'B'},
                                           GoalLetterRow{"Green_in_new", 0x0101, 'B', 'G'},
                                           GoalLetterRow{"Red_in_new", 0x0201, 'B', 'R'},
                                           GoalLetterRow{"B_in_old", 0x4200, 'B', 'B'},
                                           GoalLetterRow{"Blue_in_new", 0x0001, 'B', 'B'},
                                           GoalLetterRow{"Low_byte_swapped", 0x0047, 'B', 'B'},
                                           GoalLetterRow{"All_ones", 0xFFFF, 'B', 'B'}),
                         test::CaseName{});

// The whole 32-bit word has to equal 1. 0x01000000 is a 1 with its bytes reversed, so it would
// print B if the word were read in the wrong byte order.
TEST(LegacyConfig, BananaLetterIsBOnlyForTypeOne) {
    const struct {
        std::uint32_t type;
        char letter;
    } rows[] = {{0, 'N'}, {1, 'B'}, {2, 'N'}, {0x01000000, 'N'}, {0xFFFFFFFF, 'N'}};
    for (const auto& row : rows) {
        StageBuilder b(STAGE_FORMAT_NEW_LE);
        b.put_list(legacy_places(STAGE_FORMAT_NEW_LE).bananas, 1, b.record().vec3(0, 0, 0).u32(row.type).offset());
        EXPECT_NE(text_config(b, STAGE_FORMAT_NEW_LE).find(std::string("banana [ 0 ] . type . x = ") + row.letter),
                  std::string::npos)
            << row.type;
    }
}

// A start takes 20 bytes and the division drops the rest: 40 gives 2, 28 gives 1 and 19 gives 0.
// The distance must be taken as signed, for -40 as an unsigned word would be about four billion
// bytes and a huge count.
TEST(LegacyConfig, StartCountIsTheSignedDistanceToTheFalloutPlane) {
    const struct {
        const char* name;
        std::int64_t distance;  // fallout-plane offset minus start-table offset
        int starts;
    } rows[] = {
        {"exact", 40, 2},
        {"28 bytes truncates to one", 28, 1},
        {"19 bytes is none", 19, 0},
        {"same offset", 0, 0},
        {"fallout plane before the table", -40, 0},
    };
    for (const auto& row : rows) {
        StageBuilder b(STAGE_FORMAT_OLD);
        const std::uint32_t start = b.reserve(64);
        // Marks three slots with 1, 2 and 3 in position x, whatever number the row expects, so a
        // start written beyond the expected count would be recognised by its value. The three take
        // 60 of the 64 bytes.
        for (std::uint32_t i = 0; i < 3; ++i) b.put_f32(start + 20 * i, static_cast<float>(i + 1));
        b.put_u32(0x10, start);
        b.put_u32(0x14, static_cast<std::uint32_t>(start + row.distance));
        const std::string text = text_config(b, STAGE_FORMAT_OLD);
        for (int i = 0; i < 3; ++i) {
            const std::string line = "start [ " + std::to_string(i) + " ] . pos . x = " +
                                     std::to_string(i + 1) + ".000000\n";
            // Checks both ways: a line must be there for an index below the expected count and
            // must be absent from there on.
            EXPECT_EQ(text.find(line) != std::string::npos, i < row.starts) << row.name << ", start " << i;
        }
    }
}

// The plane has no count, so its line has no condition: an offset of 0 is an ordinary place in the
// file, not a sign that there is no plane.
TEST(LegacyConfig, FalloutLineIsWrittenForOffsetZeroAndPastTheEnd) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    // Offset 0 reads the height from the file's first word.
    b.put_f32(0, 2.5f);
    EXPECT_EQ(text_config(b, STAGE_FORMAT_NEW_BE).substr(0, 36), "fallout [ 0 ] . pos . y = 2.500000\n\n");
    // Past the end, the big-endian reader gives all ones: a negative NaN.
    b.put_u32(0x14, 0x7FFFFFFF);
    // The length is that of the expected text, shorter by four than above. The new offset also
    // puts the plane far behind the start table, so start lines may follow and the beginning alone
    // is compared.
    EXPECT_EQ(text_config(b, STAGE_FORMAT_NEW_BE).substr(0, 32), "fallout [ 0 ] . pos . y = -nan\n\n");
}

// Counts are signed words, so one with its top bit set is negative and its list is skipped.
// Bumpers, jamabars and bananas sit 8 bytes earlier in the header than in the old format.
TEST(LegacyConfig, CountsOfZeroOrLessWriteNothingAndOffsetZeroIsTheFileStart) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    b.put_list(0x18, 0xFFFFFFFF, 0x20);  // goals: count -1
    b.put_list(0x20, 0x80000000, 0x20);  // bumpers: the most negative count
    b.put_list(0x28, 0, 0x20);           // jamabars: none
    b.put_list(0x30, 1, 0);              // bananas: one, at the start of the file
    const std::string text = text_config(b, STAGE_FORMAT_NEW_BE);
    EXPECT_EQ(text.find("goal"), std::string::npos);
    EXPECT_EQ(text.find("bumper"), std::string::npos);
    EXPECT_EQ(text.find("jamabar"), std::string::npos);
    // The first 16 bytes: zero, the marker 100.0, zero, and a type word of 0.
    EXPECT_NE(text.find("banana [ 0 ] . pos . x = 0.000000\n"
                        "banana [ 0 ] . pos . y = 100.000000\n"
                        "banana [ 0 ] . pos . z = 0.000000\n"
                        "banana [ 0 ] . type . x = N\n\n"),
              std::string::npos);
}

// The tail of the file: background lines, or one empty line for a count of
// exactly 0, and nothing for a negative count.
TEST(LegacyConfig, BackgroundBlockWithAndWithoutModels) {
    // The end of the banana block is part of each expected tail, so a surplus or absent blank line
    // between the two blocks would be noticed.
    const std::string bananas_end = "banana [ 0 ] . type . x = N\n\n";
    const struct {
        const char* name;
        std::uint32_t count;
        std::string tail;
    } rows[] = {
        {"none", 0, bananas_end + "\n"},
        {"one", 1, bananas_end + "background [ 0 ] . name . x = sky\n"},
        {"two", 2, bananas_end + "background [ 0 ] . name . x = sky\nbackground [ 1 ] . name . x = sea\n"},
        {"negative", 0xFFFFFFFE, bananas_end},
    };
    // Runs the same rows through both header layouts, as the place of the background list differs
    // between them.
    for (const StageFormat format : {STAGE_FORMAT_OLD, STAGE_FORMAT_NEW_LE}) {
        for (const auto& row : rows) {
            StageBuilder b(format);
            b.put_list(legacy_places(format).bananas, 1, b.record().vec3(0, 0, 0).u32(0).offset());
            const auto sky = b.add_string("sky");
            const auto sea = b.add_string("sea");
            b.align(4);
            const auto models = b.record().u32(0).u32(sky).pad(48).offset();
            b.record().u32(0).u32(sea).pad(48);
            // Two records are stored whatever the count says, so the count alone decides how many
            // lines come out.
            b.put_list(legacy_places(format).background_models, row.count, models);
            const std::string text = text_config(b, format);
            // Guards the subtraction below: for a text shorter than the tail it would wrap around,
            // and substr would throw.
            ASSERT_GE(text.size(), row.tail.size());
            EXPECT_EQ(text.substr(text.size() - row.tail.size()), row.tail) << row.name << ", format " << format;
        }
    }
}

// The bytes are the last thing in the file, so a name without a NUL runs to its end. Strings with
// a NUL inside are built with an explicit length, since otherwise they would stop at the first
// one. A background name keeps up to 511 characters.
TEST(LegacyConfig, BackgroundNamesAreScannedAsOneWord) {
    const struct {
        const char* name;
        std::string bytes;  // at the name offset, up to the end of the file
        std::string expected;
    } rows[] = {
        {"plain", std::string("sky\0", 4), "sky"},
        {"leading white space skipped", std::string(" \t\r\n\v\fsky\0", 10), "sky"},
        {"cut at white space", std::string("cloud layer\0", 12), "cloud"},
        {"cut at the first NUL", std::string("ab\0cd\0", 6), "ab"},
        {"NUL first", std::string("\0abc\0", 5), ""},
        {"only white space to the end", "   \n ", ""},
        {"nothing to the end", "", ""},
        {"runs to the end of the file", "tail", "tail"},
        {"cut at 511 characters", std::string(600, 'n'), std::string(511, 'n')},
    };
    for (const auto& row : rows) {
        StageBuilder b(STAGE_FORMAT_NEW_BE);
        const std::uint32_t model = b.record().u32(0).u32(0).pad(48).offset();
        b.put_list(0x58, 1, model);
        // The name starts where the file now ends, which is known once the model record is in
        // place; hence the field is filled in afterwards. With no bytes to add, the offset equals
        // the file size and the name is empty.
        b.put_u32(model + 4, b.size());
        b.put_bytes(b.size(), std::span(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()));
        const std::string text = text_config(b, STAGE_FORMAT_NEW_BE);
        const std::string line = "background [ 0 ] . name . x = " + row.expected + "\n";
        ASSERT_GE(text.size(), line.size());
        EXPECT_EQ(text.substr(text.size() - line.size()), line) << row.name;
    }
}

// The model still gets its line when its name cannot be read, with nothing after the equals sign.
// The line break in front shows that it begins a line of its own.
TEST(LegacyConfig, NameOffsetPastTheEndGivesAnEmptyName) {
    StageBuilder b(STAGE_FORMAT_NEW_LE);
    b.put_list(0x58, 1, b.record().u32(0).u32(0xFFFFFF00).pad(48).offset());
    const std::string text = text_config(b, STAGE_FORMAT_NEW_LE);
    EXPECT_TRUE(text.ends_with("\nbackground [ 0 ] . name . x = \n"));
}

// A huge count in any block reads no record that starts past the end of the
// file and says so once.
TEST(LegacyConfig, DamagedCountsAreCutAtTheEndOfTheFile) {
    const struct {
        const char* what;
        // Where the old header has the list's count, followed by its offset.
        std::uint32_t place;
    } rows[] = {
        {"goals", 0x18}, {"bumpers", 0x28}, {"jamabars", 0x30}, {"bananas", 0x38},
        {"background models", 0x68}, {"animated objects", 0x08},
    };
    for (const auto& row : rows) {
        StageBuilder b(STAGE_FORMAT_OLD);
        // The header-only file ends at most 16 bytes after 0xF0, the size of the smallest of these
        // records, so one record of any kind starts inside it. That one is read although it may
        // run over the end; the next would start outside.
        b.put_list(row.place, 0x7FFFFFFF, 0xF0);
        const Converted result = convert(b, STAGE_FORMAT_OLD);
        EXPECT_FALSE(result.failed) << row.what;
        // The whole message text is compared, so a second warning or one for another block would
        // fail the row.
        EXPECT_EQ(result.out, "WARNING: stage.bin: " + std::string(row.what) +
                                  " cut at the end of the file after 1 of 2147483647 records\n")
            << row.what;
        // A short text shows that the records cut off were not written as blocks of filler values
        // either.
        EXPECT_LT(result.files.at("stage.bin.txt").size(), 1000u) << row.what;
    }
}

// The distance, 0x7FFFFFF0 - 0xE0 = 2147483408, divided by 20 gives the 107374170 starts in the
// message. Starts at 0xE0 and 0xF4 begin inside the file and the third does not, so two are
// written, the second down to its last line.
TEST(LegacyConfig, StartTableRunningPastTheEndIsCut) {
    StageBuilder b(STAGE_FORMAT_OLD);
    b.put_u32(0x10, 0xE0);
    b.put_u32(0x14, 0x7FFFFFF0);
    const Converted result = convert(b, STAGE_FORMAT_OLD);
    EXPECT_EQ(result.out, "WARNING: stage.bin: start positions cut at the end of the file after 2 of 107374170 records\n");
    EXPECT_NE(result.files.at("stage.bin.txt").find("start [ 1 ] . rot . z"), std::string::npos);
}

TEST(LegacyConfig, OutputsThatCannotBeWrittenFailThePath) {
    const StageBuilder b = full_stage(STAGE_FORMAT_OLD);
    const StageFile stage{"stage.bin", b.bytes()};
    // The wording of the error belongs to the platform, so it is looked up instead of being
    // spelled out here.
    const std::string denied = describe_error(EACCES);
    {
        // Without its text config nothing else is written.
        CapturedDiagnostics captured;
        test::FaultyOpener outputs;
        outputs.faults = {test::OutputFault::refuse("stage.bin.txt")};
        extract_legacy_config(stage, STAGE_FORMAT_OLD, outputs, captured.diag);
        EXPECT_TRUE(captured.diag.failed);
        EXPECT_EQ(captured.out(), "ERROR: Cannot create stage.bin.txt: " + denied + "\n");
        EXPECT_TRUE(outputs.memory.files.empty());
    }
    {
        // One animation file refused: the others and the text config are
        // still written.
        CapturedDiagnostics captured;
        test::FaultyOpener outputs;
        outputs.faults = {test::OutputFault::refuse("liftanim.txt")};
        extract_legacy_config(stage, STAGE_FORMAT_OLD, outputs, captured.diag);
        EXPECT_TRUE(captured.diag.failed);
        EXPECT_EQ(captured.out(), "ERROR: Cannot create liftanim.txt: " + denied + "\n");
        EXPECT_EQ(outputs.memory.files.count("gearanim.txt"), 1u);
        // The refused animation changes nothing in the text config: its object keeps its lines,
        // including the one that names liftanim.txt.
        EXPECT_EQ(outputs.memory.files.at("stage.bin.txt"), common_blocks('G', 'B') + OLD_ANIMATED_AND_BACKGROUND);
    }
    // These outputs can be opened but not written to the end, which gives another message than a
    // refused one and still fails the path. One config and one animation file stand for the two
    // kinds of output.
    for (const char* name : {"stage.bin.txt", "gearanim.txt"}) {
        CapturedDiagnostics captured;
        test::FaultyOpener outputs;
        outputs.faults = {test::OutputFault::full(name)};
        extract_legacy_config(stage, STAGE_FORMAT_OLD, outputs, captured.diag);
        EXPECT_TRUE(captured.diag.failed) << name;
        EXPECT_EQ(captured.out(), "ERROR: Cannot write " + std::string(name) + ": the file is incomplete\n");
    }
}

// The real tool: text mode line breaks, animation files in the working
// folder, and no OBJ file even when collision export is asked for.
TEST(LegacyConfig, EndToEndThroughTheTool) {
    test::TempDir dir;
    dir.write("old.bin", full_stage(STAGE_FORMAT_OLD).bytes());
    dir.write("new.bin", full_stage(STAGE_FORMAT_NEW_BE).bytes());
    // -legacy is what sends the new-format file this way; an old-format file goes there without
    // it, as the next test shows.
    const auto run = test::run_tool(dir, {"-collision", "old.bin", "-legacy", "new.bin"});
    EXPECT_EQ(run.exit_code, 0);
    // Warnings would appear on standard output and the summary goes to the error stream, so the
    // two are checked apart.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Summary: 2 of 2 files converted, 0 failed\n");
    // The complete listing is compared: an OBJ file, an animation file from new.bin or a leftover
    // temporary would each make it differ.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"gearanim.txt", "liftanim.txt", "new.bin", "new.bin.txt",
                                                       "old.bin", "old.bin.txt"}));
    // The files are read back as they are on disk, so the expected text first gets the line breaks
    // of the platform.
    EXPECT_EQ(dir.read("old.bin.txt"), test::native_lines(common_blocks('G', 'B') + OLD_ANIMATED_AND_BACKGROUND));
    EXPECT_EQ(dir.read("liftanim.txt"), test::native_lines(LIFT_ANIMATION));
    EXPECT_EQ(dir.read("gearanim.txt"), test::native_lines(GEAR_ANIMATION));
    EXPECT_EQ(dir.read("new.bin.txt"), test::native_lines(common_blocks('B', 'G') + "\n"));
}

TEST(LegacyConfig, DamagedFileIsStillConvertedByTheTool) {
    test::TempDir dir;
    StageBuilder b(STAGE_FORMAT_OLD);
    // Goals start at 0x80, which is 128, and take 20 bytes: the seventh starts at 248, still
    // inside the file, and the eighth at 268, outside. The claimed count, 0xFFFFFF, is the
    // 16777215 of the message.
    b.put_list(0x18, 0xFFFFFF, 0x80);
    dir.write("bad.bin", b.bytes());
    const auto run = test::run_tool(dir, {"bad.bin"});
    // A cut list is a warning and not a failure, so the exit code stays 0.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "WARNING: bad.bin: goals cut at the end of the file after 7 of 16777215 records\n");
    // Room enough for seven goal blocks and the fallout line, far too little for the claimed
    // number.
    EXPECT_LT(dir.read("bad.bin.txt").size(), 4000u);
}

}  // namespace
}  // namespace pellor
