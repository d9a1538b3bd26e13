// The demo town drawn by the OpenGL device: its terrain with the scene settings, the weather and the
// clock of a new game, read back as pixels.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "game/world/Terrain.h"
#include "game/world/Weather.h"
#include "gamesupport/GameReset.h"
#include "platform/Window.h"
#include "platform/gl/GlDevice.h"
#include "support/TempDir.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace plat::gfx;

struct SDemoRgb {
    int r = 0, g = 0, b = 0;
};

SDemoRgb DemoRgbOf(uint32_t c) {
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}

int DemoRgbDistance(SDemoRgb a, SDemoRgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class DemoTerrainGl : public DemoGlTest {
protected:
    static constexpr uint32_t kW = 160, kH = 120;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"terrain", kW, kH, true));
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_RenderPass = 0;
        ASSERT_TRUE(LoadEffects());
    }
    void TearDown() override {
        for (SSceneSlot& slot : g_SceneSlots) {
            slot.terrain = std::make_unique<CTerrain>();
            slot.name.clear();
        }
        SetCurrentScene(L"");
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
        // The camera and the town's settings (its sector counts and projection) as start-up has them.
        testsupport::ResetSceneView();
        g_Weather = CWeather();
        g_FogEnabled = 0;
        CloseDemoDevice();
        g_Html = CHtml();
    }

    // The pixel a world point lands on.
    static SDemoRgb PixelAt(const std::vector<uint32_t>& px, const SVec3& world) {
        const SViewport vp{0, 0, kW, kH, 0.0f, 1.0f};
        const SVec3 s = Project(world, vp, g_matProj, g_matView, MatrixIdentity());
        const int x = std::clamp(int(s.x), 0, int(kW) - 1), y = std::clamp(int(s.y), 0, int(kH) - 1);
        return DemoRgbOf(px[size_t(y) * kW + size_t(x)]);
    }
};

TEST_F(DemoTerrainGl, TownGroundShowsItsColourMapsAndFadesIntoTheFogFarAway) {
    g_SceneSlots[0].name = L"ludia05 town";
    SetCurrentScene(L"ludia05 town");
    ASSERT_EQ(LoadSceneSettings(), 1);
    ASSERT_TRUE(LoadWeather());
    ASSERT_EQ(g_CurrentTerrain->Load(L"00.Terrain.bin"), 0);
    EXPECT_EQ(g_FogEnabled & 1, 1);
    EXPECT_FLOAT_EQ(g_FarPlane, 1000.0f);

    g_GameTime.NewGame(); // 11:10, inside the day phase
    g_Camera = CCamera();
    g_Camera.eye = {0.0f, 6.0f, 62.0f};
    g_Camera.target = {0.0f, 0.0f, 20.0f};
    SetProjection(0.0f);
    g_Camera.Apply();
    g_Weather.UpdateColors();
    EXPECT_GT(g_FogEnd, g_FogStart);
    g_CurrentTerrain->RefreshSectors();

    const uint32_t kSky = 0xFFFF00FFu;
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear({}, clear::Target | clear::ZBuffer, kSky, 1.0f, 0), D3D_OK);
    device->SetRenderState(RS::ZEnable, 1);
    device->SetRenderState(RS::ZWriteEnable, 1);
    ApplyWeatherFog();
    g_CurrentTerrain->Render();
    device->SetRenderState(RS::FogEnable, 0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_GT(g_CurrentTerrain->drawnTriangles, 0);
    const std::vector<uint32_t> px = ReadBackBuffer();

    // The colour maps' grass (the same in all four, so no seam runs between quadrants) and the day's fog.
    const SDemoRgb ground[1] = {{73, 120, 50}};
    const SDemoRgb fog = DemoRgbOf(g_FogColor);
    const auto nearestGround = [&](SDemoRgb c) {
        int best = 255;
        for (const SDemoRgb& g : ground)
            best = std::min(best, DemoRgbDistance(c, g));
        return best;
    };
    // Near the eye the ground is unfogged: the grass.
    const SDemoRgb nearPx = PixelAt(px, {0.0f, 0.0f, 50.0f});
    EXPECT_LE(nearestGround(nearPx), 12) << nearPx.r << "," << nearPx.g << "," << nearPx.b;
    EXPECT_GT(DemoRgbDistance(nearPx, fog), 60);
    // Half way the ground is mixed with the fog; at the far edge it is the fog colour.
    const SDemoRgb midPx = PixelAt(px, {0.0f, 0.0f, -10.0f});
    // The far edge: the topmost ground pixel of the centre column, one row into the ground.
    uint32_t edge = 0;
    while (edge + 1 < kH && px[size_t(edge) * kW + kW / 2] == kSky)
        ++edge;
    ASSERT_GT(edge, 0u);
    ASSERT_LT(edge + 1, kH);
    const SDemoRgb farPx = DemoRgbOf(px[size_t(edge + 1) * kW + kW / 2]);
    EXPECT_LE(DemoRgbDistance(farPx, fog), 20) << farPx.r << "," << farPx.g << "," << farPx.b;
    EXPECT_LT(DemoRgbDistance(midPx, fog), DemoRgbDistance(nearPx, fog));
    EXPECT_GT(DemoRgbDistance(midPx, fog), DemoRgbDistance(farPx, fog));
    // Above the terrain's far edge nothing was drawn.
    const SDemoRgb top = DemoRgbOf(px[kW / 2]);
    EXPECT_LE(DemoRgbDistance(top, DemoRgbOf(kSky)), 2);
}

} // namespace
