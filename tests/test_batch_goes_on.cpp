// The batch is never aborted nor blocked by its surroundings: no thread to
// be had, a reader of standard output that has gone, a FIFO with no writer.
// Each run is ended if it hangs, which fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "example_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"
#include "support/sanitizers.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

const std::string WITHIN_A_MINUTE = "timeout -s KILL 60 ";

// A stage that unpacks to several pieces, the later ones written on the
// output's own thread when one can be started.
Bytes large_stage() {
    Bytes stage = examples::sample_stage();
    std::mt19937 random(5);
    for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) stage.push_back(static_cast<std::uint8_t>(random()));
    return stage;
}

TEST(BatchGoesOn, WithoutThreadsTheUnpackingRunsOnTheCallingThread) {
#ifdef PELLOR_UNDER_ASAN
    GTEST_SKIP() << "the leak checker needs a thread of its own at exit";
#endif
    if (geteuid() != 0 || !test::unprivileged_run_possible()) {
        GTEST_SKIP() << "a limit of one process needs a user of its own, which only the superuser can switch to";
    }
    TempDir dir;
    // Written by the unprivileged user.
    fs::permissions(dir.path(), fs::perms::all);
    const Bytes stage = large_stage();
    dir.write("big.lz", compress_lz(stage));
    dir.write("next.bin", examples::sample_stage());
    // One process for the user: the tool itself, and no thread besides.
    const auto run = test::run_tool_launched(dir, {"-q", "big.lz", "next.bin"},
                                             WITHIN_A_MINUTE + "prlimit --nproc=1 " + test::unprivileged_launcher());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Summary: 2 of 2 files converted, 0 failed\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(dir.read("big.lz.raw") == std::string(stage.begin(), stage.end()));
    EXPECT_TRUE(dir.exists("big.lz.raw.xml"));
    EXPECT_TRUE(dir.exists("next.bin.xml"));
}

TEST(BatchGoesOn, ReaderOfStandardOutputThatHasGoneFailsTheRunAtTheEnd) {
    TempDir dir;
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    dir.write("b.lz", compress_lz(examples::sample_stage()));
    const fs::path err_path = dir.path().string() + ".err";
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The reading end is closed before the tool starts: every write to
    // standard output finds no reader (what "| head -1" leaves after its
    // line).
    close(pipe_ends[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, STDERR_FILENO);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        alarm(60);
        execl(PELLOR_TOOL_PATH, PELLOR_TOOL_PATH, "a.lz", "b.lz", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::read_file(err_path),
              "Summary: 2 of 2 files converted, 0 failed\n"
              "Pellor_LZ_Tool: cannot write standard output: " +
                  describe_error(EPIPE) + "\n");
    fs::remove(err_path);
    EXPECT_TRUE(dir.exists("a.lz.raw.xml"));
    EXPECT_TRUE(dir.exists("b.lz.raw.xml"));
}

TEST(BatchGoesOn, FifoInputWithNoWriterReadsAsEmpty) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "f.lz").c_str(), 0666), 0);
    dir.write("next.bin", examples::sample_stage());
    const auto run = test::run_tool_launched(dir, {"-q", "f.lz", "next.bin"}, WITHIN_A_MINUTE);
    EXPECT_EQ(run.out,
              "ERROR: f.lz is truncated: its header gives 4294967295 bytes, the file has 0\n"
              "Failed to decompress f.lz\nSkipping\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.exists("next.bin.xml"));
}

// Each path's lines reach a pipe when that path is done: the second input
// is a FIFO that the test holds open without writing, so the tool waits on it
// while the test reads the first path's lines.
TEST(BatchGoesOn, LinesOfEachPathArriveWhenItIsDone) {
    TempDir dir;
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    const std::string fifo = (dir / "b.lz").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int held = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(held);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        alarm(60);
        execl(PELLOR_TOOL_PATH, PELLOR_TOOL_PATH, "a.lz", "b.lz", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string seen;
    const std::string last_line = "Finished Decompressing a.lz\n";
    while (seen.find(last_line) == std::string::npos) {
        pollfd readable{pipe_ends[0], POLLIN, 0};
        if (poll(&readable, 1, 20000) <= 0) break;
        char chunk[4096];
        const ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
        if (got <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_NE(seen.find(last_line), std::string::npos) << seen;
    EXPECT_EQ(seen.find("b.lz"), std::string::npos) << seen;
    // Now the FIFO ends, empty, and the run with it.
    close(held);
    char rest[4096];
    while (read(pipe_ends[0], rest, sizeof rest) > 0) {
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
}

#endif

}  // namespace
}  // namespace pellor
