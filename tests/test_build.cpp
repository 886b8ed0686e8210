// -build: XML configs made into stage files again, on the stage they came
// from and from the config alone.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>

#include "builder/builder.h"
#include "stage/config.h"
#include "example_stages.h"
#include "stage_builder.h"
#include "support/build_run.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/extract_run.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace item = layout::item_group;

// ---------------------------------------------------------------------------
// Stages of every shape the builder must keep: every list kind, both byte
// orders, shared lists, wormholes across groups, names of every length,
// NaNs and negative zeros, unused bytes filled with noise.

struct Shape {
    const char* name;
    StageFormat format;
    bool noise;   // every byte the config does not show is noise, not 0
    bool shared;  // item group 2 shares item group 0's goal and banana lists
};

// Wraps a StageBuilder so that shaped_stage can lay out blocks in the same way for quiet and noisy
// shapes. With noise, the header and fresh blocks start as pseudo-random bytes and the caller
// writes the fields the config shows over them; what is left as noise is what a build can only get
// from its base. The generator is a standard one with the fixed seed 7, so a shape gives the same
// bytes at each run, as long as the order of the calls that draw from it is kept.
class StageShaper {
public:
    StageShaper(const Shape& shape) : b_(shape.format), noise_(shape.noise), random_(7) {
        if (noise_) {
            // Every header word the extraction does not read.
            for (std::uint32_t at = 0; at < 0x100; ++at) {
                // Bytes 4 to 7 hold the marker word that tells the format, 100.0 as a float (42 C8
                // 00 00 in big-endian order). Noise there would leave a file whose format and byte
                // order could not be told.
                if (at >= 4 && at < 8) continue;
                b_.put_u8(at, byte());
            }
            // These words are counts and offsets that the extraction follows, so they go back to 0
            // after the noise. A list takes two words, the count and then the offset, hence the "+
            // 4u" for the item groups and background models. shaped_stage sets each of them later;
            // until then 0 stands for "not there".
            for (std::uint32_t at : {layout::header::ITEM_GROUPS, layout::header::ITEM_GROUPS + 4u,
                                     layout::header::START_POSITIONS, layout::header::FALLOUT_PLANE,
                                     layout::header::BACKGROUND_MODELS, layout::header::BACKGROUND_MODELS + 4u,
                                     layout::header::FOG_ANIMATION, layout::header::FOG}) {
                b_.put_u32(at, 0);
            }
        }
    }

    StageBuilder& b() { return b_; }

    // `size` bytes at the end: noise, or zeros.
    std::uint32_t block(std::uint32_t size) {
        // The block starts at a multiple of 4, whatever the length of the name or record before
        // it. The offset returned is the start of the new bytes and is what lists and offset words
        // are given.
        b_.align(4);
        const std::uint32_t at = b_.reserve(size);
        // The noise covers the whole block, so a caller has to write each field that the
        // extraction reads as a count, an offset or a code. A field left out is noise in the noisy
        // shapes and 0 in the others; the second goal's rotation and the second switch's position
        // are left so.
        if (noise_) {
            for (std::uint32_t i = 0; i < size; ++i) b_.put_u8(at + i, byte());
        }
        return at;
    }
    std::uint32_t name(const std::string& text) {
        // The three noise bytes come after an alignment to 4, so the end of the file is 3 past a
        // multiple of 4 when the name is added. They also put something other than 0 in front of
        // the name, which shows a builder that touches bytes before the offset it was given.
        if (noise_) block(3);
        return b_.add_string(text);
    }
    std::uint32_t keys(std::initializer_list<KeyFields> keys) {
        // The keyframes lie one after another as a single list, in the order given, and the offset
        // returned is that of the first. Bytes of a record outside its three fields keep what
        // block() put there. The caller still has to write the list's count, which is not stored
        // here.
        const std::uint32_t at = block(static_cast<std::uint32_t>(keys.size()) * layout::KEYFRAME_SIZE);
        std::uint32_t i = 0;
        for (const KeyFields& key : keys) {
            const std::uint32_t k = at + i++ * layout::KEYFRAME_SIZE;
            b_.put_u32(k + layout::keyframe::EASING, key.easing);
            b_.put_f32(k + layout::keyframe::TIME, key.time);
            b_.put_f32(k + layout::keyframe::VALUE, key.value);
        }
        return at;
    }
    void vec3(std::uint32_t at, float x, float y, float z) {
        b_.put_f32(at, x);
        b_.put_f32(at + 4, y);
        b_.put_f32(at + 8, z);
    }
    // Angles are 16-bit units of which 65536 make a turn: 16384 is 90 degrees and 65535 is one
    // unit short of a full one. The three words take six bytes, so a 16-bit field directly behind
    // them, such as a goal's type, has to be written separately.
    void angles(std::uint32_t at, std::uint16_t x, std::uint16_t y, std::uint16_t z) {
        b_.put_u16(at, x);
        b_.put_u16(at + 2, y);
        b_.put_u16(at + 4, z);
    }

private:
    std::uint8_t byte() { return static_cast<std::uint8_t>(random_() & 0xFF); }

    StageBuilder b_;
    bool noise_;
    std::minstd_rand random_;
};

// Makes a float from its exact bits, for NaNs with a chosen sign and payload and for infinities.
// An arithmetic NaN would not fix those bits, and the round trip on a base compares them.
float bits_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Builds a stage with three item groups, two start positions, two background models and a fog.
// Group 0 holds an object of each kind, group 1 little more than wormholes, and group 2 the cases
// of something missing or shared. Records are laid out before the words that lead to them, since
// an offset is known only once its target is reserved. Many expectations below quote these values
// as text ("7.000000" for the sphere, for example), so a changed number here has to be changed
// there too.
std::vector<std::uint8_t> shaped_stage(const Shape& shape) {
    namespace bg = layout::background_model;
    StageShaper s(shape);
    StageBuilder& b = s.b();

    // One block holds two starts of 20 bytes and, from byte 40, the float of the fallout plane.
    // The header gets an offset for the starts and one for the plane, and no count is written for
    // the starts, so keep the plane directly behind the last of them.
    const std::uint32_t starts = s.block(2 * layout::START_SIZE + 4);
    s.vec3(starts, 1, 2.75f, -0.0f);
    s.angles(starts + 12, 16384, 0, 65535);
    // None of these three survives six decimals unharmed: 0.1234567 is printed as 0.123457 and
    // 1e-7 as 0.000000, while 3e9 needs ten digits before the point. A build on the base must
    // still give back the original bits, so it cannot simply write the parsed text over the base's
    // value.
    s.vec3(starts + 20, 0.1234567f, 1e-7f, 3e9f);
    s.angles(starts + 32, 1, 2, 3);
    b.put_f32(starts + 40, -20);
    b.put_u32(layout::header::START_POSITIONS, starts);
    b.put_u32(layout::header::FALLOUT_PLANE, starts + 40);

    const std::uint32_t sky = s.name("sky");
    // The 300-byte name is used twice, by the second background model and by the second level
    // model, so two records of different kinds lead to one string.
    const std::uint32_t long_name = s.name(std::string(300, 'L'));
    // A name of no bytes is not the same as no name: the reflective models below have one of each,
    // and the config writes them differently.
    const std::uint32_t empty_name = s.name("");
    // A two-byte UTF-8 character, a tab, and the characters that XML needs escaped. A name like
    // this comes back only if escaping on the way out and unescaping on the way in undo each other
    // exactly.
    const std::uint32_t odd_bytes = s.name("\xc3\xa9\t <&> \"q\"");
    const std::uint32_t name255 = s.name(std::string(255, 'm'));
    const std::uint32_t name254 = s.name(std::string(254, 'n'));

    // The 0x40 bytes are 0x10 of fixed part and six lists of 8 bytes (0x10 + 6 * 8 = 0x40).
    const std::uint32_t sky_animation = s.block(0x40);
    b.put_f32(sky_animation + layout::background_animation::LOOP_TIME, 120);
    // All six lists are emptied first, because in a noisy shape their counts and offsets would
    // otherwise be random and be followed. The two lines after this one then fill the second and
    // the sixth list.
    for (std::uint32_t i = 0; i < 6; ++i) b.put_list(sky_animation + 0x10 + 8 * i, 0, 0);
    // The NaN with payload 0x1234 is printed as plain "nan", so the payload can come back only
    // from the base. Easing 2 is the one written as EASED.
    b.put_list(sky_animation + 0x10 + 8, 2, s.keys({{0, 0, 1}, {2, 60, bits_float(0x7fc01234)}}));
    // Easing 7 has no text, so the keyframe is printed without an easing. Built without a base it
    // gets the first code without a text, 3, and still prints the same. The time before 0 and the
    // negative zero check that signs are kept.
    b.put_list(sky_animation + 0x10 + 40, 1, s.keys({{7, -1, -0.0f}}));
    const std::uint32_t models = s.block(2 * layout::BACKGROUND_MODEL_SIZE);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t m = models + i * layout::BACKGROUND_MODEL_SIZE;
        b.put_u32(m + bg::NAME, i == 0 ? sky : long_name);
        s.vec3(m + bg::POSITION, 0, 10.5f * static_cast<float>(i), -20);
        s.angles(m + bg::ROTATION, 32768, 0, static_cast<std::uint16_t>(16384 * i));
        s.vec3(m + bg::SCALE, 2, 3, 4);
        // The first model has an animation and the second has none, shown by the offset 0.
        b.put_u32(m + bg::ANIMATION, i == 0 ? sky_animation : 0);
    }
    b.put_list(layout::header::BACKGROUND_MODELS, 2, models);

    // A type byte, three bytes the config does not show, and five floats from byte 4 on (4 + 5 * 4
    // = 24).
    const std::uint32_t fog = s.block(24);
    b.put_u8(fog + layout::fog::TYPE, 5);
    // The values are start, end, red, green and blue, so the NaN with its sign bit set is the red
    // one. It is printed with the sign but without its payload, which again has to come from the
    // base.
    for (std::uint32_t i = 0; i < 5; ++i) b.put_f32(fog + 4 + 4 * i, i == 2 ? bits_float(0xffc00001) : 0.25f * static_cast<float>(i));
    const std::uint32_t fog_animation = s.block(40);
    for (std::uint32_t i = 0; i < 5; ++i) b.put_list(fog_animation + 8 * i, 0, 0);
    b.put_list(fog_animation + 16, 1, s.keys({{1, 5, 0.125f}}));
    b.put_u32(layout::header::FOG, fog);
    b.put_u32(layout::header::FOG_ANIMATION, fog_animation);

    // Level models: entry, record, header, name.
    const auto level_model = [&](std::uint32_t name_offset) {
        // Built from the far end: the header leads to the name and the record to the header, and
        // the record's offset, which is returned, goes into the list entry. Each of the two blocks
        // of 16 bytes has one word the config depends on, so in a noisy shape the other twelve
        // bytes check that a build leaves them alone.
        const std::uint32_t header = s.block(16);
        b.put_u32(header + layout::level_model::NAME, name_offset);
        const std::uint32_t record = s.block(16);
        b.put_u32(record + layout::level_model::MODEL_HEADER, header);
        return record;
    };

    constexpr std::uint32_t GROUPS = 3;
    // The groups and the wormholes are reserved before the loop because group 0's wormhole leads
    // to group 1's, whose offset has to be known before group 1's turn.
    const std::uint32_t groups = s.block(GROUPS * layout::ITEM_GROUP_SIZE);
    std::array<std::uint32_t, GROUPS> wormholes{};
    for (std::uint32_t g = 0; g < GROUPS; ++g) wormholes[g] = s.block(2 * layout::WORMHOLE_SIZE);
    std::uint32_t goal_list = 0;
    std::uint32_t banana_list = 0;
    for (std::uint32_t g = 0; g < GROUPS; ++g) {
        const std::uint32_t at = groups + g * layout::ITEM_GROUP_SIZE;
        const auto f = static_cast<float>(g);
        s.vec3(at + item::ROTATION_CENTER, f, 1, bits_float(0x7f800000));
        s.angles(at + item::INITIAL_ROTATION, static_cast<std::uint16_t>(100 * g), 65535, 0);
        // The types are 0, 9 and 2. Codes 0 to 2 come before the first one without a text, which
        // is 3; group 1's 9 lies beyond that.
        b.put_u16(at + item::SEESAW_TYPE, static_cast<std::uint16_t>(g == 1 ? 9 : g));
        // Three different states of an animation: group 0 has a header with keyframes, group 1 a
        // header whose six lists are empty, and group 2 no header, with the offset 0. The config
        // has to let a build tell them apart where the bytes differ.
        if (g != 2) {
            const std::uint32_t header = s.block(48);
            for (std::uint32_t i = 0; i < 6; ++i) b.put_list(header + 8 * i, 0, 0);
            // Byte 24 is the fourth list (3 * 8), the movement along x. The key at time 30 has
            // easing 3, which has no text, so the edits below look for it without an easing
            // attribute.
            if (g == 0) b.put_list(header + 24, 2, s.keys({{1, 0, 0}, {3, 30, 2.5f}}));
            b.put_u32(at + item::ANIMATION, header);
        } else {
            b.put_u32(at + item::ANIMATION, 0);
        }
        s.vec3(at + item::CONVEYOR_SPEED, 0, 0, -1.5f);
        const std::uint32_t grid = at + item::COLLISION_GRID;
        // Triangle and cell offsets the XML does not show.
        b.put_u32(grid + layout::collision_grid::TRIANGLES, shape.noise ? 0x12345678 : 0);
        b.put_u32(grid + layout::collision_grid::CELLS, shape.noise ? 0x9abcdef0 : 0);
        b.put_f32(grid + layout::collision_grid::START_X, -64);
        b.put_f32(grid + layout::collision_grid::START_Z, -32);
        b.put_f32(grid + layout::collision_grid::STEP_X, 8);
        b.put_f32(grid + layout::collision_grid::STEP_Z, 4);
        b.put_u32(grid + layout::collision_grid::COUNT_X, 16);
        // Group 0's z count is the largest a 32-bit word can hold and the upper end of what a
        // config may give for a count.
        b.put_u32(grid + layout::collision_grid::COUNT_Z, g == 0 ? 0xFFFFFFFFu : 16);

        // The kinds of list an item group has are emptied before those it is to have are filled.
        // In a noisy shape a list forgotten here would have a random count and offset.
        for (const ObjectList& list : ITEM_GROUP_LISTS) b.put_list(at + list.list_offset, 0, 0);
        // Reserves `count` records in one block and enters them in the group's list at `offset`.
        // It returns the first record's offset, which the callers step through by the record's
        // size, as in `goals + 20` for the second goal.
        const auto records = [&](std::uint32_t offset, std::uint32_t size, std::uint32_t count) {
            const std::uint32_t first = s.block(size * count);
            b.put_list(at + offset, count, first);
            return first;
        };
        // Group 2 points at the very records of group 0, whose offsets were saved when the loop
        // was at group 0; the order of the groups therefore matters. The counts have to repeat
        // group 0's, 2 goals and 3 bananas. Without sharing, group 2 falls through to the next
        // branch and gets records of its own.
        if (g == 2 && shape.shared) {
            b.put_list(at + item::GOALS, 2, goal_list);
            b.put_list(at + item::BANANAS, 3, banana_list);
        } else if (g != 1) {
            const std::uint32_t goals = records(item::GOALS, layout::GOAL_SIZE, 2);
            s.vec3(goals, 1, 2, 3);
            s.angles(goals + 12, 0, 16384, 0);
            b.put_u16(goals + layout::object::GOAL_TYPE, 0x0101);
            s.vec3(goals + 20, -1, -2, -3.5f);
            b.put_u16(goals + 20 + layout::object::GOAL_TYPE, 0x0100);
            const std::uint32_t bananas = records(item::BANANAS, layout::BANANA_SIZE, 3);
            // The types run 0, 1, 2: SINGLE, BUNCH, and a code without a text. The second banana
            // of group 0, at x 1 and z 0, is the one the constant BANANA_1 spells out.
            for (std::uint32_t i = 0; i < 3; ++i) {
                s.vec3(bananas + 16 * i, static_cast<float>(i), 0.5f, f);
                b.put_u32(bananas + 16 * i + layout::object::BANANA_TYPE, i);
            }
            if (g == 0) {
                goal_list = goals;
                banana_list = bananas;
            }
        }
        if (g == 0) {
            const std::uint32_t bumpers = records(item::BUMPERS, layout::BUMPER_SIZE, 1);
            s.vec3(bumpers, 5, 0, 5);
            s.angles(bumpers + 12, 0, 8192, 0);
            s.vec3(bumpers + layout::object::BUMPER_SCALE, 1, 1, 1);
            const std::uint32_t jamabars = records(item::JAMABARS, layout::JAMABAR_SIZE, 1);
            s.vec3(jamabars, 6, 0, 6);
            s.angles(jamabars + 12, 1, 1, 1);
            s.vec3(jamabars + layout::object::BUMPER_SCALE, 0.5f, 2, 0.5f);
            const std::uint32_t cones = records(item::CONES, layout::CONE_SIZE, 2);
            s.vec3(cones, 1, 1, 1);
            s.angles(cones + 12, 0, 0, 0);
            s.vec3(cones + 40, 2, 2, 2);
            s.angles(cones + 52, 3, 3, 3);
            // Three floats are written here, and the rest of the sphere's record stays as block()
            // left it. The config does not show that rest, which is why a build without a base
            // warns about spheres.
            s.vec3(records(item::SPHERES, layout::SPHERE_SIZE, 1), 7, 8, 9);
            const std::uint32_t cylinders = records(item::CYLINDERS, layout::CYLINDER_SIZE, 1);
            s.vec3(cylinders, 4, 4, 4);
            s.angles(cylinders + layout::object::CYLINDER_ROTATION, 0, 0, 16384);
            const std::uint32_t volumes = records(item::FALLOUT_VOLUMES, layout::FALLOUT_VOLUME_SIZE, 1);
            s.vec3(volumes, 0, -10, 0);
            s.vec3(volumes + layout::object::FALLOUT_VOLUME_SCALE, 100, 1, 100);
            s.angles(volumes + layout::object::FALLOUT_VOLUME_ROTATION, 0, 0, 0);
            // The four entries of 8 bytes lead to the name with special characters, the empty
            // name, no name (offset 0) and the 255-byte name. The empty one is printed as an
            // element with a start and an end tag, the missing one as an empty-element tag. The
            // second word of each entry is not shown by the config.
            const std::uint32_t reflective = records(item::REFLECTIVE_MODELS, layout::REFLECTIVE_MODEL_SIZE, 4);
            b.put_u32(reflective, odd_bytes);
            b.put_u32(reflective + 8, empty_name);
            b.put_u32(reflective + 16, 0);
            b.put_u32(reflective + 24, name255);
            const std::uint32_t levels = records(item::LEVEL_MODELS, layout::LEVEL_MODEL_SIZE, 2);
            b.put_u32(levels, level_model(name254));
            b.put_u32(levels + 4, level_model(long_name));
            const std::uint32_t switches = records(item::SWITCHES, layout::SWITCH_SIZE, 2);
            s.vec3(switches, 3, 0, 3);
            s.angles(switches + 12, 0, 0, 0);
            b.put_u16(switches + layout::object::SWITCH_TYPE, 2);
            b.put_u16(switches + layout::object::SWITCH_ANIM_GROUP_ID, 7);
            // Type 4 is the first switch type without a text, so this is also the code that an
            // empty type element builds. The group id 65535 is the largest the word can hold.
            b.put_u16(switches + 24 + layout::object::SWITCH_TYPE, 4);
            b.put_u16(switches + 24 + layout::object::SWITCH_ANIM_GROUP_ID, 65535);
        }
        // Wormholes: group 0's first leads to group 1's first and back; the
        // second of group 1 leads to offset 0, which no record holds.
        if (g != 2) {
            const std::uint32_t w = wormholes[g];
            b.put_list(at + item::WORMHOLES, g == 0 ? 1 : 2, w);
            s.vec3(w + layout::wormhole::POSITION, f, 1, 2);
            s.angles(w + layout::wormhole::ROTATION, 0, 32768, 0);
            // `1 - g` is the other of groups 0 and 1, so the two first wormholes lead to each
            // other. In the config the ids are counted from 0 as they are met, destinations
            // included: group 0's is 0 and leads to 1, group 1's first is 1, its second is 2, and
            // the place at offset 0 that it leads to is 3.
            b.put_u32(w + layout::wormhole::DESTINATION, wormholes[1 - g]);
            if (g == 1) {
                s.vec3(w + 28 + layout::wormhole::POSITION, 9, 9, 9);
                s.angles(w + 28 + layout::wormhole::ROTATION, 1, 2, 3);
                b.put_u32(w + 28 + layout::wormhole::DESTINATION, 0);
            }
        }
        b.put_u16(at + item::ANIM_GROUP_ID, static_cast<std::uint16_t>(g + 1));
        b.put_f32(at + item::SEESAW_SENSITIVITY, 0.5f);
        // Negative zero here and negative infinity in the next field: both have to keep their sign
        // through the config's text.
        b.put_f32(at + item::SEESAW_RESET_STIFFNESS, -0.0f);
        b.put_f32(at + item::SEESAW_ROTATION_BOUNDS, bits_float(0xff800000));
        // The state is a code in the low half of the word. The config does not show the high half,
        // so in the noisy shapes it is 0xABCD, and a build that wrote the whole word instead of
        // its low half would lose it.
        b.put_u32(at + item::ANIM_INITIAL_STATE, shape.noise ? 0xABCD0000u | g : g * 3);
        b.put_f32(at + item::ANIM_LOOP_TIME, 60);
    }
    // The list of groups is entered last, when each group is complete.
    b.put_list(layout::header::ITEM_GROUPS, GROUPS, groups);
    return b.bytes();
}

// The order of the rows is relied on: the edits use SHAPES[5], the shape with both noise and
// shared lists, and DistinctValues uses SHAPES[2] and SHAPES[3], the noisy ones in both byte
// orders. Add a new row at the end, or change those indices with it.
const Shape SHAPES[] = {
    {"big_endian", STAGE_FORMAT_NEW_BE, false, false},
    {"little_endian", STAGE_FORMAT_NEW_LE, false, false},
    {"noise_big_endian", STAGE_FORMAT_NEW_BE, true, false},
    {"noise_little_endian", STAGE_FORMAT_NEW_LE, true, false},
    {"shared_lists", STAGE_FORMAT_NEW_BE, false, true},
    {"shared_lists_noise_little_endian", STAGE_FORMAT_NEW_LE, true, true},
};

// ---------------------------------------------------------------------------
// Running the builder.

using test::build_config;
using test::BuildRun;
using test::config_of;


class RoundTrip : public ::testing::TestWithParam<Shape> {};

// The config of the base is built on that same base, so nothing was edited and nothing may change.
// That includes what the text cannot carry: NaN payloads, decimals beyond the sixth, unnamed codes
// and the noise. The messages have to be empty as well, since with a base nothing is missing.
TEST_P(RoundTrip, OnTheBaseGivesTheBaseByteForByte) {
    const std::vector<std::uint8_t> base = shaped_stage(GetParam());
    const BuildRun built = build_config(config_of(base), &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "");
    EXPECT_EQ(built.stage, base);
}

// The bytes cannot be compared here, as a build without a base has nothing to take the hidden ones
// from. Instead the built stage is extracted again and has to give the same text. The list of
// elements is checked first, so that a shape that lost a kind of record does not pass by comparing
// less.
TEST_P(RoundTrip, WithoutBaseExtractsToTheSameConfig) {
    const std::vector<std::uint8_t> base = shaped_stage(GetParam());
    const std::string xml = config_of(base);
    // Every kind of element the shape is meant to hold is there.
    for (const char* element : {"<start >", "<backgroundModel >", "<fog >", "<keyframe ", "<goal >", "<bumper >",
                                "<jamabar >", "<banana >", "<cone >", "<sphere >", "<cylinder >", "<falloutVolume >",
                                "<reflectiveModel ></reflectiveModel>", "<reflectiveModel  />", "<levelModel >",
                                "<switch >", "<wormhole >", "<destinationName >3</destinationName>"}) {
        EXPECT_NE(xml.find(element), std::string::npos) << element;
    }
    const BuildRun built = build_config(xml, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    // Big-endian whatever the byte order of the stage the config came from, since the config does
    // not tell it.
    EXPECT_EQ(detect_stage_format(built.stage), STAGE_FORMAT_NEW_BE);
    EXPECT_EQ(config_of(built.stage), xml);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTrip, ::testing::ValuesIn(SHAPES),
                         test::CaseName());

TEST(RoundTrip, ExampleStageOnItsBaseAndAlone) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    const std::string xml = config_of(base);
    EXPECT_EQ(build_config(xml, &base).stage, base);
    EXPECT_EQ(config_of(build_config(xml, nullptr).stage), xml);
}

// ---------------------------------------------------------------------------
// Edits: each changes the config as a modder would, and the extraction of
// what is built shows exactly the edit. On the base, the bytes the edit does
// not reach stay the base's: at most `base_bytes` bytes of the base's extent
// change, and the file grows only when a list changed its length (or a
// shared list was changed by one of its sharers).

// `text` with the `nth` (from 0) occurrence of `from` replaced by `to`.
std::string replace_nth(std::string text, const std::string& from, const std::string& to, int nth = 0) {
    // The search goes on one byte after the last match, so overlapping matches count too. When the
    // text is not found the test is marked as failed and the text comes back unchanged, so an edit
    // whose pattern no longer fits the printed config is reported instead of being passed over.
    std::size_t at = text.find(from);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = text.find(from, at + 1);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct Edit {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    // An upper bound, not an exact number. 4 is one float or one offset, for a record moved in
    // place or a list whose place changes but not its length. 8 is a count and an offset, for a
    // list that changes its length. Bytes added behind the base's end are not part of it.
    std::size_t base_bytes;
    bool grows;
    // What the extraction shows when it is not the edited config itself
    // (wormhole ids are handed out anew in the order of the file).
    std::function<std::string(const std::string&)> expected = nullptr;
};

// With the shared lists this text is printed twice, for group 0 and for group 2. The first match
// is group 0's, so the edit changes one sharer and has to leave the other as it was.
const std::string FIRST_GOAL_POSITION = R"(<position x="1.000000" y="2.000000" z="3.000000"  />)";
const std::string BANANA_1 = "        <banana >\n            <position x=\"1.000000\" y=\"0.500000\" z=\"0.000000\"  />\n"
                             "            <type >BUNCH</type>\n        </banana>\n";
const std::string W1_SECOND = "<name >2</name>\n            <position x=\"9.000000\"";

// Each edit has to keep the extraction's own layout, down to the two spaces before "/>" and the
// indentation, because the extracted text is compared with the edited text as a whole. A new row
// therefore needs elements in the order and spelling the extraction prints.
const Edit EDITS[] = {
    {"move_a_shared_goal",
     [](const std::string& x) { return replace_nth(x, FIRST_GOAL_POSITION, R"(<position x="1.500000" y="2.000000" z="3.000000"  />)"); },
     4, true},
    {"move_the_sphere",
     [](const std::string& x) { return replace_nth(x, R"(<position x="7.000000")", R"(<position x="7.250000")"); }, 4,
     false},
    {"add_a_goal",
     [](const std::string& x) {
         // The bumpers follow the goals in the output, so the new goal in front of the first
         // bumper becomes the last of group 0's goals. The list goes from 2 to 3 and is shared, so
         // it is laid out anew and the group's count and offset change.
         return replace_nth(x, "        <bumper >",
                            "        <goal >\n            <position x=\"4.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "            <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "            <type >red</type>\n        </goal>\n        <bumper >");
     },
     8, true},
    {"remove_a_shared_banana", [](const std::string& x) { return replace_nth(x, BANANA_1, ""); }, 8, true},
    {"remove_the_sphere",
     [](const std::string& x) {
         // The sphere is the only one of its list, so no record is left to place: the count and
         // the offset may change but the file does not grow. Compare the banana before it, where
         // two records remain and are laid out at the end.
         return replace_nth(x, "        <sphere >\n            <position x=\"7.000000\" y=\"8.000000\" z=\"9.000000\"  />\n"
                               "        </sphere>\n", "");
     },
     8, false},
    {"add_a_keyframe",
     [](const std::string& x) {
         // The new key comes after the one at time 30, so the channel goes from 2 to 3 keys. There
         // is no room behind the old keys, and the whole list moves to the end of the file.
         return replace_nth(x, R"(<keyframe time="30.000000" value="2.500000"  />)",
                            "<keyframe time=\"30.000000\" value=\"2.500000\"  />\n"
                            "                <keyframe time=\"45.000000\" value=\"-1.000000\" easing=\"EASED\"  />");
     },
     8, true},
    {"remove_a_keyframe",
     [](const std::string& x) {
         // The pattern begins with the line break so that no empty line is left, which the
         // extraction would not print. The channel keeps one of its two keys. It is shorter than
         // before, yet it is laid out anew and the file grows, because a list that changes its
         // length is not rewritten in place unless it becomes empty.
         return replace_nth(x, "\n                <keyframe time=\"60.000000\" value=\"nan\" easing=\"EASED\"  />", "");
     },
     8, true},
    {"add_a_start_position",
     [](const std::string& x) {
         // Placed in front of the fallout plane, which is printed after the starts, so this is the
         // third and last start. The bound of 8 leaves room for the header's two offsets, the
         // starts' and the plane's.
         return replace_nth(x, "    <falloutPlane",
                            "    <start >\n        <position x=\"5.000000\" y=\"5.000000\" z=\"5.000000\"  />\n"
                            "        <rotation x=\"0.000000\" y=\"45.000000\" z=\"0.000000\"  />\n    </start>\n"
                            "    <falloutPlane");
     },
     8, true},
    {"remove_the_last_item_group",
     [](const std::string& x) {
         // Cuts from the last item group's start to the end of the text and closes the root again.
         // There is no line break after the root's end tag, as the extraction prints none.
         const std::size_t last = x.rfind("\n    <itemGroup >");
         return x.substr(0, last) + "\n</pellorStage>";
     },
     8, true},
    {"add_an_item_group",
     [](const std::string& x) {
         // A whole item group as the extraction prints one without animation, objects or
         // wormholes. The spelling "seesawRotationBoundss" is the config's own: written otherwise,
         // the element would be unknown to the builder and the value would not come back.
         return replace_nth(x, "\n</pellorStage>",
                            "\n    <itemGroup >\n        <rotationCenter x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"  />\n"
                            "        <initialRotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "        <animSeesawType >SEESAW</animSeesawType>\n"
                            "        <conveyorSpeed x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "        <collisionGrid >\n            <start x=\"0.000000\" z=\"0.000000\"  />\n"
                            "            <step x=\"1.000000\" z=\"1.000000\"  />\n"
                            "            <count x=\"0.000000\" z=\"0.000000\"  />\n        </collisionGrid>\n"
                            "        <animGroupId >3</animGroupId>\n"
                            "        <seesawSensitivity >1.000000</seesawSensitivity>\n"
                            "        <seesawResetStiffness >2.000000</seesawResetStiffness>\n"
                            "        <seesawRotationBoundss >3.000000</seesawRotationBoundss>\n"
                            "        <animInitialState >PAUSE</animInitialState>\n"
                            "        <animLoopTime >0.000000</animLoopTime>\n    </itemGroup>\n</pellorStage>");
     },
     8, true},
    {"rename_keeping_the_length",
     [](const std::string& x) { return replace_nth(x, std::string(255, 'm'), std::string(255, 'k')); }, 255, false},
    {"rename_longer",
     [](const std::string& x) { return replace_nth(x, "<name >sky</name>", "<name >cloudy sky</name>"); }, 4, true},
    {"rename_a_level_model",
     [](const std::string& x) { return replace_nth(x, std::string(254, 'n'), "lift"); }, 4, true},
    // The goal list is shared, so its change gives group 0 a list of its own.
    {"change_codes",
     [](const std::string& x) {
         // Four codes change at once. The goal type changes in a shared list, so that list is
         // copied and the group's offset word takes up to 4 bytes; the other three codes are
         // changed where they stand. Together they stay within 8 bytes, and the copied goals make
         // the file grow.
         std::string y = replace_nth(x, "<type >green</type>", "<type >red</type>");
         y = replace_nth(y, "<type >PLAY_BACKWARDS</type>", "<type >FAST_FORWARD</type>");
         y = replace_nth(y, "<type >GX_FOG_EXP2</type>", "<type >GX_FOG_LIN</type>");
         return replace_nth(y, "<animSeesawType >LOOPING_ANIMATION</animSeesawType>",
                            "<animSeesawType >SEESAW</animSeesawType>");
     },
     8, true},
    {"move_a_wormhole",
     [](const std::string& x) { return replace_nth(x, R"(<position x="0.000000" y="1.000000" z="2.000000"  />)", R"(<position x="0.000000" y="1.000000" z="2.500000"  />)"); },
     4, false},
    {"swap_two_wormholes",
     [](const std::string& x) {
         // Wormholes 1 and 2 are the two of group 1, next to each other in the text. The 12 added
         // to the end is the length of "</wormhole>" and its line break. The records trade places
         // within their list, so the file does not grow, but group 0's wormhole leads to number 1
         // and its destination has to follow that one to its new place.
         const std::size_t first = x.find("        <wormhole >\n            <name >1</name>");
         const std::size_t second = x.find("        <wormhole >\n            <name >2</name>");
         const std::size_t end = x.find("</wormhole>\n", second) + 12;
         return x.substr(0, first) + x.substr(second, end - second) + x.substr(first, second - first) + x.substr(end);
     },
     2 * layout::WORMHOLE_SIZE, false},
    {"add_a_wormhole_to_itself",
     [](const std::string& x) {
         // The new wormhole is put before group 0's animInitialState, so it is the last of group
         // 0's. Its name 2 is also borne by group 1's second wormhole, and the expected text has
         // it lead to itself, so the destination has to be taken as the new one and not as the
         // other 2.
         return replace_nth(x, "        <animInitialState >",
                            "        <wormhole >\n            <name >2</name>\n"
                            "            <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "            <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
                            "            <destinationName >2</destinationName>\n        </wormhole>\n"
                            "        <animInitialState >");
     },
     8, true,
     [](const std::string& x) {
         // The second wormhole of group 1 and the offset it leads to come
         // after the new one now.
         std::string y = replace_nth(x, W1_SECOND, "<name >3</name>\n            <position x=\"9.000000\"");
         // The ids as met are now 0, 1 for the destination, 2 for the new wormhole and 3 for group
         // 1's second. The place at offset 0, which was 3 before, becomes 4.
         return replace_nth(y, "<destinationName >3</destinationName>", "<destinationName >4</destinationName>");
     }},
};

class Edits : public ::testing::TestWithParam<Edit> {};

// Compares only the base's own extent. A byte that a shorter stage no longer has counts as
// changed, while bytes added behind the base do not count; the tests check the growth separately.
std::size_t bytes_changed(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < base.size(); ++i) changed += i >= built.size() || built[i] != base[i] ? 1u : 0u;
    return changed;
}

// Runs each edit on the stage with noise and shared lists, where a byte written too many shows as
// a difference and a list changed for one group would show in the other. The count of changed
// bytes must also not be 0, since each of these edits has to reach at least one word of the base.
TEST_P(Edits, OnTheBaseShowTheEditAndKeepEveryOtherByte) {
    const std::vector<std::uint8_t> base = shaped_stage(SHAPES[5]);
    const std::string xml = config_of(base);
    const std::string edited = GetParam().edit(xml);
    const std::string expected = GetParam().expected ? GetParam().expected(edited) : edited;
    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), expected);
    EXPECT_LE(bytes_changed(base, built.stage), GetParam().base_bytes);
    EXPECT_NE(bytes_changed(base, built.stage), 0u);
    EXPECT_EQ(built.stage.size() > base.size(), GetParam().grows);
}

// The same edits with nothing to build on: the elements are laid out from the config alone, and
// extracting them has to give the edited text, with wormhole ids renumbered where the row says so.
TEST_P(Edits, WithoutBaseShowTheEdit) {
    const std::string xml = config_of(shaped_stage(SHAPES[5]));
    const std::string edited = GetParam().edit(xml);
    const BuildRun built = build_config(edited, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), GetParam().expected ? GetParam().expected(edited) : edited);
}

INSTANTIATE_TEST_SUITE_P(Config, Edits, ::testing::ValuesIn(EDITS), test::CaseName());

// Lists of different kinds, and of different lengths, over the same
// records (goals, bumpers and wormholes of three item groups): each reads the
// records as its own kind, so the stage comes back byte for byte, and an edit
// of the bumpers shows only there.
TEST(SharedRecords, ReadAsEachListsOwnKind) {
    // Each of the three records has 12 + 6 + 2 + 12 + 20 = 52 bytes, while goals are read 20 bytes
    // apart and wormholes 28. The second goal thus begins inside the first record, at its floats
    // 1, 2, 3. Each list goes over the same bytes with its own stride, and no two kinds agree on
    // where the later records begin.
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t records = b.size();
    for (std::uint32_t i = 0; i < 3; ++i) {
        b.record().vec3(float(i) + 0.5f, -2.0f * float(i), 3).angles(static_cast<std::uint16_t>(1000 * i), 7, 65535)
            .u16(0x0101).vec3(1, 2, 3).pad(20);
    }
    const std::uint32_t groups = b.reserve(3 * layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, 3, groups);
    // Group 0 has 3 goals, group 1 has 3 bumpers and 2 goals, and group 2 has 2 wormholes, all
    // from the same offset. Group 1's goals are thus the beginning of group 0's longer list.
    b.put_list(groups + item::GOALS, 3, records);
    b.put_list(groups + layout::ITEM_GROUP_SIZE + item::BUMPERS, 3, records);
    b.put_list(groups + layout::ITEM_GROUP_SIZE + item::GOALS, 2, records);
    b.put_list(groups + 2 * layout::ITEM_GROUP_SIZE + item::WORMHOLES, 2, records);
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string xml = config_of(base);
    EXPECT_EQ(build_config(xml, &base).stage, base);

    const std::size_t bumper = xml.find("<bumper >");
    ASSERT_NE(bumper, std::string::npos) << xml;
    // The replacement works on the text from the first bumper on, so that it hits that bumper's
    // scale. Writing the new value in place would also change the bytes that the goals and
    // wormholes read, and the comparison two lines further on would show it.
    const std::string edited = xml.substr(0, bumper) + replace_nth(xml.substr(bumper), "<scale x=\"1.000000\"",
                                                                  "<scale x=\"1.250000\"");
    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), edited);

    // Group 0 drops its last goal: its list is laid out anew, while group
    // 1's two goals, which that list began with, keep their place.
    const std::size_t last_goal = xml.find("<goal >", xml.find("<goal >", xml.find("<goal >") + 1) + 1);
    // Removes group 0's third goal. The 16 is the end tag's 7 characters, the line break and the 8
    // spaces before the next element; the spaces in front of the removed goal stay and indent that
    // element instead.
    const std::string shorter = xml.substr(0, last_goal) + xml.substr(xml.find("</goal>", last_goal) + 16);
    const BuildRun dropped = build_config(shorter, &base);
    ASSERT_TRUE(dropped.ok) << dropped.messages;
    EXPECT_EQ(config_of(dropped.stage), shorter);
    // The 8 bytes compared are the count and offset of group 1's goal list. They must be the
    // base's, so the shorter list of group 0 may not take group 1's place or move it.
    const std::uint32_t group1_goals = groups + layout::ITEM_GROUP_SIZE + item::GOALS;
    EXPECT_TRUE(std::equal(base.begin() + group1_goals, base.begin() + group1_goals + 8,
                           dropped.stage.begin() + group1_goals));
}

// Two item groups share one animation header and its channel: an edit of
// group 0's keyframe gives group 0 a header and channel of its own and
// leaves group 1's where they were.
TEST(SharedAnimation, StaysSharedUntilOneSharerChangesIt) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t keys = add_keys(b, {{1, 0, 1}, {2, 10, 2}});
    // Six lists in a row make the header, with the two keys in the third. Both groups are then
    // given this header's offset, so header and keys are shared alike.
    const std::uint32_t header = b.record().list(0, 0).list(0, 0).list(2, keys).list(0, 0).list(0, 0).list(0, 0).offset();
    const std::uint32_t groups = b.reserve(2 * layout::ITEM_GROUP_SIZE);
    for (std::uint32_t g = 0; g < 2; ++g) b.put_u32(groups + g * layout::ITEM_GROUP_SIZE + item::ANIMATION, header);
    b.put_list(layout::header::ITEM_GROUPS, 2, groups);
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string xml = config_of(base);
    EXPECT_EQ(build_config(xml, &base).stage, base);

    // The keyframe is printed once for each group, and the first match is group 0's.
    const std::string edited = replace_nth(xml, R"(value="2.000000")", R"(value="2.500000")");
    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), edited);
    // Group 0's header word is all that changed in the base's bytes.
    EXPECT_LE(bytes_changed(base, built.stage), 4u);
    // The growth is exact: one new header and the channel with both its keys, the unchanged one
    // included. A builder that copied the header for both groups, or appended just the edited key,
    // would miss this size.
    EXPECT_EQ(built.stage.size(), base.size() + layout::ANIMATION_HEADER_SIZE + 2 * layout::KEYFRAME_SIZE);
}

// A damaged base whose goal list runs past its end: the second goal reads
// partly as the readers' end-of-file values (no warning: it starts inside
// the file). An edit of the list lays it out anew, whole, with what the edit
// left alone as the base's readers gave it.
TEST(DamagedBase, EditedListThatRanPastTheEndIsLaidOutWhole) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t group = b.reserve(layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, 1, group);
    // The first goal takes 12 + 6 + 2 = 20 bytes. The second has 6: its x, 7, and two bytes of its
    // y. A float needs four, so y cannot be read whole and comes out as "-nan" like z, which has
    // no bytes at all.
    const std::uint32_t goals = b.record().vec3(1, 2, 3).angles(0, 0, 0).u16(0x0101).f32(7).u16(0x4000).offset();
    b.put_list(group + item::GOALS, 2, goals);
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string xml = config_of(base);
    ASSERT_NE(xml.find(R"(<position x="7.000000" y="-nan" z="-nan"  />)"), std::string::npos) << xml;
    // Without an edit the base comes back exactly, still ending in the middle of the second goal.
    // The build must not pad or complete a list it was not asked to change.
    EXPECT_EQ(build_config(xml, &base).stage, base);

    // Changes a value from the intact goal and one from beyond the file's end, and leaves the y
    // that was read as "-nan" to be carried over.
    std::string edited = replace_nth(xml, R"(x="1.000000")", R"(x="1.500000")");
    edited = replace_nth(edited, R"(y="-nan" z="-nan")", R"(y="-nan" z="5.000000")");
    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), edited);
    EXPECT_LE(bytes_changed(base, built.stage), 4u);
    // The base ends 2 bytes past a multiple of 4, so its size is rounded up first: (size + 3) / 4
    // * 4. The two goals follow there, both whole. The count stays 2, which is why no more than
    // the 4 bytes of the offset may change in the base.
    EXPECT_EQ(built.stage.size(), (base.size() + 3) / 4 * 4 + 2 * layout::GOAL_SIZE);
}

// Every object kind added (the first of its kind in item group 0 copied)
// and removed: the extraction shows the edit, and on the base only the
// list's count and offset change, the list laid out anew at the end unless
// it is empty now. Wormholes, whose ids follow the file, have rows above.
struct ObjectEdit {
    std::string name;
    XmlElementId element;
    bool add;
};

// Makes two rows, add and remove, for each kind of list an item group has, except wormholes. The
// rows come from the builder's own table of lists, so a kind added there is tested here as well,
// provided shaped_stage gives group 0 one of it.
std::vector<ObjectEdit> object_edits() {
    std::vector<ObjectEdit> rows;
    for (const ObjectList& list : ITEM_GROUP_LISTS) {
        if (list.element == XML_ELEMENT_WORMHOLE) continue;
        for (const bool add : {true, false}) {
            rows.push_back({std::string(add ? "add_" : "remove_") + std::string(config_element_name(list.element)),
                            list.element, add});
        }
    }
    return rows;
}

class ObjectEdits : public ::testing::TestWithParam<ObjectEdit> {};

TEST_P(ObjectEdits, OnTheBaseAndWithout) {
    const std::vector<std::uint8_t> base = shaped_stage(SHAPES[5]);
    const std::string xml = config_of(base);
    const std::string name(config_element_name(GetParam().element));
    const std::string start = "        <" + name + " >";
    const std::size_t first = xml.find(start);
    // The first match lies in group 0, the first group and the one that shaped_stage gives each
    // kind of object. An element written as an empty tag does not match `start`, which has a
    // single space and ">", so the element taken here has a separate end tag.
    ASSERT_NE(first, std::string::npos);
    const std::string close = "</" + name + ">\n";
    const std::size_t end = xml.find(close, first) + close.size();
    const std::string element = xml.substr(first, end - first);
    std::string edited = xml;
    if (GetParam().add) {
        // The copy goes directly behind the original, so both have the same text and their order
        // cannot be told apart in the comparison.
        edited.insert(end, element);
    } else {
        edited.erase(first, end - first);
    }
    // How many of the kind item group 0 has now.
    const std::string group0 = edited.substr(0, edited.find("<itemGroup >", edited.find("<itemGroup >") + 1));
    std::size_t left = 0;
    // Only whether this is 0 matters. After a removal, kinds with two or more records still have
    // some and are laid out anew, so the file grows; a kind with one record, such as the sphere,
    // is empty now and the file keeps its size. After an addition there are at least two.
    for (std::size_t at = group0.find(start); at != std::string::npos; at = group0.find(start, at + 1)) ++left;

    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(config_of(built.stage), edited);
    EXPECT_LE(bytes_changed(base, built.stage), 8u);
    EXPECT_EQ(built.stage.size() > base.size(), left != 0);
    EXPECT_EQ(config_of(build_config(edited, nullptr).stage), edited);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ObjectEdits, ::testing::ValuesIn(object_edits()), test::CaseName());

// ---------------------------------------------------------------------------
// Configs from anywhere: a declaration, comments, other white space, other
// attribute orders and quotes, "<a/>", character references and CDATA read
// as the same values.

TEST(AnyWriter, OtherSpellingsReadAsTheSameValues) {
    // The text that the tool itself would print for the same values. The other spelling leaves out
    // the background model's position, rotation and scale, so this one shows their defaults: 0 for
    // the first two and 1 for the scale.
    const std::string tool_xml = test::under_root(
        "\n    <start >\n        <position x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"  />\n"
        "        <rotation x=\"90.000000\" y=\"0.000000\" z=\"0.000000\"  />\n    </start>\n"
        "    <falloutPlane y=\"-5.000000\"  />\n"
        "    <backgroundModel >\n        <name >a&lt;b&amp;c</name>\n"
        "        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
        "        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
        "        <scale x=\"1.000000\" y=\"1.000000\" z=\"1.000000\"  />\n    </backgroundModel>");
    // The order differs at each level: the background model comes before the start, the rotation
    // before the position, and the attributes are shuffled. The name is put together from a CDATA
    // section and a character reference. The built stage must not depend on the order of the
    // document, as the comparison of bytes at the end checks.
    const std::string other =
        "<?xml version='1.0' encoding='utf-8'?>\r\n<!-- edited by hand -->\r\n"
        "<pellorStage version='1.0.0'>\r\n"
        "\t<backgroundModel><name><![CDATA[a<b]]>&#38;c</name></backgroundModel>\r\n"
        "\t<falloutPlane y='-5'/>\r\n"
        "\t<start><rotation z='0' y=\"0\" x=\"90\"/><!-- x first --><position z=\"3\" x=\"1.0\" y=\"2e0\"/></start>\r\n"
        "</pellorStage>\r\n";
    const BuildRun built = build_config(other, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: background models\n");
    EXPECT_EQ(config_of(built.stage), tool_xml);
    EXPECT_EQ(built.stage, build_config(tool_xml, nullptr).stage);
}

// Values the tool prints round to the format's own: floats to the nearest
// single, angles to the nearest unit modulo a turn, initialRotation to the
// nearest integer modulo 65536.
TEST(AnyWriter, ValuesRoundAndWrapAsTheFormatHoldsThem) {
    // Each number needs a rule to fit its field. -1e-50 is too small for a single and becomes 0
    // but keeps its sign; 1e-40 is within a single's reach but prints as 0. For initialRotation,
    // -1 wraps to 65535, 65536.5 lies halfway and goes to the even 65536, which wraps to 0, and
    // 3.49 goes down to 3. A count may be written with a decimal point as long as it is whole.
    const std::string config =
        "<pellorStage version=\"1.0.0\"><start><position x='0.1' y='-1e-50' z='1e-40'/><rotation x='-90' y='720.0027' z='0.002746'/>"
        "</start><falloutPlane y='nan'/>"
        "<itemGroup><initialRotation x='-1' y='65536.5' z='3.49'/>"
        "<collisionGrid><count x='2.0' z='7'/></collisionGrid></itemGroup></pellorStage>";
    const BuildRun built = build_config(config, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    const std::string xml = config_of(built.stage);
    EXPECT_NE(xml.find(R"(<position x="0.100000" y="-0.000000" z="0.000000"  />)"), std::string::npos) << xml;
    // -90 is 49152 units; 720.0027 is 0.0027 past two turns, half a unit
    // away from 0: ties go to even; 0.002746 is just under half a unit.
    EXPECT_NE(xml.find(R"(<rotation x="270.000000" y="0.000000" z="0.000000"  />)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<falloutPlane y="nan"  />)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<initialRotation x="65535.000000" y="0.000000" z="3.000000"  />)"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<count x="2.000000" z="7.000000"  />)"), std::string::npos) << xml;
    // Missing elements take 0, scales 1, codes the code 0 (and an easing
    // the first code without a text).
    EXPECT_NE(xml.find("<animSeesawType >LOOPING_ANIMATION</animSeesawType>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<animInitialState >PLAY</animInitialState>"), std::string::npos) << xml;
}

// Without a base the bytes the config does not describe are 0, the order is
// big-endian and the marker 100.0.
TEST(FromConfigAlone, ZeroHeaderBigEndianMarker) {
    const BuildRun built = build_config("<pellorStage version=\"1.0.0\"  />", nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    // The smallest stage is just the header, which ends with the fog's offset word. Its two bytes
    // that are not 0 are the start of 42 C8 00 00, the float 100.0 in big-endian order.
    std::vector<std::uint8_t> expected(layout::header::FOG + 4, 0);
    expected[4] = 0x42;
    expected[5] = 0xC8;
    EXPECT_EQ(built.stage, expected);
}

// The empty code element and the keyframe without an easing get the first
// code that has no text, so that they read back as written.
TEST(FromConfigAlone, EmptyCodesGetTheFirstCodeWithoutText) {
    const std::string config =
        "<pellorStage version=\"1.0.0\"><fog><type/></fog><itemGroup><animSeesawType/><animKeyframes><posX>"
        "<keyframe time='1' value='2'/></posX></animKeyframes><goal><type/></goal><banana><type/></banana>"
        "<switch><type/></switch><animInitialState/></itemGroup></pellorStage>";
    const BuildRun built = build_config(config, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    // The fields are read from the bytes and not through the config, because the config shows a
    // code without a text as an empty element and so could not tell which code was chosen. A build
    // without a base is big-endian, which lets the lambdas use the fixed readers.
    ByteCursor in(built.stage);
    const auto u32_at = [&](std::uint64_t at) {
        in.seek(at);
        return in.read_u32_be();
    };
    const auto u16_at = [&](std::uint64_t at) {
        in.seek(at);
        return in.read_u16_be();
    };
    in.seek(u32_at(layout::header::FOG));
    // An empty type element gives code 1, the first fog type without a text. A fog with no type
    // element at all gets 0, as MissingFieldsTakeTheirStatedValues checks; the two cases have to
    // stay apart.
    EXPECT_EQ(in.read_byte(), 1);
    const std::uint32_t group = u32_at(layout::header::ITEM_GROUPS + 4);
    EXPECT_EQ(u16_at(group + item::SEESAW_TYPE), 3);
    EXPECT_EQ(u32_at(group + item::ANIM_INITIAL_STATE), 4u);
    const std::uint32_t header = u32_at(group + item::ANIMATION);
    // Follows three offsets: the group's header, the fourth list in it (3 * 8 bytes on, then 4
    // more to pass the count), and the first key of that list, whose easing is expected to be 3.
    EXPECT_EQ(u32_at(u32_at(header + 3 * layout::LIST_SIZE + 4) + layout::keyframe::EASING), 3u);
    // For goals the first code without a text is 0, below the named ones, so an empty type and a
    // missing one give the same value here.
    EXPECT_EQ(u16_at(u32_at(group + item::GOALS + 4) + layout::object::GOAL_TYPE), 0);
    EXPECT_EQ(u32_at(u32_at(group + item::BANANAS + 4) + layout::object::BANANA_TYPE), 2u);
    EXPECT_EQ(u16_at(u32_at(group + item::SWITCHES + 4) + layout::object::SWITCH_TYPE), 4);
}

// ---------------------------------------------------------------------------
// Bad configs: one exact error line, nothing built.

struct BadConfig {
    const char* name;
    std::string config;
    // The whole of the messages, line break included, so a second line or a warning would fail the
    // row too. The rows name "stage.xml" because both tests below use that name, one for the
    // config it builds directly and one for the file it writes.
    std::string error;
};

// The line number is the point of many rows: the bad item is put on a line of its own, so a
// position counted from the start of an element or the end of the file would give another number.
// Empty lines are there for the same reason.
const BadConfig BAD_CONFIGS[] = {
    {"not_well_formed", "<pellorStage version=\"1.0.0\">\n  <start>\n</pellorStage>",
     "ERROR: stage.xml:3: not well-formed XML: mismatched tag: \"</pellorStage>\" closes \"<start>\" of line 2\n"},
    // The end tag is named with the element left open, which may be far above.
    {"end_tag_missing", "<pellorStage version=\"1.0.0\">\n<itemGroup>\n<banana>\n<position/>\n\n</itemGroup >\n</pellorStage>",
     "ERROR: stage.xml:6: not well-formed XML: mismatched tag: \"</itemGroup>\" closes \"<banana>\" of line 3\n"},
    {"empty_file", "", "ERROR: stage.xml:1: not well-formed XML: no element found\n"},
    // Well-formedness is the XML parser's, whatever the reader does with
    // the elements.
    {"two_configs", "<?xml version=\"1.0\"?>\n<pellorStage version=\"1.0.0\"/>\n<?xml version=\"1.0\"?>\n<pellorStage version=\"1.0.0\"/>",
     "ERROR: stage.xml:3: not well-formed XML: junk after document element\n"},
    {"second_root", "<pellorStage version=\"1.0.0\"/>\n<pellorStage version=\"1.0.0\"/>", "ERROR: stage.xml:2: not well-formed XML: junk after document element\n"},
    {"text_after_root", "<pellorStage version=\"1.0.0\"/>\n\ntext", "ERROR: stage.xml:3: not well-formed XML: junk after document element\n"},
    {"duplicate_attribute", "<pellorStage version=\"1.0.0\">\n<falloutPlane y=\"1\" y=\"2\"/>\n</pellorStage>",
     "ERROR: stage.xml:2: not well-formed XML: duplicate attribute\n"},
    {"undefined_entity", "<pellorStage version=\"1.0.0\">\n<backgroundModel><name>a&foo;</name></backgroundModel></pellorStage>",
     "ERROR: stage.xml:2: not well-formed XML: undefined entity\n"},
    {"invalid_utf8", "<pellorStage version=\"1.0.0\">\n<backgroundModel><name>\xff</name></backgroundModel></pellorStage>",
     "ERROR: stage.xml:2: not well-formed XML: not well-formed (invalid token)\n"},
    {"declaration_after_space", " <?xml version=\"1.0\"?>\n<pellorStage version=\"1.0.0\"/>",
     "ERROR: stage.xml:1: not well-formed XML: XML or text declaration not at start of entity\n"},
    {"dashes_in_comment", "<pellorStage version=\"1.0.0\">\n\n<!-- a -- b -->\n</pellorStage>",
     "ERROR: stage.xml:3: not well-formed XML: not well-formed (invalid token)\n"},
    {"name_starting_with_a_digit", "<pellorStage version=\"1.0.0\">\n<1a/>\n</pellorStage>",
     "ERROR: stage.xml:2: not well-formed XML: not well-formed (invalid token)\n"},
    {"character_zero", "<pellorStage version=\"1.0.0\">\n<backgroundModel><name>&#0;</name></backgroundModel></pellorStage>",
     "ERROR: stage.xml:2: not well-formed XML: reference to invalid character number\n"},
    {"control_character", "<pellorStage version=\"1.0.0\">\n<backgroundModel>\n<name>a\x01b</name></backgroundModel></pellorStage>",
     "ERROR: stage.xml:3: not well-formed XML: not well-formed (invalid token)\n"},
    {"end_tag_of_another", "<pellorStage version=\"1.0.0\">\n<fog>\n</start>\n</pellorStage>",
     "ERROR: stage.xml:3: not well-formed XML: mismatched tag: \"</start>\" closes \"<fog>\" of line 2\n"},
    {"other_root", "<?xml version=\"1.0\"?>\n<stage/>", "ERROR: stage.xml:2: the root element is \"stage\", not \"pellorStage\"\n"},
    {"not_a_number", "<pellorStage version=\"1.0.0\">\n<start>\n<position x=\"1.2.3\"/></start></pellorStage>",
     "ERROR: stage.xml:3: position x \"1.2.3\" is not a number\n"},
    {"float_out_of_range", "<pellorStage version=\"1.0.0\"><falloutPlane y=\"1e39\"/></pellorStage>",
     "ERROR: stage.xml:1: falloutPlane y \"1e39\" is out of range\n"},
    {"angle_out_of_range", "<pellorStage version=\"1.0.0\">\n\n<start><rotation y=\"1e999\"/></start></pellorStage>",
     "ERROR: stage.xml:3: rotation y \"1e999\" is out of range\n"},
    {"angle_not_finite", "<pellorStage version=\"1.0.0\"><start><rotation y=\"inf\"/></start></pellorStage>",
     "ERROR: stage.xml:1: rotation y \"inf\" is not an angle\n"},
    {"unknown_goal_type", "<pellorStage version=\"1.0.0\"><itemGroup>\n<goal><type >purple</type></goal></itemGroup></pellorStage>",
     "ERROR: stage.xml:2: type \"purple\" names no goal type (blue, green or red)\n"},
    {"unknown_banana_type", "<pellorStage version=\"1.0.0\"><itemGroup>\n<banana><type>single</type></banana></itemGroup></pellorStage>",
     "ERROR: stage.xml:2: type \"single\" names no banana type (SINGLE or BUNCH)\n"},
    {"unknown_easing", "<pellorStage version=\"1.0.0\"><fog><animKeyframes><red>\n<keyframe easing=\"SMOOTH\"/></red></animKeyframes></fog></pellorStage>",
     "ERROR: stage.xml:2: keyframe easing \"SMOOTH\" names no easing (CONSTANT, LINEAR or EASED)\n"},
    {"negative_count", "<pellorStage version=\"1.0.0\"><itemGroup><collisionGrid><count x=\"-1\"/></collisionGrid></itemGroup></pellorStage>",
     "ERROR: stage.xml:1: count x \"-1\" is not a count from 0 to 4294967295\n"},
    {"anim_group_id_too_large", "<pellorStage version=\"1.0.0\"><itemGroup><animGroupId>70000</animGroupId></itemGroup></pellorStage>",
     "ERROR: stage.xml:1: animGroupId \"70000\" is not a whole number from 0 to 65535\n"},
    {"wormhole_id_not_a_number", "<pellorStage version=\"1.0.0\"><itemGroup><wormhole><destinationName>A</destinationName></wormhole></itemGroup></pellorStage>",
     "ERROR: stage.xml:1: destinationName \"A\" is not a wormhole id\n"},
    // No entity is ever expanded: a config of nested entities cannot grow.
    {"document_type", "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
                      "<pellorStage version=\"1.0.0\">&b;</pellorStage>",
     "ERROR: stage.xml:2: a document type declaration is not allowed\n"},
};

class BadConfigs : public ::testing::TestWithParam<BadConfig> {};

// The stage is checked as well as the result, so a failed build may not leave a half-made stage to
// a caller that ignores the return value.
TEST_P(BadConfigs, GiveOneErrorLineAndNoStage) {
    const BuildRun built = build_config(GetParam().config, nullptr);
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(built.messages, GetParam().error);
    EXPECT_TRUE(built.stage.empty());
}

// The same line from the tool, and the good config after it on the command
// line is still built.
TEST_P(BadConfigs, FailTheirPathAloneOnTheCommandLine) {
    test::TempDir dir;
    dir.write("stage.xml", GetParam().config);
    dir.write("good.xml", std::string("<pellorStage version=\"1.0.0\"><falloutPlane y=\"-10\"/></pellorStage>"));
    const test::ToolRun run = test::run_tool(dir, {"-b", "-q", "stage.xml", "good.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, GetParam().error);
    // The list of the folder shows that the bad config left no stage and no temporary file behind,
    // while the one after it gave its own. The exit code still reports the failure of the first.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"good.lz", "good.xml", "stage.xml"}));
}

INSTANTIATE_TEST_SUITE_P(Config, BadConfigs, ::testing::ValuesIn(BAD_CONFIGS), test::CaseName());

// ---------------------------------------------------------------------------
// Spellings: every way of writing the same document reads as the same
// values (the stage built from each is the reference's, byte for byte).

const char* const SPELLING_REFERENCE =
    "<pellorStage version=\"1.0.0\" >\n"
    "    <backgroundModel >\n"
    "        <name >sky &amp; sea</name>\n"
    "        <scale x=\"2.500000\" y=\"1.000000\" z=\"3.000000\"  />\n"
    "        <animLoopTime >12.500000</animLoopTime>\n"
    "    </backgroundModel>\n"
    "    <falloutPlane y=\"-10.000000\"  />\n"
    "    <itemGroup >\n"
    "        <goal >\n"
    "            <type >green</type>\n"
    "        </goal>\n"
    "        <levelModel ></levelModel>\n"
    "        <levelModel  />\n"
    "    </itemGroup>\n"
    "</pellorStage>";

// The text in UTF-16 (the ASCII and two-byte characters the rows use), with
// its byte-order mark.
std::string utf16(std::string_view text, bool big_endian) {
    // The byte-order mark comes first, FE FF for big-endian and FF FE for little-endian. The
    // parser can tell the encoding from it, so one of the two rows that use this has no
    // declaration.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        // Puts a two-byte UTF-8 character together from its lead and its continuation byte, which
        // is consumed here: C3 A9 gives (3 << 6) | 0x29 = 0xE9. The mask fits lead bytes of
        // two-byte characters; a longer sequence would come out as wrong characters.
        if (c >= 0xC0) code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the text just put in, so a replacement that contains the pattern,
    // such as "\n" by "\r\n", ends and is done once for each match.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Spelling {
    const char* name;
    std::string config;
};

// Each row rewrites the reference without changing a value. A comment or CDATA section within text
// must not split it: "12.5", a comment and "00000" are one number, and "gr" and "een" one name.
// The row with the scale leaves out y, which is possible because the reference's y is 1, the
// default. White space around numbers and codes has to be ignored.
std::vector<Spelling> spellings() {
    const std::string ref = SPELLING_REFERENCE;
    return {
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + ref},
        {"comments_and_instructions",
         "<!-- a config -->\n" + replaced(replaced(ref, "12.500000<", "12.5<!-- loop -->00000<"), "    <falloutPlane",
                                          "    <?note here?><!-- x --><falloutPlane")},
        {"cdata", replaced(replaced(ref, ">sky &amp; sea<", "><![CDATA[sky & sea]]><"), ">green<", "><![CDATA[gr]]>een<")},
        {"character_references", replaced(replaced(ref, "sky &amp; sea", "&#115;ky &#x26; s&#101;a"), "\"2.500000\"", "\"&#50;.5\"")},
        {"single_quotes", replaced(ref, "y=\"-10.000000\"", "y='-10.000000'")},
        {"empty_element_tags", replaced(ref, "<scale x=\"2.500000\" y=\"1.000000\" z=\"3.000000\"  />",
                                        "<scale x=\"2.5\" z=\"3\"></scale>")},
        {"crlf", replaced(ref, "\n", "\r\n")},
        {"utf16_le", utf16(replaced(ref, "<pellorStage", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<pellorStage"), false)},
        {"utf16_be", utf16(ref, true)},
        {"tabs_and_line_breaks_around_values",
         replaced(replaced(replaced(ref, ">12.500000<", ">\t12.5\n\t\t<"), ">green<", ">\n\tgreen\r\n<"), "    ", "\t")},
        {"attribute_white_space", replaced(ref, "y=\"-10.000000\"", "y=\" \t-10\n\"")},
    };
}

class Spellings : public ::testing::TestWithParam<Spelling> {};

TEST_P(Spellings, ReadAsTheSameValues) {
    const BuildRun reference = build_config(SPELLING_REFERENCE, nullptr);
    ASSERT_TRUE(reference.ok) << reference.messages;
    const BuildRun built = build_config(GetParam().config, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    // The reference has a background model and level models, so building it without a base gives a
    // warning. Each spelling has to give that same warning, not just the same bytes: an element no
    // longer recognised would add a line of its own.
    EXPECT_EQ(built.messages, reference.messages);
    EXPECT_EQ(built.stage, reference.stage);
}

INSTANTIATE_TEST_SUITE_P(Config, Spellings, ::testing::ValuesIn(spellings()), test::CaseName());

// The values the rows must all give: the names as written, and
// "<levelModel ></levelModel>" (an empty name) apart from "<levelModel  />"
// (none).
TEST(Spellings, ReferenceGivesItsValues) {
    // The rows are compared with the reference only, so if the reference itself were read wrongly,
    // for example with names dropped, they would all still agree. This pins down what it means.
    const BuildRun reference = build_config(SPELLING_REFERENCE, nullptr);
    ASSERT_TRUE(reference.ok) << reference.messages;
    const std::string xml = config_of(reference.stage);
    for (const char* expected : {"<name >sky &amp; sea</name>", "<type >green</type>", "<animLoopTime >12.500000<",
                                 "<scale x=\"2.500000\" y=\"1.000000\" z=\"3.000000\"  />",
                                 "<levelModel ></levelModel>\n        <levelModel  />\n"}) {
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    }
}

// An object's scale takes 1 for each attribute it does not have, as a
// background model's does.
TEST(BuildValues, MissingScaleAttributesAreOne) {
    // One scale gives x alone and the other y alone, so a default applied to the whole element
    // instead of to each attribute would show, as would a 0 in place of the 1.
    const std::string config =
        "<pellorStage version=\"1.0.0\"><itemGroup><bumper><scale x=\"2\"/></bumper></itemGroup>"
        "<backgroundModel><scale y=\"3\"/></backgroundModel></pellorStage>";
    const BuildRun built = build_config(config, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    const std::string xml = config_of(built.stage);
    EXPECT_NE(xml.find("<scale x=\"2.000000\" y=\"1.000000\" z=\"1.000000\"  />"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<scale x=\"1.000000\" y=\"3.000000\" z=\"1.000000\"  />"), std::string::npos) << xml;
}

// At the line of the item group that passes the bound, whichever line breaks
// the config has.
TEST(BadConfigs, StageBeyondTheOffsetsIsAnError) {
    for (const std::string line_break : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(line_break == "\n" ? "LF" : line_break == "\r" ? "CR" : "CR LF");
        std::string config = "<pellorStage version=\"1.0.0\">" + line_break + "<itemGroup/>" + line_break + "<itemGroup>" +
                             line_break;
        for (int i = 0; i < 40; ++i) config += "<goal/>";
        config += "</itemGroup></pellorStage>";
        test::CapturedDiagnostics captured;
        std::vector<std::uint8_t> stage;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(config.data()), config.size());
        // Room for the header and two item groups, not for the goals.
        BuildInputs inputs{bytes, "stage.xml", nullptr, 0xC0 + 2 * layout::ITEM_GROUP_SIZE + 100};
        EXPECT_FALSE(build_stage(inputs, stage, captured.diag));
        // The bound in the message is 192 bytes of header, two item groups of 1180 and the spare
        // 100: 192 + 2360 + 100 = 2652.
        EXPECT_EQ(captured.out(),
                  "ERROR: stage.xml:3: the stage would be larger than 2652 bytes, more than its offsets reach\n");
        // Now the bound is exactly the size of the stage, 192 + 2360 + 800 = 3352 bytes, and the
        // build succeeds: a stage may be as large as the bound, not just smaller.
        inputs.max_stage_size = 0xC0 + 2 * layout::ITEM_GROUP_SIZE + 40 * layout::GOAL_SIZE;
        EXPECT_TRUE(build_stage(inputs, stage, captured.diag));
    }
}

// Elements and attributes the builder does not know are left out, each with
// a warning naming its line; a name that begins or extends a known one is
// not that one.
TEST(UnknownNames, AreLeftOutWithAWarning) {
    // Besides plain unknown names this has a known name in a place that does not allow it (an item
    // group in an item group), a child inside an element of text, and an element given twice. The
    // child must not disturb the text "a" around it, and of the two fog starts the first counts.
    const std::string config =
        "<pellorStage version=\"1.0.0\" author=\"me\">\n"
        "<start><position x=\"1\" w=\"2\" xx=\"3\"/><colour/><positio/></start>\n"
        "<sound/>\n"
        "<itemGroup><goal><type>red</type><size/><types/></goal>\n<itemGroup/><levelModel>a<b/></levelModel></itemGroup>\n"
        "<fog><start>1</start><start>2</start></fog>\n"
        "</pellorStage>";
    const BuildRun built = build_config(config, nullptr);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.messages,
              "WARNING: stage.xml:1: unknown attribute \"author\" of \"pellorStage\" left out\n"
              "WARNING: stage.xml:2: unknown attribute \"w\" of \"position\" left out\n"
              "WARNING: stage.xml:2: unknown attribute \"xx\" of \"position\" left out (did you mean \"x\"?)\n"
              "WARNING: stage.xml:2: unknown element \"colour\" in \"start\" left out\n"
              "WARNING: stage.xml:2: unknown element \"positio\" in \"start\" left out (did you mean \"position\"?)\n"
              "WARNING: stage.xml:3: unknown element \"sound\" in \"pellorStage\" left out\n"
              "WARNING: stage.xml:4: unknown element \"size\" in \"goal\" left out\n"
              "WARNING: stage.xml:4: unknown element \"types\" in \"goal\" left out (did you mean \"type\"?)\n"
              "WARNING: stage.xml:5: unknown element \"itemGroup\" in \"itemGroup\" left out\n"
              "WARNING: stage.xml:5: unknown element \"b\" in \"levelModel\" left out\n"
              "WARNING: stage.xml:6: second \"start\" in \"fog\" left out\n"
              "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: level models\n");
    const std::string xml = config_of(built.stage);
    EXPECT_NE(xml.find(R"(<position x="1.000000" y="0.000000" z="0.000000"  />)"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<start >1.000000</start>"), std::string::npos) << xml;
    // The nested item group must not have become a second group of the stage.
    EXPECT_EQ(xml.find("<itemGroup >", xml.find("<itemGroup >") + 1), std::string::npos) << xml;
}

// Every value error of a config is reported, in the order of the file, up
// to 20 and then their number; the reading goes on past each, and ends at
// a well-formedness error. Nothing is built.
TEST(BadConfigs, EveryValueErrorIsReported) {
    const auto bad_starts = [](int count) {
        std::string body;
        for (int i = 0; i < count; ++i) body += "<start><position x='a" + std::to_string(i) + "'/></start>\n";
        return body;
    };
    const auto lines = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            text += "ERROR: stage.xml:" + std::to_string(i + 2) + ": position x \"a" + std::to_string(i) +
                    "\" is not a number\n";
        }
        return text;
    };
    struct Row {
        const char* name;
        std::string body;  // from line 2 on
        std::string messages;
    };
    const Row ROWS[] = {
        {"of every kind",
         "<falloutPlane y='z'/>\n<start><rotation y='q'/></start>\n<itemGroup><goal><type>pink</type></goal>\n"
         "<animGroupId>-1</animGroupId><collisionGrid><count x='-2'/></collisionGrid></itemGroup>\n"
         "<fog><animKeyframes><red><keyframe easing='FAST'/></red></animKeyframes></fog>\n",
         "ERROR: stage.xml:2: falloutPlane y \"z\" is not a number\n"
         "ERROR: stage.xml:3: rotation y \"q\" is not an angle\n"
         "ERROR: stage.xml:4: type \"pink\" names no goal type (blue, green or red)\n"
         "ERROR: stage.xml:5: animGroupId \"-1\" is not a whole number from 0 to 65535\n"
         "ERROR: stage.xml:5: count x \"-2\" is not a count from 0 to 4294967295\n"
         "ERROR: stage.xml:6: keyframe easing \"FAST\" names no easing (CONSTANT, LINEAR or EASED)\n"},
        {"twenty", bad_starts(20), lines(0, 20)},
        {"twenty-one", bad_starts(21), lines(0, 20) + "ERROR: stage.xml: ... and 1 more error\n"},
        {"twenty-five", bad_starts(25), lines(0, 20) + "ERROR: stage.xml: ... and 5 more errors\n"},
        // The bad value after the end of the reading is not reached.
        {"then not well-formed", bad_starts(2) + "<start>\n</itemGroup>\n" + bad_starts(1),
         lines(0, 2) + "ERROR: stage.xml:5: not well-formed XML: mismatched tag: \"</itemGroup>\" closes "
                       "\"<start>\" of line 4\n"},
    };
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        const BuildRun built = build_config("<pellorStage version=\"1.0.0\">\n" + row.body + "</pellorStage>", nullptr);
        EXPECT_FALSE(built.ok);
        EXPECT_TRUE(built.stage.empty());
        EXPECT_EQ(built.messages, row.messages);
    }
}

// In a UTF-16 config the end tag's bytes are not its name: the element left
// open is named alone.
TEST(BadConfigs, MismatchedTagOfAUtf16Config) {
    // Both byte orders are tried, since the end tag's bytes differ between them. Line numbers and
    // the open element's name have to be right in either.
    for (const bool big_endian : {false, true}) {
        const BuildRun built =
            build_config(utf16("<pellorStage version=\"1.0.0\">\n<fog>\n</start>\n</pellorStage>", big_endian), nullptr);
        EXPECT_FALSE(built.ok);
        EXPECT_EQ(built.messages,
                  "ERROR: stage.xml:3: not well-formed XML: mismatched tag: the end tag closes \"<fog>\" of line 2\n");
    }
}

// A build without a base says what the config cannot give: collision
// triangles when an item group has a grid and there is no OBJ, and the
// words of the kinds of records it has that no element describes.
TEST(WithoutABase, OneWarningNamesWhatTheConfigCannotGive) {
    struct Row {
        // `config` is put inside a root element by the loop, and `warning` lists the kinds in a
        // fixed order whatever the order in the config. A kind that occurs in two groups, like the
        // spheres of the third row, is named once.
        std::string config;
        bool obj;
        std::string warning;  // after "built without a base: "; empty for none
    };
    const std::string grid = "<collisionGrid><count x='1' z='1'/></collisionGrid>";
    const Row ROWS[] = {
        {"", false, ""},
        // Goals, bananas and bumpers are whole in the config (a bumper's two
        // bytes after its rotation are padding).
        {"<itemGroup><goal/><banana/><bumper/><switch/><falloutVolume/></itemGroup>", false, ""},
        {"<itemGroup><sphere/><cone/></itemGroup><itemGroup><cylinder/><sphere/></itemGroup>", false,
         "the words a config does not hold are 0 in: cones, spheres, cylinders"},
        {"<itemGroup><levelModel>a</levelModel><wormhole/></itemGroup>", false,
         "the words a config does not hold are 0 in: level models, wormholes"},
        {"<backgroundModel/><itemGroup><sphere/></itemGroup>", false,
         "the words a config does not hold are 0 in: background models, spheres"},
        {"<itemGroup>" + grid + "</itemGroup>", false,
         "no collision triangles (no OBJ)"},
        {"<itemGroup>" + grid + "</itemGroup>", true, ""},
        // A grid of no cells holds no triangles.
        {"<itemGroup><collisionGrid><count x='1' z='0'/></collisionGrid></itemGroup>", false, ""},
        {"<itemGroup>" + grid + "<sphere/></itemGroup>", false,
         "no collision triangles (no OBJ), and the words a config does not hold are 0 in: spheres"},
    };
    // An OBJ with an object but no triangles is enough to silence the collision warning: what
    // counts is that one was given.
    const std::string obj = "o Item_Group_0\n";
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.config);
        const std::string config = "<pellorStage version=\"1.0.0\">" + row.config + "</pellorStage>";
        const BuildRun alone = build_config(config, nullptr, row.obj ? &obj : nullptr);
        ASSERT_TRUE(alone.ok) << alone.messages;
        EXPECT_EQ(alone.messages,
                  row.warning.empty() ? "" : "WARNING: stage.xml: built without a base: " + row.warning + "\n");
        // On a base the base gives them.
        const std::vector<std::uint8_t> base = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        const BuildRun on_base = build_config(config, &base, row.obj ? &obj : nullptr);
        ASSERT_TRUE(on_base.ok) << on_base.messages;
        EXPECT_EQ(on_base.messages, "");
    }
}

// An unknown name is given the nearest name its place allows, within two
// edits (a swap of neighbours is one) and short of changing every byte.
TEST(UnknownNames, NameTheNearestKnownOne) {
    struct Row {
        const char* config;  // inside the root, on line 2
        const char* warning;
    };
    // "bananna" is one deletion away from "banana" and "bnanaa" one swap. "BANANA" differs in each
    // of its bytes and is matched all the same, as "X" is to "x", so letter case must not count as
    // a change, while "w" would need its one byte replaced and gets no suggestion. "xy" is equally
    // near to x and y, and the row fixes x as the answer.
    const Row ROWS[] = {
        {"<itemGroup><bananna/></itemGroup>",
         "unknown element \"bananna\" in \"itemGroup\" left out (did you mean \"banana\"?)"},
        {"<itemGroup><bnanaa/></itemGroup>",
         "unknown element \"bnanaa\" in \"itemGroup\" left out (did you mean \"banana\"?)"},
        // Two swaps: beyond the bound.
        {"<itemGroup><bnanaa2/></itemGroup>", "unknown element \"bnanaa2\" in \"itemGroup\" left out"},
        {"<itemGroup><baannnaa/></itemGroup>", "unknown element \"baannnaa\" in \"itemGroup\" left out"},
        // A swap and an insertion: two edits.
        {"<start><rotaitonn/></start>", "unknown element \"rotaitonn\" in \"start\" left out (did you mean \"rotation\"?)"},
        // Only the names of that place: a banana is no child of the root.
        {"<bananna/>", "unknown element \"bananna\" in \"pellorStage\" left out"},
        {"<fog><animKeyframes><gren/></animKeyframes></fog>",
         "unknown element \"gren\" in \"animKeyframes\" left out (did you mean \"green\"?)"},
        {"<itemGroup><collisionGrid><stat/></collisionGrid></itemGroup>",
         "unknown element \"stat\" in \"collisionGrid\" left out (did you mean \"start\"?)"},
        {"<start><position X='1'/></start>", "unknown attribute \"X\" of \"position\" left out (did you mean \"x\"?)"},
        {"<start><position w='1'/></start>", "unknown attribute \"w\" of \"position\" left out"},
        {"<itemGroup><BANANA/></itemGroup>",
         "unknown element \"BANANA\" in \"itemGroup\" left out (did you mean \"banana\"?)"},
        {"<falloutPlane yy='1'/>", "unknown attribute \"yy\" of \"falloutPlane\" left out (did you mean \"y\"?)"},
        {"<fog><animKeyframes><red><keyframe tme='1'/></red></animKeyframes></fog>",
         "unknown attribute \"tme\" of \"keyframe\" left out (did you mean \"time\"?)"},
        {"<itemGroup><rotationCenter xy='1'/></itemGroup>",
         "unknown attribute \"xy\" of \"rotationCenter\" left out (did you mean \"x\"?)"},
    };
    for (const Row& row : ROWS) {
        const BuildRun built =
            build_config(std::string("<pellorStage version=\"1.0.0\">\n") + row.config + "</pellorStage>", nullptr);
        // A misspelt name is a warning and never an error: the build succeeds with the element or
        // attribute left out.
        EXPECT_TRUE(built.ok) << row.config;
        EXPECT_EQ(built.messages, std::string("WARNING: stage.xml:2: ") + row.warning + "\n") << row.config;
    }
}

// Deep nesting is no deeper a walk: only the config's own structure is
// descended, and unknown elements are left out whole.
TEST(HostileConfigs, DeepNestingIsOneWarning) {
    // A reader that called itself for each level would need 200000 nested calls for this. The
    // elements inside the first unknown one are left out with it and must not give warnings of
    // their own.
    constexpr int DEPTH = 200000;
    std::string config = "<pellorStage version=\"1.0.0\">";
    for (int i = 0; i < DEPTH; ++i) config += "<a>";
    for (int i = 0; i < DEPTH; ++i) config += "</a>";
    config += "</pellorStage>";
    const BuildRun built = build_config(config, nullptr);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.messages, "WARNING: stage.xml:1: unknown element \"a\" in \"pellorStage\" left out\n");
}

// Many records naming one long run of bytes without an end: the base's
// names are looked at only as far as the config shows them, so the build
// takes time in the size of the base and the config, not their product.
TEST(HostileConfigs, ManyRecordsNamingOneEndlessNameOnTheBase) {
    // One name of 16 MiB is shared by 50000 records of 8 bytes. Reading it to its end for each
    // record would mean 50000 * 16777216 bytes, over 800 billion, so the test would not finish in
    // a sensible time if names were not cut off early.
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t run = b.reserve(std::size_t{16} << 20);
    std::fill(b.bytes().begin() + run, b.bytes().end(), std::uint8_t{'m'});
    // The last byte is the name's end, so the run is a valid string and not one that is stopped by
    // the end of the file.
    b.put_u8(b.size() - 1, 0);
    constexpr std::uint32_t RECORDS = 50000;
    const std::uint32_t records = b.size();
    for (std::uint32_t i = 0; i < RECORDS; ++i) b.record().u32(run).u32(0);
    const std::uint32_t group = b.reserve(layout::ITEM_GROUP_SIZE);
    b.put_list(group + item::REFLECTIVE_MODELS, RECORDS, records);
    b.put_list(layout::header::ITEM_GROUPS, 1, group);
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string xml = config_of(base);
    const BuildRun built = build_config(xml, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_TRUE(built.stage == base);
    // A changed name is laid out anew; the run stays as it was.
    const BuildRun renamed = build_config(replace_nth(xml, std::string(255, 'm'), "short"), &base);
    ASSERT_TRUE(renamed.ok) << renamed.messages;
    // One record out of 50000 gets the new name and the others still lead to the run. It has to
    // stay whole from its first byte to the records that follow it.
    EXPECT_TRUE(std::equal(base.begin() + run, base.begin() + records, renamed.stage.begin() + run));
}

// ---------------------------------------------------------------------------
// Names around a config.

struct Naming {
    const char* name;
    const char* config;
    const char* stage;
    // Empty when no base can be derived from the config's name.
    const char* base;
};

// The base is the config's name without ".xml". The stage is the base without ".raw", with ".lz"
// added unless it already ends so in either case: "a.raw.xml" gives "a.raw", then "a", then
// "a.lz", while "STAGE.LZ.raw.xml" stops at "STAGE.LZ". A name without ".xml" has no base and just
// gets ".lz" added, so that the stage cannot take the config's own name. Folders with dots in them
// are left alone.
const Naming NAMINGS[] = {
    {"extracted_config", "stage.lz.raw.xml", "stage.lz", "stage.lz.raw"},
    {"plain_config", "mine.xml", "mine.lz", "mine"},
    {"upper_case_lz", "STAGE.LZ.raw.xml", "STAGE.LZ", "STAGE.LZ.raw"},
    {"no_raw", "st.lz.xml", "st.lz", "st.lz"},
    {"raw_without_lz", "a.raw.xml", "a.lz", "a.raw"},
    {"no_xml_suffix", "config.txt", "config.txt.lz", ""},
    {"folders", "d/e.f/g.raw.xml", "d/e.f/g.lz", "d/e.f/g.raw"},
};

class Names : public ::testing::TestWithParam<Naming> {};

TEST_P(Names, OfTheStageAndTheBase) {
    EXPECT_EQ(built_stage_name(GetParam().config), GetParam().stage);
    EXPECT_EQ(base_stage_name(GetParam().config), GetParam().base);
    // The OBJ lies next to the base under the base's name with ".obj" added. The test looks at the
    // first character to see whether there is a base; without one there is no OBJ name either.
    EXPECT_EQ(base_obj_name(GetParam().config), *GetParam().base ? std::string(GetParam().base) + ".obj" : "");
}

INSTANTIATE_TEST_SUITE_P(Build, Names, ::testing::ValuesIn(NAMINGS), test::CaseName());


// ---------------------------------------------------------------------------
// Mapped records (the collision grid, the keyframe, the fog, a background
// model, an item group's own values, the fallout plane): every field a distinct
// value goes through the config to its place in the stage, in either byte
// order, and back; a field the config leaves out takes its stated value.

namespace mapped {

// The first item group's grid, the first keyframe of its animation and the
// fog.
struct Fields {
    // Holds what read_fields finds in the stage's bytes. The zeros stay where a stage has no fog
    // or no fallout plane.
    float start_x = 0, start_z = 0, step_x = 0, step_z = 0;
    std::uint32_t count_x = 0, count_z = 0;
    std::uint32_t easing = 0;
    float time = 0, value = 0;
    std::uint8_t fog_type = 0;
    std::array<float, 5> fog_values{};
    // The first background model: its name, position, rotation words, scale.
    std::string name;
    std::array<float, 3> position{};
    std::array<std::uint16_t, 3> rotation{};
    std::array<float, 3> scale{};
    // The first item group's own values.
    std::array<std::uint16_t, 3> initial_rotation{};
    std::uint16_t anim_group_id = 0;
    float seesaw_sensitivity = 0;
    // The whole word, so that a test can look at the code in the low half and the hidden high half
    // separately.
    std::uint32_t anim_initial_state_word = 0;
    float fallout_plane = 0;
};

// Reads the fields straight from their places in the stage, in its own byte order. The config
// comparison alone would not notice a builder and an extraction that swap the same two fields,
// since the two mistakes would cancel out. The stage has to have an item group with a keyframe in
// its fourth channel and a background model, because those offsets are followed without a check.
Fields read_fields(const std::vector<std::uint8_t>& stage) {
    ByteCursor in(stage);
    const ByteReaders readers = select_readers(detect_stage_format(stage));
    const auto u32_at = [&](std::uint64_t at) {
        in.seek(at);
        return readers.read_u32(in);
    };
    const auto f32_at = [&](std::uint64_t at) { return std::bit_cast<float>(u32_at(at)); };
    const std::uint32_t group = u32_at(layout::header::ITEM_GROUPS + 4);
    const std::uint32_t grid = group + item::COLLISION_GRID;
    namespace g = layout::collision_grid;
    // Item group 0 moves along x: its keyframes are in the fourth channel.
    const std::uint32_t header = u32_at(group + item::ANIMATION);
    // Skips three lists of the header, then the 4 bytes of the fourth one's count, to reach the
    // offset of its first key.
    const std::uint32_t key = u32_at(header + 3 * layout::LIST_SIZE + 4);
    Fields f;
    f.start_x = f32_at(grid + g::START_X);
    f.start_z = f32_at(grid + g::START_Z);
    f.step_x = f32_at(grid + g::STEP_X);
    f.step_z = f32_at(grid + g::STEP_Z);
    f.count_x = u32_at(grid + g::COUNT_X);
    f.count_z = u32_at(grid + g::COUNT_Z);
    f.easing = u32_at(key + layout::keyframe::EASING);
    f.time = f32_at(key + layout::keyframe::TIME);
    f.value = f32_at(key + layout::keyframe::VALUE);
    // An offset of 0 means that the stage has no fog. Without the check the header's own bytes
    // would be read as one.
    if (const std::uint32_t fog = u32_at(layout::header::FOG); fog != 0) {
        in.seek(fog + layout::fog::TYPE);
        f.fog_type = static_cast<std::uint8_t>(in.read_byte());
        for (std::uint32_t i = 0; i < 5; ++i) f.fog_values[i] = f32_at(fog + layout::fog::VALUES + 4 * i);
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        in.seek(group + item::INITIAL_ROTATION + 2 * i);
        f.initial_rotation[i] = readers.read_u16(in);
    }
    in.seek(group + item::ANIM_GROUP_ID);
    f.anim_group_id = readers.read_u16(in);
    f.seesaw_sensitivity = f32_at(group + item::SEESAW_SENSITIVITY);
    f.anim_initial_state_word = u32_at(group + item::ANIM_INITIAL_STATE);
    if (const std::uint32_t plane = u32_at(layout::header::FALLOUT_PLANE); plane != 0) {
        f.fallout_plane = f32_at(plane + layout::fallout_plane::HEIGHT);
    }
    namespace bg = layout::background_model;
    const std::uint32_t model = u32_at(layout::header::BACKGROUND_MODELS + 4);
    f.name = stage_name_at(stage, u32_at(model + bg::NAME)).text;
    for (std::uint32_t i = 0; i < 3; ++i) {
        f.position[i] = f32_at(model + bg::POSITION + 4 * i);
        in.seek(model + bg::ROTATION + 2 * i);
        f.rotation[i] = readers.read_u16(in);
        f.scale[i] = f32_at(model + bg::SCALE + 4 * i);
    }
    return f;
}

// Replaces everything from the first `start` up to and including the next `end`, so a caller that
// uses the following element as the end has to write it again in `with`. Both must be in the text;
// if `start` is missing, replace throws std::out_of_range.
std::string replaced_first(std::string text, const std::string& start, const std::string& end, const std::string& with) {
    const std::size_t at = text.find(start);
    const std::size_t stop = text.find(end, at) + end.size();
    text.replace(at, stop - at, with);
    return text;
}

class DistinctValues : public ::testing::TestWithParam<Shape> {};

// Gives each field a value found nowhere else in its record, so that two fields exchanged or a
// value written one place off shows. All the values are exact in binary and within six decimals
// (1.5, 3.25, 0.125), which allows plain comparisons of floats after the way through text.
TEST_P(DistinctValues, ReachTheirPlacesAndComeBack) {
    const std::vector<std::uint8_t> base = shaped_stage(GetParam());
    const std::string config = config_of(base);
    std::string edited = replaced_first(config, "<collisionGrid >", "</collisionGrid>",
                                        "<collisionGrid >\n"
                                        "            <start x=\"1.500000\" z=\"-2.500000\"  />\n"
                                        "            <step x=\"3.250000\" z=\"4.750000\"  />\n"
                                        "            <count x=\"5.000000\" z=\"6.000000\"  />\n"
                                        "        </collisionGrid>");
    // The first type element of the config is the fog's. The replaced part runs to the fog's
    // keyframes, whose opening is therefore repeated at the end of the new text so that they stay
    // as they were.
    edited = replaced_first(edited, "<type >", "<animKeyframes",
                            "<type >GX_FOG_EXP</type>\n"
                            "        <start >0.125000</start>\n"
                            "        <end >-1.500000</end>\n"
                            "        <red >2.250000</red>\n"
                            "        <green >3.500000</green>\n"
                            "        <blue >-4.750000</blue>\n"
                            "        <animKeyframes");
    // The first name is that of the first background model. Position, rotation and scale are
    // replaced along with it, and its loop time and keyframes are kept.
    edited = replaced_first(edited, "<name >", "<animLoopTime",
                            "<name >moon</name>\n"
                            "        <position x=\"1.250000\" y=\"-2.000000\" z=\"3.500000\"  />\n"
                            "        <rotation x=\"90.000000\" y=\"180.000000\" z=\"270.000000\"  />\n"
                            "        <scale x=\"4.000000\" y=\"5.500000\" z=\"-6.000000\"  />\n"
                            "        <animLoopTime");
    // Unlike the rotations in degrees, initialRotation is written as the 16-bit number itself, so
    // 300 is a legal value and 65535 the largest.
    edited = replaced_first(edited, "<initialRotation ", "/>", "<initialRotation x=\"7.000000\" y=\"65535.000000\" z=\"300.000000\"  />");
    edited = replaced_first(edited, "<animGroupId >", "</animGroupId>", "<animGroupId >4321</animGroupId>");
    edited = replaced_first(edited, "<falloutPlane ", "/>", "<falloutPlane y=\"-7.375000\"  />");
    edited = replaced_first(edited, "<seesawSensitivity >", "</seesawSensitivity>",
                            "<seesawSensitivity >0.375000</seesawSensitivity>");
    edited = replaced_first(edited, "<animInitialState >", "</animInitialState>",
                            "<animInitialState >PLAY_BACKWARDS</animInitialState>");
    // The first keyframe of the first item group.
    const std::size_t group = edited.find("<itemGroup >");
    // The search starts at the first item group because the background model and the fog have
    // keyframes earlier in the text. The 2 in the next line is the length of "/>".
    const std::size_t key = edited.find("<keyframe ", group);
    edited.replace(key, edited.find("/>", key) + 2 - key, "<keyframe time=\"7.125000\" value=\"-8.500000\" easing=\"EASED\"  />");
    const BuildRun built = build_config(edited, &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(detect_stage_format(built.stage), detect_stage_format(base));
    EXPECT_EQ(config_of(built.stage), edited);
    const Fields f = read_fields(built.stage);
    EXPECT_EQ(f.start_x, 1.5f);
    EXPECT_EQ(f.start_z, -2.5f);
    EXPECT_EQ(f.step_x, 3.25f);
    EXPECT_EQ(f.step_z, 4.75f);
    EXPECT_EQ(f.count_x, 5u);
    EXPECT_EQ(f.count_z, 6u);
    EXPECT_EQ(f.easing, 2u);
    EXPECT_EQ(f.time, 7.125f);
    EXPECT_EQ(f.value, -8.5f);
    EXPECT_EQ(f.fog_type, 4);
    EXPECT_EQ(f.fog_values, (std::array<float, 5>{0.125f, -1.5f, 2.25f, 3.5f, -4.75f}));
    EXPECT_EQ(f.name, "moon");
    EXPECT_EQ(f.position, (std::array<float, 3>{1.25f, -2.0f, 3.5f}));
    // 90, 180 and 270 degrees are a quarter, a half and three quarters of 65536 units.
    EXPECT_EQ(f.rotation, (std::array<std::uint16_t, 3>{16384, 32768, 49152}));
    EXPECT_EQ(f.scale, (std::array<float, 3>{4.0f, 5.5f, -6.0f}));
    EXPECT_EQ(f.initial_rotation, (std::array<std::uint16_t, 3>{7, 65535, 300}));
    EXPECT_EQ(f.anim_group_id, 4321);
    EXPECT_EQ(f.seesaw_sensitivity, 0.375f);
    EXPECT_EQ(f.fallout_plane, -7.375f);
    // Checks the low half alone against the table's code; a comparison of the whole word would
    // fail on the noise that the base has above it.
    EXPECT_EQ(f.anim_initial_state_word & 0xFFFF, *ANIM_STATES.value("PLAY_BACKWARDS"));
    // The high half of the word is the base's.
    EXPECT_EQ(f.anim_initial_state_word >> 16, read_fields(base).anim_initial_state_word >> 16);
}

// The noise rows: every word the config does not show is set, so a field
// written wider than it is shows.
INSTANTIATE_TEST_SUITE_P(ByteOrders, DistinctValues, ::testing::Values(SHAPES[2], SHAPES[3]), test::CaseName());

TEST(MappedDefaults, MissingFieldsTakeTheirStatedValues) {
    // Most of these elements are there but lack some or all of their attributes, so the defaults
    // are tested for each attribute and not just for a missing element. The keyframe sits in posX
    // because that is the channel read_fields looks in.
    const BuildRun built = build_config("<pellorStage version=\"1.0.0\"><falloutPlane/><backgroundModel><position y=\"7\"/><rotation z=\"90\"/><scale x=\"2\"/>"
                              "</backgroundModel><fog><red>2</red></fog><itemGroup><animKeyframes><posX><keyframe/></posX></animKeyframes>"
                              "<collisionGrid><start/><step x=\"2\"/><count z=\"3\"/></collisionGrid>"
                              "</itemGroup></pellorStage>",
                              nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    const Fields f = read_fields(built.stage);
    EXPECT_EQ(f.start_x, 0.0f);
    EXPECT_EQ(f.start_z, 0.0f);
    EXPECT_EQ(f.step_x, 2.0f);
    EXPECT_EQ(f.step_z, 0.0f);
    EXPECT_EQ(f.count_x, 0u);
    EXPECT_EQ(f.count_z, 3u);
    // An easing not given is the code without a text, so none is written back.
    EXPECT_EQ(f.easing, EASINGS.unnamed);
    EXPECT_EQ(f.time, 0.0f);
    EXPECT_EQ(f.value, 0.0f);
    // No type element gives 0, in contrast to an empty one, which gives 1.
    EXPECT_EQ(f.fog_type, 0);
    EXPECT_EQ(f.fog_values, (std::array<float, 5>{0, 0, 2, 0, 0}));
    EXPECT_EQ(f.position, (std::array<float, 3>{0, 7, 0}));
    // 90 degrees about z are 16384 units; the two angles not given are 0.
    EXPECT_EQ(f.rotation, (std::array<std::uint16_t, 3>{0, 0, 16384}));
    // A scale differs from the other vectors: what is missing becomes 1, since 0 would flatten the
    // model.
    EXPECT_EQ(f.scale, (std::array<float, 3>{2, 1, 1}));
    // No name element: no name at all.
    EXPECT_NE(config_of(built.stage).find("<name  />"), std::string::npos);
    EXPECT_NE(config_of(built.stage).find("<keyframe time=\"0.000000\" value=\"0.000000\"  />"), std::string::npos);
    EXPECT_NE(config_of(built.stage).find("<falloutPlane y=\"0.000000\"  />"), std::string::npos);
}

}  // namespace mapped

}  // namespace
}  // namespace pellor
