// Checks XML text with a real XML parser (xmllint from libxml2-utils). A
// missing parser is a failure, never a skip: the check exists to judge the
// output from the outside.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pellor::test {

// Success when `xmllint --noout` accepts the text; otherwise the parser's
// messages.
::testing::AssertionResult xml_well_formed(const std::string& xml);
// The same for a file already written.
::testing::AssertionResult xml_file_well_formed(const std::filesystem::path& path);

}  // namespace pellor::test
