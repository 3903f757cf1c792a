#include "platform/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace input {

namespace {

struct KeyPair {
    SDL_Scancode scancode;
    uint8_t code;
};

// SDL scan code -> keyboard code. The codes are the PC set-1 scan codes the
// keyboard sends, extended (E0-prefixed) keys with 0x80 added; keys that only
// exist on one national layout follow that layout's set-1 code.
constexpr KeyPair kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},  // same key position on ISO boards
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // kana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // ro (Japanese), /? (Brazilian)
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // no-convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_COMMA, 0x7E},        // the Brazilian keypad's second separator
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_SYSREQ, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

struct KeyMap {
    uint8_t code[SDL_NUM_SCANCODES] = {};
    KeyMap() {
        for (const KeyPair& pair : kKeyTable) {
            code[pair.scancode] = pair.code;
        }
    }
};

const KeyMap& Keys() {
    static const KeyMap map;
    return map;
}

struct Hub {
    int systems = 0;
    bool held[SDL_NUM_SCANCODES] = {};
    uint32_t buttons = 0;  // SDL button mask
    bool cursorSeen = false;
    int32_t cursorX = 0, cursorY = 0;  // screen
    std::vector<Device*> mice;
};

// Never destroyed: devices may be released by global objects in any order.
Hub& H() {
    static Hub* hub = new Hub();
    return *hub;
}

int64_t Saturated(int64_t value) {
    return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

void WindowOrigin(uint32_t windowId, int* x, int* y) {
    *x = 0;
    *y = 0;
    SDL_Window* window = windowId != 0 ? SDL_GetWindowFromID(windowId) : nullptr;
    if (window != nullptr) {
        SDL_GetWindowPosition(window, x, y);
    }
}

int Watch(void*, SDL_Event* event) {
    if (event != nullptr) {
        Feed(*event);
    }
    return 1;
}

// SDL numbers left, middle, right, X1; the classic mouse numbers left, right,
// middle, X1.
constexpr uint32_t kButtonMasks[kMouseButtons] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK,
                                                  SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};

uint32_t PovFromHat(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kPovCentred;
    }
}

// SDL's -32768..32767 stretched over the axis' range, both ends reached exactly
// and the centre of a symmetric range at its middle.
int32_t ScaleAxis(int16_t value, int32_t minimum, int32_t maximum) {
    const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
    const double scaled = (static_cast<double>(value) + 32768.0) * span / 65535.0;
    return static_cast<int32_t>(static_cast<double>(minimum) + std::round(scaled));
}

int32_t* AxisSlot(JoystickState* state, int axis) {
    switch (axis) {
        case 0:
            return &state->x;
        case 1:
            return &state->y;
        case 2:
            return &state->z;
        case 3:
            return &state->rx;
        case 4:
            return &state->ry;
        case 5:
            return &state->rz;
        default:
            return &state->sliders[axis == 6 ? 0 : 1];
    }
}

}  // namespace

uint8_t KeyCodeFromScancode(int scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return Keys().code[scancode];
}

void Feed(const SDL_Event& event) {
    Hub& hub = H();
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int scancode = event.key.keysym.scancode;
            if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) {
                hub.held[scancode] = event.type == SDL_KEYDOWN;
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            for (Device* mouse : hub.mice) {
                if (mouse->acquired_) {
                    mouse->motionX_ = Saturated(mouse->motionX_ + event.motion.xrel);
                    mouse->motionY_ = Saturated(mouse->motionY_ + event.motion.yrel);
                }
            }
            int originX = 0;
            int originY = 0;
            WindowOrigin(event.motion.windowID, &originX, &originY);
            hub.cursorX = static_cast<int32_t>(Saturated(int64_t{originX} + event.motion.x));
            hub.cursorY = static_cast<int32_t>(Saturated(int64_t{originY} + event.motion.y));
            hub.cursorSeen = true;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button >= 1 && event.button.button <= 32) {
                const uint32_t mask = SDL_BUTTON(event.button.button);
                hub.buttons = event.type == SDL_MOUSEBUTTONDOWN ? (hub.buttons | mask)
                                                                : (hub.buttons & ~mask);
            }
            break;
        case SDL_MOUSEWHEEL: {
            int64_t notches = event.wheel.y;
            if (event.wheel.direction == static_cast<uint32_t>(SDL_MOUSEWHEEL_FLIPPED)) {
                notches = -notches;
            }
            for (Device* mouse : hub.mice) {
                if (mouse->acquired_) {
                    mouse->wheel_ = Saturated(mouse->wheel_ + notches * kWheelNotch);
                }
            }
            break;
        }
        default:
            break;
    }
}

bool CursorScreenPosition(os::Point* point) {
    Hub& hub = H();
    if (point == nullptr || hub.systems == 0) {
        return false;
    }
    if (!hub.cursorSeen) {
        int x = 0;
        int y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        hub.cursorX = x;
        hub.cursorY = y;
        hub.cursorSeen = true;
    }
    point->x = hub.cursorX;
    point->y = hub.cursorY;
    return true;
}

// ---------------------------------------------------------------------------

Device::Device(DeviceKind kind, SDL_Joystick* joystick) : kind_(kind), joystick_(joystick) {
    for (int axis = 0; axis < kJoystickAxes; ++axis) {
        rangeMin_[axis] = 0;
        rangeMax_[axis] = 65535;
    }
    if (kind_ == DeviceKind::Mouse) {
        H().mice.push_back(this);
    }
}

Device::~Device() {
    SetAcquired(false);
    if (kind_ == DeviceKind::Mouse) {
        std::vector<Device*>& mice = H().mice;
        mice.erase(std::remove(mice.begin(), mice.end(), this), mice.end());
    }
    if (joystick_ != nullptr) {
        SDL_JoystickClose(joystick_);
    }
}

Result Device::SetCooperativeLevel(os::Window* window, uint32_t flags) {
    const uint32_t sharing = flags & (kExclusive | kNonExclusive);
    const uint32_t focus = flags & (kForeground | kBackground);
    const bool oneEach = (sharing == kExclusive || sharing == kNonExclusive) &&
                         (focus == kForeground || focus == kBackground);
    if (!oneEach || (flags & ~(kExclusive | kNonExclusive | kForeground | kBackground)) != 0) {
        return Result::InvalidParam;
    }
    // Only a live window can have the focus the level depends on.
    if (focus == kForeground && !os::IsWindow(window)) {
        return Result::InvalidParam;
    }
    SetAcquired(false);
    window_ = window;
    flags_ = flags;
    return Result::Ok;
}

void Device::SetAcquired(bool acquired) {
    if (acquired == acquired_) {
        return;
    }
    acquired_ = acquired;
    motionX_ = 0;
    motionY_ = 0;
    wheel_ = 0;
    if (kind_ != DeviceKind::Mouse) {
        return;
    }
    // Relative mode belongs to the focused window; a background mouse leaves
    // the pointer alone.
    if (acquired && Foreground()) {
        relativeMode_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    } else if (!acquired && relativeMode_) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        relativeMode_ = false;
    }
}

Result Device::Acquire() {
    if (Foreground() && (!os::HasFocus(window_) || os::IsMinimized(window_))) {
        SetAcquired(false);
        return Result::OtherAppHasPriority;
    }
    if (joystick_ != nullptr && SDL_JoystickGetAttached(joystick_) != SDL_TRUE) {
        SetAcquired(false);
        return Result::Unplugged;
    }
    if (acquired_) {
        return Result::NoEffect;
    }
    SetAcquired(true);
    return Result::Ok;
}

Result Device::Unacquire() {
    if (!acquired_) {
        return Result::NoEffect;
    }
    SetAcquired(false);
    return Result::Ok;
}

bool Device::StillReadable() {
    if (!acquired_) {
        return false;
    }
    const bool focusGone = Foreground() && (!os::HasFocus(window_) || os::IsMinimized(window_));
    const bool unplugged = joystick_ != nullptr && SDL_JoystickGetAttached(joystick_) != SDL_TRUE;
    if (focusGone || unplugged) {
        SetAcquired(false);
        return false;
    }
    return true;
}

Result Device::Poll() {
    const bool wasAcquired = acquired_;
    if (!StillReadable()) {
        return wasAcquired ? Result::InputLost : Result::NotAcquired;
    }
    if (joystick_ != nullptr) {
        SDL_JoystickUpdate();
    }
    return Result::Ok;
}

Result Device::GetDeviceState(uint32_t size, void* data) {
    uint32_t expected = 0;
    switch (kind_) {
        case DeviceKind::Keyboard:
            expected = kKeyboardStateSize;
            break;
        case DeviceKind::Mouse:
            expected = sizeof(MouseState);
            break;
        case DeviceKind::Joystick:
            expected = sizeof(JoystickState);
            break;
    }
    if (data == nullptr || size != expected) {
        return Result::InvalidParam;
    }
    const bool wasAcquired = acquired_;
    if (!StillReadable()) {
        if (kind_ == DeviceKind::Joystick) {
            JoystickState released;
            for (int axis = 0; axis < kJoystickAxes; ++axis) {
                *AxisSlot(&released, axis) = ScaleAxis(0, rangeMin_[axis], rangeMax_[axis]);
            }
            std::memcpy(data, &released, sizeof released);
        } else {
            std::memset(data, 0, size);
        }
        return wasAcquired ? Result::InputLost : Result::NotAcquired;
    }
    switch (kind_) {
        case DeviceKind::Keyboard: {
            uint8_t* keys = static_cast<uint8_t*>(data);
            std::memset(keys, 0, kKeyboardStateSize);
            const Hub& hub = H();
            for (const KeyPair& pair : kKeyTable) {
                if (hub.held[pair.scancode]) {
                    keys[pair.code] = kHeld;
                }
            }
            break;
        }
        case DeviceKind::Mouse: {
            MouseState state;
            state.x = static_cast<int32_t>(motionX_);
            state.y = static_cast<int32_t>(motionY_);
            state.z = static_cast<int32_t>(wheel_);
            motionX_ = 0;
            motionY_ = 0;
            wheel_ = 0;
            for (int button = 0; button < kMouseButtons; ++button) {
                state.buttons[button] = (H().buttons & kButtonMasks[button]) != 0 ? kHeld : 0;
            }
            std::memcpy(data, &state, sizeof state);
            break;
        }
        case DeviceKind::Joystick: {
            JoystickState state;
            FillJoystick(&state);
            std::memcpy(data, &state, sizeof state);
            break;
        }
    }
    return Result::Ok;
}

void Device::FillJoystick(JoystickState* state) const {
    const int axisCount = AxisCount();
    for (int axis = 0; axis < kJoystickAxes; ++axis) {
        const int16_t raw = axis < axisCount ? SDL_JoystickGetAxis(joystick_, axis) : 0;
        *AxisSlot(state, axis) = ScaleAxis(raw, rangeMin_[axis], rangeMax_[axis]);
    }
    const int hats = std::min(SDL_JoystickNumHats(joystick_), kJoystickPovs);
    for (int hat = 0; hat < hats; ++hat) {
        state->povs[hat] = PovFromHat(SDL_JoystickGetHat(joystick_, hat));
    }
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), kJoystickButtons);
    for (int button = 0; button < buttons; ++button) {
        state->buttons[button] = SDL_JoystickGetButton(joystick_, button) != 0 ? kHeld : 0;
    }
}

int Device::AxisCount() const {
    if (joystick_ == nullptr) {
        return 0;
    }
    return std::clamp(SDL_JoystickNumAxes(joystick_), 0, kJoystickAxes);
}

Result Device::SetAxisRange(int axis, int32_t minimum, int32_t maximum) {
    if (axis < 0 || axis >= AxisCount() || minimum >= maximum) {
        return Result::InvalidParam;
    }
    rangeMin_[axis] = minimum;
    rangeMax_[axis] = maximum;
    return Result::Ok;
}

// ---------------------------------------------------------------------------

std::unique_ptr<System> System::Create() {
    if (!os::InitVideo()) {
        return nullptr;
    }
    Hub& hub = H();
    if (hub.systems == 0) {
        SDL_AddEventWatch(Watch, nullptr);
    }
    ++hub.systems;
    return std::unique_ptr<System>(new System());
}

System::~System() {
    Hub& hub = H();
    if (--hub.systems == 0) {
        SDL_DelEventWatch(Watch, nullptr);
    }
    if (joystickStarted_) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

std::unique_ptr<Device> System::CreateDevice(DeviceKind kind) {
    if (kind == DeviceKind::Joystick) {
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device(kind, nullptr));
}

int System::JoystickCount() {
    if (!joystickStarted_) {
        // SDL would drop joystick input whenever it sees no keyboard focus of
        // its own, which a scripted or offscreen window never gets. Whether a
        // device may be read is decided here, by the window's focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            return 0;
        }
        joystickStarted_ = true;
    }
    return std::max(SDL_NumJoysticks(), 0);
}

std::unique_ptr<Device> System::CreateJoystick(int index) {
    if (index < 0 || index >= JoystickCount()) {
        return nullptr;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device(DeviceKind::Joystick, joystick));
}

}  // namespace input
