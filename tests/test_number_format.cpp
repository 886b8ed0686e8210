// The "%f" texts of every output: exact, and the same on every platform.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "support/case_name.h"
#include "output/output.h"

namespace pellor {
namespace {

// The expected text comes from the standard library's exact fixed conversion. The longest finite
// double has 309 digits before the point; with a sign, the point and six decimals that is 317
// characters, so 400 leave room. to_chars writes no terminator, so the string is cut at
// result.ptr.
std::string reference_text(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// One row for both table tests below, the six-decimal and the two-decimal one. The expected text
// is compared whole, so a lost minus sign or an extra digit fails.
struct TextCase {
    const char* name;
    double value;
    const char* text;
};

class FixedSixTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(FixedSixTexts, MatchTheCLibraryFixedConversion) {
    EXPECT_EQ(format_fixed6(GetParam().value), GetParam().text);
}

// The angle rows are 360/65536 and 65535 times that. 0.0078125 is exactly 2 to the power -7, so it
// is a true tie between 0.007812 and 0.007813 and goes to the even digit. 0.0000025 has no exact
// binary form: a true tie would give 0.000002, and the expected 0.000003 follows from the stored
// double lying just above it.
INSTANTIATE_TEST_SUITE_P(
    Values, FixedSixTexts,
    ::testing::Values(
        TextCase{"two_point_seven_five", 2.75, "2.750000"}, TextCase{"minus_twenty", -20.0, "-20.000000"},
        TextCase{"one_angle_unit", 0.0054931640625, "0.005493"}, TextCase{"negative_zero", -0.0, "-0.000000"},
        TextCase{"zero", 0.0, "0.000000"}, TextCase{"largest_angle", 359.9945068359375, "359.994507"},
        TextCase{"largest_float", static_cast<double>(std::numeric_limits<float>::max()),
                 "340282346638528859811704183484516925440.000000"},
        TextCase{"tie_rounds_to_even_down", 0.0078125, "0.007812"},
        TextCase{"tie_rounds_to_even_up", 0.0000025, "0.000003"},
        TextCase{"negative_rounds_to_zero", -1e-9, "-0.000000"},
        TextCase{"all_ones_count", 4294967295.0, "4294967295.000000"},
        // The first whole part of nine digits, where the eight-digit path ends.
        TextCase{"first_nine_digit_whole", 1e8, "100000000.000000"},
        TextCase{"largest_eight_digit_float", 99999992.0, "99999992.000000"},
        TextCase{"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
        TextCase{"negative_nan", -std::numeric_limits<double>::quiet_NaN(), "-nan"},
        TextCase{"infinity", std::numeric_limits<double>::infinity(), "inf"},
        TextCase{"negative_infinity", -std::numeric_limits<double>::infinity(), "-inf"}),
    test::CaseName());

// All four numbers go into one string, so this also holds the functions to adding at the end and
// not replacing what is there. The lowest int is written as a subtraction because 2147483648 does
// not fit a 32-bit int.
TEST(FixedSix, IntegerTexts) {
    std::string text;
    append_uint(text, 65535);
    text += ' ';
    append_int(text, -1);
    text += ' ';
    append_uint(text, 4294967295u);
    text += ' ';
    append_int(text, -2147483647 - 1);
    EXPECT_EQ(text, "65535 -1 4294967295 -2147483648");
}

// Every float in a wide sample, and the floats on both sides of decimal
// rounding boundaries, print exactly as the reference conversion prints them.
// (bench/fixed6_sweep.cpp checks every float against the C library's "%f".)
TEST(FixedSix, AgreesWithTheReferenceOnEveryFloatSampled) {
    std::size_t mismatches = 0;
    auto check = [&](float f) {
        const double value = static_cast<double>(f);
        if (!std::isfinite(value)) return;
        if (format_fixed6(value) != reference_text(value) && ++mismatches <= 5) {
            ADD_FAILURE() << "bits " << std::bit_cast<std::uint32_t>(f) << ": " << format_fixed6(value) << " vs "
                          << reference_text(value);
        }
    };
    // A stride through every bit pattern covers every exponent of both signs.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) check(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    // Dense runs where the six-decimal rounding is decided by the last bits.
    for (std::uint32_t bits = 0x33000000; bits < 0x33000000 + 200000; ++bits) check(std::bit_cast<float>(bits));
    for (std::uint32_t bits = 0x3C000000; bits < 0x3C000000 + 200000; ++bits) check(std::bit_cast<float>(bits));
    // Halfway points between consecutive millionths and their neighbours.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 300000; ++i) {
        const double millionths = static_cast<double>(random() % 2000000000) + 0.5;
        const float midpoint = static_cast<float>(millionths / 1e6);
        check(midpoint);
        check(std::nextafter(midpoint, 0.0f));
        check(std::nextafter(midpoint, 1e30f));
        check(-midpoint);
    }
    // Exact binary fractions, where decimal ties really occur.
    for (int k = 0; k <= 149; ++k) {
        for (int m = 1; m < 64; ++m) check(std::ldexp(static_cast<float>(m), -k));
    }
    // Every exponent of both signs, with its first, middle and last mantissas.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (const std::uint32_t mantissa : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
            for (const std::uint32_t sign : {0u, 0x80000000u}) check(std::bit_cast<float>(sign | exponent << 23 | mantissa));
        }
    }
    // The floats just below and above each power of ten, where the whole part
    // gains a digit, and around each power of ten less half a millionth,
    // where the rounding carries into the whole part (0.9999995 and 9.9999995
    // give 1.000000 and 10.000000), from 10^-7 to 10^38.
    for (int k = -7; k <= 38; ++k) {
        const double power = std::pow(10.0, k);
        for (const double target : {power, power - 5e-7}) {
            float f = static_cast<float>(target);
            for (int step = 0; step < 8; ++step) f = std::nextafter(f, 0.0f);
            for (int step = 0; step < 17; ++step, f = std::nextafter(f, std::numeric_limits<float>::infinity())) {
                check(f);
                check(-f);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// --- "%.2f", for the coordinates of pictures.

class FixedTwoTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(FixedTwoTexts, MatchTheCLibraryConversion) {
    std::string text;
    append_fixed2(text, GetParam().value);
    EXPECT_EQ(text, GetParam().text);
}

// 0.125 and 0.375 are exact in binary, so they are true ties: 12.5 hundredths go to the even 12,
// 37.5 to the even 38. Negative values that round to zero keep their sign.
INSTANTIATE_TEST_SUITE_P(
    Values, FixedTwoTexts,
    ::testing::Values(TextCase{"zero", 0.0, "0.00"}, TextCase{"negative_zero", -0.0, "-0.00"},
                      TextCase{"tie_rounds_to_even_down", 0.125, "0.12"},
                      TextCase{"tie_rounds_to_even_up", 0.375, "0.38"},
                      TextCase{"just_below_a_tie", 2.675, "2.67"},  // the double lies below 2.675
                      TextCase{"carries_into_the_units", 9.999, "10.00"},
                      TextCase{"negative", -20.0, "-20.00"}, TextCase{"tiny_negative", -1e-300, "-0.00"},
                      TextCase{"smallest_subnormal", 5e-324, "0.00"},
                      TextCase{"above_the_integer_path", 1e17, "100000000000000000.00"},
                      TextCase{"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
                      TextCase{"negative_infinity", -std::numeric_limits<double>::infinity(), "-inf"}),
    test::CaseName());

TEST(FixedTwo, AgreesWithTheExactConversionOnRandomValues) {
    std::mt19937_64 random(16);
    std::uniform_int_distribution<int> exponent(-30, 60);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes run from almost zero up to 2 to the power 60, about 1.15e18. The seed is
        // fixed, but the library chooses how its distributions use the generator, and the two
        // draws may happen in either order, so another compiler may test other values.
        const double value = std::ldexp(mantissa(random), exponent(random));
        char expected[400];
        const auto end = std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, 2).ptr;
        std::string text;
        append_fixed2(text, value);
        ASSERT_EQ(text, std::string(expected, end)) << "value " << value;
    }
}

}  // namespace
}  // namespace pellor
