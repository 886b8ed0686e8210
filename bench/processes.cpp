/*
 * Times child processes through a separate launcher and turns its text output into medians and
 * ratios. Commands become one quoted shell line, the launcher's figures come back through a pipe,
 * and the print functions reduce the resulting vectors of runs, pairing two sets by index. Peak
 * memory of the tool takes another route: this executable starts itself again with its arguments
 * in environment variables, and the case at the end forks the tool and prints one number for the
 * parent to parse.
 */
#include "processes.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "harness.h"
#include "support/tool_runner.h"

namespace pellor::bench {

namespace fs = std::filesystem;
using test::shell_quote;

int rounds() {
    const char* text = std::getenv("PELLOR_BENCH_ROUNDS");
    const int asked = text != nullptr ? std::atoi(text) : 0;
    // At least two, because run_in_turn drops the first round: one round would leave no runs.
    // Unset or non-numeric text gives 0 and so falls back to ROUNDS.
    return asked >= 2 ? asked : ROUNDS;
}

std::map<std::string, std::vector<Run>> run_in_turn(const fs::path& dir, const std::vector<Command>& commands) {
    // The cd makes relative output and remove paths resolve in `dir`; if it fails, the launcher
    // never starts and the map comes back empty.
    std::string line = "cd ";
    line += shell_quote(dir.string());
    line += " && ";
    line += shell_quote(PELLOR_LAUNCH_PATH);
    line += ' ';
    line += std::to_string(rounds());
    for (const Command& c : commands) {
        // The word count tells the launcher where the next command begins: label cat, both paths
        // out and argv {/bin/cat, in} give cat out out 2 /bin/cat in. The launcher takes at most 8
        // commands of 1 to 32 words each.
        for (const std::string& word : {c.label, c.stdout_path, c.remove_path, std::to_string(c.argv.size())}) {
            line += ' ';
            line += shell_quote(word);
        }
        for (const std::string& word : c.argv) {
            line += ' ';
            line += shell_quote(word);
        }
    }
    std::map<std::string, std::vector<Run>> runs;
    std::map<std::string, int> seen;
    std::FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return runs;
    char label[64];
    long long wall = 0, user = 0, system = 0;
    long peak = 0;
    int status = 0;
    // %63s stops at white space, so a label must be a single word of at most 63 characters.
    while (std::fscanf(pipe, "%63s %lld %lld %lld %ld %d", label, &wall, &user, &system, &peak, &status) == 6) {
        // Counted per label, so 12 rounds leave 11 runs. Commands sharing a label would share the
        // counter and have their runs merged.
        if (seen[label]++ == 0) continue;  // the warm-up round
        runs[label].push_back({static_cast<double>(wall) / 1e6, static_cast<double>(user) / 1e6,
                               static_cast<double>(system) / 1e6, static_cast<double>(peak) / 1024.0, status});
    }
    pclose(pipe);
    return runs;
}

double median_of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(r.*field);
    return values.empty() ? 0.0 : median(values);
}

void print_runs(const std::string& name, const std::vector<Run>& runs, double mb) {
    std::printf("%-40s %8.1f ms (user %5.1f, system %5.1f)  %7.1f MB/s  peak %6.1f MiB  (median of %zu)\n",
                name.c_str(), median_of(runs, &Run::wall) * 1e3, median_of(runs, &Run::user) * 1e3,
                median_of(runs, &Run::system) * 1e3, mb / median_of(runs, &Run::wall), median_of(runs, &Run::peak),
                runs.size());
}

void print_ratio(const std::string& name, const std::vector<Run>& runs, const std::vector<Run>& peer) {
    std::vector<double> ratios;
    // Entry i of both sets belongs to the same round as long as every run printed its line. Walls
    // 2, 4, 9 against 1, 4, 3 give ratios 2, 1, 3 with median 2, while the ratio of the medians is
    // 4/3.
    for (std::size_t i = 0; i < runs.size() && i < peer.size(); ++i) ratios.push_back(runs[i].wall / peer[i].wall);
    std::printf("%-40s %8.2fx (median of the round ratios %.2fx)\n", name.c_str(),
                median_of(runs, &Run::wall) / median_of(peer, &Run::wall), ratios.empty() ? 0.0 : median(ratios));
    std::fflush(stdout);
}

void print_processor_per_byte(const std::string& name, const std::vector<Run>& runs, const std::vector<Run>& peer,
                              double bytes) {
    const auto processor = [](const std::vector<Run>& of) {
        std::vector<double> values;
        // Summed per run before the median: user 1, 2, 3 with system 5, 1, 3 gives sums 6, 3, 6
        // and median 6, not 2 + 3.
        for (const Run& r : of) values.push_back(r.user + r.system);
        return values.empty() ? 0.0 : median(values);
    };
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.size() && i < peer.size(); ++i) {
        ratios.push_back((runs[i].user + runs[i].system) / (peer[i].user + peer[i].system));
    }
    // Seconds over bytes, scaled to nanoseconds: 0.5 s for 1e8 bytes prints 5.000.
    std::printf("%-40s %6.3f ns / %6.3f ns per byte: %.2fx (median of the round ratios %.2fx)\n", name.c_str(),
                processor(runs) / bytes * 1e9, processor(peer) / bytes * 1e9, processor(runs) / processor(peer),
                ratios.empty() ? 0.0 : median(ratios));
    std::fflush(stdout);
}

std::string find_program(const char* name) {
    // The first folder that has it wins. The full path matters because the launcher uses execv,
    // which does not search PATH.
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (fs::exists(path)) return path;
    }
    return "";
}

bool same_bytes(const fs::path& a, const fs::path& b) { return test::read_file(a) == test::read_file(b); }

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The peak resident set of a process counts the pages it shared with its
// parent when it was forked, so the tool is never forked from this (large)
// process: a fresh copy of this program, started with the case
// tool_peak_launch, forks it and reports its figure.
std::string earlier_tool() {
    const char* path = std::getenv("PELLOR_BENCH_EARLIER_TOOL");
    return path != nullptr && fs::exists(path) ? std::string(path) : std::string();
}

long tool_peak_rss_kb(const fs::path& dir, const std::string& args, bool any_exit_status) {
    std::string command = "cd " + shell_quote(dir.string()) + " && PELLOR_PEAK_ARGS=" + shell_quote(args);
    if (any_exit_status) command += " PELLOR_PEAK_ANY_STATUS=1";
    // The pid is written out because /proc/self/exe would name the shell's own binary once the
    // shell runs this line.
    command += " /proc/" + std::to_string(getpid()) + "/exe tool_peak_launch";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // Lines starting with '=' are passed over and the last other line wins; with none, kb
        // stays -1.
        if (line[0] != '=') kb = std::strtol(line, nullptr, 10);
    }
    pclose(pipe);
    return kb;
}

}  // namespace pellor::bench

// Runs the tool with the words of $PELLOR_PEAK_ARGS in the current folder and
// prints its peak resident set in kilobytes; does nothing without that
// variable.
PELLOR_BENCH_CASE(tool_peak_launch) {
    const char* args = std::getenv("PELLOR_PEAK_ARGS");
    if (args == nullptr) return;
    std::vector<std::string> words;
    std::istringstream split(args);
    // Splits at white space only, with no quoting, so an argument cannot contain a space.
    for (std::string word; split >> word;) words.push_back(word);
    std::vector<char*> argv{const_cast<char*>(PELLOR_TOOL_PATH)};
    // These pointers lead into the strings of `words`, which must not change from here until
    // execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Without this flush the child would inherit any buffered text and write it a second time when
    // freopen closes its copy of the stream.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // Standard output is the pipe the parent parses, so the tool's own output must not reach
        // it.
        std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        execv(PELLOR_TOOL_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // A tool ended by a signal prints no figure, even when any exit status is accepted, and the
    // caller gets -1.
    if (wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status)) return;
    if (WEXITSTATUS(status) != 0 && std::getenv("PELLOR_PEAK_ANY_STATUS") == nullptr) return;
    std::printf("%ld\n", usage.ru_maxrss);
}
