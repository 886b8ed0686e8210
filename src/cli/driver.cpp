#include <array>
#include <string_view>

#include "cli/cli.h"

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

bool apply_flag(std::string_view arg, ConvertOptions& options, const Diagnostics& diag) {
    for (const Flag& flag : FLAGS) {
        if (arg != flag.text) continue;
        switch (flag.effect) {
        case FlagEffect::LEGACY_ON: options.use_legacy = true; break;
        case FlagEffect::LEGACY_OFF: options.use_legacy = false; break;
        case FlagEffect::COLLISION_ON: options.export_collision = true; break;
        case FlagEffect::COLLISION_OFF: options.export_collision = false; break;
        case FlagEffect::USAGE: print_usage(diag); break;
        }
        return true;
    }
    return false;
}

}  // namespace

void print_usage(const Diagnostics& diag) { diag.print(USAGE_TEXT); }

int run_tool(const std::vector<std::string>& args, OutputOpener& outputs, Diagnostics& diag) {
    if (args.empty()) {
        diag.print("Add level paths as command line params\n");
        return EXIT_NO_ARGUMENTS;
    }
    ConvertOptions options;
    bool any_failed = false;
    for (const std::string& arg : args) {
        if (apply_flag(arg, options, diag)) continue;
        const bool converted = convert_path(arg, options, outputs, diag);
        diag.flush();
        any_failed = any_failed || !converted;
    }
    return any_failed ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
}

}  // namespace pellor
