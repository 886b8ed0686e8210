// The system layer on Windows: the wide-character API for every name, the
// system's error codes and message table, consoles, and mapped views.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/system.h"

namespace pellor {

bool is_separator(char c) { return c == '/' || c == '\\'; }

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
    if (const char* own = own_error_text(error_code)) return own;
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

bool create_folders(const std::string& folder, int& error_code, std::vector<std::string>* made) {
    const auto created = [&] {
        if (made != nullptr) made->push_back(folder);
        return true;
    };
    if (CreateDirectoryW(long_path_form(to_wide(folder)).c_str(), nullptr) != 0) return created();
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) {
        const std::string parent = parent_folder(folder);
        if (!parent.empty() && parent != folder && !create_folders(parent, error_code, made)) return false;
        if (CreateDirectoryW(long_path_form(to_wide(folder)).c_str(), nullptr) != 0) return created();
        code = GetLastError();
    }
    if (code == ERROR_ALREADY_EXISTS && path_kind(folder) == PathKind::FOLDER) return true;
    error_code = static_cast<int>(code);
    return false;
}

void remove_empty_folder(const std::string& folder) { RemoveDirectoryW(long_path_form(to_wide(folder)).c_str()); }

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

std::FILE* open_input_stream(const std::string& path) { return open_file(path, "rb"); }

// ---------------------------------------------------------------------------
// Outputs that appear whole.

int check_output_name(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(long_path_form(to_wide(path)).c_str());
    // Nothing there, or nothing to be seen: creating the temporary tells.
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // A link (a reparse point) is replaced itself.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 0;
    // What opening a folder or a read-only file for writing says.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return ERROR_ACCESS_DENIED;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return ERROR_NOT_A_FILE;
    return 0;
}

std::FILE* create_temporary_output(const std::string& path, bool text, std::string& temporary, int& error_code) {
    static unsigned long next = 0;
    const unsigned long process = GetCurrentProcessId();
    // A name left by a process of the same number that was killed is passed
    // over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name(path, process, ++next);
        SetLastError(0);
        errno = 0;
        const int fd = _wopen(long_path_form(to_wide(temporary)).c_str(),
                              _O_WRONLY | _O_CREAT | _O_EXCL | (text ? _O_TEXT : _O_BINARY), _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error_code = last_error_code();
            return nullptr;
        }
        // The stream keeps its buffer: through it the C runtime turns the
        // line feeds of a text stream into line breaks.
        std::FILE* file = _wfdopen(fd, text ? L"w" : L"wb");
        if (file == nullptr) {
            error_code = last_error_code();
            _close(fd);
            remove_file(temporary);
            return nullptr;
        }
        return file;
    }
    error_code = ERROR_FILE_EXISTS;
    return nullptr;
}

namespace {

// Moves `from` over `to`. While another process has `to` open (or another
// link of its file), or is moving a file onto it itself, the move is
// refused for a moment: it is tried again for up to about a second.
bool move_replacing(const std::wstring& from, const std::wstring& to) {
    constexpr int ATTEMPTS = 45;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
        const DWORD code = GetLastError();
        if (attempt == ATTEMPTS || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) return false;
        Sleep(static_cast<DWORD>(attempt));
    }
}

}  // namespace

bool replace_file(const std::string& temporary, const std::string& path, int& error_code) {
    if (move_replacing(long_path_form(to_wide(temporary)), long_path_form(to_wide(path)))) return true;
    error_code = static_cast<int>(GetLastError());
    return false;
}

bool holds_regular_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(long_path_form(to_wide(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool keep_file_as(const std::string& path, const std::string& backup, int& error_code) {
    static std::atomic<unsigned long> next{0};
    const unsigned long process = GetCurrentProcessId();
    const std::wstring from = long_path_form(to_wide(path));
    // The copy is made under a name of its own and then moved over the
    // backup: two runs keeping the same file at once never meet a name the
    // other has just made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring copy = long_path_form(to_wide(temporary_name(backup, process, ++next)));
        // FAT volumes and network shares may take no links.
        const bool made = CreateHardLinkW(copy.c_str(), from.c_str(), nullptr) != 0 ||
                          (GetLastError() != ERROR_ALREADY_EXISTS && CopyFileW(from.c_str(), copy.c_str(), TRUE) != 0);
        if (!made) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
            error_code = static_cast<int>(code);
            return false;
        }
        const bool moved = move_replacing(copy, long_path_form(to_wide(backup)));
        const DWORD code = GetLastError();
        // Nothing is left under the copy's name, whatever the move did.
        DeleteFileW(copy.c_str());
        if (moved) return true;
        error_code = static_cast<int>(code);
        return false;
    }
    error_code = ERROR_FILE_EXISTS;
    return false;
}

void ignore_write_signals() {}

// ---------------------------------------------------------------------------
// Mapped views and large pages.

const std::uint8_t* map_open_file(std::FILE* file, std::size_t) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // The view keeps the mapping, and the mapping the file, for as long as
    // the view lives.
    const HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    return static_cast<const std::uint8_t*>(view);
}

void unmap_file(const std::uint8_t* data, std::size_t) { UnmapViewOfFile(data); }

// A view cannot give back part of itself; Windows trims the working set of a
// mapped file by itself when memory is short.
void FileBytes::release_before(std::size_t) {}

// Windows gives large pages only to processes with a privilege that ordinary
// users lack.
void advise_large_pages(void*, std::size_t) {}

}  // namespace pellor
