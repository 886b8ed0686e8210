// Animated objects of old-format files: the merge of key times, the sampling
// of channels, the animation files and the animobj lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extract_legacy/animation.h"
#include "extract_legacy/extract_legacy.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/legacy_stage.h"

namespace pellor {
namespace {

using namespace legacy;

using test::AnimatedObjectFields;
using test::CapturedDiagnostics;

// Tests old-format animation from the inside out: first merge_key_time, which builds the table of
// row times, then sample_channel, which gives a channel's value at one time, then whole
// conversions. For the last, convert_objects builds a stage in memory, runs extract_legacy_config
// on it and hands back the written files, which frame_rows reduces to one text per row. Two
// randomised tests hold the faster code against a plainer rule: a scan for the merge,
// sample_channel for the resampler. Reading order matters throughout, since it decides where rows
// go around NaN and which value unsorted keys give.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Outlives the outputs and diagnostics of the run: files maps an output's name to its text, and
// out is the captured message text, which a test can compare as a whole.
struct Converted {
    std::map<std::string, std::string> files;
    std::string out;
};

// Expects the conversion to succeed. A warning, such as the one for too many key times, leaves
// failed unset and reaches the caller in out; a real failure is reported here, whichever test made
// the call.
Converted convert_objects(const std::vector<AnimatedObjectFields>& objects) {
    StageBuilder b(STAGE_FORMAT_OLD);
    test::add_animated_objects(b, objects);
    CapturedDiagnostics captured;
    MemoryOutputOpener outputs;
    // The path decides names the tests rely on: the text config is found under stage.bin.txt, and
    // warnings begin with stage.bin.
    extract_legacy_config(StageFile{"stage.bin", b.bytes()}, STAGE_FORMAT_OLD, outputs, captured.diag);
    EXPECT_FALSE(captured.diag.failed);
    return {outputs.files, captured.out()};
}

// The value lines of the frame rows, one "time pos.x pos.y pos.z rot.x rot.y
// rot.z" text per row, so that tests can state rows compactly.
std::vector<std::string> frame_rows(const std::string& file) {
    // Gathers the values of one frame until its blank line and then starts over: a time line
    // ending in "= 10.000000" adds 10.000000, and the position and rotation lines after it add six
    // more values.
    std::vector<std::string> rows;
    std::string row;
    std::size_t at = 0;
    while (at < file.size()) {
        // The text has to end its lines with a newline, because the next search starts one past
        // the newline found here.
        const std::size_t end = file.find('\n', at);
        const std::string line = file.substr(at, end - at);
        at = end + 1;
        // A row is stored at the blank line that closes its frame, so a frame without that line
        // would be absent from the result. An empty file gives no rows.
        if (line.empty()) {
            rows.push_back(row);
            row.clear();
            continue;
        }
        if (!row.empty()) row += ' ';
        // Keeps what follows the equals sign and its space. The frame number is dropped, so tests
        // built on these rows say nothing about the numbering.
        row += line.substr(line.find("= ") + 2);
    }
    return rows;
}

// Stops at count, since entries of the table behind it belong to no merged key time.
std::vector<float> table_times(const FrameTable& table) {
    std::vector<float> times;
    for (std::size_t i = 0; i < table.count; ++i) times.push_back(table.rows[i].time);
    return times;
}

// Merges the keys one by one in the order given. With 10, 40, -5, 25 the table grows from 10 to 10
// 40, then to -5 10 40, and 25 goes before 40, the first greater row.
TEST(MergeKeyTime, KeepsRowsSortedAndDistinct) {
    const struct {
        const char* name;
        std::vector<float> keys;
        std::vector<float> rows;
    } cases[] = {
        {"out of order", {30, 10, 20}, {10, 20, 30}},
        {"repeated", {5, 5, 0, 5}, {0, 5}},
        {"insert at the front and in the middle", {10, 40, -5, 25}, {-5, 10, 25, 40}},
        {"infinities", {INFINITY, 0, -INFINITY}, {-INFINITY, 0, INFINITY}},
    };
    for (const auto& c : cases) {
        // A new value-initialised table for each case starts empty, so rows of one case cannot
        // reach the next.
        auto table = std::make_unique<FrameTable>();
        for (const float key : c.keys) merge_key_time(*table, key);
        EXPECT_EQ(table_times(*table), c.rows) << c.name;
    }
}

// The two zeros compare equal, so the second adds no row and the first one's sign stays. The sign
// bit is checked on its own because an equality test would accept either zero.
TEST(MergeKeyTime, ZeroAndNegativeZeroAreOneRow) {
    auto table = std::make_unique<FrameTable>();
    EXPECT_EQ(merge_key_time(*table, 0.0f), MergeResult::ADDED);
    EXPECT_EQ(merge_key_time(*table, -0.0f), MergeResult::ALREADY_PRESENT);
    ASSERT_EQ(table->count, 1u);
    EXPECT_FALSE(std::signbit(table->rows[0].time));
}

// NaN equals nothing, itself included, so the second NaN is a new row and not a repeat. After the
// third key the table reads NaN 2 NaN; 1 then moves the last two rows back by one.
TEST(MergeKeyTime, NotANumberIsAlwaysAppended) {
    auto table = std::make_unique<FrameTable>();
    for (const float key : {NOT_A_NUMBER, 2.0f, NOT_A_NUMBER, 1.0f, 3.0f}) {
        EXPECT_EQ(merge_key_time(*table, key), MergeResult::ADDED);
    }
    // A row that is not a number is passed over: 1 goes before 2, the first
    // greater row; 3 finds none and is appended.
    const std::vector<float> times = table_times(*table);
    // Stops the test on a wrong size, as the checks below index five rows.
    ASSERT_EQ(times.size(), 5u);
    EXPECT_TRUE(std::isnan(times[0]));
    EXPECT_EQ(times[1], 1.0f);
    EXPECT_EQ(times[2], 2.0f);
    EXPECT_TRUE(std::isnan(times[3]));
    EXPECT_EQ(times[4], 3.0f);
}

// Fills the table with even numbers, so that 1 would belong between two rows and 1e9 behind the
// last. A time that is already there is still found in a full table: the lookup has to come before
// the check for room.
TEST(MergeKeyTime, FullTableTakesNoNewTime) {
    auto table = std::make_unique<FrameTable>();
    for (std::size_t i = 0; i < MAX_RESAMPLED_FRAMES; ++i) {
        // These even numbers are small enough to be exact in single precision, so no two of them
        // fall together and each one takes a row.
        ASSERT_EQ(merge_key_time(*table, static_cast<float>(2 * i)), MergeResult::ADDED);
    }
    EXPECT_EQ(merge_key_time(*table, 1.0f), MergeResult::TABLE_FULL);
    EXPECT_EQ(merge_key_time(*table, 1e9f), MergeResult::TABLE_FULL);
    EXPECT_EQ(merge_key_time(*table, NOT_A_NUMBER), MergeResult::TABLE_FULL);
    EXPECT_EQ(merge_key_time(*table, 2.0f), MergeResult::ALREADY_PRESENT);
    // The refused merges must not have moved or overwritten anything: the count, the row beside
    // the refused 1 and the last row are as they were after filling.
    EXPECT_EQ(table->count, MAX_RESAMPLED_FRAMES);
    EXPECT_EQ(table->rows[1].time, 2.0f);
    EXPECT_EQ(table->rows[MAX_RESAMPLED_FRAMES - 1].time, static_cast<float>(2 * (MAX_RESAMPLED_FRAMES - 1)));
}

// The rule as the file format defines it: a scan from the first row.
std::vector<float> merged_by_scan(const std::vector<float>& keys) {
    // Stops at the first row that is equal or greater. With rows 10 and 40, the key 25 stops at 40
    // and is inserted at index 1. For a NaN key, or one above the rows, the loop runs out and the
    // index is the end, which appends.
    std::vector<float> rows;
    for (const float key : keys) {
        std::size_t at = 0;
        bool present = false;
        for (; at < rows.size(); ++at) {
            if (rows[at] == key) present = true;
            if (rows[at] == key || rows[at] > key) break;
        }
        if (!present) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), key);
    }
    return rows;
}

// Sorted tables are merged by bisection; the rows must be those of the scan,
// also once a time that is not a number has joined them.
TEST(MergeKeyTime, AgreesWithAScanFromTheFirstRow) {
    // Forty keys from 61 possible values repeat often, and both zeros can occur. Some rounds draw
    // a NaN and others none, so sorted and unsorted tables are both compared. The fixed seed makes
    // a failing round repeatable with the same standard library.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(-30, 30);
    for (int round = 0; round < 200; ++round) {
        std::vector<float> keys;
        for (int k = 0; k < 40; ++k) {
            const int v = pick(random);
            keys.push_back(v == 30 ? NOT_A_NUMBER : v == 29 ? -0.0f : static_cast<float>(v));
        }
        auto table = std::make_unique<FrameTable>();
        for (const float key : keys) merge_key_time(*table, key);
        const std::vector<float> expected = merged_by_scan(keys);
        const std::vector<float> times = table_times(*table);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(times.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Compares bits, not values: a NaN row would differ from itself as a float, while 0
            // and -0 would pass as equal although the sign of the first one merged has to stay.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(times[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "round " << round << ", row " << i;
        }
    }
}

// The expected values are exact in single precision, so plain equality is enough. At 12.5 on the
// ramp a quarter of the way from 100 to 50 is done, which gives 100 - 12.5 = 87.5.
TEST(SampleChannel, KeysInterpolatedAndHeld) {
    const std::vector<ChannelKey> ramp = {{0, 0}, {10, 100}, {20, 50}};
    // Keys are taken in file order and not sorted first, which is why time 0 gives 1, the value of
    // the key at 10, and not the 2 stored for 0.
    const std::vector<ChannelKey> unsorted = {{10, 1}, {0, 2}, {20, 3}};
    const std::vector<ChannelKey> none;
    const struct {
        const char* name;
        const std::vector<ChannelKey>& keys;
        float time;
        float value;
    } cases[] = {
        {"at a key", ramp, 10, 100},
        {"between keys", ramp, 5, 50},
        {"between later keys", ramp, 12.5f, 87.5f},
        {"before the first key", ramp, -5, 0},
        {"after the last key holds it", ramp, 25, 50},
        {"no keys", none, 5, 0},
        // Keys in file order: 10 is met first and is greater than 5.
        {"first key greater", unsorted, 5, 1},
        // 10 and 0 are passed over; 20 interpolates from 0, read just before.
        {"from the key read before", unsorted, 15, 2.75f},
        {"greater key met before the equal one", unsorted, 0, 1},
        {"equal key after smaller ones", unsorted, 20, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_channel(c.keys, c.time), c.value) << c.name;
    // No key compares equal to or greater than NaN, so the walk passes them all and holds the last
    // value, 50.
    EXPECT_EQ(sample_channel(ramp, NOT_A_NUMBER), 50.0f);
    EXPECT_EQ(sample_channel(ramp, -0.0f), 0.0f);
}

// With the same times in every channel each row falls on a key, so nothing is interpolated and the
// columns show plainly which channel they come from.
TEST(AnimatedObjects, SharedKeyTimesGiveKeyValuesOnly) {
    AnimatedObjectFields object;
    object.name = "door";
    // Gives channel c the values c + 1, ten times and a hundred times that. The first row then
    // prints 4 5 6 for position and 1 2 3 for rotation: rotation channels come first in the array,
    // position first in the file.
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        const auto v = static_cast<float>(c + 1);
        object.channels[c] = {{0, v}, {30, 10 * v}, {60, 100 * v}};
    }
    const Converted result = convert_objects({object});
    EXPECT_EQ(frame_rows(result.files.at("dooranim.txt")),
              (std::vector<std::string>{
                  "0.000000 4.000000 5.000000 6.000000 1.000000 2.000000 3.000000",
                  "30.000000 40.000000 50.000000 60.000000 10.000000 20.000000 30.000000",
                  "60.000000 400.000000 500.000000 600.000000 100.000000 200.000000 300.000000",
              }));
}

// Position z has no key at 10 but gets a row there from position x: halfway between 8 at time 0
// and 9 at 20 it prints 8.5. At 30, past its last key, it holds 9.
TEST(AnimatedObjects, KeyTimesMergedAcrossChannels) {
    AnimatedObjectFields object;
    object.name = "arm";
    object.channels[CHANNEL_POS_X] = {{30, 3}, {10, 1}, {20, 2}};
    object.channels[CHANNEL_ROT_Z] = {{0.0f, 7}};
    object.channels[CHANNEL_POS_Z] = {{-0.0f, 8}, {20, 9}};
    const Converted result = convert_objects({object});
    // Rotation z is read first, so its 0.0 makes the row; -0.0 joins it.
    // Position x meets its first key, 30, before any other, so every row
    // before 30 takes that key's value.
    EXPECT_EQ(frame_rows(result.files.at("armanim.txt")),
              (std::vector<std::string>{
                  "0.000000 3.000000 0.000000 8.000000 0.000000 0.000000 7.000000",
                  "10.000000 3.000000 0.000000 8.500000 0.000000 0.000000 7.000000",
                  "20.000000 3.000000 0.000000 9.000000 0.000000 0.000000 7.000000",
                  "30.000000 3.000000 0.000000 9.000000 0.000000 0.000000 7.000000",
              }));
}

// Between two keys each step is rounded to single precision, in the game's
// order: the fraction of the interval first, then the change times it. In
// double precision, or with the change multiplied before the division, the
// middle row would print 5.666666.
TEST(AnimatedObjects, BetweenKeysIsInterpolatedInSinglePrecision) {
    AnimatedObjectFields object;
    object.name = "lift";
    object.channels[CHANNEL_POS_X] = {{0, 0.1f}, {3, 16.8f}};
    // A key of value 0 at time 1 adds the middle row, at a third of position x's interval, without
    // changing its own column.
    object.channels[CHANNEL_POS_Y] = {{1, 0}};
    const Converted result = convert_objects({object});
    EXPECT_EQ(frame_rows(result.files.at("liftanim.txt")),
              (std::vector<std::string>{
                  "0.000000 0.100000 0.000000 0.000000 0.000000 0.000000 0.000000",
                  "1.000000 5.666667 0.000000 0.000000 0.000000 0.000000 0.000000",
                  "3.000000 16.799999 0.000000 0.000000 0.000000 0.000000 0.000000",
              }));
}

TEST(AnimatedObjects, RotationIsAddedInSinglePrecision) {
    AnimatedObjectFields object;
    object.name = "spin";
    object.rotation[1] = 0xFFFF;  // 359.9945068359375 degrees
    // Single-precision numbers between 256 and 512 lie 1/32768 apart, about 0.00003, so rounding
    // the sum shows in the sixth decimal.
    object.channels[CHANNEL_ROT_Y] = {{0, 0.1f}};
    const Converted result = convert_objects({object});
    // In double precision the sum would print as 360.094507.
    EXPECT_EQ(frame_rows(result.files.at("spinanim.txt")),
              (std::vector<std::string>{"0.000000 0.000000 0.000000 0.000000 0.000000 360.094513 0.000000"}));
}

// The resampler walks each channel once for the whole table; it must give
// what sampling every row on its own gives, whatever the order of the keys.
TEST(AnimatedObjects, ResampledRowsAgreeWithSampleChannel) {
    // At most six channels of 12 keys give 72 times, far from filling the table. Times are
    // multiples of 0.25 up to 10 or NaN, so channels share many of them, and a channel may have no
    // keys.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> time_step(0, 40);
    std::uniform_int_distribution<int> key_count(0, 12);
    for (int round = 0; round < 30; ++round) {
        AnimatedObjectFields object;
        object.name = "r";
        for (auto& keys : object.channels) {
            const int n = key_count(random);
            for (int k = 0; k < n; ++k) {
                const int step = time_step(random);
                const float time = step == 0 ? NOT_A_NUMBER : static_cast<float>(step) * 0.25f;
                keys.push_back({time, static_cast<float>(time_step(random)) - 20.0f});
            }
        }
        // Merges in the order of the channel array and of the keys in it. Once NaN rows are in the
        // table another order could give other rows, so this has to match the converter's own
        // order.
        auto table = std::make_unique<FrameTable>();
        for (const auto& keys : object.channels) {
            for (const ChannelKey& key : keys) merge_key_time(*table, key.time);
        }
        std::vector<std::string> expected;
        for (std::size_t r = 0; r < table->count; ++r) {
            const float t = table->rows[r].time;
            std::string row = format_fixed6(static_cast<double>(t));
            // Positions come before rotations, as in the file. The object keeps its initial
            // rotation of zero, so the sampled value is what should be printed.
            for (const std::size_t c : {CHANNEL_POS_X, CHANNEL_POS_Y, CHANNEL_POS_Z, CHANNEL_ROT_X, CHANNEL_ROT_Y,
                                        CHANNEL_ROT_Z}) {
                row += ' ' + format_fixed6(static_cast<double>(sample_channel(object.channels[c], t)));
            }
            expected.push_back(row);
        }
        // Comparing printed text lets a NaN time match itself, which it would not do as a float.
        EXPECT_EQ(frame_rows(convert_objects({object}).files.at("ranim.txt")), expected) << "round " << round;
    }
}

// No key times means no rows, yet the file is still created: at() would throw if it were absent.
// The object's block is matched with its closing blank line, and its number starts at 1.
TEST(AnimatedObjects, ObjectWithoutKeysGetsItsLinesAndAnEmptyFile) {
    AnimatedObjectFields object;
    object.name = "still";
    object.center[0] = 2;
    const Converted result = convert_objects({object});
    EXPECT_EQ(result.files.at("stillanim.txt"), "");
    EXPECT_NE(result.files.at("stage.bin.txt").find("animobj [ 1 ] . file . x = stillanim.txt\n"
                                                    "animobj [ 1 ] . name . x = still\n"
                                                    "animobj [ 1 ] . center . x = 2.000000\n"
                                                    "animobj [ 1 ] . center . y = 0.000000\n"
                                                    "animobj [ 1 ] . center . z = 0.000000\n\n"),
              std::string::npos);
}

// Both objects lead to liftanim.txt, and what the second writes replaces the first: the row at
// time 0 is gone, not merged with the one at 5. The text config still lists both objects.
TEST(AnimatedObjects, SameNameTwiceKeepsTheLaterFrames) {
    AnimatedObjectFields first;
    first.name = "lift";
    first.channels[CHANNEL_POS_Y] = {{0, 1}};
    AnimatedObjectFields second = first;
    second.channels[CHANNEL_POS_Y] = {{5, 2}};
    const Converted result = convert_objects({first, second});
    EXPECT_EQ(frame_rows(result.files.at("liftanim.txt")),
              (std::vector<std::string>{"5.000000 0.000000 2.000000 0.000000 0.000000 0.000000 0.000000"}));
    const std::string& text = result.files.at("stage.bin.txt");
    EXPECT_NE(text.find("animobj [ 1 ] . file . x = liftanim.txt\n"), std::string::npos);
    EXPECT_NE(text.find("animobj [ 2 ] . file . x = liftanim.txt\n"), std::string::npos);
}

// Separators, wildcards and control characters become underscores in the file name alone; the name
// line keeps the text as read. Reading skips leading white space, stops at the next space and cuts
// at 501 characters. The literal before "bell" is split because b and e are hexadecimal digits and
// would join the escape.
TEST(AnimatedObjects, FileNamesStayInTheWorkingDirectory) {
    const struct {
        std::string name;  // as stored
        std::string read;  // as scanned
        std::string file;
    } cases[] = {
        {"../x", "../x", ".._xanim.txt"},
        {"C:\\x", "C:\\x", "C__xanim.txt"},
        {"/etc/passwd", "/etc/passwd", "_etc_passwdanim.txt"},
        {"a*b?c\"d<e>f|g", "a*b?c\"d<e>f|g", "a_b_c_d_e_f_ganim.txt"},
        {"\x01" "bell\x1F", "\x01" "bell\x1F", "_bell_anim.txt"},
        {"  spaced name", "spaced", "spacedanim.txt"},
        {"", "", "anim.txt"},
        {std::string(600, 'n'), std::string(501, 'n'), std::string(501, 'n') + "anim.txt"},
    };
    for (const auto& c : cases) {
        AnimatedObjectFields object;
        object.name = c.name;
        const Converted result = convert_objects({object});
        EXPECT_EQ(result.files.count(c.file), 1u) << c.file;
        // Exactly the text config and one animation file, so nothing was written under the raw
        // name as well.
        EXPECT_EQ(result.files.size(), 2u) << c.file;
        const std::string& text = result.files.at("stage.bin.txt");
        EXPECT_NE(text.find("animobj [ 1 ] . file . x = " + c.file + "\nanimobj [ 1 ] . name . x = " + c.read + "\n"),
                  std::string::npos)
            << c.file;
    }
}

// The word after the header offset points to another word, which in turn holds the name's offset.
// Here the first step already leaves the file; the object is still converted, with an empty name
// and so the file name anim.txt.
TEST(AnimatedObjects, NamePointerPastTheEndGivesTheEmptyName) {
    StageBuilder b(STAGE_FORMAT_OLD);
    const std::uint32_t header = b.reserve(48);
    const std::uint32_t table = b.record().pad(0x14).u32(header).u32(0xFFFFFFF0).pad(168).offset();
    b.put_list(0x08, 1, table);
    CapturedDiagnostics captured;
    MemoryOutputOpener outputs;
    extract_legacy_config(StageFile{"stage.bin", b.bytes()}, STAGE_FORMAT_OLD, outputs, captured.diag);
    EXPECT_EQ(outputs.files.count("anim.txt"), 1u);
    EXPECT_NE(outputs.files.at("stage.bin.txt").find("animobj [ 1 ] . name . x = \n"), std::string::npos);
}

TEST(AnimatedObjects, MoreKeyTimesThanTheFrameTableHoldsAreLeftOut) {
    AnimatedObjectFields object;
    object.name = "busy";
    // The bound is inclusive, so there is one key more than the table has rows: times 0 to 4095
    // fit and 4096 is refused.
    for (std::size_t k = 0; k <= MAX_RESAMPLED_FRAMES; ++k) {
        object.channels[CHANNEL_POS_X].push_back({static_cast<float>(k), static_cast<float>(k)});
    }
    object.channels[CHANNEL_POS_Y] = {{0, 5}, {1e6f, 1}};  // one known time, one more new one
    const Converted result = convert_objects({object});
    // Two times are refused, 4096 and 1e6, but the object is warned about once.
    EXPECT_EQ(result.out,
              "WARNING: stage.bin: animated object 1 \"busy\" has more than 4096 key times; "
              "the later ones are left out of busyanim.txt\n");
    const std::vector<std::string> rows = frame_rows(result.files.at("busyanim.txt"));
    ASSERT_EQ(rows.size(), MAX_RESAMPLED_FRAMES);
    // A key whose time got no row still shapes the curve: position y at 4095 is 5 - 4 * 4095 /
    // 1000000 = 4.98362, on the way to the left-out key at 1e6.
    EXPECT_EQ(rows.back(), "4095.000000 4095.000000 4.983620 0.000000 0.000000 0.000000 0.000000");
}

TEST(AnimatedObjects, DamagedKeyCountIsCutAtTheEndOfTheFile) {
    StageBuilder b(STAGE_FORMAT_OLD);
    // Built from the inside out, since a record can be written once the offsets it points to are
    // known: keys, header, name, pointer to the name, then the object.
    const std::uint32_t keys = test::add_keys(b, {{0, 1}, {10, 2}});
    // Two lists of a count and an offset plus 32 bytes make the 48 bytes of a header. The second
    // list claims 2147483647 keys where two were stored.
    const std::uint32_t header = b.record().list(0, 0).list(0x7FFFFFFF, keys).pad(32).offset();
    const std::uint32_t name = b.add_string("x");
    b.align(4);
    const std::uint32_t pointer = b.record().u32(name).offset();
    b.put_list(0x08, 1, b.record().pad(0x14).u32(header).u32(pointer).pad(168).offset());
    CapturedDiagnostics captured;
    MemoryOutputOpener outputs;
    extract_legacy_config(StageFile{"stage.bin", b.bytes()}, STAGE_FORMAT_OLD, outputs, captured.diag);
    EXPECT_FALSE(captured.diag.failed);
    // The key records lie back to back up to the end of the file; the walk
    // reads those that start inside it.
    const std::uint32_t inside = (b.size() - keys + 19) / 20;
    EXPECT_EQ(captured.out(), "WARNING: stage.bin: keyframes of animated object 1 cut at the end of the file after " +
                                  std::to_string(inside) + " of 2147483647 records\n");
    // An upper bound, since bytes read as keys behind the two real ones may repeat a time and
    // share its row.
    EXPECT_LE(frame_rows(outputs.files.at("xanim.txt")).size(), inside);
}

}  // namespace
}  // namespace pellor
