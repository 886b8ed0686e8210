// An opener whose outputs count their bytes and keep none, so that timings
// show the work that produces the output rather than the growth of strings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "xml/xml.h"

namespace pellor::bench {

class DiscardOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string&, OutputMode, int&) override {
        return std::make_unique<OutputSink>(std::make_unique<Counter>(bytes));
    }
    // Bytes written to every output created so far.
    std::size_t bytes = 0;

private:
    class Counter : public OutputBackend {
    public:
        explicit Counter(std::size_t& total) : total_(total) {}
        bool write(const char*, std::size_t size) override {
            total_ += size;
            return true;
        }
        bool flush() override { return true; }
        bool finish() override { return true; }

    private:
        std::size_t& total_;
    };
};

}  // namespace pellor::bench
