// Fuzz target: the whole tool on one file. The input is written to a file in
// a temporary folder of this process and converted by the per-path pipeline,
// so that reading the file, the size bound, the output files and their
// volume bound take part. The first byte chooses how:
//   bits 0-1  flags: 0 none, 1 collision export, 2 legacy mode, 3 both
//   bit 2     the file is named "fuzz.lz" (unpacked first), else "fuzz.bin"
// Every output lands in the folder (animation files too: it is the working
// directory) and is removed after the run; a temporary left there aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "cli/cli.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, made the working directory on first use
// and removed at exit.
fs::path folder_in_use;

void remove_folder() {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(ignored), ignored);
    fs::remove_all(folder_in_use, ignored);
}

const fs::path& work_folder() {
    if (folder_in_use.empty()) {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        for (;;) {
            const fs::path candidate = base / ("pellor-fuzz-tool-" + std::to_string(random()));
            if (fs::create_directory(candidate)) {
                folder_in_use = candidate;
                break;
            }
        }
        fs::current_path(folder_in_use);
        std::atexit(remove_folder);
    }
    return folder_in_use;
}

void empty_folder(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path& folder = work_folder();
    const std::uint8_t mode = data[0];
    const std::string name = (mode & 4) != 0 ? "fuzz.lz" : "fuzz.bin";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) std::abort();
    if (std::fclose(file) != 0) std::abort();

    pellor::ConvertOptions options;
    options.export_collision = (mode & 1) != 0;
    options.use_legacy = (mode & 2) != 0;
    // A bound a small input can reach, so that crossing it is fuzzed too.
    options.output_floor = 1 << 20;

    pellor::Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    pellor::FileOutputOpener outputs;
    pellor::convert_path(name, options, outputs, diag);
    // Every output is complete or gone: no temporary is left behind, however
    // the conversion ended.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) std::abort();
    }
    empty_folder(folder);
    return 0;
}
