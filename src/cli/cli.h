// The command-line tool: flags, the options they set, the usage text, where
// outputs go, and the per-path pipeline (unpack, classify, convert; or pack)
// as a library function that the driver, the tests and the fuzz targets
// share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lz/lz.h"
#include "output/output.h"
#include "platform/platform.h"
#include "stage/stage.h"

namespace pellor {

// The outputs of one argument together hold at most this many bytes, or 64
// times the stage's size when that is more.
inline constexpr std::uint64_t DEFAULT_OUTPUT_FLOOR = std::uint64_t{1} << 30;

// How a path is handled. The mode flags change these between paths; each
// is in force for the paths after its flag.
struct ConvertOptions {
    bool use_legacy = false;        // -legacy / -new
    bool export_collision = false;  // -collision / -nocollision
    bool quiet = false;             // -quiet / -noquiet: no progress lines
    bool pack = false;              // -pack / -nopack: compress instead of converting
    bool build = false;             // -build / -nobuild: build stages from XML configs (before -pack)
    bool preview = false;           // -preview / -nopreview: an SVG picture beside the XML config
    // -out DIR: the folder every output goes into, as typed; empty for
    // beside each input (see output_path).
    std::string output_folder;
    // -base FILE: the base of every config built, as typed; empty for the
    // base beside each config (see base_stage_name). Its OBJ is FILE.obj.
    std::string base;
    // Where the folders made for `output_folder` are listed, parents first,
    // so that the driver can remove those that stay empty; null for nowhere.
    std::vector<std::string>* made_folders = nullptr;
    // No flag: tests and the fuzz target lower it, to reach the bound with
    // small files.
    std::uint64_t output_floor = DEFAULT_OUTPUT_FLOOR;
    // The most bytes a compressed file may unpack to; no flag either, tests
    // lower it.
    std::uint64_t unpacked_limit = LZ_MAX_OUTPUT;
};

// Where the output named `name` goes: `name` is an input's path with the
// output's suffix appended ("stages/a.lz" + ".raw"). Without an output
// folder it is `name` itself; with one, the folder joined with the last
// component of `name` ("out/a.lz.raw"). Every output of a path is placed by
// this function.
std::string output_path(const ConvertOptions& options, std::string_view name);

// Exit statuses. The tool was misused when no argument was given, or when
// the command line holds an unknown option, an -o/-out without a folder
// name or a -base without a file name; then nothing was done.
inline constexpr int EXIT_ALL_CONVERTED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_MISUSE = 2;

void print_usage(const Diagnostics& diag);

// Handles one path argument. With `pack` the file is compressed to
// output_path(compressed_name(path)); a name ending in lz, or an XML config,
// fails. Otherwise a name ending in lz (in any case) is unpacked to
// output_path(path + ".raw") first; the stage file is then classified by its
// marker and converted (see convert_stage), its outputs placed by
// output_path. With an output folder, the folder is created first. Every
// output goes through `outputs`. Returns false when the path failed; every
// failure has been reported through `diag` (whose `failed` starts afresh for
// the path, and whose `quiet` follows the options). No output may be the path
// or its ".raw" under another name, and all outputs of the path together hold
// at most max(options.output_floor, 64 x the stage's size) bytes; a lack of
// memory fails the path alone. Nothing is thrown.
bool convert_path(const std::string& path, const ConvertOptions& options, OutputOpener& outputs,
                  Diagnostics& diag);

// The files that convert_path reads for `path` under `options`: the path
// itself, and with `build` the base stage and the OBJ beside it. The driver
// hands them to its RunOutputs before the first path, so that no output of
// the run replaces one of them.
std::vector<std::string> path_inputs(const std::string& path, const ConvertOptions& options);

// The second half of convert_path, for a stage file already in memory: the
// legacy text config for old-format files or with `use_legacy`, else the XML
// config (and with `export_collision` the OBJ, with `preview` the SVG
// picture; a legacy conversion with `preview` says on standard error that it
// has none). False when the marker is
// unknown or an output failed.
bool convert_stage(const StageFile& stage, const ConvertOptions& options, OutputOpener& outputs,
                   Diagnostics& diag);

// Runs the tool over the arguments after the program name, as UTF-8 strings.
// Returns the exit status; 1 also when not every message reached `diag.out`,
// which is then said on `diag.err`.
int run_tool(const std::vector<std::string>& args, OutputOpener& outputs, Diagnostics& diag);

// The LZ container with the tool's messages. The check prints one "ERROR: "
// line naming `path` when the file is shorter than its header claims; the
// decoder then prints the size line and the progress lines, and hands the
// output piece by piece to `watcher` when there is one; one "ERROR: " line
// when the stage would unpack to more than 4294967295 bytes.
bool check_lz_container(std::span<const std::uint8_t> compressed, std::string_view path, Diagnostics& diag);
bool decode_lz_container(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& out,
                         std::string_view path, Diagnostics& diag, LzOutputWatcher* watcher = nullptr,
                         std::uint64_t max_output = LZ_MAX_OUTPUT);

// Unpacks the file at `path` to `raw_path`, printing the progress lines
// "Decompressing <path>", the size, the percentages and "Finished
// Decompressing <path>". True on success, with the unpacked bytes in
// `unpacked` (so the caller need not read the ".raw" back); on failure (file
// not found or not readable, too large, truncated, ".raw" refused, not
// created or not completely written; no partial ".raw" is left behind) the
// reason has been reported through `diag`.
bool decompress_lz(const std::string& path, const std::string& raw_path, OutputOpener& outputs,
                   std::vector<std::uint8_t>& unpacked, Diagnostics& diag);

}  // namespace pellor
