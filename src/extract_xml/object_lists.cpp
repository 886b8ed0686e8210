// The object lists of an item group. Every kind is a record layout: its
// fields in file order, each giving one child element.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

using enum Field;

constexpr Step GOAL_STEPS[] = {{POSITION}, {ROTATION}, {GOAL_TYPE}};
constexpr Step BUMPER_STEPS[] = {{POSITION}, {ROTATION}, {SKIP, 2}, {SCALE}};
constexpr Step BANANA_STEPS[] = {{POSITION}, {BANANA_TYPE}};
constexpr Step CONE_STEPS[] = {{POSITION}, {ROTATION}};
constexpr Step SPHERE_STEPS[] = {{POSITION}};
constexpr Step CYLINDER_STEPS[] = {{POSITION}, {SKIP, 8}, {ROTATION}};
// Scale comes before rotation here, in the file and in the output.
constexpr Step FALLOUT_VOLUME_STEPS[] = {{POSITION}, {SCALE}, {ROTATION}};
constexpr Step REFLECTIVE_MODEL_STEPS[] = {{NAME}};
constexpr Step LEVEL_MODEL_STEPS[] = {{LEVEL_MODEL_NAME}};
constexpr Step SWITCH_STEPS[] = {{POSITION}, {ROTATION}, {SWITCH_TYPE}, {ANIM_GROUP_ID}};
constexpr Step WORMHOLE_STEPS[] = {{WORMHOLE_NAME}, {SKIP, 4}, {POSITION}, {ROTATION}, {SKIP, 2}, {WORMHOLE_DESTINATION}};

constexpr RecordLayout GOALS{XML_ELEMENT_GOAL, layout::GOAL_SIZE, "goal list", GOAL_STEPS};
constexpr RecordLayout BUMPERS{XML_ELEMENT_BUMPER, layout::BUMPER_SIZE, "bumper list", BUMPER_STEPS};
constexpr RecordLayout JAMABARS{XML_ELEMENT_JAMABAR, layout::JAMABAR_SIZE, "jamabar list", BUMPER_STEPS};
constexpr RecordLayout BANANAS{XML_ELEMENT_BANANA, layout::BANANA_SIZE, "banana list", BANANA_STEPS};
constexpr RecordLayout CONES{XML_ELEMENT_CONE, layout::CONE_SIZE, "cone list", CONE_STEPS};
constexpr RecordLayout SPHERES{XML_ELEMENT_SPHERE, layout::SPHERE_SIZE, "sphere list", SPHERE_STEPS};
constexpr RecordLayout CYLINDERS{XML_ELEMENT_CYLINDER, layout::CYLINDER_SIZE, "cylinder list", CYLINDER_STEPS};
constexpr RecordLayout FALLOUT_VOLUMES{XML_ELEMENT_FALLOUT_VOLUME, layout::FALLOUT_VOLUME_SIZE, "fallout volume list",
                                       FALLOUT_VOLUME_STEPS};
constexpr RecordLayout REFLECTIVE_MODELS{XML_ELEMENT_REFLECTIVE_MODEL, layout::REFLECTIVE_MODEL_SIZE,
                                         "reflective model list", REFLECTIVE_MODEL_STEPS};
constexpr RecordLayout LEVEL_MODELS{XML_ELEMENT_LEVEL_MODEL, layout::LEVEL_MODEL_SIZE, "level model list",
                                    LEVEL_MODEL_STEPS};
constexpr RecordLayout SWITCHES{XML_ELEMENT_SWITCH, layout::SWITCH_SIZE, "switch list", SWITCH_STEPS};
constexpr RecordLayout WORMHOLES{XML_ELEMENT_WORMHOLE, layout::WORMHOLE_SIZE, "wormhole list", WORMHOLE_STEPS};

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
    case GOAL_TYPE: xml_write_goal_type_element(ctx.xml, in.u16()); break;
    case BANANA_TYPE: xml_write_banana_type_element(ctx.xml, in.u32()); break;
    case SWITCH_TYPE: xml_write_anim_state_element(ctx.xml, XML_ELEMENT_TYPE, in.u16()); break;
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

void write_records(XmlExtraction& ctx, const RecordLayout& layout, ListRef list) {
    ctx.in.walk(list, layout.size, layout.list_name, [&](std::uint32_t) {
        const std::uint64_t record_offset = ctx.in.tell();
        xml_open_element(ctx.xml, layout.element);
        for (const Step& step : layout.steps) write_field(ctx, step, record_offset);
        xml_close_element(ctx.xml);
    });
}

void write_goals(XmlExtraction& ctx, ListRef list) { write_records(ctx, GOALS, list); }
void write_bumpers(XmlExtraction& ctx, ListRef list) { write_records(ctx, BUMPERS, list); }
void write_jamabars(XmlExtraction& ctx, ListRef list) { write_records(ctx, JAMABARS, list); }
void write_bananas(XmlExtraction& ctx, ListRef list) { write_records(ctx, BANANAS, list); }
void write_cones(XmlExtraction& ctx, ListRef list) { write_records(ctx, CONES, list); }
void write_spheres(XmlExtraction& ctx, ListRef list) { write_records(ctx, SPHERES, list); }
void write_cylinders(XmlExtraction& ctx, ListRef list) { write_records(ctx, CYLINDERS, list); }
void write_fallout_volumes(XmlExtraction& ctx, ListRef list) { write_records(ctx, FALLOUT_VOLUMES, list); }
void write_reflective_models(XmlExtraction& ctx, ListRef list) { write_records(ctx, REFLECTIVE_MODELS, list); }
void write_level_models(XmlExtraction& ctx, ListRef list) { write_records(ctx, LEVEL_MODELS, list); }
void write_switches(XmlExtraction& ctx, ListRef list) { write_records(ctx, SWITCHES, list); }
void write_wormholes(XmlExtraction& ctx, ListRef list) { write_records(ctx, WORMHOLES, list); }

}  // namespace pellor::extract_xml_detail
