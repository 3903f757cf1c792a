// The program's shell: the global objects, the main window and its procedure,
// the start-up sequence, one frame, and the shutdown.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/window.h"

class Camera;
class TextureList;
class Graphics;
class InputDevices;
class LightSet;
class BitmapFont;
class SpriteList;
struct GameState;
struct GameView;
struct ViewState;
class CityMesh;
class SettingsFile;
class OptionsScreen;
class NetSession;
struct Settings;

// The program instance handle of the classic entry point; our platform has
// none to give, and nothing reads it.
using InstanceHandle = void*;

int WinMain(InstanceHandle instance, InstanceHandle previous, const char* commandLine,
            int showCommand);
bool CreateMainWindow(InstanceHandle instance, int showCommand);
intptr_t WindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// False when the window or the device cannot be created.
bool InitGame(InstanceHandle instance, int showCommand);
void RenderFrame();
void OnSceneFailed();
void ShutdownGame();

// What a program driving the game adds to the message loop: brakka3d adds
// nothing; brakka3d-run feeds its script and counts its frames.
struct LoopHooks {
    // Before each pass that finds no message waiting; false ends the loop as the
    // quit message does.
    std::function<bool()> beforeFrame;
    // After that pass, whether a frame was rendered (the window active) or not.
    std::function<void()> afterFrame;
};
// Runs until the quit message (or beforeFrame) ends it: a waiting message is
// dispatched, otherwise a frame is rendered while the window is active.
void RunMessageLoop(const LoopHooks& hooks);

// The shell's globals, for the tools and tests that drive the real loop.
namespace shell {
Graphics& graphics();
LightSet& lightSet();
InputDevices& input();
TextureList& textureList();
Camera& sceneCamera();
SpriteList& hudSpriteList();
SpriteList& effectSpriteList();
BitmapFont& font();
GameState& game();
// What the view keeps of the game, and the city as it is drawn.
ViewState& viewState();
CityMesh& cityMesh();
const GameView& view();
SettingsFile& settings();
OptionsScreen& options();
// The game with another machine, when there is one.
NetSession& net();
// Takes new settings as if the player had made them on the options screen:
// shown, applied and written at once (names, statistics, sound, window).
void ChangeSettings(const Settings& next);
os::Window* mainWindow();
int32_t screenWidth();
int32_t screenHeight();
int32_t textureFormat();
int32_t textureFilter();
int32_t appActive();
float showStats();
}  // namespace shell
