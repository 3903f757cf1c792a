// XMesh: one static triangle mesh with a material and a texture per subset.
//
// A mesh is read from a .x file (a file on disk, an "XFILE" resource of the
// executable or a package entry) or made by the shape makers: box, sphere,
// teapot, torus, cylinder and extruded text. Loading resolves each material's
// texture through a texture list, loading missing ones on request, and then
// optimises the mesh for drawing. Draw walks the subsets in order with their
// material and texture; the textures belong to the list and are never released
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/mesh.h"
#include "platform/gfx/device.h"

class PackageFile;
class TextureList;
struct MaterialTextureSource;

// Sets the device every XMesh loads onto and draws with.
void SetXMeshDevice(gfx::Device* device);

// Where XMesh::Load reads the .x bytes from.
enum XMeshSource : int32_t {
    kXMeshFromFile = 0,      // directory + fileName on disk
    kXMeshFromResource = 1,  // an "XFILE" resource named fileName
    kXMeshFromPackage = 2,   // the entry fileName of `package`
};

// Adds `offset` (none: the origin) to every vertex position of `mesh` and then
// multiplies it by `scale`. D3DERR_INVALIDCALL without a mesh; the lock's own
// failure when the vertices cannot be reached.
gfx::HResult TransformMeshVertices(d3dx::Mesh* mesh, float scale,
                                   const gfx::Vector3* offset = nullptr);

class XMesh {
  public:
    // Path and text capacity, terminator included.
    static constexpr int kPathCapacity = 256;

    XMesh() = default;
    ~XMesh();
    XMesh(const XMesh&) = delete;
    XMesh& operator=(const XMesh&) = delete;

    // Drops the mesh, the materials and the subset table (not the textures).
    void Release();

    // Reads a .x mesh from `source` (see XMeshSource), replacing what was held.
    // Material textures are looked up in `textures` (may be null); with
    // loadMissing 1 a texture the list lacks is loaded into it, from
    // `texturePackage` when given and from `directory` on disk otherwise, with
    // format, filter and mipLevels as TextureList::Load takes them; names as
    // exporters store them are tried as FindMaterialTexture says. Every
    // failure logs one warning, then the reason on the next line, and leaves
    // the object empty.
    bool Load(const char* fileName, const char* directory, TextureList* textures, int32_t source,
              PackageFile* package, uint8_t loadMissing, PackageFile* texturePackage,
              uint32_t format, uint32_t filter, uint32_t mipLevels);

    // The same from bytes in memory (what a package read hands over); `name`
    // is the text the log lines show. Textures resolve as in Load.
    bool LoadFromMemory(const void* data, size_t size, const char* name, const char* directory,
                        TextureList* textures, uint8_t loadMissing, PackageFile* texturePackage,
                        uint32_t format, uint32_t filter, uint32_t mipLevels);

    // Draws every subset with its material and texture. An opacity other than
    // exactly 1 replaces each material's diffuse alpha for its draw only; the
    // blending states are the caller's. False at the first failure.
    bool Draw(float opacity);

    // index -1: every subset; 0 .. SubsetCount() - 1: that one; anything else,
    // or no mesh: nothing.
    void SetMaterial(int32_t index, gfx::Material material);
    void SetSubsetTexture(int32_t index, gfx::Texture* texture);

    // Scales the mesh so its bounding sphere (centred on the mean of the
    // vertices) gets the radius `size`, moving that centre to the origin when
    // `centre` is non-zero.
    bool FitToSize(float size, uint8_t centre);

    // Shape makers: one subset of the given colour (diffuse and ambient, alpha
    // 1) and texture (may be null).
    bool CreateBox(float width, float height, float depth, float r, float g, float b,
                   gfx::Texture* texture);
    bool CreateSphere(float radius, uint32_t slices, uint32_t stacks, float r, float g, float b,
                      gfx::Texture* texture);
    // Fitted to a bounding sphere of radius `size` around the origin.
    bool CreateTeapot(float size, float r, float g, float b, gfx::Texture* texture);
    // sides and rings below 3 are raised to 3.
    bool CreateTorus(float innerRadius, float outerRadius, uint32_t sides, uint32_t rings, float r,
                     float g, float b, gfx::Texture* texture);
    bool CreateCylinder(float radius1, float radius2, float length, uint32_t slices,
                        uint32_t stacks, float r, float g, float b, gfx::Texture* texture);
    // Extruded text in a font of the given height whose face name is the one
    // character faceChar; bold 1 asks for weight 700.
    bool CreateText(const char* text, float deviation, float extrusion, int32_t height,
                    uint8_t bold, uint8_t underline, uint8_t italic, char faceChar, float r,
                    float g, float b, gfx::Texture* texture);

    d3dx::Mesh* GetMesh() const { return mesh_; }
    uint32_t SubsetCount() const { return subsetCount_; }
    // Null past the end.
    const gfx::Material* Material(uint32_t index) const;
    gfx::Texture* SubsetTexture(uint32_t index) const;

  private:
    bool PrepareShape(float r, float g, float b, gfx::Texture* texture);
    bool FinishShape(gfx::HResult result, const char* warning);
    bool Finish(gfx::HResult result, const char* path, const std::string& reason,
                std::vector<d3dx::ExtendedMaterial>& found, const MaterialTextureSource& request);

    d3dx::Mesh* mesh_ = nullptr;  // one reference, owned
    std::vector<gfx::Material> materials_;
    std::vector<gfx::Texture*> subsetTextures_;  // borrowed from the texture list
    uint32_t subsetCount_ = 0;
};
