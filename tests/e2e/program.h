// The real programs started from a test the same way on Linux and on Windows:
// a path and its arguments (never a shell's line), a working directory,
// standard output and error into files there, and a time after which the
// program is ended.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

struct Program {
    std::string path;
    std::vector<std::string> arguments;
    std::filesystem::path directory;  // where it runs
    std::string output;               // a file in `directory` for standard output; "": the test's
    std::string errors;               // the same for standard error
    int seconds = 120;                // then it is ended
};

// A program started and not yet waited for; ended when dropped unwaited.
class Running {
  public:
    explicit Running(const Program& program);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Started() const;
    // Its exit code, or -1 when it could not start, died of a signal or a
    // fault, or outlived its time (then ended).
    int Wait();

  private:
    struct Process;
    std::unique_ptr<Process> process_;
};

// Starts `program` and waits for it: Running(program).Wait().
int Run(const Program& program);

}  // namespace e2e
