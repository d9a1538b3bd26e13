// An effect played through the effect list and the sprite particles, drawn on the OpenGL device.
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/effects/AnimSprite.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "platform/gl/GlTestSupport.h"

namespace {

using namespace gltest;

// Points the engine's global device at the OpenGL test device and sets the screen size. It gives
// the effects sheet one white 4x4 frame, builds an owner mesh and creates the sprite buffers the
// test draws with.
class EffectGlTest : public GlDeviceTest {
protected:
    CMesh owner;

    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        g_Html.enabled = false;
        g_pDevice = dev;
        dev->GetDeviceCaps(g_DeviceCaps);
        g_ScreenWidth = W;
        g_ScreenHeight = H;
        g_ManagedResources.Reset();
        g_ManagedTextures.Clear();
        // Clip space is world space: x and y -1..1 across the screen, z 0..1.
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
        g_RenderPass = 0;
        SSpriteSheet& sheet = g_SpriteSheets[kSheetEffects];
        sheet.width = sheet.height = 4;
        sheet.frames = {SSpriteFrame{4, 4, 0, 0, 0, 0}};
        sheet.frameCount = 1;
        sheet.texture = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
        SMeshSource s;
        // All three owner vertices sit at one point, so every quad placed on them covers the same
        // spot at x 0.5, clip z 0.5.
        s.positions = {{0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
        s.indices = {0, 1, 2};
        owner.path = L"owner.mesh";
        ASSERT_EQ(owner.Build(s), 0);
        ASSERT_EQ(g_AnimSprite.CreateBuffers(), S_OK);
    }
    void TearDown() override {
        // The effect owner is cleared first, and the device pointer is nulled only after the
        // instances, sprite buffers and textures that used it are gone.
        SetEffectOwner(nullptr);
        g_EffectInstances.Clear();
        g_AnimSprite.ReleaseBuffers();
        g_EffectTemplates[9].Reset();
        g_SpriteSheets[kSheetEffects] = SSpriteSheet();
        owner.Destroy();
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pDevice = nullptr;
        g_Html = CHtml();
        GlDeviceTest::TearDown();
    }
};

TEST_F(EffectGlTest, AQuadsEffectLightsItsSpotOnTheScreen) {
    CRohozka* child = g_EffectTemplates[9].AddChild();
    child->meshSource = MeshSourceOwner;
    child->AddTrack(TrackMove)->end = 1.0f;
    // values[1] 0.25 is the quad's half size, so each quad spans x 0.25..0.75 and y -0.25..0.25
    // around the owner point.
    child->AddTrack(TrackQuads)->values[1] = 0.25f; // half size
    SetEffectOwner(&owner);
    g_EffectInstances.Add(9, MatrixIdentity());
    g_FrameTime = 0.1f;
    g_EffectInstances.UpdateAll();
    // The quads are already in the sprite batch, so the owner is no longer needed.
    SetEffectOwner(nullptr);
    g_AnimSprite.Update();
    // 12 vertices: one four-vertex quad for each of the three owner vertices.
    ASSERT_EQ(g_AnimSprite.countB, 12);

    ClearTo(0xFF000000);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    g_AnimSprite.Draw();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = Read();
    // x 0.25..0.75 and y -0.25..0.25 in clip space: right of the middle, at mid height.
    EXPECT_TRUE(Near(At(px, W * 5 / 8, H / 2), {255, 255, 255}, 2));
    // W/4 is clip x -0.5 and row 2 is near the top edge, both outside the quad, so they stay
    // black.
    EXPECT_TRUE(Near(At(px, W / 4, H / 2), {0, 0, 0}, 2));
    EXPECT_TRUE(Near(At(px, W * 5 / 8, 2), {0, 0, 0}, 2));
}

} // namespace
