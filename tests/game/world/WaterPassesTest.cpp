/*
 * Tests the water pre-passes against a recording device. RenderWaterPasses is handed a scene
 * callback, and Run's callback snapshots, at each call, the pass number, near and far distances,
 * bound render target, clip-plane state and projection. Each test first picks a pixel shader
 * version and glow flag through UseDevice, then compares the snapshots and the recorded device
 * calls with the settings made in SetUp. A second fixture checks IsWaterVisible against the
 * objects in g_AnimatedObjects.
 */
#include "game/world/WaterPasses.h"

#include "engine/gfx/GfxFixture.h"
#include "game/core/Settings.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"

#include <cmath>

namespace {

using namespace gfxtest;

class WaterPassesTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        dev->SetDisplayMode(DisplayMode{1024, 768, 60, Format::X8R8G8B8});
        g_matView = MatrixLookAtLH({0, 10, -20}, {0, 0, 0}, {0, 1, 0});
        g_NearPlane = 0.5f;
        g_FarPlane = 500.0f;
        SetProjection(4);
        settings.refractionOn = settings.reflectionOn = true;
        settings.refractionClipHeight = 2.0f;
        settings.reflectionClipHeight = 3.0f;
        settings.refractionNear = 1.0f;
        settings.refractionFar = 100.0f;
        settings.reflectionNear = 2.0f;
        settings.reflectionFar = 200.0f;
        settings.fovDivisor = 4;
        settings.fogColor = 0xFF336699;
        g_AnimatedObjects.clear();
        // Tests overwrite the global g_Glow, so it is saved here and restored in TearDown.
        savedGlow = g_Glow;
    }
    void TearDown() override {
        g_Glow = savedGlow;
        GfxTest::TearDown();
    }

    // Order matters: the old targets are released first, and new ones are created only after
    // g_DeviceCaps has been re-read for the new pixel shader version 1.psMinor.
    void UseDevice(uint32_t psMinor, bool glow) {
        ReleaseRenderTargets();
        dev->SetPixelShaderVersion(1, psMinor);
        dev->GetDeviceCaps(g_DeviceCaps);
        ASSERT_TRUE(CreateRenderTargets(0));
        g_Glow = glow;
    }

    // What the scene pass saw each time it ran.
    struct Seen {
        int32_t pass;
        float nearPlane, farPlane;
        bool intoRefraction, intoReflection;
        uint32_t clipEnable;
        std::array<float, 4> plane;
        SMatrix proj;
    };
    // Targets are matched by shared_ptr identity against g_pRefractSurface and g_pReflectSurface.
    // One Seen entry is added per callback, so the vector's size is the number of passes that ran.
    std::vector<Seen> Run() {
        std::vector<Seen> seen;
        RenderWaterPasses(settings, [&] {
            std::shared_ptr<Surface> rt;
            dev->GetRenderTarget(0, rt);
            const DeviceState& st = dev->State();
            seen.push_back({g_RenderPass, g_NearPlane, g_FarPlane, rt == g_pRefractSurface,
                            rt == g_pReflectSurface, st.Rs(RS::ClipPlaneEnable), st.clipPlanes[0],
                            g_matProj});
        });
        return seen;
    }

    SWaterPassSettings settings;
    bool savedGlow = false;
};

// The clip-space plane's value at a world point seen through view x projection.
float ClipSide(const std::array<float, 4>& plane, const SVec3& p, const SMatrix& viewProj) {
    // The plane is evaluated on homogeneous clip coordinates without dividing by w. Its sign tells
    // which side of the plane the point lies on, and zero means it lies on the plane.
    const SVec4 c = Transform(SVec4{p.x, p.y, p.z, 1.0f}, viewProj);
    return plane[0] * c.x + plane[1] * c.y + plane[2] * c.z + plane[3] * c.w;
}

TEST_F(WaterPassesTest, WithGlowBothPassesDrawIntoTheirTargetsWithTheirDistancesAndClipPlanes) {
    UseDevice(4, true);
    const SMatrix sceneProj = g_matProj;
    dev->ClearRecording();
    // SetUp cleared g_AnimatedObjects, so no water can be in view here.
    const std::vector<Seen> seen = Run(); // no water in view: the glow path draws both anyway
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pass, 1);
    EXPECT_TRUE(seen[0].intoRefraction);
    EXPECT_FLOAT_EQ(seen[0].nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(seen[0].farPlane, 100.0f);
    EXPECT_EQ(seen[1].pass, 2);
    EXPECT_TRUE(seen[1].intoReflection);
    EXPECT_FLOAT_EQ(seen[1].farPlane, 200.0f);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.clipEnable, 1u);
        EXPECT_NE(s.proj, sceneProj);
        // The plane keeps what lies below the water (refraction) or above it (reflection), at the
        // pass's height, in the clip space of that pass's projection.
        const bool refraction = s.pass == 1;
        // For refraction the plane sits at y = 2 and keeps y = 1, so a point like (4, 1, 6) must
        // come out positive and (-3, 3, 1) negative. For reflection it sits at y = 3, keeps y = 4
        // and rejects y = 2.
        const float h = refraction ? 2.0f : 3.0f, keep = refraction ? -1.0f : 1.0f;
        const SMatrix vp = g_matView * s.proj;
        EXPECT_NEAR(ClipSide(s.plane, {4, h, 6}, vp), 0.0f, 1e-3f);
        EXPECT_GT(ClipSide(s.plane, {4, h + keep, 6}, vp), 0.0f);
        EXPECT_LT(ClipSide(s.plane, {-3, h - keep, 1}, vp), 0.0f);
    }
    // Each target is cleared to the fog colour; afterwards the scene's own projection and no clip plane.
    size_t clears = 0;
    // Only calls made since ClearRecording are listed. The clear colour is stored in field b and
    // the clear flags in field a.
    for (const CallRecord& c : dev->Calls())
        if (c.call == Call::Clear) {
            ++clears;
            EXPECT_EQ(c.b, 0xFF336699u);
            EXPECT_EQ(c.a, clear::Target | clear::ZBuffer);
        }
    EXPECT_EQ(clears, 2u);
    // Once the passes finish, the scene's near and far distances from SetUp must be back in place.
    EXPECT_FLOAT_EQ(g_NearPlane, 0.5f);
    EXPECT_FLOAT_EQ(g_FarPlane, 500.0f);
    EXPECT_EQ(g_matProj, sceneProj);
    EXPECT_EQ(g_RenderPass, 0);
    EXPECT_EQ(dev->State().Rs(RS::ClipPlaneEnable), 0u);
    std::shared_ptr<Surface> back;
    dev->GetRenderTarget(0, back);
    EXPECT_NE(back, g_pRefractSurface);
    EXPECT_NE(back, g_pReflectSurface);
}

TEST_F(WaterPassesTest, WithoutTheGlowPathThePassesNeedWaterInViewAndSetNoClipPlaneBelowPixelShader14) {
    struct Case {
        const char* name;
        uint32_t psMinor;
        bool glow, needsWater, refractionOn;
        size_t passes;
        uint32_t clipEnable;
    };
    // Fields are name, psMinor, glow, needsWater, refractionOn, expected pass count and expected
    // ClipPlaneEnable. No water is ever in view, so a case needing water gets no passes. Pixel
    // shader 1.1 gets passes without a clip plane, and 1.4 gets passes with one.
    const Case cases[] = {
        {"1.4 without glow, no water in view", 4, false, true, true, 0, 0},
        {"1.1 with glow, no water in view", 1, true, true, true, 0, 0},
        {"1.1, water not needed", 1, true, false, true, 2, 0},
        {"1.4 without glow, water not needed", 4, false, false, true, 2, 1},
        {"refraction switched off", 4, true, true, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(c.psMinor, c.glow);
        // settings carries over from case to case, so each field a case relies on is set again
        // here.
        settings.refractionNeedsWater = settings.reflectionNeedsWater = c.needsWater;
        settings.refractionOn = c.refractionOn;
        const std::vector<Seen> seen = Run();
        ASSERT_EQ(seen.size(), c.passes);
        for (const Seen& s : seen)
            EXPECT_EQ(s.clipEnable, c.clipEnable);
        if (!c.refractionOn) {
            // With refraction off, only the reflection pass, number 2, is left.
            EXPECT_EQ(seen[0].pass, 2);
        }
    }
    // No pixel shaders: no targets and no passes.
    ReleaseRenderTargets();
    // The targets stay released: UseDevice is skipped here, so CreateRenderTargets is never called
    // for version 0.0.
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    g_Glow = true;
    EXPECT_TRUE(Run().empty());
}

} // namespace

namespace {

class WaterVisibleTest : public worldtest::WorldTest {};

TEST_F(WaterVisibleTest, OnlyWaterModelsInViewCount) {
    WriteBoxModel("voda_lake/pond", {-1, 0, -1}, {1, 1, 1});
    WriteBoxModel("stones/voda", {-1, 0, -1}, {1, 1, 1});
    LoadCatalogues();
    LookFrom({0, 2, -20}, {0, 2, 0});
    auto make = [](const wchar_t* name, float z) {
        return std::unique_ptr<CGameObj>(
            CreateGameObj(ObjName(name), 0, 0, z, 0, 0, 0, 1, L"town", kObjStatic));
    };
    // Object names use backslashes while the model files were written with slashes. Only the
    // object whose folder is named voda_lake is expected to count as water.
    auto pond = make(L"voda_lake\\pond", 0), stones = make(L"stones\\voda", 0);
    ASSERT_TRUE(pond && stones);
    g_AnimatedObjects = {stones.get()};
    EXPECT_FALSE(IsWaterVisible()); // a file named so is not a water folder
    g_AnimatedObjects.push_back(pond.get());
    EXPECT_TRUE(IsWaterVisible());
    // The eye is at z = -20 looking toward +z, so z = -60 puts the pond 40 units behind it. The
    // world matrix is rebuilt before the check so the move takes effect.
    pond->SetPosition(0, 0, -60); // behind the eye
    pond->UpdateWorldMatrix();
    EXPECT_FALSE(IsWaterVisible());
    g_AnimatedObjects.clear();
}

} // namespace
