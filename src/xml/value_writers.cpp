// Number writers: numbers as element texts and attribute values.
#include <cstring>

#include "xml/xml.h"

namespace pellor {

namespace {

// Numbers hold no byte that needs escaping, so they skip the escaping scan.
void write_number_text(XmlWriter& writer) {
    // Ends the open start tag first. If the writer refuses content, the number is dropped.
    if (!xml_begin_content(writer)) return;
    writer.file->write(writer.scratch);
    // Keeps the end tag on the number's line, where xml_close_element would otherwise break and
    // indent.
    writer.close_on_new_line = false;
}

}  // namespace

void xml_write_float_element(XmlWriter& writer, std::uint32_t element, float value) {
    // A refused open must return before the close below, which would otherwise end the parent
    // element.
    if (xml_open_element(writer, element) != XML_WRITTEN) return;
    // This puts the ">" into the same output, so it has to come before room is reserved for the
    // digits.
    if (xml_begin_content(writer)) {
        OutputSink& out = *writer.file;
        out.commit(write_fixed6(out.reserve(FIXED6_MAX_CHARS), static_cast<double>(value)));
        writer.close_on_new_line = false;
    }
    xml_close_element(writer);
}

void xml_write_uint_element(XmlWriter& writer, std::uint32_t element, std::uint32_t value) {
    if (xml_open_element(writer, element) != XML_WRITTEN) return;
    // append_uint adds to the string, so digits left by an earlier number must go first.
    writer.scratch.clear();
    append_uint(writer.scratch, value);
    write_number_text(writer);
    xml_close_element(writer);
}

void xml_write_int_element(XmlWriter& writer, std::uint32_t element, std::int32_t value) {
    if (xml_open_element(writer, element) != XML_WRITTEN) return;
    writer.scratch.clear();
    append_int(writer.scratch, value);
    write_number_text(writer);
    xml_close_element(writer);
}

void xml_write_string_element(XmlWriter& writer, std::uint32_t element, std::string_view text) {
    if (xml_open_element(writer, element) != XML_WRITTEN) return;
    // Unlike digits, the text may hold "&", "<" or ">", so it takes the escaping path.
    xml_write_text(writer, text);
    xml_close_element(writer);
}

void xml_write_float_attribute(XmlWriter& writer, std::uint32_t attribute, double value) {
    if (writer.state != XML_WRITER_IN_START_TAG || writer.file == nullptr) return;
    // The whole attribute is formatted in place in the output's buffer.
    OutputSink& out = *writer.file;
    // The 3 extra bytes are the two quotes and the space. The name is copied as a whole slot, but
    // p moves on by its real length, so the value overwrites the slack.
    char* p = xml_put_attribute_name(out.reserve(XML_ATTRIBUTE_SLOT + FIXED6_MAX_CHARS + 3), writer, attribute);
    *p++ = '"';
    p = write_fixed6(p, value);
    *p++ = '"';
    *p++ = ' ';
    out.commit(p);
    writer.close_on_new_line = false;
}

}  // namespace pellor
