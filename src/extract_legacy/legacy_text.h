// Internal helpers shared by the text config and the animation files: the
// line format, the name scan and the reports of outputs that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "output/output.h"
#include "stage/stage.h"

namespace pellor::legacy {

// Appends "kind [ index ] . field . axis = " to `out`; the caller adds the
// value and the line feed.
void begin_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis);
// A whole line whose value is a float, printed with six decimals.
void float_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis, float value);

// The long runs of white space that name scans of one file have crossed, so
// that names pointing into a run already crossed jump to its end: a damaged
// table of names pointing into one long run cannot cost its length per name.
class SpaceRuns {
public:
    // The first position at or after `pos` that holds no white space.
    std::uint64_t skip(std::span<const std::uint8_t> data, std::uint64_t pos);

private:
    std::map<std::uint64_t, std::uint64_t> runs_;  // first position of a run -> its end
};

// Reads a name at the stream's position as a "%Ns" scan conversion does:
// leading white space is skipped, then at most `max_chars` bytes are taken up
// to the next white space or the end of the file. The name is what comes
// before the first NUL byte of that. Empty when nothing but white space (or
// nothing at all) follows. Moves the stream.
std::string scan_name(StageStream& stream, std::size_t max_chars, SpaceRuns& runs);

// Creates a text output, or reports on `diag` that it could not be created.
std::unique_ptr<OutputSink> create_text_output(OutputOpener& outputs, const std::string& name,
                                               Diagnostics& diag);
// Closes an output, reporting on `diag` when not every byte reached it.
void close_text_output(OutputSink& sink, const std::string& name, Diagnostics& diag);

}  // namespace pellor::legacy
