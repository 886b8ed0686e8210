// -build: the bench's large stage built from its XML config, on the stage
// and from the config alone, beside extracting that config and packing the
// stage, timed round after round in the same run.
#include <cstdio>
#include <string>
#include <utility>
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

// Hands the whole config to expat in a single call, so no reading or copying by this program is
// timed with it. The size is passed as an int, so a config must stay below 2^31 bytes; the ones
// here are roughly 26 to 172 MB.
bool bare_parse(const std::string& xml) {
    const XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, no_start, no_end);
    XML_SetCharacterDataHandler(parser, no_text);
    // XML_TRUE marks this piece as the last one. Without it expat would take a document cut short
    // for one still to be continued, and return OK.
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The build of `config` (named `name`.xml) by the tool, on `base` when it is
// not empty, beside expat's parse of the same config with empty handlers
// and the packing of the stage it builds (`built`), each a whole process,
// run in turn round after round (run the bench under taskset for one
// core). The goals: the build takes at most 1.5x the parse plus the
// packing, and its peak resident set is at most 1.5x the config's size plus
// 3x the built stage's.
void build_beside_parse_and_pack(const std::string& name, const std::string& config,
                                 const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& built) {
    const test::TempDir dir;
    const std::string config_name = name + ".xml";
    dir.write(config_name, config);
    // The command line below names only the config, so the base reaches the tool by its place:
    // same folder, same name without ".xml". For "stage.bin" the pair is stage.bin.xml and
    // stage.bin. With an empty base nothing is written there and the tool builds from the config
    // alone.
    if (!base.empty()) dir.write(name, base);
    dir.write("built.stage", built);
    // The first field of each entry is the label under which its runs are looked up further down,
    // so a label and its lookups must change together. The tool and the parser get names relative
    // to the folder that run_in_turn is given.
    std::vector<bench::Command> commands{
        {"build", "/dev/null", built_stage_name(config_name), {PELLOR_TOOL_PATH, "-q", "-b", config_name}},
        {"parse", "/dev/null", "nothing", {PELLOR_BARE_PARSE_PATH, config_name}},
        {"pack", "/dev/null", "built.stage.lz", {PELLOR_TOOL_PATH, "-q", "-pack", "built.stage"}},
    };
    // The earlier build, when there is one, builds a copy of its own.
    const std::string earlier = bench::earlier_tool();
    if (!earlier.empty()) {
        // Config and base keep the same pairing of names, "earlier.xml" with "earlier". The
        // separate name gives the two builds separate outputs, which the byte comparison after the
        // runs depends on.
        dir.write("earlier.xml", config);
        if (!base.empty()) dir.write("earlier", base);
        commands.push_back({"earlier", "/dev/null", built_stage_name("earlier.xml"), {earlier, "-q", "-b", "earlier.xml"}});
    }
    auto runs = bench::run_in_turn(dir.path(), commands);
    // A ratio between the two builds means something only when both produce the same stage. A
    // difference is printed as an error, and the figures still follow.
    if (!earlier.empty() && !bench::same_bytes(dir / built_stage_name("earlier.xml"), dir / built_stage_name(config_name))) {
        std::printf("ERROR: the earlier build built another stage\n");
    }
    for (const auto& [label, of] : runs) {
        for (const bench::Run& run : of) {
            if (run.status != 0) std::printf("ERROR: %s exited with status %d\n", label.c_str(), run.status);
        }
    }
    // The floor is summed round by round, the i-th parse with the i-th pack, before any median is
    // taken. Only the wall time is added; the other fields of these copies remain those of the
    // parse. With a parse of 0.4 s and a pack of 0.1 s the floor is 0.5 s, and the goal allows the
    // build 0.75 s.
    std::vector<bench::Run> floor = runs["parse"];
    for (std::size_t i = 0; i < floor.size() && i < runs["pack"].size(); ++i) floor[i].wall += runs["pack"][i].wall;
    const double config_mb = double(config.size()) / 1e6;
    bench::print_runs("-build of " + config_name + ", whole process", runs["build"], config_mb);
    bench::print_runs("expat's parse, empty handlers, whole process", runs["parse"], config_mb);
    bench::print_runs("-pack of the built stage, whole process", runs["pack"], double(built.size()) / 1e6);
    bench::print_ratio("build / (parse + pack) (goal: at most 1.5x)", runs["build"], floor);
    const double peak_mib = bench::median_of(runs["build"], &bench::Run::peak);
    // In MiB, to match the peak it divides. A config of 100 MiB and a stage of 10 MiB give 150 +
    // 30 = 180 MiB, so a peak of 90 MiB prints as 0.50x.
    const double goal_mib = (1.5 * double(config.size()) + 3.0 * double(built.size())) / double(1 << 20);
    std::printf("%-40s %8.1f MiB, 1.5x the config (%.1f MiB) + 3x the stage (%.2f MiB) = %.1f MiB: %.2fx (goal: at "
                "most 1.0x)\n",
                "peak memory of the build", peak_mib, double(config.size()) / (1 << 20),
                double(built.size()) / (1 << 20), goal_mib, peak_mib / goal_mib);
    if (!earlier.empty()) {
        bench::print_runs("the earlier build, the same way", runs["earlier"], config_mb);
        bench::print_ratio("earlier build / (parse + pack)", runs["earlier"], floor);
        bench::print_ratio("this build / earlier build", runs["build"], runs["earlier"]);
        std::printf("%-40s %8.1f MiB: %.2fx the goal\n", "peak memory of the earlier build",
                    bench::median_of(runs["earlier"], &bench::Run::peak),
                    bench::median_of(runs["earlier"], &bench::Run::peak) / goal_mib);
    }
    std::fflush(stdout);
}

// The XML extraction's stage: 200 item groups, 171.8 MB of XML.
constexpr std::uint32_t GROUPS = 200;

PELLOR_BENCH_CASE(build_vs_extraction_and_packing) {
    const StageFile stage{"stage.bin", bench::item_group_stage(GROUPS)};
    Diagnostics diag;
    diag.out = nullptr;
    MemoryOutputOpener memory;
    extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, memory, diag);
    // The key is the stage's name with ".xml" added, so it follows the name given to `stage`
    // above. Moving the string out avoids a second copy of the XML.
    const std::string xml = std::move(memory.files["stage.bin.xml"]);
    memory.files.clear();
    // A view into `xml`, not a copy: `xml` must stay alive and unchanged until the last build
    // below.
    const std::span<const std::uint8_t> config(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());

    bench::DiscardOpener discard;
    FileOutputOpener files;
    const test::TempDir dir;
    // The same bytes under a path in the temporary folder. The stage itself is not written there;
    // the name is what places the extracted XML in that folder.
    const StageFile on_disk{test::path_text(dir / "stage.bin"), stage.bytes};
    std::vector<double> to_file_times;
    std::vector<double> extract_times;
    std::vector<double> pack_times;
    std::vector<double> on_base_times;
    std::vector<double> alone_times;
    std::vector<double> parse_times;
    std::size_t alone_size = 0;
    // One timing of each step per round, with the medians taken over the five rounds, so that a
    // slow spell of the machine falls on all the steps and not on one.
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
            // Built on its own base, an unedited config must give back that base byte for byte.
            // The comparison lies inside the timed part, as does the packing that follows.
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
            // Without a base there is no equality to check, so the size is kept and printed beside
            // the base's.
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
    // The XML's size is the amount of work for every rate below except packing, which counts the
    // stage's bytes. The build rates are thus MB of config per second, although their times
    // include packing.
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
    // The build's time still includes packing here, while the parse has none; the next ratio adds
    // packing to both sides.
    bench::report_ratio("build on the base / expat's parse alone", on_base, parse);
    bench::report_ratio("build on the base / (expat's parse + packing)", on_base, parse + pack);
    // The stage serves both as the base and as the expected result, since the build on the base
    // was compared with it above.
    build_beside_parse_and_pack("stage.bin", xml, stage.bytes, stage.bytes);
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
        // The size is checked before each banana, so the text passes the limit by less than one
        // record: 25 << 20 is 26,214,400 bytes.
        for (std::size_t i = 0; xml.size() < megabytes << 20; ++i) {
            xml += "        <banana >\n            <position x=\"";
            // The remainder keeps the number at one to three digits, so records stay about equally
            // long however large the config: banana 1234 gets x="234.250000".
            xml += std::to_string(i % 1000);
            xml += ".250000\" y=\"0.500000\" z=\"-3.000000\"  />\n            <type >SINGLE</type>\n        </banana>\n";
        }
        xml += "    </itemGroup>\n</pellorStage>";
        // Taken only after the last append, because growing the string may move its bytes.
        const std::span<const std::uint8_t> config(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
        // Declared outside the timed lambda because the stage of the last run is packed in the
        // process comparison below; each run clears it first.
        std::vector<std::uint8_t> built;
        const double seconds = bench::median_seconds(3, [&] {
            built.clear();
            build_stage(BuildInputs{config, "bananas.xml", nullptr}, built, diag);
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
        // The empty base makes this a build from the config alone, and only the larger config goes
        // through the whole-process rounds.
        if (megabytes == 100) build_beside_parse_and_pack("bananas", xml, {}, built);
    }
}

}  // namespace
