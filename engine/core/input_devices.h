// Keyboard, mouse and joystick, read once per frame.
//
// The game asks which keys and mouse buttons are held, which went down since
// the last poll (for that one poll only), how far the mouse moved, where the
// cursor is in the game's own screen units, and a coarse joystick direction.
// The devices are those of platform/input; they work only while the game's
// window has the focus, so the shell re-acquires them on every activation.
#pragma once

#include <cstdint>

#include "platform/input/input.h"
#include "platform/os/window.h"

class InputDevices {
  public:
    InputDevices();
    ~InputDevices();

    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;

    // instance is the program's instance handle; nothing here needs it.
    bool Init(os::Window* window, void* instance);
    void SetScreen(int32_t width, int32_t height);
    // Once per frame, before the game reads any input.
    void Poll();
    void Reacquire();
    // A free mouse is let go: the pointer moves on the desktop as everywhere
    // else, and the game reads no motion or buttons from it (a screen of the
    // game's own reads the window's mouse messages instead). Taken back, it is
    // acquired again with no motion pending.
    void FreeMouse(bool free);
    bool MouseFree() const { return mouseFree_; }

    // Key codes are the classic keyboard codes (Escape 0x01, Space 0x39, ...);
    // out-of-range codes and buttons read as up.
    int KeyDown(int code) const;
    int KeyPressed(int code) const;
    int ButtonDown(int button) const;
    int ButtonClicked(int button) const;

    os::Window* window = nullptr;
    uint8_t keys[256];
    uint8_t pressed[256];
    uint8_t previousKeys[256];
    input::MouseState mouse;
    uint8_t clicked[input::kMouseButtons];
    uint8_t previousButtons[input::kMouseButtons];
    bool joystickPresent = false;
    int32_t cursorX = 0, cursorY = 0;
    int32_t virtualWidth = 640, virtualHeight = 480;
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t mouseDX = 0, mouseDY = 0;
    int32_t joystickX = 0, joystickY = 0;
    uint8_t joystickButtons[input::kJoystickButtons];

    // How often the poll tries to get a lost joystick back before giving up
    // for that frame.
    static constexpr int kJoystickReacquireAttempts = 8;
    static constexpr int32_t kAxisMinimum = -1000;
    static constexpr int32_t kAxisMaximum = 1000;

  private:
    bool mouseFree_ = false;

    void UpdateCursor();
    void PollJoystick();
};
