// Runs commands as child processes, in turn, round after round, and prints
// one line per run:
//
//     LABEL WALL_US USER_US SYSTEM_US PEAK_KB EXIT_STATUS
//
// Usage: pellor_bench_launch ROUNDS COMMAND...
// where each COMMAND is: LABEL STDOUT REMOVE COUNT PROGRAM ARG... with COUNT
// the number of words from PROGRAM on. The child's standard output goes to
// the file STDOUT (created or truncated, as the shell's ">" does, inside the
// timed run) and its standard error to /dev/null; the file REMOVE is removed
// before every run and outside its time, so that every run writes its
// output afresh.
//
// This is a program of its own, kept small, because the peak resident set
// that the system reports for a child counts the pages it shared with its
// parent before it started the command: a child of this process starts with
// a few hundred KiB, a child of the benchmark program with all of its
// inputs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_COMMANDS = 8;
constexpr int MAX_WORDS = 32;

struct Command {
    const char* label;
    const char* stdout_path;
    const char* remove_path;
    char* argv[MAX_WORDS + 1];  // null-terminated
};

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

long long now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void run(const Command& command) {
    unlink(command.remove_path);
    const long long start = now_us();
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        const int out = open(command.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0) _exit(126);
        dup2(out, 1);
        dup2(null, 2);
        execv(command.argv[0], command.argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return;
    const long long wall = now_us() - start;
    std::printf("%s %lld %lld %lld %ld %d\n", command.label, wall, microseconds(usage.ru_utime),
                microseconds(usage.ru_stime), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int rounds = std::atoi(argv[1]);
    Command commands[MAX_COMMANDS];
    int count = 0;
    int at = 2;
    while (at + 4 < argc && count < MAX_COMMANDS) {
        Command& c = commands[count++];
        c.label = argv[at];
        c.stdout_path = argv[at + 1];
        c.remove_path = argv[at + 2];
        const int words = std::atoi(argv[at + 3]);
        if (words < 1 || words > MAX_WORDS || at + 4 + words > argc) return 2;
        for (int w = 0; w < words; ++w) c.argv[w] = argv[at + 4 + w];
        c.argv[words] = nullptr;
        at += 4 + words;
    }
    if (count == 0) return 2;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) run(commands[i]);
    }
    return 0;
}
