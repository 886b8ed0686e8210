// Packing a file into the compressed format (-pack), and building a stage
// from an XML config on its base (-build).
#include <algorithm>
#include <memory>

#include "builder/builder.h"
#include "cli/cli.h"
#include "cli/convert_shared.h"
#include "lz/lz.h"
#include "preview/preview.h"

namespace pellor {

namespace {

using namespace cli_detail;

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

}  // namespace

namespace cli_detail {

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

}  // namespace cli_detail

namespace {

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

// The lines of the build report, after "Finished Building": one per item
// group the build changed and one for the rest of the stage, or one saying
// that nothing changed; without a base, what was built.
std::string report_text(const BuildReport& report) {
    if (report.on_base && report.parts.empty()) return "  identical to the base\n";
    std::string text;
    for (const BuildPartReport& part : report.parts) {
        std::string items;
        const auto add = [&](const std::string& item) {
            if (!items.empty()) items += "; ";
            items += item;
        };
        std::string counts;
        for (const BuildPartReport::Count& count : part.counts) {
            if (!counts.empty()) counts += ", ";
            counts += count.kind;
            counts += ' ';
            if (report.on_base && count.count > 0) counts += '+';
            counts += std::to_string(count.count);
        }
        if (!counts.empty()) add(counts);
        if (!part.changed.empty()) {
            std::string changed = "values changed:";
            for (std::size_t i = 0; i < part.changed.size(); ++i) {
                changed += i == 0 ? " " : ", ";
                changed += part.changed[i];
            }
            add(changed);
        }
        if (part.collision_made) {
            add(report.on_base ? "collision rebuilt (" + std::to_string(part.base_triangles) + " -> " +
                                     std::to_string(part.triangles) + " triangles)"
                               : std::to_string(part.triangles) + " triangles");
        }
        if (items.empty()) items = "empty";
        text += (part.item_group ? "  item group " + std::to_string(part.index) + ": " : std::string("  the rest: ")) +
                items + "\n";
    }
    return text;
}

}  // namespace

namespace cli_detail {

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
    // A large config is mapped, and each pass over it lets go of the pages
    // behind it: the build holds what it makes of the config, not its text.
    FileBytes config_file;
    int error_code = 0;
    ReadStatus status = load_whole_file(path, config_file, error_code, MAX_INPUT_SIZE);
    if (!input_read(status, path, error_code, Unreadable::NOT_FOUND_OR_REASON, diag)) return false;
    const std::span<const std::uint8_t> config = config_file.bytes();
    if (is_stage_not_config(path, config)) return stage_given();
    outputs.protect(config_file.identity());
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
    inputs.config_read_up_to = [&config_file](std::size_t offset) { config_file.release_before(offset); };
    BuildReport report;
    inputs.report = &report;
    const std::string base_path = base_of(path, options);
    inputs.base_path = base_path;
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
    diag.progress(report_text(report));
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

}  // namespace cli_detail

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

}  // namespace pellor
