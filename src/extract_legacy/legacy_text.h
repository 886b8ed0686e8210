// Internal helpers shared by the text config and the animation files: the
// line format, the name scan and the reports of outputs that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/input.h"
#include "xml/xml.h"

namespace pellor::legacy {

// Appends "kind [ index ] . field . axis = " to `out`; the caller adds the
// value and the line feed.
void begin_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis);
// A whole line whose value is a float, printed with six decimals.
void float_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis, float value);

// Reads a name at the stream's position as a "%Ns" scan conversion does:
// leading white space is skipped, then at most `max_chars` bytes are taken up
// to the next white space or the end of the file. The name is what comes
// before the first NUL byte of that. Empty when nothing but white space (or
// nothing at all) follows. Moves the stream.
std::string scan_name(StageStream& stream, std::size_t max_chars);

// Counts are signed: zero or less is an empty list.
inline std::uint32_t list_count(std::uint32_t word) {
    return static_cast<std::int32_t>(word) > 0 ? word : 0;
}

// Creates a text output, or reports on `diag` that it could not be created.
std::unique_ptr<OutputSink> create_text_output(OutputOpener& outputs, const std::string& name,
                                               Diagnostics& diag);
// Closes an output, reporting on `diag` when not every byte reached it.
void close_text_output(OutputSink& sink, const std::string& name, Diagnostics& diag);

}  // namespace pellor::legacy
