// A .x Mesh data object read into flat arrays: the step between the file reader
// and a Mesh, shared by the mesh loaders and the skin-mesh loader (which needs to
// know which file vertex each mesh vertex came from to attach the bone weights).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx/mesh.h"
#include "platform/gfx/types.h"

namespace xfile {
class Object;
}

namespace d3dx {

struct MeshData {
    // D3DFVF_XYZ plus NORMAL, DIFFUSE and TEX1 as the file provides them.
    uint32_t fvf = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;         // stride bytes per vertex
    std::vector<uint32_t> originalVertex;  // per vertex: the file's vertex index it copies
    uint32_t fileVertexCount = 0;          // vertices in the file's Mesh object
    std::vector<uint32_t> indices;         // three per triangle
    std::vector<uint32_t> attributes;      // one per triangle
    std::vector<ExtendedMaterial> materials;

    uint32_t VertexCount() const { return static_cast<uint32_t>(originalVertex.size()); }
    uint32_t FaceCount() const { return static_cast<uint32_t>(attributes.size()); }
};

// Index i of a locked index buffer of 32-bit (wide) or 16-bit indices.
inline uint32_t ReadIndex(const uint8_t* indices, bool wide, size_t i) {
    if (wide) {
        uint32_t v;
        std::memcpy(&v, indices + i * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, indices + i * 2, 2);
    return v;
}

// Reads one Mesh object (with its MeshNormals, MeshTextureCoords,
// MeshVertexColors and MeshMaterialList children; other children are left to the
// caller). Polygons become fans of triangles. Every index is checked against the
// counts. D3D_OK, D3DXERR_INVALIDDATA with *error saying why, or
// D3DXERR_LOADEDMESHHASNODATA for a mesh without faces.
gfx::HResult ReadMeshData(const xfile::Object& meshObject, MeshData* data, std::string* error);

// Multiplies every position (and normal, without the translation) by the matrix.
void TransformMeshData(const gfx::Matrix& transform, MeshData* data);

// Makes a Mesh holding the data's vertices, faces and attributes (32-bit indices
// when the vertex count needs them, whatever the options say).
gfx::HResult CreateMeshFromData(const MeshData& data, uint32_t options, gfx::Device* device,
                                Mesh** mesh);

}  // namespace d3dx
