// Lays out stage files from field values, in either byte order, so that tests,
// examples, benchmarks and fuzz seeds can describe a file in a few lines.
//
//   StageBuilder b(STAGE_FORMAT_NEW_BE);
//   std::uint32_t start = b.record().vec3(0, 2.75f, 14).angles(0, 32768, 0).u16(0).offset();
//   b.put_u32(0x10, start);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "stage/stage.h"

namespace pellor {

class StageBuilder;

// Appends fields at the end of the file being built.
class RecordWriter {
public:
    RecordWriter(StageBuilder& builder, std::uint32_t offset) : builder_(builder), offset_(offset) {}

    RecordWriter& u8(std::uint8_t value);
    RecordWriter& u16(std::uint16_t value);
    RecordWriter& u32(std::uint32_t value);
    RecordWriter& f32(float value);
    RecordWriter& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    RecordWriter& angles(std::uint16_t x, std::uint16_t y, std::uint16_t z) { return u16(x).u16(y).u16(z); }
    RecordWriter& list(std::uint32_t count, std::uint32_t offset) { return u32(count).u32(offset); }
    RecordWriter& pad(std::size_t count);
    RecordWriter& bytes(std::span<const std::uint8_t> data);

    // Where the record starts.
    std::uint32_t offset() const { return offset_; }

private:
    StageBuilder& builder_;
    std::uint32_t offset_;
};

class StageBuilder {
public:
    // A file of `header_size` zero bytes in the byte order of `format`, with a
    // marker word of that format at offset 4 (100 as an integer for the old
    // format, 100.0 as a float for the new ones).
    explicit StageBuilder(StageFormat format, std::size_t header_size = 0x100);

    bool big_endian() const { return big_endian_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // Writes a field at an offset, growing the file when needed.
    void put_u8(std::uint32_t offset, std::uint8_t value);
    void put_u16(std::uint32_t offset, std::uint16_t value);
    void put_u32(std::uint32_t offset, std::uint32_t value);
    void put_f32(std::uint32_t offset, float value);
    void put_list(std::uint32_t offset, std::uint32_t count, std::uint32_t list_offset) {
        put_u32(offset, count);
        put_u32(offset + 4, list_offset);
    }
    void put_bytes(std::uint32_t offset, std::span<const std::uint8_t> data);

    // Appends a record at the end of the file.
    RecordWriter record() { return RecordWriter(*this, size()); }
    // Appends a zero-terminated string; returns its offset.
    std::uint32_t add_string(std::string_view text);
    // Appends `count` zero bytes; returns the offset of the first.
    std::uint32_t reserve(std::size_t count);
    // Pads with zero bytes up to a multiple of `alignment`.
    void align(std::size_t alignment);

private:
    std::vector<std::uint8_t> bytes_;
    bool big_endian_;
};

// One keyframe: its easing code, time and value.
struct KeyFields {
    std::uint32_t easing = 1;
    float time = 0;
    float value = 0;
};

// Appends keyframe records back to back; returns the offset of the first.
std::uint32_t add_keys(StageBuilder& b, std::span<const KeyFields> keys);
inline std::uint32_t add_keys(StageBuilder& b, std::initializer_list<KeyFields> keys) {
    return add_keys(b, std::span<const KeyFields>(keys.begin(), keys.size()));
}

}  // namespace pellor
