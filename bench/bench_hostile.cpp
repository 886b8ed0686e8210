// Crafted stages whose item groups all point at one shared region, at two
// sizes four times apart: object lists (the output grows with the square of
// the size until the output bound stops it) and collision cell tables (the
// work grew with the square of the size). Time and output size come from the
// per-path pipeline in this process with the output discarded; peak memory
// from the real tool, run as a separate process that writes its outputs in
// the folder (up to the output bound; a link to /dev/null at an output's
// name would be replaced, not written through). The small-to-large ratios should stay near 4 (linear) or
// below: at most about 4.5x for output, 5x for time.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "discard_output.h"
#include "harness.h"
#include "processes.h"
#include "hostile_stages.h"

namespace {

namespace fs = std::filesystem;
using pellor::bench::write_file;

struct Figures {
    double seconds = 0;
    std::size_t output = 0;
    bool failed = false;
    std::string error;  // the first "ERROR: " line
    long peak_kb = -1;
};

Figures measure(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& stage,
                bool collision) {
    write_file(dir / name, stage);
    Figures figures;
    const std::string path = (dir / name).string();
    pellor::ConvertOptions options;
    options.export_collision = collision;
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        pellor::bench::DiscardOpener outputs;
        std::FILE* messages = std::tmpfile();
        pellor::Diagnostics diag{messages, nullptr};
        const auto start = std::chrono::steady_clock::now();
        figures.failed = !pellor::convert_path(path, options, outputs, diag);
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(stop - start).count());
        figures.output = outputs.bytes;
        std::fflush(messages);
        std::rewind(messages);
        char line[512];
        figures.error.clear();
        while (std::fgets(line, sizeof line, messages) != nullptr) {
            if (std::string(line).rfind("ERROR: ", 0) == 0) {
                figures.error = line;
                figures.error.pop_back();
                break;
            }
        }
        std::fclose(messages);
    }
    figures.seconds = pellor::bench::median(times);
    figures.peak_kb = pellor::bench::tool_peak_rss_kb(dir, (collision ? "-collision " : "") + name, true);
    for (const char* suffix : {".xml", ".obj"}) {
        std::error_code ignored;
        fs::remove(dir / (name + suffix), ignored);
    }
    return figures;
}

void report_pair(const char* what, const Figures& small, const Figures& large, std::size_t small_size,
                 std::size_t large_size) {
    const Figures* both[] = {&small, &large};
    const std::size_t sizes[] = {small_size, large_size};
    for (int i = 0; i < 2; ++i) {
        std::printf("%-28s %5zu KiB %10.1f ms %12.1f MB out %8.1f MiB peak RSS  %s\n", what, sizes[i] >> 10,
                    both[i]->seconds * 1e3, static_cast<double>(both[i]->output) / 1e6,
                    static_cast<double>(both[i]->peak_kb) / 1024.0,
                    both[i]->failed ? both[i]->error.c_str() : "converted");
    }
    std::printf("%-28s small to large: time %.2fx, output %.2fx, peak memory %.2fx\n", what,
                large.seconds / small.seconds,
                static_cast<double>(large.output) / static_cast<double>(small.output),
                static_cast<double>(large.peak_kb) / static_cast<double>(small.peak_kb));
    std::fflush(stdout);
}

}  // namespace

// A config of a million empty item groups (12 MB) asks for a stage past the
// bound of one argument's outputs: the time of its refusal in this process,
// and the tool's peak memory refusing it, which should be of the order of
// the config, not of the stage it asks for (1.2 GB).
PELLOR_BENCH_CASE(million_item_groups) {
    const fs::path dir = fs::temp_directory_path() / ("pellor-bench-groups-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string config = "<pellorStage version=\"1.0.0\">\n";
    for (int i = 0; i < 1000000; ++i) config += "<itemGroup/>";
    config += "\n</pellorStage>";
    write_file(dir / "many.xml", std::vector<std::uint8_t>(config.begin(), config.end()));
    pellor::ConvertOptions options;
    options.build = true;
    bool refused = true;
    const double seconds = pellor::bench::median_seconds(3, [&] {
        pellor::bench::DiscardOpener outputs;
        pellor::Diagnostics diag{nullptr, nullptr};
        refused = refused && !pellor::convert_path((dir / "many.xml").string(), options, outputs, diag);
    });
    const long kb = pellor::bench::tool_peak_rss_kb(dir, "-q -b many.xml", true);
    std::printf("%-48s %10.1f ms %8.1f MiB peak RSS  (config %.1f MiB)  %s\n", "refusal of 10^6 empty item groups",
                seconds * 1e3, static_cast<double>(kb) / 1024.0, static_cast<double>(config.size()) / (1 << 20),
                refused ? "refused" : "ERROR: built");
    std::fflush(stdout);
    fs::remove_all(dir);
}

PELLOR_BENCH_CASE(hostile_stages) {
    const fs::path dir = fs::temp_directory_path() / ("pellor-bench-hostile-" + std::to_string(getpid()));
    fs::create_directories(dir);
    constexpr std::size_t LISTS_SMALL = 256 << 10;
    constexpr std::size_t CELLS_SMALL = 512 << 10;
    const Figures lists_small =
        measure(dir, "lists_small.bin", pellor::hostile::shared_object_lists(LISTS_SMALL), false);
    const Figures lists_large =
        measure(dir, "lists_large.bin", pellor::hostile::shared_object_lists(4 * LISTS_SMALL), false);
    report_pair("shared object lists", lists_small, lists_large, LISTS_SMALL, 4 * LISTS_SMALL);
    const Figures cells_small =
        measure(dir, "cells_small.bin", pellor::hostile::shared_cell_tables(CELLS_SMALL), true);
    const Figures cells_large =
        measure(dir, "cells_large.bin", pellor::hostile::shared_cell_tables(4 * CELLS_SMALL), true);
    report_pair("shared cell tables", cells_small, cells_large, CELLS_SMALL, 4 * CELLS_SMALL);
    fs::remove_all(dir);
}
