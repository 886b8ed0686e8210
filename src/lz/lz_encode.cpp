// The LZ compressor: writes the container the decoder reads (see
// lz_decode.cpp), with a hash-chain matcher over the 4096-byte window.
//
// The data is matched as if preceded by 4096 zero bytes, which is what the
// decoder's window holds at the start, so leading zeros and early zero runs
// become references too.
#include <algorithm>
#include <cstring>

#include "lz/lz.h"

namespace pellor {

namespace {

constexpr std::size_t WINDOW = LZ_WINDOW_SIZE;
constexpr std::size_t MAX_DISTANCE = WINDOW - 1;  // distance 0 would mean 0xFF bytes
constexpr std::size_t MAX_MATCH = 15 + LZ_MIN_MATCH;
constexpr int HASH_BITS = 15;
// How many earlier positions with the same three-byte hash are tried.
constexpr int CHAIN_DEPTH = 48;

class TokenWriter {
public:
    TokenWriter() : out_(8, 0) {}

    void literal(std::uint8_t byte) {
        flag_bit(true);
        out_.push_back(byte);
    }

    // A copy of `length` bytes from `distance` back, at output length `at`.
    void reference(std::size_t at, std::size_t distance, std::size_t length) {
        flag_bit(false);
        const std::size_t pos = (at - LZ_WINDOW_BIAS - distance) & (WINDOW - 1);
        out_.push_back(static_cast<std::uint8_t>(pos & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(((pos >> 4) & 0xF0) | (length - LZ_MIN_MATCH)));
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
        for (int i = 0; i < 4; ++i) out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::vector<std::uint8_t> out_;
    std::size_t flag_at_ = 0;
    unsigned bit_ = 8;
};

class Matcher {
public:
    // `buf` is the zero prefix followed by the data.
    explicit Matcher(const std::vector<std::uint8_t>& buf) : buf_(buf), head_(std::size_t{1} << HASH_BITS, NONE), prev_(WINDOW, NONE) {}

    void insert(std::size_t pos) {
        if (pos + LZ_MIN_MATCH > buf_.size()) return;
        const std::size_t h = hash(pos);
        prev_[pos & (WINDOW - 1)] = head_[h];
        head_[h] = static_cast<std::int64_t>(pos);
    }

    struct Match {
        std::size_t length = 0;
        std::size_t distance = 0;
    };

    // The longest match for `pos` among earlier positions within the window.
    Match find(std::size_t pos) const {
        Match best;
        const std::size_t limit = std::min(MAX_MATCH, buf_.size() - pos);
        if (limit < LZ_MIN_MATCH) return best;
        std::int64_t candidate = head_[hash(pos)];
        for (int depth = 0; depth < CHAIN_DEPTH && candidate != NONE; ++depth) {
            const auto from = static_cast<std::size_t>(candidate);
            if (from >= pos || pos - from > MAX_DISTANCE) break;
            std::size_t length = 0;
            while (length < limit && buf_[from + length] == buf_[pos + length]) ++length;
            if (length > best.length) {
                best.length = length;
                best.distance = pos - from;
                if (length == limit) break;
            }
            const std::int64_t next = prev_[from & (WINDOW - 1)];
            if (next >= candidate) break;
            candidate = next;
        }
        if (best.length < LZ_MIN_MATCH) best = Match{};
        return best;
    }

private:
    static constexpr std::int64_t NONE = -1;

    std::size_t hash(std::size_t pos) const {
        const std::uint32_t v = std::uint32_t{buf_[pos]} | (std::uint32_t{buf_[pos + 1]} << 8) |
                                (std::uint32_t{buf_[pos + 2]} << 16);
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    const std::vector<std::uint8_t>& buf_;
    std::vector<std::int64_t> head_;
    std::vector<std::int64_t> prev_;
};

}  // namespace

std::vector<std::uint8_t> compress_lz(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> buf(WINDOW + data.size(), 0);
    if (!data.empty()) std::memcpy(buf.data() + WINDOW, data.data(), data.size());

    Matcher matcher(buf);
    // The zero prefix is the window at the start; position 0 is one past the
    // farthest reach of the first token.
    for (std::size_t pos = 1; pos < WINDOW; ++pos) matcher.insert(pos);

    TokenWriter writer;
    std::size_t pos = WINDOW;
    while (pos < buf.size()) {
        Matcher::Match match = matcher.find(pos);
        if (match.length >= LZ_MIN_MATCH && match.length < MAX_MATCH) {
            // One step of lazy matching: a longer match at the next byte is
            // worth a literal now.
            matcher.insert(pos);
            const Matcher::Match next = matcher.find(pos + 1);
            if (next.length > match.length) {
                writer.literal(buf[pos]);
                ++pos;
                match = next;
            } else {
                writer.reference(pos - WINDOW, match.distance, match.length);
                for (std::size_t k = 1; k < match.length; ++k) matcher.insert(pos + k);
                pos += match.length;
                continue;
            }
        }
        if (match.length >= LZ_MIN_MATCH) {
            writer.reference(pos - WINDOW, match.distance, match.length);
            for (std::size_t k = 0; k < match.length; ++k) matcher.insert(pos + k);
            pos += match.length;
        } else {
            writer.literal(buf[pos]);
            matcher.insert(pos);
            ++pos;
        }
    }
    return writer.finish(data.size());
}

}  // namespace pellor
