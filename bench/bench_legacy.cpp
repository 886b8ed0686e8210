// The legacy text config and animation files of a large old-format stage:
// time per run, output throughput, and the ratio to the floor of formatting
// the same number of values.
#include <memory>
#include <string>
#include <vector>

#include "extract_legacy/extract_legacy.h"
#include "harness.h"
#include "stage_builder.h"

namespace {

using namespace pellor;

constexpr std::uint32_t GOALS = 100000;
constexpr std::uint32_t BANANAS = 100000;
constexpr std::uint32_t OBJECTS = 200;
constexpr std::uint32_t KEYS_PER_CHANNEL = 600;

StageBuilder large_stage() {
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

    // Every object shares one animation whose channels hold the same key
    // times, so each gets KEYS_PER_CHANNEL rows.
    std::vector<std::uint32_t> channels;
    for (int c = 0; c < 6; ++c) {
        channels.push_back(b.size());
        for (std::uint32_t k = 0; k < KEYS_PER_CHANNEL; ++k) {
            b.record().u32(1).f32(static_cast<float>(k) * 0.5f).f32(static_cast<float>(k * static_cast<std::uint32_t>(c + 1))).pad(8);
        }
    }
    RecordWriter header = b.record();
    for (const std::uint32_t offset : channels) header.list(KEYS_PER_CHANNEL, offset);
    const std::uint32_t table = b.size();
    for (std::uint32_t i = 0; i < OBJECTS; ++i) b.record().pad(0x14).u32(header.offset()).u32(0).pad(168);
    // Name pointers at 0 read the file's first word, 0: every object is
    // named by the first bytes of the file, which are zero, so all write
    // "anim.txt".
    b.put_list(0x08, OBJECTS, table);
    return b;
}

// Counts the bytes written and keeps none, so that the timing shows the
// extraction rather than the growth of strings.
class CountingOpener : public OutputOpener {
public:
    std::size_t bytes = 0;
    std::unique_ptr<OutputSink> create(const std::string&, OutputMode, int&) override {
        return std::make_unique<OutputSink>(std::make_unique<Counter>(bytes));
    }

private:
    struct Counter : OutputBackend {
        explicit Counter(std::size_t& total) : total_(total) {}
        bool write(const char*, std::size_t size) override {
            total_ += size;
            return true;
        }
        bool flush() override { return true; }
        bool finish() override { return true; }
        std::size_t& total_;
    };
};

PELLOR_BENCH_CASE(legacy_config_large_old_stage) {
    const StageBuilder b = large_stage();
    const StageFile stage{"stage.bin", b.bytes()};
    Diagnostics diag;
    diag.out = nullptr;
    std::size_t output_bytes = 0;
    const double seconds = bench::median_seconds(7, [&] {
        CountingOpener outputs;
        extract_legacy_config(stage, STAGE_FORMAT_OLD, outputs, diag);
        output_bytes = outputs.bytes;
    });
    bench::report("legacy config, output", seconds, static_cast<double>(output_bytes) / 1e6, "MB/s");

    // The floor: the values alone, formatted into one string.
    const std::size_t values = GOALS * 7 + BANANAS * 4 + std::size_t{OBJECTS} * KEYS_PER_CHANNEL * 7;
    const double floor = bench::median_seconds(7, [&] {
        std::string out;
        out.reserve(values * 12);
        for (std::size_t i = 0; i < values; ++i) {
            append_fixed6(out, static_cast<double>(static_cast<float>(i) * 0.5f));
            out += '\n';
        }
        bench::keep(out.data());
    });
    bench::report("formatting the same values (floor)", floor, static_cast<double>(values) / 1e6, "Mvalues/s");
    bench::report_ratio("legacy config", seconds, floor);
}

}  // namespace
