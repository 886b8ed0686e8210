// Two-decimal numbers ("%.2f"), exact and the same on every platform.
#pragma once

#include <cstddef>
#include <string>

namespace pellor {

// "%.2f" of the value: fixed notation with two decimals, rounded to nearest
// with ties to even as the C library rounds; "nan", "-nan", "inf", "-inf"
// for non-finite values. `out` has room for FIXED2_MAX_CHARS bytes; returns
// the end of the text.
inline constexpr std::size_t FIXED2_MAX_CHARS = 316;
char* write_fixed2(char* out, double value);
void append_fixed2(std::string& out, double value);

}  // namespace pellor
