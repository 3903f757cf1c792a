#include "engine/resources/x_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/resources/material_texture.h"
#include "engine/resources/package_file.h"
#include "platform/d3dx/math.h"
#include "platform/d3dx/shapes.h"
#include "platform/gfx/bit_cast.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

gfx::Material ColourMaterial(float r, float g, float b) {
    gfx::Material material;
    material.diffuse = {r, g, b, 1.0f};
    material.ambient = {r, g, b, 1.0f};
    return material;
}

}  // namespace

void SetXMeshDevice(gfx::Device* newDevice) {
    device = newDevice;
}

gfx::HResult TransformMeshVertices(d3dx::Mesh* mesh, float scale, const gfx::Vector3* offset) {
    if (mesh == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    const gfx::Vector3 shift = offset != nullptr ? *offset : gfx::Vector3{};
    uint8_t* vertices = nullptr;
    const gfx::HResult locked = mesh->LockVertexBuffer(0, &vertices);
    if (gfx::Failed(locked))
        return locked;
    const uint32_t stride = gfx::VertexSizeOf(mesh->GetFVF());
    // Every vertex format a mesh can have starts with its position.
    if (vertices != nullptr && stride >= 3 * sizeof(float)) {
        for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
            float p[3];
            uint8_t* at = vertices + size_t(i) * stride;
            std::memcpy(p, at, sizeof p);
            p[0] = (p[0] + shift.x) * scale;
            p[1] = (p[1] + shift.y) * scale;
            p[2] = (p[2] + shift.z) * scale;
            std::memcpy(at, p, sizeof p);
        }
    }
    return mesh->UnlockVertexBuffer();
}

XMesh::~XMesh() {
    Release();
}

void XMesh::Release() {
    if (mesh_ != nullptr) {
        mesh_->Release();
        mesh_ = nullptr;
    }
    materials_.clear();
    materials_.shrink_to_fit();
    subsetTextures_.clear();
    subsetTextures_.shrink_to_fit();
    subsetCount_ = 0;
}

bool XMesh::Load(const char* fileName, const char* directory, TextureList* textures, int32_t source,
                 PackageFile* package, uint8_t loadMissing, PackageFile* texturePackage,
                 uint32_t format, uint32_t filter, uint32_t mipLevels) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de carregar X Mesh sem setar Direct3d device.");
        return false;
    }
    Release();
    fileName = OrEmpty(fileName);
    directory = OrEmpty(directory);

    char path[kPathCapacity];
    const int length = source == kXMeshFromResource
                           ? std::snprintf(path, sizeof path, "%s", directory)
                           : std::snprintf(path, sizeof path, "%s%s", directory, fileName);
    const MaterialTextureSource request{
        textures,    directory,      source == kXMeshFromFile ? FolderOf(path) : directory,
        loadMissing, texturePackage, format,
        filter,      mipLevels};

    std::vector<d3dx::ExtendedMaterial> found;
    uint32_t materialCount = 0;
    gfx::HResult result = gfx::D3DERR_INVALIDCALL;
    std::string reason = "unknown source";
    switch (source) {
        case kXMeshFromFile: {
            // A path cut to fit names some other file, never this one.
            FILE* probe = length < kPathCapacity ? std::fopen(path, "rb") : nullptr;
            if (probe == nullptr) {
                debugLog.Warning("Arquivo %s não existe.", path);
                return false;
            }
            std::fclose(probe);
            result = d3dx::LoadMeshFromX(path, d3dx::D3DXMESH_MANAGED, device, nullptr, &found,
                                         &materialCount, &mesh_);
            reason = d3dx::LastMeshError();
            break;
        }
        case kXMeshFromResource:
            result = d3dx::LoadMeshFromXResource(fileName, "XFILE", d3dx::D3DXMESH_MANAGED, device,
                                                 nullptr, &found, &materialCount, &mesh_);
            reason = d3dx::LastMeshError();
            break;
        case kXMeshFromPackage: {
            reason = "no package";
            if (package == nullptr)
                break;
            uint8_t* block = nullptr;
            const int32_t read = package->Read(package->Find(fileName, true), block, true);
            if (read <= 0 || block == nullptr) {
                std::free(block);
                return false;
            }
            result = d3dx::LoadMeshFromXInMemory(block, static_cast<size_t>(read),
                                                 d3dx::D3DXMESH_MANAGED, device, nullptr, &found,
                                                 &materialCount, &mesh_);
            reason = d3dx::LastMeshError();
            std::free(block);
            break;
        }
        default:
            break;
    }
    return Finish(result, path, reason, found, request);
}

bool XMesh::LoadFromMemory(const void* data, size_t size, const char* name, const char* directory,
                           TextureList* textures, uint8_t loadMissing, PackageFile* texturePackage,
                           uint32_t format, uint32_t filter, uint32_t mipLevels) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de carregar X Mesh sem setar Direct3d device.");
        return false;
    }
    Release();
    char path[kPathCapacity];
    std::snprintf(path, sizeof path, "%s", OrEmpty(name));
    const MaterialTextureSource request{textures,    OrEmpty(directory), OrEmpty(directory),
                                        loadMissing, texturePackage,     format,
                                        filter,      mipLevels};
    std::vector<d3dx::ExtendedMaterial> found;
    uint32_t materialCount = 0;
    gfx::HResult result = gfx::D3DERR_INVALIDCALL;
    std::string reason = "no data";
    if (data != nullptr && size > 0) {
        result = d3dx::LoadMeshFromXInMemory(data, size, d3dx::D3DXMESH_MANAGED, device, nullptr,
                                             &found, &materialCount, &mesh_);
        reason = d3dx::LastMeshError();
    }
    return Finish(result, path, reason, found, request);
}

bool XMesh::Finish(gfx::HResult result, const char* path, const std::string& reason,
                   std::vector<d3dx::ExtendedMaterial>& found,
                   const MaterialTextureSource& request) {
    if (gfx::Failed(result) || mesh_ == nullptr) {
        Release();
        if (result == gfx::E_OUTOFMEMORY)
            debugLog.Warning("Memoria insuficiente para carregar X mesh %s.", path);
        else
            debugLog.Warning("Erro ao carregar X mesh %s.", path);
        debugLog.Write(" --> Motivo: %s", reason.c_str());
        return false;
    }

    try {
        // The loader's list is the material count; one subset is drawn per entry.
        subsetCount_ = static_cast<uint32_t>(found.size());
        materials_.resize(subsetCount_);
        subsetTextures_.assign(subsetCount_, nullptr);
        for (uint32_t i = 0; i < subsetCount_; ++i) {
            materials_[i] = found[i].material;
            subsetTextures_[i] = FindMaterialTexture(request, found[i].textureFilename);
        }
        found.clear();

        // The optimisations are a speed-up only: the mesh draws the same without
        // them, so their results do not decide the load.
        std::vector<uint32_t> adjacency(size_t(mesh_->GetNumFaces()) * 3);
        mesh_->GenerateAdjacency(0.0f, adjacency.data());
        const uint32_t passes[] = {d3dx::D3DXMESHOPT_ATTRSORT, d3dx::D3DXMESHOPT_STRIPREORDER,
                                   d3dx::D3DXMESHOPT_COMPACT, d3dx::D3DXMESHOPT_VERTEXCACHE};
        for (uint32_t flags : passes)
            mesh_->OptimizeInplace(flags, adjacency.data(), nullptr, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        Release();
        debugLog.Warning("Memoria insuficiente para carregar X mesh %s.", path);
        debugLog.Write(" --> Motivo: out of memory");
        return false;
    }

    debugLog.Write("X Mesh %s carregado com sucesso.", path);
    return true;
}

bool XMesh::Draw(float opacity) {
    if (mesh_ == nullptr || device == nullptr)
        return false;
    // Bit for bit: only an opacity of exactly 1.0 leaves the materials alone.
    const bool replaceAlpha = gfx::BitCast<uint32_t>(opacity) != gfx::BitCast<uint32_t>(1.0f);
    for (uint32_t i = 0; i < subsetCount_; ++i) {
        gfx::Material& material = materials_[i];
        const float storedAlpha = material.diffuse.a;
        if (replaceAlpha)
            material.diffuse.a = opacity;
        device->SetMaterial(&material);
        const gfx::HResult textured = device->SetTexture(0, subsetTextures_[i]);
        // The stored alpha goes back before any early return, so a failed draw
        // never leaves a material carrying this call's opacity.
        if (gfx::Failed(textured)) {
            material.diffuse.a = storedAlpha;
            debugLog.Warning("Erro ao setar textura de subset %d em X Mesh.", static_cast<int>(i));
            return false;
        }
        const gfx::HResult drawn = mesh_->DrawSubset(i);
        material.diffuse.a = storedAlpha;
        if (gfx::Failed(drawn)) {
            debugLog.Warning("Não foi possivel renderizar subset %d de X Mesh.",
                             static_cast<int>(i));
            return false;
        }
    }
    AddTriangleCount(static_cast<int>(mesh_->GetNumFaces()));
    AddDrawCallCount(static_cast<int>(subsetCount_));
    AddTextureChangeCount(static_cast<int>(subsetCount_));
    return true;
}

void XMesh::SetMaterial(int32_t index, gfx::Material material) {
    if (mesh_ == nullptr)
        return;
    if (index == -1) {
        for (gfx::Material& each : materials_) each = material;
    } else if (index >= 0 && static_cast<uint32_t>(index) < subsetCount_) {
        materials_[static_cast<uint32_t>(index)] = material;
    }
}

void XMesh::SetSubsetTexture(int32_t index, gfx::Texture* texture) {
    if (mesh_ == nullptr)
        return;
    if (index == -1) {
        for (gfx::Texture*& each : subsetTextures_) each = texture;
    } else if (index >= 0 && static_cast<uint32_t>(index) < subsetCount_) {
        subsetTextures_[static_cast<uint32_t>(index)] = texture;
    }
}

const gfx::Material* XMesh::Material(uint32_t index) const {
    return index < subsetCount_ ? &materials_[index] : nullptr;
}

gfx::Texture* XMesh::SubsetTexture(uint32_t index) const {
    return index < subsetCount_ ? subsetTextures_[index] : nullptr;
}

bool XMesh::FitToSize(float size, uint8_t centre) {
    if (mesh_ == nullptr)
        return false;
    uint8_t* vertices = nullptr;
    if (gfx::Failed(mesh_->LockVertexBuffer(gfx::D3DLOCK_READONLY, &vertices)))
        return false;
    gfx::Vector3 sphereCentre;
    float radius = 0;
    const bool measured =
        vertices != nullptr &&
        d3dx::ComputeBoundingSphere(vertices, mesh_->GetNumVertices(),
                                    gfx::VertexSizeOf(mesh_->GetFVF()), &sphereCentre, &radius);
    mesh_->UnlockVertexBuffer();
    // A mesh collapsed to one point has no size to scale from; dividing by its
    // zero radius would fill every vertex with infinities.
    if (!measured || !(radius > 0) || !std::isfinite(size / radius))
        return false;
    const gfx::Vector3 offset =
        centre != 0 ? gfx::Vector3{-sphereCentre.x, -sphereCentre.y, -sphereCentre.z}
                    : gfx::Vector3{};
    return gfx::Succeeded(TransformMeshVertices(mesh_, size / radius, &offset));
}

bool XMesh::PrepareShape(float r, float g, float b, gfx::Texture* texture) {
    if (device == nullptr)
        return false;
    Release();
    try {
        materials_.assign(1, ColourMaterial(r, g, b));
        subsetTextures_.assign(1, texture);
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    subsetCount_ = 1;
    return true;
}

bool XMesh::FinishShape(gfx::HResult result, const char* warning) {
    if (gfx::Failed(result) || mesh_ == nullptr) {
        // Nothing half-made stays: a material without a mesh would only confuse
        // the next SetMaterial.
        Release();
        debugLog.Warning("%s", warning);
        return false;
    }
    return true;
}

bool XMesh::CreateBox(float width, float height, float depth, float r, float g, float b,
                      gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    return FinishShape(d3dx::CreateBox(device, width, height, depth, &mesh_, nullptr),
                       "Não foi possivel criar cubo.");
}

bool XMesh::CreateSphere(float radius, uint32_t slices, uint32_t stacks, float r, float g, float b,
                         gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    return FinishShape(d3dx::CreateSphere(device, radius, slices, stacks, &mesh_, nullptr),
                       "Não foi possivel criar esfera.");
}

bool XMesh::CreateTeapot(float size, float r, float g, float b, gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    if (!FinishShape(d3dx::CreateTeapot(device, &mesh_, nullptr), "Não foi possivel criar teapot."))
        return false;
    FitToSize(size, 1);
    return true;
}

bool XMesh::CreateTorus(float innerRadius, float outerRadius, uint32_t sides, uint32_t rings,
                        float r, float g, float b, gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    if (sides < 3)
        sides = 3;
    if (rings < 3)
        rings = 3;
    return FinishShape(
        d3dx::CreateTorus(device, innerRadius, outerRadius, sides, rings, &mesh_, nullptr),
        "Não foi possivel criar torus.");
}

bool XMesh::CreateCylinder(float radius1, float radius2, float length, uint32_t slices,
                           uint32_t stacks, float r, float g, float b, gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    return FinishShape(
        d3dx::CreateCylinder(device, radius1, radius2, length, slices, stacks, &mesh_, nullptr),
        "Não foi possivel criar cilindro.");
}

bool XMesh::CreateText(const char* text, float deviation, float extrusion, int32_t height,
                       uint8_t bold, uint8_t underline, uint8_t italic, char faceChar, float r,
                       float g, float b, gfx::Texture* texture) {
    if (!PrepareShape(r, g, b, texture))
        return false;
    d3dx::LogFont font;
    font.height = height;
    font.width = 0;
    font.escapement = 0;
    font.orientation = 0;
    font.weight = bold == 1 ? d3dx::FW_BOLD : d3dx::FW_NORMAL;
    font.italic = italic;
    font.underline = underline;
    font.strikeOut = 0;
    font.charSet = d3dx::DEFAULT_CHARSET;
    font.outPrecision = 0;
    font.clipPrecision = 0;
    font.quality = d3dx::ANTIALIASED_QUALITY;
    font.pitchAndFamily = d3dx::DEFAULT_PITCH;
    std::memset(font.faceName, 0, sizeof font.faceName);
    font.faceName[0] = faceChar;
    return FinishShape(d3dx::CreateText(device, font, OrEmpty(text), deviation, extrusion, &mesh_,
                                        nullptr, nullptr),
                       "Não foi possivel criar texto 3d.");
}
