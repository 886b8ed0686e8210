#include "collision/collision.h"

namespace pellor {

void begin_obj_export(ObjExport& state, bool enabled, const std::string& source_path,
                      OutputOpener& outputs) {
    state.enabled = enabled;
    state.source_path = source_path;
    state.outputs = &outputs;
    state.obj_file.reset();
    state.next_vertex = 1;
    state.next_normal = 1;
}

void end_obj_export(ObjExport& state, Diagnostics&) { state.obj_file.reset(); }

void export_collision_grid(StageStream&, ObjExport&, const CollisionGrid&, std::uint32_t) {}

}  // namespace pellor
