// Text and binary output: buffered output sinks and the places they lead
// to, and the one number formatter of every text output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace pellor {

// ---------------------------------------------------------------------------
// Output sinks. Every output goes through an OutputSink, which buffers and
// hands whole blocks to its backend. An output appears whole or not at all:
// only an explicit close() that finds every byte at its destination commits
// it (a file takes its name then); an output that failed, or whose sink is
// destroyed without close() (an exception on its way out), is abandoned, and
// whatever its name held before stays as it was.

// The bytes that the outputs of one argument may hold together, shared by
// their sinks.
struct OutputBudget {
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t used = 0;
};

// Thrown by a write to a sink whose budget it would overrun. The sink has
// failed (its output is abandoned when it is closed); the conversion of the
// argument stops.
class OutputLimitReached : public std::exception {
public:
    OutputLimitReached(std::string path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {}
    const std::string& path() const { return path_; }
    std::uint64_t limit() const { return limit_; }
    const char* what() const noexcept override { return "output limit reached"; }

private:
    std::string path_;
    std::uint64_t limit_;
};

// Thrown once by a write to a sink told to stop_work_on_failure(), when the
// bytes it hands on have not reached the destination (a full disk, say): the
// work that only feeds that output stops. The sink has failed; its close()
// says so.
class OutputFailed : public std::exception {
public:
    const char* what() const noexcept override { return "output failed"; }
};

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Returns false when not every byte was accepted.
    virtual bool write(const char* data, std::size_t size) = 0;
    // Pushes everything to its destination; false when that failed.
    virtual bool flush() = 0;
    // Releases the destination; false when that failed.
    virtual bool finish() = 0;
    // After a finish() that succeeded, on an explicit close: makes the output
    // what its name holds (a file's temporary takes its name). False when
    // that failed.
    virtual bool commit() { return true; }
    // The system's code for the first failure, or 0 when none is known.
    virtual int error_code() const { return 0; }
    // The file written, as it was examined when it was opened; unknown for
    // destinations that are not files.
    virtual FileIdentity identity() const { return FileIdentity{}; }
    // After a finish() that succeeded, before commit(): the name under which
    // the file the output replaces is to be kept; empty when nothing need be
    // kept (no regular file at the name, a link, or the same bytes as the
    // output's).
    virtual std::string previous_to_keep() { return {}; }
    // Makes `backup` hold the file the output replaces as well, before
    // commit() gives the name to the output, so that the name never goes
    // missing. False when that failed (error_code() says why).
    virtual bool keep_previous([[maybe_unused]] const std::string& backup) { return true; }
    // Like write, for bytes that stay unchanged until the next settle() or
    // finish(), so that they may be written later. The default writes them
    // now.
    virtual bool write_lasting(const char* data, std::size_t size) { return write(data, size); }
    // Returns once every byte given to write_lasting has been written;
    // false when any of them failed.
    virtual bool settle() { return true; }
    // The output will not be committed: after a finish() or a commit() that
    // failed, or instead of finish() when the sink is destroyed unclosed
    // (then bytes given to write_lasting may be gone already and must not be
    // written). Releases the destination and removes what the output left,
    // so that its name keeps what it held.
    virtual void abandon() {}
};

class OutputSink {
public:
    explicit OutputSink(std::unique_ptr<OutputBackend> backend);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Large blocks make few system calls: 1 MiB blocks wrote 171.8 MB of
    // XML in 164 writes where 64 KiB blocks took 2622. The budget is
    // checked as each block is handed on, so an output that passes it stops
    // within a block of the byte that passed it, having handed on no byte
    // past it.
    static constexpr std::size_t BLOCK_SIZE = 1 << 20;

    // Most writes are a few bytes; they are copied here, and only a full
    // block goes out of line. The bytes are handed on in blocks of
    // BLOCK_SIZE, cut at the same places however the writes that made them
    // were sized: the n-th block is always bytes n * BLOCK_SIZE up to the
    // next, until a flush, settle or close hands on what is left. So the
    // budget is checked at the same byte whether the text came as many small
    // writes or as a few large ones.
    void write(std::string_view text) {
        if (text.size() < BLOCK_SIZE - used_) {
            if (text.empty()) return;  // its data() may be null
            std::memcpy(buffer_.get() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            write_large(text);
        }
    }
    void put(char c) {
        buffer_[used_++] = c;
        if (used_ == BLOCK_SIZE) drain_block();
    }
    // Room for `size` bytes (at most RESERVE_LIMIT) to be formatted in place,
    // so that a number needs no string of its own; `commit` then takes the
    // bytes up to `end`.
    static constexpr std::size_t RESERVE_LIMIT = 1 << 12;
    char* reserve([[maybe_unused]] std::size_t size) { return buffer_.get() + used_; }
    void commit(const char* end) {
        used_ = static_cast<std::size_t>(end - buffer_.get());
        if (used_ >= BLOCK_SIZE) drain_block();
    }
    // Hands on `size` bytes at `data` that stay where they are, unchanged,
    // until settle() or close() (a file unpacked in memory, say): a file
    // output writes them on a thread of its own, without copying them, while
    // the caller goes on. Bytes still in the buffer go first.
    void write_lasting(const void* data, std::size_t size);
    // Returns once every byte given to write_lasting has been written, so
    // that their memory may change; false when the output has failed.
    bool settle();
    // Hands the buffer to the backend and asks it to reach its destination.
    bool flush();
    // Flushes, releases and commits the output; idempotent. An output that
    // failed is abandoned. Throws OutputLimitReached when the last bytes
    // overran the budget.
    bool close();
    // Fails the output and closes it: it is abandoned.
    void discard();
    // Counts every byte handed on against `budget`; `path` names the output
    // when the budget is overrun.
    void limit_to(OutputBudget& budget, std::string path) {
        budget_ = &budget;
        path_ = std::move(path);
    }
    // From now on a write that finds the output failed throws OutputFailed
    // (once; close() never throws it).
    void stop_work_on_failure() { stop_on_failure_ = true; }
    // True once any write, flush or close has failed.
    bool failed() const { return failed_; }
    // The system's code for the failure, or 0 when none is known.
    int error_code() const { return backup_error_ != 0 ? backup_error_ : backend_->error_code(); }
    // The file written (see OutputBackend::identity).
    FileIdentity identity() const { return backend_->identity(); }
    // Called once the output is committed, with identity() and the name the
    // file it replaced is kept under (empty when none was kept).
    void when_committed(std::function<void(const FileIdentity&, const std::string&)> committed) {
        committed_ = std::move(committed);
    }

    // A committed output that replaces a file of other bytes keeps that file
    // under the output's name + "~" (see OutputBackend::previous_to_keep).
    // Each guard is asked first, with the backup's name (the last one given
    // first, as the outermost opener looks at an output's name first): 0
    // lets the backup be made, any other code refuses it, and then the
    // output fails with that code and the name keeps the file it held.
    void guard_backup(std::function<int(const std::string&)> guard) { backup_guards_.push_back(std::move(guard)); }
    // Called with the backup's name and the code when a backup is refused or
    // cannot be made; once it has reported the failure, the output fails
    // with ERROR_OUTPUT_REPORTED.
    void when_backup_fails(std::function<void(const std::string&, int)> report) { backup_failed_ = std::move(report); }
    // The name holds what this run wrote: it is replaced without a backup.
    void replace_without_backup() { keep_previous_ = false; }

private:
    // Hands on the buffered bytes, a whole block or not.
    void drain();
    // drain(), then the throw when the budget was overrun.
    void drain_for_write();
    // Throws OutputFailed when the writes are to stop on a failure that has
    // come (not the budget's, which has its own throw).
    void stop_if_failed() {
        if (stop_on_failure_ && failed_ && !over_budget_) {
            stop_on_failure_ = false;
            throw OutputFailed();
        }
    }
    // Hands on `size` bytes at `data` against the budget, after the buffer;
    // false when the budget was overrun.
    bool hand_on(const char* data, std::size_t size);
    // Hands on the first BLOCK_SIZE bytes of the buffer and keeps the rest
    // (fewer than RESERVE_LIMIT); throws when the budget was overrun.
    void drain_block();
    void write_large(std::string_view text);
    // close() without the throw (discard() uses it too).
    bool finish();
    // Keeps the file the output replaces where it must be kept; the name it
    // is kept under (empty for none) in `backup`. False when the output has
    // failed.
    bool keep_previous(std::string& backup);

    std::unique_ptr<OutputBackend> backend_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    bool closed_ = false;
    OutputBudget* budget_ = nullptr;
    bool over_budget_ = false;
    bool stop_on_failure_ = false;
    std::string path_;
    std::function<void(const FileIdentity&, const std::string&)> committed_;
    bool keep_previous_ = true;
    std::vector<std::function<int(const std::string&)>> backup_guards_;
    std::function<void(const std::string&, int)> backup_failed_;
    // The code of a failed backup, which error_code() gives; 0 for none.
    int backup_error_ = 0;
};

enum class OutputMode {
    TEXT,    // line breaks are the platform's own (CR LF on Windows)
    BINARY,  // bytes exactly as written
};

// Creates outputs by name. The tool writes files; tests and fuzz targets keep
// the outputs in memory.
class OutputOpener {
public:
    virtual ~OutputOpener() = default;
    // Creates (or truncates) the output. Returns null, with `error_code` set,
    // when it cannot be created.
    virtual std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                               int& error_code) = 0;
};

// Files, each written under a temporary name beside it (see
// create_temporary_output) that is renamed to the output's name when the
// output is committed and removed when it is abandoned. A name held by a
// link is replaced, never written through; one held by a folder, a FIFO, a
// device or a socket is refused without being opened (check_output_name).
class FileOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
    // The destination alone, for an opener that puts it behind a backend of
    // its own (tests that make a file output fail).
    std::unique_ptr<OutputBackend> open_backend(const std::string& path, OutputMode mode, int& error_code);
};

// Keeps every output as a string, by name. Like a file, an output takes its
// name (replacing an earlier one) only when it is committed; an abandoned
// output leaves the name as it was.
class MemoryOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
    std::unique_ptr<OutputBackend> open_backend(const std::string& path, OutputMode mode, int& error_code);
    std::map<std::string, std::string> files;
};

// ---------------------------------------------------------------------------
// Outputs that may not replace what they would replace.

// The outputs of one argument. None may be one of the argument's inputs
// under another name (a link, a hard link): it is refused before it is
// opened, with ERROR_OUTPUT_IS_INPUT, so the input is never touched. Each
// input is protected as soon as it is read, before any output is created.
// Together they may hold at most the budget's limit; the output whose write
// would pass it fails and stops the argument.
class ArgumentOutputs : public OutputOpener {
public:
    ArgumentOutputs(OutputOpener& outputs, std::uint64_t limit) : outputs_(outputs) { budget_.limit = limit; }

    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode, int& error_code) override;
    // Outputs may not be this file (an input, as its reader examined it).
    void protect(const FileIdentity& input);
    // Lets the outputs hold at least `bytes` bytes together.
    void allow(std::uint64_t bytes) { budget_.limit = std::max(budget_.limit, bytes); }
    // The bytes the outputs may hold together.
    std::uint64_t limit() const { return budget_.limit; }

private:
    bool is_input(const FileIdentity& output) const;

    OutputOpener& outputs_;
    OutputBudget budget_;
    std::vector<FileIdentity> inputs_;
};

// The outputs of a whole run, by input. No output may be a file that the run
// converts (every input named on the command line, not only the one the
// output is made from): ERROR_OUTPUT_IS_RUN_INPUT. And no output replaces one
// that the run has written for another input: the line "ERROR: Not replacing
// <output>, written for <earlier input> earlier in this run" is printed and
// the output is refused with ERROR_OUTPUT_REPORTED. Inputs are the same when
// they are the same file (the same path given twice, say), outputs when they
// have the same name or are the same file.
class RunOutputs : public OutputOpener {
public:
    RunOutputs(OutputOpener& outputs, Diagnostics& diag) : outputs_(outputs), diag_(diag) {}

    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode, int& error_code) override;
    // A file the run will read (looked up through links; nothing when it is
    // not there).
    void add_input(const std::string& path);
    // The input whose outputs are created from now on.
    void begin_input(const std::string& path);
    // After the input's own lines: a progress line "Kept the previous
    // <output> as <backup>" for each file its outputs replaced and kept.
    void end_input();

private:
    struct Source {
        std::string path;
        FileIdentity identity;
        bool same_as(const Source& other) const {
            return identity.known && other.identity.known ? identity == other.identity : path == other.path;
        }
    };
    // The input for which an output written earlier that `path` (leading to
    // `identity`) would replace was written, when it is another; else null.
    const Source* written_for_another(const std::string& path, const FileIdentity& identity) const;
    // 0 when an output (or a backup) may take `path`, which leads to
    // `existing`; else the code of the refusal (its line printed when it
    // has one of its own).
    int refusal(const std::string& path, const FileIdentity& existing);
    // Whether `path` holds what an output of this run wrote.
    bool written_this_run(const std::string& path, const FileIdentity& existing) const;

    OutputOpener& outputs_;
    Diagnostics& diag_;
    std::vector<FileIdentity> inputs_;
    // The identities add_input found, by path, so that begin_input need not
    // look again.
    std::map<std::string, FileIdentity> input_identities_;
    // The inputs of the outputs written so far, by name and by file.
    std::map<std::string, Source> by_name_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Source> by_file_;
    Source current_;
    // The lines end_input prints.
    std::vector<std::string> kept_;
};

// ---------------------------------------------------------------------------
// Numbers, formatted identically on every platform and in every locale.

// "%f": fixed notation with six decimals; "nan", "-nan", "inf", "-inf" for
// non-finite values. Floats are widened by the caller (no value changes).
void append_fixed6(std::string& out, double value);
// The same text written at `out`, which has room for FIXED6_MAX_CHARS bytes;
// returns the end of the text. The largest double has 309 integer digits.
inline constexpr std::size_t FIXED6_MAX_CHARS = 320;
char* write_fixed6(char* out, double value);
// "%.2f": two decimals, rounded like "%f" (to nearest, ties to even), for the
// coordinates of pictures. FIXED2_MAX_CHARS bytes are always enough.
void append_fixed2(std::string& out, double value);
inline constexpr std::size_t FIXED2_MAX_CHARS = 316;
char* write_fixed2(char* out, double value);
// "%u" and "%d".
void append_uint(std::string& out, std::uint32_t value);
void append_int(std::string& out, std::int32_t value);

std::string format_fixed6(double value);

}  // namespace pellor
