// Writes pieces of memory to a stream on a thread of its own, in the order
// they were queued, while the thread that produced them goes on with the
// next. For the file backend of output.cpp.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace pellor {

class BackgroundWriter {
public:
    explicit BackgroundWriter(std::FILE* file);
    // Finishes the piece being written and drops the rest (call wait()
    // first to have them written).
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `size` bytes at `data`, which must stay unchanged until wait()
    // has returned. Once a write has failed, nothing more is written.
    void queue(const char* data, std::size_t size);
    // Waits until every queued piece has been written. False when a write
    // failed, with the system's code for it (read on the writing thread) in
    // `error_code`.
    bool wait(int& error_code);

private:
    struct Piece {
        const char* data;
        std::size_t size;
    };
    void run();

    std::FILE* file_;
    std::mutex mutex_;
    std::condition_variable work_;  // a piece was queued, or the end has come
    std::condition_variable idle_;  // the queue has run dry
    std::deque<Piece> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    int error_code_ = 0;
    std::thread thread_;
};

}  // namespace pellor
