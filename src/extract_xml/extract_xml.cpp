#include "extract_xml/extract_xml.h"

namespace pellor {

void extract_xml_config(const StageFile&, StageFormat, bool, OutputOpener&, Diagnostics&) {}

}  // namespace pellor
