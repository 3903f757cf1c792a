// Vector, matrix and quaternion helpers in the engine's conventions: row vectors
// (p' = p * M), left-handed coordinates, depth 0..1 in clip space.
#pragma once

#include <cstdint>

#include "platform/gfx/types.h"

namespace d3dx {

using gfx::Matrix;
using gfx::Vector3;
using gfx::Vector4;

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

constexpr float kPi = 3.141592654f;

// ---- Vectors
Vector3 Vec3Add(const Vector3& a, const Vector3& b);
Vector3 Vec3Subtract(const Vector3& a, const Vector3& b);
Vector3 Vec3Scale(const Vector3& v, float s);
float Vec3Dot(const Vector3& a, const Vector3& b);
Vector3 Vec3Cross(const Vector3& a, const Vector3& b);
float Vec3Length(const Vector3& v);
// A zero vector stays zero.
Vector3 Vec3Normalize(const Vector3& v);
// p * M with the result divided by w (w = 1 in).
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m);
// v * M ignoring the translation row.
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m);
// (x, y, z, 1) * M, no division.
Vector4 Vec3Transform(const Vector3& v, const Matrix& m);

// ---- Matrices
Matrix MatrixIdentity();
bool MatrixIsIdentity(const Matrix& m);
// a * b: with row vectors, a acts first.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
Matrix MatrixTranspose(const Matrix& m);
// False (and `out` untouched) when m is singular; `determinant` may be null.
bool MatrixInverse(const Matrix& m, Matrix* out, float* determinant = nullptr);
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
Matrix MatrixRotationAxis(const Vector3& axis, float angle);
Matrix MatrixRotationQuaternion(const Quaternion& q);
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar);
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear,
                              float zFar);

inline Matrix operator*(const Matrix& a, const Matrix& b) {
    return MatrixMultiply(a, b);
}

// ---- Quaternions
Quaternion QuaternionIdentity();
Quaternion QuaternionNormalize(const Quaternion& q);
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
Quaternion QuaternionRotationAxis(const Vector3& axis, float angle);
Quaternion QuaternionRotationMatrix(const Matrix& m);
// Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives b.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

// ---- Geometry
// Centre and radius of a sphere holding `count` points found at `stride`-byte
// steps (each starts with three floats). False for null data or count 0.
bool ComputeBoundingSphere(const void* points, uint32_t count, uint32_t stride, Vector3* center,
                           float* radius);
// Smallest axis-aligned box holding the points; false for null data or count 0.
bool ComputeBoundingBox(const void* points, uint32_t count, uint32_t stride, Vector3* min,
                        Vector3* max);

}  // namespace d3dx
