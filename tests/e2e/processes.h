// The programs an e2e test runs besides itself, each in a directory of its own
// (optionally inside a network namespace), killed and reaped if the test
// leaves them running.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// Any program, its standard output and error in files of its directory.
struct Process {
    pid_t pid = -1;

    void Start(const fs::path& dir, std::vector<std::string> args, const std::string& out,
               const std::string& err) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
                !std::freopen(err.c_str(), "w", stderr)) {
                ::_exit(126);
            }
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // The exit status within `seconds`, or -1.
    int Wait(double seconds) {
        for (int tick = 0; pid > 0 && tick < seconds * 20; ++tick) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            ::usleep(50000);
        }
        return -1;
    }
    void Kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Process() { Kill(); }
};

// brakka3d-run playing `script` (written to script.txt), its stats in
// stats.txt and its errors in errors.txt.
struct Runner : Process {
    // In the network namespace `netns` when one is named; at most `fps` frames
    // a second of real time when that is not 0; `program` the runner and what
    // starts it (Wine's wrapper for a Windows one), this build's when empty.
    void Start(const fs::path& dir, double frameSeconds, const std::string& script,
               const std::string& netns = "", int fps = 0,
               const std::vector<std::string>& program = {}) {
        {
            std::ofstream out(dir / "script.txt");
            out << script;
        }
        std::vector<std::string> args;
        if (!netns.empty())
            args = {"ip", "netns", "exec", netns};
        if (program.empty())
            args.push_back(RUNNER_PATH);
        args.insert(args.end(), program.begin(), program.end());
        args.insert(args.end(),
                    {"--seed", "7", "--frame-time", std::to_string(frameSeconds), "script.txt"});
        if (fps != 0)
            args.insert(args.end() - 1, {"--fps", std::to_string(fps)});
        Process::Start(dir, args, "stats.txt", "errors.txt");
    }
};

}  // namespace e2e
