/*
 * Builds meshes with the d3dx shape makers on a windowless recording device and checks the
 * geometry that comes back. A test obtains a mesh in a Held, Read copies its buffers into plain
 * vectors through the mesh's locks, and small vector helpers then derive bounds, winding, normal
 * lengths and enclosed volume from those copies. Some tests skip the device and look at the
 * ShapeGeometry that SphereGeometry or TextGeometry fills in. The later tests cover refused
 * arguments, counts too large to build, the switch to 32-bit indices, and device calls forced to
 * fail, where the result code must come through and no buffer may stay alive.
 */
#include "platform/d3dx/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gfx/record/record.h"

namespace {

using d3dx::Mesh;
using gfx::Vector3;

// A recording device made directly, without a window.
class RecordDevice {
  public:
    // Only the windowed flag and the swap effect are set; the other presentation parameters keep
    // the values PresentParameters gives them. Software vertex processing is requested, as in the
    // skin mesh tests.
    RecordDevice() {
        direct3D_ = new gfx::record::Direct3D(gfx::record::Options());
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                                gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
    }
    // The device goes before the Direct3D object that created it. The null check covers a
    // CreateDevice that failed and left device_ at its initial null.
    ~RecordDevice() {
        if (device_ != nullptr)
            device_->Release();
        direct3D_->Release();
    }
    gfx::Device* get() const { return device_; }
    // The downcast is valid because device_ was created by a gfx::record::Direct3D. It gives tests
    // access to the failure switches, FailCall and ClearFailures, which they cannot reach through
    // gfx::Device.
    gfx::record::Device* record() const { return static_cast<gfx::record::Device*>(device_); }

  private:
    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
};

// Owns one mesh reference for the length of a scope. Tests hand &held.mesh to a maker as the
// output pointer, so the mesh is released even when an ASSERT leaves the test early. As a local it
// also dies before the fixture's device.
struct Held {
    Mesh* mesh = nullptr;
    ~Held() {
        if (mesh != nullptr)
            mesh->Release();
    }
};

// What a mesh holds, read back through its locks.
struct Readback {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> attributes;
};

// Copies a mesh out so the checks need no open lock. It expects each vertex to begin with six
// floats, position then normal, which fits the XYZ and NORMAL format the makers are tested for;
// other formats would be misread.
Readback Read(Mesh* mesh) {
    Readback out;
    uint8_t* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, &data), gfx::D3D_OK);
    for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
        float v[6];
        // The stride comes from the mesh, not from sizeof v, and i is widened first so the byte
        // offset is not computed in 32 bits.
        std::memcpy(v, data + size_t(i) * mesh->GetNumBytesPerVertex(), sizeof v);
        out.positions.push_back({v[0], v[1], v[2]});
        out.normals.push_back({v[3], v[4], v[5]});
    }
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(0, &data), gfx::D3D_OK);
    // The options decide the index width. The first corner of face 1 is i = 3, found at byte 6
    // with 16-bit indices and at byte 12 with 32-bit ones.
    const bool wide = (mesh->GetOptions() & d3dx::D3DXMESH_32BIT) != 0;
    for (uint32_t i = 0; i < mesh->GetNumFaces() * 3; ++i) {
        if (wide) {
            uint32_t index;
            std::memcpy(&index, data + i * 4, 4);
            out.indices.push_back(index);
        } else {
            uint16_t index;
            std::memcpy(&index, data + i * 2, 2);
            out.indices.push_back(index);
        }
    }
    mesh->UnlockIndexBuffer();
    uint32_t* attributes = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(0, &attributes), gfx::D3D_OK);
    // The attribute buffer holds one 32-bit subset number per face, not per corner.
    out.attributes.assign(attributes, attributes + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

Vector3 Sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The order of the operands sets the sign: x cross y gives +z, y cross x gives -z. FaceNormal and
// SignedVolume both rest on this.
Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(Vector3 a) {
    return std::sqrt(Dot(a, a));
}

struct Bounds {
    // The box starts inside out, so the first point replaces both corners. The upper corner starts
    // at -max() because numeric_limits<float>::min() is the smallest positive normal value, which
    // would hide shapes lying wholly below zero. With no points the box stays inverted.
    Vector3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    Vector3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                -std::numeric_limits<float>::max()};
};

Bounds BoundsOf(const std::vector<Vector3>& points) {
    Bounds b;
    for (const Vector3& p : points) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

// The face normal by our winding rule: cross(v1 - v0, v2 - v0) points out of the
// front (clockwise) side.
Vector3 FaceNormal(const Readback& r, size_t face) {
    // The result is not normalised; its length is twice the triangle's area. For (0,0,0), (0,1,0),
    // (1,0,0) it is (0,0,-1), so that order faces -z.
    const Vector3& p0 = r.positions[r.indices[face * 3]];
    const Vector3& p1 = r.positions[r.indices[face * 3 + 1]];
    const Vector3& p2 = r.positions[r.indices[face * 3 + 2]];
    return Cross(Sub(p1, p0), Sub(p2, p0));
}

// Faces whose winding disagrees with the normals stored at their corners;
// degenerate faces (a cone's tip) have no winding to disagree with.
int FacesAgainstTheirNormals(const Readback& r) {
    int wrong = 0;
    for (size_t f = 0; f < r.indices.size() / 3; ++f) {
        const Vector3 n = FaceNormal(r, f);
        // The limit applies to twice the area, so only triangles collapsed to a line or point are
        // passed over.
        if (Length(n) < 1e-9f)
            continue;
        // The three corner normals are summed because on a smooth shape none of them need match
        // the flat face normal. Only the sign of the dot product matters, so the sum needs no
        // scaling, and a right angle counts as wrong too.
        Vector3 sum{};
        for (int k = 0; k < 3; ++k) {
            const Vector3& v = r.normals[r.indices[f * 3 + k]];
            sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
        }
        if (Dot(n, sum) <= 0)
            ++wrong;
    }
    return wrong;
}

// The tolerance leaves room for float rounding. An empty list passes, so callers rely on other
// checks to show that there are vertices.
bool NormalsAreUnit(const Readback& r) {
    for (const Vector3& n : r.normals)
        if (std::fabs(Length(n) - 1.0f) > 1e-4f)
            return false;
    return true;
}

// Volume enclosed by the faces, positive when they face outwards.
double SignedVolume(const Readback& r) {
    // Each face forms a tetrahedron with the origin, whose signed volume is p0 . (p1 x p2) / 6.
    // Parts outside the shape cancel, so the origin need not lie inside, but the sum means a
    // volume only for a closed surface. A 2 by 4 by 6 box sums to 48.
    double volume = 0;
    for (size_t f = 0; f < r.indices.size() / 3; ++f) {
        const Vector3& p0 = r.positions[r.indices[f * 3]];
        const Vector3& p1 = r.positions[r.indices[f * 3 + 1]];
        const Vector3& p2 = r.positions[r.indices[f * 3 + 2]];
        volume += Dot(p0, Cross(p1, p2)) / 6.0;
    }
    return volume;
}

using Maker = std::function<gfx::HResult(gfx::Device*, Mesh**, std::vector<uint32_t>*)>;

// One row of the shape table: how to build it and what must come back. A volume of 0 asks only for
// a positive volume, for a shape too coarse to compare with its ideal.
struct ShapeCase {
    const char* name;
    Maker make;
    uint32_t faces;
    uint32_t vertices;
    Vector3 min, max;
    double volume;  // of the ideal solid; the tessellation comes within 15%
};

constexpr double kPi = 3.14159265358979323846;

// GoogleTest builds a new fixture for each test, so every test gets its own device and a failure
// armed in one cannot reach the next.
class ShapesTest : public ::testing::Test {
  protected:
    RecordDevice device_;
};

TEST_F(ShapesTest, EachMakerBuildsAClosedOutwardFacingShapeOfItsSize) {
    const ShapeCase cases[] = {
        {"box",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // Six sides of two triangles give 12 faces. Each side has four vertices of its own,
             // 24 in all, because a corner shared between sides could not hold three flat normals.
             return d3dx::CreateBox(d, 2, 4, 6, m, a);
         },
         12,
         24,
         {-1, -2, -3},
         {1, 2, 3},
         48},
        {"sphere",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // With 24 slices and 12 stacks there are 11 inner rings of 24 vertices plus two
             // poles: 266. Two polar fans of 24 triangles and 10 bands of 48 give 528 faces.
             return d3dx::CreateSphere(d, 2, 24, 12, m, a);
         },
         2 * 24 * 11,
         2 + 24 * 11,
         {-2, -2, -2},
         {2, 2, 2},
         4.0 / 3 * kPi * 8},
        {"torus",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // The tube radius is 0.5 and the ring radius 2, with the axis along z. So x and y
             // reach 2.5 and z reaches 0.5, and the ideal volume is 2 pi^2 * 2 * 0.5^2.
             return d3dx::CreateTorus(d, 0.5f, 2, 16, 32, m, a);
         },
         2 * 16 * 32,
         16 * 32,
         {-2.5f, -2.5f, -0.5f},
         {2.5f, 2.5f, 0.5f},
         2 * kPi * kPi * 2 * 0.25},
        {"torus 3x3",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // The smallest torus tried. One ring section sits at angle 0, so x reaches 2.5 on
             // that side; the others sit at 120 degrees either way, giving x = -1.25 and y =
             // 2.165. Likewise z reaches 0.5 * sin 120, or 0.433.
             return d3dx::CreateTorus(d, 0.5f, 2, 3, 3, m, a);
         },
         18,
         9,
         {-1.25f, -2.165f, -0.433f},
         {2.5f, 2.165f, 0.433f},
         0},
        {"cylinder",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // The wall has three rings of 32 vertices for two stacks. Each cap adds a centre and
             // its own rim of 32, since the rim needs flat normals there: 96 + 66 = 162 vertices,
             // and 128 + 64 = 192 faces.
             return d3dx::CreateCylinder(d, 1, 1, 3, 32, 2, m, a);
         },
         2 * 32 * 2 + 2 * 32,
         32 * 3 + 2 * 33,
         {-1, -1, -1.5f},
         {1, 1, 1.5f},
         kPi * 3},
        {"cone frustum",
         [](gfx::Device* d, Mesh** m, std::vector<uint32_t>* a) {
             // The wider end sets the bounds in x and y, and the length of 4 is centred on z. The
             // volume is pi * h / 3 * (R^2 + R * r + r^2) with R = 2 and r = 1. The wall normals
             // have to lean here, unlike the plain cylinder's.
             return d3dx::CreateCylinder(d, 2, 1, 4, 32, 3, m, a);
         },
         2 * 32 * 3 + 2 * 32,
         32 * 4 + 2 * 33,
         {-2, -2, -2},
         {2, 2, 2},
         kPi * 4 / 3 * (4 + 2 + 1)},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Held held;
        std::vector<uint32_t> adjacency;
        ASSERT_EQ(c.make(device_.get(), &held.mesh, &adjacency), gfx::D3D_OK);
        ASSERT_NE(held.mesh, nullptr);
        EXPECT_EQ(held.mesh->GetNumFaces(), c.faces);
        EXPECT_EQ(held.mesh->GetNumVertices(), c.vertices);
        EXPECT_EQ(held.mesh->GetFVF(), gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL);
        // The options are masked before comparing, so other bits, such as the index width, do not
        // matter here.
        EXPECT_EQ(held.mesh->GetOptions() & d3dx::D3DXMESH_MANAGED, d3dx::D3DXMESH_MANAGED);

        const Readback r = Read(held.mesh);
        const Bounds b = BoundsOf(r.positions);
        EXPECT_NEAR(b.min.x, c.min.x, 0.01f);
        EXPECT_NEAR(b.min.y, c.min.y, 0.01f);
        EXPECT_NEAR(b.min.z, c.min.z, 0.01f);
        EXPECT_NEAR(b.max.x, c.max.x, 0.01f);
        EXPECT_NEAR(b.max.y, c.max.y, 0.01f);
        EXPECT_NEAR(b.max.z, c.max.z, 0.01f);

        EXPECT_EQ(FacesAgainstTheirNormals(r), 0);
        EXPECT_TRUE(NormalsAreUnit(r));
        // Comparing sets shows that every face is in subset 0, so one DrawSubset(0) draws the
        // whole shape.
        EXPECT_EQ(std::set<uint32_t>(r.attributes.begin(), r.attributes.end()),
                  std::set<uint32_t>{0});
        if (c.volume > 0)
            EXPECT_NEAR(SignedVolume(r), c.volume, c.volume * 0.15);
        else
            EXPECT_GT(SignedVolume(r), 0);

        // Every shape is closed: each edge of each face has a neighbour across it.
        ASSERT_EQ(adjacency.size(), size_t(c.faces) * 3);
        // A neighbour is a face number, so it must be below the face count. An open edge, which
        // D3DX marks with 0xFFFFFFFF, fails this.
        for (uint32_t neighbour : adjacency) EXPECT_LT(neighbour, c.faces);
    }
}

TEST_F(ShapesTest, SphereHasSinglePoleVerticesOnTheYAxis) {
    d3dx::ShapeGeometry g;
    ASSERT_EQ(d3dx::SphereGeometry(1, 8, 4, &g), gfx::D3D_OK);
    int poles = 0;
    for (size_t i = 0; i < g.positions.size(); ++i) {
        const Vector3& p = g.positions[i];
        // On a unit sphere only the poles reach |y| = 1; the rings between them stay well inside
        // the tolerance. One vertex per slice at each pole would raise the count to 16.
        if (std::fabs(std::fabs(p.y) - 1) < 1e-6f) {
            ++poles;
            // The normal on a unit sphere equals the position, so its y must have the pole's sign
            // as well as its length.
            EXPECT_NEAR(g.normals[i].y, p.y, 1e-6f);
        }
    }
    EXPECT_EQ(poles, 2);
}

TEST_F(ShapesTest, TeapotIsWeldedSmoothAndFacesOutwards) {
    Held held;
    std::vector<uint32_t> adjacency;
    ASSERT_EQ(d3dx::CreateTeapot(device_.get(), &held.mesh, &adjacency), gfx::D3D_OK);
    const Readback r = Read(held.mesh);

    // About three units across, standing on y, centred.
    const Bounds b = BoundsOf(r.positions);
    EXPECT_GT(b.max.x - b.min.x, 2.8f);
    EXPECT_LT(b.max.x - b.min.x, 3.5f);
    // The sum of the two extremes is twice the centre's offset, so 0.05 allows the middle to be
    // 0.025 off.
    EXPECT_NEAR(b.max.y + b.min.y, 0, 0.05f);
    EXPECT_NEAR(b.max.z + b.min.z, 0, 0.05f);
    EXPECT_GT(b.max.y - b.min.y, 1.4f);

    // Seams welded: no two vertices share a position.
    std::set<std::tuple<float, float, float>> distinct;
    // The tuples compare exactly, so the set finds vertices at identical coordinates; two that
    // differ by a rounding step count as distinct.
    for (const Vector3& p : r.positions) distinct.insert({p.x, p.y, p.z});
    EXPECT_EQ(distinct.size(), r.positions.size());

    EXPECT_TRUE(NormalsAreUnit(r));
    EXPECT_EQ(FacesAgainstTheirNormals(r), 0);
    EXPECT_GT(SignedVolume(r), 0);

    // The knob's top and the bottom's centre are single vertices facing straight
    // up and down.
    bool top = false, bottom = false;
    for (size_t i = 0; i < r.positions.size(); ++i) {
        const Vector3& p = r.positions[i];
        // Only vertices on the y axis matter below; others at the same height are passed over.
        if (std::fabs(p.x) > 1e-6f || std::fabs(p.z) > 1e-6f)
            continue;
        if (std::fabs(p.y - b.max.y) < 1e-6f) {
            top = true;
            EXPECT_GT(r.normals[i].y, 0.99f);
        }
        if (std::fabs(p.y - b.min.y) < 1e-6f) {
            bottom = true;
            EXPECT_LT(r.normals[i].y, -0.99f);
        }
    }
    // Without these flags the normal checks in the loop would pass unnoticed if no vertex sat on
    // the axis at that height.
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

// At most sizeof - 1 bytes are copied, so this helper never writes the last byte of the field; a
// longer name is cut to 31 characters. A shorter one is padded with zeros by strncpy.
d3dx::LogFont Face(const char* name) {
    d3dx::LogFont font;
    std::strncpy(font.faceName, name, sizeof font.faceName - 1);
    return font;
}

// Whether p lies inside (or on) the triangle, in the xy plane.
bool Covers(const Vector3& a, const Vector3& b, const Vector3& c, float x, float y) {
    // The sign tells on which side of the edge p to q the point lies, and 0 means on its line. For
    // (0,0), (1,0), (0,1) and the point (0.25, 0.25) the three values are 0.25, 0.5 and 0.25.
    // Accepting all positive or all negative makes the test independent of winding.
    auto side = [&](const Vector3& p, const Vector3& q) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

TEST_F(ShapesTest, TextHasFrontAndBackCapsAndOutwardWalls) {
    // The texts bring in straight edges, curves, holes and more than one glyph.
    for (const char* text : {"A", "O", "Zorg"}) {
        SCOPED_TRACE(text);
        Held held;
        std::vector<d3dx::GlyphMetricsFloat> metrics;
        std::vector<uint32_t> adjacency;
        ASSERT_EQ(d3dx::CreateText(device_.get(), Face("DejaVu Sans"), text, 0.001f, 0.25f,
                                   &held.mesh, &adjacency, &metrics),
                  gfx::D3D_OK);
        const Readback r = Read(held.mesh);
        ASSERT_EQ(metrics.size(), std::strlen(text));
        EXPECT_EQ(adjacency.size(), size_t(held.mesh->GetNumFaces()) * 3);

        int front = 0, back = 0, walls = 0;
        for (size_t f = 0; f < r.indices.size() / 3; ++f) {
            const Vector3 n = FaceNormal(r, f);
            const float z = r.positions[r.indices[f * 3]].z;
            // The extrusion runs along z, so walls have normals in the xy plane and caps have none
            // of that part. One corner's z is then enough to place a cap.
            if (std::fabs(n.x) + std::fabs(n.y) < 1e-7f) {
                // A cap: the front at z = 0 faces -z, the back at the extrusion +z.
                if (n.z < 0) {
                    ++front;
                    EXPECT_EQ(z, 0.0f);
                } else {
                    ++back;
                    EXPECT_EQ(z, 0.25f);
                }
            } else {
                ++walls;
            }
        }
        EXPECT_GT(front, 0);
        // Each front triangle needs its counterpart at the back, or the solid would have an open
        // end.
        EXPECT_EQ(front, back);
        EXPECT_GT(walls, 0);
        EXPECT_EQ(FacesAgainstTheirNormals(r), 0);
        EXPECT_TRUE(NormalsAreUnit(r));
        // Extruded outlines enclose a volume, walls facing out.
        EXPECT_GT(SignedVolume(r), 0);

        // One em tall at most, starting at the pen, as wide as the advances.
        const Bounds b = BoundsOf(r.positions);
        EXPECT_GT(b.max.y - b.min.y, 0.5f);
        EXPECT_LT(b.max.y - b.min.y, 1.2f);
        // The advances add up to the pen position after the last glyph, in the same em units as
        // the vertices.
        float advance = 0;
        for (const auto& m : metrics) advance += m.cellIncX;
        EXPECT_GT(advance, b.max.x);
        // The leftmost vertex belongs to the first glyph, whose origin gives the left edge of its
        // black box.
        EXPECT_NEAR(b.min.x, metrics[0].glyphOriginX, 1e-3f);
    }
}

TEST_F(ShapesTest, TextLeavesTheCounterOfAnOOpen) {
    Held held;
    std::vector<d3dx::GlyphMetricsFloat> metrics;
    ASSERT_EQ(d3dx::CreateText(device_.get(), Face("DejaVu Sans"), "O", 0, 0.1f, &held.mesh,
                               nullptr, &metrics),
              gfx::D3D_OK);
    const Readback r = Read(held.mesh);
    const auto& m = metrics[0];
    // glyphOrigin is the top left of the black box and y points up, so half the height is
    // subtracted. An origin of (0.1, 0.7) with a box of 0.6 by 0.8 has its centre at (0.4, 0.3),
    // in the hole of the letter.
    const float cx = m.glyphOriginX + m.blackBoxX / 2, cy = m.glyphOriginY - m.blackBoxY / 2;
    int covering = 0, capFaces = 0;
    for (size_t f = 0; f < r.indices.size() / 3; ++f) {
        const Vector3& a = r.positions[r.indices[f * 3]];
        const Vector3& b = r.positions[r.indices[f * 3 + 1]];
        const Vector3& c = r.positions[r.indices[f * 3 + 2]];
        // Only the front cap lies wholly at z = 0; walls have corners at the extrusion depth and
        // the back cap lies there entirely.
        if (a.z != 0 || b.z != 0 || c.z != 0)
            continue;
        ++capFaces;
        if (Covers(a, b, c, cx, cy))
            ++covering;
    }
    // Guards the next check, which would hold trivially if no cap face had been found.
    EXPECT_GT(capFaces, 0);
    EXPECT_EQ(covering, 0);
}

TEST_F(ShapesTest, TextFollowsDeviationAndAdvances) {
    d3dx::ShapeGeometry coarse, fine;
    std::vector<d3dx::GlyphMetricsFloat> metrics;
    // The deviation is the allowed distance between curve and outline. The second call asks for a
    // hundredth of the first, so the curves of the O need many more points.
    ASSERT_EQ(d3dx::TextGeometry(Face("DejaVu Sans"), "O", 0.05f, 0.1f, &coarse, nullptr),
              gfx::D3D_OK);
    ASSERT_EQ(d3dx::TextGeometry(Face("DejaVu Sans"), "O", 0.0005f, 0.1f, &fine, &metrics),
              gfx::D3D_OK);
    EXPECT_GT(fine.positions.size(), coarse.positions.size() * 2);

    // The second letter of "II" is the first moved on by its advance.
    d3dx::ShapeGeometry one, two;
    ASSERT_EQ(d3dx::TextGeometry(Face("DejaVu Sans"), "I", 0, 0.1f, &one, &metrics), gfx::D3D_OK);
    // The same vector was filled for "O" above, so reading entry 0 relies on TextGeometry
    // replacing the list, not appending to it.
    const float advance = metrics[0].cellIncX;
    EXPECT_GT(advance, 0.1f);
    EXPECT_LT(advance, 1.0f);
    ASSERT_EQ(d3dx::TextGeometry(Face("DejaVu Sans"), "II", 0, 0.1f, &two, nullptr), gfx::D3D_OK);
    ASSERT_EQ(two.positions.size(), one.positions.size() * 2);
    // Vertices are laid out glyph after glyph, so the second half of "II" pairs up with "I" by
    // index. The x values get a tolerance for the rounding of the added advance; y is untouched
    // and must match exactly.
    for (size_t i = 0; i < one.positions.size(); ++i) {
        const Vector3& p = one.positions[i];
        const Vector3& q = two.positions[one.positions.size() + i];
        EXPECT_NEAR(q.x - p.x, advance, 1e-5f);
        EXPECT_EQ(q.y, p.y);
    }
}

TEST_F(ShapesTest, TextInAnyFaceNameResolvesAndEmptyTextIsRefused) {
    struct Case {
        const char* face;
        const char* text;
        gfx::HResult result;
    };
    const Case cases[] = {
        {"No Such Face At All", "Hi", gfx::D3D_OK},  // the fallback face
        {"A", "Hi", gfx::D3D_OK},                    // a one-letter face name
        {"", "Hi", gfx::D3D_OK},
        {"DejaVu Sans", "", gfx::D3DERR_INVALIDCALL},
        {"DejaVu Sans", "   ", gfx::D3DXERR_INVALIDDATA},  // nothing to extrude
        {"DejaVu Sans", "\x81\x01\xff", gfx::D3D_OK},      // unmapped bytes: missing-glyph boxes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " / " + c.text);
        Held held;
        held.mesh = reinterpret_cast<Mesh*>(&held);  // must be cleared on failure
        // The bogus pointer must be overwritten on both paths: a success stores a mesh, a failure
        // null, and Held's destructor releases whatever is not null.
        EXPECT_EQ(d3dx::CreateText(device_.get(), Face(c.face), c.text, 0, 0.2f, &held.mesh,
                                   nullptr, nullptr),
                  c.result);
        if (c.result != gfx::D3D_OK)
            EXPECT_EQ(held.mesh, nullptr);
        else
            EXPECT_NE(held.mesh, nullptr);
    }

    // A face name filling all 32 bytes without a terminator is read up to 31.
    d3dx::LogFont unterminated;
    std::memset(unterminated.faceName, 'x', sizeof unterminated.faceName);
    Held held;
    EXPECT_EQ(
        d3dx::CreateText(device_.get(), unterminated, "x", 0, 0.2f, &held.mesh, nullptr, nullptr),
        gfx::D3D_OK);
}

TEST_F(ShapesTest, BadArgumentsAreRefusedAndLeaveNoMesh) {
    // NaN compares false with everything, so a plain test for negative values would let it
    // through. The NaN rows show that it is refused as well.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    gfx::Device* d = device_.get();
    d3dx::LogFont font = Face("DejaVu Sans");
    struct Case {
        const char* name;
        std::function<gfx::HResult(Mesh**)> make;
    };
    // Each row spoils one argument and leaves the others ordinary, so the refusal can be put down
    // to that one. The smallest counts are probed from just below: one slice or stack of a sphere,
    // two sides of a torus, zero stacks of a cylinder.
    const Case cases[] = {
        {"box without device",
         [&](Mesh** m) { return d3dx::CreateBox(nullptr, 1, 1, 1, m, nullptr); }},
        {"box negative width", [&](Mesh** m) { return d3dx::CreateBox(d, -1, 1, 1, m, nullptr); }},
        {"box NaN depth", [&](Mesh** m) { return d3dx::CreateBox(d, 1, 1, nan, m, nullptr); }},
        {"sphere negative radius",
         [&](Mesh** m) { return d3dx::CreateSphere(d, -1, 8, 8, m, nullptr); }},
        {"sphere one slice", [&](Mesh** m) { return d3dx::CreateSphere(d, 1, 1, 8, m, nullptr); }},
        {"sphere one stack", [&](Mesh** m) { return d3dx::CreateSphere(d, 1, 8, 1, m, nullptr); }},
        {"torus two sides", [&](Mesh** m) { return d3dx::CreateTorus(d, 1, 2, 2, 8, m, nullptr); }},
        {"torus no rings", [&](Mesh** m) { return d3dx::CreateTorus(d, 1, 2, 8, 0, m, nullptr); }},
        {"torus infinite radius",
         [&](Mesh** m) {
             // Infinity is positive, so it too needs a check of its own beyond the sign.
             return d3dx::CreateTorus(d, std::numeric_limits<float>::infinity(), 2, 8, 8, m,
                                      nullptr);
         }},
        {"cylinder negative length",
         [&](Mesh** m) { return d3dx::CreateCylinder(d, 1, 1, -2, 8, 1, m, nullptr); }},
        {"cylinder no stacks",
         [&](Mesh** m) { return d3dx::CreateCylinder(d, 1, 1, 2, 8, 0, m, nullptr); }},
        {"cylinder one slice",
         [&](Mesh** m) { return d3dx::CreateCylinder(d, 1, 1, 2, 1, 1, m, nullptr); }},
        {"teapot without device",
         [&](Mesh** m) { return d3dx::CreateTeapot(nullptr, m, nullptr); }},
        {"text null",
         [&](Mesh** m) { return d3dx::CreateText(d, font, nullptr, 0, 1, m, nullptr, nullptr); }},
        {"text negative extrusion",
         [&](Mesh** m) { return d3dx::CreateText(d, font, "A", 0, -1, m, nullptr, nullptr); }},
        {"text negative deviation",
         [&](Mesh** m) { return d3dx::CreateText(d, font, "A", -0.1f, 1, m, nullptr, nullptr); }},
        {"text NaN deviation",
         [&](Mesh** m) { return d3dx::CreateText(d, font, "A", nan, 1, m, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts as its own address, which is never null, so the check below proves
        // that the maker cleared it. It is a raw pointer, not a Held, so nothing tries to release
        // that address.
        Mesh* mesh = reinterpret_cast<Mesh*>(&mesh);
        EXPECT_EQ(c.make(&mesh), gfx::D3DERR_INVALIDCALL);
        EXPECT_EQ(mesh, nullptr);
    }
    // The table always passes a real output pointer, so the null one is tried separately.
    EXPECT_EQ(d3dx::CreateBox(d, 1, 1, 1, nullptr, nullptr), gfx::D3DERR_INVALIDCALL);
}

TEST_F(ShapesTest, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
    Mesh* mesh = nullptr;
    // In 32 bits, 2 + slices * (stacks - 1) would wrap to just 4 vertices for these counts. The
    // refusal therefore needs a wider calculation or a limit before the product.
    EXPECT_EQ(d3dx::CreateSphere(device_.get(), 1, 0xFFFFFFFFu, 0xFFFFFFFFu, &mesh, nullptr),
              gfx::E_OUTOFMEMORY);
    // 65536 * 65536 is 2^32, which wraps to exactly 0 in 32 bits and would look like an empty
    // mesh.
    EXPECT_EQ(d3dx::CreateTorus(device_.get(), 1, 2, 1u << 16, 1u << 16, &mesh, nullptr),
              gfx::E_OUTOFMEMORY);
    EXPECT_EQ(mesh, nullptr);
}

TEST_F(ShapesTest, ManyVerticesSwitchTo32BitIndices) {
    Held held;
    // 400 slices and 200 stacks give 2 + 400 * 199 = 79602 vertices, beyond what a 16-bit index
    // can name.
    ASSERT_EQ(d3dx::CreateSphere(device_.get(), 1, 400, 200, &held.mesh, nullptr), gfx::D3D_OK);
    EXPECT_GT(held.mesh->GetNumVertices(), 0xFFFFu);
    EXPECT_NE(held.mesh->GetOptions() & d3dx::D3DXMESH_32BIT, 0u);
    const Readback r = Read(held.mesh);
    uint32_t largest = 0;
    for (uint32_t index : r.indices) largest = std::max(largest, index);
    // The last vertex, 79601, has to appear in the indices. Had they been cut to 16 bits, none
    // could exceed 65535.
    EXPECT_EQ(largest, held.mesh->GetNumVertices() - 1);
    EXPECT_EQ(FacesAgainstTheirNormals(r), 0);
}

TEST_F(ShapesTest, DeviceFailuresComeBackAsTheyCame) {
    // The counts are compared as before and after, so the test does not depend on what else is
    // alive.
    const gfx::record::LiveObjects before = gfx::record::Live();
    for (auto call : {gfx::record::Call::CreateVertexBuffer, gfx::record::Call::CreateIndexBuffer,
                      gfx::record::Call::VertexBufferLock, gfx::record::Call::IndexBufferLock}) {
        SCOPED_TRACE(static_cast<int>(call));
        // One kind of call fails per round, at a different stage of building the box. The maker
        // has to pass on this exact code, not a general one, and drop the buffers it had already
        // made.
        device_.record()->FailCall(call, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
        Mesh* mesh = nullptr;
        EXPECT_EQ(d3dx::CreateBox(device_.get(), 1, 1, 1, &mesh, nullptr),
                  gfx::D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(mesh, nullptr);
        // Cleared before the next round so that only one failure is armed at a time.
        device_.record()->ClearFailures();
    }
    const gfx::record::LiveObjects after = gfx::record::Live();
    EXPECT_EQ(after.vertexBuffers, before.vertexBuffers);
    EXPECT_EQ(after.indexBuffers, before.indexBuffers);
}

}  // namespace
