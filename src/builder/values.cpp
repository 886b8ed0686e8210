// The texts of the config's values and the bits they stand for.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "builder/model.h"
#include "output/output.h"

namespace pellor::build_detail {

namespace {

static_assert(VALUE_TEXT_MAX_CHARS >= FIXED6_MAX_CHARS);

// A number as from_chars reads it, the whole text, with a leading "+"
// allowed as other writers may put one.
template <class T>
std::from_chars_result parse(std::string_view text, T& value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    std::from_chars_result result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc{} && result.ptr != end) result.ec = std::errc::invalid_argument;
    return result;
}

// A double, for the angles and counts: finite, and a value too small for a
// double is 0.
std::optional<double> parse_finite(std::string_view text) {
    if (const std::optional<double> fast = six_decimals_value(text)) return fast;
    double value = 0;
    const std::from_chars_result result = parse(text, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range either way; a value that rounds to 0 is 0. from_chars
        // leaves the value unchanged, so the exponent tells which.
        const std::size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return 0.0;
        return std::nullopt;
    }
    if (result.ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A multiple of one unit, rounded to the nearest (ties to even) and taken
// modulo 65536.
std::uint32_t wrap_units(double units) {
    const double whole = std::nearbyint(units);
    // A whole number within 2^62 is taken modulo 65536 as an integer, where
    // its low 16 bits are the remainder (of a negative one too).
    constexpr double EXACT = 4611686018427387904.0;
    if (whole > -EXACT && whole < EXACT) return static_cast<std::uint32_t>(static_cast<std::int64_t>(whole) & 0xFFFF);
    double turn = std::fmod(whole, 65536.0);
    if (turn < 0) turn += 65536.0;
    return static_cast<std::uint32_t>(turn);
}

}  // namespace

std::size_t value_count(std::span<const Step> steps) {
    std::size_t count = 0;
    for (const Step& step : steps) count += field_traits(step.field).values;
    return count;
}

std::string_view value_text(ValueKind kind, std::uint32_t bits, std::span<char, VALUE_TEXT_MAX_CHARS> room) {
    char* const out = room.data();
    char* end = out;
    switch (kind) {
    case ValueKind::FLOAT: end = write_fixed6(out, static_cast<double>(std::bit_cast<float>(bits))); break;
    case ValueKind::ANGLE:
        end = write_fixed6(out, static_cast<double>(angle_units_to_degrees(static_cast<std::uint16_t>(bits))));
        break;
    case ValueKind::RAW_ANGLE:
    case ValueKind::COUNT: end = write_fixed6(out, static_cast<double>(bits)); break;
    case ValueKind::UINT16:
    case ValueKind::INT32: {
        std::string text;
        if (kind == ValueKind::UINT16) {
            append_uint(text, bits);
        } else {
            append_int(text, static_cast<std::int32_t>(bits));
        }
        end = std::copy(text.begin(), text.end(), out);
        break;
    }
    }
    return {out, static_cast<std::size_t>(end - out)};
}

std::string value_text(ValueKind kind, std::uint32_t bits) {
    std::array<char, VALUE_TEXT_MAX_CHARS> room;
    return std::string(value_text(kind, bits, room));
}

std::optional<std::uint32_t> value_bits(ValueKind kind, std::string_view text) {
    switch (kind) {
    case ValueKind::FLOAT: {
        // The double nearest the text rounds to the single nearest it: a
        // text of six decimals and at most 15 digits is either exactly
        // halfway between two singles, where both round alike, or farther
        // from that point than half a double's step.
        if (const std::optional<double> fast = six_decimals_value(text)) {
            return std::bit_cast<std::uint32_t>(static_cast<float>(*fast));
        }
        float value = 0;
        const std::from_chars_result result = parse(text, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Nearer to 0 than the smallest single: a zero of the text's sign.
            const std::optional<double> wide = parse_finite(text);
            if (!wide || std::fabs(*wide) >= 1) return std::nullopt;
            return std::bit_cast<std::uint32_t>(text.starts_with('-') ? -0.0f : 0.0f);
        }
        if (result.ec != std::errc{}) return std::nullopt;
        return std::bit_cast<std::uint32_t>(value);
    }
    case ValueKind::ANGLE: {
        const std::optional<double> degrees = parse_finite(text);
        if (!degrees) return std::nullopt;
        // The unit is exact, so the division rounds once.
        return wrap_units(*degrees / DEGREES_PER_ANGLE_UNIT);
    }
    case ValueKind::RAW_ANGLE: {
        const std::optional<double> units = parse_finite(text);
        if (!units) return std::nullopt;
        return wrap_units(*units);
    }
    case ValueKind::COUNT: {
        const std::optional<double> count = parse_finite(text);
        if (!count) return std::nullopt;
        const double whole = std::nearbyint(*count);
        if (whole < 0 || whole > 4294967295.0) return std::nullopt;
        return static_cast<std::uint32_t>(whole);
    }
    case ValueKind::UINT16: {
        std::uint32_t value = 0;
        if (parse(text, value).ec != std::errc{} || value > 0xFFFF) return std::nullopt;
        return value;
    }
    case ValueKind::INT32: {
        std::int32_t value = 0;
        if (parse(text, value).ec != std::errc{}) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    }
    return std::nullopt;
}

bool value_past_range(ValueKind kind, std::string_view text) {
    if (kind != ValueKind::FLOAT && kind != ValueKind::ANGLE && kind != ValueKind::RAW_ANGLE) return false;
    double value = 0;
    const std::from_chars_result result = parse(text, value);
    if (result.ptr != text.data() + text.size()) return false;
    // Past a double's range; its underflow reads as 0 and is not refused.
    if (result.ec == std::errc::result_out_of_range) return true;
    return result.ec == std::errc{} && kind == ValueKind::FLOAT && std::isfinite(value) &&
           std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max());
}

Value code_value(const CodeTable& table, std::uint32_t code) {
    Value value;
    value.bits = code;
    if (const std::optional<std::string_view> text = table.text(code)) {
        value.set_text(*text);
    } else {
        value.set_none();
    }
    return value;
}

std::string_view TextStore::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
        const std::size_t size = std::max(BLOCK_SIZE, text.size());
        // Not zeroed: every byte handed out is written first.
        blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
        next_ = blocks_.back().get();
        left_ = size;
    }
    char* const start = next_;
    std::memcpy(start, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {start, text.size()};
}

std::span<Value> ValueStore::make(std::size_t count) {
    if (count == 0) return {};
    if (count > left_) {
        const std::size_t size = std::max(BLOCK_VALUES, count);
        blocks_.push_back(std::make_unique<Value[]>(size));
        next_ = blocks_.back().get();
        left_ = size;
    }
    Value* const start = next_;
    next_ += count;
    left_ -= count;
    return {start, count};
}

std::span<Value> ValueStore::copy(std::span<const Value> values) {
    const std::span<Value> kept = make(values.size());
    std::copy(values.begin(), values.end(), kept.begin());
    return kept;
}

}  // namespace pellor::build_detail
