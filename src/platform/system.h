// What the portable sources of this folder take from the file of the system
// they are built for (platform_posix.cpp or platform_win32.cpp), and what
// those files share with them. Not for other folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pellor {

// The text of one of the tool's own error codes (see diagnostics.h), or null
// for a code of the system.
const char* own_error_text(int error_code);

// The name of the temporary that is written in place of `path`: `path` +
// ".tmp-<process>-<n>", its last component cut (at a character) so that it
// stays within the 255 bytes a folder entry may have.
std::string temporary_name(const std::string& path, unsigned long process, unsigned long n);

// Opens a file to be read, without waiting for a FIFO's writer.
std::FILE* open_input_stream(const std::string& path);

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
