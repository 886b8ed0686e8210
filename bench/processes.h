// Whole processes timed side by side: the tool and the everyday commands
// that move as many bytes, each started by pellor_bench_launch in turn with
// its peers, round after round, so that a busy machine weighs on all alike.
// The figures are medians over the rounds; ratios are taken between figures
// of the same run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pellor::bench {

struct Run {
    double wall = 0;    // seconds
    double user = 0;    // seconds
    double system = 0;  // seconds
    double peak = 0;    // MiB
    int status = 0;
};

struct Command {
    std::string label;
    std::string stdout_path;  // the command's standard output goes here
    std::string remove_path;  // removed before every run, outside its time
    std::vector<std::string> argv;
};

// One round to warm the page cache, then the measured ones.
inline constexpr int ROUNDS = 12;
// ROUNDS, or the number in PELLOR_BENCH_ROUNDS (at least 2), for steadier
// medians on a busy machine.
int rounds();

// Runs the commands in turn for rounds() rounds in `dir`; the runs of each
// label, warm-up round left out.
std::map<std::string, std::vector<Run>> run_in_turn(const std::filesystem::path& dir,
                                                    const std::vector<Command>& commands);

double median_of(const std::vector<Run>& runs, double Run::*field);
// One line: median wall, user and system time, `mb` per second of wall
// time, and the peak resident set.
void print_runs(const std::string& name, const std::vector<Run>& runs, double mb);
// The ratio of the medians, and the median of the ratios round by round.
void print_ratio(const std::string& name, const std::vector<Run>& runs, const std::vector<Run>& peer);
// One line: the median processor time (user + system) per byte of `bytes`
// of each set of runs, and their ratio with the median of the round ratios.
void print_processor_per_byte(const std::string& name, const std::vector<Run>& runs, const std::vector<Run>& peer,
                              double bytes);

// The earlier build of the tool to compare with (PELLOR_BENCH_EARLIER_TOOL),
// or an empty string.
std::string earlier_tool();

// The program's path in the usual folders, or an empty string.
std::string find_program(const char* name);
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The peak resident set in KiB of the tool run in `dir` with `args` (words
// split at spaces), or -1; a run that exits with a status other than 0 gives
// -1 too unless `any_exit_status`.
long tool_peak_rss_kb(const std::filesystem::path& dir, const std::string& args, bool any_exit_status);

}  // namespace pellor::bench
