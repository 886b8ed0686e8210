// The ids of the config's element and attribute names, looked up as the
// reader meets them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "stage/config.h"

namespace pellor::build_detail {

// The id of the zero-terminated `name`; XML_ELEMENT_INVALID (or
// XML_ATTRIBUTE_INVALID) for a name not in the vocabulary.
XmlElementId element_id(const char* name);
XmlAttributeId attribute_id(const char* name);

// The hint a warning about the unknown `name` ends with: ` (did you mean
// "<known>"?)` for the first of `known` nearest to it when within
// NEAREST_NAME_MAX_EDITS edits (insertions, deletions, substitutions and
// swaps of two neighbours) and fewer edits than `name` has bytes, or the
// first that differs from it in case alone; empty for none. Made only when
// a warning is printed.
inline constexpr std::size_t NEAREST_NAME_MAX_EDITS = 2;
std::string did_you_mean(std::string_view name, std::span<const std::string_view> known);

}  // namespace pellor::build_detail
