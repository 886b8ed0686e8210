#include "preview/fixed2.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pellor {

namespace {

char* put_text(char* p, const char* text) {
    const std::size_t size = std::strlen(text);
    std::memcpy(p, text, size);
    return p + size;
}

}  // namespace

char* write_fixed2(char* p, double value) {
    if (std::isnan(value)) return put_text(p, std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return put_text(p, value < 0 ? "-inf" : "inf");
    // A double is m * 2^e with m < 2^53, so m * 100 fits 64 bits and the
    // rounding is exact in integer arithmetic. Picture coordinates are small:
    // nearly every value takes this path.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exponent_bits = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    const std::uint64_t mantissa = exponent_bits == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
    const int exponent = exponent_bits == 0 ? -1074 : exponent_bits - 1075;
    if (exponent > 0) return std::to_chars(p, p + FIXED2_MAX_CHARS, value, std::chars_format::fixed, 2).ptr;

    std::uint64_t hundredths = 0;
    const int shift = -exponent;
    // Past 2^-63 the value lies below half a hundredth and rounds to 0.
    if (shift == 0) {
        hundredths = mantissa * 100u;
    } else if (shift < 64) {
        const std::uint64_t scaled = mantissa * 100u;
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled - (hundredths << shift);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
    if (std::signbit(value)) *p++ = '-';
    p = std::to_chars(p, p + 20, hundredths / 100).ptr;
    *p++ = '.';
    const auto fraction_digits = static_cast<unsigned>(hundredths % 100);
    *p++ = static_cast<char>('0' + fraction_digits / 10);
    *p++ = static_cast<char>('0' + fraction_digits % 10);
    return p;
}

void append_fixed2(std::string& out, double value) {
    char buffer[FIXED2_MAX_CHARS];
    out.append(buffer, write_fixed2(buffer, value));
}

}  // namespace pellor
