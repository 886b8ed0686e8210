// The builder's entry: the config read, the base read, the stage laid out.
#include "builder/builder.h"

#include <algorithm>

#include "builder/collision_part.h"
#include "builder/model.h"
#include "builder/report.h"
#include "builder/xml_events.h"
#include "output/output.h"

namespace pellor {

// Turns a config, with an optional base stage and an optional collision OBJ, into the bytes of a
// stage. The size bound is tested first on a count of records, then the config is read, and after
// it the OBJ and the base, which both need the config's lists; the layout comes last. A stage that
// is too large or fails in the layout is cleared and gives false, and the report is written only
// after success. The small functions at the end derive the names of the stage, the base and its
// OBJ from the config's name.
bool build_stage(const BuildInputs& inputs, std::vector<std::uint8_t>& stage, Diagnostics& diag) {
    using namespace build_detail;
    // At the line of the element at `source` (its offset + 1).
    const auto too_large = [&](std::uint64_t source) {
        // A source of 1 is the config's first byte. 0 stands for no known element and falls back
        // to the same place.
        const std::uint32_t line = line_of(inputs.config, source == 0 ? 0 : source - 1);
        diag.error(at_line(inputs.config_path, line,
                           "the stage would be larger than " + std::to_string(inputs.max_stage_size.size) + " bytes, " +
                               std::string(inputs.max_stage_size.reason)));
        stage.clear();
        return false;
    };
    // A base in any format but the two new ones counts as no base.
    const StageFormat base_format = inputs.base != nullptr ? detect_stage_format(*inputs.base) : STAGE_FORMAT_UNKNOWN;
    const bool have_base = base_format == STAGE_FORMAT_NEW_BE || base_format == STAGE_FORMAT_NEW_LE;
    // The count is a parse of its own, made only when a look at the bytes
    // finds records enough to pass the bound.
    const std::uint64_t bound = inputs.max_stage_size.size;
    const std::uint64_t at_most = records_at_most(inputs.config, inputs.config_read_up_to);
    // Two tests, so that the unsigned subtraction is made only when it cannot wrap: with a bound
    // of 1000 and 1200 at most, the first already decides.
    if (at_most > bound || bound - at_most < layout::header::SIZE) {
        if (const std::uint64_t past = record_past_bound(inputs.config, bound, have_base, inputs.config_read_up_to)) {
            return too_large(past);
        }
    }
    StageModel config;
    if (!read_config(inputs.config, inputs.config_path, config, diag, inputs.config_read_up_to)) return false;
    std::vector<ObjGroup> obj_groups;
    if (inputs.obj != nullptr &&
        !read_collision_obj(*inputs.obj, inputs.obj_path, config.item_groups.items.size(), obj_groups, diag)) {
        return false;
    }

    // Declared out here because `on_base` points to it until the report is written.
    StageModel base;
    const StageModel* on_base = nullptr;
    // Without a base the stage is laid out big-endian; a base sets its own byte order.
    bool big_endian = true;
    std::span<const std::uint8_t> base_bytes;
    if (have_base) {
        base_bytes = *inputs.base;
        big_endian = base_format == STAGE_FORMAT_NEW_BE;
        read_base(base_bytes, select_readers(base_format), config, base);
        on_base = &base;
        if (inputs.obj != nullptr) {
            warn_collision_kept(obj_groups, base, base_bytes, select_readers(base_format), inputs.obj_path, diag);
        }
    }
    if (on_base == nullptr) warn_without_base(config, inputs.obj != nullptr, inputs.config_path, diag);
    std::uint64_t source = 0;
    std::vector<CollisionMade> made;
    const CollisionSource collision{inputs.obj != nullptr ? &obj_groups : nullptr, inputs.obj_path,
                                    inputs.config_path, inputs.config, &diag, inputs.report ? &made : nullptr};
    AnewParts anew;
    const LayoutResult laid =
        lay_out_stage(config, on_base, base_bytes, big_endian, inputs.max_stage_size, collision, stage, source, anew);
    // No message is added here, unlike for TOO_LARGE, which names the line of the element that
    // `source` was set to.
    if (laid == LayoutResult::FAILED) {
        stage.clear();
        return false;
    }
    if (laid == LayoutResult::TOO_LARGE) return too_large(source);
    const std::string base_name(inputs.base_path);
    if (!anew.past_end.empty()) {
        diag.warning(base_name + ": " + anew.past_end + " runs past the end of the base (" +
                     std::to_string(base_bytes.size()) + " bytes); laid out anew");
    }
    if (!anew.in_header.empty()) diag.warning(base_name + ": " + anew.in_header + " lies in the header; laid out anew");
    if (inputs.report != nullptr) report_build(config, on_base, made, *inputs.report);
    return true;
}

namespace {

constexpr std::string_view CONFIG_SUFFIX = ".xml";

// The result is a view into `name` and lives no longer than its characters. The match is exact, so
// "a.XML" stays whole.
std::string_view without_config_suffix(std::string_view name) {
    if (name.ends_with(CONFIG_SUFFIX)) name.remove_suffix(CONFIG_SUFFIX.size());
    return name;
}

}  // namespace

std::string built_stage_name(std::string_view config_name) {
    return compressed_name(without_config_suffix(config_name));
}

std::string base_stage_name(std::string_view config_name) {
    // Without the suffix the result would be the config's own name, so it is empty instead:
    // "a.xml" gives "a", "a.txt" gives nothing.
    if (!config_name.ends_with(CONFIG_SUFFIX)) return {};
    return std::string(without_config_suffix(config_name));
}

std::string base_obj_name(std::string_view config_name) {
    std::string name = base_stage_name(config_name);
    // An empty name stays empty, so the caller never gets a bare ".obj".
    if (!name.empty()) name += ".obj";
    return name;
}

}  // namespace pellor
