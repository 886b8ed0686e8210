#include "extract_legacy/extract_legacy.h"

namespace pellor {

void extract_legacy_config(const StageFile&, StageFormat, OutputOpener&, Diagnostics&) {}

}  // namespace pellor
