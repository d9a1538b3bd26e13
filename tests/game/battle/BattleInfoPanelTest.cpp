// The battle's info panels: the panel pictures and the bars of the hero and the other person at their
// rectangles, and the text of the selected command.
#include "game/battle/BattleInfoPanel.h"
#include "game/core/GameState.h"

#include "engine/core/TextTable.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/ui/UI_BattleInfo.h"
#include "game/ui/UI_ColorBar.h"
#include "game/ui/UiFixture.h"
#include "platform/font/Font.h"

#include <cmath>
#include <memory>

using namespace uitest;

namespace {

// Loads the real ColorBar and BattleInfo layouts over blank pictures and sets up a hero at half
// hits and a third of its mana, plus an enemy at half hits. TearDown restores the panel globals,
// item types, templates and texts so that no test leaks into another.
class BattleInfoPanelTest : public UiTest {
protected:
    std::unique_ptr<CPerson> hero, enemy;
    std::array<std::wstring, kGameTextCount> savedTexts;

    void SetUp() override {
        UiTest::SetUp();
        ResetItemTypes();
        ResetPersonTemplates();
        // Keeps the first text table, which tests overwrite entry by entry, for TearDown to put
        // back.
        savedTexts = g_GameTexts[0];
        Gui("ColorBar.gui", ReadDemoLayout("ColorBar.gui"));
        Gui("BattleInfo.gui", ReadDemoLayout("BattleInfo.gui"));
        Picture("_Bars2.tga", 256, 128);
        Picture("_Bars_Battle.tga", 256, 128);
        Picture("ui_battleinfo.tga", 256, 256);
        // Both loads must return 0 before any render; the bar piece widths measured below come
        // from these layouts.
        ASSERT_EQ(g_ColorBar.Load(), 0);
        ASSERT_EQ(g_BattleInfo.Load(), 0);
        hero = std::make_unique<CPerson>();
        hero->objectId = 0;
        hero->partySlot = 0;
        hero->stats.hits = 20;
        hero->stats.maxHits = 40;
        hero->stats.mana = 10;
        hero->stats.maxMana = 30;
        enemy = std::make_unique<CPerson>();
        enemy->objectId = 50;
        enemy->enemySide = true;
        enemy->stats.hits = 30;
        enemy->stats.maxHits = 60;
        g_Battle.state = BATTLE_SELECTCOMMAND;
        g_AttackMenu.Clear();
        g_BattleInfoPanel.hero = hero.get();
        // No other person by default: tests that need the right panel assign the enemy.
        g_BattleInfoPanel.other = nullptr;
        g_BattleInfoPanel.shown = true;
    }
    void TearDown() override {
        // The pointers are cleared before the persons are freed, so the global panel never names a
        // freed person.
        g_BattleInfoPanel.hero = g_BattleInfoPanel.other = nullptr;
        g_BattleInfoPanel.shown = false;
        g_AttackMenu.Clear();
        g_Battle.state = BATTLE_NONE;
        hero.reset();
        enemy.reset();
        FreeItemCatalogue();
        ResetItemTypes();
        ResetPersonTemplates();
        g_GameTexts[0] = savedTexts;
        UiTest::TearDown();
    }
    // The quads drawn with their top-left corner at a point.
    std::vector<Quad> QuadsAt(float left, float top) const {
        std::vector<Quad> out;
        // Only the top-left corner is compared, within 0.01, so quads of any size starting at the
        // point are all returned.
        for (const Quad& q : Quads())
            if (std::abs(q.left - left) < 0.01f && std::abs(q.top - top) < 0.01f) out.push_back(q);
        return out;
    }
    // A battle bar at (x, y): its frame piece, and its fill at (x + 2, y + 2) filled to the fraction.
    void ExpectBar(float x, float y, int frame, int fill, float fraction, const char* what) const {
        // frame and fill are battle piece indices. The fill is drawn 2 pixels in, and its width is
        // the fill piece's width times fraction; for example, 20 of 40 hits gives half.
        const std::vector<Quad> frames = QuadsAt(x, y);
        ASSERT_EQ(frames.size(), 1u) << what;
        EXPECT_NEAR(frames[0].right - frames[0].left, CUI_ColorBar::BattlePiece(frame).Width(), 0.01f)
            << what;
        const std::vector<Quad> fills = QuadsAt(x + 2, y + 2);
        ASSERT_EQ(fills.size(), 1u) << what;
        EXPECT_NEAR(fills[0].right - fills[0].left, CUI_ColorBar::BattlePiece(fill).Width() * fraction, 0.01f)
            << what;
    }
};

TEST_F(BattleInfoPanelTest, PanelsAndBarsAtTheirRectangles) {
    g_BattleInfoPanel.other = enemy.get();
    dev->ClearRecording();
    g_BattleInfoPanel.Render();

    // The left panel spans from (0,560) to (240,768); the right panel starts at x 784 and reaches
    // 1024.
    const std::vector<Quad> left = QuadsAt(0, 560), right = QuadsAt(784, 560);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FLOAT_EQ(left[0].right, 240);
    EXPECT_FLOAT_EQ(left[0].bottom, 768);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_FLOAT_EQ(right[0].right, 1024);

    // The hero (a party member): hits, mana and experience.
    ExpectBar(95, 632, 2, 3, 0.5f, "hero hits");
    ExpectBar(95, 656, 2, 4, 1.0f / 3.0f, "hero mana");
    const std::vector<Quad> experience = QuadsAt(25, 706);
    ASSERT_EQ(experience.size(), 1u);
    EXPECT_NEAR(experience[0].right - experience[0].left, CUI_ColorBar::BattlePiece(0).Width(), 0.01f);
    // The enemy: hits only.
    ExpectBar(784 + 95, 632, 2, 3, 0.5f, "enemy hits");
    EXPECT_TRUE(QuadsAt(784 + 95, 656).empty());

    // A party member with no mana at all still shows a mana bar.
    hero->stats.mana = hero->stats.maxMana = 0;
    dev->ClearRecording();
    g_BattleInfoPanel.Render();
    ExpectBar(95, 656, 2, 4, 1.0f, "hero without mana");
}

TEST_F(BattleInfoPanelTest, NothingWhileHiddenOrWithoutHero) {
    g_BattleInfoPanel.shown = false;
    dev->ClearRecording();
    g_BattleInfoPanel.Render();
    EXPECT_TRUE(dev->Draws().empty());
    g_BattleInfoPanel.shown = true;
    g_BattleInfoPanel.hero = nullptr;
    // The recording is not cleared again, so it stays empty only if neither render drew anything.
    g_BattleInfoPanel.Render();
    EXPECT_TRUE(dev->Draws().empty());
}

TEST_F(BattleInfoPanelTest, TextsAreMadeAgainOnlyWhenTheyChange) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = 18;
    // Three font handles made from one description; the panel needs them to make its text
    // textures.
    g_hFont18 = plat::font::CreateFont(d);
    g_hFont20 = plat::font::CreateFont(d);
    g_hFont15 = plat::font::CreateFont(d);
    g_GameTexts[0][480] = L"Hits";
    g_BattleInfoPanel.other = enemy.get();
    g_BattleInfoPanel.Render();
    const SInfoPanelTexts& t = g_BattleInfoPanel.panels[0];
    ASSERT_NE(t.hitsValue.texture, nullptr);
    ASSERT_NE(t.hitsLabel.texture, nullptr);
    // The texture pointers are kept so that a change shows the text was made again.
    const auto value = t.hitsValue.texture, label = t.hitsLabel.texture, name = t.name.texture;
    g_BattleInfoPanel.Render();
    EXPECT_EQ(t.hitsValue.texture, value);
    EXPECT_EQ(t.hitsLabel.texture, label);
    // A one-point change in hits remakes only the hits value; the label and the name keep their
    // textures.
    hero->stats.hits = 19;
    g_BattleInfoPanel.Render();
    EXPECT_NE(t.hitsValue.texture, value);
    EXPECT_EQ(t.hitsLabel.texture, label);
    EXPECT_EQ(t.name.texture, name);
    // Every panel text texture is released by hand before the fonts are reset.
    for (SInfoPanelTexts& p : g_BattleInfoPanel.panels)
        for (CFontTexture* f : {&p.name, &p.actionLabel, &p.actionValue, &p.hitsLabel, &p.hitsValue,
                                &p.hitsMax, &p.manaLabel, &p.manaValue, &p.manaMax, &p.expLabel, &p.expValue,
                                &p.levelLabel, &p.levelValue, &p.line1, &p.line2})
            f->Release();
    g_hFont18.reset();
    g_hFont20.reset();
    g_hFont15.reset();
}

TEST_F(BattleInfoPanelTest, CommandText) {
    g_GameTexts[0][474] = L"Cost %d";
    g_GameTexts[0][476] = L"%d piece";
    g_GameTexts[0][477] = L"%d pieces";
    g_GameTexts[0][542] = L"Too tired";
    g_GameTexts[0][545] = L"Hits are full";
    g_ItemDefs[486].name = L"Defend";
    g_ItemDefs[486].description = L"Defence %d%% for %d turns";
    g_ItemDefs[483].name = L"Formation";
    g_ItemDefs[483].description = L"Change places";
    g_ItemDefs[483].actionCost = 4;
    g_ItemDefs[7].name = L"Heal";
    g_ItemDefs[7].description = L"Heals %d to %d";
    g_ItemDefs[7].minValue = 5;
    g_ItemDefs[7].maxValue = 15;
    g_ItemDefs[7].actionCost = 1;
    BuildItemCatalogue();
    hero->stats.actionPoints = 2;
    hero->stats.hits = hero->stats.maxHits;
    hero->inventory.InsertNewChild(-1, 7, 2, 50);
    g_AttackMenu.Build(hero.get()); // 487[7*] 483x 486 485

    struct Case {
        int top, sub;
        std::wstring title;
        std::vector<std::wstring> lines;
    };
    // Case 2 is Defend, whose description is filled in as 50% for 3 turns. Case 1 is Formation,
    // costing 4 against 2 action points, hence the tired line. Sub 0 of top 0 is the Heal item:
    // two held, cost 1, hits full. Index 9 lies past the menu and gives empty text.
    const Case cases[] = {
        {2, -1, L"Defend", {L"Defence 50% for 3 turns"}},
        {1, -1, L"Formation", {L"Change places", L"", L"Cost 4", L"", L"Too tired"}},
        {0, 0, L"Heal", {L"Heals 5 to 15", L"2 pieces", L"Cost 1", L"", L"Hits are full"}},
        {9, -1, L"", {}},
    };
    for (const Case& c : cases) {
        g_AttackMenu.selected = c.top;
        g_AttackMenu.selectedSub = c.sub;
        // The submenu counts as open only in cases that name a sub index.
        g_AttackMenu.subMenuOpen = c.sub >= 0;
        std::wstring title, subtitle;
        std::vector<std::wstring> lines;
        g_BattleInfoPanel.BuildCommandText(title, subtitle, lines);
        EXPECT_EQ(title, c.title) << c.top;
        // No case yields a subtitle.
        EXPECT_EQ(subtitle, L"") << c.top;
        EXPECT_EQ(lines, c.lines) << c.top;
    }
}

} // namespace
