#include <bit>
#include <charconv>
#include <cmath>

#include "xml/xml.h"

namespace pellor {

namespace {

// Appends "<integer>.<six digits>" for a value of q millionths.
void append_millionths(std::string& out, bool negative, std::uint64_t q) {
    char buffer[40];
    char* end = buffer + sizeof buffer;
    char* p = end;
    std::uint64_t fraction = q % 1000000;
    std::uint64_t integer = q / 1000000;
    for (int i = 0; i < 6; ++i) {
        *--p = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    if (negative) *--p = '-';
    out.append(p, end);
}

// The exact text of a value that is a single-precision float, for most of the
// range. A float is m * 2^e with m below 2^24; for e < 0 the value in
// millionths is m * 10^6 / 2^-e, which fits 64 bits, and it is rounded to
// nearest with ties to even, as the C library rounds exact decimal ties.
// Returns false when the value is outside the range handled here.
bool append_float_fast(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        const auto integer = static_cast<std::uint64_t>(magnitude);
        if (integer > (~std::uint64_t{0}) / 1000000) return false;
        append_millionths(out, negative, integer * 1000000);
        return true;
    }
    const auto as_float = static_cast<float>(magnitude);
    if (static_cast<double>(as_float) != magnitude) return false;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(as_float);
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int shift;  // value = mantissa / 2^shift
    if (exponent == 0) {
        shift = 149;
    } else {
        mantissa |= 0x800000;
        shift = 150 - static_cast<int>(exponent);
    }
    if (shift <= 0) return false;  // an integer, handled above unless huge
    const std::uint64_t scaled = mantissa * 1000000;  // below 2^44
    std::uint64_t q = 0;
    if (shift < 64) {
        q = scaled >> shift;
        const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (remainder > half || (remainder == half && (q & 1) != 0)) ++q;
    }
    // For shift >= 64 the value is far below half a millionth: q stays 0.
    append_millionths(out, negative, q);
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
    if (append_float_fast(out, value)) return;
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
