/*
 * Tests for CFontTexture on the recording device: sizing and format choice in Create, texel
 * contents after text is rendered into the texture, failure returns, and the 2D and 3D quads it
 * draws, plus mouse hit tests. Each test builds a texture, then reads level 0 back with Texels or
 * inspects the recorded draws and resource records. The fixture makes one 16-pixel font and resets
 * the frame counters and matrices. It also points stage 0 of the interface effect at the material,
 * so the bound text texture survives the draw. TearDown restores that effect.
 */
#include "engine/gfx/FontTexture.h"

#include "GfxFixture.h"

#include "engine/core/ControlCore.h"

#include <map>
#include <set>

using namespace gfxtest;

namespace {

class FontTextureTest : public GfxTest {
protected:
    // One 16-pixel font created in SetUp, shared by the tests that render text; SetUp asserts it
    // exists, so tests may dereference it.
    plat::font::FontPtr font;
    // Copy of the interface effect taken before SetUp changes it, written back in TearDown so
    // later tests see the unchanged table.
    SEffect savedGui;

    void SetUp() override {
        GfxTest::SetUp();
        plat::font::FontDesc d;
        d.face = L"DejaVu Sans";
        d.height = 16;
        font = plat::font::CreateFont(d);
        ASSERT_TRUE(font);
        // Zeroed so Draw2DMapsTheTextureOneToOne can expect exactly 4 vertices and 2 primitives
        // from its single draw.
        g_FrameVertexCount = g_FramePrimitiveCount = 0;
        // Identity matrices leave Draw3D's placement depending only on the view matrix a test
        // sets.
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
        // As the game's effect file has it: the interface effect takes stage 0 from the material, which
        // has no texture, so the text's own texture stays bound.
        savedGui = g_Effects[47];
        g_Effects[47].stageSource[0] = StageSourceBase1;
    }
    void TearDown() override {
        g_Effects[47] = savedGui;
        GfxTest::TearDown();
    }

    // Texels of level 0 (width x height of the texture as created).
    std::vector<uint16_t> Texels(const CFontTexture& t) {
        // Reads one 16-bit value per texel, row by row. Each row starts at bits + y * pitch rather
        // than y * width * 2, because the locked pitch may be wider than the row. Only the created
        // width x height is copied.
        std::vector<uint16_t> out;
        LockedRect r;
        EXPECT_TRUE(Succeeded(t.texture->LockRect(0, r, nullptr, lock::ReadOnly)));
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                out.push_back(
                    reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x]);
        t.texture->UnlockRect(0);
        return out;
    }
    void UseNoPixelShaders() {
        // Pixel shader version 0.0 with the caps read again makes later Create calls take the
        // one-bit-alpha path.
        dev->SetPixelShaderVersion(0, 0);
        dev->GetDeviceCaps(g_DeviceCaps);
    }
};

} // namespace

TEST_F(FontTextureTest, CreateRaisesSizesToMultiplesOfFourAndPicksTheFormat) {
    CFontTexture t;
    // Both sizes are rounded up to a multiple of 4: 39 becomes 40 and 15 becomes 16.
    ASSERT_EQ(t.Create(39, 15, false), S_OK);
    EXPECT_EQ(t.width, 40);
    EXPECT_EQ(t.height, 16);
    const uint64_t first = t.texture->Id();
    const ResourceRecord* tex = dev->FindResource(first);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->format, Format::A4R4G4B4);
    EXPECT_EQ(tex->pool, Pool::Managed);
    EXPECT_EQ(tex->levels, 1u);
    EXPECT_EQ(t.oneBitAlpha, 0);
    EXPECT_EQ(dev->FindResource(t.vertexBuffer2D->Id())->fvf, 0x144u);
    EXPECT_EQ(dev->FindResource(t.vertexBuffer3D->Id())->fvf, 0x142u);
    // Re-creating releases the previous texture, which is checked through the saved id `first`.
    // The mipmap flag shows up as AutoGenMipMap usage.
    ASSERT_EQ(t.Create(40, 16, true), S_OK); // a multiple of 4 stays; the old resources go first
    EXPECT_EQ(t.width, 40);
    EXPECT_TRUE(dev->FindResource(first)->released);
    EXPECT_EQ(dev->FindResource(t.texture->Id())->usage, usage::AutoGenMipMap);

    UseNoPixelShaders();
    // With no pixel shaders the format drops to A1R5G5B5 and oneBitAlpha becomes 1.
    ASSERT_EQ(t.Create(8, 8, false), S_OK);
    EXPECT_EQ(dev->FindResource(t.texture->Id())->format, Format::A1R5G5B5);
    EXPECT_EQ(t.oneBitAlpha, 1);
}

TEST_F(FontTextureTest, ClearFillsEveryTexelWithTheFillValue) {
    CFontTexture t;
    ASSERT_EQ(t.CreateTextureFor2DText(L"Hi", font.get(), 0xFFFF, 0xF000), S_OK);
    ASSERT_GT(t.width * t.height, 0);
    const std::vector<uint16_t> drawn = Texels(t);
    // The rendered text must give more than one distinct texel value, so the fills below are shown
    // to overwrite real content.
    EXPECT_NE(std::set<uint16_t>(drawn.begin(), drawn.end()).size(), 1u);
    for (uint16_t fill : {0x1234, 0x7F7F, 0x0000}) {
        t.fillValue = fill;
        t.Clear();
        // Every texel must equal fillValue, including 0x0000, which would also pass on an
        // untouched texture were it not for the check above.
        EXPECT_EQ(Texels(t), std::vector<uint16_t>(size_t(t.width * t.height), fill)) << fill;
    }
}

TEST_F(FontTextureTest, CreationFailuresAreReturned) {
    CFontTexture t;
    dev->FailNext(Fail::CreateTexture);
    EXPECT_TRUE(Failed(t.Create(10, 10, false)));
    EXPECT_FALSE(t.texture);
    dev->FailNext(Fail::CreateTexture);
    EXPECT_TRUE(Failed(t.CreateTextureFor2DText(L"Hi", font.get(), 0xFFFF, 0xF000)));
    dev->FailNext(Fail::CreateVertexBuffer);
    EXPECT_TRUE(Failed(t.Create(10, 10, false)));
    EXPECT_FALSE(t.vertexBuffer2D);
    // A null font returns E_FAIL specifically, not just some failure code.
    EXPECT_EQ(t.CreateTextureFor2DText(L"Hi", nullptr, 0xFFFF, 0xF000), E_FAIL);
    // Drawing without buffers draws nothing.
    CFontTexture empty;
    empty.Draw2D(10, 10, 0, 0xFFFFFFFF);
    empty.Draw3D(0, 0, 0, 0xFFFFFFFF, 1);
    EXPECT_TRUE(dev->Draws().empty());
}

TEST_F(FontTextureTest, SingleLineHasTextOverAShadowOnePixelDownRight) {
    CFontTexture t;
    const plat::font::Extent e = plat::font::MeasureText(*font, L"Hello");
    ASSERT_EQ(t.CreateTextureFor2DText(L"Hello", font.get(), 0x0DD8, 0xF000), S_OK);
    EXPECT_EQ(t.textWidth, e.cx);
    EXPECT_EQ(t.textHeight, e.cy);
    // The texture is two texels wider than the text, for the shadow and margin, then rounded up to
    // a multiple of 4. For example, cx = 37 gives (37 + 5) / 4 * 4 = 40.
    EXPECT_EQ(t.width, (e.cx + 2 + 3) / 4 * 4);
    const auto texels = Texels(t);
    int maxAlpha = 0, text = 0, shadow = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const uint16_t v = texels[y * t.width + x];
            if (!v) continue;
            maxAlpha = std::max(maxAlpha, v >> 12);
            // The low 12 bits hold the colour. Text texels carry the requested 0xDD8 and shadow
            // texels carry 0x000; anything else fails the test.
            if ((v & 0xFFF) == 0xDD8)
                ++text;
            else if ((v & 0xFFF) == 0x000)
                ++shadow;
            else
                ADD_FAILURE() << "unexpected colour " << std::hex << v;
        }
    EXPECT_EQ(maxAlpha, 15); // alpha nibble 0 renders at full coverage
    EXPECT_GT(text, 0);
    EXPECT_GT(shadow, 0);
    // The shadow's lowest row lies one below the text's.
    int lowestText = -1, lowestShadow = -1;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const uint16_t v = texels[y * t.width + x];
            if (v && (v & 0xFFF) == 0xDD8) lowestText = y;
            if (v && (v & 0xFFF) == 0) lowestShadow = y;
        }
    EXPECT_EQ(lowestShadow, lowestText + 1);
}

TEST_F(FontTextureTest, AlphaNibbleScalesCoverage) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = 40; // stems wide enough to hold fully covered pixels
    const auto big = plat::font::CreateFont(d);
    CFontTexture t;
    ASSERT_EQ(t.Create(60, 60, false), S_OK);
    // The top nibble of 0x8FFF is 8, so fully covered pixels of the big stem reach alpha 8, not
    // 15.
    t.RenderToDib(2, 2, L"I", 0x8FFF, big.get());
    int maxAlpha = 0;
    for (uint16_t v : Texels(t))
        maxAlpha = std::max(maxAlpha, v >> 12);
    EXPECT_EQ(maxAlpha, 8);
}

TEST_F(FontTextureTest, OneBitTextureIsOpaqueWhereCovered) {
    UseNoPixelShaders();
    CFontTexture t;
    ASSERT_EQ(t.CreateTextureFor2DText(L"Wave", font.get(), 0xFF80, 0xF000), S_OK);
    std::set<uint16_t> values;
    for (uint16_t v : Texels(t))
        values.insert(v);
    // Only three values may appear: empty, the text colour with its one alpha bit set, and an
    // opaque black shadow (0x8000). No partial coverage survives.
    EXPECT_EQ(values, (std::set<uint16_t>{0, OneBitColor(0xFF80), 0x8000}));
    // Each 4-bit colour nibble fills the top four bits of its 5-bit field: red F gives 15 << 11,
    // green 8 gives 8 << 6, blue 0 stays 0.
    EXPECT_EQ(OneBitColor(0xFF80), 0x8000 | (15 << 11) | (8 << 6));
}

TEST_F(FontTextureTest, NumberedLayoutColoursIgnoreTheMarkup) {
    for (bool highlight : {false, true}) {
        CTextLayout layout;
        layout.LayoutNumbered(400, 0, 0, 0, font.get(), 3, L"{fF00}Answer text");
        CFontTexture t;
        ASSERT_EQ(t.CreateForLayout(layout), S_OK);
        // The {fF00} markup's colour 0xF00 never appears in the texels. Highlighting adds 0xBA3
        // alongside the 0xDD8 text and black shadow.
        t.RenderText(0, 0, layout, font.get(), highlight, true);
        std::set<uint16_t> colours;
        for (uint16_t v : Texels(t))
            if (v) colours.insert(v & 0xFFF);
        const std::set<uint16_t> expected =
            highlight ? std::set<uint16_t>{0xDD8, 0xBA3, 0x000} : std::set<uint16_t>{0xDD8, 0x000};
        EXPECT_EQ(colours, expected) << highlight;
    }
}

TEST_F(FontTextureTest, CreateFromFontSizesTheTextureToTheLayout) {
    CFontTexture t;
    ASSERT_EQ(t.CreateFromFont(120, L"a few words that wrap over lines", 0, font.get(), 0), S_OK);
    CTextLayout layout;
    layout.Layout(120, 0, 0, 0, font.get(), L"a few words that wrap over lines", 0xFFFF, 0xF000);
    EXPECT_EQ(t.textWidth, layout.rightExtent);
    // The height is the line count times lineHeight, and the check below requires the text to wrap
    // onto more than one line at 120 wide.
    EXPECT_EQ(t.textHeight, static_cast<float>(layout.lines.size() * layout.lineHeight));
    EXPECT_GT(layout.lines.size(), 1u);
    EXPECT_EQ(t.width, (layout.rightExtent + 2 + 3) / 4 * 4);
    // The last column is never written: text stops two texels short of the edge, its shadow one.
    const auto texels = Texels(t);
    for (int y = 0; y < t.height; ++y)
        EXPECT_EQ(texels[y * t.width + t.width - 1], 0);
}

TEST_F(FontTextureTest, Draw2DMapsTheTextureOneToOne) {
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    CFontTexture t;
    ASSERT_EQ(t.CreateTextureFor2DText(L"Right", font.get(), 0xFFFF, 0xF000), S_OK);
    dev->SetRenderState(RS::ZEnable, 1);
    // Positions are given against a 1024 x 768 frame and scaled to the 800 x 600 screen. Taking w
    // = 50 as an example: 1024 - 64 = 960, and 960 / 1024 * 800 = 750, so the text spans 750 to
    // 800. The y of 384 maps to 300.
    t.Draw2D(1024.0f, 384.0f, kTextEndsAtPoint, 0x80FFFFFF);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.state.fvf, 0x144u);
    // During the draw, depth is off and alpha blending is on. The texture is point-sampled, so
    // texels land one-to-one on pixels.
    EXPECT_EQ(d.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.state.Rs(RS::AlphaFunc), cmp::GreaterEqual);
    EXPECT_EQ(d.state.Ss(0, SS::MinFilter), filter::Point);
    EXPECT_EQ(d.state.Tss(0, TSS::ColorOp), top::Modulate);
    EXPECT_EQ(IdAt(d, 0), t.texture->Id());
    // The text ends at the right edge: x = trunc((1024 - w * 1024 / 800) / 1024 * 800).
    const float left = d.VertexFloat(0, declusage::PositionT, 0, 0);
    const int expected =
        static_cast<int>((1024.0f - t.textWidth * 1024.0f / 800.0f) * (1.0f / 1024.0f) * 800.0f);
    EXPECT_EQ(left, static_cast<float>(expected));
    EXPECT_NEAR(left + t.textWidth, 800.0f, 1.0f);
    // The far corner lies at width - 1 and height - 1 past the top-left and has u = 1. The whole
    // texture is drawn, padding included.
    EXPECT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 0), left + t.width - 1);
    EXPECT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 1), 300.0f + t.height - 1);
    EXPECT_EQ(d.VertexColor(2), 0x80FFFFFFu);
    EXPECT_EQ(d.VertexFloat(3, declusage::TexCoord, 0, 0), 1.0f);
    // Afterwards: linear filtering, depth on, blending off.
    EXPECT_EQ(dev->State().Ss(1, SS::MagFilter), filter::Linear);
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), 1u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(g_FrameVertexCount, 4u);
    EXPECT_EQ(g_FramePrimitiveCount, 2u);
}

TEST_F(FontTextureTest, Draw3DFacesTheCamera) {
    CFontTexture t;
    ASSERT_EQ(t.CreateTextureFor3DText(L"Card", font.get(), 0xFFFF, 0xF000), S_OK);
    EXPECT_EQ(t.text, L"Card");
    // Text made for 3D fills its texture exactly, so textWidth equals width and the maximum u is
    // 1.
    EXPECT_EQ(t.textWidth, static_cast<float>(t.width));
    // A camera turned half way round about y: the card's right (+x in camera space) is world -x.
    g_matView = MatrixRotationY(3.14159265f);
    t.Draw3D(10, 20, 30, 0xFFFFFFFF, 2.0f);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.state.fvf, 0x142u);
    EXPECT_EQ(d.state.Rs(RS::ZEnable), 0u);
    const float x0 = d.VertexFloat(0, declusage::Position, 0, 0),
                x1 = d.VertexFloat(1, declusage::Position, 0, 0);
    // At scale 2 the card extends one unit either side of x = 10. The half-turned view puts vertex
    // 0 on the +1 side.
    EXPECT_NEAR(x0, 11.0f, 1e-4f); // -hw turned to +hw (uMax = 1: the texture is exactly the text)
    EXPECT_NEAR(x1, 9.0f, 1e-4f);
    EXPECT_NEAR(d.VertexFloat(0, declusage::Position, 0, 1), 20.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(d.VertexFloat(2, declusage::TexCoord, 0, 1), 0.0f, 1e-6f);
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), 1u);
}

TEST_F(FontTextureTest, MouseOverCountsTheRightAndBottomEdges) {
    CFontTexture t;
    ASSERT_EQ(t.CreateTextureFor2DText(L"Hit me", font.get(), 0xFFFF, 0xF000), S_OK);
    int32_t& mx = g_MouseX;
    int32_t& my = g_MouseY;
    const int w = static_cast<int>(t.textWidth), h = static_cast<int>(t.textHeight);
    struct Case {
        int x, y;
        bool inside;
    };
    // The hit box includes both edges: x runs from 100 to 100 + w and y from 50 to 50 + h. One
    // pixel past the right or bottom edge, or one before the left, misses.
    for (const Case& c : {Case{100, 50, true}, Case{100 + w, 50 + h, true}, Case{101 + w, 50, false},
                          Case{99, 50, false}, Case{100, 51 + h, false}}) {
        mx = c.x;
        my = c.y;
        EXPECT_EQ(t.IsMouseOver(100, 50, kTextAtTopLeft), c.inside) << c.x << "," << c.y;
    }
    mx = 100 - w / 2;
    my = 50 - h / 2;
    // Centred text puts the box's top-left at (100 - w/2, 50 - h/2), which therefore counts as
    // inside.
    EXPECT_TRUE(t.IsMouseOver(100, 50, kTextCentred));
    mx = 100 - w - 1;
    // When text ends at the point, its left edge is 100 - w, so one pixel further left misses.
    EXPECT_FALSE(t.IsMouseOver(100, 50, kTextEndsAtPoint));
}
