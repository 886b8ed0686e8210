// The XML stream writer, its escaping and its number writers. It knows no
// vocabulary: the caller names elements and attributes by number and hands
// the writer a table of their names (make_xml_names).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "output/output.h"

namespace pellor {

// ---------------------------------------------------------------------------
// Escaping, by table: runs of ordinary bytes are copied in one piece, and
// "&", "<", ">" (and in attribute values '"') become entities. Every other
// byte is written as it is.

enum class XmlEscape : std::uint8_t {
    TEXT = 1,
    ATTRIBUTE = 2,
};

void xml_escape(OutputSink& out, std::string_view text, XmlEscape where);
void xml_escape(std::string& out, std::string_view text, XmlEscape where);

// Whether XML 1.0 allows the character in a document at all (tab, line feed,
// carriage return and U+0020 up, without surrogates, U+FFFE and U+FFFF).
constexpr bool xml_allows_character(char32_t code) {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

// ---------------------------------------------------------------------------
// Name tables. Each name lies in a slot of fixed size, padded after its end,
// so that a tag is assembled with copies of one size, which compile to a few
// moves. The table holds a name for each id and after them the name written
// for every other id. Attribute slots hold the name with its "=".

inline constexpr std::size_t XML_ELEMENT_SLOT = 24;
inline constexpr std::size_t XML_ATTRIBUTE_SLOT = 8;

template <std::size_t WIDTH>
struct XmlNameSlot {
    std::array<char, WIDTH> text{};
    std::size_t size = 0;
};

// What the writer reads: the slots by id, the last for every id past them.
struct XmlNames {
    std::span<const XmlNameSlot<XML_ELEMENT_SLOT>> elements;
    std::span<const XmlNameSlot<XML_ATTRIBUTE_SLOT>> attributes;
};

template <std::size_t ELEMENTS, std::size_t ATTRIBUTES>
struct XmlNameTable {
    std::array<XmlNameSlot<XML_ELEMENT_SLOT>, ELEMENTS + 1> elements{};
    std::array<XmlNameSlot<XML_ATTRIBUTE_SLOT>, ATTRIBUTES + 1> attributes{};

    constexpr XmlNames names() const { return XmlNames{elements, attributes}; }
};

namespace xml_detail {
template <std::size_t WIDTH>
constexpr XmlNameSlot<WIDTH> make_slot(std::string_view name, std::string_view suffix) {
    // A name longer than its slot stops the compilation here.
    if (name.size() + suffix.size() > WIDTH) throw "an XML name does not fit its slot";
    XmlNameSlot<WIDTH> slot;
    for (const char c : name) slot.text[slot.size++] = c;
    for (const char c : suffix) slot.text[slot.size++] = c;
    return slot;
}
}  // namespace xml_detail

// The table of `elements` and `attributes` by id, with `other` for every
// other id of either.
template <std::size_t ELEMENTS, std::size_t ATTRIBUTES>
consteval XmlNameTable<ELEMENTS, ATTRIBUTES> make_xml_names(const std::array<std::string_view, ELEMENTS>& elements,
                                                            const std::array<std::string_view, ATTRIBUTES>& attributes,
                                                            std::string_view other) {
    XmlNameTable<ELEMENTS, ATTRIBUTES> table;
    for (std::size_t id = 0; id <= ELEMENTS; ++id) {
        table.elements[id] = xml_detail::make_slot<XML_ELEMENT_SLOT>(id < ELEMENTS ? elements[id] : other, "");
    }
    for (std::size_t id = 0; id <= ATTRIBUTES; ++id) {
        table.attributes[id] = xml_detail::make_slot<XML_ATTRIBUTE_SLOT>(id < ATTRIBUTES ? attributes[id] : other, "=");
    }
    return table;
}

// ---------------------------------------------------------------------------
// The XML stream writer. Calls (open an element, write an attribute, write
// text, close an element) become indented XML text at once; no document is
// built.
//
// The dialect: the file begins with an empty line; a start tag is "<", the
// name and one space, each attribute adds `name="value" `; ">" completes the
// tag only when content follows, so an element with nothing in it ends in
// " />"; text stands between its tags on one line; an end tag gets a line of
// its own (indented like its start tag) only after child elements; nothing
// follows the root's end tag. Text and attribute values are escaped (see
// xml_escape).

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
    XmlNames names;
    XmlWriterState state = XML_WRITER_FAILED;
    // Open elements whose start tag is complete; also the indentation in
    // steps of four spaces, and while a start tag is open, its slot below.
    std::int32_t depth = 0;
    // True when an element was closed since the last attribute or text (or
    // nothing was written yet): an end tag then begins a new line.
    bool close_on_new_line = true;
    std::array<std::uint32_t, XML_WRITER_MAX_DEPTH> open_elements{};
    // Number texts are formatted here; it keeps its capacity between tokens.
    std::string scratch;
};

// A writer over `file` that names elements and attributes from `names`; a
// null `file` gives a writer in XML_WRITER_FAILED, which accepts every call
// and writes nothing.
XmlWriter xml_writer_open(std::unique_ptr<OutputSink> file, XmlNames names);
// Closes the output (no elements are closed) and leaves the writer
// XML_WRITER_CLOSED. Returns false when the writer had an output and not
// every byte reached it, with the system's code for the failure in
// `error_code` when one is given (0 when none is known).
bool xml_writer_close(XmlWriter& writer, int* error_code = nullptr);

XmlResult xml_new_line(XmlWriter& writer);
// Refused (nothing written) when 20 elements are already open.
XmlResult xml_open_element(XmlWriter& writer, std::uint32_t element);
// Only while a start tag is open; the value is escaped.
XmlResult xml_write_attribute(XmlWriter& writer, std::uint32_t attribute, std::string_view value);
// Completes an open start tag; true when content may now be written.
bool xml_begin_content(XmlWriter& writer);
// Completes an open start tag and writes the text, escaped (an empty text
// still completes the tag).
XmlResult xml_write_text(XmlWriter& writer, std::string_view text);
XmlResult xml_close_element(XmlWriter& writer);
// Puts the attribute's name and "=" at `out`, which has room for
// XML_ATTRIBUTE_SLOT bytes (one copy of that fixed size); returns the end of
// the text. For writers that format a whole attribute in place.
char* xml_put_attribute_name(char* out, const XmlWriter& writer, std::uint32_t attribute);

// ---------------------------------------------------------------------------
// Number writers: one value becomes one whole element, or one attribute of
// the element whose start tag is open. Numbers are "%f", "%u" and "%d" texts.

void xml_write_float_element(XmlWriter& writer, std::uint32_t element, float value);
void xml_write_uint_element(XmlWriter& writer, std::uint32_t element, std::uint32_t value);
void xml_write_int_element(XmlWriter& writer, std::uint32_t element, std::int32_t value);
void xml_write_string_element(XmlWriter& writer, std::uint32_t element, std::string_view text);
void xml_write_float_attribute(XmlWriter& writer, std::uint32_t attribute, double value);

// An element that holds number attributes alone (a vector, say):
// `<element a="1.000000" b="2.000000"  />`, as xml_open_element, one
// xml_write_float_attribute each and xml_close_element would write it, but
// assembled in one reservation of the output's buffer.
struct XmlNumberAttribute {
    std::uint32_t attribute;
    double value;
};
inline constexpr std::size_t XML_NUMBER_ELEMENT_MAX_ATTRIBUTES = 8;
namespace xml_detail {
void write_number_element(XmlWriter& writer, std::uint32_t element, std::span<const XmlNumberAttribute> attributes);
}
template <std::size_t N>
void xml_write_number_element(XmlWriter& writer, std::uint32_t element,
                              const std::array<XmlNumberAttribute, N>& attributes) {
    static_assert(N <= XML_NUMBER_ELEMENT_MAX_ATTRIBUTES, "more attributes than one reservation holds");
    xml_detail::write_number_element(writer, element, attributes);
}

}  // namespace pellor
