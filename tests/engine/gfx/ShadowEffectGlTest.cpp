// The demo's shader form of the shadow effect on the OpenGL device: a textured silhouette drawn with it
// into a shadow texture leaves black at half coverage, and that texture drawn with it onto the ground
// (with the ground pass's blending and alpha test) darkens the ground by half under the silhouette only.
#include "engine/core/Html.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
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

struct ShadowQuadVertex { // XYZ | TEX1, positions already in clip space
    float x, y, z, u, v;
};

class ShadowEffectGlTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        g_Html.enabled = false;
        // The vertex shader takes its transform from the demo's fragment file.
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
        savedAssembler = g_pfnAssembleShader;
        g_pfnAssembleShader = plat::shader::AssembleShader;
        savedEffect = g_Effects[kShadowEffect];
        std::wstring error;
        ASSERT_TRUE(g_Effects[kShadowEffect].Parse(
            kShadowEffect, L"shadow_ps.eff",
            plat::Utf8ToWide(testsupport::ReadDemoSource("effects/shadow_ps.eff")), error))
            << plat::WideToUtf8(error);
        ASSERT_TRUE(g_Effects[kShadowEffect].useVertexShader);
        ASSERT_TRUE(g_Effects[kShadowEffect].usePixelShader);
        ASSERT_TRUE(CreateRenderTargets(0)); // the shadow target of 128 x 64
        // c0..c3: the identity, so the quads' positions are their clip-space positions.
        const SMatrix identity = MatrixIdentity();
        dev->SetVertexShaderConstantF(0, identity.Data(), 4);
    }
    void TearDown() override {
        shadowTexture.reset();
        ReleaseRenderTargets();
        g_Effects[kShadowEffect].ReleaseShaders();
        g_Effects[kShadowEffect] = savedEffect;
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pfnAssembleShader = savedAssembler;
        g_pDevice = nullptr;
        g_Html = CHtml();
        cwd.reset();
        GlDeviceTest::TearDown();
    }

    // A quad from (l, t) to (r, b) in clip space with the whole texture on it.
    void DrawQuad(float l, float t, float r, float b) {
        const ShadowQuadVertex v[4] = {
            {l, t, 0.5f, 0, 0}, {r, t, 0.5f, 1, 0}, {l, b, 0.5f, 0, 1}, {r, b, 0.5f, 1, 1}};
        ASSERT_EQ(dev->SetFVF(fvf::XYZ | fvf::Tex(1)), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), D3D_OK)
            << dev->LastError();
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    ShaderAssembler savedAssembler = nullptr;
    SEffect savedEffect;
    std::shared_ptr<Texture> shadowTexture;
};

TEST_F(ShadowEffectGlTest, TheSilhouetteBecomesHalfAShadowOnTheGround) {
    constexpr uint32_t kFvf = fvf::XYZ | fvf::Tex(1);
    // The person: an opaque, brightly coloured body in the middle of the shadow texture.
    const std::shared_ptr<Texture> body = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFFE0A040));
    ASSERT_EQ(
        dev->CreateTexture(128, 64, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, shadowTexture),
        D3D_OK);
    std::shared_ptr<Surface> surface;
    ASSERT_EQ(shadowTexture->GetSurfaceLevel(0, surface), D3D_OK);
    ASSERT_EQ(BeginRenderTo(*g_pShadowRT, surface), D3D_OK);
    ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, 0, 1.0f, 0), D3D_OK);
    ApplyEffect(g_Effects[kShadowEffect], kFvf, {});
    dev->SetTexture(0, body);
    DrawQuad(-0.5f, 0.5f, 0.5f, -0.5f);
    ASSERT_EQ(EndRenderTo(*g_pShadowRT), D3D_OK);

    // The texture holds black with half coverage where the body is, nothing around it.
    const std::vector<uint32_t> texels = Read(surface);
    const Rgba inside = At(texels, 64, 32), outside = At(texels, 4, 4);
    EXPECT_TRUE(Near(inside, {0, 0, 0}, 1)) << inside.r << "," << inside.g << "," << inside.b;
    EXPECT_NEAR(inside.a, 128, 2);
    EXPECT_EQ(outside.a, 0);

    // The ground: mid grey, then the shadow texture over all of it with the ground pass's settings.
    ClearTo(0xFF808080);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ApplyEffect(g_Effects[kShadowEffect], kFvf, {});
    dev->SetTexture(0, shadowTexture);
    dev->SetRenderState(RS::AlphaBlendEnable, 1);
    dev->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
    dev->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    dev->SetRenderState(RS::AlphaTestEnable, 1);
    dev->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    dev->SetRenderState(RS::AlphaRef, 8);
    DrawQuad(-1, 1, 1, -1);
    dev->EndScene();
    const std::vector<uint32_t> ground = Read();
    const Rgba shaded = At(ground, W / 2, H / 2), lit = At(ground, 2, 2);
    EXPECT_TRUE(Near(shaded, {0x40, 0x40, 0x40}, 2)) << shaded.r << "," << shaded.g << "," << shaded.b;
    EXPECT_TRUE(Near(lit, {0x80, 0x80, 0x80}, 1)) << lit.r << "," << lit.g << "," << lit.b;
}

} // namespace
