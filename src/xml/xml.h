// The XML stream writer with its value writers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/output.h"

namespace pellor {

// ---------------------------------------------------------------------------
// The XML stream writer. Calls (open an element, write an attribute, write
// text, close an element) become indented XML text at once; no document is
// built. Elements and attributes are named by id from two fixed tables.
//
// The dialect: the file begins with an empty line; a start tag is "<", the
// name and one space, each attribute adds `name="value" `; ">" completes the
// tag only when content follows, so an element with nothing in it ends in
// " />"; text stands between its tags on one line; an end tag gets a line of
// its own (indented like its start tag) only after child elements; nothing
// follows the root's end tag. Text and attribute values are escaped ("&",
// "<", ">", and in attributes also '"'); every other byte is written as it is.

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
    XML_ELEMENT_INVALID = 52,  // this and every id above it is written "Invalid"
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
    XML_ATTRIBUTE_INVALID = 8,  // this and every id above it is written "Invalid="
};

// The name of an element, or "Invalid".
std::string_view xml_element_name(XmlElementId id);
// The text of an attribute with its "=", or "Invalid=".
std::string_view xml_attribute_text(XmlAttributeId id);
// The same text written at `out`, which has room for XML_ATTRIBUTE_SLOT
// bytes (one copy of that fixed size); returns the end of the text.
inline constexpr std::size_t XML_ATTRIBUTE_SLOT = 8;
char* xml_put_attribute_text(char* out, XmlAttributeId id);

enum XmlWriterState : std::int32_t {
    XML_WRITER_READY = 1,         // a child element, text or an end tag may follow
    XML_WRITER_IN_START_TAG = 2,  // a start tag lacks its ">": attributes may follow
    XML_WRITER_FAILED = 3,        // there is no output; nothing is ever written
    XML_WRITER_CLOSED = 4,        // the output is closed; nothing more is written
};

// What an operation did. No caller needs it; tests do.
enum XmlResult : int {
    XML_REFUSED = 0,       // the writer's state (or the nesting limit) did not allow it
    XML_NOTHING_OPEN = 1,  // a close with no element open
    XML_WRITTEN = 2,
};

inline constexpr int XML_WRITER_MAX_DEPTH = 20;

struct XmlWriter {
    std::unique_ptr<OutputSink> file;  // null when the output could not be created
    XmlWriterState state = XML_WRITER_FAILED;
    // Open elements whose start tag is complete; also the indentation in
    // steps of four spaces, and while a start tag is open, its slot below.
    std::int32_t depth = 0;
    // True when an element was closed since the last attribute or text (or
    // nothing was written yet): an end tag then begins a new line.
    bool close_on_new_line = true;
    std::array<XmlElementId, XML_WRITER_MAX_DEPTH> open_elements{};
    // Number texts are formatted here; it keeps its capacity between tokens.
    std::string scratch;
};

// A writer over `file`; a null `file` gives a writer in XML_WRITER_FAILED,
// which accepts every call and writes nothing.
XmlWriter xml_writer_open(std::unique_ptr<OutputSink> file);
// Closes the output (no elements are closed) and leaves the writer
// XML_WRITER_CLOSED. Returns false when the writer had an output and not
// every byte reached it, with the system's code for the failure in
// `error_code` when one is given (0 when none is known).
bool xml_writer_close(XmlWriter& writer, int* error_code = nullptr);

XmlResult xml_new_line(XmlWriter& writer);
// Refused (nothing written) when 20 elements are already open.
XmlResult xml_open_element(XmlWriter& writer, XmlElementId id);
// Only while a start tag is open; the value is escaped.
XmlResult xml_write_attribute(XmlWriter& writer, XmlAttributeId id, std::string_view value);
// Completes an open start tag; true when content may now be written.
bool xml_begin_content(XmlWriter& writer);
// Completes an open start tag and writes the text, escaped (an empty text
// still completes the tag).
XmlResult xml_write_text(XmlWriter& writer, std::string_view text);
XmlResult xml_close_element(XmlWriter& writer);

// ---------------------------------------------------------------------------
// Value writers: one value becomes one whole element, or one attribute of the
// element whose start tag is open. Numbers are "%f", "%u" and "%d" texts.

void xml_write_float_element(XmlWriter& writer, XmlElementId id, float value);
void xml_write_uint_element(XmlWriter& writer, XmlElementId id, std::uint32_t value);
void xml_write_int_element(XmlWriter& writer, XmlElementId id, std::int32_t value);
void xml_write_string_element(XmlWriter& writer, XmlElementId id, std::string_view text);
void xml_write_float_attribute(XmlWriter& writer, XmlAttributeId id, double value);
// `<id x="..." y="..." z="..."  />`.
void xml_write_vec3_element(XmlWriter& writer, XmlElementId id, float x, float y, float z);
// "initialRotation" with the raw angle words as numbers, not degrees.
void xml_write_initial_rotation(XmlWriter& writer, std::uint16_t x, std::uint16_t y, std::uint16_t z);

// The code writers always write their element; an unlisted code leaves it
// empty. The easing writer writes its attribute only for a listed code.
//   anim state (16-bit):  0 PLAY, 1 PAUSE, 2 PLAY_BACKWARDS, 3 FAST_FORWARD
//   seesaw type (16-bit): 0 LOOPING_ANIMATION, 1 PLAY_ONCE_ANIMATION, 2 SEESAW
//   easing (32-bit):      0 CONSTANT, 1 LINEAR, 2 EASED
//   goal type (16-bit):   0x0001 blue, 0x0101 green, 0x0201 red
//   banana type (32-bit): 0 SINGLE, 1 BUNCH
//   fog type (8-bit):     0 GX_FOG_NONE, 2 GX_FOG_LIN, 4 GX_FOG_EXP,
//                         5 GX_FOG_EXP2, 6 GX_FOG_REVEXP, 7 GX_FOG_REVEXP2
void xml_write_anim_state_element(XmlWriter& writer, XmlElementId id, std::uint16_t code);
void xml_write_seesaw_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_goal_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_banana_type_element(XmlWriter& writer, std::uint32_t code);
void xml_write_fog_type_element(XmlWriter& writer, std::uint8_t code);
void xml_write_easing_attribute(XmlWriter& writer, std::uint32_t code);

}  // namespace pellor
