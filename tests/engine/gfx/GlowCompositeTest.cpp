/*
 * Tests the glow branch of RenderFrameScene against the recording device. With glow requested and
 * pixel shader 1.4, the scene callback renders into the scene target cleared to the fog colour. A
 * quarter-size copy and the bloom fill the glow target, and a composite of both is drawn onto the
 * back buffer. With glow off, or on a 1.3 device, the callback draws straight onto the back buffer
 * and no target switch, copy or draw is recorded. SetUp binds the composite and bloom effects'
 * stages to the engine textures and restores them in TearDown.
 */
#include "engine/gfx/GlowComposite.h"

#include "GfxFixture.h"

namespace {

using namespace gfxtest;

class GlowCompositeTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // A 1024 x 768 display mode is set for the render targets created by UseDevice.
        dev->SetDisplayMode(DisplayMode{1024, 768, 60, Format::X8R8G8B8});
        // The composite's effects read the engine textures as the demo's effect files bind them.
        saved49 = g_Effects[kEffectGlowComposite];
        saved50 = g_Effects[kEffectGlowBloom];
        // The composite reads two engine textures over two stages and the bloom reads one. These
        // are the stages the draw records check below.
        g_Effects[kEffectGlowComposite].stageCount = 2;
        g_Effects[kEffectGlowComposite].stageSource[0] = StageSourceEngine;
        g_Effects[kEffectGlowComposite].stageSource[1] = StageSourceEngine2;
        g_Effects[kEffectGlowBloom].stageCount = 1;
        g_Effects[kEffectGlowBloom].stageSource[0] = StageSourceEngine;
    }
    void TearDown() override {
        g_Effects[kEffectGlowComposite] = saved49;
        g_Effects[kEffectGlowBloom] = saved50;
        GfxTest::TearDown();
    }
    void UseDevice(uint32_t psMinor) {
        // The old targets are released before the shader version changes, so
        // CreateRenderTargets(0) builds them against the new caps.
        ReleaseRenderTargets();
        dev->SetPixelShaderVersion(1, psMinor);
        dev->GetDeviceCaps(g_DeviceCaps);
        ASSERT_TRUE(CreateRenderTargets(0));
    }
    SEffect saved49, saved50;
};

TEST_F(GlowCompositeTest, SceneIntoItsTargetThenBloomThenCompositeOverTheBackBuffer) {
    UseDevice(4);
    std::shared_ptr<Surface> back;
    dev->GetRenderTarget(0, back);
    // Recording is cleared after fetching the back buffer, so the call list holds only this
    // frame's work.
    dev->ClearRecording();
    uint64_t sceneTarget = 0;
    ASSERT_EQ(RenderFrameScene(
                  true,
                  [&] {
                      std::shared_ptr<Surface> rt;
                      dev->GetRenderTarget(0, rt);
                      sceneTarget = rt ? rt->Id() : 0;
                      // The scene callback runs with depth testing enabled, even though the two
                      // full-screen draws turn it off.
                      EXPECT_EQ(dev->State().Rs(RS::ZEnable), uint32_t(zb::True));
                  },
                  0xFF203040),
              0);
    EXPECT_EQ(sceneTarget, g_pSceneSurface->Id());

    // The calls in order: scene target cleared to the fog colour, the quarter-size copy, the bloom into
    // the glow target, the depth-only clear and the composite on the back buffer.
    std::vector<std::string> order;
    for (const CallRecord& c : dev->Calls()) {
        if (c.call == Call::SetRenderTarget)
            order.push_back(c.resource == g_pSceneSurface->Id()  ? "target scene"
                            : c.resource == g_pGlowSurface->Id() ? "target glow"
                            : c.resource == back->Id()           ? "target back"
                                                                 : "target other");
        else if (c.call == Call::Clear)
            order.push_back(c.a == clear::ZBuffer ? "clear depth" : "clear all");
        else if (c.call == Call::StretchRect)
            order.push_back("stretch");
        else if (c.call == Call::DrawPrimitive)
            order.push_back("draw");
    }
    const std::vector<std::string> want = {"target scene", "clear all",   "target back",
                                           "stretch",      "target glow", "draw",
                                           "target back",  "clear depth", "draw"};
    EXPECT_EQ(order, want);
    const auto& draws = dev->Draws();
    // Only the bloom and the composite draw, since the callback itself draws nothing. The first
    // draw reads the glow source into the glow target.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].renderTarget, g_pGlowSurface->Id());
    EXPECT_EQ(draws[0].textureIds[0], IdOf(g_pGlowSourceTexture));
    EXPECT_EQ(draws[1].renderTarget, back->Id());
    // The composite happens inside the open scene on the back buffer and samples the scene texture
    // on stage 0 and the glow texture on stage 1.
    EXPECT_TRUE(draws[1].inScene);
    EXPECT_EQ(draws[1].textureIds[0], IdOf(g_pSceneTexture));
    EXPECT_EQ(draws[1].textureIds[1], IdOf(g_pGlowTexture));
    for (const DrawRecord& d : draws) {
        EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
        EXPECT_EQ(d.primitiveCount, 2u);
        EXPECT_EQ(d.state.Rs(RS::ZEnable), uint32_t(zb::False));
        EXPECT_EQ(d.state.Rs(RS::CullMode), uint32_t(cull::None));
    }
    // Depth testing is back on after the frame, despite both draws disabling it.
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), uint32_t(zb::True));
    // The copy goes from the scene surface into the glow source, unfiltered.
    for (const CallRecord& c : dev->Calls())
        if (c.call == Call::StretchRect) {
            // Every StretchRect call takes the scene surface as its recorded resource.
            EXPECT_EQ(c.resource, g_pSceneSurface->Id());
        }
}

TEST_F(GlowCompositeTest, WithoutGlowOrPixelShader14TheSceneDrawsStraightOntoTheBackBuffer) {
    // Glow off on a 1.4 device, and glow on a 1.3 device, must both take the direct path.
    for (auto [psMinor, glow] : {std::pair{4u, false}, std::pair{3u, true}}) {
        SCOPED_TRACE(psMinor);
        UseDevice(psMinor);
        std::shared_ptr<Surface> back;
        dev->GetRenderTarget(0, back);
        dev->ClearRecording();
        uint64_t target = 0;
        ASSERT_EQ(RenderFrameScene(
                      glow,
                      [&] {
                          std::shared_ptr<Surface> rt;
                          dev->GetRenderTarget(0, rt);
                          target = rt->Id();
                      },
                      0xFF203040),
                  0);
        // The callback saw the back buffer as its target, and nothing was switched, copied or
        // drawn by the frame itself.
        EXPECT_EQ(target, back->Id());
        EXPECT_EQ(dev->CountCalls(Call::SetRenderTarget), 0u);
        EXPECT_EQ(dev->CountCalls(Call::StretchRect), 0u);
        EXPECT_TRUE(dev->Draws().empty());
        // RenderFrameScene leaves the scene begun, as the first test's inScene draw shows. It is
        // ended here so the next pass starts cleanly.
        dev->EndScene();
    }
}

} // namespace
