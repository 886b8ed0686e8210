// A file whose marker word names no stage format, and the lines the tool
// prints for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellor::test {

inline std::vector<std::uint8_t> unknown_marker_file() { return {0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0}; }

inline std::string unknown_marker(const std::string& path) {
    return "Unknown Game Marker for '" + path + "'.\nContact Vandrel\n";
}

}  // namespace pellor::test
