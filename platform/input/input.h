// Keyboard, mouse and joystick over SDL2, shaped like the classic input API the
// engine was written against: a system object hands out devices; a device gets a
// cooperative level on a window, is acquired and unacquired, polled, and read
// into fixed-layout state blocks. Keys are reported by the classic keyboard
// codes (set-1 scan codes, extended keys with 0x80 added), not by SDL's codes.
//
// Where the input comes from. Keyboard and mouse state is built from SDL
// events, watched as they enter SDL's queue (SDL_AddEventWatch), so it does not
// matter who drains the queue. Anything that pushes SDL events drives it: SDL
// itself from the real devices, a test, or a scripted runner with
// SDL_PushEvent (or input::Feed for the same effect without SDL's queue):
//
//   SDL_KEYDOWN / SDL_KEYUP           key state, by keysym.scancode
//   SDL_MOUSEMOTION                   xrel / yrel add to the motion of every
//                                     acquired mouse; x / y (in the event's
//                                     window) become the cursor position
//   SDL_MOUSEBUTTONDOWN / UP          left, right, middle, X1 -> buttons 0..3
//   SDL_MOUSEWHEEL                    y notches, 120 units each
//
// Focus is the window layer's (os::HasFocus): a test gives the window focus by
// injecting SDL_WINDOWEVENT_FOCUS_GAINED through os::SetEventSource and peeking
// the queue once. The joystick is SDL's first joystick, read directly; tests use
// SDL's virtual joysticks.
//
// Mouse motion is relative: while an acquired mouse's window has the focus SDL
// runs in relative mouse mode, so the deltas are the device's own and moving
// the cursor from the program (os::SetCursorPos every frame) adds no motion.
// Motion is only ever taken from xrel / yrel, never from a difference of
// cursor positions.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/os/window.h"

union SDL_Event;
struct _SDL_Joystick;

namespace input {

enum class Result : int32_t {
    Ok = 0,
    NoEffect,  // a success that changed nothing (unacquiring an unacquired device)
    InvalidParam,
    NotAcquired,
    InputLost,            // the device was taken away (focus lost, unplugged)
    OtherAppHasPriority,  // a foreground device asked for without the focus
    Unplugged,
    Failed,
};

inline bool Succeeded(Result result) {
    return result == Result::Ok || result == Result::NoEffect;
}

// Cooperative-level flags.
constexpr uint32_t kExclusive = 0x1;
constexpr uint32_t kNonExclusive = 0x2;
constexpr uint32_t kForeground = 0x4;
constexpr uint32_t kBackground = 0x8;

enum class DeviceKind { Keyboard, Mouse, Joystick };

constexpr uint32_t kKeyboardStateSize = 256;
constexpr int kMouseButtons = 4;
constexpr int kJoystickAxes = 8;  // x, y, z, rotations x, y, z, two sliders
constexpr int kJoystickPovs = 4;
constexpr int kJoystickButtons = 128;
constexpr uint8_t kHeld = 0x80;  // bit 7 of a key or button byte
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int kWheelNotch = 120;

struct MouseState {
    int32_t x = 0;  // motion since the last read
    int32_t y = 0;
    int32_t z = 0;  // wheel
    uint8_t buttons[kMouseButtons] = {};
};
static_assert(sizeof(MouseState) == 16);

struct JoystickState {
    int32_t x = 0, y = 0, z = 0;
    int32_t rx = 0, ry = 0, rz = 0;
    int32_t sliders[2] = {};
    uint32_t povs[kJoystickPovs] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t buttons[kJoystickButtons] = {};
    // Velocity, acceleration and force blocks: SDL reports none, they stay 0.
    int32_t velocity[8] = {};
    int32_t acceleration[8] = {};
    int32_t force[8] = {};
};
static_assert(sizeof(JoystickState) == 272);

// The keyboard code of an SDL scan code; 0 for keys without one.
uint8_t KeyCodeFromScancode(int scancode);

// Feeds one event to the keyboard and mouse state, exactly as if SDL had queued
// it. For scripted input that should not pass through SDL's queue.
void Feed(const SDL_Event& event);

// The cursor in screen coordinates: where the last mouse motion put it (the
// pointer's position before any motion was seen). False when no input system
// exists.
bool CursorScreenPosition(os::Point* point);

class System;

class Device {
  public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceKind Kind() const { return kind_; }

    // flags: one of kExclusive / kNonExclusive and one of kForeground /
    // kBackground. A foreground device needs a live window.
    Result SetCooperativeLevel(os::Window* window, uint32_t flags);
    // A foreground device can only be acquired while its window has the focus
    // and is not minimised; it loses the acquisition by itself when the focus
    // goes, and must then be acquired again.
    Result Acquire();
    Result Unacquire();
    // Refreshes a joystick's values; keyboard and mouse need no polling.
    Result Poll();
    // size must be that of the device's block (256 bytes, MouseState,
    // JoystickState). When the device cannot be read the block is cleared: every
    // key and button released, no motion, axes centred. Nothing stays held down
    // while another window has the input.
    Result GetDeviceState(uint32_t size, void* data);

    // Joystick axes, in the order of JoystickState. Each reports within its
    // range, 0..65535 until told otherwise.
    int AxisCount() const;
    Result SetAxisRange(int axis, int32_t minimum, int32_t maximum);

  private:
    friend class System;
    friend void Feed(const SDL_Event& event);
    Device(DeviceKind kind, _SDL_Joystick* joystick);

    bool Foreground() const { return (flags_ & kForeground) != 0; }
    // Drops the acquisition when the foreground rule no longer holds.
    bool StillReadable();
    void SetAcquired(bool acquired);
    void FillJoystick(JoystickState* state) const;

    DeviceKind kind_;
    _SDL_Joystick* joystick_ = nullptr;
    os::Window* window_ = nullptr;
    uint32_t flags_ = kNonExclusive | kBackground;
    bool acquired_ = false;
    bool relativeMode_ = false;  // this device switched SDL's relative mode on
    int64_t motionX_ = 0, motionY_ = 0, wheel_ = 0;
    int32_t rangeMin_[kJoystickAxes];
    int32_t rangeMax_[kJoystickAxes];
};

// The input system: there may be several, each with its own devices; all of
// them see the same keyboard and mouse. Devices must be released before the
// system that made them.
class System {
  public:
    // Null when SDL's video and events cannot start.
    static std::unique_ptr<System> Create();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Keyboard or mouse; null for DeviceKind::Joystick (see CreateJoystick).
    std::unique_ptr<Device> CreateDevice(DeviceKind kind);

    // Attached joysticks. The joystick subsystem is started on the first call.
    int JoystickCount();
    // Null when SDL cannot open that joystick.
    std::unique_ptr<Device> CreateJoystick(int index);

  private:
    System() = default;
    bool joystickStarted_ = false;
};

}  // namespace input
