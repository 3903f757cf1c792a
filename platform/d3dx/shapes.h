// Shape makers: meshes in the vertex format D3DFVF_XYZ | D3DFVF_NORMAL, managed,
// one subset (attribute 0), centred on the origin. adjacency, when given, receives
// three entries per face.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3dx/font.h"
#include "platform/d3dx/mesh.h"

namespace d3dx {

// width along x, height along y, depth along z; 6 faces of 4 vertices each, so
// every face has its own flat normal (24 vertices, 12 triangles).
gfx::HResult CreateBox(gfx::Device* device, float width, float height, float depth, Mesh** mesh,
                       std::vector<uint32_t>* adjacency);
// slices around the y axis (at least 2), stacks from pole to pole (at least 2).
gfx::HResult CreateSphere(gfx::Device* device, float radius, uint32_t slices, uint32_t stacks,
                          Mesh** mesh, std::vector<uint32_t>* adjacency);
// The classic teapot from its Bezier patches.
gfx::HResult CreateTeapot(gfx::Device* device, Mesh** mesh, std::vector<uint32_t>* adjacency);
// A ring around the z axis; sides around the tube and rings around the ring, each
// at least 3.
gfx::HResult CreateTorus(gfx::Device* device, float innerRadius, float outerRadius, uint32_t sides,
                         uint32_t rings, Mesh** mesh, std::vector<uint32_t>* adjacency);
// Along z from -length/2 (radius1) to +length/2 (radius2), capped at both ends;
// slices at least 2, stacks at least 1.
gfx::HResult CreateCylinder(gfx::Device* device, float radius1, float radius2, float length,
                            uint32_t slices, uint32_t stacks, Mesh** mesh,
                            std::vector<uint32_t>* adjacency);

// Advance and box of one character of 3D text, in the text's units (one em = 1).
struct GlyphMetricsFloat {
    float blackBoxX = 0;
    float blackBoxY = 0;
    float glyphOriginX = 0;
    float glyphOriginY = 0;
    float cellIncX = 0;
    float cellIncY = 0;
};

// Extruded text in the font the logical font resolves to: the glyph outlines
// flattened to within `deviation` (0: a default fine enough for a screen), their
// fronts at z = 0 facing -z and backs at z = extrusion, one em tall. glyphMetrics,
// when given, receives one entry per byte of text.
gfx::HResult CreateText(gfx::Device* device, const LogFont& font, const char* text, float deviation,
                        float extrusion, Mesh** mesh, std::vector<uint32_t>* adjacency,
                        std::vector<GlyphMetricsFloat>* glyphMetrics);

// The plain geometry behind the makers above, before it becomes a mesh: one unit
// normal per position and three indices per face, every face clockwise seen from
// the side its normal points to. The makers are these plus MeshFromGeometry; the
// arguments are checked the same way (D3DERR_INVALIDCALL), E_OUTOFMEMORY for a
// shape too large to hold.
struct ShapeGeometry {
    std::vector<gfx::Vector3> positions;
    std::vector<gfx::Vector3> normals;
    std::vector<uint32_t> indices;
};
gfx::HResult BoxGeometry(float width, float height, float depth, ShapeGeometry* out);
gfx::HResult SphereGeometry(float radius, uint32_t slices, uint32_t stacks, ShapeGeometry* out);
gfx::HResult TeapotGeometry(ShapeGeometry* out);
gfx::HResult TorusGeometry(float innerRadius, float outerRadius, uint32_t sides, uint32_t rings,
                           ShapeGeometry* out);
gfx::HResult CylinderGeometry(float radius1, float radius2, float length, uint32_t slices,
                              uint32_t stacks, ShapeGeometry* out);
// D3DXERR_INVALIDDATA when the font resolves to no face FreeType can read or the
// text leaves no outline to extrude.
gfx::HResult TextGeometry(const LogFont& font, const char* text, float deviation, float extrusion,
                          ShapeGeometry* out, std::vector<GlyphMetricsFloat>* glyphMetrics);

// A managed mesh of D3DFVF_XYZ | D3DFVF_NORMAL holding the geometry, 32-bit indices
// only when 16 bits cannot name every vertex; every face in subset 0.
gfx::HResult MeshFromGeometry(gfx::Device* device, const ShapeGeometry& geometry, Mesh** mesh,
                              std::vector<uint32_t>* adjacency);

}  // namespace d3dx
