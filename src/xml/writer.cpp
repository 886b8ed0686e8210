// The XML stream writer: the name slots, the tag grammar and the escaping
// of text and attribute values.
#include <algorithm>
#include <cstring>

#include "xml/xml.h"

namespace pellor {

namespace {

// Which bytes need an entity: bit 0 in text, bit 1 in attribute values.
constexpr std::uint8_t ESCAPE_IN_TEXT = 1;
constexpr std::uint8_t ESCAPE_IN_ATTRIBUTE = 2;

constexpr std::array<std::uint8_t, 256> make_escape_table() {
    std::array<std::uint8_t, 256> table{};
    table['&'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['<'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['>'] = ESCAPE_IN_TEXT | ESCAPE_IN_ATTRIBUTE;
    table['"'] = ESCAPE_IN_ATTRIBUTE;
    return table;
}
constexpr std::array<std::uint8_t, 256> ESCAPES = make_escape_table();

// Writes runs of ordinary bytes in one call each and an entity for each
// special byte between them.
void write_escaped(OutputSink& out, std::string_view text, std::uint8_t mask) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const run = p;
        while (p != end && (ESCAPES[static_cast<unsigned char>(*p)] & mask) == 0) ++p;
        if (p != run) out.write(std::string_view(run, static_cast<std::size_t>(p - run)));
        if (p == end) return;
        switch (*p) {
        case '&': out.write("&amp;"); break;
        case '<': out.write("&lt;"); break;
        case '>': out.write("&gt;"); break;
        default: out.write("&quot;"); break;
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
// the part the depth needs is kept, and every element name lies in a slot
// of NAME_SLOT bytes, padded after its end.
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

constexpr std::size_t NAME_SLOT = 24;

template <std::size_t WIDTH>
struct NameSlot {
    std::array<char, WIDTH> text{};
    std::size_t size = 0;
};

// The names of a table by id, each followed by `suffix`, and the invalid
// name after them for every other id. A text longer than its slot does not
// compile (the copy would run past it).
template <std::size_t WIDTH, std::size_t N>
constexpr std::array<NameSlot<WIDTH>, N + 1> make_slots(const std::array<std::string_view, N>& names,
                                                        std::string_view suffix) {
    std::array<NameSlot<WIDTH>, N + 1> slots{};
    for (std::size_t id = 0; id <= N; ++id) {
        const std::string_view name = id < N ? names[id] : CONFIG_INVALID_NAME;
        std::size_t size = 0;
        for (char c : name) slots[id].text[size++] = c;
        for (char c : suffix) slots[id].text[size++] = c;
        slots[id].size = size;
    }
    return slots;
}
constexpr auto NAME_SLOTS = make_slots<NAME_SLOT>(CONFIG_ELEMENT_NAMES, "");
constexpr auto ATTRIBUTE_SLOTS = make_slots<XML_ATTRIBUTE_SLOT>(CONFIG_ATTRIBUTE_NAMES, "=");

char* put_element_name(char* p, XmlElementId id) {
    const NameSlot<NAME_SLOT>& slot = NAME_SLOTS[std::min<std::size_t>(id, XML_ELEMENT_INVALID)];
    std::memcpy(p, slot.text.data(), NAME_SLOT);
    return p + slot.size;
}

// ">", a line break with the deepest indentation, "<", a name slot and " ".
constexpr std::size_t OPEN_TAG_ROOM = 1 + NEW_LINES.size() + 1 + NAME_SLOT + 1;
// A line break with the deepest indentation, "</", a name slot and ">".
constexpr std::size_t END_TAG_ROOM = NEW_LINES.size() + 2 + NAME_SLOT + 1;

}  // namespace

std::string_view xml_attribute_text(XmlAttributeId id) {
    const NameSlot<XML_ATTRIBUTE_SLOT>& slot = ATTRIBUTE_SLOTS[std::min<std::size_t>(id, XML_ATTRIBUTE_INVALID)];
    return std::string_view(slot.text.data(), slot.size);
}

char* xml_put_attribute_text(char* out, XmlAttributeId id) {
    const NameSlot<XML_ATTRIBUTE_SLOT>& slot = ATTRIBUTE_SLOTS[std::min<std::size_t>(id, XML_ATTRIBUTE_INVALID)];
    std::memcpy(out, slot.text.data(), XML_ATTRIBUTE_SLOT);
    return out + slot.size;
}

XmlWriter xml_writer_open(std::unique_ptr<OutputSink> file) {
    XmlWriter writer;
    writer.state = file != nullptr ? XML_WRITER_READY : XML_WRITER_FAILED;
    writer.file = std::move(file);
    writer.depth = 0;
    writer.close_on_new_line = true;
    writer.open_elements.fill(XML_ELEMENT_INVALID);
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

XmlResult xml_open_element(XmlWriter& writer, XmlElementId id) {
    if (!writable(writer)) return XML_REFUSED;
    // The new element's slot: one past the parent's when the parent's start
    // tag is still open. There is no slot for a 21st open element.
    const std::int32_t slot = writer.state == XML_WRITER_IN_START_TAG ? writer.depth + 1 : writer.depth;
    if (slot >= XML_WRITER_MAX_DEPTH) return XML_REFUSED;
    OutputSink& out = *writer.file;
    char* p = out.reserve(OPEN_TAG_ROOM);
    if (writer.state == XML_WRITER_IN_START_TAG) {
        *p++ = '>';
        writer.depth = slot;
        writer.state = XML_WRITER_READY;
    }
    p = put_new_line(p, writer.depth);
    *p++ = '<';
    p = put_element_name(p, id);
    *p++ = ' ';
    out.commit(p);
    writer.state = XML_WRITER_IN_START_TAG;
    writer.open_elements[static_cast<std::size_t>(writer.depth)] = id;
    return XML_WRITTEN;
}

XmlResult xml_write_attribute(XmlWriter& writer, XmlAttributeId id, std::string_view value) {
    if (writer.state != XML_WRITER_IN_START_TAG || writer.file == nullptr) return XML_REFUSED;
    OutputSink& out = *writer.file;
    out.write(xml_attribute_text(id));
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
    p = put_element_name(p, writer.open_elements[static_cast<std::size_t>(writer.depth)]);
    *p++ = '>';
    out.commit(p);
    return XML_WRITTEN;
}

}  // namespace pellor
