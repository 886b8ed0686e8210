// A small benchmark harness: each case runs its body several times and
// reports the median, a throughput and, where it has one, the ratio to a
// floor measured in the same run.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pellor::bench {

// Runs `body` `runs` times and returns the median wall time in seconds.
double median_seconds(int runs, const std::function<void()>& body);
// The median of times measured one by one (for cases that interleave runs).
double median(std::vector<double> times);

// Prints one line: name, median time, and `amount / seconds` in `unit`
// (for example MB/s or triangles/s).
void report(const std::string& name, double seconds, double amount, const char* unit);
// Prints the ratio of a measured time to the floor measured beside it.
void report_ratio(const std::string& name, double seconds, double floor_seconds);

struct Case {
    const char* name;
    void (*run)();
};

std::vector<Case>& registry();

struct Registrar {
    Registrar(const char* name, void (*run)()) { registry().push_back({name, run}); }
};

// Keeps the optimiser from dropping a computed value.
void keep(const void* p);

}  // namespace pellor::bench

#define PELLOR_BENCH_CASE(name)                                                   \
    static void name();                                                           \
    static const ::pellor::bench::Registrar name##_registrar(#name, name);        \
    static void name()
