// Where the time of start-up goes: from the program's start to its first frame
// on the screen, split into parts.
//
// The start is a stamp taken by a static initialiser of this library, before
// main: it leaves out only the kernel's exec and the dynamic loader's work on
// the program's own libraries (a millisecond or two; the libraries the GL driver
// opens later are in the device's part). Every figure is read on the steady
// clock, never on the game's clock, which tests replace with a fake one.
//
// A timer charges its scope to its part. Each part gets only its own time: a
// part begun inside another (a package read inside a texture load) is charged
// to itself while the enclosing one pauses, so the parts add up to the whole.
// Time outside every timer goes to the part last given to ChargeStartupTo
// (Other at first). Once the first frame is presented the figures are fixed and
// a timer costs one test. Only the thread that started the program is timed: on
// any other thread (one reading ahead) timers and marks do nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class StartupPart : uint8_t {
    Other,     // what no part names: the settings, states, the game's set-up
    Window,    // the main window (and the video system under it)
    Device,    // the graphics device and its driver
    Input,     // the input devices
    Packages,  // opening packages and reading their entries (unscrambled, inflated)
    Textures,  // decoding pictures, sizing them, their mip levels, uploading them
    Meshes,    // models: .x files and shapes
    Fonts,     // the system font and the bitmap font
    Sound,     // the sound device and its sounds
    City,      // building the city
    Frames,    // drawing until the first frame is presented: the loading picture
               // and the first frame of play
    kCount,
};

constexpr int kStartupPartCount = static_cast<int>(StartupPart::kCount);

// The part's name as the figures are reported: "device", "packages", ...
const char* StartupPartName(StartupPart part);

class StartupTimer {
  public:
    explicit StartupTimer(StartupPart part);
    ~StartupTimer();
    StartupTimer(const StartupTimer&) = delete;
    StartupTimer& operator=(const StartupTimer&) = delete;

  private:
    StartupPart outer_;
    bool timing_;
};

// From now on, time outside every timer goes to `part`.
void ChargeStartupTo(StartupPart part);

// The first frame is on the screen: the figures stop here. Later calls do nothing.
void MarkFirstFramePresented();

struct StartupTimes {
    bool presented = false;  // false: no frame yet, the figures are so far
    double totalMs = 0;      // the program's start to the first presented frame
    std::array<double, kStartupPartCount> partMs{};

    double Of(StartupPart part) const { return partMs[static_cast<std::size_t>(part)]; }
};

// The figures: fixed once the first frame was presented, else up to now.
StartupTimes GetStartupTimes();
