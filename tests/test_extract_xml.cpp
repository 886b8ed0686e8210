// The XML config section by section: the worked examples, the rules that
// decide what is written, the wormhole numbering, names, and the outputs'
// failures. Each stage file is built in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "extract_xml/extract_xml.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/extract_run.h"
#include "support/faulty_outputs.h"
#include "support/tool_runner.h"
#include "support/xml_check.h"

namespace pellor {
namespace {

using test::order_name;
using test::extract;
using test::under_root;


using namespace layout::header;
using layout::ITEM_GROUP_SIZE;

// Item-group record fields.
constexpr std::uint32_t IG_ANIMATION = layout::item_group::ANIMATION;
// These offsets count from the start of one item-group record, so a use adds them to the offset
// that add_item_groups returned, plus ITEM_GROUP_SIZE to reach the second group.
constexpr std::uint32_t IG_GOALS = layout::item_group::GOALS;
constexpr std::uint32_t IG_BANANAS = layout::item_group::BANANAS;
constexpr std::uint32_t IG_REFLECTIVE_MODELS = layout::item_group::REFLECTIVE_MODELS;
constexpr std::uint32_t IG_LEVEL_MODELS = layout::item_group::LEVEL_MODELS;
constexpr std::uint32_t IG_SWITCHES = layout::item_group::SWITCHES;
constexpr std::uint32_t IG_WORMHOLES = layout::item_group::WORMHOLES;
// The tests write this field as a whole 32-bit word, but only its low 16 bits choose the state, as
// the case AnimInitialStateUsesTheLowHalfOnly shows.
constexpr std::uint32_t IG_ANIM_INITIAL_STATE = layout::item_group::ANIM_INITIAL_STATE;

// The fixed children of an item group whose fields are all zero, as lines
// indented for a child of the root; `lists` goes after "collisionGrid",
// `late` after "seesawRotationBoundss".
std::string zero_item_group(const std::string& lists = "", const std::string& late = "",
                            const std::string& state = "<animInitialState >PLAY</animInitialState>") {
    // The text is compared byte for byte, so the space before each ">" and the two before each
    // "/>" count. It begins with a line break and ends without one, which lets several groups be
    // joined with plain "+". The `state` argument replaces the whole element, since an unlisted
    // state is written as a self-closed tag and not as other text between the same tags.
    return "\n    <itemGroup >"
           "\n        <rotationCenter x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
           "\n        <initialRotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
           "\n        <animSeesawType >LOOPING_ANIMATION</animSeesawType>"
           "\n        <conveyorSpeed x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
           "\n        <collisionGrid >"
           "\n            <start x=\"0.000000\" z=\"0.000000\"  />"
           "\n            <step x=\"0.000000\" z=\"0.000000\"  />"
           "\n            <count x=\"0.000000\" z=\"0.000000\"  />"
           "\n        </collisionGrid>" +
           lists +
           "\n        <animGroupId >0</animGroupId>"
           "\n        <seesawSensitivity >0.000000</seesawSensitivity>"
           "\n        <seesawResetStiffness >0.000000</seesawResetStiffness>"
           "\n        <seesawRotationBoundss >0.000000</seesawRotationBoundss>" +
           late + "\n        " + state +
           "\n        <animLoopTime >0.000000</animLoopTime>"
           "\n    </itemGroup>";
}

// Appends `count` zeroed item-group records and points the header at them.
std::uint32_t add_item_groups(StageBuilder& b, std::uint32_t count) {
    // The returned offset is that of the first group; group n starts n * ITEM_GROUP_SIZE further
    // on. Tests that need a list of their own call this first and append the list's records
    // afterwards, then patch the list's count and offset into the group.
    const std::uint32_t at = b.reserve(count * ITEM_GROUP_SIZE);
    b.put_list(ITEM_GROUPS, count, at);
    return at;
}

// The fixture holds no state. Its parameter is passed both to the StageBuilder and to extract, so
// that the file is written and read in the same byte order; a field read in the wrong order would
// give other numbers than the one expected text shared by both runs.
class ByteOrder : public ::testing::TestWithParam<StageFormat> {};

// A header of zero counts and offsets means that no section is present. The root then has no
// children and is closed in its own tag, and nothing is reported.
TEST_P(ByteOrder, EmptyHeaderGivesTheRootAlone) {
    const auto run = extract(StageBuilder(GetParam()).bytes(), GetParam());
    EXPECT_EQ(run.xml, "\n<pellorStage version=\"1.0.0\"  />");
    EXPECT_EQ(run.messages, "");
    EXPECT_FALSE(run.failed);
}

// The file holds no count of start positions: the count comes from the distance to the fallout
// plane. Here the start record takes 12 + 6 + 2 = 20 bytes and the plane follows it directly, so
// 20 / 20 gives one start. A record added between the two would change the number of starts.
TEST_P(ByteOrder, StartPositionsAndFalloutPlaneWorkedExample) {
    StageBuilder b(GetParam());
    // A 16-bit angle is a fraction of a turn: 32768 * 360 / 65536 = 180 degrees. The last 16 bits
    // are filled with ones because they belong to no written value; if they were taken for an
    // angle, 359.994507 would appear.
    const std::uint32_t start = b.record().vec3(0, 2.75f, 14).angles(0, 32768, 0).u16(0xFFFF).offset();
    const std::uint32_t fallout = b.record().f32(-20).offset();
    b.put_u32(START_POSITIONS, start);
    b.put_u32(FALLOUT_PLANE, fallout);
    const auto run = extract(b.bytes(), GetParam());
    EXPECT_EQ(run.xml, under_root("\n    <start >"
                                  "\n        <position x=\"0.000000\" y=\"2.750000\" z=\"14.000000\"  />"
                                  "\n        <rotation x=\"0.000000\" y=\"180.000000\" z=\"0.000000\"  />"
                                  "\n    </start>"
                                  "\n    <falloutPlane y=\"-20.000000\"  />"));
    EXPECT_TRUE(test::xml_well_formed(run.xml));
}

TEST_P(ByteOrder, BackgroundModelAndFogWorkedExample) {
    StageBuilder b(GetParam());
    // The string leaves the end of the file at an odd place, so the file is aligned to 4 bytes
    // again before the records that follow.
    const std::uint32_t name = b.add_string("bg_model");
    b.align(4);
    // Two keyframes of 20 bytes each: easing code, time, value and 8 bytes that are not written
    // out. Code 1 becomes LINEAR. The second key starts directly after the first, as the list of
    // two keys requires.
    const std::uint32_t keys = b.record().u32(1).f32(0).f32(0).pad(8).u32(1).f32(60).f32(360).pad(8).offset();
    // A background model's animation starts with 16 bytes of its own, with the loop time at byte
    // 4, and the channel lists follow. A channel is told by its place alone: the second list is
    // rotY, so moving the keys one list further would write them as rotZ. Lists with count 0 leave
    // no element behind.
    const std::uint32_t animation = b.record()
                                        .u32(0)
                                        .f32(60)
                                        .pad(8)
                                        .list(0, 0)
                                        .list(2, keys)
                                        .list(0, 0)
                                        .list(0, 0)
                                        .list(0, 0)
                                        .list(0, 0)
                                        .pad(16)
                                        .offset();
    // The record takes 56 bytes: the name offset at 4, the position at 12, three angles and a
    // filler at 24, the scale at 32 and the animation offset at 44, then two words that are not
    // written out. The name and the animation must be added before it, because their offsets are
    // stored here.
    const std::uint32_t model = b.record()
                                    .u32(0)
                                    .u32(name)
                                    .u32(0)
                                    .vec3(0, 0, 0)
                                    .angles(0, 0, 0)
                                    .u16(0)
                                    .vec3(1, 1, 1)
                                    .u32(animation)
                                    .u32(0)
                                    .u32(0)
                                    .offset();
    // Easing 7 is not a listed code. The attribute is then left out altogether, which is why the
    // expected fog keyframe has only a time and a value.
    const std::uint32_t fog_key = b.record().u32(7).f32(0).f32(100).pad(8).offset();
    // The fog's animation has no leading fields: its five lists start at byte 0, in the order
    // start, end, red, green, blue, and only the first holds a key.
    const std::uint32_t fog_animation =
        b.record().list(1, fog_key).list(0, 0).list(0, 0).list(0, 0).list(0, 0).pad(8).offset();
    // The type is a single byte followed by three filler bytes, so it reads the same in both byte
    // orders. Code 2 is written as GX_FOG_LIN.
    const std::uint32_t fog =
        b.record().u8(2).pad(3).f32(100).f32(300).f32(0.5f).f32(0.6f).f32(0.7f).pad(12).offset();
    b.put_list(BACKGROUND_MODELS, 1, model);
    b.put_u32(FOG, fog);
    b.put_u32(FOG_ANIMATION, fog_animation);

    const auto run = extract(b.bytes(), GetParam());
    EXPECT_EQ(run.xml, under_root("\n    <backgroundModel >"
                                  "\n        <name >bg_model</name>"
                                  "\n        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                  "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                  "\n        <scale x=\"1.000000\" y=\"1.000000\" z=\"1.000000\"  />"
                                  "\n        <animLoopTime >60.000000</animLoopTime>"
                                  "\n        <animKeyframes >"
                                  "\n            <rotY >"
                                  "\n                <keyframe time=\"0.000000\" value=\"0.000000\" easing=\"LINEAR\"  />"
                                  "\n                <keyframe time=\"60.000000\" value=\"360.000000\" easing=\"LINEAR\"  />"
                                  "\n            </rotY>"
                                  "\n        </animKeyframes>"
                                  "\n    </backgroundModel>"
                                  "\n    <fog >"
                                  "\n        <type >GX_FOG_LIN</type>"
                                  "\n        <start >100.000000</start>"
                                  "\n        <end >300.000000</end>"
                                  "\n        <red >0.500000</red>"
                                  "\n        <green >0.600000</green>"
                                  "\n        <blue >0.700000</blue>"
                                  "\n        <animKeyframes >"
                                  "\n            <start >"
                                  "\n                <keyframe time=\"0.000000\" value=\"100.000000\"  />"
                                  "\n            </start>"
                                  "\n        </animKeyframes>"
                                  "\n    </fog>"));
    EXPECT_TRUE(test::xml_well_formed(run.xml));
}

// A cone field by field as the game stores it: the position, the rotation,
// a word not used, then five words not used, filled with junk so that a
// record read from the wrong place shows. Written out here rather than
// padded to the program's record size, so that a wrong size fails.
void add_cone(StageBuilder& b, float x, float y, float z, std::uint16_t rx, std::uint16_t ry, std::uint16_t rz) {
    // The record is 12 + 6 + 2 + 20 = 40 bytes. Calls made one after another leave the cones next
    // to each other, so the size of the file before the first call is the offset of the whole
    // list.
    b.record().vec3(x, y, z).angles(rx, ry, rz).u16(0x4F4F)
        .u32(0x4F4F4F4F).u32(0x4F4F4F4F).u32(0x4F4F4F4F).u32(0x4F4F4F4F).u32(0x4F4F4F4F);
}

// Takes the attributes as ready text and supplies the tags and the indentation of a child of an
// item group. The result goes into the `lists` argument of zero_item_group, where cones are
// expected.
std::string cone_element(const std::string& position, const std::string& rotation) {
    return "\n        <cone >"
           "\n            <position " + position + "  />"
           "\n            <rotation " + rotation + "  />"
           "\n        </cone>";
}

// A wrong record size leaves the first cone right and spoils the second, so one cone would not be
// enough. The angles cover the range of the 16-bit word: 16384 is 90 degrees, 49152 is 270, 1 is
// 0.005493 and 65535 is 359.994507, not a small negative angle.
TEST_P(ByteOrder, ThreeConesAreReadFortyBytesApart) {
    StageBuilder b(GetParam());
    const std::uint32_t at = add_item_groups(b, 1);
    // The offset is taken after the item group has been appended and before the first cone, so it
    // is where the first cone will start.
    const std::uint32_t cones = b.size();
    add_cone(b, 1.5f, -2, 3, 16384, 0, 0);
    add_cone(b, -4, 5.25f, -6, 0, 32768, 1);
    add_cone(b, 7, 8, 9.75f, 65535, 0, 49152);
    b.put_list(at + layout::item_group::CONES, 3, cones);

    const auto run = extract(b.bytes(), GetParam());
    EXPECT_EQ(run.xml,
              under_root(zero_item_group(
                  cone_element(R"(x="1.500000" y="-2.000000" z="3.000000")", R"(x="90.000000" y="0.000000" z="0.000000")") +
                  cone_element(R"(x="-4.000000" y="5.250000" z="-6.000000")", R"(x="0.000000" y="180.000000" z="0.005493")") +
                  cone_element(R"(x="7.000000" y="8.000000" z="9.750000")", R"(x="359.994507" y="0.000000" z="270.000000")"))));
    EXPECT_EQ(run.messages, "");
    EXPECT_TRUE(test::xml_well_formed(run.xml));
}

// The file ends inside the third of four cones: the third is read with the
// end-of-file values, the fourth starts past the end and is not read.
TEST_P(ByteOrder, ConeListCutInsideTheThirdRecord) {
    StageBuilder b(GetParam());
    const std::uint32_t at = add_item_groups(b, 1);
    const std::uint32_t cones = b.size();
    add_cone(b, 1, 1, 1, 0, 0, 0);
    add_cone(b, 2, 2, 2, 0, 0, 0);
    // This must stay the last record appended, since the end of the file is what cuts the list.
    // The list's four cones would need 160 bytes and the file has 88 of them: two whole cones and
    // the x and y of the third. The fourth would start at byte 120 of the list.
    b.record().f32(3).f32(3);
    b.put_list(at + layout::item_group::CONES, 4, cones);

    const auto run = extract(b.bytes(), GetParam());
    const std::string zero = R"(x="0.000000" y="0.000000" z="0.000000")";
    // What lies past the end reads as all bits set. The third cone's z therefore becomes a NaN,
    // printed as "-nan", and its three angles become 65535, printed as 359.994507.
    EXPECT_EQ(run.xml, under_root(zero_item_group(
                           cone_element(R"(x="1.000000" y="1.000000" z="1.000000")", zero) +
                           cone_element(R"(x="2.000000" y="2.000000" z="2.000000")", zero) +
                           cone_element(R"(x="3.000000" y="3.000000" z="-nan")",
                                        R"(x="359.994507" y="359.994507" z="359.994507")"))));
    // The record that was read only in part counts among the 3, and the list's own count is the 4.
    EXPECT_EQ(run.messages, "WARNING: stage.bin: cone list cut at the end of the file after 3 of 4 records\n");
}

// Only the two new formats take part, because the old one gives no XML at all, as the test
// OldFormatIsNotExtracted holds.
INSTANTIATE_TEST_SUITE_P(Orders, ByteOrder, ::testing::Values(STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE),
                         order_name);

// ---------------------------------------------------------------------------
// Rules that decide what is written, each a small big-endian stage file and
// the body expected under the root.

struct RuleCase {
    // Printed by PrintTo when a test reports its parameter.
    std::string name;
    // Receives a fresh big-endian builder and fills it. In such a builder the first record added
    // lies at 0x100, and the rows that write 0x100 themselves depend on it.
    std::function<void(StageBuilder&)> build;
    // The children of the root as text, starting with a line break. An empty text stands for a
    // root without children.
    std::string body;
};

// googletest finds this overload through the namespace of RuleCase, so it must stay in that
// namespace. Without it the test output would show the bytes of the object, as a struct with a
// std::function has no printed form of its own.
void PrintTo(const RuleCase& row, std::ostream* os) { *os << row.name; }

class Rules : public ::testing::TestWithParam<RuleCase> {};

// Each row must also pass without any message, so a stage that brings up a warning, such as a cut
// list, cannot be a row here and needs a test of its own.
TEST_P(Rules, WritesExpectedBody) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    GetParam().build(b);
    const auto run = extract(b.bytes(), STAGE_FORMAT_NEW_BE);
    const std::string& body = GetParam().body;
    // A root without children is written as one self-closed tag and not as an opening and a
    // closing one, so an empty body has an expected text of its own.
    EXPECT_EQ(run.xml, body.empty() ? "\n<pellorStage version=\"1.0.0\"  />" : under_root(body));
    EXPECT_EQ(run.messages, "");
    EXPECT_TRUE(test::xml_well_formed(run.xml));
}

// The five values that a fog with zeroed fields still writes, whatever its type. They stand
// between the type element and the keyframes or the closing tag.
const std::string NO_FOG_CHILDREN = "\n        <start >0.000000</start>"
                                    "\n        <end >0.000000</end>"
                                    "\n        <red >0.000000</red>"
                                    "\n        <green >0.000000</green>"
                                    "\n        <blue >0.000000</blue>";

INSTANTIATE_TEST_SUITE_P(
    Extraction, Rules,
    ::testing::Values(
        RuleCase{"StartOffsetZeroGivesNoStart",
                 [](StageBuilder& b) {
                     // Forty zero bytes, so that a start list read from here would find whole
                     // records. The start offset stays 0 in the header. Without the check for 0,
                     // the distance to the fallout plane would be 0x100 - 0 = 256 bytes, which is
                     // twelve starts of 20 bytes read from the header.
                     b.record().pad(40);
                     b.put_u32(FALLOUT_PLANE, 0x100);
                 },
                 "\n    <falloutPlane y=\"0.000000\"  />"},
        RuleCase{"StartsLessThanOneRecordApartGiveNoStart",
                 [](StageBuilder& b) {
                     b.record().pad(40);
                     b.put_u32(START_POSITIONS, 0x100);
                     // 0x113 - 0x100 is 19 bytes, one short of a start record, so the division
                     // gives 0. The plane's height is read from the zero padding at that odd
                     // offset.
                     b.put_u32(FALLOUT_PLANE, 0x113);
                 },
                 "\n    <falloutPlane y=\"0.000000\"  />"},
        RuleCase{"StartCountDropsTheRemainder",
                 [](StageBuilder& b) {
                     // The x of each start is its index, which shows in the output which records
                     // were read. The fourth record is there so that data exists beyond the three
                     // expected.
                     for (std::uint16_t i = 0; i < 4; ++i) b.record().vec3(i, 0, 0).angles(16384, 65535, 1).u16(0);
                     b.put_u32(START_POSITIONS, 0x100);
                     // The division 63 / 20 gives 3. The offset points at the last byte of the
                     // fourth start's x, which is 3.0, stored as 40 40 00 00; that byte and the
                     // first three of the zero y after it are all zero, so the height reads as
                     // 0.0.
                     b.put_u32(FALLOUT_PLANE, 0x13F);  // 63 bytes: three records
                 },
                 [] {
                     std::string body;
                     for (int i = 0; i < 3; ++i) {
                         body += "\n    <start >\n        <position x=\"" + std::to_string(i) +
                                 ".000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                 "\n        <rotation x=\"90.000000\" y=\"359.994507\" z=\"0.005493\"  />"
                                 "\n    </start>";
                     }
                     return body + "\n    <falloutPlane y=\"0.000000\"  />";
                 }()},
        RuleCase{"BackgroundModelCountZeroOrOffsetZero",
                 [](StageBuilder& b) {
                     b.record().pad(layout::BACKGROUND_MODEL_SIZE);
                     // The count is 0 while the offset points at a complete record, and the next
                     // line does the reverse with a count of 3 and offset 0. Each of the two is
                     // enough by itself to drop the list, without a message.
                     b.put_list(BACKGROUND_MODELS, 0, 0x100);
                     b.put_list(ITEM_GROUPS, 3, 0);
                 },
                 ""},
        RuleCase{"BackgroundNameOffsetZeroAndZeroByteAndNoAnimation",
                 [](StageBuilder& b) {
                     // A name that is present but has no characters: its offset is valid and
                     // points at a zero byte. The first model has name offset 0 instead, and the
                     // two must give different XML.
                     const std::uint32_t empty = b.add_string("");
                     b.align(4);
                     const std::uint32_t models = b.record().pad(layout::BACKGROUND_MODEL_SIZE).offset();
                     // Follows the first model directly and so is the second entry of the list.
                     // The 8 subtracted are the two words already written, which keeps the record
                     // at its full size.
                     b.record().u32(0).u32(empty).pad(layout::BACKGROUND_MODEL_SIZE - 8);
                     b.put_list(BACKGROUND_MODELS, 2, models);
                 },
                 [] {
                     const std::string rest = "\n        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                              "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                              "\n        <scale x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                              "\n    </backgroundModel>";
                     // Offset 0 gives the self-closed tag and an empty string gives an opening and
                     // a closing tag, so a reader of the XML can tell no name from an empty one.
                     // The animation offset is 0 in both models, which is why neither a loop time
                     // nor keyframes follow.
                     return "\n    <backgroundModel >\n        <name  />" + rest +
                            "\n    <backgroundModel >\n        <name ></name>" + rest;
                 }()},
        RuleCase{"AnimationWithEveryChannelEmpty",
                 [](StageBuilder& b) {
                     // Channel counts 0 with offsets set still write nothing.
                     const std::uint32_t animation = b.record().u32(0).f32(2.5f).pad(8).list(0, 0x100).pad(56).offset();
                     // The padding reaches up to the animation field. Because that offset is set,
                     // the loop time and the keyframes element are written even though no channel
                     // has a key; the element is then closed in its own tag.
                     const std::uint32_t model = b.record().pad(layout::background_model::ANIMATION).u32(animation).pad(8).offset();
                     b.put_list(BACKGROUND_MODELS, 1, model);
                 },
                 "\n    <backgroundModel >"
                 "\n        <name  />"
                 "\n        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n        <scale x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n        <animLoopTime >2.500000</animLoopTime>"
                 "\n        <animKeyframes  />"
                 "\n    </backgroundModel>"},
        RuleCase{"FogOffsetZeroIgnoresTheAnimation",
                 [](StageBuilder& b) {
                     // A key that would be written if the animation were looked at. With an empty
                     // animation this case would pass even if the missing fog did not stop it.
                     const std::uint32_t key = b.record().u32(1).f32(1).f32(1).pad(8).offset();
                     const std::uint32_t animation = b.record().list(1, key).pad(40).offset();
                     b.put_u32(FOG_ANIMATION, animation);
                 },
                 ""},
        RuleCase{"FogTypeUnlistedAndNoAnimation",
                 [](StageBuilder& b) { b.put_u32(FOG, b.record().u8(1).pad(39).offset()); },
                 "\n    <fog >\n        <type  />" + NO_FOG_CHILDREN + "\n    </fog>"},
        RuleCase{"FogChannelsInFileOrderAndCountZeroSkipped",
                 [](StageBuilder& b) {
                     // Easing 3 is unlisted and leaves the attribute out, while easing 0 in the
                     // next key is a listed code and is written as CONSTANT. A zero code must
                     // therefore not be taken for a missing one.
                     const std::uint32_t k1 = b.record().u32(3).f32(1).f32(-1).pad(8).offset();
                     const std::uint32_t k2 = b.record().u32(0).f32(2).f32(0.25f).pad(8).offset();
                     const std::uint32_t animation =
                         b.record().list(0, k1).list(1, k1).list(0, 0).list(0, 0).list(1, k2).pad(8).offset();
                     b.put_u32(FOG_ANIMATION, animation);
                     b.put_u32(FOG, b.record().u8(7).pad(39).offset());
                 },
                 "\n    <fog >\n        <type >GX_FOG_REVEXP2</type>" + NO_FOG_CHILDREN +
                     "\n        <animKeyframes >"
                     "\n            <end >"
                     "\n                <keyframe time=\"1.000000\" value=\"-1.000000\"  />"
                     "\n            </end>"
                     "\n            <blue >"
                     "\n                <keyframe time=\"2.000000\" value=\"0.250000\" easing=\"CONSTANT\"  />"
                     "\n            </blue>"
                     "\n        </animKeyframes>"
                     "\n    </fog>"},
        RuleCase{"KeyframeChannelAtOffsetZeroReadsTheFileStart",
                 [](StageBuilder& b) {
                     // Bytes 0 to 11: a zero word (easing CONSTANT), the marker
                     // 100.0 (time) and the item-group count 0 (value).
                     const std::uint32_t animation = b.record().list(1, 0).pad(40).offset();
                     b.put_u32(FOG_ANIMATION, animation);
                     b.put_u32(FOG, b.record().u8(0).pad(39).offset());
                 },
                 "\n    <fog >\n        <type >GX_FOG_NONE</type>" + NO_FOG_CHILDREN +
                     "\n        <animKeyframes >"
                     "\n            <start >"
                     "\n                <keyframe time=\"100.000000\" value=\"0.000000\" easing=\"CONSTANT\"  />"
                     "\n            </start>"
                     "\n        </animKeyframes>"
                     "\n    </fog>"},
        RuleCase{"ItemGroupWithEverythingEmpty", [](StageBuilder& b) { add_item_groups(b, 1); },
                 zero_item_group()},
        RuleCase{"ItemGroupsAre1180BytesApart",
                 [](StageBuilder& b) {
                     const std::uint32_t at = add_item_groups(b, 2);
                     // The second group gets state 1, PAUSE, and the first gets state 3,
                     // FAST_FORWARD. The two differ from each other and from the zero state PLAY,
                     // so groups that are swapped, or a second group read from the wrong place,
                     // give a different text.
                     b.put_u32(at + ITEM_GROUP_SIZE + IG_ANIM_INITIAL_STATE, 1);
                     b.put_u32(at + IG_ANIM_INITIAL_STATE, 3);
                 },
                 zero_item_group("", "", "<animInitialState >FAST_FORWARD</animInitialState>") +
                     zero_item_group("", "", "<animInitialState >PAUSE</animInitialState>")},
        RuleCase{"AnimInitialStateUsesTheLowHalfOnly",
                 [](StageBuilder& b) {
                     const std::uint32_t at = add_item_groups(b, 2);
                     // The low half is 2, PLAY_BACKWARDS. Taking the high half would give 1,
                     // PAUSE, and taking the whole word would give 65538, which is no listed code.
                     // The second group's 4 is unlisted too and gives an empty element.
                     b.put_u32(at + IG_ANIM_INITIAL_STATE, 0x00010002);
                     b.put_u32(at + ITEM_GROUP_SIZE + IG_ANIM_INITIAL_STATE, 4);
                 },
                 zero_item_group("", "", "<animInitialState >PLAY_BACKWARDS</animInitialState>") +
                     zero_item_group("", "", "<animInitialState  />")},
        RuleCase{"ItemGroupAnimationKeepsChannelOrder",
                 [](StageBuilder& b) {
                     const std::uint32_t key = b.record().u32(2).f32(1).f32(2).pad(8).offset();
                     const std::uint32_t animation =
                         b.record().list(0, key).list(0, 0).list(1, key).list(1, key).list(0, 0).list(0, key).offset();
                     const std::uint32_t at = add_item_groups(b, 1);
                     b.put_u32(at + IG_ANIMATION, animation);
                 },
                 [] {
                     const std::string key = "\n                <keyframe time=\"1.000000\" value=\"2.000000\" "
                                             "easing=\"EASED\"  />";
                     std::string xml = zero_item_group();
                     // The keyframes belong between the seesaw type and the conveyor speed, so
                     // they are inserted before the latter. If that element were renamed in
                     // zero_item_group, find would give npos and insert would throw
                     // std::out_of_range.
                     xml.insert(xml.find("\n        <conveyorSpeed"),
                                "\n        <animKeyframes >\n            <rotZ >" + key +
                                    "\n            </rotZ>\n            <posX >" + key +
                                    "\n            </posX>\n        </animKeyframes>");
                     return xml;
                 }()},
        RuleCase{"ObjectListCountZeroOrOffsetZeroWritesNothing",
                 [](StageBuilder& b) {
                     const std::uint32_t goal = b.record().pad(20).offset();
                     const std::uint32_t at = add_item_groups(b, 1);
                     // The goal record is real and only its count is 0. The bananas are the other
                     // way round, with a count of 2 and offset 0.
                     b.put_list(at + IG_GOALS, 0, goal);
                     b.put_list(at + IG_BANANAS, 2, 0);
                 },
                 zero_item_group()},
        RuleCase{"UnlistedCodesGiveEmptyTypes",
                 [](StageBuilder& b) {
                     // Two goals of 20 bytes with the type in the last two: 0 and 0x0100 are both
                     // unlisted, and the element is written without text instead of being dropped.
                     const std::uint32_t goals = b.record().pad(18).u16(0).pad(18).u16(0x0100).offset();
                     const std::uint32_t banana = b.record().pad(12).u32(2).offset();
                     // The type 4 at byte 18 is unlisted, while the group id after it is an
                     // ordinary number: 65535 comes out as it is and is not turned into -1.
                     const std::uint32_t switches = b.record().pad(18).u16(4).u16(65535).u16(0).offset();
                     const std::uint32_t at = add_item_groups(b, 1);
                     b.put_list(at + IG_GOALS, 2, goals);
                     b.put_list(at + IG_BANANAS, 1, banana);
                     b.put_list(at + IG_SWITCHES, 1, switches);
                     b.put_u16(at + 0x12, 3);  // seesaw type
                 },
                 [] {
                     const std::string zero3 = "x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />";
                     const std::string goal = "\n        <goal >\n            <position " + zero3 +
                                              "\n            <rotation " + zero3 +
                                              "\n            <type  />\n        </goal>";
                     // Goals and bananas come directly after the collision grid, where the `lists`
                     // argument goes. The switch cannot go in with them: its place is after the
                     // group's animGroupId, so it is inserted further down.
                     std::string xml = zero_item_group(goal + goal + "\n        <banana >\n            <position " +
                                                           zero3 + "\n            <type  />\n        </banana>",
                                                       "");
                     // The length passed is that of the same literal that is searched for, so the
                     // whole element is replaced; change both together.
                     xml.replace(xml.find("<animSeesawType >LOOPING_ANIMATION</animSeesawType>"),
                                 std::string("<animSeesawType >LOOPING_ANIMATION</animSeesawType>").size(),
                                 "<animSeesawType  />");
                     xml.insert(xml.find("\n        <seesawSensitivity"),
                                "\n        <switch >\n            <position " + zero3 + "\n            <rotation " +
                                    zero3 +
                                    "\n            <type  />\n            <animGroupId >65535</animGroupId>"
                                    "\n        </switch>");
                     return xml;
                 }()},
        RuleCase{"NamesOfReflectiveAndLevelModels",
                 [](StageBuilder& b) {
                     const std::uint32_t mirror = b.add_string("mirror");
                     const std::uint32_t empty = b.add_string("");
                     b.align(4);
                     // Level models: entry -> record (name header at 8) -> header (name at 4).
                     const std::uint32_t header_named = b.record().u32(0).u32(mirror).offset();
                     const std::uint32_t header_empty = b.record().u32(0).u32(empty).offset();
                     const std::uint32_t header_none = b.record().u32(0).u32(0).offset();
                     const std::uint32_t r1 = b.record().u32(0).u32(0).u32(header_named).offset();
                     const std::uint32_t r2 = b.record().u32(0).u32(0).u32(header_empty).offset();
                     const std::uint32_t r3 = b.record().u32(0).u32(0).u32(header_none).offset();
                     // The list holds plain offsets, 4 bytes per entry, so a level model's name
                     // lies three steps away from its entry. An absent name at the last step still
                     // gives an element.
                     const std::uint32_t entries = b.record().u32(r1).u32(r2).u32(r3).offset();
                     // Entries of 8 bytes with the name offset first. Here the entry leads
                     // straight to the string, without the records in between that level models
                     // have.
                     const std::uint32_t reflective =
                         b.record().u32(mirror).u32(0).u32(empty).u32(0).u32(0).u32(0).offset();
                     const std::uint32_t at = add_item_groups(b, 1);
                     b.put_list(at + IG_REFLECTIVE_MODELS, 3, reflective);
                     b.put_list(at + IG_LEVEL_MODELS, 3, entries);
                 },
                 zero_item_group("\n        <reflectiveModel >mirror</reflectiveModel>"
                                 "\n        <reflectiveModel ></reflectiveModel>"
                                 "\n        <reflectiveModel  />"
                                 "\n        <levelModel >mirror</levelModel>"
                                 "\n        <levelModel ></levelModel>"
                                 "\n        <levelModel  />")},
        RuleCase{"NameIsCutAfter255Bytes",
                 [](StageBuilder& b) {
                     // The name is 300 bytes long and changes letter exactly at the limit, so a
                     // limit one too high shows a "b" and one too low drops an "a". Cutting it
                     // brings no message.
                     const std::uint32_t name = b.add_string(std::string(255, 'a') + std::string(45, 'b'));
                     b.align(4);
                     const std::uint32_t at = add_item_groups(b, 1);
                     b.put_list(at + IG_REFLECTIVE_MODELS, 1, b.record().u32(name).u32(0).offset());
                 },
                 zero_item_group("\n        <reflectiveModel >" + std::string(255, 'a') + "</reflectiveModel>")},
        RuleCase{"NameEndsAtTheEndOfTheFile",
                 [](StageBuilder& b) {
                     const std::uint32_t at = add_item_groups(b, 1);
                     // The entry is 8 bytes long, so its own offset plus 8 is the first byte after
                     // it, where the name will go. With one group of 1180 bytes from 0x100, the
                     // entry lies at 0x59C and the name at 0x5A4.
                     const std::uint32_t list = b.record().u32(b.size() + 8).u32(0).offset();
                     b.put_list(at + IG_REFLECTIVE_MODELS, 1, list);
                     // Must be the last bytes appended: the name ends because the file does, at
                     // 0x5A7, and any record added later would be read as part of it.
                     b.record().u8('e').u8('n').u8('d');  // no zero byte follows
                 },
                 zero_item_group("\n        <reflectiveModel >end</reflectiveModel>")},
        RuleCase{"SpecialCharactersInNamesAreEscaped",
                 [](StageBuilder& b) {
                     // The ampersand and both angle brackets are replaced. The quotation marks
                     // stay as they are, which is valid because the name is written as element
                     // text and not as an attribute.
                     const std::uint32_t name = b.add_string("a<b & \"c\" >d");
                     b.align(4);
                     b.put_list(BACKGROUND_MODELS, 1, b.record().u32(0).u32(name).pad(48).offset());
                 },
                 "\n    <backgroundModel >"
                 "\n        <name >a&lt;b &amp; \"c\" &gt;d</name>"
                 "\n        <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n        <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n        <scale x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                 "\n    </backgroundModel>"},
        RuleCase{"WormholeDestinationAtItsOwnRecord",
                 [](StageBuilder& b) {
                     const std::uint32_t at = add_item_groups(b, 1);
                     // The record has to contain its own offset, so the offset is taken before the
                     // record is added. The name is looked up first and gets id 0; the destination
                     // is the same offset, finds that entry and gets 0 again.
                     const std::uint32_t self = b.size();
                     b.record().u32(0).vec3(0, 0, 0).angles(0, 0, 0).u16(0).u32(self);
                     b.put_list(at + IG_WORMHOLES, 1, self);
                 },
                 zero_item_group("", "\n        <wormhole >"
                                     "\n            <name >0</name>"
                                     "\n            <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                     "\n            <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
                                     "\n            <destinationName >0</destinationName>"
                                     "\n        </wormhole>")}),
    test::CaseName{});

// ---------------------------------------------------------------------------
// Wormhole numbering.

TEST(WormholeIds, HandedOutInOrderOfFirstSightUntilTheTableIsFull) {
    WormholeIdTable table;
    EXPECT_EQ(lookup_wormhole_id(table, 0x500), 0);
    EXPECT_EQ(lookup_wormhole_id(table, 0), 1);  // offset 0 is an offset like any other
    EXPECT_EQ(lookup_wormhole_id(table, 0x500), 0);
    // Ids 0 and 1 are taken, so the loop starts at 2 and fills the rest of the table. Its last
    // offset is 0x1000 + 255 = 0x10FF, with id 255, which the check below looks up again once the
    // table is full.
    for (std::uint32_t i = 2; i < WORMHOLE_ID_CAPACITY; ++i) {
        EXPECT_EQ(lookup_wormhole_id(table, 0x1000 + i), static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(table.used, WORMHOLE_ID_CAPACITY);
    EXPECT_EQ(lookup_wormhole_id(table, 0x9999), -1);
    EXPECT_EQ(lookup_wormhole_id(table, 0x9999), -1);  // not stored
    EXPECT_EQ(lookup_wormhole_id(table, 0x10FF), 255);  // stored offsets keep their ids
    EXPECT_EQ(lookup_wormhole_id(table, 0), 1);
    EXPECT_EQ(table.used, WORMHOLE_ID_CAPACITY);
}

// The ids are those of a plain search of the offsets in order of first
// sight, for offsets spaced like records, offsets that differ only in their
// high bits, and random ones, well past the point where the table is full.
TEST(WormholeIds, AgreeWithASearchOfTheOffsetsSeen) {
    // The reference the table is held against: an offset's id is its index in `seen`. The search
    // comes before the test for a full table, because offsets already stored must keep their ids
    // when no new one can be added.
    const auto by_search = [](std::vector<std::uint32_t>& seen, std::uint32_t offset) -> std::int32_t {
        const auto found = std::find(seen.begin(), seen.end(), offset);
        if (found != seen.end()) return static_cast<std::int32_t>(found - seen.begin());
        if (seen.size() == WORMHOLE_ID_CAPACITY) return -1;
        seen.push_back(offset);
        return static_cast<std::int32_t>(seen.size() - 1);
    };
    // The fixed seed makes a failure repeatable. Numbers are cut down with "%" and not with a
    // standard distribution, whose results may differ from one library to another.
    std::mt19937 random(34);
    // The first two draws choose among 400 offsets, more than the 256 ids, so the table fills
    // while repeats go on. Shifting by 23 keeps all 400 distinct, since 399 << 23 still fits in 32
    // bits. The third repeats 0xFFFFFFFF among random offsets, and the fourth mixes steadily
    // rising offsets with multiples of 512.
    const std::function<std::uint32_t(std::uint32_t)> draws[] = {
        [&](std::uint32_t) { return 0x1000 + 52 * (random() % 400); },
        [&](std::uint32_t) { return (random() % 400) << 23; },
        [&](std::uint32_t) { return static_cast<std::uint32_t>(random() % 300 == 0 ? 0xFFFFFFFFu : random()); },
        [&](std::uint32_t i) { return i % 2 == 0 ? 0x1000 + 52 * (i / 2) : (random() % 600) * 512; },
    };
    for (std::size_t d = 0; d < std::size(draws); ++d) {
        // Table and reference both start empty for each draw, while the random numbers run on from
        // one draw to the next.
        WormholeIdTable table;
        std::vector<std::uint32_t> seen;
        for (std::uint32_t i = 0; i < 4000; ++i) {
            const std::uint32_t offset = draws[d](i);
            ASSERT_EQ(lookup_wormhole_id(table, offset), by_search(seen, offset)) << "draw " << d << ", lookup " << i;
        }
        // Lookups that found the table full must not have raised the count, so both sides stop at
        // the same size.
        EXPECT_EQ(table.used, seen.size());
    }
}

// Two item groups; each wormhole names the other as destination, and the
// numbering starts again for the next file. The second file holds its
// wormholes at other offsets, so that a table carried over from the first
// would give them new numbers; both go through one run of the tool.
TEST(WormholeIds, CountAcrossItemGroupsAndRestartPerFile) {
    auto layout_with_padding = [](std::size_t padding) {
        StageBuilder b(STAGE_FORMAT_NEW_BE);
        const std::uint32_t at = add_item_groups(b, 2);
        b.reserve(padding);
        const std::uint32_t first = b.size();
        // The first wormhole must name the second before that one is written, so its offset is
        // worked out: a record is 4 + 12 + 6 + 2 + 4 = 28 bytes. Without padding the two lie at
        // 2616 and 2644, and with 256 bytes at 2872 and 2900, so the two files share no wormhole
        // offset.
        const std::uint32_t second = first + 28;
        b.record().u32(0).vec3(0, 0, 0).angles(0, 0, 0).u16(0).u32(second);
        b.record().u32(0).vec3(0, 0, 0).angles(0, 0, 0).u16(0).u32(first);
        b.put_list(at + IG_WORMHOLES, 1, first);
        b.put_list(at + ITEM_GROUP_SIZE + IG_WORMHOLES, 1, second);
        return b.bytes();
    };

    auto wormhole = [](int name, int destination) {
        return "\n        <wormhole >"
               "\n            <name >" +
               std::to_string(name) +
               "</name>"
               "\n            <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
               "\n            <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />"
               "\n            <destinationName >" +
               std::to_string(destination) +
               "</destinationName>"
               "\n        </wormhole>";
    };
    // The first group's wormhole takes id 0 and its destination id 1. When the second group is
    // reached both offsets are known, so its wormhole is named 1 and points to 0. Numbering that
    // began again with each group would give 0 and 1 twice.
    const std::string expected = under_root(zero_item_group("", wormhole(0, 1)) + zero_item_group("", wormhole(1, 0)));

    test::TempDir dir;
    dir.write("first.bin", layout_with_padding(0));
    dir.write("second.bin", layout_with_padding(256));
    const std::string base = test::path_text(dir.path()) + "/";
    test::CapturedDiagnostics captured;
    MemoryOutputOpener outputs;
    // Both files go through a single call, since separate calls could not show a table that is
    // kept from one file to the next. If it were kept, the second file would start at id 2.
    EXPECT_EQ(run_tool({base + "first.bin", base + "second.bin"}, outputs, captured.diag), EXIT_ALL_CONVERTED);
    EXPECT_EQ(outputs.files[base + "first.bin.xml"], expected);
    EXPECT_EQ(outputs.files[base + "second.bin.xml"], expected);
}

TEST(WormholeIds, FullTableGivesMinusOne) {
    // 128 wormholes, each with a destination of its own, fill the table; the
    // 129th finds it full for both, and the 130th points back at the first.
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t at = add_item_groups(b, 1);
    const std::uint32_t list = b.size();
    // Wormhole i takes ids 2i and 2i + 1, so the 128th, with i = 127, takes the last two, 254 and
    // 255. The destinations lie far beyond the end of this file of about 5000 bytes and match none
    // of its records; an offset gets an id without a wormhole being there.
    for (std::uint32_t i = 0; i < 129; ++i) b.record().pad(24).u32(0x100000 + i);
    // Its own offset is new and gets -1, but its destination is the first wormhole, whose id 0 was
    // stored before the table filled up.
    b.record().pad(24).u32(list);
    b.put_list(at + IG_WORMHOLES, 130, list);
    const std::string xml = extract(b.bytes(), STAGE_FORMAT_NEW_BE).xml;

    // Reads the two texts of the wormhole that starts at `from`. The numbers 7 and 18 are the
    // lengths of the two opening tags, and each text runs up to the next "<".
    auto names = [&](std::size_t from) {
        const std::size_t n = xml.find("<name >", from) + 7;
        const std::size_t d = xml.find("<destinationName >", from) + 18;
        return std::make_pair(xml.substr(n, xml.find('<', n) - n), xml.substr(d, xml.find('<', d) - d));
    };
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::size_t pos = xml.find("<wormhole >"); pos != std::string::npos; pos = xml.find("<wormhole >", pos + 1)) {
        seen.push_back(names(pos));
    }
    // An assertion that ends the test, because the lines below index into the vector.
    ASSERT_EQ(seen.size(), 130u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("0"), std::string("1")));
    EXPECT_EQ(seen[127], std::make_pair(std::string("254"), std::string("255")));
    EXPECT_EQ(seen[128], std::make_pair(std::string("-1"), std::string("-1")));
    EXPECT_EQ(seen[129], std::make_pair(std::string("-1"), std::string("0")));
}

// ---------------------------------------------------------------------------
// Outputs that fail.

// A stage with a list cut at the end of the file, so that the warning shows
// the extraction went on without its output.
std::vector<std::uint8_t> stage_with_cut_list() {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    // The header promises 5 models and the file holds 2, ending exactly where the third would
    // start. No record is read in part here, so the warning says 2 of 5.
    b.put_list(BACKGROUND_MODELS, 5, 0x100);
    b.record().pad(2 * layout::BACKGROUND_MODEL_SIZE);
    return b.bytes();
}

TEST(XmlOutput, CannotBeCreatedIsOneErrorAndTheExtractionGoesOn) {
    test::FaultyOpener opener;
    opener.faults = {test::OutputFault::refuse("")};
    const auto run = extract(stage_with_cut_list(), STAGE_FORMAT_NEW_BE, &opener);
    // The error comes before the warning because the output is opened before the stage is read.
    // The warning proves that the reading was still done, and the run counts as failed all the
    // same.
    EXPECT_EQ(run.messages, "ERROR: Cannot create stage.bin.xml: " + describe_error(EACCES) +
                                "\nWARNING: stage.bin: background model list cut at the end of the file after 2 of "
                                "5 records\n");
    EXPECT_TRUE(run.failed);
    // A single request: the refused file is not tried again, nor under another name.
    EXPECT_EQ(opener.requested, std::vector<std::string>{"stage.bin.xml"});
}

TEST(XmlOutput, WriteThatFailsPartWayIsOneError) {
    test::FaultyOpener opener;
    opener.faults = {test::OutputFault::full("")};
    // The output here is no more than the self-closed root, and a failure to write even that must
    // be reported, once and as an incomplete file.
    const auto run = extract(StageBuilder(STAGE_FORMAT_NEW_LE).bytes(), STAGE_FORMAT_NEW_LE, &opener);
    EXPECT_EQ(run.messages, "ERROR: Cannot write stage.bin.xml: the file is incomplete\n");
    EXPECT_TRUE(run.failed);
}

// The format alone decides: no output is created and no message is given, so a caller learns of it
// only from the missing file.
TEST(XmlOutput, OldFormatIsNotExtracted) {
    const auto run = extract(StageBuilder(STAGE_FORMAT_OLD).bytes(), STAGE_FORMAT_OLD);
    EXPECT_FALSE(run.xml_created);
    EXPECT_EQ(run.messages, "");
}

}  // namespace
}  // namespace pellor
