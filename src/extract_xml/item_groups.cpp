// Item groups: the records read field by field, their animation and their
// collision grid.
#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {


// Each field is written as soon as it is read, so the children follow the
// record's order.
void write_item_group(XmlExtraction& ctx, std::uint32_t index) {
    namespace field = layout::item_group;
    StageStream& in = ctx.in;
    const std::uint64_t record = in.tell();
    const auto at = [&](std::uint32_t offset) { in.seek(record + offset); };

    const auto run = [&]<std::size_t RUN>() {
        write_mapped<ITEM_GROUP_FIELDS, ITEM_GROUP_RUNS[RUN].first, ITEM_GROUP_RUNS[RUN].count>(ctx, record);
    };

    xml_open_element(ctx.xml, XML_ELEMENT_ITEM_GROUP);
    run.operator()<0>();
    at(field::ANIMATION);
    write_item_group_animation(ctx, in.u32());
    run.operator()<1>();

    at(field::COLLISION_GRID);
    write_collision_grid(ctx, read_collision_grid(in), record + field::COLLISION_GRID, index);

    // Each list is written before the next one is read. The group's own
    // fields that the config places between lists are written on the way.
    for (const ObjectList& list : ITEM_GROUP_LISTS) {
        if (list.element == XML_ELEMENT_SWITCH) {
            run.operator()<2>();
        } else if (list.element == XML_ELEMENT_WORMHOLE) {
            run.operator()<3>();
        }
        at(list.list_offset);
        write_records(ctx, list, in.list_ref());
    }
    run.operator()<4>();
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
    {
        PositionGuard guard(ctx.in);
        write_mapped<COLLISION_GRID_FIELDS>(ctx, grid_offset);
    }
    xml_close_element(ctx.xml);
    if (ctx.collision != nullptr) ctx.collision->visit(ctx.in, grid, item_group_index);
}

}  // namespace pellor::extract_xml_detail
