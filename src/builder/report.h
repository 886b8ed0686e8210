// What a build says about the stage it made: what the config cannot give
// without a base, and what changed against the base.
#pragma once

#include <span>
#include <string_view>

#include "builder/builder.h"
#include "builder/model.h"

namespace pellor::build_detail {

// Without a base: one warning naming what the config does not hold and the
// stage therefore lacks, when it lacks anything: collision triangles (no
// OBJ, and an item group with a grid) and the record words no element
// describes, by kind, for the kinds the config has.
void warn_without_base(const StageModel& config, bool have_obj, std::string_view config_path, Diagnostics& diag);

// Fills `report` with what `config` changed against `base` (null: what it
// builds), `made` naming the item groups whose triangles came from the OBJ.
void report_build(const StageModel& config, const StageModel* base, std::span<const CollisionMade> made,
                  BuildReport& report);

}  // namespace pellor::build_detail
