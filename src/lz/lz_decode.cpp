// The LZ decoder.
//
// Container: bytes 0-3 hold the compressed size (little-endian, the 8-byte
// header included; missing bytes read as 0xFF), bytes 4-7 a word the decoder
// ignores, then the payload of compressed size - 8 bytes (a signed number: it
// is negative below 8). The payload is a token stream: a flag byte, then one
// token per flag bit, least significant first. A 1 bit is a literal byte; a 0
// bit is a two-byte reference b1 b2 to window position p = b1 | (b2 & 0xF0) << 4,
// length (b2 & 0x0F) + 3.
//
// Progress is reported against "staged" positions: 4 plus the number of
// payload bytes consumed, out of E = payload length + 4 (unsigned), that is
// the positions of the payload in a stream that starts with its 4-byte
// length. The lines are part of the tool's output, so their single-precision
// arithmetic is kept exactly.
//
// The output is decoded into one flat buffer. The window of the format is the
// last 4096 bytes of output over a zero-filled start, so a reference is a copy
// from `distance` bytes back; bytes before the start of the output read as 0,
// and distance 0 (which points at the byte about to be written) gives 0xFF.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "lz/lz.h"

namespace pellor {

namespace {

// Most output one flag group can produce: eight references of 18 bytes.
constexpr std::size_t GROUP_MAX_OUTPUT = 8 * 18;
// The fast copies may write this far past the bytes they produce.
constexpr std::size_t COPY_SLACK = 32;
// A group with this many payload bytes left (flag byte, eight two-byte
// tokens, and the 8-byte over-read of a literal run) needs no input checks.
constexpr std::size_t FAST_GROUP_INPUT = 1 + 16 + 8;

constexpr std::uint32_t STAGED_START = 4;
constexpr std::size_t PAYLOAD_OFFSET = 8;

// A little-endian header word; each missing byte reads as 0xFF in its place.
std::uint32_t header_word(std::span<const std::uint8_t> file, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = at + i < file.size() ? file[at + i] : 0xFFu;
        word |= byte << (8 * i);
    }
    return word;
}

// The percentage printed for a flag group starting at staged position `pos`:
// single-precision product, single-precision quotient, truncated.
int progress_percent(std::uint32_t pos, std::uint32_t end) {
    const float product = static_cast<float>(static_cast<std::int32_t>(pos)) * 100.0f;
    const float quotient = product / static_cast<float>(end);
    return static_cast<int>(quotient);
}

// Reports the percentage when a group starts at a position whose percentage
// is a multiple of 10 not reported just before. The percentage never decreases
// with the position (every step of its arithmetic is monotonic) as long as
// positions are below 2^31, so after each evaluation the next position where
// it changes is found once, and groups before it need no arithmetic.
class Progress {
public:
    Progress(std::uint32_t end, LzProgress& report) : end_(end), report_(report) {}

    // Staged position at which `at` next needs to be called.
    std::uint32_t next() const { return next_; }

    void at(std::uint32_t pos) {
        const int pct = progress_percent(pos, end_);
        if (pct % 10 == 0 && pct != last_) {
            report_.completed(pct);
            last_ = pct;
        }
        next_ = change_after(pos, pct);
    }

private:
    std::uint32_t change_after(std::uint32_t pos, int pct) const {
        constexpr std::uint32_t SIGNED_LIMIT = 0x7FFFFFFFu;
        // Beyond the signed range the percentage is no longer monotonic:
        // evaluate at every group.
        if (end_ > SIGNED_LIMIT || pos >= end_) return pos + 1;
        if (progress_percent(end_, end_) == pct) return end_;  // no group starts at end_
        std::uint32_t lo = pos;   // percent(lo) == pct
        std::uint32_t hi = end_;  // percent(hi) > pct
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (progress_percent(mid, end_) > pct) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        return hi;
    }

    std::uint32_t end_;
    LzProgress& report_;
    int last_ = -1;
    std::uint32_t next_ = 0;
};

// The decoder state over one payload.
class Decoder {
public:
    // `size_hint` is the unpacked size the header's second word gives. It
    // only chooses the first allocation, within the bound the payload sets,
    // so a wrong hint costs a reallocation or some spare room, never bytes
    // of output.
    Decoder(std::span<const std::uint8_t> payload, std::uint32_t size_hint, std::vector<std::uint8_t>& out,
            LzOutputWatcher* watcher, std::uint64_t limit)
        : in_(payload.data()), in_size_(payload.size()), out_(out), watcher_(watcher), limit_(limit) {
        // Past the limit, one group more shows that it has been passed.
        max_output_ = static_cast<std::size_t>(std::min<std::uint64_t>(output_bound(in_size_), limit + 1));
        out_.clear();
        out_.resize(std::min(first_allocation(in_size_, size_hint), max_output_ + GROUP_MAX_OUTPUT + COPY_SLACK));
    }

    // A reference takes two payload bytes and yields at most 18, and a
    // reference cut by the end of the payload yields 18 from one byte.
    static std::size_t output_bound(std::size_t payload_size) { return 9 * payload_size + 18; }

    static std::size_t first_allocation(std::size_t payload_size, std::uint32_t size_hint) {
        // Without a usable hint, start from a typical ratio and grow (by
        // doubling, never past the bound) when a stream packs tighter.
        const std::size_t guess = size_hint != 0 ? std::size_t{size_hint} : 4 * payload_size + 4096;
        return std::min(output_bound(payload_size), guess) + GROUP_MAX_OUTPUT + COPY_SLACK;
    }

    // False, with `out` emptied, when the output passed the limit.
    bool run(Progress& progress) {
        std::size_t ip = 0;
        std::size_t length = 0;
        std::size_t watched = 0;
        std::size_t next_watch = watcher_ != nullptr ? LZ_WATCHED_PIECE : SIZE_MAX;
        while (ip < in_size_) {
            if (length > limit_) break;
            if (STAGED_START + ip >= progress.next()) progress.at(static_cast<std::uint32_t>(STAGED_START + ip));
            reserve_group(length);
            if (in_size_ - ip >= FAST_GROUP_INPUT) {
                fast_group(ip, length);
            } else if (!checked_group(ip, length)) {
                break;
            }
            if (length >= next_watch) {
                watcher_->decoded(out_.data() + watched, length - watched, PAYLOAD_OFFSET + ip);
                watched = length;
                next_watch = length + LZ_WATCHED_PIECE;
            }
        }
        if (length > limit_) {
            out_.clear();
            return false;
        }
        out_.resize(length);
        if (watcher_ != nullptr && length > watched) {
            watcher_->decoded(out_.data() + watched, length - watched, PAYLOAD_OFFSET + ip);
        }
        return true;
    }

private:
    void reserve_group(std::size_t length) {
        if (out_.size() - length >= GROUP_MAX_OUTPUT + COPY_SLACK) return;
        const std::size_t grown = std::max(2 * out_.size(), length + GROUP_MAX_OUTPUT + COPY_SLACK);
        if (watcher_ != nullptr) watcher_->moving();
        out_.resize(std::min(grown, max_output_ + GROUP_MAX_OUTPUT + COPY_SLACK));
    }

    // One flag group with at least FAST_GROUP_INPUT payload bytes left and
    // room for a whole group of output plus slack, so that literal runs and
    // references are copied in fixed-size blocks without checks.
    void fast_group(std::size_t& ip_ref, std::size_t& length_ref) {
        const std::uint8_t* ip = in_ + ip_ref;
        std::uint8_t* const base = out_.data();
        std::uint8_t* op = base + length_ref;
        unsigned flags = *ip++;
        if (flags == 0xFF) {
            std::memcpy(op, ip, 8);
            ip_ref += 9;
            length_ref += 8;
            return;
        }
        unsigned tokens = 8;
        for (;;) {
            // A run of literals is one 8-byte copy; the bytes past the run are
            // overwritten by what follows.
            const unsigned run = std::min<unsigned>(static_cast<unsigned>(std::countr_one(flags)), tokens);
            std::memcpy(op, ip, 8);
            op += run;
            ip += run;
            tokens -= run;
            if (tokens == 0) break;
            flags >>= run + 1;
            --tokens;
            const unsigned b1 = ip[0];
            const unsigned b2 = ip[1];
            ip += 2;
            op = copy_reference(base, op, b1 | ((b2 & 0xF0u) << 4), (b2 & 0x0Fu) + LZ_MIN_MATCH);
            if (tokens == 0) break;
        }
        ip_ref = static_cast<std::size_t>(ip - in_);
        length_ref = static_cast<std::size_t>(op - base);
    }

    // One flag group near the end of the payload, every read checked. Returns
    // false when the stream has ended (a reference cut by the end).
    bool checked_group(std::size_t& ip, std::size_t& length) {
        std::uint8_t* const base = out_.data();
        std::uint8_t* op = base + length;
        const unsigned flags = in_[ip++];
        bool more = true;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (ip >= in_size_) break;  // leftover flag bits are ignored
            const unsigned b1 = in_[ip++];
            if ((flags >> bit) & 1u) {
                *op++ = static_cast<std::uint8_t>(b1);
            } else if (ip >= in_size_) {
                // The second byte lies past the end: the reference is taken
                // as if both of its bytes were 0xFF.
                op = copy_reference(base, op, 0xFFF, 18);
                more = false;
                break;
            } else {
                const unsigned b2 = in_[ip++];
                op = copy_reference(base, op, b1 | ((b2 & 0xF0u) << 4), (b2 & 0x0Fu) + LZ_MIN_MATCH);
            }
        }
        length = static_cast<std::size_t>(op - base);
        return more;
    }

    // Copies `count` bytes from window position `pos` to `op`, which has room
    // for the copy plus COPY_SLACK. Returns the new end of the output.
    static std::uint8_t* copy_reference(std::uint8_t* base, std::uint8_t* op, unsigned pos, unsigned count) {
        const std::size_t length = static_cast<std::size_t>(op - base);
        // (length - 18 - pos) mod 4096; the unsigned wrap-around is a multiple of 4096.
        const std::size_t distance = (length - LZ_WINDOW_BIAS - pos) & (LZ_WINDOW_SIZE - 1);
        // Only formed when it lies inside the output.
        const std::uint8_t* src = distance <= length ? op - distance : base;
        if (distance >= 16 && distance <= length) {
            // Two blocks that each do not overlap themselves; the second may
            // read bytes the first has just written, as it should.
            std::memcpy(op, src, 16);
            std::memcpy(op + 16, src + 16, 2);
        } else if (distance >= 8 && distance <= length) {
            std::memcpy(op, src, 8);
            std::memcpy(op + 8, src + 8, 8);
            std::memcpy(op + 16, src + 16, 2);
        } else if (distance == 0) {
            // The source is the byte being written, which does not exist yet.
            std::memset(op, 0xFF, count);
        } else if (distance <= length) {
            // A short period repeats itself byte by byte.
            for (unsigned t = 0; t < count; ++t) op[t] = src[t];
        } else {
            // The source starts before the output: the zero-filled window.
            const std::size_t zeros = std::min<std::size_t>(distance - length, count);
            std::memset(op, 0, zeros);
            // The rest repeats those zeros and the output's first bytes;
            // length + t >= distance here, so the index does not wrap.
            for (std::size_t t = zeros; t < count; ++t) op[t] = base[length + t - distance];
        }
        return op + count;
    }

    const std::uint8_t* in_;
    std::size_t in_size_;
    std::vector<std::uint8_t>& out_;
    LzOutputWatcher* watcher_;
    std::uint64_t limit_;
    std::size_t max_output_;
};

}  // namespace

std::uint32_t lz_claimed_size(std::span<const std::uint8_t> compressed) { return header_word(compressed, 0); }

bool lz_container_complete(std::span<const std::uint8_t> compressed) {
    const std::uint32_t claimed = lz_claimed_size(compressed);
    // Sizes below 8 claim no payload at all; they decode to nothing.
    return claimed < 8 || compressed.size() >= claimed;
}

std::int32_t lz_reported_size(std::span<const std::uint8_t> compressed) {
    const auto payload_length = static_cast<std::int32_t>(lz_claimed_size(compressed) - 8u);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(payload_length) + STAGED_START);
}

std::size_t lz_first_allocation(std::span<const std::uint8_t> compressed) {
    const auto payload_length = static_cast<std::int32_t>(lz_claimed_size(compressed) - 8u);
    if (payload_length <= 0 || !lz_container_complete(compressed)) return 0;
    return Decoder::first_allocation(static_cast<std::size_t>(payload_length), header_word(compressed, 4));
}

LzResult decode_lz(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out, LzProgress& report,
                   LzOutputWatcher* watcher, std::uint64_t max_output) {
    out.clear();
    if (!lz_container_complete(compressed)) return LzResult::INCOMPLETE;
    const auto payload_length = static_cast<std::int32_t>(lz_claimed_size(compressed) - 8u);
    const std::uint32_t end = static_cast<std::uint32_t>(payload_length) + STAGED_START;
    Progress progress(end, report);
    if (payload_length <= 0) {
        // No payload. A negative length below -4 leaves the end position
        // above the start, so one group begins (and reports its percentage)
        // before its flag byte is found missing.
        if (STAGED_START < end) progress.at(STAGED_START);
        return LzResult::DECODED;
    }
    Decoder decoder(compressed.subspan(PAYLOAD_OFFSET, static_cast<std::size_t>(payload_length)),
                    header_word(compressed, 4), out, watcher, max_output);
    return decoder.run(progress) ? LzResult::DECODED : LzResult::TOO_LARGE;
}

}  // namespace pellor
