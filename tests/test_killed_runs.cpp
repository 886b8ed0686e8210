// The tool killed while it writes a large output: the file of that name from
// an earlier run is left exactly as it was, and at most the temporary is
// left beside it, named after the output and the killed process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "hostile_stages.h"
#include "lz_tokens.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// About 200 MB of XML, well within the output bound.
Bytes large_xml_stage() { return hostile::shared_object_lists(64 << 10); }

// A compressed file of a few MB that unpacks to 192 MiB: references that
// repeat the first 18 bytes.
Bytes large_compressed_stage() {
    test::LzTokens tokens;
    tokens.literals(18, 0x5A);
    while (tokens.output_length() < (std::size_t{192} << 20)) tokens.back(18, 18);
    return test::lz_file(tokens.payload());
}

// 24 MiB that the packer cannot shrink.
Bytes large_unpacked_stage() {
    Bytes bytes(std::size_t{24} << 20);
    std::mt19937 random(11);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

struct KillCase {
    const char* name;
    const char* input;
    Bytes (*content)();
    std::vector<std::string> flags;
    const char* output;
    // Written far enough to be in the middle of it (the packer's output
    // takes its name a moment after it starts, so it is caught at once).
    std::uintmax_t caught_after;
};

struct Killed {
    bool caught = false;  // the signal came while the temporary was there
    pid_t pid = 0;
};

// Runs the tool on `args` in `dir` and sends it `signal` as soon as the
// temporary of `output` holds `bytes` bytes.
Killed kill_while_writing(const TempDir& dir, const std::vector<std::string>& args, const std::string& output,
                          std::uintmax_t bytes, int signal_number) {
    Killed killed;
    std::vector<std::string> words{PELLOR_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    killed.pid = fork();
    if (killed.pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        alarm(120);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const std::string prefix = output + ".tmp-";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!killed.caught && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(killed.pid, &status, WNOHANG) == killed.pid) return killed;  // done before it was caught
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir.path(), ignored)) {
            const std::string name = test::path_text(entry.path().filename());
            if (name.starts_with(prefix) && entry.file_size(ignored) >= bytes) {
                killed.caught = kill(killed.pid, signal_number) == 0;
                break;
            }
        }
        if (!killed.caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!killed.caught) kill(killed.pid, SIGKILL);
    int status = 0;
    waitpid(killed.pid, &status, 0);
    return killed;
}

class KilledRun : public ::testing::TestWithParam<std::tuple<KillCase, int>> {};

TEST_P(KilledRun, LeavesTheOldOutputWhole) {
    const auto& [c, signal_number] = GetParam();
    TempDir dir;
    dir.write(c.input, c.content());
    std::vector<std::string> args = c.flags;
    args.push_back(c.input);
    // The packer's output appears and takes its name within a few
    // milliseconds: a run that ends before it is seen is tried again.
    Killed killed;
    for (int attempt = 0; attempt < 5 && !killed.caught; ++attempt) {
        dir.write(c.output, std::string("from an earlier run"));
        killed = kill_while_writing(dir, args, c.output, c.caught_after, signal_number);
    }
    ASSERT_TRUE(killed.caught) << "the tool was never seen writing " << c.output;
    EXPECT_EQ(dir.read(c.output), "from an earlier run");
    const std::string temporary_start = std::string(c.output) + ".tmp-" + std::to_string(killed.pid) + "-";
    for (const std::string& name : dir.entries()) {
        if (name == c.input || name == c.output) continue;
        EXPECT_TRUE(name.starts_with(temporary_start)) << name;
    }
}

// Killed the moment the backup of the file it replaces appears, between the
// two steps that keep it and give the name to the new file: the backup is
// the old file, and the name holds a whole file, the old or the new.
TEST(KilledRun, BetweenTheBackupAndTheNewNameLeavesBothWhole) {
    TempDir fresh;
    fresh.write("big.bin", hostile::shared_object_lists(8 << 10));
    ASSERT_EQ(test::run_tool(fresh, {"-q", "big.bin"}).exit_code, 0);
    const std::string whole = fresh.read("big.bin.xml");
    TempDir dir;
    dir.write("big.bin", hostile::shared_object_lists(8 << 10));
    for (int attempt = 0; attempt < 3; ++attempt) {
        dir.write("big.bin.xml", std::string("from an earlier run"));
        std::error_code ignored;
        fs::remove(dir / "big.bin.xml~", ignored);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            alarm(120);
            execl(PELLOR_TOOL_PATH, PELLOR_TOOL_PATH, "-q", "big.bin", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (fs::exists(dir / "big.bin.xml~", ignored)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
        }
        EXPECT_EQ(dir.read("big.bin.xml~"), "from an earlier run") << "attempt " << attempt;
        const std::string left = dir.read("big.bin.xml");
        EXPECT_TRUE(left == "from an earlier run" || left == whole) << "attempt " << attempt << ", " << left.size();
    }
}

std::string kill_case_name(const ::testing::TestParamInfo<std::tuple<KillCase, int>>& row) {
    return std::string(std::get<0>(row.param).name) + (std::get<1>(row.param) == SIGKILL ? "_kill" : "_term");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, KilledRun,
    ::testing::Combine(
        ::testing::Values(KillCase{"xml", "big.bin", large_xml_stage, {"-q"}, "big.bin.xml", 16 << 20},
                          KillCase{"raw", "big.lz", large_compressed_stage, {"-q"}, "big.lz.raw", 16 << 20},
                          KillCase{"lz", "big.raw", large_unpacked_stage, {"-q", "-pack"}, "big.lz", 0}),
        ::testing::Values(SIGKILL, SIGTERM)),
    kill_case_name);

#endif

}  // namespace
}  // namespace pellor
