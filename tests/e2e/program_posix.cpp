// Programs started with fork and execv, waited for within their time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/program.h"

namespace e2e {

// The constructor forks a child that enters its directory, redirects its output and execs, while
// the parent keeps its pid and deadline here. Wait polls until the child ends or the deadline
// passes, and the destructor kills one nobody waited for. Once `waited` is set the pid is reaped
// and may be reused, so neither touches it again.
struct Running::Process {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point deadline;
    bool waited = false;
};

namespace {

// In the child: `name` in the working directory in place of descriptor `fd`.
void Redirect(const std::string& name, int fd) {
    if (name.empty())
        return;
    // The opened descriptor closes at exec; the copy dup2 makes does not inherit O_CLOEXEC and
    // stays open for the program.
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || dup2(file, fd) < 0)
        _exit(126);
}

}  // namespace

Running::Running(const Program& program) : process_(std::make_unique<Process>()) {
    std::vector<char*> argv;
    // These pointers borrow the strings of `program`, which outlive the fork and exec.
    argv.push_back(const_cast<char*>(program.path.c_str()));
    for (const std::string& argument : program.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    process_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(program.seconds);
    process_->pid = fork();
    if (process_->pid == 0) {
        if (!program.directory.empty() && chdir(program.directory.c_str()) != 0)
            _exit(126);
        // After chdir, so that relative names land in the program's directory.
        Redirect(program.output, STDOUT_FILENO);
        Redirect(program.errors, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

Running::~Running() {
    if (Started() && !process_->waited) {
        kill(process_->pid, SIGKILL);
        waitpid(process_->pid, nullptr, 0);
    }
}

bool Running::Started() const {
    return process_->pid > 0;
}

int Running::Wait() {
    if (!Started() || process_->waited)
        return -1;
    int status = 0;
    while (waitpid(process_->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= process_->deadline) {
            kill(process_->pid, SIGKILL);
            waitpid(process_->pid, nullptr, 0);
            process_->waited = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    process_->waited = true;
    // Exit code 3 returns 3; death by SIGSEGV returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The temporary is destroyed after Wait returns, so its destructor finds the child already reaped.
int Run(const Program& program) {
    return Running(program).Wait();
}

}  // namespace e2e
