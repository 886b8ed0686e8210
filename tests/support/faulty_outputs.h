// Outputs that fail on purpose, for the tests of every writer's error path.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace pellor::test {

// A destination that accepts no byte, like a full disk.
class FullDiskBackend : public OutputBackend {
public:
    bool write(const char*, std::size_t) override { return false; }
    bool flush() override { return false; }
    bool finish() override { return false; }
};

// Keeps outputs in memory, except that the names it is told to refuse cannot
// be created (EACCES) and the names it is told to fill lose every byte. An
// empty name in either list stands for every name.
class FaultyOpener : public OutputOpener {
public:
    std::vector<std::string> refuse;
    std::vector<std::string> fill;
    // Every name asked for, in order, refused or not.
    std::vector<std::string> requested;
    MemoryOutputOpener memory;

    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode, int& error_code) override {
        requested.push_back(path);
        if (listed(refuse, path)) {
            error_code = EACCES;
            return nullptr;
        }
        if (listed(fill, path)) return std::make_unique<OutputSink>(std::make_unique<FullDiskBackend>());
        return memory.create(path, mode, error_code);
    }

private:
    static bool listed(const std::vector<std::string>& names, const std::string& path) {
        for (const std::string& name : names) {
            if (name.empty() || name == path) return true;
        }
        return false;
    }
};

}  // namespace pellor::test
