// Fuzz target: the OBJ reader and the collision layout. The input is
//   byte 0      bit 0: build without the base
//   bytes 1-4   the OBJ's length (little-endian), then the OBJ
//   the rest    a stage, whose own config is built with the OBJ (on the
//               stage, or without it)
// Whatever builds is then checked the way the builder promises: every record
// laid out from the OBJ is listed in every cell its box touches, and the
// built stage's own config and OBJ, extracted, built on it give it back byte
// for byte.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "builder/builder.h"
#include "cli/cli.h"
#include "collision/collision.h"

namespace {

using pellor::CollisionGrid;
using pellor::Diagnostics;
using pellor::MeshTriangle;

Diagnostics silent() {
    Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    return diag;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Extracted {
    std::string config;
    std::string obj;
};

// The stage's config and OBJ, as the extraction with the collision export
// writes them.
Extracted extract(const std::vector<std::uint8_t>& stage) {
    pellor::MemoryOutputOpener outputs;
    Diagnostics diag = silent();
    pellor::ConvertOptions options;
    options.export_collision = true;
    pellor::convert_stage({"fuzz.bin", stage}, options, outputs, diag);
    return {outputs.files["fuzz.bin.xml"], outputs.files["fuzz.bin.obj"]};
}

std::vector<CollisionGrid> grids_of(const std::vector<std::uint8_t>& stage) {
    Diagnostics diag = silent();
    pellor::StageStream in(stage, pellor::select_readers(pellor::detect_stage_format(stage)), "stage", diag);
    in.seek(pellor::layout::header::ITEM_GROUPS);
    const pellor::ListRef groups = in.list_ref();
    std::vector<CollisionGrid> grids;
    for (std::uint32_t i = 0; i < groups.count && grids.size() < (1u << 16); ++i) {
        in.seek(std::uint64_t{groups.offset} + std::uint64_t{i} * pellor::layout::ITEM_GROUP_SIZE +
                pellor::layout::item_group::COLLISION_GRID);
        grids.push_back(pellor::read_collision_grid(in));
    }
    return grids;
}

// The cells along one axis that the span [low, high] lies across, a
// thousandth of a cell in from either edge, so that rounding at an edge
// decides nothing: a record must be listed in each of them.
bool cells_across(float low, float high, float start, float step, std::uint32_t count, std::int64_t& first,
                  std::int64_t& last) {
    if (count == 0 || step == 0 || !std::isfinite(step) || !std::isfinite(start)) return false;
    const double t0 = (double{low} - start) / step;
    const double t1 = (double{high} - start) / step;
    if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
    const double from = std::max(std::floor(std::min(t0, t1) + 1e-3), 0.0);
    const double to = std::min(std::ceil(std::max(t0, t1) - 1e-3) - 1, count - 1.0);
    if (from > to || to - from > 4096) return false;
    first = static_cast<std::int64_t>(from);
    last = static_cast<std::int64_t>(to);
    return true;
}

void check_cells(const std::vector<std::uint8_t>& stage, const CollisionGrid& grid,
                 const std::vector<MeshTriangle>& triangles) {
    Diagnostics diag = silent();
    pellor::StageStream in(stage, pellor::select_readers(pellor::detect_stage_format(stage)), "stage", diag);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& c = triangles[i].corners;
        const auto [low_x, high_x] = std::minmax({c[0][0], c[1][0], c[2][0]});
        const auto [low_z, high_z] = std::minmax({c[0][2], c[1][2], c[2][2]});
        std::int64_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;
        if (!cells_across(low_x, high_x, grid.start_x, grid.step_x, grid.count_x, x0, x1) ||
            !cells_across(low_z, high_z, grid.start_z, grid.step_z, grid.count_z, z0, z1)) {
            continue;
        }
        for (std::int64_t x = x0; x <= x1; ++x) {
            for (std::int64_t z = z0; z <= z1; ++z) {
                in.seek(grid.cells_offset + 4 * (static_cast<std::uint64_t>(x) * grid.count_z +
                                                 static_cast<std::uint64_t>(z)));
                const std::uint32_t list = in.u32();
                if (list == 0) std::abort();
                in.seek(list);
                bool listed = false;
                for (std::uint16_t index = in.u16(); index != pellor::layout::TRIANGLE_LIST_END; index = in.u16()) {
                    listed = listed || index == i;
                }
                if (!listed) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const bool without_base = (data[0] & 1) != 0;
    const std::size_t length = std::size_t{data[1]} | std::size_t{data[2]} << 8 | std::size_t{data[3]} << 16 |
                               std::size_t{data[4]} << 24;
    if (length > size - 5) return 0;
    const std::vector<std::uint8_t> obj(data + 5, data + 5 + length);
    const std::vector<std::uint8_t> base(data + 5 + length, data + size);
    const pellor::StageFormat format = pellor::detect_stage_format(base);
    if (format != pellor::STAGE_FORMAT_NEW_BE && format != pellor::STAGE_FORMAT_NEW_LE) return 0;

    const std::string config = extract(base).config;
    Diagnostics diag = silent();
    // Small stages only: a grid of a few bytes may ask for millions of cells,
    // which is no fault.
    pellor::BuildInputs inputs{bytes_of(config), "fuzz.xml", without_base ? nullptr : &base, 1 << 24};
    inputs.obj = &obj;
    inputs.obj_path = "fuzz.obj";
    std::vector<std::uint8_t> stage;
    if (!pellor::build_stage(inputs, stage, diag)) return 0;

    // The records laid out anew are the OBJ's triangles, in order, past the
    // base, with their cell table right after them. (A damaged base may
    // point its kept words anywhere, or hold other records over the words
    // of a grid, which the build writes back.)
    std::vector<pellor::ObjGroup> groups;
    const std::vector<CollisionGrid> grids = grids_of(stage);
    if (!pellor::read_collision_obj(obj, "fuzz.obj", grids.size(), groups, diag)) std::abort();
    for (std::size_t g = 0; g < grids.size() && g < groups.size(); ++g) {
        const std::uint64_t records = grids[g].triangles_offset;
        const std::uint64_t table = (records + pellor::layout::COLLISION_TRIANGLE_SIZE * groups[g].triangles.size() + 3) &
                                    ~std::uint64_t{3};
        const bool laid_out = records >= (without_base ? 0 : base.size()) && grids[g].cells_offset == table;
        if (laid_out && groups[g].named && !groups[g].triangles.empty()) check_cells(stage, grids[g], groups[g].triangles);
    }

    // A stage whose grids name records it holds none of writes an OBJ file
    // with no object: that is no OBJ to build with.
    const Extracted again = extract(stage);
    const std::vector<std::uint8_t> again_obj(again.obj.begin(), again.obj.end());
    pellor::BuildInputs on_itself{bytes_of(again.config), "again.xml", &stage, 1 << 25};
    if (!again_obj.empty()) {
        on_itself.obj = &again_obj;
        on_itself.obj_path = "again.obj";
    }
    std::vector<std::uint8_t> rebuilt;
    if (!pellor::build_stage(on_itself, rebuilt, diag) || rebuilt != stage) std::abort();
    return 0;
}
