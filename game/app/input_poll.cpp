/*
 * Polls the devices once and packs their state into one FrameInput of bit sets and motion, so the
 * game reads a single snapshot for the frame.
 */
#include "game/app/input_poll.h"

#include "engine/core/input_devices.h"

FrameInput PollFrameInput(InputDevices* devices) {
    FrameInput input;
    if (devices == nullptr)
        return input;
    devices->Poll();
    // The code's upper bits pick a 64-bit word and its low six the bit: code 70 is bit 6 of word
    // 1.
    const auto copy = [&](int code) {
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (devices->KeyDown(code) != 0)
            input.held.words[code >> 6] |= bit;
        if (devices->KeyPressed(code) != 0)
            input.pressed.words[code >> 6] |= bit;
    };
    for (int code : flowkeys::kAll) copy(code);
    for (int code : weaponkeys::kAll) copy(code);
    // Button n becomes bit n, so buttons 0 and 2 held give 5.
    for (int button = 0; button < 8; ++button) {
        if (devices->ButtonDown(button) != 0)
            input.buttons |= static_cast<uint8_t>(1u << button);
    }
    input.dx = devices->mouseDX;
    input.dy = devices->mouseDY;
    // A notch or part of one is one step of the weapon bar.
    const int32_t wheel = devices->mouse.z;
    input.wheel = wheel > 0 ? 1 : wheel < 0 ? -1 : 0;
    return input;
}
