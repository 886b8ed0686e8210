// -build end to end: unpack, edit, build back, with the tool's exact lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "example_stages.h"
#include "hostile_stages.h"
#include "lz/lz.h"
#include "platform/platform.h"
#include "stage_builder.h"
#include "support/case_name.h"
#include "support/sanitizers.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

using test::run_tool;
using test::TempDir;


// The example, unpacked and extracted as a modder would.
struct Unpacked {
    TempDir dir;
    std::string raw;
    std::string xml;
    std::string lz;

    Unpacked() {
        dir.write("stage.lz", compress_lz(examples::sample_stage()));
        lz = dir.read("stage.lz");
        const test::ToolRun run = run_tool(dir, {"-q", "stage.lz"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        raw = dir.read("stage.lz.raw");
        xml = dir.read("stage.lz.raw.xml");
    }
};

std::vector<std::uint8_t> unpacked(const std::string& lz) {
    std::vector<std::uint8_t> out;
    struct Silent : LzProgress {
        void completed(int) override {}
    } silent;
    EXPECT_EQ(decode_lz(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(lz.data()), lz.size()),
                        out, silent),
              LzResult::DECODED);
    return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(SaveBack, BuildingTheExtractedConfigReplacesTheStageWithItsOwnBytes) {
    Unpacked u;
    const test::ToolRun run = run_tool(u.dir, {"-b", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Building stage.lz.raw.xml on stage.lz.raw\nFinished Building stage.lz\n  identical to the base\n");
    EXPECT_EQ(text_of(unpacked(u.dir.read("stage.lz"))), u.raw);
    EXPECT_EQ(u.dir.entries(), (std::vector<std::string>{"stage.lz", "stage.lz.raw", "stage.lz.raw.xml"}));
}

TEST(SaveBack, AnEditedConfigShowsTheEditAndOutKeepsTheOriginal) {
    Unpacked u;
    std::string edited = u.xml;
    const std::size_t at = edited.find("<animLoopTime >");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, edited.find('<', at + 1) - at, "<animLoopTime >12.500000");
    u.dir.write("stage.lz.raw.xml", edited);
    const test::ToolRun run = run_tool(u.dir, {"-build", "-o", "out", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Building stage.lz.raw.xml on stage.lz.raw\nFinished Building out/stage.lz\n"
                       "  the rest: values changed: backgroundModel\n");
    EXPECT_EQ(u.dir.read("stage.lz"), u.lz);
    // The built stage, unpacked and extracted, is the edited config.
    const test::ToolRun again = run_tool(u.dir, {"-q", "out/stage.lz"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(u.dir.read("out/stage.lz.raw.xml"), edited);
}

TEST(SaveBack, BadConfigFailsAndTheNextIsStillBuilt) {
    TempDir dir;
    dir.write("bad.xml", std::string("<pellorStage version=\"1.0.0\">\n<start><position x=\"1.2.3\"/></start>\n</pellorStage>"));
    dir.write("good.xml", std::string("<pellorStage version=\"1.0.0\"><falloutPlane y=\"-10\"/></pellorStage>"));
    const test::ToolRun run = run_tool(dir, {"-b", "bad.xml", "good.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out,
              "Building bad.xml without a base (no bad)\n"
              "ERROR: bad.xml:2: position x \"1.2.3\" is not a number\n"
              "Building good.xml without a base (no good)\n"
              "Finished Building good.lz\n"
              "  the rest: falloutPlane 1\n");
    EXPECT_FALSE(dir.exists("bad.lz"));
    EXPECT_TRUE(dir.exists("good.lz"));
}

TEST(SaveBack, FolderStandsForItsXmlFilesAndPackHasNoEffect) {
    TempDir dir;
    std::filesystem::create_directory(dir / "configs");
    const std::string config = "<pellorStage version=\"1.0.0\"/>";
    for (const char* name : {"configs/b.xml", "configs/a.xml", "configs/c.XML", "configs/d.txt"}) dir.write(name, config);
    const test::ToolRun run = run_tool(dir, {"-p", "-b", "-q", "configs"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.exists("configs/a.lz"));
    EXPECT_TRUE(dir.exists("configs/b.lz"));
    EXPECT_FALSE(dir.exists("configs/c.XML.lz"));
    EXPECT_FALSE(dir.exists("configs/d.txt.lz"));
    EXPECT_FALSE(dir.exists("configs/a.xml.lz"));
    // -nobuild goes back to converting: the folder now stands for the two
    // stages built.
    const test::ToolRun back = run_tool(dir, {"-b", "-nb", "-q", "configs"});
    EXPECT_EQ(back.exit_code, 0) << back.out;
    EXPECT_EQ(dir.read("configs/a.lz.raw.xml"), test::native_lines("\n<pellorStage version=\"1.0.0\"  />"));
    EXPECT_TRUE(dir.exists("configs/b.lz.raw.xml"));
}

TEST(SaveBack, BaseThatIsNoNewFormatStageIsNotUsed) {
    TempDir dir;
    dir.write("old", StageBuilder(STAGE_FORMAT_OLD).bytes());
    dir.write("old.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    const test::ToolRun run = run_tool(dir, {"-b", "old.xml"});
    EXPECT_EQ(run.out, "Building old.xml without a base (old is no new-format stage)\nFinished Building old.lz\n"
                       "  the rest: empty\n");
}

// No output may be one of the build's inputs: "x.lz.xml" would be built into
// its own base "x.lz".
TEST(SaveBack, OutputThatIsTheBaseIsRefused) {
    TempDir dir;
    const std::vector<std::uint8_t> base = StageBuilder(STAGE_FORMAT_NEW_BE).bytes();
    dir.write("x.lz", base);
    dir.write("x.lz.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    const test::ToolRun run = run_tool(dir, {"-b", "x.lz.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Building x.lz.xml on x.lz\nERROR: Cannot create x.lz: it is the file being converted\n");
    EXPECT_EQ(dir.read("x.lz"), text_of(base));
}

// The OBJ beside the base is an input too: an output that is it under
// another name is refused.
TEST(SaveBack, OutputThatIsTheObjIsRefused) {
    TempDir dir;
    dir.write("a", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    dir.write("a.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    dir.write("a.obj", std::string("o Item_Group_0\n"));
    std::error_code error;
    std::filesystem::create_hard_link(dir / "a.obj", dir / "a.lz", error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    const test::ToolRun run = run_tool(dir, {"-b", "a.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(test::error_lines(run.out),
              (std::vector<std::string>{"ERROR: Cannot create a.lz: it is the file being converted"}));
    EXPECT_EQ(dir.read("a.obj"), "o Item_Group_0\n");
}

// After "Finished Building", what the build changed against the base: a
// line per item group it changed and one for the rest, or "identical to
// the base"; without a base, what it built. -q leaves the report out.
// The text from `at` to the next double quote replaced by `value`.
void set_value(std::string& text, std::size_t at, const std::string& value) {
    text.replace(at, text.find('"', at) - at, value);
}

// A copy of the config's first banana inserted at `at`.
void copy_first_banana(std::string& xml, std::size_t at) {
    const std::size_t from = xml.find("        <banana >");
    xml.insert(at, xml.substr(from, xml.find("</banana>\n", from) + 10 - from));
}

TEST(BuildReport, SaysWhatChanged) {
    struct Row {
        const char* name;
        // Edits the config and the OBJ in the unpacked folder; false: the
        // base is taken away.
        bool (*edit)(std::string& xml, std::string& obj);
        std::string report;
    };
    const Row ROWS[] = {
        {"unedited", [](std::string&, std::string&) { return true; }, "  identical to the base\n"},
        {"a banana added",
         [](std::string& xml, std::string&) {
             copy_first_banana(xml, xml.find("</banana>\n") + 10);
             return true;
         },
         "  item group 0: banana +1\n"},
        {"a banana changed and one added",
         [](std::string& xml, std::string&) {
             copy_first_banana(xml, xml.rfind("</banana>\n", xml.find("</itemGroup>")) + 10);
             set_value(xml, xml.find("x=\"", xml.find("<banana >")) + 3, "-3.5");
             return true;
         },
         "  item group 0: banana +1; values changed: banana\n"},
        {"a goal moved",
         [](std::string& xml, std::string&) {
             set_value(xml, xml.find("x=\"", xml.find("<goal >")) + 3, "7.250000");
             return true;
         },
         "  item group 0: values changed: goal\n"},
        {"a group's OBJ edited",
         [](std::string&, std::string& obj) {
             const std::size_t v = obj.find("\nv ", obj.find("Item_Group_1")) + 3;
             obj.replace(v, obj.find(' ', v) - v, "9.5");
             return true;
         },
         "  item group 1: collision rebuilt (2 -> 2 triangles)\n"},
        {"a group and the rest edited",
         [](std::string& xml, std::string&) {
             const std::size_t second = xml.find("<itemGroup >", xml.find("<itemGroup >") + 1);
             const std::size_t banana = xml.find("        <banana >", second);
             xml.erase(banana, xml.find("</banana>\n", banana) + 10 - banana);
             set_value(xml, xml.find("<falloutPlane y=\"") + 17, "-99");
             return true;
         },
         "  item group 1: banana -1\n  the rest: values changed: falloutPlane\n"},
        {"an item group removed",
         [](std::string& xml, std::string&) {
             const std::size_t last = xml.rfind("    <itemGroup >");
             xml.erase(last, xml.find("</itemGroup>\n", last) + 13 - last);
             return true;
         },
         "  the rest: itemGroup -1\n"},
        {"without a base", [](std::string&, std::string&) { return false; },
         "  item group 0: goal 1, bumper 1, jamabar 1, banana 7, cone 2, sphere 1, cylinder 1, falloutVolume 1, "
         "reflectiveModel 1, levelModel 2, switch 1, wormhole 2; 12 triangles\n"
         "  item group 1: banana 1; 2 triangles\n"
         "  item group 2: goal 1, banana 1; 2 triangles\n"
         "  the rest: start 2, falloutPlane 1, backgroundModel 1, fog 1, itemGroup 3\n"},
    };
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        Unpacked u;
        ASSERT_EQ(run_tool(u.dir, {"-q", "-collision", "stage.lz"}).exit_code, 0);
        std::string xml = u.dir.read("stage.lz.raw.xml");
        // The edits look for line feeds; on Windows the lines end in CR LF.
        std::erase(xml, '\r');
        std::string obj = u.dir.read("stage.lz.raw.obj");
        if (!row.edit(xml, obj)) std::filesystem::remove(u.dir / "stage.lz.raw");
        u.dir.write("stage.lz.raw.xml", xml);
        u.dir.write("stage.lz.raw.obj", obj);
        const test::ToolRun run = run_tool(u.dir, {"-b", "-o", "out", "stage.lz.raw.xml"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        const std::string finished = "Finished Building out/stage.lz\n";
        const std::size_t at = run.out.find(finished);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(at + finished.size()), row.report);
        const test::ToolRun quiet = run_tool(u.dir, {"-b", "-q", "-o", "out", "stage.lz.raw.xml"});
        EXPECT_EQ(quiet.exit_code, 0);
        EXPECT_EQ(quiet.out.find("  "), std::string::npos) << quiet.out;
    }
}

// -base names the base of a config anywhere, under any name: a renamed copy
// of the extracted config builds the base's own stage, with the OBJ beside
// the base; the base holds until the next -base.
TEST(NamedBase, RenamedConfigBuildsTheStageOfItsBase) {
    Unpacked u;
    u.dir.write("f.xml", u.xml);
    u.dir.write("g.xml", u.xml);
    u.dir.write("other", StageBuilder(STAGE_FORMAT_NEW_BE).bytes());
    u.dir.write("other.obj", std::string("o Item_Group_0\n"));
    const test::ToolRun run =
        run_tool(u.dir, {"-b", "-base", "stage.lz.raw", "-o", "out", "f.xml", "g.xml", "-base", "other", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out,
              "Building f.xml on stage.lz.raw\nFinished Building out/f.lz\n  identical to the base\n"
              "Building g.xml on stage.lz.raw\nFinished Building out/g.lz\n  identical to the base\n"
              "Building stage.lz.raw.xml on other\nCollision from other.obj\nFinished Building out/stage.lz\n"
              "  item group 0: goal +1, bumper +1, jamabar +1, banana +7, cone +2, sphere +1, cylinder +1, "
              "falloutVolume +1, reflectiveModel +1, levelModel +2, switch +1, wormhole +2\n"
              "  item group 1: banana +1\n"
              "  item group 2: goal +1, banana +1\n"
              "  the rest: start +2, falloutPlane +1, backgroundModel +1, fog +1, itemGroup +3\n");
    EXPECT_EQ(u.dir.read("out/f.lz"), u.lz);
    EXPECT_EQ(u.dir.read("out/g.lz"), u.lz);
}

struct BaseFailure {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string out;
};

class UnusableBase : public ::testing::TestWithParam<BaseFailure> {};

// A base that is named and not there or no new-format stage, or that is
// there and cannot be read, fails the path: nothing is built "without a
// base", nothing is written, the next path is built.
TEST_P(UnusableBase, FailsThePathAndWritesNothing) {
    const BaseFailure& c = GetParam();
    TempDir dir;
    dir.write("f.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    dir.write("good.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    c.setup(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-base", "", "good.xml"});
    const test::ToolRun run = run_tool(dir, args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, c.out + "Building good.xml without a base (no good)\nFinished Building good.lz\n  the rest: empty\n");
    EXPECT_FALSE(dir.exists("f.lz"));
}

std::vector<BaseFailure> base_failures() {
    std::vector<BaseFailure> cases = {
        {"named_and_missing", [](const TempDir&) {}, {"-b", "-base", "nothere", "f.xml"},
         "ERROR: File not found: nothere\n"},
        {"named_and_old_format", [](const TempDir& dir) { dir.write("old", StageBuilder(STAGE_FORMAT_OLD).bytes()); },
         {"-b", "-base", "old", "f.xml"}, "ERROR: old is no new-format stage, so no base to build on\n"},
    };
#ifndef _WIN32
    const std::vector<BaseFailure> posix_only = {
        {"beside_and_a_folder", [](const TempDir& dir) { std::filesystem::create_directory(dir / "f"); },
         {"-b", "f.xml"}, "ERROR: Cannot read f: " + describe_error(EISDIR) + "\n"},
        {"named_and_a_folder", [](const TempDir& dir) { std::filesystem::create_directory(dir / "d"); },
         {"-b", "-base", "d", "f.xml"}, "ERROR: Cannot read d: " + describe_error(EISDIR) + "\n"},
        {"beside_and_a_link_loop",
         [](const TempDir& dir) {
             std::filesystem::create_symlink("f2", dir / "f");
             std::filesystem::create_symlink("f", dir / "f2");
         },
         {"-b", "f.xml"}, "ERROR: Cannot read f: " + describe_error(ELOOP) + "\n"},
    };
    cases.insert(cases.end(), posix_only.begin(), posix_only.end());
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Bases, UnusableBase, ::testing::ValuesIn(base_failures()), test::CaseName());

#ifndef _WIN32
// A base the user may not read is not taken for no base.
TEST(NamedBase, BaseTheUserCannotReadFailsThePath) {
    if (!test::unprivileged_run_possible()) GTEST_SKIP() << "an unprivileged user cannot reach the tool here";
    TempDir dir;
    dir.write("stage.lz.raw", examples::sample_stage());
    dir.write("stage.lz.raw.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir / "stage.lz.raw", std::filesystem::perms::none);
    const test::ToolRun run = test::run_tool_unprivileged(dir, {"-b", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "ERROR: Cannot read stage.lz.raw: " + describe_error(EACCES) + "\n");
    EXPECT_FALSE(dir.exists("stage.lz"));
}
#endif

// -base without a file name is a misuse of the command line: nothing is done.
TEST(NamedBase, LastOnTheCommandLineIsAMisuse) {
    TempDir dir;
    dir.write("f.xml", std::string("<pellorStage version=\"1.0.0\"/>"));
    const test::ToolRun run = run_tool(dir, {"-b", "f.xml", "-base"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "ERROR: -base needs a file name\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.xml"});
}

// The base and its OBJ are inputs of the whole run: an earlier argument's
// outputs may not replace them, whether -base names the base or it is the
// one beside the config.
TEST(NamedBase, BaseAndObjAreInputsOfTheRun) {
    struct Row {
        std::vector<std::string> args;
        std::string refused;
    };
    const Row rows[] = {
        {{"-q", "-c", "stage.lz.raw", "-b", "stage.lz.raw.xml"}, "stage.lz.raw.obj"},
        {{"-q", "-c", "stage.lz.raw", "-base", "stage.lz.raw", "-b", "f.xml"}, "stage.lz.raw.obj"},
        {{"-q", "stage.lz", "-base", "stage.lz.raw", "-b", "f.xml"}, "stage.lz.raw"},
    };
    for (const Row& row : rows) {
        Unpacked u;
        u.dir.write("stage.lz.raw.obj", std::string("o Item_Group_0\n"));
        u.dir.write("f.xml", u.xml);
        const test::ToolRun run = run_tool(u.dir, row.args);
        const std::vector<std::string> errors = test::error_lines(run.out);
        EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR: Cannot create " + row.refused + ": it is an input of this run"),
                  errors.end())
            << run.out;
        EXPECT_EQ(u.dir.read("stage.lz.raw.obj"), "o Item_Group_0\n");
        EXPECT_FALSE(u.dir.exists(row.refused + "~"));
    }
}

#ifndef _WIN32
// An OBJ that is there and cannot be read fails the build with its line.
TEST(SaveBack, ObjThatCannotBeReadFailsTheBuild) {
    Unpacked u;
    std::filesystem::create_directory(u.dir / "stage.lz.raw.obj");
    const test::ToolRun run = run_tool(u.dir, {"-b", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Building stage.lz.raw.xml on stage.lz.raw\nERROR: Cannot read stage.lz.raw.obj: " +
                           describe_error(EISDIR) + "\n");
    EXPECT_EQ(u.dir.read("stage.lz"), u.lz);
}
#endif

// -build takes configs: a stage, by its name or by its marker, is refused
// with a line that says which file to give; a folder without configs says so.
TEST(SaveBack, StageInsteadOfConfigIsRefused) {
    Unpacked u;
    std::filesystem::create_directory(u.dir / "empty");
    u.dir.write("OTHER.LZ", std::string("<pellorStage version=\"1.0.0\"/>"));
    u.dir.write("renamed.xml", u.raw);
    const test::ToolRun run = run_tool(u.dir, {"-b", "stage.lz", "OTHER.LZ", "stage.lz.raw", "renamed.xml", "empty"});
    EXPECT_EQ(run.exit_code, 1);
    const std::string why = " is a stage file, not an XML config (-build reads the .xml the tool writes beside it)\n";
    EXPECT_EQ(run.out, "ERROR: stage.lz" + why + "ERROR: OTHER.LZ" + why + "ERROR: stage.lz.raw" + why +
                           "ERROR: renamed.xml" + why + "ERROR: No XML configs in empty\n");
    EXPECT_EQ(u.dir.read("stage.lz"), u.lz);
}

// -preview with -build draws the built stage, under the name unpacking it
// would give the picture.
TEST(SaveBack, PreviewOfTheBuiltStage) {
    Unpacked u;
    ASSERT_EQ(run_tool(u.dir, {"-q", "-preview", "stage.lz.raw"}).exit_code, 0);
    const test::ToolRun run = run_tool(u.dir, {"-q", "-b", "-preview", "-o", "out", "stage.lz.raw.xml"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(u.dir.entries(), (std::vector<std::string>{"out", "stage.lz", "stage.lz.raw", "stage.lz.raw.svg",
                                                         "stage.lz.raw.xml"}));
    EXPECT_EQ(u.dir.read("out/stage.lz.raw.svg"), u.dir.read("stage.lz.raw.svg"));
}

#ifndef _WIN32
// A crafted base whose 3500 item groups each name one list of millions of
// records: the base is read only as far as the config has records at each
// place, so a small config builds on it in little memory.
TEST(SaveBack, BaseOfSharedEndlessListsIsReadAsFarAsTheConfigGoes) {
#ifdef PELLOR_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    TempDir dir;
    dir.write("stage.lz.raw", hostile::shared_object_lists(8 << 20));
    dir.write("stage.lz.raw.xml", std::string("<pellorStage version=\"1.0.0\"><itemGroup><reflectiveModel>a</reflectiveModel>"
                                              "</itemGroup></pellorStage>"));
    // 1 GiB of address space; reading every record of every group would take
    // dozens.
    const test::ToolRun run =
        test::run_tool_limited(dir, {"-q", "-b", "-o", "out", "stage.lz.raw.xml"}, "ulimit -v 1048576");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.exists("out/stage.lz"));
}
#endif

TEST(Hint, FollowsTheUnknownMarkerLinesOfAnXmlConfig) {
    TempDir dir;
    dir.write("mine.xml", std::string("\n  <?xml version=\"1.0\"?><pellorStage version=\"1.0.0\"/>"));
    dir.write("other.bin", std::string("<html></html>"));
    const test::ToolRun run = run_tool(dir, {"mine.xml", "other.bin"});
    EXPECT_EQ(run.out,
              "Unknown Game Marker for 'mine.xml'.\nContact Vandrel\n"
              "Hint: mine.xml is an XML config; -build makes a stage of it\n"
              "Unknown Game Marker for 'other.bin'.\nContact Vandrel\n");
}

#ifndef _WIN32
// Configs re-written by other programs build the same stage. (Their Linux
// programs cannot be started from the Windows build's tests under Wine.)
struct Rewriter {
    const char* name;
    const char* command;  // with IN and OUT
};

const Rewriter REWRITERS[] = {
    {"xmllint_format", "xmllint --format IN > OUT"},
    {"python_element_tree",
     "python3 -c \"import sys, xml.etree.ElementTree as ET; t = ET.parse(sys.argv[1]); ET.indent(t, '\t'); "
     "t.write(sys.argv[2], encoding='utf-8', xml_declaration=True)\" IN OUT"},
};

class Rewritten : public ::testing::TestWithParam<Rewriter> {};

TEST_P(Rewritten, ConfigBuildsTheSameStage) {
    Unpacked u;
    std::string command = GetParam().command;
    command.replace(command.find("IN"), 2, test::shell_quote(test::path_text(u.dir / "stage.lz.raw.xml")));
    command.replace(command.find("OUT"), 3, test::shell_quote(test::path_text(u.dir / "other.xml")));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_NE(u.dir.read("other.xml"), u.xml);
    const test::ToolRun alone = run_tool(u.dir, {"-b", "-q", "other.xml"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out;
    u.dir.write("mine.xml", u.xml);
    ASSERT_EQ(run_tool(u.dir, {"-b", "-q", "mine.xml"}).exit_code, 0);
    EXPECT_EQ(u.dir.read("other.lz"), u.dir.read("mine.lz"));
    // And on the base, beside it under the extracted config's name.
    std::filesystem::create_directory(u.dir / "out");
    u.dir.write("stage.lz.raw.xml", u.dir.read("other.xml"));
    ASSERT_EQ(run_tool(u.dir, {"-b", "-q", "-o", "out", "stage.lz.raw.xml"}).exit_code, 0);
    EXPECT_EQ(text_of(unpacked(u.dir.read("out/stage.lz"))), u.raw);
}

INSTANTIATE_TEST_SUITE_P(Programs, Rewritten, ::testing::ValuesIn(REWRITERS),
                         [](const ::testing::TestParamInfo<Rewriter>& row) { return std::string(row.param.name); });
#endif

}  // namespace
}  // namespace pellor
