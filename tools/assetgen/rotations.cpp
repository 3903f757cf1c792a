#include "tools/assetgen/rotations.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

Mat3 RotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

Mat3 RotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

Mat3 RotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    return r;
}

std::array<float, 4> KeyQuaternion(const Mat3& m) {
    // The branch of the conversion that divides by the largest component, so
    // a turn near half a turn (an arm raised overhead) is as exact as a small one.
    const float trace = m[0][0] + m[1][1] + m[2][2];
    float w, x, y, z;
    if (trace >= m[0][0] && trace >= m[1][1] && trace >= m[2][2]) {
        w = 0.5f * std::sqrt(std::max(1.0f + trace, 1e-6f));
        x = (m[1][2] - m[2][1]) / (4.0f * w);
        y = (m[2][0] - m[0][2]) / (4.0f * w);
        z = (m[0][1] - m[1][0]) / (4.0f * w);
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        x = 0.5f * std::sqrt(std::max(1.0f + m[0][0] - m[1][1] - m[2][2], 1e-6f));
        w = (m[1][2] - m[2][1]) / (4.0f * x);
        y = (m[0][1] + m[1][0]) / (4.0f * x);
        z = (m[2][0] + m[0][2]) / (4.0f * x);
    } else if (m[1][1] >= m[2][2]) {
        y = 0.5f * std::sqrt(std::max(1.0f - m[0][0] + m[1][1] - m[2][2], 1e-6f));
        w = (m[2][0] - m[0][2]) / (4.0f * y);
        x = (m[0][1] + m[1][0]) / (4.0f * y);
        z = (m[1][2] + m[2][1]) / (4.0f * y);
    } else {
        z = 0.5f * std::sqrt(std::max(1.0f - m[0][0] - m[1][1] + m[2][2], 1e-6f));
        w = (m[0][1] - m[1][0]) / (4.0f * z);
        x = (m[2][0] + m[0][2]) / (4.0f * z);
        y = (m[1][2] + m[2][1]) / (4.0f * z);
    }
    return {w, -x, -y, -z};
}

}  // namespace assetgen
