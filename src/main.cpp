// Entry point: hands the command line to the driver. Windows starts the
// program at wmain, with the command line in UTF-16; every other system at
// main. Each system calls only its own, and both end in the same call. A
// console window that the tool has to itself (files dropped on it in
// Explorer) stays open until Enter is pressed, so that its lines can be read.
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

int run(const std::vector<std::string>& args) {
    // A reader of standard output that goes away (| head -1), or a file-size
    // limit, makes the writes fail, which the driver reports, instead of
    // ending the run.
    pellor::ignore_write_signals();
    pellor::Diagnostics diag;
    pellor::FileOutputOpener outputs;
    const int status = pellor::run_tool(args, outputs, diag);
    if (pellor::should_wait_for_enter(pellor::console_facts())) pellor::wait_for_enter(diag);
    return status;
}

}  // namespace

int main(int argc, char** argv) { return run(pellor::utf8_arguments(argc, argv)); }

int wmain(int argc, wchar_t** argv) { return run(pellor::utf8_arguments(argc, argv)); }
