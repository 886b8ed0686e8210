// Value writers: every number-to-text and code-to-text conversion of the XML
// config.
#include <cstring>

#include "xml/xml.h"

namespace pellor {

namespace {

// Numbers hold no byte that needs escaping, so they skip the escaping scan.
void write_number_text(XmlWriter& writer) {
    if (!xml_begin_content(writer)) return;
    writer.file->write(writer.scratch);
    writer.close_on_new_line = false;
}

void write_code_element(XmlWriter& writer, XmlElementId id, const CodeTable& table, std::uint32_t code) {
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    if (const auto text = table.text(code)) xml_write_text(writer, *text);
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
    if (const auto text = EASINGS.text(code)) xml_write_attribute(writer, XML_ATTRIBUTE_EASING, *text);
}

}  // namespace pellor
