#include <array>
#include <string_view>

#include "cli/cli.h"
#include "collision/collision.h"
#include "extract_legacy/extract_legacy.h"
#include "extract_xml/extract_xml.h"
#include "xml/xml.h"

namespace pellor {

namespace {

constexpr std::string_view USAGE_TEXT =
    "Usage: ./Pellor_LZ_Tool [(FLAG | FILE)...]\n"
    "Flags:\n"
    "    -help        Show this help\n"
    "    -h\n"
    "\n"
    "    -legacy      Use the old config extractor for pellorcnv style configs\n"
    "    -l\n"
    "\n"
    "    -new         Use the new config extractor for xml style configs (default)\n"
    "    -n\n"
    "\n"
    "    -collision   Extract collision from the LZ files (only supported in XML configs)\n"
    "    -c\n"
    "\n"
    "    -nocollision Don't extract collision (default)\n"
    "    -nc\n"
    "\n";

enum class FlagEffect { LEGACY_ON, LEGACY_OFF, COLLISION_ON, COLLISION_OFF, USAGE };

struct Flag {
    std::string_view text;
    FlagEffect effect;
};

// Whole, case-sensitive matches only: "-Help" or "-legacy=1" are paths.
constexpr std::array<Flag, 10> FLAGS{{
    {"-legacy", FlagEffect::LEGACY_ON},
    {"-l", FlagEffect::LEGACY_ON},
    {"-new", FlagEffect::LEGACY_OFF},
    {"-n", FlagEffect::LEGACY_OFF},
    {"-collision", FlagEffect::COLLISION_ON},
    {"-c", FlagEffect::COLLISION_ON},
    {"-nocollision", FlagEffect::COLLISION_OFF},
    {"-nc", FlagEffect::COLLISION_OFF},
    {"-h", FlagEffect::USAGE},
    {"-help", FlagEffect::USAGE},
}};

bool apply_flag(std::string_view arg, DriverMode& mode, const Diagnostics& diag) {
    for (const Flag& flag : FLAGS) {
        if (arg != flag.text) continue;
        switch (flag.effect) {
        case FlagEffect::LEGACY_ON: mode.use_legacy = true; break;
        case FlagEffect::LEGACY_OFF: mode.use_legacy = false; break;
        case FlagEffect::COLLISION_ON: mode.export_collision = true; break;
        case FlagEffect::COLLISION_OFF: mode.export_collision = false; break;
        case FlagEffect::USAGE: print_usage(diag); break;
        }
        return true;
    }
    return false;
}

// Runs one path argument through the pipeline: unpack, classify, extract.
// Every failure is reported through `diag`, which marks the path failed.
void convert_path(const std::string& arg, const DriverMode& mode, OutputOpener& outputs,
                  Diagnostics& diag) {
    if (arg.size() < 4) {
        diag.print("Filename too short: " + arg + "\n");
        diag.failed = true;
        return;
    }

    StageFile stage;
    if (arg.ends_with("lz")) {
        diag.print("Decompressing\n");
        if (decompress_lz(arg, stage.bytes, diag) != 0) {
            diag.print("Failed to decompress " + arg + "\nSkipping\n");
            diag.failed = true;
            return;
        }
        stage.path = arg + ".raw";
    } else {
        stage.path = arg;
        int error_code = 0;
        if (!read_whole_file(stage.path, stage.bytes, error_code)) {
            diag.system_error("Failed to check game version", error_code);
            stage.bytes.clear();  // reported like a file with no marker
        }
    }

    const StageFormat format = detect_stage_format(stage.bytes);
    if (format == STAGE_FORMAT_UNKNOWN) {
        diag.print("Unknown Game Marker for '" + stage.path + "'.\nContact Vandrel\n");
        diag.failed = true;
        return;
    }
    if (format == STAGE_FORMAT_OLD || mode.use_legacy) {
        extract_legacy_config(stage, format, outputs, diag);
    } else {
        extract_xml_config(stage, format, mode.export_collision, outputs, diag);
    }
}

}  // namespace

void print_usage(const Diagnostics& diag) { diag.print(USAGE_TEXT); }

int run_tool(const std::vector<std::string>& args, Diagnostics& diag) {
    if (args.empty()) {
        diag.print("Add level paths as command line params\n");
        return EXIT_NO_ARGUMENTS;
    }
    DriverMode mode;
    FileOutputOpener outputs;
    bool any_failed = false;
    for (const std::string& arg : args) {
        if (apply_flag(arg, mode, diag)) continue;
        diag.failed = false;
        convert_path(arg, mode, outputs, diag);
        diag.flush();
        any_failed = any_failed || diag.failed;
    }
    return any_failed ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
}

}  // namespace pellor
