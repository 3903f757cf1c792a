// Triangle meshes: a vertex buffer in one vertex format, an index buffer of 16- or
// 32-bit indices, an attribute (subset id) per face and, once the faces are sorted
// by attribute, an attribute table that lets DrawSubset draw one subset with a
// single indexed draw.
//
// Meshes come from .x files (LoadMeshFromX*), from the shape makers (shapes.h) or
// empty from CreateMeshFVF. Faces are triangles; an adjacency array holds three
// entries per face, the face across each edge or kNoNeighbour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace d3dx {

// Mesh options: where the buffers live and how they are used.
constexpr uint32_t D3DXMESH_32BIT = 0x001;
constexpr uint32_t D3DXMESH_DONOTCLIP = 0x002;
constexpr uint32_t D3DXMESH_POINTS = 0x004;
constexpr uint32_t D3DXMESH_RTPATCHES = 0x008;
constexpr uint32_t D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr uint32_t D3DXMESH_VB_MANAGED = 0x020;
constexpr uint32_t D3DXMESH_VB_WRITEONLY = 0x040;
constexpr uint32_t D3DXMESH_VB_DYNAMIC = 0x080;
constexpr uint32_t D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr uint32_t D3DXMESH_IB_MANAGED = 0x200;
constexpr uint32_t D3DXMESH_IB_WRITEONLY = 0x400;
constexpr uint32_t D3DXMESH_IB_DYNAMIC = 0x800;
constexpr uint32_t D3DXMESH_VB_SHARE = 0x1000;
constexpr uint32_t D3DXMESH_USEHWONLY = 0x2000;
constexpr uint32_t D3DXMESH_NPATCHES = 0x4000;
constexpr uint32_t D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000;
constexpr uint32_t D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000;
constexpr uint32_t D3DXMESH_SYSTEMMEM = 0x110;
constexpr uint32_t D3DXMESH_MANAGED = 0x220;
constexpr uint32_t D3DXMESH_WRITEONLY = 0x440;
constexpr uint32_t D3DXMESH_DYNAMIC = 0x880;
constexpr uint32_t D3DXMESH_SOFTWAREPROCESSING = 0x18000;

// OptimizeInplace / Optimize flags. They may be or-ed with mesh options where a
// call also makes a mesh (ConvertToBlendedMesh and friends).
constexpr uint32_t D3DXMESHOPT_COMPACT = 0x01000000;
constexpr uint32_t D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr uint32_t D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr uint32_t D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr uint32_t D3DXMESHOPT_IGNOREVERTS = 0x10000000;
constexpr uint32_t D3DXMESHOPT_SHAREVB = 0x1000;

// A Mesh object of a .x file that holds no faces.
constexpr gfx::HResult D3DXERR_LOADEDMESHHASNODATA = static_cast<gfx::HResult>(0x88760B5A);

constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;

// One subset's run of faces and the vertices they use.
struct AttributeRange {
    uint32_t attribId = 0;
    uint32_t faceStart = 0;
    uint32_t faceCount = 0;
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
};

// A material of a .x file with the texture file name it names (empty for none).
struct ExtendedMaterial {
    gfx::Material material;
    std::string textureFilename;
};

class Mesh final : public gfx::Unknown {
  public:
    uint32_t GetNumFaces() const { return faceCount_; }
    uint32_t GetNumVertices() const { return vertexCount_; }
    uint32_t GetFVF() const { return fvf_; }
    uint32_t GetOptions() const { return options_; }
    uint32_t GetNumBytesPerVertex() const { return stride_; }
    gfx::Device* GetDevice() const { return device_; }  // no reference added
    gfx::VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    gfx::IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

    // Whole-buffer locks; the pointers stay valid until the matching unlock.
    gfx::HResult LockVertexBuffer(uint32_t flags, uint8_t** data);
    gfx::HResult UnlockVertexBuffer();
    // 16-bit or 32-bit indices by D3DXMESH_32BIT in GetOptions().
    gfx::HResult LockIndexBuffer(uint32_t flags, uint8_t** data);
    gfx::HResult UnlockIndexBuffer();
    // One attribute per face. Writing attributes drops the attribute table.
    gfx::HResult LockAttributeBuffer(uint32_t flags, uint32_t** data);
    gfx::HResult UnlockAttributeBuffer();

    // The attribute table as OptimizeInplace(ATTRSORT) or SetAttributeTable left it;
    // empty before.
    const std::vector<AttributeRange>& GetAttributeTable() const { return attributeTable_; }
    gfx::HResult SetAttributeTable(const AttributeRange* table, uint32_t count);

    // Draws the faces of one attribute id as indexed triangle lists with the
    // device's current states: one draw when the attribute table has the id,
    // otherwise one per run of consecutive faces with that id. A subset with no
    // faces draws nothing and succeeds.
    gfx::HResult DrawSubset(uint32_t attribId);

    // Three entries per face: the face sharing each edge (v0-v1, v1-v2, v2-v0),
    // or kNoNeighbour. Vertices within epsilon of each other count as one.
    gfx::HResult GenerateAdjacency(float epsilon, uint32_t* adjacency) const;

    // Reorders faces and vertices by the flags (ATTRSORT also builds the attribute
    // table, COMPACT drops unused vertices, VERTEXCACHE and STRIPREORDER reorder
    // faces within each subset). adjacencyIn may be null (it is then generated);
    // the outputs may be null. faceRemap[new] = old face, vertexRemap[new] = old
    // vertex.
    gfx::HResult OptimizeInplace(uint32_t flags, const uint32_t* adjacencyIn,
                                 uint32_t* adjacencyOut, uint32_t* faceRemap,
                                 uint32_t* vertexRemap);

    // A copy in another vertex format and with other options: members present in
    // both formats are copied, new ones start at zero (blend weights) or white
    // (colours). Faces, attributes and the attribute table are kept.
    gfx::HResult CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                              Mesh** clone) const;

  private:
    friend gfx::HResult CreateMeshFVF(uint32_t, uint32_t, uint32_t, uint32_t, gfx::Device*, Mesh**);
    Mesh() = default;
    ~Mesh() override;

    gfx::Device* device_ = nullptr;  // referenced
    gfx::VertexBuffer* vertexBuffer_ = nullptr;
    gfx::IndexBuffer* indexBuffer_ = nullptr;
    std::vector<uint32_t> attributes_;
    std::vector<AttributeRange> attributeTable_;
    uint32_t faceCount_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t fvf_ = 0;
    uint32_t stride_ = 0;
    uint32_t options_ = 0;
};

// An empty mesh (zeroed vertices, indices and attributes). D3DERR_INVALIDCALL for
// no faces or vertices, a vertex format without a position, more than 65535
// vertices without D3DXMESH_32BIT, or null pointers; E_OUTOFMEMORY when memory
// runs out; the device's own failure otherwise.
gfx::HResult CreateMeshFVF(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf,
                           gfx::Device* device, Mesh** mesh);

// Loaders of .x files: every Mesh object in the file, at any depth of frames, is
// put into one mesh with its frame's transforms applied; faces are triangulated
// and vertices split where a position carries several normals. The outputs other
// than `mesh` may be null. Results: D3D_OK, D3DERR_INVALIDCALL (null arguments),
// D3DXERR_INVALIDDATA (a file we cannot read or a mesh that does not hold
// together), D3DXERR_LOADEDMESHHASNODATA (no faces anywhere), E_OUTOFMEMORY.
// The reason of a failure is in LastMeshError().
gfx::HResult LoadMeshFromX(const char* path, uint32_t options, gfx::Device* device,
                           std::vector<uint32_t>* adjacency,
                           std::vector<ExtendedMaterial>* materials, uint32_t* materialCount,
                           Mesh** mesh);
gfx::HResult LoadMeshFromXResource(const char* name, const char* type, uint32_t options,
                                   gfx::Device* device, std::vector<uint32_t>* adjacency,
                                   std::vector<ExtendedMaterial>* materials,
                                   uint32_t* materialCount, Mesh** mesh);
gfx::HResult LoadMeshFromXInMemory(const void* data, size_t size, uint32_t options,
                                   gfx::Device* device, std::vector<uint32_t>* adjacency,
                                   std::vector<ExtendedMaterial>* materials,
                                   uint32_t* materialCount, Mesh** mesh);

// What went wrong in the last failed load of this thread, in one line. After a
// successful load: the data objects of unknown templates it passed over, or
// nothing.
const std::string& LastMeshError();

}  // namespace d3dx
