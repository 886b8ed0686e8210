// The config's vocabulary: element and attribute names, the code tables in
// both directions, and the object lists of an item group against records
// built by hand from the file's layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stage/config.h"
#include "stage/stage.h"
#include "stage_builder.h"
#include "support/case_name.h"

namespace pellor {
namespace {

// Checks the config's names, codes and object lists against values written out by hand. The name
// test walks the ids below each INVALID id and then tries some at or past it, while the code table
// tests run once per CodeRow and look up in both directions. For the object lists, each row of
// LIST_ROWS appends two records to a StageBuilder and returns the text they should read as.
// read_through_steps then produces the text that the table's own steps give, and the two must
// match. LIST_ROWS and ITEM_GROUP_LISTS are paired by index, so a change to the order or length of
// one needs the same change in the other.
TEST(ConfigNames, EveryIdHasItsOwnNameAndEveryOtherIsInvalid) {
    std::set<std::string_view> seen;
    for (std::uint32_t id = 0; id < XML_ELEMENT_INVALID; ++id) {
        const std::string_view name = config_element_name(static_cast<XmlElementId>(id));
        EXPECT_FALSE(name.empty()) << id;
        EXPECT_NE(name, "Invalid") << id;
        // insert reports false in second when the name is already there, so two ids sharing a name
        // fail here. The set holds views and copies no text, which means the returned names must
        // outlive the loop.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(config_element_name(XML_ELEMENT_GOAL), "goal");
    EXPECT_EQ(config_element_name(XML_ELEMENT_SEESAW_ROTATION_BOUNDSS), "seesawRotationBoundss");
    EXPECT_EQ(config_element_name(XML_ELEMENT_ANIM_INITIAL_STATE), "animInitialState");
    // The look-up has to answer for ids outside its names too, up to the largest 32-bit value, so
    // it cannot simply index by the id.
    for (std::uint32_t id : {std::uint32_t{XML_ELEMENT_INVALID}, std::uint32_t{53}, std::uint32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(config_element_name(static_cast<XmlElementId>(id)), "Invalid") << id;
    }

    // Names need to be unique only within their own vocabulary; an attribute may be spelled like
    // an element.
    seen.clear();
    for (std::uint32_t id = 0; id < XML_ATTRIBUTE_INVALID; ++id) {
        const std::string_view name = config_attribute_name(static_cast<XmlAttributeId>(id));
        EXPECT_FALSE(name.empty()) << id;
        // The equals sign belongs to the markup after an attribute's name, so a name that carried
        // one could never match a parsed attribute.
        EXPECT_EQ(name.find('='), std::string_view::npos) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(config_attribute_name(XML_ATTRIBUTE_X), "x");
    EXPECT_EQ(config_attribute_name(XML_ATTRIBUTE_EASING), "easing");
    for (std::uint32_t id : {std::uint32_t{XML_ATTRIBUTE_INVALID}, std::uint32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(config_attribute_name(static_cast<XmlAttributeId>(id)), "Invalid") << id;
    }
}

// ---------------------------------------------------------------------------
// Code tables.

struct CodeRow {
    const char* name;
    const CodeTable* table;
    unsigned bits;  // the width of the code's word in the file
    // Has to hold every code of the table, since the size check and the count after the sweep both
    // compare against it.
    std::vector<std::pair<std::uint32_t, std::string_view>> listed;
};

class CodeTables : public ::testing::TestWithParam<CodeRow> {};

TEST_P(CodeTables, ListedValuesRoundTripAndNoOtherValueHasText) {
    const CodeRow& row = GetParam();
    const CodeTable& table = *row.table;
    // Catches a code in the table that the row does not list, even one whose value lies outside
    // the sweep below.
    ASSERT_EQ(table.codes.size(), row.listed.size());
    for (const auto& [value, text] : row.listed) {
        EXPECT_EQ(table.text(value), text) << value;
        // This is an ASSERT because the value is dereferenced two lines down, which must not
        // happen on an empty optional.
        ASSERT_TRUE(table.value(text).has_value()) << text;
        EXPECT_EQ(table.value(text), value) << text;
        EXPECT_EQ(table.text(*table.value(text)), text);
    }
    // Strictly less, so a value that appears twice fails as well as one out of order.
    for (std::size_t i = 1; i < table.codes.size(); ++i) {
        EXPECT_LT(table.codes[i - 1].value, table.codes[i].value) << "codes are in value order";
    }

    // `unnamed` is the first value without a text.
    EXPECT_FALSE(table.text(table.unnamed).has_value());
    // With the check above, this pins `unnamed` to the lowest gap. FOG_TYPES lists 0 and 2 but not
    // 1, so it must be 1 there; GOAL_TYPES does not list 0, so it must be 0 and this loop does not
    // run.
    for (std::uint32_t v = 0; v < table.unnamed; ++v) EXPECT_TRUE(table.text(v).has_value()) << v;

    // Listed values pass through without a check, so callers can hand in whole ranges. The
    // parameter is 64 bits wide to suit the sweep's counter and is narrowed to the 32 bits a table
    // takes.
    const auto expect_unlisted = [&](std::uint64_t v) {
        const auto value = static_cast<std::uint32_t>(v);
        bool listed = false;
        for (const auto& entry : row.listed) listed = listed || entry.first == value;
        if (!listed) {
            EXPECT_FALSE(table.text(value).has_value()) << std::hex << value;
        }
    };
    // Every value of a narrow code; for a 32-bit code the low 17 bits and the
    // edges. Values past the code's width that agree with a listed code in
    // its width have no text either: a table never masks.
    const std::uint64_t sweep = row.bits < 32 ? (std::uint64_t{1} << row.bits) : 0x20000;
    // The count after the sweep equals the row's size only if every listed code lies inside the
    // sweep. A 32-bit code of 0x20000 or more would need a wider sweep.
    std::size_t named = 0;
    for (std::uint64_t v = 0; v < sweep; ++v) {
        expect_unlisted(v);
        if (table.text(static_cast<std::uint32_t>(v)).has_value()) ++named;
    }
    EXPECT_EQ(named, row.listed.size());
    for (std::uint64_t v : {0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFEull, 0xFFFFFFFFull}) expect_unlisted(v);
    for (const auto& entry : row.listed) {
        // Sets one bit above a 16-bit code: 0x0201 becomes 0x10201, whose low half is still "red".
        // A table that cut values to their width would wrongly name it.
        expect_unlisted(std::uint64_t{entry.first} | 0x10000);
        expect_unlisted(std::uint64_t{entry.first} | 0x80000000);
    }
}

TEST_P(CodeTables, TextsThatNameNoCodeHaveNoValue) {
    const CodeTable& table = *GetParam().table;
    EXPECT_FALSE(table.value("").has_value());
    // "Invalid" is what the name functions return for a bad id; it must not pass as a code's text.
    EXPECT_FALSE(table.value("Invalid").has_value());
    for (const CodeText& code : table.codes) {
        // Texts are matched whole and byte for byte.
        const std::string text(code.text);
        EXPECT_FALSE(table.value(text + " ").has_value()) << text;
        EXPECT_FALSE(table.value(" " + text).has_value()) << text;
        std::string other_case = text;
        // Swaps the case of ASCII letters, which lie 32 apart, and keeps digits and underscores:
        // "GX_FOG_EXP2" becomes "gx_fog_exp2".
        for (char& c : other_case) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        EXPECT_FALSE(table.value(other_case).has_value()) << text;
        // The added zero byte counts in the string's length. A comparison that stopped at the
        // first zero, as C strings do, would take this for the listed text.
        EXPECT_FALSE(table.value(std::string(text) + '\0').has_value()) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, CodeTables,
    ::testing::Values(
        CodeRow{"GoalTypes", &GOAL_TYPES, 16, {{0x0001, "blue"}, {0x0101, "green"}, {0x0201, "red"}}},
        CodeRow{"BananaTypes", &BANANA_TYPES, 32, {{0, "SINGLE"}, {1, "BUNCH"}}},
        CodeRow{"SeesawTypes", &SEESAW_TYPES, 16, {{0, "LOOPING_ANIMATION"}, {1, "PLAY_ONCE_ANIMATION"}, {2, "SEESAW"}}},
        CodeRow{"AnimStates",
                &ANIM_STATES,
                16,
                {{0, "PLAY"}, {1, "PAUSE"}, {2, "PLAY_BACKWARDS"}, {3, "FAST_FORWARD"}}},
        CodeRow{"FogTypes",
                &FOG_TYPES,
                8,
                {{0, "GX_FOG_NONE"},
                 {2, "GX_FOG_LIN"},
                 {4, "GX_FOG_EXP"},
                 {5, "GX_FOG_EXP2"},
                 {6, "GX_FOG_REVEXP"},
                 {7, "GX_FOG_REVEXP2"}}},
        CodeRow{"Easings", &EASINGS, 32, {{0, "CONSTANT"}, {1, "LINEAR"}, {2, "EASED"}}}),
    test::CaseName{});

// ---------------------------------------------------------------------------
// Object lists. Each row builds two records of its kind field by field, as
// the file lays them out, and names what a reader of the table must find in
// them. The item group's list pairs are written at their places in the
// record by hand too, so a wrong offset, record size or step reads
// something else.

// What a record's fields read as through the table: one "element value"
// entry per step that is not SKIP.
std::string read_through_steps(StageStream& in, const ObjectList& list) {
    std::ostringstream out;
    // Kept for two uses: measuring the bytes taken so far, and naming a wormhole by its record's
    // offset.
    const std::uint64_t start = in.tell();
    std::uint32_t taken = 0;
    for (const Step& step : list.steps) {
        taken += step_size(step);
        switch (step.field) {
        // The reads in one chain happen from left to right, as C++17 orders the operands of <<, so
        // the three values come out in file order. Every entry ends in a blank, which the expected
        // texts must have too.
        case Field::POSITION: out << "position " << in.f32() << ',' << in.f32() << ',' << in.f32() << ' '; break;
        case Field::SCALE: out << "scale " << in.f32() << ',' << in.f32() << ',' << in.f32() << ' '; break;
        case Field::ROTATION: out << "rotation " << in.u16() << ',' << in.u16() << ',' << in.u16() << ' '; break;
        // Leaves nothing in the text, so filler such as 0xEEEE shows up only if a step reads it by
        // mistake.
        case Field::SKIP: in.skip(step.bytes); break;
        case Field::GOAL_TYPE: out << "goal " << in.u16() << ' '; break;
        case Field::BANANA_TYPE: out << "banana " << in.u32() << ' '; break;
        case Field::SWITCH_TYPE: out << "switch " << in.u16() << ' '; break;
        case Field::ANIM_GROUP_ID: out << "group " << in.u16() << ' '; break;
        case Field::NAME: out << "name@" << in.u32() << ' '; break;
        case Field::LEVEL_MODEL_NAME: out << "model@" << in.u32() << ' '; break;
        // Reads nothing from the stream, so step_size has to be 0 for this field or the check
        // below fails.
        case Field::WORMHOLE_NAME: out << "self@" << start << ' '; break;
        case Field::WORMHOLE_DESTINATION: out << "to@" << in.u32() << ' '; break;
        }
        // Each step takes the bytes step_size gives it.
        EXPECT_EQ(in.tell() - start, taken) << list.list_name;
    }
    // Steps may stop short of the record's end but must not run into the next one. A cone, for
    // example, is 40 bytes long and shows only its first 18.
    EXPECT_LE(taken, list.record_size) << list.list_name;
    return out.str();
}

struct ListRow {
    const char* name;
    XmlElementId element;
    std::string_view list_name;
    std::uint32_t list_offset;  // in the item group, as the file places it
    // Appends one record, its values shifted by `k`; returns what the table
    // reads from it (the record's own offset is `at`).
    std::function<std::string(StageBuilder& b, int k, std::uint32_t at)> record;
};

float fl(int k) { return static_cast<float>(k); }

// Formats a float as read_through_steps does, through a stream's defaults. std::to_string would
// give "1.000000" where the stream gives "1".
std::string f(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// In every row `k` changes at least one value that is read back, so reading the first record twice
// does not pass for reading both.
const ListRow LIST_ROWS[] = {
    {"Goals", XML_ELEMENT_GOAL, "goal list", 0x44,
     [](StageBuilder& b, int k, std::uint32_t) {
         // The type 0x0201 reads as 513; with its bytes swapped it would be 258, so a wrong byte
         // order shows.
         b.record().vec3(1.f + fl(k), 2, 3).angles(4, 5, static_cast<std::uint16_t>(6 + k)).u16(0x0201);
         return "position " + f(1.f + fl(k)) + ",2,3 rotation 4,5," + std::to_string(6 + k) + " goal 513 ";
     }},
    {"Bumpers", XML_ELEMENT_BUMPER, "bumper list", 0x4C,
     [](StageBuilder& b, int k, std::uint32_t) {
         // The 0xEEEE stands between rotation and scale. Without a skip of two bytes there, the
         // scale would be read from the wrong place.
         b.record().vec3(1, 2.f + fl(k), 3).angles(4, 5, 6).u16(0xEEEE).vec3(7, 8, 9.f + fl(k));
         return "position 1," + f(2.f + fl(k)) + ",3 rotation 4,5,6 scale 7,8," + f(9.f + fl(k)) + ' ';
     }},
    {"Jamabars", XML_ELEMENT_JAMABAR, "jamabar list", 0x54,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().vec3(1, 2, 3.f + fl(k)).angles(4, 5, 6).u16(0xEEEE).vec3(7.f + fl(k), 8, 9);
         return "position 1,2," + f(3.f + fl(k)) + " rotation 4,5,6 scale " + f(7.f + fl(k)) + ",8,9 ";
     }},
    {"Bananas", XML_ELEMENT_BANANA, "banana list", 0x5C,
     [](StageBuilder& b, int k, std::uint32_t) {
         // 0x10001 reads as 65537 and needs the whole 32-bit word; either half alone would give 1.
         b.record().vec3(1.f + fl(k), 2, 3).u32(static_cast<std::uint32_t>(0x10001 + k));
         return "position " + f(1.f + fl(k)) + ",2,3 banana " + std::to_string(0x10001 + k) + ' ';
     }},
    {"Cones", XML_ELEMENT_CONE, "cone list", 0x64,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().vec3(1.f + fl(k), 2, 3).angles(4, 5, 6).pad(22);
         return "position " + f(1.f + fl(k)) + ",2,3 rotation 4,5,6 ";
     }},
    {"Spheres", XML_ELEMENT_SPHERE, "sphere list", 0x6C,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().vec3(1.f + fl(k), 2, 3).f32(99).pad(4);
         return "position " + f(1.f + fl(k)) + ",2,3 ";
     }},
    {"Cylinders", XML_ELEMENT_CYLINDER, "cylinder list", 0x74,
     [](StageBuilder& b, int k, std::uint32_t) {
         // The floats 99 and 98 lie between position and rotation and must not appear in the text,
         // so the steps have to pass over 8 bytes.
         b.record().vec3(1, 2, 3).f32(99).f32(98).angles(4, 5, static_cast<std::uint16_t>(6 + k)).pad(2);
         return "position 1,2,3 rotation 4,5," + std::to_string(6 + k) + ' ';
     }},
    {"FalloutVolumes", XML_ELEMENT_FALLOUT_VOLUME, "fallout volume list", 0x7C,
     [](StageBuilder& b, int k, std::uint32_t) {
         // Here scale comes before rotation, the reverse of bumpers and jamabars.
         b.record().vec3(1, 2, 3).vec3(7, 8.f + fl(k), 9).angles(4, 5, 6).pad(2);
         return "position 1,2,3 scale 7," + f(8.f + fl(k)) + ",9 rotation 4,5,6 ";
     }},
    {"ReflectiveModels", XML_ELEMENT_REFLECTIVE_MODEL, "reflective model list", 0x84,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().u32(static_cast<std::uint32_t>(0x1234 + k)).u32(0xEEEEEEEE);
         return "name@" + std::to_string(0x1234 + k) + ' ';
     }},
    {"LevelModels", XML_ELEMENT_LEVEL_MODEL, "level model list", 0x94,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().u32(static_cast<std::uint32_t>(0x4321 + k));
         return "model@" + std::to_string(0x4321 + k) + ' ';
     }},
    {"Switches", XML_ELEMENT_SWITCH, "switch list", 0xA8,
     [](StageBuilder& b, int k, std::uint32_t) {
         b.record().vec3(1, 2, 3).angles(4, 5, 6).u16(static_cast<std::uint16_t>(2 + k)).u16(77).pad(2);
         return "position 1,2,3 rotation 4,5,6 switch " + std::to_string(2 + k) + " group 77 ";
     }},
    {"Wormholes", XML_ELEMENT_WORMHOLE, "wormhole list", 0xC4,
     [](StageBuilder& b, int k, std::uint32_t at) {
         // The first word is filler that must be skipped, since the name is expected to be the
         // record's own offset. The destination 0x5678 reads as 22136.
         b.record().u32(0xEEEEEEEE).vec3(1.f + fl(k), 2, 3).angles(4, 5, 6).u16(0xEEEE).u32(0x5678);
         return "self@" + std::to_string(at) + " position " + f(1.f + fl(k)) + ",2,3 rotation 4,5,6 to@22136 ";
     }},
};

class ObjectLists : public ::testing::TestWithParam<StageFormat> {};

TEST_P(ObjectLists, ReadHandBuiltRecordsOfEveryKind) {
    StageBuilder b(GetParam(), 0x100);
    // The group's space is taken first and its list pairs are filled in later, once each list's
    // first record has an offset.
    const std::uint32_t group = b.reserve(layout::ITEM_GROUP_SIZE);
    std::vector<std::string> expected;
    for (const ListRow& row : LIST_ROWS) {
        b.align(4);
        const std::uint32_t first = b.size();
        std::string both = row.record(b, 0, first);
        // Taken before the second record is appended, because a wormhole's expected text contains
        // the offset where its record starts.
        const std::uint32_t second = b.size();
        both += "| " + row.record(b, 1, second);
        b.put_list(group + row.list_offset, 2, first);
        expected.push_back(both);
    }

    // Stops the test on a mismatch, as the loop below uses one index for the table, the rows and
    // the expected texts.
    ASSERT_EQ(ITEM_GROUP_LISTS.size(), std::size(LIST_ROWS));
    Diagnostics diag;
    diag.out = nullptr;
    StageStream in(b.bytes(), select_readers(GetParam()), "x", diag);
    for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
        const ObjectList& list = ITEM_GROUP_LISTS[i];
        const ListRow& row = LIST_ROWS[i];
        SCOPED_TRACE(row.name);
        // The rows stand in the order the config writes the lists.
        EXPECT_EQ(list.element, row.element);
        EXPECT_EQ(list.list_name, row.list_name);
        // Compares addresses: the look-up must return the table's own entry, not an equal copy.
        EXPECT_EQ(find_object_list(row.element), &list);
        in.seek(group + list.list_offset);
        std::string got;
        in.walk(in.list_ref(), list.record_size, list.list_name, [&](std::uint32_t k) {
            // Puts the separator only between records, as the expected text has it, so a wrong
            // record count changes the text as well.
            if (k > 0) got += "| ";
            got += read_through_steps(in, list);
        });
        EXPECT_EQ(got, expected[i]);
    }
    // An item group is a valid element but holds the lists rather than being one, so the look-up
    // gives null.
    EXPECT_EQ(find_object_list(XML_ELEMENT_ITEM_GROUP), nullptr);
}

// The same records and expected texts serve both byte orders; only the builder's format and the
// stream's readers change.
INSTANTIATE_TEST_SUITE_P(Config, ObjectLists, ::testing::Values(STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE),
                         test::order_name);

}  // namespace
}  // namespace pellor
