#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace pellor {

namespace {

constexpr const char* OUTPUT_IS_INPUT_TEXT = "it is the file being converted";

}  // namespace

void Diagnostics::print(std::string_view text) const {
    if (capture != nullptr) {
        capture->captured(text);
        return;
    }
    if (out == nullptr) return;
    if (!write_text(out, text) && out_error == 0) out_error = last_error_code();
}

void Diagnostics::flush() const {
    if (out != nullptr && std::fflush(out) != 0 && out_error == 0) out_error = last_error_code();
}

bool Diagnostics::out_complete() const {
    if (out == nullptr) return true;
    flush();
    if (out_error == 0 && std::ferror(out) != 0) out_error = EIO;
    return out_error == 0;
}

void Diagnostics::notice(std::string_view text) const {
    if (err == nullptr) return;
    flush();
    write_text(err, text);
    std::fflush(err);
}

void Diagnostics::warning(std::string_view text) const {
    std::string line = "WARNING: ";
    line += text;
    line += '\n';
    print(line);
}

void Diagnostics::error(std::string_view text) {
    failed = true;
    std::string line = "ERROR: ";
    line += text;
    line += '\n';
    print(line);
}

void Diagnostics::system_error(std::string_view prefix, int error_code) const {
    if (err == nullptr) return;
    std::string line(prefix);
    line += ": ";
    line += describe_error(error_code);
    line += '\n';
    // Keep standard output and standard error in order when both go to one place.
    flush();
    write_text(err, line);
    std::fflush(err);
}

void Diagnostics::output_not_created(std::string_view path, int error_code) {
    std::string text = "Cannot create ";
    text += path;
    if (error_code != 0) {
        text += ": ";
        text += describe_error(error_code);
    }
    error(text);
}

void Diagnostics::output_incomplete(std::string_view path, int error_code) {
    std::string text = "Cannot write ";
    text += path;
    text += ": ";
    text += error_code != 0 ? describe_error(error_code) : std::string("the file is incomplete");
    error(text);
}

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16.

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, unit);  // a lone surrogate keeps its own three bytes
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07u, smallest = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (next & 0x3Fu);
            }
        }
        if (valid && c >= smallest && c <= 0x10FFFF) {
            append_utf16(out, c);
            i += length;
        } else {
            out += static_cast<char16_t>(REPLACEMENT_CHARACTER);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg(argv[i]);
        if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
            args.push_back(utf16_to_utf8(std::u16string(arg.begin(), arg.end())));
        } else {
            // Wide strings of whole code points (no system that calls wmain
            // uses them, but the conversion is still defined).
            std::string utf8;
            for (const wchar_t c : arg) append_utf8(utf8, static_cast<char32_t>(c));
            args.push_back(std::move(utf8));
        }
    }
    return args;
}

void remove_file(const std::string& path) {
    std::error_code ignored;
    const std::u8string name(path.begin(), path.end());
    std::filesystem::remove(std::filesystem::path(name), ignored);
}

namespace {

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// `path` without its last component and the separators before it; empty
// when nothing is left.
std::string parent_folder(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    while (end > 0 && !is_separator(path[end - 1])) --end;
    while (end > 0 && is_separator(path[end - 1])) --end;
    return path.substr(0, end);
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (joined.empty() || !is_separator(joined.back())) joined += '/';
    joined += name;
    return joined;
}

std::string_view last_component(std::string_view path) {
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return path.substr(start);
}

// ---------------------------------------------------------------------------
// Platform calls.

#ifdef _WIN32

namespace {

std::wstring to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string from_wide(const wchar_t* text, std::size_t length) {
    return utf16_to_utf8(std::u16string(text, text + length));
}

// Names longer than MAX_PATH open only in the "\\?\" form, which takes an
// absolute name with backslashes and nothing left to resolve: the full name
// that GetFullPathNameW makes is exactly that.
std::wstring long_path_form(const std::wstring& name) {
    // CreateDirectory's limit is 12 characters lower; stay under both.
    if (name.size() < MAX_PATH - 12 || name.starts_with(L"\\\\?\\")) return name;
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return name;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return name;
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool is_console(std::FILE* stream, HANDLE& handle) {
    const int fd = _fileno(stream);
    if (fd < 0) return false;
    handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD console_mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &console_mode) != 0;
}

}  // namespace

int last_error_code() {
    const DWORD system_code = GetLastError();
    if (system_code != 0) return static_cast<int>(system_code);
    return errno != 0 ? -errno : -EIO;
}

std::string describe_error(int error_code) {
    if (error_code == ERROR_OUTPUT_IS_INPUT) return OUTPUT_IS_INPUT_TEXT;
    if (error_code < 0) return std::strerror(-error_code);
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length != 0 ? from_wide(message, length) : "Unknown error " + std::to_string(error_code);
    if (message != nullptr) LocalFree(message);
    // The message table ends its texts with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    // Start clean, so that last_error_code can tell a failure of the system
    // call from one that the C runtime found by itself.
    SetLastError(0);
    errno = 0;
    return _wfopen(long_path_form(to_wide(path)).c_str(), to_wide(mode).c_str());
}

PathKind path_kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(long_path_form(to_wide(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? PathKind::MISSING : PathKind::OTHER;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::FOLDER : PathKind::OTHER;
}

bool list_files(const std::string& folder, std::vector<std::string>& names, int& error_code) {
    names.clear();
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = long_path_form(to_wide(join_path(folder, "*")));
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder without entries (not even "." in a drive's root).
        if (code == ERROR_FILE_NOT_FOUND) return true;
        error_code = static_cast<int>(code);
        return false;
    }
    do {
        constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        if ((entry.dwFileAttributes & NOT_A_FILE) == 0) names.push_back(from_wide(entry.cFileName, wcslen(entry.cFileName)));
    } while (FindNextFileW(search, &entry) != 0);
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        error_code = static_cast<int>(code);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool create_folders(const std::string& folder, int& error_code) {
    if (CreateDirectoryW(long_path_form(to_wide(folder)).c_str(), nullptr) != 0) return true;
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) {
        const std::string parent = parent_folder(folder);
        if (!parent.empty() && parent != folder && !create_folders(parent, error_code)) return false;
        if (CreateDirectoryW(long_path_form(to_wide(folder)).c_str(), nullptr) != 0) return true;
        code = GetLastError();
    }
    if (code == ERROR_ALREADY_EXISTS && path_kind(folder) == PathKind::FOLDER) return true;
    error_code = static_cast<int>(code);
    return false;
}

ConsoleFacts console_facts() {
    ConsoleFacts facts;
    DWORD processes[4];
    facts.processes = GetConsoleProcessList(processes, 4);
    HANDLE handle = nullptr;
    facts.input = is_console(stdin, handle);
    facts.output = is_console(stdout, handle);
    facts.error = is_console(stderr, handle);
    return facts;
}

bool write_text(std::FILE* stream, std::string_view text) {
    HANDLE console = nullptr;
    if (is_console(stream, console)) {
        std::fflush(stream);
        const std::wstring wide = to_wide(text);
        DWORD written = 0;
        if (WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0) return true;
    }
    // Buffered: the driver flushes once per input file (see Diagnostics::flush).
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool is_missing_file_error(int error_code) {
    return error_code == ERROR_FILE_NOT_FOUND || error_code == ERROR_PATH_NOT_FOUND || error_code == -ENOENT ||
           error_code == -ENOTDIR;
}

namespace {

FileIdentity handle_identity(HANDLE handle) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) != 0) {
        identity.known = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    return identity;
}

}  // namespace

FileIdentity file_identity(const std::string& path) {
    // No access rights asked: the identity of a file that cannot be read is
    // still known. Backup semantics let a folder be opened too.
    const HANDLE handle =
        CreateFileW(long_path_form(to_wide(path)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
    const FileIdentity identity = handle_identity(handle);
    CloseHandle(handle);
    return identity;
}

OpenFileFacts examine_open_file(std::FILE* file) {
    OpenFileFacts facts;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return facts;
    facts.regular = true;
    // A size that cannot be had leaves 0: the reader then reads on in chunks
    // as it does a stream.
    LARGE_INTEGER length{};
    if (GetFileSizeEx(handle, &length) != 0 && length.QuadPart > 0) facts.size = static_cast<std::uint64_t>(length.QuadPart);
    facts.identity = handle_identity(handle);
    return facts;
}

#else

int last_error_code() { return errno; }

std::string describe_error(int error_code) {
    return error_code == ERROR_OUTPUT_IS_INPUT ? OUTPUT_IS_INPUT_TEXT : std::strerror(error_code);
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

PathKind path_kind(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? PathKind::FOLDER : PathKind::OTHER;
    const int code = errno;
    // A link to nothing is still an entry.
    if (lstat(path.c_str(), &status) == 0) return PathKind::OTHER;
    return code == ENOENT || code == ENOTDIR ? PathKind::MISSING : PathKind::OTHER;
}

bool list_files(const std::string& folder, std::vector<std::string>& names, int& error_code) {
    names.clear();
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        error_code = errno;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        // Links count as what they lead to, so every entry is examined.
        struct stat status;
        if (stat(join_path(folder, entry->d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    const int code = errno;
    closedir(listing);
    if (code != 0) {
        error_code = code;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool create_folders(const std::string& folder, int& error_code) {
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    int code = errno;
    if (code == ENOENT) {
        const std::string parent = parent_folder(folder);
        if (!parent.empty() && parent != folder && !create_folders(parent, error_code)) return false;
        if (mkdir(folder.c_str(), 0777) == 0) return true;
        code = errno;
    }
    if (code == EEXIST && path_kind(folder) == PathKind::FOLDER) return true;
    error_code = code;
    return false;
}

ConsoleFacts console_facts() { return ConsoleFacts{}; }

bool write_text(std::FILE* stream, std::string_view text) {
    // Buffered: the driver flushes once per input file (see Diagnostics::flush).
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool is_missing_file_error(int error_code) { return error_code == ENOENT || error_code == ENOTDIR; }

FileIdentity file_identity(const std::string& path) {
    struct stat info {};
    FileIdentity identity;
    if (stat(path.c_str(), &info) != 0) return identity;
    identity.known = true;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return identity;
}

OpenFileFacts examine_open_file(std::FILE* file) {
    OpenFileFacts facts;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return facts;
    facts.regular = S_ISREG(info.st_mode);
    facts.folder = S_ISDIR(info.st_mode);
    if (facts.regular) facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.identity.known = true;
    facts.identity.device = static_cast<std::uint64_t>(info.st_dev);
    facts.identity.file = static_cast<std::uint64_t>(info.st_ino);
    return facts;
}

#endif

std::FILE* create_output_file(const std::string& path, bool text, int& error_code) {
    std::FILE* file = open_file(path, text ? "w" : "wb");
    if (file == nullptr) {
        error_code = last_error_code();
        return nullptr;
    }
#ifndef _WIN32
    // The writer hands the stream whole blocks; a buffer of its own would
    // only add a copy and the system call that sizes it. (A Windows text
    // stream keeps its buffer, through which the C runtime turns line feeds
    // into line breaks.)
    std::setvbuf(file, nullptr, _IONBF, 0);
#endif
    return file;
}

namespace {

// Reads on from a full `bytes` in chunks of growing size, so that a stream
// of unknown length is not copied into ever larger buffers while it grows;
// stops as soon as more than `max_size` bytes have come.
ReadStatus read_rest(std::FILE* file, std::vector<std::uint8_t>& bytes, std::uint64_t max_size) {
    constexpr std::uint64_t SMALLEST = 1 << 16;
    constexpr std::uint64_t LARGEST = 1 << 26;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::uint64_t total = bytes.size();
    while (total <= max_size) {
        const std::uint64_t want = std::min(std::clamp(total, SMALLEST, LARGEST), max_size + 1 - total);
        std::vector<std::uint8_t>& chunk = chunks.emplace_back(static_cast<std::size_t>(want));
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        chunk.resize(got);
        total += got;
        if (got < want) break;
    }
    if (total > max_size) {
        bytes.clear();
        return ReadStatus::TOO_LARGE;
    }
    bytes.reserve(static_cast<std::size_t>(total));
    for (const std::vector<std::uint8_t>& chunk : chunks) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return ReadStatus::READ;
}

}  // namespace

std::FILE* open_input_file(const std::string& path, OpenFileFacts& facts, int& error_code) {
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) {
        error_code = last_error_code();
        return nullptr;
    }
    // Read in large requests straight into our buffer; the stream's own
    // buffer would only add a copy (and the system call that sizes it).
    std::setvbuf(file, nullptr, _IONBF, 0);
    facts = examine_open_file(file);
    // A folder opens as a stream on some systems, but reading it fails: it
    // is refused at once.
    if (facts.folder) {
        std::fclose(file);
        error_code = EISDIR;
        return nullptr;
    }
    error_code = 0;
    return file;
}

ReadStatus read_open_file(std::FILE* file, const OpenFileFacts& facts, std::vector<std::uint8_t>& bytes,
                          int& error_code, std::uint64_t max_size) {
    bytes.clear();
    if (facts.regular && facts.size > max_size) return ReadStatus::TOO_LARGE;
    // A regular file is read into a buffer of its size, one byte more to see
    // that it has not grown; anything else (a pipe, a device) starts small.
    const std::uint64_t first = facts.regular ? facts.size + 1 : std::min<std::uint64_t>(1 << 16, max_size + 1);
    bytes.resize(static_cast<std::size_t>(first));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    ReadStatus status = ReadStatus::READ;
    if (bytes.size() == first) status = read_rest(file, bytes, max_size);
    if (std::ferror(file) != 0) {
        const int code = last_error_code();
        error_code = code != 0 ? code : EIO;
        bytes.clear();
        status = ReadStatus::FAILED;
    }
    return status;
}

ReadStatus read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, int& error_code,
                           std::uint64_t max_size, FileIdentity* identity) {
    bytes.clear();
    OpenFileFacts facts;
    std::FILE* file = open_input_file(path, facts, error_code);
    if (file == nullptr) return ReadStatus::FAILED;
    if (identity != nullptr) *identity = facts.identity;
    const ReadStatus status = read_open_file(file, facts, bytes, error_code, max_size);
    std::fclose(file);
    return status;
}

bool should_wait_for_enter(const ConsoleFacts& facts) {
    return facts.processes == 1 && facts.input && facts.output && facts.error;
}

void wait_for_enter(const Diagnostics& diag) {
    diag.print("Press Enter to close this window.\n");
    diag.flush();
    for (int c = std::getchar(); c != EOF && c != '\n';) c = std::getchar();
}

}  // namespace pellor
