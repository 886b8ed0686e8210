// Entry point: hands the command line to the driver.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "input/input.h"

#ifdef _WIN32
// Windows passes the command line in UTF-16; the narrow argv would hold it in
// the local code page, where names with other characters are lost. The driver
// works in UTF-8, and open_file turns names back into UTF-16.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg(argv[i]);
        args.push_back(pellor::utf16_to_utf8(std::u16string(arg.begin(), arg.end())));
    }
    pellor::Diagnostics diag;
    return pellor::run_tool(args, diag);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    pellor::Diagnostics diag;
    return pellor::run_tool(args, diag);
}
#endif
