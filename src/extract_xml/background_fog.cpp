// Background models with their animation, the fog with its animation, the
// keyframe channels and the names stored elsewhere in the file.
#include <algorithm>
#include <cstring>

#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

// Names are cut after this many bytes.
constexpr std::size_t NAME_MAX_BYTES = 255;

constexpr XmlElementId BACKGROUND_CHANNELS[] = {XML_ELEMENT_ROT_X, XML_ELEMENT_ROT_Y, XML_ELEMENT_ROT_Z,
                                                XML_ELEMENT_POS_X, XML_ELEMENT_POS_Y, XML_ELEMENT_POS_Z};
constexpr XmlElementId FOG_CHANNELS[] = {XML_ELEMENT_START, XML_ELEMENT_END, XML_ELEMENT_RED, XML_ELEMENT_GREEN,
                                         XML_ELEMENT_BLUE};

// Reads one ListRef per channel, then writes "animKeyframes" with them in the
// same order.
template <std::size_t N>
void write_channels(XmlExtraction& x, const XmlElementId (&channels)[N]) {
    ListRef lists[N];
    for (ListRef& list : lists) list = x.in.list_ref();
    xml_open_element(x.xml, XML_ELEMENT_ANIM_KEYFRAMES);
    for (std::size_t i = 0; i < N; ++i) write_keyframe_channel(x, channels[i], lists[i]);
    xml_close_element(x.xml);
}

}  // namespace

void read_name_at(XmlExtraction& x, std::uint32_t offset) {
    if (offset == 0) return;
    const std::span<const std::uint8_t> bytes = x.in.cursor().data();
    std::string_view name;
    if (offset < bytes.size()) {
        const auto* first = reinterpret_cast<const char*>(bytes.data()) + offset;
        const std::size_t room = std::min<std::size_t>(NAME_MAX_BYTES, bytes.size() - offset);
        const void* zero = std::memchr(first, 0, room);
        name = std::string_view(first, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - first)
                                                       : room);
    }
    xml_write_text(x.xml, name);
}

void write_keyframe_channel(XmlExtraction& x, XmlElementId id, ListRef channel) {
    if (channel.count == 0) return;
    xml_open_element(x.xml, id);
    x.in.walk(
        channel, layout::KEYFRAME_SIZE, "keyframe channel",
        [&](std::uint32_t) {
            const std::uint32_t easing = x.in.u32();
            const float time = x.in.f32();
            const float value = x.in.f32();
            xml_open_element(x.xml, XML_ELEMENT_KEYFRAME);
            xml_write_float_attribute(x.xml, XML_ATTRIBUTE_TIME, static_cast<double>(time));
            xml_write_float_attribute(x.xml, XML_ATTRIBUTE_VALUE, static_cast<double>(value));
            xml_write_easing_attribute(x.xml, easing);
            xml_close_element(x.xml);
        },
        ListTest::COUNT_ONLY);
    xml_close_element(x.xml);
}

void write_background_models(XmlExtraction& x, ListRef models) {
    x.in.walk(models, layout::BACKGROUND_MODEL_SIZE, "background model list", [&](std::uint32_t) {
        xml_open_element(x.xml, XML_ELEMENT_BACKGROUND_MODEL);
        x.in.skip(4);
        const std::uint32_t name_offset = x.in.u32();
        xml_open_element(x.xml, XML_ELEMENT_NAME);
        read_name_at(x, name_offset);
        xml_close_element(x.xml);
        x.in.skip(4);
        write_vec3(x, XML_ELEMENT_POSITION);
        write_rotation(x);
        x.in.skip(2);
        write_vec3(x, XML_ELEMENT_SCALE);
        write_background_animation(x, x.in.u32());
        xml_close_element(x.xml);
    });
}

void write_background_animation(XmlExtraction& x, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(x.in);
    x.in.seek(offset);
    x.in.skip(4);
    xml_write_float_element(x.xml, XML_ELEMENT_ANIM_LOOP_TIME, x.in.f32());
    x.in.skip(8);
    write_channels(x, BACKGROUND_CHANNELS);
}

void write_fog(XmlExtraction& x, std::uint32_t fog_offset, std::uint32_t fog_animation_offset) {
    if (fog_offset == 0) return;
    PositionGuard guard(x.in);
    x.in.seek(fog_offset);
    xml_open_element(x.xml, XML_ELEMENT_FOG);
    // A single byte in either byte order; past the end of the file it reads
    // as 0xFF, which names no fog type.
    xml_write_fog_type_element(x.xml, static_cast<std::uint8_t>(x.in.byte()));
    x.in.skip(3);
    for (XmlElementId id : FOG_CHANNELS) xml_write_float_element(x.xml, id, x.in.f32());
    write_fog_animation(x, fog_animation_offset);
    xml_close_element(x.xml);
}

void write_fog_animation(XmlExtraction& x, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(x.in);
    x.in.seek(offset);
    write_channels(x, FOG_CHANNELS);
}

}  // namespace pellor::extract_xml_detail
