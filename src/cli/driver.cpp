// The command line: flags, folder arguments, and the notices about the run.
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
    "\n"
    "    -quiet       Don't print progress lines\n"
    "    -q\n"
    "\n"
    "    -noquiet     Print progress lines (default)\n"
    "    -nq\n"
    "\n"
    "    -pack        Compress the files to .lz instead of converting them\n"
    "    -p\n"
    "\n"
    "    -nopack      Convert the files (default)\n"
    "    -np\n"
    "\n"
    "    -build       Build stages from XML configs (see README)\n"
    "    -b\n"
    "\n"
    "    -nobuild     Convert the files (default)\n"
    "    -nb\n"
    "\n"
    "    -base FILE   Build the configs after it on FILE (see README)\n"
    "\n"
    "    -preview     Also write an SVG picture of each stage (only with XML configs)\n"
    "\n"
    "    -nopreview   Don't write the picture (default)\n"
    "\n"
    "    -out DIR     Write the outputs into DIR (\"\" for beside each file)\n"
    "    -o DIR\n"
    "\n"
    "    -version     Show the version\n"
    "    --version\n"
    "\n"
    "    --help       Show this help\n"
    "\n"
    "A folder stands for the files in it whose names end in lz (.raw with -pack, .xml with -build).\n";

// The version is the project's, handed over by the build.
constexpr std::string_view VERSION_LINE = "Pellor_LZ_Tool " PELLOR_VERSION "\n";

enum class FlagEffect {
    LEGACY_ON,
    LEGACY_OFF,
    COLLISION_ON,
    COLLISION_OFF,
    QUIET_ON,
    QUIET_OFF,
    PACK_ON,
    PACK_OFF,
    BUILD_ON,
    BUILD_OFF,
    PREVIEW_ON,
    PREVIEW_OFF,
    OUTPUT_FOLDER,  // takes the next argument
    BASE,           // takes the next argument
    USAGE,
    VERSION,
};

struct Flag {
    std::string_view text;
    FlagEffect effect;
};

// Whole, case-sensitive matches only: "-Help" or "-legacy=1" are not flags.
constexpr Flag FLAGS[] = {
    {"-legacy", FlagEffect::LEGACY_ON},
    {"-l", FlagEffect::LEGACY_ON},
    {"-new", FlagEffect::LEGACY_OFF},
    {"-n", FlagEffect::LEGACY_OFF},
    {"-collision", FlagEffect::COLLISION_ON},
    {"-c", FlagEffect::COLLISION_ON},
    {"-nocollision", FlagEffect::COLLISION_OFF},
    {"-nc", FlagEffect::COLLISION_OFF},
    {"-quiet", FlagEffect::QUIET_ON},
    {"-q", FlagEffect::QUIET_ON},
    {"-noquiet", FlagEffect::QUIET_OFF},
    {"-nq", FlagEffect::QUIET_OFF},
    {"-pack", FlagEffect::PACK_ON},
    {"-p", FlagEffect::PACK_ON},
    {"-nopack", FlagEffect::PACK_OFF},
    {"-np", FlagEffect::PACK_OFF},
    {"-build", FlagEffect::BUILD_ON},
    {"-b", FlagEffect::BUILD_ON},
    {"-nobuild", FlagEffect::BUILD_OFF},
    {"-nb", FlagEffect::BUILD_OFF},
    {"-preview", FlagEffect::PREVIEW_ON},
    {"-nopreview", FlagEffect::PREVIEW_OFF},
    {"-base", FlagEffect::BASE},
    {"-out", FlagEffect::OUTPUT_FOLDER},
    {"-o", FlagEffect::OUTPUT_FOLDER},
    {"-h", FlagEffect::USAGE},
    {"-help", FlagEffect::USAGE},
    {"--help", FlagEffect::USAGE},
    {"-version", FlagEffect::VERSION},
    {"--version", FlagEffect::VERSION},
};

const Flag* find_flag(std::string_view arg) {
    for (const Flag& flag : FLAGS) {
        if (arg == flag.text) return &flag;
    }
    return nullptr;
}

// Sets an option; false for the flags that only print.
bool apply_mode_flag(FlagEffect effect, ConvertOptions& options) {
    switch (effect) {
    case FlagEffect::LEGACY_ON: options.use_legacy = true; return true;
    case FlagEffect::LEGACY_OFF: options.use_legacy = false; return true;
    case FlagEffect::COLLISION_ON: options.export_collision = true; return true;
    case FlagEffect::COLLISION_OFF: options.export_collision = false; return true;
    case FlagEffect::QUIET_ON: options.quiet = true; return true;
    case FlagEffect::QUIET_OFF: options.quiet = false; return true;
    case FlagEffect::PACK_ON: options.pack = true; return true;
    case FlagEffect::PACK_OFF: options.pack = false; return true;
    case FlagEffect::BUILD_ON: options.build = true; return true;
    case FlagEffect::BUILD_OFF: options.build = false; return true;
    case FlagEffect::PREVIEW_ON: options.preview = true; return true;
    case FlagEffect::PREVIEW_OFF: options.preview = false; return true;
    case FlagEffect::OUTPUT_FOLDER:
    case FlagEffect::BASE:
    case FlagEffect::USAGE:
    case FlagEffect::VERSION: return false;
    }
    return false;
}

// Whether a folder entry is one of the files a folder argument stands for.
bool is_stage_file_name(std::string_view name, const ConvertOptions& options) {
    if (options.build) return name.ends_with(".xml");
    return options.pack ? name.ends_with(".raw") : ends_in_lz(name);
}

// Whether the flag takes the next argument as its value.
bool takes_value(FlagEffect effect) { return effect == FlagEffect::OUTPUT_FOLDER || effect == FlagEffect::BASE; }

// Sets the option of a flag that takes a value.
void apply_value_flag(FlagEffect effect, const std::string& value, ConvertOptions& options) {
    if (effect == FlagEffect::BASE) {
        options.base = value;
    } else {
        options.output_folder = value;
    }
}

// Checks the whole command line before anything is done, so that a
// mistyped flag cannot run the batch with the wrong settings: prints one
// error line for each argument that starts with "-" and is neither a flag
// nor an existing file or folder, and for an -o/-out with no folder name or
// a -base with no file name after it. True when there was none.
bool check_command_line(const std::vector<std::string>& args, Diagnostics& diag) {
    bool good = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const Flag* flag = find_flag(arg)) {
            if (!takes_value(flag->effect)) continue;
            if (i + 1 == args.size()) {
                diag.error(arg + (flag->effect == FlagEffect::BASE ? " needs a file name" : " needs a folder name"));
                good = false;
            }
            ++i;  // the value, whatever it looks like
        } else if (arg.starts_with('-') && path_kind(arg) == PathKind::MISSING) {
            diag.error("Unknown option " + arg + " (-help lists the flags)");
            good = false;
        }
    }
    return good;
}

// The walk over the arguments: the options in force, and what the summary
// and the notices at the end need.
class Run {
public:
    Run(OutputOpener& outputs, Diagnostics& diag) : outputs_(outputs, diag), diag_(diag) {
        options_.made_folders = &made_folders_;
    }

    int walk(const std::vector<std::string>& args) {
        note_inputs(args);
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (const Flag* flag = find_flag(arg)) {
                if (takes_value(flag->effect)) {
                    // The check has made sure that a value follows.
                    apply_value_flag(flag->effect, args[++i], options_);
                    unused_flags_.push_back(arg + " " + args[i]);
                } else if (apply_mode_flag(flag->effect, options_)) {
                    unused_flags_.push_back(arg);
                } else if (flag->effect == FlagEffect::USAGE) {
                    print_usage(diag_);
                } else {
                    diag_.print(VERSION_LINE);
                }
                continue;
            }
            unused_flags_.clear();
            argument(arg);
        }
        remove_empty_output_folders();
        diag_.flush();
        for (const std::string& flag : unused_flags_) {
            diag_.notice("WARNING: " + flag + " has no effect: no file follows it\n");
        }
        if (paths_ >= 2) {
            std::string line = "Summary: ";
            append_uint(line, paths_ - failed_);
            line += " of ";
            append_uint(line, paths_);
            line += " files converted, ";
            append_uint(line, failed_);
            line += " failed\n";
            diag_.notice(line);
        }
        return failed_ != 0 ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
    }

private:
    // Tells the outputs every file the run will convert, as the walk will
    // find them (a folder stands for the files of it that the options in
    // force there choose), so that no output replaces one of them.
    void note_inputs(const std::vector<std::string>& args) {
        ConvertOptions options;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (const Flag* flag = find_flag(args[i])) {
                if (takes_value(flag->effect)) {
                    apply_value_flag(flag->effect, args[++i], options);
                } else {
                    apply_mode_flag(flag->effect, options);
                }
                continue;
            }
            if (path_kind(args[i]) != PathKind::FOLDER) {
                add_inputs(args[i], options);
                continue;
            }
            std::vector<std::string> names;
            int error_code = 0;
            if (!list_files(args[i], names, error_code)) continue;  // the walk reports it
            for (const std::string& name : names) {
                if (is_stage_file_name(name, options)) add_inputs(join_path(args[i], name), options);
            }
        }
    }

    void add_inputs(const std::string& path, const ConvertOptions& options) {
        for (const std::string& input : path_inputs(path, options)) outputs_.add_input(input);
    }

    // One input file: its outputs, then the count.
    void convert(const std::string& path) {
        outputs_.begin_input(path);
        const bool converted = convert_path(path, options_, outputs_, diag_);
        outputs_.end_input();
        count(converted);
    }

    // The folders made for -out that no output went into, deepest first
    // (they were made parents first); a folder that was there before the
    // run is never among them.
    void remove_empty_output_folders() {
        for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
            remove_empty_folder(*folder);
        }
    }

    // An argument that is not a flag: a folder or a path.
    void argument(const std::string& arg) {
        diag_.quiet = options_.quiet;
        if (path_kind(arg) == PathKind::FOLDER) {
            folder(arg);
            return;
        }
        convert(arg);
    }

    void folder(const std::string& dir) {
        std::vector<std::string> names;
        int error_code = 0;
        diag_.failed = false;
        if (!list_files(dir, names, error_code)) {
            diag_.error("Cannot read " + dir + ": " + describe_error(error_code));
            count(false);
            return;
        }
        bool any = false;
        for (const std::string& name : names) {
            if (!is_stage_file_name(name, options_)) continue;
            any = true;
            convert(join_path(dir, name));
        }
        if (!any) {
            diag_.error((options_.build ? "No XML configs in " : "No stage files in ") + dir);
            count(false);
        }
    }

    void count(bool converted) {
        diag_.flush();
        ++paths_;
        if (!converted) ++failed_;
    }

    RunOutputs outputs_;
    Diagnostics& diag_;
    ConvertOptions options_;
    std::vector<std::string> made_folders_;
    // Mode flags since the last path, as typed.
    std::vector<std::string> unused_flags_;
    std::uint32_t paths_ = 0;
    std::uint32_t failed_ = 0;
};

}  // namespace

void print_usage(const Diagnostics& diag) { diag.print(USAGE_TEXT); }

int run_tool(const std::vector<std::string>& args, OutputOpener& outputs, Diagnostics& diag) {
    if (args.empty()) {
        diag.print("Add level paths as command line params\n");
        return EXIT_MISUSE;
    }
    const int status = check_command_line(args, diag) ? Run(outputs, diag).walk(args) : EXIT_MISUSE;
    // Messages that did not arrive would make a failed run look clean: say
    // so where it can still be seen, and fail.
    if (!diag.out_complete()) {
        if (diag.err != nullptr) {
            write_text(diag.err, "Pellor_LZ_Tool: cannot write standard output: " + describe_error(diag.out_error) + "\n");
            std::fflush(diag.err);
        }
        return EXIT_SOME_FAILED;
    }
    return status;
}

}  // namespace pellor
