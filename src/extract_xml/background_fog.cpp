// Background models with their animation, the fog with its animation, the
// keyframe channels and the names stored elsewhere in the file.
#include <algorithm>
#include <array>
#include <cstring>

#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

// Reads one list reference per channel from the stream's current position, so the caller must
// first seek to the first reference. The references lie one after another; taking them all before
// any keys are walked keeps these reads consecutive, wherever the walks move the stream.
void write_channels(XmlExtraction& ctx, std::span<const XmlElementId> channels) {
    std::array<ListRef, layout::TRANSFORM_CHANNEL_COUNT> lists;
    // The array is sized for the transform channels. Were the fog channels more numerous, the
    // minimum below would silently drop the surplus.
    static_assert(layout::FOG_CHANNEL_COUNT <= layout::TRANSFORM_CHANNEL_COUNT);
    const std::size_t count = std::min(channels.size(), lists.size());
    for (std::size_t i = 0; i < count; ++i) lists[i] = ctx.in.list_ref();
    xml_open_element(ctx.xml, XML_ELEMENT_ANIM_KEYFRAMES);
    for (std::size_t i = 0; i < count; ++i) write_keyframe_channel(ctx, channels[i], lists[i]);
    xml_close_element(ctx.xml);
}

// Offset 0 stands for no name and writes nothing. The name is looked up in the file's bytes
// directly, so the stream does not move.
void read_name_at(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    xml_write_text(ctx.xml, stage_name_at(ctx.in.cursor().data(), offset).text);
}

void write_keyframe_channel(XmlExtraction& ctx, XmlElementId id, ListRef channel) {
    // An empty channel gets no element of its own, although the enclosing keyframes element is
    // written even when all its channels are empty.
    if (channel.count == 0) return;
    xml_open_element(ctx.xml, id);
    ctx.in.walk(
        channel, layout::KEYFRAME_SIZE, KEYFRAME_CHANNEL_LIST_NAME,
        [&](std::uint32_t) { write_mapped<KEYFRAME_FIELDS>(ctx, ctx.in.tell()); },
        ListTest::COUNT_ONLY);
    xml_close_element(ctx.xml);
}

void write_background_models(XmlExtraction& ctx, ListRef models) {
    namespace field = layout::background_model;
    StageStream& in = ctx.in;
    in.walk(models, layout::BACKGROUND_MODEL_SIZE, BACKGROUND_MODEL_LIST_NAME, [&](std::uint32_t) {
        const std::uint64_t record = in.tell();
        // Fields are sought from the record's start, so it does not matter where the writing of
        // the mapped fields leaves the stream.
        const auto at = [&](std::uint32_t offset) { in.seek(record + offset); };
        xml_open_element(ctx.xml, XML_ELEMENT_BACKGROUND_MODEL);
        write_mapped<BACKGROUND_MODEL_FIELDS>(ctx, record);
        at(field::ANIMATION);
        write_background_animation(ctx, in.u32());
        xml_close_element(ctx.xml);
    });
}

void write_background_animation(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(ctx.in);
    // The sum is taken in 64 bits: a damaged offset of 0xFFFFFFFC plus 8 gives 0x100000004, where
    // 32 bits would wrap to 4 and read the file's beginning.
    ctx.in.seek(std::uint64_t{offset} + layout::background_animation::LOOP_TIME);
    xml_write_float_element(ctx.xml, XML_ELEMENT_ANIM_LOOP_TIME, ctx.in.f32());
    ctx.in.seek(std::uint64_t{offset} + layout::background_animation::CHANNELS);
    write_channels(ctx, TRANSFORM_CHANNELS);
}

void write_fog(XmlExtraction& ctx, std::uint32_t fog_offset, std::uint32_t fog_animation_offset) {
    // Without a fog record its animation is skipped too, even when that offset is not 0, because
    // it is nested in the fog element.
    if (fog_offset == 0) return;
    xml_open_element(ctx.xml, XML_ELEMENT_FOG);
    // The type is one byte; past the end of the file it reads as 0xFF, which
    // names no fog type.
    {
        PositionGuard guard(ctx.in);
        write_mapped<FOG_FIELDS>(ctx, fog_offset);
    }
    write_fog_animation(ctx, fog_animation_offset);
    xml_close_element(ctx.xml);
}

void write_fog_animation(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(ctx.in);
    // The channel references begin at the offset itself; there is no loop time to read as for
    // background models.
    ctx.in.seek(offset);
    write_channels(ctx, FOG_CHANNELS);
}

}  // namespace pellor::extract_xml_detail
