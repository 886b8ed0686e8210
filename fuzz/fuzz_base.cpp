// Fuzz target: the builder on any base. The input is the base. Its own
// config, extracted, with one item group added (holding one banana, so that
// the stage must grow), is built on it; then
//   - the built stage extracts to exactly that config, and
//   - every item group the config kept has the collision it has in the base
//     (the triangles the OBJ export writes for it).
// A base the builder cannot use whole is no excuse: what it cannot give is
// laid out anew.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "collision/collision.h"
#include "extract_xml/extract_xml.h"

namespace {

pellor::Diagnostics silent() {
    pellor::Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    return diag;
}

std::string extracted_config(const std::vector<std::uint8_t>& stage) {
    pellor::MemoryOutputOpener outputs;
    pellor::Diagnostics diag = silent();
    const pellor::StageFile file{"fuzz.bin", stage};
    pellor::extract_xml_config(file, pellor::detect_stage_format(stage), nullptr, outputs, diag);
    return outputs.files["fuzz.bin.xml"];
}

bool build(const std::string& config, const std::vector<std::uint8_t>* base, std::vector<std::uint8_t>& stage) {
    pellor::Diagnostics diag = silent();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(config.data()), config.size());
    // Small stages only: a base of a few bytes may ask for millions of
    // records, which is no fault.
    const pellor::BuildInputs inputs{bytes, "fuzz.xml", base, 1 << 24};
    return pellor::build_stage(inputs, stage, diag);
}

// Each item group's collision as the OBJ export writes it for that group
// alone, for the item groups whose records lie in the file.
std::vector<std::string> group_collisions(const std::vector<std::uint8_t>& stage) {
    pellor::Diagnostics diag = silent();
    pellor::StageStream in(stage, pellor::select_readers(pellor::detect_stage_format(stage)), "fuzz", diag);
    in.seek(pellor::layout::header::ITEM_GROUPS);
    const pellor::ListRef groups = in.list_ref();
    std::vector<std::string> texts;
    // As the extraction walks the list: at offset 0 it is empty.
    if (groups.offset == 0) return texts;
    for (std::uint64_t i = 0; i < groups.count; ++i) {
        const std::uint64_t at =
            groups.offset + i * pellor::layout::ITEM_GROUP_SIZE + pellor::layout::item_group::COLLISION_GRID;
        if (at >= in.size()) break;
        in.seek(at);
        const pellor::CollisionGrid grid = pellor::read_collision_grid(in);
        pellor::MemoryOutputOpener outputs;
        pellor::ObjExport obj(true, "fuzz", outputs);
        obj.export_grid(in, grid, static_cast<std::uint32_t>(i));
        obj.finish(diag);
        texts.push_back(outputs.files["fuzz.obj"]);
    }
    return texts;
}

// The added item group as the extraction writes it, and the whole config of
// a stage that holds nothing else.
struct AddedGroup {
    std::string element;
    std::string alone;
};

const AddedGroup& added_group() {
    static const AddedGroup added = [] {
        AddedGroup made;
        std::vector<std::uint8_t> stage;
        if (!build("<pellorStage><itemGroup><banana><position x='1' y='2' z='3'/></banana></itemGroup></pellorStage>",
                   nullptr, stage)) {
            std::abort();
        }
        made.alone = extracted_config(stage);
        const std::size_t from = made.alone.find("\n    <itemGroup >");
        const std::size_t to = made.alone.rfind("\n</pellorStage>");
        if (from == std::string::npos || to == std::string::npos) std::abort();
        made.element = made.alone.substr(from, to - from);
        return made;
    }();
    return added;
}

constexpr std::string_view ROOT_END = "\n</pellorStage>";
constexpr std::string_view EMPTY_ROOT = "\n<pellorStage version=\"1.0.0\"  />";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> base(data, data + size);
    const pellor::StageFormat format = pellor::detect_stage_format(base);
    if (format != pellor::STAGE_FORMAT_NEW_BE && format != pellor::STAGE_FORMAT_NEW_LE) return 0;
    const std::string config = extracted_config(base);
    std::string edited;
    if (config.ends_with(ROOT_END)) {
        edited = config;
        edited.insert(edited.size() - ROOT_END.size(), added_group().element);
    } else if (config == EMPTY_ROOT) {
        edited = added_group().alone;
    } else {
        std::abort();  // the extraction writes one of the two
    }

    std::vector<std::uint8_t> stage;
    // A config the builder refuses (a name past what a stage can hold, say)
    // promises nothing.
    if (!build(edited, &base, stage)) return 0;
    if (stage.size() <= base.size()) std::abort();
    if (extracted_config(stage) != edited) std::abort();
    const std::vector<std::string> before = group_collisions(base);
    const std::vector<std::string> after = group_collisions(stage);
    if (after.size() < before.size()) std::abort();
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (after[i] != before[i]) std::abort();
    }
    return 0;
}
