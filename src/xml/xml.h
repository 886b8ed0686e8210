// The XML stream writer with its value writers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/output.h"
#include "stage/config.h"

namespace pellor {

// ---------------------------------------------------------------------------
// The XML stream writer. Calls (open an element, write an attribute, write
// text, close an element) become indented XML text at once; no document is
// built. Elements and attributes are named by id from the config's tables
// (stage/config.h).
//
// The dialect: the file begins with an empty line; a start tag is "<", the
// name and one space, each attribute adds `name="value" `; ">" completes the
// tag only when content follows, so an element with nothing in it ends in
// " />"; text stands between its tags on one line; an end tag gets a line of
// its own (indented like its start tag) only after child elements; nothing
// follows the root's end tag. Text and attribute values are escaped ("&",
// "<", ">", and in attributes also '"'); every other byte is written as it is.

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

// The code writers always write their element, with the code's text from
// its table in stage/config.h; an unlisted code leaves it empty. The easing
// writer writes its attribute only for a listed code.
void xml_write_anim_state_element(XmlWriter& writer, XmlElementId id, std::uint16_t code);
void xml_write_seesaw_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_goal_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_banana_type_element(XmlWriter& writer, std::uint32_t code);
void xml_write_fog_type_element(XmlWriter& writer, std::uint8_t code);
void xml_write_easing_attribute(XmlWriter& writer, std::uint32_t code);

}  // namespace pellor
