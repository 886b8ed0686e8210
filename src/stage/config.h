// The vocabulary of the XML config, each fact written once and readable in
// both directions: the names of its elements and attributes, the texts of
// the stage format's codes, and the object lists of an item group with the
// fields of their records. The extraction reads these tables to write a
// config, and a config reader reads the same tables to parse one.
//
//   config_element_name(XML_ELEMENT_GOAL)     "goal"
//   GOAL_TYPES.text(0x0101)                   "green"
//   GOAL_TYPES.value("green")                 0x0101
//   GOAL_TYPES.text(0x0002)                   no text: the code is not listed
//   for (const ObjectList& list : ITEM_GROUP_LISTS) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "stage/config_names.h"
#include "stage/layout.h"

namespace pellor {

// ---------------------------------------------------------------------------
// The object lists of an item group. Each record is a sequence of fields in
// file order; each field but SKIP is one child element of the record's.

enum class Field : std::uint8_t {
    POSITION,              // 3 x f32, "position"
    ROTATION,              // 3 x u16 angle, "rotation" in degrees
    SCALE,                 // 3 x f32, "scale"
    SKIP,                  // `bytes` not used
    GOAL_TYPE,             // u16, "type" (GOAL_TYPES)
    BANANA_TYPE,           // u32, "type" (BANANA_TYPES)
    SWITCH_TYPE,           // u16, "type" (ANIM_STATES)
    ANIM_GROUP_ID,         // u16, "animGroupId"
    NAME,                  // u32 offset of a name, the element's own text
    LEVEL_MODEL_NAME,      // u32 offset of a level model, whose header holds the name
    WORMHOLE_NAME,         // nothing read: the record's own offset, "name"
    WORMHOLE_DESTINATION,  // u32 offset of the destination record, "destinationName"
};

struct Step {
    Field field;
    std::uint8_t bytes = 0;  // for SKIP
};

// What a field's value is, for every direction that handles one.
enum class FieldKind : std::uint8_t {
    FLOAT3,            // three floats
    ANGLE3,            // three angle words, in degrees
    NONE,              // bytes not used
    CODE,              // a code word of `codes`
    UINT16,            // a number word, "%u"
    NAME,              // the offset of a name, the record element's own text
    LEVEL_MODEL_NAME,  // the offset of a level-model entry (see follow_level_model)
    WORMHOLE_NAME,     // the record's own offset as a wormhole id
    WORMHOLE_ID,       // the offset of a wormhole record as a wormhole id
};

// One row per field: everything the readers, the writer and the layout know
// of it.
struct FieldTraits {
    std::uint8_t bytes;         // in the record (SKIP: the step's)
    std::uint8_t word_bytes;    // of a CODE or UINT16 word: 2 or 4
    std::uint8_t values;        // in the builder's model: 3 for a vector, 0 for SKIP, else 1
    FieldKind kind;
    XmlElementId element;       // its child element; XML_ELEMENT_INVALID for none (SKIP, names)
    const CodeTable* codes;     // for CODE
    float missing;              // a FLOAT3 component the config does not give
};

inline constexpr std::array<FieldTraits, 12> FIELD_TRAITS{{
    {layout::VEC3_SIZE, 0, 3, FieldKind::FLOAT3, XML_ELEMENT_POSITION, nullptr, 0},  // POSITION
    {layout::ANGLES_SIZE, 0, 3, FieldKind::ANGLE3, XML_ELEMENT_ROTATION, nullptr, 0},  // ROTATION
    {layout::VEC3_SIZE, 0, 3, FieldKind::FLOAT3, XML_ELEMENT_SCALE, nullptr, 1},  // SCALE
    {0, 0, 0, FieldKind::NONE, XML_ELEMENT_INVALID, nullptr, 0},  // SKIP
    {2, 2, 1, FieldKind::CODE, XML_ELEMENT_TYPE, &GOAL_TYPES, 0},  // GOAL_TYPE
    {4, 4, 1, FieldKind::CODE, XML_ELEMENT_TYPE, &BANANA_TYPES, 0},  // BANANA_TYPE
    {2, 2, 1, FieldKind::CODE, XML_ELEMENT_TYPE, &ANIM_STATES, 0},  // SWITCH_TYPE
    {2, 2, 1, FieldKind::UINT16, XML_ELEMENT_ANIM_GROUP_ID, nullptr, 0},  // ANIM_GROUP_ID
    {4, 4, 1, FieldKind::NAME, XML_ELEMENT_INVALID, nullptr, 0},  // NAME
    {4, 4, 1, FieldKind::LEVEL_MODEL_NAME, XML_ELEMENT_INVALID, nullptr, 0},  // LEVEL_MODEL_NAME
    {0, 0, 1, FieldKind::WORMHOLE_NAME, XML_ELEMENT_NAME, nullptr, 0},  // WORMHOLE_NAME
    {4, 4, 1, FieldKind::WORMHOLE_ID, XML_ELEMENT_DESTINATION_NAME, nullptr, 0},  // WORMHOLE_DESTINATION
}};

constexpr const FieldTraits& field_traits(Field field) { return FIELD_TRAITS[static_cast<std::size_t>(field)]; }

// The bytes the field takes in its record (WORMHOLE_NAME takes none).
constexpr std::uint32_t step_size(const Step& step) {
    return step.field == Field::SKIP ? step.bytes : field_traits(step.field).bytes;
}

// The offset of the `nth` step of `field` in a record of `steps` (the first
// by default); for the static checks of the layout's offsets.
template <std::size_t N>
constexpr std::uint32_t step_offset(const Step (&steps)[N], Field field, int nth = 0) {
    std::uint32_t at = 0;
    for (const Step& step : steps) {
        if (step.field == field && nth-- == 0) return at;
        at += step_size(step);
    }
    return 0xFFFFFFFF;
}

struct ObjectList {
    std::uint32_t list_offset;   // of its count/offset pair in the item-group record
    std::uint32_t record_size;   // the distance from one record to the next
    XmlElementId element;        // one per record
    std::string_view list_name;  // "goal list", as the warning for a cut list names it
    std::span<const Step> steps;
};

namespace config_detail {
using enum Field;
inline constexpr Step GOAL_STEPS[] = {{POSITION}, {ROTATION}, {GOAL_TYPE}};
inline constexpr Step BUMPER_STEPS[] = {{POSITION}, {ROTATION}, {SKIP, 2}, {SCALE}};
inline constexpr Step BANANA_STEPS[] = {{POSITION}, {BANANA_TYPE}};
inline constexpr Step CONE_STEPS[] = {{POSITION}, {ROTATION}};
inline constexpr Step SPHERE_STEPS[] = {{POSITION}};
inline constexpr Step CYLINDER_STEPS[] = {{POSITION}, {SKIP, 8}, {ROTATION}};
// Scale comes before rotation here, in the file and in the config.
inline constexpr Step FALLOUT_VOLUME_STEPS[] = {{POSITION}, {SCALE}, {ROTATION}};
inline constexpr Step REFLECTIVE_MODEL_STEPS[] = {{NAME}};
inline constexpr Step LEVEL_MODEL_STEPS[] = {{LEVEL_MODEL_NAME}};
inline constexpr Step SWITCH_STEPS[] = {{POSITION}, {ROTATION}, {SWITCH_TYPE}, {ANIM_GROUP_ID}};
// The first word is not used: the record's own offset names it.
inline constexpr Step WORMHOLE_STEPS[] = {{WORMHOLE_NAME}, {SKIP, 4}, {POSITION},
                                          {ROTATION},      {SKIP, 2}, {WORMHOLE_DESTINATION}};

// The offsets the readers of other folders use, as the steps give them.
static_assert(step_offset(GOAL_STEPS, POSITION) == layout::object::POSITION);
static_assert(step_offset(GOAL_STEPS, ROTATION) == layout::object::ROTATION);
static_assert(step_offset(GOAL_STEPS, GOAL_TYPE) == layout::object::GOAL_TYPE);
static_assert(step_offset(BUMPER_STEPS, SCALE) == layout::object::BUMPER_SCALE);
static_assert(step_offset(BANANA_STEPS, BANANA_TYPE) == layout::object::BANANA_TYPE);
static_assert(step_offset(CYLINDER_STEPS, ROTATION) == layout::object::CYLINDER_ROTATION);
static_assert(step_offset(CYLINDER_STEPS, SKIP) == layout::object::CYLINDER_RADIUS);
static_assert(step_offset(FALLOUT_VOLUME_STEPS, SCALE) == layout::object::FALLOUT_VOLUME_SCALE);
static_assert(step_offset(FALLOUT_VOLUME_STEPS, ROTATION) == layout::object::FALLOUT_VOLUME_ROTATION);
static_assert(step_offset(SWITCH_STEPS, SWITCH_TYPE) == layout::object::SWITCH_TYPE);
static_assert(step_offset(SWITCH_STEPS, ANIM_GROUP_ID) == layout::object::SWITCH_ANIM_GROUP_ID);
static_assert(step_offset(WORMHOLE_STEPS, POSITION) == layout::wormhole::POSITION);
static_assert(step_offset(WORMHOLE_STEPS, ROTATION) == layout::wormhole::ROTATION);
static_assert(step_offset(WORMHOLE_STEPS, WORMHOLE_DESTINATION) == layout::wormhole::DESTINATION);
}  // namespace config_detail

// The twelve lists in the order the config writes them. The item group's own
// fields stand between some of them there: its animGroupId before the
// switches, its seesaw values before the wormholes.
inline constexpr std::array<ObjectList, 12> ITEM_GROUP_LISTS{{
    {layout::item_group::GOALS, layout::GOAL_SIZE, XML_ELEMENT_GOAL, "goal list", config_detail::GOAL_STEPS},
    {layout::item_group::BUMPERS, layout::BUMPER_SIZE, XML_ELEMENT_BUMPER, "bumper list", config_detail::BUMPER_STEPS},
    {layout::item_group::JAMABARS, layout::JAMABAR_SIZE, XML_ELEMENT_JAMABAR, "jamabar list",
     config_detail::BUMPER_STEPS},
    {layout::item_group::BANANAS, layout::BANANA_SIZE, XML_ELEMENT_BANANA, "banana list", config_detail::BANANA_STEPS},
    {layout::item_group::CONES, layout::CONE_SIZE, XML_ELEMENT_CONE, "cone list", config_detail::CONE_STEPS},
    {layout::item_group::SPHERES, layout::SPHERE_SIZE, XML_ELEMENT_SPHERE, "sphere list", config_detail::SPHERE_STEPS},
    {layout::item_group::CYLINDERS, layout::CYLINDER_SIZE, XML_ELEMENT_CYLINDER, "cylinder list",
     config_detail::CYLINDER_STEPS},
    {layout::item_group::FALLOUT_VOLUMES, layout::FALLOUT_VOLUME_SIZE, XML_ELEMENT_FALLOUT_VOLUME,
     "fallout volume list", config_detail::FALLOUT_VOLUME_STEPS},
    {layout::item_group::REFLECTIVE_MODELS, layout::REFLECTIVE_MODEL_SIZE, XML_ELEMENT_REFLECTIVE_MODEL,
     "reflective model list", config_detail::REFLECTIVE_MODEL_STEPS},
    {layout::item_group::LEVEL_MODELS, layout::LEVEL_MODEL_SIZE, XML_ELEMENT_LEVEL_MODEL, "level model list",
     config_detail::LEVEL_MODEL_STEPS},
    {layout::item_group::SWITCHES, layout::SWITCH_SIZE, XML_ELEMENT_SWITCH, "switch list", config_detail::SWITCH_STEPS},
    {layout::item_group::WORMHOLES, layout::WORMHOLE_SIZE, XML_ELEMENT_WORMHOLE, "wormhole list",
     config_detail::WORMHOLE_STEPS},
}};

// The other lists the config is read from, as the warning for a cut list
// names them.
inline constexpr std::string_view ITEM_GROUP_LIST_NAME = "item group list";
inline constexpr std::string_view START_POSITION_LIST_NAME = "start position list";

// A start position: its position and rotation (then 2 bytes not used).
inline constexpr Step START_POSITION_STEPS[] = {{Field::POSITION}, {Field::ROTATION}};

// The channel lists of an animation header in file order, and the element
// each is in the config: an item group's or a background model's six, the
// fog's five (whose values have the same elements).
inline constexpr std::array<XmlElementId, layout::TRANSFORM_CHANNEL_COUNT> TRANSFORM_CHANNELS{
    XML_ELEMENT_ROT_X, XML_ELEMENT_ROT_Y, XML_ELEMENT_ROT_Z, XML_ELEMENT_POS_X, XML_ELEMENT_POS_Y, XML_ELEMENT_POS_Z};
inline constexpr std::array<XmlElementId, layout::FOG_CHANNEL_COUNT> FOG_CHANNELS{
    XML_ELEMENT_START, XML_ELEMENT_END, XML_ELEMENT_RED, XML_ELEMENT_GREEN, XML_ELEMENT_BLUE};
inline constexpr std::string_view BACKGROUND_MODEL_LIST_NAME = "background model list";
inline constexpr std::string_view KEYFRAME_CHANNEL_LIST_NAME = "keyframe channel";

// Wormholes are named by small numbers: the id of a file offset is the order
// in which it was first seen, counting both wormhole records and their
// destinations, over every item group of one stage file, in the order the
// config lists them. The extraction hands them out; the builder reads a base
// with the same numbers.
inline constexpr std::uint32_t WORMHOLE_ID_CAPACITY = 256;

struct WormholeIdTable {
    // The offsets by id.
    std::array<std::uint32_t, WORMHOLE_ID_CAPACITY> entries{};
    std::uint32_t used = 0;
    // The ids by offset, hashed with open addressing: each slot holds an id
    // plus one, or 0. Twice as many slots as ids keep the probes few even on
    // a stage that fills the table, where a scan of the entries cost every
    // new offset 256 comparisons.
    std::array<std::uint16_t, 2 * WORMHOLE_ID_CAPACITY> slots{};
};

// The id of `offset`, storing it when it is new; -1 for a new offset once the
// table is full (the table then stays as it is).
inline std::int32_t lookup_wormhole_id(WormholeIdTable& table, std::uint32_t offset) {
    constexpr std::uint32_t SLOT_BITS = 9;
    static_assert(std::size(WormholeIdTable{}.slots) == std::uint32_t{1} << SLOT_BITS);
    constexpr std::uint32_t LAST_SLOT = (std::uint32_t{1} << SLOT_BITS) - 1;
    // Multiplicative hashing: the top bits of the product, which spread the
    // evenly spaced offsets of a record list over the slots.
    std::uint32_t slot = (offset * 0x9E3779B1u) >> (32 - SLOT_BITS);
    // At least half the slots are empty, so the probe ends.
    for (; table.slots[slot] != 0; slot = (slot + 1) & LAST_SLOT) {
        const std::uint32_t id = table.slots[slot] - 1u;
        if (table.entries[id] == offset) return static_cast<std::int32_t>(id);
    }
    if (table.used == WORMHOLE_ID_CAPACITY) return -1;
    table.entries[table.used] = offset;
    table.slots[slot] = static_cast<std::uint16_t>(table.used + 1);
    return static_cast<std::int32_t>(table.used++);
}

// ---------------------------------------------------------------------------
// The records that are not lists, one mapping each: every field stated once,
// with its element, its attribute, its offset in the record, the kind of its
// value, its code table and its bits when the config does not give it. The
// XML writer, the config reader, the base reader and the layout each walk the
// same mapping, in its order (the order of the attributes in the config).

enum class MappedKind : std::uint8_t {
    FLOAT,   // a float, "%f"
    COUNT,   // an unsigned word, "%f" of its value
    CODE32,  // a code word of `codes`, the attribute written only for a code with a text
    CODE8,   // a code byte of `codes` in either byte order (0xFF past the end of the file)
    ANGLE,   // an angle word, in degrees
    RAW_ANGLE,  // an angle word as the number it is
    NAME,    // the offset of a name, the element's text (its element written always)
    UINT16,  // a number word, "%u"
    CODE16,  // a code word of `codes`
    CODE_LOW16,  // a code in the low half of a word, whose high half stays as it was
};

struct MappedField {
    XmlElementId element;
    XmlAttributeId attribute;  // XML_ATTRIBUTE_INVALID: the element's text, the element written always
    std::uint32_t offset;  // in the record
    MappedKind kind;
    const CodeTable* codes;
    std::uint32_t missing;  // the bits of a field the config does not give
};

// An item group's collision grid (offsets in the grid, which starts at
// layout::item_group::COLLISION_GRID); its triangle and cell offsets are the
// collision layout's.
inline constexpr std::array<MappedField, 6> COLLISION_GRID_FIELDS{{
    {XML_ELEMENT_START, XML_ATTRIBUTE_X, layout::collision_grid::START_X, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_START, XML_ATTRIBUTE_Z, layout::collision_grid::START_Z, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_STEP, XML_ATTRIBUTE_X, layout::collision_grid::STEP_X, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_STEP, XML_ATTRIBUTE_Z, layout::collision_grid::STEP_Z, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_COUNT, XML_ATTRIBUTE_X, layout::collision_grid::COUNT_X, MappedKind::COUNT, nullptr, 0},
    {XML_ELEMENT_COUNT, XML_ATTRIBUTE_Z, layout::collision_grid::COUNT_Z, MappedKind::COUNT, nullptr, 0},
}};

// The fallout plane: one element, the height its attribute.
inline constexpr std::array<MappedField, 1> FALLOUT_PLANE_FIELDS{{
    {XML_ELEMENT_FALLOUT_PLANE, XML_ATTRIBUTE_Y, layout::fallout_plane::HEIGHT, MappedKind::FLOAT, nullptr, 0},
}};

// A keyframe: one element, its three attributes.
inline constexpr std::array<MappedField, 3> KEYFRAME_FIELDS{{
    {XML_ELEMENT_KEYFRAME, XML_ATTRIBUTE_TIME, layout::keyframe::TIME, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_KEYFRAME, XML_ATTRIBUTE_VALUE, layout::keyframe::VALUE, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_KEYFRAME, XML_ATTRIBUTE_EASING, layout::keyframe::EASING, MappedKind::CODE32, &EASINGS,
     EASINGS.unnamed},
}};

// The fog: its type, then its five values, each an element of its own (the
// elements of the fog's keyframe channels, FOG_CHANNELS).
inline constexpr std::array<MappedField, 1 + layout::FOG_CHANNEL_COUNT> FOG_FIELDS{{
    {XML_ELEMENT_TYPE, XML_ATTRIBUTE_INVALID, layout::fog::TYPE, MappedKind::CODE8, &FOG_TYPES, 0},
    {XML_ELEMENT_START, XML_ATTRIBUTE_INVALID, layout::fog::VALUES + 0, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_END, XML_ATTRIBUTE_INVALID, layout::fog::VALUES + 4, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_RED, XML_ATTRIBUTE_INVALID, layout::fog::VALUES + 8, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_GREEN, XML_ATTRIBUTE_INVALID, layout::fog::VALUES + 12, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_BLUE, XML_ATTRIBUTE_INVALID, layout::fog::VALUES + 16, MappedKind::FLOAT, nullptr, 0},
}};

// A background model's name and placement; its animation (loop time and
// channels) is the header its last word locates.
inline constexpr std::uint32_t ONE_BITS = 0x3F800000;  // the bits of 1.0f
inline constexpr std::array<MappedField, 10> BACKGROUND_MODEL_FIELDS{{
    {XML_ELEMENT_NAME, XML_ATTRIBUTE_INVALID, layout::background_model::NAME, MappedKind::NAME, nullptr, 0},
    {XML_ELEMENT_POSITION, XML_ATTRIBUTE_X, layout::background_model::POSITION + 0, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_POSITION, XML_ATTRIBUTE_Y, layout::background_model::POSITION + 4, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_POSITION, XML_ATTRIBUTE_Z, layout::background_model::POSITION + 8, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_ROTATION, XML_ATTRIBUTE_X, layout::background_model::ROTATION + 0, MappedKind::ANGLE, nullptr, 0},
    {XML_ELEMENT_ROTATION, XML_ATTRIBUTE_Y, layout::background_model::ROTATION + 2, MappedKind::ANGLE, nullptr, 0},
    {XML_ELEMENT_ROTATION, XML_ATTRIBUTE_Z, layout::background_model::ROTATION + 4, MappedKind::ANGLE, nullptr, 0},
    {XML_ELEMENT_SCALE, XML_ATTRIBUTE_X, layout::background_model::SCALE + 0, MappedKind::FLOAT, nullptr, ONE_BITS},
    {XML_ELEMENT_SCALE, XML_ATTRIBUTE_Y, layout::background_model::SCALE + 4, MappedKind::FLOAT, nullptr, ONE_BITS},
    {XML_ELEMENT_SCALE, XML_ATTRIBUTE_Z, layout::background_model::SCALE + 8, MappedKind::FLOAT, nullptr, ONE_BITS},
}};

// An item group's own values, in the config's order. The writer writes them
// in runs between its animation, collision grid and lists (ITEM_GROUP_RUNS).
namespace config_detail {
namespace item = layout::item_group;
inline constexpr std::array<MappedField, 16> ITEM_GROUP_FIELDS{{
    {XML_ELEMENT_ROTATION_CENTER, XML_ATTRIBUTE_X, item::ROTATION_CENTER + 0, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_ROTATION_CENTER, XML_ATTRIBUTE_Y, item::ROTATION_CENTER + 4, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_ROTATION_CENTER, XML_ATTRIBUTE_Z, item::ROTATION_CENTER + 8, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_INITIAL_ROTATION, XML_ATTRIBUTE_X, item::INITIAL_ROTATION + 0, MappedKind::RAW_ANGLE, nullptr, 0},
    {XML_ELEMENT_INITIAL_ROTATION, XML_ATTRIBUTE_Y, item::INITIAL_ROTATION + 2, MappedKind::RAW_ANGLE, nullptr, 0},
    {XML_ELEMENT_INITIAL_ROTATION, XML_ATTRIBUTE_Z, item::INITIAL_ROTATION + 4, MappedKind::RAW_ANGLE, nullptr, 0},
    {XML_ELEMENT_ANIM_SEESAW_TYPE, XML_ATTRIBUTE_INVALID, item::SEESAW_TYPE, MappedKind::CODE16, &SEESAW_TYPES, 0},
    // Here the animation.
    {XML_ELEMENT_CONVEYOR_SPEED, XML_ATTRIBUTE_X, item::CONVEYOR_SPEED + 0, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_CONVEYOR_SPEED, XML_ATTRIBUTE_Y, item::CONVEYOR_SPEED + 4, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_CONVEYOR_SPEED, XML_ATTRIBUTE_Z, item::CONVEYOR_SPEED + 8, MappedKind::FLOAT, nullptr, 0},
    // Here the collision grid and the lists up to the level models.
    {XML_ELEMENT_ANIM_GROUP_ID, XML_ATTRIBUTE_INVALID, item::ANIM_GROUP_ID, MappedKind::UINT16, nullptr, 0},
    // Here the switches.
    {XML_ELEMENT_SEESAW_SENSITIVITY, XML_ATTRIBUTE_INVALID, item::SEESAW_SENSITIVITY, MappedKind::FLOAT, nullptr, 0},
    {XML_ELEMENT_SEESAW_RESET_STIFFNESS, XML_ATTRIBUTE_INVALID, item::SEESAW_RESET_STIFFNESS, MappedKind::FLOAT, nullptr,
     0},
    {XML_ELEMENT_SEESAW_ROTATION_BOUNDSS, XML_ATTRIBUTE_INVALID, item::SEESAW_ROTATION_BOUNDS, MappedKind::FLOAT, nullptr,
     0},
    // Here the wormholes.
    {XML_ELEMENT_ANIM_INITIAL_STATE, XML_ATTRIBUTE_INVALID, item::ANIM_INITIAL_STATE, MappedKind::CODE_LOW16,
     &ANIM_STATES, 0},
    {XML_ELEMENT_ANIM_LOOP_TIME, XML_ATTRIBUTE_INVALID, item::ANIM_LOOP_TIME, MappedKind::FLOAT, nullptr, 0},
}};
}  // namespace config_detail
using config_detail::ITEM_GROUP_FIELDS;

// The runs of ITEM_GROUP_FIELDS the writer writes between the other parts
// of an item group: before the animation, before the collision grid, before
// the switches, before the wormholes, after the wormholes.
struct MappedRun {
    std::size_t first;
    std::size_t count;
};
inline constexpr std::array<MappedRun, 5> ITEM_GROUP_RUNS{{{0, 7}, {7, 3}, {10, 1}, {11, 3}, {14, 2}}};

// The index in `fields` of the field at `offset`.
template <std::size_t N>
constexpr std::size_t mapped_index(const std::array<MappedField, N>& fields, std::uint32_t offset) {
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].offset == offset) return i;
    }
    return N;
}

// The list whose records are `element`s; null for an element that is no
// object list's.
constexpr const ObjectList* find_object_list(XmlElementId element) {
    for (const ObjectList& list : ITEM_GROUP_LISTS) {
        if (list.element == element) return &list;
    }
    return nullptr;
}

}  // namespace pellor
