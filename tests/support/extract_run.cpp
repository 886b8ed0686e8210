#include "support/extract_run.h"

#include <gtest/gtest.h>

#include "support/captured_output.h"

namespace pellor::test {

namespace {

ExtractRun run_extraction(const std::vector<std::uint8_t>& bytes, StageFormat format, OutputOpener* outputs,
                          const XmlThreads& threads) {
    MemoryOutputOpener memory;
    OutputOpener& opener = outputs != nullptr ? *outputs : memory;
    StageFile stage{"stage.bin", bytes};
    CapturedDiagnostics captured(CapturedDiagnostics::Streams::MERGED);
    extract_xml_config(stage, format, nullptr, opener, captured.diag, threads);

    ExtractRun run;
    run.failed = captured.diag.failed;
    run.messages = captured.out();
    const auto found = memory.files.find("stage.bin.xml");
    if (found != memory.files.end()) {
        run.xml = found->second;
        run.xml_created = true;
    }
    return run;
}

}  // namespace

ExtractRun extract_with(const std::vector<std::uint8_t>& bytes, StageFormat format, const XmlThreads& threads) {
    return run_extraction(bytes, format, nullptr, threads);
}

ExtractRun extract(const std::vector<std::uint8_t>& bytes, StageFormat format, OutputOpener* outputs) {
    const ExtractRun in_line = run_extraction(bytes, format, outputs, XmlThreads{0, 0});
    if (outputs == nullptr) {
        const ExtractRun threaded = run_extraction(bytes, format, nullptr, XmlThreads{3, 0, 0});
        EXPECT_EQ(threaded.xml, in_line.xml) << "the item groups formatted on threads";
        EXPECT_EQ(threaded.messages, in_line.messages) << "the item groups formatted on threads";
        EXPECT_EQ(threaded.failed, in_line.failed);
        EXPECT_EQ(threaded.xml_created, in_line.xml_created);
    }
    return in_line;
}

std::string under_root(const std::string& body) {
    return "\n<pellorStage version=\"1.0.0\" >" + body + "\n</pellorStage>";
}

}  // namespace pellor::test
