// The legacy text config and animation files of a large old-format stage:
// time per run, output throughput, and the ratio to the floor of formatting
// the same number of values.
#include <memory>
#include <string>
#include <vector>

#include "extract_legacy/extract_legacy.h"
#include "discard_output.h"
#include "harness.h"
#include "stage_builder.h"

namespace {

using namespace pellor;

constexpr std::uint32_t GOALS = 100000;
constexpr std::uint32_t BANANAS = 100000;
constexpr std::uint32_t OBJECTS = 24;
constexpr std::uint32_t KEY_TIMES = 4096;  // as many rows as an animation file holds

// How the six channels of the shared animation share their key times: all
// the same times (every channel merges into the rows of the first), or each
// time in one channel only (channel c holds the times t with t % 6 == c, so
// every key of a later channel is inserted between rows already there).
enum class KeyTimes { SHARED, INTERLEAVED };

StageBuilder large_stage(KeyTimes times) {
    StageBuilder b(STAGE_FORMAT_OLD);
    const std::uint32_t goals = b.size();
    for (std::uint32_t i = 0; i < GOALS; ++i) {
        const auto f = static_cast<float>(i);
        b.record().vec3(f, f * 0.5f, -f).angles(static_cast<std::uint16_t>(i), 0x4000, 0).u16(0x4700);
    }
    b.put_list(0x18, GOALS, goals);
    const std::uint32_t bananas = b.size();
    for (std::uint32_t i = 0; i < BANANAS; ++i) b.record().vec3(static_cast<float>(i), 1.25f, 3).u32(i & 1);
    b.put_list(0x38, BANANAS, bananas);

    // Every object shares one animation whose channels together hold
    // KEY_TIMES distinct times, so each object gets KEY_TIMES rows.
    std::vector<ListRef> channels;
    for (std::uint32_t c = 0; c < 6; ++c) {
        const std::uint32_t offset = b.size();
        std::uint32_t count = 0;
        for (std::uint32_t t = 0; t < KEY_TIMES; ++t) {
            if (times == KeyTimes::INTERLEAVED && t % 6 != c) continue;
            b.record().u32(1).f32(static_cast<float>(t) * 0.5f).f32(static_cast<float>(t * (c + 1))).pad(8);
            ++count;
        }
        channels.push_back({count, offset});
    }
    RecordWriter header = b.record();
    for (const ListRef& channel : channels) header.list(channel.count, channel.offset);
    const std::uint32_t table = b.size();
    for (std::uint32_t i = 0; i < OBJECTS; ++i) b.record().pad(0x14).u32(header.offset()).u32(0).pad(168);
    // Name pointers at 0 read the file's first word, 0: every object is
    // named by the first bytes of the file, which are zero, so all write
    // "anim.txt".
    b.put_list(0x08, OBJECTS, table);
    return b;
}

PELLOR_BENCH_CASE(legacy_config_large_old_stage) {
    const StageBuilder shared = large_stage(KeyTimes::SHARED);
    const StageBuilder interleaved = large_stage(KeyTimes::INTERLEAVED);
    Diagnostics diag;
    diag.out = nullptr;
    const StageFile shared_stage{"stage.bin", shared.bytes()};
    const StageFile interleaved_stage{"stage.bin", interleaved.bytes()};
    std::size_t shared_bytes = 0;
    std::size_t interleaved_bytes = 0;
    const auto extract = [&](const StageFile& stage, std::size_t& output_bytes) {
        bench::DiscardOpener outputs;
        extract_legacy_config(stage, STAGE_FORMAT_OLD, outputs, diag);
        output_bytes = outputs.bytes;
    };
    // The floor: the values alone, formatted into one string.
    const std::size_t values = GOALS * 7 + BANANAS * 4 + std::size_t{OBJECTS} * KEY_TIMES * 7;
    const auto format_values = [&] {
        std::string out;
        out.reserve(values * 12);
        for (std::size_t i = 0; i < values; ++i) {
            append_fixed6(out, static_cast<double>(static_cast<float>(i) * 0.5f));
            out += '\n';
        }
        bench::keep(out.data());
    };
    // Timed in turn, round after round, so that a busy machine weighs on
    // all three alike.
    std::vector<double> shared_times;
    std::vector<double> interleaved_times;
    std::vector<double> floor_times;
    for (int round = 0; round < 7; ++round) {
        shared_times.push_back(bench::median_seconds(1, [&] { extract(shared_stage, shared_bytes); }));
        interleaved_times.push_back(bench::median_seconds(1, [&] { extract(interleaved_stage, interleaved_bytes); }));
        floor_times.push_back(bench::median_seconds(1, format_values));
    }
    const double shared_s = bench::median(shared_times);
    const double interleaved_s = bench::median(interleaved_times);
    const double floor = bench::median(floor_times);
    std::printf("%u goals, %u bananas, %u animated objects of %u key times\n", GOALS, BANANAS, OBJECTS, KEY_TIMES);
    bench::report("legacy config, key times shared by channels", shared_s,
                  static_cast<double>(shared_bytes) / 1e6, "MB/s");
    bench::report("legacy config, key times interleaved", interleaved_s,
                  static_cast<double>(interleaved_bytes) / 1e6, "MB/s");
    bench::report("formatting the same values (floor)", floor, static_cast<double>(values) / 1e6, "Mvalues/s");
    bench::report_ratio("legacy config, shared key times", shared_s, floor);
    bench::report_ratio("legacy config, interleaved key times", interleaved_s, floor);
}

}  // namespace
