// Lays out collision data for stage files built with StageBuilder: triangle
// records, cell tables and their index lists, and item-group records
// that carry a collision grid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "collision/collision.h"
#include "stage_builder.h"

namespace pellor {

struct TriangleFields {
    std::array<float, 3> vertex1{};
    std::array<float, 3> normal{0, 1, 0};
    std::array<std::uint16_t, 3> rotation{};  // angle units about x, y, z
    std::array<float, 2> vertex2_offset{1, 0};
    std::array<float, 2> vertex3_offset{0, 1};
};

// The fields of the tool's record of the triangle a, b, c (see
// collision_triangle_record), for stages laid out by their corners.
inline TriangleFields triangle_from_corners(const Vertex& a, const Vertex& b, const Vertex& c) {
    const CollisionTriangleRecord record = collision_triangle_record(a, b, c);
    return {record.vertex1, record.normal, record.rotation, record.vertex2_offset, record.vertex3_offset};
}

// Appends the records back to back; returns the offset of the first.
inline std::uint32_t add_triangles(StageBuilder& b, const std::vector<TriangleFields>& triangles) {
    const std::uint32_t first = b.size();
    for (const TriangleFields& t : triangles) {
        RecordWriter r = b.record();
        r.vec3(t.vertex1[0], t.vertex1[1], t.vertex1[2]);
        r.vec3(t.normal[0], t.normal[1], t.normal[2]);
        r.angles(t.rotation[0], t.rotation[1], t.rotation[2]).u16(0);
        r.f32(t.vertex2_offset[0]).f32(t.vertex2_offset[1]);
        r.f32(t.vertex3_offset[0]).f32(t.vertex3_offset[1]);
        r.pad(layout::COLLISION_TRIANGLE_SIZE - (layout::collision_triangle::VERTEX3_OFFSET + 8));
    }
    return first;
}

// Appends a triangle-index list ended by 0xFFFF; returns its offset.
inline std::uint32_t add_index_list(StageBuilder& b, const std::vector<std::uint16_t>& indices) {
    RecordWriter r = b.record();
    for (const std::uint16_t index : indices) r.u16(index);
    r.u16(layout::TRIANGLE_LIST_END);
    return r.offset();
}

// Appends the index lists of the cells, then the cell table (cells in the
// table's order, x-major); an empty cell gets the word 0. Returns the offset
// of the table.
inline std::uint32_t add_cells(StageBuilder& b, const std::vector<std::vector<std::uint16_t>>& cells) {
    std::vector<std::uint32_t> words;
    for (const auto& cell : cells) words.push_back(cell.empty() ? 0 : add_index_list(b, cell));
    b.align(4);
    RecordWriter table = b.record();
    for (const std::uint32_t word : words) table.u32(word);
    return table.offset();
}

struct GridFields {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
    std::uint32_t count_x = 1;
    std::uint32_t count_z = 1;
};

// Appends item-group records that hold nothing but their collision grids and
// points the header's item-group list at them.
inline void add_item_groups(StageBuilder& b, const std::vector<GridFields>& grids) {
    namespace field = layout::collision_grid;
    b.align(4);
    const std::uint32_t first = b.reserve(layout::ITEM_GROUP_SIZE * grids.size());
    for (std::uint32_t i = 0; i < grids.size(); ++i) {
        const std::uint32_t grid = first + i * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
        b.put_u32(grid + field::TRIANGLES, grids[i].triangles_offset);
        b.put_u32(grid + field::CELLS, grids[i].cells_offset);
        b.put_f32(grid + field::STEP_X, 1.0f);
        b.put_f32(grid + field::STEP_Z, 1.0f);
        b.put_u32(grid + field::COUNT_X, grids[i].count_x);
        b.put_u32(grid + field::COUNT_Z, grids[i].count_z);
    }
    b.put_list(layout::header::ITEM_GROUPS, static_cast<std::uint32_t>(grids.size()), first);
}

}  // namespace pellor
