// The part of the system layer that is the same everywhere: UTF-8 and
// UTF-16, names and paths, and reading whole files through the C runtime.
// Each system's calls are in platform_posix.cpp and platform_win32.cpp.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/system.h"

namespace pellor {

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

Utf8Character decode_utf8(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u, smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < smallest || c > 0x10FFFF) return {};
    return {c, length};
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Character c = decode_utf8(text.substr(i));
        if (c.length != 0) {
            append_utf16(out, c.code);
            i += c.length;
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

const char* own_error_text(int error_code) {
    switch (error_code) {
    case ERROR_OUTPUT_IS_INPUT: return "it is the file being converted";
    case ERROR_OUTPUT_IS_RUN_INPUT: return "it is an input of this run";
    case ERROR_NOT_A_FILE: return "it is not a regular file";
    case ERROR_OUTPUT_REPORTED: return "it was written for another input earlier in this run";
    default: return nullptr;
    }
}

std::string temporary_name(const std::string& path, unsigned long process, unsigned long n) {
    const std::string suffix = ".tmp-" + std::to_string(process) + "-" + std::to_string(n);
    constexpr std::size_t LONGEST_ENTRY = 255;
    const std::size_t name_start = path.size() - last_component(path).size();
    std::size_t end = path.size();
    if (end - name_start + suffix.size() > LONGEST_ENTRY) {
        end = name_start + (LONGEST_ENTRY - suffix.size());
        // Not inside a character: UTF-8 continuation bytes are 10xxxxxx.
        while (end > name_start && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
    }
    return path.substr(0, end) + suffix;
}

bool same_file_contents(const std::string& a, const std::string& b) {
    std::FILE* first = open_file(a, "rb");
    std::FILE* second = first != nullptr ? open_file(b, "rb") : nullptr;
    bool same = second != nullptr;
    if (same) {
        const OpenFileFacts one = examine_open_file(first);
        const OpenFileFacts other = examine_open_file(second);
        same = one.regular && other.regular && one.size == other.size;
    }
    if (same) {
        // On the stack: a run over its own outputs compares every one, and
        // buffers from the heap cost a system call each there.
        char left[1 << 14];
        char right[1 << 14];
        for (;;) {
            const std::size_t got = std::fread(left, 1, sizeof left, first);
            if (std::fread(right, 1, got, second) != got || std::memcmp(left, right, got) != 0) {
                same = false;
                break;
            }
            // Of equal sizes, both end here; a short read that is an error
            // proves nothing.
            if (got < sizeof left) {
                same = std::ferror(first) == 0 && std::ferror(second) == 0;
                break;
            }
        }
    }
    if (second != nullptr) std::fclose(second);
    if (first != nullptr) std::fclose(first);
    return same;
}

void remove_file(const std::string& path) {
    std::error_code ignored;
    const std::u8string name(path.begin(), path.end());
    std::filesystem::remove(std::filesystem::path(name), ignored);
}

std::string parent_folder(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    while (end > 0 && !is_separator(path[end - 1])) --end;
    while (end > 0 && is_separator(path[end - 1])) --end;
    return path.substr(0, end);
}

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
    std::FILE* file = open_input_stream(path);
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

void wait_for_enter(const Diagnostics& diag, std::FILE* input) {
    diag.print("Press Enter to close this window.\n");
    diag.flush();
    for (int c = std::getc(input); c != EOF && c != '\n';) c = std::getc(input);
}

}  // namespace pellor
