#include "stage_builder.h"

#include <bit>
#include <cstring>

namespace pellor {

RecordWriter& RecordWriter::u8(std::uint8_t value) {
    builder_.put_u8(builder_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::u16(std::uint16_t value) {
    builder_.put_u16(builder_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::u32(std::uint32_t value) {
    builder_.put_u32(builder_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::f32(float value) {
    builder_.put_f32(builder_.size(), value);
    return *this;
}
RecordWriter& RecordWriter::pad(std::size_t count) {
    builder_.reserve(count);
    return *this;
}
RecordWriter& RecordWriter::bytes(std::span<const std::uint8_t> data) {
    builder_.put_bytes(builder_.size(), data);
    return *this;
}

std::uint32_t add_keys(StageBuilder& b, std::span<const KeyFields> keys) {
    const std::uint32_t first = b.size();
    for (const KeyFields& key : keys) {
        b.record().u32(key.easing).f32(key.time).f32(key.value).pad(layout::KEYFRAME_SIZE - layout::keyframe::VALUE - 4);
    }
    return first;
}

StageBuilder::StageBuilder(StageFormat format, std::size_t header_size)
    : bytes_(header_size, 0), big_endian_(format != STAGE_FORMAT_NEW_LE) {
    if (format == STAGE_FORMAT_OLD) {
        put_u32(4, 100);
    } else {
        put_f32(4, 100.0f);
    }
}

void StageBuilder::put_bytes(std::uint32_t offset, std::span<const std::uint8_t> data) {
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size(), 0);
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
}

void StageBuilder::put_u8(std::uint32_t offset, std::uint8_t value) {
    const std::uint8_t b[1] = {value};
    put_bytes(offset, b);
}

void StageBuilder::put_u16(std::uint32_t offset, std::uint16_t value) {
    const auto hi = static_cast<std::uint8_t>(value >> 8);
    const auto lo = static_cast<std::uint8_t>(value & 0xFF);
    const std::uint8_t be[2] = {hi, lo};
    const std::uint8_t le[2] = {lo, hi};
    put_bytes(offset, big_endian_ ? be : le);
}

void StageBuilder::put_u32(std::uint32_t offset, std::uint32_t value) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    }
    put_bytes(offset, b);
}

void StageBuilder::put_f32(std::uint32_t offset, float value) { put_u32(offset, std::bit_cast<std::uint32_t>(value)); }

std::uint32_t StageBuilder::add_string(std::string_view text) {
    const std::uint32_t offset = size();
    put_bytes(offset, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    reserve(1);
    return offset;
}

std::uint32_t StageBuilder::reserve(std::size_t count) {
    const std::uint32_t offset = size();
    bytes_.resize(bytes_.size() + count, 0);
    return offset;
}

void StageBuilder::align(std::size_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}

}  // namespace pellor
