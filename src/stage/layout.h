// The layout of both stage formats: every header offset, record size and
// field offset that the readers use, named once. The readers, the stage
// builder, the examples, the tests and the benchmarks all take them from here.
//
// Offsets of header words are from the start of the file; field offsets are
// from the start of their record. A list is a 32-bit count followed by a
// 32-bit offset. Words are big-endian in the old format and in the new
// big-endian format, little-endian in the new little-endian format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellor::layout {

// Bytes 4 to 7 of every stage file: the word that tells the formats apart.
inline constexpr std::uint32_t FORMAT_MARKER = 0x04;
// A count and an offset.
inline constexpr std::uint32_t LIST_SIZE = 8;
// The animation headers of item groups, background models and animated
// objects hold six keyframe lists (rotation x, y, z, then position x, y, z);
// the fog animation holds five (start, end, red, green, blue).
inline constexpr std::uint32_t TRANSFORM_CHANNEL_COUNT = 6;
inline constexpr std::uint32_t FOG_CHANNEL_COUNT = 5;

// ---------------------------------------------------------------------------
// The new-format header.
namespace header {
inline constexpr std::uint32_t ITEM_GROUPS = 0x08;      // list of item groups
inline constexpr std::uint32_t START_POSITIONS = 0x10;  // offset; the records run up to the fallout plane
inline constexpr std::uint32_t FALLOUT_PLANE = 0x14;    // offset of one float, the plane's height
inline constexpr std::uint32_t GOALS = 0x18;            // lists of every object of the stage,
inline constexpr std::uint32_t BUMPERS = 0x20;          // as the legacy config reads them
inline constexpr std::uint32_t JAMABARS = 0x28;
inline constexpr std::uint32_t BANANAS = 0x30;
inline constexpr std::uint32_t BACKGROUND_MODELS = 0x58;  // list
inline constexpr std::uint32_t FOG_ANIMATION = 0xB0;      // offset of a fog animation header
inline constexpr std::uint32_t FOG = 0xBC;                // offset of the fog record
// The words the readers know end with the fog's offset: the header a stage
// built from a config alone has.
inline constexpr std::uint32_t SIZE = FOG + 4;
}  // namespace header

// The old-format header: the animated-object list stands where the new
// format has its item groups, and 8 more bytes follow the goal list, so the
// later lists sit 8 bytes further on and the background list at 0x68.
namespace old_header {
inline constexpr std::uint32_t ANIMATED_OBJECTS = 0x08;  // list
inline constexpr std::uint32_t START_POSITIONS = 0x10;
inline constexpr std::uint32_t FALLOUT_PLANE = 0x14;
inline constexpr std::uint32_t GOALS = 0x18;
inline constexpr std::uint32_t BUMPERS = 0x28;
inline constexpr std::uint32_t JAMABARS = 0x30;
inline constexpr std::uint32_t BANANAS = 0x38;
inline constexpr std::uint32_t BACKGROUND_MODELS = 0x68;
}  // namespace old_header

// ---------------------------------------------------------------------------
// Record sizes: the distance from one record of a list to the next. Both
// formats share the records they both have.
inline constexpr std::uint32_t START_SIZE = 20;
// The fallout plane: one float, the height below which the ball is out.
namespace fallout_plane {
inline constexpr std::uint32_t HEIGHT = 0x00;
}  // namespace fallout_plane
inline constexpr std::uint32_t FALLOUT_PLANE_SIZE = 4;
// A name is a zero-terminated run of bytes elsewhere in the file, read up to
// this many bytes.
inline constexpr std::size_t NAME_MAX_BYTES = 255;
inline constexpr std::uint32_t GOAL_SIZE = 20;
inline constexpr std::uint32_t BUMPER_SIZE = 32;
inline constexpr std::uint32_t JAMABAR_SIZE = 32;
inline constexpr std::uint32_t BANANA_SIZE = 16;
// Cones are 40 bytes apart (position, rotation, 22 bytes not used): every
// record of the format keeps its floats on 4-byte boundaries; 38 would not.
inline constexpr std::uint32_t CONE_SIZE = 40;
inline constexpr std::uint32_t SPHERE_SIZE = 20;
inline constexpr std::uint32_t CYLINDER_SIZE = 28;
inline constexpr std::uint32_t FALLOUT_VOLUME_SIZE = 32;
inline constexpr std::uint32_t REFLECTIVE_MODEL_SIZE = 8;
inline constexpr std::uint32_t LEVEL_MODEL_SIZE = 4;
inline constexpr std::uint32_t SWITCH_SIZE = 24;
inline constexpr std::uint32_t WORMHOLE_SIZE = 28;
inline constexpr std::uint32_t BACKGROUND_MODEL_SIZE = 56;
inline constexpr std::uint32_t KEYFRAME_SIZE = 20;
inline constexpr std::uint32_t ITEM_GROUP_SIZE = 1180;
inline constexpr std::uint32_t ANIMATED_OBJECT_SIZE = 196;
inline constexpr std::uint32_t COLLISION_TRIANGLE_SIZE = 64;
inline constexpr std::uint32_t COLLISION_CELL_SIZE = 4;
// The animation headers of item groups (six channel lists) and of the fog
// (five), as far as the readers read them: the sizes a built stage gives them.
inline constexpr std::uint32_t ANIMATION_HEADER_SIZE = TRANSFORM_CHANNEL_COUNT * LIST_SIZE;
inline constexpr std::uint32_t FOG_ANIMATION_HEADER_SIZE = FOG_CHANNEL_COUNT * LIST_SIZE;

// ---------------------------------------------------------------------------
// Field offsets.

// The parts of a placed object: three floats, three angle words.
inline constexpr std::uint32_t VEC3_SIZE = 12;
inline constexpr std::uint32_t ANGLES_SIZE = 6;

// Item group (new format).
namespace item_group {
inline constexpr std::uint32_t ROTATION_CENTER = 0x00;   // 3 x f32
inline constexpr std::uint32_t INITIAL_ROTATION = 0x0C;  // 3 x u16 angle
inline constexpr std::uint32_t SEESAW_TYPE = 0x12;       // u16
inline constexpr std::uint32_t ANIMATION = 0x14;         // offset of an animation header (six lists)
inline constexpr std::uint32_t CONVEYOR_SPEED = 0x18;    // 3 x f32
inline constexpr std::uint32_t COLLISION_GRID = 0x24;    // the grid, fields below
inline constexpr std::uint32_t GOALS = 0x44;             // lists from here to 0x8B
inline constexpr std::uint32_t BUMPERS = 0x4C;
inline constexpr std::uint32_t JAMABARS = 0x54;
inline constexpr std::uint32_t BANANAS = 0x5C;
inline constexpr std::uint32_t CONES = 0x64;
inline constexpr std::uint32_t SPHERES = 0x6C;
inline constexpr std::uint32_t CYLINDERS = 0x74;
inline constexpr std::uint32_t FALLOUT_VOLUMES = 0x7C;
inline constexpr std::uint32_t REFLECTIVE_MODELS = 0x84;
inline constexpr std::uint32_t LEVEL_MODELS = 0x94;  // 0x8C to 0x93 is not used
inline constexpr std::uint32_t ANIM_GROUP_ID = 0xA4;  // u16, then 2 bytes not used
inline constexpr std::uint32_t SWITCHES = 0xA8;
inline constexpr std::uint32_t SEESAW_SENSITIVITY = 0xB8;  // f32; 0xB0 to 0xB7 is not used
inline constexpr std::uint32_t SEESAW_RESET_STIFFNESS = 0xBC;
inline constexpr std::uint32_t SEESAW_ROTATION_BOUNDS = 0xC0;
inline constexpr std::uint32_t WORMHOLES = 0xC4;
// A 32-bit word of which only the low half holds the state.
inline constexpr std::uint32_t ANIM_INITIAL_STATE = 0xCC;
inline constexpr std::uint32_t ANIM_LOOP_TIME = 0xD4;  // f32; from 0xD8 on nothing is used
}  // namespace item_group

// The collision grid inside an item group.
namespace collision_grid {
inline constexpr std::uint32_t TRIANGLES = 0x00;  // offset of the triangle records
inline constexpr std::uint32_t CELLS = 0x04;      // offset of the cell table
inline constexpr std::uint32_t START_X = 0x08;    // f32 each, then the counts as u32
inline constexpr std::uint32_t START_Z = 0x0C;
inline constexpr std::uint32_t STEP_X = 0x10;
inline constexpr std::uint32_t STEP_Z = 0x14;
inline constexpr std::uint32_t COUNT_X = 0x18;
inline constexpr std::uint32_t COUNT_Z = 0x1C;
}  // namespace collision_grid

// A collision cell is the offset of a list of 16-bit triangle indices ended
// by this word (0 for a cell without triangles).
inline constexpr std::uint16_t TRIANGLE_LIST_END = 0xFFFF;

// Collision triangle: the first vertex, the face normal, the rotation of the
// triangle's plane, then the other two vertices as offsets in that plane.
namespace collision_triangle {
inline constexpr std::uint32_t VERTEX1 = 0x00;         // 3 x f32
inline constexpr std::uint32_t NORMAL = 0x0C;          // 3 x f32
inline constexpr std::uint32_t ROTATION = 0x18;        // 3 x u16 angle, then 2 bytes not used
inline constexpr std::uint32_t VERTEX2_OFFSET = 0x20;  // 2 x f32
inline constexpr std::uint32_t VERTEX3_OFFSET = 0x28;  // 2 x f32; from 0x30 on nothing is used
}  // namespace collision_triangle

// Keyframe: easing code, time, value; the last 8 bytes are not used.
namespace keyframe {
inline constexpr std::uint32_t EASING = 0x00;
inline constexpr std::uint32_t TIME = 0x04;
inline constexpr std::uint32_t VALUE = 0x08;
}  // namespace keyframe

// Background model: a word not used, the name's offset, a word not used,
// position, rotation (and 2 bytes not used), scale, the animation's offset.
namespace background_model {
inline constexpr std::uint32_t NAME = 0x04;
inline constexpr std::uint32_t POSITION = 0x0C;
inline constexpr std::uint32_t ROTATION = 0x18;
inline constexpr std::uint32_t SCALE = 0x20;
inline constexpr std::uint32_t ANIMATION = 0x2C;
}  // namespace background_model

// Background animation header: a word not used, the loop time, 8 bytes not
// used, then the six channel lists.
namespace background_animation {
inline constexpr std::uint32_t LOOP_TIME = 0x04;
inline constexpr std::uint32_t CHANNELS = 0x10;
inline constexpr std::uint32_t SIZE = CHANNELS + TRANSFORM_CHANNEL_COUNT * LIST_SIZE;
}  // namespace background_animation

// Fog: the type in one byte (in either byte order), 3 bytes not used, then
// start, end, red, green and blue as floats.
namespace fog {
inline constexpr std::uint32_t TYPE = 0x00;
inline constexpr std::uint32_t VALUES = 0x04;
inline constexpr std::uint32_t SIZE = VALUES + FOG_CHANNEL_COUNT * 4;
}  // namespace fog

// Object records of the new format; every one starts with its position.
// Goal: position, rotation, the type word (then 2 bytes not used).
// Bumper and jamabar: position, rotation, 2 bytes not used, scale.
// Banana: position, the type word (32 bits).
// Cone: position, rotation. Sphere: position.
// Cylinder: position, 8 bytes not used, rotation.
// Fallout volume: position, scale, rotation.
// Switch: position, rotation, the type word, the animation group id.
namespace object {
inline constexpr std::uint32_t POSITION = 0x00;
inline constexpr std::uint32_t ROTATION = 0x0C;
inline constexpr std::uint32_t GOAL_TYPE = 0x12;
inline constexpr std::uint32_t BUMPER_SCALE = 0x14;
inline constexpr std::uint32_t BANANA_TYPE = 0x0C;
inline constexpr std::uint32_t CYLINDER_ROTATION = 0x14;
inline constexpr std::uint32_t FALLOUT_VOLUME_SCALE = 0x0C;
inline constexpr std::uint32_t FALLOUT_VOLUME_ROTATION = 0x18;
inline constexpr std::uint32_t SWITCH_TYPE = 0x12;
inline constexpr std::uint32_t SWITCH_ANIM_GROUP_ID = 0x14;
// The radius of spheres and cylinders, a float right after the position: of
// the bytes the XML config passes over, only the preview reads these.
inline constexpr std::uint32_t SPHERE_RADIUS = 0x0C;
inline constexpr std::uint32_t CYLINDER_RADIUS = 0x0C;
}  // namespace object

// Wormhole: a word not used (the record's own offset names it), position,
// rotation, 2 bytes not used, the offset of the destination wormhole.
namespace wormhole {
inline constexpr std::uint32_t POSITION = 0x04;
inline constexpr std::uint32_t ROTATION = 0x10;
inline constexpr std::uint32_t DESTINATION = 0x18;
}  // namespace wormhole

// A level-model entry is the offset of a record whose word at MODEL_HEADER
// locates a header whose word at NAME locates the name.
namespace level_model {
inline constexpr std::uint32_t MODEL_HEADER = 0x08;
inline constexpr std::uint32_t NAME = 0x04;
// As far as the readers read them.
inline constexpr std::uint32_t RECORD_SIZE = MODEL_HEADER + 4;
inline constexpr std::uint32_t HEADER_SIZE = NAME + 4;
}  // namespace level_model

// Animated object (old format): center, initial rotation (then 2 bytes not
// used), the offset of its animation header (six channel lists; 0 for an
// object that does not move), the offset of a word that locates its name.
namespace animated_object {
inline constexpr std::uint32_t CENTER = 0x00;
inline constexpr std::uint32_t ROTATION = 0x0C;
inline constexpr std::uint32_t ANIMATION = 0x14;
inline constexpr std::uint32_t NAME_POINTER = 0x18;
}  // namespace animated_object

}  // namespace pellor::layout
