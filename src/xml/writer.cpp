// The XML stream writer: the tag grammar and the escaping of text and
// attribute values.
#include <algorithm>
#include <cstring>

#include "xml/xml.h"

namespace pellor {

namespace {

// Which bytes need an entity: bit 0 in text, bit 1 in attribute values.
constexpr auto ESCAPE_IN_TEXT = static_cast<std::uint8_t>(XmlEscape::TEXT);
constexpr auto ESCAPE_IN_ATTRIBUTE = static_cast<std::uint8_t>(XmlEscape::ATTRIBUTE);

constexpr std::array<std::uint8_t, 256> make_escape_table() {
    std::array<std::uint8_t, 256> table{};
    table['&'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['<'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['>'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['"'] = ESCAPE_IN_ATTRIBUTE;
    return table;
}
constexpr std::array<std::uint8_t, 256> ESCAPES = make_escape_table();

void append(OutputSink& out, std::string_view text) { out.write(text); }
void append(std::string& out, std::string_view text) { out += text; }

// Writes runs of ordinary bytes in one call each and an entity for each
// special byte between them.
template <class Out>
void write_escaped(Out& out, std::string_view text, std::uint8_t mask) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const run = p;
        while (p != end && (ESCAPES[static_cast<unsigned char>(*p)] & mask) == 0) ++p;
        if (p != run) append(out, std::string_view(run, static_cast<std::size_t>(p - run)));
        if (p == end) return;
        switch (*p) {
        case '&': append(out, "&amp;"); break;
        case '<': append(out, "&lt;"); break;
        case '>': append(out, "&gt;"); break;
        default: append(out, "&quot;"); break;
        }
        ++p;
    }
}

// A line break and room for the deepest indentation.
constexpr std::size_t INDENT_STEP = 4;
constexpr std::string_view NEW_LINES =
    "\n"
    "                                                                                ";
static_assert(NEW_LINES.size() == 1 + INDENT_STEP * XML_WRITER_MAX_DEPTH);

bool writable(const XmlWriter& writer) {
    return writer.file != nullptr &&
           (writer.state == XML_WRITER_READY || writer.state == XML_WRITER_IN_START_TAG);
}

// Tags are assembled in the output's buffer with copies of a fixed size,
// which compile to a few moves, where copies of each text's own length
// would each be a call: the whole indentation string is copied and only
// the part the depth needs is kept, and every name is copied with its whole
// slot of the name table.
std::size_t indentation(std::int32_t depth) {
    return 1 + INDENT_STEP * static_cast<std::size_t>(std::clamp(depth, 0, XML_WRITER_MAX_DEPTH));
}

char* put_new_line(char* p, std::int32_t depth) {
    std::memcpy(p, NEW_LINES.data(), NEW_LINES.size());
    return p + indentation(depth);
}

void put_new_line(XmlWriter& writer) {
    OutputSink& out = *writer.file;
    out.commit(put_new_line(out.reserve(NEW_LINES.size()), writer.depth));
}

char* put_element_name(char* p, const XmlWriter& writer, std::uint32_t element) {
    const auto& slots = writer.names.elements;
    const XmlNameSlot<XML_ELEMENT_SLOT>& slot = slots[std::min<std::size_t>(element, slots.size() - 1)];
    std::memcpy(p, slot.text.data(), XML_ELEMENT_SLOT);
    return p + slot.size;
}

// ">", a line break with the deepest indentation, "<", a name slot and " ".
constexpr std::size_t OPEN_TAG_ROOM = 1 + NEW_LINES.size() + 1 + XML_ELEMENT_SLOT + 1;
// A line break with the deepest indentation, "</", a name slot and ">".
constexpr std::size_t END_TAG_ROOM = NEW_LINES.size() + 2 + XML_ELEMENT_SLOT + 1;

}  // namespace

void xml_escape(OutputSink& out, std::string_view text, XmlEscape where) {
    write_escaped(out, text, static_cast<std::uint8_t>(where));
}

void xml_escape(std::string& out, std::string_view text, XmlEscape where) {
    write_escaped(out, text, static_cast<std::uint8_t>(where));
}

char* xml_put_attribute_name(char* out, const XmlWriter& writer, std::uint32_t attribute) {
    const auto& slots = writer.names.attributes;
    const XmlNameSlot<XML_ATTRIBUTE_SLOT>& slot = slots[std::min<std::size_t>(attribute, slots.size() - 1)];
    std::memcpy(out, slot.text.data(), XML_ATTRIBUTE_SLOT);
    return out + slot.size;
}

XmlWriter xml_writer_open(std::unique_ptr<OutputSink> file, XmlNames names) {
    XmlWriter writer;
    writer.names = names;
    writer.state = file != nullptr ? XML_WRITER_READY : XML_WRITER_FAILED;
    writer.file = std::move(file);
    writer.depth = 0;
    writer.close_on_new_line = true;
    writer.open_elements.fill(~std::uint32_t{0});
    writer.scratch.reserve(64);
    return writer;
}

bool xml_writer_close(XmlWriter& writer, int* error_code) {
    bool complete = true;
    if (writer.file != nullptr) {
        complete = writer.file->close();
        if (error_code != nullptr) *error_code = writer.file->error_code();
        writer.file.reset();
    }
    writer.state = XML_WRITER_CLOSED;
    return complete;
}

XmlResult xml_new_line(XmlWriter& writer) {
    if (!writable(writer)) return XML_REFUSED;
    put_new_line(writer);
    return XML_WRITTEN;
}

namespace {

// The new element's slot: one past the parent's when the parent's start tag
// is still open; -1 when it may not be opened (there is no slot for a 21st
// open element).
std::int32_t slot_to_open(const XmlWriter& writer) {
    if (!writable(writer)) return -1;
    const std::int32_t slot = writer.state == XML_WRITER_IN_START_TAG ? writer.depth + 1 : writer.depth;
    return slot < XML_WRITER_MAX_DEPTH ? slot : -1;
}

// Puts the start tag of `element`, without its end, at `p` (which has room
// for OPEN_TAG_ROOM bytes), and leaves the writer in the start tag.
char* put_start_tag(char* p, XmlWriter& writer, std::int32_t slot, std::uint32_t element) {
    if (writer.state == XML_WRITER_IN_START_TAG) {
        *p++ = '>';
        writer.depth = slot;
    }
    p = put_new_line(p, writer.depth);
    *p++ = '<';
    p = put_element_name(p, writer, element);
    *p++ = ' ';
    writer.state = XML_WRITER_IN_START_TAG;
    writer.open_elements[static_cast<std::size_t>(writer.depth)] = element;
    return p;
}

// A name slot, '"', the number, '"' and ' '.
constexpr std::size_t NUMBER_ATTRIBUTE_ROOM = XML_ATTRIBUTE_SLOT + FIXED6_MAX_CHARS + 3;
constexpr std::size_t NUMBER_ELEMENT_ROOM = OPEN_TAG_ROOM + XML_NUMBER_ELEMENT_MAX_ATTRIBUTES * NUMBER_ATTRIBUTE_ROOM + 3;
static_assert(NUMBER_ELEMENT_ROOM <= OutputSink::RESERVE_LIMIT);

}  // namespace

XmlResult xml_open_element(XmlWriter& writer, std::uint32_t element) {
    const std::int32_t slot = slot_to_open(writer);
    if (slot < 0) return XML_REFUSED;
    OutputSink& out = *writer.file;
    out.commit(put_start_tag(out.reserve(OPEN_TAG_ROOM), writer, slot, element));
    return XML_WRITTEN;
}

void xml_detail::write_number_element(XmlWriter& writer, std::uint32_t element,
                                      std::span<const XmlNumberAttribute> attributes) {
    const std::int32_t slot = slot_to_open(writer);
    if (slot < 0) return;
    OutputSink& out = *writer.file;
    char* p = put_start_tag(out.reserve(NUMBER_ELEMENT_ROOM), writer, slot, element);
    for (const XmlNumberAttribute& a : attributes) {
        p = xml_put_attribute_name(p, writer, a.attribute);
        *p++ = '"';
        p = write_fixed6(p, a.value);
        *p++ = '"';
        *p++ = ' ';
    }
    std::memcpy(p, " />", 3);
    out.commit(p + 3);
    writer.state = XML_WRITER_READY;
    writer.close_on_new_line = true;
}

XmlResult xml_write_attribute(XmlWriter& writer, std::uint32_t attribute, std::string_view value) {
    if (writer.state != XML_WRITER_IN_START_TAG || writer.file == nullptr) return XML_REFUSED;
    OutputSink& out = *writer.file;
    out.commit(xml_put_attribute_name(out.reserve(XML_ATTRIBUTE_SLOT), writer, attribute));
    out.put('"');
    write_escaped(out, value, ESCAPE_IN_ATTRIBUTE);
    out.write("\" ");
    writer.close_on_new_line = false;
    return XML_WRITTEN;
}

bool xml_begin_content(XmlWriter& writer) {
    if (!writable(writer)) return false;
    if (writer.state == XML_WRITER_IN_START_TAG) {
        writer.file->put('>');
        ++writer.depth;
        writer.state = XML_WRITER_READY;
    }
    return true;
}

XmlResult xml_write_text(XmlWriter& writer, std::string_view text) {
    if (!xml_begin_content(writer)) return XML_REFUSED;
    write_escaped(*writer.file, text, ESCAPE_IN_TEXT);
    writer.close_on_new_line = false;
    return XML_WRITTEN;
}

XmlResult xml_close_element(XmlWriter& writer) {
    if (!writable(writer)) return XML_REFUSED;
    OutputSink& out = *writer.file;
    if (writer.state == XML_WRITER_IN_START_TAG) {
        out.write(" />");
        writer.state = XML_WRITER_READY;
        writer.close_on_new_line = true;
        return XML_WRITTEN;
    }
    if (writer.depth <= 0) return XML_NOTHING_OPEN;
    --writer.depth;
    char* p = out.reserve(END_TAG_ROOM);
    if (writer.close_on_new_line) {
        p = put_new_line(p, writer.depth);
    } else {
        writer.close_on_new_line = true;
    }
    *p++ = '<';
    *p++ = '/';
    p = put_element_name(p, writer, writer.open_elements[static_cast<std::size_t>(writer.depth)]);
    *p++ = '>';
    out.commit(p);
    return XML_WRITTEN;
}

}  // namespace pellor
