// The XML config's names for the writer and its value writers: vectors,
// the raw initial rotation, and the format's codes as their texts.
#pragma once

#include <cstdint>

#include "stage/config.h"
#include "xml/xml.h"

namespace pellor {

inline constexpr auto CONFIG_XML_NAMES =
    make_xml_names(CONFIG_ELEMENT_NAMES, CONFIG_ATTRIBUTE_NAMES, CONFIG_INVALID_NAME);

// `<id x="..." y="..." z="..."  />`.
void write_vec3_element(XmlWriter& writer, XmlElementId id, float x, float y, float z);
// "initialRotation" with the raw angle words as numbers, not degrees.
void write_initial_rotation(XmlWriter& writer, std::uint16_t x, std::uint16_t y, std::uint16_t z);
// The element, always, with the code's text from `codes` as its text; empty
// for a code without one.
void write_code_element(XmlWriter& writer, XmlElementId id, const CodeTable& codes, std::uint32_t code);
// The attribute with the code's text, only for a code that has one.
void write_code_attribute(XmlWriter& writer, XmlAttributeId id, const CodeTable& codes, std::uint32_t code);

}  // namespace pellor
