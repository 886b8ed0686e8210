// The section writers of the XML config. Each takes the location of its data
// (an offset, or a list) and leaves the stream position as it found it, so a
// caller reading a record field by field goes on where it was. An offset or
// list of 0 writes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "extract_xml/config_values.h"
#include "extract_xml/extract_xml.h"
#include "stage/config.h"
#include "stage/stage.h"
#include "xml/xml.h"

namespace pellor::extract_xml_detail {

// The state of one stage file's extraction.
struct XmlExtraction {
    StageStream& in;
    XmlWriter& xml;
    CollisionGridVisitor* collision;  // null when nothing else wants the grids
    WormholeIdTable& wormholes;
};

// Reads three floats and writes them as the element's x, y and z.
void write_vec3(XmlExtraction& ctx, XmlElementId id);
// Reads three angle words and writes them in degrees.
void write_rotation(XmlExtraction& ctx);

// --- Records laid out as a sequence of fields (stage/config.h), one element
// per record.
void write_records(XmlExtraction& ctx, const ObjectList& records, ListRef list);

// --- Header, start positions, fallout plane.
void write_start_positions(XmlExtraction& ctx, std::uint32_t count, std::uint32_t offset);
void write_fallout_plane(XmlExtraction& ctx, std::uint32_t offset);

// --- Background models, fog, keyframes, names.

// Reads one list per channel at the stream position, then writes
// "animKeyframes" with them in the same order.
void write_channels(XmlExtraction& ctx, std::span<const XmlElementId> channels);
void write_background_models(XmlExtraction& ctx, ListRef models);
void write_background_animation(XmlExtraction& ctx, std::uint32_t offset);
void write_fog(XmlExtraction& ctx, std::uint32_t fog_offset, std::uint32_t fog_animation_offset);
void write_fog_animation(XmlExtraction& ctx, std::uint32_t offset);
// Empty only when the count is 0: a channel at offset 0 reads from the start
// of the file.
void write_keyframe_channel(XmlExtraction& ctx, XmlElementId id, ListRef channel);
// Writes the zero-terminated name at `offset` (at most 255 bytes) as the text
// of the element the caller has open; nothing for offset 0.
void read_name_at(XmlExtraction& ctx, std::uint32_t offset);

// --- Item groups.
void write_item_groups(XmlExtraction& ctx, ListRef item_groups);
// One item group; the stream is at its first byte.
void write_item_group(XmlExtraction& ctx, std::uint32_t index);
void write_item_group_animation(XmlExtraction& ctx, std::uint32_t header_offset);
// The grid at `grid_offset` (`grid` as read there, for the visitor).
void write_collision_grid(XmlExtraction& ctx, const CollisionGrid& grid, std::uint64_t grid_offset,
                          std::uint32_t item_group_index);

// --- Records of a mapping (stage/config.h): fields FIRST to FIRST + COUNT of
// the record that starts at `record`, read where the mapping places them,
// one element for each run of fields of the same element; the stream is
// left after the last field read. The mapping is a template argument, so
// each field's kind and names are constants of the code written for it
// (the keyframes alone are written hundreds of thousands of times).
template <const auto& FIELDS, std::size_t I, std::size_t BEGIN, std::size_t END>
void write_mapped_field(XmlExtraction& ctx, std::uint64_t record) {
    constexpr MappedField field = FIELDS[I];
    StageStream& in = ctx.in;
    in.seek(record + field.offset);
    if constexpr (field.attribute == XML_ATTRIBUTE_INVALID) {
        if constexpr (field.kind == MappedKind::NAME) {
            const std::uint32_t name = in.u32();
            xml_open_element(ctx.xml, field.element);
            read_name_at(ctx, name);
            xml_close_element(ctx.xml);
        } else if constexpr (field.kind == MappedKind::FLOAT) {
            xml_write_float_element(ctx.xml, field.element, in.f32());
        } else if constexpr (field.kind == MappedKind::UINT16) {
            xml_write_uint_element(ctx.xml, field.element, in.u16());
        } else if constexpr (field.kind == MappedKind::CODE8) {
            // One byte in either byte order; 0xFF past the end of the file.
            write_code_element(ctx.xml, field.element, *field.codes, static_cast<std::uint8_t>(in.byte()));
        } else if constexpr (field.kind == MappedKind::CODE16) {
            write_code_element(ctx.xml, field.element, *field.codes, in.u16());
        } else if constexpr (field.kind == MappedKind::CODE_LOW16) {
            // Only the low half of the word holds the code.
            write_code_element(ctx.xml, field.element, *field.codes, in.u32() & 0xFFFF);
        } else {
            write_code_element(ctx.xml, field.element, *field.codes, in.u32());
        }
    } else {
        if constexpr (I == BEGIN || FIELDS[I - 1].element != field.element) xml_open_element(ctx.xml, field.element);
        if constexpr (field.kind == MappedKind::FLOAT) {
            xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.f32()));
        } else if constexpr (field.kind == MappedKind::COUNT) {
            // An unsigned word, widened exactly.
            xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.u32()));
        } else if constexpr (field.kind == MappedKind::ANGLE) {
            xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(angle_units_to_degrees(in.u16())));
        } else if constexpr (field.kind == MappedKind::RAW_ANGLE) {
            xml_write_float_attribute(ctx.xml, field.attribute, static_cast<double>(in.u16()));
        } else if constexpr (field.kind == MappedKind::CODE8) {
            write_code_attribute(ctx.xml, field.attribute, *field.codes, static_cast<std::uint8_t>(in.byte()));
        } else {
            write_code_attribute(ctx.xml, field.attribute, *field.codes, in.u32());
        }
        if constexpr (I + 1 == END || FIELDS[I + 1].element != field.element) xml_close_element(ctx.xml);
    }
}

template <const auto& FIELDS, std::size_t FIRST = 0, std::size_t COUNT = FIELDS.size()>
void write_mapped(XmlExtraction& ctx, std::uint64_t record) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (write_mapped_field<FIELDS, FIRST + K, FIRST, FIRST + COUNT>(ctx, record), ...);
    }(std::make_index_sequence<COUNT>{});
}

}  // namespace pellor::extract_xml_detail
