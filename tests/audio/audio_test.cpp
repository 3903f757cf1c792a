// The mixer module: the WAVE gate, loading from packages (good, garbage,
// truncated, missing), the voices, and what reaches the device, which SDL's
// disk driver writes to a file here.
#include "engine/audio/audio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/wave_file.h"
#include "engine/resources/package_writer.h"
#include "platform/os/port.h"

namespace {

// Reads debug.log from the working directory afresh on each call, so lines the mixer logged since
// the last call show up. A missing file gives an empty list, not a failure.
std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A tone of `seconds` at 440 Hz, half of full scale.
std::vector<int16_t> Tone(double seconds, uint32_t rate = 44100) {
    // The cast drops any fraction of a sample: 0.25 s at 44100 Hz gives exactly 11025 samples, the
    // frame count the format test expects.
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    return samples;
}

// Overwrites four existing bytes in little-endian order, as RIFF stores its numbers: 44100 is
// 0xAC44, so the bytes become 44 AC 00 00. The string must already reach at + 4, because the index
// is not range checked.
void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The two-byte counterpart of Put32, for the fmt fields at offsets 20, 22, 32 and 34.
void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Runs CheckWave over the bytes of a string. Without `why` the reason goes into a local and is
// dropped, so callers that only want the verdict need not supply one.
bool Check(const std::string& bytes, WaveFormat* format = nullptr, std::string* why = nullptr) {
    std::string problem;
    const bool ok = CheckWave(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format,
                              why != nullptr ? why : &problem);
    return ok;
}

// EncodeWave's file with a chunk the reader must step over put before "data":
// odd-sized, so a pad byte follows it.
std::string WithNoteChunk(const std::string& wave) {
    // Offset 36 is where the plain header ends its fmt chunk and "data" begins. The explicit
    // length 8 is needed because the literal holds zero bytes: four for the size (3), three of
    // content, one of padding.
    std::string out =
        wave.substr(0, 36) + "note" + std::string("\3\0\0\0abc\0", 8) + wave.substr(36);
    // The RIFF size counts everything after its own field, hence the total less 8. It must grow
    // with the added chunk, or the file would be refused for its length.
    Put32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

TEST(WaveFileTest, AcceptsWhatTheGameMakesAndReadsItsFormat) {
    const std::string wave = EncodeWave(Tone(0.25), 44100);
    WaveFormat format;
    ASSERT_TRUE(Check(wave, &format));
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.frames, 11025u);
    EXPECT_EQ(format.dataOffset, 44u);

    // The extra chunk takes 12 bytes (id 4, size 4, content 3, pad 1), so the samples move from 44
    // to 56 while the frame count stays the same.
    ASSERT_TRUE(Check(WithNoteChunk(wave), &format));
    EXPECT_EQ(format.dataOffset, 56u);
    EXPECT_EQ(format.frames, 11025u);

    // 8-bit stereo at 22 kHz is PCM the mixer converts.
    std::string stereo8 = wave;
    // The fields have to agree with each other: two channels of one byte make a 2-byte frame, and
    // 22050 frames a second make 44100 bytes. The 22050 data bytes are left alone, so they still
    // hold 11025 frames.
    Put16(stereo8, 22, 2);
    Put32(stereo8, 24, 22050);
    Put32(stereo8, 28, 22050 * 2);
    Put16(stereo8, 32, 2);
    Put16(stereo8, 34, 8);
    ASSERT_TRUE(Check(stereo8, &format));
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.frames, 11025u);
}

// Each case starts from a valid file and breaks one thing, keeping the dependent fields consistent
// where it can, so that the refusal comes from the rule named in the label and not from a side
// effect.
TEST(WaveFileTest, RefusesEveryBrokenOrForeignFileWithAReason) {
    const std::string good = EncodeWave(Tone(0.1), 44100);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Copies the good file before changing it, so no edit leaks into the next case.
    const auto edit = [&](const char* what, auto change) {
        std::string bytes = good;
        change(bytes);
        cases.push_back({what, bytes});
    };
    cases.push_back({"empty", ""});
    // One byte less than the 44-byte header.
    cases.push_back({"header only", good.substr(0, 43)});
    cases.push_back({"cut short", good.substr(0, good.size() - 1)});
    cases.push_back({"cut in half", good.substr(0, good.size() / 2)});
    // The RIFF size is not updated, so the file is one byte longer than it claims.
    cases.push_back({"a byte too many", good + '\0'});
    edit("not RIFF", [](std::string& b) { b[0] = 'X'; });
    edit("not WAVE", [](std::string& b) { b[8] = 'A'; });
    edit("data longer than the file",
         [&](std::string& b) { Put32(b, 40, static_cast<uint32_t>(good.size())); });
    // Renaming the fmt chunk's id turns it into an unknown chunk, so the reader reaches "data"
    // without having seen a format.
    edit("data before fmt", [](std::string& b) { std::memcpy(&b[12], "dat0", 4); });
    edit("float samples", [](std::string& b) { Put16(b, 20, 3); });
    // Byte rate and block align are set to match three 16-bit channels. The 8820 data bytes divide
    // evenly by 6 too, which leaves the channel count as the only thing to object to.
    edit("three channels", [](std::string& b) {
        Put16(b, 22, 3);
        Put32(b, 28, 44100 * 6);
        Put16(b, 32, 6);
    });
    edit("24 bits", [](std::string& b) {
        Put32(b, 28, 44100 * 3);
        Put16(b, 32, 3);
        Put16(b, 34, 24);
    });
    // 4000 frames of 2 bytes make the byte rate 8000, so only the sample rate is out of range.
    edit("4 kHz", [](std::string& b) {
        Put32(b, 24, 4000);
        Put32(b, 28, 8000);
    });
    edit("block align that is not the frame", [](std::string& b) { Put16(b, 32, 4); });
    edit("byte rate that is not the rate's", [](std::string& b) { Put32(b, 28, 1); });
    // 8819 bytes of data cannot be whole 2-byte frames. The byte left over serves as the pad of an
    // odd-sized chunk, so the RIFF size still fits.
    edit("half a frame of data",
         [&](std::string& b) { Put32(b, 40, static_cast<uint32_t>(good.size() - 44 - 1)); });
    // A PCM fmt chunk needs 16 bytes; 14 would leave out the bits per sample.
    edit("fmt too small", [](std::string& b) { Put32(b, 16, 14); });
    cases.push_back({"no data", good.substr(0, 36)});
    // The file is now 36 bytes, so a RIFF size of 28 keeps it consistent and only the data chunk
    // is lacking.
    Put32(cases.back().bytes, 4, 28);
    {
        // Bytes 12 to 35 are the whole fmt chunk, 8 of header and 16 of content, inserted a second
        // time before "data".
        std::string twice = good.substr(0, 36) + good.substr(12, 24) + good.substr(36);
        Put32(twice, 4, static_cast<uint32_t>(twice.size() - 8));
        cases.push_back({"two fmt chunks", twice});
    }
    {
        // 61 s at 8 kHz, 8-bit mono: small enough a file, too long a sound.
        std::string longer = EncodeWave(std::vector<int16_t>(8000 * 61 / 2), 8000);
        // 244000 16-bit samples are 488000 bytes. Relabelled as 8-bit mono at 8000 bytes a second,
        // they last 61 s.
        Put32(longer, 28, 8000);
        Put16(longer, 32, 1);
        Put16(longer, 34, 8);
        cases.push_back({"over a minute", longer});
    }
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Check(c.bytes, nullptr, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// Gives each test a driver that needs no sound hardware and a mark in the log, so that only lines
// written during the test are counted.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be set before a test calls Create; derived fixtures and tests replace it afterwards
        // to pick another driver.
        os::SetEnvironment("SDL_AUDIODRIVER", "dummy");
        logStart_ = ReadLog().size();
    }
    void TearDown() override { os::SetEnvironment("SDL_AUDIODRIVER", nullptr); }

    std::vector<std::string> NewLogLines() const {
        const std::vector<std::string> lines = ReadLog();
        // The min keeps the start inside the list if the log has become shorter since SetUp; the
        // result is then empty.
        return {lines.begin() + static_cast<long>(std::min(logStart_, lines.size())), lines.end()};
    }
    int Logged(const std::string& prefix) const {
        int count = 0;
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test. Expectations can therefore stop before the part of a message that varies.
        for (const std::string& line : NewLogLines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // A package of `entries` in the working directory.
    static void WritePackageFile(const std::vector<PackageSource>& entries) {
        std::string error;
        ASSERT_TRUE(WritePackage("sons.zpf", kPackageCompressedScrambled, entries, error)) << error;
    }

    size_t logStart_ = 0;
};

TEST_F(AudioTest, LoadsGoodEntriesAndRefusesGarbageTruncatedAndMissingOnesWithOneLineEach) {
    const std::string good = EncodeWave(Tone(0.5), 44100);
    WritePackageFile({{"bom.wav", good},
                      {"lixo.wav", std::string(300, 'x')},
                      {"cortado.wav", good.substr(0, good.size() / 3)},
                      {"vazio.wav", ""},
                      // One frame at 96 kHz: less than one at the device's rate.
                      {"instante.wav", EncodeWave({1000}, 96000)}});
    PackageFile package;
    ASSERT_TRUE(package.Open("sons.zpf", ""));
    Audio audio;
    ASSERT_TRUE(audio.Create());
    EXPECT_EQ(Logged("> Som iniciado com sucesso: "), 1);
    EXPECT_EQ(audio.Load("bom.wav", &package), 0);
    EXPECT_EQ(Logged("> Som bom.wav carregado com sucesso."), 1);
    EXPECT_NEAR(audio.Length(0), 0.5f, 0.001f);

    for (const char* bad : {"lixo.wav", "cortado.wav", "vazio.wav", "instante.wav"}) {
        EXPECT_EQ(audio.Load(bad, &package), -1) << bad;
    }
    EXPECT_EQ(Logged(">WARNING: Som lixo.wav inválido: não é um arquivo RIFF WAVE."), 1);
    EXPECT_EQ(Logged(">WARNING: Som cortado.wav inválido: o cabeçalho RIFF pede "), 1);
    EXPECT_EQ(Logged(">WARNING: Som instante.wav inválido: curto demais para tocar em 44100 Hz."),
              1);
    EXPECT_EQ(audio.Load("nada.wav", &package), -1);
    EXPECT_EQ(Logged(">WARNING: Arquivo nada.wav não encontrado no pacote sons.zpf."), 1);
    // Refused entries take no place in the list; only bom.wav counts.
    EXPECT_EQ(audio.SoundCount(), 1);
}

TEST_F(AudioTest, WithoutADeviceItSaysSoOnceAndEverythingElseIsQuiet) {
    os::SetEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    WritePackageFile({{"bom.wav", EncodeWave(Tone(0.1), 44100)}});
    PackageFile package;
    ASSERT_TRUE(package.Open("sons.zpf", ""));
    Audio audio;
    EXPECT_FALSE(audio.Create());
    EXPECT_FALSE(audio.IsOpen());
    EXPECT_EQ(Logged("> Nenhum dispositivo de som disponível ("), 1);
    // Taken after Create has logged its one line, so any line from the calls below would change
    // the count.
    const size_t lines = NewLogLines().size();
    EXPECT_EQ(audio.Load("bom.wav", &package), -1);
    EXPECT_EQ(audio.Load("nada.wav", &package), -1);
    EXPECT_EQ(audio.Play(0, {}).channel, -1);
    audio.SetVolume(50, true);
    audio.SetPaused(true);
    EXPECT_EQ(NewLogLines().size(), lines) << "nothing more logged";
}

TEST_F(AudioTest, OnlyOneMixerAtATime) {
    Audio first, second;
    ASSERT_TRUE(first.Create());
    EXPECT_FALSE(second.Create());
    EXPECT_EQ(Logged(">WARNING: Dispositivo de som já aberto por outro objeto."), 1);
    first.Release();
    EXPECT_TRUE(second.Create());
}

TEST_F(AudioTest, VoicesAreHandedOutUntilAllAreBusyAndGoStaleWhenStopped) {
    Audio audio;
    ASSERT_TRUE(audio.Create());
    const std::string wave = EncodeWave(Tone(1.0), 44100);
    const int32_t sound =
        audio.LoadFromMemory("tom", reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
    ASSERT_EQ(sound, 0);

    std::vector<Voice> voices;
    for (int i = 0; i < Audio::kVoices; ++i) {
        voices.push_back(audio.Play(sound, {0.5f, 0.0f, true, 0.0f}));
        EXPECT_TRUE(audio.IsPlaying(voices.back())) << i;
    }
    EXPECT_EQ(audio.PlayingCount(), Audio::kVoices);
    EXPECT_EQ(audio.Play(sound, {}).channel, -1) << "every voice busy";
    EXPECT_EQ(audio.Play(7, {}).channel, -1) << "no such sound";

    EXPECT_TRUE(audio.Set(voices[3], 0.2f, -0.5f));
    EXPECT_TRUE(audio.Stop(voices[3], 0));
    EXPECT_FALSE(audio.IsPlaying(voices[3]));
    EXPECT_FALSE(audio.Set(voices[3], 1.0f, 0.0f)) << "stale";
    EXPECT_FALSE(audio.Stop(voices[3], 0));

    // The freed voice goes to the next sound; the old handle stays stale.
    const Voice next = audio.Play(sound, {});
    // Both handles name the same channel, yet only the new one counts as playing, so a channel
    // number alone does not identify a voice.
    EXPECT_EQ(next.channel, voices[3].channel);
    EXPECT_TRUE(audio.IsPlaying(next));
    EXPECT_FALSE(audio.IsPlaying(voices[3]));

    audio.SetPaused(true);
    EXPECT_EQ(audio.Play(sound, {}).channel, -1) << "nothing starts while paused";
    audio.SetPaused(false);

    audio.StopAll();
    EXPECT_EQ(audio.PlayingCount(), 0);
    EXPECT_FALSE(audio.IsPlaying(next));
    // Settings outside 0 to 100 are clamped to the nearer end: 250 becomes 100 and -3 becomes 0.
    audio.SetVolume(250, false);
    EXPECT_EQ(audio.Volume(), 100);
    audio.SetVolume(-3, true);
    EXPECT_EQ(audio.Volume(), 0);
    EXPECT_TRUE(audio.Muted());
}

// What the device was given, through SDL's disk driver: stereo 16-bit frames.
class MixOutputTest : public AudioTest {
  protected:
    void SetUp() override {
        // The base SetUp has to run first, since it selects the dummy driver, which would
        // otherwise replace the disk driver chosen here.
        AudioTest::SetUp();
        // Clears out a recording left by an earlier run, so it cannot be mistaken for this one's.
        std::remove(kFile);
        os::SetEnvironment("SDL_AUDIODRIVER", "disk");
        os::SetEnvironment("SDL_DISKAUDIOFILE", kFile);
    }
    void TearDown() override {
        os::SetEnvironment("SDL_DISKAUDIOFILE", nullptr);
        AudioTest::TearDown();
    }

    // Plays a tone with `params` and the master settings for ~0.3 s; the
    // highest sample of each side in what was written.
    static void PlayTone(const PlayParams& params, int volume, bool mute, double peak[2]) {
        {
            // The inner scope destroys the mixer before the file is read, so the output is no
            // longer being written.
            Audio audio;
            ASSERT_TRUE(audio.Create());
            audio.SetVolume(volume, mute);
            const std::string wave = EncodeWave(Tone(2.0), 44100);
            const int32_t sound = audio.LoadFromMemory(
                "tom", reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
            ASSERT_TRUE(audio.IsPlaying(audio.Play(sound, params)));
            // Mixing goes on in SDL's audio thread while this one sleeps. The 2 s tone outlasts
            // the wait, so it is still sounding at the end.
            SDL_Delay(300);
        }
        std::ifstream in(kFile, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        peak[0] = peak[1] = 0;
        const size_t frames = bytes.size() / 4;
        // Without enough frames a peak of 0 would prove nothing, and the mute check would pass on
        // an empty file. At 44100 Hz, 0.3 s is about 13230 frames.
        ASSERT_GT(frames, 4096u);
        for (size_t i = 0; i < frames; ++i) {
            for (int side = 0; side < 2; ++side) {
                // Puts a little-endian sample together: 0x80 and 0x3E give 0x3E80, which is 16000.
                // The casts to unsigned keep a low byte of 0x80 or more from being sign-extended
                // over the high byte; the outer cast restores the sample's sign.
                const auto value =
                    static_cast<int16_t>(static_cast<uint8_t>(bytes[4 * i + 2 * side]) |
                                         static_cast<uint8_t>(bytes[4 * i + 2 * side + 1]) << 8);
                peak[side] = std::max(peak[side], std::fabs(static_cast<double>(value)));
            }
        }
    }

    static constexpr const char* kFile = "mix.raw";
};

TEST_F(MixOutputTest, PanVolumeAndMuteReachTheSamples) {
    double centre[2], left[2], quiet[2], muted[2];
    PlayTone({1.0f, 0.0f, false, 0.0f}, 100, false, centre);
    PlayTone({1.0f, -1.0f, false, 0.0f}, 100, false, left);
    // The setting acts as its square: 0.5 times 0.5 is 0.25, which takes a centre peak of about
    // 11314 down to about 2828.
    PlayTone({1.0f, 0.0f, false, 0.0f}, 50, false, quiet);
    PlayTone({1.0f, 0.0f, false, 0.0f}, 100, true, muted);

    // Equal power: the centre is the same on both sides, about 0.7 of a hard
    // pan's one side.
    EXPECT_NEAR(left[0], 16000, 200);
    EXPECT_EQ(left[1], 0);
    EXPECT_NEAR(centre[0], centre[1], 2);
    // The square root of 0.5 is about 0.707, so a tone peaking at 16000 comes out near 11314 on
    // each side, and the two sides together carry the power of one hard-panned side.
    EXPECT_NEAR(centre[0] / left[0], std::sqrt(0.5), 0.05);
    // Half the volume setting is a quarter of the amplitude.
    EXPECT_NEAR(quiet[0] / centre[0], 0.25, 0.03);
    // Mute wins over a volume of 100. The device still receives frames, as PlayTone checks, but
    // they are all zero.
    EXPECT_EQ(muted[0], 0);
    EXPECT_EQ(muted[1], 0);
}

}  // namespace
