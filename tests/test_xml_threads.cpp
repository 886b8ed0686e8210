// The item groups formatted on worker threads give the XML config and the
// lines of formatting them one after the other: the same bytes, the same
// warnings at the same places, the same wormhole ids, and the same stop when
// the outputs' budget runs out or the output cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_xml/extract_xml.h"
#include "stage_builder.h"
#include "support/captured_output.h"
#include "support/extract_run.h"
#include "support/faulty_outputs.h"

namespace pellor {
namespace {

namespace field = layout::item_group;

struct StageShape {
    std::uint32_t groups = 40;
    std::uint32_t big_group_goals = 12000;  // one group with this many goals, past the limit of memory held ahead
    bool fallout_plane = false;             // false: the first group completes the root's start tag
    std::uint32_t groups_listed_beyond = 2; // item group list entries past the end of the file
};

// Item groups with distinct goals, wormholes that lead from each group to
// the next (more of them than there are wormhole ids), and lists of some
// groups cut at the end of the file, which puts warnings among the groups.
std::vector<std::uint8_t> threaded_stage(const StageShape& shape) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    if (shape.fallout_plane) b.put_u32(layout::header::FALLOUT_PLANE, b.record().f32(-12.5f).offset());
    const std::uint32_t goal_count = shape.big_group_goals + 600;
    const std::uint32_t goals = b.size();
    for (std::uint32_t i = 0; i < goal_count; ++i) {
        const float f = static_cast<float>(i);
        b.record().vec3(f * 0.5f, -f, 1000 + f).angles(static_cast<std::uint16_t>(i * 7), 0, 0).u16(i % 3 == 0 ? 0x0001 : 0x0201);
    }
    constexpr std::uint32_t WORMHOLES_PER_GROUP = 8;
    const std::uint32_t wormholes = b.reserve(shape.groups * WORMHOLES_PER_GROUP * layout::WORMHOLE_SIZE);
    for (std::uint32_t g = 0; g < shape.groups; ++g) {
        for (std::uint32_t w = 0; w < WORMHOLES_PER_GROUP; ++w) {
            const std::uint32_t at = wormholes + (g * WORMHOLES_PER_GROUP + w) * layout::WORMHOLE_SIZE;
            const std::uint32_t next = ((g + 1) % shape.groups * WORMHOLES_PER_GROUP + w) * layout::WORMHOLE_SIZE;
            b.put_f32(at + layout::wormhole::POSITION, static_cast<float>(g));
            b.put_u32(at + layout::wormhole::DESTINATION, wormholes + next);
        }
    }
    // The groups come last, so that lists near the end of the file are cut.
    const std::uint32_t first = b.reserve(shape.groups * layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, shape.groups + shape.groups_listed_beyond, first);
    const std::uint32_t end = b.size();
    for (std::uint32_t g = 0; g < shape.groups; ++g) {
        const std::uint32_t at = first + g * layout::ITEM_GROUP_SIZE;
        const std::uint32_t count = g == 7 ? shape.big_group_goals : 20 + g * 13;
        b.put_list(at + field::GOALS, count, goals + g * layout::GOAL_SIZE);
        b.put_list(at + field::WORMHOLES, WORMHOLES_PER_GROUP, wormholes + g * WORMHOLES_PER_GROUP * layout::WORMHOLE_SIZE);
        b.put_u32(at + field::ANIM_GROUP_ID, g);
        // Every fifth group's cones run past the end of the file.
        if (g % 5 == 2) b.put_list(at + field::CONES, 100, end - 3 * layout::CONE_SIZE + g);
    }
    return b.bytes();
}

std::string describe(const StageShape& shape) {
    return std::to_string(shape.groups) + " groups, " + std::to_string(shape.big_group_goals) + " goals in the big one";
}

TEST(XmlThreads, SameBytesAndLinesAsInLine) {
    const StageShape shapes[] = {
        {},
        {.fallout_plane = true, .groups_listed_beyond = 0},
        {.groups = 2, .big_group_goals = 0},
        {.groups = 9, .big_group_goals = 40000},
    };
    for (const StageShape& shape : shapes) {
        const std::vector<std::uint8_t> bytes = threaded_stage(shape);
        const test::ExtractRun in_line = test::extract_with(bytes, STAGE_FORMAT_NEW_BE, XmlThreads{0, 0});
        ASSERT_NE(in_line.messages.find("WARNING"), std::string::npos) << describe(shape);
        // Each group on its own, then runs of a few groups (the big group
        // alone in its run).
        for (const std::uint64_t task_records : {0u, 1500u}) {
            for (const unsigned workers : {1u, 3u, 7u}) {
                unsigned started = 0;
                const test::ExtractRun threaded =
                    test::extract_with(bytes, STAGE_FORMAT_NEW_BE, XmlThreads{workers, 0, task_records, &started});
                const std::string run = describe(shape) + ", " + std::to_string(workers) + " workers, runs of " +
                                        std::to_string(task_records) + " records";
                if (task_records == 0) {
                    EXPECT_EQ(started, std::min(workers, shape.groups)) << run;
                } else if (shape.groups > 2) {  // two small groups make one run, in line
                    EXPECT_GE(started, 1u) << run;
                }
                EXPECT_TRUE(threaded.xml == in_line.xml) << run;
                EXPECT_EQ(threaded.messages, in_line.messages) << run;
                EXPECT_EQ(threaded.failed, in_line.failed);
            }
        }
    }
}

TEST(XmlThreads, SmallStagesStayInLine) {
    const std::vector<std::uint8_t> bytes = threaded_stage({.groups = 3, .big_group_goals = 0});
    unsigned started = 99;
    test::extract_with(bytes, STAGE_FORMAT_NEW_BE, XmlThreads{3, 1u << 20, 0, &started});
    EXPECT_EQ(started, 0u);
}

// Outputs in memory that share one budget, as the outputs of an argument do.
class BudgetOpener : public OutputOpener {
public:
    explicit BudgetOpener(std::uint64_t limit) { budget.limit = limit; }
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode, int& error_code) override {
        std::unique_ptr<OutputSink> sink = memory.create(path, mode, error_code);
        sink->limit_to(budget, path);
        return sink;
    }
    OutputBudget budget;
    MemoryOutputOpener memory;
};

struct BoundedRun {
    std::string messages;
    bool reached = false;
    std::uint64_t used = 0;
};

BoundedRun extract_bounded(const std::vector<std::uint8_t>& bytes, std::uint64_t limit, unsigned workers) {
    BudgetOpener opener(limit);
    StageFile stage{"stage.bin", bytes};
    test::CapturedDiagnostics captured(test::CapturedDiagnostics::Streams::MERGED);
    BoundedRun run;
    try {
        extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, opener, captured.diag, XmlThreads{workers, 0, 0});
    } catch (const OutputLimitReached&) {
        run.reached = true;
    }
    run.messages = captured.out();
    run.used = opener.budget.used;
    return run;
}

// The budget stops the output at the same block, after the same warnings,
// wherever the limit falls: between groups, inside the big group, and on
// each side of the bytes where warnings are given.
TEST(XmlThreads, BudgetStopsAtTheSameByte) {
    const std::vector<std::uint8_t> bytes = threaded_stage({.groups = 24, .big_group_goals = 9000});
    const std::uint64_t total = test::extract_with(bytes, STAGE_FORMAT_NEW_BE, XmlThreads{0, 0}).xml.size();
    std::vector<std::uint64_t> limits = {0, 1, 65535, 65536, 65537, total - 1, total};
    for (std::uint64_t limit = 3000; limit < total; limit += total / 97) limits.push_back(limit);
    for (const std::uint64_t limit : limits) {
        const BoundedRun in_line = extract_bounded(bytes, limit, 0);
        const BoundedRun threaded = extract_bounded(bytes, limit, 3);
        EXPECT_EQ(threaded.reached, in_line.reached) << "limit " << limit;
        EXPECT_EQ(threaded.used, in_line.used) << "limit " << limit;
        EXPECT_EQ(threaded.messages, in_line.messages) << "limit " << limit;
    }
    EXPECT_TRUE(extract_bounded(bytes, total / 2, 3).reached);
    EXPECT_FALSE(extract_bounded(bytes, total, 3).reached);
}

TEST(XmlThreads, OutputThatCannotBeWrittenIsReportedOnce) {
    const std::vector<std::uint8_t> bytes = threaded_stage({.groups = 12, .big_group_goals = 5000});
    std::string messages[2];
    for (const unsigned workers : {0u, 3u}) {
        test::FaultyOpener opener;
        opener.faults = {test::OutputFault::full("")};
        StageFile stage{"stage.bin", bytes};
        test::CapturedDiagnostics captured(test::CapturedDiagnostics::Streams::MERGED);
        extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, opener, captured.diag, XmlThreads{workers, 0, 0});
        EXPECT_TRUE(captured.diag.failed);
        messages[workers == 0 ? 0 : 1] = captured.out();
    }
    EXPECT_EQ(messages[1], messages[0]);
    const std::string line = "ERROR: Cannot write stage.bin.xml";
    const std::size_t at = messages[0].find(line);
    ASSERT_NE(at, std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find(line, at + 1), std::string::npos);
}

}  // namespace
}  // namespace pellor
