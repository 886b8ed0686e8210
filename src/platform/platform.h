// The system layer: files, folders, UTF-8 and UTF-16, console text and the
// system's error codes (messages are in diagnostics.h). Every difference
// between Windows and the other systems lives behind this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"

namespace pellor {

// The code of the last failed system call. Elsewhere it is errno. On Windows
// a positive code is the system error code of the failed call (GetLastError,
// described by the system's message table), and a negative code is minus the
// errno of a failure that the C runtime detected by itself (described by its
// strerror), such as a bad open mode or too many open files.
int last_error_code();

// ---------------------------------------------------------------------------
// The command line, as UTF-8 strings without the program name. Windows hands
// it to wmain in UTF-16 (the narrow argv would hold it in the local code
// page, where names with other characters are lost); elsewhere argv already
// holds the bytes the shell gave.
std::vector<std::string> utf8_arguments(int argc, char** argv);
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

// ---------------------------------------------------------------------------
// Files. Paths are UTF-8 byte strings; on Windows they are opened through the
// wide-character API so that any name the shell hands us can be opened.

// Opens with the C runtime's mode letters. On Windows the name is converted
// to UTF-16 and opened with _wfopen, through the long-path form when it is
// longer than the classic limit of 260 characters.
std::FILE* open_file(const std::string& path, const char* mode);

// An output is written under a temporary name beside it and takes its name
// only when it is complete, so that a run that fails or is killed never
// leaves a part of it where the whole was.
//
// Whether an output may take the name `path`, looked at without opening
// anything (a FIFO would block) and without following a link: 0 when nothing
// is there, a regular file that may be written, or a link (which is replaced
// itself, never written through); else the code of the refusal: a folder
// (EISDIR; on Windows ERROR_ACCESS_DENIED, as opening it says), a FIFO,
// device or socket (ERROR_NOT_A_FILE), a file that may not be written.
int check_output_name(const std::string& path);
// Creates the temporary of the output `path` beside it (see temporary_name
// in system.h), never over an existing file, to be written in whole blocks:
// in text mode line feeds become the platform's line breaks (CR LF on
// Windows). Null, with `error_code` set, when it cannot be created;
// else its name is in `temporary`.
std::FILE* create_temporary_output(const std::string& path, bool text, std::string& temporary, int& error_code);
// Gives the closed temporary the name `path`, in one step, replacing what
// the name held (a link itself). False, with `error_code` set, when it
// cannot.
bool replace_file(const std::string& temporary, const std::string& path, int& error_code);

// Whether `path` holds a regular file itself (a link to one does not count).
bool holds_regular_file(const std::string& path);
// Whether the files at `a` and `b` hold the same bytes: the sizes first,
// then the contents. False when either cannot be read.
bool same_file_contents(const std::string& a, const std::string& b);
// Makes `backup` hold the file at `path` too, replacing what `backup` held:
// a hard link, or a copy where the system cannot make one (another volume, a
// file system without links). The file at `path` is never touched. False,
// with `error_code` set, when neither can be made.
bool keep_file_as(const std::string& path, const std::string& backup, int& error_code);

// A write to a pipe whose reader has gone fails (EPIPE), and a write past
// the file-size limit (ulimit -f) fails (EFBIG), instead of ending the
// process: a closed standard output and a full disk are reported like any
// other write that fails. Nothing to do on Windows.
void ignore_write_signals();

// Removes a file; a failure is ignored (the caller has reported the error
// that made the file useless).
void remove_file(const std::string& path);

// Stage offsets are 32-bit: no input, nor an unpacked stage, may be larger.
inline constexpr std::uint64_t MAX_INPUT_SIZE = 0xFFFFFFFFu;

enum class ReadStatus {
    READ,
    FAILED,     // cannot be opened or read (a folder among others); `error_code` says why
    TOO_LARGE,  // more than the limit; a stream is read no further than that
};


// True for the codes that mean the file is not there (no such file, or a
// part of its path that is not a folder), as opposed to present but not
// readable.
bool is_missing_file_error(int error_code);

// What makes two names the same file: the device and inode, or on Windows
// the volume serial number and file index. `known` is false when the name
// leads to nothing.
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a name leads to (through links).
FileIdentity file_identity(const std::string& path);

// What one look at an open stream shows.
struct OpenFileFacts {
    // A regular file (not a device, pipe or console), that is one whose
    // partial contents could be mistaken for a complete output.
    bool regular = false;
    // A folder, which some systems open as a stream that cannot be read.
    bool folder = false;
    // The size of a regular file.
    std::uint64_t size = 0;
    FileIdentity identity;
};
OpenFileFacts examine_open_file(std::FILE* file);

// Reads a whole file, a stream (a pipe, a device) up to the limit. The
// identity of the file read, when asked for, comes from the same look at the
// open file that sizes the buffer.
ReadStatus read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, int& error_code,
                           std::uint64_t max_size = MAX_INPUT_SIZE, FileIdentity* identity = nullptr);

// The two halves of read_whole_file, for a reader that chooses between
// reading and mapping from that one look: opens `path` for reading and
// examines it (null, with `error_code` set, when it cannot be opened or is a
// folder); then reads the open stream to its end.
std::FILE* open_input_file(const std::string& path, OpenFileFacts& facts, int& error_code);
ReadStatus read_open_file(std::FILE* file, const OpenFileFacts& facts, std::vector<std::uint8_t>& bytes,
                          int& error_code, std::uint64_t max_size);

// ---------------------------------------------------------------------------
// Folders. Names are UTF-8 like the paths above; on Windows every call goes
// through the wide-character API, so names outside the code page work.

enum class PathKind {
    MISSING,  // the system says there is no such entry
    FOLDER,
    OTHER,    // a file, a device, or an entry that cannot be examined
};
PathKind path_kind(const std::string& path);

// The names of the regular files directly inside `folder`, in ascending byte
// order. False, with `error_code` set, when the folder cannot be listed.
bool list_files(const std::string& folder, std::vector<std::string>& names, int& error_code);

// Creates `folder` and any missing parents. True when it exists as a folder
// afterwards; false, with `error_code` set, when it cannot be created. The
// folders it made, parents first, are added to `made` when it is given.
bool create_folders(const std::string& folder, int& error_code, std::vector<std::string>* made = nullptr);
// Removes `folder` when it is an empty folder; anything else is left alone.
void remove_empty_folder(const std::string& folder);

// folder + "/" + name, unless the folder already ends in a separator ("/",
// and on Windows also "\").
std::string join_path(std::string_view folder, std::string_view name);
// What follows the last separator of `path` (all of it when there is none).
std::string_view last_component(std::string_view path);

// Windows hands file names and the command line over in UTF-16, the rest of
// the program works in UTF-8. A UTF-16 unit without its partner (Windows
// allows them in file names) is kept as its own three-byte sequence, so that
// every name survives the round trip; invalid UTF-8 decodes as U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// The character whose UTF-8 sequence begins `text`, and the sequence's
// length; length 0 when no valid sequence begins there (a stray or missing
// continuation byte, an overlong form, past U+10FFFF, or an empty text).
// Surrogates decode like any other character, as the round trip above needs.
struct Utf8Character {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Character decode_utf8(std::string_view text);

// Writes text to a standard stream. A Windows console gets it as UTF-16, so
// that names outside the console's code page are shown as they are;
// everything else gets the bytes unchanged. False when not all of it was
// accepted.
bool write_text(std::FILE* stream, std::string_view text);

// ---------------------------------------------------------------------------
// Large inputs and buffers.

// A whole file's bytes in memory. A regular file of MAPPED_FILE_MIN_SIZE
// bytes or more is mapped: its pages come straight from the system's file
// cache, with no copy and no buffer of ours to fill. Smaller files, and
// pipes, devices and files that cannot be mapped, are read.
class FileBytes {
public:
    static constexpr std::size_t MAPPED_FILE_MIN_SIZE = std::size_t{1} << 20;

    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::span<const std::uint8_t> bytes() const {
        return mapped_ != nullptr ? std::span<const std::uint8_t>(mapped_, mapped_size_) : std::span<const std::uint8_t>(read_);
    }
    bool mapped() const { return mapped_ != nullptr; }
    // The file the bytes came from (unknown when it could not be examined).
    const FileIdentity& identity() const { return identity_; }
    // Tells the system that the bytes before `offset` will not be read again,
    // so that the pages of a mapped file need not stay in memory while the
    // rest is worked through; an offset before the last one given starts a
    // new pass, whose pages are let go of as it goes in turn. (A file that
    // was read keeps its buffer.)
    void release_before(std::size_t offset);
    // Unmaps or frees the bytes.
    void clear();

private:
    friend ReadStatus load_whole_file(const std::string& path, FileBytes& file, int& error_code,
                                      std::uint64_t max_size);

    std::vector<std::uint8_t> read_;
    const std::uint8_t* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
    std::size_t released_ = 0;
    FileIdentity identity_;
};

// Loads a whole file as described at FileBytes, with the outcomes of
// read_whole_file.
ReadStatus load_whole_file(const std::string& path, FileBytes& file, int& error_code,
                           std::uint64_t max_size = MAX_INPUT_SIZE);

// Asks the system to back the buffer at `data` (about to be filled) with
// large pages where it can, so that filling it costs one page fault per
// 2 MiB rather than one per 4 KiB. Only whole large pages inside the buffer
// are concerned; smaller buffers, and systems without the advice, are left
// as they are.
void advise_large_pages(void* data, std::size_t size);

// ---------------------------------------------------------------------------
// The console window. Started from Explorer (files or folders dropped on the
// executable, or a double click), the tool gets a console window of its
// own, which closes the moment the tool ends; then it waits for Enter, so
// that what it printed can be read. Started from a console or a script, or
// with its input or output redirected, it never waits.

struct ConsoleFacts {
    // Processes attached to the tool's console, the tool included; 0 when
    // it has no console.
    unsigned processes = 0;
    // Whether each standard stream is that console.
    bool input = false;
    bool output = false;
    bool error = false;
};

// True when the console is the tool's alone and every standard stream is it.
bool should_wait_for_enter(const ConsoleFacts& facts);

// This process's facts. Elsewhere than on Windows a terminal is never the
// tool's own, so nothing there makes it wait.
ConsoleFacts console_facts();

// Prints "Press Enter to close this window." and reads `input` (standard
// input) up to the end of a line.
void wait_for_enter(const Diagnostics& diag, std::FILE* input = stdin);

}  // namespace pellor
