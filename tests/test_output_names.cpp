// What an output's name may hold before a run, and what the run leaves
// there: a link is replaced by the new file (nothing is written where it
// leads) unless it leads to a file the run converts; a folder, FIFO, socket
// or device is refused without being opened; and no output replaces one the
// run wrote for another input. Each case with its exact lines and the files
// on disk afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "example_stages.h"
#include "hostile_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

// What opening a folder to write it says: EISDIR, and on Windows the system's
// ERROR_ACCESS_DENIED.
#ifdef _WIN32
constexpr int FOLDER_REFUSAL = 5;
#else
constexpr int FOLDER_REFUSAL = EISDIR;
#endif

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// These lines follow the ERROR line when unpacking is given up. Cases that fail at the XML of an
// uncompressed input expect the ERROR line alone.
std::string skipped(const std::string& path) { return "Failed to decompress " + path + "\nSkipping\n"; }

// symlink_status does not follow links, so a link to a regular file does not count. That lets the
// checks tell a replaced link from one that was written through.
bool is_regular_file(const TempDir& dir, const std::string& name) {
    return fs::is_regular_file(fs::symlink_status(dir / name));
}

// One row: setup prepares the names before the tool runs with args, then out and exit_code are
// compared, then check looks at the disk. With "-q" an empty out means that the run said nothing
// at all.
struct NameCase {
    const char* name;
    // Makes the files of the case; false when this system cannot.
    std::function<bool(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::function<void(const TempDir&)> check;
};

class OutputName : public ::testing::TestWithParam<NameCase> {};

// Every case starts with the same four inputs, two compressed and two plain, so a row's setup adds
// only the name under test. The setup must come after these writes, since hard links need their
// target to exist.
TEST_P(OutputName, LeavesExactlyWhatItShould) {
    const NameCase& c = GetParam();
    TempDir dir;
    dir.write("a.lz", compress_lz(examples::sample_stage()));
    dir.write("b.lz", compress_lz(examples::sample_stage()));
    dir.write("s.bin", examples::sample_stage());
    dir.write("next.bin", examples::sample_stage());
    if (!c.setup(dir)) GTEST_SKIP() << "cannot make the names of this case here";
#ifdef _WIN32
    const auto run = test::run_tool(dir, c.args);
#else
    // Nothing may block: a run that hangs is ended, and fails the case.
    const auto run = test::run_tool_launched(dir, c.args, "timeout -s KILL 60 ");
#endif
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    c.check(dir);
    // No temporary file may remain, whether the run succeeded or failed. The entries are those of
    // the top folder, so what lies inside "out" is not looked at here.
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// The error_code form reports failure without throwing, so a system that forbids links skips the
// case. The target is stored as given and is resolved from the link's own folder: "b.lz" behind
// dir/a.lz.raw leads to dir/b.lz.
bool symlink_made(const std::string& target, const fs::path& link) {
    std::error_code failed;
    fs::create_symlink(target, link, failed);
    return !failed;
}

// Unlike a symlink's text, this target is looked up at once from the current folder, so callers
// pass a full path to an existing file. Afterwards both names stand for the same file and neither
// is marked as a link.
bool hard_link_made(const fs::path& target, const fs::path& link) {
    std::error_code failed;
    fs::create_hard_link(target, link, failed);
    return !failed;
}

// The unpacked stage and its XML, written for the input named.
void converted(const TempDir& dir, const std::string& input) {
    EXPECT_TRUE(is_regular_file(dir, input + ".raw")) << input;
    EXPECT_EQ(dir.read(input + ".raw"), text(examples::sample_stage())) << input;
    EXPECT_TRUE(is_regular_file(dir, input + ".raw.xml")) << input;
}

// Had a.lz been unpacked through the link, b.lz would hold raw stage bytes. The comparison packs
// the sample again and so relies on compress_lz giving the same bytes each time.
void b_kept_and_converted(const TempDir& dir) {
    EXPECT_EQ(dir.read("b.lz"), text(compress_lz(examples::sample_stage())));
    converted(dir, "b.lz");
}

// Only a.lz is given up: the run goes on to convert b.lz, yet exits with 1. This string must stay
// above the instantiation that uses it, since objects in one source file are initialised in order
// of definition.
const std::string REFUSED_AS_INPUT =
    "ERROR: Cannot create a.lz.raw: it is an input of this run\n" + skipped("a.lz");

// Collects the rows that every system can try, then adds the POSIX ones. The same_input_twice row
// marks the limit of the "Not replacing" rule: writing an output again for the same input is no
// conflict and gives no error.
std::vector<NameCase> links_and_names() {
    std::vector<NameCase> cases = {
        {"symlink_to_a_later_arguments_input",
         [](const TempDir& dir) { return symlink_made("b.lz", dir / "a.lz.raw"); }, {"-q", "a.lz", "b.lz"},
         REFUSED_AS_INPUT, 1,
         [](const TempDir& dir) {
             // A refusal leaves the name as it was found: the link is neither removed nor
             // replaced.
             EXPECT_TRUE(fs::is_symlink(dir / "a.lz.raw"));
             b_kept_and_converted(dir);
         }},
        {"hard_link_to_a_later_arguments_input",
         [](const TempDir& dir) { return hard_link_made(dir / "b.lz", dir / "a.lz.raw"); }, {"-q", "a.lz", "b.lz"},
         REFUSED_AS_INPUT, 1, b_kept_and_converted},
        {"symlink_to_a_file_in_another_folder",
         [](const TempDir& dir) {
             // The target has the name of a compressed file but is no argument of this run, so the
             // link is replaced. What decides is whether the run converts the file, not what it is
             // called.
             fs::create_directory(dir / "sub");
             dir.write("sub/victim.lz", std::string("not to be touched"));
             return symlink_made("sub/victim.lz", dir / "a.lz.raw");
         },
         {"-q", "a.lz"}, "", 0,
         [](const TempDir& dir) {
             // Both halves are needed: the victim's bytes show that nothing went through the link,
             // and converted() shows that the name now holds a regular file of its own.
             EXPECT_EQ(dir.read("sub/victim.lz"), "not to be touched");
             converted(dir, "a.lz");
         }},
        {"hard_link_to_a_file_in_another_folder",
         [](const TempDir& dir) {
             // Emptying and rewriting the existing file would change the victim as well, because
             // both names share one file. The output has to be a new file that takes over the
             // name.
             fs::create_directory(dir / "sub");
             dir.write("sub/victim.lz", std::string("not to be touched"));
             return hard_link_made(dir / "sub/victim.lz", dir / "a.lz.raw");
         },
         {"-q", "a.lz"}, "", 0,
         [](const TempDir& dir) {
             EXPECT_EQ(dir.read("sub/victim.lz"), "not to be touched");
             converted(dir, "a.lz");
         }},
        {"folder", [](const TempDir& dir) { return fs::create_directory(dir / "s.bin.xml"); },
         {"-q", "s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml: " + describe_error(FOLDER_REFUSAL) + "\n", 1,
         [](const TempDir& dir) {
             // The folder stays, and next.bin is converted although the input before it failed.
             EXPECT_TRUE(fs::is_directory(dir / "s.bin.xml"));
             EXPECT_TRUE(dir.exists("next.bin.xml"));
         }},
        {"same_file_of_two_folders_into_one_output_folder",
         [](const TempDir& dir) {
             fs::create_directory(dir / "d1");
             fs::create_directory(dir / "d2");
             // The two inputs hold different stages, so the bytes left in "out" tell which one was
             // written. No setup step creates "out"; the run does.
             dir.write("d1/s.lz", compress_lz(examples::sample_stage()));
             dir.write("d2/s.lz", compress_lz(examples::old_stage()));
             return true;
         },
         {"-q", "-o", "out", "d1/s.lz", "d2/s.lz"},
         "ERROR: Not replacing out/s.lz.raw, written for d1/s.lz earlier in this run\n" + skipped("d2/s.lz"), 1,
         [](const TempDir& dir) {
             EXPECT_EQ(dir.read("out/s.lz.raw"), text(examples::sample_stage()));
             EXPECT_TRUE(dir.exists("out/s.lz.raw.xml"));
             // An old stage converts to a ".txt". Its absence shows that d2/s.lz was stopped at
             // the refused ".raw" and never reached conversion.
             EXPECT_FALSE(dir.exists("out/s.lz.raw.txt"));
         }},
        {"animation_files_of_two_old_stages",
         [](const TempDir& dir) {
             // The texts named after the inputs do not clash, but the three animation files have
             // fixed names. Each of them gets its own error line, so the first refusal does not
             // end the work on old2.bin.
             dir.write("old1.bin", examples::old_stage());
             dir.write("old2.bin", examples::old_stage());
             return true;
         },
         {"-q", "old1.bin", "old2.bin"},
         "ERROR: Not replacing windmillanim.txt, written for old1.bin earlier in this run\n"
         "ERROR: Not replacing liftanim.txt, written for old1.bin earlier in this run\n"
         "ERROR: Not replacing dooranim.txt, written for old1.bin earlier in this run\n",
         1,
         [](const TempDir& dir) {
             for (const char* name : {"old1.bin.txt", "windmillanim.txt", "liftanim.txt", "dooranim.txt"}) {
                 EXPECT_TRUE(dir.exists(name)) << name;
             }
         }},
        {"same_input_twice", [](const TempDir&) { return true; }, {"-q", "a.lz", "a.lz"}, "", 0,
         [](const TempDir& dir) { converted(dir, "a.lz"); }},
    };
#ifndef _WIN32
    // Kept as a separate list because the calls that make these files do not exist on Windows. The
    // first row is a link to a device, which is replaced like other links; the last row is a
    // device itself, which is refused.
    const std::vector<NameCase> posix_only = {
        {"symlink_to_a_device", [](const TempDir& dir) { return symlink_made("/dev/null", dir / "s.bin.xml"); },
         {"-q", "s.bin"}, "", 0, [](const TempDir& dir) { EXPECT_TRUE(is_regular_file(dir, "s.bin.xml")); }},
        {"fifo", [](const TempDir& dir) { return mkfifo((dir / "s.bin.xml").c_str(), 0666) == 0; },
         {"-q", "s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml: it is not a regular file\n", 1,
         [](const TempDir& dir) {
             // Opening a FIFO for writing normally blocks until a reader comes, and none does
             // here. A tool that opened it would hang until the time limit ended the run.
             EXPECT_TRUE(fs::is_fifo(dir / "s.bin.xml"));
             EXPECT_TRUE(dir.exists("next.bin.xml"));
         }},
        {"socket",
         [](const TempDir& dir) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (dir / "s.bin.xml").string();
             // The path must be shorter than sun_path so that a zero byte remains after it. A long
             // temporary folder therefore skips the case.
             if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
             // copy() adds no terminator; the zero-initialised address provides it.
             path.copy(address.sun_path, path.size());
             // bind creates the socket's name in the folder, and closing the descriptor does not
             // remove it, so the tool finds a socket that nobody is listening on.
             const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         },
         {"-q", "s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml: it is not a regular file\n", 1,
         [](const TempDir& dir) {
             EXPECT_TRUE(fs::is_socket(dir / "s.bin.xml"));
             EXPECT_TRUE(dir.exists("next.bin.xml"));
         }},
        {"device",
         // The null device's numbers; only the superuser may make one.
         [](const TempDir& dir) { return mknod((dir / "s.bin.xml").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         {"-q", "s.bin", "next.bin"}, "ERROR: Cannot create s.bin.xml: it is not a regular file\n", 1,
         [](const TempDir& dir) {
             EXPECT_TRUE(fs::is_character_file(dir / "s.bin.xml"));
             EXPECT_TRUE(dir.exists("next.bin.xml"));
         }},
    };
    cases.insert(cases.end(), posix_only.begin(), posix_only.end());
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Links, OutputName, ::testing::ValuesIn(links_and_names()), test::CaseName());

// An output whose name is a link to a file elsewhere, and that crosses the
// output bound: the link stays as it was, and so does the file it leads to.
TEST(OutputName, LinkToAFileElsewhereStaysWhenTheOutputFails) {
    TempDir dir;
    dir.write("lists.bin", hostile::shared_object_lists(16 << 10));
    fs::create_directory(dir / "other");
    dir.write("other/victim.txt", std::string("not to be touched"));
    if (!symlink_made("other/victim.txt", dir / "lists.bin.xml")) GTEST_SKIP() << "no links here";
    // The conversion runs inside the test process, whose current folder is not the temporary one,
    // so the path has to be complete.
    const std::string base = test::path_text(dir.path()) + "/";
    test::CapturedDiagnostics captured;
    FileOutputOpener outputs;
    ConvertOptions options;
    options.output_floor = 1;
    EXPECT_FALSE(convert_path(base + "lists.bin", options, outputs, captured.diag));
    const auto errors = test::error_lines(captured.out());
    // Must stop the test when it fails, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u) << captured.out();
    EXPECT_NE(errors[0].find("lists.bin.xml: the outputs of "), std::string::npos) << errors[0];
    EXPECT_TRUE(fs::is_symlink(dir / "lists.bin.xml"));
    EXPECT_EQ(dir.read("other/victim.txt"), "not to be touched");
    // The exact list also rules out a leftover temporary file beside the link.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"lists.bin", "lists.bin.xml", "other"}));
}

#ifndef _WIN32
// Two runs at once that write the same output name from two different
// stages: whichever takes the name last, the file is one of the two whole.
TEST(OutputName, TwoRunsAtOnceLeaveOneWholeOutput) {
    TempDir dir;
    fs::create_directory(dir / "d1");
    fs::create_directory(dir / "d2");
    dir.write("d1/s.bin", hostile::shared_object_lists(16 << 10));
    dir.write("d2/s.bin", examples::sample_stage());
    // Each stage is first converted alone in its own folder, which gives the two complete texts
    // that the shared output may equal.
    TempDir single[2];
    single[0].write("s.bin", hostile::shared_object_lists(16 << 10));
    single[1].write("s.bin", examples::sample_stage());
    // The comma operator finishes the tool run before the file is read, and its exit result is
    // dropped.
    const std::string whole[2] = {(test::run_tool(single[0], {"-q", "s.bin"}), single[0].read("s.bin.xml")),
                                  (test::run_tool(single[1], {"-q", "s.bin"}), single[1].read("s.bin.xml"))};
    // From the second round on, the output of the round before already exists, so replacing a file
    // is raced as well as creating one.
    for (int round = 0; round < 3; ++round) {
        pid_t runs[2];
        for (int i = 0; i < 2; ++i) {
            // Both children are started before either is waited for; waiting inside this loop
            // would run them one after the other.
            runs[i] = fork();
            if (runs[i] == 0) {
                const int quiet = open("/dev/null", O_WRONLY);
                dup2(quiet, STDOUT_FILENO);
                // The inputs and "out" are relative, so each child must first enter the shared
                // folder.
                if (chdir(dir.path().c_str()) != 0) _exit(126);
                const std::string input = i == 0 ? "d1/s.bin" : "d2/s.bin";
                // A pending alarm survives exec, so a tool that hangs is killed by the signal
                // after 60 seconds.
                alarm(60);
                execl(PELLOR_TOOL_PATH, PELLOR_TOOL_PATH, "-q", "-o", "out", input.c_str(), static_cast<char*>(nullptr));
                // Reached only when exec fails. _exit ends the child without running the exit
                // handlers or flushing the buffers it copied from the test process, and the code
                // 127 fails the check below.
                _exit(127);
            }
        }
        for (const pid_t run : runs) {
            int status = 0;
            waitpid(run, &status, 0);
            // A child ended by a signal, such as the alarm, has not exited normally and fails here
            // too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // Read only after both children have ended, so no writer can still change the file. A
        // mixture of the two outputs, or a cut one, would equal neither text.
        const std::string left = dir.read("out/s.bin.xml");
        EXPECT_TRUE(left == whole[0] || left == whole[1]) << "round " << round << ", " << left.size() << " bytes";
    }
}
#endif

}  // namespace
}  // namespace pellor
