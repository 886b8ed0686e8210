// Item groups formatted on worker threads. Each run of consecutive groups is
// formatted into memory by a worker, with its own stream over the file, and
// the calling
// thread writes the groups to the output in file order as their bytes come,
// printing each line a group's formatting gave (the warnings of lists cut at
// the end of the file) at the byte of the output where it was given. So the
// output, the lines and their order are those of formatting the groups one
// after the other; the output sink hands on its blocks at the same bytes and
// so stops at the same block when the outputs' budget runs out.
//
// The only state the groups share is the table of wormhole ids, which a
// first pass over the wormhole lists fills in the order the XML looks them
// up; a group then finds every id it looks up already there. Memory stays
// bounded: a worker starts a run only a few runs ahead of the one being
// written, and a run holds at most AHEAD_LIMIT bytes not yet written
// before its worker waits.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "extract_xml/sections.h"

namespace pellor {

namespace extract_xml_detail {

namespace {

// Asked of the system once per run (it reads a file for it), and only for a
// stage with work enough.
unsigned workers_per_processor() {
    static const unsigned workers = [] {
        const unsigned processors = std::thread::hardware_concurrency();
        return processors > 1 ? std::min(processors - 1, 7u) : 0u;
    }();
    return workers;
}

constexpr std::size_t PIECE_SIZE = 1 << 18;
constexpr std::size_t AHEAD_LIMIT = 1 << 20;
constexpr auto LOOK_AGAIN = std::chrono::microseconds(100);

struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// A line of a run's messages, and the byte of the run's output before which
// it comes.
struct Note {
    std::uint64_t position;
    std::string text;
};

// The state of an XML writer apart from its output.
struct WriterState {
    XmlWriterState state = XML_WRITER_READY;
    std::int32_t depth = 0;
    bool close_on_new_line = true;
    std::array<XmlElementId, XML_WRITER_MAX_DEPTH> open_elements{};

    static WriterState of(const XmlWriter& writer) {
        return {writer.state, writer.depth, writer.close_on_new_line, writer.open_elements};
    }
    void give(XmlWriter& writer) const {
        writer.state = state;
        writer.depth = depth;
        writer.close_on_new_line = close_on_new_line;
        writer.open_elements = open_elements;
    }
};

// An item group: its first byte and its index in the list.
struct GroupRef {
    std::uint64_t record = 0;
    std::uint32_t index = 0;
};

// A run of consecutive groups, formatted by one worker as one output.
struct GroupTask {
    std::size_t first = 0;  // the groups first up to last, not included
    std::size_t last = 0;
    // The rest is guarded by the pipeline's mutex. (A stage may have tens
    // of thousands of runs: nothing here allocates until the run has
    // output.)
    std::vector<Piece> pieces;
    std::size_t held = 0;  // bytes in `pieces`
    std::vector<Note> notes;
    bool done = false;
    bool waiting = false;  // its worker waits for the bytes held to be written
    bool failed = false;   // the run's messages held an error
    std::exception_ptr error;
};

// Thrown on a worker to leave a run whose output is no longer wanted.
struct Cancelled {};

class GroupPipeline {
public:
    GroupPipeline(XmlExtraction& ctx, const std::vector<GroupRef>& groups, std::deque<GroupTask>& tasks,
                  const WormholeIdTable& wormholes)
        : ctx_(ctx), groups_(groups), tasks_(tasks), wormholes_(wormholes) {
        first_state_ = WriterState::of(ctx.xml);
        // Every group after the first starts where one item group leaves
        // the writer: the element opened and closed, without its content.
        XmlWriter probe = xml_writer_open(std::make_unique<OutputSink>(std::make_unique<Nowhere>()));
        first_state_.give(probe);
        xml_open_element(probe, XML_ELEMENT_ITEM_GROUP);
        xml_close_element(probe);
        later_state_ = WriterState::of(probe);
    }

    ~GroupPipeline() { stop(); }

    GroupPipeline(const GroupPipeline&) = delete;
    GroupPipeline& operator=(const GroupPipeline&) = delete;

    // Starts the first worker, which starts the others: each start costs
    // the thread that makes it a system call or two, which the writing
    // thread is spared. False when no thread could be started.
    bool start(unsigned workers) {
        wanted_ = std::min<std::size_t>(workers, tasks_.size());
        window_ = wanted_ + 1;
        try {
            lead_ = std::thread([this] { lead(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Lets the workers go and waits for them; returns how many there were.
    unsigned stop() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        turn_.notify_all();
        room_.notify_all();
        if (lead_.joinable()) lead_.join();
        return started_;
    }

    // Writes every run's output and lines in order; rethrows what a run's
    // formatting threw, after what it wrote before.
    void write_all() {
        Diagnostics& diag = ctx_.in.diagnostics();
        OutputSink& out = *ctx_.xml.file;
        for (std::size_t k = 0; k < tasks_.size(); ++k) {
            // The workers see this when they next look (see LOOK_AGAIN).
            {
                const std::lock_guard lock(mutex_);
                head_ = k;
            }
            GroupTask& task = tasks_[k];
            std::uint64_t position = 0;
            std::deque<Note> notes;
            const auto print_notes_up_to = [&](std::uint64_t at) {
                while (!notes.empty() && notes.front().position <= at) {
                    diag.print(notes.front().text);
                    notes.pop_front();
                }
            };
            for (;;) {
                std::vector<Piece> pieces;
                bool done = false;
                bool wake = false;
                {
                    std::unique_lock lock(mutex_);
                    written_.wait(lock, [&] { return !task.pieces.empty() || task.done; });
                    pieces.swap(task.pieces);
                    task.held = 0;
                    wake = std::exchange(task.waiting, false);
                    for (Note& note : task.notes) notes.push_back(std::move(note));
                    task.notes.clear();
                    done = task.done;
                }
                if (wake) room_.notify_all();
                for (Piece& piece : pieces) {
                    std::size_t at = 0;
                    while (at < piece.size) {
                        print_notes_up_to(position);
                        std::size_t size = piece.size - at;
                        if (!notes.empty()) size = std::min<std::uint64_t>(size, notes.front().position - position);
                        out.write(std::string_view(piece.bytes.get() + at, size));
                        at += size;
                        position += size;
                    }
                    recycle(std::move(piece));
                }
                if (done) break;
            }
            print_notes_up_to(UINT64_MAX);
            if (task.error) std::rethrow_exception(task.error);
            if (task.failed) diag.failed = true;
        }
        last_end_.give(ctx_.xml);
    }

private:
    // The output of a writer whose bytes are not wanted.
    class Nowhere : public OutputBackend {
    public:
        bool write(const char*, std::size_t) override { return true; }
        bool flush() override { return true; }
        bool finish() override { return true; }
    };

    // A run's output: pieces handed to the writing thread as they fill.
    class GroupOutput : public OutputBackend {
    public:
        GroupOutput(GroupPipeline& pipeline, std::size_t slot) : pipeline_(pipeline), slot_(slot) {}
        bool write(const char* data, std::size_t size) override {
            // Nothing is kept (or allocated) while the run is being left.
            if (std::uncaught_exceptions() != 0) return false;
            while (size != 0) {
                if (piece_.bytes == nullptr) piece_ = pipeline_.new_piece();
                const std::size_t room = std::min(size, PIECE_SIZE - piece_.size);
                std::memcpy(piece_.bytes.get() + piece_.size, data, room);
                piece_.size += room;
                data += room;
                size -= room;
                if (piece_.size == PIECE_SIZE) pipeline_.hand_over(slot_, std::move(piece_));
            }
            return true;
        }
        bool flush() override { return true; }
        bool finish() override {
            if (std::uncaught_exceptions() != 0) return false;
            if (piece_.size != 0) pipeline_.hand_over(slot_, std::move(piece_));
            return true;
        }

    private:
        GroupPipeline& pipeline_;
        std::size_t slot_;
        Piece piece_;
    };

    // A run's lines, each with the byte of its output it comes before.
    class GroupLines : public DiagnosticsCapture {
    public:
        GroupLines(GroupPipeline& pipeline, GroupTask& task) : pipeline_(pipeline), task_(task) {}
        void captured(std::string_view text) override {
            const std::uint64_t position = sink != nullptr ? sink->position() : 0;
            const std::lock_guard lock(pipeline_.mutex_);
            task_.notes.push_back({position, std::string(text)});
        }
        const OutputSink* sink = nullptr;

    private:
        GroupPipeline& pipeline_;
        GroupTask& task_;
    };

    void lead() {
        std::vector<std::thread> others;
        for (std::size_t i = 1; i < wanted_; ++i) {
            try {
                others.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        {
            const std::lock_guard lock(mutex_);
            started_ = static_cast<unsigned>(1 + others.size());
        }
        work();
        for (std::thread& other : others) other.join();
    }

    // Waits, looking again every LOOK_AGAIN, until `ready` holds.
    template <class Ready>
    void wait_until(std::unique_lock<std::mutex>& lock, Ready ready) {
        while (!ready()) turn_.wait_for(lock, LOOK_AGAIN);
    }

    void work() {
        for (;;) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(mutex_);
                wait_until(lock, [&] { return cancelled_ || next_ >= tasks_.size() || next_ < head_ + window_; });
                if (cancelled_ || next_ >= tasks_.size()) return;
                slot = next_++;
            }
            format(slot);
        }
    }

    void format(std::size_t slot) {
        GroupTask& task = tasks_[slot];
        const Diagnostics& shared = ctx_.in.diagnostics();
        GroupLines lines(*this, task);
        Diagnostics diag;
        diag.out = nullptr;
        diag.err = nullptr;
        diag.quiet = shared.quiet;
        diag.capture = &lines;
        std::exception_ptr error;
        WriterState end;
        try {
            StageStream in(ctx_.in.cursor().data(), ctx_.in.readers(), ctx_.in.path(), diag);
            XmlWriter xml = xml_writer_open(std::make_unique<OutputSink>(std::make_unique<GroupOutput>(*this, slot)));
            lines.sink = xml.file.get();
            (task.first == 0 ? first_state_ : later_state_).give(xml);
            WormholeIdTable wormholes = wormholes_;
            XmlExtraction group{in, xml, nullptr, wormholes, ctx_.threads};
            for (std::size_t g = task.first; g < task.last; ++g) {
                in.seek(groups_[g].record);
                write_item_group(group, groups_[g].index);
            }
            end = WriterState::of(xml);
            lines.sink = nullptr;
            xml_writer_close(xml);
        } catch (const Cancelled&) {
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            task.done = true;
            task.failed = diag.failed;
            task.error = error;
            if (slot + 1 == tasks_.size()) last_end_ = end;
        }
        written_.notify_all();
    }

    Piece new_piece() {
        {
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                Piece piece = std::move(spare_.back());
                spare_.pop_back();
                return piece;
            }
        }
        return Piece{std::make_unique_for_overwrite<char[]>(PIECE_SIZE), 0};
    }

    void recycle(Piece piece) {
        piece.size = 0;
        const std::lock_guard lock(mutex_);
        if (spare_.size() < 4 * window_) spare_.push_back(std::move(piece));
    }

    // Waits while the run holds enough not yet written.
    void hand_over(std::size_t slot, Piece piece) {
        GroupTask& task = tasks_[slot];
        {
            std::unique_lock lock(mutex_);
            while (!cancelled_ && task.held >= AHEAD_LIMIT) {
                task.waiting = true;
                room_.wait(lock);
            }
            if (cancelled_) {
                throw Cancelled{};
            }
            task.held += piece.size;
            task.pieces.push_back(std::move(piece));
        }
        written_.notify_all();
    }

    XmlExtraction& ctx_;
    const std::vector<GroupRef>& groups_;
    std::deque<GroupTask>& tasks_;
    const WormholeIdTable& wormholes_;
    WriterState first_state_;
    WriterState later_state_;
    WriterState last_end_;  // where the last group leaves the writer

    std::mutex mutex_;
    // The workers wait for the run being written to move on, but the
    // writing thread does not wake them: a wake is a system call that costs
    // its caller up to a tenth of a millisecond on a busy machine, once per
    // run, and the writing thread is the one that sets the pace. So a
    // waiting worker looks again every LOOK_AGAIN; only the end of the
    // extraction (or its cancelling) wakes them.
    std::condition_variable turn_;
    std::condition_variable written_;  // a run handed over a piece or finished
    // A worker that holds AHEAD_LIMIT bytes waits for them to be written; the
    // writing thread wakes it as it takes them, once per AHEAD_LIMIT at most.
    std::condition_variable room_;
    std::size_t head_ = 0;             // the run being written
    std::size_t next_ = 0;             // the next run to format
    std::size_t window_ = 1;           // how far ahead of `head_` a run may be started
    bool cancelled_ = false;
    std::vector<Piece> spare_;
    std::size_t wanted_ = 0;
    unsigned started_ = 0;
    std::thread lead_;
};

// The records the group's lists hold, and the keyframes of its animation,
// each count cut to the size of the file: a measure of its work.
std::uint64_t measure_group(StageStream& in, std::uint64_t record) {
    namespace field = layout::item_group;
    std::uint64_t records = 0;
    const auto add = [&](std::uint64_t at) {
        in.seek(at);
        records += std::min<std::uint64_t>(in.u32(), in.size());
    };
    for (const ObjectList& list : ITEM_GROUP_LISTS) add(record + list.list_offset);
    in.seek(record + field::ANIMATION);
    const std::uint32_t animation = in.u32();
    if (animation != 0) {
        for (std::uint32_t channel = 0; channel < layout::TRANSFORM_CHANNEL_COUNT; ++channel) {
            add(std::uint64_t{animation} + std::uint64_t{channel} * layout::LIST_SIZE);
        }
    }
    return records;
}

// Keeps the lines a walk prints.
class KeptLines : public DiagnosticsCapture {
public:
    void captured(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Stores the ids of the wormholes of the item group whose first byte is at
// `record`, in the order its XML looks them up.
void note_wormhole_ids(StageStream& in, std::uint64_t record, WormholeIdTable& table, const XmlThreads& threads) {
    if (table.used == WORMHOLE_ID_CAPACITY) return;
    // The XML's own walk over the list, with an output that takes nothing.
    XmlWriter nowhere = xml_writer_open(nullptr);
    XmlExtraction lookups{in, nowhere, nullptr, table, threads};
    const ObjectList& list = *find_object_list(XML_ELEMENT_WORMHOLE);
    in.seek(record + list.list_offset);
    write_records(lookups, list, in.list_ref());
}

}  // namespace

bool write_item_groups_on_threads(XmlExtraction& ctx, ListRef item_groups) {
    const XmlThreads& threads = ctx.threads;
    if (threads.started != nullptr) *threads.started = 0;
    if (threads.workers == 0 || ctx.collision != nullptr || ctx.xml.file == nullptr) return false;
    if (ctx.xml.state != XML_WRITER_READY && ctx.xml.state != XML_WRITER_IN_START_TAG) return false;
    if (item_groups.count < 2) return false;

    // The groups as the list walk finds them, with its warning (when the list
    // is cut) kept for after the last group.
    KeptLines walk_lines;
    Diagnostics quiet;
    quiet.out = nullptr;
    quiet.err = nullptr;
    quiet.capture = &walk_lines;
    StageStream in(ctx.in.cursor().data(), ctx.in.readers(), ctx.in.path(), quiet);
    std::vector<GroupRef> groups;
    in.walk(item_groups, layout::ITEM_GROUP_SIZE, ITEM_GROUP_LIST_NAME,
            [&](std::uint32_t index) { groups.push_back({in.tell(), index}); });
    if (groups.size() < 2) return false;

    // The groups cut into runs of about task_records records; a group's own
    // fields count for a few.
    constexpr std::uint64_t GROUP_FIELDS = 16;
    std::deque<GroupTask> tasks;
    std::uint64_t records = 0;
    std::uint64_t in_task = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::uint64_t group_records = measure_group(in, groups[g].record);
        records += group_records;
        if (tasks.empty() || in_task >= threads.task_records) {
            tasks.emplace_back().first = g;
            in_task = 0;
        }
        tasks.back().last = g + 1;
        in_task += group_records + GROUP_FIELDS;
    }
    if (tasks.size() < 2 || records < threads.min_records) return false;

    quiet.capture = nullptr;
    WormholeIdTable wormholes = ctx.wormholes;
    for (const GroupRef& group : groups) note_wormhole_ids(in, group.record, wormholes, threads);

    const unsigned workers = threads.workers == XmlThreads::PER_PROCESSOR ? workers_per_processor() : threads.workers;
    if (workers == 0) return false;
    GroupPipeline pipeline(ctx, groups, tasks, wormholes);
    if (!pipeline.start(workers)) return false;
    pipeline.write_all();
    const unsigned started = pipeline.stop();
    if (threads.started != nullptr) *threads.started = started;
    ctx.wormholes = wormholes;
    for (const std::string& line : walk_lines.lines) ctx.in.diagnostics().print(line);
    return true;
}

}  // namespace extract_xml_detail

}  // namespace pellor
