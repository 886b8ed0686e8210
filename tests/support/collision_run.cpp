/*
 * Runs ObjExport over a stage held in memory and has each OBJ text kept there counted twice, by
 * tinyobjloader and by line prefixes, expecting equal results. All groups are exported and the
 * export finished before files, messages and the failure flag are copied into the run.
 */
#include "support/collision_run.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <sstream>

namespace pellor::test {

namespace {

// The same counts taken from the text's own lines.
ObjCounts count_lines(const std::string& text) {
    ObjCounts counts;
    std::istringstream lines(text);
    // An object counts at its first face, so "o a", "o b", "f", "f" gives one object and two
    // faces; faces before any "o" line also make one object.
    bool object_has_face = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("o ")) {
            object_has_face = false;
        } else if (line.starts_with("v ")) {
            ++counts.vertices;
        } else if (line.starts_with("vn ")) {
            ++counts.normals;
        } else if (line.starts_with("f ")) {
            ++counts.faces;
            if (!object_has_face) ++counts.objects;
            object_has_face = true;
        }
    }
    return counts;
}

}  // namespace

ObjCounts read_with_obj_reader(const std::string& text) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Triangulating would split a four-cornered face in two, which the corner check below could
    // then not see.
    config.triangulate = false;
    config.vertex_color = false;
    const bool parsed = reader.ParseFromString(text, "", config);
    EXPECT_TRUE(parsed) << reader.Error();
    ObjCounts counts;
    if (!parsed) return counts;
    counts.vertices = reader.GetAttrib().vertices.size() / 3;
    counts.normals = reader.GetAttrib().normals.size() / 3;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        // Shapes without faces are left out, as in count_lines, so that both counts can agree.
        if (shape.mesh.num_face_vertices.empty()) continue;
        ++counts.objects;
        counts.faces += shape.mesh.num_face_vertices.size();
        for (const unsigned char corners : shape.mesh.num_face_vertices) EXPECT_EQ(corners, 3u);
    }
    return counts;
}

ExportRun run_export(const StageBuilder& stage, const std::vector<GroupCall>& calls, bool enabled,
                     const std::string& path, OutputOpener* outputs) {
    MemoryOutputOpener memory;
    OutputOpener& opener = outputs != nullptr ? *outputs : memory;
    CapturedDiagnostics captured;
    StageStream stream(stage.bytes(), stage.big_endian() ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS, path,
                       captured.diag);

    ObjExport state(enabled, path, opener);
    // The position moves with each call (0x44, 0x4B, 0x52), so an export that left the stream at
    // one fixed place would fail the check.
    std::uint64_t position = 0x44;
    for (const GroupCall& call : calls) {
        stream.seek(position);
        state.export_grid(stream, call.grid, call.index);
        EXPECT_EQ(stream.tell(), position) << "item group " << call.index;
        position += 7;
    }
    state.finish(captured.diag);

    ExportRun run;
    // With the caller's own `outputs`, `memory` stays empty: files and counts are empty and no OBJ
    // is checked.
    run.files = memory.files;
    for (const auto& [name, text] : run.files) {
        run.counts[name] = read_with_obj_reader(text);
        EXPECT_EQ(run.counts[name], count_lines(text)) << name << ":\n" << text;
    }
    run.out = captured.out();
    run.err = captured.err();
    run.failed = captured.diag.failed;
    return run;
}

}  // namespace pellor::test
