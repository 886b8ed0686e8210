// LZ decoding speed: a 64 MiB corpus of mixed content, compressed in
// process, decoded in memory several times; the figure is output MB/s, set
// beside memcpy of the same number of bytes in the same run.
#include <cstring>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "cli/cli.h"
#include "lz/lz.h"
#include "stage/stage.h"

namespace {

constexpr std::size_t CORPUS_SIZE = std::size_t{64} << 20;
constexpr int RUNS = 9;

}  // namespace

PELLOR_BENCH_CASE(lz_decode_mixed_64mib) {
    using namespace pellor;
    const std::vector<std::uint8_t> corpus = bench::mixed_corpus(CORPUS_SIZE);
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
