/*
 * Tests a bitmap font that renders its alphabet into one texture and draws text as textured quads
 * on a recording device. Ready builds a font and runs InitDeviceObjects, then
 * RestoreDeviceObjects, which is the order DrawText needs. Advance rebuilds a character's pen step
 * from its texture box, so drawn positions can be checked against the font's own metrics. The
 * tests read vertices back from the device's draw records to check placement, batching, render
 * states and the state left behind.
 */
#include "engine/gfx/GlyphFont.h"

#include "GfxFixture.h"

using namespace gfxtest;

namespace {

class GlyphFontTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // Cleared so each test starts with the default blend check. Only the opaque-target case
        // installs its own, and TearDown clears it again so it cannot reach later tests.
        g_pfnRenderTargetCanBlend = nullptr;
    }
    void TearDown() override {
        g_pfnRenderTargetCanBlend = nullptr;
        GfxTest::TearDown();
    }
    // Returns a font ready to draw; the EXPECT checks report a failed init or restore without
    // stopping the test.
    std::unique_ptr<CGlyphFont> Ready(int height = 8, uint32_t flags = 0) {
        auto f = std::make_unique<CGlyphFont>(L"Arial", height, flags);
        EXPECT_EQ(f->InitDeviceObjects(dev.get()), S_OK);
        EXPECT_EQ(f->RestoreDeviceObjects(), S_OK);
        return f;
    }
    // X and Y read the pre-transformed screen position of vertex v. Each character uses six
    // vertices, so vertex 1 of character k is at index 6k + 1.
    static float X(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::PositionT, 0, 0); }
    static float Y(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::PositionT, 0, 1); }
    // Width a character advances the pen by in DrawText.
    static float Advance(const CGlyphFont& f, wchar_t c) {
        // Takes the width of the texture box in texels, undoes the scale applied when the alphabet
        // was shrunk to fit, and removes the spacing margin kept on both sides.
        const auto& t = f.TexCoords(c);
        return (t[2] - t[0]) * f.TextureWidth() / f.TextScale() - 2.0f * f.Spacing();
    }
};

} // namespace

TEST_F(GlyphFontTest, AlphabetTextureGrowsInPowersOfTwo) {
    // Height 3 is small enough for the whole alphabet to fit in 128 × 128.
    auto small = Ready(3); // a tiny font fits the starting size
    EXPECT_EQ(small->TextureWidth(), 128u);
    EXPECT_EQ(small->TextureHeight(), 128u);
    const ResourceRecord* r = dev->FindResource(small->GetTexture()->Id());
    EXPECT_EQ(r->format, Format::A4R4G4B4);
    EXPECT_EQ(r->pool, Pool::Managed);
    uint32_t last = small->TextureWidth();
    // A larger height must never shrink the texture and must keep a power-of-two width; x & (x -
    // 1) is zero only for powers of two, e.g. 256 & 255 = 0.
    for (int size : {8, 16, 24, 40}) {
        auto f = Ready(size);
        EXPECT_GE(f->TextureWidth(), last) << size;
        EXPECT_EQ(f->TextureWidth() & (f->TextureWidth() - 1), 0u) << size;
        last = f->TextureWidth();
    }
    EXPECT_GT(last, 128u);
    // Every texel is white with the glyph's coverage as alpha, or fully transparent.
    LockedRect lr;
    ASSERT_EQ(small->GetTexture()->LockRect(0, lr, nullptr, lock::ReadOnly), S_OK);
    int covered = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            // Row y starts pitch bytes after row y - 1, so the row pointer is built in bytes
            // before the 16-bit texels are indexed.
            const uint16_t v = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x];
            EXPECT_TRUE(v == 0 || (v & 0x0FFF) == 0x0FFF);
            covered += v != 0;
        }
    small->GetTexture()->UnlockRect(0);
    // More than 100 non-zero texels shows the glyphs were rendered and the texture was not only
    // cleared.
    EXPECT_GT(covered, 100);
    // The character's box lies within the texture, its margin included.
    const auto& w = small->TexCoords(L'W');
    EXPECT_GE(w[0], 0.0f);
    EXPECT_LE(w[2], 1.0f);
    EXPECT_LT(w[1], w[3]);
}

TEST_F(GlyphFontTest, LimitedTextureShrinksTheFont) {
    // The device is capped at 128 texels, so a 40-high font keeps a 128 texture and scales its
    // glyphs down instead, giving a scale strictly between 0 and 1.
    dev->ScriptedCaps().maxTextureWidth = 128;
    auto f = Ready(40);
    EXPECT_EQ(f->TextureWidth(), 128u);
    EXPECT_LT(f->TextScale(), 1.0f);
    EXPECT_GT(f->TextScale(), 0.0f);
}

TEST_F(GlyphFontTest, MissingDeviceOrBuffers) {
    CGlyphFont f(L"Arial", 8, 0);
    // Each call made before its prerequisite fails: init with no device, restore before init, and
    // a draw before restore.
    EXPECT_EQ(f.InitDeviceObjects(nullptr), E_FAIL);
    EXPECT_EQ(f.RestoreDeviceObjects(), E_FAIL);
    EXPECT_EQ(f.DrawText(0, 0, 0xFFFFFFFF, L"x"), E_FAIL);
    ASSERT_EQ(f.InitDeviceObjects(dev.get()), S_OK);
    EXPECT_EQ(f.DrawText(0, 0, 0xFFFFFFFF, L"x"), E_FAIL); // not restored yet
    // One failed vertex buffer creation makes restore fail; the restore that follows must then
    // succeed.
    dev->FailNext(Fail::CreateVertexBuffer);
    EXPECT_TRUE(Failed(f.RestoreDeviceObjects()));
    ASSERT_EQ(f.RestoreDeviceObjects(), S_OK);
    const ResourceRecord* vb = dev->FindResource(f.GetVertexBuffer()->Id());
    // 9600 bytes is 50 characters × 6 vertices × 32 bytes, the 3D vertex stride, which also covers
    // the 28-byte 2D vertices.
    EXPECT_EQ(vb->size, 9600u);
    EXPECT_EQ(vb->pool, Pool::Default);
    EXPECT_EQ(vb->usage, usage::Dynamic | usage::WriteOnly);
    // Around a reset only the default-pool buffer goes; the managed texture stays.
    f.InvalidateDeviceObjects();
    EXPECT_TRUE(dev->LiveDefaultPoolResources().empty());
    EXPECT_TRUE(f.GetTexture());
    EXPECT_EQ(f.RestoreDeviceObjects(), S_OK);
    EXPECT_EQ(f.DrawText(0, 0, 0xFFFFFFFF, L"x"), S_OK);
}

TEST_F(GlyphFontTest, LongTextIsDrawnInBatchesOfFiftyCharacters) {
    auto f = Ready();
    dev->ClearRecording();
    // 120 characters in batches of 50 give 50, 50 and 20 characters, which at two triangles each
    // is 100, 100 and 40.
    EXPECT_EQ(f->DrawText(10, 20, 0xFF00FF00, std::wstring(120, L'a')), S_OK);
    ASSERT_EQ(dev->Draws().size(), 3u);
    EXPECT_EQ(dev->Draws()[0].primitiveCount, 100u);
    EXPECT_EQ(dev->Draws()[1].primitiveCount, 100u);
    EXPECT_EQ(dev->Draws()[2].primitiveCount, 40u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.type, PrimitiveType::TriangleList);
    EXPECT_EQ(d.state.fvf, 0x144u);
    EXPECT_EQ(d.stride, 28u);
    EXPECT_EQ(d.VertexColor(0), 0xFF00FF00u);
    // Each glyph vertex carries depth 0.9 in its z.
    EXPECT_EQ(d.VertexFloat(0, declusage::PositionT, 0, 2), 0.9f);
    // The first character starts at x - spacing, shifted by half a pixel; its top at y.
    EXPECT_FLOAT_EQ(X(d, 1), 10.0f - f->Spacing() - 0.5f);
    // The y of 20, less the half-pixel shift.
    EXPECT_FLOAT_EQ(Y(d, 1), 19.5f);
    // Vertex 7 belongs to the second character, which sits one advance of 'a' to the right.
    EXPECT_FLOAT_EQ(X(d, 6 + 1), 10.0f - f->Spacing() + Advance(*f, L'a') - 0.5f);
}

TEST_F(GlyphFontTest, BlanksLineBreaksAndSkippedCharacters) {
    auto f = Ready();
    dev->ClearRecording();
    // \x01 and \x80 draw nothing and do not move the pen, as the position of z below shows. The
    // newline returns to the start x and drops one line.
    f->DrawText(100, 50, 0xFFFFFFFF, L"a \x01\x80z\nb");
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws()[0];
    ASSERT_EQ(d.primitiveCount, 6u); // a, z and b; the blank only advances
    const float start = 100.0f - f->Spacing() - 0.5f;
    EXPECT_FLOAT_EQ(X(d, 6 + 1), start + Advance(*f, L'a') + Advance(*f, L' '));
    const auto& blank = f->TexCoords(L' ');
    // The line height is the height of the blank's texture box in texels, the same measure
    // GetTextExtent uses.
    const float lineHeight = (blank[3] - blank[1]) * f->TextureHeight();
    EXPECT_FLOAT_EQ(X(d, 12 + 1), start);
    EXPECT_FLOAT_EQ(Y(d, 12 + 1), 50.0f + lineHeight - 0.5f);
}

TEST_F(GlyphFontTest, StatesAreSetForTheDrawAndRestoredAfter) {
    auto f = Ready();
    // These states are set against what the font needs, so the test can see DrawText override them
    // for its draw and put each one back afterwards.
    dev->SetRenderState(RS::ZEnable, 1);
    dev->SetRenderState(RS::AlphaBlendEnable, 0);
    dev->SetRenderState(RS::AlphaRef, 77);
    dev->SetSamplerState(0, SS::MinFilter, filter::Linear);
    dev->ClearRecording();
    f->DrawText(0, 0, 0xFFFFFFFF, L"Hi");
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
    // The alpha reference is 8 during the draw, and the device's 77 must come back after it.
    EXPECT_EQ(d.state.Rs(RS::AlphaRef), 8u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::CCW);
    EXPECT_EQ(d.state.Ss(0, SS::MinFilter), filter::Point);
    EXPECT_EQ(d.state.Tss(1, TSS::ColorOp), top::Disable);
    EXPECT_EQ(IdAt(d, 0), f->GetTexture()->Id());
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), 1u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaRef), 77u);
    EXPECT_EQ(dev->State().Ss(0, SS::MinFilter), filter::Linear);

    // kGlyphFiltered switches the magnification filter to linear.
    f->DrawText(0, 0, 0xFFFFFFFF, L"Hi", kGlyphFiltered);
    EXPECT_EQ(dev->Draws().back().state.Ss(0, SS::MagFilter), filter::Linear);

    // A render target that cannot blend gets glyphs cut out by the alpha test alone.
    g_pfnRenderTargetCanBlend = [](Device&) { return false; };
    // kGlyphFontZEnable keeps the depth test on. With no blending, glyph edges depend only on the
    // alpha test.
    auto opaque = Ready(8, kGlyphFontZEnable);
    opaque->DrawText(0, 0, 0xFFFFFFFF, L"Hi");
    EXPECT_EQ(dev->Draws().back().state.Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(dev->Draws().back().state.Rs(RS::AlphaTestEnable), 1u);
    EXPECT_EQ(dev->Draws().back().state.Rs(RS::ZEnable), 1u);
}

TEST_F(GlyphFontTest, CentringMeasuresTheFirstLineOnly) {
    auto f = Ready();
    dev->ClearRecording();
    // Only "ab" sets the width; the longer second line is not measured when centring across the
    // viewport.
    f->DrawText(0, 0, 0xFFFFFFFF, L"ab\nlonger second line", kGlyphCentreX);
    Viewport vp;
    dev->GetViewport(vp);
    const float width = Advance(*f, L'a') + Advance(*f, L'b');
    // The centred start is (viewport width − width of the first line) / 2, then the same spacing
    // and half-pixel offsets as uncentred text.
    EXPECT_FLOAT_EQ(X(dev->Draws().back(), 1), (vp.width - width) / 2.0f - f->Spacing() - 0.5f);

    plat::font::Extent e;
    ASSERT_EQ(f->GetTextExtent(L"ab\nabc", &e), S_OK);
    const auto& blank = f->TexCoords(L' ');
    // The height is two lines. The width is the widest line, "abc", truncated to int.
    EXPECT_EQ(e.cy, static_cast<int>(2 * (blank[3] - blank[1]) * f->TextureHeight()));
    EXPECT_EQ(e.cx, static_cast<int>(width + Advance(*f, L'c')));
    // A null extent pointer is rejected and nothing is written.
    EXPECT_EQ(f->GetTextExtent(L"x", nullptr), E_FAIL);
}

TEST_F(GlyphFontTest, ScaledAnd3DText) {
    auto f = Ready();
    dev->ClearRecording();
    ASSERT_EQ(f->DrawTextScaled(-1, -1, 0.5f, 0.1f, 0.1f, 0xFFFFFFFF, L"A"), S_OK);
    Viewport vp;
    dev->GetViewport(vp);
    // Vertex 0 is the bottom of a character and vertex 1 its top, so their Y difference is the
    // drawn glyph height: the line height scaled by the share of a full line that 'A' takes up.
    const DrawRecord& s = dev->Draws().back();
    // A line is a tenth of the viewport high.
    EXPECT_NEAR(Y(s, 0) - Y(s, 1),
                0.1f * vp.height *
                    ((f->TexCoords(L'A')[3] - f->TexCoords(L'A')[1]) /
                     (f->TexCoords(L' ')[3] - f->TexCoords(L' ')[1])),
                1e-3f);
    // The 0.5 passed in becomes the depth of the vertices.
    EXPECT_EQ(s.VertexFloat(0, declusage::PositionT, 0, 2), 0.5f);

    const uint32_t cullBefore = dev->State().Rs(RS::CullMode);
    // Two characters give four triangles of untransformed vertices with normals. kGlyphTwoSided
    // turns culling off for this draw only.
    ASSERT_EQ(f->Render3DText(L"AB", kGlyphTwoSided), S_OK);
    const DrawRecord& m = dev->Draws().back();
    EXPECT_EQ(m.state.fvf, static_cast<uint32_t>(fvf::XYZ | fvf::Normal | fvf::Tex(1)));
    EXPECT_EQ(m.stride, 32u);
    EXPECT_EQ(m.primitiveCount, 4u);
    EXPECT_EQ(m.state.Rs(RS::CullMode), cull::None);
    // The glyphs face along negative z.
    EXPECT_EQ(m.VertexFloat(0, declusage::Normal, 0, 2), -1.0f);
    // The first vertex starts 0.1 × spacing to the left of the origin.
    EXPECT_FLOAT_EQ(m.VertexFloat(0, declusage::Position, 0, 0), -0.1f * f->Spacing());
    EXPECT_EQ(dev->State().Rs(RS::CullMode), cullBefore);
}
