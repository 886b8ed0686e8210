// -build: the bench's large stage built from its XML config, on the stage
// and from the config alone, beside extracting that config and packing the
// stage, timed round after round in the same run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <expat.h>

#include "builder/builder.h"
#include "discard_output.h"
#include "extract_xml/extract_xml.h"
#include "harness.h"
#include "inputs.h"
#include "lz/lz.h"
#include "processes.h"
#include "support/tool_runner.h"

namespace {

using namespace pellor;

// expat's own parse of the config, every handler empty: the floor of any
// reader that streams through it.
void XMLCALL no_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL no_end(void*, const XML_Char*) {}
void XMLCALL no_text(void*, const XML_Char*, int) {}

bool bare_parse(const std::string& xml) {
    const XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, no_start, no_end);
    XML_SetCharacterDataHandler(parser, no_text);
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The peak resident set of the tool building `config` (named `name`) in a
// folder of its own, on `base` when it is not empty; beside the sizes the
// goal weighs it against.
void report_build_peak(const std::string& name, const std::string& config, const std::vector<std::uint8_t>& base,
                       std::size_t built) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pellor-bench-build-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bench::write_file(dir / (name + ".xml"),
                      std::vector<std::uint8_t>(config.begin(), config.end()));
    if (!base.empty()) bench::write_file(dir / name, base);
    const long kb = bench::tool_peak_rss_kb(dir, "-q -b " + name + ".xml", false);
    const double config_mb = double(config.size()) / (1 << 20);
    const double built_mb = double(built) / (1 << 20);
    std::printf("%-48s %10.1f MiB peak RSS  (config %.1f MiB, stage %.2f MiB: %.2fx the config + 3x the stage)\n",
                ("build of " + name + ".xml").c_str(), double(kb) / 1024.0, config_mb, built_mb,
                double(kb) / 1024.0 / (config_mb + 3 * built_mb));
    fs::remove_all(dir);
}

// The XML extraction's stage: 200 item groups, 171.8 MB of XML.
constexpr std::uint32_t GROUPS = 200;

PELLOR_BENCH_CASE(build_vs_extraction_and_packing) {
    const StageFile stage{"stage.bin", bench::item_group_stage(GROUPS)};
    Diagnostics diag;
    diag.out = nullptr;
    MemoryOutputOpener memory;
    extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, memory, diag);
    const std::string xml = std::move(memory.files["stage.bin.xml"]);
    memory.files.clear();
    const std::span<const std::uint8_t> config(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());

    bench::DiscardOpener discard;
    FileOutputOpener files;
    const test::TempDir dir;
    const StageFile on_disk{test::path_text(dir / "stage.bin"), stage.bytes};
    std::vector<double> to_file_times;
    std::vector<double> extract_times;
    std::vector<double> pack_times;
    std::vector<double> on_base_times;
    std::vector<double> alone_times;
    std::vector<double> parse_times;
    std::size_t alone_size = 0;
    for (int round = 0; round < 5; ++round) {
        extract_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, discard, diag);
        }));
        to_file_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(on_disk, STAGE_FORMAT_NEW_BE, nullptr, files, diag);
        }));
        pack_times.push_back(bench::median_seconds(1, [&] {
            const std::vector<std::uint8_t> packed = compress_lz(stage.bytes);
            bench::keep(packed.data());
        }));
        on_base_times.push_back(bench::median_seconds(1, [&] {
            std::vector<std::uint8_t> built;
            if (!build_stage(BuildInputs{config, "stage.bin.xml", &stage.bytes}, built, diag) || built != stage.bytes) {
                std::printf("ERROR: the build on the base is not the base\n");
            }
            const std::vector<std::uint8_t> packed = compress_lz(built);
            bench::keep(packed.data());
        }));
        parse_times.push_back(bench::median_seconds(1, [&] {
            if (!bare_parse(xml)) std::printf("ERROR: the config does not parse\n");
        }));
        alone_times.push_back(bench::median_seconds(1, [&] {
            std::vector<std::uint8_t> built;
            build_stage(BuildInputs{config, "stage.bin.xml", nullptr}, built, diag);
            alone_size = built.size();
            const std::vector<std::uint8_t> packed = compress_lz(built);
            bench::keep(packed.data());
        }));
    }
    const double extract = bench::median(extract_times);
    const double to_file = bench::median(to_file_times);
    const double pack = bench::median(pack_times);
    const double on_base = bench::median(on_base_times);
    const double alone = bench::median(alone_times);
    const double parse = bench::median(parse_times);
    const double mb = double(xml.size()) / 1e6;
    std::printf("stage file %.1f KB, XML %.1f MB, built without the base %.1f MB\n", double(stage.bytes.size()) / 1e3,
                mb, double(alone_size) / 1e6);
    bench::report("xml extraction, output discarded (median of 5)", extract, mb, "MB/s");
    bench::report("xml extraction to a file (median of 5)", to_file, mb, "MB/s");
    bench::report("packing the stage (median of 5)", pack, double(stage.bytes.size()) / 1e6, "MB/s");
    bench::report("expat's parse of the config, empty handlers (median of 5)", parse, mb, "MB/s");
    bench::report("build on the base and pack (median of 5)", on_base, mb, "MB/s");
    bench::report("build without a base and pack (median of 5)", alone, mb, "MB/s");
    bench::report_ratio("build on the base / (extraction + packing)", on_base, extract + pack);
    bench::report_ratio("build without a base / (extraction + packing)", alone, extract + pack);
    bench::report_ratio("build on the base / (extraction to a file + packing)", on_base, to_file + pack);
    bench::report_ratio("build on the base / expat's parse alone", on_base, parse);
    bench::report_ratio("build on the base / (expat's parse + packing)", on_base, parse + pack);
    report_build_peak("stage.bin", xml, stage.bytes, stage.bytes.size());
}

}  // namespace

namespace {

// A config of about 100 MB of bananas in one item group, built from the
// config alone: time per MB, which stays flat as the config grows.
PELLOR_BENCH_CASE(build_bananas) {
    using namespace pellor;
    Diagnostics diag;
    diag.out = nullptr;
    for (const std::size_t megabytes : {std::size_t{25}, std::size_t{100}}) {
        std::string xml = "<pellorStage version=\"1.0.0\" >\n    <itemGroup >\n";
        for (std::size_t i = 0; xml.size() < megabytes << 20; ++i) {
            xml += "        <banana >\n            <position x=\"";
            xml += std::to_string(i % 1000);
            xml += ".250000\" y=\"0.500000\" z=\"-3.000000\"  />\n            <type >SINGLE</type>\n        </banana>\n";
        }
        xml += "    </itemGroup>\n</pellorStage>";
        const std::span<const std::uint8_t> config(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
        std::size_t built_size = 0;
        const double seconds = bench::median_seconds(3, [&] {
            std::vector<std::uint8_t> built;
            build_stage(BuildInputs{config, "bananas.xml", nullptr}, built, diag);
            built_size = built.size();
            bench::keep(built.data());
        });
        const double parse = bench::median_seconds(3, [&] {
            if (!bare_parse(xml)) std::printf("ERROR: the config does not parse\n");
        });
        const std::string label = std::to_string(megabytes) + " MB of bananas";
        bench::report("build of " + label + " (median of 3)", seconds, double(xml.size()) / 1e6, "MB/s");
        bench::report("expat's parse of " + label + ", empty handlers (median of 3)", parse, double(xml.size()) / 1e6,
                      "MB/s");
        bench::report_ratio("build / expat's parse alone, " + label, seconds, parse);
        if (megabytes == 100) report_build_peak("bananas", xml, {}, built_size);
    }
}

}  // namespace
