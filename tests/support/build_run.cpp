#include "support/build_run.h"

#include <span>
#include <sstream>

#include "builder/builder.h"
#include "support/captured_output.h"
#include "support/extract_run.h"

namespace pellor::test {

Built build(const std::string& config, const std::vector<std::uint8_t>* base, const std::string* obj) {
    CapturedDiagnostics captured(CapturedDiagnostics::Streams::MERGED);
    Built built;
    const std::vector<std::uint8_t> obj_bytes = obj ? std::vector<std::uint8_t>(obj->begin(), obj->end())
                                                    : std::vector<std::uint8_t>();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(config.data()), config.size());
    BuildInputs inputs{bytes, "stage.xml", base};
    if (obj != nullptr) {
        inputs.obj = &obj_bytes;
        inputs.obj_path = "stage.obj";
    }
    built.ok = build_stage(inputs, built.stage, captured.diag);
    built.messages = captured.out();
    return built;
}

std::string config_of(const std::vector<std::uint8_t>& stage) {
    return extract(stage, detect_stage_format(stage)).xml;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

}  // namespace pellor::test
