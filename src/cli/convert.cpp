// The per-path pipeline: unpacking, classifying and converting one path, or
// packing it back into the compressed format.
#include <algorithm>
#include <memory>

#include "cli/cli.h"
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

// No progress lines: the packer's check decodes silently.
class NoProgress : public LzProgress {
public:
    void completed(int) override {}
};

bool write_bytes(OutputSink& sink, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t CHUNK = 1 << 16;
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK) {
        const std::size_t n = std::min(CHUNK, bytes.size() - at);
        sink.write(std::string_view(reinterpret_cast<const char*>(bytes.data() + at), n));
        if (sink.failed()) break;
    }
    return sink.close();
}

// Compresses the file at `path` to output_path(path + ".lz"). The packed
// bytes are decoded again and compared with the file before anything is
// written, so that a file counts as packed only when the decoder gives it
// back exactly.
bool pack_path(const std::string& path, const ConvertOptions& options, OutputOpener& outputs,
               Diagnostics& diag) {
    std::vector<std::uint8_t> data;
    int error_code = 0;
    if (!read_whole_file(path, data, error_code)) {
        if (path_kind(path) == PathKind::MISSING) {
            diag.error("File not found: " + path);
        } else {
            diag.error("Cannot read " + path + ": " + describe_error(error_code));
        }
        return false;
    }
    diag.progress("Compressing " + path + "\n");
    const std::string lz_path = output_path(options, path + ".lz");
    std::unique_ptr<OutputSink> sink = outputs.create(lz_path, OutputMode::BINARY, error_code);
    if (sink == nullptr) {
        diag.output_not_created(lz_path, error_code);
        return false;
    }
    const std::vector<std::uint8_t> packed = compress_lz(data);
    std::vector<std::uint8_t> check;
    NoProgress silent;
    if (!decode_lz(packed, check, silent) || check != data) {
        sink->close();
        outputs.discard(lz_path);
        diag.error(path + " cannot be packed: the packed data does not decode to the file");
        return false;
    }
    if (!write_bytes(*sink, packed)) {
        outputs.discard(lz_path);
        diag.output_incomplete(lz_path, sink->error_code());
        return false;
    }
    diag.progress("Finished Compressing " + path + "\n");
    return true;
}

}  // namespace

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
                         std::string_view path, Diagnostics& diag, LzOutputWatcher* watcher) {
    out.clear();
    if (!check_lz_container(compressed, path, diag)) return false;
    std::string line = "FILESIZE: ";
    append_int(line, lz_reported_size(compressed));
    line += '\n';
    diag.progress(line);
    ProgressLines progress(diag);
    return decode_lz(compressed, out, progress, watcher);
}

bool decompress_lz(const std::string& path, const std::string& raw_path, OutputOpener& outputs,
                   std::vector<std::uint8_t>& unpacked, Diagnostics& diag) {
    unpacked.clear();
    FileBytes compressed;
    int error_code = 0;
    if (!load_whole_file(path, compressed, error_code)) {
        diag.error("File not found: " + path);
        return false;
    }
    diag.progress("Decompressing " + path + "\n");
    if (!check_lz_container(compressed.bytes(), path, diag)) return false;

    // Creating the ".raw" truncates it; should it be the ".lz" itself under
    // another name, a mapping of the ".lz" would lose its pages.
    if (compressed.mapped() && names_same_file(path, raw_path)) compressed.keep_in_memory();
    // The ".raw" is created before anything is decoded, so that a name that
    // cannot be written fails before the size line.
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
    decode_lz_container(compressed.bytes(), unpacked, path, diag, &raw);
    compressed.clear();
    if (!sink->close()) {
        outputs.discard(raw_path);
        diag.output_incomplete(raw_path, sink->error_code());
        unpacked.clear();
        return false;
    }
    diag.progress("Finished Decompressing " + path + "\n");
    return true;
}

bool convert_stage(const StageFile& stage, const ConvertOptions& options, OutputOpener& outputs,
                   Diagnostics& diag) {
    diag.failed = false;
    const StageFormat format = detect_stage_format(stage.bytes);
    if (format == STAGE_FORMAT_UNKNOWN) {
        diag.print("Unknown Game Marker for '" + stage.path + "'.\nContact Vandrel\n");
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

bool convert_path(const std::string& path, const ConvertOptions& options, OutputOpener& outputs,
                  Diagnostics& diag) {
    diag.failed = false;
    diag.quiet = options.quiet;
    if (path.size() < 4) {
        diag.print("Filename too short: " + path + "\n");
        return false;
    }
    if (!options.output_folder.empty()) {
        int error_code = 0;
        if (!create_folders(options.output_folder, error_code)) {
            diag.error("Cannot create folder " + options.output_folder + ": " + describe_error(error_code));
            return false;
        }
    }
    if (options.pack) return pack_path(path, options, outputs, diag);

    StageFile stage;
    if (path.ends_with("lz")) {
        diag.progress("Decompressing\n");
        const std::string raw_path = output_path(options, path + ".raw");
        if (!decompress_lz(path, raw_path, outputs, stage.bytes, diag)) {
            diag.print("Failed to decompress " + path + "\nSkipping\n");
            return false;
        }
        stage.path = raw_path;
    } else {
        stage.path = path;
        int error_code = 0;
        if (!read_whole_file(stage.path, stage.bytes, error_code)) {
            diag.system_error("Failed to check game version", error_code);
            stage.bytes.clear();  // reported like a file with no marker
        }
    }
    stage.output_base = output_path(options, stage.path);
    if (!options.output_folder.empty()) stage.output_folder = join_path(options.output_folder, "");
    return convert_stage(stage, options, outputs, diag);
}

}  // namespace pellor
