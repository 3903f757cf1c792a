// The heads-up display on the recording device: where each panel's pictures land,
// their sizes and colours, the turn arrow over the current thrower only, the force
// wedges, the low-health blink, the crosshair of the aim view, and the texts.
#include "game/view/hud.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/sprite_list.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_state.h"
#include "game/sim/throwers.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"
#include "game/view/weapon_bar.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;

// One screen sprite as the caller placed it.
struct Placed {
    // Compared by address with the pictures of SetUp; null stands for an untextured draw, as the
    // health bars are.
    gfx::Texture* texture;
    // The point the anchor sits on, in pixels from the screen's top-left corner, not the sprite's
    // own corner. A 32-pixel sprite at y 240 with anchor 0.5 covers rows 224 to 256.
    int x, y, width, height;
    // Fractions of the size, from 0 at the left or top edge to 1 at the right or bottom edge.
    float anchorX, anchorY;
    uint32_t colour;
};

class HudTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        gfx::Device* device = graphics_.GetDevice();
        SetSpriteDevice(device);
        SetSpriteScreen(640, 480);
        SetCameraDevice(device);
        SetCameraScreen(640, 480, 2000.0f);
        SetTextureDevice(device);
        const struct {
            const char* name;
            int width, height;
        } pictures[] = {{"barras.tga", 128, 32},
                        {"setas.tga", 64, 64},
                        {"mira", 32, 32},
                        {"cunha", 32, 32},
                        {"mac_01.tga", 40, 48}};
        for (const auto& p : pictures) {
            ASSERT_TRUE(citytest::LoadTexture(
                textures_, p.name,
                citytest::MakeTga(p.width, p.height, [](int, int) { return 0x808080u; })));
        }
        sprites_.CreateVertices();
        ASSERT_TRUE(sprites_.Allocate(10));
        ASSERT_TRUE(sprites_.SetTexture(1, nullptr, 1, 1, 0, 0));
        ASSERT_TRUE(sprites_.SetTexture(2, textures_.Get(0), 1, 2, 0, 0));
        ASSERT_TRUE(sprites_.SetTexture(3, textures_.Get(1), 2, 2, 0, 0));
        ASSERT_TRUE(sprites_.SetTexture(4, textures_.Get(2), 1, 1, 0, 0));
        ASSERT_TRUE(sprites_.SetTexture(5, textures_.Get(3), 1, 1, 0, 0));
        ASSERT_TRUE(sprites_.SetTexture(6, textures_.Get(4), 1, 1, 0, 0));

        throwers_.current = 0;
        for (int i = 0; i < 2; ++i) {
            throwers_.records[i].health = 100;
            throwers_.records[i].yaw = i == 0 ? 4.712389f : 1.5707964f;
        }
        game_.mode = kModeOrbit;
        game_.clock.SetFrameTime(0);
        view_.graphics = &graphics_;
        view_.camera = &camera_;
        view_.hudSprites = &sprites_;
        view_.textureFilter = 2;
    }

    std::vector<Placed> Draw() {
        device_->ClearLogs();
        EXPECT_TRUE(graphics_.BeginScene());
        AdvanceHud(state_.hud, game_);
        state_.rig.pose.mode = game_.mode;
        DrawHud(game_, state_, view_);
        EXPECT_TRUE(graphics_.EndScene());
        std::vector<Placed> placed;
        for (const gfx::record::DrawRecord& draw : device_->Draws()) {
            if (draw.fvf != kScreenVertexFormat || draw.VertexCount() != 4)
                continue;
            ScreenVertex v[4];
            for (int i = 0; i < 4; ++i) std::memcpy(&v[i], draw.Vertex(i), sizeof v[i]);
            const float w = v[2].x - v[0].x, h = v[1].y - v[0].y;
            placed.push_back(
                {draw.texture, static_cast<int>(draw.world(3, 0)),
                 static_cast<int>(static_cast<float>(screenHeight_) - draw.world(3, 1) - h),
                 static_cast<int>(w), static_cast<int>(h), w != 0 ? -v[0].x / w : 0,
                 h != 0 ? v[0].y / h : 0, v[0].color});
        }
        return placed;
    }

    // The font as the game sets it, every glyph 10 pixels wide.
    void UseFont() {
        ASSERT_TRUE(citytest::LoadTexture(
            textures_, "fonte03.tga", citytest::MakeTga(256, 256, [](int, int) { return ~0u; })));
        glyphs_ = textures_.Get(5);
        SetFontDevice(graphics_.GetDevice());
        SetFontScreen(640, 480);
        font_.CreateVertices();
        ASSERT_TRUE(font_.SetTexture(glyphs_));
        const std::filesystem::path widths =
            std::filesystem::temp_directory_path() / ("hud_widths_" + std::to_string(getpid()));
        std::ofstream(widths, std::ios::binary) << std::string(256, '\x0A');
        ASSERT_TRUE(font_.LoadSizes(widths.string().c_str(), "", 0, nullptr));
        std::filesystem::remove(widths);
        font_.SetCentering(true, false);
        view_.font = &font_;
    }

    // The texts of the last frame as a player reads them: each glyph drawn is
    // known by the cell of the font picture it shows, and glyphs one advance
    // apart on one line make a word.
    std::vector<std::string> Words() const {
        std::vector<std::string> words;
        float lastX = 0, lastY = -1;
        for (const gfx::record::DrawRecord& draw : device_->Draws()) {
            if (draw.texture != glyphs_)
                continue;
            ScreenVertex corner;
            std::memcpy(&corner, draw.Vertex(1), sizeof corner);  // the glyph's top-left
            const int code = static_cast<int>(corner.v * 16 + 0.5f) * 16 +
                             static_cast<int>(corner.u * 16 + 0.5f);
            const float x = draw.world(3, 0), y = draw.world(3, 1);
            if (words.empty() || y != lastY || x - lastX != 10)
                words.emplace_back();
            words.back() += static_cast<char>(code);
            lastX = x;
            lastY = y;
        }
        return words;
    }

    void TearDown() override {
        SetFontDevice(nullptr);
        CityTest::TearDown();
    }

    Graphics& graphics() { return graphics_; }
    BitmapFont font_;
    gfx::Texture* glyphs_ = nullptr;
    // The height the sprites flip their y by while the HUD draws.
    int screenHeight_ = 480;
    TextureList textures_;
    SpriteList sprites_;
    Camera camera_;
    GameState game_;
    GameView view_;
    ViewState state_;
    Throwers& throwers_ = game_.throwers;
};

TEST_F(HudTest, PanelsWedgesAndArrowLandWhereTheyBelong) {
    // A wedge of force 50 is 48 by 14 pixels and others shrink in proportion: 25 gives 24 by 7,
    // and 10 gives 9.6 by 2.8, cut to 9 by 2.
    throwers_.records[0].lastForce = 50;
    throwers_.records[1].lastForce = 25;
    game_.flow.throwForce = 10;
    gfx::Texture* panel = textures_.Get(0);
    gfx::Texture* arrow = textures_.Get(1);
    gfx::Texture* wedge = textures_.Get(3);
    gfx::Texture* portrait = textures_.Get(4);
    // Listed in drawing order, which is checked as well. An anchor of 1 makes x the right edge, so
    // thrower 1's bar covers 452 to 566 and its wedge 476 to 500.
    const std::vector<Placed> expected = {
        // Left panel: frame, health bar, turn arrow (pulse 0), portrait.
        {panel, 68, 420, 128, 16, 0, 0, 0xFFFFFFFF},
        {nullptr, 74, 426, 114, 11, 0, 0, 0xC4FF0000},
        {arrow, 42, 410, 32, 16, 0.5f, 1.0f, 0xFFFFFFFF},
        {portrait, 10, 410, 40, 48, 0, 0, 0xFFFFFFFF},
        // Right panel: no arrow, the bar grows to the left.
        {panel, 444, 420, 128, 16, 0, 0, 0xFFFFFFFF},
        {nullptr, 566, 426, 114, 11, 1.0f, 0, 0xC4FF0000},
        {portrait, 566, 410, 40, 48, 0, 0, 0xFFFFFFFF},
        // Wedges: thrower 0's last throw at full force, its charge, thrower 1's last.
        {wedge, 140, 459, 48, 14, 0, 1.0f, 0x600000C8},
        {wedge, 140, 459, 9, 2, 0, 1.0f, 0x80FF0000},
        {wedge, 500, 459, 24, 7, 1.0f, 1.0f, 0x600000C8},
    };
    const std::vector<Placed> placed = Draw();
    // Stops here on a mismatch, since the loop below would otherwise index past the shorter list.
    ASSERT_EQ(placed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].texture, expected[i].texture);
        EXPECT_EQ(placed[i].x, expected[i].x);
        EXPECT_EQ(placed[i].y, expected[i].y);
        EXPECT_EQ(placed[i].width, expected[i].width);
        EXPECT_EQ(placed[i].height, expected[i].height);
        EXPECT_FLOAT_EQ(placed[i].anchorX, expected[i].anchorX);
        EXPECT_FLOAT_EQ(placed[i].anchorY, expected[i].anchorY);
        EXPECT_EQ(placed[i].colour, expected[i].colour);
    }
    // The 3D frame goes on with lighting and the game's filter.
    uint32_t lighting = 0, filter = 0;
    graphics().GetRenderState(gfx::D3DRS_LIGHTING, &lighting);
    graphics().GetTextureStageState(0, gfx::D3DTSS_MAGFILTER, &filter);
    EXPECT_EQ(lighting, 1u);
    EXPECT_EQ(filter, 2u);
}

// In a window of another shape than 4:3 the panels keep to the window's bottom
// corners and the crosshair to its middle, at the scale the 640 x 480 screen is
// fitted with; the screen's own pieces still measure it.
TEST_F(HudTest, PanelsKeepToTheCornersOfAWideOrTallWindow) {
    const struct {
        int width, height;
        int right, bottom;  // how far the right panel and the bottom edge move
    } cases[] = {
        {1280, 720, 213, 0},   // 16:9: the whole back buffer is 853 x 480
        {1920, 1080, 213, 0},  // the same shape, a larger scale
        {2560, 1080, 498, 0},  // 21:9: 1138 x 480
        {640, 960, 0, 480},    // tall: 640 x 960
        {1024, 768, 0, 0},     // 4:3 at another size
    };
    gfx::Texture* panel = textures_.Get(0);
    gfx::Texture* mark = textures_.Get(2);
    game_.mode = kModeAim;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(graphics().ChangeMode(false, c.width, c.height));
        EXPECT_FALSE(graphics().BeginScene());  // the reset to the new size
        SetCameraBackBuffer(c.width, c.height);
        screenHeight_ = 480 + c.bottom;
        std::vector<std::pair<int, int>> panels, crosshairs;
        for (const Placed& p : Draw()) {
            if (p.texture == panel)
                panels.emplace_back(p.x, p.y);
            if (p.texture == mark)
                crosshairs.emplace_back(p.x, p.y);
        }
        const std::vector<std::pair<int, int>> expectedPanels = {{68, 420 + c.bottom},
                                                                 {444 + c.right, 420 + c.bottom}};
        EXPECT_EQ(panels, expectedPanels);
        const std::vector<std::pair<int, int>> expectedCrosshair = {
            {320 + c.right / 2, 240 + c.bottom / 2}};
        EXPECT_EQ(crosshairs, expectedCrosshair);
        // Over the whole back buffer.
        gfx::Viewport viewport;
        device_->GetViewport(&viewport);
        EXPECT_EQ(viewport.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(viewport.height, static_cast<uint32_t>(c.height));
    }
    SetCameraBackBuffer(0, 0);
    screenHeight_ = 480;
    // Back at the screen's own shape, the panels are where they always were.
    std::vector<int> panelsX;
    for (const Placed& p : Draw()) {
        if (p.texture == panel)
            panelsX.push_back(p.x);
    }
    EXPECT_EQ(panelsX, (std::vector<int>{68, 444}));
}

TEST_F(HudTest, StatisticsGrowPast720LinesSoTheyStayReadable) {
    const struct {
        int32_t backHeight, textHeight, fourthLineY;
    } cases[] = {
        {480, 14, 42},  // as they always were
        {720, 14, 42}, {1080, 21, 63}, {1440, 28, 84}, {2160, 42, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backHeight);
        EXPECT_EQ(StatsTextHeight(c.backHeight), c.textHeight);
        EXPECT_EQ(StatsLineY(0, c.textHeight), 1);
        EXPECT_EQ(StatsLineY(3, c.textHeight), c.fourthLineY);
    }
}

TEST_F(HudTest, LowHealthBlinksTowardsRedAndTheArrowBobs) {
    throwers_.records[1].health = 24;
    throwers_.current = 1;
    const struct {
        float frameTime;
        uint32_t panelColour;  // thrower 1's frame and portrait
        int arrowY;
    } frames[] = {
        {0.25f, 0xFFFF0000 | 0xDF << 8 | 0xDF, 410 - 11 / 4},  // blink 32; pulse trunc(16 sin pi/4)
        {0.25f, 0xFFFF0000 | 0xBF << 8 | 0xBF, 410 - 16 / 4},  // blink 64; pulse 16
        {0.25f, 0xFFFF0000 | 0xDF << 8 | 0xDF, 410 - 11 / 4},  // falling again
    };
    gfx::Texture* panel = textures_.Get(0);
    gfx::Texture* arrow = textures_.Get(1);
    for (const auto& f : frames) {
        game_.clock.SetFrameTime(f.frameTime);
        const std::vector<Placed> placed = Draw();
        int panels = 0;
        for (const Placed& p : placed) {
            if (p.texture == panel && p.x == 444) {
                EXPECT_EQ(p.colour, f.panelColour);
                ++panels;
            }
            if (p.texture == panel && p.x == 68) {
                EXPECT_EQ(p.colour, 0xFFFFFFFFu);
            }
            if (p.texture == arrow) {
                EXPECT_EQ(p.x, 598);
                EXPECT_EQ(p.y, f.arrowY);
            }
        }
        EXPECT_EQ(panels, 1);
    }
}

TEST_F(HudTest, CrosshairStartsLargeInTheAimViewAndSettlesAt32) {
    gfx::Texture* mark = textures_.Get(2);
    const struct {
        int32_t mode;
        float frameTime;
        int size;  // 0: not drawn
    } frames[] = {
        {kModeOrbit, 0.1f, 0}, {kModeAim, 0, 512},    {kModeAim, 0.1f, 360},  // 512 - 151.2
        {kModeAim, 0.25f, 32}, {kModeAim, 0.25f, 32},
    };
    state_.hud.crosshairSize = 512;
    state_.hud.crosshairShrinking = 1.0f;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.size);
        game_.mode = f.mode;
        game_.clock.SetFrameTime(f.frameTime);
        int drawn = 0;
        for (const Placed& p : Draw()) {
            if (p.texture != mark)
                continue;
            ++drawn;
            EXPECT_EQ(p.width, f.size);
            EXPECT_EQ(p.height, f.size);
            EXPECT_EQ(p.x, 320);
            EXPECT_EQ(p.y, 240);
            EXPECT_FLOAT_EQ(p.anchorX, 0.5f);
        }
        EXPECT_EQ(drawn, f.size == 0 ? 0 : 1);
    }
}

// The texts of the display as a player reads them: each glyph drawn is known by
// the cell of the font picture it shows, and glyphs one advance apart on one line
// make a word.
TEST_F(HudTest, NamesAnglesAndTheWindAreWrittenWithTheFont) {
    UseFont();
    std::strcpy(throwers_.records[0].name, "Left");
    std::strcpy(throwers_.records[1].name, "Ramonzinho");
    throwers_.records[0].yaw = 4.712389f + 0.5f;   // 28.6 degrees from its start
    throwers_.records[0].pitch = 0.3f;             // 17.2
    throwers_.records[1].yaw = 1.5707964f - 1.0f;  // 57.3 towards the other side
    throwers_.records[1].pitch = -0.2f;            // -11.5
    game_.clock.windStrength = 1.7f;
    Draw();
    const std::vector<std::string> expected = {"28",  "17",         "Left", "57",
                                               "-11", "Ramonzinho", "1.7"};
    EXPECT_EQ(Words(), expected);
}

// In a match the aids write the force beside the wedge and the aim over the
// panel, labelled, the bearing counted round clockwise; the setting turns
// them off and the panel reads as in free play.
TEST_F(HudTest, InAMatchTheAidsWriteTheForceAndTheLabelledAim) {
    UseFont();
    std::strcpy(throwers_.records[0].name, "Left");
    std::strcpy(throwers_.records[1].name, "Right");
    game_.match.phase = MatchPhase::Playing;
    throwers_.records[0].yaw = 4.712389f + 0.5f;   // 29 degrees right of straight ahead
    throwers_.records[0].pitch = 0.3f;             // 17
    throwers_.records[1].yaw = 1.5707964f - 1.0f;  // 57 to the left: 303
    throwers_.records[1].pitch = -0.2f;            // -11
    throwers_.records[1].lastForce = 25;           // half the strongest
    game_.flow.charging = 1;
    game_.flow.throwForce = 31;  // thrower 0 charges: 62 %
    game_.clock.windStrength = 1.7f;
    const struct {
        bool aids;
        std::vector<std::string> words;
    } cases[] = {
        {true,
         {"62%", "Bearing", "29\xB0", "Elevation", "17\xB0", "Left", "50%", "Bearing", "303\xB0",
          "Elevation", "-11\xB0", "Right", "1.7"}},
        {false, {"28", "17", "Left", "57", "-11", "Right", "1.7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aids);
        state_.aimingAids = c.aids;
        Draw();
        EXPECT_EQ(Words(), c.words);
    }
}

// Under any rule set but Classic the weapon bar writes the current player's
// weapon with its count and fuse over a slot per weapon: its key and what is
// left of it, the projectile's without end.
TEST_F(HudTest, TheWeaponBarShowsTheChoiceAndTheCountsOutsideTheClassicRuleSet) {
    UseFont();
    const auto drawBar = [&] {
        device_->ClearLogs();
        EXPECT_TRUE(graphics().BeginScene());
        DrawWeaponBar(game_, view_, d3dx::MatrixIdentity());
        EXPECT_TRUE(graphics().EndScene());
        return Words();
    };
    EXPECT_TRUE(drawBar().empty()) << "nothing under the Classic rule set";

    game_.arsenal = MakeArsenal(RuleSet::arsenal);
    ArsenalState& a = game_.arsenal;
    a.left[0][static_cast<int>(WeaponId::heavy)] = 0;
    a.left[1][static_cast<int>(WeaponId::grenade)] = 1;  // the other player's own
    ASSERT_TRUE(Choose(a, 0, WeaponId::grenade));
    a.fuse = 4;
    std::vector<std::string> expected = {"1", "\xB7", "2", "0", "3", "2", "4", "3", "5", "2", "6",
                                         "2", "7",    "1", "8", "3", "9", "2", "0", "2", "-", "1"};
    expected.insert(expected.end(), {"Grenade",
                                     "\xD7"
                                     "3",
                                     "Fuse", "4", "s", "([", "and", "])"});
    EXPECT_EQ(drawBar(), expected);

    throwers_.current = 1;
    EXPECT_EQ(drawBar()[3], "2") << "thrower 1 still has its heavy bombs";
}

}  // namespace
