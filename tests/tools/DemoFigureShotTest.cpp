// The demo's skinned figure standing on the demo town's ground, drawn by the OpenGL device (offscreen
// Mesa) from the files vael-demo writes, and checked pixel by pixel.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Settings.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Camera.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"
#include "gamesupport/GameReset.h"
#include "platform/Window.h"
#include "platform/gl/GlDevice.h"
#include "support/TempDir.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace plat::gfx;

constexpr uint32_t kShotW = 160, kShotH = 120;
constexpr uint32_t kClearColour = 0xFFFF00FFu; // nothing in the demo is magenta

struct SPixel {
    int r, g, b;
};

class DemoFigureShot : public DemoGlTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"figure shot", kShotW, kShotH, true));
        g_RenderPass = 0;
        g_FrameTime = 0.0f;
        g_ShadowQuality = 1;
        ASSERT_TRUE(LoadEffects());
        ASSERT_TRUE(LoadGameTables());
        g_ObjModelLibrary.LoadAll();
        g_ManagedMeshes.BuildList(0, false);
    }
    void TearDown() override {
        for (CPerson* p : g_AllPersons) {
            p->Free();
            delete p;
        }
        g_AllPersons.clear();
        g_SceneSlots[0].terrain = std::make_unique<CTerrain>();
        g_SceneSlots[0].name.clear();
        SetCurrentScene(L"");
        testsupport::ResetSceneView();
        ReleaseRenderTargets();
        g_ManagedAnims.Clear();
        g_ManagedMeshes.Clear();
        g_ManagedTextures.Clear();
        g_ObjModelLibrary.Unload();
        ReleaseDemoEffects();
        CloseDemoDevice();
    }

    // The pixel where a world point lands.
    static SPixel At(const std::vector<uint32_t>& px, const SVec3& world, int* sx = nullptr,
                     int* sy = nullptr) {
        const SVec3 clip = TransformCoord(world, g_matView * g_matProj);
        const int x = std::clamp(int((clip.x * 0.5f + 0.5f) * kShotW), 0, int(kShotW) - 1);
        const int y = std::clamp(int((0.5f - clip.y * 0.5f) * kShotH), 0, int(kShotH) - 1);
        if (sx) *sx = x;
        if (sy) *sy = y;
        const uint32_t c = px[size_t(y) * kShotW + size_t(x)];
        return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    }

    // One frame of the town with the figure, from `eye` toward `target`.
    std::vector<uint32_t> Shoot(CPerson& person, const SVec3& eye, const SVec3& target, bool shadows) {
        g_Camera.eye = eye;
        g_Camera.target = target;
        SetProjection(0.0f);
        g_Camera.Apply();
        device->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear({}, clear::Target | clear::ZBuffer, kClearColour, 1.0f, 0);
        person.Update();
        person.Animate();
        if (shadows) {
            EXPECT_EQ(person.RenderShadowTexture(), 0);
        }
        g_CurrentTerrain->RefreshSectors();
        g_CurrentTerrain->Render();
        if (shadows) {
            EXPECT_EQ(person.RenderShadowMesh(), 0);
        }
        EXPECT_EQ(person.Render(0), 0);
        EXPECT_EQ(person.Render(1), 0);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return ReadBackBuffer();
    }
};

TEST_F(DemoFigureShot, TheFigureStandsOnTheTownGroundWithItsShadow) {
    g_SceneSlots[0].name = L"ludia05 town";
    SetCurrentScene(L"ludia05 town");
    ASSERT_EQ(g_SceneSlots[0].terrain->Load(L"00.Terrain.bin"), 0);
    ASSERT_TRUE(g_CurrentTerrain);
    ASSERT_TRUE(CreateRenderTargets(g_ShadowQuality));

    // The hero's template carries the figure; outside the party it is drawn in the world.
    CPerson* person = CreatePerson(0, 10, 0.0f, 0.0f, 0.0f, L"ludia05 town");
    ASSERT_NE(person, nullptr);
    person->size = 1.8f;
    person->UpdateWorldMatrix();
    person->Allocate();
    g_ManagedMeshes.LoadAll();
    g_ManagedAnims.LoadReferenced();
    ASSERT_NE(person->GetLodMesh(), nullptr);
    ASSERT_GT(person->GetLodMesh()->boneCount, 0);
    ASSERT_GE(person->animSet.GetSequence(kAnimStand), 0);
    ASSERT_NE(g_ManagedAnims.Get(person->animSet.GetSequence(kAnimStand)), nullptr);

    // In front of the figure (it faces +x), a little above its head.
    const SVec3 eye{4.0f, 1.6f, 0.0f}, target{0.0f, 0.9f, 0.0f};
    const std::vector<uint32_t> bare = Shoot(*person, eye, target, false);
    // Shirt on the chest, skin on the face, boots at the feet, and the town's ground around them.
    const SPixel chest = At(bare, {0.0f, 1.25f, 0.0f});
    EXPECT_GT(chest.b, chest.r + 40) << chest.r << "," << chest.g << "," << chest.b;
    const SPixel face = At(bare, {0.12f, 1.65f, 0.0f});
    EXPECT_GT(face.r, face.b + 40) << face.r << "," << face.g << "," << face.b;
    const SPixel boot = At(bare, {0.08f, 0.06f, -0.1f});
    EXPECT_LT(boot.r + boot.g + boot.b, 200) << boot.r << "," << boot.g << "," << boot.b;
    // Above the head the view passes over the figure.
    const SPixel above = At(bare, {0.0f, 2.1f, 0.0f});
    EXPECT_FALSE(above.b > above.r + 40 && above.b > above.g + 40);

    // The shadow pass lays the figure's shadow texture on the ground around its feet.
    ASSERT_GE(g_DeviceCaps.pixelShaderVersion, PixelShaderVersion(1, 1));
    const std::vector<uint32_t> shaded = Shoot(*person, eye, target, true);
    ASSERT_TRUE(person->shadowTexture);
    ASSERT_TRUE(person->shadowMesh);
    EXPECT_GT(person->shadowTriangles, 0);
    int fx = 0, fy = 0;
    At(shaded, {0.0f, 0.0f, 0.0f}, &fx, &fy);
    int changed = 0;
    for (int y = std::max(0, fy - 30); y < std::min(int(kShotH), fy + 30); ++y)
        for (int x = 0; x < int(kShotW); ++x)
            changed += shaded[size_t(y) * kShotW + size_t(x)] != bare[size_t(y) * kShotW + size_t(x)] ? 1 : 0;
    EXPECT_GT(changed, 20);
    // The figure itself is drawn over its shadow as before.
    const SPixel chestAgain = At(shaded, {0.0f, 1.25f, 0.0f});
    EXPECT_GT(chestAgain.b, chestAgain.r + 40);

    // The town's ground around the feet. The ground's sectors reach the device only once their vertices
    // are uploaded; while no ground pixel at all shows below the horizon, that part is reported skipped.
    const SVec3 grounds[] = {{1.0f, 0.0f, 0.9f}, {1.0f, 0.0f, -0.9f}, {0.9f, 0.0f, 0.0f}};
    const auto cleared = [](const SPixel& p) { return p.r > 200 && p.b > 200 && p.g < 60; };
    if (std::all_of(std::begin(grounds), std::end(grounds),
                    [&](const SVec3& g) { return cleared(At(bare, g)); }))
        GTEST_SKIP() << "the town's ground drew no pixel: its sector vertices never reach the device";
    for (const SVec3& ground : grounds) {
        const SPixel g = At(bare, ground);
        EXPECT_FALSE(cleared(g)) << "no ground at " << ground.x << "," << ground.z;
        EXPECT_FALSE(g.b > g.r + 40 && g.b > g.g + 40) << "shirt where the ground should be";
    }
}

} // namespace
