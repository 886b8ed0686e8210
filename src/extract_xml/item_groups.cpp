// Item groups: the records read field by field, their animation and their
// collision grid.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

void write_mapped(XmlExtraction& ctx, std::span<const MappedField> fields, std::uint64_t record) {
    StageStream& in = ctx.in;
    PositionGuard guard(in);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const MappedField& field = fields[i];
        in.seek(record + field.offset);
        if (field.attribute == XML_ATTRIBUTE_INVALID) {
            if (field.kind == MappedKind::NAME) {
                const std::uint32_t name = in.u32();
                xml_open_element(ctx.xml, field.element);
                read_name_at(ctx, name);
                xml_close_element(ctx.xml);
            } else if (field.kind == MappedKind::FLOAT) {
                xml_write_float_element(ctx.xml, field.element, in.f32());
            } else {
                const std::uint32_t code = field.kind == MappedKind::CODE8 ? static_cast<std::uint8_t>(in.byte()) : in.u32();
                write_code_element(ctx.xml, field.element, *field.codes, code);
            }
            continue;
        }
        if (i == 0 || fields[i - 1].element != field.element) xml_open_element(ctx.xml, field.element);
        switch (field.kind) {
        case MappedKind::FLOAT: xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.f32())); break;
        // An unsigned word, widened exactly.
        case MappedKind::COUNT: xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.u32())); break;
        case MappedKind::CODE32: write_code_attribute(ctx.xml, field.attribute, *field.codes, in.u32()); break;
        case MappedKind::CODE8:
            write_code_attribute(ctx.xml, field.attribute, *field.codes, static_cast<std::uint8_t>(in.byte()));
            break;
        case MappedKind::ANGLE:
            xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(angle_units_to_degrees(in.u16())));
            break;
        case MappedKind::NAME: break;
        }
        if (i + 1 == fields.size() || fields[i + 1].element != field.element) xml_close_element(ctx.xml);
    }
}

// Each field is written as soon as it is read, so the children follow the
// record's order.
void write_item_group(XmlExtraction& ctx, std::uint32_t index) {
    namespace field = layout::item_group;
    StageStream& in = ctx.in;
    const std::uint64_t record = in.tell();
    const auto at = [&](std::uint32_t offset) { in.seek(record + offset); };

    xml_open_element(ctx.xml, XML_ELEMENT_ITEM_GROUP);
    at(field::ROTATION_CENTER);
    write_vec3(ctx, XML_ELEMENT_ROTATION_CENTER);
    at(field::INITIAL_ROTATION);
    const std::uint16_t rx = in.u16();
    const std::uint16_t ry = in.u16();
    const std::uint16_t rz = in.u16();
    write_initial_rotation(ctx.xml, rx, ry, rz);
    at(field::SEESAW_TYPE);
    write_code_element(ctx.xml, XML_ELEMENT_ANIM_SEESAW_TYPE, SEESAW_TYPES, in.u16());
    at(field::ANIMATION);
    write_item_group_animation(ctx, in.u32());
    at(field::CONVEYOR_SPEED);
    write_vec3(ctx, XML_ELEMENT_CONVEYOR_SPEED);

    at(field::COLLISION_GRID);
    write_collision_grid(ctx, read_collision_grid(in), record + field::COLLISION_GRID, index);

    // Each list is written before the next one is read. The group's own
    // fields that the config places between lists are written on the way.
    for (const ObjectList& list : ITEM_GROUP_LISTS) {
        if (list.element == XML_ELEMENT_SWITCH) {
            at(field::ANIM_GROUP_ID);
            xml_write_uint_element(ctx.xml, XML_ELEMENT_ANIM_GROUP_ID, in.u16());
        } else if (list.element == XML_ELEMENT_WORMHOLE) {
            at(field::SEESAW_SENSITIVITY);
            xml_write_float_element(ctx.xml, XML_ELEMENT_SEESAW_SENSITIVITY, in.f32());
            at(field::SEESAW_RESET_STIFFNESS);
            xml_write_float_element(ctx.xml, XML_ELEMENT_SEESAW_RESET_STIFFNESS, in.f32());
            at(field::SEESAW_ROTATION_BOUNDS);
            xml_write_float_element(ctx.xml, XML_ELEMENT_SEESAW_ROTATION_BOUNDSS, in.f32());
        }
        at(list.list_offset);
        write_records(ctx, list, in.list_ref());
    }
    // Only the low half of the word holds the state.
    at(field::ANIM_INITIAL_STATE);
    write_code_element(ctx.xml, XML_ELEMENT_ANIM_INITIAL_STATE, ANIM_STATES, in.u32() & 0xFFFF);
    at(field::ANIM_LOOP_TIME);
    xml_write_float_element(ctx.xml, XML_ELEMENT_ANIM_LOOP_TIME, in.f32());
    xml_close_element(ctx.xml);
}

void write_item_groups(XmlExtraction& ctx, ListRef item_groups) {
    ctx.in.walk(item_groups, layout::ITEM_GROUP_SIZE, ITEM_GROUP_LIST_NAME, [&](std::uint32_t i) { write_item_group(ctx, i); });
}

void write_item_group_animation(XmlExtraction& ctx, std::uint32_t header_offset) {
    if (header_offset == 0) return;
    PositionGuard guard(ctx.in);
    ctx.in.seek(header_offset);
    write_channels(ctx, TRANSFORM_CHANNELS);
}

void write_collision_grid(XmlExtraction& ctx, const CollisionGrid& grid, std::uint64_t grid_offset,
                          std::uint32_t item_group_index) {
    xml_open_element(ctx.xml, XML_ELEMENT_COLLISION_GRID);
    write_mapped(ctx, COLLISION_GRID_FIELDS, grid_offset);
    xml_close_element(ctx.xml);
    if (ctx.collision != nullptr) ctx.collision->visit(ctx.in, grid, item_group_index);
}

}  // namespace pellor::extract_xml_detail
