// The water passes on the OpenGL device: each target holds its side of the water line, and a water
// surface drawn with the demo's water effect shows both pictures where they belong.
#include "game/world/WaterPasses.h"

#include "engine/core/Html.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Settings.h"
#include "platform/Text.h"
#include "platform/gl/GlTestSupport.h"
#include "platform/shader/ShaderAsm.h"
#include "support/DemoFiles.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace gltest;
namespace sh = plat::shader;

class WaterPassesGlTest : public GlDeviceTest {
protected:
    static constexpr int32_t kWaterEffect = 34;
    static constexpr uint32_t kFog = 0xFF404040, kRefracted = 0xFFFF0000, kReflected = 0xFF0000FF;

    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        g_Html.enabled = false;
        // The water effect's vertex shader takes its transform from the demo's fragment file.
        dir.Mkdir("bin");
        dir.Write("data/Effect_Shaders/01_transformacie/transform.vsh",
                  testsupport::ReadDemoSource("effects/01_transformacie/transform.vsh"));
        cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path() + "/bin");
        g_pDevice = dev;
        dev->GetDeviceCaps(g_DeviceCaps);
        g_ScreenWidth = W;
        g_ScreenHeight = H;
        g_ManagedResources.Reset();
        g_ManagedTextures.Clear();
        InitMeshGlobals();
        savedAssembler = g_pfnAssembleShader;
        g_pfnAssembleShader = sh::AssembleShader;
        savedEffect = g_Effects[kWaterEffect];
        std::wstring error;
        ASSERT_TRUE(g_Effects[kWaterEffect].Parse(
            kWaterEffect, L"water_ps.eff",
            plat::Utf8ToWide(testsupport::ReadDemoSource("effects/water_ps.eff")), error))
            << plat::WideToUtf8(error);
        ASSERT_TRUE(CreateRenderTargets(3));
        savedGlow = g_Glow;
        g_Glow = true;

        // The eye level with the water line, looking along +z at a wall of the scene 20 units away.
        g_matView = MatrixLookAtLH({0, 5, -20}, {0, 5, 0}, {0, 1, 0});
        g_NearPlane = 0.5f;
        g_FarPlane = 500.0f;
        SetProjection(4);
        settings.refractionOn = settings.reflectionOn = true;
        settings.refractionClipHeight = settings.reflectionClipHeight = 5.0f;
        settings.refractionNear = settings.reflectionNear = 1.0f;
        settings.fovDivisor = 4;
        settings.fogColor = kFog;

        sh::Program p;
        std::string messages;
        ASSERT_EQ(sh::Assemble("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c20", p, messages), S_OK)
            << messages;
        ASSERT_EQ(dev->CreateVertexShader(sh::Serialize(p), sceneShader), D3D_OK) << dev->LastError();
    }
    void TearDown() override {
        sceneShader.reset();
        ReleaseRenderTargets();
        g_Effects[kWaterEffect].ReleaseShaders();
        g_Effects[kWaterEffect] = savedEffect;
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pfnAssembleShader = savedAssembler;
        g_Glow = savedGlow;
        g_pDevice = nullptr;
        g_Html = CHtml();
        cwd.reset();
        GlDeviceTest::TearDown();
    }

    // c0..c3 := transposed world x view x projection (world identity), c4..c7 the same times the
    // clip-to-texture matrix, as mesh drawing sets them.
    void SetTransformConstants() {
        const SMatrix wvp = g_matView * g_matProj;
        const SMatrix c0 = MatrixTranspose(wvp), c4 = MatrixTranspose(wvp * g_ClipToTexture);
        dev->SetVertexShaderConstantF(0, c0.Data(), 4);
        dev->SetVertexShaderConstantF(4, c4.Data(), 4);
    }

    // A wall across the whole view at z = 0, from far below the water line to far above it.
    void DrawWall() {
        const float wall[4][3] = {{-30, 30, 0}, {30, 30, 0}, {-30, -20, 0}, {30, -20, 0}};
        dev->SetFVF(fvf::XYZ);
        dev->SetRenderState(RS::CullMode, cull::None);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, wall, sizeof wall[0]), D3D_OK)
            << dev->LastError();
    }

    // The scene pass: the wall in one colour for the refraction pass, another for the reflection.
    void ScenePass() {
        g_ManagedResources.SetVertexShader(-1);
        g_ManagedResources.SetPixelShader(-1);
        dev->SetVertexShader(sceneShader);
        dev->SetPixelShader(nullptr);
        for (uint32_t s = 0; s < 2; ++s)
            dev->SetTexture(s, nullptr);
        dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::ColorArg1, ta::Diffuse);
        dev->SetTextureStageState(1, TSS::ColorOp, top::Disable);
        float color[4] = {0, 0, 0, 1};
        Argb(g_RenderPass == 1 ? kRefracted : kReflected, color);
        dev->SetVertexShaderConstantF(20, color, 1);
        SetTransformConstants();
        DrawWall();
        dev->SetVertexShader(nullptr);
    }

    static void Argb(uint32_t c, float out[4]) {
        out[0] = float((c >> 16) & 0xFF) / 255.0f;
        out[1] = float((c >> 8) & 0xFF) / 255.0f;
        out[2] = float(c & 0xFF) / 255.0f;
        out[3] = float(c >> 24) / 255.0f;
    }

    // A target's pixels at a fraction of its width and height.
    Rgba TargetAt(const std::shared_ptr<Surface>& target, float u, float v) {
        const SurfaceDesc d = target->GetDesc();
        std::shared_ptr<Surface> mem;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.width, d.height, d.format, Pool::SystemMem, mem),
                  D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(*target, *mem), D3D_OK);
        LockedRect lr;
        EXPECT_EQ(mem->LockRect(lr, nullptr, 0), D3D_OK);
        const uint32_t x = uint32_t(u * float(d.width)), y = uint32_t(v * float(d.height));
        uint32_t px = 0;
        std::memcpy(&px, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
        mem->UnlockRect();
        return FromArgb(px);
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::shared_ptr<VertexShader> sceneShader;
    ShaderAssembler savedAssembler = nullptr;
    SEffect savedEffect;
    SWaterPassSettings settings;
    bool savedGlow = false;
};

TEST_F(WaterPassesGlTest, TargetsKeepTheirSideOfTheWaterLineAndTheWaterShowsBoth) {
    RenderWaterPasses(settings, [this] { ScenePass(); });

    // The refraction target keeps what lies below the water line (the lower half of the view), the
    // reflection target what lies above it; the rest is the fog colour each was cleared to.
    EXPECT_TRUE(Near(TargetAt(g_pRefractSurface, 0.5f, 0.25f), FromArgb(kFog), 1));
    EXPECT_TRUE(Near(TargetAt(g_pRefractSurface, 0.5f, 0.75f), FromArgb(kRefracted), 1));
    EXPECT_TRUE(Near(TargetAt(g_pReflectSurface, 0.5f, 0.25f), FromArgb(kReflected), 1));
    EXPECT_TRUE(Near(TargetAt(g_pReflectSurface, 0.5f, 0.75f), FromArgb(kFog), 1));

    // A water surface over the whole view, drawn with the water effect: each pixel mixes the two
    // pictures at its own place on the screen.
    ClearTo(0xFF000000);
    CMaterial water;
    water.SetColor(kWaterEffect, fvf::XYZ, nullptr, false, true);
    water.Apply();
    ASSERT_TRUE(g_Effects[kWaterEffect].useVertexShader);
    SetTransformConstants();
    DrawWall();
    const auto px = Read();
    const Rgba top = At(px, W / 4, H / 4), bottom = At(px, 3 * W / 4, 3 * H / 4);
    EXPECT_TRUE(Near(top, {0x20, 0x20, 0x9F}, 2)) << top.r << "," << top.g << "," << top.b;
    EXPECT_TRUE(Near(bottom, {0x9F, 0x20, 0x20}, 2)) << bottom.r << "," << bottom.g << "," << bottom.b;
}

} // namespace
