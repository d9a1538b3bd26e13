// The HUD on the recording device with the demo's own layout: what it draws where, its bars, its mouse
// test and the windows its buttons, keys and indicators open.
#include "game/ui/UI_InGameMenu.h"
#include "engine/effects/SpriteSheets.h"
#include "game/core/GameState.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/world/Camera.h"

#include "UiFixture.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Effects.h"
#include "game/core/KeyBindings.h"
#include "game/persons/Person.h"
#include "game/story/Quests.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "platform/font/Font.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

using namespace uitest;

namespace {

plat::font::FontPtr MakeTestFont(int height) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = height;
    return plat::font::CreateFont(d);
}

class InGameMenuTest : public UiTest {
protected:
    std::vector<std::unique_ptr<CPerson>> persons;
    SEffect savedGui;
    std::array<std::wstring, kGameTextCount> savedTexts;

    void SetUp() override {
        UiTest::SetUp();
        const std::string hud = ReadDemoLayout("InGameMenu.gui");
        ASSERT_FALSE(hud.empty());
        Gui("InGameMenu.gui", hud);
        Gui("QuestMenu.gui", ReadDemoLayout("QuestMenu.gui"));
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Picture("ui_hud.tga", 1024, 1024);
        Picture("ui_quests.tga", 1024, 512);
        Picture("ui_base.tga", 256, 256);
        g_hFont18 = MakeTestFont(18);
        g_hFont22 = MakeTestFont(22);
        g_hFont20 = MakeTestFont(20);
        g_hFont25 = MakeTestFont(25);
        g_hFont20Bold = MakeTestFont(20);
        savedTexts = g_GameTexts[0];
        g_GameTexts[0][44] = L"%d gold";
        g_Party.clear();
        // The menu reads these global windows; an earlier test of the process may have left one shown.
        g_LoadSaveMenu.visible = false;
        g_DialogMenu.visible = false;
        g_QuestMenu.visible = false;
        g_pfnIsConsoleOpen = nullptr; // the keys this menu reads count only with the console shut
        g_GameTime.NewGame();
        g_GameTime.hour = 7;
        g_Quests.Clear();
        ResetHud();
        ASSERT_EQ(g_InGameMenu.Load(), 0);
        ASSERT_EQ(g_QuestMenu.Load(182, 167), 0);
        SetGameState(GS_WORLD);
        // As the game's effect file has it: the interface effect leaves a text's own texture bound.
        savedGui = g_Effects[47];
        g_Effects[47].stageSource[0] = StageSourceBase1;
    }
    void TearDown() override {
        g_Effects[47] = savedGui;
        g_GameTexts[0] = savedTexts;
        for (auto& p : persons) {
            std::erase(g_AllPersons, p.get());
            std::erase(g_Party, p.get());
        }
        persons.clear();
        ResetHud();
        g_QuestMenu.listTexture.Release();
        g_QuestMenu.textTexture.Release();
        g_QuestMenu.title.Release();
        for (CUI_Button* b : {&g_QuestMenu.inProgressPage, &g_QuestMenu.finishedPage})
            b->caption.reset();
        g_Quests.Clear();
        g_hFont18.reset();
        g_hFont22.reset();
        g_hFont20.reset();
        g_hFont25.reset();
        g_hFont20Bold.reset();
        SetGameState(GS_NONE);
        g_KeyBindings.keys[KA_OpenQuests][0] = kUnboundKey;
        UiTest::TearDown();
    }
    static void ResetHud() {
        CUI_InGameMenu& h = g_InGameMenu;
        h.ClearIndicators();
        h.hintsFlag = false;
        h.labelIndex = 0;
        h.indicatorShown = {};
        h.clockText.Release();
        h.goldText.Release();
        h.clockHour = -1;
        h.goldBuilt = false;
        h.loaded = false;
        h.material = CMaterial();
    }
    CPerson& AddMember(int slot, int hits, int maxHits, int mana, int maxMana) {
        persons.push_back(std::make_unique<CPerson>());
        CPerson& p = *persons.back();
        p.objectId = slot == 0 ? 0 : 100 + slot;
        p.partySlot = slot;
        p.stats.hits = hits;
        p.stats.maxHits = maxHits;
        p.stats.mana = mana;
        p.stats.maxMana = maxMana;
        g_Party.push_back(&p);
        g_AllPersons.push_back(&p);
        return p;
    }
    // The quads drawn with a texture, as design-space rectangles (the back buffer is 1024 x 768).
    std::vector<Quad> QuadsWithTexture(uint64_t texture) const {
        std::vector<Quad> out;
        for (const Quad& q : Quads())
            if (q.texture == texture) out.push_back(q);
        return out;
    }
    static bool Near(float a, float b) { return std::fabs(a - b) <= 1.01f; }
    // True when a quad covers exactly the given rectangle (within a pixel).
    static bool HasQuad(const std::vector<Quad>& quads, float l, float t, float r, float b) {
        for (const Quad& q : quads)
            if (Near(q.left, l) && Near(q.top, t) && Near(q.right, r) && Near(q.bottom, b)) return true;
        return false;
    }
    static std::string Describe(const std::vector<Quad>& quads) {
        std::ostringstream s;
        for (const Quad& q : quads)
            s << "(" << q.left << "," << q.top << ")-(" << q.right << "," << q.bottom << ") ";
        return s.str();
    }
};

TEST_F(InGameMenuTest, DrawsPortraitBarsClockAndGoldAtTheLayoutsPlaces) {
    CPerson& hero = AddMember(0, 30, 60, 10, 40);
    hero.stats.gold = 125;
    AddMember(1, 0, 50, 20, 20); // dead: no small bars
    AddMember(2, 40, 40, 0, 0);  // a companion without mana: a full life bar, an empty mana bar
    dev->ClearRecording();
    g_InGameMenu.Update();
    g_InGameMenu.Render();

    const auto hud = QuadsWithTexture(UITexture(g_InGameMenu.material)->Id());
    // The portrait frame (160 x 208 at (10, 560)), the clock face (80 x 80 at the corner).
    EXPECT_TRUE(HasQuad(hud, 10, 560, 170, 768)) << Describe(hud);
    EXPECT_TRUE(HasQuad(hud, 0, 0, 80, 80)) << Describe(hud);
    // The hero's bars, 150 wide when full: life at half, mana at a quarter.
    EXPECT_TRUE(HasQuad(hud, 15, 742, 15 + 75, 752)) << Describe(hud);
    EXPECT_TRUE(HasQuad(hud, 15, 754, 15 + 38, 764)) << Describe(hud);
    // Member 3 (slot 2, the second companion) has its small life bar full at x 350 and an empty mana
    // bar; the dead companion at x 260 has none.
    EXPECT_TRUE(HasQuad(hud, 350, 740, 420, 746)) << Describe(hud);
    for (const Quad& q : hud) {
        EXPECT_FALSE(Near(q.left, 260) && q.top >= 739 && q.top <= 749) << Describe(hud);
        EXPECT_FALSE(Near(q.left, 10) && q.u0 > 0.6f && q.u0 < 0.7f) << "the dead-hero picture";
    }
    // The hour and the gold: their texts' own textures, centred on (40, 45) and from (905, 725).
    ASSERT_NE(g_InGameMenu.clockText.texture, nullptr);
    const auto clock = QuadsWithTexture(g_InGameMenu.clockText.texture->Id());
    ASSERT_EQ(clock.size(), 1u);
    // Centred: the text's own extent, not its texture's, is halved.
    EXPECT_NEAR(clock[0].left, std::floor(40 - g_InGameMenu.clockText.textWidth / 2), 1.01);
    EXPECT_NEAR(clock[0].top, std::floor(45 - g_InGameMenu.clockText.textHeight / 2), 1.01);
    ASSERT_NE(g_InGameMenu.goldText.texture, nullptr);
    const auto gold = QuadsWithTexture(g_InGameMenu.goldText.texture->Id());
    ASSERT_EQ(gold.size(), 1u);
    EXPECT_TRUE(Near(gold[0].left, 905) && Near(gold[0].top, 725)) << Describe(gold);
    EXPECT_EQ(g_InGameMenu.goldString, L"125 gold");

    // The texts are made again only when they change.
    const uint64_t goldId = g_InGameMenu.goldText.texture->Id();
    g_InGameMenu.Render();
    EXPECT_EQ(g_InGameMenu.goldText.texture->Id(), goldId);
    hero.stats.gold = 150;
    g_InGameMenu.Render();
    EXPECT_EQ(g_InGameMenu.goldString, L"150 gold");
}

TEST_F(InGameMenuTest, BarsKeepInsideTheirRectangles) {
    struct Case {
        int32_t value, maximum;
        float width; // of a 150-texel bar
    };
    const Case cases[] = {{-5, 100, 0},    {0, 100, 0},     {50, 100, 74.5f},
                          {100, 100, 149}, {300, 100, 149}, {5, 0, 0}};
    for (const Case& c : cases) {
        g_InGameMenu.SetBar(0, c.value, c.maximum);
        const SRectF r = g_InGameMenu.buttons[CUI_InGameMenu::kBHeroLife].GetStateRect(kButtonIdle);
        EXPECT_FLOAT_EQ(r.right - r.left, c.width) << c.value << "/" << c.maximum;
        EXPECT_EQ(r.top, g_InGameMenu.barRects[0].top);
    }
    // A bar number outside the table is ignored.
    g_InGameMenu.SetBar(15, 1, 1);
    g_InGameMenu.SetBar(-1, 1, 1);
}

TEST(InGameMenuPanels, FivePanelRectangles) {
    const struct {
        float x, y;
        bool over;
    } cases[] = {{462, 0, true},    {567.9f, 104.9f, true}, {568, 50, false}, {461.9f, 50, false},
                 {1000, 104, true}, {1000, 105, false},     {0, 520, true},   {255, 767, true},
                 {256, 659, false}, {256, 660, true},       {819, 700, true}, {820, 519, false},
                 {1023, 767, true}, {1024, 700, false},     {600, 300, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CUI_InGameMenu::HitTestPanels(c.x, c.y), c.over) << c.x << "," << c.y;
}

TEST_F(InGameMenuTest, MouseOverHudAndTheQuestIndicator) {
    AddMember(0, 10, 10, 0, 0);
    struct Case {
        float x, y;
        bool questLit;
        bool over;
    };
    const Case cases[] = {
        {100, 600, false, true}, // the portrait panel
        {500, 700, false, true}, // the bottom panel
        {960, 20, false, true},  // the compass
        {30, 30, false, true},   // the clock
        {530, 20, false, false}, // the new-quest indicator while dark
        {530, 20, true, true},   // and while lit
        {500, 300, true, false}, // the world
    };
    for (const Case& c : cases) {
        g_InGameMenu.newQuestFlag = c.questLit;
        MouseAt(c.x, c.y);
        EXPECT_EQ(CUI_InGameMenu::IsMouseOverHud(), c.over) << c.x << "," << c.y;
    }

    // A click on the lit indicator opens the quest window, which puts the indicator out.
    g_InGameMenu.newQuestFlag = true;
    MouseAt(530, 20);
    Click(true);
    g_InGameMenu.Update();
    EXPECT_TRUE(g_QuestMenu.IsVisible());
    EXPECT_FALSE(g_InGameMenu.newQuestFlag);
    EXPECT_TRUE(IsAnyWindowOpen());
}

TEST_F(InGameMenuTest, QuestButtonAndKeyToggleTheQuestWindow) {
    AddMember(0, 10, 10, 0, 0);
    const CUI_Button& magic = g_InGameMenu.buttons[CUI_InGameMenu::kMagic];
    MouseAt(magic.x + 5, magic.y + 5);
    Click(true);
    g_InGameMenu.Update();
    EXPECT_TRUE(g_QuestMenu.IsVisible());
    EXPECT_EQ(g_InGameMenu.labelIndex, 2); // "Magic" names the quest window
    Click(false);
    g_FrameTime = 1.0f; // the pressed look runs out
    g_InGameMenu.Update();
    MouseAt(500, 300);
    g_InGameMenu.Update();
    EXPECT_EQ(g_InGameMenu.labelIndex, 0);
    EXPECT_TRUE(g_QuestMenu.IsVisible());

    // The quests key (released this frame) closes it again; with the mouse off the back buffer the keys
    // do nothing.
    g_KeyBindings.keys[KA_OpenQuests][0] = 0x10;
    g_KeyState[0x10] = KEY_RELEASED;
    g_MouseX = 5000;
    g_InGameMenu.Update();
    EXPECT_TRUE(g_QuestMenu.IsVisible());
    MouseAt(500, 300);
    g_InGameMenu.Update();
    EXPECT_FALSE(g_QuestMenu.IsVisible());
}

TEST_F(InGameMenuTest, FormationButtonAndKeyToggleTheFormationWindow) {
    Gui("FormationMenu.gui", ReadDemoLayout("FormationMenu.gui"));
    Picture("ui_formation.tga", 512, 512);
    ASSERT_EQ(g_FormationMenu.Load(329, 206), 0);
    CPerson& hero = AddMember(0, 10, 10, 0, 0);
    hero.formationColumn = 3;
    hero.formationRow = 1;
    const CUI_Button& attack = g_InGameMenu.buttons[CUI_InGameMenu::kAttack];
    MouseAt(attack.x + 5, attack.y + 5);
    Click(true);
    g_InGameMenu.Update();
    EXPECT_TRUE(g_FormationMenu.IsVisible());
    // Opening rebuilds the grid: a party of one stands in the middle of the front row.
    EXPECT_EQ(hero.formationColumn, 1);
    EXPECT_EQ(hero.formationRow, 0);

    Click(false);
    const uint8_t savedKey = g_KeyBindings.keys[KA_OpenFormations][0];
    g_KeyBindings.keys[KA_OpenFormations][0] = 0x21;
    g_KeyState[0x21] = KEY_RELEASED;
    MouseAt(500, 300);
    g_InGameMenu.Update();
    EXPECT_FALSE(g_FormationMenu.IsVisible());
    g_KeyBindings.keys[KA_OpenFormations][0] = savedKey;
    g_FormationMenu.Unregister();
}

TEST_F(InGameMenuTest, LocalMapDrawsMarkersInsteadOfTheHudAndTheAddNoteWindowHoldsItsKey) {
    AddMember(0, 10, 10, 0, 0);
    SSpriteSheet& sheet = g_SpriteSheets[kSheetCityIcons];
    sheet.frameCount = 30;
    sheet.frames.assign(30, SSpriteFrame{8, 8, 0, 0, 4, 4});
    ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed,
                                 sheet.texture),
              D3D_OK);
    g_matView = g_matProj = MatrixIdentity();
    const int savedMode = g_Camera.mode;
    g_Camera.mode = CAM_MAP;
    g_Camera.mapToggleRequest = false;

    dev->ClearRecording();
    g_InGameMenu.Render();
    EXPECT_TRUE(QuadsWithTexture(UITexture(g_InGameMenu.material)->Id()).empty()) << "no HUD on the map";
    EXPECT_EQ(QuadsWithTexture(sheet.texture->Id()).size(), 1u) << "the hero's marker";

    // The local-map key leaves the map, unless the add-note window shows.
    g_KeyBindings.keys[KA_OpenLocalMap][0] = 0x32;
    MouseAt(500, 300);
    g_AddNote.visible = true;
    g_KeyState[0x32] = KEY_RELEASED;
    g_InGameMenu.Update();
    EXPECT_FALSE(g_Camera.mapToggleRequest);
    g_AddNote.visible = false;
    g_InGameMenu.Update();
    EXPECT_TRUE(g_Camera.mapToggleRequest);

    g_KeyBindings.keys[KA_OpenLocalMap][0] = kUnboundKey;
    g_Camera.mapToggleRequest = false;
    g_Camera.mode = savedMode;
    sheet = SSpriteSheet();
}

TEST_F(InGameMenuTest, CloseOtherWindowsKeepsTheOpenerAndWhatMayNotClose) {
    CUI_Window opener, other, fixed;
    for (CUI_Window* w : {&opener, &other, &fixed}) {
        w->Load();
        w->Show(true);
    }
    fixed.closable = false;
    g_HudWindowsClosedMark = false;
    CloseOtherWindows(&opener);
    EXPECT_TRUE(opener.IsVisible());
    EXPECT_FALSE(other.IsVisible());
    EXPECT_TRUE(fixed.IsVisible());
    EXPECT_TRUE(g_HudWindowsClosedMark);
    // Only the game windows hold the world still.
    EXPECT_FALSE(IsAnyWindowOpen());
    other.holdsWorld = true;
    other.Show(true);
    EXPECT_TRUE(IsAnyWindowOpen());
    CloseOtherWindows(nullptr);
    EXPECT_FALSE(opener.IsVisible());
    EXPECT_FALSE(IsAnyWindowOpen());
    for (CUI_Window* w : {&opener, &other, &fixed})
        w->Unregister();
}

} // namespace
