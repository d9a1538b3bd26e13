// The glow composite drawn on the OpenGL device with the demo's effect files for it.
#include "engine/core/Html.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/GlowComposite.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"
#include "platform/gl/GlTestSupport.h"
#include "platform/shader/ShaderAsm.h"
#include "support/DemoFiles.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace gltest;

class GlowCompositeGlTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        // SetUp stops here if the base fixture could not provide a GL device, before any engine
        // globals are changed.
        if (HasFatalFailure()) return;
        g_Html.enabled = false;
        g_pDevice = dev;
        dev->GetDeviceCaps(g_DeviceCaps);
        g_ScreenWidth = W;
        g_ScreenHeight = H;
        g_ManagedResources.Reset();
        g_ManagedTextures.Clear();
        savedAssembler = g_pfnAssembleShader;
        // The real shader assembler is installed so the parsed effect files compile their shaders.
        // The previous hook is restored in TearDown.
        g_pfnAssembleShader = plat::shader::AssembleShader;
        saved49 = g_Effects[kEffectGlowComposite];
        saved50 = g_Effects[kEffectGlowBloom];
        std::wstring error;
        ASSERT_TRUE(g_Effects[kEffectGlowComposite].Parse(
            kEffectGlowComposite, L"post_ps.eff",
            plat::Utf8ToWide(testsupport::ReadDemoSource("effects/post_ps.eff")), error))
            << plat::WideToUtf8(error);
        ASSERT_TRUE(g_Effects[kEffectGlowBloom].Parse(
            kEffectGlowBloom, L"bloom_ps.eff",
            plat::Utf8ToWide(testsupport::ReadDemoSource("effects/bloom_ps.eff")), error))
            << plat::WideToUtf8(error);
        // The scene, glow-source and glow targets must exist before RenderFrameScene can take its
        // glow path.
        ASSERT_TRUE(CreateRenderTargets(3));
    }
    void TearDown() override {
        // The composite and render targets are released while the device is still installed. The
        // effects' shaders are freed before the saved effect entries overwrite them.
        ReleaseGlowComposite();
        ReleaseRenderTargets();
        g_EngineTexture.reset();
        g_EngineTexture2.reset();
        g_Effects[kEffectGlowComposite].ReleaseShaders();
        g_Effects[kEffectGlowBloom].ReleaseShaders();
        g_Effects[kEffectGlowComposite] = saved49;
        g_Effects[kEffectGlowBloom] = saved50;
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pfnAssembleShader = savedAssembler;
        g_pDevice = nullptr;
        g_Html = CHtml();
        GlDeviceTest::TearDown();
    }

    // The scene: a white square in the middle of the fog-coloured target it is drawn into.
    void DrawScene() {
        std::shared_ptr<Surface> target;
        dev->GetRenderTarget(0, target);
        const SurfaceDesc d = target->GetDesc();
        // Shaders and textures are off, and stage 0 selects the diffuse colour, so the square is
        // pure white with no blending.
        g_ManagedResources.SetVertexShader(-1);
        g_ManagedResources.SetPixelShader(-1);
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
        dev->SetTextureStageState(0, TSS::ColorArg1, ta::Diffuse);
        dev->SetTextureStageState(1, TSS::ColorOp, top::Disable);
        dev->SetRenderState(RS::AlphaBlendEnable, 0);
        const float w = float(d.width), h = float(d.height);
        // The square covers the middle quarter of each axis, 0.375 to 0.625, and leaves the corner
        // at (4, 4) showing the fog clear.
        FillRect(w * 0.375f, h * 0.375f, w * 0.625f, h * 0.625f, 0xFFFFFFFF);
    }

    // The back buffer after one frame's scene render.
    std::vector<uint32_t> Frame(bool glow) {
        EXPECT_EQ(RenderFrameScene(
                      glow, [this] { DrawScene(); }, kFog),
                  0);
        // The scene is ended before Read, so the back buffer holds the finished frame.
        dev->EndScene();
        return Read();
    }

    static constexpr uint32_t kFog = 0xFFA0A0A0;
    ShaderAssembler savedAssembler = nullptr;
    SEffect saved49, saved50;
};

TEST_F(GlowCompositeGlTest, TheGlowFrameAddsTheBloomOfTheSceneToIt) {
    ASSERT_TRUE(CanRenderWithGlow(true));
    // The same scene is rendered without glow and then with glow, for comparison.
    const std::vector<uint32_t> plain = Frame(false), glowing = Frame(true);
    // Without glow: the fog colour around the white square.
    EXPECT_TRUE(Near(At(plain, 4, 4), FromArgb(kFog), 1));
    EXPECT_TRUE(Near(At(plain, W / 2, H / 2), {255, 255, 255}, 1));
    // With glow the scene comes back through its target, plus half its fourth power from the bloom
    // target: 0xA0 becomes 0xA0 + 255 x (0xA0 / 255)^4 / 2.
    const double f = 0xA0 / 255.0;
    // For 0xA0, f is about 0.627 and f^4 about 0.155. Half of 255 times that rounds to 20, so the
    // expected grey is 160 + 20 = 180.
    const int lit = 0xA0 + int(255.0 * f * f * f * f / 2.0 + 0.5);
    const Rgba around = At(glowing, 4, 4);
    EXPECT_TRUE(Near(around, {lit, lit, lit}, 3)) << around.r << "," << around.g << "," << around.b;
    // The white square stays at 255 with glow, since it cannot get brighter.
    EXPECT_TRUE(Near(At(glowing, W / 2, H / 2), {255, 255, 255}, 1));
    EXPECT_NE(plain, glowing);
}

} // namespace
