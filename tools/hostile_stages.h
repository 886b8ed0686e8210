// Stage files crafted the way a hostile download would be: small files whose
// item groups all point at one shared region, so that a converter that walks
// the region once per item group does work (or writes output) of the order
// of the square of the file's size. Used by the end-to-end tests, the
// benchmarks and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collision_builder.h"
#include "stage/layout.h"
#include "stage_builder.h"

namespace pellor::hostile {

// About `size` bytes: item groups filling the first half, each with a
// reflective-model list of 0xFFFFFFFF records that starts in the second half,
// whose 8-byte records all name one 255-character model. Every item group
// walks the whole second half and writes about 36 bytes of XML per byte of
// it.
inline std::vector<std::uint8_t> shared_object_lists(std::size_t size) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t name = b.add_string(std::string(255, 'm'));
    b.align(4);
    const std::size_t groups = size / 2 / layout::ITEM_GROUP_SIZE + 1;
    const std::uint32_t first = b.reserve(layout::ITEM_GROUP_SIZE * groups);
    b.align(8);
    const std::uint32_t records = b.size();
    while (b.size() < size) b.record().u32(name).u32(0);  // layout::REFLECTIVE_MODEL_SIZE each
    for (std::uint32_t i = 0; i < groups; ++i) {
        b.put_list(first + i * layout::ITEM_GROUP_SIZE + layout::item_group::REFLECTIVE_MODELS, 0xFFFFFFFFu, records);
    }
    b.put_list(layout::header::ITEM_GROUPS, static_cast<std::uint32_t>(groups), first);
    return b.bytes();
}

// About `size` bytes: item groups filling the first half, each with a
// collision grid of 65535 x 65535 cells over one table of zero words (cells
// without triangles) that fills the second half. With the collision export
// every item group reads the whole table; no OBJ is written.
inline std::vector<std::uint8_t> shared_cell_tables(std::size_t size) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::size_t count = size / 2 / layout::ITEM_GROUP_SIZE + 1;
    b.align(4);
    const std::uint32_t cells = b.size() + static_cast<std::uint32_t>(layout::ITEM_GROUP_SIZE * count);
    std::vector<GridFields> grids(count, GridFields{0, cells, 0xFFFF, 0xFFFF});
    add_item_groups(b, grids);
    b.reserve(size > b.size() ? size - b.size() : 4);
    return b.bytes();
}

}  // namespace pellor::hostile
