// The collision export: one OBJ object per item group, with the distinct
// triangles of its grid.
#include <cstdint>
#include <memory>
#include <string>

#include "collision/collision.h"
#include "collision/triangle_lists.h"

namespace pellor {

namespace {

using namespace collision_detail;

// OBJ numbers are 32-bit signed; they wrap rather than overflow when a file
// names the same records from very many item groups.
std::int32_t advance(std::int32_t number, std::uint32_t by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + by);
}

void append_vector(std::string& out, const char* tag, float x, float y, float z) {
    out += tag;
    for (const float value : {x, y, z}) {
        out += ' ';
        append_fixed6(out, static_cast<double>(value));
    }
    out += '\n';
}

void append_corner(std::string& out, std::int32_t vertex, std::int32_t normal) {
    out += ' ';
    append_int(out, vertex);
    out += "//";
    append_int(out, normal);
}

}  // namespace

struct ObjExport::State {
    bool enabled = false;
    std::string obj_path;
    OutputOpener* outputs = nullptr;
    std::unique_ptr<OutputSink> obj_file;
    // OBJ numbers of the next vertex and normal lines.
    std::int32_t next_vertex = 1;
    std::int32_t next_normal = 1;
    IndexListCounts list_counts;
    CellRunCounts cell_runs;
    TriangleRuns triangle_runs;

    void open(Diagnostics& diag);
    void write_object(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                      std::uint32_t item_group_index);
};

ObjExport::ObjExport(bool enabled, const std::string& source_path, OutputOpener& outputs)
    : state_(std::make_unique<State>()) {
    state_->enabled = enabled;
    state_->obj_path = source_path + ".obj";
    state_->outputs = &outputs;
}

ObjExport::~ObjExport() = default;

void ObjExport::finish(Diagnostics& diag) {
    State& state = *state_;
    if (state.obj_file == nullptr) return;
    if (!state.obj_file->close()) diag.output_incomplete(state.obj_path, state.obj_file->error_code());
    state.obj_file.reset();
}

void ObjExport::export_grid(StageStream& stage, const CollisionGrid& grid, std::uint32_t item_group_index) {
    State& state = *state_;
    // With the export off the count could have no effect, so the cell table
    // is not read (nor warned about) at all.
    if (!state.enabled) return;
    const std::uint16_t count = count_triangles(stage, grid, state.list_counts, state.cell_runs);
    if (count == 0) return;
    if (state.obj_file == nullptr) state.open(stage.diagnostics());
    if (state.obj_file == nullptr) return;
    state.write_object(stage, grid, count, item_group_index);
}

void ObjExport::State::open(Diagnostics& diag) {
    int error_code = 0;
    obj_file = outputs->create(obj_path, OutputMode::TEXT, error_code);
    if (obj_file == nullptr) {
        diag.system_error("Failed to initialize obj output file", error_code);
        diag.output_not_created(obj_path, error_code);
        // The input under another name stays that: one refusal is enough.
        if (error_code == ERROR_OUTPUT_IS_INPUT) enabled = false;
    }
}

void ObjExport::State::write_object(StageStream& stage, const CollisionGrid& grid, std::uint16_t count,
                                    std::uint32_t item_group_index) {
    if (grid.triangles_offset == 0 || count == 0 || obj_file == nullptr) return;
    OutputSink& obj = *obj_file;

    std::string text = "o Item_Group_";
    // Printed as a signed number; item groups past 2^31 cannot lie in a file.
    append_int(text, static_cast<std::int32_t>(item_group_index));
    text += '\n';
    obj.write(text);

    for_each_distinct_triangle(stage, grid, count, triangle_runs,
                               [&](const CollisionTriangleRecord& record, const std::array<float, 9>& v) {
                                   text.clear();
                                   append_vector(text, "v", v[0], v[1], v[2]);
                                   append_vector(text, "v", v[3], v[4], v[5]);
                                   append_vector(text, "v", v[6], v[7], v[8]);
                                   append_vector(text, "vn", record.normal[0], record.normal[1], record.normal[2]);
                                   text += 'f';
                                   append_corner(text, next_vertex, next_normal);
                                   append_corner(text, advance(next_vertex, 1), next_normal);
                                   append_corner(text, advance(next_vertex, 2), next_normal);
                                   text += '\n';
                                   obj.write(text);
                                   next_vertex = advance(next_vertex, 3);
                                   next_normal = advance(next_normal, 1);
                               });
    // The file on disk is complete up to the last whole item group.
    obj.flush();
}

}  // namespace pellor
