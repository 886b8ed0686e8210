// Stage files in memory: the cursor and its byte-order readers, detection of
// the stage format, and the stage stream through which every section reader
// reads, with its one list walk. The layout of both formats is in layout.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "stage/layout.h"

namespace pellor {

// ---------------------------------------------------------------------------
// The cursor: a position over bytes in memory with the stage file's
// end-of-file behaviour. A byte requested at or past the end is missing: it is
// not consumed, and the readers below give their documented values for it.

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint64_t tell() const { return pos_; }
    std::uint64_t size() const { return data_.size(); }
    // Seeking past the end is allowed; reads there find every byte missing.
    void seek(std::uint64_t pos) { pos_ = pos; }
    void skip(std::uint64_t count) { pos_ += count; }
    std::span<const std::uint8_t> data() const { return data_; }

    // One byte, or -1 when it is missing.
    int read_byte() {
        if (pos_ >= data_.size()) return -1;
        return data_[static_cast<std::size_t>(pos_++)];
    }

    // Big-endian words: if any byte is missing the whole value is all ones.
    // A word that lies whole in the file is checked once and read at once;
    // only one at the end of the file goes byte by byte, out of line.
    std::uint32_t read_u32_be() {
        const std::uint8_t* p = take(4);
        if (p == nullptr) return read_u32_be_at_end();
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
               std::uint32_t{p[3]};
    }
    std::uint16_t read_u16_be() {
        const std::uint8_t* p = take(2);
        if (p == nullptr) return read_u16_be_at_end();
        return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    float read_f32_be() { return std::bit_cast<float>(read_u32_be()); }
    // Little-endian words: each missing byte reads as 0xFF in its place.
    std::uint32_t read_u32_le() {
        const std::uint8_t* p = take(4);
        if (p == nullptr) return read_u32_le_at_end();
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }
    std::uint16_t read_u16_le() {
        const std::uint8_t* p = take(2);
        if (p == nullptr) return read_u16_le_at_end();
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    // A short read gives the same bits as read_u32_le: missing bytes are 0xFF.
    float read_f32_le() { return std::bit_cast<float>(read_u32_le()); }

private:
    // The `count` bytes at the position, consumed, when every one of them
    // is in the file; null otherwise, with nothing consumed. The position
    // may lie anywhere past the end, so it is compared before it is
    // subtracted.
    const std::uint8_t* take(std::size_t count) {
        if (pos_ > data_.size() || data_.size() - pos_ < count) return nullptr;
        const std::uint8_t* p = data_.data() + pos_;
        pos_ += count;
        return p;
    }
    // The words that run past the end: the bytes present are consumed.
    std::uint32_t read_u32_be_at_end();
    std::uint16_t read_u16_be_at_end();
    std::uint32_t read_u32_le_at_end();
    std::uint16_t read_u16_le_at_end();

    std::span<const std::uint8_t> data_;
    std::uint64_t pos_ = 0;
};

// The six readers as free functions, for the reader sets.
std::uint32_t read_u32_be(ByteCursor& cursor);
std::uint32_t read_u32_le(ByteCursor& cursor);
std::uint16_t read_u16_be(ByteCursor& cursor);
std::uint16_t read_u16_le(ByteCursor& cursor);
float read_f32_be(ByteCursor& cursor);
float read_f32_le(ByteCursor& cursor);

struct ByteReaders {
    std::uint32_t (*read_u32)(ByteCursor&);
    std::uint16_t (*read_u16)(ByteCursor&);
    float (*read_f32)(ByteCursor&);
    // Which of the two sets this is, so that a stream can read inline.
    bool big_endian;
};

inline constexpr ByteReaders BIG_ENDIAN_READERS{read_u32_be, read_u16_be, read_f32_be, true};
inline constexpr ByteReaders LITTLE_ENDIAN_READERS{read_u32_le, read_u16_le, read_f32_le, false};

// ---------------------------------------------------------------------------
// Stage formats.

enum StageFormat : int {
    STAGE_FORMAT_UNKNOWN = -1,
    STAGE_FORMAT_OLD = 0,     // old format, big-endian
    STAGE_FORMAT_NEW_BE = 1,  // new format, big-endian
    STAGE_FORMAT_NEW_LE = 2,  // new format, little-endian
};

// Big-endian readers for formats 0 and 1, little-endian for 2.
ByteReaders select_readers(StageFormat format);

// Classifies a stage file by the big-endian word at offset 4.
StageFormat detect_stage_format(std::span<const std::uint8_t> bytes);

// Whether a file holds an XML config rather than a stage: after any XML
// white space (space, tab, line feed, carriage return) it begins with
// "<pellorStage" or "<?xml". Configs are the tool's own output, and the
// input of a build; they must not be packed or taken for a stage.
bool looks_like_xml_config(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------
// Stage file names.

// The largest stage file: the words that locate its records are 32 bits.
inline constexpr std::uint64_t MAX_STAGE_SIZE = 0xFFFFFFFFu;
// How large a stage being laid out may grow, and why no larger, for the
// message "... larger than <size> bytes, <reason>". By default its offsets
// reach no further; the tool lowers it to the bound of what one argument's
// outputs may hold, so that a few lines of config cannot ask for gigabytes.
struct StageBound {
    StageBound(std::uint64_t max_size = MAX_STAGE_SIZE, std::string_view why = "more than its offsets reach")
        : size(max_size), reason(why) {}
    std::uint64_t size;
    std::string_view reason;
};

// Whether a name ends in the letters l and z, in any case ("stage.lz",
// "STAGE01.LZ", "stagelz"): the names of compressed stage files. Discs and
// Windows do not keep case, so neither does the test.
bool ends_in_lz(std::string_view name);

// The name of the compressed file for `name`: a final ".raw" removed, then
// ".lz" appended unless the name then ends in lz ("stage.lz.raw" gives
// "stage.lz", "a.raw" "a.lz", "a.bin" "a.bin.lz"), so that packing what was
// unpacked gives back the game's name.
std::string compressed_name(std::string_view name);

// Angles are stored as 16-bit words, 65536 units to a full turn: 360 / 65536
// degrees each, a power of two, so the conversion is exact for every word
// (16384 gives 90, 65535 gives 359.9945068359375).
inline constexpr double DEGREES_PER_ANGLE_UNIT = 0.0054931640625;
static_assert(DEGREES_PER_ANGLE_UNIT * 65536 == 360);
inline float angle_units_to_degrees(std::uint16_t units) {
    return static_cast<float>(static_cast<double>(units) * DEGREES_PER_ANGLE_UNIT);
}

// The name at `offset` of `bytes` as the extraction shows it: its bytes up to
// the first zero, at most `max_bytes` of them (empty past the end);
// `terminated` when the zero lies within them.
struct StageName {
    std::string_view text;
    bool terminated = false;
};
StageName stage_name_at(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                        std::size_t max_bytes = layout::NAME_MAX_BYTES);

// A level-model entry locates a record that locates a header that locates
// the name: the three offsets from the entry's word, each word read through
// `u32_at(offset)`.
struct LevelModelWords {
    std::uint32_t record = 0;
    std::uint32_t header = 0;
    std::uint32_t name = 0;
};
template <class U32At>
LevelModelWords follow_level_model(std::uint32_t record, U32At&& u32_at) {
    LevelModelWords words;
    words.record = record;
    words.header = u32_at(std::uint64_t{record} + layout::level_model::MODEL_HEADER);
    words.name = u32_at(std::uint64_t{words.header} + layout::level_model::NAME);
    return words;
}

// A stage file read into memory, with the name it is reported under.
struct StageFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
    // Where the outputs go: each is named `output_base` plus its suffix
    // (".xml", ".obj", ".txt"), or the path plus its suffix when
    // `output_base` is empty. Files named after something inside the stage
    // (the animation files) are named `output_folder` plus their name: a
    // folder ending in a separator, or empty for the current folder.
    std::string output_base = {};
    std::string output_folder = {};

    std::string output_path(std::string_view suffix) const {
        std::string name = output_base.empty() ? path : output_base;
        name += suffix;
        return name;
    }
};

// ---------------------------------------------------------------------------
// The stage stream: the cursor, the readers chosen for the file, and the
// file's name for messages. Every section reader works through one.

struct ListRef {
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
};

enum class ListTest {
    COUNT_AND_OFFSET,  // empty when the count or the offset is 0
    COUNT_ONLY,        // empty when the count is 0; offset 0 is the file start
    SIGNED_COUNT,      // as COUNT_ONLY, but the count is signed: 0 or less is empty
};

class StageStream {
public:
    StageStream(std::span<const std::uint8_t> bytes, ByteReaders readers, std::string_view path,
                Diagnostics& diag)
        : cursor_(bytes), readers_(readers), path_(path), diag_(&diag) {}

    // Inline, without a call through the reader set: the byte order is a
    // branch that goes the same way for the whole file.
    std::uint32_t u32() { return readers_.big_endian ? cursor_.read_u32_be() : cursor_.read_u32_le(); }
    std::uint16_t u16() { return readers_.big_endian ? cursor_.read_u16_be() : cursor_.read_u16_le(); }
    float f32() { return readers_.big_endian ? cursor_.read_f32_be() : cursor_.read_f32_le(); }
    int byte() { return cursor_.read_byte(); }
    ListRef list_ref() {
        ListRef list;
        list.count = u32();
        list.offset = u32();
        return list;
    }

    std::uint64_t tell() const { return cursor_.tell(); }
    std::uint64_t size() const { return cursor_.size(); }
    void seek(std::uint64_t pos) { cursor_.seek(pos); }
    void skip(std::uint64_t count) { cursor_.skip(count); }

    ByteCursor& cursor() { return cursor_; }
    std::string_view path() const { return path_; }
    Diagnostics& diagnostics() { return *diag_; }

    // Visits the records of a list: nothing for an empty list; otherwise the
    // position is saved, each record is visited with the stream at its first
    // byte, and the position is restored at the end. A record whose first
    // byte lies at or past the end of the file is not visited: the walk stops
    // there with one warning naming `what`. Records that start inside the file
    // but run past its end are read with the readers' end-of-file values.
    template <class Visit>
    void walk(ListRef list, std::uint32_t stride, std::string_view what, Visit&& visit,
              ListTest test = ListTest::COUNT_AND_OFFSET) {
        std::uint32_t count = list.count;
        // Walks visit at most 2^31 - 1 records then, so an index fits a signed word.
        if (test == ListTest::SIGNED_COUNT && static_cast<std::int32_t>(count) < 0) count = 0;
        if (count == 0) return;
        if (test == ListTest::COUNT_AND_OFFSET && list.offset == 0) return;
        walk_table(list.offset, count, stride, what, visit);
    }

    // The same walk over a table whose count is not a word of the file, such
    // as the collision cells (columns times rows, which may pass 32 bits);
    // the index has the count's type. Nothing is tested for emptiness.
    template <class Count, class Visit>
    void walk_table(std::uint64_t offset, Count count, std::uint32_t stride, std::string_view what, Visit&& visit) {
        const std::uint64_t saved = tell();
        for (Count i = 0; i < count; ++i) {
            const std::uint64_t start = offset + std::uint64_t{i} * stride;
            if (start >= size()) {
                warn_list_cut(what, i, count);
                break;
            }
            seek(start);
            visit(i);
        }
        seek(saved);
    }

    // How many of the `count` records from `offset` start inside the file;
    // when that is fewer, the walk's warning is given, as if a walk had
    // stopped there. For callers that visit the records their own way.
    std::uint64_t records_in_file(std::uint64_t offset, std::uint64_t count, std::uint32_t stride,
                                  std::string_view what) {
        const std::uint64_t room = offset < size() ? (size() - offset + stride - 1) / stride : 0;
        if (room >= count) return count;
        warn_list_cut(what, room, count);
        return room;
    }

private:
    void warn_list_cut(std::string_view what, std::uint64_t read, std::uint64_t count);

    ByteCursor cursor_;
    ByteReaders readers_;
    std::string_view path_;
    Diagnostics* diag_;
};

// An item group's collision grid, as read from the item group.
struct CollisionGrid {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
    float start_x = 0;
    float start_z = 0;
    float step_x = 0;
    float step_z = 0;
    std::uint32_t count_x = 0;
    std::uint32_t count_z = 0;
};

// Reads the grid whose first field is at the stream position.
CollisionGrid read_collision_grid(StageStream& stream);

// The words of the new-format header that locate the stage's sections.
struct StageHeader {
    ListRef item_groups;
    // The start records have no count: they fill the space up to the
    // fallout plane. A fallout plane below the start records wraps the count
    // around, and the list walk then cuts it at the end of the file.
    ListRef start_positions;
    std::uint32_t fallout_plane = 0;
    ListRef background_models;
    std::uint32_t fog_animation = 0;
    std::uint32_t fog = 0;
};

// Reads the header of a new-format stage; the stream is left after its last
// word read.
StageHeader read_stage_header(StageStream& stream);

// Restores the stream position when it leaves scope.
class PositionGuard {
public:
    explicit PositionGuard(StageStream& stream) : stream_(stream), saved_(stream.tell()) {}
    ~PositionGuard() { stream_.seek(saved_); }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    StageStream& stream_;
    std::uint64_t saved_;
};

// ---------------------------------------------------------------------------
// The stage writer: lays out stage files from field values in either byte
// order. The builder writes its stages with it, and so do the tests, the
// examples, the benchmarks and the fuzz seeds, so there is one writer of the
// layout in layout.h.
//
//   StageWriter w(STAGE_FORMAT_NEW_BE);
//   std::uint32_t start = w.record().vec3(0, 2.75f, 14).angles(0, 32768, 0).u16(0).offset();
//   w.put_u32(layout::header::START_POSITIONS, start);

class StageWriter;

// Appends fields at the end of the file being written.
class RecordWriter {
public:
    RecordWriter(StageWriter& writer, std::uint32_t offset) : writer_(writer), offset_(offset) {}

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
    StageWriter& writer_;
    std::uint32_t offset_;
};

class StageWriter {
public:
    // A file of `header_size` zero bytes in the byte order of `format`, with a
    // marker word of that format at offset 4 (100 as an integer for the old
    // format, 100.0 as a float for the new ones).
    explicit StageWriter(StageFormat format, std::size_t header_size = 0x100);
    // Goes on with `bytes` as they are, in the given byte order.
    StageWriter(std::vector<std::uint8_t> bytes, bool big_endian) : bytes_(std::move(bytes)), big_endian_(big_endian) {}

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

}  // namespace pellor
