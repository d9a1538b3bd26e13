/*
 * Checks the item-screen drawing helpers against three sprite sheets that the fixture sets up:
 * number glyphs, dialog portraits and status icons. Each drawing test clears the recording device
 * and draws. It then reads back the quads with Quads() and uses Texels to turn their texture
 * coordinates into pixel rectangles, which it compares with each sheet's layout. The status tests
 * also check which effects count as active, the tooltip text built from game texts and person
 * stats, and hit testing under the mouse. Tests that change the global text or item tables save
 * them first and put them back at the end.
 */
#include "game/screens/UI_Items.h"

#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "game/persons/Rules.h"
#include "game/ui/UiFixture.h"

using namespace uitest;

namespace {

// Before each test, registers three sheet descriptions with their textures. Each .gui text names
// its texture, the original size, one button and one pixel rectangle that the loaders cut their
// pieces from.
class SheetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Gui("Numbers.gui", "Graphics1=ui_numbers.tga\nSizeOfOriginalImage=128,32\n"
                           "Button=BNumbers,0,0,Glyph,Glyph,Glyph\nGfxRectangle=Glyph,0,16,7,30,1,0\n");
        Gui("DialogIcons.gui",
            "Graphics1=ui_portraits.tga\nSizeOfOriginalImage=1024,1024\n"
            "Button=BIcon,0,0,Portrait,Portrait,Portrait\nGfxRectangle=Portrait,2,2,92,121,1,0\n");
        Gui("StatIcons.gui", "Graphics1=ui_staticons.tga\nSizeOfOriginalImage=512,512\n"
                             "Button=BIconbg,0,0,Icon,Icon,Icon\nGfxRectangle=Icon,0,0,63,63,1,0\n");
        Picture("ui_numbers.tga", 128, 32);
        Picture("ui_portraits.tga", 1024, 1024);
        Picture("ui_staticons.tga", 512, 512);
    }
    // The texel rectangle a quad took from a square-less texture of w x h.
    static SRectF Texels(const Quad& q, float w, float h) { return {q.u0 * w, q.v0 * h, q.u1 * w, q.v1 * h}; }
};

TEST_F(SheetTest, NumbersDrawOneGlyphPerDigit) {
    CNumbers numbers;
    ASSERT_EQ(numbers.Load(), 0);
    struct Case {
        int n;
        std::vector<int> glyphs;
    };
    // Each case lists the glyph index drawn for each digit. Digit 0 takes glyph 9 and any other
    // digit d takes glyph d - 1, so 105 draws 0, 9, 4. The number -3 draws only the glyph for 3,
    // with no sign.
    const Case cases[] = {{0, {9}}, {105, {0, 9, 4}}, {-3, {2}}};
    g_TextureResolution = 2; // the sheet ignores the texture quality and gets it back afterwards
    for (const Case& c : cases) {
        dev->ClearRecording();
        numbers.DrawNumber(c.n, 100, 50, 11, 11);
        const std::vector<Quad> q = Quads();
        ASSERT_EQ(q.size(), c.glyphs.size()) << c.n;
        for (size_t i = 0; i < q.size(); ++i) {
            const SRectF t = Texels(q[i], 128, 32);
            // Glyphs sit 11 texels apart in one row starting at texel 16. Each is 8 wide, the
            // rectangle's inclusive 0 to 7. On screen digit i starts 11 units after the one before
            // it, so 105 puts its quads at 100, 111 and 122.
            EXPECT_FLOAT_EQ(t.left, 11.0f * static_cast<float>(c.glyphs[i])) << c.n << " digit " << i;
            EXPECT_FLOAT_EQ(t.top, 16);
            EXPECT_FLOAT_EQ(t.right - t.left, 8);
            EXPECT_FLOAT_EQ(q[i].left, 100 + 11.0f * static_cast<float>(i));
            EXPECT_FLOAT_EQ(q[i].bottom, 50 + 11 + 3);
        }
    }
    EXPECT_EQ(g_TextureResolution, 2);
    g_TextureResolution = 0;

    dev->ClearRecording();
    numbers.DrawDecimal(3.5f, 0, 0, 10, 10); // "3.50": the digits after the point move 4 units left
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 4u);
    // Texel 110 is glyph 10 at the 11-texel step: the point, just past the ten digits. Without the
    // shift the last two digits would start at 20 and 30.
    EXPECT_FLOAT_EQ(Texels(q[1], 128, 32).left, 110);
    EXPECT_FLOAT_EQ(q[2].left, 16);
    EXPECT_FLOAT_EQ(q[3].left, 26);
}

TEST_F(SheetTest, PortraitsAtTheirTexels) {
    struct Case {
        int n;
        float left, bottom;
    };
    // The expected left edge and bottom of each portrait's rectangle. Every rectangle is 90 by
    // 119, the size of the sheet's cut from 2,2 to 92,121.
    const Case cases[] = {{0, 2, 121},    {2, 4, 367},    {6, 99, 368}, {8, 199, 121},
                          {31, 712, 490}, {39, 912, 490}, {40, 4, 616}, {49, 912, 616}};
    CDialogIcons icons;
    ASSERT_EQ(icons.Load(), 0);
    EXPECT_EQ(icons.button.x, 100); // the loader moves its cutter
    for (const Case& c : cases) {
        const SRectF r = CDialogIcons::PortraitRect(c.n);
        EXPECT_EQ(r.left, c.left) << c.n;
        EXPECT_EQ(r.bottom, c.bottom) << c.n;
        EXPECT_EQ(r.right - r.left, 90);
        EXPECT_EQ(r.bottom - r.top, 119);
    }
    dev->ClearRecording();
    icons.DrawIcon(31, 300, 200);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    // The quad keeps the portrait's 90-unit width at the given x. Its texture bottom of 491 is one
    // texel below the 490 that PortraitRect gives for portrait 31.
    EXPECT_FLOAT_EQ(q[0].left, 300);
    EXPECT_FLOAT_EQ(q[0].right, 390);
    EXPECT_FLOAT_EQ(q[0].bottom, 315);
    EXPECT_FLOAT_EQ(Texels(q[0], 1024, 1024).left, 712);
    EXPECT_FLOAT_EQ(Texels(q[0], 1024, 1024).bottom, 491); // the inclusive bottom edge
}

TEST_F(SheetTest, StatusIconsInTableOrderWithTheDeadIconLast) {
    std::array<int16_t, kStatusEffectCount> counters{};
    counters[5] = 3;
    counters[0] = 1;
    // The list follows effect order, so 0 comes before 5 even though 5 was set first. With a
    // second argument of 0 the dead icon, index kStatusEffectCount, is added last. Its cell in the
    // 64-texel grid, column 4 and row 6, is texel 256, 384.
    EXPECT_EQ(ActiveStatusIcons(counters, 10), (std::vector<int>{0, 5}));
    EXPECT_EQ(ActiveStatusIcons(counters, 0), (std::vector<int>{0, 5, kStatusEffectCount}));
    EXPECT_EQ(StatusIcon(kStatusEffectCount).column, 4);
    EXPECT_EQ(StatusIcon(kStatusEffectCount).row, 6);

    CStatIcons icons;
    ASSERT_EQ(icons.Load(), 0);
    dev->ClearRecording();
    icons.DrawStatus(counters, 0, 10, 20, 32, 4, 2, 1, 1);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 3u);
    // The icons are 32 wide with 4 between them and two to a row. They land at x 10, then 10 + 32
    // + 4 = 46, and the third wraps to y 20 + 36 = 56. Effect 5 uses texel 64, the next 64-texel
    // cell.
    const float expected[3][4] = {{10, 20, 0, 0}, {46, 20, 64, 0}, {10, 56, 256, 384}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(q[i].left, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].top, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].right - q[i].left, 32) << i;
        EXPECT_FLOAT_EQ(Texels(q[i], 512, 512).left, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(Texels(q[i], 512, 512).top, expected[i][3]) << i;
    }
    // x 50 falls inside the second icon, 46 to 78, which shows effect 5. x 42 lies at the first
    // icon's right edge, 10 + 32, in the 4-unit gap.
    MouseAt(50, 25);
    EXPECT_EQ(CStatIcons::EffectUnderMouse(counters, 0, 10, 20, 32, 4, 2, 1, 1), 5);
    MouseAt(42, 25); // in the gap
    EXPECT_EQ(CStatIcons::EffectUnderMouse(counters, 0, 10, 20, 32, 4, 2, 1, 1), -1);
}

TEST_F(SheetTest, StatusTimeLines) {
    const auto saved = g_GameTexts[0];
    g_GameTexts[0][512] = L"one turn";
    g_GameTexts[0][513] = L"%d turns";
    g_GameTexts[0][514] = L"one hour";
    g_GameTexts[0][515] = L"%d hours";
    // Effect 3 uses the hour texts 514 and 515, while effects 0 and 4 use the turn texts 512 and
    // 513. A counter of 1 picks the singular text, and 7 or 2 fill the %d of the plural.
    EXPECT_EQ(StatusTimeLine(3, 1), L"one hour");
    EXPECT_EQ(StatusTimeLine(3, 7), L"7 hours");
    EXPECT_EQ(StatusTimeLine(0, 1), L"one turn");
    EXPECT_EQ(StatusTimeLine(4, 2), L"2 turns");
    g_GameTexts[0] = saved;
}

TEST_F(SheetTest, StatusTooltipsCarryEachEffectsNumbers) {
    const auto savedTexts = g_GameTexts[0];
    const SItemDef saved294 = g_ItemDefs[294], saved331 = g_ItemDefs[331];
    struct Case {
        int effect;
        int16_t counter;
        int text;
        const wchar_t* format;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {0, 2, 391, L"Burning %d-%d", L"{:h} Burning 4-9 2 turns"}, // the stored hit's damage range
        {5, 1, 396, L"Blessed", L"{:h} Blessed one turn"},          // no numbers
        {7, 3, 398, L"Healing %d", L"{:h} Healing 20 3 turns"},     // a tenth of 200 hit points
        {19, 4, 504, L"Shield %d%%, %d left", L"{:h} Shield 30%, 12 left 4 turns"},
        {22, 1, 507, L"Mirror %d-%d x%d", L"{:h} Mirror 2-8 x2 one turn"}, // rounded record values
    };
    g_GameTexts[0][512] = L"one turn";
    g_GameTexts[0][513] = L"%d turns";
    for (const Case& c : cases)
        g_GameTexts[0][static_cast<size_t>(c.text)] = c.format;
    g_ItemDefs[294].minValue = 10;
    g_ItemDefs[331].maxValue = 30;

    CPersonRules person;
    person.templateIndex = -1;
    person.partySlot = 0; // no difficulty factor
    person.stats.hits = person.stats.maxHits = 200;
    SAttackInfo& burn = person.stats.skills.r2;
    burn.minimum = 4.0f;
    burn.maximum = 9.0f;
    burn.factor = 101.0f; // without any defence the person counts 100: one point per point
    burn.kindPercent[0] = 100;
    // r1 gives the Mirror numbers: 2.4 and 7.6 round to 2 and 8, and 1.5 rounds to the x2.
    person.stats.skills.r1 = {2.4f, 7.6f, 0.0f, 1.5f, {}};
    person.stats.skills.shieldCapacity = 12;
    for (const Case& c : cases)
        person.stats.skills.timers[c.effect] = c.counter;

    // The battle's right panel: icons leftward from (990, 525), 32 wide with a gap of 2.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Icons step 34 leftward, 32 wide plus a gap of 2, and the +5 keeps the mouse inside icon
        // i. So i = 1 gives x 961, over the second active effect, 5. The active effects take slots
        // in effect order: 0, 5, 7, 19, 22.
        MouseAt(990 - 34 * static_cast<int>(i) + 5, 530);
        EXPECT_EQ(BuildStatusEffectsText(&person, 990, 525, 32, 2, 7, -1, -1), cases[i].shown) << i;
    }
    // x 1030 is right of every icon, and a null person has no effects, so both give an empty text.
    MouseAt(990 + 40, 530);
    EXPECT_EQ(BuildStatusEffectsText(&person, 990, 525, 32, 2, 7, -1, -1), L"");
    EXPECT_EQ(BuildStatusEffectsText(nullptr, 990, 525, 32, 2, 7, -1, -1), L"");

    g_ItemDefs[294] = saved294;
    g_ItemDefs[331] = saved331;
    g_GameTexts[0] = savedTexts;
}

TEST_F(SheetTest, DragCursorTurnsAndCentresTheItem) {
    CUI_Items items;
    g_FrameTime = 1.0f;
    items.Update();
    // At a frame time of 1, each Update turns the cursor 160. One call gives 160, and three give
    // 480, kept as 480 - 360 = 120.
    EXPECT_FLOAT_EQ(items.angle, 160);
    items.Update();
    items.Update();
    EXPECT_FLOAT_EQ(items.angle, 120); // 480 wraps past 360
    const SRectF r = DraggedItemRect(2, 3, 500, 400);
    // The rectangle is 34 units per cell, 2 x 34 = 68 by 3 x 34 = 102, centred on (500, 400): 500
    // - 34 = 466 and 400 - 51 = 349.
    EXPECT_FLOAT_EQ(r.right - r.left, 68);
    EXPECT_FLOAT_EQ(r.bottom - r.top, 102);
    EXPECT_FLOAT_EQ(r.left, 466);
    EXPECT_FLOAT_EQ(r.top, 349);
}

} // namespace
