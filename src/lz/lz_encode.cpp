// The LZ compressor: writes the container the decoder reads (see
// lz_decode.cpp) with an optimal parse of each block.
//
// Every reference costs the same (two bytes and a flag bit, 17 bits) and every
// literal costs one byte and a flag bit (9 bits), whatever its length or
// distance. So from each position the choices are a literal or a reference of
// any length from 3 up to the longest match there, and the cheapest parse of a
// block is a shortest path over those choices, found backwards from the
// block's end. The longest match at every position comes from binary trees
// over the 4096-byte window.
//
// The data is matched as if preceded by 4096 zero bytes, which is what the
// decoder's window holds at the start, so leading zeros and early zero runs
// become references too.
#include <algorithm>
#include <bit>
#include <cstring>

#include "lz/lz.h"

namespace pellor {

namespace {

constexpr std::size_t WINDOW = LZ_WINDOW_SIZE;
constexpr std::size_t MAX_DISTANCE = WINDOW - 1;  // distance 0 would mean 0xFF bytes
constexpr std::size_t MIN_MATCH = LZ_MIN_MATCH;
constexpr std::size_t MAX_MATCH = 15 + LZ_MIN_MATCH;
constexpr std::uint32_t LITERAL_BITS = 9;
constexpr std::uint32_t REFERENCE_BITS = 17;

constexpr int HASH_BITS = 16;
// The most nodes one walk down a tree visits. Walks are short on every input
// tried (32 already finds every longest match of the examples and of a mixed
// corpus); the bound only keeps pathological data from costing a window's
// worth of steps per position.
constexpr int TREE_STEPS = 32;
// Positions parsed at once: long enough that a match cut at a block's end
// costs nothing measurable, short enough for the tables to stay in cache.
constexpr std::size_t BLOCK = std::size_t{1} << 16;
// Bytes readable past the data, so that matches compare in whole words.
constexpr std::size_t PADDING = 24;

std::uint64_t load_u64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// How many leading bytes of `a` and `b` agree, at most `limit` (at most
// MAX_MATCH), given that the first `known` agree; reads up to PADDING bytes
// past `limit`.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t known, std::size_t limit) {
    for (std::size_t at = known; at < limit; at += 8) {
        const std::uint64_t diff = load_u64(a + at) ^ load_u64(b + at);
        if (diff != 0) {
            // The first differing byte, in memory order.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
            return std::min(limit, at + static_cast<std::size_t>(bit / 8));
        }
    }
    return limit;
}

class TokenWriter {
public:
    explicit TokenWriter(std::size_t expected) : out_(8, 0) { out_.reserve(expected); }

    void literal(std::uint8_t byte) {
        flag_bit(true);
        out_.push_back(byte);
    }

    // A copy of `length` bytes from `distance` back, at output length `at`.
    void reference(std::size_t at, std::size_t distance, std::size_t length) {
        flag_bit(false);
        const std::size_t pos = (at - LZ_WINDOW_BIAS - distance) & (WINDOW - 1);
        out_.push_back(static_cast<std::uint8_t>(pos & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(((pos >> 4) & 0xF0) | (length - MIN_MATCH)));
    }

    std::vector<std::uint8_t> finish(std::size_t uncompressed) {
        put_u32_le(0, static_cast<std::uint32_t>(out_.size()));
        put_u32_le(4, static_cast<std::uint32_t>(uncompressed));
        return std::move(out_);
    }

private:
    void flag_bit(bool literal) {
        if (bit_ == 8) {
            flag_at_ = out_.size();
            out_.push_back(0);
            bit_ = 0;
        }
        if (literal) out_[flag_at_] = static_cast<std::uint8_t>(out_[flag_at_] | (1u << bit_));
        ++bit_;
    }

    void put_u32_le(std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::vector<std::uint8_t> out_;
    std::size_t flag_at_ = 0;
    unsigned bit_ = 8;
};

// The longest match found at one position; length 0 when there is none of
// at least MIN_MATCH bytes.
struct Match {
    std::uint8_t length = 0;
    std::uint16_t distance = 0;
};

// Binary search trees of the positions in the window, one tree per
// three-byte hash, each ordered by the (up to MAX_MATCH) bytes that follow
// its positions. A new position becomes the root of its tree; the walk from
// the old root down to where it belongs passes the positions whose bytes
// agree longest with it, so the longest match is exact. Every node is newer
// than the nodes below it, so a node that has left the window takes only
// older ones with it when it is cut off. A position whose bytes agree with a
// node's over the full length replaces that node (both give the same match,
// the new one from nearer), which keeps long runs from growing the trees.
class MatchFinder {
public:
    // `buf` holds the zero window, the data and PADDING bytes; `end` is
    // where the data ends.
    MatchFinder(const std::uint8_t* buf, std::size_t end)
        : buf_(buf), end_(end), root_(std::size_t{1} << HASH_BITS, NONE), child_(2 * WINDOW, NONE) {
        // The zero window. A match from any of its positions up to
        // WINDOW - MAX_MATCH is MAX_MATCH zeros, so the nearest of them
        // stands for all.
        for (std::size_t pos = WINDOW - MAX_MATCH; pos < WINDOW; ++pos) insert(pos);
    }

    // The longest match at every position of [begin, end), each position
    // entered into its tree as it is passed.
    void find(std::size_t begin, std::size_t end, Match* found) {
        for (std::size_t pos = begin; pos < end; ++pos) found[pos - begin] = insert(pos);
    }

private:
    // Position 0 is never entered: it lies a whole window before the data.
    static constexpr std::uint32_t NONE = 0;

    std::size_t hash(std::size_t pos) const {
        const std::uint32_t v = std::uint32_t{buf_[pos]} | (std::uint32_t{buf_[pos + 1]} << 8) |
                                (std::uint32_t{buf_[pos + 2]} << 16);
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    Match insert(std::size_t pos) {
        const std::size_t limit = std::min(MAX_MATCH, end_ - pos);
        Match best;
        // The last bytes of the data start no match and are never a source
        // of one that reaches past them; they stay out of the trees.
        if (limit < MIN_MATCH) return best;
        const std::uint8_t* here = buf_ + pos;
        std::uint32_t& root = root_[hash(pos)];
        std::uint32_t node = root;
        root = static_cast<std::uint32_t>(pos);
        // Where the next smaller and the next greater node go: the new
        // node's own links to begin with.
        std::uint32_t* smaller = &child_[2 * (pos & (WINDOW - 1))];
        std::uint32_t* greater = smaller + 1;
        // Bytes known to agree with every node still to be met on each side.
        std::size_t smaller_length = 0;
        std::size_t greater_length = 0;
        std::size_t best_length = MIN_MATCH - 1;
        for (int steps = 0;; ++steps) {
            const std::size_t distance = pos - node;
            if (node == NONE || distance > MAX_DISTANCE || steps == TREE_STEPS) {
                *smaller = NONE;
                *greater = NONE;
                return best;
            }
            std::uint32_t* links = &child_[2 * (node & (WINDOW - 1))];
            const std::uint8_t* there = buf_ + node;
            std::size_t length = std::min(smaller_length, greater_length);
            if (there[length] == here[length]) length = common_length(here, there, length, limit);
            if (length > best_length) {
                best_length = length;
                best = {static_cast<std::uint8_t>(length), static_cast<std::uint16_t>(distance)};
            }
            if (length == limit) {
                // The node is replaced by the new position.
                *smaller = links[0];
                *greater = links[1];
                return best;
            }
            if (there[length] < here[length]) {
                *smaller = node;
                smaller = links + 1;
                node = *smaller;
                smaller_length = length;
            } else {
                *greater = node;
                greater = links;
                node = *greater;
                greater_length = length;
            }
        }
    }

    const std::uint8_t* buf_;
    std::size_t end_;
    std::vector<std::uint32_t> root_;
    // Two links per window position: the smaller subtree, then the greater.
    std::vector<std::uint32_t> child_;
};

// The cheapest parse of one block, from the longest match at each of its
// positions: `step[i]` is 1 for a literal at i, else the length of the
// reference there. Matches are cut at the block's end.
void parse_block(const Match* found, std::size_t size, std::vector<std::uint32_t>& cost,
                 std::vector<std::uint8_t>& step) {
    // cost[i]: bits to encode the block from i on. Past the end nothing may
    // be chosen, so those positions cost more than any parse.
    constexpr std::uint32_t UNREACHABLE = 1u << 26;
    cost[size] = 0;
    for (std::size_t k = 1; k <= MAX_MATCH; ++k) cost[size + k] = UNREACHABLE;
    for (std::size_t i = size; i-- > 0;) {
        // Each choice as (cost << 5) | (31 - length): the minimum is the
        // cheapest, and among equal costs the longest.
        const std::uint32_t* after = cost.data() + i;
        const std::uint32_t longest = found[i].length;
        std::uint32_t best = ((after[1] + LITERAL_BITS) << 5) | 30;
        for (std::uint32_t k = MIN_MATCH; k <= MAX_MATCH; ++k) {
            const std::uint32_t choice = k <= longest ? ((after[k] + REFERENCE_BITS) << 5) | (31 - k) : ~0u;
            best = std::min(best, choice);
        }
        cost[i] = best >> 5;
        step[i] = static_cast<std::uint8_t>(31 - (best & 31));
    }
}

}  // namespace

std::vector<std::uint8_t> compress_lz(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> buf(WINDOW + data.size() + PADDING, 0);
    if (!data.empty()) std::memcpy(buf.data() + WINDOW, data.data(), data.size());
    const std::size_t end = WINDOW + data.size();

    MatchFinder finder(buf.data(), end);
    // Typical stage data packs to well under half its size.
    TokenWriter writer(data.size() / 2 + 64);
    std::vector<Match> found(BLOCK);
    std::vector<std::uint32_t> cost(BLOCK + MAX_MATCH + 1);
    std::vector<std::uint8_t> step(BLOCK);
    for (std::size_t start = WINDOW; start < end; start += BLOCK) {
        const std::size_t size = std::min(BLOCK, end - start);
        finder.find(start, start + size, found.data());
        parse_block(found.data(), size, cost, step);
        for (std::size_t i = 0; i < size; i += step[i]) {
            if (step[i] == 1) {
                writer.literal(buf[start + i]);
            } else {
                writer.reference(start + i - WINDOW, found[i].distance, step[i]);
            }
        }
    }
    return writer.finish(data.size());
}

}  // namespace pellor
