#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "game/core/GameState.h"
#include "game/persons/Alchemy.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UiFixture.h"
#include "game/world/Scene.h"

#include <memory>

using namespace uitest;

namespace {

class InventoryDrawTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ResetItemTypes();
        ResetPersonTemplates();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("DialogIcons.gui", "Graphics1=ui_portraits.tga\nSizeOfOriginalImage=1024,1024\n"
                               "Button=BIcon,0,0,P,P,P\nGfxRectangle=P,2,2,92,121,1,0\n");
        Gui("Inventory.gui", "Graphics1=ui_inventory.tga\nSizeOfOriginalImage=1024,1024\n"
                             "Button=BBackground,0,0,F,F,F\nButton=BHeroOne,0,0,H1,H1,H1\n"
                             "Button=BHeroFree,0,0,HF,HF,HF\nButton=BHeroDead,0,0,HD,HD,HD\n"
                             "GfxRectangle=F,0,0,806,651,1,0\nGfxRectangle=H1,0,700,77,801,1,0\n"
                             "GfxRectangle=HF,100,700,169,801,1,0\nGfxRectangle=HD,200,700,277,801,1,0\n");
        Gui("Alchemy.gui", "Graphics1=ui_alchemy.tga\nSizeOfOriginalImage=512,512\n"
                           "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        Gui("Statistics.gui", "Graphics1=ui_stats.tga\nSizeOfOriginalImage=512,512\n"
                              "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        // Small pictures: texel rectangles are read against each layout's original image size.
        for (const char* p :
             {"ui_base.tga", "ui_alchemy.tga", "ui_stats.tga", "ui_inventory.tga", "ui_portraits.tga"})
            Picture(p, 64, 64);
        g_ItemDefs[11].category = 8;
        g_ItemDefs[11].cellSize = 4;
        g_ItemDefs[10].category = 1;
        ASSERT_EQ(inv.Load(), 0);
        hero = std::make_unique<CPerson>();
        hero->objectId = 0;
        hero->stats.hits = 5;
    }
    void TearDown() override {
        inv.Unregister();
        ResetItemTypes();
        ResetPersonTemplates();
        UiTest::TearDown();
    }
    // The quads filled with a colour at a design-space rectangle (back buffer 1024 x 768).
    size_t CountFills(uint32_t colour, float l, float t, float r, float b) const {
        size_t n = 0;
        for (const Quad& q : Quads())
            if (q.color == colour && std::abs(q.left - l) < 1 && std::abs(q.top - t) < 1 &&
                std::abs(q.right - r) < 1 && std::abs(q.bottom - b) < 1)
                ++n;
        return n;
    }
    CUI_Inventory inv;
    std::unique_ptr<CPerson> hero;
};

TEST_F(InventoryDrawTest, SlotsCellsAndPortraitAreDrawnWhereTheyBelong) {
    CItem* sword = hero->inventory.InsertNewChild(0, 11, 1, 50);
    sword->slot = 7;
    CItem* cap = hero->inventory.InsertNewChild(1, 10, 1, 50);
    cap->cell = 12;
    g_ItemDefs[10].needLevel = 9; // the hero cannot wear it: the other colour
    inv.SetHero(hero.get());
    inv.Show(true);
    dev->ClearRecording();
    inv.Render();
    // The sword's slot (main hand) is filled with the usable colour.
    EXPECT_EQ(CountFills(kGridUsableColour, 112 + 36, 342, 112 + 106, 447), 1u);
    // The cap, which the hero cannot wear, on its cell in the unusable colour.
    EXPECT_EQ(CountFills(kGridUnusableColour, 112 + 430 + 70, 234 + 35, 112 + 430 + 105, 234 + 70), 1u);
    // The hero's portrait at (x + 559, y + 110), 90 x 115.
    bool portrait = false;
    for (const Quad& q : Quads())
        if (std::abs(q.left - (112 + 559)) < 1 && std::abs(q.top - 110) < 1 &&
            std::abs(q.right - (112 + 649)) < 1)
            portrait = true;
    EXPECT_TRUE(portrait);

    // With the helmet dragged, its empty slot shows that it accepts it; blocked rows fill with the usable
    // colour.
    g_ItemDefs[10].needLevel = 0;
    BeginItemDrag(cap, &inv);
    inv.SetBackpackRows(10);
    dev->ClearRecording();
    inv.Render();
    EXPECT_EQ(CountFills(kGridAcceptColour, 112 + 165, 114, 112 + 236, 184), 1u);
    EndItemDrag();

    // Nothing of the window while it is hidden.
    inv.Hide(true);
    dev->ClearRecording();
    inv.Render();
    EXPECT_TRUE(Quads().empty());
}

TEST_F(InventoryDrawTest, ThePartyBarShowsMembersFreePlacesAndTheDead) {
    // Slot 1 holds a living member with portrait 0, slot 2 a dead one; slots 3 to 6 are free.
    auto alive = std::make_unique<CPerson>();
    auto dead = std::make_unique<CPerson>();
    alive->partySlot = 1;
    alive->stats.hits = 3;
    alive->objectId = 7;
    dead->partySlot = 2;
    dead->stats.hits = 0;
    dead->objectId = 8;
    g_Party = {hero.get(), alive.get(), dead.get()};
    hero->partySlot = 0;
    dev->ClearRecording();
    inv.DrawPartyBar();
    g_Party.clear();
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 6u);
    // Each quad's texture coordinate tells which look it drew: u x 64 is the layout's texel column.
    EXPECT_FLOAT_EQ(q[0].left, 256);
    EXPECT_NEAR(q[0].u0 * 64.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(q[1].left, 343);
    EXPECT_NEAR(q[1].u0 * 64.0f, 200.0f, 0.5f);
    EXPECT_FLOAT_EQ(q[2].left, 256 + 2 * 87 + 4); // a free place sits 4 units in
    EXPECT_NEAR(q[2].u0 * 64.0f, 100.0f, 0.5f);
}

TEST_F(InventoryDrawTest, TheStatisticsPageShowsTheHerosStatusIconsWithTheirTooltips) {
    Gui("StatIcons.gui", "Graphics1=ui_staticons.tga\nSizeOfOriginalImage=512,512\n"
                         "Button=BIconbg,0,0,Icon,Icon,Icon\nGfxRectangle=Icon,0,0,63,63,1,0\n");
    Picture("ui_staticons.tga", 512, 512);
    ASSERT_EQ(g_StatIcons.Load(), 0);
    const auto savedTexts = g_GameTexts[0];
    g_GameTexts[0][396] = L"Blessed";
    g_GameTexts[0][512] = L"one turn";
    g_GameTexts[0][513] = L"%d turns";
    hero->templateIndex = -1;
    hero->stats.hits = hero->stats.maxHits = 50;
    for (int effect : {0, 1, 2, 3, 4, 5, 6}) // seven effects: five in the first row, two in the second
        hero->stats.skills.timers[effect] = 1;
    inv.SetHero(hero.get());
    inv.Show(true);
    inv.statisticsPage = true;
    const float left = float(inv.x + 35), top = float(inv.y + 430);

    dev->ClearRecording();
    inv.RenderStatisticsPage();
    std::vector<Quad> icons;
    for (const Quad& q : Quads())
        if (std::abs(q.right - q.left - 32) < 0.5f && std::abs(q.bottom - q.top - 32) < 0.5f)
            icons.push_back(q);
    ASSERT_EQ(icons.size(), 7u);
    EXPECT_FLOAT_EQ(icons[0].left, left);
    EXPECT_FLOAT_EQ(icons[0].top, top);
    EXPECT_FLOAT_EQ(icons[4].left, left + 4 * 34);
    EXPECT_FLOAT_EQ(icons[5].left, left);
    EXPECT_FLOAT_EQ(icons[5].top, top + 34);

    // The sixth icon (effect 5) under the mouse gives its tooltip; the gap beside it none.
    ClearTooltip();
    MouseAt(left + 5, top + 34 + 5);
    inv.UpdateStatisticsPage();
    EXPECT_EQ(g_TooltipText, L"{:h} Blessed one turn");
    ClearTooltip();
    MouseAt(left + 33, top + 5);
    inv.UpdateStatisticsPage();
    EXPECT_EQ(g_TooltipText, L"");
    g_GameTexts[0] = savedTexts;
    inv.OnClose();
}

} // namespace

namespace {

// A resize to a screen as wide but less tall makes the fonts anew at another height and keeps the
// notice's width: the notice is made again all the same, once.
TEST_F(InventoryDrawTest, TheBagNoticeIsMadeAgainInTheFontsOfAResize) {
    CItem* const bagBefore = g_Inventory.alchemyBag;
    g_Inventory.alchemyBag = &g_Alchemy.bag;
    g_Alchemy.bag.InsertNewChild(0, 11, 1, 50);
    const plat::font::FontPtr fontBefore = g_hFont25;
    const auto texturesMade = [this] { return dev->CountCalls(plat::gfx::Call::CreateTexture); };

    g_hFont25 = plat::font::CreateFont(plat::font::FontDesc{L"DejaVu Sans", 19});
    ASSERT_NE(g_hFont25, nullptr);
    dev->ClearRecording();
    DrawAlchemyBagNoticeText();
    EXPECT_EQ(texturesMade(), 1u);
    DrawAlchemyBagNoticeText();
    EXPECT_EQ(texturesMade(), 1u) << "nothing changed: the notice is drawn as it was made";
    g_hFont25 = plat::font::CreateFont(plat::font::FontDesc{L"DejaVu Sans", 15});
    DrawAlchemyBagNoticeText();
    EXPECT_EQ(texturesMade(), 2u);
    DrawAlchemyBagNoticeText();
    EXPECT_EQ(texturesMade(), 2u);

    g_hFont25 = fontBefore;
    g_Alchemy.Reset();
    g_Inventory.alchemyBag = bagBefore;
}

} // namespace
