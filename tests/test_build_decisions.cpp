// -build's decisions, one row each: what a config means when it leaves a
// value out, repeats an element, spells a value oddly or holds content the
// builder does not know, and what an edit on a base keeps of the base.
//
// The lines these tests expect (the flags below once kept their rows
// skipped while the builder did not print them):
//
//   WARNING: <config>:<line>: text in "<element>" left out
//       text inside an element whose values are its attributes
//       (position, rotation, scale, rotationCenter, falloutPlane, count, ...),
//       or beside the children of a part (an item group, a goal, the root)
//   WARNING: <config>:<line>: unknown element "<child>" in "<element>" left out
//       a child element inside a value element, as for any other element
//   WARNING: <config>:<line>: second "count" in "collisionGrid" left out
//       as for every other single element; the first one's values are built
//   WARNING: <config>:<line>: pellorStage version "<version>" is not "1.0.0"; read as 1.0.0
//       <version> empty when the root has none; the config is read on
//   ERROR: <config>:<line>: <element> <attribute> "<first 40 bytes>..." is not a number
//       a value quoted in a message is cut to 40 bytes, "..." after it
//   ERROR: <config>:<line>: <element> <attribute> "<value>" is out of range
//       a number past the float range (1e999, 3.5e38)
//   ERROR: <config>:<line>: the stage would be larger than <bound> bytes, ...
//       as today, <line> that of the element that passes the bound, found
//       before the stage is laid out
//   ERROR: Cannot write <stage>: <reason>
//       a write past the file-size limit (ulimit -f): the old stage intact,
//       no temporary left, the next argument built
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "example_stages.h"
#include "platform/platform.h"
#include "stage_builder.h"
#include "support/build_run.h"
#include "support/case_name.h"
#include "support/extract_run.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::build_config;
using test::config_of;

// Flipped when the builder's fixes are in; each guards the rows of its kind.
// An object's scale with axes left out takes 1 on each, as a background
// model's does.
constexpr bool MISSING_SCALE_AXES_TAKE_ONE = true;
// Text and child elements inside value elements, a second <count> and a
// root without version="1.0.0" are each a warning.
constexpr bool UNKNOWN_CONTENT_WARNED = true;
// Quoted values cut to 40 bytes; numbers past the float range "out of range".
constexpr bool MESSAGES_BOUNDED = true;
// A file-size limit is a failed write, not the end of the tool.
constexpr bool FILE_SIZE_LIMIT_IS_AN_ERROR = true;
// A config's item groups are counted against the output bound before they
// are laid out (the refusal's line is the item groups' own).
constexpr bool ITEM_GROUPS_COUNTED_FIRST = true;

constexpr bool TODAY = true;  // rows that hold now

std::string root(const std::string& body) { return "<pellorStage version=\"1.0.0\">" + body + "</pellorStage>"; }

// ---------------------------------------------------------------------------
// Configs: each built from the config alone and on a base that holds
// nothing (little-endian, so that both byte orders are read), where the
// config stands for the whole stage, so both builds extract alike. A row either
// gives a config of the same values in the plain spelling (the built stages
// extract as that one's does) or a line the extraction must hold; or it is
// refused.

struct ConfigRow {
    std::string name;
    bool enabled;
    std::string config;
    std::string messages;   // exact, "stage.xml" being the config's name
    std::string same_as;    // a config of the same values; empty for none
    std::string shows = ""; // a line of the extraction; empty for none
    bool refused = false;
    std::string alone = ""; // the warning of a build without a base, after the others
};

const std::string NO_TRIANGLES = "WARNING: stage.xml: built without a base: no collision triangles (no OBJ)\n";

std::vector<ConfigRow> config_rows() {
    std::vector<ConfigRow> rows = {
        // Scales left out take 1, axes left out too.
        {"bumper_without_scale", TODAY, root("<itemGroup><bumper><position x='1'/></bumper></itemGroup>"), "",
         root("<itemGroup><bumper><position x='1'/><scale x='1' y='1' z='1'/></bumper></itemGroup>")},
        {"jamabar_without_scale", TODAY, root("<itemGroup><jamabar/></itemGroup>"), "",
         root("<itemGroup><jamabar><scale x='1' y='1' z='1'/></jamabar></itemGroup>")},
        {"fallout_volume_without_scale", TODAY, root("<itemGroup><falloutVolume/></itemGroup>"), "",
         root("<itemGroup><falloutVolume><scale x='1' y='1' z='1'/></falloutVolume></itemGroup>")},
        {"background_model_scale_of_x_alone", TODAY, root("<backgroundModel><scale x='2'/></backgroundModel>"), "",
         root("<backgroundModel><scale x='2' y='1' z='1'/></backgroundModel>")},
        {"bumper_scale_of_x_alone", MISSING_SCALE_AXES_TAKE_ONE,
         root("<itemGroup><bumper><scale x='2'/></bumper></itemGroup>"), "",
         root("<itemGroup><bumper><scale x='2' y='1' z='1'/></bumper></itemGroup>")},
        {"jamabar_scale_of_y_alone", MISSING_SCALE_AXES_TAKE_ONE,
         root("<itemGroup><jamabar><scale y='2'/></jamabar></itemGroup>"), "",
         root("<itemGroup><jamabar><scale x='1' y='2' z='1'/></jamabar></itemGroup>")},
        {"fallout_volume_scale_of_z_alone", MISSING_SCALE_AXES_TAKE_ONE,
         root("<itemGroup><falloutVolume><scale z='2'/></falloutVolume></itemGroup>"), "",
         root("<itemGroup><falloutVolume><scale x='1' y='1' z='2'/></falloutVolume></itemGroup>")},
        // A loop time needs no keyframes.
        {"loop_time_without_keyframes", TODAY, root("<backgroundModel><animLoopTime>12</animLoopTime></backgroundModel>"),
         "", "", "        <animLoopTime >12.000000</animLoopTime>\n"},
        // Start positions need a fallout plane after them: one the config
        // does not give lies at 0.
        {"starts_without_fallout_plane", TODAY, root("<start><position x='1'/></start>"), "", "",
         "    <falloutPlane y=\"0.000000\"  />\n"},
        // A second copy is left out, and so is its value.
        {"second_fog_keyframes", TODAY,
         root("<fog><animKeyframes><red><keyframe time='1' value='2'/></red></animKeyframes>\n"
              "<animKeyframes><red><keyframe time='5' value='6'/></red></animKeyframes></fog>"),
         "WARNING: stage.xml:2: second \"animKeyframes\" in \"fog\" left out\n",
         root("<fog><animKeyframes><red><keyframe time='1' value='2'/></red></animKeyframes></fog>")},
        {"second_loop_time_of_an_item_group", TODAY,
         root("<itemGroup><animLoopTime>3</animLoopTime>\n<animLoopTime>4</animLoopTime></itemGroup>"),
         "WARNING: stage.xml:2: second \"animLoopTime\" in \"itemGroup\" left out\n",
         root("<itemGroup><animLoopTime>3</animLoopTime></itemGroup>")},
        // White space around a value is no part of it.
        {"tab_before_a_value", TODAY, root("<backgroundModel><animLoopTime>\t12.5</animLoopTime></backgroundModel>"), "",
         root("<backgroundModel><animLoopTime>12.5</animLoopTime></backgroundModel>")},
        {"line_break_before_a_closing_tag", TODAY,
         root("<backgroundModel><animLoopTime>12.5\n</animLoopTime></backgroundModel>"), "",
         root("<backgroundModel><animLoopTime>12.5</animLoopTime></backgroundModel>")},
        // One sign at most; a number below the float range is 0.
        {"two_signs", TODAY, root("<backgroundModel><animLoopTime>+-1</animLoopTime></backgroundModel>"),
         "ERROR: stage.xml:1: animLoopTime \"+-1\" is not a number\n", "", "", true},
        {"below_the_float_range", TODAY, root("<falloutPlane y='1e-400'/>"), "", root("<falloutPlane y='0'/>")},
        // Two wormholes leading to one id no wormhole has lead to one place
        // (ids are handed out anew in the order of the file: 0, then 1 for
        // the place, then 2).
        {"two_wormholes_to_one_unknown_id", TODAY,
         root("<itemGroup><wormhole><name>0</name><destinationName>7</destinationName></wormhole>"
              "<wormhole><name>1</name><destinationName>7</destinationName></wormhole></itemGroup>"),
         "", "",
         "            <destinationName >1</destinationName>\n        </wormhole>\n        <wormhole >\n"
         "            <name >2</name>\n            <position x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
         "            <rotation x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"  />\n"
         "            <destinationName >1</destinationName>\n",
         false, "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: wormholes\n"},
        // Unknown content.
        {"second_count", UNKNOWN_CONTENT_WARNED,
         root("<itemGroup><collisionGrid><count x='2' z='3'/>\n<count x='4' z='5'/></collisionGrid></itemGroup>"),
         "WARNING: stage.xml:2: second \"count\" in \"collisionGrid\" left out\n",
         root("<itemGroup><collisionGrid><count x='2' z='3'/></collisionGrid></itemGroup>"), "", false, NO_TRIANGLES},
        {"second_position_of_a_banana", UNKNOWN_CONTENT_WARNED,
         root("<itemGroup><banana><position x='1'/>\n<position x='2'/></banana></itemGroup>"),
         "WARNING: stage.xml:2: second \"position\" in \"banana\" left out\n",
         root("<itemGroup><banana><position x='1'/></banana></itemGroup>")},
        {"second_channel_of_keyframes", UNKNOWN_CONTENT_WARNED,
         root("<fog><animKeyframes><red><keyframe time='1'/></red>\n<red><keyframe time='2'/></red></animKeyframes></fog>"),
         "WARNING: stage.xml:2: second \"red\" in \"animKeyframes\" left out\n",
         root("<fog><animKeyframes><red><keyframe time='1'/></red></animKeyframes></fog>")},
        {"root_without_version", UNKNOWN_CONTENT_WARNED, "<pellorStage><falloutPlane y='1'/></pellorStage>",
         "WARNING: stage.xml:1: pellorStage version \"\" is not \"1.0.0\"; read as 1.0.0\n",
         root("<falloutPlane y='1'/>")},
        {"root_of_another_version", UNKNOWN_CONTENT_WARNED,
         "<pellorStage version='2.0.0'><falloutPlane y='1'/></pellorStage>",
         "WARNING: stage.xml:1: pellorStage version \"2.0.0\" is not \"1.0.0\"; read as 1.0.0\n",
         root("<falloutPlane y='1'/>")},
        // Messages.
        {"long_bad_value_is_cut", MESSAGES_BOUNDED, root("<falloutPlane y='" + std::string(100, '7') + "x'/>"),
         "ERROR: stage.xml:1: falloutPlane y \"" + std::string(40, '7') + "...\" is not a number\n", "", "", true},
        // No character is split: a cut inside one is made before it.
        {"long_bad_value_is_cut_before_a_character", MESSAGES_BOUNDED,
         root("<falloutPlane y='" + std::string(39, '7') + "\xc3\xa9" + std::string(10, '7') + "'/>"),
         "ERROR: stage.xml:1: falloutPlane y \"" + std::string(39, '7') + "...\" is not a number\n", "", "", true},
        {"far_past_the_float_range", MESSAGES_BOUNDED, root("<falloutPlane y='1e999'/>"),
         "ERROR: stage.xml:1: falloutPlane y \"1e999\" is out of range\n", "", "", true},
        {"just_past_the_float_range", MESSAGES_BOUNDED, root("<falloutPlane y='-3.5e38'/>"),
         "ERROR: stage.xml:1: falloutPlane y \"-3.5e38\" is out of range\n", "", "", true},
    };

    // A text of many text and CDATA pieces, longer than 64 KiB, is one text.
    std::string pieces;
    std::string whole;
    for (int i = 0; i < 12000; ++i) {
        pieces += "abc<![CDATA[de]]>";
        whole += "abcde";
    }
    rows.push_back({"name_of_many_pieces", TODAY, root("<itemGroup><levelModel>" + pieces + "</levelModel></itemGroup>"),
                    "", root("<itemGroup><levelModel>" + whole + "</levelModel></itemGroup>"), "", false,
                    "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: level models\n"});

    // Text and child elements inside value elements are left out, each
    // with its line; the element's own values are built.
    struct Inside {
        const char* element;
        const char* open;   // what the element stands in
        const char* close;
        const char* values; // its attributes, or its text
        bool text_value;
    };
    const Inside INSIDE[] = {
        {"position", "<start>", "</start>", " x='1'", false},
        {"rotation", "<start>", "</start>", " y='90'", false},
        {"scale", "<backgroundModel>", "</backgroundModel>", " x='2' y='2' z='2'", false},
        {"rotationCenter", "<itemGroup>", "</itemGroup>", " z='3'", false},
        {"falloutPlane", "", "", " y='-5'", false},
        {"count", "<itemGroup><collisionGrid>", "</collisionGrid></itemGroup>", " x='2' z='2'", false},
        {"keyframe", "<fog><animKeyframes><red>", "</red></animKeyframes></fog>", " time='1' value='2'", false},
        {"animLoopTime", "<itemGroup>", "</itemGroup>", "4", true},
        {"type", "<itemGroup><goal>", "</goal></itemGroup>", "green", true},
        {"name", "<backgroundModel>", "</backgroundModel>", "sky", true},
    };
    for (const Inside& in : INSIDE) {
        const std::string element = in.element;
        const std::string plain = in.text_value ? "<" + element + ">" + in.values + "</" + element + ">"
                                                : "<" + element + in.values + "/>";
        const std::string same = root(std::string(in.open) + plain + in.close);
        if (!in.text_value) {
            rows.push_back({"text_in_" + element, UNKNOWN_CONTENT_WARNED,
                            root(std::string(in.open) + "\n<" + element + in.values + ">7</" + element + ">" + in.close),
                            "WARNING: stage.xml:2: text in \"" + element + "\" left out\n", same});
            if (element == "count") rows.back().alone = NO_TRIANGLES;
        }
        const std::string open_tag = in.text_value ? "<" + element + ">" + in.values : "<" + element + in.values + ">";
        rows.push_back({"element_in_" + element, UNKNOWN_CONTENT_WARNED,
                        root(std::string(in.open) + open_tag + "\n<x>1</x></" + element + ">" + in.close),
                        "WARNING: stage.xml:2: unknown element \"x\" in \"" + element + "\" left out\n", same});
        if (element == "count") rows.back().alone = NO_TRIANGLES;
    }
    // Text and an element in a value element: the element is told of where
    // it starts, the text after it, at the value element's line.
    rows.push_back({"text_and_an_element_in_a_value_element", UNKNOWN_CONTENT_WARNED,
                    root("<start>\n<position x='1'>7\n<x>1</x>8</position></start>"),
                    "WARNING: stage.xml:3: unknown element \"x\" in \"position\" left out\n"
                    "WARNING: stage.xml:2: text in \"position\" left out\n",
                    root("<start><position x='1'/></start>")});
    // Text beside the children of a part is left out too, once for each
    // element, at the line where it starts; the part is built.
    struct Part {
        const char* element;
        const char* open;  // what the part stands in
        const char* children;
        const char* close;
    };
    const Part PARTS[] = {
        {"pellorStage", "", "<falloutPlane y='-5'/>", ""},
        {"start", "", "<position x='1'/>", ""},
        {"goal", "<itemGroup>", "<type>green</type>", "</itemGroup>"},
        {"itemGroup", "", "<animLoopTime>4</animLoopTime>", ""},
        {"backgroundModel", "", "<name>sky</name>", ""},
        {"fog", "", "<red>2</red>", ""},
        {"collisionGrid", "<itemGroup>", "<count x='2' z='2'/>", "</itemGroup>"},
        {"animKeyframes", "<fog>", "<red><keyframe time='1'/></red>", "</fog>"},
        {"red", "<fog><animKeyframes>", "<keyframe time='1'/>", "</animKeyframes></fog>"},
    };
    for (const Part& part : PARTS) {
        const std::string element = part.element;
        const std::string same = element == "pellorStage"
                                     ? root(part.children)
                                     : root(std::string(part.open) + "<" + element + ">" + part.children + "</" +
                                            element + ">" + part.close);
        // Twice in the element, in two runs: one line.
        const std::string stray = element == "pellorStage"
                                      ? "<pellorStage version=\"1.0.0\">\nnot &amp; a value " + std::string(part.children) +
                                            "more</pellorStage>"
                                      : root(std::string(part.open) + "<" + element + ">\nnot &amp; a value " +
                                             part.children + "more</" + element + ">" + part.close);
        rows.push_back({"text_beside_the_children_of_" + element, TODAY, stray,
                        "WARNING: stage.xml:2: text in \"" + element + "\" left out\n", same});
        if (element == "collisionGrid") rows.back().alone = NO_TRIANGLES;
    }
    // Text after an indentation of more than eight spaces, in one run.
    rows.push_back({"text_beside_the_children_after_a_long_indentation", TODAY,
                    root("<itemGroup>\n            words beside it<animLoopTime>4</animLoopTime></itemGroup>"),
                    "WARNING: stage.xml:2: text in \"itemGroup\" left out\n",
                    root("<itemGroup><animLoopTime>4</animLoopTime></itemGroup>")});
    // A CDATA section, and text in an element left out, which is warned of
    // as a whole.
    rows.push_back({"cdata_beside_the_children_of_a_part", TODAY,
                    root("<itemGroup>\n<![CDATA[x]]><animLoopTime>4</animLoopTime></itemGroup>"),
                    "WARNING: stage.xml:2: text in \"itemGroup\" left out\n",
                    root("<itemGroup><animLoopTime>4</animLoopTime></itemGroup>")});
    rows.push_back({"text_in_an_unknown_element", TODAY, root("<itemGroup>\n<goals>x<type>y</type></goals></itemGroup>"),
                    "WARNING: stage.xml:2: unknown element \"goals\" in \"itemGroup\" left out (did you mean \"goal\"?)\n",
                    root("<itemGroup/>")});
    // A background model holds words no element describes.
    for (ConfigRow& row : rows) {
        if (!row.refused && row.config.find("<backgroundModel>") != std::string::npos) {
            row.alone = "WARNING: stage.xml: built without a base: the words a config does not hold are 0 in: background models\n";
        }
    }
    return rows;
}

class ConfigDecisions : public ::testing::TestWithParam<ConfigRow> {};

TEST_P(ConfigDecisions, AloneAndOnABase) {
    const ConfigRow& row = GetParam();
    if (!row.enabled) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    const std::vector<std::uint8_t> empty = StageBuilder(STAGE_FORMAT_NEW_LE).bytes();
    const std::string expected = row.same_as.empty() ? "" : config_of(build_config(row.same_as, nullptr).stage);
    for (const std::vector<std::uint8_t>* base : {static_cast<const std::vector<std::uint8_t>*>(nullptr), &empty}) {
        SCOPED_TRACE(base == nullptr ? "alone" : "on a base");
        const test::BuildRun run = build_config(row.config, base);
        EXPECT_EQ(run.messages, row.messages + (base == nullptr ? row.alone : ""));
        if (row.refused) {
            EXPECT_FALSE(run.ok);
            EXPECT_TRUE(run.stage.empty());
            continue;
        }
        ASSERT_TRUE(run.ok) << run.messages;
        const std::string xml = config_of(run.stage);
        if (!expected.empty()) {
            EXPECT_EQ(xml, expected);
        }
        if (!row.shows.empty()) {
            EXPECT_NE(xml.find(row.shows), std::string::npos) << xml;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Build, ConfigDecisions, ::testing::ValuesIn(config_rows()), test::CaseName());

// ---------------------------------------------------------------------------
// Edits on a base: what the builder keeps of the base, and what it does not.

namespace item = layout::item_group;

std::uint32_t word_at(const std::vector<std::uint8_t>& stage, std::uint64_t at) {
    ByteCursor in(stage);
    in.seek(at);
    return detect_stage_format(stage) == STAGE_FORMAT_NEW_LE ? read_u32_le(in) : read_u32_be(in);
}

// `text` with its first `from` after `anchor` replaced by `to`.
std::string replaced(std::string text, const std::string& anchor, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from, text.find(anchor));
    EXPECT_NE(text.find(anchor), std::string::npos) << anchor;
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// One item group, its record at `group`.
struct OneGroup {
    StageBuilder b{STAGE_FORMAT_NEW_BE};
    std::uint32_t group = 0;
    explicit OneGroup(std::uint32_t groups = 1) {
        group = b.reserve(groups * layout::ITEM_GROUP_SIZE);
        b.put_list(layout::header::ITEM_GROUPS, groups, group);
    }
};

struct BaseRow {
    const char* name;
    std::vector<std::uint8_t> (*base)();
    // The config built: the base's own, edited.
    std::string (*edit)(const std::string& xml);
    // What the built stage must keep of the base, beyond extracting to the
    // edited config.
    void (*keeps)(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built);
};

std::string unedited(const std::string& xml) { return xml; }
void byte_for_byte(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
    EXPECT_EQ(built, base);
}
void nothing_more(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) {}

const BaseRow BASE_ROWS[] = {
    // A config without <fog> has no fog, whatever the base had.
    {"fog_removed", examples::sample_stage,
     [](const std::string& xml) {
         const std::size_t from = xml.find("\n    <fog >");
         const std::size_t to = xml.find("\n    </fog>") + 11;
         return xml.substr(0, from) + xml.substr(to);
     },
     nothing_more},
    // A value edited in place stays where the base has it.
    {"fog_value_edited_in_place", examples::sample_stage,
     [](const std::string& xml) { return replaced(xml, "<fog >", "<start >100.000000", "<start >120.000000"); },
     [](const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
         ASSERT_EQ(built.size(), base.size());
         std::size_t changed = 0;
         for (std::size_t i = 0; i < base.size(); ++i) changed += base[i] != built[i];
         EXPECT_LE(changed, 4u);
     }},
    // A fallout plane the base has none of is laid out anew, not at offset 0.
    {"fallout_plane_added_to_a_base_without",
     [] {
         StageBuilder b(STAGE_FORMAT_NEW_BE);
         b.put_u32(0, 0xDEADBEEF);
         return b.bytes();
     },
     [](const std::string&) { return test::under_root("\n    <falloutPlane y=\"-7.000000\"  />"); },
     [](const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>& built) {
         EXPECT_EQ(word_at(built, 0), 0xDEADBEEFu);
     }},
    // An empty list keeps the offset it has in the base.
    {"empty_list_keeps_its_offset",
     [] {
         OneGroup g;
         g.b.put_list(g.group + item::GOALS, 0, g.group);
         return g.b.bytes();
     },
     unedited, byte_for_byte},
    // Two level models of one header: renaming one leaves the other's name.
    {"one_of_two_level_models_sharing_a_header_renamed",
     [] {
         OneGroup g;
         const std::uint32_t name = g.b.add_string("shared");
         g.b.align(4);
         const std::uint32_t header = g.b.reserve(layout::level_model::NAME + 4);
         g.b.put_u32(header + layout::level_model::NAME, name);
         const std::uint32_t record = g.b.reserve(layout::level_model::RECORD_SIZE);
         g.b.put_u32(record + layout::level_model::MODEL_HEADER, header);
         const std::uint32_t list = g.b.record().u32(record).u32(record).offset();
         g.b.put_list(g.group + item::LEVEL_MODELS, 2, list);
         return g.b.bytes();
     },
     [](const std::string& xml) {
         return replaced(xml, "<itemGroup >", "<levelModel >shared</levelModel>", "<levelModel >mine</levelModel>");
     },
     nothing_more},
    // The state is the low half of its word; the high half stays the base's.
    {"anim_initial_state_keeps_the_high_half_of_its_word",
     [] {
         OneGroup g;
         g.b.put_u32(g.group + item::ANIM_INITIAL_STATE, 0xABCD0000);
         return g.b.bytes();
     },
     [](const std::string& xml) {
         return replaced(xml, "<itemGroup >", "<animInitialState >PLAY<", "<animInitialState >PAUSE<");
     },
     [](const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
         const std::uint32_t at = word_at(base, layout::header::ITEM_GROUPS + 4) + item::ANIM_INITIAL_STATE;
         EXPECT_EQ(word_at(built, at) >> 16, 0xABCDu);
     }},
    // Lists of two kinds over the same records stay one.
    {"goal_and_sphere_lists_over_the_same_records",
     [] {
         OneGroup g;
         const std::uint32_t records = g.b.record().vec3(1, 2, 3).angles(0, 0, 0).u16(0x0100).offset();
         g.b.put_list(g.group + item::GOALS, 1, records);
         g.b.put_list(g.group + item::SPHERES, 1, records);
         return g.b.bytes();
     },
     unedited, byte_for_byte},
    // One of two sharers shortens the list: the other keeps it where it is.
    {"shared_list_shortened_by_one_sharer",
     [] {
         OneGroup g(2);
         const std::uint32_t bananas = g.b.record().vec3(1, 1, 1).u32(0).vec3(2, 2, 2).u32(1).offset();
         g.b.put_list(g.group + item::BANANAS, 2, bananas);
         g.b.put_list(g.group + layout::ITEM_GROUP_SIZE + item::BANANAS, 2, bananas);
         return g.b.bytes();
     },
     [](const std::string& xml) {
         const std::size_t second_group = xml.find("<itemGroup >", xml.find("<itemGroup >") + 1);
         const std::size_t last = xml.find("        <banana >", xml.find("        <banana >", second_group) + 1);
         const std::size_t end = xml.find("</banana>\n", last) + 10;
         return xml.substr(0, last) + xml.substr(end);
     },
     [](const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
         const std::uint32_t list = word_at(base, layout::header::ITEM_GROUPS + 4) + item::BANANAS;
         EXPECT_EQ(word_at(built, list), 2u);
         EXPECT_EQ(word_at(built, list + 4), word_at(base, list + 4));
     }},
};

class BaseDecisions : public ::testing::TestWithParam<BaseRow> {};

TEST_P(BaseDecisions, EditOnTheBase) {
    const std::vector<std::uint8_t> base = GetParam().base();
    const std::string edited = GetParam().edit(config_of(base));
    const test::BuildRun run = build_config(edited, &base);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(config_of(run.stage), edited);
    GetParam().keeps(base, run.stage);
}

INSTANTIATE_TEST_SUITE_P(Build, BaseDecisions, ::testing::ValuesIn(BASE_ROWS), test::CaseName());

// ---------------------------------------------------------------------------
// Through the command line.

// A little-endian base is built on, in its own byte order.
TEST(BuildCommandLine, LittleEndianBaseIsBuiltOn) {
    StageBuilder b(STAGE_FORMAT_NEW_LE);
    b.put_u32(layout::header::START_POSITIONS, b.record().vec3(1, 2, 3).angles(0, 16384, 0).u16(0).offset());
    b.put_u32(layout::header::FALLOUT_PLANE, b.record().f32(-20).offset());
    const std::vector<std::uint8_t> base = b.bytes();
    const std::string edited = replaced(config_of(base), "<falloutPlane", "-20.000000", "-30.000000");
    test::TempDir dir;
    dir.write("stage.lz.raw", base);
    dir.write("stage.lz.raw.xml", edited);
    const test::ToolRun run = test::run_tool(dir, {"-b", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Building stage.lz.raw.xml on stage.lz.raw\nFinished Building stage.lz\n"
                       "  the rest: values changed: falloutPlane\n");
    // Unpacked and extracted again.
    const test::ToolRun again = test::run_tool(dir, {"-q", "stage.lz"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    const std::string raw = dir.read("stage.lz.raw");
    const std::vector<std::uint8_t> built(raw.begin(), raw.end());
    EXPECT_EQ(detect_stage_format(built), STAGE_FORMAT_NEW_LE);
    EXPECT_EQ(built.size(), base.size());
    EXPECT_EQ(dir.read("stage.lz.raw.xml"), test::native_lines(edited));
}

#ifndef _WIN32
// A file-size limit is a write that fails: one error line, the stage built
// before intact, no temporary left, and the next config still built.
TEST(BuildCommandLine, FileSizeLimitFailsTheWriteAlone) {
    if (!FILE_SIZE_LIMIT_IS_AN_ERROR) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    test::TempDir dir;
    const std::vector<std::uint8_t> base = examples::sample_stage();
    dir.write("stage.lz.raw", base);
    dir.write("stage.lz.raw.xml", config_of(base));
    dir.write("stage.lz", std::string("built before"));
    dir.write("good.xml", root("<falloutPlane y='-10'/>"));
    // 512-byte blocks: the example's stage does not fit, the small one does.
    const test::ToolRun run =
        test::run_tool_limited(dir, {"-b", "-q", "stage.lz.raw.xml", "good.xml"}, "ulimit -f 1");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(test::error_lines(run.out),
              (std::vector<std::string>{"ERROR: Cannot write stage.lz: " + describe_error(EFBIG)}))
        << run.out;
    EXPECT_EQ(dir.read("stage.lz"), "built before");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"good.lz", "good.xml", "stage.lz", "stage.lz.raw", "stage.lz.raw.xml"}));
}
#endif

// A config whose name gives no base is built without one, and says so. With
// -preview the build counts on its own outputs: after a path that failed it
// succeeds, and its picture failing fails it.
TEST(BuildCommandLine, ConfigWhoseNameGivesNoBaseWithItsPreview) {
    test::TempDir dir;
    dir.write("cfg.txt", root("<falloutPlane y='-10'/>"));
    const test::ToolRun run = test::run_tool(dir, {"missing.bin", "-b", "-preview", "cfg.txt"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "ERROR: Cannot read missing.bin: " + test::missing_file_description() +
                           "\nBuilding cfg.txt without a base\nFinished Building cfg.txt.lz\n"
                           "  the rest: falloutPlane 1\n");
    EXPECT_TRUE(run.err.ends_with("Summary: 1 of 2 files converted, 1 failed\n")) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cfg.txt", "cfg.txt.lz", "cfg.txt.lz.raw.svg"}));

    // A picture that cannot be written fails the path; the stage stays built.
    std::filesystem::remove_all(dir / "cfg.txt.lz.raw.svg");
    std::filesystem::create_directory(dir / "cfg.txt.lz.raw.svg");
    const test::ToolRun blocked = test::run_tool(dir, {"-q", "-b", "-preview", "cfg.txt"});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(test::error_lines(blocked.out).size(), 1u) << blocked.out;
    EXPECT_TRUE(blocked.out.starts_with("ERROR: Cannot create cfg.txt.lz.raw.svg: ")) << blocked.out;
    EXPECT_TRUE(dir.exists("cfg.txt.lz"));
}

// A config of a million empty item groups asks for a stage past what one
// argument's outputs may hold: refused, at the line of the item groups. (The
// memory that takes is a benchmark's to measure.)
TEST(BuildCommandLine, MillionItemGroupsAreRefused) {
    if (!ITEM_GROUPS_COUNTED_FIRST) GTEST_SKIP() << "pending the builder's fix (see the flags at the top)";
    test::TempDir dir;
    std::string config = "<pellorStage version=\"1.0.0\">\n";
    for (int i = 0; i < 1000000; ++i) config += "<itemGroup/>";
    config += "\n</pellorStage>";
    dir.write("many.xml", config);
    const test::ToolRun run = test::run_tool(dir, {"-b", "-q", "many.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "ERROR: many.xml:2: the stage would be larger than 1073741824 bytes, more than the outputs "
                       "of one argument may hold\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"many.xml"});
}

}  // namespace
}  // namespace pellor
