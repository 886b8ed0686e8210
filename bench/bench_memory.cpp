// Peak memory of the whole tool, run as a separate process, on stage files
// of 1 MiB and 64 MiB, plain and compressed. The figure should grow no faster
// than the input: the file is held in memory once (twice for a compressed
// input, packed and unpacked) and every output is written through a fixed
// buffer.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "stage_builder.h"

namespace {

namespace fs = std::filesystem;

using pellor::layout::ITEM_GROUP_SIZE;
constexpr std::uint32_t BANANAS_PER_GROUP = 40;
constexpr std::uint32_t KEYS_PER_GROUP = 40;

// Item groups, each with its own bananas and an animation of one channel:
// as many as make a file of about `target` bytes.
std::vector<std::uint8_t> stage_of_size(std::size_t target) {
    const std::size_t per_group = ITEM_GROUP_SIZE + pellor::layout::BANANA_SIZE * BANANAS_PER_GROUP + 48 +
                                  pellor::layout::KEYFRAME_SIZE * KEYS_PER_GROUP;
    const auto groups = static_cast<std::uint32_t>(target / per_group);
    pellor::StageBuilder b(pellor::STAGE_FORMAT_NEW_BE);
    const std::uint32_t first = b.reserve(std::size_t{ITEM_GROUP_SIZE} * groups);
    b.put_list(pellor::layout::header::ITEM_GROUPS, groups, first);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t group = first + g * ITEM_GROUP_SIZE;
        const std::uint32_t bananas = b.size();
        for (std::uint32_t i = 0; i < BANANAS_PER_GROUP; ++i) {
            b.record().vec3(static_cast<float>(i), 1.5f, static_cast<float>(g)).u32(i & 1);
        }
        b.put_list(group + pellor::layout::item_group::BANANAS, BANANAS_PER_GROUP, bananas);
        const std::uint32_t keys = b.size();
        for (std::uint32_t i = 0; i < KEYS_PER_GROUP; ++i) {
            b.record().u32(1).f32(static_cast<float>(i)).f32(static_cast<float>(i) * 0.25f).pad(8);
        }
        const std::uint32_t header = b.record().list(0, 0).list(KEYS_PER_GROUP, keys).pad(32).offset();
        b.put_u32(group + pellor::layout::item_group::ANIMATION, header);
    }
    return b.bytes();
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The peak resident set of a process counts the pages it shared with its
// parent when it was forked, so the tool is never forked from this (large)
// process: a fresh copy of this program, started with the case
// peak_memory_launch, forks it and reports its figure.
long peak_rss_kb(const fs::path& dir, const std::string& name) {
    const std::string command = "cd '" + dir.string() + "' && PELLOR_RSS_INPUT='" + name +
                                "' /proc/" + std::to_string(getpid()) + "/exe peak_memory_launch";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (line[0] != '=') kb = std::strtol(line, nullptr, 10);
    }
    pclose(pipe);
    return kb;
}

}  // namespace

// Runs the tool on $PELLOR_RSS_INPUT in the current folder and prints its
// peak resident set in kilobytes; does nothing without that variable.
PELLOR_BENCH_CASE(peak_memory_launch) {
    const char* input = std::getenv("PELLOR_RSS_INPUT");
    if (input == nullptr) return;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        execl(PELLOR_TOOL_PATH, PELLOR_TOOL_PATH, input, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
    std::printf("%ld\n", usage.ru_maxrss);
}

PELLOR_BENCH_CASE(peak_memory) {
    const fs::path dir = fs::temp_directory_path() / ("pellor-bench-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Every input is written before the first run, and the buffers are gone
    // by then: a forked child's peak counts the pages it shared with this
    // process before it started the tool.
    for (const std::size_t mib : {1u, 64u}) {
        const std::vector<std::uint8_t> stage = stage_of_size(mib << 20);
        write_file(dir / ("stage" + std::to_string(mib) + ".bin"), stage);
        write_file(dir / ("stage" + std::to_string(mib) + ".lz"), pellor::compress_lz(stage));
    }
    for (const std::size_t mib : {1u, 64u}) {
        const std::string plain = "stage" + std::to_string(mib) + ".bin";
        const std::string packed = "stage" + std::to_string(mib) + ".lz";
        for (const std::string& name : {plain, packed}) {
            const long kb = peak_rss_kb(dir, name);
            const std::uintmax_t xml = fs::file_size(dir / (name == plain ? plain + ".xml" : packed + ".raw.xml"));
            std::printf("%-48s %10.1f MiB peak RSS  (input %zu MiB, XML %.0f MiB)\n", name.c_str(),
                        static_cast<double>(kb) / 1024.0, mib, static_cast<double>(xml) / (1 << 20));
        }
    }
    fs::remove_all(dir);
}
