#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "output/output.h"

namespace pellor {

namespace {

// "00" to "99", so that two digits are written at once.
constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

char* put_pair(char* p, std::uint64_t pair) {
    std::memcpy(p, DIGIT_PAIRS + 2 * pair, 2);
    return p + 2;
}

// The decimal digits of `value`, two at a time from the end; most whole
// parts have a few digits, which a 32-bit loop writes without the length
// computation of the general conversion.
char* put_whole(char* p, std::uint64_t value) {
    if (value >= 100000000) return std::to_chars(p, p + 20, value).ptr;
    auto v = static_cast<std::uint32_t>(value);
    const int digits = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : v < 100000 ? 5 : v < 1000000 ? 6 : v < 10000000 ? 7 : 8;
    char* const end = p + digits;
    char* q = end;
    while (v >= 100) {
        q -= 2;
        std::memcpy(q, DIGIT_PAIRS + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        std::memcpy(q - 2, DIGIT_PAIRS + 2 * v, 2);
    } else {
        q[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// Six decimals of a finite float, without the sign. A float is m * 2^e with
// m < 2^24, so m * 10^6 fits 64 bits and the rounding (to nearest, ties to
// even, as printf rounds) is exact in integer arithmetic. Returns null for
// the few values with more integer digits than 64 bits hold.
char* write_float_magnitude(char* p, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t exponent_bits = (bits >> 23) & 0xFF;
    const std::uint64_t mantissa = exponent_bits == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    const int exponent = exponent_bits == 0 ? -149 : static_cast<int>(exponent_bits) - 150;

    std::uint64_t whole = 0;
    std::uint64_t millionths = 0;
    if (exponent >= 0) {
        if (exponent > 39) return nullptr;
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
    p = put_whole(p, whole);
    *p++ = '.';
    // 32-bit arithmetic, and three pairs that do not wait for each other.
    const auto fraction = static_cast<std::uint32_t>(millionths);
    const std::uint32_t high = fraction / 10000;
    const std::uint32_t low = fraction % 100;
    const std::uint32_t middle = fraction / 100 % 100;
    p = put_pair(p, high);
    p = put_pair(p, middle);
    return put_pair(p, low);
}

char* put_text(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

}  // namespace

char* write_fixed6(char* p, double value) {
    if (std::isnan(value)) return put_text(p, std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return put_text(p, value < 0 ? "-inf" : "inf");
    // Nearly every number written is a widened float: take the integer path.
    if (std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const auto narrow = static_cast<float>(value);
        if (static_cast<double>(narrow) == value) {
            char* digits = p;
            if (std::signbit(value)) *digits++ = '-';
            if (char* end = write_float_magnitude(digits, std::fabs(narrow))) return end;
        }
    }
    return std::to_chars(p, p + FIXED6_MAX_CHARS, value, std::chars_format::fixed, 6).ptr;
}

void append_fixed6(std::string& out, double value) {
    char buffer[FIXED6_MAX_CHARS];
    out.append(buffer, write_fixed6(buffer, value));
}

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
