// The modder's command line, end to end: help and version, unknown options,
// quiet runs, the output folder, folder arguments, packing back into the
// compressed format, the notices on standard error and the summary. Each row
// runs the real tool in a fresh folder holding the same fixture, and compares
// standard output, standard error, the exit status and every new entry of
// the folder exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "example_stages.h"
#include "cli/cli.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/case_name.h"
#include "support/tool_runner.h"
#include "support/unknown_marker.h"
#include "support/usage_text.h"

namespace pellor {
namespace {

namespace fs = std::filesystem;
using test::run_tool;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using test::USAGE;
using test::unknown_marker;
using test::unknown_marker_file;

// The exact line for one version flag. A row that passes two such flags expects it twice, so the
// tool prints it per flag and not once per run.
const std::string VERSION = "Pellor_LZ_Tool 1.1.0\n";

// Copies the characters without a terminating zero, so the fixture file holds exactly what the
// literal shows.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The fixture every row starts from. Compressed files are keyed by their
// last path component, which is how the expected texts refer to them.
struct Fixture {
    // Keys are paths relative to the test folder, with '/' on each platform. The map walks them in
    // byte order, which also fixes the order of the list of changed files in the test below.
    std::map<std::string, Bytes> files;
    // Folders that hold no fixture file must be named here, because lay_out otherwise creates just
    // the parents of files.
    std::vector<std::string> folders;

    // The rows depend on these exact names and contents. A new file in a folder that some row
    // passes as an argument changes that row's output, its new entries and its summary counts, so
    // give new cases a folder of their own.
    Fixture() {
        // Converts to "new.bin.xml" by default and to "new.bin.txt" under -legacy, which lets rows
        // tell the two modes apart by file name.
        files["new.bin"] = examples::sample_stage();
        // Gives a ".txt" config even without -legacy, plus dooranim.txt, liftanim.txt and
        // windmillanim.txt. Rows that convert it must list all four files.
        files["old.bin"] = examples::old_stage();
        // Fails in conversion, with no new file left behind. It also serves as a regular file
        // standing where -o wants a folder ("bad.bin/sub").
        files["bad.bin"] = unknown_marker_file();
        // The leading dash makes the name look like an option. Because a file of that name exists,
        // the tool must take it as a path and not report an unknown option.
        files["-stage.bin"] = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        // Unpacks without error and fails in the conversion after it, so "junk.lz.raw" stays
        // behind although the path counts as failed.
        files["junk.lz"] = compress_lz(unknown_marker_file());
        files["stages/a.lz"] = compress_lz(examples::sample_stage());
        // An old-format stage below a subfolder: its ".raw" and ".txt" land in "stages/", while
        // the three animation files land in the folder the tool runs in, unless -o names another.
        files["stages/b.lz"] = compress_lz(examples::old_stage());
        // Sorts before "a.lz" by bytes, after it when case is ignored.
        files["stages/Z.lz"] = compress_lz(StageBuilder(STAGE_FORMAT_NEW_LE).bytes());
        // Neither unpacking nor packing the folder may pick this up; a folder scan that took it
        // would add an error and raise the count in the summary.
        files["stages/notes.txt"] = Bytes{'h', 'i', '\n'};
        // Passed over when "stages" is unpacked, and the one member taken when it is packed.
        files["stages/c.raw"] = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        // Names are spelled as UTF-8 bytes, so they do not depend on how the compiler reads the
        // source. The space checks that a path stays one argument.
        files["\xC3\xA9tapes/niveau \xC3\xBC.lz"] = compress_lz(examples::sample_stage());
        // The "e" after the accented letter is written \x65 because a hex escape runs on through
        // every hex digit: "\xA9es" would be read as one escape \xA9e, too large for a char. The
        // "s" is no hex digit and ends the escape.
        files["\xC3\xA9tapes/donn\xC3\xA9\x65s.raw"] = StageBuilder(STAGE_FORMAT_NEW_LE).bytes();
        // Packing names: "x.lz.raw" was unpacked from "x.lz" and packs back
        // into it, so the two differ here to show the replacement.
        files["pack/x.lz"] = compress_lz(examples::old_stage());
        files["pack/x.lz.raw"] = examples::sample_stage();
        files["pack/y.raw"] = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        // A name without ".raw" to drop, so packing appends and gives "x.bin.lz". It shares its
        // stem with "x.lz" to show that ".bin" is not replaced, which would hit that file.
        files["pack/x.bin"] = StageBuilder(STAGE_FORMAT_NEW_LE).bytes();
        files["pack/config.xml"] = text("<?xml version=\"1.0\"?>\n<pellorStage version=\"1.0.0\"/>\n");
        // Named like an unpacked stage but holding XML behind a line break and spaces. Packing has
        // to refuse it by its content, since "y.raw" beside it has the same ending and is
        // accepted.
        files["pack/edited.raw"] = text("\r\n  <pellorStage version=\"1.0.0\">\n</pellorStage>\n");
        // Names from disc images; apart from "pack/x.lz", as Windows does not
        // tell the two apart.
        files["upper/X.LZ"] = compress_lz(examples::sample_stage());
        // Three spellings of the ending in one folder, listed in byte order: "A" (0x41) comes
        // before "b" (0x62) and "c" (0x63).
        files["cases/A.LZ"] = compress_lz(examples::sample_stage());
        files["cases/b.lz"] = compress_lz(StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
        files["cases/c.Lz"] = compress_lz(StageBuilder(STAGE_FORMAT_NEW_LE).bytes());
        // Names that end in the letters without a dot before them.
        files["members/plainlz"] = compress_lz(examples::sample_stage());
        // Ends in "raw" without a dot, so packing "members" must leave it out and take "real.raw"
        // alone.
        files["members/draw"] = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        files["members/real.raw"] = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
        // A folder whose name ends in lz is not a stage file.
        folders = {"stages/deeplz", "empty"};
    }

    // Writes the fixture into an empty test folder. new_entries and the check for changed files
    // both compare against this same fixture, so nothing may be laid out that is not listed in it.
    void lay_out(const TempDir& dir) const {
        for (const auto& folder : folders) fs::create_directories(dir / folder);
        for (const auto& [name, bytes] : files) {
            // Parents are made before the write. For a top-level name the parent is the test
            // folder itself, and create_directories accepts a folder that already exists.
            fs::create_directories((dir / name).parent_path());
            dir.write(name, bytes);
        }
    }

    // Finds the bytes behind a path in an expected text: first by the full key, then by the last
    // component, so that a path with another folder in front still resolves. The full key has to
    // win, because a last component can occur in several folders and the fallback takes the first
    // in key order. The reference stays valid as long as the Fixture does.
    const Bytes& compressed(const std::string& path) const {
        if (const auto it = files.find(path); it != files.end()) return it->second;
        // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        for (const auto& [fixture_name, bytes] : files) {
            // The '/' in front keeps a name from matching the tail of a longer one: "lz" must not
            // find "members/plainlz".
            if (fixture_name == name || fixture_name.ends_with("/" + name)) return bytes;
        }
        // A mistyped path in an expected text stops its test here, with the name, and does not
        // turn into a puzzling mismatch of output.
        throw std::runtime_error("no fixture file " + name);
    }
};

// Built once on first use and shared by the tests in this program. It is const, so a row can
// change its own folder but never what later rows start from.
const Fixture& fixture() {
    static const Fixture instance;
    return instance;
}

// The lines of unpacking `path` without -quiet: the driver's line, the
// decoder's name, size and progress lines.
std::string unpack_lines(const std::string& path) {
    test::CapturedDiagnostics captured;
    Bytes unpacked;
    // Runs the decoder in this process, with the path as the name it reports, and keeps what it
    // prints. The rows therefore check that the tool passes these lines on in the right place; the
    // wording follows the decoder and needs no update here.
    decode_lz_container(fixture().compressed(path), unpacked, path, captured.diag);
    return "Decompressing\nDecompressing " + path + "\n" + captured.out() + "Finished Decompressing " + path + "\n";
}

// Expected texts may hold "{unpack:PATH}", replaced by the lines above, and
// "{reason}", which stands for the system's description of an error (any
// text up to the end of its line; it differs between systems).
std::string expand(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        // Copies the text up to a marker, then the marker's replacement, and goes on behind it.
        // For "{unpack:stages/b.lz}{unpack:stages/Z.lz}" the first round has open = 0 and close =
        // 19, takes the 11 characters from 8 on, and sets at to 20, where the second marker opens.
        const std::size_t open = text.find("{unpack:", at);
        if (open == std::string::npos) break;
        // The first '}' ends the marker, so a path inside one cannot contain that character, and
        // each marker in a row must be closed.
        const std::size_t close = text.find('}', open);
        out += text.substr(at, open - at);
        // 8 is the length of "{unpack:".
        out += unpack_lines(text.substr(open + 8, close - open - 8));
        // The search resumes in the original text, so inserted decoder lines are never scanned for
        // markers.
        at = close + 1;
    }
    // The rest behind the last marker; with no marker at is still 0 and the text comes back
    // unchanged.
    return out + text.substr(at);
}

// Compares literally except at "{reason}", which may stand for one or more characters up to the
// line's end. Each call settles the first hole and passes the rest on to itself, so a text may
// hold several, as in the row where two files fail on the same folder.
bool matches(const std::string& expected, const std::string& actual) {
    const std::string REASON = "{reason}";
    const std::size_t hole = expected.find(REASON);
    if (hole == std::string::npos) return expected == actual;
    // Also rejects output shorter than the part before the hole, so the search below starts inside
    // the text or at its end.
    if (actual.compare(0, hole, expected, 0, hole) != 0) return false;
    const std::size_t line_end = actual.find('\n', hole);
    // An error without a description, or one whose line is not finished, does not match.
    if (line_end == std::string::npos || line_end == hole) return false;
    // Both remainders start at the line break: the hole swallows the reason but not the '\n',
    // which the expected text must still supply.
    return matches(expected.substr(hole + REASON.size()), actual.substr(line_end));
}

// Every entry under the folder that the fixture did not put there: files by
// their relative path, folders with a trailing "/".
std::vector<std::string> new_entries(const TempDir& dir) {
    // Everything the fixture accounts for, in the same spelling as the names found below: '/'
    // between parts and a trailing '/' on folders. A file that appears where a folder was would
    // thus count as new.
    std::set<std::string> old;
    for (const auto& [name, bytes] : fixture().files) {
        old.insert(name);
        // Adds every folder above the file, since only the files are listed. The parent of a bare
        // name is the empty path, which ends the loop.
        for (fs::path p = test::utf8_path(name).parent_path(); !p.empty(); p = p.parent_path()) {
            old.insert(test::path_text(p.generic_u8string()) + "/");
        }
    }
    for (const auto& folder : fixture().folders) old.insert(folder + "/");
    std::vector<std::string> found;
    // A default-constructed iterator marks the end of the walk.
    for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
        // The generic form gives '/' on Windows too, so one expected list serves every system.
        std::string name = test::path_text(fs::relative(it->path(), dir.path()).generic_u8string());
        if (it->is_directory()) name += "/";
        if (!old.contains(name)) found.push_back(name);
    }
    // The order of a directory walk is unspecified. Sorting by bytes puts capitals before small
    // letters and "out/" before "out/deep/"; the rows list their entries in that order.
    std::sort(found.begin(), found.end());
    return found;
}

struct CommandCase {
    const char* name;
    // The arguments as the tool receives them, without a shell in between: an empty string is an
    // argument of its own, and spaces need no quoting.
    std::vector<std::string> args;
    // Unknown options and failed paths are expected here, on standard output; notices and the
    // summary go to err. May hold both kinds of marker.
    std::string out;
    // Not passed through expand, so "{unpack:...}" has no meaning here, while "{reason}" works.
    std::string err;
    // 0 when no path failed, even if there was none; 1 when at least one did, though the others
    // were still converted; 2 when the command line itself was refused and nothing was done.
    int exit_code;
    std::vector<std::string> entries;  // sorted
    // The fixture's files that the run replaces; every other keeps its bytes.
    std::vector<std::string> changed = {};
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Lays out the fixture, runs the tool once and checks five things. They are EXPECTs, so one run
// reports every difference: a wrong message and a missing file show up together.
TEST_P(CommandLine, PrintsWritesAndExitsExactly) {
    const CommandCase& c = GetParam();
    TempDir dir;
    fixture().lay_out(dir);
    const auto run = run_tool(dir, c.args);
    const std::string out = expand(c.out);
    EXPECT_TRUE(matches(out, run.out)) << "standard output:\n" << run.out << "\nexpected:\n" << out;
    EXPECT_TRUE(matches(c.err, run.err)) << "standard error:\n" << run.err << "\nexpected:\n" << c.err;
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(new_entries(dir), c.entries);
    // new_entries sees added names alone, so overwritten files are looked for separately. The list
    // comes out in key order, and a row that expects several changes must give them in that order.
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : fixture().files) {
        if (test::read_file(dir / name) != std::string(bytes.begin(), bytes.end())) changed.push_back(name);
    }
    EXPECT_EQ(changed, c.changed);
}

// The argument appears as typed, dashes and "=value" included: "-o=out2" is one unknown option,
// not -o with a folder.
std::string unknown_option(const std::string& arg) {
    return "ERROR: Unknown option " + arg + " (-help lists the flags)\n";
}
// For a trailing -o the text includes its folder, "-o out"; with an empty folder name the space
// after -o remains, as in "-o ".
std::string no_effect(const std::string& flag) { return "WARNING: " + flag + " has no effect: no file follows it\n"; }
// Expected when a run covers more than one path; a single path gets no summary, even if it fails.
// A folder counts as its stage files, 3 for "stages", and a folder without any counts as one
// failure. summary(1, 3) reads "1 of 3 files converted, 2 failed".
std::string summary(int converted, int paths) {
    return "Summary: " + std::to_string(converted) + " of " + std::to_string(paths) + " files converted, " +
           std::to_string(paths - converted) + " failed\n";
}
// The progress lines of one packed file, absent under -q.
std::string packing(const std::string& path) { return "Compressing " + path + "\nFinished Compressing " + path + "\n"; }

const std::string ETAPES = "\xC3\xA9tapes";
const std::string NIVEAU = "niveau \xC3\xBC.lz";
const std::string DONNEES = "donn\xC3\xA9\x65s.raw";
const std::string SORTIE = "sortie \xC3\xA9";

// Mode flags act on the paths after them, so the order of the arguments is part of each case. In
// "-q -c stages/a.lz -l new.bin" the first file gets an ".obj" beside its ".xml", and the second,
// now in legacy mode, a ".txt" and no ".obj". A flag with no path behind it earns a notice
// instead. Rows are independent, each with its own folder, and can be added or moved freely as
// long as their names stay unique.
INSTANTIATE_TEST_SUITE_P(
    Flags, CommandLine,
    ::testing::Values(
        // Help and version print and go on, like -help always did.
        CommandCase{"double_dash_help", {"--help"}, USAGE, "", 0, {}},
        CommandCase{"help_lists_every_flag", {"-h"}, USAGE, "", 0, {}},
        CommandCase{"version_both_spellings", {"-version", "--version"}, VERSION + VERSION, "", 0, {}},
        CommandCase{"version_goes_on", {"--version", "new.bin"}, VERSION, "", 0, {"new.bin.xml"}},

        // The whole command line is checked first: an unknown option, or an
        // -o/-out with nothing after it, is named and nothing else is done
        // (no path, no usage, no notices, no summary).
        CommandCase{"unknown_short_option", {"-x"}, unknown_option("-x"), "", 2, {}},
        CommandCase{"unknown_options_stop_the_run",
                    {"-verbose", "-", "--legacy", "new.bin"},
                    unknown_option("-verbose") + unknown_option("-") + unknown_option("--legacy"), "", 2, {}},
        CommandCase{"mistyped_out_converts_nothing", {"-q", "--out", "out3", "stages/a.lz"},
                    unknown_option("--out"), "", 2, {}},
        CommandCase{"every_typo_is_named_and_nothing_printed_else",
                    {"-h", "-colision", "new.bin", "--quiet", "stages", "-qc", "-version", "-o=out2", "-c"},
                    unknown_option("-colision") + unknown_option("--quiet") + unknown_option("-qc") +
                        unknown_option("-o=out2"),
                    "", 2, {}},
        CommandCase{"typo_after_pack_keeps_the_old_file", {"-p", "pack/x.lz.raw", "-typo"},
                    unknown_option("-typo"), "", 2, {}},
        CommandCase{"out_as_last_argument", {"new.bin", "-o"}, "ERROR: -o needs a folder name\n", "", 2, {}},
        CommandCase{"out_as_typed_after_an_unknown_option", {"-x", "-q", "stages", "-out"},
                    unknown_option("-x") + "ERROR: -out needs a folder name\n", "", 2, {}},
        CommandCase{"out_takes_any_folder_name", {"-q", "-o", "-x", "new.bin"}, "", "", 0,
                    {"-x/", "-x/new.bin.xml"}},
        CommandCase{"existing_file_named_like_an_option", {"-stage.bin"}, "", "", 0, {"-stage.bin.xml"}},

        // Quiet runs drop the progress lines and nothing else.
        CommandCase{"quiet_unpacking_prints_nothing", {"-q", "stages/a.lz"}, "", "", 0,
                    {"stages/a.lz.raw", "stages/a.lz.raw.xml"}},
        CommandCase{"noquiet_restores_progress",
                    {"-quiet", "stages/a.lz", "-noquiet", "stages/b.lz", "-q", "-nq", "stages/Z.lz"},
                    "{unpack:stages/b.lz}{unpack:stages/Z.lz}", summary(3, 3), 0,
                    {"dooranim.txt", "liftanim.txt", "stages/Z.lz.raw", "stages/Z.lz.raw.xml", "stages/a.lz.raw",
                     "stages/a.lz.raw.xml", "stages/b.lz.raw", "stages/b.lz.raw.txt", "windmillanim.txt"}},
        CommandCase{"quiet_keeps_errors",
                    {"-q", "bad.bin", "missing.lz", "junk.lz"},
                    unknown_marker("bad.bin") + "ERROR: File not found: missing.lz\nFailed to decompress missing.lz\n"
                        "Skipping\n" + unknown_marker("junk.lz.raw"),
                    summary(0, 3), 1, {"junk.lz.raw"}},
        CommandCase{"quiet_with_collision_and_legacy",
                    {"-q", "-c", "stages/a.lz", "-l", "new.bin"},
                    "", summary(2, 2), 0,
                    {"new.bin.txt", "stages/a.lz.raw", "stages/a.lz.raw.obj", "stages/a.lz.raw.xml"}},

        // The output folder.
        CommandCase{"out_into_existing_folder", {"-q", "-o", "empty", "stages/a.lz"}, "", "", 0,
                    {"empty/a.lz.raw", "empty/a.lz.raw.xml"}},
        CommandCase{"out_missing_nested_folder_is_created",
                    {"-out", "out/deep", "stages/a.lz", "new.bin"},
                    "{unpack:stages/a.lz}", summary(2, 2), 0,
                    {"out/", "out/deep/", "out/deep/a.lz.raw", "out/deep/a.lz.raw.xml", "out/deep/new.bin.xml"}},
        CommandCase{"out_messages_name_the_new_paths", {"-q", "-o", "out", "junk.lz"},
                    unknown_marker("out/junk.lz.raw"), "", 1, {"out/", "out/junk.lz.raw"}},
        CommandCase{"out_with_collision", {"-q", "-c", "-o", "out", "new.bin"}, "", "", 0,
                    {"out/", "out/new.bin.obj", "out/new.bin.xml"}},
        CommandCase{"out_with_preview", {"-q", "-preview", "-o", "out", "new.bin"}, "", "", 0,
                    {"out/", "out/new.bin.svg", "out/new.bin.xml"}},
        CommandCase{"out_takes_animation_files", {"-q", "-o", "out", "old.bin"}, "", "", 0,
                    {"out/", "out/dooranim.txt", "out/liftanim.txt", "out/old.bin.txt", "out/windmillanim.txt"}},
        CommandCase{"out_reset_by_empty_name",
                    {"-q", "-o", "out", "new.bin", "-o", "", "old.bin"},
                    "", summary(2, 2), 0,
                    {"dooranim.txt", "liftanim.txt", "old.bin.txt", "out/", "out/new.bin.xml", "windmillanim.txt"}},
        CommandCase{"later_out_replaces_earlier",
                    {"-q", "-o", "one", "new.bin", "-o", "two/", "new.bin"},
                    "", summary(2, 2), 0, {"one/", "one/new.bin.xml", "two/", "two/new.bin.xml"}},
        CommandCase{"out_trailing", {"new.bin", "-out", "out"}, "", no_effect("-out out"), 0, {"new.bin.xml"}},
        CommandCase{"out_folder_that_cannot_be_created",
                    {"-q", "-o", "bad.bin/sub", "new.bin", "stages/a.lz", "x.z"},
                    "ERROR: Cannot create folder bad.bin/sub: {reason}\n"
                    "ERROR: Cannot create folder bad.bin/sub: {reason}\n"
                    "Filename too short: x.z\n",
                    summary(0, 3), 1, {}},

        // Folders stand for their stage files, in byte order of the names.
        CommandCase{"folder_of_stage_files", {"stages"},
                    "{unpack:stages/Z.lz}{unpack:stages/a.lz}{unpack:stages/b.lz}", summary(3, 3), 0,
                    {"dooranim.txt", "liftanim.txt", "stages/Z.lz.raw", "stages/Z.lz.raw.xml", "stages/a.lz.raw",
                     "stages/a.lz.raw.xml", "stages/b.lz.raw", "stages/b.lz.raw.txt", "windmillanim.txt"}},
        CommandCase{"folder_with_trailing_slash", {"-l", "stages/"},
                    "{unpack:stages/Z.lz}{unpack:stages/a.lz}{unpack:stages/b.lz}", summary(3, 3), 0,
                    {"dooranim.txt", "liftanim.txt", "stages/Z.lz.raw", "stages/Z.lz.raw.txt", "stages/a.lz.raw",
                     "stages/a.lz.raw.txt", "stages/b.lz.raw", "stages/b.lz.raw.txt", "windmillanim.txt"}},
        CommandCase{"current_folder", {"-q", "."}, unknown_marker("./junk.lz.raw"), "", 1, {"junk.lz.raw"}},
        CommandCase{"folder_without_stage_files", {"empty", "new.bin"}, "ERROR: No stage files in empty\n",
                    summary(1, 2), 1, {"new.bin.xml"}},
        CommandCase{"folder_into_out",
                    {"-q", "-o", "out", "stages"},
                    "", summary(3, 3), 0,
                    {"out/", "out/Z.lz.raw", "out/Z.lz.raw.xml", "out/a.lz.raw", "out/a.lz.raw.xml", "out/b.lz.raw",
                     "out/b.lz.raw.txt", "out/dooranim.txt", "out/liftanim.txt", "out/windmillanim.txt"}},
        CommandCase{"folder_names_ending_in_lz_in_any_case", {"cases"},
                    "{unpack:cases/A.LZ}{unpack:cases/b.lz}{unpack:cases/c.Lz}", summary(3, 3), 0,
                    {"cases/A.LZ.raw", "cases/A.LZ.raw.xml", "cases/b.lz.raw", "cases/b.lz.raw.xml",
                     "cases/c.Lz.raw", "cases/c.Lz.raw.xml"}},
        // "lz" needs no dot before it; ".raw" does.
        CommandCase{"folder_member_ending_in_lz_without_a_dot", {"-q", "members"}, "", "", 0,
                    {"members/plainlz.raw", "members/plainlz.raw.xml"}},
        CommandCase{"pack_folder_member_ending_in_raw_without_a_dot", {"-q", "-p", "members"}, "", "", 0,
                    {"members/real.lz"}},
        CommandCase{"upper_case_lz_unpacks", {"upper/X.LZ"}, "{unpack:upper/X.LZ}", "", 0,
                    {"upper/X.LZ.raw", "upper/X.LZ.raw.xml"}},
        CommandCase{"non_ascii_folders",
                    {"-o", SORTIE, ETAPES},
                    "{unpack:" + ETAPES + "/" + NIVEAU + "}", "", 0,
                    {SORTIE + "/", SORTIE + "/" + NIVEAU + ".raw", SORTIE + "/" + NIVEAU + ".raw.xml"}},

        // Packing.
        CommandCase{"pack_one_file", {"-p", "new.bin"}, packing("new.bin"), "", 0, {"new.bin.lz"}},
        CommandCase{"pack_folder_takes_raw_files", {"-pack", "stages"}, packing("stages/c.raw"), "", 0,
                    {"stages/c.lz"}},
        CommandCase{"pack_quietly_non_ascii", {"-q", "-p", ETAPES}, "", "", 0,
                    {ETAPES + "/donn\xC3\xA9\x65s.lz"}},
        // Packing gives back the name the file was unpacked from, and keeps
        // the file it replaces.
        CommandCase{"pack_unpacked_stage_replaces_the_compressed_one", {"-p", "pack/x.lz.raw"},
                    packing("pack/x.lz.raw") + "Kept the previous pack/x.lz as pack/x.lz~\n", "", 0,
                    {"pack/x.lz~"}, {"pack/x.lz"}},
        CommandCase{"pack_drops_raw", {"-p", "pack/y.raw"}, packing("pack/y.raw"), "", 0, {"pack/y.lz"}},
        CommandCase{"pack_appends_lz_to_other_names", {"-p", "pack/x.bin"}, packing("pack/x.bin"), "", 0,
                    {"pack/x.bin.lz"}},
        CommandCase{"pack_refuses_compressed_files_before_the_out_folder",
                    {"-q", "-p", "-o", "out", "pack/x.lz", "upper/X.LZ"},
                    "ERROR: pack/x.lz is already compressed\nERROR: upper/X.LZ is already compressed\n",
                    summary(0, 2), 1, {}},
        // While -build is on, -pack has no effect: a compressed name is a
        // stage given instead of a config.
        CommandCase{"build_overrides_pack_for_compressed_names", {"-q", "-p", "-b", "pack/x.lz"},
                    "ERROR: pack/x.lz is a stage file, not an XML config (-build reads the .xml the tool writes "
                    "beside it)\n",
                    "", 1, {}},
        CommandCase{"pack_refuses_xml_configs",
                    {"-p", "pack/config.xml", "pack/edited.raw", "pack/x.bin"},
                    "ERROR: pack/config.xml is an XML config (-build makes a stage of it)\n"
                    "ERROR: pack/edited.raw is an XML config (-build makes a stage of it)\n" +
                        packing("pack/x.bin"),
                    summary(1, 3), 1, {"pack/x.bin.lz"}},
        CommandCase{"pack_folder_of_raw_files", {"-q", "-p", "-o", "out", "pack"},
                    "ERROR: pack/edited.raw is an XML config (-build makes a stage of it)\n",
                    summary(2, 3), 1, {"out/", "out/x.lz", "out/y.lz"}},
        CommandCase{"pack_then_convert",
                    {"-q", "-p", "new.bin", "-np", "new.bin.lz"},
                    "", summary(2, 2), 0, {"new.bin.lz", "new.bin.lz.raw", "new.bin.lz.raw.xml"}},
        CommandCase{"pack_into_out",
                    {"-p", "-o", "out", "new.bin", "stages/c.raw"},
                    packing("new.bin") + packing("stages/c.raw"), summary(2, 2), 0,
                    {"out/", "out/c.lz", "out/new.bin.lz"}},
        CommandCase{"pack_missing_file", {"-p", "missing.bin", "new.bin"}, "ERROR: File not found: missing.bin\n" +
                    packing("new.bin"), summary(1, 2), 1, {"new.bin.lz"}},

        // Notices and the summary.
        CommandCase{"trailing_mode_flags_are_named_in_order",
                    {"new.bin", "-c", "-h", "-o", "out", "-legacy", "-nq", "-p", "-np"},
                    USAGE, no_effect("-c") + no_effect("-o out") + no_effect("-legacy") + no_effect("-nq") +
                        no_effect("-p") + no_effect("-np"),
                    0, {"new.bin.xml"}},
        CommandCase{"trailing_preview_flags", {"new.bin", "-preview", "-nopreview"}, "",
                    no_effect("-preview") + no_effect("-nopreview"), 0, {"new.bin.xml"}},
        CommandCase{"flags_without_any_path",
                    {"-q", "-n", "-nc", "-l", "-nopack", "-o", ""},
                    "", no_effect("-q") + no_effect("-n") + no_effect("-nc") + no_effect("-l") +
                        no_effect("-nopack") + no_effect("-o "),
                    0, {}},
        CommandCase{"summary_counts_every_kind_of_path",
                    {"a.z", "new.bin", "bad.bin", "-c"},
                    "Filename too short: a.z\n" + unknown_marker("bad.bin"),
                    no_effect("-c") + summary(1, 3), 1, {"new.bin.xml"}}),
    test::CaseName());

// Round trips: what the tool packs, the tool and the decoder read back.
TEST(Packing, PackedFilesDecodeToTheirInputsAndConvertAlike) {
    // Each example goes through both modes, as the mode chooses the files a stage turns into,
    // while the packed bytes must decode to the same input either way.
    for (const auto& example : examples::EXAMPLES) {
        for (const char* mode : {"-new", "-legacy"}) {
            TempDir dir;
            const Bytes original = example.layout();
            dir.write("stage.bin", original);
            // One run uses the same input twice: first converted directly, which gives the outputs
            // to compare with, then packed into "stage.bin.lz". -p has to come after the first
            // path, or that one would be packed as well.
            const auto run = run_tool(dir, {"-q", mode, "stage.bin", "-p", "stage.bin"});
            const std::string what = std::string(example.file_name) + " " + mode;
            ASSERT_EQ(run.exit_code, 0) << what << "\n" << run.out;
            // A run of its own: the animation files of an old-format stage
            // have the same names for both inputs, and a run does not replace
            // what it wrote for another input.
            const auto unpacked = run_tool(dir, {"-q", mode, "stage.bin.lz"});
            ASSERT_EQ(unpacked.exit_code, 0) << what << "\n" << unpacked.out;

            const std::string packed = dir.read("stage.bin.lz");
            test::CapturedDiagnostics captured;
            Bytes decoded;
            // The decoder is also called directly, so that a fault in how the tool unpacks cannot
            // hide one in what it packed.
            ASSERT_TRUE(decode_lz_container(Bytes(packed.begin(), packed.end()), decoded, "stage.bin.lz",
                                            captured.diag))
                << what;
            // Comparing inside EXPECT_TRUE makes a failure print the label and not two whole
            // stages.
            EXPECT_TRUE(decoded == original) << what;
            EXPECT_TRUE(dir.read("stage.bin.lz.raw") == dir.read("stage.bin")) << what;
            // The same outputs, whichever extractor ran.
            std::vector<std::string> direct;
            std::vector<std::string> through_pack;
            // Sorts the outputs by origin and keeps just what follows the input's name. Animation
            // files match neither prefix and are left out.
            for (const std::string& entry : dir.entries()) {
                // 17 is the length of "stage.bin.lz.raw." and 10 below that of "stage.bin.", so
                // "stage.bin.lz.raw.xml" and "stage.bin.xml" both leave "xml". The second test
                // must shut out "stage.bin.lz", because the packed file and everything made from
                // it share the shorter prefix.
                if (entry.starts_with("stage.bin.lz.raw.")) through_pack.push_back(entry.substr(17));
                else if (entry.starts_with("stage.bin.") && !entry.starts_with("stage.bin.lz")) direct.push_back(entry.substr(10));
            }
            // Two empty lists would be equal, and the loop below would then check nothing.
            ASSERT_FALSE(direct.empty()) << what;
            EXPECT_EQ(through_pack, direct) << what;
            for (const std::string& suffix : direct) {
                EXPECT_TRUE(dir.read("stage.bin.lz.raw." + suffix) == dir.read("stage.bin." + suffix)) << what << " " << suffix;
            }
        }
    }
}

// The editing loop keeps the game's names: unpack, edit the ".raw", pack it
// back into the file it came from.
TEST(Packing, WhatWasUnpackedPacksBackUnderItsName) {
    // The upper-case name shows that packing strips ".raw" and leaves the rest as it is, without
    // forcing a lower-case ".lz".
    for (const std::string name : {"stage.lz", "STAGE01.LZ"}) {
        TempDir dir;
        dir.write(name, compress_lz(StageBuilder(STAGE_FORMAT_NEW_LE).bytes()));
        ASSERT_EQ(run_tool(dir, {"-q", name}).exit_code, 0) << name;
        const Bytes edited = examples::sample_stage();
        // Replaces the unpacked stage with a different one, so the checks below can tell the newly
        // packed file from the one it replaced.
        dir.write(name + ".raw", edited);
        const auto run = run_tool(dir, {"-q", "-p", name + ".raw"});
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.exit_code, 0) << name;
        // The complete folder: the ".raw.xml" is left from the first run, and the "~" file is the
        // compressed stage that packing set aside. '~' sorts after '.', hence its place at the
        // end.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{name, name + ".raw", name + ".raw.xml", name + "~"})) << name;
        // Compressing the first stage again has to give the same bytes as before, so the
        // compressor's output must depend on its input alone.
        const Bytes previous = compress_lz(StageBuilder(STAGE_FORMAT_NEW_LE).bytes());
        EXPECT_TRUE(dir.read(name + "~") == std::string(previous.begin(), previous.end())) << name;
        const std::string packed = dir.read(name);
        test::CapturedDiagnostics captured;
        Bytes decoded;
        ASSERT_TRUE(decode_lz_container(Bytes(packed.begin(), packed.end()), decoded, name, captured.diag)) << name;
        EXPECT_TRUE(decoded == edited) << name;
    }
}

// The two extremes of input: nothing to encode, and one value repeated far beyond the length of a
// single reference.
TEST(Packing, EmptyAndZeroFilesRoundTrip) {
    TempDir dir;
    dir.write("empty.raw", Bytes{});
    dir.write("zeros.raw", Bytes(100000, 0));
    const auto run = run_tool(dir, {"-q", "-p", "empty.raw", "zeros.raw"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (const char* name : {"empty.raw", "zeros.raw"}) {
        // Asks the tool's own naming function for the packed name, so the loop follows its rule
        // for dropping ".raw".
        const std::string packed = dir.read(compressed_name(name));
        test::CapturedDiagnostics captured;
        Bytes decoded;
        decode_lz_container(Bytes(packed.begin(), packed.end()), decoded, name, captured.diag);
        EXPECT_TRUE(test::read_file(dir / name) == std::string(decoded.begin(), decoded.end())) << name;
    }
    // Zeros come from the zero-filled window, 18 bytes to a reference.
    EXPECT_LT(dir.read("zeros.lz").size(), 100000u / 8);
}

TEST(Packing, OutputThatCannotBeCreatedLeavesNothingAndTheRunGoesOn) {
    TempDir dir;
    dir.write("a.raw", examples::sample_stage());
    dir.write("b.raw", examples::sample_stage());
    // A folder under the output's name makes creating the file fail on any system, without relying
    // on permissions, which an administrator account may bypass.
    fs::create_directory(dir / "a.lz");
    const auto run = run_tool(dir, {"-p", "a.raw", "b.raw"});
    // The failed file has its "Compressing" line but no "Finished" line, and the second file
    // follows as usual.
    EXPECT_TRUE(matches("Compressing a.raw\nERROR: Cannot create a.lz: {reason}\n" + packing("b.raw"), run.out))
        << run.out;
    EXPECT_EQ(run.err, summary(1, 2));
    EXPECT_EQ(run.exit_code, 1);
    // The failure must not remove or rename what stood under that name.
    EXPECT_TRUE(fs::is_directory(dir / "a.lz"));
    EXPECT_TRUE(dir.exists("b.lz"));
}

// Under -o the legacy config still names each animation file by its bare
// name, as the game expects, while the file itself goes into the folder.
TEST(OutputFolder, LegacyConfigKeepsBareAnimationNames) {
    TempDir dir;
    dir.write("old.bin", examples::old_stage());
    // Converts the same file twice in one run, first into the current folder and then into "out",
    // so the two sets of outputs differ in their place alone.
    ASSERT_EQ(run_tool(dir, {"-q", "old.bin", "-o", "out", "old.bin"}).exit_code, 0);
    // Equal configs mean that no folder name was written into the second one.
    EXPECT_EQ(dir.read("out/old.bin.txt"), dir.read("old.bin.txt"));
    EXPECT_EQ(dir.read("out/dooranim.txt"), dir.read("dooranim.txt"));
    // Guards the comparison above, which would also hold if neither config named an animation
    // file.
    EXPECT_NE(dir.read("old.bin.txt").find("dooranim.txt"), std::string::npos);
}

}  // namespace
}  // namespace pellor
