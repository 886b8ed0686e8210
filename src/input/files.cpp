/*
 * Builds each diagnostic as one complete line before writing it, and loads whole files into
 * memory. Warnings and errors go through print to one stream, while system_error writes to the
 * other. A failed read hands back an errno value that system_error can describe.
 */
#include "input/input.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellor {

void Diagnostics::print(std::string_view text) const {
    if (out == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void Diagnostics::warning(std::string_view text) const {
    std::string line = "WARNING: ";
    line += text;
    line += '\n';
    print(line);
}

void Diagnostics::error(std::string_view text) {
    // Set before printing, so the failure counts even when a null stream silences the message.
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
    if (out != nullptr) std::fflush(out);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

int last_error_code() { return errno; }

std::string describe_error(int error_code) { return std::strerror(error_code); }

std::FILE* open_file(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, int& error_code) {
    bytes.clear();
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) {
        error_code = last_error_code();
        return false;
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A short read means end of file or an error, which ferror tells apart below. A 65536-byte
        // file needs a second read, which gets 0.
        if (got < sizeof chunk) break;
    }
    const bool ok = std::ferror(file) == 0;
    // Bytes read before the error stay in the vector.
    if (!ok) error_code = EIO;
    std::fclose(file);
    return ok;
}

}  // namespace pellor
