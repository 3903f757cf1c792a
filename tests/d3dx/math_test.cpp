#include "platform/d3dx/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using d3dx::kPi;
// Matrix lives in gfx, so argument lookup never finds the product declared in d3dx.
using d3dx::operator*;
using d3dx::Matrix;
using d3dx::Quaternion;
using d3dx::Vector3;
using d3dx::Vector4;

constexpr float kEps = 1e-5f;

Matrix Rows(std::initializer_list<float> values) {
    Matrix m;
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

std::string Describe(const Matrix& m) {
    std::string s;
    for (int r = 0; r < 4; ++r) {
        s += "\n  [";
        for (int c = 0; c < 4; ++c) {
            s += std::to_string(m(r, c)) + (c < 3 ? " " : "]");
        }
    }
    return s;
}

::testing::AssertionResult MatrixNear(const Matrix& actual, const Matrix& expected,
                                      float eps = kEps) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!(std::fabs(actual(r, c) - expected(r, c)) <= eps)) {
                return ::testing::AssertionFailure()
                       << "element (" << r << "," << c << ") differs; actual:" << Describe(actual)
                       << "\nexpected:" << Describe(expected);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void ExpectVecNear(const Vector3& actual, const Vector3& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// q and -q are one rotation, so either sign passes.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float eps = kEps) {
    const float sign = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, eps);
    EXPECT_NEAR(a.y, sign * b.y, eps);
    EXPECT_NEAR(a.z, sign * b.z, eps);
    EXPECT_NEAR(a.w, sign * b.w, eps);
}

Matrix QuatMatrix(const Vector3& axis, float angle) {
    return d3dx::MatrixRotationQuaternion(d3dx::QuaternionRotationAxis(axis, angle));
}

TEST(D3dxVector, BasicsFollowLeftHandedRowVectorRules) {
    ExpectVecNear(d3dx::Vec3Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    ExpectVecNear(d3dx::Vec3Cross({0, 1, 0}, {1, 0, 0}), {0, 0, -1});
    ExpectVecNear(d3dx::Vec3Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    ExpectVecNear(d3dx::Vec3Normalize({0, 0, 0}), {0, 0, 0});

    // Translation plus a w column of 2: the coordinate form divides it out, the
    // plain form keeps it, the normal form ignores the translation row.
    const Matrix m = Rows({1, 0, 0, 0,  //
                           0, 1, 0, 0,  //
                           0, 0, 1, 1,  //
                           4, 6, 8, 1});
    const Vector4 h = d3dx::Vec3Transform({2, 2, 1}, m);
    EXPECT_FLOAT_EQ(h.x, 6);
    EXPECT_FLOAT_EQ(h.y, 8);
    EXPECT_FLOAT_EQ(h.z, 9);
    EXPECT_FLOAT_EQ(h.w, 2);
    ExpectVecNear(d3dx::Vec3TransformCoord({2, 2, 1}, m), {3, 4, 4.5f});
    ExpectVecNear(d3dx::Vec3TransformNormal({2, 2, 1}, m), {2, 2, 1});
    // On the w = 0 plane there is nothing to divide by: the result stays finite.
    const Vector3 atInfinity = d3dx::Vec3TransformCoord({0, 0, -1}, m);
    EXPECT_TRUE(std::isfinite(atInfinity.x) && std::isfinite(atInfinity.z));
}

TEST(D3dxMatrix, QuarterTurnsMoveUnitAxes) {
    struct Case {
        const char* name;
        std::function<Matrix(float)> rotation;
        Vector3 in;
        Vector3 out;
    };
    const Vector3 diagonal{1, 1, 1};
    const std::vector<Case> cases = {
        {"X turns y to z", d3dx::MatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"X turns z to -y", d3dx::MatrixRotationX, {0, 0, 1}, {0, -1, 0}},
        {"X keeps x", d3dx::MatrixRotationX, {1, 0, 0}, {1, 0, 0}},
        {"Y turns z to x", d3dx::MatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"Y turns x to -z", d3dx::MatrixRotationY, {1, 0, 0}, {0, 0, -1}},
        {"Z turns x to y", d3dx::MatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
        {"Z turns y to -x", d3dx::MatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
        {"axis +x (unnormalised)",
         [](float a) {
             return d3dx::MatrixRotationAxis({5, 0, 0}, a);
         },
         {0, 1, 0},
         {0, 0, 1}},
        {"axis +y",
         [](float a) {
             return d3dx::MatrixRotationAxis({0, 1, 0}, a);
         },
         {0, 0, 1},
         {1, 0, 0}},
        {"axis -z reverses Z",
         [](float a) {
             return d3dx::MatrixRotationAxis({0, 0, -1}, a);
         },
         {1, 0, 0},
         {0, -1, 0}},
        {"quaternion about x",
         [](float a) {
             return QuatMatrix({1, 0, 0}, a);
         },
         {0, 1, 0},
         {0, 0, 1}},
        {"quaternion about y",
         [](float a) {
             return QuatMatrix({0, 1, 0}, a);
         },
         {1, 0, 0},
         {0, 0, -1}},
        {"quaternion about z",
         [](float a) {
             return QuatMatrix({0, 0, 3}, a);
         },
         {0, 1, 0},
         {-1, 0, 0}},
        // A third of a turn about the diagonal cycles the axes (x -> y -> z).
        {"axis diagonal, 120 degrees",
         [&](float) { return d3dx::MatrixRotationAxis(diagonal, 2 * kPi / 3); },
         {1, 0, 0},
         {0, 1, 0}},
        {"quaternion diagonal, 120 degrees",
         [&](float) { return QuatMatrix(diagonal, 2 * kPi / 3); },
         {0, 1, 0},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix m = c.rotation(kPi / 2);
        ExpectVecNear(d3dx::Vec3TransformCoord(c.in, m), c.out);
        EXPECT_FLOAT_EQ(m(3, 3), 1.0f);
    }

    EXPECT_TRUE(MatrixNear(d3dx::MatrixRotationY(kPi / 6), Rows({0.8660254f, 0, -0.5f, 0,  //
                                                                 0, 1, 0, 0,               //
                                                                 0.5f, 0, 0.8660254f, 0,   //
                                                                 0, 0, 0, 1})));
    // No axis, no turn (instead of a matrix that shrinks by cos(angle)).
    EXPECT_TRUE(d3dx::MatrixIsIdentity(d3dx::MatrixRotationAxis({0, 0, 0}, 1.0f)));
}

TEST(D3dxMatrix, LookAtMatchesHandBuiltViews) {
    struct Case {
        const char* name;
        Vector3 eye, at, up;
        Matrix expected;
    };
    const std::vector<Case> cases = {
        {"behind the origin looking +z",
         {0, 0, -5},
         {0, 0, 0},
         {0, 1, 0},
         Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1})},
        {"on +x looking back at the origin",
         {3, 0, 0},
         {0, 0, 0},
         {0, 1, 0},
         Rows({0, 0, -1, 0,  //
               0, 1, 0, 0,   //
               1, 0, 0, 0,   //
               0, 0, 3, 1})},
        {"overhead with +z up, long up vector",
         {0, 10, 0},
         {0, 0, 0},
         {0, 0, 7},
         Rows({1, 0, 0, 0,   //
               0, 0, -1, 0,  //
               0, 1, 0, 0,   //
               0, 0, 10, 1})},
        {"offset eye and target",
         {1, 2, 3},
         {1, 2, 7},
         {0, 1, 0},
         Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix view = d3dx::MatrixLookAtLH(c.eye, c.at, c.up);
        EXPECT_TRUE(MatrixNear(view, c.expected));
        ExpectVecNear(d3dx::Vec3TransformCoord(c.eye, view), {0, 0, 0});
        const float distance = d3dx::Vec3Length(d3dx::Vec3Subtract(c.at, c.eye));
        ExpectVecNear(d3dx::Vec3TransformCoord(c.at, view), {0, 0, distance});
    }
}

TEST(D3dxMatrix, PerspectiveMapsFrustumToUnitDepth) {
    // fov 90 degrees, aspect 2, planes 1 and 5: yScale = 1, xScale = 0.5,
    // zf / (zf - zn) = 1.25.
    EXPECT_TRUE(MatrixNear(d3dx::MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 5.0f),
                           Rows({0.5f, 0, 0, 0,   //
                                 0, 1, 0, 0,      //
                                 0, 0, 1.25f, 1,  //
                                 0, 0, -1.25f, 0})));

    struct Case {
        const char* name;
        float fov, aspect, zn, zf;
        Vector3 point;
        Vector3 expected;
    };
    const float t8 = std::tan(kPi / 8);
    const std::vector<Case> cases = {
        {"near centre", kPi / 2, 2, 1, 5, {0, 0, 1}, {0, 0, 0}},
        {"far centre", kPi / 2, 2, 1, 5, {0, 0, 5}, {0, 0, 1}},
        {"near top-right corner", kPi / 2, 2, 1, 5, {2, 1, 1}, {1, 1, 0}},
        {"far bottom-left corner", kPi / 2, 2, 1, 5, {-10, -5, 5}, {-1, -1, 1}},
        {"halfway is not half depth", kPi / 2, 2, 1, 5, {0, 0, 3}, {0, 0, 0.8333333f}},
        // The game's own camera: 45 degrees, 640/480, planes 1 and 1000.
        {"game near", kPi / 4, 640.0f / 480.0f, 1, 1000, {0, t8, 1}, {0, 1, 0}},
        {"game far", kPi / 4, 640.0f / 480.0f, 1, 1000, {0, 0, 1000}, {0, 0, 1}},
        {"game far right edge",
         kPi / 4,
         640.0f / 480.0f,
         1,
         1000,
         {1000 * t8 * 640.0f / 480.0f, 0, 1000},
         {1, 0, 1}},
        {"short near plane", kPi / 4, 1, 0.1f, 100, {0, 0, 0.1f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix p = d3dx::MatrixPerspectiveFovLH(c.fov, c.aspect, c.zn, c.zf);
        const Vector4 clip = d3dx::Vec3Transform(c.point, p);
        EXPECT_FLOAT_EQ(clip.w, c.point.z);  // w carries view depth
        ExpectVecNear(d3dx::Vec3TransformCoord(c.point, p), c.expected, 1e-4f);
    }
}

TEST(D3dxMatrix, OrthographicMapsBoxCornersToClipCube) {
    struct Case {
        const char* name;
        Matrix matrix;
        Matrix expected;
        Vector3 lowCorner, highCorner;
    };
    const std::vector<Case> cases = {
        {"screen, y down",
         d3dx::MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1),
         Rows({2.0f / 640, 0, 0, 0,   //
               0, -1.0f / 240, 0, 0,  //
               0, 0, 1, 0,            //
               -1, 1, 0, 1}),
         {0, 480, 0},
         {640, 0, 1}},
        {"off-centre box",
         d3dx::MatrixOrthoOffCenterLH(-2, 6, -1, 3, 2, 10),
         Rows({0.25f, 0, 0, 0,   //
               0, 0.5f, 0, 0,    //
               0, 0, 0.125f, 0,  //
               -0.5f, -0.5f, -0.25f, 1}),
         {-2, -1, 2},
         {6, 3, 10}},
        {"centred box",
         d3dx::MatrixOrthoLH(4, 2, 1, 3),
         Rows({0.5f, 0, 0, 0,  //
               0, 1, 0, 0,     //
               0, 0, 0.5f, 0,  //
               0, 0, -0.5f, 1}),
         {-2, -1, 1},
         {2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(MatrixNear(c.matrix, c.expected));
        ExpectVecNear(d3dx::Vec3TransformCoord(c.lowCorner, c.matrix), {-1, -1, 0});
        ExpectVecNear(d3dx::Vec3TransformCoord(c.highCorner, c.matrix), {1, 1, 1});
    }
}

TEST(D3dxMatrix, MultiplyAppliesLeftOperandFirst) {
    const Matrix t = d3dx::MatrixTranslation(10, 0, 0);
    const Matrix r = d3dx::MatrixRotationZ(kPi / 2);
    EXPECT_TRUE(MatrixNear(t * r, Rows({0, 1, 0, 0,   //
                                        -1, 0, 0, 0,  //
                                        0, 0, 1, 0,   //
                                        0, 10, 0, 1})));
    EXPECT_TRUE(MatrixNear(r * t, Rows({0, 1, 0, 0,   //
                                        -1, 0, 0, 0,  //
                                        0, 0, 1, 0,   //
                                        10, 0, 0, 1})));
    // Translate then rotate swings the moved point round the origin; rotate then
    // translate turns it in place and shifts it.
    ExpectVecNear(d3dx::Vec3TransformCoord({1, 0, 0}, t * r), {0, 11, 0});
    ExpectVecNear(d3dx::Vec3TransformCoord({1, 0, 0}, r * t), {10, 1, 0});

    const Matrix s = d3dx::MatrixScaling(2, 3, 4);
    ExpectVecNear(d3dx::Vec3TransformCoord({1, 1, 1}, s * t), {12, 3, 4});
    ExpectVecNear(d3dx::Vec3TransformCoord({1, 1, 1}, t * s), {22, 3, 4});
    EXPECT_TRUE(MatrixNear(d3dx::MatrixTranspose(t), Rows({1, 0, 0, 10,  //
                                                           0, 1, 0, 0,   //
                                                           0, 0, 1, 0,   //
                                                           0, 0, 0, 1})));
    EXPECT_TRUE(d3dx::MatrixIsIdentity(d3dx::MatrixIdentity() * d3dx::MatrixIdentity()));
    EXPECT_FALSE(d3dx::MatrixIsIdentity(t));
}

TEST(D3dxMatrix, InverseUndoesInvertibleMatrices) {
    // Hand inverse of scale-then-translate: translate back, then unscale.
    const Matrix st = d3dx::MatrixScaling(2, 4, 0.5f) * d3dx::MatrixTranslation(1, 2, 3);
    Matrix inv;
    float det = 0;
    ASSERT_TRUE(d3dx::MatrixInverse(st, &inv, &det));
    EXPECT_FLOAT_EQ(det, 4.0f);
    EXPECT_TRUE(MatrixNear(inv, Rows({0.5f, 0, 0, 0,   //
                                      0, 0.25f, 0, 0,  //
                                      0, 0, 2, 0,      //
                                      -0.5f, -0.5f, -6, 1})));

    struct Case {
        const char* name;
        Matrix m;
    };
    const std::vector<Case> cases = {
        {"identity", d3dx::MatrixIdentity()},
        {"view", d3dx::MatrixLookAtLH({12, 30, -80}, {0, 5, 8}, {0, 1, 0})},
        {"perspective", d3dx::MatrixPerspectiveFovLH(kPi / 4, 4.0f / 3, 1, 1000)},
        {"world chain", d3dx::MatrixScaling(3, 1, 0.5f) *
                            d3dx::MatrixRotationAxis({1, 2, 3}, 0.7f) *
                            d3dx::MatrixTranslation(-4, 9, 2)},
        {"tiny but well shaped", d3dx::MatrixScaling(1e-3f, 1e-3f, 1e-3f)},
        {"dense, no zeros", Rows({2, 1, 1, 3, 1, 3, 2, 1, 1, 2, 4, 2, 3, 1, 2, 5})},
        {"needs a row swap", Rows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix out;
        ASSERT_TRUE(d3dx::MatrixInverse(c.m, &out));
        EXPECT_TRUE(MatrixNear(out * c.m, d3dx::MatrixIdentity(), 1e-4f));
        EXPECT_TRUE(MatrixNear(c.m * out, d3dx::MatrixIdentity(), 1e-4f));
    }
}

TEST(D3dxMatrix, InverseRefusesSingularMatricesAndLeavesOutputAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Matrix m;
    };
    const std::vector<Case> cases = {
        {"zero", Matrix{}},
        {"flattened axis", d3dx::MatrixScaling(1, 0, 1)},
        {"dependent rows", Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0})},
        {"classic 1..16", Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        // |det| is 1e9, yet the third row barely leaves the plane of the first two.
        {"nearly flat at large scale",
         Rows({1e6f, 0, 0, 0, 0, 1e6f, 0, 0, 1e6f, 1e6f, 1e-3f, 0, 0, 0, 0, 1})},
        {"not a number", Rows({nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix out = Rows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
        EXPECT_FALSE(d3dx::MatrixInverse(c.m, &out));
        EXPECT_TRUE(MatrixNear(out, Rows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}), 0));
    }
}

TEST(D3dxQuaternion, MatrixRoundTripAndComposition) {
    struct Case {
        Vector3 axis;
        float angle;
    };
    // Half turns push the trace negative, so each axis exercises its own
    // branch of the matrix-to-quaternion conversion.
    const std::vector<Case> cases = {
        {{0, 1, 0}, 0.0f}, {{1, 0, 0}, 0.6f},        {{0, 1, 0}, -2.0f},
        {{1, 2, 3}, 1.3f}, {{1, 0, 0}, kPi},         {{0, 1, 0}, kPi},
        {{0, 0, 1}, kPi},  {{1, 1, 0}, kPi * 0.95f}, {{-2, 1, 5}, kPi * 0.99f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis.x << "," << c.axis.y << "," << c.axis.z
                                        << " angle " << c.angle);
        const Quaternion q = d3dx::QuaternionRotationAxis(c.axis, c.angle);
        const Matrix m = d3dx::MatrixRotationQuaternion(q);
        EXPECT_TRUE(MatrixNear(m, d3dx::MatrixRotationAxis(c.axis, c.angle)));
        ExpectSameRotation(d3dx::QuaternionRotationMatrix(m), q);
    }

    // General axes, so every cross term of the product matters.
    const Quaternion a = d3dx::QuaternionRotationAxis({1, -2, 0.5f}, 0.5f);
    const Quaternion b = d3dx::QuaternionRotationAxis({-1, 1, 3}, 1.1f);
    EXPECT_TRUE(MatrixNear(d3dx::MatrixRotationQuaternion(d3dx::QuaternionMultiply(a, b)),
                           d3dx::MatrixRotationQuaternion(a) * d3dx::MatrixRotationQuaternion(b)));

    const Quaternion n = d3dx::QuaternionNormalize({0, 3, 0, 4});
    ExpectSameRotation(n, {0, 0.6f, 0, 0.8f});
    EXPECT_TRUE(d3dx::MatrixIsIdentity(d3dx::MatrixRotationQuaternion(d3dx::QuaternionIdentity())));
}

TEST(D3dxQuaternion, SlerpHitsEndpointsAndFollowsShorterArc) {
    const float s45 = std::sin(kPi / 4), c45 = std::cos(kPi / 4);
    const Quaternion a = d3dx::QuaternionIdentity();
    const Quaternion b{0, 0, s45, c45};  // quarter turn about z
    const Quaternion minusB{0, 0, -s45, -c45};
    const Quaternion half{0, 0, std::sin(kPi / 8), std::cos(kPi / 8)};
    // Close enough to take the straight blend, far enough apart that an
    // unnormalised blend would come out visibly short.
    const Quaternion nearA = d3dx::QuaternionRotationAxis({0, 0, 1}, 0.06f);

    struct Case {
        const char* name;
        Quaternion from, to;
        float t;
        Quaternion expected;
    };
    const std::vector<Case> cases = {
        {"start", a, b, 0.0f, a},
        {"end", a, b, 1.0f, b},
        {"midpoint", a, b, 0.5f, half},
        {"quarter", a, b, 0.25f, {0, 0, std::sin(kPi / 16), std::cos(kPi / 16)}},
        // -b is the same turn; the arc must stay short and land on a's side.
        {"midpoint via negated end", a, minusB, 0.5f, half},
        {"nearly parallel", a, nearA, 0.5f, d3dx::QuaternionRotationAxis({0, 0, 1}, 0.03f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion r = d3dx::QuaternionSlerp(c.from, c.to, c.t);
        EXPECT_NEAR(r.x, c.expected.x, kEps);
        EXPECT_NEAR(r.y, c.expected.y, kEps);
        EXPECT_NEAR(r.z, c.expected.z, kEps);
        EXPECT_NEAR(r.w, c.expected.w, kEps);
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, kEps);
    }
}

struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
};
static_assert(sizeof(MeshVertex) == 28);

TEST(D3dxBounds, SphereAndBoxReadPositionsAtStride) {
    // The normals hold values far outside the points, so reading them by a
    // wrong stride would show in every result.
    const MeshVertex vertices[] = {
        {0, 0, 0, 1e6f, -1e6f, 1e6f, 0xFFFFFFFF},
        {4, 0, 0, 1e6f, -1e6f, 1e6f, 0xFFFFFFFF},
        {0, 0, 0, 1e6f, -1e6f, 1e6f, 0xFFFFFFFF},
        {0, 0, 8, 1e6f, -1e6f, 1e6f, 0xFFFFFFFF},
    };
    Vector3 center;
    float radius = 0;
    ASSERT_TRUE(d3dx::ComputeBoundingSphere(vertices, 4, sizeof(MeshVertex), &center, &radius));
    // Mean (1, 0, 2); the farthest point is (0, 0, 8): sqrt(1 + 36).
    ExpectVecNear(center, {1, 0, 2});
    EXPECT_NEAR(radius, std::sqrt(37.0f), kEps);

    Vector3 lo, hi;
    ASSERT_TRUE(d3dx::ComputeBoundingBox(vertices, 4, sizeof(MeshVertex), &lo, &hi));
    ExpectVecNear(lo, {0, 0, 0});
    ExpectVecNear(hi, {4, 0, 8});

    const float packed[] = {-1, 2, 3, 5, -2, 3};
    ASSERT_TRUE(d3dx::ComputeBoundingSphere(packed, 2, 12, &center, &radius));
    ExpectVecNear(center, {2, 0, 3});
    EXPECT_NEAR(radius, 3.6055513f, kEps);  // sqrt(9 + 4)
    ASSERT_TRUE(d3dx::ComputeBoundingSphere(packed, 1, 12, &center, &radius));
    ExpectVecNear(center, {-1, 2, 3});
    EXPECT_EQ(radius, 0.0f);
    ASSERT_TRUE(d3dx::ComputeBoundingBox(packed, 2, 12, &lo, &hi));
    ExpectVecNear(lo, {-1, -2, 3});
    ExpectVecNear(hi, {5, 2, 3});
}

TEST(D3dxBounds, RejectBadArgumentsWithoutTouchingOutputs) {
    const float pts[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        const void* data;
        uint32_t count, stride;
        bool withOutputs;
    };
    const std::vector<Case> cases = {
        {"null data", nullptr, 2, 12, true},
        {"no points", pts, 0, 12, true},
        {"stride shorter than a position", pts, 2, 8, true},
        {"zero stride", pts, 2, 0, true},
        {"null outputs", pts, 2, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 center{9, 9, 9}, lo{9, 9, 9}, hi{9, 9, 9};
        float radius = 9;
        EXPECT_FALSE(d3dx::ComputeBoundingSphere(c.data, c.count, c.stride,
                                                 c.withOutputs ? &center : nullptr,
                                                 c.withOutputs ? &radius : nullptr));
        EXPECT_FALSE(d3dx::ComputeBoundingBox(c.data, c.count, c.stride,
                                              c.withOutputs ? &lo : nullptr,
                                              c.withOutputs ? &hi : nullptr));
        ExpectVecNear(center, {9, 9, 9}, 0);
        EXPECT_EQ(radius, 9.0f);
        ExpectVecNear(lo, {9, 9, 9}, 0);
        ExpectVecNear(hi, {9, 9, 9}, 0);
    }
}

}  // namespace
