// The per-path pipeline: unpacking, classifying and converting one path, or
// packing it back into the compressed format.
#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "build/build.h"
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

// Legitimate stages give a few bytes of output per byte of stage; a crafted
// one that names one region from every item group would give the square of
// its size.
void allow_for_stage(ArgumentOutputs& outputs, std::uint64_t size) {
    constexpr std::uint64_t OUTPUT_PER_STAGE_BYTE = 64;
    outputs.allow(OUTPUT_PER_STAGE_BYTE * size);
}

std::string too_large(const std::string& path) {
    return path + " is larger than " + std::to_string(MAX_INPUT_SIZE) + " bytes";
}

// How an input that cannot be read is reported.
enum class Unreadable {
    // "File not found" when it is not there (the words the unpacker has
    // always used), else the reason.
    NOT_FOUND_OR_REASON,
    // A plain stage file: the error printer's line for the version check,
    // then the reason.
    VERSION_CHECK,
};

// Reports an input that was not read, as `unreadable` says for one that
// could not be read; true when it was read.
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

bool write_bytes(OutputSink& sink, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t CHUNK = 1 << 16;
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK) {
        const std::size_t n = std::min(CHUNK, bytes.size() - at);
        sink.write(std::string_view(reinterpret_cast<const char*>(bytes.data() + at), n));
        if (sink.failed()) break;
    }
    return sink.close();
}

// Whether the packed bytes decode to exactly `data`.
bool decodes_to(std::span<const std::uint8_t> packed, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> check;
    NoProgress silent;
    return decode_lz(packed, check, silent) == LzResult::DECODED && check == data;
}

// Packs `data` into the file `lz_path`. The packed bytes are decoded again
// and compared with `data` before the output is created, so that the file
// counts only when the decoder gives it back exactly, and a failure leaves
// an old file of that name as it was; `mismatch` is the error line's text
// when they differ.
bool write_packed(const std::vector<std::uint8_t>& data, const std::string& lz_path, const std::string& mismatch,
                  ArgumentOutputs& outputs, Diagnostics& diag) {
    const std::vector<std::uint8_t> packed = compress_lz(data);
    if (!decodes_to(packed, data)) {
        diag.error(mismatch);
        return false;
    }
    int error_code = 0;
    std::unique_ptr<OutputSink> sink = outputs.create(lz_path, OutputMode::BINARY, error_code);
    if (sink == nullptr) {
        diag.output_not_created(lz_path, error_code);
        return false;
    }
    if (!write_bytes(*sink, packed)) {
        diag.output_incomplete(lz_path, sink->error_code());
        return false;
    }
    return true;
}

// Compresses the file at `path` to output_path(compressed_name(path)), so
// that packing "stage.lz.raw" gives the game's "stage.lz" back (replacing
// it). The packed bytes are decoded again and compared with the file before
// the output is created, so that a file counts as packed only when the
// decoder gives it back exactly, and a failure leaves the old file as it
// was. An XML config is refused: packed, it is no stage the game can read.
bool pack_path(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
               Diagnostics& diag) {
    std::vector<std::uint8_t> data;
    int error_code = 0;
    FileIdentity input;
    const ReadStatus status = read_whole_file(path, data, error_code, MAX_INPUT_SIZE, &input);
    if (!input_read(status, path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag)) return false;
    if (looks_like_xml_config(data)) {
        diag.error(path + " is an XML config (-build makes a stage of it)");
        return false;
    }
    outputs.protect(input);
    allow_for_stage(outputs, data.size());
    diag.progress("Compressing " + path + "\n");
    if (!write_packed(data, output_path(options, compressed_name(path)),
                      path + " cannot be packed: the packed data does not decode to the file", outputs, diag)) {
        return false;
    }
    diag.progress("Finished Compressing " + path + "\n");
    return true;
}

// The base of the config at `path`: the one -base names, else the stage
// beside the config ("" when its name gives none).
std::string base_of(const std::string& path, const ConvertOptions& options) {
    return options.base.empty() ? base_stage_name(path) : options.base;
}

std::string base_obj_of(const std::string& path, const ConvertOptions& options) {
    return options.base.empty() ? base_obj_name(path) : options.base + ".obj";
}

// Whether the bytes of the file at `path` are a stage's rather than a
// config's: a name ending in lz (the compressed stage), or a stage format's
// marker.
bool is_stage_not_config(const std::string& path, std::span<const std::uint8_t> bytes) {
    return ends_in_lz(path) || detect_stage_format(bytes) != STAGE_FORMAT_UNKNOWN;
}

// Reads the base of a build into `base`: true with `on_base` set when it is
// a new-format stage, true without it when the config is built without one
// (the progress line says why); false, with the error reported, when the
// base cannot be used. A base named by -base must be there and be a
// new-format stage; the one beside a config may be missing or of another
// kind, but one that is there and cannot be read is an error (building
// without it would replace the stage with one made from the config alone).
bool read_base(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
               std::vector<std::uint8_t>& base, bool& on_base, Diagnostics& diag) {
    on_base = false;
    const std::string base_path = base_of(path, options);
    if (base_path.empty()) {
        diag.progress("Building " + path + " without a base\n");
        return true;
    }
    const bool named = !options.base.empty();
    FileIdentity base_identity;
    int error_code = 0;
    const ReadStatus status = read_whole_file(base_path, base, error_code, MAX_INPUT_SIZE, &base_identity);
    if (status == ReadStatus::FAILED && is_missing_file_error(error_code) && !named) {
        diag.progress("Building " + path + " without a base (no " + base_path + ")\n");
        return true;
    }
    if (!input_read(status, base_path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag)) return false;
    const StageFormat format = detect_stage_format(base);
    if (format != STAGE_FORMAT_NEW_BE && format != STAGE_FORMAT_NEW_LE) {
        if (named) {
            diag.error(base_path + " is no new-format stage, so no base to build on");
            return false;
        }
        base.clear();
        diag.progress("Building " + path + " without a base (" + base_path + " is no new-format stage)\n");
        return true;
    }
    on_base = true;
    outputs.protect(base_identity);
    diag.progress("Building " + path + " on " + base_path + "\n");
    return true;
}

// Builds a stage from the XML config at `path` into
// output_path(built_stage_name(path)), on its base (see read_base) when
// that is a new-format stage. The stage is packed, and the packed bytes
// decoded again and compared with the stage before the output is created,
// as with -pack. The OBJ beside the base, when it is there, gives the item
// groups their collision. The config, the base and the OBJ are all inputs:
// no output may be one of them. With `preview`, the picture of the built
// stage goes where unpacking it would put it ("stage.lz.raw.svg").
bool build_path(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
                Diagnostics& diag) {
    const auto stage_given = [&] {
        diag.error(path + " is a stage file, not an XML config (-build reads the .xml the tool writes beside it)");
        return false;
    };
    std::vector<std::uint8_t> config;
    int error_code = 0;
    FileIdentity input;
    ReadStatus status = read_whole_file(path, config, error_code, MAX_INPUT_SIZE, &input);
    if (!input_read(status, path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag)) return false;
    if (is_stage_not_config(path, config)) return stage_given();
    outputs.protect(input);
    allow_for_stage(outputs, config.size());

    std::vector<std::uint8_t> base;
    bool on_base = false;
    if (!read_base(path, options, outputs, base, on_base, diag)) return false;

    // The OBJ beside the base (whether or not the base is there) gives the
    // item groups their collision; without one they keep the base's.
    const std::string obj_path = base_obj_of(path, options);
    std::vector<std::uint8_t> obj;
    bool have_obj = false;
    if (!obj_path.empty()) {
        FileIdentity obj_identity;
        status = read_whole_file(obj_path, obj, error_code, MAX_INPUT_SIZE, &obj_identity);
        if (status == ReadStatus::READ) {
            have_obj = true;
            outputs.protect(obj_identity);
            allow_for_stage(outputs, config.size() + obj.size());
            diag.progress("Collision from " + obj_path + "\n");
        } else if (status == ReadStatus::FAILED && is_missing_file_error(error_code)) {
            // Not there now, but no output may become it either.
            outputs.protect(file_identity(obj_path));
        } else {
            input_read(status, obj_path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag);
            return false;
        }
    }

    std::vector<std::uint8_t> stage;
    BuildInputs inputs{config, path, on_base ? &base : nullptr};
    // A stage grows past its base by no more than its outputs may hold: a
    // grid of millions of cells in a small config is refused before it is
    // laid out, not after gigabytes of memory.
    if (base.size() + outputs.limit() < MAX_STAGE_SIZE) {
        inputs.max_stage_size = StageBound(base.size() + outputs.limit(), "more than the outputs of one argument may hold");
    }
    if (have_obj) {
        inputs.obj = &obj;
        inputs.obj_path = obj_path;
    }
    if (!build_stage(inputs, stage, diag)) return false;
    base.clear();
    base.shrink_to_fit();
    const std::string lz_path = output_path(options, built_stage_name(path));
    if (!write_packed(stage, lz_path, path + " cannot be built: the packed stage does not decode to the stage",
                      outputs, diag)) {
        return false;
    }
    diag.progress("Finished Building " + lz_path + "\n");
    if (options.preview) {
        StageFile built;
        built.path = lz_path + ".raw";
        built.output_base = built.path;
        built.bytes = std::move(stage);
        write_stage_preview(built, detect_stage_format(built.bytes), built.path + ".svg", outputs, diag);
        return !diag.failed;
    }
    return true;
}

}  // namespace

std::vector<std::string> path_inputs(const std::string& path, const ConvertOptions& options) {
    std::vector<std::string> inputs{path};
    if (options.build) {
        const std::string base_path = base_of(path, options);
        if (!base_path.empty()) {
            inputs.push_back(base_path);
            inputs.push_back(base_obj_of(path, options));
        }
    }
    return inputs;
}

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
