// Peak memory of the whole tool, run as a separate process, on stage files
// of 1 MiB and 64 MiB, plain and compressed. The figure should grow no faster
// than the input: the file is held in memory once (twice for a compressed
// input, packed and unpacked) and every output is written through a fixed
// buffer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "processes.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "stage_builder.h"

namespace {

namespace fs = std::filesystem;
using pellor::bench::write_file;

using pellor::layout::ITEM_GROUP_SIZE;
constexpr std::uint32_t BANANAS_PER_GROUP = 40;
constexpr std::uint32_t KEYS_PER_GROUP = 40;

// Item groups, each with its own bananas and an animation of one channel:
// as many as make a file of about `target` bytes.
std::vector<std::uint8_t> stage_of_size(std::size_t target) {
    const std::size_t per_group = ITEM_GROUP_SIZE + pellor::layout::BANANA_SIZE * BANANAS_PER_GROUP + 48 +
                                  pellor::layout::KEYFRAME_SIZE * KEYS_PER_GROUP;
    const auto groups = static_cast<std::uint32_t>(target / per_group);
    pellor::StageBuilder b(pellor::STAGE_FORMAT_NEW_BE);
    const std::uint32_t first = b.reserve(std::size_t{ITEM_GROUP_SIZE} * groups);
    b.put_list(pellor::layout::header::ITEM_GROUPS, groups, first);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t group = first + g * ITEM_GROUP_SIZE;
        const std::uint32_t bananas = b.size();
        for (std::uint32_t i = 0; i < BANANAS_PER_GROUP; ++i) {
            b.record().vec3(static_cast<float>(i), 1.5f, static_cast<float>(g)).u32(i & 1);
        }
        b.put_list(group + pellor::layout::item_group::BANANAS, BANANAS_PER_GROUP, bananas);
        const std::uint32_t keys = b.size();
        for (std::uint32_t i = 0; i < KEYS_PER_GROUP; ++i) {
            b.record().u32(1).f32(static_cast<float>(i)).f32(static_cast<float>(i) * 0.25f).pad(8);
        }
        const std::uint32_t header = b.record().list(0, 0).list(KEYS_PER_GROUP, keys).pad(32).offset();
        b.put_u32(group + pellor::layout::item_group::ANIMATION, header);
    }
    return b.bytes();
}

}  // namespace

PELLOR_BENCH_CASE(peak_memory) {
    const fs::path dir = fs::temp_directory_path() / ("pellor-bench-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Every input is written before the first run, and the buffers are gone
    // by then: a forked child's peak counts the pages it shared with this
    // process before it started the tool.
    for (const std::size_t mib : {1u, 64u}) {
        const std::vector<std::uint8_t> stage = stage_of_size(mib << 20);
        write_file(dir / ("stage" + std::to_string(mib) + ".bin"), stage);
        write_file(dir / ("stage" + std::to_string(mib) + ".lz"), pellor::compress_lz(stage));
    }
    for (const std::size_t mib : {1u, 64u}) {
        const std::string plain = "stage" + std::to_string(mib) + ".bin";
        const std::string packed = "stage" + std::to_string(mib) + ".lz";
        for (const std::string& name : {plain, packed}) {
            const long kb = pellor::bench::tool_peak_rss_kb(dir, name, false);
            const std::uintmax_t xml = fs::file_size(dir / (name == plain ? plain + ".xml" : packed + ".raw.xml"));
            std::printf("%-48s %10.1f MiB peak RSS  (input %zu MiB, XML %.0f MiB)\n", name.c_str(),
                        static_cast<double>(kb) / 1024.0, mib, static_cast<double>(xml) / (1 << 20));
        }
    }
    fs::remove_all(dir);
}
