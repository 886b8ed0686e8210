// Names are scanned as "%s" scans them: white space skipped, then up to the
// next white space. Long runs of white space already crossed are jumped.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extract_legacy/legacy_text.h"

namespace pellor {
namespace {

std::uint64_t plain_skip(const std::vector<std::uint8_t>& data, std::uint64_t pos) {
    while (pos < data.size() && (data[pos] == ' ' || (data[pos] >= '\t' && data[pos] <= '\r'))) ++pos;
    return pos;
}

// Buffers of long and short white-space runs between words, scanned from
// random positions in random order with one memory of runs: every skip ends
// where a plain scan ends.
TEST(SpaceRuns, EverySkipEndsWhereAPlainScanEnds) {
    std::mt19937 random(7);
    const char spaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> data;
        while (data.size() < 4000) {
            const std::size_t run = random() % 4 == 0 ? 50 + random() % 300 : random() % 5;
            for (std::size_t i = 0; i < run; ++i) data.push_back(static_cast<std::uint8_t>(spaces[random() % 6]));
            for (std::size_t i = 1 + random() % 6; i > 0; --i) data.push_back(static_cast<std::uint8_t>('a' + random() % 26));
        }
        legacy::SpaceRuns runs;
        for (int scan = 0; scan < 400; ++scan) {
            const std::uint64_t pos = random() % (data.size() + 10);
            ASSERT_EQ(runs.skip(data, pos), plain_skip(data, pos)) << "round " << round << " position " << pos;
        }
    }
}

TEST(ScanName, SkipsWhiteSpaceAndStopsAtWhiteSpaceNulOrTheLimit) {
    using namespace std::string_literals;
    const std::string text = "   \t\nbg_sky dome\0tail  cut_at_nul\0x"s;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    Diagnostics diag;
    StageStream stream(bytes, BIG_ENDIAN_READERS, "t", diag);
    legacy::SpaceRuns runs;
    const struct {
        std::uint64_t at;
        std::size_t limit;
        const char* name;
    } rows[] = {{0, 511, "bg_sky"},  {11, 511, "dome"}, {17, 511, "tail"},
                  {21, 511, "cut_at_nul"}, {0, 3, "bg_"},    {200, 511, ""}};
    for (const auto& row : rows) {
        stream.seek(row.at);
        EXPECT_EQ(legacy::scan_name(stream, row.limit, runs), row.name) << row.at;
    }
}

}  // namespace
}  // namespace pellor
