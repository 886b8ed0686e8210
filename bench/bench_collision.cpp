// The collision export of one item group: distinct triangles, repeated
// triangles, and the time per triangle as the group grows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "collision_builder.h"
#include "discard_output.h"
#include "harness.h"
#include "stage_builder.h"

namespace {

using namespace pellor;

struct GroupStage {
    StageBuilder builder{STAGE_FORMAT_NEW_BE};
    CollisionGrid grid;
};

// One item group of `count` triangle records named by one cell; with
// `distinct` every record gives its own triangle, otherwise all repeat the
// first.
GroupStage make_group(std::uint32_t count, bool distinct) {
    GroupStage stage;
    std::vector<TriangleFields> triangles(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!distinct) continue;
        // Coordinates of the same magnitude throughout, so that every
        // triangle costs the same to format whatever the group's size.
        triangles[i].vertex1 = {static_cast<float>(100 + i % 800), static_cast<float>(100 + i / 800), 500.25f};
        triangles[i].normal = {0, 1, 0};
        triangles[i].rotation = {static_cast<std::uint16_t>(i * 7), static_cast<std::uint16_t>(i * 13),
                                 static_cast<std::uint16_t>(i * 31)};
        triangles[i].vertex2_offset = {1.5f, 2};
        triangles[i].vertex3_offset = {-3, 0.75f};
    }
    stage.grid.triangles_offset = add_triangles(stage.builder, triangles);
    stage.grid.cells_offset = add_cells(stage.builder, {{static_cast<std::uint16_t>(count - 1)}});
    stage.grid.count_x = 1;
    stage.grid.count_z = 1;
    return stage;
}

// Exports the group once; returns the OBJ's size.
std::size_t export_group(const GroupStage& stage) {
    bench::DiscardOpener outputs;
    Diagnostics diag{nullptr, nullptr};
    StageStream stream(stage.builder.bytes(), BIG_ENDIAN_READERS, "bench.bin", diag);
    ObjExport state(true, "bench.bin", outputs);
    state.export_grid(stream, stage.grid, 0);
    state.finish(diag);
    bench::keep(&outputs.bytes);
    return outputs.bytes;
}

double time_group(const GroupStage& stage, int runs) {
    return bench::median_seconds(runs, [&] { export_group(stage); });
}

}  // namespace

PELLOR_BENCH_CASE(collision_export) {
    constexpr std::uint32_t FULL = 65535;
    constexpr std::uint32_t SMALL = 4096;
    const GroupStage distinct = make_group(FULL, true);
    const GroupStage repeated = make_group(FULL, false);
    const GroupStage small = make_group(SMALL, true);

    // The two sizes are timed in alternation, each round doing about the same
    // work for both, so that a busy machine weighs on them alike.
    std::vector<double> full_times;
    std::vector<double> small_times;
    for (int round = 0; round < 15; ++round) {
        full_times.push_back(bench::median_seconds(1, [&] { export_group(distinct); }));
        small_times.push_back(bench::median_seconds(1, [&] {
                                  for (int i = 0; i < 16; ++i) export_group(small);
                              }) /
                              16);
    }
    const double distinct_s = bench::median(full_times);
    const double small_s = bench::median(small_times);
    bench::report("65535 distinct triangles", distinct_s, FULL, "triangles/s");
    bench::report("4096 distinct triangles", small_s, SMALL, "triangles/s");
    const double repeated_s = time_group(repeated, 15);
    bench::report("65535 records of one repeated triangle", repeated_s, FULL, "records/s");

    const double per_small = small_s / SMALL;
    const double per_full = distinct_s / FULL;
    std::printf("%-48s %10.1f ns at 4096, %.1f ns at 65535: %.2fx (linear: at most 1.5x)\n",
                "time per triangle", per_small * 1e9, per_full * 1e9, per_full / per_small);
    std::fflush(stdout);
}
