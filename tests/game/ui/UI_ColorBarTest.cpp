/*
 * Tests for the colour bar and battle panel, checked against the quads a recording device keeps.
 * The fixture writes a one-button layout and two 256 x 128 sheet pictures, then loads the bar,
 * which must return 0. It then clears the recording so that each test counts only its own draws.
 * Each case draws at a known origin and compares the frame quad and the optional fill quad by
 * position and texture coordinates. The last test loads a battle info panel and then loads one
 * with no layout file.
 */
#include "game/ui/UI_ColorBar.h"

#include "UiFixture.h"
#include "game/ui/UI_BattleInfo.h"

#include <cstdio>

using namespace uitest;

namespace {

class ColorBarTest : public UiTest {
protected:
    CUI_ColorBar bar;
    void SetUp() override {
        UiTest::SetUp();
        Gui("ColorBar.gui",
            "SizeOfOriginalImage=256,128\nButton=BBar,0,0,Bar,Bar,Bar\nGfxRectangle=Bar,2,1,239,30,1,0\n");
        Picture("_Bars2.tga", 256, 128);
        Picture("_Bars_Battle.tga", 256, 128);
        // The recording is cleared only after a successful load, so quads from loading never reach
        // a test's counts.
        ASSERT_EQ(bar.Load(), 0);
        dev->ClearRecording();
    }
};

TEST_F(ColorBarTest, FrameAndFillForATableOfValues) {
    struct Case {
        int frame, fill;
        float value, maximum;
        float fillWidth; // design units; -1: no fill drawn
    };
    // Frame 0 is 237 x 29 at (100, 200); fill 3 is 221 x 15, offset (9, 6).
    const Case cases[] = {
        {0, 3, 0, 0, 221},      // nothing of nothing is a full bar
        {0, 3, 0, 50, 0},       // an empty fill
        {0, 3, 25, 50, 110.5f}, // half
        {0, 3, 80, 50, 221},    // above the maximum: full
        {0, 3, -5, 50, 0},      // below zero: empty
        {0, 11, 25, 50, -1},    // a piece outside the table draws no fill
    };
    // Each case clears the recording, so q[0] is always that case's frame and q[1], when present,
    // its fill.
    for (const Case& c : cases) {
        dev->ClearRecording();
        bar.Draw(c.frame, c.fill, 100, 200, c.value, c.maximum);
        const std::vector<Quad> q = Quads();
        // The frame is drawn in every case. The fill adds a second quad only when its piece number
        // is in the table.
        ASSERT_EQ(q.size(), c.fillWidth < 0 ? 1u : 2u) << c.value << "/" << c.maximum;
        EXPECT_FLOAT_EQ(q[0].left, 100);
        EXPECT_FLOAT_EQ(q[0].right, 337);
        EXPECT_FLOAT_EQ(q[0].bottom, 229);
        EXPECT_FLOAT_EQ(q[0].u0, 2 / 256.0f);
        if (c.fillWidth < 0) continue;
        EXPECT_FLOAT_EQ(q[1].left, 109);
        EXPECT_FLOAT_EQ(q[1].top, 206);
        // The width is 221 scaled by value/maximum and clamped to the range 0..221, so 25/50 gives
        // 110.5 and 80/50 gives 221. A maximum of 0 counts as full.
        EXPECT_NEAR(q[1].right - q[1].left, c.fillWidth, 1e-3) << c.value << "/" << c.maximum;
        // Squeezed, not cut: the whole piece from its left to its right end.
        EXPECT_FLOAT_EQ(q[1].u0, 7 / 256.0f);
        EXPECT_FLOAT_EQ(q[1].u1, 229 / 256.0f);
    }
}

TEST_F(ColorBarTest, PiecesAndOffsetsPerSheet) {
    struct Case {
        bool battle;
        int frame, fill;
        size_t quads;
        float fillLeft, fillTop, fillU0;
    };
    const Case cases[] = {
        {false, 1, 4, 2, 56, 25, 98 / 256.0f},  // fills 4..9 sit at (6, 5)
        {false, 3, 9, 1, 56, 25, 161 / 256.0f}, // 3 is no frame
        {true, 0, 1, 2, 52, 22, 1 / 256.0f},    // battle fills at (2, 2)
        {true, 1, 4, 1, 52, 22, 123 / 256.0f},  // battle frame pieces are 0 and 2 only
        {true, 2, 0, 1, 0, 0, 0},               // 0 is no battle fill
    };
    for (const Case& c : cases) {
        dev->ClearRecording();
        if (c.battle)
            bar.DrawBattle(c.frame, c.fill, 50, 20, 1, 1);
        else
            bar.Draw(c.frame, c.fill, 50, 20, 1, 1);
        const std::vector<Quad> q = Quads();
        ASSERT_EQ(q.size(), c.quads) << c.battle << c.frame << c.fill;
        // A fillTop of 0 marks the cases where no fill is expected, so only the quad count is
        // checked for them.
        const bool fillDrawn = c.fillTop > 0;
        if (!fillDrawn) continue;
        // The fill is drawn last. With the origin at (50, 20), a normal fill at (6, 5) lands at
        // (56, 25) and a battle fill at (2, 2) lands at (52, 22).
        EXPECT_FLOAT_EQ(q.back().left, c.fillLeft);
        EXPECT_FLOAT_EQ(q.back().top, c.fillTop);
        EXPECT_FLOAT_EQ(q.back().u0, c.fillU0);
    }
    // Piece numbers outside either table give empty rectangles rather than failing.
    EXPECT_EQ(CUI_ColorBar::NormalPiece(10).Width(), 0);
    EXPECT_EQ(CUI_ColorBar::BattlePiece(-1).Height(), 0);
}

TEST_F(ColorBarTest, DrawingRestoresLinearFilteringAndDepth) {
    bar.Draw(0, 3, 0, 0, 1, 2);
    const auto& draw = dev->Draws().front();
    // During the draw, stage 1 samples with point filtering and depth testing is off. Afterwards
    // the device is back to linear filtering on stage 0 with depth on.
    EXPECT_EQ(draw.state.Ss(1, plat::gfx::SS::MinFilter), plat::gfx::filter::Point);
    EXPECT_EQ(draw.state.Rs(plat::gfx::RS::ZEnable), plat::gfx::zb::False);
    const plat::gfx::DeviceState& now = dev->State();
    EXPECT_EQ(now.Ss(0, plat::gfx::SS::MinFilter), plat::gfx::filter::Linear);
    EXPECT_EQ(now.Rs(plat::gfx::RS::ZEnable), plat::gfx::zb::True);
}

TEST_F(ColorBarTest, BattlePanelStretchesIntoTheCorner) {
    Gui("BattleInfo.gui", "Graphics1=ui_battleinfo.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BBattlePanel,0,0,Panel,Panel,Panel\nGfxRectangle=Panel,0,0,239,207,1,0\n");
    Picture("ui_battleinfo.tga", 256, 256);
    CUI_BattleInfo info;
    ASSERT_EQ(info.Load(), 0);
    dev->ClearRecording();
    // The panel is stretched to fill the rectangle from (784, 560) down to the screen corner
    // (1024, 768).
    info.Render(784, 560, 1024, 768);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, 784);
    EXPECT_FLOAT_EQ(q[0].bottom, 768);
    EXPECT_FLOAT_EQ(q[0].u1, 240 / 256.0f);

    CUI_BattleInfo missing;
    // With its layout file removed, Load returns a negative value, and Render then draws nothing.
    std::remove((dir.Path() + "/data/gui/BattleInfo.gui").c_str());
    EXPECT_LT(missing.Load(), 0);
    dev->ClearRecording();
    missing.Render(0, 560, 240, 768);
    EXPECT_TRUE(Quads().empty());
}

} // namespace
