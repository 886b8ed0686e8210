// Helpers for end-to-end tests: a fresh temporary folder per test and a way
// to run the real executable inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pellor::test {

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A new, empty folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the entries of the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// Runs the tool with `args`, with `dir` as the working directory.
ToolRun run_tool(const TempDir& dir, const std::vector<std::string>& args);

// The text as a text-mode file of this platform holds it: each "\n" becomes
// "\r\n" on Windows and stays as it is elsewhere. End-to-end tests compare the
// files the tool wrote with expected texts passed through this.
std::string native_lines(const std::string& text);

// Reads a whole file as bytes; empty when it does not exist.
std::string read_file(const std::filesystem::path& path);

}  // namespace pellor::test
