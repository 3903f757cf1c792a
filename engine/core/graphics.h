// The graphics device wrapper: reads config.cfg, fits the window, creates the
// device (mixed vertex processing, falling back to software), sets the default
// states, runs the scene cycle with lost-device recovery, and keeps the frame
// timing, frame-rate statistics and the per-frame counters of triangles, draw
// calls and texture changes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/config_file.h"
#include "platform/gfx/device.h"

namespace os {
struct Window;
}

// Per-frame counters shared by every drawing module; zeroed by each begun scene.
void AddTriangleCount(int count);
void AddDrawCallCount(int count);
void AddTextureChangeCount(int count);

// A size the display can go full screen at.
struct DisplaySize {
    int width = 0, height = 0;
    bool operator==(const DisplaySize&) const = default;
};

class Graphics {
  public:
    Graphics() = default;
    ~Graphics();

    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // width and height are overwritten when config.cfg supplies the size.
    bool Create(os::Window* window, bool fullScreen, int& width, int& height, int colourDepth,
                float farDistance, bool showErrorBox);
    gfx::Device* GetDevice() const { return device_; }
    void ApplyDefaultStates();

    bool BeginScene();
    // How many times BeginScene has brought a lost device back. A reset leaves
    // only the default states; whoever set others puts them back when this grows.
    uint32_t ResetCount() const { return resetCount_; }
    // Asks for a new back buffer: width x height, in a window or full screen.
    // The window takes its new shape at once; the device follows through the
    // lost-device path: the next BeginScene resets it with the new
    // presentation, counts the reset and returns false, like after any loss.
    // Full screen at a size the display does not list (DisplaySizes) goes to the
    // desktop's size instead, with one log line. A mode the device refuses is
    // logged and the one before is put back by that same reset. False without a
    // device or for a size below 1.
    bool ChangeMode(bool fullScreen, int width, int height);
    // The display's full-screen sizes, largest first, each once.
    std::vector<DisplaySize> DisplaySizes() const;
    bool EndScene();
    bool Present();
    bool Clear(gfx::Color colour);

    void SetWireframe(bool wireframe);
    void SetLighting(bool on);
    void SetFog(gfx::Color colour, float start, float end, float density, int vertexFogMode);
    void EnableFog(bool on);
    static gfx::Material* MakeMaterial(gfx::Material* out, float diffuseR, float diffuseG,
                                       float diffuseB, float ambientR, float ambientG,
                                       float ambientB, float specularR, float specularG,
                                       float specularB, float emissiveR, float emissiveG,
                                       float emissiveB, float power);

    bool SetRenderState(uint32_t state, uint32_t value);
    bool GetRenderState(uint32_t state, uint32_t* value);
    bool SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    bool GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value);
    void EnableZBuffer(bool on);

    double GetTime() const;
    int GetFps() const { return fps_; }
    double GetFrameDuration() const { return frameDuration_; }
    // What a frame's duration covers. By default the scene and its present, not
    // the time between frames: the loop renders as fast as it can, so that time
    // is next to nothing. A loop whose frames are paced (a page's, called back
    // once per displayed frame, or a capped frame rate) spends most of a frame
    // between them: it times frames from one present to the next.
    void TimeFramesPresentToPresent(bool on) { presentToPresent_ = on; }
    static int TriangleCount();
    static int DrawCallCount();
    static int TextureChangeCount();
    void LogFrameStats();

    bool SetWorldTranslation(float x, float y, float z);
    bool ApplyWorld();
    // order: 1 S·R·T, 2 S·T·R, 3 T·R·S, 4 T·S·R, 5 R·S·T, 6 R·T·S; any other
    // code sets the identity.
    bool SetWorldTransform(float tx, float ty, float tz, float rx, float ry, float rz, float sx,
                           float sy, float sz, int order);
    bool SetViewport(int x, int y, int width, int height);
    void SetPointFilter(uint32_t stage);
    void SetStageFilter(uint32_t filter, uint32_t stage);
    void PickRay(int x, int y, const gfx::Matrix& view);

    // Bytes of the process: mapped executable images plus heap blocks in use.
    static int64_t GetMemoryUsage();

    // The scratch world matrix the world-transform operations build.
    gfx::Matrix& WorldMatrix() { return world_; }
    const gfx::Matrix& ProjectionMatrix() const { return projection_; }
    const gfx::Vector3& PickDirection() const { return pickDirection_; }
    const gfx::Vector3& PickOrigin() const { return pickOrigin_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ColourDepth() const { return colourDepth_; }
    bool FullScreen() const { return fullScreen_; }
    int AverageFps() const { return averageFps_; }
    int LowestFps() const { return lowestFps_; }
    int HighestFps() const { return highestFps_; }
    uint32_t DepthMode() const { return depthMode_; }
    const ConfigRecord& Config() const { return config_; }

  private:
    void FitWindow(bool fullScreenWindow);
    // Reset with the current presentation, then the default states; false when
    // the device refuses it.
    bool ResetDevice();
    // The window, size and presentation to go back to when a new mode fails.
    struct Mode {
        bool fullScreen = false;
        int width = 0, height = 0;
        gfx::PresentParameters present{};
    };
    Mode CurrentMode() const { return {fullScreen_, width_, height_, presentParameters_}; }
    void ApplyMode(const Mode& mode);

    gfx::Direct3D* direct3d_ = nullptr;
    gfx::Device* device_ = nullptr;
    os::Window* window_ = nullptr;
    bool fullScreen_ = false;
    int width_ = 0;
    int height_ = 0;
    int colourDepth_ = 0;
    float farDistance_ = 0;
    gfx::PresentParameters presentParameters_{};
    uint32_t windowStyle_ = 0;  // the window's own style, put back when it leaves full screen
    uint32_t windowExStyle_ = 0;
    bool modeChangePending_ = false;
    Mode previousMode_{};
    int64_t counterFrequency_ = 0;
    double sceneStart_ = 0;
    double presentTime_ = 0;
    bool presentToPresent_ = false;
    double accumulatedTime_ = 0;
    int fps_ = 100;
    int averageFps_ = 0;
    int lowestFps_ = 999;
    int highestFps_ = 0;
    double frameDuration_ = 0;
    uint32_t resetCount_ = 0;
    uint32_t depthMode_ = gfx::D3DZB_TRUE;
    gfx::Matrix world_{};
    gfx::Matrix projection_{};
    gfx::Matrix identity_{};
    gfx::Vector3 pickDirection_{};
    gfx::Vector3 pickOrigin_{};
    ConfigRecord config_{};
};
