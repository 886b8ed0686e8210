// The whole tool, end to end: the real executable started as a process of
// its own on files in a temporary folder, once on the bundled example and
// once on 1000 copies of it in one command line. Beside them, the tool
// started with no argument at all: the cost of starting a process, which is
// the machine's and not the tool's.
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using pellor::test::run_tool;
using pellor::test::TempDir;

constexpr int COPIES = 1000;

// Removes what earlier runs wrote, so that a run starts from the inputs
// alone.
void remove_outputs(const TempDir& dir) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".lz") fs::remove(entry.path());
    }
}

std::size_t count_entries(const TempDir& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++n;
    return n;
}

}  // namespace

PELLOR_BENCH_CASE(tool_end_to_end) {
    using namespace pellor;
    const std::string example = pellor::test::read_file(fs::path(EXAMPLES_DIR) / "sample_stage.lz");
    if (example.empty()) {
        std::printf("ERROR: cannot read %s/sample_stage.lz\n", EXAMPLES_DIR);
        return;
    }
    const std::vector<std::uint8_t> bytes(example.begin(), example.end());

    TempDir one;
    one.write("sample_stage.lz", bytes);
    const double start_up = bench::median_seconds(21, [&] { run_tool(one, {}); });
    const test::ToolRun check = run_tool(one, {"sample_stage.lz"});
    if (check.exit_code != 0 || !one.exists("sample_stage.lz.raw.xml")) {
        std::printf("ERROR: the tool did not convert the example (exit status %d)\n", check.exit_code);
        return;
    }
    const double single = bench::median_seconds(21, [&] { run_tool(one, {"sample_stage.lz"}); });

    TempDir many;
    std::vector<std::string> args;
    for (int i = 0; i < COPIES; ++i) {
        std::string name = "stage_" + std::to_string(10000 + i).substr(1) + ".lz";
        many.write(name, bytes);
        args.push_back(std::move(name));
    }
    // Each input gives a .raw and an .xml beside it.
    const test::ToolRun batch = run_tool(many, args);
    if (batch.exit_code != 0 || count_entries(many) != 3 * COPIES) {
        std::printf("ERROR: the tool did not convert every copy (exit status %d)\n", batch.exit_code);
        return;
    }
    // First in a folder that holds the inputs alone (the outputs of the
    // previous run are removed before the clock starts), then again over the
    // outputs of the run before, which the tool truncates and rewrites.
    std::vector<double> fresh_times;
    for (int run = 0; run < 7; ++run) {
        remove_outputs(many);
        fresh_times.push_back(bench::median_seconds(1, [&] { run_tool(many, args); }));
    }
    const double fresh = bench::median(fresh_times);
    const double rewrite = bench::median_seconds(7, [&] { run_tool(many, args); });

    bench::report("process start-up (no argument)", start_up, 1, "runs/s");
    bench::report("the example, one file", single, 1, "files/s");
    bench::report("1000 copies, one command line, fresh folder", fresh, COPIES, "files/s");
    bench::report("1000 copies, over the previous outputs", rewrite, COPIES, "files/s");
    std::printf("%-48s %10.1f us per file (goal: at least 2000 files/s)\n", "1000 copies, fresh folder",
                (fresh - start_up) / COPIES * 1e6);
    std::fflush(stdout);
}
