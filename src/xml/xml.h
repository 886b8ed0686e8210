// Text output: buffered output sinks and the places they lead to, the one
// number formatter of every text output, and the XML stream writer with its
// value writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pellor {

// ---------------------------------------------------------------------------
// Output sinks. Every output goes through an OutputSink, which buffers and
// hands whole blocks to its backend. close() reports success only when every
// byte reached its destination.

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Returns false when not every byte was accepted.
    virtual bool write(const char* data, std::size_t size) = 0;
    // Pushes everything to its destination; false when that failed.
    virtual bool flush() = 0;
    // Releases the destination; false when that failed.
    virtual bool finish() = 0;
};

class OutputSink {
public:
    explicit OutputSink(std::unique_ptr<OutputBackend> backend);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void write(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= BLOCK_SIZE) drain();
    }
    void put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= BLOCK_SIZE) drain();
    }
    // Hands the buffer to the backend and asks it to reach its destination.
    bool flush();
    // Flushes and releases the destination; idempotent.
    bool close();
    // True once any write, flush or close has failed.
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t BLOCK_SIZE = 1 << 16;
    void drain();

    std::unique_ptr<OutputBackend> backend_;
    std::string buffer_;
    bool failed_ = false;
    bool closed_ = false;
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

class FileOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
};

// Keeps every output as a string, by name. A later create of the same name
// starts that output afresh, as truncating a file would.
class MemoryOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
    std::map<std::string, std::string> files;
};

// ---------------------------------------------------------------------------
// Numbers, formatted identically on every platform and in every locale.

// "%f": fixed notation with six decimals; "nan", "-nan", "inf", "-inf" for
// non-finite values. Floats are widened by the caller (no value changes).
void append_fixed6(std::string& out, double value);
// "%u" and "%d".
void append_uint(std::string& out, std::uint32_t value);
void append_int(std::string& out, std::int32_t value);

std::string format_fixed6(double value);

}  // namespace pellor
