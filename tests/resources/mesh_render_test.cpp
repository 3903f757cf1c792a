// The game's two models drawn by the OpenGL device offscreen, loaded from the
// packages the build made, the way the scenery draws them.
//
// The sky box is compared pixel by pixel with the sky the pictures were drawn
// from: every view direction has one colour, so a face put on the wrong side,
// turned or mirrored, a seam along an edge or a corner, or a gap letting the
// clear colour through all stand out against it. The wind sock is posed at
// several times and drawn with each skinning method; the three must agree.
// The pictures are written as PNG files for a person to look at.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"
#include "tests/support/offscreen.h"
#include "tests/support/png_writer.h"
#include "tests/support/shell_states.h"
#include "tools/assetgen/sky.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kHole = 0xFF00FF;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows from the top

    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

int Channel(uint32_t colour, int shift) {
    return int((colour >> shift) & 0xFF);
}

int Difference(uint32_t a, uint32_t b) {
    return std::max({std::abs(Channel(a, 16) - Channel(b, 16)),
                     std::abs(Channel(a, 8) - Channel(b, 8)),
                     std::abs(Channel(a, 0) - Channel(b, 0))});
}

class MeshRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::gl::Install();
        window_ = test_support::OpenWindow("mesh render", kWidth, kHeight, os::WS_SYSMENU);
        ASSERT_NE(window_, nullptr);
        int width = kWidth, height = kHeight;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        gfx::Device* device = graphics_.GetDevice();
        SetCameraDevice(device);
        SetCameraScreen(kWidth, kHeight, 2000.0f);
        SetLightDevice(device);
        SetTextureDevice(device);
        SetXMeshDevice(device);
        SetAnimatedXMeshDevice(device);

        test_support::ApplyShellStates(graphics_, lights_);
    }

    void TearDown() override {
        sky_.Release();
        sock_.Release();
        list_.Release();
        SetAnimatedXMeshDevice(nullptr);
        SetXMeshDevice(nullptr);
        SetTextureDevice(nullptr);
    }

    // The sky as the shell loads it: the six pictures, then the mesh fitted to
    // a radius of 100 around its centre.
    void LoadSky() {
        PackageFile package;
        ASSERT_TRUE(package.Open("skybox6.zpf", BUILT_RUN_DIR "/"));
        for (const assetgen::SkyFace& face : assetgen::SkyFaces()) {
            ASSERT_TRUE(list_.Load(face.fileName, "", 0, gfx::D3DFMT_A8R8G8B8, 3, 1, 2, &package))
                << face.fileName;
        }
        ASSERT_TRUE(sky_.Load("skybox.x", "", &list_, 2, &package, 0, nullptr, 0, 2, 0));
        ASSERT_TRUE(sky_.FitToSize(100.0f, 1));
        package.Close();
    }

    void LoadSock() {
        PackageFile package;
        ASSERT_TRUE(package.Open("dados.zpf", BUILT_RUN_DIR "/"));
        ASSERT_TRUE(sock_.Load("birutas.x", "", &list_, 2, &package, 0, nullptr, 0, 2, 0));
        package.Close();
        ASSERT_GT(sock_.radius, 0.0f);
        ASSERT_GT(sock_.period, 0u);
    }

    Image Read(int x, int y, int width, int height) {
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glReadPixels(x, kHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        Image image{width, height, std::vector<uint32_t>(size_t(width) * height)};
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const uint8_t* p = &rgba[(size_t(height - 1 - row) * width + column) * 4];
                image.pixels[size_t(row) * width + column] =
                    uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        }
        return image;
    }

    static void Save(const Image& image, const std::string& path) {
        ASSERT_TRUE(test_support::WritePng(path, image.width, image.height,
                                           [&](int x, int y) { return image.At(x, y); }));
        test_support::CopyToWork(path);
    }

    // The sky box as the scenery draws it, seen from the origin towards `at`.
    Image DrawSky(const gfx::Vector3& at, const gfx::Vector3& up, gfx::Matrix* viewProjection) {
        EXPECT_TRUE(graphics_.BeginScene());
        EXPECT_TRUE(graphics_.Clear(0xFF000000u | kHole));
        EXPECT_TRUE(camera_.LookAt(0, 0, 0, at.x, at.y, at.z, up.x, up.y, up.z));
        graphics_.EnableZBuffer(false);
        graphics_.SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
        graphics_.SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
        graphics_.SetWorldTranslation(0, 0, 0);
        graphics_.SetLighting(false);
        EXPECT_TRUE(sky_.Draw(1.0f));
        graphics_.SetLighting(true);
        graphics_.SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_WRAP);
        graphics_.SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
        graphics_.EnableZBuffer(true);
        Image image = Read(0, 0, kWidth, kHeight);
        EXPECT_TRUE(graphics_.EndScene());
        graphics_.Present();
        gfx::Matrix view, projection;
        graphics_.GetDevice()->GetTransform(gfx::D3DTS_VIEW, &view);
        graphics_.GetDevice()->GetTransform(gfx::D3DTS_PROJECTION, &projection);
        *viewProjection = d3dx::MatrixMultiply(view, projection);
        return image;
    }

    // The wind sock as the scenery draws it, turned by `turn` about y, into a
    // viewport of the given size at the top-left corner.
    Image DrawSock(float time, float turn, int width, int height) {
        EXPECT_TRUE(graphics_.BeginScene());
        EXPECT_TRUE(graphics_.Clear(0xFF000000u | kHole));
        EXPECT_TRUE(graphics_.SetViewport(0, 0, width, height));
        EXPECT_TRUE(camera_.LookAt(0, 1.5f, 2.5f, 0, 0, 0, 0, 1, 0));
        lights_.Enable(1, false);
        lights_.Enable(0, true);
        const float scale = 2.0f / sock_.radius;
        EXPECT_TRUE(graphics_.SetWorldTransform(0, -1, 0, 0, turn, 0, scale, scale, scale, 5));
        EXPECT_TRUE(sock_.SetTime(time));
        EXPECT_TRUE(sock_.Draw(graphics_.WorldMatrix(), 1.0f));
        Image image = Read(0, 0, width, height);
        EXPECT_TRUE(graphics_.SetViewport(0, 0, kWidth, kHeight));
        lights_.Enable(1, true);
        lights_.Enable(0, false);
        EXPECT_TRUE(graphics_.EndScene());
        graphics_.Present();
        return image;
    }

    os::Window* window_ = nullptr;
    Graphics graphics_;
    Camera camera_;
    LightSet lights_;
    TextureList list_;
    XMesh sky_;
    AnimatedXMesh sock_;
};

// Straight, diagonal and upward views: the diagonal looks into the corner
// where three faces meet, the upward one across the top face's four edges.
TEST_F(MeshRenderTest, SkyBoxShowsTheSkyOfEveryDirectionWithoutSeams) {
    LoadSky();
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        const char* name;
        gfx::Vector3 at;
        gfx::Vector3 up;
    } views[] = {
        {"front", {0, 0, 1}, {0, 1, 0}},       {"right", {1, 0, 0}, {0, 1, 0}},
        {"back_left", {-1, 0, -1}, {0, 1, 0}}, {"up", {0, 1, 0}, {0, 0, 1}},
        {"down", {0, -1, 0}, {0, 0, 1}},       {"corner", {1, 1, 1}, {0, 1, 0}},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        gfx::Matrix viewProjection;
        const Image image = DrawSky(view.at, view.up, &viewProjection);
        Save(image, std::string("sky_") + view.name + ".png");
        gfx::Matrix toWorld;
        ASSERT_TRUE(d3dx::MatrixInverse(viewProjection, &toWorld));

        int holes = 0;
        double total = 0;
        double edgeTotal = 0;
        int edgePixels = 0;
        int worst = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t drawn = image.At(x, y);
                holes += drawn == kHole;
                // The pixel's centre on the far plane, back in world axes: the
                // eye is the origin, so that point is the view direction.
                const gfx::Vector3 ndc{(x + 0.5f) / kWidth * 2 - 1, 1 - (y + 0.5f) / kHeight * 2,
                                       1.0f};
                const gfx::Vector3 far = d3dx::Vec3TransformCoord(ndc, toWorld);
                const float length = std::sqrt(far.x * far.x + far.y * far.y + far.z * far.z);
                const assetgen::Rgba sky =
                    assetgen::SkyColour({far.x / length, far.y / length, far.z / length});
                const auto byte = [](float v) {
                    return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
                };
                const uint32_t expected = byte(sky.r) << 16 | byte(sky.g) << 8 | byte(sky.b);
                const int difference = Difference(drawn, expected);
                total += difference;
                worst = std::max(worst, difference);
                // Within a degree of an edge of the cube: two coordinates of
                // the direction nearly equal in size, the largest ones.
                float a[3] = {std::abs(far.x), std::abs(far.y), std::abs(far.z)};
                std::sort(a, a + 3);
                if (a[2] - a[1] < 0.02f * a[2]) {
                    edgeTotal += difference;
                    ++edgePixels;
                }
            }
        }
        EXPECT_EQ(holes, 0) << "the clear colour shows through";
        const double mean = total / (kWidth * kHeight);
        // Filtering the pictures blurs the clouds' finest detail a little; a
        // face out of place differs by tens on average, a half-texel shift or
        // a clamped border shows as a band of larger errors along the edges.
        EXPECT_LT(mean, 3.0);
        EXPECT_LT(worst, 64);
        if (edgePixels > 0) {
            EXPECT_LT(edgeTotal / edgePixels, 2 * mean + 2) << edgePixels << " pixels at edges";
        }
    }
}

struct SockPicture {
    int covered = 0;      // pixels of the model
    double tailSide = 0;  // mean x of the sock's red pixels, from the pole
    int red = 0;
    int white = 0;
};

SockPicture Describe(const Image& image) {
    SockPicture out;
    double redX = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = image.At(x, y);
            if (c == kHole) {
                continue;
            }
            ++out.covered;
            const int r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
            if (r > 90 && r > 2 * g && r > 2 * b) {
                ++out.red;
                redX += x;
            } else if (g > 150 && std::abs(r - g) < 40 && std::abs(g - b) < 40) {
                ++out.white;
            }
        }
    }
    out.tailSide = out.red > 0 ? redX / out.red - image.width / 2.0 : 0;
    return out;
}

// Pixels where two pictures of the same pose differ by more than rounding.
int DifferingPixels(const Image& a, const Image& b) {
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        count += Difference(a.pixels[i], b.pixels[i]) > 24;
    }
    return count;
}

TEST_F(MeshRenderTest, WindSockLooksTheSameUnderEverySkinningMethod) {
    LoadSock();
    if (HasFatalFailure()) {
        return;
    }
    constexpr int kSize = 320;
    const float period = float(sock_.period);
    const float times[] = {0.0f, period * 0.13f, period * 0.4f, period * 0.77f};
    // Wind across the view, towards the viewer and away.
    const float turns[] = {kPi / 2, 0.3f, -2.6f};
    std::vector<Image> reference;
    for (int method : {1, 0, 2}) {
        SCOPED_TRACE("method " + std::to_string(method));
        sock_.SetSkinningMethod(method == 1, method == 2);
        size_t index = 0;
        for (float turn : turns) {
            for (float time : times) {
                SCOPED_TRACE("turn " + std::to_string(turn) + " time " + std::to_string(time));
                const Image image = DrawSock(time, turn, kSize, kSize * 3 / 4);
                if (method == 1) {
                    const SockPicture look = Describe(image);
                    EXPECT_GT(look.covered, kSize * kSize / 80) << "the model is hardly seen";
                    EXPECT_GT(look.red, 50);
                    EXPECT_GT(look.white, 50);
                    if (index < std::size(times)) {
                        Save(image, "sock_t" + std::to_string(index) + ".png");
                    }
                    reference.push_back(image);
                } else {
                    const int differing = DifferingPixels(image, reference[index]);
                    EXPECT_LE(differing, Describe(reference[index]).covered / 100);
                    if (differing > 0 && index == 1) {
                        Save(image, "sock_method" + std::to_string(method) + ".png");
                    }
                }
                ++index;
            }
        }
    }
    // The sock moves: a flap later it does not cover the same pixels.
    ASSERT_GE(reference.size(), 2u);
    EXPECT_GT(DifferingPixels(reference[0], reference[1]), 200);
}

// The scenery turns the model about y by (wind angle - camera yaw - pi/2). A
// wind blowing towards the camera's right (angle - yaw = pi) must show the
// sock's tail right of the pole, the opposite wind left of it.
TEST_F(MeshRenderTest, WindSockTrailsDownwind) {
    LoadSock();
    if (HasFatalFailure()) {
        return;
    }
    const struct {
        float windAngle;
        float yaw;
        bool tailRight;
    } cases[] = {
        {kPi, 0, true},
        {0, 0, false},
        {kPi / 2, -kPi / 2, true},
        {kPi / 2, kPi / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("wind " + std::to_string(c.windAngle) + " yaw " + std::to_string(c.yaw));
        const Image image = DrawSock(0, c.windAngle - (c.yaw + kPi / 2), 320, 240);
        const SockPicture look = Describe(image);
        ASSERT_GT(look.red, 50);
        if (c.tailRight) {
            EXPECT_GT(look.tailSide, 20.0);
        } else {
            EXPECT_LT(look.tailSide, -20.0);
        }
    }
    // And as the game shows it, in its small window at the bottom of the screen.
    Save(DrawSock(0, 0.4f, 90, 68), "sock_game_size.png");
}

}  // namespace
