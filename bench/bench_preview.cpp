// The SVG preview of a stage: one item group of 65535 distinct triangles
// beside one of 4096, for the time and the bytes per triangle and whether
// both grow linearly with the triangles, and the OBJ export of the same
// group in the same rounds as a point of comparison.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "collision/collision.h"
#include "collision_builder.h"
#include "discard_output.h"
#include "harness.h"
#include "preview/preview.h"
#include "stage/layout.h"
#include "stage_builder.h"

namespace {

using namespace pellor;

// A stage of one item group whose cell names `count` distinct triangle
// records, spread over a square of the same size whatever the count, so that
// every number written has as many digits.
StageFile make_stage(std::uint32_t count) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    std::vector<TriangleFields> triangles(count);
    const std::uint32_t side = 256;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = 400.0f * static_cast<float>(i % side) / side + 100.0f;
        const float z = 400.0f * static_cast<float>(i / side % side) / side + 100.0f;
        triangles[i].vertex1 = {x, 1.5f, z};
        // Level faces turned every way in their plane, and every fourth one
        // tilted, as a ramp's, which the picture hatches as well.
        const auto tilt = static_cast<std::uint16_t>(i % 4 == 0 ? 2000 : 0);
        triangles[i].rotation = {static_cast<std::uint16_t>(49152 + tilt), 0, static_cast<std::uint16_t>(i * 13)};
        triangles[i].vertex2_offset = {1.25f, 0};
        triangles[i].vertex3_offset = {0.5f, 1.5f};
    }
    const std::uint32_t first = add_triangles(b, triangles);
    const std::uint32_t cells = add_cells(b, {{static_cast<std::uint16_t>(count - 1)}});
    add_item_groups(b, {{first, cells, 1, 1}});
    return {"bench.bin", b.bytes()};
}

// Writes the preview once; returns the SVG's size.
std::size_t write_preview(const StageFile& stage) {
    bench::DiscardOpener outputs;
    Diagnostics diag{nullptr, nullptr};
    write_stage_preview(stage, STAGE_FORMAT_NEW_BE, "bench.bin.svg", outputs, diag);
    bench::keep(&outputs.bytes);
    return outputs.bytes;
}

// Exports the same stage's collision as OBJ once.
void write_obj(const StageFile& stage) {
    bench::DiscardOpener outputs;
    Diagnostics diag{nullptr, nullptr};
    StageStream stream(stage.bytes, BIG_ENDIAN_READERS, stage.path, diag);
    stream.seek(layout::header::ITEM_GROUPS);
    const ListRef groups = stream.list_ref();
    stream.seek(groups.offset + layout::item_group::COLLISION_GRID);
    const CollisionGrid grid = read_collision_grid(stream);
    ObjExport obj(true, stage.path, outputs);
    obj.export_grid(stream, grid, 0);
    obj.finish(diag);
    bench::keep(&outputs.bytes);
}

}  // namespace

PELLOR_BENCH_CASE(stage_preview) {
    constexpr std::uint32_t FULL = 65535;
    constexpr std::uint32_t SMALL = 4096;
    const StageFile full = make_stage(FULL);
    const StageFile small = make_stage(SMALL);

    // The two sizes alternate, each round doing about the same work for
    // both, so that a busy machine weighs on them alike.
    std::vector<double> full_times;
    std::vector<double> small_times;
    std::vector<double> obj_times;
    for (int round = 0; round < 15; ++round) {
        full_times.push_back(bench::median_seconds(1, [&] { write_preview(full); }));
        obj_times.push_back(bench::median_seconds(1, [&] { write_obj(full); }));
        small_times.push_back(bench::median_seconds(1, [&] {
                                  for (int i = 0; i < 16; ++i) write_preview(small);
                              }) /
                              16);
    }
    const double full_s = bench::median(full_times);
    const double small_s = bench::median(small_times);
    bench::report("65535 triangles", full_s, FULL, "triangles/s");
    bench::report("4096 triangles", small_s, SMALL, "triangles/s");
    const double obj_s = bench::median(obj_times);
    bench::report("OBJ export of the 65535 triangles", obj_s, FULL, "triangles/s");
    std::printf("%-48s %10.2fx the OBJ export's time\n", "preview of the 65535 triangles", full_s / obj_s);

    const double full_bytes = static_cast<double>(write_preview(full));
    const double small_bytes = static_cast<double>(write_preview(small));
    std::printf("%-48s %10.2f ms, %.1f bytes per triangle (%.0f bytes)\n", "65535 triangles, per picture",
                full_s * 1e3, full_bytes / FULL, full_bytes);
    std::printf("%-48s %10.1f ns at 4096, %.1f ns at 65535: %.2fx (linear: at most 1.5x)\n", "time per triangle",
                small_s / SMALL * 1e9, full_s / FULL * 1e9, (full_s / FULL) / (small_s / SMALL));
    std::printf("%-48s %10.1f at 4096, %.1f at 65535: %.2fx\n", "bytes per triangle", small_bytes / SMALL,
                full_bytes / FULL, (full_bytes / FULL) / (small_bytes / SMALL));
    std::fflush(stdout);
}
