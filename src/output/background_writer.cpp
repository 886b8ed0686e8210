#include "output/background_writer.h"

#include "platform/platform.h"

namespace pellor {

BackgroundWriter::BackgroundWriter(std::FILE* file) : file_(file), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        const std::lock_guard lock(mutex_);
        // Pieces not yet taken are dropped: an output closed in order has
        // waited for them, and one given up (an exception on its way out)
        // may have lost their memory already.
        queue_.clear();
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void BackgroundWriter::queue(const char* data, std::size_t size) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (failed_) return;
        // The writer sleeps only when it has nothing to do; while it writes,
        // it takes the next piece without being woken.
        wake = queue_.empty() && !writing_;
        queue_.push_back({data, size});
    }
    if (wake) work_.notify_one();
}

bool BackgroundWriter::wait(int& error_code) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
    if (failed_) error_code = error_code_;
    return !failed_;
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;  // stopping, with everything written
        const Piece piece = queue_.front();
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool ok = std::fwrite(piece.data, 1, piece.size, file_) == piece.size;
        const int code = ok ? 0 : last_error_code();
        lock.lock();
        writing_ = false;
        if (!ok && !failed_) {
            failed_ = true;
            error_code_ = code;
            queue_.clear();
        }
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace pellor
