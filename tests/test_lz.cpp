// The LZ container: token rules, malformed streams, size and progress lines,
// and round trips through the compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "cli/cli.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "lz_tokens.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/no_progress.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::Bytes;
using test::lz_file;
using test::LzTokens;

struct Decoded {
    bool ok = false;
    std::string messages;
    Bytes out;
};

Decoded decode(const Bytes& file) {
    Decoded result;
    test::CapturedDiagnostics captured;
    result.ok = decode_lz_container(file, result.out, "t.lz", captured.diag);
    EXPECT_EQ(captured.diag.failed, !result.ok);
    EXPECT_EQ(captured.err(), "");
    result.messages = captured.out();
    return result;
}

std::string size_line(const Bytes& payload) { return "FILESIZE: " + std::to_string(payload.size() + 4) + "\n"; }

Bytes repeat(std::initializer_list<std::uint8_t> pattern, std::size_t count) {
    Bytes out;
    while (out.size() < count) out.insert(out.end(), pattern);
    out.resize(count);
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------
// Token rules.

struct TokenCase {
    std::string name;
    LzTokens tokens;
    Bytes expected;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenRules : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenRules, DecodeToTheExpectedBytes) {
    const TokenCase& c = GetParam();
    const Bytes& payload = c.tokens.payload();
    const Decoded d = decode(lz_file(payload));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.out, c.expected);
}

Bytes twenty_literals() {
    Bytes b;
    for (std::uint8_t i = 0; i < 20; ++i) b.push_back(static_cast<std::uint8_t>(0x30 + i));
    return b;
}

LzTokens twenty_literal_tokens() {
    LzTokens t;
    for (std::uint8_t b : twenty_literals()) t.literal({b});
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Lz, TokenRules,
    ::testing::Values(
        // Before any output the window is all zeros, at every distance.
        TokenCase{"first_token_distance_1", LzTokens().back(1, 5), Bytes(5, 0)},
        TokenCase{"first_token_distance_4095", LzTokens().back(4095, 18), Bytes(18, 0)},
        TokenCase{"first_token_position_0", LzTokens().at_position(0, 3), Bytes(3, 0)},
        TokenCase{"first_token_position_fff", LzTokens().at_position(0xFFF, 18), Bytes(18, 0)},
        TokenCase{"distance_1_repeats", LzTokens().literal({0x41}).back(1, 5), Bytes(6, 0x41)},
        TokenCase{"source_starts_before_output", LzTokens().literal({0x41, 0x42}).back(3, 5),
                  Bytes{0x41, 0x42, 0x00, 0x41, 0x42, 0x00, 0x41}},
        TokenCase{"distance_0_gives_ff", LzTokens().literal({0x41}).back(0, 4), Bytes{0x41, 0xFF, 0xFF, 0xFF, 0xFF}},
        TokenCase{"distance_0_first_token", LzTokens().back(0, 18), Bytes(18, 0xFF)},
        // Position 0xFFF at output length 20 is distance 3.
        TokenCase{"cut_reference_is_fff_18", twenty_literal_tokens().cut(0x00),
                  concat(twenty_literals(), repeat({0x41, 0x42, 0x43}, 18))},
        TokenCase{"cut_first_token", LzTokens().cut(0x12), Bytes(18, 0)},
        TokenCase{"leftover_flag_bits_ignored", LzTokens().literal({0x41, 0x42}), Bytes{0x41, 0x42}},
        TokenCase{"flag_byte_alone_at_the_end", LzTokens().literals(8, 0x41).raw(0x00), Bytes(8, 0x41)},
        // Short periods (below 8, 8 to 15, 16 and more) repeat exactly.
        TokenCase{"period_5_longest", LzTokens().literal({1, 2, 3, 4, 5}).back(5, 18),
                  repeat({1, 2, 3, 4, 5}, 23)},
        TokenCase{"period_9_longest", LzTokens().literal({1, 2, 3, 4, 5, 6, 7, 8, 9}).back(9, 18),
                  repeat({1, 2, 3, 4, 5, 6, 7, 8, 9}, 27)},
        TokenCase{"period_17_longest",
                  LzTokens().literal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}).back(17, 18),
                  repeat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 35)},
        TokenCase{"shortest_copy_far_back", twenty_literal_tokens().back(20, 3),
                  concat(twenty_literals(), Bytes{0x30, 0x31, 0x32})}),
    test::CaseName());

TEST(LzHeader, SecondWordIsIgnored) {
    LzTokens tokens;
    tokens.literal({1, 2, 3}).back(3, 9).literal({4});
    const Bytes expected = decode(lz_file(tokens.payload(), 13)).out;
    ASSERT_EQ(expected.size(), 13u);
    for (std::uint32_t word : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const Decoded d = decode(lz_file(tokens.payload(), word));
        EXPECT_EQ(d.out, expected) << word;
        EXPECT_EQ(d.messages, size_line(tokens.payload())) << word;
    }
}

// ---------------------------------------------------------------------------
// Header sizes: the size line, the single progress line of a negative
// length below -4, truncated files and trailing bytes.

struct HeaderCase {
    std::string name;
    Bytes file;
    bool ok;
    std::string messages;
    Bytes out;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderSizes : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderSizes, GiveTheirLinesAndOutput) {
    const HeaderCase& c = GetParam();
    const Decoded d = decode(c.file);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(d.messages, c.messages);
    EXPECT_EQ(d.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Lz, HeaderSizes,
    ::testing::Values(
        HeaderCase{"payload_0", lz_file(8, 0, {}), true, "FILESIZE: 4\n", {}},
        HeaderCase{"payload_minus_1", lz_file(7, 0, {}), true, "FILESIZE: 3\n", {}},
        HeaderCase{"payload_minus_4", lz_file(4, 0, {}), true, "FILESIZE: 0\n", {}},
        // The payload bytes after a short claim are not part of the stream.
        HeaderCase{"payload_minus_2_with_bytes", lz_file(6, 0, {0xFF, 1, 2, 3}), true, "FILESIZE: 2\n", {}},
        HeaderCase{"payload_minus_5", lz_file(3, 0, {}), true, "FILESIZE: -1\n0% Completed\n", {}},
        HeaderCase{"payload_minus_8", lz_file(0, 0, {0xFF, 1}), true, "FILESIZE: -4\n0% Completed\n", {}},
        // A size below 8 keeps its meaning even when the file is shorter.
        HeaderCase{"claim_5_in_4_bytes", Bytes{5, 0, 0, 0}, true, "FILESIZE: 1\n", {}},
        // With E = 8 the first group starts at 4 * 100 / 8 = 50%.
        HeaderCase{"first_group_at_fifty_percent", lz_file({0x0F, 1, 2, 3}), true, "FILESIZE: 8\n50% Completed\n",
                   Bytes{1, 2, 3}},
        HeaderCase{"trailing_bytes_ignored", lz_file(10, 0, {0x01, 0x41, 0x01, 0x42}), true, "FILESIZE: 6\n",
                   Bytes{0x41}},
        HeaderCase{"empty_file_is_truncated", Bytes{}, false,
                   "ERROR: t.lz is truncated: its header gives 4294967295 bytes, the file has 0\n", {}},
        HeaderCase{"two_byte_file_is_truncated", Bytes{0x10, 0x00}, false,
                   "ERROR: t.lz is truncated: its header gives 4294901776 bytes, the file has 2\n", {}},
        HeaderCase{"short_payload_is_truncated", lz_file(100, 0, {0xFF, 1, 2}), false,
                   "ERROR: t.lz is truncated: its header gives 100 bytes, the file has 11\n", {}},
        HeaderCase{"negative_length_claim_is_truncated", lz_file(0x80000008u, 0, {}), false,
                   "ERROR: t.lz is truncated: its header gives 2147483656 bytes, the file has 8\n", {}},
        HeaderCase{"header_only_claiming_payload", lz_file(9, 0, {}), false,
                   "ERROR: t.lz is truncated: its header gives 9 bytes, the file has 8\n", {}}),
    test::CaseName());

// ---------------------------------------------------------------------------
// Progress lines.

std::string percent_lines(int up_to) {
    std::string lines;
    for (int pct = 0; pct <= up_to; pct += 10) lines += std::to_string(pct) + "% Completed\n";
    return lines;
}

TEST(LzProgress, GroupsOfEightLiteralsPrintEveryTenth) {
    // 100 groups of 9 bytes: each starts less than 1% after the last, so
    // every multiple of 10 below 100 is reached exactly once.
    LzTokens tokens;
    tokens.literals(800, 0x55);
    const Decoded d = decode(lz_file(tokens.payload()));
    EXPECT_EQ(d.messages, "FILESIZE: 904\n" + percent_lines(90));
    EXPECT_EQ(d.out, Bytes(800, 0x55));
}

TEST(LzProgress, WideGroupsSkipMultiples) {
    // Three groups of eight references, 17 bytes each, start at staged
    // positions 4, 21 and 38 of 55: 7%, 38% and 69%, none printed.
    LzTokens tokens;
    for (int i = 0; i < 24; ++i) tokens.back(1, 18);
    ASSERT_EQ(tokens.payload().size(), 51u);
    const Decoded d = decode(lz_file(tokens.payload()));
    EXPECT_EQ(d.messages, "FILESIZE: 55\n");
    EXPECT_EQ(d.out, Bytes(24 * 18, 0));
}

TEST(LzProgress, SinglePrecisionRoundsTheLastGroupUpToAHundred) {
    // E = 10737434. A group starting at E - 1 is at 99.99999% exactly, but
    // the product and the quotient rounded to single precision give 100.
    const std::size_t end = 10737434;
    const std::size_t payload_length = end - 4;
    // Groups of eight literals, one group with r references to land the last
    // group (a lone flag byte) on the final payload byte.
    const std::size_t before_last = payload_length - 1;
    const std::size_t references = before_last % 9;
    LzTokens tokens;
    for (std::size_t i = 0; i < references; ++i) tokens.back(1, 3);
    tokens.literals(8 - references, 0x40);
    while (tokens.payload().size() < before_last) tokens.literals(8, 0x77);
    ASSERT_EQ(tokens.payload().size(), before_last);
    tokens.raw(0xFF);  // a flag byte with nothing after it
    const Decoded d = decode(lz_file(tokens.payload()));
    EXPECT_EQ(d.messages, "FILESIZE: 10737434\n" + percent_lines(100));
    EXPECT_EQ(d.out.size(), tokens.output_length());
}

// ---------------------------------------------------------------------------
// A plain model of the token rules, one byte at a time, against which the
// decoder's block copies are checked on random streams.

Bytes model_decode(const Bytes& payload) {
    Bytes out;
    std::size_t ip = 0;
    auto value = [&](std::ptrdiff_t x) -> std::uint8_t {
        if (x < 0) return 0;
        if (static_cast<std::size_t>(x) < out.size()) return out[static_cast<std::size_t>(x)];
        return 0xFF;
    };
    while (ip < payload.size()) {
        const unsigned flags = payload[ip++];
        for (unsigned bit = 0; bit < 8 && ip < payload.size(); ++bit) {
            unsigned b1 = payload[ip++];
            if ((flags >> bit) & 1u) {
                out.push_back(static_cast<std::uint8_t>(b1));
                continue;
            }
            unsigned b2 = 0xFF;
            bool cut = ip >= payload.size();
            if (cut) {
                b1 = 0xFF;
            } else {
                b2 = payload[ip++];
            }
            const unsigned pos = b1 + (b2 & 0xF0u) * 16;
            const unsigned count = (b2 & 0x0Fu) + 3;
            const auto length = static_cast<std::ptrdiff_t>(out.size());
            const std::ptrdiff_t distance = (length - 18 - static_cast<std::ptrdiff_t>(pos)) & 0xFFF;
            const std::ptrdiff_t start = length - distance;
            for (unsigned t = 0; t < count; ++t) {
                // The byte at the write position itself does not exist yet.
                const std::ptrdiff_t x = start + static_cast<std::ptrdiff_t>(t);
                out.push_back(x == static_cast<std::ptrdiff_t>(out.size()) ? 0xFF : value(x));
            }
            if (cut) return out;
        }
    }
    return out;
}

TEST(LzDecoder, MatchesTheByteModelOnRandomStreams) {
    std::mt19937 random(12345);
    for (int round = 0; round < 600; ++round) {
        const std::size_t length = random() % 3000;
        Bytes payload(length);
        if (round % 2 == 0) {
            // Uniform bytes: every distance, including 0 and before the start.
            for (auto& b : payload) b = static_cast<std::uint8_t>(random());
        } else {
            // Mostly references with short distances over earlier output.
            LzTokens tokens;
            while (tokens.payload().size() < length) {
                if (random() % 4 == 0) {
                    tokens.literal({static_cast<std::uint8_t>(random())});
                } else {
                    const std::size_t distance = random() % 3 == 0 ? 1 + random() % 40 : random() % 4096;
                    tokens.back(distance, 3 + static_cast<unsigned>(random() % 16));
                }
            }
            payload = tokens.payload();
            payload.resize(length);  // may cut the last reference
        }
        const Decoded d = decode(lz_file(payload));
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.out, model_decode(payload)) << "round " << round << ", " << length << " bytes";
    }
}

// ---------------------------------------------------------------------------
// Round trips through the compressor.

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

std::size_t le32(const Bytes& bytes, std::size_t at) {
    std::size_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::size_t{bytes[at + i]} << (8 * i);
    return value;
}

void expect_round_trip(const Bytes& data, const std::string& what) {
    const Bytes packed = compress_lz(data);
    ASSERT_GE(packed.size(), 8u) << what;
    // The header holds the compressed and uncompressed sizes.
    EXPECT_EQ(le32(packed, 0), packed.size()) << what;
    EXPECT_EQ(le32(packed, 4), data.size()) << what;
    const Decoded d = decode(packed);
    EXPECT_TRUE(d.ok) << what;
    EXPECT_TRUE(d.out == data) << what << ": " << d.out.size() << " bytes back of " << data.size();
}

TEST(LzRoundTrip, RandomDataOfEverySmallAndWindowSize) {
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 17u, 18u, 19u, 4077u, 4078u, 4095u, 4096u, 4097u, 70000u}) {
        expect_round_trip(random_bytes(size, static_cast<std::uint32_t>(size)), "random " + std::to_string(size));
    }
}

TEST(LzRoundTrip, ZeroRunsComeFromTheWindow) {
    // Eighteen zeros at the start are one reference into the zero window:
    // header, flag byte, two bytes.
    EXPECT_EQ(compress_lz(Bytes(18, 0)).size(), 11u);
    for (std::size_t size : {1u, 3u, 100u, 4096u, 100000u}) expect_round_trip(Bytes(size, 0), "zeros " + std::to_string(size));
    // A long zero run is nearly all 18-byte references.
    EXPECT_LT(compress_lz(Bytes(100000, 0)).size(), 100000u / 8);
}

TEST(LzRoundTrip, DataLongerThanTheWindow) {
    // Repeats at distances just inside and just outside the window, text
    // lines, and records with small changes.
    Bytes block = random_bytes(4095, 7);
    Bytes inside = concat(block, block);
    expect_round_trip(inside, "repeat at 4095");
    Bytes outside = random_bytes(4096, 8);
    outside = concat(outside, outside);
    expect_round_trip(outside, "repeat at 4096");
    EXPECT_LT(compress_lz(inside).size(), 4095u * 9 / 8 + 4095u / 4) << "the repeat at 4095 is found";

    std::string text;
    for (int i = 0; i < 3000; ++i) text += "<item index=\"" + std::to_string(i * 7 % 1000) + "\">value</item>\n";
    expect_round_trip(Bytes(text.begin(), text.end()), "text lines");

    Bytes records;
    std::mt19937 random(9);
    for (int i = 0; i < 5000; ++i) {
        Bytes record = repeat({0x42, 0xC8, 0, 0, 0x3F, 0x80, 0, 0}, 32);
        record[static_cast<std::size_t>(random() % 32)] = static_cast<std::uint8_t>(random());
        records = concat(records, record);
    }
    expect_round_trip(records, "records");
    for (std::uint32_t seed = 100; seed < 110; ++seed) {
        // Mixed: random stretches with copies of earlier stretches.
        Bytes mixed = random_bytes(20000, seed);
        for (std::size_t at = 5000; at + 300 < mixed.size(); at += 977) {
            const std::size_t from = at - 1 - (seed * at) % 4500 % at;
            for (std::size_t k = 0; k < 200; ++k) mixed[at + k] = mixed[from + k];
        }
        expect_round_trip(mixed, "mixed " + std::to_string(seed));
    }
}

// The smallest packed size of `data`, by brute force: at every position the
// longest match over every distance of the window (the zero window before
// the data included), then the cheapest parse into literals (one byte and a
// flag bit) and references (two bytes and a flag bit).
std::size_t smallest_packed_size(const Bytes& data) {
    constexpr std::size_t WINDOW = LZ_WINDOW_SIZE;
    Bytes buf(WINDOW, 0);
    buf.insert(buf.end(), data.begin(), data.end());
    const std::size_t n = data.size();
    std::vector<std::size_t> longest(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t pos = WINDOW + i;
        const std::size_t limit = std::min<std::size_t>(18, n - i);
        for (std::size_t distance = 1; distance < WINDOW && longest[i] < limit; ++distance) {
            std::size_t length = 0;
            while (length < limit && buf[pos - distance + length] == buf[pos + length]) ++length;
            longest[i] = std::max(longest[i], length);
        }
    }
    std::vector<std::size_t> bits(n + 1, 0);
    std::vector<std::size_t> tokens(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        bits[i] = bits[i + 1] + 9;
        tokens[i] = tokens[i + 1] + 1;
        for (std::size_t k = 3; k <= longest[i]; ++k) {
            if (bits[i + k] + 17 < bits[i]) {
                bits[i] = bits[i + k] + 17;
                tokens[i] = tokens[i + k] + 1;
            }
        }
    }
    // Each token is 8 bits of its own plus its flag bit; the flag bits fill
    // whole bytes.
    return 8 + (bits[0] - tokens[0]) / 8 + (tokens[0] + 7) / 8;
}

TEST(LzPacking, SizeIsThatOfTheCheapestParse) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "<item index=\"" + std::to_string(i * 7 % 1000) + "\">value</item>\n";
    Bytes records;
    std::mt19937 random(3);
    for (int i = 0; i < 100; ++i) {
        Bytes record = repeat({0x42, 0xC8, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0}, 1);
        record[static_cast<std::size_t>(random() % record.size())] = static_cast<std::uint8_t>(random() % 4);
        records = concat(records, record);
    }
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"zeros then data", concat(Bytes(40, 0), random_bytes(30, 1))},
        {"text lines", Bytes(text.begin(), text.end())},
        {"records with zero words", records},
        {"random", random_bytes(3000, 2)},
        {"short repeats of a small alphabet", [] {
             Bytes b = random_bytes(3000, 4);
             for (auto& x : b) x &= 3;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        // Rounding of the last flag byte aside, no parse is smaller.
        const std::size_t smallest = smallest_packed_size(c.data);
        const std::size_t packed = compress_lz(c.data).size();
        EXPECT_LE(packed, smallest + 1) << c.name;
        EXPECT_GE(packed + 1, smallest) << c.name;
    }
}

// A match that ends exactly at the end of the data is found: four literals
// and one reference (8 header bytes, 4 literals, 2 reference bytes and one
// flag byte), where seven literals would take one byte more.
TEST(LzPacking, MatchOnTheLastThreeBytesIsTaken) {
    const std::string text = "abcXabc";
    const Bytes packed = compress_lz(Bytes(text.begin(), text.end()));
    EXPECT_EQ(packed.size(), 15u);
}

// ---------------------------------------------------------------------------
// The output watched piece by piece.

// Records what the decoder hands out, checking each piece against `out` as
// it stands at that moment.
class PieceRecorder : public LzOutputWatcher {
public:
    explicit PieceRecorder(const Bytes& out) : out_(out) {}
    void decoded(const std::uint8_t* data, std::size_t size, std::size_t consumed) override {
        EXPECT_EQ(data, out_.data() + seen.size()) << "a piece out of place";
        EXPECT_GE(consumed, last_consumed) << "the input went back";
        last_consumed = consumed;
        seen.insert(seen.end(), data, data + size);
        ++pieces;
    }
    void moving() override { ++moves; }

    Bytes seen;
    std::size_t pieces = 0;
    std::size_t moves = 0;
    std::size_t last_consumed = 0;

private:
    const Bytes& out_;
};

struct WatchCase {
    const char* name;
    std::size_t size;
    // The header's hint of the unpacked size: the real size, or one far too
    // small, so that the buffer has to grow under the watcher.
    bool true_hint;
    std::size_t pieces;
};

class LzWatcher : public ::testing::TestWithParam<WatchCase> {};

TEST_P(LzWatcher, SeesTheWholeOutputInOrder) {
    const WatchCase& c = GetParam();
    Bytes data = random_bytes(c.size / 2, 5);
    data.resize(c.size, 0x2A);  // a long run that packs tightly
    Bytes packed = compress_lz(data);
    if (!c.true_hint) {
        const std::uint8_t one_byte[] = {1, 0, 0, 0};
        std::copy(std::begin(one_byte), std::end(one_byte), packed.begin() + 4);
    }
    Bytes out;
    PieceRecorder recorder(out);
    test::NoProgress progress;
    ASSERT_EQ(decode_lz(packed, out, progress, &recorder), LzResult::DECODED);
    EXPECT_TRUE(out == data);
    EXPECT_TRUE(recorder.seen == data);
    EXPECT_EQ(recorder.pieces, c.pieces);
    EXPECT_EQ(recorder.moves > 0, !c.true_hint && c.size > 0);
    if (c.size > 0) {
        EXPECT_EQ(recorder.last_consumed, packed.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LzWatcher,
    ::testing::Values(WatchCase{"empty", 0, true, 0}, WatchCase{"one_small_piece", 1000, true, 1},
                      WatchCase{"exactly_one_piece", LZ_WATCHED_PIECE, true, 1},
                      WatchCase{"several_pieces", 5 * LZ_WATCHED_PIECE / 2, true, 3},
                      WatchCase{"several_pieces_in_a_growing_buffer", 5 * LZ_WATCHED_PIECE / 2, false, 3}),
    test::CaseName());

}  // namespace
}  // namespace pellor
