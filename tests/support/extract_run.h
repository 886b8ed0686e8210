// Runs the XML extraction in memory and captures what it wrote: the XML
// config and the message lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract_xml/extract_xml.h"
#include "stage/stage.h"
#include "xml/xml.h"

namespace pellor::test {

struct ExtractRun {
    std::string xml;       // the XML config; empty when none was created
    bool xml_created = false;
    std::string messages;  // standard output lines
    bool failed = false;
};

// Extracts `bytes` as the stage file "stage.bin" of `format` (with `outputs`
// when given, else a MemoryOutputOpener).
ExtractRun extract(const std::vector<std::uint8_t>& bytes, StageFormat format, OutputOpener* outputs = nullptr);

// The root element around `body`, lines of which are already indented by
// four spaces: "\n<pellorStage version=\"1.0.0\" >" + body + "\n</pellorStage>".
std::string under_root(const std::string& body);

}  // namespace pellor::test
