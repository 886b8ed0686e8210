// The README's preview picture names the SVG it was rendered from: a PNG
// text chunk holds a hash of the SVG text, so that a test can tell, without
// rendering anything, whether the picture is out of date.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellor::png_source {

inline constexpr std::string_view KEYWORD = "Source SVG FNV-1a-64";

// FNV-1a, 64 bits, over the text with every carriage return left out, so
// that a text file hashes alike on every platform.
inline std::string text_hash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) {
        if (c == '\r') continue;
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = DIGITS[h & 0xF];
    return hex;
}

inline std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::uint32_t read_u32_be(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

inline void append_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline constexpr std::string_view SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
inline constexpr std::size_t IHDR_CHUNK_SIZE = 8 + 13 + 4;

// The PNG with a text chunk holding `text` under KEYWORD inserted after its
// header chunk; nothing when `png` does not start like a PNG.
inline std::optional<std::string> with_source(std::string_view png, std::string_view text) {
    if (png.size() < SIGNATURE.size() + IHDR_CHUNK_SIZE || png.substr(0, SIGNATURE.size()) != SIGNATURE ||
        png.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    std::string body = "tEXt";
    body += KEYWORD;
    body += '\0';
    body += text;
    std::string out(png.substr(0, SIGNATURE.size() + IHDR_CHUNK_SIZE));
    append_u32_be(out, static_cast<std::uint32_t>(body.size() - 4));
    out += body;
    append_u32_be(out, crc32(body));
    out += png.substr(SIGNATURE.size() + IHDR_CHUNK_SIZE);
    return out;
}

// The text under KEYWORD, or nothing.
inline std::optional<std::string> source_of(std::string_view png) {
    if (png.substr(0, SIGNATURE.size()) != SIGNATURE) return std::nullopt;
    for (std::size_t at = SIGNATURE.size(); at + 12 <= png.size();) {
        const std::uint32_t size = read_u32_be(png, at);
        if (png.size() - at - 12 < size) return std::nullopt;
        const std::string_view data = png.substr(at + 8, size);
        const bool ours = data.size() > KEYWORD.size() && data.substr(0, KEYWORD.size()) == KEYWORD &&
                          data[KEYWORD.size()] == '\0';
        if (png.substr(at + 4, 4) == "tEXt" && ours) {
            return std::string(data.substr(KEYWORD.size() + 1));
        }
        at += 12 + size;
    }
    return std::nullopt;
}

}  // namespace pellor::png_source
