// The section writers of the XML config. Each takes the location of its data
// (an offset, or a list) and leaves the stream position as it found it, so a
// caller reading a record field by field goes on where it was. An offset or
// list of 0 writes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// --- Records of a mapping (stage/config.h): the fields of the record that
// starts at `record`, read where the mapping places them, one element for
// each run of fields of the same element. The stream is left where it was.
void write_mapped(XmlExtraction& ctx, std::span<const MappedField> fields, std::uint64_t record);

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

}  // namespace pellor::extract_xml_detail
