// Lays out collision data for stage files built with StageBuilder: 64-byte
// triangle records, cell tables and their index lists, and item-group records
// that carry a collision grid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stage_builder.h"

namespace pellor {

struct TriangleFields {
    std::array<float, 3> vertex1{};
    std::array<float, 3> normal{0, 1, 0};
    std::array<std::uint16_t, 3> rotation{};  // angle units about x, y, z
    std::array<float, 2> vertex2_offset{1, 0};
    std::array<float, 2> vertex3_offset{0, 1};
};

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
        r.pad(16);
    }
    return first;
}

// Appends a triangle-index list ended by 0xFFFF; returns its offset.
inline std::uint32_t add_index_list(StageBuilder& b, const std::vector<std::uint16_t>& indices) {
    RecordWriter r = b.record();
    for (const std::uint16_t index : indices) r.u16(index);
    r.u16(0xFFFF);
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

inline constexpr std::uint32_t ITEM_GROUP_RECORD_SIZE = 1180;
inline constexpr std::uint32_t ITEM_GROUP_GRID_OFFSET = 0x24;

struct GridFields {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
    std::uint32_t count_x = 1;
    std::uint32_t count_z = 1;
};

// Appends item-group records that hold nothing but their collision grids and
// points the header's item-group list (0x08) at them.
inline void add_item_groups(StageBuilder& b, const std::vector<GridFields>& grids) {
    b.align(4);
    const std::uint32_t first = b.reserve(ITEM_GROUP_RECORD_SIZE * grids.size());
    for (std::uint32_t i = 0; i < grids.size(); ++i) {
        const std::uint32_t grid = first + i * ITEM_GROUP_RECORD_SIZE + ITEM_GROUP_GRID_OFFSET;
        b.put_u32(grid + 0x00, grids[i].triangles_offset);
        b.put_u32(grid + 0x04, grids[i].cells_offset);
        b.put_f32(grid + 0x10, 1.0f);
        b.put_f32(grid + 0x14, 1.0f);
        b.put_u32(grid + 0x18, grids[i].count_x);
        b.put_u32(grid + 0x1C, grids[i].count_z);
    }
    b.put_list(0x08, static_cast<std::uint32_t>(grids.size()), first);
}

}  // namespace pellor
