// The command-line driver: flags, the usage text and the per-file pipeline.
#pragma once

#include <string>
#include <vector>

#include "input/input.h"

namespace pellor {

// The two mode flags, changed only by flag arguments and in force for the
// paths after them.
struct DriverMode {
    bool use_legacy = false;
    bool export_collision = false;
};

// Exit statuses.
inline constexpr int EXIT_ALL_CONVERTED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_NO_ARGUMENTS = 2;

void print_usage(const Diagnostics& diag);

// Runs the tool over the arguments after the program name, as UTF-8 strings.
// Returns the exit status.
int run_tool(const std::vector<std::string>& args, Diagnostics& diag);

}  // namespace pellor
