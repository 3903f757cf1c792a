// The program's shell: the global objects, the main window and its procedure,
// the start-up sequence, one frame, and the shutdown.
#pragma once

#include <cstdint>

#include "platform/os/window.h"

class Camera;
class CityGrid;
class TextureList;
class Graphics;
class InputDevices;
class LightSet;
class BitmapFont;
class ProjectileList;
class SpriteList;
class Throwers;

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

// The shell's globals, for the tools and tests that drive the real loop.
namespace shell {
Graphics& graphics();
LightSet& lightSet();
InputDevices& input();
TextureList& textureList();
CityGrid& cityGrid();
Camera& sceneCamera();
SpriteList& hudSpriteList();
SpriteList& effectSpriteList();
BitmapFont& font();
ProjectileList& projectileList();
Throwers& throwerList();
os::Window* mainWindow();
int32_t screenWidth();
int32_t screenHeight();
int32_t textureFormat();
int32_t textureFilter();
int32_t appActive();
float showStats();
}  // namespace shell
