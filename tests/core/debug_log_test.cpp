#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the probe in a fresh directory and returns the lines of its log (empty
// when there is no log).
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("debug_log_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int RunProbe(const std::string& scenario) {
        const std::string command =
            "cd '" + dir_.string() + "' && '" + PROBE_PATH + "' " + scenario + " > /dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Runs the probe's `arguments` with no core dump and its standard error
    // kept; the wait status.
    int RunDying(const std::string& arguments) {
        const std::string command = "cd '" + dir_.string() + "' && ulimit -c 0 && exec '" +
                                    PROBE_PATH + "' " + arguments + " > /dev/null 2> errors.txt";
        return std::system(command.c_str());
    }

    std::string Errors() {
        std::ifstream in(dir_ / "errors.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

const std::regex kClosed(
    R"(>  Debug\.log encerrado em: [A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d{4}\.)");

TEST_F(DebugLogTest, BannerAndClosingBlockFrameTheRunOnce) {
    ASSERT_EQ(RunProbe("none"), 0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 11u);
    const std::string equals = "> " + std::string(50, '=');
    const std::string box = ">   " + std::string(38, '-') + " ";
    const std::regex created(
        R"(>  Debug\.log criado em: [A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d{4}\.)");
    EXPECT_EQ(lines[0], equals);
    EXPECT_TRUE(std::regex_match(lines[1], created)) << lines[1];
    EXPECT_EQ(lines[2], "> ");
    EXPECT_EQ(lines[3], box);
    EXPECT_EQ(lines[4], "> ");
    EXPECT_EQ(lines[5], box);
    EXPECT_EQ(lines[6], "> ");
    // A global's destructor logs after main returned: still before the end.
    EXPECT_EQ(lines[7], "> destruido");
    EXPECT_EQ(lines[8], "> ");
    EXPECT_TRUE(std::regex_match(lines[9], kClosed)) << lines[9];
    EXPECT_EQ(lines[10], equals);
}

TEST_F(DebugLogTest, LinesCarryTheirKindsPrefixAndAreCutAt255Characters) {
    ASSERT_EQ(RunProbe("lines"), 0);
    const std::vector<std::string> lines = LogLines();
    // The printf-style entries, then the same handed on as a va_list.
    const std::vector<std::string> expected = {
        "> ",
        ">WARNING: ",
        ">ERRO: ",
        "> valor 42 de teste",
        ">WARNING: aviso",
        ">ERRO: erro",
        "> " + std::string(255, 'a'),
        "> " + std::string(255, 'b'),
        "> passado 7 de adiante",
        ">WARNING: aviso passado",
        ">ERRO: erro x",
        ">WARNING: " + std::string(255, 'c'),
    };
    ASSERT_GE(lines.size(), 7 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[7 + i], expected[i]);
}

TEST_F(DebugLogTest, DiscardDeletesTheFileAndSilencesEverythingAfter) {
    ASSERT_EQ(RunProbe("discard"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "debug.log"));
}

TEST_F(DebugLogTest, ALogThatCannotBeCreatedLeavesTheProgramRunning) {
    // A directory in the file's place cannot be opened for writing, even by root.
    fs::create_directory(dir_ / "debug.log");
    EXPECT_EQ(RunProbe("lines"), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "debug.log"));
}

// A program that dies says why, in the log and on standard error, closes the
// log, and still ends exactly as it would have without its last words: the
// same signal (or, in a sanitizer's build, the sanitizer's own end).
TEST_F(DebugLogTest, AProgramThatDiesSaysWhyClosesTheLogAndEndsAsItWould) {
    struct Death {
        const char* ending;
        int signal;
        const char* logLine;  // the start of the log's line
        const char* error;    // on standard error
    };
    const Death kDeaths[] = {
        {"abort", SIGABRT, ">ERRO: O jogo foi encerrado pelo sinal SIGABRT.",
         "fatal signal SIGABRT"},
        {"fault", SIGSEGV, ">ERRO: O jogo foi encerrado pelo sinal SIGSEGV no endereço 0x10.",
         "fatal signal SIGSEGV at address 0x10 (thread"},
        // Out of stack: told from a stack of its own.
        {"overflow", SIGSEGV, ">ERRO: O jogo foi encerrado pelo sinal SIGSEGV no endereço 0x",
         "fatal signal SIGSEGV at address 0x"},
        {"exception", SIGABRT,
         ">ERRO: O jogo foi encerrado por uma exceção não tratada: sem saída.",
         "terminate called after an exception: sem saída"},
        {"terminate", SIGABRT, ">ERRO: O jogo foi encerrado por std::terminate, sem exceção.",
         "terminate called without an exception"},
        {"thread-fault", SIGSEGV,
         ">ERRO: O jogo foi encerrado pelo sinal SIGSEGV no endereço 0x10.",
         "fatal signal SIGSEGV at address 0x10 (thread"},
        // One that ends the program without a core, and without a word of its own.
        {"pipe", SIGPIPE, ">ERRO: O jogo foi encerrado pelo sinal SIGPIPE.",
         "fatal signal SIGPIPE"},
    };
    for (const Death& death : kDeaths) {
        SCOPED_TRACE(death.ending);
        const int usual = RunDying(std::string(death.ending) + " plain");
        fs::remove(dir_ / "debug.log");
        const int status = RunDying(death.ending);
        EXPECT_EQ(status, usual);
        if (WIFSIGNALED(usual)) {
            EXPECT_EQ(WTERMSIG(usual), death.signal);
        }

        const std::vector<std::string> lines = LogLines();
        const auto alive = std::find(lines.begin(), lines.end(), "> vivo");
        ASSERT_EQ(std::distance(alive, lines.end()), 5) << "the log ends after its last words";
        EXPECT_EQ(alive[1].rfind(death.logLine, 0), 0u) << alive[1];
        EXPECT_EQ(alive[2], "> ");
        EXPECT_TRUE(std::regex_match(alive[3], kClosed)) << alive[3];
        EXPECT_EQ(alive[4], "> " + std::string(50, '='));

        // The cause, then the backtrace of the thread that met it.
        const std::string errors = Errors();
        EXPECT_NE(errors.find(std::string("debug_log_probe: ") + death.error), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("debug_log_probe("), std::string::npos) << errors;
    }
}

}  // namespace
