// Legacy extraction: the old line-oriented text config of any stage file and,
// for old-format files, the resampled animation files of animated objects.
#pragma once

#include "output/output.h"
#include "stage/stage.h"

namespace pellor {

// Writes stage.output_path(".txt") and, for format 0, one animation file per
// animated object into stage.output_folder. Failures are reported through
// `diag`, which then records the path as failed.
void extract_legacy_config(const StageFile& stage, StageFormat format, OutputOpener& outputs,
                           Diagnostics& diag);

}  // namespace pellor
