/*
 * Builds indexed triangle meshes with positions and unit normals for simple solids, the teapot and
 * text. Each Create function hands Make a callback that fills a temporary ShapeGeometry;
 * MeshFromGeometry then checks those arrays, creates the mesh, copies them into its buffers, and
 * optionally computes adjacency. The geometry functions need no device, so they can be called on
 * their own. All angles and sizes are worked out in double and narrowed to float when stored.
 * Failures come back as result codes, with allocation exceptions translated on the way, and a mesh
 * reaches the caller only when every step has succeeded.
 */
#include "platform/d3dx/shapes.h"

#include <cmath>
#include <cstring>
#include <new>

namespace d3dx {

namespace {

// Past this a shape would not fit a vertex buffer the device can give anyway, and
// the arrays alone would run to gigabytes; refusing early keeps a wild slice count
// from taking the process down.
constexpr uint64_t kMaxShapeVertices = uint64_t{1} << 24;
// Twice the vertex limit, because a closed grid has about two triangles per vertex; a torus has
// exactly two. At this limit there are 100,663,296 indices, so counts and index values still fit
// 32 bits.
constexpr uint64_t kMaxShapeFaces = uint64_t{1} << 25;

constexpr double kPi = 3.14159265358979323846;

bool Finite(float value) {
    return std::isfinite(value);
}

// Zero passes, so flat or collapsed shapes are allowed. The finite test matters for infinity,
// which would satisfy the comparison alone; NaN fails either way.
bool NonNegative(float value) {
    return Finite(value) && value >= 0;
}

gfx::Vector3 Unit(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction; returning it unchanged avoids dividing by zero and storing
    // NaN in a normal.
    if (length <= 0)
        return {0, 0, 0};
    return {float(x / length), float(y / length), float(z / length)};
}

// Sizes the arrays for a shape; false when it is too large to make.
bool Reserve(ShapeGeometry* out, uint64_t vertices, uint64_t faces) {
    // The limits are tested before anything is touched, so a refused size leaves the caller's
    // arrays as they were.
    if (vertices > kMaxShapeVertices || faces > kMaxShapeFaces)
        return false;
    // Old contents must go: the sphere, torus and cylinder wall compute their indices from zero,
    // and leftover vertices would shift them all.
    out->positions.clear();
    out->normals.clear();
    out->indices.clear();
    out->positions.reserve(size_t(vertices));
    out->normals.reserve(size_t(vertices));
    out->indices.reserve(size_t(faces) * 3);
    return true;
}

// Pushes one position and one normal together, which keeps the two arrays the same length;
// MeshFromGeometry rejects geometry where they differ.
void Add(ShapeGeometry* out, double x, double y, double z, gfx::Vector3 normal) {
    out->positions.push_back({float(x), float(y), float(z)});
    out->normals.push_back(normal);
}

// The order of a, b and c sets the winding: (b - a) x (c - a) must point outwards, as it does for
// every triangle built in these functions.
void Face(ShapeGeometry* out, uint32_t a, uint32_t b, uint32_t c) {
    out->indices.push_back(a);
    out->indices.push_back(b);
    out->indices.push_back(c);
}

// The quad a (here), b (one step along the first direction), c (one step along
// the second), d (both), where first x second points out of the surface.
void Quad(ShapeGeometry* out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The triangles share the diagonal b-c and run along it in opposite directions, which gives
    // both the same facing.
    Face(out, a, b, c);
    Face(out, b, d, c);
}

// Runs a callable and turns exceptions into result codes, so a vector that cannot grow yields
// E_OUTOFMEMORY instead of unwinding into the caller. Arrays being filled at that moment keep
// whatever was already added.
template <typename Build>
gfx::HResult Guarded(Build build) {
    try {
        return build();
    } catch (const std::bad_alloc&) {
        return gfx::E_OUTOFMEMORY;
    } catch (...) {
        return gfx::E_FAIL;
    }
}

// The vertex as it lies in the buffer: position then normal, matching the D3DFVF_XYZ |
// D3DFVF_NORMAL format requested in MeshFromGeometry. The size assertion rules out padding, which
// would shift every later vertex.
struct PositionNormal {
    float px, py, pz;
    float nx, ny, nz;
};
static_assert(sizeof(PositionNormal) == 24);

// Narrowing to 16 bits loses nothing because MeshFromGeometry picks that width only when every
// index is below 0xFFFF.
template <typename Index>
void CopyIndices(const std::vector<uint32_t>& indices, uint8_t* data) {
    auto* out = reinterpret_cast<Index*>(data);
    for (size_t i = 0; i < indices.size(); ++i) out[i] = static_cast<Index>(indices[i]);
}

// Copies the geometry into the mesh one buffer at a time, unlocking each before locking the next.
// It expects a mesh with a 24-byte vertex, and wide must agree with the index width the mesh was
// created with.
gfx::HResult FillMesh(Mesh* mesh, const ShapeGeometry& geometry, bool wide) {
    uint8_t* vertices = nullptr;
    gfx::HResult result = mesh->LockVertexBuffer(0, &vertices);
    if (gfx::Failed(result))
        return result;
    if (vertices == nullptr)
        return gfx::E_FAIL;
    for (size_t i = 0; i < geometry.positions.size(); ++i) {
        const gfx::Vector3& p = geometry.positions[i];
        const gfx::Vector3& n = geometry.normals[i];
        const PositionNormal vertex{p.x, p.y, p.z, n.x, n.y, n.z};
        std::memcpy(vertices + i * sizeof(PositionNormal), &vertex, sizeof vertex);
    }
    result = mesh->UnlockVertexBuffer();
    if (gfx::Failed(result))
        return result;

    uint8_t* indices = nullptr;
    result = mesh->LockIndexBuffer(0, &indices);
    if (gfx::Failed(result))
        return result;
    if (indices == nullptr)
        return gfx::E_FAIL;
    if (wide)
        CopyIndices<uint32_t>(geometry.indices, indices);
    else
        CopyIndices<uint16_t>(geometry.indices, indices);
    result = mesh->UnlockIndexBuffer();
    if (gfx::Failed(result))
        return result;

    uint32_t* attributes = nullptr;
    result = mesh->LockAttributeBuffer(0, &attributes);
    if (gfx::Failed(result))
        return result;
    // One 32-bit id per face, all zero, so every face belongs to the single subset that
    // MeshFromGeometry describes afterwards.
    if (attributes != nullptr)
        std::memset(attributes, 0, geometry.indices.size() / 3 * sizeof(uint32_t));
    return mesh->UnlockAttributeBuffer();
}

}  // namespace

gfx::HResult BoxGeometry(float width, float height, float depth, ShapeGeometry* out) {
    if (out == nullptr || !NonNegative(width) || !NonNegative(height) || !NonNegative(depth))
        return gfx::D3DERR_INVALIDCALL;
    return Guarded([&] {
        // These fixed counts are far below the limits, so the call cannot refuse. Corners are not
        // shared between sides: 6 sides x 4 corners gives 24 vertices, each with its own side's
        // flat normal.
        Reserve(out, 24, 12);
        const double half[3] = {width / 2.0, height / 2.0, depth / 2.0};
        // Each side: its outward axis and two axes across it, the second crossed
        // with the first giving the outward one, so the corners below run
        // clockwise seen from outside.
        struct Side {
            int normal[3];
            int a[3];
            int b[3];
        };
        static constexpr Side kSides[6] = {
            {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
            {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        };
        static constexpr int kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const Side& side : kSides) {
            // Taken before the four corners are added, so it is the index of this side's first
            // corner.
            const uint32_t first = uint32_t(out->positions.size());
            const gfx::Vector3 normal{float(side.normal[0]), float(side.normal[1]),
                                      float(side.normal[2])};
            for (const auto& corner : kCorners) {
                double p[3];
                // Each axis gets a factor of -1 or 1 times its half size. For a 2 x 4 x 6 box, the
                // first corner of the +x side has factors (1, -1, -1) and lands at (1, -2, -3).
                for (int k = 0; k < 3; ++k)
                    p[k] =
                        (side.normal[k] + corner[0] * side.a[k] + corner[1] * side.b[k]) * half[k];
                Add(out, p[0], p[1], p[2], normal);
            }
            Face(out, first, first + 1, first + 2);
            Face(out, first, first + 2, first + 3);
        }
        return gfx::D3D_OK;
    });
}

gfx::HResult SphereGeometry(float radius, uint32_t slices, uint32_t stacks, ShapeGeometry* out) {
    if (out == nullptr || !NonNegative(radius) || slices < 2 || stacks < 2)
        return gfx::D3DERR_INVALIDCALL;
    return Guarded([&] {
        // Widened to 64 bits so that large counts reach the limit check instead of wrapping. With
        // 4 slices and 3 stacks this gives 2 + 4 * 2 = 10 vertices and 16 faces: two fans of 4 and
        // one band of 4 quads.
        const uint64_t vertices = 2 + uint64_t{slices} * (stacks - 1);
        const uint64_t faces = 2 * uint64_t{slices} * (stacks - 1);
        if (!Reserve(out, vertices, faces))
            return gfx::E_OUTOFMEMORY;
        // Poles are single vertices; rings of `slices` vertices lie between.
        Add(out, 0, radius, 0, {0, 1, 0});
        for (uint32_t stack = 1; stack < stacks; ++stack) {
            // Evaluated left to right, so the product is already a double when divided; stack /
            // stacks on its own would be integer division and give 0. With 4 stacks, the first
            // ring sits 45 degrees down from the +y pole.
            const double phi = kPi * stack / stacks;
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const double theta = 2 * kPi * slice / slices;
                const double x = std::sin(phi) * std::cos(theta);
                const double y = std::cos(phi);
                const double z = std::sin(phi) * std::sin(theta);
                // The normal comes from the unscaled direction, so it stays valid even when the
                // radius is zero and all positions coincide.
                Add(out, radius * x, radius * y, radius * z, Unit(x, y, z));
            }
        }
        const uint32_t south = uint32_t(out->positions.size());
        Add(out, 0, -radius, 0, {0, -1, 0});

        // Vertex index on a ring, with rings numbered from 1 because index 0 is the north pole.
        // The modulo closes the seam: with 4 slices, ring(2, 4) is 5, the same vertex as ring(2,
        // 0).
        auto ring = [&](uint32_t stack, uint32_t slice) {
            return 1 + (stack - 1) * slices + slice % slices;
        };
        // Slices run from +x towards +z, so the later one comes first here to make the triangle
        // face up; the south fan below uses the opposite order.
        for (uint32_t slice = 0; slice < slices; ++slice)
            Face(out, 0, ring(1, slice + 1), ring(1, slice));
        // Joins each ring to the next one down. With 2 stacks there is only one ring, so this adds
        // nothing and the two fans meet at it.
        for (uint32_t stack = 1; stack + 1 < stacks; ++stack)
            for (uint32_t slice = 0; slice < slices; ++slice)
                Quad(out, ring(stack, slice), ring(stack, slice + 1), ring(stack + 1, slice),
                     ring(stack + 1, slice + 1));
        for (uint32_t slice = 0; slice < slices; ++slice)
            Face(out, ring(stacks - 1, slice), ring(stacks - 1, slice + 1), south);
        return gfx::D3D_OK;
    });
}

gfx::HResult TorusGeometry(float innerRadius, float outerRadius, uint32_t sides, uint32_t rings,
                           ShapeGeometry* out) {
    if (out == nullptr || !NonNegative(innerRadius) || !NonNegative(outerRadius) || sides < 3 ||
        rings < 3)
        return gfx::D3DERR_INVALIDCALL;
    return Guarded([&] {
        const uint64_t vertices = uint64_t{sides} * rings;
        if (!Reserve(out, vertices, 2 * vertices))
            return gfx::E_OUTOFMEMORY;
        // innerRadius is the tube's, outerRadius the distance of the tube's centre
        // line from the z axis.
        for (uint32_t ring = 0; ring < rings; ++ring) {
            const double theta = 2 * kPi * ring / rings;
            const double cx = std::cos(theta), cy = std::sin(theta);
            for (uint32_t side = 0; side < sides; ++side) {
                const double phi = 2 * kPi * side / sides;
                // Direction from the tube's centre line to the surface: the tube angle phi swings
                // between the ring's outward direction and the z axis. It serves both as the
                // offset, scaled by innerRadius, and as the normal.
                const double nx = std::cos(phi) * cx, ny = std::cos(phi) * cy, nz = std::sin(phi);
                Add(out, outerRadius * cx + innerRadius * nx, outerRadius * cy + innerRadius * ny,
                    innerRadius * nz, Unit(nx, ny, nz));
            }
        }
        // Both indices wrap, since the surface closes in both directions. With 3 rings of 4 sides,
        // at(3, 1) is 1, back on the first ring.
        auto at = [&](uint32_t ring, uint32_t side) {
            return (ring % rings) * sides + side % sides;
        };
        for (uint32_t ring = 0; ring < rings; ++ring)
            for (uint32_t side = 0; side < sides; ++side)
                Quad(out, at(ring, side), at(ring + 1, side), at(ring, side + 1),
                     at(ring + 1, side + 1));
        return gfx::D3D_OK;
    });
}

gfx::HResult CylinderGeometry(float radius1, float radius2, float length, uint32_t slices,
                              uint32_t stacks, ShapeGeometry* out) {
    if (out == nullptr || !NonNegative(radius1) || !NonNegative(radius2) || !NonNegative(length) ||
        slices < 2 || stacks < 1)
        return gfx::D3DERR_INVALIDCALL;
    return Guarded([&] {
        // A wall of n stacks needs n + 1 rings; widening before adding 1 keeps the largest stack
        // count from wrapping to 0. For 8 slices and 2 stacks: 24 wall vertices plus 18 for the
        // caps is 42, with 32 + 16 = 48 faces.
        const uint64_t side = uint64_t{slices} * (uint64_t{stacks} + 1);
        const uint64_t vertices = side + 2 * (uint64_t{slices} + 1);
        const uint64_t faces = 2 * uint64_t{slices} * stacks + 2 * uint64_t{slices};
        if (!Reserve(out, vertices, faces))
            return gfx::E_OUTOFMEMORY;
        const double z0 = -length / 2.0;
        // A cone's wall leans: its normal tilts towards the narrow end by the
        // change of radius along the length.
        const double lean = length > 0 ? (double(radius1) - radius2) / length : 0.0;
        for (uint32_t stack = 0; stack <= stacks; ++stack) {
            const double t = double(stack) / stacks;
            // Radius runs linearly from radius1 at -z to radius2 at +z. When one end is zero, that
            // ring's vertices share a point but keep separate normals.
            const double r = radius1 + (double(radius2) - radius1) * t;
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const double theta = 2 * kPi * slice / slices;
                const double c = std::cos(theta), s = std::sin(theta);
                Add(out, r * c, r * s, z0 + length * t, Unit(c, s, lean));
            }
        }
        auto wall = [&](uint32_t stack, uint32_t slice) { return stack * slices + slice % slices; };
        for (uint32_t stack = 0; stack < stacks; ++stack)
            for (uint32_t slice = 0; slice < slices; ++slice)
                Quad(out, wall(stack, slice), wall(stack, slice + 1), wall(stack + 1, slice),
                     wall(stack + 1, slice + 1));

        // Caps: a centre and their own ring, so their flat normals stay sharp at
        // the rim.
        for (int end = 0; end < 2; ++end) {
            const double z = end == 0 ? z0 : -z0;
            const double r = end == 0 ? radius1 : radius2;
            const gfx::Vector3 normal{0, 0, end == 0 ? -1.0f : 1.0f};
            const uint32_t centre = uint32_t(out->positions.size());
            Add(out, 0, 0, z, normal);
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const double theta = 2 * kPi * slice / slices;
                Add(out, r * std::cos(theta), r * std::sin(theta), z, normal);
            }
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const uint32_t a = centre + 1 + slice;
                const uint32_t b = centre + 1 + (slice + 1) % slices;
                // The two caps face opposite ways along z, so the rim order is reversed for the
                // lower one.
                if (end == 0)
                    Face(out, centre, b, a);
                else
                    Face(out, centre, a, b);
            }
        }
        return gfx::D3D_OK;
    });
}

// Validates the geometry in full before creating anything, as it may be called with arrays not
// built here. The new mesh stays in made until the end, so *mesh remains null on every failure.
gfx::HResult MeshFromGeometry(gfx::Device* device, const ShapeGeometry& geometry, Mesh** mesh,
                              std::vector<uint32_t>* adjacency) {
    if (mesh == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    *mesh = nullptr;
    const size_t vertexCount = geometry.positions.size();
    const size_t faceCount = geometry.indices.size() / 3;
    if (device == nullptr || vertexCount == 0 || faceCount == 0 ||
        geometry.normals.size() != vertexCount || geometry.indices.size() % 3 != 0 ||
        vertexCount > kMaxShapeVertices || faceCount > kMaxShapeFaces)
        return gfx::D3DERR_INVALIDCALL;
    // An index past the last vertex would make a draw read outside the vertex buffer. This check
    // also backs the 16-bit narrowing.
    for (uint32_t index : geometry.indices)
        if (index >= vertexCount)
            return gfx::D3DERR_INVALIDCALL;
    // 65535 vertices still use 16-bit indices, the highest being 65534; one more vertex switches
    // to 32-bit.
    const bool wide = vertexCount > 0xFFFF;
    Mesh* made = nullptr;
    gfx::HResult result = CreateMeshFVF(uint32_t(faceCount), uint32_t(vertexCount),
                                        D3DXMESH_MANAGED | (wide ? D3DXMESH_32BIT : 0u),
                                        gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL, device, &made);
    if (gfx::Failed(result))
        return result;
    if (made == nullptr)
        return gfx::E_FAIL;
    // FillMesh steps through the buffer in 24-byte strides, so any other vertex size would
    // misplace data or overrun.
    if (made->GetNumBytesPerVertex() != sizeof(PositionNormal)) {
        made->Release();
        return gfx::E_FAIL;
    }
    result = FillMesh(made, geometry, wide);
    if (gfx::Succeeded(result)) {
        // One subset over the whole mesh, so drawing it is a single indexed draw.
        const AttributeRange whole{0, 0, uint32_t(faceCount), 0, uint32_t(vertexCount)};
        result = made->SetAttributeTable(&whole, 1);
    }
    if (gfx::Succeeded(result) && adjacency != nullptr) {
        // Guarded here as well because assign can throw, and an exception leaving at this point
        // would skip the Release below and leak the mesh.
        result = Guarded([&] {
            // Three entries per face, one for each edge, all starting as "no neighbour".
            adjacency->assign(faceCount * 3, kNoNeighbour);
            return made->GenerateAdjacency(0.0f, adjacency->data());
        });
    }
    if (gfx::Failed(result)) {
        made->Release();
        return result;
    }
    *mesh = made;
    return gfx::D3D_OK;
}

namespace {

// The makers all end the same way: their geometry becomes the mesh.
template <typename Build>
gfx::HResult Make(gfx::Device* device, Mesh** mesh, std::vector<uint32_t>* adjacency, Build build) {
    // Cleared before the other checks, so even a null device leaves the caller with a null mesh,
    // not a stale pointer.
    if (mesh != nullptr)
        *mesh = nullptr;
    if (device == nullptr || mesh == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    // The outer guard also covers building and destroying the temporary geometry and any exception
    // from the callback itself.
    return Guarded([&] {
        ShapeGeometry geometry;
        const gfx::HResult result = build(&geometry);
        if (gfx::Failed(result))
            return result;
        return MeshFromGeometry(device, geometry, mesh, adjacency);
    });
}

}  // namespace

gfx::HResult CreateBox(gfx::Device* device, float width, float height, float depth, Mesh** mesh,
                       std::vector<uint32_t>* adjacency) {
    // Capturing by reference is sound in these callbacks because Make runs them before it returns
    // and does not keep them.
    return Make(device, mesh, adjacency,
                [&](ShapeGeometry* out) { return BoxGeometry(width, height, depth, out); });
}

gfx::HResult CreateSphere(gfx::Device* device, float radius, uint32_t slices, uint32_t stacks,
                          Mesh** mesh, std::vector<uint32_t>* adjacency) {
    return Make(device, mesh, adjacency,
                [&](ShapeGeometry* out) { return SphereGeometry(radius, slices, stacks, out); });
}

gfx::HResult CreateTeapot(gfx::Device* device, Mesh** mesh, std::vector<uint32_t>* adjacency) {
    return Make(device, mesh, adjacency, [&](ShapeGeometry* out) { return TeapotGeometry(out); });
}

gfx::HResult CreateTorus(gfx::Device* device, float innerRadius, float outerRadius, uint32_t sides,
                         uint32_t rings, Mesh** mesh, std::vector<uint32_t>* adjacency) {
    return Make(device, mesh, adjacency, [&](ShapeGeometry* out) {
        return TorusGeometry(innerRadius, outerRadius, sides, rings, out);
    });
}

gfx::HResult CreateCylinder(gfx::Device* device, float radius1, float radius2, float length,
                            uint32_t slices, uint32_t stacks, Mesh** mesh,
                            std::vector<uint32_t>* adjacency) {
    return Make(device, mesh, adjacency, [&](ShapeGeometry* out) {
        return CylinderGeometry(radius1, radius2, length, slices, stacks, out);
    });
}

gfx::HResult CreateText(gfx::Device* device, const LogFont& font, const char* text, float deviation,
                        float extrusion, Mesh** mesh, std::vector<uint32_t>* adjacency,
                        std::vector<GlyphMetricsFloat>* glyphMetrics) {
    // Make checks only device and mesh; font, text and glyphMetrics go to TextGeometry as given.
    // Since the metrics are handed over before the mesh is made, a later mesh failure does not
    // undo anything written to them.
    return Make(device, mesh, adjacency, [&](ShapeGeometry* out) {
        return TextGeometry(font, text, deviation, extrusion, out, glyphMetrics);
    });
}

}  // namespace d3dx
