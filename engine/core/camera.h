// The view and projection of the scene: look-at and follow views, and the 2D
// (screen space, z-buffer off) and 3D (perspective, z-buffer on) modes.
#pragma once

#include "platform/gfx/device.h"

void SetCameraDevice(gfx::Device* device);
void SetCameraScreen(int width, int height, float farDistance);
// The back buffer the scene is drawn on, when it differs from the screen above:
// the 3D projection takes the back buffer's shape, and the 2D screen is scaled
// uniformly into its middle (the scene shows beside it or above and below it).
// Sizes below 1 mean the back buffer is the screen.
void SetCameraBackBuffer(int width, int height);
// Where the 2D screen lies on the back buffer, in back-buffer pixels.
gfx::Viewport Camera2DViewport();
// A size in the 2D screen's units.
struct ScreenExtent {
    int width = 0, height = 0;
};
// The 2D screen's own size (SetCameraScreen).
ScreenExtent Camera2DScreen();
// The whole back buffer in the 2D screen's units: the screen widened (or
// heightened) to the back buffer's shape at the scale it is fitted with. The
// screen itself when the back buffer has its shape.
ScreenExtent Camera2DWhole();
// Where a world point shows on the 2D screen (pixels from its top-left corner)
// through `view` and the 3D projection; false for a point behind the eye or
// beyond the far plane.
bool ProjectToScreen(const gfx::Matrix& view, const gfx::Vector3& world, float* x, float* y);

class Camera {
  public:
    bool LookAt(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX,
                float upY, float upZ);
    // Places the eye at (0, height, distance) from the target, turned about x by
    // turnX and then about y by turnY, and looks at the target. Past the vertical
    // the up vector flips, so the picture does not turn over.
    bool CamFollowY(float targetX, float targetY, float targetZ, float height, float distance,
                    float turnY, float turnX);
    // Orthographic over the screen in pixels (y up from the bottom), z-buffer off.
    // `whole`: over the whole back buffer (Camera2DWhole) instead of the screen
    // fitted into its middle.
    bool Set2D(float depthRange, bool whole = false);
    bool Set3D();
    gfx::Vector3 GetViewDirection() const;

    const gfx::Matrix& ViewMatrix() const { return view_; }
    const gfx::Vector3& Eye() const { return eye_; }
    const gfx::Vector3& LookAtPoint() const { return lookAt_; }
    const gfx::Vector3& EyeOffset() const { return eyeOffset_; }

  private:
    gfx::Matrix view_;
    gfx::Matrix work_;
    gfx::Vector3 eye_;
    gfx::Vector3 lookAt_;
    gfx::Vector3 eyeOffset_;
};
