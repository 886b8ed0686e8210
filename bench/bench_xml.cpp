// XML config extraction against the floor of writing as many bytes to a file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extract_xml/extract_xml.h"
#include "discard_output.h"
#include "harness.h"
#include "inputs.h"
#include "stage_builder.h"
#include "support/tool_runner.h"

namespace {

using namespace pellor;

// 200 item groups: 171.8 MB of XML.
constexpr std::uint32_t GROUPS = 200;

PELLOR_BENCH_CASE(xml_extraction_vs_raw_write) {
    const test::TempDir dir;
    StageFile stage{test::path_text(dir / "stage.bin"), bench::item_group_stage(GROUPS)};
    Diagnostics diag;
    diag.out = nullptr;
    FileOutputOpener files;
    bench::DiscardOpener discard;
    const std::string xml_path = stage.path + ".xml";
    extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, files, diag);
    if (diag.failed) {
        std::printf("ERROR: the extraction failed\n");
        return;
    }
    const auto xml_size = static_cast<std::size_t>(std::filesystem::file_size(xml_path));

    // The floor: the same number of bytes written from memory to a text
    // file, in blocks.
    const std::string block(1 << 16, 'x');
    const std::string raw_path = test::path_text(dir / "raw.txt");
    const auto raw_write = [&] {
        std::FILE* file = std::fopen(raw_path.c_str(), "w");
        for (std::size_t left = xml_size; left > 0;) {
            const std::size_t n = left < block.size() ? left : block.size();
            std::fwrite(block.data(), 1, n, file);
            left -= n;
        }
        std::fclose(file);
    };
    // The extraction, its floor, and the extraction into an output that
    // drops the bytes (the cost of reading and formatting alone) are timed in
    // turn, round after round, so that a busy machine weighs on them alike.
    std::vector<double> extraction_times;
    std::vector<double> floor_times;
    std::vector<double> formatting_times;
    for (int round = 0; round < 5; ++round) {
        extraction_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, files, diag);
        }));
        floor_times.push_back(bench::median_seconds(1, raw_write));
        formatting_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, discard, diag);
        }));
    }
    const double extraction = bench::median(extraction_times);
    const double floor = bench::median(floor_times);
    const double formatting = bench::median(formatting_times);
    const double mb = double(xml_size) / 1e6;
    std::printf("stage file %.1f KB, XML %.1f MB\n", double(stage.bytes.size()) / 1e3, mb);
    bench::report("xml extraction to a file (median of 5)", extraction, mb, "MB/s");
    bench::report("raw write of as many bytes (median of 5)", floor, mb, "MB/s");
    bench::report("xml extraction, output discarded", formatting, mb, "MB/s");
    bench::report_ratio("xml extraction / raw write time", extraction, floor);
}

}  // namespace
