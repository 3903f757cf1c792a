// Plays the real game through brakka3d-run with SDL's disk audio driver, which
// writes the mixed samples to a file at the pace a sound card would take them,
// and checks what was heard when.
//
// The runner's frames do not keep time with the audio: it renders as fast as
// it can with a fixed game time per frame. So the test reads the runner's stats
// lines as they come and notes how long the sample file is at each one: that
// length is where in the file the frame was. Sounds are then looked for around
// those places, in windows wide enough for the mixer's buffering (a few tens
// of milliseconds). A game time of 1 ms per frame keeps the game slower than
// real time up to a thousand frames a second, so the throw, the flight and the
// blast lie apart in the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/game_log.h"
#include "tests/e2e/stats.h"

namespace fs = std::filesystem;

namespace {

using e2e::Stats;

constexpr int kSeed = 7;  // thrower 1 throws first, from the +x end into the city
constexpr double kRate = 44100;
constexpr size_t kFrameBytes = 4;  // 16-bit stereo

// A stats line and where the sample file had got to when it was read.
struct Moment {
    Stats stats;
    size_t frame = 0;  // stereo sample frames written by then
};

// `stats` after every `step` frames, `times` times.
std::string Sample(int times, int step) {
    std::string out;
    for (int i = 0; i < times; ++i) out += "wait " + std::to_string(step) + "\nstats\n";
    return out;
}

// A throw into the city: a quiet start, a charge to force 15, the flight, the
// blast, the turn passing, then M and a while of the game muted.
constexpr int kQuietFrames = 150;
constexpr int kChargeFrames = 1000;  // force 15 at 1 ms a frame
constexpr int kFlightFrames = 400;   // the flight, the blast and a while after
std::string ThrowThenMute() {
    return "wait 4\nstats\n" + Sample(10, kQuietFrames / 10) + "button down left\nwait " +
           std::to_string(kChargeFrames) + "\nbutton up left\n" + Sample(kFlightFrames / 2, 2) +
           "key tap M\nstats\n" + Sample(40, 10);
}

// A throw and a while after it, at the game's usual 1/60 s a frame.
std::string JustThrow() {
    return "wait 4\nstats\nbutton down left\nwait 60\nbutton up left\n" + Sample(40, 5);
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brakka_sound_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* package : {"dados.zpf", "skybox6.zpf"})
            fs::copy_file(fs::path(RUN_DIR) / package, dir_ / package);
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(dir_);
    }

    // Runs the script, noting the sample file's length at each stats line.
    std::vector<Moment> Play(const std::string& script, const char* frameTime) {
        {
            std::ofstream out(dir_ / "script.txt");
            out << script;
        }
        const fs::path audio = dir_ / "audio.raw";
        const std::string line = "cd '" + dir_.string() +
                                 "' && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw "
                                 "timeout -k 5 120 '" +
                                 RUNNER_PATH + "' --seed " + std::to_string(kSeed) +
                                 " --frame-time " + frameTime + " script.txt 2> errors.txt";
        std::vector<Moment> moments;
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr)
            return moments;
        char text[4096];
        while (std::fgets(text, sizeof text, pipe) != nullptr) {
            std::error_code error;
            const uintmax_t bytes = fs::file_size(audio, error);
            Moment moment;
            moment.stats = e2e::ParseStats(text).at(0);
            moment.frame = error ? 0 : static_cast<size_t>(bytes / kFrameBytes);
            moments.push_back(moment);
        }
        const int status = ::pclose(pipe);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ReadSamples(audio);
        return moments;
    }

    void ReadSamples(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        samples_.resize(bytes.size() / 2);
        for (size_t i = 0; i < samples_.size(); ++i) {
            samples_[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                               static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        }
    }

    size_t Frames() const { return samples_.size() / 2; }

    // Sample frame `seconds` away from `frame`, kept inside the file.
    size_t Offset(size_t frame, double seconds) const {
        const double at = static_cast<double>(frame) + seconds * kRate;
        return static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(Frames())));
    }

    // Root mean square of both channels over sample frames [from, to).
    double Rms(size_t from, size_t to) const {
        double sum = 0;
        size_t count = 0;
        for (size_t i = 2 * from; i < 2 * std::min(to, Frames()); ++i, ++count)
            sum += static_cast<double>(samples_[i]) * samples_[i];
        return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
    }

    // The sample frame with the loudest sample.
    size_t Loudest() const {
        size_t best = 0;
        for (size_t i = 0; i < samples_.size(); ++i) {
            if (std::abs(samples_[i]) > std::abs(samples_[best]))
                best = i;
        }
        return best / 2;
    }

    bool AllSilent(size_t from, size_t to) const {
        for (size_t i = 2 * from; i < 2 * std::min(to, Frames()); ++i) {
            if (samples_[i] != 0)
                return false;
        }
        return true;
    }

    // The first moment for which `when` holds; -1 for none.
    template <typename When>
    static int First(const std::vector<Moment>& moments, When when) {
        for (size_t i = 0; i < moments.size(); ++i) {
            if (when(moments[i].stats))
                return static_cast<int>(i);
        }
        return -1;
    }

    std::vector<std::string> Log() const { return e2e::ReadLog(dir_ / "debug.log"); }

    int Count(const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : Log()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    fs::path dir_;
    int exitCode_ = -1;
    std::vector<int16_t> samples_;  // interleaved left, right
};

TEST_F(SoundTest, TheThrowAndTheBlastAreHeardWhenTheyHappenAndMSilencesThem) {
    const std::vector<Moment> m = Play(ThrowThenMute(), "0.001");
    ASSERT_EQ(exitCode_, 0);
    EXPECT_EQ(Count("> Som iniciado com sucesso: 44100 Hz, 2 canais"), 1);
    EXPECT_EQ(Count("> Som ") - Count("> Som iniciado"), 12) << "every sound loaded";

    const int launch = First(m, [](const Stats& s) { return s.Int("flight") == 1; });
    const int blast = First(m, [](const Stats& s) { return s.Int("explosions") > 0; });
    const int mute = First(m, [](const Stats& s) {
        return s.Int("frame") > 4 + kQuietFrames + kChargeFrames + kFlightFrames;
    });
    ASSERT_GT(launch, 10);
    ASSERT_GT(blast, launch);
    ASSERT_GT(mute, blast);

    // Before the charge only the wind blows, softly with this seed.
    const size_t quietFrom = m[0].frame, quietTo = m[10].frame;
    ASSERT_GT(quietTo, Offset(quietFrom, 0.1)) << "too short a quiet start to measure";
    const double wind = Rms(quietFrom, quietTo);
    EXPECT_GT(wind, 0) << "the wind is heard";

    const size_t thrown = m[launch].frame;
    const double throwing = Rms(Offset(thrown, -0.02), Offset(thrown, 0.25));
    EXPECT_GT(throwing, 3 * wind) << "the throw";

    const size_t blasted = m[blast].frame;
    const double blasting = Rms(Offset(blasted, -0.02), Offset(blasted, 0.4));
    EXPECT_GT(blasting, throwing);
    // Between the throw and the blast only the whistle and the wind, when the
    // machine drew the flight slowly enough to leave room to hear them.
    if (Offset(blasted, -0.1) > Offset(thrown, 0.45)) {
        const double flying = Rms(Offset(thrown, 0.35), Offset(blasted, -0.1));
        EXPECT_GT(flying, wind) << "the whistle";
        EXPECT_GT(blasting, 3 * flying) << "the blast over the flight's whistle";
    }
    const size_t loudest = Loudest();
    EXPECT_GE(loudest, Offset(blasted, -0.02));
    EXPECT_LE(loudest, Offset(blasted, 1.0));

    // M: silence from the next mixed block on, to the end.
    const size_t muted = Offset(m[mute].frame, 0.15);
    ASSERT_GT(Frames(), Offset(muted, 0.3)) << "long enough muted to hear it";
    EXPECT_FALSE(AllSilent(Offset(m[mute].frame, -0.3), m[mute].frame));
    EXPECT_TRUE(AllSilent(muted, Frames()));
    e2e::ExpectCleanEnding(Log());
}

TEST_F(SoundTest, LosingTheFocusHoldsTheSoundAndGettingItBackLetsItGoOn) {
    // An unfocused game renders nothing, so its frames pass in no time: a
    // million of them leave the mixer a while to show it is holding. The wind
    // starts with the first frame and reaches the file with the mixer's next
    // block; frames render faster than they play, so the game plays 120 of
    // them before it loses the focus, time enough for the mixer on a busy
    // machine.
    const std::vector<Moment> m = Play(
        "wait 120\nstats\nfocus lost\nwait 1\nstats\nwait 1000000\nstats\nfocus gained\n"
        "wait 240\nstats\n",
        "0.0166667");
    ASSERT_EQ(exitCode_, 0);
    ASSERT_EQ(m.size(), 4u);
    const size_t lost = m[1].frame, back = m[2].frame;
    ASSERT_GT(back, Offset(lost, 0.3)) << "too short a time away to hear it";
    EXPECT_FALSE(AllSilent(0, m[0].frame)) << "the wind before";
    EXPECT_TRUE(AllSilent(Offset(lost, 0.1), back));
    EXPECT_FALSE(AllSilent(Offset(back, 0.1), Frames())) << "the wind again";
}

TEST_F(SoundTest, MuteInTheSettingsFileIsSilenceFromTheStart) {
    {
        std::ofstream ini(dir_ / "brakka3d.ini");
        ini << "[sound]\nvolume=80\nmute=true\n";
    }
    const std::vector<Moment> m = Play(JustThrow(), "0.0166667");
    ASSERT_EQ(exitCode_, 0);
    EXPECT_EQ(Count("> Som iniciado com sucesso"), 1);
    EXPECT_GT(First(m, [](const Stats& s) { return s.Int("explosions") > 0; }), 0);
    ASSERT_GT(Frames(), static_cast<size_t>(kRate / 2));
    EXPECT_TRUE(AllSilent(0, Frames()));
}

TEST_F(SoundTest, LookingForADeviceWritesNothingToStandardError) {
    // SDL's own choice of driver, and ALSA named, which on a machine without
    // a sound card prints what it cannot open unless told to be quiet. Either
    // way the log says what came of it, once.
    for (const char* driver : {"env -u SDL_AUDIODRIVER", "env SDL_AUDIODRIVER=alsa"}) {
        SCOPED_TRACE(driver);
        fs::remove(dir_ / "debug.log");
        {
            std::ofstream out(dir_ / "script.txt");
            out << "wait 5\n";
        }
        const std::string line = "cd '" + dir_.string() + "' && " + driver + " timeout -k 5 60 '" +
                                 RUNNER_PATH + "' script.txt > /dev/null 2> errors.txt";
        ASSERT_EQ(std::system(line.c_str()), 0);
        std::ifstream errors(dir_ / "errors.txt");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(errors)), {}), "");
        EXPECT_EQ(Count("> Som iniciado com sucesso") + Count("> Nenhum dispositivo de som"), 1);
    }
}

TEST_F(SoundTest, APackageWithoutTheSoundsStillPlaysSilently) {
    // dados.zpf again, every entry but the sounds.
    const fs::path unpacked = dir_ / "unpacked";
    const std::string zpk = std::string("'") + ZPK_PATH + "'";
    ASSERT_EQ(std::system((zpk + " extract -C '" + unpacked.string() + "' '" +
                           (dir_ / "dados.zpf").string() + "' > /dev/null")
                              .c_str()),
              0);
    std::string files;
    int sounds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(unpacked)) {
        if (entry.path().extension() == ".wav")
            ++sounds;
        else
            files += " '" + entry.path().string() + "'";
    }
    EXPECT_EQ(sounds, 12);
    fs::remove(dir_ / "dados.zpf");
    ASSERT_EQ(std::system((zpk + " create --version g '" + (dir_ / "dados.zpf").string() + "'" +
                           files + " > /dev/null")
                              .c_str()),
              0);

    const std::vector<Moment> m = Play(JustThrow(), "0.0166667");
    ASSERT_EQ(exitCode_, 0);
    EXPECT_GT(First(m, [](const Stats& s) { return s.Int("explosions") > 0; }), 0);
    EXPECT_EQ(Count("> Som iniciado com sucesso"), 1);
    for (const char* name : {"carga.wav", "explosao.wav", "vento_forte.wav", "partida.wav"}) {
        EXPECT_EQ(Count(std::string(">WARNING: Arquivo ") + name +
                        " não encontrado no pacote dados.zpf."),
                  1)
            << name;
    }
    EXPECT_EQ(Count(">WARNING: Arquivo "), 12);
    ASSERT_GT(Frames(), static_cast<size_t>(kRate / 2));
    EXPECT_TRUE(AllSilent(0, Frames()));
    e2e::ExpectCleanEnding(Log());
}

}  // namespace
