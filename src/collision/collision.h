// Collision export: rebuilds each item group's collision triangles and writes
// them to a Wavefront OBJ file beside the stage file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/input.h"
#include "xml/xml.h"

namespace pellor {

// An item group's collision grid descriptor, as read from the item group.
struct CollisionGrid {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
    float start_x = 0;
    float start_z = 0;
    float step_x = 0;
    float step_z = 0;
    std::uint32_t count_x = 0;
    std::uint32_t count_z = 0;
};

// State of the export for one stage file: reset by begin_obj_export at the
// start of the file's XML extraction and closed by end_obj_export at its end.
struct ObjExport {
    bool enabled = false;
    std::string source_path;
    OutputOpener* outputs = nullptr;
    std::unique_ptr<OutputSink> obj_file;
    std::int32_t next_vertex = 1;
    std::int32_t next_normal = 1;
};

void begin_obj_export(ObjExport& state, bool enabled, const std::string& source_path,
                      OutputOpener& outputs);
// Closes the OBJ file when one was opened; a failed write is reported.
void end_obj_export(ObjExport& state, Diagnostics& diag);

// Exports the triangles of one item group's grid. Leaves the stream position
// unchanged and writes nothing to the XML config.
void export_collision_grid(StageStream& stage, ObjExport& state, const CollisionGrid& grid,
                           std::uint32_t item_group_index);

}  // namespace pellor
