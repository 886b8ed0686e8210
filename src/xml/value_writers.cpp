// Value writers: every number-to-text and code-to-text conversion of the XML
// config.
#include <cstring>

#include "xml/xml.h"

namespace pellor {

namespace {

struct Code {
    std::uint32_t code;
    std::string_view text;
};

constexpr Code ANIM_STATES[] = {{0, "PLAY"}, {1, "PAUSE"}, {2, "PLAY_BACKWARDS"}, {3, "FAST_FORWARD"}};
constexpr Code SEESAW_TYPES[] = {{0, "LOOPING_ANIMATION"}, {1, "PLAY_ONCE_ANIMATION"}, {2, "SEESAW"}};
constexpr Code EASINGS[] = {{0, "CONSTANT"}, {1, "LINEAR"}, {2, "EASED"}};
// The goal colour sits in the high byte; the low byte is 1 for every goal.
constexpr Code GOAL_TYPES[] = {{0x0001, "blue"}, {0x0101, "green"}, {0x0201, "red"}};
// The whole 32-bit word is the code.
constexpr Code BANANA_TYPES[] = {{0, "SINGLE"}, {1, "BUNCH"}};
constexpr Code FOG_TYPES[] = {{0, "GX_FOG_NONE"},   {2, "GX_FOG_LIN"},    {4, "GX_FOG_EXP"},
                              {5, "GX_FOG_EXP2"},   {6, "GX_FOG_REVEXP"}, {7, "GX_FOG_REVEXP2"}};

// The entry of a listed code, or null.
template <std::size_t N>
const Code* find_code(const Code (&table)[N], std::uint32_t code) {
    for (const Code& entry : table) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

// Numbers hold no byte that needs escaping, so they skip the escaping scan.
void write_number_text(XmlWriter& writer) {
    if (!xml_begin_content(writer)) return;
    writer.file->write(writer.scratch);
    writer.close_on_new_line = false;
}

template <std::size_t N>
void write_code_element(XmlWriter& writer, XmlElementId id, const Code (&table)[N], std::uint32_t code) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    if (const Code* entry = find_code(table, code)) xml_write_text(writer, entry->text);
    xml_close_element(writer);
}

}  // namespace

void xml_write_float_element(XmlWriter& writer, XmlElementId id, float value) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    if (xml_begin_content(writer)) {
        OutputSink& out = *writer.file;
        out.commit(write_fixed6(out.reserve(FIXED6_MAX_CHARS), static_cast<double>(value)));
        writer.close_on_new_line = false;
    }
    xml_close_element(writer);
}

void xml_write_uint_element(XmlWriter& writer, XmlElementId id, std::uint32_t value) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    writer.scratch.clear();
    append_uint(writer.scratch, value);
    write_number_text(writer);
    xml_close_element(writer);
}

void xml_write_int_element(XmlWriter& writer, XmlElementId id, std::int32_t value) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    writer.scratch.clear();
    append_int(writer.scratch, value);
    write_number_text(writer);
    xml_close_element(writer);
}

void xml_write_string_element(XmlWriter& writer, XmlElementId id, std::string_view text) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    xml_write_text(writer, text);
    xml_close_element(writer);
}

void xml_write_float_attribute(XmlWriter& writer, XmlAttributeId id, double value) {
    if (writer.state != XML_WRITER_IN_START_TAG || writer.file == nullptr) return;
    // The whole attribute is formatted in place in the output's buffer.
    OutputSink& out = *writer.file;
    char* p = xml_put_attribute_text(out.reserve(XML_ATTRIBUTE_SLOT + FIXED6_MAX_CHARS + 3), id);
    *p++ = '"';
    p = write_fixed6(p, value);
    *p++ = '"';
    *p++ = ' ';
    out.commit(p);
    writer.close_on_new_line = false;
}

void xml_write_vec3_element(XmlWriter& writer, XmlElementId id, float x, float y, float z) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    xml_write_float_attribute(writer, XML_ATTRIBUTE_X, static_cast<double>(x));
    xml_write_float_attribute(writer, XML_ATTRIBUTE_Y, static_cast<double>(y));
    xml_write_float_attribute(writer, XML_ATTRIBUTE_Z, static_cast<double>(z));
    xml_close_element(writer);
}

void xml_write_initial_rotation(XmlWriter& writer, std::uint16_t x, std::uint16_t y, std::uint16_t z) {
    if (xml_open_element(writer, XML_ELEMENT_INITIAL_ROTATION) != XML_WRITTEN) return;
    xml_write_float_attribute(writer, XML_ATTRIBUTE_X, static_cast<double>(x));
    xml_write_float_attribute(writer, XML_ATTRIBUTE_Y, static_cast<double>(y));
    xml_write_float_attribute(writer, XML_ATTRIBUTE_Z, static_cast<double>(z));
    xml_close_element(writer);
}

void xml_write_anim_state_element(XmlWriter& writer, XmlElementId id, std::uint16_t code) {
    write_code_element(writer, id, ANIM_STATES, code);
}

void xml_write_seesaw_type_element(XmlWriter& writer, std::uint16_t code) {
    write_code_element(writer, XML_ELEMENT_ANIM_SEESAW_TYPE, SEESAW_TYPES, code);
}

void xml_write_goal_type_element(XmlWriter& writer, std::uint16_t code) {
    write_code_element(writer, XML_ELEMENT_TYPE, GOAL_TYPES, code);
}

void xml_write_banana_type_element(XmlWriter& writer, std::uint32_t code) {
    write_code_element(writer, XML_ELEMENT_TYPE, BANANA_TYPES, code);
}

void xml_write_fog_type_element(XmlWriter& writer, std::uint8_t code) {
    write_code_element(writer, XML_ELEMENT_TYPE, FOG_TYPES, code);
}

void xml_write_easing_attribute(XmlWriter& writer, std::uint32_t code) {
    if (const Code* entry = find_code(EASINGS, code)) xml_write_attribute(writer, XML_ATTRIBUTE_EASING, entry->text);
}

}  // namespace pellor
