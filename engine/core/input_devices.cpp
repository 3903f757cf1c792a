#include "engine/core/input_devices.h"

#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/debug_log.h"

namespace {

DebugLog debugLog;

// One input system and its devices serve the whole run, whichever object
// opened them. They live in a block that static destruction never touches: the
// shell's global InputDevices releases them from its own destructor, which may
// run before or after this file's statics are destroyed.
struct Devices {
    std::unique_ptr<input::System> system;
    std::unique_ptr<input::Device> keyboard;
    std::unique_ptr<input::Device> mouse;
    std::unique_ptr<input::Device> joystick;
};
Devices& devices = *new Devices;
std::unique_ptr<input::System>& inputSystem = devices.system;
std::unique_ptr<input::Device>& keyboard = devices.keyboard;
std::unique_ptr<input::Device>& mouseDevice = devices.mouse;
std::unique_ptr<input::Device>& joystick = devices.joystick;

void ReleaseDevices() {
    mouseDevice.reset();
    keyboard.reset();
    joystick.reset();
    inputSystem.reset();
}

int32_t TruncateToInt(float value) {
    // Far outside any screen, but the conversion itself must stay defined.
    constexpr float kLimit = 2147483520.0f;  // largest float below 2^31
    if (!(value > -kLimit)) {
        return value != value ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (value > kLimit) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int32_t AxisDirection(int32_t value) {
    if (value == InputDevices::kAxisMinimum) {
        return -1;
    }
    if (value == InputDevices::kAxisMaximum) {
        return 1;
    }
    return 0;
}

}  // namespace

InputDevices::InputDevices() {
    std::memset(keys, 0, sizeof keys);
    std::memset(pressed, 0, sizeof pressed);
    std::memset(previousKeys, 0, sizeof previousKeys);
    std::memset(clicked, 0, sizeof clicked);
    std::memset(previousButtons, 0, sizeof previousButtons);
    std::memset(joystickButtons, 0, sizeof joystickButtons);
}

InputDevices::~InputDevices() {
    if (keyboard) {
        keyboard->Unacquire();
    }
    if (mouseDevice) {
        mouseDevice->Unacquire();
    }
    if (joystick) {
        joystick->Unacquire();
    }
    ReleaseDevices();
}

bool InputDevices::Init(os::Window* gameWindow, void* /*instance*/) {
    // A second start-up replaces what the first one opened instead of leaking it.
    ReleaseDevices();
    window = gameWindow;

    inputSystem = input::System::Create();
    if (!inputSystem) {
        debugLog.Warning("Erro ao criar dispositivo DirectInput.");
        return false;
    }

    keyboard = inputSystem->CreateDevice(input::DeviceKind::Keyboard);
    if (!keyboard) {
        debugLog.Warning("Erro ao criar device de teclado para DirectInput.");
        return false;
    }
    if (!input::Succeeded(
            keyboard->SetCooperativeLevel(window, input::kNonExclusive | input::kForeground))) {
        debugLog.Warning("Erro ao setar modo cooperativo para o teclado em DirectInput.");
        return false;
    }
    // Without the focus this fails; the activation that gives the focus
    // re-acquires.
    keyboard->Acquire();

    mouseDevice = inputSystem->CreateDevice(input::DeviceKind::Mouse);
    if (!mouseDevice) {
        debugLog.Warning("Erro ao criar device do mouse para DirectInput.");
        return false;
    }
    if (!input::Succeeded(
            mouseDevice->SetCooperativeLevel(window, input::kNonExclusive | input::kForeground))) {
        debugLog.Warning("Erro ao setar modo cooperativo para o mouse em DirectInput.");
        return false;
    }
    mouseDevice->Acquire();

    const int attached = inputSystem->JoystickCount();
    for (int index = 0; index < attached && !joystick; ++index) {
        joystick = inputSystem->CreateJoystick(index);
    }
    joystickPresent = joystick != nullptr;
    if (joystickPresent) {
        debugLog.Write("Encontrado dispositivo de Joystick no sistema.");
    } else {
        debugLog.Write("Joystick não encontrado no sistema.");
    }

    if (joystickPresent) {
        if (!input::Succeeded(
                joystick->SetCooperativeLevel(window, input::kExclusive | input::kForeground))) {
            debugLog.Warning("Erro ao setar modo cooperativo para Joystick em DirectInput.");
            return false;
        }
        for (int axis = 0; axis < joystick->AxisCount(); ++axis) {
            if (!input::Succeeded(joystick->SetAxisRange(axis, kAxisMinimum, kAxisMaximum))) {
                break;
            }
        }
    }

    joystickX = 0;
    joystickY = 0;
    cursorX = 0;
    cursorY = 0;
    mouseDX = 0;
    mouseDY = 0;
    std::memset(keys, 0, sizeof keys);
    std::memset(joystickButtons, 0, sizeof joystickButtons);
    debugLog.Write("DirectInput iniciado com sucesso.");
    return true;
}

void InputDevices::SetScreen(int32_t width, int32_t height) {
    os::Rect client;
    if (os::GetClientRect(window, &client)) {
        clientWidth = client.right;
        clientHeight = client.bottom;
    }
    virtualWidth = width;
    virtualHeight = height;
}

void InputDevices::Poll() {
    // Read failures leave the blocks cleared (nothing held, no motion): the
    // devices hand out a released state while they cannot be read.
    if (keyboard) {
        keyboard->GetDeviceState(sizeof keys, keys);
    }
    if (mouseDevice) {
        mouseDevice->GetDeviceState(sizeof mouse, &mouse);
    }

    // A key stays flagged for exactly one poll. The poll that clears the flag
    // does not update previousKeys, so a release and a new press inside that
    // one poll's window do not make a second edge.
    for (int k = 0; k < 256; ++k) {
        if (pressed[k] == 1) {
            pressed[k] = 0;
            continue;
        }
        if ((keys[k] & input::kHeld) != 0 && (previousKeys[k] & input::kHeld) == 0) {
            pressed[k] = 1;
        }
        previousKeys[k] = keys[k];
    }
    for (int b = 0; b < input::kMouseButtons; ++b) {
        const uint8_t down = (mouse.buttons[b] & input::kHeld) != 0 ? 1 : 0;
        if (clicked[b] == 1) {
            clicked[b] = 0;
            continue;
        }
        if (down == 1 && previousButtons[b] == 0) {
            clicked[b] = 1;
        }
        previousButtons[b] = down;
    }

    mouseDX = mouse.x;
    mouseDY = mouse.y;

    UpdateCursor();

    if (joystickPresent) {
        PollJoystick();
    }
}

void InputDevices::UpdateCursor() {
    os::Point screen;
    os::Point origin;
    if (!input::CursorScreenPosition(&screen) || !os::ClientToScreen(window, &origin)) {
        return;
    }
    // An empty or unmeasured client area has no scale; the cursor keeps its
    // last value rather than dividing by zero.
    if (clientWidth <= 0 || clientHeight <= 0) {
        return;
    }
    const float x = static_cast<float>(int64_t{screen.x} - origin.x);
    const float y = static_cast<float>(int64_t{screen.y} - origin.y);
    cursorX = TruncateToInt(static_cast<float>(virtualWidth) / static_cast<float>(clientWidth) * x);
    cursorY =
        TruncateToInt(static_cast<float>(virtualHeight) / static_cast<float>(clientHeight) * y);
    // Only the far edges are held; a cursor left or above the window keeps its
    // negative value.
    if (cursorX > virtualWidth) {
        cursorX = virtualWidth;
    }
    if (cursorY > virtualHeight) {
        cursorY = virtualHeight;
    }
}

void InputDevices::PollJoystick() {
    if (!joystick) {
        return;
    }
    if (!input::Succeeded(joystick->Poll())) {
        input::Result result = joystick->Acquire();
        for (int attempt = 1;
             result == input::Result::InputLost && attempt < kJoystickReacquireAttempts;
             ++attempt) {
            result = joystick->Acquire();
        }
    }
    input::JoystickState state;
    joystick->GetDeviceState(sizeof state, &state);
    joystickX = AxisDirection(state.x);
    joystickY = AxisDirection(state.y);
    for (int i = 0; i < input::kJoystickButtons; ++i) {
        joystickButtons[i] = (state.buttons[i] & input::kHeld) != 0 ? 1 : 0;
    }
}

void InputDevices::Reacquire() {
    if (keyboard) {
        keyboard->Unacquire();
        keyboard->Acquire();
    }
    if (mouseDevice && !mouseFree_) {
        mouseDevice->Unacquire();
        mouseDevice->Acquire();
    }
    if (joystickPresent && joystick) {
        joystick->Unacquire();
        joystick->Acquire();
    }
}

void InputDevices::FreeMouse(bool free) {
    mouseFree_ = free;
    if (!mouseDevice)
        return;
    if (free)
        mouseDevice->Unacquire();
    else
        mouseDevice->Acquire();
}

int InputDevices::KeyDown(int code) const {
    if (code < 0 || code > 255) {
        return 0;
    }
    return keys[code] & input::kHeld;
}

int InputDevices::KeyPressed(int code) const {
    if (code < 0 || code > 255) {
        return 0;
    }
    return pressed[code];
}

int InputDevices::ButtonDown(int button) const {
    if (button < 0 || button >= input::kMouseButtons) {
        return 0;
    }
    return mouse.buttons[button] & input::kHeld;
}

int InputDevices::ButtonClicked(int button) const {
    if (button < 0 || button >= input::kMouseButtons) {
        return 0;
    }
    return clicked[button];
}
