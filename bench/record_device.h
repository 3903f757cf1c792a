// The recording device with the city pointed at it, for the benchmarks of the
// game's CPU side: its buffers are plain memory and nothing is drawn, so what is
// measured is the game's own work.
#pragma once

#include "game/view/city_mesh.h"
#include "platform/gfx/record/record.h"

namespace bench {

// Installed for its lifetime; the city's device while it lives.
class RecordDevice {
  public:
    RecordDevice() {
        gfx::record::Options options;
        options.logDraws = false;
        gfx::record::Install(options);
        d3d_ = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
        gfx::PresentParameters params;
        params.windowed = true;
        params.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        if (d3d_ != nullptr) {
            d3d_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                               gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
        }
        SetCityDevice(device_);
    }
    ~RecordDevice() {
        SetCityDevice(nullptr);
        if (device_ != nullptr)
            device_->Release();
        if (d3d_ != nullptr)
            d3d_->Release();
        gfx::record::Uninstall();
    }
    gfx::Device* device() const { return device_; }

  private:
    gfx::Direct3D* d3d_ = nullptr;
    gfx::Device* device_ = nullptr;
};

}  // namespace bench
