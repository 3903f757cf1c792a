#include "platform/d3dx/math.h"

#include <cmath>
#include <cstring>

namespace d3dx {

namespace {

// Below this a quaternion pair is treated as parallel: sin(theta) is too small
// to divide by, and a straight blend is indistinguishable from the arc anyway.
constexpr float kSlerpLinearThreshold = 0.9995f;

// The determinant is compared with the product of the row lengths (its largest
// possible size), so a uniformly tiny or huge but well-shaped matrix still
// inverts while a flattened one of any scale is refused.
constexpr double kSingularRatio = 1e-6;

Vector3 ReadPoint(const uint8_t* base, uint32_t index, uint32_t stride) {
    float xyz[3];
    std::memcpy(xyz, base + static_cast<size_t>(index) * stride, sizeof(xyz));
    return Vector3{xyz[0], xyz[1], xyz[2]};
}

// Each position must be three whole floats; a shorter stride would make the
// points overlap, which no vertex layout does.
bool ValidPointArray(const void* points, uint32_t count, uint32_t stride) {
    return points != nullptr && count > 0 && stride >= 3 * sizeof(float);
}

float Dot4(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

}  // namespace

// ---- Vectors

Vector3 Vec3Add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 Vec3Subtract(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 Vec3Scale(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

float Vec3Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Vec3Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3Length(const Vector3& v) {
    return std::sqrt(Vec3Dot(v, v));
}

Vector3 Vec3Normalize(const Vector3& v) {
    const float length = Vec3Length(v);
    if (length == 0.0f) {
        return Vector3{};
    }
    return Vec3Scale(v, 1.0f / length);
}

Vector4 Vec3Transform(const Vector3& v, const Matrix& m) {
    Vector4 r;
    r.x = v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0);
    r.y = v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1);
    r.z = v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2);
    r.w = v.x * m(0, 3) + v.y * m(1, 3) + v.z * m(2, 3) + m(3, 3);
    return r;
}

Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
    const Vector4 r = Vec3Transform(v, m);
    // A point on the w = 0 plane has no finite image; handing back the
    // undivided coordinates keeps infinities out of whatever uses the result.
    if (r.w == 0.0f) {
        return {r.x, r.y, r.z};
    }
    const float inv = 1.0f / r.w;
    return {r.x * inv, r.y * inv, r.z * inv};
}

Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m) {
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0),
            v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

// ---- Matrices

Matrix MatrixIdentity() {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        r(i, i) = 1.0f;
    }
    return r;
}

bool MatrixIsIdentity(const Matrix& m) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            if (m(row, col) != (row == col ? 1.0f : 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r(row, col) = a(row, 0) * b(0, col) + a(row, 1) * b(1, col) + a(row, 2) * b(2, col) +
                          a(row, 3) * b(3, col);
        }
    }
    return r;
}

Matrix MatrixTranspose(const Matrix& m) {
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r(row, col) = m(col, row);
        }
    }
    return r;
}

bool MatrixInverse(const Matrix& m, Matrix* out, float* determinant) {
    // Worked in double: the 2x2 sub-determinants cancel heavily for the
    // near-orthogonal matrices the camera produces.
    double a[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = m(i / 4, i % 4);
    }
    // Pairs of 2x2 determinants from the top two and bottom two rows; every
    // cofactor is a combination of one of each (Laplace expansion by rows).
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];

    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant != nullptr) {
        *determinant = static_cast<float>(det);
    }

    double rowLengths = 1.0;
    for (int row = 0; row < 4; ++row) {
        const double* r = a + row * 4;
        rowLengths *= std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    }
    // Written so that NaN anywhere in the input also lands here.
    if (!(std::fabs(det) >= kSingularRatio * rowLengths) || !std::isfinite(det) ||
        rowLengths == 0.0) {
        return false;
    }
    if (out == nullptr) {
        return true;
    }

    const double inv = 1.0 / det;
    const double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv,     (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv,  (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv,    (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv, (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv,     (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv,  (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv,    (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv, (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv,
    };
    for (int i = 0; i < 16; ++i) {
        out->m[i / 4][i % 4] = static_cast<float>(r[i]);
    }
    return true;
}

Matrix MatrixTranslation(float x, float y, float z) {
    Matrix r = MatrixIdentity();
    r(3, 0) = x;
    r(3, 1) = y;
    r(3, 2) = z;
    return r;
}

Matrix MatrixScaling(float x, float y, float z) {
    Matrix r;
    r(0, 0) = x;
    r(1, 1) = y;
    r(2, 2) = z;
    r(3, 3) = 1.0f;
    return r;
}

Matrix MatrixRotationX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r(1, 1) = c;
    r(1, 2) = s;
    r(2, 1) = -s;
    r(2, 2) = c;
    return r;
}

Matrix MatrixRotationY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r(0, 0) = c;
    r(0, 2) = -s;
    r(2, 0) = s;
    r(2, 2) = c;
    return r;
}

Matrix MatrixRotationZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r = MatrixIdentity();
    r(0, 0) = c;
    r(0, 1) = s;
    r(1, 0) = -s;
    r(1, 1) = c;
    return r;
}

Matrix MatrixRotationAxis(const Vector3& axis, float angle) {
    const Vector3 n = Vec3Normalize(axis);
    // Without a direction there is nothing to turn about; scaling by cos(angle)
    // (what the formula would give) is never what a caller wants.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return MatrixIdentity();
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    Matrix r = MatrixIdentity();
    r(0, 0) = c + t * n.x * n.x;
    r(0, 1) = t * n.x * n.y + s * n.z;
    r(0, 2) = t * n.x * n.z - s * n.y;
    r(1, 0) = t * n.x * n.y - s * n.z;
    r(1, 1) = c + t * n.y * n.y;
    r(1, 2) = t * n.y * n.z + s * n.x;
    r(2, 0) = t * n.x * n.z + s * n.y;
    r(2, 1) = t * n.y * n.z - s * n.x;
    r(2, 2) = c + t * n.z * n.z;
    return r;
}

Matrix MatrixRotationQuaternion(const Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix r = MatrixIdentity();
    r(0, 0) = 1.0f - 2.0f * (yy + zz);
    r(0, 1) = 2.0f * (xy + wz);
    r(0, 2) = 2.0f * (xz - wy);
    r(1, 0) = 2.0f * (xy - wz);
    r(1, 1) = 1.0f - 2.0f * (xx + zz);
    r(1, 2) = 2.0f * (yz + wx);
    r(2, 0) = 2.0f * (xz + wy);
    r(2, 1) = 2.0f * (yz - wx);
    r(2, 2) = 1.0f - 2.0f * (xx + yy);
    return r;
}

Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 zaxis = Vec3Normalize(Vec3Subtract(at, eye));
    const Vector3 xaxis = Vec3Normalize(Vec3Cross(up, zaxis));
    const Vector3 yaxis = Vec3Cross(zaxis, xaxis);
    Matrix r;
    r(0, 0) = xaxis.x;
    r(0, 1) = yaxis.x;
    r(0, 2) = zaxis.x;
    r(1, 0) = xaxis.y;
    r(1, 1) = yaxis.y;
    r(1, 2) = zaxis.y;
    r(2, 0) = xaxis.z;
    r(2, 1) = yaxis.z;
    r(2, 2) = zaxis.z;
    r(3, 0) = -Vec3Dot(xaxis, eye);
    r(3, 1) = -Vec3Dot(yaxis, eye);
    r(3, 2) = -Vec3Dot(zaxis, eye);
    r(3, 3) = 1.0f;
    return r;
}

Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    const float q = zFar / (zFar - zNear);
    Matrix r;
    r(0, 0) = xScale;
    r(1, 1) = yScale;
    r(2, 2) = q;
    r(2, 3) = 1.0f;
    r(3, 2) = -zNear * q;
    return r;
}

Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar) {
    Matrix r;
    r(0, 0) = 2.0f / width;
    r(1, 1) = 2.0f / height;
    r(2, 2) = 1.0f / (zFar - zNear);
    r(3, 2) = zNear / (zNear - zFar);
    r(3, 3) = 1.0f;
    return r;
}

Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear,
                              float zFar) {
    Matrix r;
    r(0, 0) = 2.0f / (right - left);
    r(1, 1) = 2.0f / (top - bottom);
    r(2, 2) = 1.0f / (zFar - zNear);
    r(3, 0) = (left + right) / (left - right);
    r(3, 1) = (top + bottom) / (bottom - top);
    r(3, 2) = zNear / (zNear - zFar);
    r(3, 3) = 1.0f;
    return r;
}

// ---- Quaternions

Quaternion QuaternionIdentity() {
    return Quaternion{};
}

Quaternion QuaternionNormalize(const Quaternion& q) {
    const float length = std::sqrt(Dot4(q, q));
    if (length == 0.0f) {
        return Quaternion{0, 0, 0, 0};
    }
    const float inv = 1.0f / length;
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
    // Composed so that rotating by the result equals rotating by a and then by
    // b, matching MatrixMultiply(a, b) for row vectors; in Hamilton's notation
    // this is the product b * a.
    Quaternion r;
    r.w = b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z;
    r.x = b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y;
    r.y = b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x;
    r.z = b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w;
    return r;
}

Quaternion QuaternionRotationAxis(const Vector3& axis, float angle) {
    const Vector3 n = Vec3Normalize(axis);
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return QuaternionIdentity();
    }
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

Quaternion QuaternionRotationMatrix(const Matrix& m) {
    // The largest of w, x, y, z is recovered from the diagonal first so the
    // division that yields the other three never goes through a small number.
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    Quaternion q;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q.w = 0.25f * s;
        q.x = (m(1, 2) - m(2, 1)) / s;
        q.y = (m(2, 0) - m(0, 2)) / s;
        q.z = (m(0, 1) - m(1, 0)) / s;
    } else if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        q.x = 0.25f * s;
        q.y = (m(0, 1) + m(1, 0)) / s;
        q.z = (m(0, 2) + m(2, 0)) / s;
        q.w = (m(1, 2) - m(2, 1)) / s;
    } else if (m(1, 1) >= m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        q.y = 0.25f * s;
        q.x = (m(0, 1) + m(1, 0)) / s;
        q.z = (m(1, 2) + m(2, 1)) / s;
        q.w = (m(2, 0) - m(0, 2)) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        q.z = 0.25f * s;
        q.x = (m(0, 2) + m(2, 0)) / s;
        q.y = (m(1, 2) + m(2, 1)) / s;
        q.w = (m(0, 1) - m(1, 0)) / s;
    }
    return q;
}

Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
    float cosTheta = Dot4(a, b);
    // q and -q are the same rotation; flipping b picks the arc under 180 degrees.
    Quaternion target = b;
    if (cosTheta < 0.0f) {
        cosTheta = -cosTheta;
        target = {-b.x, -b.y, -b.z, -b.w};
    }
    float wa = 1.0f - t;
    float wb = t;
    const bool blendLinearly = cosTheta > kSlerpLinearThreshold;
    if (!blendLinearly) {
        const float theta = std::acos(cosTheta);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    Quaternion r{wa * a.x + wb * target.x, wa * a.y + wb * target.y, wa * a.z + wb * target.z,
                 wa * a.w + wb * target.w};
    // The straight blend cuts the chord and comes out a little short of unit
    // length; bringing it back keeps the resulting matrix free of scale.
    return blendLinearly ? QuaternionNormalize(r) : r;
}

// ---- Geometry

bool ComputeBoundingSphere(const void* points, uint32_t count, uint32_t stride, Vector3* center,
                           float* radius) {
    if (!ValidPointArray(points, count, stride) || center == nullptr || radius == nullptr) {
        return false;
    }
    // The centre is the mean of the points, not the smallest enclosing sphere:
    // cheap, stable and good enough to scale a mesh to a size. The radius is
    // then the farthest point from that centre, so every point is inside.
    const auto* base = static_cast<const uint8_t*>(points);
    double sx = 0, sy = 0, sz = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3 p = ReadPoint(base, i, stride);
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    const Vector3 c{static_cast<float>(sx / count), static_cast<float>(sy / count),
                    static_cast<float>(sz / count)};
    float farthest = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float d = Vec3Length(Vec3Subtract(ReadPoint(base, i, stride), c));
        if (d > farthest) {
            farthest = d;
        }
    }
    *center = c;
    *radius = farthest;
    return true;
}

bool ComputeBoundingBox(const void* points, uint32_t count, uint32_t stride, Vector3* min,
                        Vector3* max) {
    if (!ValidPointArray(points, count, stride) || min == nullptr || max == nullptr) {
        return false;
    }
    const auto* base = static_cast<const uint8_t*>(points);
    Vector3 lo = ReadPoint(base, 0, stride);
    Vector3 hi = lo;
    for (uint32_t i = 1; i < count; ++i) {
        const Vector3 p = ReadPoint(base, i, stride);
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    *min = lo;
    *max = hi;
    return true;
}

}  // namespace d3dx
