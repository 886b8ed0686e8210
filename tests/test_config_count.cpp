// The passes a build makes over a config's bytes: the look at its bytes
// that spares the count's parse when the config cannot pass the bound, the
// pieces a parse gives expat, and what tells how far each pass has read.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "builder/model.h"
#include "builder/xml_events.h"
#include "stage/layout.h"
#include "support/captured_output.h"

namespace pellor {
namespace {

using build_detail::record_past_bound;
using build_detail::records_at_most;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A random config of item groups with lists and keyframes, starts and
// background models, spelled in the ways XML allows (attributes, blanks and
// line breaks in tags, empty-element tags) and, with `decoys`, with counted
// names where no element is: in comments, CDATA sections, attribute values
// and text, and as the start of longer names.
std::string random_config(std::mt19937& random, bool decoys) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* const ends[] = {"/>", " />", "\t/>", "\n/>", "></@>", " x=\"1>\"/>", "\r\n></@>"};
    const auto element = [&](const std::string& name, const std::string& inside = {}) {
        if (!inside.empty()) return "<" + name + (pick(2) ? " " : "\n") + ">" + inside + "</" + name + ">";
        std::string end = ends[pick(std::size(ends))];
        if (const std::size_t at = end.find('@'); at != std::string::npos) end.replace(at, 1, name);
        return "<" + name + end;
    };
    const auto decoy = [&]() -> std::string {
        switch (pick(5)) {
        case 0: return "<!-- <itemGroup/> <keyframe/> -->";
        case 1: return "<![CDATA[<goal/><banana >]]>";
        case 2: return "<itemGroups/>";
        case 3: return "<unknown note=\"&lt;start/&gt;\">&lt;keyframe/&gt;</unknown>";
        default: return "<startX/>";
        }
    };
    const char* const lists[] = {"goal", "bumper", "jamabar", "banana", "cone", "sphere", "cylinder",
                                 "falloutVolume", "reflectiveModel", "levelModel", "switch", "wormhole"};
    std::string config = "<pellorStage version=\"1.0.0\">\n";
    for (std::size_t child = pick(12); child > 0; --child) {
        if (decoys && pick(3) == 0) config += decoy();
        switch (pick(4)) {
        case 0: config += element("start"); break;
        case 1: config += element("backgroundModel"); break;
        default: {
            std::string inside;
            for (std::size_t n = pick(20); n > 0; --n) {
                if (decoys && pick(4) == 0) inside += decoy();
                if (pick(6) == 0) {
                    std::string channel;
                    for (std::size_t k = pick(6); k > 0; --k) channel += element("keyframe");
                    inside += element("animKeyframes", element(pick(2) ? "rotX" : "posZ", channel.empty() ? " " : channel));
                } else {
                    inside += element(lists[pick(std::size(lists))]);
                }
            }
            config += element("itemGroup", inside);
        }
        }
        config += '\n';
    }
    return config + "</pellorStage>\n";
}

// The look at the bytes counts every record the count's parse counts, on a
// base or not: at a bound of the header and what it found, the parse never
// passes the bound; without decoys it found exactly the records of the
// config, so one byte less is passed whenever there are records.
TEST(ConfigCount, BytesBoundTheRecordsTheParseCounts) {
    std::mt19937 random(30);
    for (int round = 0; round < 400; ++round) {
        const bool decoys = round % 2 == 1;
        const std::string config = random_config(random, decoys);
        const std::uint64_t at_most = records_at_most(bytes_of(config));
        const std::uint64_t bound = layout::header::SIZE + at_most;
        for (const bool on_base : {false, true}) {
            EXPECT_EQ(record_past_bound(bytes_of(config), bound, on_base), 0u) << config;
        }
        if (!decoys && at_most != 0) {
            EXPECT_NE(record_past_bound(bytes_of(config), bound - 1, false), 0u) << config;
        }
    }
}

// A config with a byte 0 (UTF-16 here) is not looked into: its names are
// not their ASCII bytes, so the parse counts it.
TEST(ConfigCount, ConfigWithByteZeroIsCountedByTheParse) {
    std::string config = "\xFF\xFE";
    for (const char c : std::string("<pellorStage version=\"1.0.0\"><itemGroup/><itemGroup/></pellorStage>")) {
        config += c;
        config += '\0';
    }
    EXPECT_EQ(records_at_most(bytes_of(config)), ~std::uint64_t{0});
    EXPECT_NE(record_past_bound(bytes_of(config), layout::header::SIZE + layout::ITEM_GROUP_SIZE, false), 0u);
}

// Each pass a build makes over the config tells how far it has read, up to
// the config's end: the look at the bytes, the parse that counts (only when
// the look finds that the config may pass the bound: here a comment names
// more item groups than the bound takes) and the reading.
TEST(ConfigCount, BuildTellsHowFarEachPassHasRead) {
    constexpr int GROUPS = 2000;
    std::string config = "<pellorStage version=\"1.0.0\">\n<!-- <itemGroup/> -->\n";
    for (int i = 0; i < GROUPS; ++i) config += "<itemGroup><goal/></itemGroup>\n";
    config += "</pellorStage>\n";
    const std::uint64_t needed = layout::header::SIZE + GROUPS * std::uint64_t{layout::ITEM_GROUP_SIZE + layout::GOAL_SIZE};
    for (const bool counted : {false, true}) {
        std::vector<std::size_t> offsets;
        BuildInputs inputs{bytes_of(config), "stage.xml", nullptr};
        if (counted) inputs.max_stage_size = StageBound(needed, "for the test");
        inputs.config_read_up_to = [&](std::size_t offset) { offsets.push_back(offset); };
        test::CapturedDiagnostics captured;
        std::vector<std::uint8_t> stage;
        ASSERT_TRUE(build_stage(inputs, stage, captured.diag)) << captured.out();
        EXPECT_EQ(stage.size(), needed);
        std::size_t passes = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (i == 0 || offsets[i] <= offsets[i - 1]) ++passes;
            if (i + 1 == offsets.size() || offsets[i + 1] <= offsets[i]) {
                EXPECT_EQ(offsets[i], config.size()) << i;
            }
        }
        EXPECT_EQ(passes, counted ? 3u : 2u) << counted;
    }
}

// A config whose records alone fit under the bound, but not with the
// stage's header, is counted, and refused at the record that passes it.
TEST(ConfigCount, RecordsThatFitOnlyWithoutTheHeaderAreCounted) {
    constexpr int GROUPS = 50;
    std::string config = "<pellorStage version=\"1.0.0\">\n";
    for (int i = 0; i < GROUPS; ++i) config += "<itemGroup><goal/></itemGroup>\n";
    config += "</pellorStage>\n";
    const std::uint64_t records = GROUPS * std::uint64_t{layout::ITEM_GROUP_SIZE + layout::GOAL_SIZE};
    BuildInputs inputs{bytes_of(config), "stage.xml", nullptr};
    inputs.max_stage_size = StageBound(layout::header::SIZE + records - 1, "for the test");
    std::vector<std::size_t> offsets;
    inputs.config_read_up_to = [&](std::size_t offset) { offsets.push_back(offset); };
    test::CapturedDiagnostics captured;
    std::vector<std::uint8_t> stage;
    EXPECT_FALSE(build_stage(inputs, stage, captured.diag));
    EXPECT_NE(captured.out().find("ERROR: stage.xml:51: "), std::string::npos) << captured.out();
    // Only the look read the config to its end: the count stopped at the
    // record that passes the bound, and no model was read.
    EXPECT_EQ(offsets, std::vector<std::size_t>{config.size()});
}

// The pieces expat is given stay small (its buffer holds one of them and the
// token it ends in) unless a token outgrows half a piece: then each piece is
// twice the last, so that a token of 40 MiB is parsed again a few times, not
// forty.
TEST(ConfigCount, PiecesGrowOnlyWhileATokenIsLong) {
    class NoEvents final : public build_detail::XmlEvents {
    public:
        bool start(const char*, const char**) override { return false; }
        void end(const Text&) override {}
    };
    constexpr std::size_t MIB = std::size_t{1} << 20;
    std::string lines = "<pellorStage>\n";
    while (lines.size() < 6 * MIB) lines += "<banana><position x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"/></banana>\n";
    const std::string after = lines.substr(14);
    const std::string long_token = lines + "<goal name=\"" + std::string(40 * MIB, 'n') + "\"/>\n" + after + after + after + after;
    for (const std::string& document : {lines + "</pellorStage>", long_token + "</pellorStage>"}) {
        std::vector<std::size_t> pieces;
        std::size_t last = 0;
        NoEvents events;
        build_detail::XmlRefusal refusal;
        ASSERT_TRUE(build_detail::read_xml(bytes_of(document), events, refusal, [&](std::size_t offset) {
            pieces.push_back(offset - last);
            last = offset;
        })) << refusal.what;
        ASSERT_EQ(last, document.size());
        if (document.size() < 10 * MIB) {
            for (const std::size_t piece : pieces) EXPECT_LE(piece, MIB);
        } else {
            EXPECT_LE(pieces.size(), 30u);
            EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 64 * MIB);
            // After the long token the pieces are small again.
            EXPECT_LE(pieces[pieces.size() - 2], MIB);
        }
    }
}

// A copy of a list's items shares them until one of the two is changed:
// the change is the changed list's alone.
TEST(ConfigCount, CopiedItemsAreSharedUntilChanged) {
    build_detail::List<build_detail::Record> list;
    list.items.emplace_back().at = 1;
    list.items.push_back(build_detail::Record{{}, 2, 0});
    build_detail::List<build_detail::Record> copy = list;
    const auto& shared = copy;
    EXPECT_EQ(shared.items.data(), std::as_const(list).items.data());
    copy.items[0].at = 10;
    copy.items.emplace_back().at = 3;
    EXPECT_NE(shared.items.data(), std::as_const(list).items.data());
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(std::as_const(list).items[0].at, 1u);
    EXPECT_EQ(std::as_const(list).items.back().at, 2u);
    ASSERT_EQ(copy.items.size(), 3u);
    EXPECT_EQ(shared.items[0].at, 10u);
    EXPECT_EQ(shared.items[1].at, 2u);
}

}  // namespace
}  // namespace pellor
