// Runs the collision export over a stage built in memory and judges every OBJ
// it writes with a real OBJ reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "stage_builder.h"
#include "support/captured_output.h"

namespace pellor::test {

// What the OBJ reader found in one file.
struct ObjCounts {
    std::size_t objects = 0;  // objects with at least one face
    std::size_t vertices = 0;
    std::size_t normals = 0;
    std::size_t faces = 0;
    bool operator==(const ObjCounts&) const = default;
};

// Loads the text with the OBJ reader; a parse failure fails the test.
ObjCounts read_with_obj_reader(const std::string& text);

struct GroupCall {
    CollisionGrid grid;
    std::uint32_t index = 0;
};

struct ExportRun {
    std::map<std::string, std::string> files;
    std::map<std::string, ObjCounts> counts;  // per file, from the OBJ reader
    std::string out;
    std::string err;
    bool failed = false;
};

// Runs one ObjExport over the bytes of `stage` (export_grid for each call,
// then finish), with `path` as the stage file's name. Checks that each call leaves the stream position alone, and that the
// OBJ reader finds in each file exactly the lines the text holds.
ExportRun run_export(const StageBuilder& stage, const std::vector<GroupCall>& calls, bool enabled = true,
                     const std::string& path = "stage.bin", OutputOpener* outputs = nullptr);

}  // namespace pellor::test
