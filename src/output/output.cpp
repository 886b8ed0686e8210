#include "output/output.h"

#include <system_error>

#include "output/background_writer.h"
#include "platform/platform.h"

namespace pellor {

namespace {

// A file written under a temporary name, which takes the output's name when
// it is committed.
class FileBackend : public OutputBackend {
public:
    FileBackend(std::FILE* file, std::string path, std::string temporary, const OpenFileFacts& facts)
        : file_(file), path_(std::move(path)), temporary_(std::move(temporary)), identity_(facts.identity) {}
    ~FileBackend() override { abandon(); }
    bool write(const char* data, std::size_t size) override {
        return settle() && note(file_ != nullptr && std::fwrite(data, 1, size, file_) == size);
    }
    // The first lasting piece is written at once: most outputs are that one
    // piece, and a thread would cost more than it saves. Later pieces go to
    // the writing thread, which writes them while the next is produced.
    // Where no thread can be started, they are written at once as well.
    bool write_lasting(const char* data, std::size_t size) override {
        if (background_ == nullptr) {
            if (file_ == nullptr || !lasting_seen_ || no_thread_) {
                lasting_seen_ = true;
                return write(data, size);
            }
            try {
                background_ = std::make_unique<BackgroundWriter>(file_);
            } catch (const std::system_error&) {
                no_thread_ = true;
                return write(data, size);
            }
        }
        background_->queue(data, size);
        return true;
    }
    bool settle() override {
        if (background_ == nullptr) return true;
        int code = 0;
        if (background_->wait(code)) return true;
        if (error_code_ == 0) error_code_ = code;
        return false;
    }
    bool flush() override { return settle() && note(file_ != nullptr && std::fflush(file_) == 0); }
    bool finish() override {
        if (file_ == nullptr) return false;
        const bool written = settle();
        background_.reset();
        const bool ok = note(std::fflush(file_) == 0 && std::ferror(file_) == 0);
        const bool closed = note(std::fclose(file_) == 0);
        file_ = nullptr;
        return written && ok && closed;
    }
    bool commit() override {
        int code = 0;
        if (!replace_file(temporary_, path_, code)) {
            if (error_code_ == 0) error_code_ = code;
            return false;
        }
        temporary_.clear();
        return true;
    }
    std::string previous_to_keep() override {
        if (!holds_regular_file(path_) || same_file_contents(temporary_, path_)) return {};
        return path_ + "~";
    }
    bool keep_previous(const std::string& backup) override {
        int code = check_output_name(backup);
        if (code == 0 && keep_file_as(path_, backup, code)) return true;
        error_code_ = code;
        return false;
    }
    int error_code() const override { return error_code_; }
    FileIdentity identity() const override { return identity_; }
    void abandon() override {
        // Pieces not yet written are dropped: their memory may be gone.
        background_.reset();
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        if (!temporary_.empty()) remove_file(temporary_);
        temporary_.clear();
    }

private:
    // Keeps the code of the first failure, read right after the failing call.
    bool note(bool ok) {
        if (!ok && error_code_ == 0) error_code_ = last_error_code();
        return ok;
    }

    std::FILE* file_;
    std::string path_;
    // Empty once committed or removed.
    std::string temporary_;
    FileIdentity identity_;
    int error_code_ = 0;
    bool lasting_seen_ = false;
    bool no_thread_ = false;
    std::unique_ptr<BackgroundWriter> background_;
};

// An output in memory, which replaces the string of its name when committed.
class StringBackend : public OutputBackend {
public:
    StringBackend(std::map<std::string, std::string>& files, std::string path)
        : files_(files), path_(std::move(path)) {}
    bool write(const char* data, std::size_t size) override {
        text_.append(data, size);
        return true;
    }
    bool flush() override { return true; }
    bool finish() override { return true; }
    bool commit() override {
        // The map belongs to the opener, which must outlive this backend. Until this line the map
        // is untouched, so an abandoned output leaves no entry.
        files_[path_] = std::move(text_);
        return true;
    }

private:
    std::map<std::string, std::string>& files_;
    std::string path_;
    std::string text_;
};

}  // namespace

OutputSink::OutputSink(std::unique_ptr<OutputBackend> backend)
    // Not zero-filled: every byte is written before it is handed on, and
    // clearing a block per output file showed in runs over many small files.
    // The room past the block is for the bytes of a reserve that crosses it.
    : backend_(std::move(backend)), buffer_(std::make_unique_for_overwrite<char[]>(BLOCK_SIZE + RESERVE_LIMIT)) {}

OutputSink::~OutputSink() {
    // Not closed: the output is not complete, whatever reached it.
    if (closed_) return;
    closed_ = true;
    failed_ = true;
    // Goes straight to abandon() because finish() would write out pending lasting pieces, whose
    // memory may already be released during unwinding.
    backend_->abandon();
}

// False means only that this call overran the budget. A backend failure sets failed_ and still
// returns true, and once the sink has failed, further bytes are dropped uncounted.
bool OutputSink::hand_on(const char* data, std::size_t size) {
    if (failed_) return true;
    if (budget_ != nullptr) {
        // Subtracting from the limit avoids the overflow that used + size could have. With a limit
        // of 100000 and 65536 used, 34464 remain, so another block of 65536 is refused and used
        // stays at 65536.
        if (budget_->limit - budget_->used < size) {
            failed_ = true;
            over_budget_ = true;
            return false;
        }
        budget_->used += size;
    }
    if (!backend_->write(data, size)) failed_ = true;
    return true;
}

void OutputSink::drain() {
    if (used_ != 0) hand_on(buffer_.get(), used_);
    used_ = 0;
}

void OutputSink::drain_for_write() {
    drain();
    if (over_budget_) throw OutputLimitReached(path_, budget_->limit);
    stop_if_failed();
}

// Needs at least BLOCK_SIZE buffered bytes. If 20 bytes are formatted at position 65530, used_ is
// 65550: one block goes out and the last 14 bytes move to the front. The move comes before the
// throws, so used_ is below BLOCK_SIZE either way.
void OutputSink::drain_block() {
    hand_on(buffer_.get(), BLOCK_SIZE);
    used_ -= BLOCK_SIZE;
    if (used_ != 0) std::memmove(buffer_.get(), buffer_.get() + BLOCK_SIZE, used_);
    if (over_budget_) throw OutputLimitReached(path_, budget_->limit);
    stop_if_failed();
}

// write() calls this only when the text fills the current block, so room never exceeds its size.
// With 60000 bytes buffered and a text of 200000, 5536 complete the block, 131072 go out directly
// as two blocks, and 63392 stay in the buffer.
void OutputSink::write_large(std::string_view text) {
    // Complete the block in the buffer, hand on the whole blocks of the text
    // where they are, and keep the rest.
    if (used_ != 0) {
        const std::size_t room = BLOCK_SIZE - used_;
        std::memcpy(buffer_.get() + used_, text.data(), room);
        used_ = BLOCK_SIZE;
        text.remove_prefix(room);
        drain_block();
    }
    const std::size_t whole = text.size() - text.size() % BLOCK_SIZE;
    if (whole != 0) {
        // hand_on() accepts or refuses its whole size, so one large call near the limit would
        // refuse blocks that still fit. With 100000 left and 131072 to write, the loop passes the
        // first block and throws at the second.
        const bool fits = failed_ || budget_ == nullptr || budget_->limit - budget_->used >= whole;
        if (fits) {
            hand_on(text.data(), whole);
        } else {
            // Block by block, so that the budget stops them at the same block.
            for (std::size_t at = 0; at < whole; at += BLOCK_SIZE) {
                if (!hand_on(text.data() + at, BLOCK_SIZE)) throw OutputLimitReached(path_, budget_->limit);
            }
        }
        text.remove_prefix(whole);
    }
    if (!text.empty()) std::memcpy(buffer_.get(), text.data(), text.size());
    used_ = text.size();
    stop_if_failed();
}

void OutputSink::write_lasting(const void* data, std::size_t size) {
    if (closed_ || size == 0) return;
    drain_for_write();
    if (failed_) return;
    if (budget_ != nullptr) {
        // A lasting piece is charged as a whole, not by blocks: if it does not fit, none of it is
        // written.
        if (budget_->limit - budget_->used < size) {
            failed_ = true;
            over_budget_ = true;
            throw OutputLimitReached(path_, budget_->limit);
        }
        budget_->used += size;
    }
    if (!backend_->write_lasting(static_cast<const char*>(data), size)) failed_ = true;
}

bool OutputSink::settle() {
    if (!closed_ && !failed_ && !backend_->settle()) failed_ = true;
    return !failed_;
}

bool OutputSink::flush() {
    if (closed_) return !failed_;
    drain_for_write();
    if (!failed_ && !backend_->flush()) failed_ = true;
    return !failed_;
}

bool OutputSink::finish() {
    if (closed_) return !failed_;
    drain();
    if (!backend_->finish()) failed_ = true;
    closed_ = true;
    std::string backup;
    if (!failed_ && keep_previous(backup) && !backend_->commit()) failed_ = true;
    if (failed_) {
        backend_->abandon();
        return false;
    }
    if (committed_) committed_(backend_->identity(), backup);
    return true;
}

bool OutputSink::keep_previous(std::string& backup) {
    if (!keep_previous_) return true;
    backup = backend_->previous_to_keep();
    if (backup.empty()) return true;
    int code = 0;
    // The outermost opener first, as when the output was created.
    for (auto guard = backup_guards_.rbegin(); guard != backup_guards_.rend() && code == 0; ++guard) {
        code = (*guard)(backup);
    }
    if (code == 0) {
        if (backend_->keep_previous(backup)) return true;
        code = backend_->error_code();
    }
    failed_ = true;
    backup_error_ = code;
    if (backup_failed_) {
        backup_failed_(backup, code);
        backup_error_ = ERROR_OUTPUT_REPORTED;
    }
    return false;
}

bool OutputSink::close() {
    const bool ok = finish();
    if (over_budget_) throw OutputLimitReached(path_, budget_->limit);
    return ok;
}

void OutputSink::discard() {
    // Set before finish(), so that the commit is skipped and the backend is abandoned.
    failed_ = true;
    used_ = 0;
    finish();
}

std::unique_ptr<OutputBackend> FileOutputOpener::open_backend(const std::string& path, OutputMode mode,
                                                              int& error_code) {
    // The name is checked before anything is created, so a refused one leaves no temporary behind.
    error_code = check_output_name(path);
    if (error_code != 0) return nullptr;
    std::string temporary;
    std::FILE* file = create_temporary_output(path, mode == OutputMode::TEXT, temporary, error_code);
    if (file == nullptr) return nullptr;
    return std::make_unique<FileBackend>(file, path, std::move(temporary), examine_open_file(file));
}

std::unique_ptr<OutputSink> FileOutputOpener::create(const std::string& path, OutputMode mode,
                                                     int& error_code) {
    std::unique_ptr<OutputBackend> backend = open_backend(path, mode, error_code);
    if (backend == nullptr) return nullptr;
    return std::make_unique<OutputSink>(std::move(backend));
}

// Ignores the mode, so line breaks stay as written even for TEXT, and never sets the error code.
std::unique_ptr<OutputBackend> MemoryOutputOpener::open_backend(const std::string& path, OutputMode, int&) {
    return std::make_unique<StringBackend>(files, path);
}

std::unique_ptr<OutputSink> MemoryOutputOpener::create(const std::string& path, OutputMode mode,
                                                       int& error_code) {
    return std::make_unique<OutputSink>(open_backend(path, mode, error_code));
}

bool ArgumentOutputs::is_input(const FileIdentity& output) const {
    return output.known && std::find(inputs_.begin(), inputs_.end(), output) != inputs_.end();
}

std::unique_ptr<OutputSink> ArgumentOutputs::create(const std::string& path, OutputMode mode, int& error_code) {
    if (!inputs_.empty() && is_input(file_identity(path))) {
        error_code = ERROR_OUTPUT_IS_INPUT;
        return nullptr;
    }
    std::unique_ptr<OutputSink> sink = outputs_.create(path, mode, error_code);
    if (sink != nullptr) {
        sink->limit_to(budget_, path);
        // The backup of a replaced file is an output too.
        sink->guard_backup([this](const std::string& backup) {
            return is_input(file_identity(backup)) ? ERROR_OUTPUT_IS_INPUT : 0;
        });
    }
    return sink;
}

void ArgumentOutputs::protect(const FileIdentity& input) {
    if (input.known) inputs_.push_back(input);
}

void RunOutputs::add_input(const std::string& path) {
    const FileIdentity input = file_identity(path);
    // Unknown identities are remembered too, so begin_input() does not look up a missing file
    // again.
    input_identities_[path] = input;
    if (input.known) inputs_.push_back(input);
}

void RunOutputs::begin_input(const std::string& path) {
    // An input that was not there when the run began may have been made by
    // an earlier argument since: it is looked up again, so that it is one
    // input under each of its names, as a file that was there is.
    const auto noted = input_identities_.find(path);
    const bool known = noted != input_identities_.end() && noted->second.known;
    current_ = Source{path, known ? noted->second : file_identity(path)};
}

// The name is tried first, then the file, which catches another path leading to the same output.
// If input A wrote x, a request for x under input B returns A's entry, while a repeat under A
// returns null.
const RunOutputs::Source* RunOutputs::written_for_another(const std::string& path,
                                                         const FileIdentity& identity) const {
    if (const auto named = by_name_.find(path); named != by_name_.end() && !named->second.same_as(current_)) {
        return &named->second;
    }
    if (!identity.known) return nullptr;
    const auto file = by_file_.find({identity.device, identity.file});
    if (file != by_file_.end() && !file->second.same_as(current_)) return &file->second;
    return nullptr;
}

int RunOutputs::refusal(const std::string& path, const FileIdentity& existing) {
    if (existing.known && std::find(inputs_.begin(), inputs_.end(), existing) != inputs_.end()) {
        return ERROR_OUTPUT_IS_RUN_INPUT;
    }
    if (const Source* earlier = written_for_another(path, existing)) {
        diag_.error("Not replacing " + path + ", written for " + earlier->path + " earlier in this run");
        return ERROR_OUTPUT_REPORTED;
    }
    return 0;
}

bool RunOutputs::written_this_run(const std::string& path, const FileIdentity& existing) const {
    return by_name_.contains(path) || (existing.known && by_file_.contains({existing.device, existing.file}));
}

std::unique_ptr<OutputSink> RunOutputs::create(const std::string& path, OutputMode mode, int& error_code) {
    const FileIdentity existing = file_identity(path);
    error_code = refusal(path, existing);
    if (error_code != 0) return nullptr;
    std::unique_ptr<OutputSink> sink = outputs_.create(path, mode, error_code);
    if (sink == nullptr) return nullptr;
    // What the refusal let through was written for this input (given twice,
    // or an output name it uses twice): nothing of another's to keep.
    if (written_this_run(path, existing)) sink->replace_without_backup();
    sink->guard_backup([this](const std::string& backup) { return refusal(backup, file_identity(backup)); });
    sink->when_backup_fails([this](const std::string& backup, int code) { diag_.output_not_created(backup, code); });
    sink->when_committed([this, path, source = current_](const FileIdentity& identity, const std::string& backup) {
        by_name_[path] = source;
        if (identity.known) by_file_[{identity.device, identity.file}] = source;
        if (!backup.empty()) {
            by_name_[backup] = source;
            kept_.push_back("Kept the previous " + path + " as " + backup + "\n");
        }
    });
    return sink;
}

void RunOutputs::end_input() {
    for (const std::string& line : kept_) diag_.progress(line);
    kept_.clear();
}

}  // namespace pellor
