// vael: no-unity (file-local names shared with its unity neighbours)
#include "GlTestSupport.h"

#include <epoxy/gl.h>

#include <cstring>
#include <functional>
#include <tuple>

namespace gltest {
namespace {

// Colours in ARGB order with opaque alpha, as the device takes them in clears, fills and vertices.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// A pixel is expected lit exactly when its centre, at whole coordinates, falls inside the
// pre-transformed quad.
TEST_F(GlDeviceTest, PretransformedQuadsLightThePixelsWhoseCentresTheyCover) {
    struct Case {
        float l, t, r, b, rhw;
        int x0, y0, x1, y1; // pixels expected lit, inclusive
    };
    // Worked cases: an edge at 9.5 first covers centre 10 and one at 19.5 last covers 19. An edge
    // at 10.2 first covers 11 and one at 7.6 last covers 7. The last quad would run to 70 x 50 but
    // stops at 63 x 47, the last column and row of the target.
    const Case cases[] = {
        {9.5f, 9.5f, 19.5f, 14.5f, 1.0f, 10, 10, 19, 14},   // texel-aligned: edges between pixel centres
        {10.2f, 3.3f, 19.7f, 7.6f, 1.0f, 11, 4, 19, 7},     // edges inside pixels
        {-0.5f, -0.5f, 3.5f, 2.5f, 0.0f, 0, 0, 3, 2},       // rhw 0 counts as 1
        {60.5f, 40.5f, 70.0f, 50.0f, 2.0f, 61, 41, 63, 47}, // cut by the edge of the target
    };
    for (const Case& c : cases) {
        ClearTo(kBlack);
        FillRect(c.l, c.t, c.r, c.b, kRed, 0.5f, c.rhw);
        auto px = Read();
        // Counts pixels whose lit state disagrees with the expected box, so a single off-by-one
        // edge shows as a nonzero count.
        int wrong = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                bool inside = int(x) >= c.x0 && int(x) <= c.x1 && int(y) >= c.y0 && int(y) <= c.y1;
                Rgba p = At(px, x, y);
                // Lit means pure red, r 255 with g 0, which the black clear cannot produce.
                if (inside != (p.r == 255 && p.g == 0)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "quad " << c.l << "," << c.t << " - " << c.r << "," << c.b;
    }
}

TEST_F(GlDeviceTest, TexturedModulatedAlphaTestedAndBlendedQuad) {
    // 2 x 2 texels: opaque red, half-transparent green / nearly transparent blue, opaque white.
    auto tex = MakeTexture(2, 2, {0xFFFF0000, 0x8000FF00, 0x0A0000FF, 0xFFFFFFFF});
    ClearTo(kBlue);
    ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
    dev->SetTextureStageState(0, TSS::ColorOp, top::Modulate);
    dev->SetTextureStageState(0, TSS::ColorArg1, ta::Texture);
    dev->SetTextureStageState(0, TSS::ColorArg2, ta::Diffuse);
    dev->SetTextureStageState(0, TSS::AlphaOp, top::SelectArg1);
    dev->SetTextureStageState(0, TSS::AlphaArg1, ta::Texture);
    dev->SetRenderState(RS::AlphaBlendEnable, 1);
    dev->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
    dev->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    dev->SetRenderState(RS::AlphaTestEnable, 1);
    // Reference 64 with GreaterEqual keeps the 0x80 and 0xFF texels and drops the 0x0A one.
    dev->SetRenderState(RS::AlphaRef, 64);
    dev->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    const uint32_t grey = 0xFF808080;
    // The quad spans 32 x 32 pixels over 2 x 2 texels, so each texel fills a 16 x 16 block and the
    // probes at 4 and 20 each land inside one texel.
    DrawTexturedRect(-0.5f, -0.5f, 31.5f, 31.5f, grey);
    // Green 255 x grey 128 gives 128, blended at 128/255: about 64 green, with the background's
    // 255 blue scaled by the rest to about 127.
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 4, 4), {128, 0, 0}, 3));       // red x grey, opaque
    EXPECT_TRUE(Near(At(px, 20, 4), {0, 64, 127}, 3));     // green x grey at alpha 128 over blue
    EXPECT_TRUE(Near(At(px, 4, 20), {0, 0, 255}, 0));      // alpha 10 fails the test: background stays
    EXPECT_TRUE(Near(At(px, 20, 20), {128, 128, 128}, 3)); // white x grey
    EXPECT_TRUE(Near(At(px, 40, 4), {0, 0, 255}, 0));      // outside the quad
}

TEST_F(GlDeviceTest, CullModesDropTheFacesTheyName) {
    // Two triangles through the transform: the left one clockwise on screen, the right one not.
    dev->SetRenderState(RS::Lighting, 0);
    dev->SetFVF(kXyzColor);
    // The left triangle runs top-left, top-right, bottom-left on screen, clockwise; the right one
    // runs top-left, bottom-left, top-right, counter-clockwise.
    Vertex tris[6] = {{-0.9f, 0.9f, 0.5f, kRed},  {-0.1f, 0.9f, 0.5f, kRed},   {-0.9f, -0.9f, 0.5f, kRed},
                      {0.1f, 0.9f, 0.5f, kGreen}, {0.1f, -0.9f, 0.5f, kGreen}, {0.9f, 0.9f, 0.5f, kGreen}};
    struct Case {
        uint32_t cull;
        bool left, right;
    };
    // CCW, the default, drops counter-clockwise faces and keeps the left triangle; CW does the
    // reverse; None keeps both.
    for (Case c : {Case{cull::CCW, true, false}, Case{cull::CW, false, true}, Case{cull::None, true, true}}) {
        ClearTo(kBlack);
        dev->SetRenderState(RS::CullMode, c.cull);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, tris, sizeof(Vertex)), D3D_OK);
        auto px = Read();
        // Up in clip space is the top of the picture.
        EXPECT_EQ(At(px, 8, 8).r == 255, c.left) << "cull " << c.cull;
        EXPECT_EQ(At(px, 36, 8).g == 255, c.right) << "cull " << c.cull;
        // (8, 44) lies beyond the left triangle's diagonal edge, so it stays black whatever the
        // cull mode.
        EXPECT_EQ(At(px, 8, 44).r, 0);
    }
}

TEST_F(GlDeviceTest, DepthTestAndDepthWrites) {
    struct Case {
        uint32_t zEnable, zWriteFirst;
        uint32_t expected;
    };
    // Red at depth 0.2 is drawn first and green at 0.8 second. Green only shows when red left no
    // depth behind, either because its write was off or because depth testing was off.
    for (Case c : {Case{1, 1, kRed}, Case{1, 0, kGreen}, Case{0, 1, kGreen}}) {
        ClearTo(kBlack);
        dev->SetRenderState(RS::ZEnable, c.zEnable);
        dev->SetRenderState(RS::ZWriteEnable, c.zWriteFirst);
        FillRect(0, 0, 32, 32, kRed, 0.2f);
        // Writes go back on before the green quad, so the cases differ only in what the red quad
        // left.
        dev->SetRenderState(RS::ZWriteEnable, 1);
        FillRect(0, 0, 32, 32, kGreen, 0.8f);
        auto px = Read();
        EXPECT_TRUE(Near(At(px, 10, 10), FromArgb(c.expected), 0)) << c.zEnable << " " << c.zWriteFirst;
    }
    // A depth-only clear lets the far quad through again.
    dev->SetRenderState(RS::ZEnable, 1);
    ASSERT_EQ(dev->Clear({}, clear::ZBuffer, 0, 1.0f, 0), D3D_OK);
    FillRect(0, 0, 32, 32, kBlue, 0.9f);
    EXPECT_TRUE(Near(At(Read(), 10, 10), {0, 0, 255}, 0));
}

TEST_F(GlDeviceTest, ClipPlaneDropsWhatLiesBehindIt) {
    dev->SetRenderState(RS::Lighting, 0);
    dev->SetRenderState(RS::CullMode, cull::None);
    dev->SetFVF(kXyzColor);
    Vertex quad[4] = {
        {-1, 1, 0.5f, kGreen}, {1, 1, 0.5f, kGreen}, {-1, -1, 0.5f, kGreen}, {1, -1, 0.5f, kGreen}};
    const float plane[4] = {1, 0, 0, -0.5f}; // keeps x >= 0.5 (world space)
    ASSERT_EQ(dev->SetClipPlane(0, plane), D3D_OK);
    // The plane is set once; value 1 turns plane 0 on, and value 0 leaves the full quad.
    for (uint32_t enable : {0u, 1u}) {
        ClearTo(kBlack);
        dev->SetRenderState(RS::ClipPlaneEnable, enable);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), D3D_OK);
        auto px = Read();
        // Pixel 10 sits at clip x ≈ -0.67 and pixel 40 at 0.27, both under 0.5, so both are cut
        // when the plane is on; pixel 60, near 0.89, survives either way.
        EXPECT_EQ(At(px, 10, 20).g, enable ? 0 : 255);
        EXPECT_EQ(At(px, 40, 20).g, enable ? 0 : 255); // x = 0.27 in clip space
        EXPECT_EQ(At(px, 60, 20).g, 255);
    }
}

TEST_F(GlDeviceTest, RenderTargetTextureDrawnIntoAndSampled) {
    std::shared_ptr<Texture> rt;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, rt),
              D3D_OK);
    std::shared_ptr<Surface> rtSurface, back, depth, autoDepth;
    ASSERT_EQ(rt->GetSurfaceLevel(0, rtSurface), D3D_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(autoDepth), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(back), D3D_OK);
    // The depth surface matches the new 16 x 16 target; the back buffer's own depth surface is
    // kept aside to restore later.
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, Format::D16, depth), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, rtSurface), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    Viewport vp;
    ASSERT_EQ(dev->GetViewport(vp), D3D_OK);
    EXPECT_EQ(vp.width, 16u); // a new target brings a viewport of its size
    ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, kGreen, 1.0f, 0), D3D_OK);
    // FillRect from -0.5 to 7.5 covers pixel centres 0 to 7 in both directions.
    FillRect(-0.5f, -0.5f, 7.5f, 7.5f, kRed); // the top-left quarter
    // Reads the target's own pixels, not the back buffer.
    auto inside = Read(rtSurface);
    EXPECT_TRUE(Near(At(inside, 2, 2), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(inside, 12, 12), {0, 255, 0}, 0));

    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(autoDepth), D3D_OK);
    ClearTo(kBlack);
    ASSERT_EQ(dev->SetTexture(0, rt), D3D_OK);
    // Drawing the 16 x 16 target over 32 x 32 pixels doubles each texel: pixel 5 samples texel 2
    // (red) and pixel 25 texel 12 (green). Red staying top-left shows the sampled picture is not
    // flipped.
    DrawTexturedRect(-0.5f, -0.5f, 31.5f, 31.5f);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 5, 5), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 25, 5), {0, 255, 0}, 0));
    EXPECT_TRUE(Near(At(px, 5, 25), {0, 255, 0}, 0));
    // Pixel 40 lies outside the 32-pixel quad and keeps the black clear.
    EXPECT_TRUE(Near(At(px, 40, 5), {0, 0, 0}, 0));
}

TEST_F(GlDeviceTest, TargetStoragesAreMadeOnFirstUseOnceAndAgainAfterAReset) {
    const uint64_t before = dev->StorageCount();
    std::shared_ptr<Texture> rt, copy;
    std::shared_ptr<Surface> rtSurface, copySurface, depth, back, autoDepth;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, rt),
              D3D_OK);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, copy),
              D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, Format::D24S8, depth), D3D_OK);
    // Creating targets and a depth surface adds no storage until they are first used.
    EXPECT_EQ(dev->StorageCount(), before); // made, not yet used
    rt->GetSurfaceLevel(0, rtSurface);
    copy->GetSurfaceLevel(0, copySurface);
    dev->GetBackBuffer(back);
    dev->GetDepthStencilSurface(autoDepth);

    ASSERT_EQ(dev->SetRenderTarget(0, rtSurface), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, kGreen, 1.0f, 0), D3D_OK);
    // The first clear is the first use of both the colour target and its depth surface: two
    // storages.
    EXPECT_EQ(dev->StorageCount(), before + 2);
    FillRect(-0.5f, -0.5f, 7.5f, 7.5f, kRed);
    ASSERT_EQ(dev->Clear({}, clear::ZBuffer, kGreen, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->StorageCount(), before + 2); // drawing again makes nothing new
    // A target first used as the destination of a copy gets its storage there.
    ASSERT_EQ(dev->StretchRect(*rtSurface, nullptr, *copySurface, nullptr, filter::None), D3D_OK);
    // Being the destination of the copy is the copy target's first use, one more storage.
    EXPECT_EQ(dev->StorageCount(), before + 3);
    // Reading the copy shows StretchRect carried the red quarter and the green rest across,
    // upright.
    auto px = Read(copySurface);
    EXPECT_TRUE(Near(At(px, 2, 2), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 12, 12), {0, 255, 0}, 0));

    // A reset needs them gone; the targets made after it wait for their first use again.
    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(autoDepth), D3D_OK);
    // Every held reference into the default pool and the swap chain is dropped, back and autoDepth
    // included, so the reset is allowed.
    rtSurface.reset();
    copySurface.reset();
    rt.reset();
    copy.reset();
    depth.reset();
    back.reset();
    autoDepth.reset();
    ASSERT_EQ(dev->Reset(dev->GetPresentParameters()), D3D_OK);
    const uint64_t afterReset = dev->StorageCount(); // the swap chain's own, made at once
    // The count is compared against before + 3, so releasing resources does not lower it; the
    // reset adds the swap chain's storages at once.
    EXPECT_GT(afterReset, before + 3);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, rt),
              D3D_OK);
    // A target created after the reset again waits for its first use.
    EXPECT_EQ(dev->StorageCount(), afterReset);
    // Sampled before it was ever drawn into, it is made then.
    ClearTo(kBlack);
    ASSERT_EQ(dev->SetTexture(0, rt), D3D_OK);
    DrawTexturedRect(-0.5f, -0.5f, 7.5f, 7.5f);
    EXPECT_EQ(dev->StorageCount(), afterReset + 1);
    // Unbinding leaves no texture on stage 0 for what follows.
    ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
}

TEST_F(GlDeviceTest, NewTexturesLockAsZerosAndGetTheirStorageWhenFirstDrawn) {
    for (uint32_t edge : {16u, 64u, 1024u}) {
        SCOPED_TRACE(edge);
        // A texture written all over and released leaves its memory to the next one.
        std::shared_ptr<Texture> used;
        ASSERT_EQ(dev->CreateTexture(edge, edge, 1, 0, Format::A8R8G8B8, Pool::Managed, used), D3D_OK);
        LockedRect lr;
        ASSERT_EQ(used->LockRect(0, lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < edge; ++y)
            std::memset(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, 0xAB, size_t(edge) * 4);
        ASSERT_EQ(used->UnlockRect(0), D3D_OK);
        // Releasing it frees memory that the fresh texture of the same size could be given.
        used.reset();

        const uint64_t storages = dev->StorageCount();
        std::shared_ptr<Texture> fresh;
        // A level count of 0 asks for the full chain, so every level down to 1 x 1 is checked.
        ASSERT_EQ(dev->CreateTexture(edge, edge, 0, 0, Format::A8R8G8B8, Pool::Managed, fresh), D3D_OK);
        // Creation alone adds no storage.
        EXPECT_EQ(dev->StorageCount(), storages);
        for (uint32_t level = 0; level < fresh->GetLevelCount(); ++level) {
            ASSERT_EQ(fresh->LockRect(level, lr, nullptr, lock::ReadOnly), D3D_OK);
            // Level sides halve and stop at 1: edge 16 gives 16, 8, 4, 2, 1.
            const uint32_t side = std::max(1u, edge >> level);
            size_t nonZero = 0;
            for (uint32_t y = 0; y < side; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
                for (size_t x = 0; x < size_t(side) * 4; ++x)
                    nonZero += row[x] != 0;
            }
            EXPECT_EQ(nonZero, 0u) << "level " << level;
            ASSERT_EQ(fresh->UnlockRect(level), D3D_OK);
        }

        // Drawn with, it gets its storage, and samples as the zeros it holds.
        ClearTo(0xFFFFFFFF);
        ASSERT_EQ(dev->SetTexture(0, fresh), D3D_OK);
        // Pixels 0 to 7 sample the zeroed texture; this draw is its first use and adds one
        // storage.
        DrawTexturedRect(-0.5f, -0.5f, 7.5f, 7.5f);
        EXPECT_EQ(dev->StorageCount(), storages + 1);
        ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
        auto px = Read();
        // Zero texels are black, so the covered pixel turns black; (10, 3) lies outside the quad
        // and keeps the white clear.
        EXPECT_TRUE(Near(At(px, 3, 3), {0, 0, 0}, 0));
        EXPECT_TRUE(Near(At(px, 10, 3), {255, 255, 255}, 0));
    }
}

TEST_F(GlDeviceTest, LinearFogBlendsTowardItsColour) {
    dev->SetRenderState(RS::Lighting, 0);
    dev->SetRenderState(RS::FogEnable, 1);
    dev->SetRenderState(RS::FogColor, 0xFFFF0000);
    dev->SetRenderState(RS::FogStart, FloatBits(0.0f));
    dev->SetRenderState(RS::FogEnd, FloatBits(1.0f));
    dev->SetFVF(kXyzColor);
    dev->SetRenderState(RS::CullMode, cull::None);
    // Runs once with vertex fog and once with table fog, the other mode off, and expects the same
    // linear result from both.
    for (uint32_t table : {0u, 1u}) {
        dev->SetRenderState(table ? RS::FogTableMode : RS::FogVertexMode, fog::Linear);
        dev->SetRenderState(table ? RS::FogVertexMode : RS::FogTableMode, fog::None);
        ClearTo(kBlack);
        // Depth 0.25 with identity matrices: three quarters of the white stays.
        Vertex quad[4] = {{-1, 1, 0.25f, 0xFFFFFFFF},
                          {1, 1, 0.25f, 0xFFFFFFFF},
                          {-1, -1, 0.25f, 0xFFFFFFFF},
                          {1, -1, 0.25f, 0xFFFFFFFF}};
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), D3D_OK);
        // The factor (end − depth) / (end − start) = (1 − 0.25) / 1 keeps 0.75 of the white and
        // mixes in 0.25 of the red: green and blue 0.75 × 255 ≈ 191, red 255.
        EXPECT_TRUE(Near(At(Read(), 30, 20), {255, 191, 191}, 3)) << "table " << table;
    }
    dev->SetRenderState(RS::FogEnable, 0);
    ClearTo(kBlack);
    // With fog off the same white comes through unchanged.
    FillRect(0, 0, 10, 10, 0xFFFFFFFF);
    EXPECT_TRUE(Near(At(Read(), 5, 5), {255, 255, 255}, 0));
}

TEST_F(GlDeviceTest, TableFogOverAnAffineProjectionMeasuresDeviceDepth) {
    // An orthographic projection that halves z: view z 0.5 lies at device depth 0.25. Start 0 and end 1
    // are then device depths, so a quarter of the fog colour mixes in, not a half.
    dev->SetRenderState(RS::Lighting, 0);
    dev->SetRenderState(RS::CullMode, cull::None);
    dev->SetRenderState(RS::FogEnable, 1);
    dev->SetRenderState(RS::FogColor, 0xFFFF0000);
    dev->SetRenderState(RS::FogTableMode, fog::Linear);
    dev->SetRenderState(RS::FogStart, FloatBits(0.0f));
    dev->SetRenderState(RS::FogEnd, FloatBits(1.0f));
    Matrix proj{};
    proj.m[0][0] = proj.m[1][1] = 1.0f;
    // m[2][2] = 0.5 halves z, so view z 0.5 lands at device depth 0.25 and gives the same 191 as
    // the test before.
    proj.m[2][2] = 0.5f;
    proj.m[3][3] = 1.0f;
    ASSERT_EQ(dev->SetTransform(TransformState::Projection, proj), D3D_OK);
    ClearTo(kBlack);
    dev->SetFVF(kXyzColor);
    Vertex quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF},
                      {1, 1, 0.5f, 0xFFFFFFFF},
                      {-1, -1, 0.5f, 0xFFFFFFFF},
                      {1, -1, 0.5f, 0xFFFFFFFF}};
    ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), D3D_OK);
    EXPECT_TRUE(Near(At(Read(), 30, 20), {255, 191, 191}, 3));
    // Pre-transformed vertices under the same projection: their z is the device depth.
    ClearTo(kBlack);
    // FillRect at z 0.75 with rhw 0.5 keeps 1 − 0.75 = 0.25 of the white, so green and blue are
    // 0.25 × 255 ≈ 64; the rhw does not change the factor.
    FillRect(0, 0, 20, 20, 0xFFFFFFFF, 0.75f, 0.5f);
    EXPECT_TRUE(Near(At(Read(), 10, 10), {255, 64, 64}, 3));
}

TEST_F(GlDeviceTest, DestinationAlphaOfTargetsWithoutAlphaReadsAsOne) {
    // The buffer is cleared with alpha 0x00; a target without alpha keeps none of it.
    struct Case {
        Format format;
        uint32_t src, dest;
        Rgba expected; // the quad (0x80, 0x40, 0x20) at alpha 0x80 over the clear (0x40, 0x40, 0x40)
    };
    // Source (0x80, 0x40, 0x20) at alpha 0.5 over grey 0x40. Without alpha, destination alpha
    // reads 1: DestAlpha keeps the grey (64), InvDestAlpha gives 0, and SrcAlphaSat is min(0.5, 1
    // − 1) = 0, leaving the grey. For A8R8G8B8 the cleared alpha 0 counts: DestAlpha gives 0, and
    // SrcAlphaSat is min(0.5, 1) = 0.5, so 64 + 64 = 128, 32 + 64 = 96, 16 + 64 = 80.
    const Case cases[] = {
        {Format::X8R8G8B8, blend::Zero, blend::DestAlpha, {64, 64, 64}},
        {Format::X8R8G8B8, blend::Zero, blend::InvDestAlpha, {0, 0, 0}},
        {Format::X8R8G8B8, blend::DestAlpha, blend::Zero, {128, 64, 32}},
        {Format::X8R8G8B8, blend::SrcAlphaSat, blend::One, {64, 64, 64}},
        {Format::R5G6B5, blend::Zero, blend::DestAlpha, {64, 64, 64}},
        {Format::X1R5G5B5, blend::Zero, blend::InvDestAlpha, {0, 0, 0}},
        {Format::A8R8G8B8, blend::Zero, blend::DestAlpha, {0, 0, 0}},
        {Format::A8R8G8B8, blend::SrcAlphaSat, blend::One, {128, 96, 80}},
    };
    std::shared_ptr<Surface> back;
    ASSERT_EQ(dev->GetBackBuffer(back), D3D_OK);
    for (const Case& c : cases) {
        std::shared_ptr<Texture> rt;
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, c.format, Pool::Default, rt), D3D_OK);
        std::shared_ptr<Surface> surface;
        ASSERT_EQ(rt->GetSurfaceLevel(0, surface), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
        ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
        ASSERT_EQ(dev->Clear({}, clear::Target, 0x00404040, 1.0f, 0), D3D_OK);
        dev->SetRenderState(RS::AlphaBlendEnable, 1);
        dev->SetRenderState(RS::SrcBlend, c.src);
        dev->SetRenderState(RS::DestBlend, c.dest);
        FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0x80804020);
        const Rgba got = At(Read(surface), 8, 8);
        // 16-bit targets keep 5 or 6 bits per channel.
        EXPECT_TRUE(
            Near(got, c.expected, c.format == Format::A8R8G8B8 || c.format == Format::X8R8G8B8 ? 2 : 9))
            << "format " << int(c.format) << " blend " << c.src << "/" << c.dest << ": " << got.r << ","
            << got.g << "," << got.b;
        // Blending goes off and the back buffer is rebound, so the next case starts from the same
        // state.
        dev->SetRenderState(RS::AlphaBlendEnable, 0);
        ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    }
}

TEST_F(GlDeviceTest, SaturatedSourceAlphaAsTheDestinationFactor) {
    // f = min(As, 1 - Ad): the quad's alpha 0x80 against target alpha 0xC0 gives 0.25 of the target;
    // a target without alpha has Ad = 1, so f = 0.
    struct Case {
        Format format;
        Rgba expected; // the quad (0x80, 0x40, 0x20) added to f x (0x40, 0x40, 0x40)
    };
    const Case cases[] = {{Format::A8R8G8B8, {144, 80, 48}}, {Format::X8R8G8B8, {128, 64, 32}}};
    std::shared_ptr<Surface> back;
    ASSERT_EQ(dev->GetBackBuffer(back), D3D_OK);
    for (const Case& c : cases) {
        std::shared_ptr<Texture> rt;
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, c.format, Pool::Default, rt), D3D_OK);
        std::shared_ptr<Surface> surface;
        ASSERT_EQ(rt->GetSurfaceLevel(0, surface), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
        ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
        // Clear alpha 0xC0 is about 0.75, so f is 0.25 and 0.25 × 0x40 = 16 is added to each
        // channel: 128 + 16 = 144, 64 + 16 = 80, 32 + 16 = 48.
        ASSERT_EQ(dev->Clear({}, clear::Target, 0xC0404040, 1.0f, 0), D3D_OK);
        dev->SetRenderState(RS::AlphaBlendEnable, 1);
        dev->SetRenderState(RS::SrcBlend, blend::One);
        dev->SetRenderState(RS::DestBlend, blend::SrcAlphaSat);
        FillRect(-0.5f, -0.5f, 15.5f, 15.5f, 0x80804020);
        const Rgba got = At(Read(surface), 8, 8);
        EXPECT_TRUE(Near(got, c.expected, 2))
            << "format " << int(c.format) << ": " << got.r << "," << got.g << "," << got.b;
        dev->SetRenderState(RS::AlphaBlendEnable, 0);
        ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    }
}

TEST_F(GlDeviceTest, LightingWithoutLightsGivesEmissivePlusAmbient) {
    Material m;
    // The diffuse colour does not show, because without lights only emissive and ambient reach the
    // result.
    m.diffuse = {0, 0, 1, 0.5f};
    m.ambient = {0, 1, 0, 1};
    m.emissive = {0.2f, 0, 0, 1};
    dev->SetMaterial(m);
    dev->SetRenderState(RS::Lighting, 1);
    dev->SetRenderState(RS::Ambient, 0xFF404040);
    dev->SetRenderState(RS::CullMode, cull::None);
    ClearTo(kBlack);
    // The vertices carry only a position, so the material supplies the colour.
    dev->SetFVF(fvf::XYZ);
    float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 12), D3D_OK);
    // Emissive red 0.2 × 255 = 51; material ambient green 1 × global ambient 0x40 = 64; blue gets
    // neither, 0.
    EXPECT_TRUE(Near(At(Read(), 30, 20), {51, 64, 0}, 2));
}

TEST_F(GlDeviceTest, StretchRectCopiesWithoutFiltering) {
    std::shared_ptr<Texture> small, big;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, small),
              D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, big), D3D_OK);
    std::shared_ptr<Surface> s, b, back;
    small->GetSurfaceLevel(0, s);
    big->GetSurfaceLevel(0, b);
    dev->GetBackBuffer(back);
    dev->SetRenderTarget(0, s);
    dev->SetRenderState(RS::ZEnable, 0);
    ASSERT_EQ(dev->Clear({}, clear::Target, kBlue, 1.0f, 0), D3D_OK);
    // The quad's edges at 1.5 and 2.5 enclose only centre 2, over rows 0 to 3.
    FillRect(1.5f, -0.5f, 2.5f, 3.5f, kRed); // column 2
    ASSERT_EQ(dev->StretchRect(*s, nullptr, *b, nullptr, filter::None), D3D_OK);
    // Doubling 4 to 8 without filtering copies column 2 into columns 4 and 5, leaving 3 and 6
    // blue.
    auto px = Read(b);
    EXPECT_TRUE(Near(At(px, 3, 3), {0, 0, 255}, 0));
    EXPECT_TRUE(Near(At(px, 4, 3), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 5, 7), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 6, 0), {0, 0, 255}, 0));
    // A 9 x 9 source rectangle runs past the 4 x 4 surface, so the copy is refused.
    Rect outside{0, 0, 9, 9};
    EXPECT_EQ(dev->StretchRect(*s, &outside, *b, nullptr, filter::None), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, ClearHonoursRectanglesAndTheViewport) {
    ClearTo(kBlack);
    Rect r[2] = {{0, 0, 4, 4}, {10, 10, 12, 12}};
    // Right and bottom are exclusive: {0,0,4,4} clears 0 to 3, so (4,4) stays black.
    ASSERT_EQ(dev->Clear(r, clear::Target, kRed, 1.0f, 0), D3D_OK);
    Viewport vp{32, 0, 16, 16, 0, 1};
    ASSERT_EQ(dev->SetViewport(vp), D3D_OK);
    // With no rectangles the clear covers only the viewport, 32 to 47 across and 0 to 15 down, so
    // (40, 20) is left alone.
    ASSERT_EQ(dev->Clear({}, clear::Target, kGreen, 1.0f, 0), D3D_OK);
    auto px = Read();
    EXPECT_EQ(At(px, 3, 3).r, 255);
    EXPECT_EQ(At(px, 4, 4).r, 0);
    EXPECT_EQ(At(px, 11, 11).r, 255);
    EXPECT_EQ(At(px, 40, 8).g, 255);
    EXPECT_EQ(At(px, 40, 20).g, 0);
    // 60 + 16 runs past the right edge of the target.
    EXPECT_EQ(dev->SetViewport(Viewport{60, 0, 16, 16, 0, 1}), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, RectangleClearsOfEveryTargetFormatClearColourAndDepthInsideOnly) {
    for (Format f : {Format::X8R8G8B8, Format::A8R8G8B8, Format::A8B8G8R8, Format::R5G6B5}) {
        SCOPED_TRACE(int(f));
        std::shared_ptr<Texture> rt;
        std::shared_ptr<Surface> surface, back;
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, f, Pool::Default, rt), D3D_OK);
        rt->GetSurfaceLevel(0, surface);
        ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
        // Starts each format from black and depth 1.0 everywhere.
        ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, kBlack, 1.0f, 0), D3D_OK);
        // Covers x 2 to 5 and y 3 to 7; the probes outside it sit one pixel off each edge.
        const Rect r{2, 3, 6, 8};
        ASSERT_EQ(
            dev->Clear(std::span<const Rect>(&r, 1), clear::Target | clear::ZBuffer, 0x80C04020u, 0.25f, 0),
            D3D_OK);
        auto px = Read(surface);
        // R5G6B5 drops the low bits of each channel, so it gets tolerance 8 and no alpha check.
        const bool wide = f != Format::R5G6B5;
        EXPECT_TRUE(Near(At(px, 2, 3), {0xC0, 0x40, 0x20}, wide ? 0 : 8));
        EXPECT_TRUE(Near(At(px, 5, 7), {0xC0, 0x40, 0x20}, wide ? 0 : 8));
        if (wide) {
            EXPECT_EQ(At(px, 5, 7).a, 0x80);
        }
        for (auto [x, y] : {std::pair{1, 3}, {6, 3}, {2, 2}, {2, 8}})
            EXPECT_TRUE(Near(At(px, x, y), {0, 0, 0}, 0)) << x << "," << y;
        // Depth took the rectangle's value there only: a quad between the two depths shows outside it.
        FillRect(-0.5f, -0.5f, 15.5f, 15.5f, kGreen, 0.5f);
        px = Read(surface);
        EXPECT_TRUE(Near(At(px, 3, 4), {0xC0, 0x40, 0x20}, wide ? 0 : 8));
        // Green at depth 0.5 fails against 0.25 inside the rectangle and passes against 1.0
        // outside it.
        EXPECT_TRUE(Near(At(px, 10, 10), {0, 255, 0}, 0));
        EXPECT_TRUE(Near(At(px, 1, 3), {0, 255, 0}, 0));
        dev->GetBackBuffer(back);
        // Rebinding the back buffer ends each iteration, so the next format starts from the same
        // target.
        ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    }
}

TEST_F(GlDeviceTest, GammaRampAppliesToThePresentedPicture) {
    ClearTo(0xFF402010);
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // Red runs backward, green is the identity and blue is zeroed, so each channel tests a
        // different ramp shape; × 257 maps 0..255 onto 0..65535.
        ramp.red[i] = uint16_t((255 - i) * 257);
        ramp.green[i] = uint16_t(i * 257);
        ramp.blue[i] = 0;
    }
    dev->SetGammaRamp(gammaflag::NoCalibration, ramp);
    GammaRamp back;
    dev->GetGammaRamp(back);
    // The getter returns the ramp exactly as stored.
    EXPECT_TRUE(back == ramp);
    ASSERT_EQ(dev->Present(), D3D_OK);
    DisplayMode mode;
    dev->GetDisplayMode(mode);
    std::shared_ptr<Surface> capture;
    // Eight columns wider than the picture, to see what lies beyond it.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(W + 8, H, Format::A8R8G8B8, Pool::SystemMem, capture), D3D_OK);
    ASSERT_EQ(dev->GetFrontBufferData(*capture), D3D_OK);
    LockedRect lr;
    ASSERT_EQ(capture->LockRect(lr, nullptr, 0), D3D_OK);
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t c;
        std::memcpy(&c, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
        return FromArgb(c);
    };
    // Red 0x40 comes out through the reversed ramp as 255 − 0x40, green 0x20 passes unchanged, and
    // blue drops to 0.
    EXPECT_TRUE(Near(pixel(5, 5), {255 - 0x40, 0x20, 0}, 1));
    EXPECT_TRUE(Near(pixel(W + 2, 5), {0, 0, 0}, 0)); // beyond the picture
    capture->UnlockRect();
    // The back buffer itself is untouched by the ramp.
    EXPECT_TRUE(Near(At(Read(), 5, 5), {0x40, 0x20, 0x10}, 0));
}

TEST_F(GlDeviceTest, AnIdentityRampPresentsTheBackBufferUnchanged) {
    // A picture that tells rows, columns and channels apart, with an alpha below opaque.
    ClearTo(0x80402010);
    const Rect corner{0, 0, 3, 2};
    // A 3 x 2 corner whose channels all differ, over a background whose channels differ too.
    ASSERT_EQ(dev->Clear(std::span<const Rect>(&corner, 1), clear::Target, 0x10C08001u, 1.0f, 0), D3D_OK);
    std::shared_ptr<Surface> capture;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(W, H, Format::A8R8G8B8, Pool::SystemMem, capture), D3D_OK);
    // Locks and unlocks for each pixel, so the capture is never left locked across a
    // GetFrontBufferData.
    auto front = [&](uint32_t x, uint32_t y) {
        LockedRect lr;
        EXPECT_EQ(capture->LockRect(lr, nullptr, 0), D3D_OK);
        uint32_t c;
        std::memcpy(&c, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
        capture->UnlockRect();
        return c;
    };
    GammaRamp identity;
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
    GammaRamp dim = identity;
    for (int i = 0; i < 256; ++i)
        dim.red[i] = uint16_t(i / 2 * 257);
    // Identity, then a ramp that changes red, then identity again: each present shows its own ramp.
    for (const GammaRamp* ramp : {&identity, &dim, &identity}) {
        dev->SetGammaRamp(gammaflag::NoCalibration, *ramp);
        ASSERT_EQ(dev->Present(), D3D_OK);
        ASSERT_EQ(dev->GetFrontBufferData(*capture), D3D_OK);
        const uint32_t red = ramp == &dim ? 0x60u : 0xC0u, backRed = ramp == &dim ? 0x20u : 0x40u;
        // Alpha reads 0xFF in the capture though the clears used 0x10 and 0x80; green and blue
        // pass the ramps unchanged.
        EXPECT_EQ(front(0, 0), 0xFF000001u | red << 16 | 0x8000u);
        EXPECT_EQ(front(2, 1), 0xFF000001u | red << 16 | 0x8000u);
        // (3, 0) sits just right of the corner rectangle and (0, 2) just below it.
        EXPECT_EQ(front(3, 0), 0xFF002010u | backRed << 16);
        EXPECT_EQ(front(0, 2), 0xFF002010u | backRed << 16);
        EXPECT_EQ(front(W - 1, H - 1), 0xFF002010u | backRed << 16);
    }
}

// What a present leaves behind: the capture holds the presented picture (ramp applied) until the next
// present whatever is drawn meanwhile, the back buffer keeps what was drawn, and the window shows the
// picture upright, stretched when the back buffer is of another size than the window.
TEST_F(GlDeviceTest, PresentKeepsTheFrontPictureAndShowsItUpright) {
    GammaRamp identity, dim;
    for (int i = 0; i < 256; ++i) {
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
        // dim halves all three channels.
        dim.red[i] = dim.green[i] = dim.blue[i] = uint16_t(i / 2 * 257);
    }
    struct Case {
        uint32_t width, height;
        Format format;
        const GammaRamp* ramp;
        Rgba red, back; // the capture's colours of the two parts of the picture
        int tolerance;
    };
    // Cases vary the ramp, the back buffer size (40 x 30 is stretched to the window) and a 16-bit
    // format, which needs tolerance 8.
    const Case cases[] = {
        {W, H, Format::X8R8G8B8, &identity, {255, 0, 0}, {0x20, 0x40, 0x80}, 0},
        {W, H, Format::X8R8G8B8, &dim, {127, 0, 0}, {0x10, 0x20, 0x40}, 0},
        {40, 30, Format::X8R8G8B8, &identity, {255, 0, 0}, {0x20, 0x40, 0x80}, 0},
        {W, H, Format::R5G6B5, &identity, {255, 0, 0}, {0x20, 0x40, 0x80}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << int(c.format)
                                          << (c.ramp == &dim ? " dim" : ""));
        PresentParameters p = dev->GetPresentParameters();
        p.backBufferWidth = c.width;
        p.backBufferHeight = c.height;
        p.backBufferFormat = c.format;
        // Each case resets to its own size and format before drawing.
        ASSERT_EQ(dev->Reset(p), D3D_OK);
        dev->SetGammaRamp(gammaflag::NoCalibration, *c.ramp);
        // Red over the top-left quarter of the rows, the rest blue-grey.
        ClearTo(0xFF204080);
        // The red rectangle covers the left half of the columns and the top quarter of the rows.
        const Rect top{0, 0, int32_t(c.width / 2), int32_t(c.height / 4)};
        ASSERT_EQ(dev->Clear(std::span<const Rect>(&top, 1), clear::Target, kRed, 1.0f, 0), D3D_OK);
        ASSERT_EQ(dev->Present(), D3D_OK);

        // The window, read back bottom-up as GL keeps it.
        int dw = 0, dh = 0;
        window.GetDrawableSize(dw, dh);
        std::vector<uint32_t> shown(size_t(dw) * dh);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
        auto inWindow = [&](uint32_t x, uint32_t y) { // picture coordinates, scaled to the window
            // Scales picture coordinates to the drawable and flips the row, because glReadPixels
            // returns rows bottom-up.
            const size_t wx = size_t(x) * dw / c.width, wy = size_t(y) * dh / c.height;
            return FromArgb(shown[(size_t(dh) - 1 - wy) * dw + wx]);
        };
        EXPECT_TRUE(Near(inWindow(2, 1), c.red, c.tolerance));
        EXPECT_TRUE(Near(inWindow(c.width / 2 + 2, 1), c.back, c.tolerance));
        EXPECT_TRUE(Near(inWindow(2, c.height - 2), c.back, c.tolerance));

        // Drawing on without presenting changes neither the capture nor the window.
        ClearTo(kGreen);
        const std::vector<uint32_t> front = CaptureFront();
        // The capture is read with row length W whatever the back buffer width, so pixels past a
        // narrower picture read black.
        auto captured = [&](uint32_t x, uint32_t y) { return FromArgb(front[size_t(y) * W + x]); };
        EXPECT_TRUE(Near(captured(0, 0), c.red, c.tolerance));
        EXPECT_TRUE(Near(captured(c.width / 2 - 1, c.height / 4 - 1), c.red, c.tolerance));
        EXPECT_TRUE(Near(captured(c.width / 2, 0), c.back, c.tolerance));
        EXPECT_TRUE(Near(captured(0, c.height / 4), c.back, c.tolerance));
        EXPECT_TRUE(Near(captured(c.width - 1, c.height - 1), c.back, c.tolerance));
        if (c.width < W) {
            EXPECT_TRUE(Near(captured(c.width, 0), {0, 0, 0}, 0)); // beyond the picture
        }
        // The back buffer holds the green drawn after the present.
        EXPECT_TRUE(Near(At(Read(), 2, 1), {0, 255, 0}, 0));

        // The back buffer keeps its picture through a present: the loading screen draws its status line
        // over the last frame.
        ASSERT_EQ(dev->Present(), D3D_OK);
        const Rect foot{0, int32_t(c.height) - 4, int32_t(c.width), int32_t(c.height)};
        ASSERT_EQ(dev->Clear(std::span<const Rect>(&foot, 1), clear::Target, kBlue, 1.0f, 0), D3D_OK);
        auto px = Read();
        // The green from before the second present still surrounds the blue footer, so presenting
        // leaves the back buffer's picture in place.
        EXPECT_TRUE(Near(At(px, 2, 1), {0, 255, 0}, 0));
        EXPECT_TRUE(Near(At(px, 2, c.height - 1), {0, 0, 255}, 0));
    }
    // Puts the identity ramp back so later tests present unaltered.
    dev->SetGammaRamp(gammaflag::NoCalibration, identity);
}

// After a present, whatever uses the back buffer next sees the presented picture in it, not an older one,
// and the capture keeps the presented picture whatever is done to the back buffer.
TEST_F(GlDeviceTest, TheBackBufferHoldsThePresentedPictureForWhatComesNext) {
    std::shared_ptr<Surface> back, otherSurface;
    // HasFatalFailure right after stops the test if the helper's own assertions failed.
    BackAndOtherTarget(back, otherSurface);
    if (HasFatalFailure()) return;
    const Rect whole{0, 0, int32_t(W), int32_t(H)};
    const Rect corner{0, 0, 4, 4};
    struct Case {
        const char* name;
        std::function<void()> act;
        std::shared_ptr<Surface> read; // what to read afterwards (the back buffer when null)
        Rgba atCorner, atMiddle;       // expected there
    };
    const Rgba red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255};
    // Each case names an action taken after the red-corner, blue picture is presented, and what to
    // expect where it reads afterwards.
    const Case cases[] = {
        {"read at once", [] {}, nullptr, red, blue},
        {"a draw over part of it", [&] { FillRect(40, 30, 48, 38, 0xFFFFFFFF); }, nullptr, red, blue},
        {"a clear of a rectangle",
         [&] {
             ASSERT_EQ(dev->Clear(std::span<const Rect>(&corner, 1), clear::Target, kGreen, 1.0f, 0), D3D_OK);
         },
         nullptr,
         {0, 255, 0},
         blue},
        {"a clear of a rectangle covering it",
         [&] {
             ASSERT_EQ(dev->Clear(std::span<const Rect>(&whole, 1), clear::Target, 0xFFFFFFFF, 1.0f, 0),
                       D3D_OK);
         },
         nullptr, white, white},
        {"a depth-only clear", [&] { ASSERT_EQ(dev->Clear({}, clear::ZBuffer, 0, 1.0f, 0), D3D_OK); },
         nullptr, red, blue},
        {"another present", [&] { ASSERT_EQ(dev->Present(), D3D_OK); }, nullptr, red, blue},
        {"a copy out of it",
         [&] { ASSERT_EQ(dev->StretchRect(*back, nullptr, *otherSurface, nullptr, filter::Point), D3D_OK); },
         otherSurface, red, blue},
        {"drawing elsewhere first",
         [&] {
             ASSERT_EQ(dev->SetRenderTarget(0, otherSurface), D3D_OK);
             ClearTo(kBlack);
             ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
             FillRect(40, 30, 48, 38, 0xFFFFFFFF);
         },
         nullptr, red, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older picture is presented first, so that a back buffer left holding it shows.
        ClearTo(kGreen);
        ASSERT_EQ(dev->Present(), D3D_OK);
        ClearTo(kBlue);
        ASSERT_EQ(dev->Clear(std::span<const Rect>(&corner, 1), clear::Target, kRed, 1.0f, 0), D3D_OK);
        ASSERT_EQ(dev->Present(), D3D_OK);
        // Runs the action after the second present; a back buffer still holding the earlier green
        // would show at the middle probe.
        c.act();
        // A null c.read reads the back buffer.
        auto px = Read(c.read);
        EXPECT_TRUE(Near(At(px, 1, 1), c.atCorner, 0));
        EXPECT_TRUE(Near(At(px, 20, 20), c.atMiddle, 0));
        EXPECT_TRUE(Near(At(px, W - 1, H - 1), c.atMiddle, 0));

        const std::vector<uint32_t> front = CaptureFront();
        auto captured = [&](uint32_t x, uint32_t y) { return FromArgb(front[size_t(y) * W + x]); };
        // The capture keeps the second presented picture whatever the action did to the back
        // buffer.
        EXPECT_TRUE(Near(captured(1, 1), red, 0));
        EXPECT_TRUE(Near(captured(20, 20), blue, 0));

        // The window shows the presented picture, upright.
        std::vector<uint32_t> shown(size_t(W) * H);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(W), GLsizei(H), GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
        // Window row H − 2 is picture row 1 and row H − 21 is picture row 20, since the window is
        // read bottom-up.
        EXPECT_TRUE(Near(FromArgb(shown[size_t(H - 2) * W + 1]), red, 0));
        EXPECT_TRUE(Near(FromArgb(shown[size_t(H - 21) * W + 20]), blue, 0));
    }
}

// A frame that is one colour reaches the window and the capture as that colour, and anything that changes
// the back buffer after the clear of the whole target shows as it would in any other frame.
TEST_F(GlDeviceTest, APresentedFrameShowsWhatWasDoneAfterItsWholeClear) {
    std::shared_ptr<Surface> back, otherSurface;
    BackAndOtherTarget(back, otherSurface);
    if (HasFatalFailure()) return;
    const Rect corner{0, 0, 4, 4};
    // Channels that no rounding leaves alone by chance.
    const uint32_t kOdd = 0xFF2B7DC4;
    const Rgba odd{0x2B, 0x7D, 0xC4}, green{0, 255, 0}, red{255, 0, 0}, white{255, 255, 255};
    struct Case {
        const char* name;
        std::function<void()> act; // after the whole clear to kOdd
        Rgba atCorner, atMiddle;   // expected in the presented picture
    };
    // Each action changes something after the whole clear to kOdd and before the present; actions
    // on depth or on the other target leave kOdd intact.
    const Case cases[] = {
        {"nothing more", [] {}, odd, odd},
        {"a depth-only clear", [&] { ASSERT_EQ(dev->Clear({}, clear::ZBuffer, 0, 1.0f, 0), D3D_OK); }, odd, odd},
        {"a second whole clear", [&] { ClearTo(kRed); }, red, red},
        {"a draw over part of it", [&] { FillRect(0, 0, 4, 4, 0xFFFFFFFF); }, white, odd},
        {"a clear of a rectangle",
         [&] {
             ASSERT_EQ(dev->Clear(std::span<const Rect>(&corner, 1), clear::Target, kRed, 1.0f, 0), D3D_OK);
         },
         red, odd},
        {"a copy into part of it",
         [&] {
             ASSERT_EQ(dev->SetRenderTarget(0, otherSurface), D3D_OK);
             ClearTo(kGreen);
             ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
             ASSERT_EQ(dev->StretchRect(*otherSurface, &corner, *back, &corner, filter::Point), D3D_OK);
         },
         green, odd},
        {"a whole clear of another target", [&] {
             ASSERT_EQ(dev->SetRenderTarget(0, otherSurface), D3D_OK);
             ClearTo(kGreen);
             ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
         },
         odd, odd},
        {"a present of it, then nothing drawn", [&] { ASSERT_EQ(dev->Present(), D3D_OK); }, odd, odd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older picture of other colours is presented first, so that a stale picture would show.
        ClearTo(kBlue);
        // A red square over blue is presented first, so a stale frame would show blue or red where
        // kOdd is expected.
        FillRect(30, 20, 40, 30, kRed);
        ASSERT_EQ(dev->Present(), D3D_OK);
        ClearTo(kOdd);
        c.act();
        ASSERT_EQ(dev->Present(), D3D_OK);

        const std::vector<uint32_t> front = CaptureFront();
        auto captured = [&](uint32_t x, uint32_t y) { return FromArgb(front[size_t(y) * W + x]); };
        EXPECT_TRUE(Near(captured(1, 1), c.atCorner, 0));
        EXPECT_TRUE(Near(captured(35, 25), c.atMiddle, 0));
        EXPECT_TRUE(Near(captured(W - 1, H - 1), c.atMiddle, 0));

        std::vector<uint32_t> shown(size_t(W) * H);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(W), GLsizei(H), GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
        EXPECT_TRUE(Near(FromArgb(shown[size_t(H - 2) * W + 1]), c.atCorner, 0));
        EXPECT_TRUE(Near(FromArgb(shown[size_t(H - 26) * W + 35]), c.atMiddle, 0));
        // Window row 0 is the bottom row of the picture, H − 1.
        EXPECT_TRUE(Near(FromArgb(shown[0 * W + W - 1]), c.atMiddle, 0));

        // What is drawn next over part of the back buffer lands on the presented picture.
        FillRect(W - 4, H - 4, W, H, 0xFFFFFFFF);
        auto px = Read();
        EXPECT_TRUE(Near(At(px, 1, 1), c.atCorner, 0));
        EXPECT_TRUE(Near(At(px, 35, 25), c.atMiddle, 0));
        // Only the 4 x 4 bottom-right corner turns white; the other probes keep the presented
        // colours.
        EXPECT_TRUE(Near(At(px, W - 1, H - 1), white, 0));
    }
}

TEST_F(GlDeviceTest, ResetRefusesWhileDefaultPoolResourcesLiveThenResizes) {
    std::shared_ptr<Texture> rt;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, rt), D3D_OK);
    std::shared_ptr<Texture> managed;
    ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, Format::Dxt1, Pool::Managed, managed), D3D_OK);
    // 8 x 8 halves to 4, 2 and 1: four levels.
    EXPECT_EQ(managed->GetLevelCount(), 4u);
    dev->SetRenderState(RS::CullMode, cull::None);
    PresentParameters p = dev->GetPresentParameters();
    p.backBufferWidth = 40;
    p.backBufferHeight = 30;
    // The live default-pool render target keeps the reset refused.
    EXPECT_EQ(dev->Reset(p), D3DERR_INVALIDCALL);
    rt.reset();
    // Releasing the render target is enough; the managed texture does not block the reset.
    ASSERT_EQ(dev->Reset(p), D3D_OK);
    std::shared_ptr<Surface> back;
    dev->GetBackBuffer(back);
    EXPECT_EQ(back->GetDesc().width, 40u);
    EXPECT_EQ(back->GetDesc().height, 30u);
    uint32_t cullMode = 0;
    dev->GetRenderState(RS::CullMode, cullMode);
    EXPECT_EQ(cullMode, cull::CCW); // states return to their defaults
    Viewport vp;
    dev->GetViewport(vp);
    EXPECT_EQ(vp.width, 40u);
    // Managed resources survive and still work.
    ASSERT_EQ(dev->SetTexture(0, managed), D3D_OK);
    // Zeroed DXT1 blocks are opaque black, so the red quad comes out black over the white clear.
    ClearTo(0xFFFFFFFF);
    // Covers pixels 20 to 39 across and 15 to 29 down, reaching the last pixel of the 40 x 30 back
    // buffer.
    FillRect(20, 15, 40, 30, kRed);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 39, 29), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 5, 5), {255, 255, 255}, 0));
    EXPECT_EQ(dev->Present(), D3D_OK);
}

TEST_F(GlDeviceTest, DeviceDescription) {
    // At least 512 MiB of texture memory is reported.
    EXPECT_GE(dev->GetAvailableTextureMem(), 512u * 1024 * 1024);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

TEST_F(GlDeviceTest, BuffersAndIndexedDrawsWithBoundsChecks) {
    std::shared_ptr<VertexBuffer> vb;
    std::shared_ptr<IndexBuffer> ib;
    ASSERT_EQ(dev->CreateVertexBuffer(6 * sizeof(TlVertex), usage::WriteOnly, kTl, Pool::Managed, vb),
              D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, ib), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    TlVertex v[6] = {{0, 0, 0.5f, 1, kRed},  {0, 0, 0.5f, 1, kRed},   {20, 0, 0.5f, 1, kRed},
                     {0, 20, 0.5f, 1, kRed}, {20, 20, 0.5f, 1, kRed}, {0, 0, 0.5f, 1, kRed}};
    std::memcpy(p, v, sizeof(v));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    uint16_t idx[6] = {0, 1, 2, 1, 3, 2}; // with base vertex 1: the quad
    std::memcpy(p, idx, sizeof(idx));
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    // A range ending at byte 300 runs past the six vertices the buffer holds.
    EXPECT_EQ(vb->Lock(100, 200, &p, 0), D3DERR_INVALIDCALL);

    ClearTo(kBlack);
    dev->SetFVF(kTl);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 0, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
    // Base vertex 1 maps indices 0..3 onto vertices 1..4, (0,0), (20,0), (0,20), (20,20): a 20 x
    // 20 square that lights (10,10) and not (30,10).
    ASSERT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 1, 0, 4, 0, 2), D3D_OK);
    auto px = Read();
    EXPECT_EQ(At(px, 10, 10).r, 255);
    EXPECT_EQ(At(px, 30, 10).r, 0);
    // Indices that reach past the buffer's vertices, or a range past the index buffer, are refused.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 3, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // With base 3, index 3 reaches vertex 6, past the six held; here start index 3 with two
    // triangles needs indices 3 to 8, past the six stored.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    // A strip from vertex 2 with two triangles reads vertices 2 to 5, the last of six; from 4 with
    // three it would need 4 to 8.
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleStrip, 2, 2), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 3), D3DERR_INVALIDCALL);
    uint16_t bad[3] = {0, 1, 9};
    // Index 9 lies beyond the four vertices declared for the user-pointer draw.
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 1, bad, v, sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

// Fields follow the order the FVF lays out: position and rhw, diffuse, specular, then one
// two-float coordinate set.
struct TlSpecTexVertex { // XYZRHW | DIFFUSE | SPECULAR | TEX1
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

TEST_F(GlDeviceTest, TextureStageOperations) {
    auto tex = MakeTexture(1, 1, {0x40CC6633}); // (0.8, 0.4, 0.2), alpha 0.25
    // Diffuse is (0.5, 0.5, 1) and specular pure green, both opaque.
    const uint32_t diffuse = 0xFF8080FF, specular = 0xFF00FF00;
    struct StageSet {
        uint32_t op, arg1, arg2;
    };
    struct Case {
        const char* name;
        std::vector<StageSet> stages;
        bool specularEnable;
        Rgba expected;
    };
    // Modulate gives (0.8 × 0.5, 0.4 × 0.5, 0.2 × 1) → 102, 51, 51, and 2x doubles it. Add signed
    // is a + b − 0.5, so blue is 0.2 + 1 − 0.5 = 0.7 → 179. Blending by texture alpha 0.25 gives
    // red 0.25 × 204 + 0.75 × 128 = 147.
    const Case cases[] = {
        {"select texture", {{top::SelectArg1, ta::Texture, ta::Diffuse}}, false, {204, 102, 51}},
        {"select diffuse", {{top::SelectArg1, ta::Diffuse, ta::Texture}}, false, {128, 128, 255}},
        {"modulate", {{top::Modulate, ta::Texture, ta::Diffuse}}, false, {102, 51, 51}},
        {"modulate 2x", {{top::Modulate2x, ta::Texture, ta::Diffuse}}, false, {204, 102, 102}},
        {"add signed", {{top::AddSigned, ta::Texture, ta::Diffuse}}, false, {204, 102, 179}},
        {"blend texture alpha", {{top::BlendTextureAlpha, ta::Texture, ta::Diffuse}}, false, {147, 121, 204}},
        {"complement", {{top::SelectArg1, ta::Texture | ta::Complement, 0}}, false, {51, 153, 204}},
        {"alpha replicate", {{top::SelectArg1, ta::Texture | ta::AlphaReplicate, 0}}, false, {64, 64, 64}},
        {"specular added", {{top::Modulate, ta::Texture, ta::Diffuse}}, true, {102, 255, 51}},
        // Texture, blended toward the specular colour by the texture's alpha, then doubled diffuse.
        {"terrain blend",
         {{top::SelectArg1, ta::Texture, 0},
          {top::BlendTextureAlpha, ta::Current, ta::Specular},
          {top::Modulate2x, ta::Current, ta::Diffuse}},
         false,
         {51, 217, 26}},
        {"second stage adds signed",
         {{top::Modulate, ta::Texture, ta::Diffuse}, {top::AddSigned, ta::Texture, ta::Current}},
         false,
         {178, 25, 0}},
    };
    dev->SetFVF(fvf::XYZRHW | fvf::Diffuse | fvf::Specular | fvf::Tex(1));
    for (const Case& c : cases) {
        ClearTo(kBlack);
        // All four stages get the texture; stages past the case's list have both ops disabled, so
        // settings from an earlier case cannot leak in.
        for (uint32_t s = 0; s < 4; ++s) {
            dev->SetTexture(s, tex);
            if (s < c.stages.size()) {
                dev->SetTextureStageState(s, TSS::ColorOp, c.stages[s].op);
                dev->SetTextureStageState(s, TSS::ColorArg1, c.stages[s].arg1);
                dev->SetTextureStageState(s, TSS::ColorArg2, c.stages[s].arg2);
                // Alpha takes the opaque diffuse at each used stage, keeping the texture's 0.25
                // alpha out of the result.
                dev->SetTextureStageState(s, TSS::AlphaOp, top::SelectArg1);
                dev->SetTextureStageState(s, TSS::AlphaArg1, ta::Diffuse);
            } else {
                dev->SetTextureStageState(s, TSS::ColorOp, top::Disable);
                dev->SetTextureStageState(s, TSS::AlphaOp, top::Disable);
            }
        }
        // With specular on, its colour is added after the stages: green 51 + 255 clamps to 255.
        dev->SetRenderState(RS::SpecularEnable, c.specularEnable);
        TlSpecTexVertex v[4] = {{0, 0, 0.5f, 1, diffuse, specular, 0, 0},
                                {16, 0, 0.5f, 1, diffuse, specular, 1, 0},
                                {0, 16, 0.5f, 1, diffuse, specular, 0, 1},
                                {16, 16, 0.5f, 1, diffuse, specular, 1, 1}};
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(v[0])), D3D_OK) << c.name;
        // The second-stage case adds the modulated (0.4, 0.2, 0.2) to the texture less 0.5: 0.7,
        // 0.1, and a negative blue clamped to 0, so 178, 25, 0. The terrain case doubles (51, 217,
        // 13) times diffuse, so blue is 13 × 2 ≈ 26.
        Rgba got = At(Read(), 8, 8);
        EXPECT_TRUE(Near(got, c.expected, 3))
            << c.name << ": " << got.r << " " << got.g << " " << got.b << " (" << c.expected.r << " "
            << c.expected.g << " " << c.expected.b << ")";
    }
}

TEST_F(GlDeviceTest, ProjectedTextureCoordinatesDivideByTheirLastComponent) {
    auto tex = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, SS::AddressU, address::Clamp);
    struct V {
        float x, y, z, rhw;
        float u, v, q;
    };
    // u runs 0..2 with q = 2: projected it is 0..1 over 32 pixels, so pixel 12 is on the red half.
    V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 1, 2},
                 {31.5f, -0.5f, 0.5f, 1, 2, 1, 2},
                 {-0.5f, 31.5f, 0.5f, 1, 0, 1, 2},
                 {31.5f, 31.5f, 0.5f, 1, 2, 1, 2}};
    dev->SetFVF(fvf::XYZRHW | fvf::Tex(1) | fvf::TexCoordSize3(0));
    dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
    // The nonzero flags pass divides by q. The Disable pass, taken as 0 by the expectation, uses u
    // as given, so pixel 12 (u ≈ 0.78) falls in the green texel and is not red.
    for (uint32_t flags : {uint32_t(ttff::Count3 | ttff::Projected), uint32_t(ttff::Disable)}) {
        ClearTo(kBlack);
        dev->SetTextureStageState(0, TSS::TextureTransformFlags, flags);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), D3D_OK);
        auto px = Read();
        EXPECT_EQ(At(px, 12, 10).r, flags ? 255 : 0) << flags;
        // Pixel 20 is green either way: u ≈ 0.64 projected, or 1.28 clamped to the edge
        // unprojected.
        EXPECT_EQ(At(px, 20, 10).g, 255) << flags;
    }
}

TEST_F(GlDeviceTest, AddressModesMirrorOnceIncluded) {
    auto tex = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
    dev->SetFVF(kTlTex);
    // u from -1 at the left edge to 2 at the right edge of 48 pixels.
    TlTexVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, -1, 0},
                           {47.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                           {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, -1, 1},
                           {47.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 2, 1}};
    struct Case {
        uint32_t mode;
        bool greenAt4, greenAt44; // u = -0.72 and u = 1.78
    };
    // Texel 0 is red below u = 0.5 and texel 1 green above. Clamp maps −0.72 to 0 (red) and 1.78
    // to 1 (green); wrap gives 0.28 and 0.78; mirror gives 0.72 and 0.22; mirror-once mirrors
    // about 0 and then clamps, giving 0.72 and 1.
    for (Case c : {Case{address::Clamp, false, true}, Case{address::Wrap, false, true},
                   Case{address::Mirror, true, false}, Case{address::MirrorOnce, true, true}}) {
        ClearTo(kBlack);
        dev->SetSamplerState(0, SS::AddressU, c.mode);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(quad[0])), D3D_OK);
        auto px = Read();
        EXPECT_EQ(At(px, 4, 8).g == 255, c.greenAt4) << "mode " << c.mode;
        EXPECT_EQ(At(px, 44, 8).g == 255, c.greenAt44) << "mode " << c.mode;
    }
}

TEST_F(GlDeviceTest, TextureFormatsUploadAndSample) {
    struct Case {
        Format format;
        std::vector<uint8_t> unit; // one texel, or one 4 x 4 block for DXT
        Rgba expected;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, {0x99, 0x66, 0x33, 0xFF}, {0x33, 0x66, 0x99}},
        {Format::X8R8G8B8, {0x99, 0x66, 0x33, 0x00}, {0x33, 0x66, 0x99}},
        {Format::A4R4G4B4, {0xF8, 0xF0}, {0, 255, 136}},
        {Format::R5G6B5, {0x00, 0xF8}, {255, 0, 0}},
        {Format::A1R5G5B5, {0x1F, 0x80}, {0, 0, 255}},
        {Format::L8, {0x80}, {128, 128, 128}},
        {Format::Dxt1, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {255, 0, 0}},
        {Format::Dxt5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}, {0, 255, 0}},
    };
    dev->SetFVF(kTlTex);
    dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
    for (const Case& c : cases) {
        std::shared_ptr<Texture> t;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.format, Pool::Managed, t), D3D_OK);
        LockedRect lr;
        ASSERT_EQ(t->LockRect(0, lr, nullptr, 0), D3D_OK);
        const bool dxt = IsCompressed(c.format);
        // A texel is written at each of the 4 x 4 places, rows pitch apart; a compressed unit is
        // the one block that covers the whole 4 x 4 level.
        for (uint32_t row = 0; row < (dxt ? 1u : 4u); ++row)
            for (uint32_t i = 0; i < (dxt ? 1u : 4u); ++i)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + row * lr.pitch + i * c.unit.size(),
                            c.unit.data(), c.unit.size());
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        dev->SetTexture(0, t);
        ClearTo(kBlack);
        // Each texel spans two pixels, and all texels are equal, so the sampled colour does not
        // depend on filtering.
        TlTexVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                               {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                               {8, 8, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(quad[0])), D3D_OK);
        Rgba got = At(Read(), 4, 4);
        EXPECT_TRUE(Near(got, c.expected, 2))
            << "format " << uint32_t(c.format) << ": " << got.r << " " << got.g << " " << got.b;
    }
    // A default-pool texture that is not dynamic cannot be locked; a dynamic one can.
    std::shared_ptr<Texture> fixed, dynamic;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, Format::X8R8G8B8, Pool::Default, fixed), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, usage::Dynamic, Format::X8R8G8B8, Pool::Default, dynamic), D3D_OK);
    LockedRect lr;
    EXPECT_EQ(fixed->LockRect(0, lr, nullptr, lock::Discard), D3DERR_INVALIDCALL);
    EXPECT_EQ(dynamic->LockRect(0, lr, nullptr, lock::Discard), D3D_OK);
    // A second lock before the unlock is refused.
    EXPECT_EQ(dynamic->LockRect(0, lr, nullptr, lock::Discard), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(dynamic->UnlockRect(0), D3D_OK);
    Rect outside{0, 0, 5, 4};
    // A 5-wide rectangle runs past the 4 x 4 level.
    EXPECT_EQ(dynamic->LockRect(0, lr, &outside, 0), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

TEST_F(GlDeviceTest, MipLevelsAndLodBias) {
    std::shared_ptr<Texture> t;
    ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, t), D3D_OK);
    // 4 x 4 with a level count of 0 gives sides 4, 2 and 1: three levels.
    ASSERT_EQ(t->GetLevelCount(), 3u);
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Each level is filled with its own colour, so the sampled colour names the level used.
    for (uint32_t level = 0; level < 3; ++level) {
        SurfaceDesc d;
        ASSERT_EQ(t->GetLevelDesc(level, d), D3D_OK);
        LockedRect lr;
        ASSERT_EQ(t->LockRect(level, lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &colours[level], 4);
        ASSERT_EQ(t->UnlockRect(level), D3D_OK);
    }
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
    // Point mip filtering picks whole levels, so each bias step lands on exactly one level.
    dev->SetSamplerState(0, SS::MipFilter, filter::Point);
    dev->SetFVF(kTlTex);
    // Drawn at its own size the top level shows; each step of bias moves one level down.
    TlTexVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                           {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                           {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    for (uint32_t level = 0; level < 3; ++level) {
        dev->SetSamplerState(0, SS::MipMapLodBias, FloatBits(float(level)));
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(quad[0])), D3D_OK);
        EXPECT_TRUE(Near(At(Read(), 1, 1), FromArgb(colours[level]), 0)) << "bias " << level;
    }
}

TEST_F(GlDeviceTest, DynamicBufferRewrittenBetweenDraws) {
    std::shared_ptr<VertexBuffer> vb;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TlVertex), usage::Dynamic | usage::WriteOnly, kTl,
                                      Pool::Default, vb),
              D3D_OK);
    dev->SetFVF(kTl);
    dev->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    ClearTo(kBlack);
    for (int i = 0; i < 2; ++i) {
        void* p = nullptr;
        // Discard lets the buffer be rewritten after the previous draw that used it.
        ASSERT_EQ(vb->Lock(0, 0, &p, lock::Discard), D3D_OK);
        float x = i * 20.0f;
        uint32_t c = i ? kGreen : kRed;
        TlVertex v[4] = {
            {x, 0, 0.5f, 1, c}, {x + 10, 0, 0.5f, 1, c}, {x, 10, 0.5f, 1, c}, {x + 10, 10, 0.5f, 1, c}};
        std::memcpy(p, v, sizeof(v));
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), D3D_OK);
    }
    // Nothing is locked after the loop, so this unlock is refused.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 5, 5), {255, 0, 0}, 0));
    // Both quads show, so rewriting the buffer did not change what the first draw produced.
    EXPECT_TRUE(Near(At(px, 25, 5), {0, 255, 0}, 0));
    // A default-pool buffer keeps a reset from happening until it is released.
    dev->SetStreamSource(0, nullptr, 0, 0);
    // The stream no longer references the buffer, yet the test's own pointer still holds it and
    // blocks the reset.
    EXPECT_EQ(dev->Reset(dev->GetPresentParameters()), D3DERR_INVALIDCALL);
    vb.reset();
    EXPECT_EQ(dev->Reset(dev->GetPresentParameters()), D3D_OK);
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

TEST_F(GlDeviceTest, ProgramsAreCachedByState) {
    ClearTo(kBlack);
    FillRect(0, 0, 4, 4, kRed);
    // The first fill may build a program; the count after it is the baseline.
    const size_t afterFirst = dev->ProgramCount();
    for (int i = 0; i < 5; ++i)
        FillRect(float(i), 0, 4, 4, kGreen);      // uniforms only: no new program
    dev->SetRenderState(RS::AlphaBlendEnable, 1); // blending is GL state, not code
    FillRect(0, 0, 4, 4, kGreen);
    EXPECT_EQ(dev->ProgramCount(), afterFirst);
    dev->SetRenderState(RS::AlphaTestEnable, 1);
    dev->SetRenderState(RS::AlphaFunc, cmp::Greater);
    FillRect(0, 0, 4, 4, kGreen);
    // Alpha testing with Greater needs a different program, so exactly one more is built.
    EXPECT_EQ(dev->ProgramCount(), afterFirst + 1);
    dev->SetRenderState(RS::AlphaTestEnable, 0);
    FillRect(0, 0, 4, 4, kGreen);
    // Turning alpha testing off again reuses an existing program instead of building another.
    EXPECT_EQ(dev->ProgramCount(), afterFirst + 1);
}

TEST_F(GlDeviceTest, ResetSwitchesBetweenFullScreenAndWindowed) {
    DisplayMode desktop;
    ASSERT_EQ(dev->GetDisplayMode(desktop), D3D_OK);
    std::vector<DisplayMode> modes = dev->ListDisplayModes(Format::X8R8G8B8);
    ASSERT_FALSE(modes.empty());
    PresentParameters p = dev->GetPresentParameters();
    // Full-screen takes the size of the first listed mode.
    p.windowed = false;
    p.backBufferWidth = modes[0].width;
    p.backBufferHeight = modes[0].height;
    // LastError explains a refusal in the failure output.
    ASSERT_EQ(dev->Reset(p), D3D_OK) << dev->LastError();
    EXPECT_TRUE(window.IsFullscreen());
    DisplayMode now;
    dev->GetDisplayMode(now);
    EXPECT_EQ(now.width, modes[0].width);
    ClearTo(kRed);
    EXPECT_EQ(dev->Present(), D3D_OK);

    p.windowed = true;
    p.backBufferWidth = W;
    p.backBufferHeight = H;
    ASSERT_EQ(dev->Reset(p), D3D_OK);
    EXPECT_FALSE(window.IsFullscreen());
    // A mode the display does not have is refused, and the device stays usable at its old size.
    p.windowed = false;
    p.backBufferWidth = 12345;
    p.backBufferHeight = 7;
    EXPECT_NE(dev->Reset(p), D3D_OK);
    std::shared_ptr<Surface> back;
    dev->GetBackBuffer(back);
    // After the refused reset the back buffer keeps the W width of the windowed one.
    EXPECT_EQ(back->GetDesc().width, W);
    ClearTo(kGreen);
    EXPECT_TRUE(Near(At(Read(), 3, 3), {0, 255, 0}, 0));
}

} // namespace
} // namespace gltest

namespace gltest {
namespace {

TEST_F(GlDeviceTest, CubeTexturesSampleTheFaceTheirDirectionPointsAt) {
    std::shared_ptr<CubeTexture> cube;
    // Edge 2, one level.
    ASSERT_EQ(dev->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), D3D_OK);
    for (uint32_t face = 0; face < 6; ++face) {
        // Faces are indexed +X, −X, +Y, −Y, +Z, −Z, so face 0 is +X and face 3 is −Y; the other
        // faces are green.
        const uint32_t c = face == 0 ? kRed : face == 3 ? kBlue : kGreen; // +X red, -Y blue
        LockedRect lr;
        ASSERT_EQ(cube->LockRect(CubeFace(face), 0, lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &c, 4);
        ASSERT_EQ(cube->UnlockRect(CubeFace(face), 0), D3D_OK);
    }
    dev->SetTexture(0, cube);
    dev->SetTextureStageState(0, TSS::ColorOp, top::SelectArg1);
    dev->SetFVF(fvf::XYZRHW | fvf::Tex(1) | fvf::TexCoordSize3(0));
    struct V {
        float x, y, z, rhw, s, t, r;
    };
    // The largest component picks the face: x 1 picks +X, y −1 picks −Y, z 1 picks +Z; the small
    // 0.1 components keep the direction off the face edges.
    for (auto [dx, dy, dz, expected] :
         {std::tuple{1.0f, 0.1f, 0.1f, Rgba{255, 0, 0}}, std::tuple{0.1f, -1.0f, 0.1f, Rgba{0, 0, 255}},
          std::tuple{0.1f, 0.1f, 1.0f, Rgba{0, 255, 0}}}) {
        // Each vertex carries the same direction, so the whole quad samples one face.
        V quad[4] = {{0, 0, 0.5f, 1, dx, dy, dz},
                     {8, 0, 0.5f, 1, dx, dy, dz},
                     {0, 8, 0.5f, 1, dx, dy, dz},
                     {8, 8, 0.5f, 1, dx, dy, dz}};
        ClearTo(kBlack);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), D3D_OK);
        EXPECT_TRUE(Near(At(Read(), 4, 4), expected, 0)) << dx << " " << dy << " " << dz;
    }
}

} // namespace
} // namespace gltest
