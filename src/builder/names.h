// The ids of the config's element and attribute names, looked up as the
// reader meets them.
#pragma once

#include "stage/config.h"

namespace pellor::build_detail {

// The id of the zero-terminated `name`; XML_ELEMENT_INVALID (or
// XML_ATTRIBUTE_INVALID) for a name not in the vocabulary.
XmlElementId element_id(const char* name);
XmlAttributeId attribute_id(const char* name);

}  // namespace pellor::build_detail
