// Whole files in memory, mapped where that saves a copy, and the advice that
// lets a large buffer be filled with few page faults.
#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace pellor {

namespace {

constexpr std::size_t LARGE_PAGE_SIZE = std::size_t{2} << 20;
#ifndef _WIN32
constexpr std::size_t SMALL_PAGE_SIZE = 4096;
#endif

#ifdef _WIN32

// The whole of an open file of `size` bytes as a read-only view, or null.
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

void unmap(const std::uint8_t* data, std::size_t) { UnmapViewOfFile(data); }

#else

const std::uint8_t* map_open_file(std::FILE* file, std::size_t size) {
    // No MAP_POPULATE: the pages are taken as the decoder reaches them (a
    // fault maps several cached pages at once) and let go behind it, so the
    // whole file is never resident at one time.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    return data == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(data);
}

void unmap(const std::uint8_t* data, std::size_t size) { munmap(const_cast<std::uint8_t*>(data), size); }

#endif

}  // namespace

FileBytes::~FileBytes() { clear(); }

void FileBytes::clear() {
    if (mapped_ != nullptr) unmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
    released_ = 0;
    read_ = std::vector<std::uint8_t>();
}

void FileBytes::release_before(std::size_t offset) {
#ifdef _WIN32
    // A view cannot give back part of itself; Windows trims the working set
    // of a mapped file by itself when memory is short.
    (void)offset;
#else
    if (mapped_ == nullptr) return;
    const std::size_t end = std::min(offset, mapped_size_) / SMALL_PAGE_SIZE * SMALL_PAGE_SIZE;
    if (end <= released_) return;
    // The pages stay in the file cache; only this process lets go of them.
    madvise(const_cast<std::uint8_t*>(mapped_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
#endif
}

ReadStatus load_whole_file(const std::string& path, FileBytes& file, int& error_code, std::uint64_t max_size) {
    file.clear();
    file.identity_ = FileIdentity{};
    // One open and one look at the open file choose between mapping and
    // reading: small files, the common case, pay a single status call, and
    // pipes and devices are opened once only (opening a pipe to look at it
    // would take its first writer away).
    OpenFileFacts facts;
    std::FILE* stream = open_input_file(path, facts, error_code);
    if (stream == nullptr) return ReadStatus::FAILED;
    file.identity_ = facts.identity;
    if (facts.regular && facts.size > max_size) {
        std::fclose(stream);
        return ReadStatus::TOO_LARGE;
    }
    if (facts.regular && facts.size >= FileBytes::MAPPED_FILE_MIN_SIZE && facts.size <= SIZE_MAX) {
        const auto size = static_cast<std::size_t>(facts.size);
        file.mapped_ = map_open_file(stream, size);
        if (file.mapped_ != nullptr) {
            file.mapped_size_ = size;
            std::fclose(stream);
            return ReadStatus::READ;
        }
    }
    const ReadStatus status = read_open_file(stream, facts, file.read_, error_code, max_size);
    std::fclose(stream);
    return status;
}

void advise_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + LARGE_PAGE_SIZE - 1) / LARGE_PAGE_SIZE * LARGE_PAGE_SIZE;
    const std::uintptr_t last = (start + size) / LARGE_PAGE_SIZE * LARGE_PAGE_SIZE;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    // Windows gives large pages only to processes with a privilege that
    // ordinary users lack.
    (void)data;
    (void)size;
    (void)LARGE_PAGE_SIZE;
#endif
}

}  // namespace pellor
