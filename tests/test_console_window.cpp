// When the tool waits for Enter before its console window closes: only in a
// window of its own, as Explorer gives it for dropped files, with every
// standard stream on that window.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/platform.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

struct ConsoleCase {
    const char* name;
    ConsoleFacts facts;
    bool waits;
};

class ConsoleWindow : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleWindow, WaitsOnlyInAWindowOfItsOwn) {
    EXPECT_EQ(should_wait_for_enter(GetParam().facts), GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleWindow,
    ::testing::Values(ConsoleCase{"dropped_on_the_executable", {1, true, true, true}, true},
                      ConsoleCase{"started_from_a_console", {2, true, true, true}, false},
                      ConsoleCase{"started_by_a_script_in_a_console", {3, true, true, true}, false},
                      ConsoleCase{"no_console", {0, false, false, false}, false},
                      ConsoleCase{"own_window_input_redirected", {1, false, true, true}, false},
                      ConsoleCase{"own_window_output_redirected", {1, true, false, true}, false},
                      ConsoleCase{"own_window_errors_redirected", {1, true, true, false}, false}),
    test::CaseName());

// The tests start the tool with redirected streams and no window: it ends
// at once, which every end-to-end test relies on.
TEST(ConsoleWindow, TestProcessHasNoWindowOfItsOwn) { EXPECT_FALSE(should_wait_for_enter(console_facts())); }

// With its streams faked: the one line, and standard input read up to the
// end of the first line only.
TEST(ConsoleWindow, WaitPrintsItsLineAndReadsOneLine) {
    test::CapturedDiagnostics captured;
    std::FILE* input = test::temporary_file();
    ASSERT_NE(input, nullptr);
    std::fputs("any words\nthe next line\n", input);
    std::rewind(input);
    wait_for_enter(captured.diag, input);
    EXPECT_EQ(captured.out(), "Press Enter to close this window.\n");
    EXPECT_EQ(std::getc(input), 't');
    std::fclose(input);
}

}  // namespace
}  // namespace pellor
