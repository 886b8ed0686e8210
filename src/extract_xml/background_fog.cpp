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
void write_channels(XmlExtraction& ctx, const XmlElementId (&channels)[N]) {
    ListRef lists[N];
    for (ListRef& list : lists) list = ctx.in.list_ref();
    xml_open_element(ctx.xml, XML_ELEMENT_ANIM_KEYFRAMES);
    for (std::size_t i = 0; i < N; ++i) write_keyframe_channel(ctx, channels[i], lists[i]);
    xml_close_element(ctx.xml);
}

}  // namespace

void read_name_at(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    const std::span<const std::uint8_t> bytes = ctx.in.cursor().data();
    std::string_view name;
    if (offset < bytes.size()) {
        const auto* first = reinterpret_cast<const char*>(bytes.data()) + offset;
        const std::size_t room = std::min<std::size_t>(NAME_MAX_BYTES, bytes.size() - offset);
        const void* zero = std::memchr(first, 0, room);
        name = std::string_view(first, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - first)
                                                       : room);
    }
    xml_write_text(ctx.xml, name);
}

void write_keyframe_channel(XmlExtraction& ctx, XmlElementId id, ListRef channel) {
    if (channel.count == 0) return;
    xml_open_element(ctx.xml, id);
    ctx.in.walk(
        channel, layout::KEYFRAME_SIZE, "keyframe channel",
        [&](std::uint32_t) {
            const std::uint32_t easing = ctx.in.u32();
            const float time = ctx.in.f32();
            const float value = ctx.in.f32();
            xml_open_element(ctx.xml, XML_ELEMENT_KEYFRAME);
            xml_write_float_attribute(ctx.xml, XML_ATTRIBUTE_TIME, static_cast<double>(time));
            xml_write_float_attribute(ctx.xml, XML_ATTRIBUTE_VALUE, static_cast<double>(value));
            xml_write_easing_attribute(ctx.xml, easing);
            xml_close_element(ctx.xml);
        },
        ListTest::COUNT_ONLY);
    xml_close_element(ctx.xml);
}

void write_background_models(XmlExtraction& ctx, ListRef models) {
    ctx.in.walk(models, layout::BACKGROUND_MODEL_SIZE, "background model list", [&](std::uint32_t) {
        xml_open_element(ctx.xml, XML_ELEMENT_BACKGROUND_MODEL);
        ctx.in.skip(4);
        const std::uint32_t name_offset = ctx.in.u32();
        xml_open_element(ctx.xml, XML_ELEMENT_NAME);
        read_name_at(ctx, name_offset);
        xml_close_element(ctx.xml);
        ctx.in.skip(4);
        write_vec3(ctx, XML_ELEMENT_POSITION);
        write_rotation(ctx);
        ctx.in.skip(2);
        write_vec3(ctx, XML_ELEMENT_SCALE);
        write_background_animation(ctx, ctx.in.u32());
        xml_close_element(ctx.xml);
    });
}

void write_background_animation(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(ctx.in);
    ctx.in.seek(offset);
    ctx.in.skip(4);
    xml_write_float_element(ctx.xml, XML_ELEMENT_ANIM_LOOP_TIME, ctx.in.f32());
    ctx.in.skip(8);
    write_channels(ctx, BACKGROUND_CHANNELS);
}

void write_fog(XmlExtraction& ctx, std::uint32_t fog_offset, std::uint32_t fog_animation_offset) {
    if (fog_offset == 0) return;
    PositionGuard guard(ctx.in);
    ctx.in.seek(fog_offset);
    xml_open_element(ctx.xml, XML_ELEMENT_FOG);
    // A single byte in either byte order; past the end of the file it reads
    // as 0xFF, which names no fog type.
    xml_write_fog_type_element(ctx.xml, static_cast<std::uint8_t>(ctx.in.byte()));
    ctx.in.skip(3);
    for (XmlElementId id : FOG_CHANNELS) xml_write_float_element(ctx.xml, id, ctx.in.f32());
    write_fog_animation(ctx, fog_animation_offset);
    xml_close_element(ctx.xml);
}

void write_fog_animation(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(ctx.in);
    ctx.in.seek(offset);
    write_channels(ctx, FOG_CHANNELS);
}

}  // namespace pellor::extract_xml_detail
