/*
 * Runs the stage builder in memory for tests and turns stages back into text they can compare.
 * build_config yields the stage bytes with the messages; the other helpers take such bytes, detect
 * their format afresh and give back the config XML or the collision geometry as OBJ text, whole or
 * per item group.
 */
#include "support/build_run.h"

#include <span>
#include <sstream>

#include "builder/builder.h"
#include "collision/collision.h"
#include "output/output.h"
#include "support/captured_output.h"
#include "support/extract_run.h"

namespace pellor::test {

namespace {

std::vector<CollisionGrid> grids_of(StageStream& in) {
    in.seek(layout::header::ITEM_GROUPS);
    const ListRef groups = in.list_ref();
    // The count comes from the stage itself, so the walk also stops at the first record whose grid
    // field would start at or past the end.
    std::vector<CollisionGrid> grids;
    // As far as item-group records lie in the file.
    for (std::uint64_t i = 0; i < groups.count; ++i) {
        const std::uint64_t at = groups.offset + i * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID;
        if (at >= in.size()) break;
        in.seek(at);
        grids.push_back(read_collision_grid(in));
    }
    return grids;
}

}  // namespace

BuildRun build_config(const std::string& config, const std::vector<std::uint8_t>* base, const std::string* obj) {
    CapturedDiagnostics captured(CapturedDiagnostics::Streams::MERGED);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(config.data()), config.size());
    // Declared outside the `if` below because `inputs` keeps its address until build_stage has
    // run.
    const std::vector<std::uint8_t> obj_bytes = obj != nullptr ? std::vector<std::uint8_t>(obj->begin(), obj->end())
                                                               : std::vector<std::uint8_t>();
    BuildInputs inputs{bytes, "stage.xml", base};
    inputs.base_path = "stage.lz.raw";
    if (obj != nullptr) {
        inputs.obj = &obj_bytes;
        inputs.obj_path = "stage.obj";
    }
    BuildRun run;
    run.ok = build_stage(inputs, run.stage, captured.diag);
    // Taken whether or not the build succeeded, so tests can check the messages of a failed one.
    run.messages = captured.out();
    return run;
}

std::string config_of(const std::vector<std::uint8_t>& stage) {
    return extract(stage, detect_stage_format(stage)).xml;
}

std::string obj_of_stage(const std::vector<std::uint8_t>& stage) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage, select_readers(detect_stage_format(stage)), "stage", quiet);
    const std::vector<CollisionGrid> grids = grids_of(in);
    MemoryOutputOpener outputs;
    ObjExport obj(true, "stage", outputs);
    // One exporter takes all grids, so their geometry ends up in a single text, fetched only after
    // finish.
    for (std::uint32_t i = 0; i < grids.size(); ++i) obj.export_grid(in, grids[i], i);
    obj.finish(quiet);
    return outputs.files["stage.obj"];
}

std::vector<std::string> group_collisions(const std::vector<std::uint8_t>& stage) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage, select_readers(detect_stage_format(stage)), "stage", quiet);
    std::vector<std::string> texts;
    const std::vector<CollisionGrid> grids = grids_of(in);
    for (std::uint32_t i = 0; i < grids.size(); ++i) {
        // A fresh output and exporter for each grid keep the texts apart; entry i belongs to item
        // group i, which still exports under its own index.
        MemoryOutputOpener outputs;
        ObjExport obj(true, "stage", outputs);
        obj.export_grid(in, grids[i], i);
        obj.finish(quiet);
        texts.push_back(outputs.files["stage.obj"]);
    }
    return texts;
}

// Indentation counts as part of a line, so the prefix must include it; the lines come back in
// order, without their line breaks.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

}  // namespace pellor::test
