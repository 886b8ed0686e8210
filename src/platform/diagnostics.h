// Messages: progress, warnings and errors, the two ways an output fails, and
// the description of a system error code, in one wording on every system.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pellor {

// Messages. Progress, warnings and errors are lines on standard output; the
// error printer writes "prefix: description" lines on standard error. Either
// stream may be null to silence it (the fuzz targets do).

struct Diagnostics {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Set by every error: the path being converted has failed.
    bool failed = false;
    // The code of the first failure to write `out`, or 0.
    mutable int out_error = 0;
    // While set, progress lines (see `progress`) are not printed.
    bool quiet = false;

    // Writes the text as it stands. Lines are buffered (a terminal still gets
    // each one as it is printed), so that a batch of small files does not
    // cost a system call per line.
    void print(std::string_view text) const;
    // Hands the buffered lines on; the driver calls it after every input file,
    // so that a program reading the output through a pipe sees each file's
    // lines as soon as the file is done.
    void flush() const;
    // A progress line: printed like `print`, unless `quiet` is set.
    void progress(std::string_view text) const {
        if (!quiet) print(text);
    }
    // A line about the run as a whole, on the error stream, after everything
    // printed so far on standard output.
    void notice(std::string_view text) const;
    // "WARNING: " + text + line feed. A warning does not fail the path.
    void warning(std::string_view text) const;
    // "ERROR: " + text + line feed, and the path has failed.
    void error(std::string_view text);
    // The error printer: prefix, ": ", the system's description of `error_code`
    // (an errno value, or on Windows a system error code) and a line feed, on
    // the error stream.
    void system_error(std::string_view prefix, int error_code) const;

    // The two ways an output fails, in one wording for every output:
    // "ERROR: Cannot create <path>: <description>" and
    // "ERROR: Cannot write <path>: <description>" (or "the file is
    // incomplete" when no system error is known). Both fail the path; for
    // ERROR_OUTPUT_REPORTED neither prints anything, its line being out.
    void output_not_created(std::string_view path, int error_code);
    void output_incomplete(std::string_view path, int error_code);
    // Flushes `out` and tells whether every line reached it; false, with
    // `out_error` set, when some did not.
    bool out_complete() const;
};

// Error codes of the tool's own, which no system uses; describe_error gives
// their texts.
// An output refused because it is an input of the conversion under another
// name: "it is the file being converted".
inline constexpr int ERROR_OUTPUT_IS_INPUT = -0x40000000;
// An output refused because it is another file that the run converts: "it is
// an input of this run".
inline constexpr int ERROR_OUTPUT_IS_RUN_INPUT = -0x40000001;
// An output name held by a FIFO, a device or a socket, which is never
// opened: "it is not a regular file".
inline constexpr int ERROR_NOT_A_FILE = -0x40000002;
// An output refused by the one who refused it, with a line of its own
// already printed (output_not_created prints nothing more): "it was written
// for another input earlier in this run".
inline constexpr int ERROR_OUTPUT_REPORTED = -0x40000003;

// The system's description of an error code captured by `last_error_code`.
std::string describe_error(int error_code);

}  // namespace pellor
