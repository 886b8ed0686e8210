// A stage file with every section and every kind of object, converted end to
// end in both byte orders, and damaged files that are still converted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "stage_builder.h"
#include "support/case_name.h"
#include "support/extract_run.h"
#include "support/tool_runner.h"
#include "support/xml_check.h"

namespace pellor {
namespace {

using test::order_name;
using test::run_tool;
using test::TempDir;

using namespace layout::header;
using layout::ITEM_GROUP_SIZE;

// Every section, two item groups, one or two objects of each kind. Unused
// words hold junk, so that a field read from the wrong place shows.
std::vector<std::uint8_t> full_stage(StageFormat format) {
    // Records are appended at the end and each chain returns the offset where its record begins. A
    // record is therefore built before whatever points at it, and the header words are filled in
    // afterwards. The builder applies the byte order given by format, so the same calls serve both
    // orders.
    StageBuilder b(format);
    // Two start records of 20 bytes each: 12 for the position, 6 for three 16-bit angles and 2 of
    // junk. A full turn is 65536 units, so 16384 is expected as 90 degrees and 65535 as
    // 359.994507.
    const std::uint32_t start = b.record()
                                    .vec3(1, 2, 3)
                                    .angles(16384, 0, 65535)
                                    .u16(0x7777)
                                    .vec3(-1, -2, -3)
                                    .angles(1, 32768, 49152)
                                    .u16(0x7777)
                                    .offset();
    // This must directly follow the start records. No count is stored for them; it comes from the
    // distance between the two offsets, here 40 / 20 = 2. Anything appended in between would
    // change the number of start elements.
    const std::uint32_t fallout = b.record().f32(-5.5f).offset();
    b.put_u32(START_POSITIONS, start);
    b.put_u32(FALLOUT_PLANE, fallout);

    const std::uint32_t sky = b.add_string("sky");
    const std::uint32_t mirror = b.add_string("mirror");
    // The name holds characters that are special in XML. In element text the angle brackets and
    // the ampersand must come out as entities, while the double quotes stay as they are.
    const std::uint32_t floor = b.add_string("floor \"<&>\"");
    // The strings have differing lengths, so the position is brought back to a multiple of four
    // before more words are appended.
    b.align(4);

    // The name is the offset of a string, held in the second word. The junk words before and after
    // it would give a wrong name if the reader were off by one word, and the junk after the angles
    // would shift the scale.
    const std::uint32_t model = b.record()
                                    .u32(0xAAAAAAAA)
                                    .u32(sky)
                                    .u32(0xBBBBBBBB)
                                    .vec3(0, 10, -20)
                                    .angles(32768, 0, 16384)
                                    .u16(0xCCCC)
                                    .vec3(2, 3, 4)
                                    .u32(0)
                                    .u32(0xDDDDDDDD)
                                    .u32(0xEEEEEEEE)
                                    .offset();
    b.put_list(BACKGROUND_MODELS, 1, model);

    // One 20-byte keyframe: easing 1 (LINEAR), time 5, value 0.125, then two words that must not
    // reach the output.
    const std::uint32_t fog_key = b.record().u32(1).f32(5).f32(0.125f).u32(0xFFFFFFFF).u32(0xFFFFFFFF).offset();
    // The second and third lists, end and red, share the same keyframe offset, but only red has a
    // count of 1. The expected XML has no end channel, so it is the count and not the offset that
    // decides whether a channel is written.
    const std::uint32_t fog_animation =
        b.record().list(0, 0).list(0, fog_key).list(1, fog_key).list(0, 0).list(0, 0).pad(8).offset();
    // The type is the first byte alone: 4 gives GX_FOG_EXP. Reading it as a wider value would take
    // in the junk beside it.
    const std::uint32_t fog = b.record().u8(4).u8(0xFF).u16(0xFFFF).f32(10).f32(20).f32(0.25f).f32(0.5f).f32(0.75f)
                                  .pad(12)
                                  .offset();
    // The fog record and its animation hang on two separate header words, yet the keyframes are
    // expected inside the single fog element.
    b.put_u32(FOG, fog);
    b.put_u32(FOG_ANIMATION, fog_animation);

    // Two keyframes back to back, with easing 2 (EASED) and easing 0 (CONSTANT). Each is 20 bytes
    // long, which is why the second is addressed as keys + 20 below.
    const std::uint32_t keys = b.record().u32(2).f32(0.5f).f32(90).pad(8).u32(0).f32(1).f32(-1).pad(8).offset();
    // Six channels in a fixed order. Filling the first and the fifth must give rotX and posY; the
    // four with a count of zero must leave no element at all.
    const std::uint32_t animation =
        b.record().list(1, keys).list(0, 0).list(0, 0).list(0, 0).list(1, keys + 20).list(0, 0).offset();

    // The last two bytes are both 1, so they are the same in either byte order. The expected type
    // is green, which a 16-bit read would miss, as it would see 257.
    const std::uint32_t goal = b.record().vec3(0, 1, 2).angles(0, 32768, 0).u16(0x0101).offset();
    const std::uint32_t bumper = b.record().vec3(1, 2, 3).angles(0, 16384, 0).u16(0xFFFF).vec3(1.5f, 1.5f, 1.5f).offset();
    const std::uint32_t jamabar = b.record().vec3(4, 5, 6).angles(32768, 0, 0).u16(0xFFFF).vec3(1, 2, 1).offset();
    // Two 16-byte records whose last word is the type: 0 gives SINGLE and 1 gives BUNCH.
    const std::uint32_t bananas = b.record().vec3(7, 8, 9).u32(0).vec3(10, 11, 12).u32(1).offset();
    // Each cone fills the distance at which cones are read.
    constexpr std::size_t cone_rest = layout::CONE_SIZE - (layout::VEC3_SIZE + layout::ANGLES_SIZE + 2);
    // With two cones, a wrong distance between records shows at once: the second would no longer
    // come out at 2, 2, 2 with a z rotation of 180 degrees.
    const std::uint32_t cones = b.record()
                                    .vec3(1, 1, 1)
                                    .angles(0, 0, 16384)
                                    .u16(0xFFFF)
                                    .pad(cone_rest)
                                    .vec3(2, 2, 2)
                                    .angles(0, 0, 32768)
                                    .u16(0xFFFF)
                                    .pad(cone_rest)
                                    .offset();
    const std::uint32_t sphere = b.record().vec3(0.5f, 0.25f, 0.125f).u32(0xFFFFFFFF).u32(0xFFFFFFFF).offset();
    // Two junk words lie between the position and the angles, so the rotation cannot be read
    // straight after the position.
    const std::uint32_t cylinder =
        b.record().vec3(3, 2, 1).u32(0xFFFFFFFF).u32(0xFFFFFFFF).angles(16384, 16384, 16384).u16(0xFFFF).offset();
    // The scale comes before the rotation here, unlike in the bumper and jamabar records, and the
    // expected XML keeps that order for this element too.
    const std::uint32_t fallout_volume =
        b.record().vec3(0, -10, 0).vec3(100, 1, 100).angles(0, 49152, 0).u16(0xFFFF).offset();
    const std::uint32_t reflective = b.record().u32(mirror).u32(0xFFFFFFFF).offset();
    // A level model's name is reached through a chain of offsets, built from the far end: the list
    // entry points at a record, the third word of that record at a header, and the second word of
    // the header at the string. The words passed over hold junk, so following the wrong one cannot
    // find the name.
    const std::uint32_t level_header = b.record().u32(0xFFFFFFFF).u32(floor).offset();
    const std::uint32_t level_record = b.record().u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(level_header).offset();
    const std::uint32_t level_entries = b.record().u32(level_record).offset();
    // Three 16-bit values follow the angles: type 1 (PAUSE), group id 7, then junk.
    const std::uint32_t switches = b.record().vec3(1, 0, 1).angles(0, 0, 0).u16(1).u16(7).u16(0xFFFF).offset();
    // The two wormholes point at each other, so both offsets must be known before either is
    // written. Nothing may be appended between this line and the two records, and each record must
    // be exactly WORMHOLE_SIZE long, or w1 would not be where the second one begins.
    const std::uint32_t w0 = b.size();
    const std::uint32_t w1 = w0 + layout::WORMHOLE_SIZE;
    // The last word is the destination's offset. The XML shows numbers instead: this wormhole is
    // named 0 and leads to 1, and the other is named 1 and leads to 0.
    b.record().u32(0xFFFFFFFF).vec3(5, 0, 5).angles(0, 16384, 0).u16(0xFFFF).u32(w1);
    b.record().u32(0xFFFFFFFF).vec3(-5, 0, -5).angles(0, 49152, 0).u16(0xFFFF).u32(w0);

    namespace ig_field = layout::item_group;
    namespace grid_field = layout::collision_grid;
    // Space for both item groups is taken in one piece, since they are read as consecutive
    // records. The fields are then set in place by offset, and those left alone stay zero.
    const std::uint32_t ig = b.reserve(2 * ITEM_GROUP_SIZE);
    b.put_list(ITEM_GROUPS, 2, ig);
    // Junk in every unused word of the first record.
    for (std::uint32_t unused : {0x8Cu, 0x90u, 0x9Cu, 0xA0u, 0xB0u, 0xB4u, 0xD0u, 0xD8u, ITEM_GROUP_SIZE - 4}) {
        b.put_u32(ig + unused, 0xFFFFFFFF);
    }
    b.put_f32(ig + ig_field::ROTATION_CENTER, 1);
    b.put_f32(ig + ig_field::ROTATION_CENTER + 4, 0);
    b.put_f32(ig + ig_field::ROTATION_CENTER + 8, -1);
    // Unlike the other rotations, this one is expected as raw units: 16384 is written as
    // 16384.000000, not as 90 degrees.
    b.put_u16(ig + ig_field::INITIAL_ROTATION, 16384);
    b.put_u16(ig + ig_field::INITIAL_ROTATION + 2, 1);
    b.put_u16(ig + ig_field::INITIAL_ROTATION + 4, 65535);
    // Type 2 is written as SEESAW; the second group uses 1, which is PLAY_ONCE_ANIMATION.
    b.put_u16(ig + ig_field::SEESAW_TYPE, 2);
    b.put_u32(ig + ig_field::ANIMATION, animation);
    b.put_f32(ig + ig_field::CONVEYOR_SPEED + 8, 0.5f);
    b.put_f32(ig + ig_field::COLLISION_GRID + grid_field::START_X, -10);
    b.put_f32(ig + ig_field::COLLISION_GRID + grid_field::START_Z, -20);
    b.put_f32(ig + ig_field::COLLISION_GRID + grid_field::STEP_X, 5);
    b.put_f32(ig + ig_field::COLLISION_GRID + grid_field::STEP_Z, 2.5f);
    b.put_u32(ig + ig_field::COLLISION_GRID + grid_field::COUNT_X, 4);
    // The largest 32-bit count must be written as 4294967295.000000. A signed read would give -1,
    // and passing through a single-precision float would round it to 4294967296.
    b.put_u32(ig + ig_field::COLLISION_GRID + grid_field::COUNT_Z, 0xFFFFFFFF);
    // Each list is a count followed by the offset of its first record. The counts must match the
    // records built above, as a larger one would read on into the next kind of object.
    b.put_list(ig + ig_field::GOALS, 1, goal);
    b.put_list(ig + ig_field::BUMPERS, 1, bumper);
    b.put_list(ig + ig_field::JAMABARS, 1, jamabar);
    b.put_list(ig + ig_field::BANANAS, 2, bananas);
    b.put_list(ig + ig_field::CONES, 2, cones);
    b.put_list(ig + ig_field::SPHERES, 1, sphere);
    b.put_list(ig + ig_field::CYLINDERS, 1, cylinder);
    b.put_list(ig + ig_field::FALLOUT_VOLUMES, 1, fallout_volume);
    b.put_list(ig + ig_field::REFLECTIVE_MODELS, 1, reflective);
    b.put_list(ig + ig_field::LEVEL_MODELS, 1, level_entries);
    // The id is 16 bits wide with junk in the next two bytes. A 32-bit read would give 0x0007FFFF
    // in big-endian order and 0xFFFF0007 in little-endian order instead of 7.
    b.put_u16(ig + ig_field::ANIM_GROUP_ID, 7);
    b.put_u16(ig + ig_field::ANIM_GROUP_ID + 2, 0xFFFF);
    b.put_list(ig + ig_field::SWITCHES, 1, switches);
    b.put_f32(ig + ig_field::SEESAW_SENSITIVITY, 0.5f);
    b.put_f32(ig + ig_field::SEESAW_RESET_STIFFNESS, 0.25f);
    b.put_f32(ig + ig_field::SEESAW_ROTATION_BOUNDS, 0.125f);
    // Each group holds one wormhole, so the destination lies in the other group and its number has
    // to be found across group boundaries.
    b.put_list(ig + ig_field::WORMHOLES, 1, w0);
    b.put_u32(ig + ig_field::ANIM_INITIAL_STATE, 0x00010002);
    b.put_f32(ig + ig_field::ANIM_LOOP_TIME, 60);

    // The second group is almost all zeros and shows what is written by default: plain values
    // appear as zero, while empty lists and the missing animation leave no element.
    const std::uint32_t ig1 = ig + ITEM_GROUP_SIZE;
    b.put_u16(ig1 + ig_field::SEESAW_TYPE, 1);
    b.put_list(ig1 + ig_field::WORMHOLES, 1, w1);
    b.put_u32(ig1 + ig_field::ANIM_INITIAL_STATE, 1);
    return b.bytes();
}

// The text is compared character by character, so the line break at the start, the absence of one
// at the end, the space before each closing bracket and the two before a self-closing slash all
// count. Numbers have six decimals.
const std::string FULL_STAGE_XML = R"(
<pellorStage version="1.0.0" >
    <start >
        <position x="1.000000" y="2.000000" z="3.000000"  />
        <rotation x="90.000000" y="0.000000" z="359.994507"  />
    </start>
    <start >
        <position x="-1.000000" y="-2.000000" z="-3.000000"  />
        <rotation x="0.005493" y="180.000000" z="270.000000"  />
    </start>
    <falloutPlane y="-5.500000"  />
    <backgroundModel >
        <name >sky</name>
        <position x="0.000000" y="10.000000" z="-20.000000"  />
        <rotation x="180.000000" y="0.000000" z="90.000000"  />
        <scale x="2.000000" y="3.000000" z="4.000000"  />
    </backgroundModel>
    <fog >
        <type >GX_FOG_EXP</type>
        <start >10.000000</start>
        <end >20.000000</end>
        <red >0.250000</red>
        <green >0.500000</green>
        <blue >0.750000</blue>
        <animKeyframes >
            <red >
                <keyframe time="5.000000" value="0.125000" easing="LINEAR"  />
            </red>
        </animKeyframes>
    </fog>
    <itemGroup >
        <rotationCenter x="1.000000" y="0.000000" z="-1.000000"  />
        <initialRotation x="16384.000000" y="1.000000" z="65535.000000"  />
        <animSeesawType >SEESAW</animSeesawType>
        <animKeyframes >
            <rotX >
                <keyframe time="0.500000" value="90.000000" easing="EASED"  />
            </rotX>
            <posY >
                <keyframe time="1.000000" value="-1.000000" easing="CONSTANT"  />
            </posY>
        </animKeyframes>
        <conveyorSpeed x="0.000000" y="0.000000" z="0.500000"  />
        <collisionGrid >
            <start x="-10.000000" z="-20.000000"  />
            <step x="5.000000" z="2.500000"  />
            <count x="4.000000" z="4294967295.000000"  />
        </collisionGrid>
        <goal >
            <position x="0.000000" y="1.000000" z="2.000000"  />
            <rotation x="0.000000" y="180.000000" z="0.000000"  />
            <type >green</type>
        </goal>
        <bumper >
            <position x="1.000000" y="2.000000" z="3.000000"  />
            <rotation x="0.000000" y="90.000000" z="0.000000"  />
            <scale x="1.500000" y="1.500000" z="1.500000"  />
        </bumper>
        <jamabar >
            <position x="4.000000" y="5.000000" z="6.000000"  />
            <rotation x="180.000000" y="0.000000" z="0.000000"  />
            <scale x="1.000000" y="2.000000" z="1.000000"  />
        </jamabar>
        <banana >
            <position x="7.000000" y="8.000000" z="9.000000"  />
            <type >SINGLE</type>
        </banana>
        <banana >
            <position x="10.000000" y="11.000000" z="12.000000"  />
            <type >BUNCH</type>
        </banana>
        <cone >
            <position x="1.000000" y="1.000000" z="1.000000"  />
            <rotation x="0.000000" y="0.000000" z="90.000000"  />
        </cone>
        <cone >
            <position x="2.000000" y="2.000000" z="2.000000"  />
            <rotation x="0.000000" y="0.000000" z="180.000000"  />
        </cone>
        <sphere >
            <position x="0.500000" y="0.250000" z="0.125000"  />
        </sphere>
        <cylinder >
            <position x="3.000000" y="2.000000" z="1.000000"  />
            <rotation x="90.000000" y="90.000000" z="90.000000"  />
        </cylinder>
        <falloutVolume >
            <position x="0.000000" y="-10.000000" z="0.000000"  />
            <scale x="100.000000" y="1.000000" z="100.000000"  />
            <rotation x="0.000000" y="270.000000" z="0.000000"  />
        </falloutVolume>
        <reflectiveModel >mirror</reflectiveModel>
        <levelModel >floor "&lt;&amp;&gt;"</levelModel>
        <animGroupId >7</animGroupId>
        <switch >
            <position x="1.000000" y="0.000000" z="1.000000"  />
            <rotation x="0.000000" y="0.000000" z="0.000000"  />
            <type >PAUSE</type>
            <animGroupId >7</animGroupId>
        </switch>
        <seesawSensitivity >0.500000</seesawSensitivity>
        <seesawResetStiffness >0.250000</seesawResetStiffness>
        <seesawRotationBoundss >0.125000</seesawRotationBoundss>
        <wormhole >
            <name >0</name>
            <position x="5.000000" y="0.000000" z="5.000000"  />
            <rotation x="0.000000" y="90.000000" z="0.000000"  />
            <destinationName >1</destinationName>
        </wormhole>
        <animInitialState >PLAY_BACKWARDS</animInitialState>
        <animLoopTime >60.000000</animLoopTime>
    </itemGroup>
    <itemGroup >
        <rotationCenter x="0.000000" y="0.000000" z="0.000000"  />
        <initialRotation x="0.000000" y="0.000000" z="0.000000"  />
        <animSeesawType >PLAY_ONCE_ANIMATION</animSeesawType>
        <conveyorSpeed x="0.000000" y="0.000000" z="0.000000"  />
        <collisionGrid >
            <start x="0.000000" z="0.000000"  />
            <step x="0.000000" z="0.000000"  />
            <count x="0.000000" z="0.000000"  />
        </collisionGrid>
        <animGroupId >0</animGroupId>
        <seesawSensitivity >0.000000</seesawSensitivity>
        <seesawResetStiffness >0.000000</seesawResetStiffness>
        <seesawRotationBoundss >0.000000</seesawRotationBoundss>
        <wormhole >
            <name >1</name>
            <position x="-5.000000" y="0.000000" z="-5.000000"  />
            <rotation x="0.000000" y="270.000000" z="0.000000"  />
            <destinationName >0</destinationName>
        </wormhole>
        <animInitialState >PAUSE</animInitialState>
        <animLoopTime >0.000000</animLoopTime>
    </itemGroup>
</pellorStage>)";

// The parameter is the byte order. Both orders are checked against the same XML, so a value that
// is swapped wrongly in one of them fails there.
class FullStage : public ::testing::TestWithParam<StageFormat> {};

TEST_P(FullStage, ConvertsEveryElementInOrder) {
    const auto bytes = full_stage(GetParam());
    // The conversion is first called directly with the format given. The run below passes only the
    // file name, so the tool has to tell the byte order from the file itself.
    EXPECT_EQ(test::extract(bytes, GetParam()).xml, FULL_STAGE_XML);

    TempDir dir;
    dir.write("stage.bin", bytes);
    const auto run = run_tool(dir, {"stage.bin"});
    // Warnings go to standard output, as the damaged files below show, so an empty output means
    // that nothing was cut.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    // The direct call returns plain newlines, while the file on disk is compared after
    // native_lines has adapted the expected text.
    EXPECT_EQ(dir.read("stage.bin.xml"), test::native_lines(FULL_STAGE_XML));
    EXPECT_TRUE(test::xml_file_well_formed(dir / "stage.bin.xml"));
}

INSTANTIATE_TEST_SUITE_P(Orders, FullStage, ::testing::Values(STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE), order_name);

// ---------------------------------------------------------------------------
// Damaged files: each list is cut at the end of the file with one warning;
// the file is still converted.

struct DamageCase {
    std::string name;
    // A function rather than finished bytes, so the file is built when its test runs and not while
    // the cases are being registered.
    std::function<std::vector<std::uint8_t>()> build;
    std::string warnings;  // the lines after "WARNING: stage.bin: "
    std::string body;      // the XML under the root
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DamageCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const DamageCase& row, std::ostream* os) { *os << row.name; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, WarnsAndConvertsWhatIsThere) {
    TempDir dir;
    dir.write("stage.bin", GetParam().build());
    const auto run = run_tool(dir, {"stage.bin"});
    // The whole output is compared, so a repeated or additional warning fails the test just as a
    // missing one does.
    EXPECT_EQ(run.out, GetParam().warnings);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    const std::string& body = GetParam().body;
    // With nothing under the root, the root element closes itself instead of having an opening and
    // a closing tag, so this text cannot come from wrapping an empty body.
    const std::string xml = body.empty() ? "\n<pellorStage version=\"1.0.0\"  />" : test::under_root(body);
    EXPECT_EQ(dir.read("stage.bin.xml"), test::native_lines(xml));
    EXPECT_TRUE(test::xml_file_well_formed(dir / "stage.bin.xml"));
}

// Builds one complete output line, prefix and line break included. The count is the one claimed by
// the file and is printed unsigned, so 0xFFFFFFFF appears as 4294967295.
std::string warning(const std::string& list, std::uint32_t read, std::uint32_t count) {
    return "WARNING: stage.bin: " + list + " cut at the end of the file after " + std::to_string(read) + " of " +
           std::to_string(count) + " records\n";
}

// What a record of zeros turns into. A name offset of zero gives an empty name element, not a
// missing one.
const std::string EMPTY_BACKGROUND_MODEL = "\n    <backgroundModel >"
                                     "\n        <name  />"
                                     "\n        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                     "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                     "\n        <scale x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                     "\n    </backgroundModel>";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamageCase{"HugeCount",
                   [] {
                       StageBuilder b(STAGE_FORMAT_NEW_BE);
                       // Only one record exists and the file ends right behind it. Reading must
                       // stop there instead of going through the four billion records claimed.
                       b.put_list(BACKGROUND_MODELS, 0xFFFFFFFF, b.record().pad(layout::BACKGROUND_MODEL_SIZE).offset());
                       return b.bytes();
                   },
                   warning("background model list", 1, 0xFFFFFFFF), EMPTY_BACKGROUND_MODEL},
        DamageCase{"OffsetPastTheEnd",
                   [] {
                       StageBuilder b(STAGE_FORMAT_NEW_LE);
                       // The file is only a header, so not even the first record can be read. The
                       // offset is 16 bytes short of 0x80000000, so stepping over one record would
                       // also pass the signed 32-bit limit.
                       b.put_list(BACKGROUND_MODELS, 3, 0x7FFFFFF0);
                       return b.bytes();
                   },
                   warning("background model list", 0, 3), ""},
        DamageCase{"FalloutPlaneBelowTheStartRecords",
                   [] {
                       StageBuilder b(STAGE_FORMAT_NEW_BE);
                       // The fallout plane is appended first, at 0x100, which puts the start
                       // record above it at 0x104. The subtraction wraps to 4294967292, and
                       // dividing by 20 gives the count of 214748364 in the warning. The one real
                       // record is still converted.
                       const std::uint32_t fallout = b.record().f32(-1).offset();
                       const std::uint32_t start = b.record().vec3(1, 1, 1).angles(0, 0, 0).u16(0).offset();
                       b.put_u32(START_POSITIONS, start);
                       b.put_u32(FALLOUT_PLANE, fallout);
                       return b.bytes();
                   },
                   // (0x100 - 0x104) / 20, in unsigned 32-bit arithmetic.
                   warning("start position list", 1, 214748364),
                   "\n    <start >"
                   "\n        <position x=\"1.000000\" y=\"1.000000\" z=\"1.000000\"  />"
                   "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                   "\n    </start>"
                   "\n    <falloutPlane y=\"-1.000000\"  />"},
        DamageCase{"KeyframesPastTheEndLeaveTheChannelEmpty",
                   [] {
                       StageBuilder b(STAGE_FORMAT_NEW_BE);
                       // The second channel, end, claims nine keyframes beyond the end of the
                       // file. Its count is not zero, so its element is still written, but empty;
                       // a channel with a count of zero is left out altogether.
                       const std::uint32_t animation = b.record().list(0, 0).list(9, 0x10000).pad(32).offset();
                       b.put_u32(FOG_ANIMATION, animation);
                       // Type 5 is GX_FOG_EXP2. The padding is zeros, which gives the zero
                       // distances and colours expected below.
                       b.put_u32(FOG, b.record().u8(5).pad(39).offset());
                       return b.bytes();
                   },
                   warning("keyframe channel", 0, 9),
                   "\n    <fog >"
                   "\n        <type >GX_FOG_EXP2</type>"
                   "\n        <start >0.000000</start>"
                   "\n        <end >0.000000</end>"
                   "\n        <red >0.000000</red>"
                   "\n        <green >0.000000</green>"
                   "\n        <blue >0.000000</blue>"
                   "\n        <animKeyframes >"
                   "\n            <end  />"
                   "\n        </animKeyframes>"
                   "\n    </fog>"},
        DamageCase{"RecordRunningPastTheEndReadsEndOfFileValues",
                   [] {
                       StageBuilder b(STAGE_FORMAT_NEW_BE);
                       // A start record of 12 bytes: the rotation words are missing.
                       const std::uint32_t start = b.record().vec3(1, 2, 3).offset();
                       b.put_u32(START_POSITIONS, start);
                       // The distance of 20 makes the count exactly 1, though the file ends 12
                       // bytes into the record. No warning is expected because the record begins
                       // inside the file; a list is cut only where a record would begin at or past
                       // the end. The missing words read as all ones, so each angle is 65535, or
                       // 359.994507 degrees.
                       b.put_u32(FALLOUT_PLANE, start + 20);
                       return b.bytes();
                   },
                   "",
                   "\n    <start >"
                   "\n        <position x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"  />"
                   "\n        <rotation x=\"359.994507\" y=\"359.994507\" z=\"359.994507\"  />"
                   "\n    </start>"
                   // All ones, a NaN with the sign bit set.
                   "\n    <falloutPlane y=\"-nan\"  />"}),
    test::CaseName{});

TEST(DamagedFile, TruncatedHeaderIsConvertedWithWarnings) {
    // Eight bytes: a marker and nothing else, so every header word reads as
    // all ones.
    std::vector<std::uint8_t> bytes = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
    // The cut comes after the builder has made a full header, so the marker at the front is a real
    // one and the file is still recognised.
    bytes.resize(8);
    TempDir dir;
    dir.write("stage.bin", bytes);
    const auto run = run_tool(dir, {"stage.bin"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // The warning is searched for rather than compared with the whole output, because other header
    // words are all ones too and their lists may add lines of their own.
    EXPECT_NE(run.out.find(warning("item group list", 0, 0xFFFFFFFF)), std::string::npos) << run.out;
    // A small bound on the size shows that the huge counts did not produce elements, without
    // fixing the exact text written for a header of all ones.
    EXPECT_LT(dir.read("stage.bin.xml").size(), 2000u);
    EXPECT_TRUE(test::xml_file_well_formed(dir / "stage.bin.xml"));
}

}  // namespace
}  // namespace pellor
