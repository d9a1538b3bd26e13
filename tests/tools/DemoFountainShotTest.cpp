// The demo town's fountain: its emitter read from the scene's emitter file as vael-demo writes it, its
// parameter file and particle definition, and its drops drawn by the OpenGL device (offscreen Mesa).
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/Scene.h"
#include "game/world/SceneEffects.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::gfx;

// The same 160 x 120 size is what OpenDemoDevice gives both the window and the back buffer.
constexpr uint32_t kFountainShotW = 160, kFountainShotH = 120;

class DemoFountainShot : public DemoGlTest {
protected:
    // The emitter built from the scene record. TearDown destroys it, so it is released even when
    // an assertion ends the test early.
    CGameObj* fountain = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"fountain shot", kFountainShotW, kFountainShotH, true));
        g_RenderPass = 0;
        ASSERT_TRUE(LoadEffects());
        // The particle library must be loaded before the emitter reads its record, since the test
        // expects its definition to be the one FindParticleDef returns.
        LoadGameSpriteSheets();
        LoadParticleLibrary();
    }
    void TearDown() override {
        // The emitter goes before the particle library is freed, because it holds a pointer to one
        // of the library's definitions.
        DestroyGameObj(fountain);
        FreeParticleLibrary();
        ReleaseGameSpriteSheets();
        g_ManagedTextures.Clear();
        ReleaseDemoEffects();
        g_FrameTime = 0.0f;
        g_Camera = CCamera();
        CloseDemoDevice();
        g_Html = CHtml();
    }
};

TEST_F(DemoFountainShot, TheWellsFountainSpraysBlueDrops) {
    std::vector<uint8_t> bytes;
    // The file holds a version, an emitter count (exactly one here), the emitter's placement, its
    // size, and then the emitter's own record.
    ASSERT_TRUE(LoadDataFile(ScenePath(L"ludia05 town", L"00.Emitters.bin"), bytes));
    plat::BinaryReader ar(bytes);
    EXPECT_EQ(ar.I32(), kEmitterFileVersion);
    ASSERT_EQ(ar.I32(), 1);
    SMover placed;
    placed.Serialize(ar);
    const float size = ar.F32();
    // Created with no parameter file, at the record's position, with zero rotation; Serialize then
    // fills in the parameter name, parameters and definition.
    CParticleEmitter* e = CreateEmitter(L"", placed.position.x, placed.position.y, placed.position.z, 0, 0, 0,
                                        size, L"ludia05 town");
    fountain = e;
    ASSERT_NE(e, nullptr);
    e->Serialize(ar);
    // Nothing may follow the single emitter's record.
    EXPECT_TRUE(ar.AtEnd());
    EXPECT_EQ(e->paramFile, L"fountain");
    ASSERT_NE(e->def, nullptr);
    EXPECT_EQ(e->def, FindParticleDef(L"fountain"));
    ASSERT_TRUE(e->HasBuffers());
    // The parameter file holds what the scene record holds.
    CParticleEmitter* fromFile = CreateEmitter(L"fountain", 0, 0, 0, 0, 0, 0, 1.0f, L"");
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(EncodeEmitterParams(fromFile->params), EncodeEmitterParams(e->params));
    CGameObj* doomed = fromFile;
    DestroyGameObj(doomed);

    // Looking at the well from the side while two seconds of drops are in the air.
    const SVec3 well = e->transform.position;
    // From 4.5 units in front of the well and 0.6 above it, looking at a point 0.4 above it.
    g_Camera.eye = well + SVec3{0.0f, 0.6f, 4.5f};
    g_Camera.target = well + SVec3{0.0f, 0.4f, 0.0f};
    SetProjection(0.0f);
    g_Camera.Apply();
    device->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    g_FrameTime = 0.05f;
    // 40 updates of 0.05 seconds make two seconds of drops, and each update must return false.
    for (int i = 0; i < 40; ++i)
        ASSERT_FALSE(e->Update());
    EXPECT_GT(e->particles.size(), 20u);
    EXPECT_LE(e->particles.size(), size_t(e->capacity));

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear({}, clear::Target | clear::ZBuffer, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(e->Render(1), 0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    int blue = 0, reddish = 0;
    for (uint32_t c : px) {
        const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
        // Black background counts as neither; blue needs a visible blue channel clearly above red,
        // and any clearly red pixel fails the test.
        if (b > 40 && b > r + 20) ++blue;
        if (r > b + 20) ++reddish;
    }
    EXPECT_GT(blue, 30);
    EXPECT_EQ(reddish, 0);
    // Nothing reaches the picture's corners.
    for (size_t i : {size_t(0), size_t(kFountainShotW - 1), px.size() - 1})
        EXPECT_EQ(px[i] & 0xFFFFFFu, 0u);
}

} // namespace
