// Joint turns for the animated models: 3 x 3 rotations in the engine's
// row-vector convention and the quaternions .x rotation keys store them as.
#pragma once

#include <array>
#include <numbers>

namespace assetgen {

using Mat3 = std::array<std::array<float, 3>, 3>;

Mat3 RotationX(float a);
Mat3 RotationY(float a);
Mat3 RotationZ(float a);
Mat3 Multiply(const Mat3& a, const Mat3& b);

// An animation key holds the rotation as (w, x, y, z) of the conjugate of the
// quaternion whose rotation matrix is `m`: that is how .x rotation keys are
// stored, and the loader turns them back when it builds the frame's matrix.
std::array<float, 4> KeyQuaternion(const Mat3& m);

constexpr float Degrees(float d) {
    return d * std::numbers::pi_v<float> / 180.0f;
}

}  // namespace assetgen
