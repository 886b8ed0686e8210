// Item groups: the 1180-byte records read field by field, their animation
// and their collision grid.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

constexpr std::uint32_t ITEM_GROUP_SIZE = 0x49C;

constexpr XmlElementId ITEM_GROUP_CHANNELS[] = {XML_ELEMENT_ROT_X, XML_ELEMENT_ROT_Y, XML_ELEMENT_ROT_Z,
                                                XML_ELEMENT_POS_X, XML_ELEMENT_POS_Y, XML_ELEMENT_POS_Z};

void write_xz(XmlExtraction& x, XmlElementId id, double vx, double vz) {
    xml_open_element(x.xml, id);
    xml_write_float_attribute(x.xml, XML_ATTRIBUTE_X, vx);
    xml_write_float_attribute(x.xml, XML_ATTRIBUTE_Z, vz);
    xml_close_element(x.xml);
}

// One ItemGroupRecord; the stream is at its first byte. Each field is
// written as soon as it is read, so the children follow the record's order.
void write_item_group(XmlExtraction& x, std::uint32_t index) {
    StageStream& in = x.in;
    xml_open_element(x.xml, XML_ELEMENT_ITEM_GROUP);
    write_vec3(x, XML_ELEMENT_ROTATION_CENTER);  // 0x00
    const std::uint16_t rx = in.u16();           // 0x0C
    const std::uint16_t ry = in.u16();
    const std::uint16_t rz = in.u16();
    xml_write_initial_rotation(x.xml, rx, ry, rz);
    xml_write_seesaw_type_element(x.xml, in.u16());  // 0x12
    write_item_group_animation(x, in.u32());         // 0x14
    write_vec3(x, XML_ELEMENT_CONVEYOR_SPEED);       // 0x18

    CollisionGrid grid;  // 0x24
    grid.triangles_offset = in.u32();
    grid.cells_offset = in.u32();
    grid.start_x = in.f32();
    grid.start_z = in.f32();
    grid.step_x = in.f32();
    grid.step_z = in.f32();
    grid.count_x = in.u32();
    grid.count_z = in.u32();
    write_collision_grid(x, grid, index);

    // 0x44 to 0x8B: each list is written before the next one is read.
    write_goals(x, in.list_ref());
    write_bumpers(x, in.list_ref());
    write_jamabars(x, in.list_ref());
    write_bananas(x, in.list_ref());
    write_cones(x, in.list_ref());
    write_spheres(x, in.list_ref());
    write_cylinders(x, in.list_ref());
    write_fallout_volumes(x, in.list_ref());
    write_reflective_models(x, in.list_ref());
    in.skip(8);                                                   // 0x8C
    write_level_models(x, in.list_ref());                         // 0x94
    in.skip(8);                                                   // 0x9C
    xml_write_uint_element(x.xml, XML_ELEMENT_ANIM_GROUP_ID, in.u16());  // 0xA4
    in.skip(2);
    write_switches(x, in.list_ref());  // 0xA8
    in.skip(8);                        // 0xB0
    xml_write_float_element(x.xml, XML_ELEMENT_SEESAW_SENSITIVITY, in.f32());       // 0xB8
    xml_write_float_element(x.xml, XML_ELEMENT_SEESAW_RESET_STIFFNESS, in.f32());   // 0xBC
    xml_write_float_element(x.xml, XML_ELEMENT_SEESAW_ROTATION_BOUNDSS, in.f32());  // 0xC0
    write_wormholes(x, in.list_ref());                                              // 0xC4
    // 0xCC: a 32-bit word of which only the low half holds the state.
    xml_write_anim_state_element(x.xml, XML_ELEMENT_ANIM_INITIAL_STATE, static_cast<std::uint16_t>(in.u32() & 0xFFFF));
    in.skip(4);                                                           // 0xD0
    xml_write_float_element(x.xml, XML_ELEMENT_ANIM_LOOP_TIME, in.f32());  // 0xD4
    // 0xD8 to the end of the record is not used.
    xml_close_element(x.xml);
}

}  // namespace

void write_item_groups(XmlExtraction& x, ListRef item_groups) {
    x.in.walk(item_groups, ITEM_GROUP_SIZE, "item group list", [&](std::uint32_t i) { write_item_group(x, i); });
}

void write_item_group_animation(XmlExtraction& x, std::uint32_t header_offset) {
    if (header_offset == 0) return;
    PositionGuard guard(x.in);
    x.in.seek(header_offset);
    ListRef channels[6];
    for (ListRef& channel : channels) channel = x.in.list_ref();
    xml_open_element(x.xml, XML_ELEMENT_ANIM_KEYFRAMES);
    for (std::size_t i = 0; i < 6; ++i) write_keyframe_channel(x, ITEM_GROUP_CHANNELS[i], channels[i]);
    xml_close_element(x.xml);
}

void write_collision_grid(XmlExtraction& x, const CollisionGrid& grid, std::uint32_t item_group_index) {
    xml_open_element(x.xml, XML_ELEMENT_COLLISION_GRID);
    write_xz(x, XML_ELEMENT_START, static_cast<double>(grid.start_x), static_cast<double>(grid.start_z));
    write_xz(x, XML_ELEMENT_STEP, static_cast<double>(grid.step_x), static_cast<double>(grid.step_z));
    // The counts are unsigned words, widened exactly.
    write_xz(x, XML_ELEMENT_COUNT, static_cast<double>(grid.count_x), static_cast<double>(grid.count_z));
    xml_close_element(x.xml);
    export_collision_grid(x.in, x.obj, grid, item_group_index);
}

}  // namespace pellor::extract_xml_detail
