// LZ decoding speed: a 64 MiB corpus of mixed content, compressed in
// process, decoded in memory several times; the figure is output MB/s, set
// beside memcpy of the same number of bytes in the same run.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "cli/cli.h"
#include "lz/lz.h"
#include "stage/stage.h"

namespace {

constexpr std::size_t CORPUS_SIZE = std::size_t{64} << 20;
constexpr int RUNS = 9;

// Stage-like records: 32 bytes of floats and small words, drawn from a few
// templates with one field changed here and there, so that whole records and
// parts of them repeat at various distances.
void append_records(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    std::uint8_t templates[8][32];
    for (auto& t : templates) {
        for (std::size_t i = 0; i < 32; i += 4) {
            const float value = static_cast<float>(random() % 2000) / 8.0f - 125.0f;
            std::memcpy(t + i, &value, 4);
        }
    }
    const std::size_t end = out.size() + bytes;
    while (out.size() < end) {
        std::uint8_t record[32];
        std::memcpy(record, templates[random() % 8], 32);
        if (random() % 3 == 0) {
            const auto field = static_cast<std::uint16_t>(random());
            std::memcpy(record + 4 * (random() % 8), &field, 2);
        }
        out.insert(out.end(), record, record + 32);
    }
    out.resize(end);
}

// XML-like lines with varying numbers.
void append_text(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    static const char* const NAMES[] = {"position", "rotation", "scale", "keyframe", "conveyorSpeed"};
    const std::size_t end = out.size() + bytes;
    std::string line;
    while (out.size() < end) {
        line = "        <";
        line += NAMES[random() % 5];
        for (const char* axis : {" x=\"", " y=\"", " z=\""}) {
            line += axis;
            line += std::to_string(static_cast<int>(random() % 4000) - 2000);
            line += '.';
            line += std::to_string(random() % 1000000);
            line += '"';
        }
        line += "  />\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(end);
}

void append_random(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(random()));
}

std::vector<std::uint8_t> mixed_corpus() {
    std::mt19937 random(2024);
    std::vector<std::uint8_t> out;
    out.reserve(CORPUS_SIZE);
    // Stretches of 16 to 256 KiB: 45% records, 40% text, 15% random.
    while (out.size() < CORPUS_SIZE) {
        const std::size_t stretch = std::min<std::size_t>((16 + random() % 241) << 10, CORPUS_SIZE - out.size());
        const auto kind = static_cast<unsigned>(random() % 100);
        if (kind < 45) {
            append_records(out, stretch, random);
        } else if (kind < 85) {
            append_text(out, stretch, random);
        } else {
            append_random(out, stretch, random);
        }
    }
    return out;
}

}  // namespace

PELLOR_BENCH_CASE(lz_decode_mixed_64mib) {
    using namespace pellor;
    const std::vector<std::uint8_t> corpus = mixed_corpus();
    const double mb = static_cast<double>(corpus.size()) / 1e6;

    std::vector<std::uint8_t> packed;
    const double compress_seconds = bench::median_seconds(1, [&] { packed = compress_lz(corpus); });
    std::printf("corpus %.1f MB, compressed %.1f MB (%.1f%%)\n", mb, static_cast<double>(packed.size()) / 1e6,
                100.0 * static_cast<double>(packed.size()) / static_cast<double>(corpus.size()));
    bench::report("compress (once)", compress_seconds, mb, "MB/s");

    Diagnostics quiet;
    quiet.out = nullptr;
    quiet.err = nullptr;
    std::vector<std::uint8_t> out;
    decode_lz_container(packed, out, "bench.lz", quiet);  // warm-up, and a check
    if (out != corpus) {
        std::printf("ERROR: the decoded corpus differs from the original\n");
        return;
    }
    const double decode_seconds = bench::median_seconds(RUNS, [&] {
        decode_lz_container(packed, out, "bench.lz", quiet);
        bench::keep(out.data());
    });

    std::vector<std::uint8_t> copy(corpus.size(), 1);
    const double copy_seconds = bench::median_seconds(RUNS, [&] {
        std::memcpy(copy.data(), corpus.data(), corpus.size());
        bench::keep(copy.data());
    });

    bench::report("decode (median of 9), output", decode_seconds, mb, "MB/s");
    bench::report("memcpy of the same bytes (median of 9)", copy_seconds, mb, "MB/s");
    bench::report_ratio("decode / memcpy time", decode_seconds, copy_seconds);
}
