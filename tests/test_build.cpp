// -build: XML configs made into stage files again, on the stage they came
// from and from the config alone.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>

#include "build/build.h"
#include "stage/config.h"
#include "example_stages.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/extract_run.h"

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

class StageShaper {
public:
    StageShaper(const Shape& shape) : b_(shape.format), noise_(shape.noise), random_(7) {
        if (noise_) {
            // Every header word the extraction does not read.
            for (std::uint32_t at = 0; at < 0x100; ++at) {
                if (at >= 4 && at < 8) continue;
                b_.put_u8(at, byte());
            }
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
        b_.align(4);
        const std::uint32_t at = b_.reserve(size);
        if (noise_) {
            for (std::uint32_t i = 0; i < size; ++i) b_.put_u8(at + i, byte());
        }
        return at;
    }
    std::uint32_t name(const std::string& text) {
        if (noise_) block(3);
        return b_.add_string(text);
    }
    std::uint32_t keys(std::initializer_list<KeyFields> keys) {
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

float bits_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::vector<std::uint8_t> shaped_stage(const Shape& shape) {
    namespace bg = layout::background_model;
    StageShaper s(shape);
    StageBuilder& b = s.b();

    const std::uint32_t starts = s.block(2 * layout::START_SIZE + 4);
    s.vec3(starts, 1, 2.75f, -0.0f);
    s.angles(starts + 12, 16384, 0, 65535);
    s.vec3(starts + 20, 0.1234567f, 1e-7f, 3e9f);
    s.angles(starts + 32, 1, 2, 3);
    b.put_f32(starts + 40, -20);
    b.put_u32(layout::header::START_POSITIONS, starts);
    b.put_u32(layout::header::FALLOUT_PLANE, starts + 40);

    const std::uint32_t sky = s.name("sky");
    const std::uint32_t long_name = s.name(std::string(300, 'L'));
    const std::uint32_t empty_name = s.name("");
    const std::uint32_t odd_bytes = s.name("\xff\x01 <&> \"q\"");
    const std::uint32_t name255 = s.name(std::string(255, 'm'));
    const std::uint32_t name254 = s.name(std::string(254, 'n'));

    const std::uint32_t sky_animation = s.block(0x40);
    b.put_f32(sky_animation + layout::background_animation::LOOP_TIME, 120);
    for (std::uint32_t i = 0; i < 6; ++i) b.put_list(sky_animation + 0x10 + 8 * i, 0, 0);
    b.put_list(sky_animation + 0x10 + 8, 2, s.keys({{0, 0, 1}, {2, 60, bits_float(0x7fc01234)}}));
    b.put_list(sky_animation + 0x10 + 40, 1, s.keys({{7, -1, -0.0f}}));
    const std::uint32_t models = s.block(2 * layout::BACKGROUND_MODEL_SIZE);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t m = models + i * layout::BACKGROUND_MODEL_SIZE;
        b.put_u32(m + bg::NAME, i == 0 ? sky : long_name);
        s.vec3(m + bg::POSITION, 0, 10.5f * static_cast<float>(i), -20);
        s.angles(m + bg::ROTATION, 32768, 0, static_cast<std::uint16_t>(16384 * i));
        s.vec3(m + bg::SCALE, 2, 3, 4);
        b.put_u32(m + bg::ANIMATION, i == 0 ? sky_animation : 0);
    }
    b.put_list(layout::header::BACKGROUND_MODELS, 2, models);

    const std::uint32_t fog = s.block(24);
    b.put_u8(fog + layout::fog::TYPE, 5);
    for (std::uint32_t i = 0; i < 5; ++i) b.put_f32(fog + 4 + 4 * i, i == 2 ? bits_float(0xffc00001) : 0.25f * static_cast<float>(i));
    const std::uint32_t fog_animation = s.block(40);
    for (std::uint32_t i = 0; i < 5; ++i) b.put_list(fog_animation + 8 * i, 0, 0);
    b.put_list(fog_animation + 16, 1, s.keys({{1, 5, 0.125f}}));
    b.put_u32(layout::header::FOG, fog);
    b.put_u32(layout::header::FOG_ANIMATION, fog_animation);

    // Level models: entry, record, header, name.
    const auto level_model = [&](std::uint32_t name_offset) {
        const std::uint32_t header = s.block(16);
        b.put_u32(header + layout::level_model::NAME, name_offset);
        const std::uint32_t record = s.block(16);
        b.put_u32(record + layout::level_model::MODEL_HEADER, header);
        return record;
    };

    constexpr std::uint32_t GROUPS = 3;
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
        b.put_u16(at + item::SEESAW_TYPE, static_cast<std::uint16_t>(g == 1 ? 9 : g));
        if (g != 2) {
            const std::uint32_t header = s.block(48);
            for (std::uint32_t i = 0; i < 6; ++i) b.put_list(header + 8 * i, 0, 0);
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
        b.put_u32(grid + layout::collision_grid::COUNT_Z, g == 0 ? 0xFFFFFFFFu : 16);

        for (const ObjectList& list : ITEM_GROUP_LISTS) b.put_list(at + list.list_offset, 0, 0);
        const auto records = [&](std::uint32_t offset, std::uint32_t size, std::uint32_t count) {
            const std::uint32_t first = s.block(size * count);
            b.put_list(at + offset, count, first);
            return first;
        };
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
            s.vec3(records(item::SPHERES, layout::SPHERE_SIZE, 1), 7, 8, 9);
            const std::uint32_t cylinders = records(item::CYLINDERS, layout::CYLINDER_SIZE, 1);
            s.vec3(cylinders, 4, 4, 4);
            s.angles(cylinders + layout::object::CYLINDER_ROTATION, 0, 0, 16384);
            const std::uint32_t volumes = records(item::FALLOUT_VOLUMES, layout::FALLOUT_VOLUME_SIZE, 1);
            s.vec3(volumes, 0, -10, 0);
            s.vec3(volumes + layout::object::FALLOUT_VOLUME_SCALE, 100, 1, 100);
            s.angles(volumes + layout::object::FALLOUT_VOLUME_ROTATION, 0, 0, 0);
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
            b.put_u32(w + layout::wormhole::DESTINATION, wormholes[1 - g]);
            if (g == 1) {
                s.vec3(w + 28 + layout::wormhole::POSITION, 9, 9, 9);
                s.angles(w + 28 + layout::wormhole::ROTATION, 1, 2, 3);
                b.put_u32(w + 28 + layout::wormhole::DESTINATION, 0);
            }
        }
        b.put_u16(at + item::ANIM_GROUP_ID, static_cast<std::uint16_t>(g + 1));
        b.put_f32(at + item::SEESAW_SENSITIVITY, 0.5f);
        b.put_f32(at + item::SEESAW_RESET_STIFFNESS, -0.0f);
        b.put_f32(at + item::SEESAW_ROTATION_BOUNDS, bits_float(0xff800000));
        b.put_u32(at + item::ANIM_INITIAL_STATE, shape.noise ? 0xABCD0000u | g : g * 3);
        b.put_f32(at + item::ANIM_LOOP_TIME, 60);
    }
    b.put_list(layout::header::ITEM_GROUPS, GROUPS, groups);
    return b.bytes();
}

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

struct Built {
    bool ok = false;
    std::vector<std::uint8_t> stage;
    std::string messages;
};

Built build(const std::string& config, const std::vector<std::uint8_t>* base) {
    test::CapturedDiagnostics captured(test::CapturedDiagnostics::Streams::MERGED);
    Built built;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(config.data()), config.size());
    built.ok = build_stage(BuildInputs{bytes, "stage.xml", base}, built.stage, captured.diag);
    built.messages = captured.out();
    return built;
}

std::string extract_xml(const std::vector<std::uint8_t>& stage) {
    return test::extract(stage, detect_stage_format(stage)).xml;
}

class RoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, OnTheBaseGivesTheBaseByteForByte) {
    const std::vector<std::uint8_t> base = shaped_stage(GetParam());
    const Built built = build(extract_xml(base), &base);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(built.messages, "");
    EXPECT_EQ(built.stage, base);
}

TEST_P(RoundTrip, WithoutBaseExtractsToTheSameConfig) {
    const std::vector<std::uint8_t> base = shaped_stage(GetParam());
    const std::string xml = extract_xml(base);
    // Every kind of element the shape is meant to hold is there.
    for (const char* element : {"<start >", "<backgroundModel >", "<fog >", "<keyframe ", "<goal >", "<bumper >",
                                "<jamabar >", "<banana >", "<cone >", "<sphere >", "<cylinder >", "<falloutVolume >",
                                "<reflectiveModel ></reflectiveModel>", "<reflectiveModel  />", "<levelModel >",
                                "<switch >", "<wormhole >", "<destinationName >3</destinationName>"}) {
        EXPECT_NE(xml.find(element), std::string::npos) << element;
    }
    const Built built = build(xml, nullptr);
    ASSERT_TRUE(built.ok) << built.messages;
    EXPECT_EQ(detect_stage_format(built.stage), STAGE_FORMAT_NEW_BE);
    EXPECT_EQ(extract_xml(built.stage), xml);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTrip, ::testing::ValuesIn(SHAPES),
                         test::CaseName());

TEST(RoundTrip, ExampleStageOnItsBaseAndAlone) {
    const std::vector<std::uint8_t> base = examples::sample_stage();
    const std::string xml = extract_xml(base);
    EXPECT_EQ(build(xml, &base).stage, base);
    EXPECT_EQ(extract_xml(build(xml, nullptr).stage), xml);
}

}  // namespace
}  // namespace pellor
