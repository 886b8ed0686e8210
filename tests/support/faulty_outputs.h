// Outputs that fail on purpose, for the tests of every writer's error path:
// one opener, told which names fail and how.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/output.h"

namespace pellor::test {

// One way for the outputs whose names end in `suffix` (every output when it
// is empty) to fail.
struct OutputFault {
    enum class Kind {
        NONE,             // does not fail
        REFUSE,           // cannot be created, with `error_code`
        THROW_ON_CREATE,  // creating it throws std::bad_alloc
        FULL,             // takes `at` bytes, then every write fails, with `error_code`
        FAIL_ON_CLOSE,    // takes every byte and fails when released, with `error_code`
        THROW_AT_WRITE,   // the `at`-th write that reaches it (counted from 1) throws `thrown`
    };
    enum class Thrown {
        OUT_OF_MEMORY,  // std::bad_alloc
        OUTPUT_LIMIT,   // OutputLimitReached, as the output bound does, with the limit `at`
        TOO_LONG,       // std::length_error, as a buffer asked to grow past its largest size
    };
    Kind kind = Kind::REFUSE;
    std::string suffix;
    std::uint64_t at = 0;
    // The system's code for the failure; 0 when none is known.
    int error_code = 0;
    // Only the first output it matches fails.
    bool once = false;
    // Set once a fault with `once` has struck.
    bool spent = false;
    Thrown thrown = Thrown::OUT_OF_MEMORY;
    std::uint64_t limit = 0;
    // The output's name, for OutputLimitReached (set by the opener).
    std::string output = {};

    static OutputFault refuse(std::string suffix) { return {Kind::REFUSE, std::move(suffix), 0, EACCES}; }
    // A disk with no room at all: nothing of the output arrives.
    static OutputFault full(std::string suffix) { return {Kind::FULL, std::move(suffix)}; }
    static OutputFault full_after(std::string suffix, std::uint64_t bytes, int error_code) {
        return {Kind::FULL, std::move(suffix), bytes, error_code};
    }
    static OutputFault fail_on_close(std::string suffix) { return {Kind::FAIL_ON_CLOSE, std::move(suffix), 0, EIO}; }
    static OutputFault out_of_memory_on_create(std::string suffix) {
        return {Kind::THROW_ON_CREATE, std::move(suffix), 0, 0, true};
    }
    static OutputFault out_of_memory_at_write(std::string suffix, std::uint64_t write) {
        return {Kind::THROW_AT_WRITE, std::move(suffix), write};
    }
    static OutputFault too_long_at_write(std::string suffix, std::uint64_t write) {
        OutputFault fault{Kind::THROW_AT_WRITE, std::move(suffix), write};
        fault.thrown = Thrown::TOO_LONG;
        return fault;
    }
    // The output bound crossed at the first write, with the limit `limit`.
    static OutputFault limit_at_first_write(std::string suffix, std::uint64_t limit) {
        OutputFault fault{Kind::THROW_AT_WRITE, std::move(suffix), 1};
        fault.thrown = Thrown::OUTPUT_LIMIT;
        fault.limit = limit;
        return fault;
    }


    bool matches(const std::string& path) const { return !spent && path.ends_with(suffix); }
};

// A destination that fails as `fault` says, in front of `inner`, which takes
// the bytes that get through (none are kept when it is null).
class FaultyBackend : public OutputBackend {
public:
    explicit FaultyBackend(OutputFault fault, std::unique_ptr<OutputBackend> inner = nullptr)
        : fault_(std::move(fault)), inner_(std::move(inner)) {}

    bool write(const char* data, std::size_t size) override { return pass(data, size, false); }
    bool write_lasting(const char* data, std::size_t size) override { return pass(data, size, true); }
    bool flush() override { return !failed_ && (inner_ == nullptr || inner_->flush()); }
    bool settle() override { return !failed_ && (inner_ == nullptr || inner_->settle()); }
    bool finish() override {
        const bool inner_ok = inner_ == nullptr || inner_->finish();
        if (fault_.kind == OutputFault::Kind::FAIL_ON_CLOSE) failed_ = true;
        return !failed_ && inner_ok;
    }
    bool commit() override { return inner_ == nullptr || inner_->commit(); }
    int error_code() const override {
        if (failed_) return fault_.error_code;
        return inner_ != nullptr ? inner_->error_code() : 0;
    }
    FileIdentity identity() const override { return inner_ != nullptr ? inner_->identity() : FileIdentity{}; }
    void abandon() override {
        if (inner_ != nullptr) inner_->abandon();
    }

private:
    bool pass(const char* data, std::size_t size, bool lasting) {
        if (failed_) return false;
        ++writes_;
        if (fault_.kind == OutputFault::Kind::THROW_AT_WRITE && writes_ == fault_.at) {
            if (fault_.thrown == OutputFault::Thrown::OUTPUT_LIMIT) throw OutputLimitReached(fault_.output, fault_.limit);
            if (fault_.thrown == OutputFault::Thrown::TOO_LONG) throw std::length_error("too long");
            throw std::bad_alloc();
        }
        if (fault_.kind == OutputFault::Kind::FULL && fault_.at - taken_ < size) {
            // The bytes that fit arrive, as on a disk that fills part-way.
            const auto room = static_cast<std::size_t>(fault_.at - taken_);
            if (room != 0 && inner_ != nullptr) inner_->write(data, room);
            taken_ = fault_.at;
            failed_ = true;
            return false;
        }
        taken_ += size;
        if (inner_ == nullptr) return true;
        return lasting ? inner_->write_lasting(data, size) : inner_->write(data, size);
    }

    OutputFault fault_;
    std::unique_ptr<OutputBackend> inner_;
    std::uint64_t taken_ = 0;
    std::uint64_t writes_ = 0;
    bool failed_ = false;
};

// Keeps outputs in memory (or writes them as files, or drops them, as `keep`
// says), except the ones that `faults` name: the first fault whose suffix
// matches a name decides how that output fails.
class FaultyOpener : public OutputOpener {
public:
    FaultyOpener() = default;
    explicit FaultyOpener(std::vector<OutputFault> fault_list) : faults(std::move(fault_list)) {}

    enum class Keep { MEMORY, FILES, NOTHING };
    std::vector<OutputFault> faults;
    Keep keep = Keep::MEMORY;
    // Every name asked for, in order, refused or not.
    std::vector<std::string> requested;
    MemoryOutputOpener memory;
    FileOutputOpener files;

    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode, int& error_code) override {
        requested.push_back(path);
        OutputFault* fault = nullptr;
        for (OutputFault& candidate : faults) {
            if (candidate.matches(path)) {
                fault = &candidate;
                break;
            }
        }
        if (fault != nullptr) fault->spent = fault->once;
        if (fault != nullptr && fault->kind == OutputFault::Kind::REFUSE) {
            error_code = fault->error_code;
            return nullptr;
        }
        if (fault != nullptr && fault->kind == OutputFault::Kind::THROW_ON_CREATE) throw std::bad_alloc();
        std::unique_ptr<OutputBackend> inner;
        if (keep != Keep::NOTHING) {
            inner = keep == Keep::FILES ? files.open_backend(path, mode, error_code)
                                        : memory.open_backend(path, mode, error_code);
            if (inner == nullptr) return nullptr;
        }
        OutputFault applied;
        if (fault != nullptr) {
            applied = *fault;
        } else {
            applied.kind = OutputFault::Kind::NONE;
        }
        applied.output = path;
        return std::make_unique<OutputSink>(std::make_unique<FaultyBackend>(std::move(applied), std::move(inner)));
    }
};

}  // namespace pellor::test
