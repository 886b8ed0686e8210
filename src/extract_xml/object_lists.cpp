// Records written field by field from their steps (stage/config.h): the
// object lists of an item group and the start positions.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

using enum Field;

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
    switch (step.field) {
    case POSITION: write_vec3(ctx, XML_ELEMENT_POSITION); break;
    case ROTATION: write_rotation(ctx); break;
    case SCALE: write_vec3(ctx, XML_ELEMENT_SCALE); break;
    case SKIP: in.skip(step.bytes); break;
    case GOAL_TYPE: write_code_element(ctx.xml, XML_ELEMENT_TYPE, GOAL_TYPES, in.u16()); break;
    case BANANA_TYPE: write_code_element(ctx.xml, XML_ELEMENT_TYPE, BANANA_TYPES, in.u32()); break;
    case SWITCH_TYPE: write_code_element(ctx.xml, XML_ELEMENT_TYPE, ANIM_STATES, in.u16()); break;
    case ANIM_GROUP_ID: xml_write_uint_element(ctx.xml, XML_ELEMENT_ANIM_GROUP_ID, in.u16()); break;
    case NAME: read_name_at(ctx, in.u32()); break;
    case LEVEL_MODEL_NAME: write_level_model_name(ctx); break;
    case WORMHOLE_NAME:
        xml_write_int_element(ctx.xml, XML_ELEMENT_NAME,
                              lookup_wormhole_id(ctx.wormholes, static_cast<std::uint32_t>(record_offset)));
        break;
    case WORMHOLE_DESTINATION:
        // No test for 0: offset 0 gets an id like any other.
        xml_write_int_element(ctx.xml, XML_ELEMENT_DESTINATION_NAME, lookup_wormhole_id(ctx.wormholes, in.u32()));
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
