// The stage writer: fields at offsets in the file's byte order.
#include <bit>
#include <cstring>

#include "stage/stage.h"

namespace pellor {

// Appending means writing at the writer's current end, not at a position kept here, so fields from
// two records filled in turn would interleave.
RecordWriter& RecordWriter::u8(std::uint8_t value) {
    writer_.put_u8(writer_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::u16(std::uint16_t value) {
    writer_.put_u16(writer_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::u32(std::uint32_t value) {
    writer_.put_u32(writer_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::f32(float value) {
    writer_.put_f32(writer_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::pad(std::size_t count) {
    writer_.reserve(count);
    return *this;
}
// The data must not point into the writer's own bytes, because growing them may move the storage
// before the copy.
RecordWriter& RecordWriter::bytes(std::span<const std::uint8_t> data) {
    writer_.put_bytes(writer_.size(), data);
    return *this;
}

// Every format but the new little-endian one is written big-endian. The order is set before the
// body runs, as the marker below depends on it.
StageWriter::StageWriter(StageFormat format, std::size_t header_size)
    : bytes_(header_size, 0), big_endian_(format != STAGE_FORMAT_NEW_LE) {
    if (format == STAGE_FORMAT_OLD) {
        put_u32(layout::FORMAT_MARKER, 100);
    } else {
        put_f32(layout::FORMAT_MARKER, 100.0f);
    }
}

// Overwrites what is there and fills any gap with zeros: 4 bytes put at 300 in a 256-byte file
// make it 304 long, with 256 to 299 zero.
void StageWriter::put_bytes(std::uint32_t offset, std::span<const std::uint8_t> data) {
    const std::size_t end = std::size_t{offset} + data.size();
    if (end > bytes_.size()) bytes_.resize(end, 0);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
}

void StageWriter::put_u8(std::uint32_t offset, std::uint8_t value) {
    const std::uint8_t b[1] = {value};
    put_bytes(offset, b);
}

void StageWriter::put_u16(std::uint32_t offset, std::uint16_t value) {
    const auto hi = static_cast<std::uint8_t>(value >> 8);
    const auto lo = static_cast<std::uint8_t>(value & 0xFF);
    const std::uint8_t be[2] = {hi, lo};
    const std::uint8_t le[2] = {lo, hi};
    put_bytes(offset, big_endian_ ? be : le);
}

void StageWriter::put_u32(std::uint32_t offset, std::uint32_t value) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // For 0x42C80000 the shifts 24, 16, 8, 0 store 42 C8 00 00, and 0, 8, 16, 24 store 00 00
        // C8 42.
        const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    }
    put_bytes(offset, b);
}

void StageWriter::put_f32(std::uint32_t offset, float value) { put_u32(offset, std::bit_cast<std::uint32_t>(value)); }

std::uint32_t StageWriter::add_string(std::string_view text) {
    const std::uint32_t offset = size();
    put_bytes(offset, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The reserved zero byte is the terminator, so an empty text still takes one byte.
    reserve(1);
    return offset;
}

std::uint32_t StageWriter::reserve(std::size_t count) {
    const std::uint32_t offset = size();
    bytes_.resize(bytes_.size() + count, 0);
    return offset;
}

// The alignment must not be zero, as it is a divisor. A size of 258 aligned to 4 becomes 260.
void StageWriter::align(std::size_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}

}  // namespace pellor
