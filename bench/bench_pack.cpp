// Packing: the encoder's speed and size on the bundled examples and on the
// 32 MiB mixed corpus, each size set beside an optimal parse of the same
// bytes, and the whole tool packing the corpus beside `gzip -6` and `lz4 -1`
// of the same file, round after round.
//
// The optimal parse is the reference for size: every earlier position in the
// window is tried at every position, so the longest match everywhere is
// known, and the cheapest sequence of literals (9 bits) and references
// (17 bits) is found as a shortest path. No parse of this container, with
// these token costs, is smaller.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "example_stages.h"
#include "harness.h"
#include "inputs.h"
#include "lz/lz.h"
#include "processes.h"
#include "support/no_progress.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using pellor::test::TempDir;

constexpr std::size_t CORPUS_SIZE = std::size_t{32} << 20;
constexpr std::size_t WINDOW = pellor::LZ_WINDOW_SIZE;
constexpr std::size_t MIN_MATCH = pellor::LZ_MIN_MATCH;
constexpr std::size_t MAX_MATCH = 18;

// The longest match at every position, every candidate in the window tried.
std::vector<std::uint8_t> longest_matches(std::span<const std::uint8_t> data) {
    // A window of zeros stands before the data, so early positions can match into it. The zeros
    // after the data let the hash read two bytes past the last position without leaving the
    // buffer.
    std::vector<std::uint8_t> buf(WINDOW + data.size() + MAX_MATCH, 0);
    if (!data.empty()) std::memcpy(buf.data() + WINDOW, data.data(), data.size());
    const std::size_t end = WINDOW + data.size();
    constexpr int HASH_BITS = 16;
    // `head` holds the latest position for each hash and `prev` links each position to the one
    // before it with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(std::size_t{1} << HASH_BITS, -1);
    std::vector<std::int64_t> prev(WINDOW, -1);
    const auto hash = [&](std::size_t p) {
        // Positions with the same three bytes share a chain, so no match of three bytes or more is
        // missed. Different bytes can share one too, so lengths are still compared byte by byte.
        const std::uint32_t v = buf[p] | (std::uint32_t{buf[p + 1]} << 8) | (std::uint32_t{buf[p + 2]} << 16);
        return (v * 2654435761u) >> (32 - HASH_BITS);
    };
    std::vector<std::uint8_t> longest(data.size(), 0);
    // Position 0 can be left out: it is a full WINDOW from the first data byte, and the search
    // takes only smaller distances.
    for (std::size_t pos = 1; pos < end; ++pos) {
        const std::size_t h = hash(pos);
        // The old head is read before `pos` replaces it; otherwise a position would find itself as
        // its own match.
        std::int64_t candidate = head[h];
        prev[pos % WINDOW] = candidate;
        head[h] = static_cast<std::int64_t>(pos);
        // These positions are entered as candidates but get no result, since `pos - WINDOW` would
        // wrap below zero.
        if (pos < WINDOW) continue;  // the zero window before the data
        // A match can't run past the data: with 5 bytes left the limit is 5, so the zeros after
        // the end are not counted.
        const std::size_t limit = std::min(MAX_MATCH, end - pos);
        std::size_t best = 0;
        // The walk goes from near to far and ends at the window's edge, or as soon as a match
        // reaches the limit, since none can be longer.
        while (candidate >= 0 && pos - static_cast<std::size_t>(candidate) < WINDOW && best < limit) {
            const auto from = static_cast<std::size_t>(candidate);
            // The source may run into the bytes being matched. Data that opens with 18 zero bytes
            // gets length 18 at its first byte, from a candidate one byte back.
            std::size_t length = 0;
            while (length < limit && buf[from + length] == buf[pos + length]) ++length;
            best = std::max(best, length);
            // The slot is still the candidate's own, because it is reused only WINDOW positions
            // later. Links must go strictly backwards, so the check below guarantees that the loop
            // ends.
            const std::int64_t next = prev[from % WINDOW];
            if (next >= candidate) break;
            candidate = next;
        }
        longest[pos - WINDOW] = static_cast<std::uint8_t>(best >= MIN_MATCH ? best : 0);
    }
    return longest;
}

// The packed size of the cheapest parse, header and flag bytes included.
std::size_t optimal_packed_size(std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> longest = longest_matches(data);
    const std::size_t n = data.size();
    // `bits[i]` is the lowest cost of coding everything from `i` to the end, so `bits[n]` is 0 and
    // the answer is built from the back.
    std::vector<std::uint64_t> bits(n + 1, 0);
    std::vector<std::uint8_t> step(n, 1);
    for (std::size_t i = n; i-- > 0;) {
        bits[i] = bits[i + 1] + 9;
        // Any shorter prefix of a match is also a match, so the longest length is enough to know
        // every usable one. A length of 0 skips the loop and leaves the literal.
        for (std::size_t k = MIN_MATCH; k <= longest[i]; ++k) {
            // For example, three bytes cost 27 bits as literals and 17 as a reference. On a tie
            // the earlier choice stays.
            if (bits[i + k] + 17 < bits[i]) {
                bits[i] = bits[i + k] + 17;
                step[i] = static_cast<std::uint8_t>(k);
            }
        }
    }
    std::size_t literals = 0;
    std::size_t references = 0;
    // Following the chosen steps from the front counts the tokens; a step of 1 is a literal.
    for (std::size_t i = 0; i < n; i += step[i]) ++(step[i] == 1 ? literals : references);
    // An 8-byte header, one flag bit per token rounded up to whole bytes, one byte per literal and
    // two per reference. 10 literals and 3 references give 8 + 2 + 10 + 6 = 26.
    return 8 + (literals + references + 7) / 8 + literals + 2 * references;
}

void report_packing(const char* name, const std::vector<std::uint8_t>& data, int runs) {
    using namespace pellor;
    std::vector<std::uint8_t> packed;
    const double seconds = bench::median_seconds(runs, [&] { packed = compress_lz(data); });
    // The last packed result must decode to the input before any figure is printed, as a size
    // means nothing if the bytes don't come back.
    std::vector<std::uint8_t> check;
    test::NoProgress silent;
    if (decode_lz(packed, check, silent) != LzResult::DECODED || check != data) {
        std::printf("ERROR: %s does not decode to itself\n", name);
        return;
    }
    // The exhaustive search runs once, outside the timed part, so it doesn't affect the speed
    // figure.
    const std::size_t optimal = optimal_packed_size(data);
    const double mb = static_cast<double>(data.size()) / 1e6;
    bench::report(std::string(name) + " (median of " + std::to_string(runs) + ")", seconds, mb, "MB/s");
    std::printf("%-48s %10zu -> %zu bytes (%.1f%%), optimal parse %zu: %.3f%% above it\n", "", data.size(),
                packed.size(), 100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size()), optimal,
                100.0 * (static_cast<double>(packed.size()) / static_cast<double>(optimal) - 1.0));
    std::fflush(stdout);
}

}  // namespace

PELLOR_BENCH_CASE(pack_sizes_and_speed) {
    report_packing("sample_stage", pellor::examples::sample_stage(), 101);
    report_packing("old_stage", pellor::examples::old_stage(), 101);
    report_packing("mixed corpus 32 MiB", pellor::bench::mixed_corpus(CORPUS_SIZE), 5);
}

PELLOR_BENCH_CASE(pack_beside_gzip_and_lz4) {
    using namespace pellor::bench;
    const TempDir dir;
    dir.write("corpus.raw", mixed_corpus(CORPUS_SIZE));
    // The tool writes corpus.lz itself, so its standard output is dropped. gzip and lz4 run with
    // -c, and their standard output becomes the file.
    std::vector<Command> commands{
        {"tool", "/dev/null", "corpus.lz", {PELLOR_TOOL_PATH, "-q", "-pack", "corpus.raw"}},
    };
    const std::string gzip = find_program("gzip");
    const std::string lz4 = find_program("lz4");
    // A program that isn't found is left out of the runs; the same test on its path later guards
    // its figures.
    if (!gzip.empty()) commands.push_back({"gzip", "corpus.gz", "corpus.gz", {gzip, "-6", "-c", "corpus.raw"}});
    if (!lz4.empty()) commands.push_back({"lz4", "corpus.lz4", "corpus.lz4", {lz4, "-1", "-c", "corpus.raw"}});
    auto runs = run_in_turn(dir.path(), commands);

    std::vector<std::uint8_t> unpacked;
    const std::string packed = pellor::test::read_file(dir / "corpus.lz");
    pellor::test::NoProgress silent;
    // Checks the file the tool left on disk, and returns before any comparison is printed if it
    // doesn't give back the corpus.
    if (pellor::decode_lz(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()), unpacked,
                          silent) != pellor::LzResult::DECODED ||
        std::string(unpacked.begin(), unpacked.end()) != dir.read("corpus.raw")) {
        std::printf("ERROR: the packed corpus does not decode to the corpus\n");
        return;
    }
    const double mb = static_cast<double>(CORPUS_SIZE) / 1e6;
    const auto size_of = [&](const char* name) {
        // A missing file counts as 0.0 MB, so the summary line still prints when gzip or lz4 was
        // not run.
        return fs::exists(dir / name) ? static_cast<double>(fs::file_size(dir / name)) / 1e6 : 0.0;
    };
    std::printf("corpus %.1f MB; .lz %.2f MB (%.1f%%), .gz %.2f MB, .lz4 %.2f MB\n", mb, size_of("corpus.lz"),
                100.0 * size_of("corpus.lz") / mb, size_of("corpus.gz"), size_of("corpus.lz4"));
    // Rates for all three programs use the size of the unpacked corpus, so a smaller output
    // doesn't change the MB/s.
    print_runs("the tool: -q -pack corpus.raw", runs["tool"], mb);
    if (!gzip.empty()) {
        print_runs("gzip -6 -c corpus.raw > file", runs["gzip"], mb);
        print_ratio("tool / gzip -6 (goal: at most 2x)", runs["tool"], runs["gzip"]);
    } else {
        std::printf("gzip is not installed\n");
    }
    if (!lz4.empty()) {
        print_runs("lz4 -1 -c corpus.raw > file", runs["lz4"], mb);
        print_ratio("tool / lz4 -1", runs["tool"], runs["lz4"]);
    } else {
        std::printf("lz4 is not installed\n");
    }
}
