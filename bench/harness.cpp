/*
 * Holds the list of benchmark cases, times and prints them, and provides main. Static Registrar
 * objects add their cases before main starts; main then runs the matching ones one after another
 * in a single process.
 */
#include "harness.h"

#include <algorithm>
#include <cstring>

namespace pellor::bench {

std::vector<Case>& registry() {
    // Built on the first call, so registrars in other source files can add cases whatever order
    // their static initialisers run in.
    static std::vector<Case> cases;
    return cases;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle times. There must be at least one
    // time, so median_seconds needs runs of 1 or more.
    return times[times.size() / 2];
}

double median_seconds(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(stop - start).count());
    }
    return median(std::move(times));
}

void report(const std::string& name, double seconds, double amount, const char* unit) {
    std::printf("%-48s %10.3f ms  %12.1f %s\n", name.c_str(), seconds * 1e3, amount / seconds, unit);
    std::fflush(stdout);
}

void report_ratio(const std::string& name, double seconds, double floor_seconds) {
    std::printf("%-48s %10.2fx the floor\n", name.c_str(), seconds / floor_seconds);
    std::fflush(stdout);
}

static volatile const void* sink;
void keep(const void* p) { sink = p; }

}  // namespace pellor::bench

// Runs every case, or those whose names contain the first argument.
int main(int argc, char** argv) {
    const char* filter = argc > 1 ? argv[1] : "";
    for (const auto& c : pellor::bench::registry()) {
        if (std::strstr(c.name, filter) == nullptr) continue;
        std::printf("== %s\n", c.name);
        c.run();
    }
    return 0;
}
