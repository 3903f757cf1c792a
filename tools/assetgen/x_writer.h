// A small builder for .x files in their text form ("xof 0303txt 0032").
//
// The models of the game are made in code and written as text: it is the
// form a person can read when a model looks wrong, and the loaders take it
// as readily as the binary one. The builder knows the punctuation of the
// format (members end in ';', array elements are separated by ',') and keeps
// the nesting of data objects indented; what goes inside each object is the
// caller's business.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assetgen {

struct XVec3 {
    float x = 0, y = 0, z = 0;
};

// Row-major 4 x 4 matrix in the row-vector convention of the engine (the
// translation is the last row).
using XMatrix = std::array<float, 16>;

XMatrix XIdentity();
XMatrix XTranslation(float x, float y, float z);

class XWriter {
  public:
    XWriter();

    // "Type name {" and the matching "}"; an empty name leaves the object unnamed.
    void Open(std::string_view type, std::string_view name = {});
    void Close();

    // A reference to an earlier named object: "{name}".
    void Reference(std::string_view name);

    // One member line, written as given (the caller adds the ';').
    void Line(std::string_view text);

    // An array member whose elements are already formatted (a structured
    // element carries its own trailing ';'): elements one per line, separated
    // by ',', the array closed by ';'.
    void Array(const std::vector<std::string>& elements);

    // Frequently used members.
    void Count(size_t count);  // "n;"
    void Matrix(const XMatrix& m);
    void FrameTransform(const XMatrix& m);
    // Opens "Mesh name {" and writes its vertices and faces, then its
    // MeshNormals; the caller adds the rest and closes the mesh.
    void MeshGeometry(std::string_view name, const std::vector<std::string>& positions,
                      const std::vector<std::string>& faces,
                      const std::vector<std::string>& normals,
                      const std::vector<std::string>& normalFaces);
    // Material with the given diffuse colour (alpha 1), specular power 0, no
    // specular and the given emissive colour; a texture file name when not empty.
    void Material(XVec3 diffuse, XVec3 emissive, std::string_view textureFile = {});

    // The whole file; the writer is left empty.
    std::string Take();

    // Fixed-point text of a float, six decimals: exact enough for every value
    // the models hold and readable by any .x parser.
    static std::string Float(float value);
    static std::string Vector(const XVec3& v);                    // "x;y;z;"
    static std::string Coords(float u, float v);                  // "u;v;"
    static std::string Face(uint32_t a, uint32_t b, uint32_t c);  // "3;a,b,c;"

  private:
    void Indent();

    std::string text_;
    int depth_ = 0;
};

}  // namespace assetgen
