// The recording device a fuzz target draws on: made once for the whole run,
// windowed, with software vertex processing. With `openScene` it also opens the
// one scene every draw of the run happens in (the device refuses draws outside
// one). Aborts when the device cannot be made: no input could be tried.
#pragma once

#include <cstdlib>

#include "platform/gfx/record/record.h"

namespace fuzzing {

inline gfx::Device* MakeRecordDevice(const gfx::record::Options& options, bool openScene) {
    auto* direct3D = new gfx::record::Direct3D(options);
    gfx::PresentParameters params;
    params.windowed = true;
    params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    gfx::Device* made = nullptr;
    direct3D->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                           gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &made);
    if (made == nullptr || (openScene && made->BeginScene() != gfx::D3D_OK))
        std::abort();
    return made;
}

}  // namespace fuzzing
