#include "game/screens/UI_ItemInfo.h"

#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonStats.h"
#include "game/screens/UI_Inventory.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_LocalMap.h"
#include "game/ui/UiFixture.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <memory>
#include <optional>

using namespace uitest;

namespace {

// Every game text is its number in angle brackets around a format of its own, so the composed text shows
// which texts were used, in which order and with which values.
class ItemTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = std::make_unique<std::array<std::wstring, kGameTextCount>>(g_GameTexts[0]);
        for (int i = 0; i < kGameTextCount; ++i)
            g_GameTexts[0][size_t(i)] = L"<" + std::to_wstring(i) + L">";
        for (int i : {152, 153, 154, 168, 173, 178, 179, 199, 200, 201, 202, 203, 150, 183, 192, 190})
            g_GameTexts[0][size_t(i)] = L"<" + std::to_wstring(i) + L":%s>";
        g_GameTexts[0][173] = L"<173:%d-%d>";
        g_GameTexts[0][189] = L"<189:%d %s>";
        g_GameTexts[0][152] = L"<152:%d>";
        g_GameTexts[0][154] = L"<154:%.1f>";
        ResetItemTypes();
        ResetAlchemyTable();
    }
    void TearDown() override {
        g_GameTexts[0] = *saved;
        ResetItemTypes();
        ResetAlchemyTable();
    }
    static SItemDef& Def(int type, int category) {
        SItemDef& d = g_ItemDefs[size_t(type)];
        d.category = uint8_t(category);
        return d;
    }
    std::unique_ptr<std::array<std::wstring, kGameTextCount>> saved;
};

TEST_F(ItemTextTest, UseVerbsFollowTheCategory) {
    Def(7, 20);
    Def(16, 20);
    Def(40, 21);
    Def(41, 27);
    Def(42, 5);
    Def(200, 31); // counts as a drink
    Def(215, 31); // counts as food
    struct Case {
        uint32_t type;
        std::wstring verb;
    };
    const Case cases[] = {{7, L"<18>"}, {16, L""},      {40, L"<20>"}, {41, L"<7>"},
                          {42, L""},    {200, L"<18>"}, {215, L"<19>"}};
    for (const Case& c : cases) {
        CItem item(c.type);
        EXPECT_EQ(GetUseVerbText(&item), c.verb) << c.type;
    }
    EXPECT_EQ(GetUseVerbText(nullptr), L"");
}

TEST_F(ItemTextTest, InformationLinesComeInTheirOrder) {
    // A sword: damage, then the percent lines largest first (equal values in index order), effects.
    SItemDef& sword = Def(50, 8);
    sword.price = 10;
    sword.weight = 2.5f;
    sword.minValue = 3;
    sword.maxValue = 9;
    const int32_t percents[7] = {5, 0, 20, 5, 0, 0, 0};
    std::copy(std::begin(percents), std::end(percents), sword.damagePercent);
    sword.description = L"A blade.";
    CItem blade(50);
    EXPECT_EQ(BuildItemInfoText(blade, 0.75f, nullptr),
              L"<173:3-9><122>20% {n} <120>5% {n} <123>5% {n}  {n} <64><73> {n} <152:7><154:2.5>A blade.");

    // Armour: the table values, plus lines first, minus lines last, under the category's heading.
    SItemDef& armour = Def(51, 2);
    const int32_t table[7] = {0, -3, 4, 0, 0, 0, 0};
    std::copy(std::begin(table), std::end(table), armour.tableValue);
    CItem coat(51);
    EXPECT_EQ(BuildItemInfoText(coat, 1.0f, nullptr),
              L"<174><132>+4 {n} <131>-3 {n}  {n} <64><67> {n} <152:0><154:0.0>");

    // Coins show their count whatever the price and factor.
    Def(52, 32).price = 100;
    CItem coins(52, 37);
    EXPECT_EQ(BuildItemInfoText(coins, 0.5f, nullptr), L"<64><97> {n} <152:37><154:0.0>");

    // Ingredients list only the essences they give, joined by ", ".
    SItemDef& herb = Def(53, 26);
    herb.essence[2] = 4;
    CItem leaf(53);
    EXPECT_EQ(BuildItemInfoText(leaf, 1.0f, nullptr).substr(0, 22), L"<200:<203:4>> {n} <64>");
    herb.essence[0] = 2;
    EXPECT_EQ(BuildItemInfoText(leaf, 1.0f, nullptr).substr(0, 31), L"<200:<201:2>, <203:4>> {n} <64>");

    // A recipe names its recipe only for indexes 0..127.
    g_AlchemyDefs[3].name = L"Tonic";
    SItemDef& scroll = Def(54, 27);
    CItem recipe(54);
    struct Case {
        int param;
        std::wstring start;
    };
    const Case recipes[] = {{3, L"<199:Tonic> {n} <64>"}, {128, L"<64>"}, {-1, L"<64>"}};
    for (const Case& c : recipes) {
        scroll.minValue = int16_t(c.param);
        const std::wstring text = BuildItemInfoText(recipe, 1.0f, nullptr);
        EXPECT_EQ(text.substr(0, c.start.size()), c.start) << c.param;
    }

    // A category-19 item with no label and no value has an empty body, and no line end without a bonus;
    // a bonus alone still gets one.
    SItemDef& trinket = Def(55, 19);
    CItem charm(55);
    EXPECT_EQ(BuildItemInfoText(charm, 1.0f, nullptr).substr(0, 4), L"<64>");
    trinket.hitsAdd = 5;
    EXPECT_EQ(BuildItemInfoText(charm, 1.0f, nullptr).substr(0, 15), L"<182> {n} <64><");
    // An upgraded item carries the highlighted upgrade line before its description.
    charm.upgrade = 1;
    EXPECT_NE(BuildItemInfoText(charm, 1.0f, nullptr).find(L"{:h}<576> {n} "), std::wstring::npos);
}

// A weapon's critical hit follows its percent lines, raised by the crystals of the critical kinds in its
// sockets; the current hero's line tells what keeps him from using the item.
TEST_F(ItemTextTest, WeaponsShowTheirCriticalHitAndTheHeroWhatHeLacks) {
    g_GameTexts[0][155] = L"<155:%d %.1f>";
    g_GameTexts[0][415] = L"<415:%d>";
    SItemDef& axe = Def(50, 9);
    axe.minValue = 3;
    axe.maxValue = 7;
    axe.damagePercent[0] = 100;
    axe.criticalChance = 8;
    axe.criticalBonus = 2.0f;
    Def(353, 17).minValue = 4;
    CItem weapon(50);
    weapon.InsertNewChild(0, 353, 1, 50)->slot = 0;
    const std::wstring lines = L"<173:3-7><120>100% {n} <155:12 2.0> {n} <64>";
    EXPECT_EQ(BuildItemInfoText(weapon, 1.0f, nullptr).substr(0, lines.size()), lines);
    // No chance, no line.
    axe.criticalChance = 0;
    EXPECT_EQ(BuildItemInfoText(CItem(50), 1.0f, nullptr).find(L"<155"), std::wstring::npos);

    // A hero below the level the axe needs reads why, after the weight and before the description.
    axe.needLevel = 5;
    axe.description = L"An axe.";
    CPerson hero;
    const std::wstring text = BuildItemInfoText(weapon, 1.0f, &hero);
    const size_t weight = text.find(L"<154:"), lacks = text.find(L"<180><415:5>"),
                 description = text.find(L"An axe.");
    ASSERT_NE(lacks, std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_LT(weight, lacks);
    EXPECT_LT(lacks, description);
    // One he can use adds nothing.
    axe.needLevel = 0;
    EXPECT_EQ(BuildItemInfoText(weapon, 1.0f, &hero).find(L"<180>"), std::wstring::npos);
}

TEST_F(ItemTextTest, BonusesAndCrystalsDescribeThemselves) {
    SItemDef& ring = Def(60, 6);
    ring.attributeAdd[1] = 1;  // one point: its own text
    ring.attributeAdd[0] = -2; // several points: the other text, no plus sign
    ring.manaPercent = 10;
    ring.walkSpeedAdd = -0.5f;
    g_GameTexts[0][156] = L"<156:%d>";
    g_GameTexts[0][205] = L"<205:%.0f>";
    g_GameTexts[0][158] = L"<158:%s%d>";
    g_GameTexts[0][163] = L"<163:%s%d>";
    EXPECT_EQ(BuildBonusText(ring), L"<156:10><205:-5><158:+1><163:-2>");

    // A crystal: label, bonus, effects, value, kind and class, and what it still needs to change.
    SItemDef& crystal = Def(61, 17);
    crystal.altName = L"Ember";
    crystal.socketMode = 2;
    crystal.crystalClass = 1;
    crystal.changesInto = 62;
    crystal.usesToChange = 5;
    Def(62, 17).name = L"Flame";
    CItem stone(61);
    stone.uses = 3;
    EXPECT_EQ(BuildCrystalDescription(&stone), L"<150:Ember> {n} <183:<186>><192:<193>><189:2 Flame>");
    stone.uses = 5;
    EXPECT_EQ(BuildCrystalDescription(&stone), L"<150:Ember> {n} <183:<186>><192:<193>><190:Flame>");
    // In the information text the description replaces the body and the type line goes.
    EXPECT_EQ(BuildItemInfoText(stone, 1.0f, nullptr),
              L"<150:Ember> {n} <183:<186>><192:<193>><190:Flame><152:0><154:0.0>");
    EXPECT_EQ(BuildCrystalDescription(nullptr), L"");
}

// The amount window on a recording device: its buttons are pressed by clicking them.
class QuantityWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ResetItemTypes();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("Quantity.gui",
            "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
            "Button=BDialog,0,0,F,F,F\nButton=BOK,40,300,B,B,B\nButton=BCancel,180,300,B,B,B\n"
            "Button=BHalf,40,250,S,S,S\nButton=BAll,80,250,S,S,S\nButton=BPlus,200,250,S,S,S\n"
            "Button=BMinus,240,250,S,S,S\nButton=BOpenUse,110,330,B,B,B\n"
            "GfxRectangle=F,0,0,321,363,1,0\nGfxRectangle=B,330,0,429,29,1,0\n"
            "GfxRectangle=S,330,40,359,69,1,0\n");
        Picture("ui_quantity.tga", 512, 512);
        Picture("ui_base.tga", 256, 256);
        // The window refreshes the game's inventory, which must not name a hero an earlier test freed.
        g_Inventory.OnClose();
    }
    void TearDown() override {
        window.Unregister();
        ResetItemTypes();
        if (savedPanel) {
            g_JournalMenu.crystalPanel.x = g_JournalMenu.crystalPanel.y = 0.0f;
            g_JournalMenu.crystalPanel.rects = *savedPanel;
        }
        UiTest::TearDown();
    }
    // The journal's crystal picture, 200 x 60, laid out 10 right of and 80 above the window's corner.
    CUI_Button& PlaceCrystalPanel() {
        CUI_Button& panel = g_JournalMenu.crystalPanel;
        savedPanel = panel.rects;
        panel.x = 10.0f;
        panel.y = -80.0f;
        SGfxRect look;
        look.right = look.width = 199.0f;
        look.bottom = look.height = 59.0f;
        panel.rects.fill(look);
        return panel;
    }
    // One frame with a click on the button.
    void Press(CUI_Button& b) {
        const SRectF r = b.GetScreenRect(kButtonIdle, 0);
        g_MouseX = int32_t((r.left + r.right) / 2);
        g_MouseY = int32_t((r.top + r.bottom) / 2);
        Click(true);
        b.pressHoldTime = 0;
        window.Update();
        Click(false);
        b.pressHoldTime = 0;
        b.state = kButtonIdle;
    }
    CUI_Quantity window;
    std::optional<std::array<SGfxRect, 3>> savedPanel;
};

// A shown crystal is backed by the journal's crystal picture, which stands where its layout puts it
// relative to the window and moves with it; the mouse over it is over the window.
TEST_F(QuantityWindowTest, ACrystalsBackingPanelMovesWithTheWindowAndCountsAsIt) {
    CUI_Button& panel = PlaceCrystalPanel();
    g_ItemDefs[5].category = 17;
    g_ItemDefs[6].category = 8;
    CItem crystal(5), sword(6);
    g_MouseX = 300;
    g_MouseY = 300;
    ASSERT_EQ(window.Open(100, 100, &crystal, false, false, false, 1.0f), 0);
    window.Show(true);
    // Centred on the mouse: the window at (139, 118), the panel at (149, 38) - (349, 98).
    EXPECT_FLOAT_EQ(panel.x, 149.0f);
    EXPECT_FLOAT_EQ(panel.y, 38.0f);
    g_MouseX = 200;
    g_MouseY = 60;
    EXPECT_TRUE(window.CrystalPanelUnderMouse());
    window.SetRect(window.x + 100, window.y + 50, 322, 364, true);
    EXPECT_FALSE(window.CrystalPanelUnderMouse());
    g_MouseX = 300;
    g_MouseY = 110;
    EXPECT_TRUE(window.CrystalPanelUnderMouse());
    // Any other item has no such panel.
    ASSERT_EQ(window.Open(100, 100, &sword, false, false, false, 1.0f), 0);
    EXPECT_FALSE(window.CrystalPanelUnderMouse());
    window.Hide(true);
}

// The game's window in the window stack: over its crystal panel it is the window under the mouse unless
// a window above it in the stack covers that point too.
TEST_F(QuantityWindowTest, TheCrystalPanelCountsAtItsWindowsPlaceInTheStack) {
    CUI_Button& panel = PlaceCrystalPanel();
    g_ItemDefs[5].category = 17;
    CItem crystal(5);
    g_Quantity.loaded = false; // loaded afresh into this test's window stack
    MouseAt(300, 300);
    ASSERT_EQ(g_Quantity.Open(100, 100, &crystal, false, false, false, 1.0f), 0);
    g_Quantity.Show(true);
    // The panel stands above the window's rectangle, from (149, 38) to (349, 98).
    ASSERT_FLOAT_EQ(panel.x, 149.0f);
    ASSERT_FLOAT_EQ(panel.y, 38.0f);
    CUI_Window above;
    ASSERT_EQ(above.Load(), 0); // on top of the stack
    above.SetRect(100, 20, 100, 60, false);
    above.Show(true);
    MouseAt(160, 60); // over both
    EXPECT_EQ(GetTopWindowUnderMouse(), &above);
    MouseAt(300, 60); // over the panel only
    EXPECT_EQ(GetTopWindowUnderMouse(), &g_Quantity);
    BringWindowToFront(&g_Quantity);
    MouseAt(160, 60);
    EXPECT_EQ(GetTopWindowUnderMouse(), &g_Quantity);
    above.Unregister();
    g_Quantity.Hide(true);
    g_Quantity.shownItem = nullptr;
    g_Quantity.Unregister();
}

// Whatever tooltip stood before the window's update is gone unless a socket sets its own.
TEST_F(QuantityWindowTest, TheSocketUpdateClearsTheTooltipFirst) {
    g_ItemDefs[6].category = 8;
    CItem sword(6);
    ASSERT_EQ(window.Open(100, 100, &sword, false, false, false, 1.0f), 0);
    window.Show(true);
    MouseAt(10, 10);
    SetTooltip(L"stale", 0);
    window.Update();
    EXPECT_EQ(g_TooltipText, L"");
}

TEST_F(QuantityWindowTest, AmountsStayWithinTheirRange) {
    g_ItemDefs[3].category = 19;
    CItem five(3, 5), four(3, 4);
    ASSERT_EQ(window.Open(100, 100, &five, false, false, false, 1.0f), 0);
    window.Show(true);
    EXPECT_EQ(window.maximum, 5);
    EXPECT_EQ(window.amount, 1);
    Press(window.minus);
    EXPECT_EQ(window.amount, 1); // not below the minimum
    Press(window.half);
    EXPECT_EQ(window.amount, 3);
    Press(window.plus);
    Press(window.plus);
    Press(window.plus);
    EXPECT_EQ(window.amount, 5); // not past the maximum
    EXPECT_EQ(window.GetResult(), CUI_Quantity::kResultNone);
    Press(window.ok);
    EXPECT_EQ(window.GetResult(), CUI_Quantity::kResultOk);

    ASSERT_EQ(window.Open(100, 100, &four, false, false, false, 1.0f), 0);
    Press(window.half);
    EXPECT_EQ(window.amount, 2);
    Press(window.all);
    EXPECT_EQ(window.amount, 4);
    Press(window.cancel);
    EXPECT_EQ(window.GetResult(), CUI_Quantity::kResultCancel);
    EXPECT_FALSE(window.IsVisible());
    EXPECT_EQ(window.shownItem, nullptr);
}

TEST_F(QuantityWindowTest, WhatTheGoldCannotPayCannotBeBought) {
    // The party has no gold: buying anything that costs something has a maximum of 0.
    g_ItemDefs[3].price = 10;
    g_ItemDefs[4].price = 1;
    CItem dear(3, 5), cheap(4, 5), bound(3, 1);
    ASSERT_EQ(window.Open(100, 100, &dear, false, false, true, 1.0f), 0);
    EXPECT_EQ(window.maximum, 0);
    // A unit price that truncates below 1 cannot be bought either.
    ASSERT_EQ(window.Open(100, 100, &cheap, false, false, true, 0.5f), 0);
    EXPECT_EQ(window.unitPrice, 0.0f);
    EXPECT_EQ(window.maximum, 0);
    // Outside buying the count is the maximum; a bound equipped item cannot be split.
    ASSERT_EQ(window.Open(100, 100, &cheap, false, false, false, 0.5f), 0);
    EXPECT_EQ(window.maximum, 5);
    EXPECT_FALSE(window.ok.disabled);
    bound.slot = 7;
    bound.fixed = true;
    ASSERT_EQ(window.Open(100, 100, &bound, false, false, false, 1.0f), 0);
    EXPECT_TRUE(window.ok.disabled);
    EXPECT_TRUE(window.plus.disabled);
    EXPECT_EQ(window.OpenTrade(100, 100, nullptr, true, 0, 1.0f), E_FAIL);
}

// The local-map bar: the switch toggles between marking traders and everyone, the other button leaves.
class LocalMapBarTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        savedTexts = std::make_unique<std::array<std::wstring, kGameTextCount>>(g_GameTexts[0]);
        g_GameTexts[0][568] = L"Everyone";
        g_GameTexts[0][569] = L"Traders";
        g_GameTexts[0][9] = L"Close";
        g_bMarkAllOnLocalMap = 0;
        g_Camera.mapToggleRequest = false;
        savedScene = g_CurrentSceneName;
        Picture("ui_quantity.tga", 512, 512);
    }
    void TearDown() override {
        g_GameTexts[0] = *savedTexts;
        g_bMarkAllOnLocalMap = 0;
        g_Camera.mapToggleRequest = false;
        g_CurrentSceneName = savedScene;
        UiTest::TearDown();
    }
    void Press(CUI_Button& b) {
        const SRectF r = b.GetScreenRect(kButtonIdle, 0);
        g_MouseX = int32_t((r.left + r.right) / 2);
        g_MouseY = int32_t((r.top + r.bottom) / 2);
        Click(true);
        b.pressHoldTime = 0;
        bar.Update();
        Click(false);
        b.pressHoldTime = 0;
        b.state = kButtonIdle;
    }
    std::unique_ptr<std::array<std::wstring, kGameTextCount>> savedTexts;
    std::wstring savedScene;
    CUI_LocalMapBar bar;
};

TEST_F(LocalMapBarTest, TheSwitchTogglesTheMarksAndItsCaptionAndLeaveAsksTheCamera) {
    EXPECT_TRUE(Failed(bar.Load())); // no layout yet
    Gui("Quantity.gui", "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
                        "Button=BLMSwitcher,760,720,B,B,B\nButton=BLMLeave,890,720,B,B,B\n"
                        "GfxRectangle=B,330,0,439,29,1,0\n");
    ASSERT_EQ(bar.Load(), 0);
    EXPECT_EQ(bar.switcher.captionText, L"Everyone");
    EXPECT_EQ(bar.leave.captionText, L"Close");
    // A click on the bar places no note on the map.
    MouseAt(0, 0);
    EXPECT_FALSE(bar.IsUnderMouse());
    const SRectF r = bar.leave.GetScreenRect(kButtonIdle, 0);
    g_MouseX = int32_t((r.left + r.right) / 2);
    g_MouseY = int32_t((r.top + r.bottom) / 2);
    EXPECT_TRUE(bar.IsUnderMouse());
    Press(bar.switcher);
    EXPECT_EQ(g_bMarkAllOnLocalMap, 1);
    EXPECT_EQ(bar.switcher.captionText, L"Traders");
    Press(bar.switcher);
    EXPECT_EQ(g_bMarkAllOnLocalMap, 0);
    EXPECT_EQ(bar.switcher.captionText, L"Everyone");
    EXPECT_FALSE(g_Camera.mapToggleRequest);

    // Leaving asks the camera to leave the map, except in the prison.
    g_CurrentSceneName = L"Interier01 Vazenie";
    Press(bar.leave);
    EXPECT_FALSE(g_Camera.mapToggleRequest);
    g_CurrentSceneName = L"town";
    Press(bar.leave);
    EXPECT_TRUE(g_Camera.mapToggleRequest);

    // Both buttons are drawn from the layout's picture.
    dev->ClearRecording();
    bar.Render();
    EXPECT_EQ(Quads().size(), 2u);
}

} // namespace
