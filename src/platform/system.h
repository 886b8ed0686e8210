// What the portable sources of this folder take from the file of the system
// they are built for (platform_posix.cpp or platform_win32.cpp), and what
// those files share with them. Not for other folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pellor {

// The text of ERROR_OUTPUT_IS_INPUT.
inline constexpr const char* OUTPUT_IS_INPUT_TEXT = "it is the file being converted";

// True for a character that separates the components of a path: "/", and on
// Windows also "\".
bool is_separator(char c);

// `path` without its last component and the separators before it; empty
// when nothing is left.
std::string parent_folder(const std::string& path);

// The whole of an open file of `size` bytes as a read-only view, or null;
// unmap_file gives the view back.
const std::uint8_t* map_open_file(std::FILE* file, std::size_t size);
void unmap_file(const std::uint8_t* data, std::size_t size);

}  // namespace pellor
