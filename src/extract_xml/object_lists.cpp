// Records written field by field from their steps (stage/config.h): the
// object lists of an item group and the start positions. Each field is
// written as its traits row says; the steps are template arguments, so each
// field's kind, element and code table are constants of the code written
// for it, as for the mapped records.
#include <array>
#include <utility>

#include "extract_xml/sections.h"

namespace pellor::extract_xml_detail {

namespace {

// Start position: position, rotation, and a word that is not used.
// They are no list of an item group, so they have no list offset.
constexpr std::array<ObjectList, 1> START_RECORDS{
    {{0, layout::START_SIZE, XML_ELEMENT_START, START_POSITION_LIST_NAME, START_POSITION_STEPS}}};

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

template <std::uint8_t BYTES>
std::uint32_t read_word(StageStream& in) {
    static_assert(BYTES == 2 || BYTES == 4);
    if constexpr (BYTES == 2) {
        return in.u16();
    } else {
        return in.u32();
    }
}

// Step I of the records of LISTS[K].
template <const auto& LISTS, std::size_t K, std::size_t I>
void write_field(XmlExtraction& ctx, [[maybe_unused]] std::uint64_t record_offset) {
    constexpr Step step = LISTS[K].steps[I];
    constexpr FieldTraits traits = field_traits(step.field);
    StageStream& in = ctx.in;
    if constexpr (traits.kind == FieldKind::FLOAT3) {
        write_vec3(ctx, traits.element);
    } else if constexpr (traits.kind == FieldKind::ANGLE3) {
        write_rotation(ctx, traits.element);
    } else if constexpr (traits.kind == FieldKind::NONE) {
        in.skip(step.bytes);
    } else if constexpr (traits.kind == FieldKind::CODE) {
        write_code_element(ctx.xml, traits.element, *traits.codes, read_word<traits.word_bytes>(in));
    } else if constexpr (traits.kind == FieldKind::UINT16) {
        xml_write_uint_element(ctx.xml, traits.element, read_word<traits.word_bytes>(in));
    } else if constexpr (traits.kind == FieldKind::NAME) {
        read_name_at(ctx, in.u32());
    } else if constexpr (traits.kind == FieldKind::LEVEL_MODEL_NAME) {
        write_level_model_name(ctx);
    } else if constexpr (traits.kind == FieldKind::WORMHOLE_NAME) {
        xml_write_int_element(ctx.xml, traits.element,
                              lookup_wormhole_id(ctx.wormholes, static_cast<std::uint32_t>(record_offset)));
    } else {
        static_assert(traits.kind == FieldKind::WORMHOLE_ID, "a field kind the extraction does not write");
        // No test for 0: offset 0 gets an id like any other.
        xml_write_int_element(ctx.xml, traits.element, lookup_wormhole_id(ctx.wormholes, in.u32()));
    }
}

template <const auto& LISTS, std::size_t K>
void write_list(XmlExtraction& ctx, ListRef list) {
    constexpr const ObjectList& records = LISTS[K];
    ctx.in.walk(list, records.record_size, records.list_name, [&](std::uint32_t) {
        const std::uint64_t record_offset = ctx.in.tell();
        xml_open_element(ctx.xml, records.element);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (write_field<LISTS, K, I>(ctx, record_offset), ...);
        }(std::make_index_sequence<records.steps.size()>{});
        xml_close_element(ctx.xml);
    });
}

// The writer of each list of an item group, by its place in
// ITEM_GROUP_LISTS: one call per list, whose records are then written with
// no choice made at run time.
using ListWriter = void (*)(XmlExtraction&, ListRef);

constexpr auto ITEM_GROUP_LIST_WRITERS = []<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<ListWriter, sizeof...(K)>{&write_list<ITEM_GROUP_LISTS, K>...};
}(std::make_index_sequence<ITEM_GROUP_LISTS.size()>{});

}  // namespace

void write_vec3(XmlExtraction& ctx, XmlElementId id) {
    const float vx = ctx.in.f32();
    const float vy = ctx.in.f32();
    const float vz = ctx.in.f32();
    write_vec3_element(ctx.xml, id, vx, vy, vz);
}

void write_rotation(XmlExtraction& ctx, XmlElementId id) {
    const float rx = angle_units_to_degrees(ctx.in.u16());
    const float ry = angle_units_to_degrees(ctx.in.u16());
    const float rz = angle_units_to_degrees(ctx.in.u16());
    write_vec3_element(ctx.xml, id, rx, ry, rz);
}

void write_item_group_list(XmlExtraction& ctx, std::size_t index, ListRef list) {
    ITEM_GROUP_LIST_WRITERS[index](ctx, list);
}

void write_start_positions(XmlExtraction& ctx, std::uint32_t count, std::uint32_t offset) {
    write_list<START_RECORDS, 0>(ctx, ListRef{count, offset});
}

}  // namespace pellor::extract_xml_detail
