#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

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

char* put_text(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The point and six decimals of `millionths` (below 10^6): 32-bit
// arithmetic, and three pairs that do not wait for each other.
char* put_decimals(char* p, std::uint32_t millionths) {
    // Whole numbers are common: counts, scales, times.
    if (millionths == 0) return put_text(p, ".000000");
    *p++ = '.';
    p = put_pair(p, millionths / 10000);
    p = put_pair(p, millionths / 100 % 100);
    return put_pair(p, millionths % 100);
}

}  // namespace

char* write_fixed6(char* p, double value) {
    // Nearly every number written is a widened float, whose text is made in
    // integer arithmetic from the double's bits: m * 2^e with a mantissa m
    // of at most 24 bits. Its whole part is m shifted; its fraction, f of
    // 2^s, has f * 10^6 below 2^64, so the millionths and their rounding (to
    // nearest, ties to even, as printf rounds) are exact.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction_bits = bits & 0xFFFFFFFFFFFFFull;
    constexpr int BIAS = 1023;
    // Below 2^-21 a value is less than half a millionth: it prints as zero
    // with its sign, whatever its precision.
    if (biased < BIAS - 21) {
        if ((bits >> 63) != 0) *p++ = '-';
        return put_text(p, "0.000000");
    }
    // Mantissas of 24 bits, and whole parts below 2^64.
    constexpr int DROPPED = 52 - 23;
    if ((fraction_bits & ((std::uint64_t{1} << DROPPED) - 1)) == 0 && biased < BIAS + 64) {
        if ((bits >> 63) != 0) *p++ = '-';
        const std::uint64_t mantissa = (fraction_bits >> DROPPED) | (std::uint64_t{1} << 23);
        const int exponent = biased - BIAS - 23;  // -44 to 40
        std::uint64_t whole = 0;
        std::uint64_t millionths = 0;
        if (exponent >= 0) {
            whole = mantissa << exponent;
        } else {
            const int shift = -exponent;
            const std::uint64_t below = (std::uint64_t{1} << shift) - 1;
            whole = mantissa >> shift;
            const std::uint64_t scaled = (mantissa & below) * 1000000u;
            millionths = scaled >> shift;
            const std::uint64_t rest = scaled & below;
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
            // A fraction that rounds up to a whole unit carries into the
            // whole part.
            if (millionths == 1000000u) {
                ++whole;
                millionths = 0;
            }
        }
        return put_decimals(put_whole(p, whole), static_cast<std::uint32_t>(millionths));
    }
    if (std::isnan(value)) return put_text(p, std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return put_text(p, value < 0 ? "-inf" : "inf");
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
