#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "xml/xml.h"

namespace pellor {

namespace {

// Six decimals of a finite float, without the sign. A float is m * 2^e with
// m < 2^24, so m * 10^6 fits 64 bits and the rounding (to nearest, ties to
// even, as printf rounds) is exact in integer arithmetic. Returns false for
// the few values with more integer digits than 64 bits hold.
bool append_float_magnitude(std::string& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t exponent_bits = (bits >> 23) & 0xFF;
    const std::uint64_t mantissa = exponent_bits == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    const int exponent = exponent_bits == 0 ? -149 : static_cast<int>(exponent_bits) - 150;

    std::uint64_t whole = 0;
    std::uint64_t millionths = 0;
    if (exponent >= 0) {
        if (exponent > 39) return false;
        whole = mantissa << exponent;
    } else {
        const int shift = -exponent;
        // Past 2^-63 the value lies below half a millionth and rounds to 0.
        if (shift < 64) {
            const std::uint64_t scaled = mantissa * 1000000u;
            std::uint64_t units = scaled >> shift;
            const std::uint64_t rest = scaled - (units << shift);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (units & 1) != 0)) ++units;
            whole = units / 1000000u;
            millionths = units % 1000000u;
        }
    }
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + 20, whole).ptr;
    *end++ = '.';
    for (int i = 5; i >= 0; --i) {
        end[i] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    out.append(buffer, end + 6);
    return true;
}

}  // namespace

void append_fixed6(std::string& out, double value) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Nearly every number written is a widened float: take the integer path.
    if (std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const auto narrow = static_cast<float>(value);
        if (static_cast<double>(narrow) == value) {
            const std::size_t mark = out.size();
            if (std::signbit(value)) out += '-';
            if (append_float_magnitude(out, std::fabs(narrow))) return;
            out.resize(mark);
        }
    }
    // The largest double has 309 integer digits; six decimals, a point and a
    // sign fit well within this.
    char buffer[330];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void append_uint(std::string& out, std::uint32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_int(std::string& out, std::int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string format_fixed6(double value) {
    std::string text;
    append_fixed6(text, value);
    return text;
}

}  // namespace pellor
