// The messages of diagnostics.h, the same on every system; the system's part
// (the description of a code, console text) is in its own platform file.
#include "platform/diagnostics.h"

#include <cerrno>

#include "platform/platform.h"

namespace pellor {

void Diagnostics::print(std::string_view text) const {
    if (out == nullptr) return;
    if (!write_text(out, text) && out_error == 0) out_error = last_error_code();
}

void Diagnostics::flush() const {
    if (out != nullptr && std::fflush(out) != 0 && out_error == 0) out_error = last_error_code();
}

bool Diagnostics::out_complete() const {
    if (out == nullptr) return true;
    flush();
    if (out_error == 0 && std::ferror(out) != 0) out_error = EIO;
    return out_error == 0;
}

void Diagnostics::notice(std::string_view text) const {
    if (err == nullptr) return;
    flush();
    write_text(err, text);
    std::fflush(err);
}

void Diagnostics::warning(std::string_view text) const {
    std::string line = "WARNING: ";
    line += text;
    line += '\n';
    print(line);
}

void Diagnostics::error(std::string_view text) {
    failed = true;
    std::string line = "ERROR: ";
    line += text;
    line += '\n';
    print(line);
}

void Diagnostics::system_error(std::string_view prefix, int error_code) const {
    if (err == nullptr) return;
    std::string line(prefix);
    line += ": ";
    line += describe_error(error_code);
    line += '\n';
    // Keep standard output and standard error in order when both go to one place.
    flush();
    write_text(err, line);
    std::fflush(err);
}

void Diagnostics::output_not_created(std::string_view path, int error_code) {
    if (error_code == ERROR_OUTPUT_REPORTED) {
        failed = true;
        return;
    }
    std::string text = "Cannot create ";
    text += path;
    if (error_code != 0) {
        text += ": ";
        text += describe_error(error_code);
    }
    error(text);
}

void Diagnostics::output_incomplete(std::string_view path, int error_code) {
    if (error_code == ERROR_OUTPUT_REPORTED) {
        failed = true;
        return;
    }
    std::string text = "Cannot write ";
    text += path;
    text += ": ";
    text += error_code != 0 ? describe_error(error_code) : std::string("the file is incomplete");
    error(text);
}

}  // namespace pellor
