/*
 * Runs extract_xml_config on a stage held in memory and gathers its failure flag, its messages in
 * the order they came and the XML it wrote.
 */
#include "support/extract_run.h"

#include "support/captured_output.h"

namespace pellor::test {

ExtractRun extract(const std::vector<std::uint8_t>& bytes, StageFormat format, OutputOpener* outputs) {
    MemoryOutputOpener memory;
    OutputOpener& opener = outputs != nullptr ? *outputs : memory;
    StageFile stage{"stage.bin", bytes};
    CapturedDiagnostics captured(CapturedDiagnostics::Streams::MERGED);
    extract_xml_config(stage, format, nullptr, opener, captured.diag);

    ExtractRun run;
    run.failed = captured.diag.failed;
    run.messages = captured.out();
    // Only `memory` is searched, so with the caller's own `outputs` the run reports no XML,
    // whatever they received.
    const auto found = memory.files.find("stage.bin.xml");
    if (found != memory.files.end()) {
        run.xml = found->second;
        run.xml_created = true;
    }
    return run;
}

std::string under_root(const std::string& body) {
    return "\n<pellorStage version=\"1.0.0\" >" + body + "\n</pellorStage>";
}

}  // namespace pellor::test
