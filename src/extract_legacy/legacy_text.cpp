#include "extract_legacy/legacy_text.h"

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

std::string scan_name(StageStream& stream, std::size_t max_chars) {
    const std::span<const std::uint8_t> data = stream.cursor().data();
    std::uint64_t pos = stream.tell();
    while (pos < data.size() && is_scan_space(data[static_cast<std::size_t>(pos)])) ++pos;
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
