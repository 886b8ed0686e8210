// The output sink against a destination that records every call: which bytes
// reach it and when, the budget taken to the byte, what a failed or closed
// output still passes on (nothing), the stop of the work on a failure, and
// the backup of a replaced file.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/output.h"

namespace pellor {
namespace {

constexpr std::size_t BLOCK = OutputSink::BLOCK_SIZE;

// What reached the destination, and how it is to fail.
struct Destination {
    std::string bytes;
    std::vector<std::size_t> pieces;
    int finishes = 0;
    int commits = 0;
    int abandons = 0;
    int flushes = 0;
    bool fail_writes = false;
    bool fail_flush = false;
    // The name the replaced file is kept under; empty for none.
    std::string previous;
    int keep_error = 0;  // a backup that cannot be made fails with it
    std::vector<std::string> kept;
};

class Recorder : public OutputBackend {
public:
    explicit Recorder(Destination& d) : d_(d) {}
    bool write(const char* data, std::size_t size) override {
        if (d_.fail_writes) return false;
        d_.pieces.push_back(size);
        d_.bytes.append(data, size);
        return true;
    }
    bool flush() override {
        ++d_.flushes;
        return !d_.fail_flush;
    }
    bool finish() override {
        ++d_.finishes;
        return true;
    }
    bool commit() override {
        ++d_.commits;
        return true;
    }
    int error_code() const override { return d_.keep_error; }
    std::string previous_to_keep() override { return d_.previous; }
    bool keep_previous(const std::string& backup) override {
        if (d_.keep_error != 0) return false;
        d_.kept.push_back(backup);
        return true;
    }
    void abandon() override { ++d_.abandons; }

private:
    Destination& d_;
};

std::unique_ptr<OutputSink> sink_to(Destination& d) { return std::make_unique<OutputSink>(std::make_unique<Recorder>(d)); }

// Every byte arrives in order, a single byte before a block too.
TEST(OutputSinkBytes, EveryPatternArrivesWhole) {
    struct Row {
        const char* name;
        std::function<void(OutputSink&, std::string&)> writes;
    };
    const std::string block(BLOCK, 'b');
    const Row rows[] = {
        {"one_byte",
         [](OutputSink& s, std::string& e) {
             s.put('x');
             e += "x";
         }},
        {"one_byte_then_a_block",
         [&](OutputSink& s, std::string& e) {
             s.put('x');
             s.write(block);
             e += "x" + block;
         }},
        {"two_bytes_then_two_blocks",
         [&](OutputSink& s, std::string& e) {
             s.write("xy");
             s.write(block + block);
             e += "xy" + block + block;
         }},
        {"one_byte_then_a_flush_then_one_byte",
         [](OutputSink& s, std::string& e) {
             s.put('x');
             EXPECT_TRUE(s.flush());
             s.put('y');
             e += "xy";
         }},
    };
    for (const Row& row : rows) {
        Destination d;
        auto sink = sink_to(d);
        std::string expected;
        row.writes(*sink, expected);
        EXPECT_TRUE(sink->close()) << row.name;
        EXPECT_TRUE(d.bytes == expected) << row.name << ": " << d.bytes.size() << " of " << expected.size();
    }
}

// The budget takes exactly its limit, counted over written and lasting bytes
// alike; one byte more is refused.
TEST(OutputSinkBudget, TakesExactlyItsLimit) {
    const std::string ten(10, 'x');
    struct Row {
        const char* name;
        bool lasting;      // the bytes go by write_lasting, else by write
        std::size_t more;  // bytes after the first ten
        bool fits;
    };
    for (const Row& row : {Row{"written_to_the_limit", false, 0, true}, Row{"written_past_it", false, 1, false},
                           Row{"lasting_to_the_limit", true, 0, true}, Row{"lasting_past_it", true, 1, false}}) {
        Destination d;
        auto sink = sink_to(d);
        OutputBudget budget;
        budget.limit = 10 + 1;
        sink->limit_to(budget, "out");
        const std::string more(row.more + 1, 'y');
        bool reached = false;
        try {
            if (row.lasting) {
                sink->write_lasting(ten.data(), ten.size());
                sink->write_lasting(more.data(), more.size());
            } else {
                sink->write(ten);
                sink->write(more);
            }
            sink->close();
        } catch (const OutputLimitReached& limit) {
            reached = true;
            EXPECT_EQ(limit.limit(), 11u) << row.name;
        }
        EXPECT_EQ(reached, !row.fits) << row.name;
        EXPECT_EQ(d.commits, row.fits ? 1 : 0) << row.name;
        EXPECT_EQ(budget.used, row.fits ? 11u : row.lasting ? 10u : 0u) << row.name;
    }
}

// The write or flush that crosses the budget throws, not a later one, and
// nothing past the last whole block within it has been handed on.
TEST(OutputSinkBudget, CrossedAtTheWriteThatCrossesIt) {
    struct Row {
        const char* name;
        std::uint64_t limit;
        std::function<void(OutputSink&)> crossing;
        std::size_t handed_on;
    };
    const std::string blocks(3 * BLOCK, 'z');
    const Row rows[] = {
        {"flush_of_buffered_bytes", 10,
         [](OutputSink& s) {
             s.write(std::string(100, 'x'));
             s.flush();
         },
         0},
        {"lasting_after_buffered_bytes", 10,
         [](OutputSink& s) {
             s.write(std::string(100, 'x'));
             s.write_lasting("y", 1);
         },
         0},
        {"large_write_past_a_block_and_a_half", BLOCK + BLOCK / 2, [&](OutputSink& s) { s.write(blocks); }, BLOCK},
    };
    for (const Row& row : rows) {
        Destination d;
        auto sink = sink_to(d);
        OutputBudget budget;
        budget.limit = row.limit;
        sink->limit_to(budget, "out");
        EXPECT_THROW(row.crossing(*sink), OutputLimitReached) << row.name;
        EXPECT_EQ(d.bytes.size(), row.handed_on) << row.name;
        EXPECT_TRUE(sink->failed()) << row.name;
    }
}

// Once the destination has failed, and once the output is closed, nothing
// more reaches it: no bytes, no flush, no second finish or commit, and no
// abandon of what was committed.
TEST(OutputSinkFailure, NothingMoreReachesTheDestination) {
    {
        Destination d;
        auto sink = sink_to(d);
        OutputBudget budget;
        sink->limit_to(budget, "out");
        d.fail_writes = true;
        sink->write("ab");
        EXPECT_FALSE(sink->flush());
        d.fail_writes = false;
        sink->write("cd");
        sink->write_lasting("ef", 2);
        EXPECT_FALSE(sink->flush());
        EXPECT_FALSE(sink->close());
        EXPECT_EQ(d.bytes, "");
        EXPECT_EQ(budget.used, 2u) << "the bytes after the failure counted";
        EXPECT_EQ(d.commits, 0);
        EXPECT_EQ(d.abandons, 1);
    }
    {
        Destination d;
        auto sink = sink_to(d);
        sink->write("ab");
        EXPECT_TRUE(sink->close());
        sink->write_lasting("cd", 2);
        EXPECT_TRUE(sink->flush());
        EXPECT_TRUE(sink->close());
        sink.reset();
        EXPECT_EQ(d.bytes, "ab");
        EXPECT_EQ(d.flushes, 0);
        EXPECT_EQ(d.finishes, 1);
        EXPECT_EQ(d.commits, 1);
        EXPECT_EQ(d.abandons, 0);
    }
}

// A destination that refuses lasting bytes or a flush fails the output.
TEST(OutputSinkFailure, RefusedLastingBytesOrFlushFailTheOutput) {
    for (const bool lasting : {true, false}) {
        Destination d;
        auto sink = sink_to(d);
        if (lasting) {
            d.fail_writes = true;
            sink->write_lasting("cd", 2);
        } else {
            sink->write("ab");
            d.fail_flush = true;
            EXPECT_FALSE(sink->flush());
        }
        EXPECT_TRUE(sink->failed()) << lasting;
        EXPECT_FALSE(sink->close()) << lasting;
        EXPECT_EQ(d.commits, 0) << lasting;
    }
}

// With stop_work_on_failure, the first write that finds the output failed
// throws OutputFailed, whichever way the bytes come; close() never does.
TEST(OutputSinkFailure, WorkStopsAtTheFirstWriteAfterTheFailure) {
    struct Row {
        const char* name;
        std::function<void(OutputSink&)> write;
    };
    const Row rows[] = {
        {"flush",
         [](OutputSink& s) {
             s.write("x");
             s.flush();
         }},
        {"large_write", [](OutputSink& s) { s.write(std::string(BLOCK, 'x')); }},
        {"block_filled_by_bytes",
         [](OutputSink& s) {
             for (std::size_t i = 0; i < BLOCK; ++i) s.put('x');
         }},
        {"lasting",
         [](OutputSink& s) {
             s.write("x");
             s.write_lasting("y", 1);
         }},
    };
    for (const Row& row : rows) {
        Destination d;
        d.fail_writes = true;
        auto sink = sink_to(d);
        sink->stop_work_on_failure();
        EXPECT_THROW(row.write(*sink), OutputFailed) << row.name;
        EXPECT_NO_THROW(sink->write("more")) << row.name;
        EXPECT_FALSE(sink->close()) << row.name;
    }
}

// The replaced file is kept before the output takes its name; a backup that
// cannot be made, or that a guard refuses, fails the output and commits
// nothing. The first guard to refuse is the last one asked.
TEST(OutputSinkBackup, RefusedOrFailedBackupFailsTheOutput) {
    struct Row {
        const char* name;
        int keep_error;
        std::vector<int> guards;  // their answers, in the order they were given
        bool committed;
        std::vector<std::size_t> asked;  // which guards were asked, in order
    };
    const Row rows[] = {
        {"kept", 0, {0, 0}, true, {1, 0}},
        {"backup_fails", EACCES, {}, false, {}},
        {"outer_guard_refuses", 0, {0, EPERM}, false, {1}},
        {"inner_guard_refuses", 0, {EPERM, 0}, false, {1, 0}},
    };
    for (const Row& row : rows) {
        Destination d;
        d.previous = "out~";
        d.keep_error = row.keep_error;
        auto sink = sink_to(d);
        std::vector<std::size_t> asked;
        for (std::size_t i = 0; i < row.guards.size(); ++i) {
            sink->guard_backup([&asked, &row, i](const std::string& backup) {
                EXPECT_EQ(backup, "out~");
                asked.push_back(i);
                return row.guards[i];
            });
        }
        int reported = 0;
        sink->when_backup_fails([&](const std::string&, int) { ++reported; });
        sink->write("new");
        EXPECT_EQ(sink->close(), row.committed) << row.name;
        EXPECT_EQ(d.commits, row.committed ? 1 : 0) << row.name;
        EXPECT_EQ(d.kept, row.committed ? std::vector<std::string>{"out~"} : std::vector<std::string>{}) << row.name;
        EXPECT_EQ(asked, row.asked) << row.name;
        EXPECT_EQ(reported, row.committed ? 0 : 1) << row.name;
        EXPECT_EQ(sink->error_code(), row.committed ? 0 : ERROR_OUTPUT_REPORTED) << row.name;
    }
}

}  // namespace
}  // namespace pellor
