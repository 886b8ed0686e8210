// The per-path pipeline: unpacking, classifying and converting one path
// (packing and building are in pack_build.cpp).
#include <memory>
#include <new>
#include <stdexcept>

#include "cli/cli.h"
#include "cli/convert_shared.h"
#include "collision/collision.h"
#include "extract_legacy/extract_legacy.h"
#include "extract_xml/extract_xml.h"
#include "lz/lz.h"
#include "preview/preview.h"

namespace pellor {

namespace {

// Prints "N% Completed" lines.
class ProgressLines : public LzProgress {
public:
    explicit ProgressLines(const Diagnostics& diag) : diag_(diag) {}
    void completed(int percent) override {
        std::string line;
        append_int(line, percent);
        line += "% Completed\n";
        diag_.progress(line);
    }

private:
    const Diagnostics& diag_;
};

// The OBJ export, fed with the grids the XML walk reaches.
class ObjExportVisitor : public CollisionGridVisitor {
public:
    ObjExportVisitor(const std::string& source_path, OutputOpener& outputs) : obj_(true, source_path, outputs) {}
    void visit(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index) override {
        obj_.export_grid(stage, grid, item_group_index);
    }
    void finish(Diagnostics& diag) override { obj_.finish(diag); }

private:
    ObjExport obj_;
};

// Writes the ".raw" while it is decoded: each piece goes out while it is
// still in the cache (on the output's own thread, from where it lies in the
// unpacked buffer), and the compressed pages behind the decoder are let go,
// so that the packed and the unpacked file are never both held whole.
class RawWriter : public LzOutputWatcher {
public:
    RawWriter(OutputSink& sink, FileBytes& compressed) : sink_(sink), compressed_(compressed) {}
    void decoded(const std::uint8_t* data, std::size_t size, std::size_t consumed) override {
        sink_.write_lasting(data, size);
        compressed_.release_before(consumed);
    }
    void moving() override { sink_.settle(); }

private:
    OutputSink& sink_;
    FileBytes& compressed_;
};

std::string too_large(const std::string& path) {
    return path + " is larger than " + std::to_string(MAX_INPUT_SIZE) + " bytes";
}

}  // namespace

namespace cli_detail {

void allow_for_stage(ArgumentOutputs& outputs, std::uint64_t size) {
    constexpr std::uint64_t OUTPUT_PER_STAGE_BYTE = 64;
    outputs.allow(OUTPUT_PER_STAGE_BYTE * size);
}

bool input_read(ReadStatus status, const std::string& path, int error_code, Unreadable unreadable,
                Diagnostics& diag) {
    switch (status) {
    case ReadStatus::READ: return true;
    case ReadStatus::FAILED:
        if (unreadable == Unreadable::VERSION_CHECK) {
            diag.system_error("Failed to check game version", error_code);
            diag.error("Cannot read " + path + ": " + describe_error(error_code));
        } else if (is_missing_file_error(error_code)) {
            diag.error("File not found: " + path);
        } else {
            diag.error("Cannot read " + path + ": " + describe_error(error_code));
        }
        return false;
    case ReadStatus::TOO_LARGE: diag.error(too_large(path)); return false;
    }
    return false;
}

}  // namespace cli_detail

using namespace cli_detail;

std::string output_path(const ConvertOptions& options, std::string_view name) {
    if (options.output_folder.empty()) return std::string(name);
    return join_path(options.output_folder, last_component(name));
}

bool check_lz_container(std::span<const std::uint8_t> compressed, std::string_view path, Diagnostics& diag) {
    if (lz_container_complete(compressed)) return true;
    std::string text(path);
    text += " is truncated: its header gives ";
    append_uint(text, lz_claimed_size(compressed));
    text += " bytes, the file has ";
    text += std::to_string(compressed.size());
    diag.error(text);
    return false;
}

bool decode_lz_container(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out,
                         std::string_view path, Diagnostics& diag, LzOutputWatcher* watcher,
                         std::uint64_t max_output) {
    out.clear();
    if (!check_lz_container(compressed, path, diag)) return false;
    std::string line = "FILESIZE: ";
    append_int(line, lz_reported_size(compressed));
    line += '\n';
    diag.progress(line);
    ProgressLines progress(diag);
    if (decode_lz(compressed, out, progress, watcher, max_output) == LzResult::TOO_LARGE) {
        diag.error(std::string(path) + " unpacks to more than " + std::to_string(max_output) + " bytes");
        return false;
    }
    return true;
}

namespace {

// decompress_lz, with the outputs of the argument.
bool unpack(const std::string& path, const std::string& raw_path, std::uint64_t limit, ArgumentOutputs& outputs,
            std::vector<std::uint8_t>& unpacked, Diagnostics& diag) {
    unpacked.clear();
    FileBytes compressed;
    int error_code = 0;
    const ReadStatus status = load_whole_file(path, compressed, error_code);
    if (!input_read(status, path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag)) return false;
    outputs.protect(compressed.identity());
    allow_for_stage(outputs, compressed.bytes().size());
    diag.progress("Decompressing " + path + "\n");
    if (!check_lz_container(compressed.bytes(), path, diag)) return false;

    // The ".raw" is created before anything is decoded, so that a name that
    // cannot be written fails before the size line. Should it be the ".lz"
    // itself under another name, the argument's outputs refuse it before it
    // is opened.
    std::unique_ptr<OutputSink> sink = outputs.create(raw_path, OutputMode::BINARY, error_code);
    if (sink == nullptr) {
        diag.output_not_created(raw_path, error_code);
        return false;
    }
    // The unpacked buffer, in the size the decoder chooses first, advised
    // before anything touches it.
    unpacked.reserve(lz_first_allocation(compressed.bytes()));
    advise_large_pages(unpacked.data(), unpacked.capacity());
    RawWriter raw(*sink, compressed);
    if (!decode_lz_container(compressed.bytes(), unpacked, path, diag, &raw, limit)) {
        sink->discard();
        return false;
    }
    compressed.clear();
    allow_for_stage(outputs, unpacked.size());
    if (!sink->close()) {
        diag.output_incomplete(raw_path, sink->error_code());
        unpacked.clear();
        return false;
    }
    // The outputs of the unpacked stage may not overwrite it either. A
    // destination that could not say which file it wrote is looked up by
    // its name.
    const FileIdentity written = sink->identity();
    outputs.protect(written.known ? written : file_identity(raw_path));
    diag.progress("Finished Decompressing " + path + "\n");
    return true;
}

}  // namespace

bool decompress_lz(const std::string& path, const std::string& raw_path, OutputOpener& outputs,
                   std::vector<std::uint8_t>& unpacked, Diagnostics& diag) {
    ArgumentOutputs guarded(outputs, DEFAULT_OUTPUT_FLOOR);
    return unpack(path, raw_path, LZ_MAX_OUTPUT, guarded, unpacked, diag);
}

bool convert_stage(const StageFile& stage, const ConvertOptions& options, OutputOpener& outputs,
                   Diagnostics& diag) {
    diag.failed = false;
    const StageFormat format = detect_stage_format(stage.bytes);
    if (format == STAGE_FORMAT_UNKNOWN) {
        diag.print("Unknown Game Marker for '" + stage.path + "'.\nContact Vandrel\n");
        if (looks_like_xml_config(stage.bytes)) {
            diag.print("Hint: " + stage.path + " is an XML config; -build makes a stage of it\n");
        }
        return false;
    }
    // The extractors report every failure as an error line, which marks the
    // path failed.
    if (format == STAGE_FORMAT_OLD || options.use_legacy) {
        extract_legacy_config(stage, format, outputs, diag);
        if (options.preview) diag.notice("WARNING: " + stage.path + ": no preview for the legacy config\n");
    } else {
        ObjExportVisitor obj(stage.output_path(""), outputs);
        extract_xml_config(stage, format, options.export_collision ? &obj : nullptr, outputs, diag);
        if (options.preview) write_stage_preview(stage, format, stage.output_path(".svg"), outputs, diag);
    }
    return !diag.failed;
}

namespace {

// convert_path without the catch.
bool convert_argument(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
                      Diagnostics& diag) {
    if (path.size() < 4) {
        diag.print("Filename too short: " + path + "\n");
        return false;
    }
    // A compressed file packed again would be nothing the game reads.
    if (options.pack && !options.build && ends_in_lz(path)) {
        diag.error(path + " is already compressed");
        return false;
    }
    if (!options.output_folder.empty()) {
        int error_code = 0;
        if (path_kind(options.output_folder) == PathKind::OTHER) {
            diag.error(options.output_folder + " is not a folder");
            return false;
        }
        if (!create_folders(options.output_folder, error_code, options.made_folders)) {
            diag.error("Cannot create folder " + options.output_folder + ": " + describe_error(error_code));
            return false;
        }
    }
    // While -build is on, every path is a config and -pack has no effect.
    if (options.build) return build_path(path, options, outputs, diag);
    if (options.pack) return pack_path(path, options, outputs, diag);

    StageFile stage;
    if (ends_in_lz(path)) {
        diag.progress("Decompressing\n");
        const std::string raw_path = output_path(options, path + ".raw");
        if (!unpack(path, raw_path, options.unpacked_limit, outputs, stage.bytes, diag)) {
            diag.print("Failed to decompress " + path + "\nSkipping\n");
            return false;
        }
        stage.path = raw_path;
    } else {
        stage.path = path;
        int error_code = 0;
        FileIdentity input;
        const ReadStatus status = read_whole_file(stage.path, stage.bytes, error_code, MAX_INPUT_SIZE, &input);
        if (!input_read(status, path, error_code, Unreadable::VERSION_CHECK, diag)) return false;
        outputs.protect(input);
        allow_for_stage(outputs, stage.bytes.size());
    }
    stage.output_base = output_path(options, stage.path);
    if (!options.output_folder.empty()) stage.output_folder = join_path(options.output_folder, "");
    return convert_stage(stage, options, outputs, diag);
}

}  // namespace

bool convert_path(const std::string& path, const ConvertOptions& options, OutputOpener& outputs,
                  Diagnostics& diag) {
    diag.failed = false;
    diag.quiet = options.quiet;
    ArgumentOutputs guarded(outputs, options.output_floor);
    // Whatever the file holds, the next argument goes on: an output that
    // passes the budget or a lack of memory ends this one alone. Every
    // output open at that moment has been closed on the way here, the one
    // that failed removed.
    try {
        return convert_argument(path, options, guarded, diag);
    } catch (const OutputLimitReached& reached) {
        diag.error("Cannot write " + reached.path() + ": the outputs of " + path + " would exceed " +
                   std::to_string(reached.limit()) + " bytes");
    } catch (const std::bad_alloc&) {
        diag.error("Out of memory converting " + path);
    } catch (const std::length_error&) {
        diag.error("Out of memory converting " + path);
    }
    return false;
}

}  // namespace pellor
