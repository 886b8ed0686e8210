// -build's decisions, one row each: what a config means when it leaves a
// value out, repeats an element, spells a value oddly or holds content the
// builder does not know, and what an edit on a base keeps of the base.
//
// The lines these tests expect and the builder does not print yet (their rows
// are skipped behind the flags below until it does):
//
//   WARNING: <config>:<line>: text in "<element>" left out
//       text inside an element whose values are its attributes
//       (position, rotation, scale, rotationCenter, falloutPlane, count, ...)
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
//   ERROR: Cannot write <stage>: <reason>
//       a write past the file-size limit (ulimit -f): the old stage intact,
//       no temporary left, the next argument built
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "example_stages.h"
#include "lz/lz.h"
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
constexpr bool MISSING_SCALE_AXES_TAKE_ONE = false;
// Text and child elements inside value elements, a second <count> and a
// root without version="1.0.0" are each a warning.
constexpr bool UNKNOWN_CONTENT_WARNED = false;
// Quoted values cut to 40 bytes; numbers past the float range "out of range".
constexpr bool MESSAGES_BOUNDED = false;
// A file-size limit is a failed write, not the end of the tool.
constexpr bool FILE_SIZE_LIMIT_IS_AN_ERROR = false;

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
};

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
        // Two wormholes leading to one id no wormhole has lead to one place.
        {"two_wormholes_to_one_unknown_id", TODAY,
         root("<itemGroup><wormhole><name>0</name><destinationName>7</destinationName></wormhole>"
              "<wormhole><name>1</name><destinationName>7</destinationName></wormhole></itemGroup>"),
         "", root("<itemGroup><wormhole><name>0</name><destinationName>2</destinationName></wormhole>"
                  "<wormhole><name>1</name><destinationName>2</destinationName></wormhole></itemGroup>")},
        // Unknown content.
        {"second_count", UNKNOWN_CONTENT_WARNED,
         root("<itemGroup><collisionGrid><count x='2' z='3'/>\n<count x='4' z='5'/></collisionGrid></itemGroup>"),
         "WARNING: stage.xml:2: second \"count\" in \"collisionGrid\" left out\n",
         root("<itemGroup><collisionGrid><count x='2' z='3'/></collisionGrid></itemGroup>")},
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
                    "", root("<itemGroup><levelModel>" + whole + "</levelModel></itemGroup>")});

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
                            root(std::string(in.open) + "<" + element + in.values + ">\n7</" + element + ">" + in.close),
                            "WARNING: stage.xml:2: text in \"" + element + "\" left out\n", same});
        }
        const std::string open_tag = in.text_value ? "<" + element + ">" + in.values : "<" + element + in.values + ">";
        rows.push_back({"element_in_" + element, UNKNOWN_CONTENT_WARNED,
                        root(std::string(in.open) + open_tag + "\n<x>1</x></" + element + ">" + in.close),
                        "WARNING: stage.xml:2: unknown element \"x\" in \"" + element + "\" left out\n", same});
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
        EXPECT_EQ(run.messages, row.messages);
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

}  // namespace
}  // namespace pellor
