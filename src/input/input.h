// Input decoding: the file in memory, the byte-order readers, detection of the
// stage format, the LZ container, and the diagnostics every stage reader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellor {

// ---------------------------------------------------------------------------
// Messages. Progress, warnings and errors are lines on standard output; the
// error printer writes "prefix: description" lines on standard error. Either
// stream may be null to silence it (the fuzz targets do).

struct Diagnostics {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Set by every error; the driver turns it into the exit status.
    bool failed = false;

    // Writes the text as it stands. Lines are buffered (a terminal still gets
    // each one as it is printed), so that a batch of small files does not
    // cost a system call per line.
    void print(std::string_view text) const;
    // Hands the buffered lines on; the driver calls it after every input file,
    // so that a program reading the output through a pipe sees each file's
    // lines as soon as the file is done.
    void flush() const;
    // "WARNING: " + text + line feed. A warning does not fail the path.
    void warning(std::string_view text) const;
    // "ERROR: " + text + line feed, and the path has failed.
    void error(std::string_view text);
    // The error printer: prefix, ": ", the system's description of `error_code`
    // (an errno value, or on Windows a system error code) and a line feed, on
    // the error stream.
    void system_error(std::string_view prefix, int error_code) const;

    // The two ways an output fails, in one wording for every output:
    // "ERROR: Cannot create <path>: <description>" and
    // "ERROR: Cannot write <path>: <description>" (or "the file is
    // incomplete" when no system error is known). Both fail the path.
    void output_not_created(std::string_view path, int error_code);
    void output_incomplete(std::string_view path, int error_code);
};

// The system's description of an error code captured by `last_error_code`.
std::string describe_error(int error_code);
// The code of the last failed system call. Elsewhere it is errno. On Windows
// a positive code is the system error code of the failed call (GetLastError,
// described by the system's message table), and a negative code is minus the
// errno of a failure that the C runtime detected by itself (described by its
// strerror), such as a bad open mode or too many open files.
int last_error_code();

// ---------------------------------------------------------------------------
// Files. Paths are UTF-8 byte strings; on Windows they are opened through the
// wide-character API so that any name the shell hands us can be opened.

// Opens with the C runtime's mode letters. On Windows the name is converted
// to UTF-16 and opened with _wfopen, through the long-path form when it is
// longer than the classic limit of 260 characters.
std::FILE* open_file(const std::string& path, const char* mode);

// Windows hands file names and the command line over in UTF-16, the rest of
// the program works in UTF-8. A UTF-16 unit without its partner (Windows
// allows them in file names) is kept as its own three-byte sequence, so that
// every name survives the round trip; invalid UTF-8 decodes as U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Writes text to a standard stream. A Windows console gets it as UTF-16, so
// that names outside the console's code page are shown as they are;
// everything else gets the bytes unchanged.
void write_text(std::FILE* stream, std::string_view text);

// Reads a whole file. Returns false, with `error_code` set, when it cannot be
// opened or read.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, int& error_code);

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
    bool at_end() const { return pos_ >= data_.size(); }
    std::span<const std::uint8_t> data() const { return data_; }

    // One byte, or -1 when it is missing.
    int read_byte() {
        if (pos_ >= data_.size()) return -1;
        return data_[static_cast<std::size_t>(pos_++)];
    }

    // Big-endian words: if any byte is missing the whole value is all ones.
    std::uint32_t read_u32_be();
    std::uint16_t read_u16_be();
    float read_f32_be();
    // Little-endian words: each missing byte reads as 0xFF in its place.
    std::uint32_t read_u32_le();
    std::uint16_t read_u16_le();
    float read_f32_le();

private:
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
};

inline constexpr ByteReaders BIG_ENDIAN_READERS{read_u32_be, read_u16_be, read_f32_be};
inline constexpr ByteReaders LITTLE_ENDIAN_READERS{read_u32_le, read_u16_le, read_f32_le};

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

// Angles are stored as 16-bit words, 65536 units to a full turn. The
// conversion is exact for every word (16384 gives 90, 65535 gives
// 359.9945068359375).
inline float angle_units_to_degrees(std::uint16_t units) {
    return static_cast<float>(static_cast<double>(units) * 0.0054931640625);
}

// A stage file read into memory, with the name it is reported under.
struct StageFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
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
};

class StageStream {
public:
    StageStream(std::span<const std::uint8_t> bytes, ByteReaders readers, std::string_view path,
                Diagnostics& diag)
        : cursor_(bytes), readers_(readers), path_(path), diag_(&diag) {}

    std::uint32_t u32() { return readers_.read_u32(cursor_); }
    std::uint16_t u16() { return readers_.read_u16(cursor_); }
    float f32() { return readers_.read_f32(cursor_); }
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
        if (list.count == 0) return;
        if (test == ListTest::COUNT_AND_OFFSET && list.offset == 0) return;
        const std::uint64_t saved = tell();
        for (std::uint32_t i = 0; i < list.count; ++i) {
            const std::uint64_t start = std::uint64_t{list.offset} + std::uint64_t{i} * stride;
            if (start >= size()) {
                warn_list_cut(what, i, list.count);
                break;
            }
            seek(start);
            visit(i);
        }
        seek(saved);
    }

    void warn_list_cut(std::string_view what, std::uint32_t read, std::uint32_t count);

private:
    ByteCursor cursor_;
    ByteReaders readers_;
    std::string_view path_;
    Diagnostics* diag_;
};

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
// LZ container: an 8-byte header (total compressed size including the header,
// little-endian; a second word the decoder ignores) and an LZSS token stream
// over a 4096-byte zero-filled window whose write position starts at 4078.

inline constexpr int LZ_WINDOW_SIZE = 4096;
inline constexpr int LZ_WINDOW_BIAS = 18;
inline constexpr int LZ_MIN_MATCH = 3;

// Unpacks `path` to `path` + ".raw", printing "Decompressing", the size and
// progress lines and "Finished Decompressing". Returns 0 on success, with the
// unpacked bytes in `unpacked` (so the caller need not read the ".raw" back);
// any other value is a failure already reported through `diag` (file not
// found, truncated, ".raw" not created or not completely written; no ".raw"
// is left behind by the last two).
int decompress_lz(const std::string& path, std::vector<std::uint8_t>& unpacked, Diagnostics& diag);

// False, with one "ERROR: " line naming `path`, when a file claiming a
// compressed size of 8 or more is shorter than that claim. Smaller claims
// carry no payload and always pass.
bool check_lz_container(std::span<const std::uint8_t> compressed, std::string_view path, Diagnostics& diag);

// The decoder over a compressed file in memory: checks the container as
// above, then prints the size line and the progress lines to `diag`. Safe on
// any bytes: it reads nothing outside `compressed` and sizes `out` by what
// the payload can yield (at most 9 bytes per payload byte), never by the
// header's second word, which it ignores.
bool decode_lz_container(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out,
                         std::string_view path, Diagnostics& diag);

// Packs `data` into the container: the header (compressed size including the
// header, then the uncompressed size, both little-endian) and the token
// stream. Decoding the result gives `data` back exactly.
std::vector<std::uint8_t> compress_lz(std::span<const std::uint8_t> data);

}  // namespace pellor
