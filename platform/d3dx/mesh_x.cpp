// Meshes from .x files: one Mesh data object into flat arrays, and whole files (with
// their frame hierarchies) into one Mesh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3dx/math.h"
#include "platform/d3dx/mesh.h"
#include "platform/d3dx/mesh_data.h"
#include "platform/xfile/xfile.h"

namespace d3dx {

namespace {

using gfx::D3D_OK;
using gfx::D3DERR_INVALIDCALL;
using gfx::D3DXERR_INVALIDDATA;
using gfx::E_OUTOFMEMORY;
using gfx::Failed;
using gfx::HResult;

// Stands for "no normal" in the vertex tables below. No real index can equal it, because an index
// read from a file must be below a 32-bit count and so stops at 0xFFFFFFFE.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Frames nest no deeper than the reader allows objects to; this guards our own
// recursion should that limit ever grow.
constexpr uint32_t kMaxFrameDepth = 128;

// One merged mesh may not outgrow what 32-bit indices and buffer sizes can address.
constexpr uint64_t kMaxMergedVertices = 1u << 26;
// At this limit the indices take 2^26 * 3 * 4 = 805,306,368 bytes, and vertices with all four
// members (36 bytes) take 2,415,919,104, so both byte counts still fit in 32 bits.
constexpr uint64_t kMaxMergedFaces = 1u << 26;

// One string per thread, so loads running on different threads do not overwrite each other's
// message. Load also sets it on success, to the parser's note on skipped objects.
thread_local std::string lastError;

// Prefix for error messages: a mesh named body gives "Mesh 'body'", an unnamed one plain "Mesh".
std::string Named(const xfile::Object& object) {
    return object.Name().empty() ? std::string("Mesh") : "Mesh '" + object.Name() + "'";
}

// Stores the message and returns the code, so that a failed check can report and leave in a single
// return statement. A null error drops the message.
HResult Invalid(std::string* error, std::string message) {
    if (error != nullptr)
        *error = std::move(message);
    return D3DXERR_INVALIDDATA;
}

// The format our mesh data uses for the members a file gives.
uint32_t FvfFor(bool normals, bool colours, bool texcoords) {
    uint32_t fvf = gfx::D3DFVF_XYZ;
    if (normals)
        fvf |= gfx::D3DFVF_NORMAL;
    if (colours)
        fvf |= gfx::D3DFVF_DIFFUSE;
    if (texcoords)
        fvf |= gfx::D3DFVF_TEX1;
    return fvf;
}

// Byte offsets within one vertex, -1 where the format lacks the member. The position has no entry
// because it sits at offset 0 in every format used here.
struct Offsets {
    int normal = -1, diffuse = -1, tex = -1;
};

// Walks the members in the order Direct3D lays out a flexible vertex: position, normal, diffuse,
// texture coordinates. With all of them the offsets are 12, 24 and 28 in a 36-byte vertex; without
// normals they are 12 for diffuse and 16 for texture. The result has to agree with
// gfx::VertexSizeOf, which supplies the stride.
Offsets OffsetsOf(uint32_t fvf) {
    Offsets o;
    int at = 12;
    if (fvf & gfx::D3DFVF_NORMAL) {
        o.normal = at;
        at += 12;
    }
    if (fvf & gfx::D3DFVF_DIFFUSE) {
        o.diffuse = at;
        at += 4;
    }
    if (fvf & gfx::D3DFVF_TEX1)
        o.tex = at;
    return o;
}

// Packs to 0xAARRGGBB, clamping each channel to 0..1 and rounding to the nearest step. For example
// r 1, g 0.5, b 0, a 1 gives 0xFFFF8000, since 0.5 * 255 + 0.5 is 128.
uint32_t PackColour(float r, float g, float b, float a) {
    auto channel = [](float v) -> uint32_t {
        // Written as a negated test because every comparison with NaN is false. A plain v <= 0
        // would let NaN through to the integer cast below, which is undefined for it.
        if (!(v > 0.0f))
            return 0;  // negatives and NaN
        if (v >= 1.0f)
            return 255;
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// The polygons of a face list: per face its corner indices, all checked against
// `limit`.
struct Polygons {
    // The three arrays work together: corner k of face f is corners[start[f] + k], valid for k <
    // count[f]. A triangle followed by a quad gives start {0, 3}, count {3, 4} and seven corners.
    std::vector<uint32_t> start;    // per face, first corner in `corners`
    std::vector<uint32_t> count;    // per face, corners
    std::vector<uint32_t> corners;  // indices
};

// Expects the cursor on the first face, just after the face count, and leaves it behind the last
// one. Faces of any corner count are kept, even 0 to 2, so that face numbers still match the
// normal and material lists. On failure *error is written without a null test, so the caller must
// pass a string, and *out may be partly filled.
bool ReadPolygons(xfile::DataCursor* cursor, uint32_t faceCount, uint32_t limit, const char* what,
                  Polygons* out, std::string* error) {
    // Each face takes at least its count: a bigger count than bytes is a lie.
    if (uint64_t{faceCount} * 4 > cursor->Remaining()) {
        *error = std::string(what) + ": " + std::to_string(faceCount) + " faces in " +
                 std::to_string(cursor->Remaining()) + " bytes";
        return false;
    }
    // Sized only after the count was held against the bytes left, so a false count in a file
    // cannot ask for more memory than its data justifies.
    out->start.resize(faceCount);
    out->count.resize(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
        uint32_t n = 0;
        // This bounds the whole face at once, which is why the corner reads below do not test
        // their results. The product is taken in 64 bits; in 32 bits a corner count of 0x40000000
        // would wrap to 0 and pass.
        if (!cursor->ReadDword(&n) || uint64_t{n} * 4 > cursor->Remaining()) {
            *error = std::string(what) + ": face " + std::to_string(f) + " runs past the data";
            return false;
        }
        out->start[f] = static_cast<uint32_t>(out->corners.size());
        out->count[f] = n;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t index = 0;
            cursor->ReadDword(&index);
            // Later code indexes positions and normals with these values without looking again, so
            // an index equal to the limit must already fail here.
            if (index >= limit) {
                *error = std::string(what) + ": face " + std::to_string(f) + " uses index " +
                         std::to_string(index) + " of " + std::to_string(limit);
                return false;
            }
            out->corners.push_back(index);
        }
    }
    return true;
}

// Reads count groups of floatsEach floats (3 for positions and normals, 2 for texture coordinates)
// into one flat array. The 64-bit size test comes before the resize, so an oversized count fails
// without allocating.
bool ReadVectors(xfile::DataCursor* cursor, uint32_t count, uint32_t floatsEach,
                 std::vector<float>* out) {
    if (uint64_t{count} * floatsEach * 4 > cursor->Remaining())
        return false;
    out->resize(size_t(count) * floatsEach);
    return cursor->ReadFloats(out->data(), out->size());
}

// Takes eleven floats in file order: four of diffuse, the power, three of specular, three of
// emissive. The file gives no alpha for the last two, so they get 1. Ambient is not in the file
// and keeps the value a fresh gfx::Material has.
bool ReadMaterial(const xfile::Object& object, ExtendedMaterial* out, std::string* error) {
    xfile::DataCursor cursor = object.Cursor();
    float v[11];
    if (!cursor.ReadFloats(v, 11)) {
        *error = "Material '" + object.Name() + "' is shorter than a material";
        return false;
    }
    gfx::Material& m = out->material;
    m = gfx::Material();
    m.diffuse = {v[0], v[1], v[2], v[3]};
    m.power = v[4];
    m.specular = {v[5], v[6], v[7], 1.0f};
    m.emissive = {v[8], v[9], v[10], 1.0f};
    out->textureFilename.clear();
    // The first TextureFilename child decides and later ones are ignored. A material without one
    // is valid and keeps an empty name, while one whose string cannot be read fails the whole
    // material.
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        const xfile::Object& child = object.Child(i);
        if (child.Type() != "TextureFilename")
            continue;
        xfile::DataCursor name = child.Cursor();
        std::string_view text;
        if (!name.ReadString(&text)) {
            *error = "TextureFilename of material '" + object.Name() + "' holds no string";
            return false;
        }
        out->textureFilename.assign(text);
        break;
    }
    return true;
}

// Used where a mesh names no materials: opaque white that lights and ambient both
// show, no highlight, no glow.
ExtendedMaterial DefaultMaterial() {
    ExtendedMaterial material;
    material.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    return material;
}

// Reads the object in file order (vertices, faces, then children), checks it, and only then builds
// the flat arrays. The result goes into a local MeshData moved to *data at the end, so a failure
// leaves the caller's data as it was. error must not be null here; ReadMeshData sees to that and
// also catches failed allocations.
HResult ReadMeshDataImpl(const xfile::Object& mesh, MeshData* data, std::string* error) {
    const std::string name = Named(mesh);
    xfile::DataCursor cursor = mesh.Cursor();
    uint32_t vertexCount = 0;
    std::vector<float> positions;
    if (!cursor.ReadDword(&vertexCount) || !ReadVectors(&cursor, vertexCount, 3, &positions))
        return Invalid(error, name + ": vertex count larger than its data");
    uint32_t faceCount = 0;
    if (!cursor.ReadDword(&faceCount))
        return Invalid(error, name + ": no face count");
    Polygons faces;
    if (!ReadPolygons(&cursor, faceCount, vertexCount, "faces", &faces, error)) {
        *error = name + " " + *error;
        return D3DXERR_INVALIDDATA;
    }
    // A polygon with n corners makes n - 2 triangles: a quad 2, a pentagon 3. Faces with fewer
    // than three corners add nothing, and the test keeps n - 2 from wrapping below zero.
    uint64_t triangleCount = 0;
    for (uint32_t f = 0; f < faceCount; ++f) {
        if (faces.count[f] >= 3)
            triangleCount += faces.count[f] - 2;
    }
    if (triangleCount == 0) {
        if (error != nullptr)
            *error = name + " holds no faces";
        // A code of its own rather than invalid data, because Collector passes over such a mesh
        // and goes on with the rest of the file.
        return D3DXERR_LOADEDMESHHASNODATA;
    }

    // The optional members, each from the first child of its kind.
    bool haveNormals = false, haveTex = false, haveColours = false, haveMaterials = false;
    std::vector<float> normals, texcoords;
    Polygons normalFaces;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> faceMaterial(faceCount, 0);
    std::vector<ExtendedMaterial> materials;
    // The children may come in any order. Once a kind has been read, its flag sends later children
    // of that kind past every branch, along with the types not handled here.
    for (size_t i = 0; i < mesh.ChildCount(); ++i) {
        const xfile::Object& child = mesh.Child(i);
        const std::string& type = child.Type();
        xfile::DataCursor c = child.Cursor();
        if (type == "MeshNormals" && !haveNormals) {
            uint32_t count = 0, normalFaceCount = 0;
            if (!c.ReadDword(&count) || !ReadVectors(&c, count, 3, &normals))
                return Invalid(error, name + ": normal count larger than its data");
            // Normals are matched by place: corner k of normal face f belongs to corner k of face
            // f. That needs equal face counts here and equal corner counts per face below.
            if (!c.ReadDword(&normalFaceCount) || normalFaceCount != faceCount) {
                return Invalid(error, name + ": " + std::to_string(normalFaceCount) +
                                          " normal faces for " + std::to_string(faceCount) +
                                          " faces");
            }
            if (!ReadPolygons(&c, normalFaceCount, count, "normal faces", &normalFaces, error)) {
                *error = name + " " + *error;
                return D3DXERR_INVALIDDATA;
            }
            for (uint32_t f = 0; f < faceCount; ++f) {
                // With equal counts for every face, both lists also have the same start offsets,
                // so the triangle loop can walk the two corner lists side by side without going
                // out of range.
                if (normalFaces.count[f] != faces.count[f]) {
                    return Invalid(error, name + ": normal face " + std::to_string(f) + " has " +
                                              std::to_string(normalFaces.count[f]) +
                                              " corners, the face " +
                                              std::to_string(faces.count[f]));
                }
            }
            haveNormals = true;
        } else if (type == "MeshTextureCoords" && !haveTex) {
            uint32_t count = 0;
            if (!c.ReadDword(&count) || !ReadVectors(&c, count, 2, &texcoords))
                return Invalid(error, name + ": texture coordinate count larger than its data");
            // Coordinates are looked up by file vertex, so too few would be read past the end.
            // Surplus entries are accepted and go unused.
            if (count < vertexCount) {
                return Invalid(error, name + ": " + std::to_string(count) +
                                          " texture coordinates for " +
                                          std::to_string(vertexCount) + " vertices");
            }
            haveTex = true;
        } else if (type == "MeshVertexColors" && !haveColours) {
            uint32_t count = 0;
            // An entry takes 20 bytes: a 4-byte vertex index and four floats. Checking the total
            // here is what lets the loop read without testing each result.
            if (!c.ReadDword(&count) || uint64_t{count} * 20 > c.Remaining())
                return Invalid(error, name + ": vertex colour count larger than its data");
            // Vertices the list leaves out stay white.
            colours.assign(vertexCount, 0xFFFFFFFFu);
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t index = 0;
                float rgba[4];
                c.ReadDword(&index);
                c.ReadFloats(rgba, 4);
                if (index >= vertexCount) {
                    return Invalid(error, name + ": vertex colour for vertex " +
                                              std::to_string(index) + " of " +
                                              std::to_string(vertexCount));
                }
                // Entries may come in any vertex order; when a vertex is listed twice the later
                // colour wins.
                colours[index] = PackColour(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            haveColours = true;
        } else if (type == "MeshMaterialList" && !haveMaterials) {
            uint32_t materialCount = 0, indexCount = 0;
            if (!c.ReadDword(&materialCount) || !c.ReadDword(&indexCount) ||
                uint64_t{indexCount} * 4 > c.Remaining()) {
                return Invalid(error, name + ": material list count larger than its data");
            }
            // Gathers pointers to the Material children first, so other children in between do not
            // shift the numbering that the face entries use. Materials beyond the stated count are
            // ignored.
            std::vector<const xfile::Object*> found;
            for (size_t m = 0; m < child.ChildCount(); ++m) {
                if (child.Child(m).Type() == "Material")
                    found.push_back(&child.Child(m));
            }
            if (found.size() < materialCount) {
                return Invalid(error, name + ": material list names " +
                                          std::to_string(materialCount) + " materials, holds " +
                                          std::to_string(found.size()));
            }
            // A list of zero materials leaves haveMaterials false, so its face entries are not
            // read, all faces keep material 0 and the default material is added below.
            if (materialCount > 0) {
                materials.resize(materialCount);
                for (uint32_t m = 0; m < materialCount; ++m) {
                    if (!ReadMaterial(*found[m], &materials[m], error)) {
                        *error = name + ": " + *error;
                        return D3DXERR_INVALIDDATA;
                    }
                }
                // A shorter list than the faces lets its last entry stand for the rest.
                uint32_t last = 0;
                // The cursor still stands behind the two counts, at the first face entry. With
                // entries {0, 2} and five faces the result is 0, 2, 2, 2, 2; with no entries every
                // face gets 0. Entries beyond the face count are left unread.
                for (uint32_t f = 0; f < faceCount; ++f) {
                    if (f < indexCount) {
                        c.ReadDword(&last);
                        if (last >= materialCount) {
                            return Invalid(error, name + ": face " + std::to_string(f) +
                                                      " uses material " + std::to_string(last) +
                                                      " of " + std::to_string(materialCount));
                        }
                    }
                    faceMaterial[f] = last;
                }
                haveMaterials = true;
            }
        }
    }
    if (!haveMaterials)
        materials.push_back(DefaultMaterial());

    MeshData out;
    out.fvf = FvfFor(haveNormals, haveColours, haveTex);
    out.stride = gfx::VertexSizeOf(out.fvf);
    out.fileVertexCount = vertexCount;
    out.materials = std::move(materials);
    out.indices.reserve(size_t(triangleCount) * 3);
    out.attributes.reserve(size_t(triangleCount));

    // Each file vertex keeps its place for the first normal it is used with; every
    // other normal it meets gets a copy at the end.
    std::vector<uint32_t> claimedNormal(vertexCount, kNone);
    // Finds the copy already made for a pair of file vertex and normal, so corners sharing both
    // also share one mesh vertex.
    std::unordered_map<uint64_t, uint32_t> copies;
    out.originalVertex.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) out.originalVertex[v] = v;
    std::vector<uint32_t> vertexNormal(vertexCount, kNone);
    // Returns the mesh vertex for a file vertex used with a given normal. Say the file has 4
    // vertices and vertex 2 is first used with normal 5: it stays 2. Used next with normal 7 it
    // gets copy 4, and from then on (2, 7) gives 4 and (2, 5) gives 2. Repeated calls with the
    // same pair therefore agree, which the fan loop relies on.
    auto cornerVertex = [&](uint32_t position, uint32_t normal) -> uint32_t {
        if (!haveNormals)
            return position;
        if (claimedNormal[position] == kNone || claimedNormal[position] == normal) {
            claimedNormal[position] = normal;
            vertexNormal[position] = normal;
            return position;
        }
        // Position in the high half and normal in the low half, so two different pairs cannot
        // share a key.
        const uint64_t key = (uint64_t{position} << 32) | normal;
        // The size before the push is the index the copy will have. If the pair is already known,
        // emplace leaves the stored index alone and nothing is appended. originalVertex and
        // vertexNormal must grow together, as both are indexed by mesh vertex.
        auto [it, added] = copies.emplace(key, static_cast<uint32_t>(out.originalVertex.size()));
        if (added) {
            out.originalVertex.push_back(position);
            vertexNormal.push_back(normal);
        }
        return it->second;
    };
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint32_t n = faces.count[f];
        if (n < 3)
            continue;  // a point or a line covers nothing
        const uint32_t* corners = faces.corners.data() + faces.start[f];
        const uint32_t* normalCorners =
            haveNormals ? normalFaces.corners.data() + normalFaces.start[f] : nullptr;
        auto vertexOf = [&](uint32_t k) {
            return cornerVertex(corners[k], haveNormals ? normalCorners[k] : kNone);
        };
        // Corner 0 is shared by every triangle of the fan: a quad a b c d becomes a b c and a c d,
        // which keeps the winding. This is exact for convex polygons.
        const uint32_t first = vertexOf(0);
        for (uint32_t k = 1; k + 1 < n; ++k) {
            out.indices.push_back(first);
            out.indices.push_back(vertexOf(k));
            out.indices.push_back(vertexOf(k + 1));
            out.attributes.push_back(faceMaterial[f]);
        }
    }

    const Offsets at = OffsetsOf(out.fvf);
    const size_t count = out.originalVertex.size();
    // Starting from zero matters for file vertices that no triangle uses: they stay in the mesh,
    // and with no normal claimed theirs remains zero.
    out.vertices.assign(count * out.stride, 0);
    for (size_t v = 0; v < count; ++v) {
        uint8_t* dst = out.vertices.data() + v * out.stride;
        // A copy differs from its file vertex in the normal alone, so position, colour and texture
        // coordinates are all fetched through the original index.
        const uint32_t source = out.originalVertex[v];
        std::memcpy(dst, &positions[size_t(source) * 3], 12);
        if (at.normal >= 0 && vertexNormal[v] != kNone)
            std::memcpy(dst + at.normal, &normals[size_t(vertexNormal[v]) * 3], 12);
        if (at.diffuse >= 0)
            std::memcpy(dst + at.diffuse, &colours[source], 4);
        if (at.tex >= 0)
            std::memcpy(dst + at.tex, &texcoords[size_t(source) * 2], 8);
    }
    *data = std::move(out);
    return D3D_OK;
}

// Rewrites the data into a wider format: the members it lacks become zero, colours
// white.
void WidenTo(uint32_t fvf, MeshData* data) {
    // Expects fvf to hold every member the data already has, as the union built in Merge does; a
    // member missing from it would be dropped. Vertex count and order do not change, so indices
    // and originalVertex stay valid.
    if (data->fvf == fvf)
        return;
    const Offsets from = OffsetsOf(data->fvf), to = OffsetsOf(fvf);
    const uint32_t stride = gfx::VertexSizeOf(fvf);
    const size_t count = data->originalVertex.size();
    std::vector<uint8_t> wide(count * stride, 0);
    static constexpr uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t v = 0; v < count; ++v) {
        const uint8_t* src = data->vertices.data() + v * data->stride;
        uint8_t* dst = wide.data() + v * stride;
        std::memcpy(dst, src, 12);
        if (to.normal >= 0 && from.normal >= 0)
            std::memcpy(dst + to.normal, src + from.normal, 12);
        if (to.diffuse >= 0)
            std::memcpy(dst + to.diffuse, from.diffuse >= 0 ? src + from.diffuse : kWhite, 4);
        if (to.tex >= 0 && from.tex >= 0)
            std::memcpy(dst + to.tex, src + from.tex, 8);
    }
    data->vertices = std::move(wide);
    data->fvf = fvf;
    data->stride = stride;
}

// Returns the frame's first own transform that has all 16 floats, passing over references and
// matrices that are too short. Without one it returns identity and leaves *found false, so the
// caller can skip the multiplication.
Matrix FrameMatrix(const xfile::Object& frame, bool* found) {
    *found = false;
    for (size_t i = 0; i < frame.ChildCount(); ++i) {
        const xfile::Object& child = frame.Child(i);
        if (frame.ChildIsReference(i) || child.Type() != "FrameTransformMatrix")
            continue;
        Matrix m;
        xfile::DataCursor cursor = child.Cursor();
        if (cursor.ReadFloats(&m.m[0][0], 16)) {
            *found = true;
            return m;
        }
    }
    return MatrixIdentity();
}

// Walks the objects of a file, collecting every mesh with the transform of the
// frames around it.
class Collector {
  public:
    // The string must outlive the collector and may not be null, since AddMesh writes to it
    // directly.
    explicit Collector(std::string* error) : error_(error) {}

    // Goes depth first, so parts end up in the order their meshes appear in the file. A top-level
    // mesh gets the identity passed in by Load, one inside frames gets all their matrices
    // combined. Objects other than Mesh and Frame are no error and add nothing. The first failure
    // ends the whole walk.
    HResult Visit(const xfile::Object& object, const Matrix& parent, uint32_t depth) {
        if (depth > kMaxFrameDepth)
            return Invalid(error_, "frames nested deeper than " + std::to_string(kMaxFrameDepth));
        const std::string& type = object.Type();
        if (type == "Mesh")
            return AddMesh(object, parent);
        if (type != "Frame")
            return D3D_OK;
        bool hasMatrix = false;
        // The order of the product below matters. With a local move by 1 along x inside a parent
        // that scales by 2, the point at 0 goes to 1 and then 2; multiplied the other way round it
        // would end at 1.
        const Matrix local = FrameMatrix(object, &hasMatrix);
        // Row vectors: a child's points go through its own matrix first.
        const Matrix combined = hasMatrix ? MatrixMultiply(local, parent) : parent;
        for (size_t i = 0; i < object.ChildCount(); ++i) {
            const xfile::Object& child = object.Child(i);
            // A frame may name a mesh defined elsewhere to place it; references to
            // frames are not followed, which keeps a file from looping through itself.
            if (object.ChildIsReference(i) && child.Type() != "Mesh")
                continue;
            if (HResult r = Visit(child, combined, depth + 1); Failed(r))
                return r;
        }
        return D3D_OK;
    }

    std::vector<MeshData>& parts() { return parts_; }

  private:
    HResult AddMesh(const xfile::Object& object, const Matrix& transform) {
        MeshData data;
        std::string why;
        const HResult r = ReadMeshData(object, &data, &why);
        if (r == D3DXERR_LOADEDMESHHASNODATA)
            return D3D_OK;  // an empty mesh adds nothing; others may still have faces
        if (Failed(r)) {
            *error_ = why;
            return r;
        }
        // Skipping the identity saves the work and leaves the file's floats bit for bit as they
        // were.
        if (!MatrixIsIdentity(transform))
            TransformMeshData(transform, &data);
        // The totals run over all parts in 64 bits, so they cannot wrap before the test. It comes
        // before the part is stored, which keeps the 32-bit offsets computed in Merge in range.
        vertices_ += data.VertexCount();
        faces_ += data.FaceCount();
        if (vertices_ > kMaxMergedVertices || faces_ > kMaxMergedFaces)
            return Invalid(error_, "meshes hold more vertices or faces than one mesh can");
        parts_.push_back(std::move(data));
        return D3D_OK;
    }

    std::string* error_;
    std::vector<MeshData> parts_;
    uint64_t vertices_ = 0;
    uint64_t faces_ = 0;
};

// All parts as one: vertices and faces one after the other, material lists joined so
// each part's attributes move past the materials before it.
MeshData Merge(std::vector<MeshData>& parts) {
    if (parts.size() == 1)
        return std::move(parts[0]);
    uint32_t fvf = gfx::D3DFVF_XYZ;
    // The merged format is the union of the parts' formats, because one vertex buffer has one
    // layout. If any part has normals, all vertices get room for them.
    for (const MeshData& part : parts) fvf |= part.fvf;
    MeshData merged;
    merged.fvf = fvf;
    merged.stride = gfx::VertexSizeOf(fvf);
    for (MeshData& part : parts) {
        WidenTo(fvf, &part);
        // Both bases must be taken before this part is appended. If the parts so far hold 100
        // vertices and 2 materials, index 5 of this part becomes 105 and attribute 1 becomes 3.
        const uint32_t vertexBase = merged.VertexCount();
        const uint32_t materialBase = static_cast<uint32_t>(merged.materials.size());
        merged.vertices.insert(merged.vertices.end(), part.vertices.begin(), part.vertices.end());
        // File vertices are counted apart from mesh vertices, because splitting by normal adds
        // copies. After a part with 8 file vertices and 10 mesh vertices, the next part's vertex 0
        // is mesh vertex 10 but original vertex 8, so the count may only rise after this loop.
        for (uint32_t v : part.originalVertex)
            merged.originalVertex.push_back(merged.fileVertexCount + v);
        merged.fileVertexCount += part.fileVertexCount;
        for (uint32_t i : part.indices) merged.indices.push_back(vertexBase + i);
        for (uint32_t a : part.attributes) merged.attributes.push_back(materialBase + a);
        merged.materials.insert(merged.materials.end(), part.materials.begin(),
                                part.materials.end());
        part = MeshData();  // give the memory back as we go
    }
    return merged;
}

// The common path of the three public loaders: parse, collect the parts, merge them, fill the
// buffers, then compute adjacency if asked. *mesh is cleared at the start and set as the last
// step. adjacency, materials and materialCount may be null.
HResult Load(const xfile::Source& source, uint32_t options, gfx::Device* device,
             std::vector<uint32_t>* adjacency, std::vector<ExtendedMaterial>* materials,
             uint32_t* materialCount, Mesh** mesh) {
    if (mesh != nullptr)
        *mesh = nullptr;
    if (device == nullptr || mesh == nullptr) {
        lastError = "no device or no place for the mesh";
        return D3DERR_INVALIDCALL;
    }
    // Declared outside the try block so that the handlers can release a mesh that exists when
    // something throws.
    Mesh* made = nullptr;
    try {
        auto parser = xfile::CreateParser();
        if (parser->RegisterTemplates(xfile::StandardTemplates()) != xfile::Result::Ok) {
            lastError = "standard templates: " + parser->LastError();
            return D3DXERR_INVALIDDATA;
        }
        std::unique_ptr<xfile::EnumObject> file;
        if (parser->CreateEnumObject(source, &file) != xfile::Result::Ok) {
            lastError = parser->LastError();
            return D3DXERR_INVALIDDATA;
        }
        std::string why;
        Collector collector(&why);
        // Top-level objects are handed over one at a time, and each starts again from identity at
        // depth 0, so frames beside each other do not affect one another.
        while (const xfile::Object* object = file->GetNextDataObject()) {
            if (HResult r = collector.Visit(*object, MatrixIdentity(), 0); Failed(r)) {
                lastError = why;
                return r;
            }
        }
        if (collector.parts().empty()) {
            lastError = "the file holds no mesh with faces";
            return D3DXERR_LOADEDMESHHASNODATA;
        }
        // A load that passed over objects says so where a failed one says why.
        const std::string skipped = file->SkippedNote();
        // The parsed file is no longer needed once the parts hold their own arrays, and dropping
        // it before the merge lowers peak memory. The skipped note has to be fetched first, as the
        // file object is gone afterwards.
        file.reset();
        MeshData merged = Merge(collector.parts());
        if (HResult r = CreateMeshFromData(merged, options, device, &made); Failed(r)) {
            lastError = "the mesh buffers could not be made";
            return r;
        }
        // Filled as a local and moved out later, so a failure in between leaves the caller's
        // vector alone. It holds three entries per face.
        std::vector<uint32_t> edges;
        if (adjacency != nullptr) {
            edges.resize(size_t(made->GetNumFaces()) * 3);
            if (HResult r = made->GenerateAdjacency(0.0f, edges.data()); Failed(r)) {
                lastError = "the adjacency could not be made";
                made->Release();
                return r;
            }
        }
        // Nothing below can fail, so the outputs are only touched on success.
        if (materialCount != nullptr)
            *materialCount = static_cast<uint32_t>(merged.materials.size());
        // Moving the list empties merged.materials, so the count above must be taken first.
        if (materials != nullptr)
            *materials = std::move(merged.materials);
        if (adjacency != nullptr)
            *adjacency = std::move(edges);
        lastError = skipped;
    } catch (const std::bad_alloc&) {
        if (made != nullptr)
            made->Release();
        lastError = "out of memory";
        return E_OUTOFMEMORY;
    } catch (...) {
        if (made != nullptr)
            made->Release();
        lastError = "unexpected failure while reading the mesh";
        return gfx::E_FAIL;
    }
    *mesh = made;
    return D3D_OK;
}

}  // namespace

// Besides checking its arguments, this turns a failed allocation into a return code and gives the
// implementation a string to write to when the caller passed none.
HResult ReadMeshData(const xfile::Object& meshObject, MeshData* data, std::string* error) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    if (data == nullptr)
        return Invalid(error, "no place for the mesh data");
    if (meshObject.Type() != "Mesh")
        return Invalid(error, "a " + meshObject.Type() + " object is not a mesh");
    try {
        return ReadMeshDataImpl(meshObject, data, error);
    } catch (const std::bad_alloc&) {
        *error = Named(meshObject) + ": out of memory";
        return E_OUTOFMEMORY;
    }
}

void TransformMeshData(const gfx::Matrix& transform, MeshData* data) {
    if (data == nullptr || data->stride < 12)
        return;
    const Offsets at = OffsetsOf(data->fvf);
    // Normals go through the inverse transpose so they stay perpendicular under
    // non-uniform scaling; each keeps the length it had.
    Matrix normalMatrix = transform;
    Matrix inverse;
    float determinant = 0.0f;
    // Under a scale of 2 along x, a surface direction (1, -1, 0) becomes (2, -1, 0). The inverse
    // transpose turns its normal (1, 1, 0) into (0.5, 1, 0), still perpendicular: 1 - 1 = 0. If no
    // inverse can be had, the transform itself is used.
    if (MatrixInverse(transform, &inverse, &determinant))
        normalMatrix = MatrixTranspose(inverse);
    const size_t count = data->vertices.size() / data->stride;
    for (size_t v = 0; v < count; ++v) {
        uint8_t* vertex = data->vertices.data() + v * data->stride;
        Vector3 p;
        std::memcpy(&p, vertex, 12);
        p = Vec3TransformCoord(p, transform);
        std::memcpy(vertex, &p, 12);
        if (at.normal >= 0) {
            Vector3 n;
            std::memcpy(&n, vertex + at.normal, 12);
            const float length = Vec3Length(n);
            Vector3 t = Vec3TransformNormal(n, normalMatrix);
            const float newLength = Vec3Length(t);
            // A zero normal, such as that of a vertex no face uses, would divide by zero here, so
            // it is stored without rescaling. The same goes for a length that is not finite.
            if (newLength > 0.0f && std::isfinite(newLength))
                t = Vec3Scale(t, length / newLength);
            std::memcpy(vertex + at.normal, &t, 12);
        }
    }
    // A mirroring transform turns clockwise faces counter-clockwise; swapping two
    // corners keeps them facing the way the file meant.
    const float handedness =
        transform.m[0][0] *
            (transform.m[1][1] * transform.m[2][2] - transform.m[1][2] * transform.m[2][1]) -
        transform.m[0][1] *
            (transform.m[1][0] * transform.m[2][2] - transform.m[1][2] * transform.m[2][0]) +
        transform.m[0][2] *
            (transform.m[1][0] * transform.m[2][1] - transform.m[1][1] * transform.m[2][0]);
    // The value is the determinant of the upper 3x3 part, negative exactly when the transform
    // mirrors. Scaling x by -1 gives -1, and triangle 0 1 2 becomes 0 2 1. Corner 0 keeps its
    // place, and the attributes are unaffected because faces do not move.
    if (handedness < 0.0f) {
        for (size_t i = 0; i + 2 < data->indices.size(); i += 3)
            std::swap(data->indices[i + 1], data->indices[i + 2]);
    }
}

HResult CreateMeshFromData(const MeshData& data, uint32_t options, gfx::Device* device,
                           Mesh** mesh) {
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    const uint32_t vertexCount = data.VertexCount();
    const uint32_t faceCount = data.FaceCount();
    // The copies below take their lengths from the data's arrays while the buffers are sized from
    // the counts, so the two must agree before anything is created.
    if (data.stride != gfx::VertexSizeOf(data.fvf) ||
        data.vertices.size() != size_t(vertexCount) * data.stride ||
        data.indices.size() != size_t(faceCount) * 3) {
        return D3DERR_INVALIDCALL;
    }
    for (uint32_t index : data.indices) {
        if (index >= vertexCount)
            return D3DXERR_INVALIDDATA;
    }
    // With 65,535 vertices the highest index is 65,534, so 16-bit buffers do not contain 0xFFFF,
    // which Direct3D can treat as a strip cut. From 65,536 on, indices are 32-bit.
    if (vertexCount > 0xFFFF)
        options |= D3DXMESH_32BIT;
    Mesh* made = nullptr;
    HResult result = CreateMeshFVF(faceCount, vertexCount, options, data.fvf, device, &made);
    if (Failed(result))
        return result;
    uint8_t* bytes = nullptr;
    // From here result carries the first failure: later steps are skipped and the release near the
    // end handles them all. Each buffer is unlocked as soon as it is filled, so none is still
    // locked at that point.
    result = made->LockVertexBuffer(0, &bytes);
    if (!Failed(result)) {
        std::memcpy(bytes, data.vertices.data(), data.vertices.size());
        made->UnlockVertexBuffer();
        result = made->LockIndexBuffer(0, &bytes);
    }
    if (!Failed(result)) {
        // Asks the mesh for its index width rather than trusting the local options, since the
        // bytes must match the buffer that was actually made.
        if (made->GetOptions() & D3DXMESH_32BIT) {
            std::memcpy(bytes, data.indices.data(), data.indices.size() * 4);
        } else {
            for (size_t i = 0; i < data.indices.size(); ++i) {
                const uint16_t narrow = static_cast<uint16_t>(data.indices[i]);
                std::memcpy(bytes + i * 2, &narrow, 2);
            }
        }
        made->UnlockIndexBuffer();
        uint32_t* attributes = nullptr;
        result = made->LockAttributeBuffer(0, &attributes);
        if (!Failed(result)) {
            std::memcpy(attributes, data.attributes.data(), data.attributes.size() * 4);
            made->UnlockAttributeBuffer();
        }
    }
    // Only sorted attributes give one unbroken run of faces per subset. For other data no table is
    // set here, and the faces keep their order.
    if (!Failed(result) && std::is_sorted(data.attributes.begin(), data.attributes.end())) {
        // Faces already in subset order (the usual file) draw one range per subset
        // without being optimised first.
        try {
            std::vector<AttributeRange> table;
            uint32_t high = 0;  // last vertex the current range reads
            for (uint32_t face = 0; face < data.FaceCount(); ++face) {
                if (table.empty() || table.back().attribId != data.attributes[face]) {
                    // Opens an empty range at this face. The vertex start begins at the largest
                    // value so that the first index replaces it.
                    table.push_back({data.attributes[face], face, 0, 0xFFFFFFFFu, 0});
                    high = 0;
                }
                AttributeRange& range = table.back();
                ++range.faceCount;
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v = data.indices[size_t(face) * 3 + k];
                    range.vertexStart = std::min(range.vertexStart, v);
                    high = std::max(high, v);
                }
                // Refreshed after every face, so the range is right wherever it ends. Attributes
                // {0, 0, 1} with triangles 0 1 2, 2 1 3 and 4 5 6 give subset 0 faces 0 to 1 and
                // vertices 0 to 3 (count 4), and subset 1 face 2 and vertices 4 to 6 (count 3).
                range.vertexCount = high - range.vertexStart + 1;
            }
            result = made->SetAttributeTable(table.data(), uint32_t(table.size()));
        } catch (const std::bad_alloc&) {
            result = E_OUTOFMEMORY;
        }
    }
    // The one place where a mesh that was created but not completed is released; *mesh is still
    // null then.
    if (Failed(result)) {
        made->Release();
        return result;
    }
    *mesh = made;
    return D3D_OK;
}

HResult LoadMeshFromX(const char* path, uint32_t options, gfx::Device* device,
                      std::vector<uint32_t>* adjacency, std::vector<ExtendedMaterial>* materials,
                      uint32_t* materialCount, Mesh** mesh) {
    // Rejected before a source is built from it. *mesh is cleared here because Load, which
    // otherwise does so, is not reached.
    if (path == nullptr) {
        lastError = "no path";
        if (mesh != nullptr)
            *mesh = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return Load(xfile::Source::File(path), options, device, adjacency, materials, materialCount,
                mesh);
}

HResult LoadMeshFromXResource(const char* name, const char* type, uint32_t options,
                              gfx::Device* device, std::vector<uint32_t>* adjacency,
                              std::vector<ExtendedMaterial>* materials, uint32_t* materialCount,
                              Mesh** mesh) {
    // Embedded meshes are all of one kind, so the type only has to be given.
    if (name == nullptr || type == nullptr) {
        lastError = "no resource name or type";
        if (mesh != nullptr)
            *mesh = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return Load(xfile::Source::Resource(name), options, device, adjacency, materials, materialCount,
                mesh);
}

HResult LoadMeshFromXInMemory(const void* data, size_t size, uint32_t options, gfx::Device* device,
                              std::vector<uint32_t>* adjacency,
                              std::vector<ExtendedMaterial>* materials, uint32_t* materialCount,
                              Mesh** mesh) {
    // An empty block is refused here with its own message instead of being handed to the parser.
    if (data == nullptr || size == 0) {
        lastError = "no data";
        if (mesh != nullptr)
            *mesh = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return Load(xfile::Source::Memory(data, size), options, device, adjacency, materials,
                materialCount, mesh);
}

// Returns a reference to the calling thread's string, so the text changes with the next load on
// that thread and must be copied to be kept. Direct calls to ReadMeshData and CreateMeshFromData
// do not set it.
const std::string& LastMeshError() {
    return lastError;
}

}  // namespace d3dx
