// The collision export of one item group: distinct triangles, repeated
// triangles, and the time per triangle as the group grows; and the way back,
// an item group's collision read from an OBJ and laid out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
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

namespace {

// The OBJ of one item group of `count` distinct triangles spread over a
// square of 512 by 512, as the export writes them (six decimals), so that
// every triangle costs the same to read whatever the group's size.
std::string group_obj(std::uint32_t count) {
    std::string obj = "o Item_Group_0\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i % 256) * 2 - 256;
        const float z = static_cast<float>(i / 256 % 256) * 2 - 256;
        const float y = static_cast<float>(i % 7) * 0.25f;
        for (const std::array<float, 3>& v : {std::array<float, 3>{x, y, z}, std::array<float, 3>{x, y + 0.5f, z + 1.5f},
                                              std::array<float, 3>{x + 1.75f, y + 0.125f, z}}) {
            obj += 'v';
            for (const float c : v) {
                obj += ' ';
                append_fixed6(obj, c);
            }
            obj += '\n';
        }
        obj += "f -3 -2 -1\n";
    }
    return obj;
}

// Reads the OBJ and lays out its group on a grid of 32 by 32 cells of 16;
// returns the size of the file.
std::size_t build_group(const std::string& obj) {
    Diagnostics diag{nullptr, nullptr};
    std::vector<ObjGroup> groups;
    read_collision_obj({reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size()}, "bench.obj", 1, groups, diag);
    StageWriter stage(STAGE_FORMAT_NEW_BE);
    CollisionGrid grid;
    grid.start_x = -256;
    grid.start_z = -256;
    grid.step_x = 16;
    grid.step_z = 16;
    grid.count_x = 32;
    grid.count_z = 32;
    lay_out_collision(groups[0].triangles, grid, stage, stage.size(), MAX_INPUT_SIZE, "bench.obj: item group 0", diag);
    bench::keep(stage.bytes().data());
    return stage.size();
}

}  // namespace

PELLOR_BENCH_CASE(collision_build) {
    constexpr std::uint32_t FULL = 65535;
    constexpr std::uint32_t SMALL = 4096;
    const std::string full = group_obj(FULL);
    const std::string small = group_obj(SMALL);

    // Alternating, as for the export, each round doing about the same work
    // for both sizes.
    std::vector<double> full_times;
    std::vector<double> small_times;
    for (int round = 0; round < 9; ++round) {
        full_times.push_back(bench::median_seconds(1, [&] { build_group(full); }));
        small_times.push_back(bench::median_seconds(1, [&] {
                                  for (int i = 0; i < 16; ++i) build_group(small);
                              }) /
                              16);
    }
    const double full_s = bench::median(full_times);
    const double small_s = bench::median(small_times);
    bench::report("collision from an OBJ, 65535 triangles", full_s, FULL, "triangles/s");
    bench::report("collision from an OBJ, 4096 triangles", small_s, SMALL, "triangles/s");
    const double per_small = small_s / SMALL;
    const double per_full = full_s / FULL;
    std::printf("%-48s %10.1f ns at 4096, %.1f ns at 65535: %.2fx (linear: at most 1.5x)\n",
                "time per triangle read and laid out", per_small * 1e9, per_full * 1e9, per_full / per_small);
    std::fflush(stdout);
}

namespace {

// The triangles of group_obj(count) as read, and a copy as an editor writes
// it back: the faces reversed, each from its second corner, every coordinate
// moved by a float step of six decimals.
std::vector<MeshTriangle> group_triangles(std::uint32_t count) {
    const std::string obj = group_obj(count);
    Diagnostics diag{nullptr, nullptr};
    std::vector<ObjGroup> groups;
    read_collision_obj({reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size()}, "bench.obj", 1, groups, diag);
    return groups[0].triangles;
}

std::vector<MeshTriangle> with_noise(std::vector<MeshTriangle> triangles) {
    std::reverse(triangles.begin(), triangles.end());
    for (MeshTriangle& t : triangles) {
        std::rotate(t.corners.begin(), t.corners.begin() + 1, t.corners.end());
        for (Vertex& v : t.corners) {
            for (float& c : v) c += 1e-6f;
        }
    }
    return triangles;
}

}  // namespace

PELLOR_BENCH_CASE(collision_match) {
    constexpr std::uint32_t FULL = 65535;
    const std::vector<MeshTriangle> exported = group_triangles(FULL);
    const std::vector<MeshTriangle> noisy = with_noise(exported);
    bool same = true;
    const double exact_s = bench::median_seconds(5, [&] { same = same && same_collision_triangles(exported, exported); });
    const double noisy_s = bench::median_seconds(5, [&] { same = same && same_collision_triangles(exported, noisy); });
    if (!same) std::printf("collision match: the copies did not match\n");
    bench::report("OBJ matched with the export, unchanged, 65535", exact_s, FULL, "triangles/s");
    bench::report("OBJ matched with the export, editor noise, 65535", noisy_s, FULL, "triangles/s");
    std::fflush(stdout);
}
