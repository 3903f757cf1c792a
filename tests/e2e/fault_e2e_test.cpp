// The real game under faults: broken or missing packages, entries taken out,
// a bad config.cfg, a device that cannot be made, a device lost in the middle
// of a throw, a window that loses the focus and a log that cannot be written.
// Each case runs brakka3d-run offscreen with a fixed seed and checks that the
// game ends with code 0, writes exactly the warnings the trouble calls for and
// keeps drawing and playing with what it still has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/picture.h"
#include "tests/e2e/stats.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSeed = 7;
const char kDados[] = "dados.zpf";
const char kSky[] = "skybox6.zpf";

// The pictures the shell loads from dados.zpf, in its order.
const std::vector<std::string> kDadosTextures = {
    "loading.tga",    "barras.tga",   "setas.tga",    "direcao.tga",      "fonte03.tga",
    "agua.bmp",       "circagua.tga", "explosao.tga", "particulas01.tga", "predio.bmp",
    "ladrilho01.bmp", "pedra02.bmp",  "mac_01.tga",
};
// Looked up by name once every picture is in; a missing one is reported then.
const std::vector<std::string> kLookedUpByName = {
    "explosao.tga", "particulas01.tga", "barras.tga", "setas.tga", "mac_01.tga", "fonte03.tga",
};
const std::vector<std::string> kSkyTextures = {
    "back.bmp", "front.bmp", "left.bmp", "right.bmp", "top.bmp", "bottom.bmp",
};

std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t LoadU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void StoreU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void AppendU32(std::string& bytes, uint32_t value) {
    bytes.append(4, '\0');
    StoreU32(bytes, bytes.size() - 4, value);
}

// Where things sit in a package the build made, so a case can break one of them.
struct Layout {
    struct Entry {
        std::string name;
        uint32_t stored = 0;
        size_t record = 0;  // offset of its table record
        size_t data = 0;    // offset of its stored bytes
    };
    char version = 0;
    size_t dataOffset = 0;
    std::vector<Entry> entries;

    int Index(const std::string& name) const {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }
};

bool ParseLayout(const std::string& bytes, Layout* layout) {
    if (bytes.size() < 19 || bytes.compare(0, 12, "[ZORPKGFILE]") != 0)
        return false;
    layout->version = bytes[12];
    const uint32_t count = LoadU32(bytes, 13);
    layout->dataOffset = static_cast<uint8_t>(bytes[17]) | static_cast<uint8_t>(bytes[18]) << 8;
    size_t at = 19, data = layout->dataOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 5 > bytes.size())
            return false;
        Layout::Entry entry;
        entry.record = at;
        entry.stored = LoadU32(bytes, at);
        const size_t length = static_cast<uint8_t>(bytes[at + 4]);
        entry.name = bytes.substr(at + 5, length);
        entry.data = data;
        data += entry.stored;
        at += 5 + length;
        layout->entries.push_back(entry);
    }
    return data <= bytes.size();
}

// The same package without one entry: its record, its bytes and its unpacked
// size go, and the data offset moves up by the record's length.
std::string WithoutEntry(const std::string& bytes, const Layout& layout, const std::string& name) {
    const int gone = layout.Index(name);
    const size_t count = layout.entries.size();
    const bool trailer = layout.version == 'f' || layout.version == 'g';
    std::string table, data, sizes;
    for (size_t i = 0; i < count; ++i) {
        if (static_cast<int>(i) == gone)
            continue;
        const Layout::Entry& entry = layout.entries[i];
        table += bytes.substr(entry.record, 5 + entry.name.size());
        data += bytes.substr(entry.data, entry.stored);
        if (trailer)
            sizes += bytes.substr(bytes.size() - 4 * (count - i), 4);
    }
    std::string out = bytes.substr(0, 13);
    AppendU32(out, static_cast<uint32_t>(count - 1));
    const size_t offset = 19 + table.size();
    out.push_back(static_cast<char>(offset & 0xFF));
    out.push_back(static_cast<char>(offset >> 8));
    return out + table + data + sizes;
}

using e2e::Stats;

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ =
            fs::temp_directory_path() / ("brakka_fault_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(root_);
        run_ = root_ / "run";
        out_ = root_ / "out";
        fs::create_directories(run_);
        fs::create_directories(out_);
    }
    void TearDown() override {
        // A case may have left the run directory read-only.
        fs::permissions(run_, fs::perms::owner_all, fs::perm_options::add);
        if (!HasFailure())
            fs::remove_all(root_);
    }

    void CopyPackages() {
        for (const char* package : {kDados, kSky}) {
            fs::copy_file(fs::path(RUN_DIR) / package, run_ / package,
                          fs::copy_options::overwrite_existing);
        }
    }

    // Runs the script in the run directory with the game's output kept apart
    // (the run directory may be unwritable). Gives the stats lines.
    std::vector<Stats> Play(const std::string& script) {
        WriteAll(out_ / "script.txt", script);
        const fs::path statsPath = out_ / "stats.txt";
        const fs::path errorsPath = out_ / "errors.txt";
        const std::string scriptPath = (out_ / "script.txt").string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(run_.c_str()) != 0 || !std::freopen(statsPath.c_str(), "w", stdout) ||
                !std::freopen(errorsPath.c_str(), "w", stderr)) {
                ::_exit(97);
            }
            const std::string seed = std::to_string(kSeed);
            ::execlp("timeout", "timeout", "-k", "5", "120", RUNNER_PATH, "--seed", seed.c_str(),
                     scriptPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(98);
        }
        int status = 0;
        signal_ = 0;
        exitCode_ = -1;
        if (child > 0 && ::waitpid(child, &status, 0) == child) {
            if (WIFEXITED(status))
                exitCode_ = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                signal_ = WTERMSIG(status);
        }
        errors_ = ReadAll(errorsPath);
        return e2e::ParseStats(ReadAll(statsPath));
    }

    // Exit code 0, no signal, nothing a sanitizer would say.
    void ExpectCleanExit() {
        EXPECT_EQ(signal_, 0) << "killed by signal " << signal_;
        EXPECT_EQ(exitCode_, 0) << errors_;
        EXPECT_EQ(errors_.find("Sanitizer"), std::string::npos) << errors_;
        EXPECT_EQ(errors_.find("runtime error"), std::string::npos) << errors_;
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(run_ / "debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The warning and error lines of the log, in order.
    std::vector<std::string> Problems() const {
        std::vector<std::string> found;
        for (const std::string& line : Log()) {
            if (line.rfind(">WARNING", 0) == 0 || line.rfind(">ERRO", 0) == 0)
                found.push_back(line);
        }
        return found;
    }

    bool Logged(const std::string& wanted) const {
        const std::vector<std::string> lines = Log();
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }

    // The log ends the way every run that closed normally ends.
    void ExpectClosingBlock() const {
        const std::vector<std::string> lines = Log();
        ASSERT_GE(lines.size(), 3u);
        const size_t n = lines.size();
        EXPECT_EQ(lines[n - 1], "> " + std::string(50, '='));
        EXPECT_EQ(lines[n - 2].rfind(">  Debug.log encerrado em: ", 0), 0u) << lines[n - 2];
    }

    fs::path root_, run_, out_;
    int exitCode_ = -1;
    int signal_ = 0;
    std::string errors_;
};

// ---------------------------------------------------------------------------
// Packages

// For an entry the shell asks for: the package's warning when it cannot be
// had, nothing when it loads.
using Why = std::function<std::optional<std::string>(const std::string& name)>;

Why Fine() {
    return [](const std::string&) { return std::nullopt; };
}
Why Unopened() {
    return [](const std::string& name) {
        return Warning("Tentando ler " + name + " em pacote não aberto ou inexistente.");
    };
}
Why NotIn(const std::string& package, const std::string& missing) {
    return [=](const std::string& name) -> std::optional<std::string> {
        if (name != missing)
            return std::nullopt;
        return Warning("Arquivo " + name + " não encontrado no pacote " + package + ".");
    };
}
// Every entry unreadable, each named by its index.
Why Unreadable(const std::string& package, const Layout& layout) {
    return [=](const std::string& name) {
        return Warning("Erro ao ler dados referentes ao índice " +
                       std::to_string(layout.Index(name)) + " do pacote " + package + ".");
    };
}
Why Uninflatable(const std::string& package, const Layout& layout, const std::string& broken) {
    return [=](const std::string& name) -> std::optional<std::string> {
        if (name != broken)
            return std::nullopt;
        return Warning("Erro ao descomprimir dados referentes ao índice " +
                       std::to_string(layout.Index(name)) + " do pacote " + package + ".");
    };
}

// Every warning start-up writes, in order, given what each package says about
// each entry and the line (if any) with which a package failed to open.
std::vector<std::string> StartUpWarnings(const std::optional<std::string>& dadosOpen,
                                         const Why& dados,
                                         const std::optional<std::string>& skyOpen,
                                         const Why& sky) {
    std::vector<std::string> lines;
    if (dadosOpen)
        lines.push_back(*dadosOpen);
    bool anyLoaded = false;
    for (const std::string& name : kDadosTextures) {
        if (auto line = dados(name))
            lines.push_back(*line);
        else
            anyLoaded = true;
    }
    // An empty texture list answers every lookup silently.
    for (const std::string& name : kLookedUpByName) {
        if (anyLoaded && dados(name))
            lines.push_back(Warning("Textura " + name + " não encontrada na lista de texturas."));
    }
    if (auto line = dados("fonte03.dat")) {
        lines.push_back(*line);
        lines.push_back(Warning("Erro ao ler tamanho de fonte em fonte03.dat."));
    }
    if (auto line = dados("birutas.x")) {
        lines.push_back(*line);
        lines.push_back(Warning("Não foi possível carregar X Mesh animado birutas.x."));
    }
    if (skyOpen)
        lines.push_back(*skyOpen);
    for (const std::string& name : kSkyTextures) {
        if (auto line = sky(name))
            lines.push_back(*line);
    }
    // The sky mesh's pictures are looked up without a report, and a mesh that
    // cannot be read says no more than its package did.
    if (auto line = sky("skybox.x"))
        lines.push_back(*line);
    return lines;
}

struct PackageCase {
    std::string name;
    // Breaks the run directory's packages; gives the warnings start-up must write.
    std::function<std::vector<std::string>(const fs::path& run, const Layout& dados,
                                           const Layout& sky)>
        breakIt;
};

Layout LayoutOf(const char* package) {
    Layout layout;
    EXPECT_TRUE(ParseLayout(ReadAll(fs::path(RUN_DIR) / package), &layout)) << package;
    return layout;
}

// Replaces `package` in the run directory by `edit` applied to its bytes.
void Edit(const fs::path& run, const char* package, const std::function<void(std::string&)>& edit) {
    std::string bytes = ReadAll(run / package);
    edit(bytes);
    WriteAll(run / package, bytes);
}

std::string OpenFailed(const char* package) {
    return Warning(std::string("Não foi possivel abrir arquivo de pacotes ") + package + ".");
}
std::string HeaderFailed(const char* package) {
    return Warning(std::string("Erro ao ler hearder de ZOR Package File ") + package + ".");
}

// Start-up warnings when one package cannot be opened at all.
std::vector<std::string> Unusable(const char* package, const std::string& line) {
    if (package == std::string(kDados))
        return StartUpWarnings(line, Unopened(), std::nullopt, Fine());
    return StartUpWarnings(std::nullopt, Fine(), line, Unopened());
}

std::vector<PackageCase> PackageCases() {
    std::vector<PackageCase> cases;
    cases.push_back({"Healthy", [](const fs::path&, const Layout&, const Layout&) {
                         return std::vector<std::string>{};
                     }});
    for (const char* package : {kDados, kSky}) {
        const std::string tag = package == std::string(kDados) ? "Dados" : "Sky";
        auto add = [&](const std::string& what, auto breakIt) {
            cases.push_back({tag + what, breakIt});
        };
        add("Missing", [package](const fs::path& run, const Layout&, const Layout&) {
            fs::remove(run / package);
            return Unusable(package, OpenFailed(package));
        });
        add("CutInsideTheMagic", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { b.resize(8); });
            return Unusable(package, Warning(std::string("Arquivo ") + package +
                                             " não reconhecido como ZOR Package File. [ZORPKGF"));
        });
        add("CutInsideTheCount", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { b.resize(15); });
            return Unusable(package, HeaderFailed(package));
        });
        add("CutInsideTheTable", [package](const fs::path& run, const Layout& d, const Layout& s) {
            const Layout& layout = package == std::string(kDados) ? d : s;
            Edit(run, package, [&](std::string& b) { b.resize(layout.entries[1].record + 3); });
            return Unusable(package, HeaderFailed(package));
        });
        add("CutInsideTheFirstEntry", [package](const fs::path& run, const Layout& d,
                                                const Layout& s) {
            const Layout& layout = package == std::string(kDados) ? d : s;
            Edit(run, package, [&](std::string& b) { b.resize(layout.dataOffset + 1000); });
            // The table is whole, so the package opens; no entry's bytes are.
            if (package == std::string(kDados))
                return StartUpWarnings(std::nullopt, Unreadable(kDados, d), std::nullopt, Fine());
            return StartUpWarnings(std::nullopt, Fine(), std::nullopt, Unreadable(kSky, s));
        });
        add("BadMagic", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { b[1] = 'X'; });
            return Unusable(package, Warning(std::string("Arquivo ") + package +
                                             " não reconhecido como ZOR Package File. "
                                             "[XORPKGFILE]"));
        });
        add("UnknownVersion", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { b[12] = static_cast<char>(200); });
            return Unusable(package,
                            Warning("Versão de pacote incompactivel, versão encontrada -56."));
        });
        add("CountFarBeyondTheFile", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { StoreU32(b, 13, 0x7FFFFFFF); });
            return Unusable(package, HeaderFailed(package));
        });
        add("NegativeCount", [package](const fs::path& run, const Layout&, const Layout&) {
            Edit(run, package, [](std::string& b) { StoreU32(b, 13, 0xFFFFFFFE); });
            return Unusable(package, HeaderFailed(package));
        });
        add("FirstStoredSizeHuge", [package](const fs::path& run, const Layout& d,
                                             const Layout& s) {
            const Layout& layout = package == std::string(kDados) ? d : s;
            Edit(run, package,
                 [&](std::string& b) { StoreU32(b, layout.entries[0].record, 0x7FFFFFF0); });
            // Every entry now lies past the end of the file.
            if (package == std::string(kDados))
                return StartUpWarnings(std::nullopt, Unreadable(kDados, d), std::nullopt, Fine());
            return StartUpWarnings(std::nullopt, Fine(), std::nullopt, Unreadable(kSky, s));
        });
        add("PlainWithAByteTooMany", [package](const fs::path& run, const Layout&, const Layout&) {
            // Repacked unscrambled and uncompressed, where the length is checked.
            const fs::path unpacked = run / "unpacked";
            const std::string zpk = std::string("'") + ZPK_PATH + "'";
            const std::string in = "'" + (run / package).string() + "'";
            EXPECT_EQ(
                std::system((zpk + " extract -C '" + unpacked.string() + "' " + in + " > /dev/null")
                                .c_str()),
                0);
            Layout layout;
            EXPECT_TRUE(ParseLayout(ReadAll(run / package), &layout));
            std::string files;
            for (const Layout::Entry& entry : layout.entries)
                files += " '" + (unpacked / entry.name).string() + "'";
            EXPECT_EQ(
                std::system((zpk + " create --version d " + in + files + " > /dev/null").c_str()),
                0);
            fs::remove_all(unpacked);
            Edit(run, package, [](std::string& b) {
                EXPECT_EQ(b[12], 'd');
                b.push_back('\0');
            });
            return Unusable(package,
                            Warning(std::string("Erro de CRC lendo pacote ") + package + "."));
        });
    }
    // One compressed entry of each kind made unreadable in its middle.
    for (const char* entry :
         {"loading.tga", "fonte03.tga", "predio.bmp", "fonte03.dat", "birutas.x"}) {
        cases.push_back({"Dados" + std::string(entry) + "Corrupt",
                         [entry](const fs::path& run, const Layout& d, const Layout&) {
                             const Layout::Entry& e = d.entries[d.Index(entry)];
                             Edit(run, kDados, [&](std::string& b) {
                                 for (size_t i = e.data + e.stored / 2;
                                      i < e.data + e.stored / 2 + 16; ++i)
                                     b[i] = static_cast<char>(~b[i]);
                             });
                             return StartUpWarnings(std::nullopt, Uninflatable(kDados, d, entry),
                                                    std::nullopt, Fine());
                         }});
    }
    cases.push_back({"SkyBackBmpCorrupt", [](const fs::path& run, const Layout&, const Layout& s) {
                         const Layout::Entry& e = s.entries[s.Index("back.bmp")];
                         Edit(run, kSky, [&](std::string& b) {
                             for (size_t i = e.data + 100; i < e.data + 116; ++i)
                                 b[i] = static_cast<char>(~b[i]);
                         });
                         return StartUpWarnings(std::nullopt, Fine(), std::nullopt,
                                                Uninflatable(kSky, s, "back.bmp"));
                     }});
    // Each entry the shell asks for, taken out in turn.
    std::vector<std::string> dadosEntries = kDadosTextures;
    dadosEntries.push_back("fonte03.dat");
    dadosEntries.push_back("birutas.x");
    for (const std::string& entry : dadosEntries) {
        cases.push_back(
            {"Without_" + entry, [entry](const fs::path& run, const Layout& d, const Layout&) {
                 Edit(run, kDados, [&](std::string& b) { b = WithoutEntry(b, d, entry); });
                 return StartUpWarnings(std::nullopt, NotIn(kDados, entry), std::nullopt, Fine());
             }});
    }
    std::vector<std::string> skyEntries = kSkyTextures;
    skyEntries.push_back("skybox.x");
    for (const std::string& entry : skyEntries) {
        cases.push_back(
            {"Without_" + entry, [entry](const fs::path& run, const Layout&, const Layout& s) {
                 Edit(run, kSky, [&](std::string& b) { b = WithoutEntry(b, s, entry); });
                 return StartUpWarnings(std::nullopt, Fine(), std::nullopt, NotIn(kSky, entry));
             }});
    }
    return cases;
}

class PackageFaultTest : public FaultTest, public ::testing::WithParamInterface<PackageCase> {};

// Start-up writes exactly the warnings the damage calls for, then the game
// draws what it has and a throw still flies.
TEST_P(PackageFaultTest, StartsLogsTheDamageAndPlaysOn) {
    CopyPackages();
    const Layout dados = LayoutOf(kDados);
    const Layout sky = LayoutOf(kSky);
    ASSERT_FALSE(dados.entries.empty());
    ASSERT_FALSE(sky.entries.empty());
    const std::vector<std::string> expected = GetParam().breakIt(run_, dados, sky);

    const std::vector<Stats> s =
        Play("wait 20\nstats\nbutton down left\nwait 40\nbutton up left\nwait 30\nstats\n");
    ExpectCleanExit();
    EXPECT_EQ(Problems(), expected);
    ExpectClosingBlock();
    ASSERT_EQ(s.size(), 2u);
    // The city, the throwers and whatever else survived are still drawn.
    EXPECT_GT(s[0].Int("tris"), 0);
    EXPECT_GT(s[0].Int("calls"), 0);
    EXPECT_GT(s[1].Int("tris"), 0);
    EXPECT_EQ(s[1].Int("frame"), s[0].Int("frame") + 70);
    // Nothing of the game itself was lost with the assets.
    EXPECT_NE(s[0].Text("city"), "0,0,0");
    EXPECT_EQ(s[0].Int("mode"), 1);
    EXPECT_EQ(s[1].Int("mode"), 3);  // the throw was launched
    EXPECT_TRUE(s[1].Int("flight") == 1 || s[1].Int("explosions") > 0 || s[1].Int("rings") > 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageFaultTest, ::testing::ValuesIn(PackageCases()),
                         [](const ::testing::TestParamInfo<PackageCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------
// config.cfg

std::string Config(const std::string& header, int32_t width, int32_t height, char depth,
                   char fullScreen) {
    std::string bytes = header;
    bytes.resize(16, '\0');
    AppendU32(bytes, static_cast<uint32_t>(width));
    AppendU32(bytes, static_cast<uint32_t>(height));
    bytes += std::string{depth, '\0', fullScreen, '\0'};
    bytes += std::string(7, '\1');
    bytes.push_back('\0');
    return bytes;
}

struct ConfigCase {
    const char* name;
    std::string bytes;
    bool warned;          // the invalid-file warning is written
    std::string started;  // the device's success line
};

class ConfigFaultTest : public FaultTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFaultTest, ABadFileIsReportedAndTheDefaultsStand) {
    CopyPackages();
    WriteAll(run_ / "config.cfg", GetParam().bytes);
    const std::vector<Stats> s = Play("wait 20\nstats\n");
    ExpectCleanExit();
    const std::string warning =
        Warning("Erro ao ler arquivo de configurações \"config.cfg\". Arquivo inválido.");
    EXPECT_EQ(Problems(),
              GetParam().warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
    EXPECT_TRUE(Logged(GetParam().started));
    ExpectClosingBlock();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_GT(s[0].Int("tris"), 0);
}

const std::string kStarted640 =
    "> Direct3d iniciado com sucesso em 640x480x32bpp, Z-Buffer 32bits:1.";

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigFaultTest,
    ::testing::Values(
        ConfigCase{"Garbage", "this is not a configuration file at all.... \x01\xff", true,
                   kStarted640},
        ConfigCase{"Empty", "", true, kStarted640},
        ConfigCase{"SixteenthByteNotZero", "[ZORCFGFileV10]x" + std::string(20, '\0'), true,
                   kStarted640},
        // Only the header: every field keeps its default.
        ConfigCase{"HeaderOnly", std::string("[ZORCFGFileV10]\0", 16), false, kStarted640},
        // Cut after the height's low byte: the record is filled byte by byte, so
        // 600's low byte (0x58) joins 480's high byte (0x01): 344.
        ConfigCase{"CutInsideTheHeight", Config("[ZORCFGFileV10]", 800, 600, 0, 0).substr(0, 21),
                   false, "> Direct3d iniciado com sucesso em 800x344x32bpp, Z-Buffer 32bits:1."},
        ConfigCase{"WindowedIgnoresTheDepth", Config("[ZORCFGFileV10]", 640, 480, 16, 0), false,
                   kStarted640}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

// An impossible back buffer: device creation fails, the failure is logged and
// the program ends at once with code 0, before any frame.
TEST_F(FaultTest, DeviceCreationFailureEndsWithCodeZero) {
    CopyPackages();
    WriteAll(run_ / "config.cfg", Config("[ZORCFGFileV10]", 100000, -3, 0, 0));
    const std::vector<Stats> s = Play("wait 20\nstats\n");
    ExpectCleanExit();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(Problems(), std::vector<std::string>{
                              ">ERRO: Não foi possivel ativar o Direct3D sob estas configurações: "
                              "width 100000, height -3, bpp 32, fullscreen 0"});
    EXPECT_TRUE(Logged("> Falha ao criar dispositivo Direct3D com Mixed vertex processing."));
    // Nothing after the device was started.
    EXPECT_FALSE(Logged("> Arquivo de pacote dados.zpf aberto com sucesso."));
    ExpectClosingBlock();
    EXPECT_NE(errors_.find("Não foi possivel ativar o Direct3D"), std::string::npos) << errors_;
}

// ---------------------------------------------------------------------------
// The window and the device during a throw

// A throw launched, then the window goes away and comes back. While it is
// away the game stands still (the projectile does not move); afterwards the
// flight goes on and the turn passes as usual.
struct InterruptionCase {
    const char* name;
    const char* away;  // script lines that take the window away
    const char* back;  // and bring it back
};

class InterruptionTest : public FaultTest,
                         public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptionTest, TheFlightWaitsAndThenGoesOn) {
    CopyPackages();
    // Aimed upward so the projectile is still in the air when the window goes.
    // A command takes effect from the frame after the one it precedes, so the
    // standstill is measured from one frame after the window went.
    const std::string script =
        std::string("key down Up\nwait 30\nkey up Up\nbutton down left\nwait 60\n") +
        "button up left\nwait 5\nstats\n" + GetParam().away + "wait 1\nstats\nwait 60\nstats\n" +
        GetParam().back + "wait 5\nstats\nshot back.png\nwait 300\nstats\n";
    const std::vector<Stats> s = Play(script);
    ExpectCleanExit();
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    ExpectClosingBlock();
    ASSERT_EQ(s.size(), 5u);
    const Stats &launched = s[0], &gone = s[1], &away = s[2], &back = s[3], &later = s[4];
    ASSERT_EQ(launched.Int("flight"), 1);
    // Frames pass, the game does not.
    EXPECT_EQ(away.Int("frame"), gone.Int("frame") + 60);
    EXPECT_EQ(away.Int("flight"), 1);
    for (const char* key : {"lookat", "looktarget", "smoke", "city", "current", "mode"})
        EXPECT_EQ(away.Text(key), gone.Text(key)) << key;
    // Back: drawing and the flight resume, and the turn passes at its end.
    EXPECT_GT(back.Int("tris"), 0);
    EXPECT_NE(back.Text("looktarget"), away.Text("looktarget"));
    EXPECT_EQ(later.Int("flight"), 0);
    EXPECT_NE(later.Int("current"), launched.Int("current"));
    EXPECT_EQ(later.Int("mode"), 1);
    EXPECT_GT(later.Int("tris"), 0);
    // The frame drawn after the return carries the statistics overlay: white
    // text in the top-left corner.
    d3dx::Rgba8Image picture;
    ASSERT_TRUE(e2e::LoadPicture((run_ / "back.png").string(), &picture));
    int white = 0;
    for (uint32_t y = 1; y < 56 && y < picture.height; ++y) {
        for (uint32_t x = 1; x < 100 && x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            white += p[0] > 240 && p[1] > 240 && p[2] > 240 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Window, InterruptionTest,
    ::testing::Values(InterruptionCase{"FocusLostAndRegained", "focus lost\n", "focus gained\n"},
                      InterruptionCase{"Minimized", "minimize on\n", "minimize off\n"},
                      // Activated while still minimised, as a click on the task bar does:
                      // frames are tried, the device reports itself lost, and on restore it
                      // is reset before drawing goes on.
                      InterruptionCase{"DeviceLostAndReset", "minimize on\nfocus gained\n",
                                       "minimize off\n"}),
    [](const ::testing::TestParamInfo<InterruptionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// debug.log

struct LogCase {
    const char* name;
    std::function<void(const fs::path& run)> block;
};

class UnwritableLogTest : public FaultTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(UnwritableLogTest, TheGamePlaysWithoutItsLog) {
    CopyPackages();
    GetParam().block(run_);
    const std::vector<Stats> s =
        Play("wait 20\nstats\nbutton down left\nwait 40\nbutton up left\nwait 30\nstats\n");
    ExpectCleanExit();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_GT(s[0].Int("tris"), 0);
    EXPECT_EQ(s[1].Int("mode"), 3);
    EXPECT_FALSE(fs::is_regular_file(run_ / "debug.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Log, UnwritableLogTest,
    ::testing::Values(LogCase{"ADirectoryInItsPlace",
                              [](const fs::path& run) { fs::create_directory(run / "debug.log"); }},
                      // Even root cannot create a file through a link into a missing directory.
                      LogCase{"ALinkIntoNowhere",
                              [](const fs::path& run) {
                                  fs::create_symlink(run / "no" / "such" / "dir" / "debug.log",
                                                     run / "debug.log");
                              }},
                      LogCase{"AReadOnlyDirectory",
                              [](const fs::path& run) {
                                  fs::permissions(run,
                                                  fs::perms::owner_read | fs::perms::owner_exec);
                                  // Root writes anyway; an unwritable place is made another way
                                  // then.
                                  if (::access(run.c_str(), W_OK) == 0) {
                                      fs::permissions(run, fs::perms::owner_all);
                                      fs::create_directory(run / "debug.log");
                                  }
                              }}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

}  // namespace
