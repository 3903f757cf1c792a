#include <string>
#include <vector>

#include "tools/assetgen/models.h"
#include "tools/assetgen/sky.h"
#include "tools/assetgen/x_writer.h"

namespace assetgen {

std::string MakeSkyBoxModel(int faceSize) {
    const float n = static_cast<float>(faceSize > 1 ? faceSize : 2);
    // Corner texel centres: the outermost texels of a sky picture look exactly
    // along the cube's edges (see sky.h).
    const float lo = 0.5f / n;
    const float hi = 1.0f - lo;

    std::vector<std::string> positions;
    std::vector<std::string> coords;
    std::vector<std::string> faces;
    std::vector<std::string> normals;
    std::vector<std::string> normalFaces;
    std::vector<std::string> faceMaterials;
    const auto& sky = SkyFaces();
    for (uint32_t f = 0; f < sky.size(); ++f) {
        const SkyFace& face = sky[f];
        // Corners in picture order: top-left, top-right, bottom-right, bottom-left.
        const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        const float uv[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        for (int k = 0; k < 4; ++k) {
            const float s = corner[k][0];
            const float t = corner[k][1];
            positions.push_back(
                XWriter::Vector({face.forward.x + s * face.right.x + t * face.up.x,
                                 face.forward.y + s * face.right.y + t * face.up.y,
                                 face.forward.z + s * face.right.z + t * face.up.z}));
            coords.push_back(XWriter::Coords(uv[k][0], uv[k][1]));
        }
        // The picture's right and up are the viewer's right and up when facing
        // `forward` from the centre, so top-left, top-right, bottom-right runs
        // clockwise on screen for every face.
        const uint32_t b = f * 4;
        faces.push_back(XWriter::Face(b, b + 1, b + 2));
        faces.push_back(XWriter::Face(b, b + 2, b + 3));
        normals.push_back(XWriter::Vector({-face.forward.x, -face.forward.y, -face.forward.z}));
        normalFaces.push_back(XWriter::Face(f, f, f));
        normalFaces.push_back(XWriter::Face(f, f, f));
        faceMaterials.push_back(std::to_string(f));
        faceMaterials.push_back(std::to_string(f));
    }

    XWriter x;
    x.MeshGeometry("SkyBox", positions, faces, normals, normalFaces);

    x.Open("MeshTextureCoords");
    x.Count(coords.size());
    x.Array(coords);
    x.Close();

    x.Open("MeshMaterialList");
    x.Count(sky.size());
    x.Count(faceMaterials.size());
    x.Array(faceMaterials);
    // White and self-lit: the sky is drawn with lighting off, and should it
    // ever be lit it still shows its pictures unshaded.
    for (const SkyFace& face : sky) {
        x.Material({1, 1, 1}, {1, 1, 1}, face.fileName);
    }
    x.Close();

    x.Close();
    return x.Take();
}

}  // namespace assetgen
