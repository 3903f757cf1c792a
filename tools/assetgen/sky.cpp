#include "tools/assetgen/sky.h"

#include <cmath>

#include "tools/assetgen/noise.h"

namespace assetgen {

namespace {

Vec3 Normalise(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Opposite of the direction the key light shines along.
const Vec3 kSun = Normalise({-0.3f, 0.45f, 0.4f});

const GradientNoise kCloudNoise(0x5C1D0u);
const GradientNoise kWispNoise(0x77A11u);

// Thickness of the cloud layer where a view ray meets it; the layer is flat
// and above the viewer, so the field depends on the direction alone.
float CloudField(float u, float v) {
    // A slow large-scale field decides where the cloud banks are...
    const float bank = kCloudNoise.Fbm3(u * 0.55f, v * 0.55f, 0.31f, 3);
    // ...and a finer one gives them their billows.
    const float detail = kCloudNoise.Fbm3(u * 1.7f, v * 1.7f, 4.77f, 6, 0.52f);
    const float wisp = kWispNoise.Fbm3(u * 4.0f, v * 1.2f, 1.3f, 3);
    return bank * 0.9f + detail * 0.55f + wisp * 0.12f + 0.13f;
}

float Coverage(float field) {
    return Smoothstep(0.02f, 0.42f, field);
}

}  // namespace

const std::array<SkyFace, 6>& SkyFaces() {
    static const std::array<SkyFace, 6> kFaces = {{
        {"back.bmp", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {"front.bmp", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"left.bmp", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"right.bmp", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"top.bmp", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"bottom.bmp", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    }};
    return kFaces;
}

Vec3 SkyDirection(const SkyFace& face, int column, int row, int size) {
    const float span = static_cast<float>(size > 1 ? size - 1 : 1);
    const float s = 2.0f * column / span - 1.0f;
    const float t = 1.0f - 2.0f * row / span;
    return Normalise({face.forward.x + s * face.right.x + t * face.up.x,
                      face.forward.y + s * face.right.y + t * face.up.y,
                      face.forward.z + s * face.right.z + t * face.up.z});
}

Rgba SkyColour(const Vec3& d) {
    const Rgba zenith = Bytes(34, 86, 172);
    const Rgba upper = Bytes(84, 142, 214);
    const Rgba horizon = Bytes(206, 224, 238);
    const Rgba seaHaze = Bytes(150, 176, 196);
    const Rgba sea = Bytes(44, 78, 108);
    const Rgba deep = Bytes(24, 46, 70);

    const float h = d.y;
    Rgba colour;
    if (h >= 0.0f) {
        // Steep near the horizon, where the haze thins quickly into blue.
        const float t = std::pow(h, 0.45f);
        colour = Ramp({{0.0f, horizon}, {0.42f, upper}, {1.0f, zenith}}, t);
    } else {
        colour = Ramp({{0.0f, horizon}, {0.04f, seaHaze}, {0.3f, sea}, {1.0f, deep}}, -h);
    }

    const float sunCos = Dot(d, kSun);
    const float towardsSun = std::max(sunCos, 0.0f);
    if (h > 0.0f) {
        const float layer = 0.55f / (h + 0.06f);
        const float u = d.x * layer;
        const float v = d.z * layer;
        const float field = CloudField(u, v);
        // Clouds thin out towards the horizon, where the layer is far and
        // would only shimmer, and blend into the haze there.
        const float density = Coverage(field) * Smoothstep(0.01f, 0.12f, h);
        if (density > 0.0f) {
            // Light reaching the cloud from the sun's side: where the layer is
            // thicker a little way towards the sun, this point lies in its
            // shade; thick cores are greyer than thin edges.
            const float sunLayer = 0.1f;
            const float ahead = CloudField(u + kSun.x * sunLayer, v + kSun.z * sunLayer);
            const float shade =
                Clamp01((ahead - field) * 2.2f + Smoothstep(0.25f, 0.9f, field) * 0.55f);
            Rgba lit = Mix(Bytes(255, 253, 248), Bytes(138, 150, 176), shade);
            // Silver edges on thin cloud near the sun.
            const float rim = std::pow(towardsSun, 6.0f) * (1.0f - density) * 0.6f;
            lit = Mix(lit, Bytes(255, 250, 235), Clamp01(rim));
            colour = Mix(colour, lit, density * 0.95f);
        }
    }

    // Glow around the sun, then the disc itself.
    const float glow = std::pow(towardsSun, 24.0f) * 0.35f + std::pow(towardsSun, 300.0f) * 0.6f;
    colour = Mix(colour, Bytes(255, 246, 220), Clamp01(glow));
    const float disc = Smoothstep(0.99935f, 0.99965f, sunCos);
    colour = Mix(colour, Bytes(255, 255, 246), disc);
    colour.a = 1.0f;
    return colour;
}

Canvas RenderSkyFace(const SkyFace& face, int size) {
    Canvas canvas(size, size);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            canvas.At(column, row) = SkyColour(SkyDirection(face, column, row, size));
        }
    }
    return canvas;
}

}  // namespace assetgen
