// What the benchmarks of the game's resources stand on: a GL device on an
// offscreen window with every engine module the resources draw through pointed
// at it, and the packages the build made (BUILT_RUN_DIR, set by the target).
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "platform/os/window.h"

namespace bench {

// Skips the benchmark when no device can be made.
class EngineStage {
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    EngineStage(benchmark::State& state, const char* className) {
        window_ = OpenWindow(className, kWidth, kHeight);
        int width = kWidth, height = kHeight;
        if (window_ == nullptr ||
            !graphics_.Create(window_, false, width, height, 0, 2000.0f, false)) {
            state.SkipWithError("no device");
            return;
        }
        gfx::Device* device = graphics_.GetDevice();
        SetCameraDevice(device);
        SetCameraScreen(kWidth, kHeight, 2000.0f);
        SetLightDevice(device);
        SetTextureDevice(device);
        SetXMeshDevice(device);
        SetAnimatedXMeshDevice(device);
        ready_ = true;
    }
    ~EngineStage() {
        SetAnimatedXMeshDevice(nullptr);
        SetXMeshDevice(nullptr);
        SetTextureDevice(nullptr);
        SetLightDevice(nullptr);
        SetCameraDevice(nullptr);
        if (window_ != nullptr)
            os::DestroyWindow(window_);
    }
    EngineStage(const EngineStage&) = delete;
    EngineStage& operator=(const EngineStage&) = delete;

    bool Ready() const { return ready_; }
    Graphics& graphics() { return graphics_; }

  private:
    os::Window* window_ = nullptr;
    Graphics graphics_;
    bool ready_ = false;
};

// One of the packages the build made; skips the benchmark without it.
inline bool OpenBuiltPackage(PackageFile& package, const char* name, benchmark::State& state) {
    if (!package.Open(name, BUILT_RUN_DIR "/")) {
        state.SkipWithError("the packages are missing; build game_assets");
        return false;
    }
    return true;
}

}  // namespace bench
