// The LZ container, in memory: an 8-byte header (total compressed size
// including the header, little-endian; a second word the decoder ignores)
// and an LZSS token stream over a 4096-byte zero-filled window whose write
// position starts at 4078. Nothing here reads or writes files or prints:
// the decoder hands its progress, and its output piece by piece, to the
// caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pellor {

inline constexpr int LZ_WINDOW_SIZE = 4096;
inline constexpr int LZ_WINDOW_BIAS = 18;
inline constexpr int LZ_MIN_MATCH = 3;

// The compressed size the header claims (missing bytes read as 0xFF).
std::uint32_t lz_claimed_size(std::span<const std::uint8_t> compressed);

// False when a file claiming a compressed size of 8 or more is shorter than
// that claim. Smaller claims carry no payload and always pass.
bool lz_container_complete(std::span<const std::uint8_t> compressed);

// The size the decoder reports: the payload length plus 4, as a signed word
// (negative for claims below 4).
std::int32_t lz_reported_size(std::span<const std::uint8_t> compressed);

// Receives the decoder's progress: each multiple of ten per cent that a flag
// group starts at, once, in order.
class LzProgress {
public:
    virtual void completed(int percent) = 0;

protected:
    ~LzProgress() = default;
};

// Follows the output while it is decoded, so that a caller can write each
// piece out while it is still in the cache and let go of the input it came
// from, instead of handling everything once at the end.
class LzOutputWatcher {
public:
    // The next `size` bytes of the output, at `data` inside `out`, are
    // decoded and will not change; the decoder has read the container up to
    // offset `consumed`. Called in order, about every LZ_WATCHED_PIECE bytes
    // of output, and once more at the end for the rest.
    virtual void decoded(const std::uint8_t* data, std::size_t size, std::size_t consumed) = 0;
    // `out` is about to move to a larger buffer: what `decoded` pointed at
    // is no longer valid once this returns.
    virtual void moving() = 0;

protected:
    ~LzOutputWatcher() = default;
};

inline constexpr std::size_t LZ_WATCHED_PIECE = std::size_t{1} << 18;

// The room the decoder gives `out` first. A caller that reserves it
// beforehand (to advise the system about a large buffer, say) keeps the
// decoder from allocating again, unless the header's hint of the unpacked
// size was too small.
std::size_t lz_first_allocation(std::span<const std::uint8_t> compressed);

// Stage offsets are 32-bit: no stage unpacks to more than this.
inline constexpr std::uint64_t LZ_MAX_OUTPUT = 0xFFFFFFFFu;

enum class LzResult {
    DECODED,
    INCOMPLETE,  // the file is shorter than its header claims: nothing decoded or reported
    TOO_LARGE,   // the output would pass `max_output`: decoding stopped there
};

// Decodes the container into `out`. Safe on any bytes: it reads nothing
// outside `compressed`, sizes `out` by what the payload can yield (at most 9
// bytes per payload byte), never by the header's second word, which it only
// takes as a hint for the first allocation, and holds no more than
// `max_output` bytes and one flag group's worth. A `watcher`, when there is
// one, sees the output piece by piece.
LzResult decode_lz(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out, LzProgress& progress,
                   LzOutputWatcher* watcher = nullptr, std::uint64_t max_output = LZ_MAX_OUTPUT);

// Packs `data` into the container: the header (compressed size including the
// header, then the uncompressed size, both little-endian) and the token
// stream. Decoding the result gives `data` back exactly.
std::vector<std::uint8_t> compress_lz(std::span<const std::uint8_t> data);

}  // namespace pellor
