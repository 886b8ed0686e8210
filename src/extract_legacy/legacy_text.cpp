#include "extract_legacy/legacy_text.h"

#include <iterator>

namespace pellor::legacy {

namespace {

// The white space of a "%s" scan in the C locale.
bool is_scan_space(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

void begin_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis) {
    out += kind;
    out += " [ ";
    append_int(out, index);
    out += " ] . ";
    out += field;
    out += " . ";
    out += axis;
    out += " = ";
}

void float_line(std::string& out, std::string_view kind, std::int32_t index, std::string_view field,
                char axis, float value) {
    begin_line(out, kind, index, field, axis);
    append_fixed6(out, static_cast<double>(value));
    out += '\n';
}

std::uint64_t SpaceRuns::skip(std::span<const std::uint8_t> data, std::uint64_t pos) {
    // Runs shorter than this are crossed again; they cost no more than the
    // lookup would.
    constexpr std::uint64_t REMEMBERED_RUN = 64;
    auto after = runs_.upper_bound(pos);
    if (after != runs_.begin()) {
        const auto before = std::prev(after);
        if (pos < before->second) return before->second;  // inside a run already crossed
    }
    const std::uint64_t start = pos;
    while (pos < data.size() && is_scan_space(data[static_cast<std::size_t>(pos)])) {
        if (after != runs_.end() && pos == after->first) {
            // Ran into a run already crossed: both are one run now.
            pos = after->second;
            after = runs_.erase(after);
            continue;
        }
        ++pos;
    }
    if (pos - start >= REMEMBERED_RUN) runs_[start] = pos;
    return pos;
}

std::string scan_name(StageStream& stream, std::size_t max_chars, SpaceRuns& runs) {
    const std::span<const std::uint8_t> data = stream.cursor().data();
    std::uint64_t pos = runs.skip(data, stream.tell());
    std::string name;
    // Whatever the scan takes after a NUL byte is never printed, so the
    // name may stop there.
    while (pos < data.size() && name.size() < max_chars) {
        const std::uint8_t byte = data[static_cast<std::size_t>(pos)];
        if (byte == 0 || is_scan_space(byte)) break;
        name += static_cast<char>(byte);
        ++pos;
    }
    stream.seek(pos);
    return name;
}

std::unique_ptr<OutputSink> create_text_output(OutputOpener& outputs, const std::string& name,
                                               Diagnostics& diag) {
    int error_code = 0;
    std::unique_ptr<OutputSink> sink = outputs.create(name, OutputMode::TEXT, error_code);
    if (sink == nullptr) diag.output_not_created(name, error_code);
    return sink;
}

void close_text_output(OutputSink& sink, const std::string& name, Diagnostics& diag) {
    if (!sink.close()) diag.output_incomplete(name, sink.error_code());
}

}  // namespace pellor::legacy
