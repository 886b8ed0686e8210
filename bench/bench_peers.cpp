// The whole tool beside the everyday commands that move as many bytes:
// unpacking a 32 MiB corpus beside `lz4 -dc` of the same corpus into a file,
// and the XML extraction of stages of 38.7 and 171.8 MB of XML beside `cp`
// of that XML.
// Every command is a process of its own, run in turn with its peer (see
// processes.h). With PELLOR_BENCH_EARLIER_TOOL naming
// another build of the tool (an earlier version, say), that one runs in the
// same rounds too, on copies of the same files, for a before-and-after
// comparison.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "lz/lz.h"
#include "processes.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using pellor::test::shell_quote;
using pellor::test::TempDir;
using namespace pellor::bench;

constexpr std::size_t CORPUS_SIZE = std::size_t{32} << 20;
// 45 item groups give 38.7 MB of XML, 200 give 171.8 MB.
constexpr std::uint32_t XML_GROUPS = 45;
constexpr std::uint32_t XML_LARGE_GROUPS = 200;

// The earlier build's figures and its ratio to the peer, when there is one.
void print_earlier(std::map<std::string, std::vector<Run>>& runs, const std::string& peer, double mb) {
    if (runs["earlier"].empty()) return;
    print_runs("the earlier build, the same way", runs["earlier"], mb);
    print_ratio("earlier build / " + peer, runs["earlier"], runs[peer]);
    print_ratio("this build / earlier build", runs["tool"], runs["earlier"]);
}

}  // namespace

PELLOR_BENCH_CASE(unpack_beside_lz4) {
    const std::string lz4 = find_program("lz4");
    if (lz4.empty()) {
        std::printf("ERROR: lz4 is not installed\n");
        return;
    }
    const TempDir dir;
    {
        const std::vector<std::uint8_t> corpus = pellor::bench::mixed_corpus(CORPUS_SIZE);
        dir.write("corpus", corpus);
        dir.write("corpus.lz", pellor::compress_lz(corpus));
    }
    std::string pack = "cd ";
    pack += shell_quote(dir.path().string());
    pack += " && ";
    pack += shell_quote(lz4);
    pack += " -q -f corpus corpus.lz4";
    if (std::system(pack.c_str()) != 0) {
        std::printf("ERROR: lz4 could not pack the corpus\n");
        return;
    }
    std::vector<Command> commands{
        {"tool", "/dev/null", "corpus.lz.raw", {PELLOR_TOOL_PATH, "corpus.lz"}},
        {"lz4", "unpacked", "unpacked", {lz4, "-dc", "corpus.lz4"}},
    };
    if (const std::string earlier = earlier_tool(); !earlier.empty()) {
        fs::copy_file(dir / "corpus.lz", dir / "earlier.lz");
        commands.push_back({"earlier", "/dev/null", "earlier.lz.raw", {earlier, "earlier.lz"}});
    }
    auto runs = run_in_turn(dir.path(), commands);
    if (!same_bytes(dir / "corpus.lz.raw", dir / "corpus") || !same_bytes(dir / "unpacked", dir / "corpus")) {
        std::printf("ERROR: an unpacked corpus differs from the original\n");
        return;
    }
    const double mb = static_cast<double>(CORPUS_SIZE) / 1e6;
    std::printf("corpus %.1f MB; .lz %.1f MB, .lz4 %.1f MB\n", mb,
                static_cast<double>(fs::file_size(dir / "corpus.lz")) / 1e6,
                static_cast<double>(fs::file_size(dir / "corpus.lz4")) / 1e6);
    print_runs("the tool on corpus.lz", runs["tool"], mb);
    print_runs("lz4 -dc corpus.lz4 > file", runs["lz4"], mb);
    print_ratio("tool / lz4 (goal: at most 1.0x)", runs["tool"], runs["lz4"]);
    std::printf("%-40s %8.1f MiB (goal: at most %.1f MiB)\n", "peak memory of the tool",
                median_of(runs["tool"], &Run::peak), static_cast<double>(CORPUS_SIZE >> 20) + 8.0);
    print_earlier(runs, "lz4", mb);
}

namespace {

// The extraction of a stage of `groups` item groups beside `cp` of its XML.
void xml_beside_cp_of(std::uint32_t groups) {
    const std::string cp = find_program("cp");
    const TempDir dir;
    dir.write("stage.bin", pellor::bench::item_group_stage(groups));
    const pellor::test::ToolRun first = pellor::test::run_tool(dir, {"stage.bin"});
    std::error_code failed;
    fs::copy_file(dir / "stage.bin.xml", dir / "reference.xml", failed);
    if (first.exit_code != 0 || failed) {
        std::printf("ERROR: the tool did not convert the stage (exit status %d)\n", first.exit_code);
        return;
    }
    std::vector<Command> commands{
        {"tool", "/dev/null", "stage.bin.xml", {PELLOR_TOOL_PATH, "stage.bin"}},
        {"cp", "/dev/null", "copy.xml", {cp, "reference.xml", "copy.xml"}},
    };
    if (const std::string earlier = earlier_tool(); !earlier.empty()) {
        fs::copy_file(dir / "stage.bin", dir / "earlier.bin");
        commands.push_back({"earlier", "/dev/null", "earlier.bin.xml", {earlier, "earlier.bin"}});
    }
    auto runs = run_in_turn(dir.path(), commands);
    if (!same_bytes(dir / "stage.bin.xml", dir / "reference.xml")) {
        std::printf("ERROR: the XML differs from run to run\n");
        return;
    }
    if (!runs["earlier"].empty() && !same_bytes(dir / "earlier.bin.xml", dir / "reference.xml")) {
        std::printf("ERROR: the earlier build wrote another XML\n");
    }
    const double mb = static_cast<double>(fs::file_size(dir / "reference.xml")) / 1e6;
    std::printf("stage file %.1f KB, XML %.1f MB\n", static_cast<double>(fs::file_size(dir / "stage.bin")) / 1e3, mb);
    print_runs("the tool on the stage", runs["tool"], mb);
    print_runs("cp of its XML", runs["cp"], mb);
    print_ratio("tool / cp (goal: at most 2.0x)", runs["tool"], runs["cp"]);
    print_earlier(runs, "cp", mb);
    if (!runs["earlier"].empty()) {
        print_processor_per_byte("processor time, this / earlier build", runs["tool"], runs["earlier"], mb * 1e6);
    }
}

}  // namespace

PELLOR_BENCH_CASE(xml_beside_cp) {
    xml_beside_cp_of(XML_GROUPS);
    xml_beside_cp_of(XML_LARGE_GROUPS);
}

// The run over many small files, the tool's everyday case, by this build and
// the earlier one in turn (only when an earlier build is named): 1000 copies
// of the bundled example in one command line, each run in a folder that holds
// the inputs alone. Both are started through the shell, which adds the same
// to each.
PELLOR_BENCH_CASE(many_files_beside_earlier_build) {
    const std::string earlier = earlier_tool();
    if (earlier.empty()) {
        std::printf("(set PELLOR_BENCH_EARLIER_TOOL to compare with another build)\n");
        return;
    }
    const std::string example = pellor::test::read_file(fs::path(EXAMPLES_DIR) / "sample_stage.lz");
    const TempDir dir;
    std::string names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "stage_" + std::to_string(10000 + i).substr(1) + ".lz";
        dir.write(name, example);
        names += ' ';
        names += name;
    }
    const auto remove_outputs = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().extension() != ".lz") fs::remove(entry.path());
        }
    };
    std::map<std::string, std::vector<Run>> runs;
    const std::pair<std::string, std::string> builds[] = {{"tool", PELLOR_TOOL_PATH}, {"earlier", earlier}};
    for (int round = 0, last = rounds(); round < last; ++round) {
        // Each goes first every other round: the run after the removal of
        // 2000 files would otherwise be always the same one.
        for (int turn = 0; turn < 2; ++turn) {
            const auto& [label, program] = builds[(round + turn) % 2];
            // Named again for the lambda below: not every compiler lets a
            // lambda capture a structured binding.
            const std::string& name = label;
            remove_outputs();
            std::string line = "cd ";
            line += shell_quote(dir.path().string());
            line += " && ";
            line += shell_quote(program);
            line += names;
            line += " > /dev/null 2>&1";
            const double seconds = pellor::bench::median_seconds(1, [&] {
                if (std::system(line.c_str()) != 0) std::printf("ERROR: %s failed\n", name.c_str());
            });
            if (round > 0) runs[label].push_back({seconds, 0, 0, 0, 0});
        }
    }
    std::printf("%-40s %8.1f ms  %7.0f files/s\n", "this build, 1000 files",
                median_of(runs["tool"], &Run::wall) * 1e3, 1000 / median_of(runs["tool"], &Run::wall));
    std::printf("%-40s %8.1f ms  %7.0f files/s\n", "the earlier build, 1000 files",
                median_of(runs["earlier"], &Run::wall) * 1e3, 1000 / median_of(runs["earlier"], &Run::wall));
    print_ratio("this build / earlier build", runs["tool"], runs["earlier"]);
}
