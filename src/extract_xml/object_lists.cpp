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

void write_banana_type(XmlWriter& xml, std::uint32_t code) {
    // The whole word is the code.
    if (code == 0) {
        xml_write_string_element(xml, XML_ELEMENT_TYPE, "SINGLE");
    } else if (code == 1) {
        xml_write_string_element(xml, XML_ELEMENT_TYPE, "BUNCH");
    } else {
        xml_open_element(xml, XML_ELEMENT_TYPE);
        xml_close_element(xml);
    }
}

// A level-model entry locates a record that locates a header that locates
// the name. Only the name's offset is tested for 0.
void write_level_model_name(XmlExtraction& x) {
    const std::uint32_t record = x.in.u32();
    PositionGuard guard(x.in);
    x.in.seek(std::uint64_t{record} + layout::level_model::MODEL_HEADER);
    const std::uint32_t header = x.in.u32();
    x.in.seek(std::uint64_t{header} + layout::level_model::NAME);
    read_name_at(x, x.in.u32());
}

void write_field(XmlExtraction& x, const Step& step, std::uint64_t record_offset) {
    StageStream& in = x.in;
    switch (step.field) {
    case POSITION: write_vec3(x, XML_ELEMENT_POSITION); break;
    case ROTATION: write_rotation(x); break;
    case SCALE: write_vec3(x, XML_ELEMENT_SCALE); break;
    case SKIP: in.skip(step.bytes); break;
    case GOAL_TYPE: xml_write_goal_type_element(x.xml, in.u16()); break;
    case BANANA_TYPE: write_banana_type(x.xml, in.u32()); break;
    case SWITCH_TYPE: xml_write_anim_state_element(x.xml, XML_ELEMENT_TYPE, in.u16()); break;
    case ANIM_GROUP_ID: xml_write_uint_element(x.xml, XML_ELEMENT_ANIM_GROUP_ID, in.u16()); break;
    case NAME: read_name_at(x, in.u32()); break;
    case LEVEL_MODEL_NAME: write_level_model_name(x); break;
    case WORMHOLE_NAME:
        xml_write_int_element(x.xml, XML_ELEMENT_NAME,
                              lookup_wormhole_id(x.wormholes, static_cast<std::uint32_t>(record_offset)));
        break;
    case WORMHOLE_DESTINATION:
        // No test for 0: offset 0 gets an id like any other.
        xml_write_int_element(x.xml, XML_ELEMENT_DESTINATION_NAME, lookup_wormhole_id(x.wormholes, in.u32()));
        break;
    }
}

}  // namespace

void write_records(XmlExtraction& x, const RecordLayout& layout, ListRef list) {
    x.in.walk(list, layout.size, layout.list_name, [&](std::uint32_t) {
        const std::uint64_t record_offset = x.in.tell();
        xml_open_element(x.xml, layout.element);
        for (const Step& step : layout.steps) write_field(x, step, record_offset);
        xml_close_element(x.xml);
    });
}

void write_goals(XmlExtraction& x, ListRef list) { write_records(x, GOALS, list); }
void write_bumpers(XmlExtraction& x, ListRef list) { write_records(x, BUMPERS, list); }
void write_jamabars(XmlExtraction& x, ListRef list) { write_records(x, JAMABARS, list); }
void write_bananas(XmlExtraction& x, ListRef list) { write_records(x, BANANAS, list); }
void write_cones(XmlExtraction& x, ListRef list) { write_records(x, CONES, list); }
void write_spheres(XmlExtraction& x, ListRef list) { write_records(x, SPHERES, list); }
void write_cylinders(XmlExtraction& x, ListRef list) { write_records(x, CYLINDERS, list); }
void write_fallout_volumes(XmlExtraction& x, ListRef list) { write_records(x, FALLOUT_VOLUMES, list); }
void write_reflective_models(XmlExtraction& x, ListRef list) { write_records(x, REFLECTIVE_MODELS, list); }
void write_level_models(XmlExtraction& x, ListRef list) { write_records(x, LEVEL_MODELS, list); }
void write_switches(XmlExtraction& x, ListRef list) { write_records(x, SWITCHES, list); }
void write_wormholes(XmlExtraction& x, ListRef list) { write_records(x, WORMHOLES, list); }

}  // namespace pellor::extract_xml_detail
