// The numbers of a config read as from_chars reads them, whichever way the
// reader takes to them; angles wrapped to their turn; and the comparison of
// two values' texts that decides whether a base's bits are kept.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <random>
#include <string>

#include "builder/model.h"

namespace {

using namespace pellor;
using build_detail::ValueKind;
using build_detail::six_decimals_value;
using build_detail::Value;
using build_detail::value_bits;

// The same text with leading zeros enough to make it too long for the
// short way, so that from_chars reads it.
std::string long_form(const std::string& text) {
    const bool negative = text[0] == '-';
    return (negative ? "-" : "") + std::string(16, '0') + text.substr(negative ? 1 : 0);
}

std::uint32_t float_bits_of(const std::string& text) {
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return std::bit_cast<std::uint32_t>(value);
}

// Texts of six decimals (as the extraction writes them, and of every length
// of the whole part) and the "%f" of random singles: each reads as from_chars
// reads it, as a single and as every kind read through a double.
TEST(ConfigNumbers, SixDecimalTextsReadAsFromCharsReadsThem) {
    std::mt19937_64 random(30);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            if (random() % 2) text += '-';
            for (std::uint64_t n = 1 + random() % 10; n > 0; --n) text += static_cast<char>('0' + random() % 10);
            text += '.';
            for (int n = 0; n < 6; ++n) text += static_cast<char>('0' + random() % 10);
        } else {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (!(value > -1e9f && value < 1e9f)) continue;
            char room[64];
            std::snprintf(room, sizeof room, "%f", static_cast<double>(value));
            text = room;
        }
        ASSERT_EQ(value_bits(ValueKind::FLOAT, text), float_bits_of(text)) << text;
        for (const ValueKind kind : {ValueKind::FLOAT, ValueKind::ANGLE, ValueKind::RAW_ANGLE, ValueKind::COUNT}) {
            ASSERT_EQ(value_bits(kind, text), value_bits(kind, long_form(text))) << text;
        }
    }
}

// The short way's double is from_chars's, to the bit, for every length it
// takes (up to 15 digits), and it leaves longer texts to from_chars.
TEST(ConfigNumbers, ShortWayGivesFromCharsDouble) {
    std::mt19937_64 random(31);
    for (int round = 0; round < 200000; ++round) {
        std::string text = random() % 2 ? "-" : "";
        const std::uint64_t whole_digits = 1 + random() % 12;
        for (std::uint64_t n = whole_digits; n > 0; --n) text += static_cast<char>('0' + random() % 10);
        text += '.';
        for (int n = 0; n < 6; ++n) text += static_cast<char>('0' + random() % 10);
        const std::optional<double> value = six_decimals_value(text);
        if (whole_digits > 9) {
            ASSERT_FALSE(value.has_value()) << text;
            continue;
        }
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_TRUE(value.has_value()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

// The edges of the short way, texts just inside and just outside its form:
// each reads as from_chars reads it (after a leading "+"), or not at all.
TEST(ConfigNumbers, TextsAtTheEdgesOfTheShortForm) {
    const char* const texts[] = {
        "16777217.000000",    // halfway between two singles: to the even one
        "16777219.000000",    // the same, upwards
        "999999999.999999",   // 15 digits
        "9999999999.999999",  // 16
        "-0.000000", "0.000000", "1.50000", ".500000", "-.500000", "1.5000000", "1,500000",
        "1.50000x", "+1.500000", "1-.500000", "--1.500000", "-", "", "1.", "0000000001.000000",
    };
    for (const std::string text : texts) {
        const std::string plain = text.starts_with('+') ? text.substr(1) : text;
        float value = 0;
        const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        const bool whole = result.ec == std::errc{} && result.ptr == plain.data() + plain.size();
        const std::optional<std::uint32_t> bits = value_bits(ValueKind::FLOAT, text);
        ASSERT_EQ(bits.has_value(), whole) << text;
        if (bits) {
            EXPECT_EQ(*bits, std::bit_cast<std::uint32_t>(value)) << text;
        }
    }
}

// Angle words are whole units modulo 65536, negative ones and those past
// any integer type too.
TEST(ConfigNumbers, AnglesWrapToTheirTurn) {
    struct Row {
        ValueKind kind;
        const char* text;
        std::uint32_t word;
    };
    const Row rows[] = {
        {ValueKind::ANGLE, "359.994507", 65535},
        {ValueKind::ANGLE, "-0.005493", 65535},
        {ValueKind::ANGLE, "720.000000", 0},
        {ValueKind::ANGLE, "-360.005493", 65535},
        {ValueKind::RAW_ANGLE, "65537.000000", 1},
        {ValueKind::RAW_ANGLE, "-1.000000", 65535},
        {ValueKind::RAW_ANGLE, "-65536.000000", 0},
        {ValueKind::RAW_ANGLE, "1.5", 2},  // to the even unit
        {ValueKind::RAW_ANGLE, "2.5", 2},
        {ValueKind::RAW_ANGLE, "4611686018427387903", 0},   // 2^62 - 1 is 2^62 as a double
        {ValueKind::RAW_ANGLE, "9223372036854777856", 2048},  // 2^63 + 2^11
        {ValueKind::RAW_ANGLE, "-9223372036854777856", 63488},
        {ValueKind::RAW_ANGLE, "1e300", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(value_bits(row.kind, row.text), row.word) << row.text;
}

// Two texts are the same only when every byte is, whatever their length and
// wherever they lie; a name that is not there is no empty name.
TEST(ConfigValues, SameTextComparesEveryByte) {
    for (std::size_t length = 0; length <= 24; ++length) {
        std::string a;
        for (std::size_t i = 0; i < length; ++i) a += static_cast<char>('0' + i % 10);
        const std::string copy = a;
        EXPECT_TRUE(Value(a, 0).same_text(Value(copy, 1))) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string b = a;
            b[at] = 'x';
            EXPECT_FALSE(Value(a, 0).same_text(Value(b, 0))) << length << " " << at;
        }
        EXPECT_FALSE(Value(a, 0).same_text(Value(a + "0", 0))) << length;
        // A text and its own start, at the same place.
        const std::string longer = a + "0";
        EXPECT_FALSE(Value(longer, 0).same_text(Value(std::string_view(longer).substr(0, length), 0))) << length;
    }
    Value none;
    none.set_none();
    Value other_none;
    other_none.set_none();
    EXPECT_TRUE(none.same_text(other_none));
    EXPECT_FALSE(none.same_text(Value(std::string_view(), 0)));
    EXPECT_FALSE(Value(std::string_view(), 0).same_text(none));
    EXPECT_TRUE(Value(std::string_view(), 0).same_text(Value(std::string_view("x", 0), 0)));
}

}  // namespace
