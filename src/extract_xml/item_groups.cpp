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
            } else if (field.kind == MappedKind::UINT16) {
                xml_write_uint_element(ctx.xml, field.element, in.u16());
            } else {
                std::uint32_t code = 0;
                switch (field.kind) {
                case MappedKind::CODE8: code = static_cast<std::uint8_t>(in.byte()); break;
                case MappedKind::CODE16: code = in.u16(); break;
                // Only the low half of the word holds the code.
                case MappedKind::CODE_LOW16: code = in.u32() & 0xFFFF; break;
                default: code = in.u32(); break;
                }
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
        case MappedKind::RAW_ANGLE: xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.u16())); break;
        default: break;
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

    const auto run = [&](std::size_t i) {
        write_mapped(ctx, std::span(ITEM_GROUP_FIELDS).subspan(ITEM_GROUP_RUNS[i].first, ITEM_GROUP_RUNS[i].count),
                     record);
    };

    xml_open_element(ctx.xml, XML_ELEMENT_ITEM_GROUP);
    run(0);
    at(field::ANIMATION);
    write_item_group_animation(ctx, in.u32());
    run(1);

    at(field::COLLISION_GRID);
    write_collision_grid(ctx, read_collision_grid(in), record + field::COLLISION_GRID, index);

    // Each list is written before the next one is read. The group's own
    // fields that the config places between lists are written on the way.
    for (const ObjectList& list : ITEM_GROUP_LISTS) {
        if (list.element == XML_ELEMENT_SWITCH) {
            run(2);
        } else if (list.element == XML_ELEMENT_WORMHOLE) {
            run(3);
        }
        at(list.list_offset);
        write_records(ctx, list, in.list_ref());
    }
    run(4);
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
