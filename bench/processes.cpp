#include "processes.h"

#include <cstdio>

#include "harness.h"
#include "support/tool_runner.h"

namespace pellor::bench {

namespace fs = std::filesystem;

std::string quoted(const std::string& word) {
    std::string q(1, '\'');
    for (char c : word) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    q += '\'';
    return q;
}

std::map<std::string, std::vector<Run>> run_in_turn(const fs::path& dir, const std::vector<Command>& commands) {
    std::string line = "cd ";
    line += quoted(dir.string());
    line += " && ";
    line += quoted(PELLOR_LAUNCH_PATH);
    line += ' ';
    line += std::to_string(ROUNDS);
    for (const Command& c : commands) {
        for (const std::string& word : {c.label, c.stdout_path, c.remove_path, std::to_string(c.argv.size())}) {
            line += ' ';
            line += quoted(word);
        }
        for (const std::string& word : c.argv) {
            line += ' ';
            line += quoted(word);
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
    while (std::fscanf(pipe, "%63s %lld %lld %lld %ld %d", label, &wall, &user, &system, &peak, &status) == 6) {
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
    for (std::size_t i = 0; i < runs.size() && i < peer.size(); ++i) ratios.push_back(runs[i].wall / peer[i].wall);
    std::printf("%-40s %8.2fx (median of the round ratios %.2fx)\n", name.c_str(),
                median_of(runs, &Run::wall) / median_of(peer, &Run::wall), ratios.empty() ? 0.0 : median(ratios));
    std::fflush(stdout);
}

std::string find_program(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (fs::exists(path)) return path;
    }
    return "";
}

bool same_bytes(const fs::path& a, const fs::path& b) { return test::read_file(a) == test::read_file(b); }

}  // namespace pellor::bench
