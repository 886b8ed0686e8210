// Helpers for end-to-end tests: a fresh temporary folder per test and a way
// to run the real executable inside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pellor::test {

struct ToolRun {
    int exit_code = -1;
    // Standard output and error with "\n" line ends on every platform (the
    // tool writes them in text mode, which gives "\r\n" on Windows).
    std::string out;
    std::string err;
    // Standard output exactly as the tool wrote it.
    std::string raw_out;
};

// Names are UTF-8 strings; these turn them into paths and back on every
// platform (a plain std::string is read in the local code page on Windows).
std::filesystem::path utf8_path(const std::string& name);
std::string path_text(const std::filesystem::path& path);

// A new, empty folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / utf8_path(name); }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the entries of the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// Runs the tool with `args` (UTF-8), with `dir` as the working directory.
ToolRun run_tool(const TempDir& dir, const std::vector<std::string>& args);

#ifndef _WIN32
// The same, without the superuser's rights when the tests run as root (for
// tests of permissions, which do not hold back the superuser).
ToolRun run_tool_unprivileged(const TempDir& dir, const std::vector<std::string>& args);
// False when the tests run as root and the unprivileged user cannot reach
// the tool (a build folder inside a private one).
bool unprivileged_run_possible();
// The same, after the shell commands `setup` (such as "ulimit -v 1048576"),
// which set limits for the tool alone; standard output goes to
// `stdout_target` instead of being captured when that is not empty.
ToolRun run_tool_limited(const TempDir& dir, const std::vector<std::string>& args, const std::string& setup,
                         const std::string& stdout_target = "");
// The same, the tool started by the shell words `launcher` (such as
// "timeout -s KILL 20 "), which end in a space.
ToolRun run_tool_launched(const TempDir& dir, const std::vector<std::string>& args, const std::string& launcher);
// The launcher words that run the tool as the unprivileged "nobody" when the
// tests run as root (empty otherwise).
std::string unprivileged_launcher();
#endif

// The text as a text-mode file of this platform holds it: each "\n" becomes
// "\r\n" on Windows and stays as it is elsewhere. End-to-end tests compare the
// files the tool wrote with expected texts passed through this.
std::string native_lines(const std::string& text);

// The "ERROR: " lines of a run's output, in order.
std::vector<std::string> error_lines(const std::string& out);

// The word quoted for a POSIX shell.
std::string shell_quote(const std::string& word);

// Reads a whole file as bytes; empty when it does not exist.
std::string read_file(const std::filesystem::path& path);

// A temporary file opened for update in binary mode, removed when closed;
// null when it cannot be made. Use it instead of std::tmpfile, which on
// Windows puts its file in the root folder of the current drive (often not
// writable, and null then) under names that test processes running side by
// side share.
std::FILE* temporary_file();

// What the error printer says on this platform when a file to read does not
// exist: the C library's text on POSIX systems, the system message on Windows.
std::string missing_file_description();

}  // namespace pellor::test
