// The config's value writers; the texts of its codes are the tables of
// stage/config.h.
#include "extract_xml/config_values.h"

namespace pellor {

// Each float converts to double exactly, so the writer receives the stored value without further
// rounding.
void write_vec3_element(XmlWriter& writer, XmlElementId id, float x, float y, float z) {
    xml_write_number_element(writer, id,
                             std::array{XmlNumberAttribute{XML_ATTRIBUTE_X, static_cast<double>(x)},
                                        XmlNumberAttribute{XML_ATTRIBUTE_Y, static_cast<double>(y)},
                                        XmlNumberAttribute{XML_ATTRIBUTE_Z, static_cast<double>(z)}});
}

// The casts are required, since braces reject an implicit conversion from an integer variable to
// double as narrowing. The words are unsigned: 0x4000 becomes 16384 and 0xFFFF becomes 65535, not
// -1.
void write_initial_rotation(XmlWriter& writer, std::uint16_t x, std::uint16_t y, std::uint16_t z) {
    xml_write_number_element(writer, XML_ELEMENT_INITIAL_ROTATION,
                             std::array{XmlNumberAttribute{XML_ATTRIBUTE_X, static_cast<double>(x)},
                                        XmlNumberAttribute{XML_ATTRIBUTE_Y, static_cast<double>(y)},
                                        XmlNumberAttribute{XML_ATTRIBUTE_Z, static_cast<double>(z)}});
}

void write_code_element(XmlWriter& writer, XmlElementId id, const CodeTable& codes, std::uint32_t code) {
    // When the opening is not written, the function leaves before the close, which would have no
    // opening of its own to match.
    if (xml_open_element(writer, id) != XML_WRITTEN) return;
    if (const auto text = codes.text(code)) xml_write_text(writer, *text);
    xml_close_element(writer);
}

// Call this while the element's start tag is still open, before its text or children are written.
void write_code_attribute(XmlWriter& writer, XmlAttributeId id, const CodeTable& codes, std::uint32_t code) {
    if (const auto text = codes.text(code)) xml_write_attribute(writer, id, *text);
}

}  // namespace pellor
