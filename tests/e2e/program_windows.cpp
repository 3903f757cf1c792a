// Programs started with CreateProcess, waited for within their time.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "tests/e2e/program.h"

namespace e2e {

struct Running::Process {
    PROCESS_INFORMATION info{};
    DWORD milliseconds = 0;
    bool started = false;
    bool waited = false;
};

namespace {

// One argument as the C runtime splits a command line back into arguments:
// quoted when it holds a space, a tab or a quote, the backslashes before a
// quote (or before the closing one) doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// `name` in `directory`, inheritable, for the child's standard output or
// error; the test's own when `name` is empty.
HANDLE OutputFile(const std::filesystem::path& directory, const std::string& name, DWORD standard) {
    if (name.empty())
        return GetStdHandle(standard);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW((directory / name).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Running::Running(const Program& program) : process_(std::make_unique<Process>()) {
    // Wine starts the desktop's own process with the first window made, and
    // it would inherit the output files of the program that made it, and
    // hold them open long after that program has ended: made here first.
    GetDesktopWindow();
    std::wstring line = Quoted(std::filesystem::path(program.path).wstring());
    for (const std::string& argument : program.arguments)
        line += L" " + Quoted(std::filesystem::path(argument).wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = OutputFile(program.directory, program.output, STD_OUTPUT_HANDLE);
    startup.hStdError = OutputFile(program.directory, program.errors, STD_ERROR_HANDLE);
    const std::wstring directory = program.directory.wstring();
    process_->milliseconds = static_cast<DWORD>(program.seconds) * 1000;
    process_->started =
        startup.hStdOutput != INVALID_HANDLE_VALUE && startup.hStdError != INVALID_HANDLE_VALUE &&
        // No console of its own: a console host would hold the output files
        // open for a while after the program has ended.
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process_->info);
    for (const HANDLE handle : {startup.hStdOutput, startup.hStdError}) {
        if (handle != INVALID_HANDLE_VALUE && handle != GetStdHandle(STD_OUTPUT_HANDLE) &&
            handle != GetStdHandle(STD_ERROR_HANDLE)) {
            CloseHandle(handle);
        }
    }
}

Running::~Running() {
    if (!process_->started)
        return;
    if (!process_->waited) {
        TerminateProcess(process_->info.hProcess, 1);
        WaitForSingleObject(process_->info.hProcess, INFINITE);
    }
    CloseHandle(process_->info.hThread);
    CloseHandle(process_->info.hProcess);
}

bool Running::Started() const {
    return process_->started;
}

int Running::Wait() {
    if (!process_->started || process_->waited)
        return -1;
    process_->waited = true;
    if (WaitForSingleObject(process_->info.hProcess, process_->milliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process_->info.hProcess, 1);
        WaitForSingleObject(process_->info.hProcess, INFINITE);
        return -1;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_->info.hProcess, &code))
        return -1;
    // An unhandled exception ends a program with its code (0xC0000005, ...).
    return code >= 0xC0000000u ? -1 : static_cast<int>(code);
}

int Run(const Program& program) {
    return Running(program).Wait();
}

}  // namespace e2e
