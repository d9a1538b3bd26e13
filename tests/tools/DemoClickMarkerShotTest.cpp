// The demo's click marker (effect template 205, which the game starts where a click on the ground sends
// the hero): read from the demo's effect library and drawn by the OpenGL device (offscreen Mesa) as a
// magenta flash that fades out within its second.
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/world/Camera.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::gfx;

constexpr uint32_t kMarkerShotW = 160, kMarkerShotH = 120;

class DemoClickMarkerShot : public DemoGlTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"click marker shot", kMarkerShotW, kMarkerShotH, true));
        g_RenderPass = 0;
        // Models and pictures an earlier test asked for without this device would stay cached as missing.
        g_ManagedMeshes.Clear();
        g_ManagedTextures.Clear();
        ASSERT_TRUE(LoadEffects());
        g_ManagedMeshes.LoadAll();
        ASSERT_TRUE(LoadEffectTemplates(g_strDataDir + L"all_rohozky2.rohozky2"));
        g_EffectInstances.Clear();
    }
    void TearDown() override {
        g_EffectInstances.Clear();
        for (CRohozka& t : g_EffectTemplates)
            t.Reset();
        g_ManagedMeshes.Clear();
        g_ManagedTextures.Clear();
        ReleaseDemoEffects();
        g_FrameTime = 0.0f;
        g_Camera = CCamera();
        CloseDemoDevice();
        g_Html = CHtml();
    }
    // Magenta pixels of one frame drawn after the list advanced by `seconds`.
    int MarkerPixels(float seconds) {
        g_FrameTime = seconds;
        g_EffectInstances.UpdateAll();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear({}, clear::Target | clear::ZBuffer, 0xFF204020u, 1.0f, 0);
        g_EffectInstances.DrawAll();
        EXPECT_EQ(device->EndScene(), D3D_OK);
        int n = 0;
        for (uint32_t c : ReadBackBuffer()) {
            const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            if (r > 120 && b > 120 && 2 * g < r && 2 * g < b) ++n;
        }
        return n;
    }
};

TEST_F(DemoClickMarkerShot, AMagentaFlashOnTheGroundThatFades) {
    // Looking down at the clicked point from the hero's eye height, a few steps away.
    g_Camera.eye = {0.0f, 1.6f, 4.0f};
    g_Camera.target = {0.0f, 0.0f, 0.0f};
    SetProjection(0.0f);
    g_Camera.Apply();
    device->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    g_EffectInstances.Add(205, MatrixTranslation(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(g_EffectInstances.Count(), 1);
    EXPECT_GT(MarkerPixels(0.02f), 20);
    EXPECT_GT(MarkerPixels(0.2f), 10);
    // Its second is over: the list lets it go and nothing is drawn.
    MarkerPixels(1.0f);
    EXPECT_EQ(g_EffectInstances.Count(), 0);
    EXPECT_EQ(MarkerPixels(0.02f), 0);
}

} // namespace
