// The per-path pipeline: unpacking, classifying and converting one path.
#include <algorithm>
#include <memory>

#include "cli/cli.h"
#include "collision/collision.h"
#include "extract_legacy/extract_legacy.h"
#include "extract_xml/extract_xml.h"
#include "lz/lz.h"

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
        diag_.print(line);
    }

private:
    const Diagnostics& diag_;
};

// The OBJ export, fed with the grids the XML walk reaches.
class ObjExportVisitor : public CollisionGridVisitor {
public:
    ObjExportVisitor(const std::string& source_path, OutputOpener& outputs) {
        begin_obj_export(obj_, true, source_path, outputs);
    }
    void visit(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index) override {
        export_collision_grid(stage, obj_, grid, item_group_index);
    }
    void finish(Diagnostics& diag) override { end_obj_export(obj_, diag); }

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

}  // namespace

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
    diag.print(line);
    ProgressLines progress(diag);
    return decode_lz(compressed, out, progress, watcher);
}

bool decompress_lz(const std::string& path, OutputOpener& outputs, std::vector<std::uint8_t>& unpacked,
                   Diagnostics& diag) {
    unpacked.clear();
    FileBytes compressed;
    int error_code = 0;
    if (!load_whole_file(path, compressed, error_code)) {
        diag.error("File not found: " + path);
        return false;
    }
    diag.print("Decompressing " + path + "\n");
    if (!check_lz_container(compressed.bytes(), path, diag)) return false;

    // The ".raw" is created before anything is decoded, so that a name that
    // cannot be written fails before the size line.
    const std::string raw_path = path + ".raw";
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
    diag.print("Finished Decompressing " + path + "\n");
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
    } else {
        ObjExportVisitor obj(stage.path, outputs);
        extract_xml_config(stage, format, options.export_collision ? &obj : nullptr, outputs, diag);
    }
    return !diag.failed;
}

bool convert_path(const std::string& path, const ConvertOptions& options, OutputOpener& outputs,
                  Diagnostics& diag) {
    diag.failed = false;
    if (path.size() < 4) {
        diag.print("Filename too short: " + path + "\n");
        return false;
    }

    StageFile stage;
    if (path.ends_with("lz")) {
        diag.print("Decompressing\n");
        if (!decompress_lz(path, outputs, stage.bytes, diag)) {
            diag.print("Failed to decompress " + path + "\nSkipping\n");
            return false;
        }
        stage.path = path + ".raw";
    } else {
        stage.path = path;
        int error_code = 0;
        if (!read_whole_file(stage.path, stage.bytes, error_code)) {
            diag.system_error("Failed to check game version", error_code);
            stage.bytes.clear();  // reported like a file with no marker
        }
    }
    return convert_stage(stage, options, outputs, diag);
}

}  // namespace pellor
