// Records written field by field from their steps (stage/config.h): the
// object lists of an item group and the start positions.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

// A level-model entry locates a record that locates a header that locates
// the name. Only the name's offset is tested for 0.
void write_level_model_name(XmlExtraction& ctx) {
    const std::uint32_t record = ctx.in.u32();
    PositionGuard guard(ctx.in);
    ctx.in.seek(std::uint64_t{record} + layout::level_model::MODEL_HEADER);
    const std::uint32_t header = ctx.in.u32();
    ctx.in.seek(std::uint64_t{header} + layout::level_model::NAME);
    read_name_at(ctx, ctx.in.u32());
}

void write_field(XmlExtraction& ctx, const Step& step, std::uint64_t record_offset) {
    StageStream& in = ctx.in;
    const FieldTraits& traits = field_traits(step.field);
    const auto word = [&] { return traits.word_bytes == 2 ? std::uint32_t{in.u16()} : in.u32(); };
    switch (traits.kind) {
    case FieldKind::FLOAT3: write_vec3(ctx, traits.element); break;
    case FieldKind::ANGLE3: write_rotation(ctx); break;
    case FieldKind::NONE: in.skip(step.bytes); break;
    case FieldKind::CODE: write_code_element(ctx.xml, traits.element, *traits.codes, word()); break;
    case FieldKind::UINT16: xml_write_uint_element(ctx.xml, traits.element, word()); break;
    case FieldKind::NAME: read_name_at(ctx, in.u32()); break;
    case FieldKind::LEVEL_MODEL_NAME: write_level_model_name(ctx); break;
    case FieldKind::WORMHOLE_NAME:
        xml_write_int_element(ctx.xml, traits.element,
                              lookup_wormhole_id(ctx.wormholes, static_cast<std::uint32_t>(record_offset)));
        break;
    case FieldKind::WORMHOLE_ID:
        // No test for 0: offset 0 gets an id like any other.
        xml_write_int_element(ctx.xml, traits.element, lookup_wormhole_id(ctx.wormholes, in.u32()));
        break;
    }
}

}  // namespace

void write_records(XmlExtraction& ctx, const ObjectList& records, ListRef list) {
    ctx.in.walk(list, records.record_size, records.list_name, [&](std::uint32_t) {
        const std::uint64_t record_offset = ctx.in.tell();
        xml_open_element(ctx.xml, records.element);
        for (const Step& step : records.steps) write_field(ctx, step, record_offset);
        xml_close_element(ctx.xml);
    });
}
}  // namespace pellor::extract_xml_detail
