// Entry point: hands the command line to the driver.
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    pellor::Diagnostics diag;
    return pellor::run_tool(args, diag);
}
