// Diagnostics whose standard output and error lines are kept for the test
// to compare.
#pragma once

#include <cstdio>
#include <string>

#include "platform/diagnostics.h"
#include "support/tool_runner.h"

namespace pellor::test {

class CapturedDiagnostics {
public:
    enum class Streams {
        SEPARATE,  // out() and err() each hold their own stream
        MERGED,    // out() holds both streams' lines in the order they came
    };

    explicit CapturedDiagnostics(Streams streams = Streams::SEPARATE)
        : out_(temporary_file()), err_(streams == Streams::SEPARATE ? temporary_file() : nullptr) {
        diag.out = out_;
        diag.err = streams == Streams::SEPARATE ? err_ : out_;
    }
    ~CapturedDiagnostics() {
        if (out_ != nullptr) std::fclose(out_);
        if (err_ != nullptr) std::fclose(err_);
    }
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

    std::string out() const { return contents(out_); }
    std::string err() const { return contents(err_); }

    Diagnostics diag;

private:
    static std::string contents(std::FILE* file) {
        std::string text;
        if (file == nullptr) return text;
        std::fflush(file);
        std::rewind(file);
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        return text;
    }

    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace pellor::test
