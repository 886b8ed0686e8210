// The names of the XML config: its elements and attributes, and the texts of
// the stage format's codes, each written once and readable in both
// directions (see config.h, which includes this).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellor {

// ---------------------------------------------------------------------------
// Element and attribute ids. An id past the last name is written "Invalid".

enum XmlElementId : std::uint32_t {
    XML_ELEMENT_PELLOR_STAGE = 0,
    XML_ELEMENT_MODEL_IMPORT = 1,
    XML_ELEMENT_START = 2,
    XML_ELEMENT_END = 3,
    XML_ELEMENT_NAME = 4,
    XML_ELEMENT_POSITION = 5,
    XML_ELEMENT_ROTATION = 6,
    XML_ELEMENT_SCALE = 7,
    XML_ELEMENT_BACKGROUND_MODEL = 8,
    XML_ELEMENT_FOG = 9,
    XML_ELEMENT_RED = 10,
    XML_ELEMENT_GREEN = 11,
    XML_ELEMENT_BLUE = 12,
    XML_ELEMENT_FALLOUT_PLANE = 13,
    XML_ELEMENT_ITEM_GROUP = 14,
    XML_ELEMENT_ROTATION_CENTER = 15,
    XML_ELEMENT_INITIAL_ROTATION = 16,
    XML_ELEMENT_ANIM_SEESAW_TYPE = 17,
    XML_ELEMENT_SEESAW_SENSITIVITY = 18,
    XML_ELEMENT_SEESAW_RESET_STIFFNESS = 19,
    XML_ELEMENT_SEESAW_ROTATION_BOUNDSS = 20,  // "seesawRotationBoundss", as stored configs spell it
    XML_ELEMENT_CONVEYOR_SPEED = 21,
    XML_ELEMENT_COLLISION_GRID = 22,
    XML_ELEMENT_STEP = 23,
    XML_ELEMENT_COUNT = 24,
    XML_ELEMENT_COLLISION = 25,
    XML_ELEMENT_OBJECT = 26,
    XML_ELEMENT_GOAL = 27,
    XML_ELEMENT_TYPE = 28,
    XML_ELEMENT_BUMPER = 29,
    XML_ELEMENT_JAMABAR = 30,
    XML_ELEMENT_BANANA = 31,
    XML_ELEMENT_CONE = 32,
    XML_ELEMENT_SPHERE = 33,
    XML_ELEMENT_CYLINDER = 34,
    XML_ELEMENT_FALLOUT_VOLUME = 35,
    XML_ELEMENT_LEVEL_MODEL = 36,
    XML_ELEMENT_REFLECTIVE_MODEL = 37,
    XML_ELEMENT_WORMHOLE = 38,
    XML_ELEMENT_SWITCH = 39,
    XML_ELEMENT_DESTINATION_NAME = 40,
    XML_ELEMENT_ANIM_LOOP_TIME = 41,
    XML_ELEMENT_ANIM_KEYFRAMES = 42,
    XML_ELEMENT_POS_X = 43,
    XML_ELEMENT_POS_Y = 44,
    XML_ELEMENT_POS_Z = 45,
    XML_ELEMENT_ROT_X = 46,
    XML_ELEMENT_ROT_Y = 47,
    XML_ELEMENT_ROT_Z = 48,
    XML_ELEMENT_KEYFRAME = 49,
    XML_ELEMENT_ANIM_GROUP_ID = 50,
    XML_ELEMENT_ANIM_INITIAL_STATE = 51,
    XML_ELEMENT_INVALID = 52,  // this and every id above it is named "Invalid"
};

enum XmlAttributeId : std::uint32_t {
    XML_ATTRIBUTE_VERSION = 0,
    XML_ATTRIBUTE_TYPE = 1,
    XML_ATTRIBUTE_X = 2,
    XML_ATTRIBUTE_Y = 3,
    XML_ATTRIBUTE_Z = 4,
    XML_ATTRIBUTE_TIME = 5,
    XML_ATTRIBUTE_VALUE = 6,
    XML_ATTRIBUTE_EASING = 7,
    XML_ATTRIBUTE_INVALID = 8,  // this and every id above it is named "Invalid"
};

inline constexpr std::string_view CONFIG_INVALID_NAME = "Invalid";

// The root's "version": what the tool writes, and reads.
inline constexpr const char* CONFIG_VERSION = "1.0.0";

// The names by id, for writers that lay them out in tables of their own.
inline constexpr std::array<std::string_view, XML_ELEMENT_INVALID> CONFIG_ELEMENT_NAMES{
    "pellorStage",       "modelImport",     "start",
    "end",               "name",            "position",
    "rotation",          "scale",           "backgroundModel",
    "fog",               "red",             "green",
    "blue",              "falloutPlane",    "itemGroup",
    "rotationCenter",    "initialRotation", "animSeesawType",
    "seesawSensitivity", "seesawResetStiffness",
    "seesawRotationBoundss",
    "conveyorSpeed",     "collisionGrid",   "step",
    "count",             "collision",       "object",
    "goal",              "type",            "bumper",
    "jamabar",           "banana",          "cone",
    "sphere",            "cylinder",        "falloutVolume",
    "levelModel",        "reflectiveModel", "wormhole",
    "switch",            "destinationName", "animLoopTime",
    "animKeyframes",     "posX",            "posY",
    "posZ",              "rotX",            "rotY",
    "rotZ",              "keyframe",        "animGroupId",
    "animInitialState",
};

inline constexpr std::array<std::string_view, XML_ATTRIBUTE_INVALID> CONFIG_ATTRIBUTE_NAMES{
    "version", "type", "x", "y", "z", "time", "value", "easing",
};

// "goal" for XML_ELEMENT_GOAL; "Invalid" for XML_ELEMENT_INVALID and above.
constexpr std::string_view config_element_name(XmlElementId id) {
    return id < CONFIG_ELEMENT_NAMES.size() ? CONFIG_ELEMENT_NAMES[id] : CONFIG_INVALID_NAME;
}

// "x" for XML_ATTRIBUTE_X (the name alone, no "="); "Invalid" for
// XML_ATTRIBUTE_INVALID and above.
constexpr std::string_view config_attribute_name(XmlAttributeId id) {
    return id < CONFIG_ATTRIBUTE_NAMES.size() ? CONFIG_ATTRIBUTE_NAMES[id] : CONFIG_INVALID_NAME;
}

// ---------------------------------------------------------------------------
// Codes of the stage format and their texts in the config. A code without a
// text is written as an empty element (or, for an easing, no attribute).

struct CodeText {
    std::uint32_t value;
    std::string_view text;
};

struct CodeTable {
    std::string_view name;            // what the code is, for messages: "goal type"
    std::span<const CodeText> codes;  // in value order
    std::uint32_t unnamed;            // the first value that has no text

    // The text of `value`; empty when the value has no text.
    constexpr std::optional<std::string_view> text(std::uint32_t value) const {
        for (const CodeText& code : codes) {
            if (code.value == value) return code.text;
        }
        return std::nullopt;
    }
    // The value of `text`; empty for a text that names no code (texts are
    // compared byte for byte).
    constexpr std::optional<std::uint32_t> value(std::string_view text) const {
        for (const CodeText& code : codes) {
            if (code.text == text) return code.value;
        }
        return std::nullopt;
    }
};

// The goal colour sits in the high byte of the 16-bit word; the low byte is 1
// for every goal. The legacy config and the preview tell the colours apart.
inline constexpr std::uint32_t GOAL_BLUE = 0x0001;
inline constexpr std::uint32_t GOAL_GREEN = 0x0101;
inline constexpr std::uint32_t GOAL_RED = 0x0201;
// The old format keeps the goal's letter in the high byte instead ('G', 'R');
// every other word there is a blue goal. The XML config has no old format.
inline constexpr std::uint32_t OLD_GOAL_GREEN = 0x4700;
inline constexpr std::uint32_t OLD_GOAL_RED = 0x5200;

// Banana records: the whole 32-bit word; the preview tells bunches apart.
inline constexpr std::uint32_t BANANA_SINGLE = 0;
inline constexpr std::uint32_t BANANA_BUNCH = 1;

namespace config_detail {
inline constexpr CodeText GOAL_TYPE_TEXTS[] = {{GOAL_BLUE, "blue"}, {GOAL_GREEN, "green"}, {GOAL_RED, "red"}};
inline constexpr CodeText BANANA_TYPE_TEXTS[] = {{BANANA_SINGLE, "SINGLE"}, {BANANA_BUNCH, "BUNCH"}};
inline constexpr CodeText SEESAW_TYPE_TEXTS[] = {
    {0, "LOOPING_ANIMATION"}, {1, "PLAY_ONCE_ANIMATION"}, {2, "SEESAW"}};
inline constexpr CodeText ANIM_STATE_TEXTS[] = {
    {0, "PLAY"}, {1, "PAUSE"}, {2, "PLAY_BACKWARDS"}, {3, "FAST_FORWARD"}};
inline constexpr CodeText FOG_TYPE_TEXTS[] = {{0, "GX_FOG_NONE"},   {2, "GX_FOG_LIN"},    {4, "GX_FOG_EXP"},
                                              {5, "GX_FOG_EXP2"},   {6, "GX_FOG_REVEXP"}, {7, "GX_FOG_REVEXP2"}};
inline constexpr CodeText EASING_TEXTS[] = {{0, "CONSTANT"}, {1, "LINEAR"}, {2, "EASED"}};

}  // namespace config_detail

// Goal records: a 16-bit word.
inline constexpr CodeTable GOAL_TYPES{"goal type", config_detail::GOAL_TYPE_TEXTS, 0};
// Banana records.
inline constexpr CodeTable BANANA_TYPES{"banana type", config_detail::BANANA_TYPE_TEXTS, 2};
// Item groups: a 16-bit word.
inline constexpr CodeTable SEESAW_TYPES{"seesaw type", config_detail::SEESAW_TYPE_TEXTS, 3};
// Switch types and an item group's initial animation state: 16 bits.
inline constexpr CodeTable ANIM_STATES{"animation state", config_detail::ANIM_STATE_TEXTS, 4};
// The fog record: one byte.
inline constexpr CodeTable FOG_TYPES{"fog type", config_detail::FOG_TYPE_TEXTS, 1};
// Keyframes: a 32-bit word, written as the "easing" attribute.
inline constexpr CodeTable EASINGS{"easing", config_detail::EASING_TEXTS, 3};

}  // namespace pellor
