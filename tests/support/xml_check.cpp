/*
 * Judges XML by running xmllint through the shell and turning its exit status into a test result.
 * Text is first written to a temporary folder, then checked as a file.
 */
#include "support/xml_check.h"

#include <cstdlib>
#include <fstream>

#include "support/tool_runner.h"

namespace pellor::test {

#ifndef _WIN32
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace
#endif

::testing::AssertionResult xml_file_well_formed(const std::filesystem::path& path) {
#ifdef _WIN32
    // The parser is a Linux program; the Windows build's tests, run under
    // Wine, cannot start it. The native run checks the same documents.
    (void)path;
    return ::testing::AssertionSuccess();
#else
    TempDir scratch;
    const auto messages = scratch / "xmllint.txt";
    // "2>&1" must follow the first redirection, so that both streams end up in the messages file.
    const std::string command = "xmllint --noout " + quoted(path) + " >" + quoted(messages) + " 2>&1";
    const int status = std::system(command.c_str());
    if (status == 0) return ::testing::AssertionSuccess();
    // The status is the raw wait value: on Linux, exit code 1 shows as 256 and the shell's 127 for
    // a missing command as 32512.
    return ::testing::AssertionFailure() << "xmllint rejected " << path << " (status " << status
                                         << "; is libxml2-utils installed?):\n"
                                         << read_file(messages);
#endif
}

::testing::AssertionResult xml_well_formed(const std::string& xml) {
    TempDir scratch;
    const auto path = scratch / "document.xml";
    {
        // The inner scope closes the file, and so flushes it, before xmllint reads it.
        std::ofstream file(path, std::ios::binary);
        file << xml;
    }
    auto result = xml_file_well_formed(path);
    // The scratch folder is gone once this returns, so the failure carries the document itself.
    if (!result) result << "\ndocument:\n" << xml;
    return result;
}

}  // namespace pellor::test
