// Whole files in memory, mapped where that saves a copy (the mapping itself,
// and letting go of pages behind the reader, are the system's part).
#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "platform/system.h"

namespace pellor {

FileBytes::~FileBytes() { clear(); }

void FileBytes::clear() {
    if (mapped_ != nullptr) unmap_file(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
    released_ = 0;
    read_ = std::vector<std::uint8_t>();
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

}  // namespace pellor
