// The system layer on POSIX systems: errno codes, stat, folders, and
// mapping files with mmap.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/system.h"

namespace pellor {

namespace {

constexpr std::size_t SMALL_PAGE_SIZE = 4096;
[[maybe_unused]] constexpr std::size_t LARGE_PAGE_SIZE = std::size_t{2} << 20;

}  // namespace

bool is_separator(char c) { return c == '/'; }

int last_error_code() { return errno; }

std::string describe_error(int error_code) {
    const char* own = own_error_text(error_code);
    return own != nullptr ? own : std::strerror(error_code);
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

bool create_folders(const std::string& folder, int& error_code, std::vector<std::string>* made) {
    const auto created = [&] {
        if (made != nullptr) made->push_back(folder);
        return true;
    };
    if (mkdir(folder.c_str(), 0777) == 0) return created();
    int code = errno;
    if (code == ENOENT) {
        const std::string parent = parent_folder(folder);
        if (!parent.empty() && parent != folder && !create_folders(parent, error_code, made)) return false;
        if (mkdir(folder.c_str(), 0777) == 0) return created();
        code = errno;
    }
    if (code == EEXIST && path_kind(folder) == PathKind::FOLDER) return true;
    error_code = code;
    return false;
}

void remove_empty_folder(const std::string& folder) { rmdir(folder.c_str()); }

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

std::FILE* open_input_stream(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none
    // comes. Reads then wait again as usual: a FIFO with no writer reads as
    // an empty file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        errno = code;
    }
    return file;
}

// ---------------------------------------------------------------------------
// Outputs that appear whole.

int check_output_name(const std::string& path) {
    struct stat status {};
    // Nothing there, or nothing to be seen: creating the temporary tells.
    if (lstat(path.c_str(), &status) != 0) return 0;
    if (S_ISLNK(status.st_mode)) return 0;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return ERROR_NOT_A_FILE;
    // A file that may not be written is not replaced either (a rename would
    // need only the folder's permission).
    if (access(path.c_str(), W_OK) != 0) return errno;
    return 0;
}

std::FILE* create_temporary_output(const std::string& path, bool, std::string& temporary, int& error_code) {
    static unsigned long next = 0;
    static const auto process = static_cast<unsigned long>(getpid());
    // A name left by a process of the same number that was killed is passed
    // over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name(path, process, ++next);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error_code = errno;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) {
            error_code = errno;
            close(fd);
            unlink(temporary.c_str());
            return nullptr;
        }
        // The writer hands the stream whole blocks; a buffer of its own would
        // only add a copy and the system call that sizes it.
        std::setvbuf(file, nullptr, _IONBF, 0);
        return file;
    }
    error_code = EEXIST;
    return nullptr;
}

bool replace_file(const std::string& temporary, const std::string& path, int& error_code) {
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    error_code = errno;
    return false;
}

bool holds_regular_file(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

// Copies the file at `path` to a new file `copy`; false, with errno set and
// nothing left at `copy`, when it cannot.
bool copy_file(const std::string& path, const std::string& copy) {
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = to >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t at = 0; ok && at < got;) {
            const ssize_t put = write(to, buffer + at, static_cast<std::size_t>(got - at));
            ok = put > 0;
            at += put;
        }
    }
    const int code = errno;
    close(from);
    if (to >= 0 && close(to) != 0 && ok) ok = false;
    if (!ok) {
        if (to >= 0) unlink(copy.c_str());
        errno = code;
    }
    return ok;
}

}  // namespace

bool keep_file_as(const std::string& path, const std::string& backup, int& error_code) {
    static std::atomic<unsigned long> next{0};
    static const auto process = static_cast<unsigned long>(getpid());
    // The copy is made under a name of its own and then renamed over the
    // backup: two runs keeping the same file at once never meet a name the
    // other has just made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string copy = temporary_name(backup, process, ++next);
        bool made = link(path.c_str(), copy.c_str()) == 0;
        // The codes of a file system or a file that takes no more links.
        if (!made && (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP ||
                      errno == EOPNOTSUPP || errno == ENOSYS)) {
            made = copy_file(path, copy);
        }
        if (!made) {
            if (errno == EEXIST) continue;
            error_code = errno;
            return false;
        }
        const bool renamed = std::rename(copy.c_str(), backup.c_str()) == 0;
        const int code = errno;
        // A rename onto another link of the same file leaves both names.
        unlink(copy.c_str());
        if (renamed) return true;
        error_code = code;
        return false;
    }
    error_code = EEXIST;
    return false;
}

void ignore_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

// ---------------------------------------------------------------------------
// Mapped files and large pages.

const std::uint8_t* map_open_file(std::FILE* file, std::size_t size) {
    // No MAP_POPULATE: the pages are taken as the decoder reaches them (a
    // fault maps several cached pages at once) and let go behind it, so the
    // whole file is never resident at one time.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    return data == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(data);
}

void unmap_file(const std::uint8_t* data, std::size_t size) { munmap(const_cast<std::uint8_t*>(data), size); }

void FileBytes::release_before(std::size_t offset) {
    if (mapped_ == nullptr) return;
    const std::size_t end = std::min(offset, mapped_size_) / SMALL_PAGE_SIZE * SMALL_PAGE_SIZE;
    if (end == released_) return;
    // An offset before the last one starts a new pass over the bytes, which
    // brought back the pages it read.
    const std::size_t from = end < released_ ? 0 : released_;
    // The pages stay in the file cache; only this process lets go of them.
    madvise(const_cast<std::uint8_t*>(mapped_) + from, end - from, MADV_DONTNEED);
    released_ = end;
}

#if defined(MADV_HUGEPAGE)
void advise_large_pages(void* data, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + LARGE_PAGE_SIZE - 1) / LARGE_PAGE_SIZE * LARGE_PAGE_SIZE;
    const std::uintptr_t last = (start + size) / LARGE_PAGE_SIZE * LARGE_PAGE_SIZE;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
#else
// A system without the advice leaves the buffer as it is.
void advise_large_pages(void*, std::size_t) {}
#endif

}  // namespace pellor
