// XML config extraction for new-format stage files.
#pragma once

#include "input/input.h"
#include "xml/xml.h"

namespace pellor {

// Writes the XML config of a new-format stage file (format 1 or 2) to
// stage.path + ".xml", and with `export_collision` its collision triangles to
// stage.path + ".obj". Failures (an output that cannot be created or written)
// are reported through `diag`, which then records the path as failed.
void extract_xml_config(const StageFile& stage, StageFormat format, bool export_collision,
                        OutputOpener& outputs, Diagnostics& diag);

}  // namespace pellor
