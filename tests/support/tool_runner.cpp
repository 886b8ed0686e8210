/*
 * Gives tests a throwaway folder, runs the tool's executable inside it and reads back the exit
 * code, output and files it leaves. A Windows build starts the process directly, while other
 * builds compose a shell command, which is why launchers and limits exist only there. Both send
 * the two output streams to sibling files named after the folder, read them once the process has
 * ended and then remove them. Names cross between UTF-8 strings and paths through utf8_path and
 * path_text. The folder must outlive the run, since its path serves as the working directory.
 */
#include "support/tool_runner.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pellor::test {

namespace fs = std::filesystem;

std::vector<std::string> error_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        // With a start position of 0, rfind can match only at the beginning, so a line that merely
        // contains the prefix further on is left out.
        if (line.rfind("ERROR: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Inside single quotes a POSIX shell takes everything literally except the quote itself, so each
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty word becomes '' and still counts as an argument.
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

TempDir::TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("pellor-test-" + std::to_string(random()));
        // A false result means that a folder of this name is already there, perhaps from a test
        // running alongside, so another number is drawn. Other failures throw from here at once
        // instead of using up the attempts.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The filesystem calls below take this error code so that a failed cleanup does not throw out
    // of the destructor.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // is_directory follows links, and so does the permissions call; without the symlink test,
        // a link to a folder elsewhere would have its target's permissions changed. The change
        // comes before the increment because that is when the iterator opens the folder to descend
        // into it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // The iterator visits only what lies beneath the folder, so the folder itself needs its own
    // call before its entries can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // Binary mode keeps Windows from turning each "\n" into "\r\n", so the file holds exactly what
    // the test passed.
    std::ofstream file(*this / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::write(const std::string& name, const std::string& text) const {
    std::ofstream file(*this / name, std::ios::binary);
    file << text;
}

std::string TempDir::read(const std::string& name) const { return read_file(*this / name); }

// symlink_status looks at the entry itself, so a link whose target is gone still counts as
// existing.
bool TempDir::exists(const std::string& name) const { return fs::exists(fs::symlink_status(*this / name)); }

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(path_text(entry.path().filename()));
    // Directory iteration has no specified order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string native_lines(const std::string& text) {
#ifdef _WIN32
    std::string converted;
    // Leaves room for one line end in every 16 bytes; text with shorter lines just makes the
    // string grow.
    converted.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
#else
    return text;
#endif
}

// The char8_t string tells the path constructor that the bytes are UTF-8, whatever the local code
// page.
fs::path utf8_path(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32

namespace {

// The tool's standard streams are in text mode; on Windows each "\n" reached
// the file as "\r\n".
std::string unix_lines(std::string text) {
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\n" becomes "a\n", while a lone "\r" or
        // one at the very end stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        converted += text[i];
    }
    return converted;
}

std::wstring wide(const std::string& text) {
    std::wstring converted;
    // The first call only measures. Because the length is passed explicitly, no terminator is
    // counted and the string gets exactly the converted characters.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    converted.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
    return converted;
}

// Quotes one argument so that the C runtime's command-line parser of the
// child gives it back unchanged: backslashes are literal except before a
// double quote, where each one and the quote itself need a backslash.
std::wstring quote_argument(const std::wstring& arg) {
    // An empty argument must go on to be quoted, or it would vanish from the command line and
    // shift those after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubles the pending backslashes and adds one for the quote: a\"b has one pending, so
            // three are written before the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows these, so they are doubled too: the argument "a b\" ends in two
    // backslashes and then the quote, which still closes it.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

HANDLE inheritable_file(const std::wstring& name, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use the streams named in
    // its startup information.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolRun run_tool(const TempDir& dir, const std::vector<std::string>& args) {
    // Standard output and error are captured beside the folder, so that the
    // folder holds only what the tool itself wrote.
    const fs::path out_path = dir.path().native() + L".out";
    const fs::path err_path = dir.path().native() + L".err";
    const std::wstring tool = fs::path(PELLOR_TOOL_PATH).make_preferred().native();
    std::wstring command = quote_argument(tool);
    for (const std::string& arg : args) command += L" " + quote_argument(wide(arg));

    ToolRun run;
    PROCESS_INFORMATION process{};
    // Wine now and then fails to start a process on a loaded machine (system
    // error 1359, nothing run); the start is tried again, a few times.
    BOOL started = FALSE;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt != 0) Sleep(200);
        // Each attempt opens its own handles, since the previous round closed them, and
        // CREATE_ALWAYS empties the output files again.
        HANDLE input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
        HANDLE output = inheritable_file(out_path.native(), GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE error = inheritable_file(err_path.native(), GENERIC_WRITE, CREATE_ALWAYS);
        if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot create the files for the tool's standard streams");
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        // CreateProcessW may modify the command line in place, hence the writable buffer.
        started = CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 dir.path().c_str(), &startup, &process);
        // Read before the CloseHandle calls, which could replace the last error.
        start_error = started ? 0 : GetLastError();
        CloseHandle(input);
        CloseHandle(output);
        CloseHandle(error);
    }
    if (!started) {
        throw std::runtime_error("cannot start " + path_text(tool) + " (system error " + std::to_string(start_error) +
                                 ")");
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.exit_code = static_cast<int>(exit_code);

    run.raw_out = read_file(out_path);
    run.out = unix_lines(run.raw_out);
    run.err = unix_lines(read_file(err_path));
    std::error_code ignored;
    fs::remove(out_path, ignored);
    fs::remove(err_path, ignored);
    return run;
}

std::FILE* temporary_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length beyond MAX_PATH is the size the buffer would have needed, and the folder was then
    // not written.
    if (length == 0 || length > MAX_PATH) return nullptr;
    wchar_t name[MAX_PATH + 1];
    // A name of its own, made unique by the system and created empty.
    if (GetTempFileNameW(folder, L"plr", 0, name) == 0) return nullptr;
    // "D": the C runtime removes the file when it is closed.
    std::FILE* file = _wfopen(name, L"w+bD");
    // GetTempFileNameW has already created the file, so it would be left behind when opening it
    // fails.
    if (file == nullptr) DeleteFileW(name);
    return file;
}

std::string missing_file_description() {
    wchar_t* message = nullptr;
    // The system allocates the message buffer here, so it has to be released with LocalFree once
    // the text is copied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = path_text(fs::path(std::wstring(message, length)));
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

#else

namespace {

// Shared by the run functions below. `launcher` goes into the command unquoted, directly before
// the quoted tool, so it must be empty or end in a separator: "timeout 5 " gives cd 'D' && timeout
// 5 'tool' 'arg' >'D.out' 2>'D.err'. The redirections belong to the last command, after the cd, so
// a relative `stdout_target` lies inside the folder; `out` is then empty because no capture file
// was written.
ToolRun run_tool_as(const TempDir& dir, const std::vector<std::string>& args, const std::string& launcher,
                    const std::string& stdout_target = "") {
    // Standard output and error are captured beside the folder, so that the
    // folder holds only what the tool itself wrote.
    const fs::path out_path = dir.path().string() + ".out";
    const fs::path err_path = dir.path().string() + ".err";
    // Built piece by piece: GCC 12 at -O3 warns (wrongly) about overlapping
    // copies in a chain of concatenations.
    std::string command = "cd ";
    command += shell_quote(dir.path().string());
    command += " && ";
    command += launcher;
    command += shell_quote(PELLOR_TOOL_PATH);
    for (const std::string& arg : args) {
        command += ' ';
        command += shell_quote(arg);
    }
    command += " >";
    command += shell_quote(stdout_target.empty() ? out_path.string() : stdout_target);
    command += " 2>";
    command += shell_quote(err_path.string());
    command += " </dev/null";

    ToolRun run;
    const int status = std::system(command.c_str());
    // The status describes the shell: -1 means it did not exit normally. A shell that outlives a
    // tool killed by a signal reports 128 plus the signal number instead.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.raw_out = read_file(out_path);
    run.out = run.raw_out;
    run.err = read_file(err_path);
    std::error_code ignored;
    fs::remove(out_path, ignored);
    fs::remove(err_path, ignored);
    return run;
}

}  // namespace

ToolRun run_tool(const TempDir& dir, const std::vector<std::string>& args) { return run_tool_as(dir, args, ""); }

bool unprivileged_run_possible() {
    // Without root rights the launcher is empty and the tool runs as the current user, so there is
    // nothing to check.
    if (geteuid() != 0) return true;
    // Uses the same setpriv words as unprivileged_launcher, so the answer holds for the real run;
    // keep the two alike. A missing setpriv also gives a nonzero status and so false.
    const std::string check = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
                              shell_quote(PELLOR_TOOL_PATH) + " 2>/dev/null";
    return std::system(check.c_str()) == 0;
}

std::string unprivileged_launcher() {
    // The superuser writes anywhere; drop to the unprivileged "nobody".
    return geteuid() != 0 ? std::string() : "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

ToolRun run_tool_unprivileged(const TempDir& dir, const std::vector<std::string>& args) {
    return run_tool_as(dir, args, unprivileged_launcher());
}

ToolRun run_tool_launched(const TempDir& dir, const std::vector<std::string>& args, const std::string& launcher) {
    return run_tool_as(dir, args, launcher);
}

ToolRun run_tool_limited(const TempDir& dir, const std::vector<std::string>& args, const std::string& setup,
                         const std::string& stdout_target) {
    // The setup runs in the same shell as the tool, so a ulimit applies to the tool but not to the
    // test process. If the setup fails, && keeps the tool from starting and the exit code is that
    // of the setup.
    return run_tool_as(dir, args, setup.empty() ? std::string() : setup + " && ", stdout_target);
}

std::FILE* temporary_file() { return std::tmpfile(); }

std::string missing_file_description() { return "No such file or directory"; }

#endif

}  // namespace pellor::test
