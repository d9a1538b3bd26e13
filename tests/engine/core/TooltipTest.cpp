/*
 * Tests the tooltip globals and DrawTooltip against the recording device from GfxTest. The fixture
 * creates a real font, points g_pTooltipFont at it, and clears the tooltip state and the shared 2D
 * quad buffer around each test, because all of these are globals that outlive a single test. Drawn
 * output is read back from the device's draw records. The first record is the background box and
 * the second is the text, both in a 1024-unit-wide virtual space.
 */
#include "engine/core/Tooltip.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Primitives.h"

#include "../gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

class TooltipTest : public GfxTest {
protected:
    plat::font::FontPtr font;
    void SetUp() override {
        GfxTest::SetUp();
        plat::font::FontDesc d;
        d.face = L"DejaVu Sans";
        d.height = 18;
        font = plat::font::CreateFont(d);
        ASSERT_TRUE(font);
        g_pTooltipFont = font.get();
        // Dropped so each test starts without a vertex buffer left by an earlier test.
        g_Quad2DVertexBuffer.reset();
        ClearTooltip();
    }
    void TearDown() override {
        // Cleared before the fixture's font member is destroyed, so the global never points at a
        // freed font.
        g_pTooltipFont = nullptr;
        g_Quad2DVertexBuffer.reset();
        ClearTooltip();
        GfxTest::TearDown();
    }
    // Texture width of the tooltip text, in virtual units.
    int VirtualWidth(const std::wstring& text) {
        CFontTexture t;
        t.CreateFromFont(400, text, 0, font.get(), 0);
        // Builds the texture with the same 400-pixel wrap width and scales its pixel width to the
        // 1024-unit virtual width, truncating; a 200-pixel texture on an 800-pixel screen gives
        // 256.
        return static_cast<int>(static_cast<float>(t.width) / g_ScreenWidth * 1024.0f);
    }
};

} // namespace

TEST_F(TooltipTest, SettersAndClear) {
    SetTooltip(L"Sword", 2);
    EXPECT_EQ(g_TooltipText, L"Sword");
    EXPECT_EQ(g_TooltipAnchor, 2);
    SetTooltipFormatted(L"Shield");
    // Formatted text gets the "{:h}" prefix and the anchor falls back to 0; empty formatted text
    // below stays empty rather than becoming just the prefix.
    EXPECT_EQ(g_TooltipText, L"{:h}Shield");
    EXPECT_EQ(g_TooltipAnchor, 0);
    ClearTooltip();
    EXPECT_TRUE(g_TooltipText.empty());
    SetTooltipFormatted(L"");
    EXPECT_TRUE(g_TooltipText.empty());
    g_GameTexts[0][7] = L"Seven";
    SetTooltipById(7, 1);
    EXPECT_EQ(g_TooltipText, L"Seven");
    EXPECT_EQ(g_TooltipAnchor, 1);
    // Restores the shared text table so later tests see no entry 7.
    g_GameTexts[0][7].clear();
    ClearTooltip();
    DrawTooltip(100, 100);
    EXPECT_TRUE(dev->Draws().empty()); // no text, nothing drawn
}

TEST_F(TooltipTest, BoxIsKeptOnScreenHorizontally) {
    const std::wstring text = L"A tooltip of some length";
    const int w = VirtualWidth(text);
    // Long enough that a box opened at x 900 would pass the right edge at 1024, so the clamp is
    // exercised.
    ASSERT_GT(w, 124);
    SetTooltip(text, 0);
    DrawTooltip(900, 700);
    ASSERT_EQ(dev->Draws().size(), 2u);
    const DrawRecord& box = dev->Draws()[0];
    const DrawRecord& label = dev->Draws()[1];
    EXPECT_EQ(box.VertexColor(0), 0xBB000000u);
    EXPECT_FLOAT_EQ(box.VertexFloat(1, declusage::PositionT, 0, 0), 1024.0f);
    // The box is pushed left until its right edge meets 1024, with 10 units of padding on each
    // side of the text, and its top sits 10 above the cursor; with w of 200 it spans 804 to 1024
    // and the text starts at 814.
    EXPECT_FLOAT_EQ(box.VertexFloat(0, declusage::PositionT, 0, 0), static_cast<float>(1024 - w - 20));
    EXPECT_FLOAT_EQ(box.VertexFloat(0, declusage::PositionT, 0, 1), 690.0f);
    EXPECT_EQ(label.VertexFloat(0, declusage::PositionT, 0, 0), static_cast<float>(1024 - w - 10));
    // Not corrected vertically: the box may leave the screen at the bottom.
    EXPECT_GT(box.VertexFloat(3, declusage::PositionT, 0, 1), 700.0f);

    // Anchored at its end or centre, then held at the left edge.
    for (int anchor : {1, 2}) {
        // Each pass clears the record so that index 1 is this pass's label.
        dev->ClearRecording();
        SetTooltip(text, anchor);
        DrawTooltip(20, 100);
        EXPECT_EQ(dev->Draws()[1].VertexFloat(0, declusage::PositionT, 0, 0), 0.0f) << anchor;
    }
    dev->ClearRecording();
    SetTooltip(text, 2);
    DrawTooltip(500, 100);
    // The centre anchor puts the text half its width left of the cursor, halving w as an integer.
    EXPECT_EQ(dev->Draws()[1].VertexFloat(0, declusage::PositionT, 0, 0), static_cast<float>(500 - w / 2));
}

TEST_F(TooltipTest, LongTextWrapsAt400Pixels) {
    std::wstring text;
    for (int i = 0; i < 30; ++i)
        text += L"word ";
    SetTooltip(text, 0);
    DrawTooltip(10, 10);
    const DrawRecord& box = dev->Draws()[0];
    const float height =
        box.VertexFloat(3, declusage::PositionT, 0, 1) - box.VertexFloat(0, declusage::PositionT, 0, 1);
    // Being more than three font lines tall shows the text was wrapped.
    EXPECT_GT(height, 3.0f * font->GetMetrics().height);
    // The right edge is bounded by the start x, the wrap width with 4 units of slack, and the
    // 10-unit padding.
    EXPECT_LE(box.VertexFloat(1, declusage::PositionT, 0, 0), 10.0f + 404.0f + 10.0f);
}
