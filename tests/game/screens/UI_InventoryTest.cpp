#include "game/screens/UI_Inventory.h"

#include "../world/WorldFixture.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "game/core/PlayerControlState.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/SectorObjects.h"

#include <cmath>
#include <cstring>

namespace {

// Item types: 10 a helmet (category 1), 11 a sword (8), 12 a two-handed axe (9), 13 a shield (15), 14 a bag
// (21), 15 arrows (16, maximum 99), 16 coins (32), 17 a 2 x 2 stone, 20 a potion
// (22, food 100), 140 essence salt (maximum 250), 220 and 221 herbs (24), 30 a 1 x 2 ring (6).
class InventoryTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetWindowSystem();
        ResetPersonTemplates();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        ClearInvInput();
        Def(10, 1, 1, 1);
        Def(11, 8, 4, 1);
        Def(12, 9, 7, 1);
        g_ItemDefs[12].twoHanded = true;
        Def(13, 15, 2, 1);
        Def(14, 21, 2, 5);
        Def(15, 16, 1, 99);
        Def(16, 32, 1, 1000);
        Def(17, 19, 2, 1);
        Def(20, 22, 1, 10);
        g_ItemDefs[20].nourishment = 100;
        Def(140, 24, 1, 250);
        Def(141, 24, 1, 250);
        Def(142, 24, 1, 250);
        Def(220, 24, 1, 20);
        Def(221, 24, 1, 20);
        Def(30, 6, 4, 1);
        Def(2, 19, 3, 1);
        // Every type has a model, so that items can lie in the scene.
        WriteBoxModel("box", {-0.2f, 0, -0.2f}, {0.2f, 0.2f, 0.2f});
        LoadCatalogues();
        for (SItemDef& d : g_ItemDefs)
            d.modelName = g_DataRoot + L"1ObjectsOnScene\\box.mesh";
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("DialogIcons.gui", "Graphics1=ui_portraits.tga\nSizeOfOriginalImage=1024,1024\n"
                               "Button=BIcon,0,0,P,P,P\nGfxRectangle=P,2,2,92,121,1,0\n");
        Gui("Inventory.gui", "Graphics1=ui_inventory.tga\nSizeOfOriginalImage=1024,1024\n"
                             "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,806,651,1,0\n"
                             "Button=BPreview,40,100,P,P,P\nGfxRectangle=P,810,0,1009,259,1,0\n");
        Gui("Alchemy.gui", "Graphics1=ui_alchemy.tga\nSizeOfOriginalImage=512,512\n"
                           "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        Gui("Statistics.gui", "Graphics1=ui_stats.tga\nSizeOfOriginalImage=512,512\n"
                              "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        ASSERT_EQ(inv.Load(), 0);
        hero = AddHero(0, 0);
        inv.SetHero(hero);
        inv.Show(true);
    }
    void TearDown() override {
        EndItemDrag();
        CUI_Inventory::UninstallHooks();
        g_Inventory.OnClose();   // the game's window may name a hero of this test, whom the fixture frees
        g_Inventory.Show(false); // and an open one would hold back the window keys of later tests
        // So may the amount window name an item of the hero's.
        if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
        g_Quantity.shownItem = g_Quantity.tradeItem = nullptr;
        inv.Unregister();
        ResetWindowSystem();
        ResetPersonTemplates();
        ClearInvInput();
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        WorldTest::TearDown();
    }
    void Gui(const std::string& name, const std::string& text) const { dir.Write("data/gui/" + name, text); }
    static void Def(int type, int category, int sizeClass, int maxStack) {
        SItemDef& d = g_ItemDefs[size_t(type)];
        d.category = uint8_t(category);
        d.cellSize = uint8_t(sizeClass);
        d.maxStack = int16_t(maxStack);
    }
    static void ClearInvInput() {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        std::memset(g_MouseWentDown, 0, sizeof g_MouseWentDown);
        g_MouseX = g_MouseY = 0;
    }
    static CPerson* AddHero(int32_t id, int32_t partySlot) {
        auto* p = new CPerson();
        p->objectId = id;
        p->kind = kObjPerson;
        p->partySlot = partySlot;
        p->stats.hits = 10;
        g_AllPersons.push_back(p);
        g_Party.push_back(p);
        return p;
    }
    static CItem* Give(CPerson* p, uint32_t type, int count = 1, int slot = -1, int cell = -1) {
        CItem* item = p->inventory.InsertNewChild(1 << 20, type, count, 50);
        item->slot = int16_t(slot);
        item->cell = int16_t(cell);
        return item;
    }
    // The mouse at a point relative to the window's corner (design units = pixels here).
    void MouseAtWindow(float px, float py) const {
        g_MouseX = int32_t(float(inv.x) + px);
        g_MouseY = int32_t(float(inv.y) + py);
    }
    // The mouse at the centre of a backpack cell.
    void MouseAtCell(int cell) const {
        MouseAtWindow(430.0f + 35.0f * float(cell % 10) + 17.0f, 234.0f + 35.0f * float(cell / 10) + 17.0f);
    }
    void MouseAtSlot(int slot) const {
        const SRectI r = InventorySlotRect(slot);
        MouseAtWindow(float(r.left + r.right) / 2.0f, float(r.top + r.bottom) / 2.0f);
    }
    // Drops the item being dragged where the mouse is; answers whether the drag ended.
    bool DropHere() {
        g_MouseReleased[0] = 1;
        const bool ended = inv.OnItemDrop();
        g_MouseReleased[0] = 0;
        if (ended) EndItemDrag();
        return ended;
    }
    void Frame() { inv.RefreshItems(); }

    CUI_Inventory inv;
    CPerson* hero = nullptr;
};

TEST_F(InventoryTest, SlotsTakeTheirCategoriesAndTheHandsFollowTheTwoHandedRules) {
    struct Case {
        uint32_t type;
        int slot;
        bool fits;
    };
    const Case cases[] = {{10, 0, true},  {10, 2, false},  {11, 7, true},   {13, 8, true},
                          {13, 7, false}, {11, 8, false},  {14, 9, true},   {15, 3, true},
                          {30, 11, true}, {10, 13, false}, {10, -1, false}, {12, 8, false}};
    for (const Case& c : cases)
        EXPECT_EQ(inv.FitsSlot(c.type, c.slot), c.fits) << c.type << " in " << c.slot;
    // A template with the off-hand-weapon flag takes a sword in the off hand.
    g_PersonDefs[0].canWield = true;
    EXPECT_TRUE(inv.FitsSlot(11, 8));
    g_PersonDefs[0].canWield = false;
    // A hero who does not meet the requirements fits nothing.
    g_ItemDefs[10].needLevel = 5;
    EXPECT_FALSE(inv.FitsSlot(10, 0));
    g_ItemDefs[10].needLevel = 0;

    // Both hands held: the two-handed axe is refused in the main hand.
    CItem* sword = Give(hero, 11, 1, 7);
    CItem* shield = Give(hero, 13, 1, 8);
    Frame();
    EXPECT_FALSE(inv.FitsSlot(12, 7));
    // Only the off hand held: the axe goes in and the shield comes to the cursor.
    CItem* axe = Give(hero, 12, 1, -1, 50);
    Frame();
    BeginItemDrag(sword, &inv);
    MouseAtCell(95);
    EXPECT_TRUE(DropHere());
    Frame();
    EXPECT_EQ(inv.slots[7], nullptr);
    BeginItemDrag(axe, &inv);
    MouseAtSlot(7);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(g_ItemDrag.item, shield);
    EXPECT_EQ(inv.slots[7], axe);
    EXPECT_EQ(inv.slots[8], nullptr);
    EXPECT_EQ(axe->slot, 7);
    EXPECT_EQ(hero->equipment[7], axe);

    // A shield dropped into the empty off hand beside the two-handed axe puts the axe on the cursor.
    MouseAtSlot(8);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(g_ItemDrag.item, axe);
    EXPECT_EQ(inv.slots[8], shield);
    EXPECT_EQ(axe->slot, -1);
}

TEST_F(InventoryTest, BackpackDropsCentreTheFootprintSwapAndMerge) {
    // A 2 x 2 stone with the mouse on the corner shared by cells 11, 12, 21 and 22 lands at cell 11.
    CItem* stone = Give(hero, 17, 1, -1, 0);
    Frame();
    BeginItemDrag(stone, &inv);
    MouseAtWindow(430.0f + 70.0f, 234.0f + 70.0f);
    EXPECT_TRUE(DropHere());
    Frame();
    EXPECT_EQ(stone->cell, 11);
    EXPECT_EQ(inv.backpack.ItemAt(11), stone);

    // 30 arrows onto 80 (maximum 99): 99 there, 11 on the cursor.
    CItem* arrows = Give(hero, 15, 80, -1, 5);
    CItem* more = Give(hero, 15, 30, -1, 6);
    Frame();
    BeginItemDrag(more, &inv);
    MouseAtCell(5);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(arrows->count, 99);
    EXPECT_EQ(more->count, 11);
    EXPECT_EQ(g_ItemDrag.item, more);

    // A stack above its maximum (after loot) leaves the maximum in the backpack, the rest on the cursor.
    more->count = 150;
    MouseAtCell(40);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(more->count, 51);
    ASSERT_NE(inv.backpack.ItemAt(40), nullptr);
    EXPECT_EQ(inv.backpack.ItemAt(40)->count, 99);
    EXPECT_EQ(inv.backpack.ItemAt(40)->TypeIndex(), 15u);

    // Dropping on a single other item swaps: the item there comes to the cursor.
    more->count = 5;
    MouseAtCell(12);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(g_ItemDrag.item, stone);
    EXPECT_EQ(more->cell, 12);
    // A footprint over two items is refused: the stone stays on the cursor.
    CItem* helmet = Give(hero, 10, 1, -1, 13);
    Frame();
    MouseAtWindow(430.0f + 35.0f * 3.0f, 234.0f + 35.0f * 2.0f);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(g_ItemDrag.item, stone);
    EXPECT_EQ(helmet->cell, 13);
    EXPECT_EQ(more->cell, 12);
}

TEST_F(InventoryTest, SlotPickUpsRespectBoundItemsAndTheBag) {
    Gui("MessageBox.gui", "Graphics1=ui_box.tga\nSizeOfOriginalImage=256,256\n");
    g_MessageBox.Load();
    CItem* sword = Give(hero, 11, 1, 7);
    sword->fixed = true;
    CItem* bag = Give(hero, 14, 1, 9);
    CItem* helmet = Give(hero, 10, 1, 0);
    Frame();
    struct Case {
        int slot;
        CItem* dragged;
        bool message;
    };
    const Case cases[] = {{7, nullptr, true}, {9, nullptr, false}, {0, helmet, false}};
    for (const Case& c : cases) {
        g_MessageBox.Hide(true);
        MouseAtSlot(c.slot);
        g_MouseReleased[0] = 1;
        inv.HandlePress();
        g_MouseReleased[0] = 0;
        EXPECT_EQ(g_ItemDrag.item, c.dragged) << c.slot;
        EXPECT_EQ(g_MessageBox.IsVisible(), c.message) << c.slot;
    }
    EXPECT_EQ(inv.slots[7], sword);
    EXPECT_EQ(inv.slots[9], bag);
    EXPECT_EQ(inv.slots[0], nullptr);
    g_MessageBox.Hide(true);
    g_MessageBox.Unregister();
}

TEST_F(InventoryTest, EmptySlotsFillThemselvesOneItemAtATime) {
    CItem* bags = Give(hero, 14, 3);
    inv.RefreshEquipSlots();
    ASSERT_NE(inv.slots[9], nullptr);
    EXPECT_NE(inv.slots[9], bags);
    EXPECT_EQ(inv.slots[9]->count, 1);
    EXPECT_EQ(bags->count, 2);
    EXPECT_EQ(hero->inventory.CountOfType(14), 3);
    // The helmet finds its slot; the sword waits while the main hand holds one.
    Give(hero, 11, 1, 7);
    CItem* spare = Give(hero, 11);
    CItem* helmet = Give(hero, 10);
    inv.RefreshEquipSlots();
    EXPECT_EQ(helmet->slot, 0);
    EXPECT_EQ(spare->slot, -1);
}

TEST_F(InventoryTest, ReceptaclesTakeEssencesUpToTheirCapacity) {
    inv.alchemyPage = true;
    (*inv.essences)[1] = 240; // receptacle 2 holds the second essence
    CItem* salt = inv.alchemyBag->InsertNewChild(0, 140, 20, 50);
    EXPECT_TRUE(inv.PourIntoEssence(salt, 2));
    EXPECT_EQ((*inv.essences)[1], 250);
    EXPECT_EQ(salt->count, 10);

    // Receptacle 1 takes one unit of any herb, but only types 220 and 240 raise it.
    CItem* herb = inv.alchemyBag->InsertNewChild(0, 221, 3, 50);
    EXPECT_TRUE(inv.EssenceAccepts(1, herb));
    EXPECT_TRUE(inv.PourIntoEssence(herb, 1));
    EXPECT_EQ(herb->count, 2);
    EXPECT_EQ((*inv.essences)[3], 0);
    CItem* good = inv.alchemyBag->InsertNewChild(0, 220, 1, 50);
    EXPECT_FALSE(inv.PourIntoEssence(good, 1)); // used up
    EXPECT_EQ((*inv.essences)[3], 15);
    EXPECT_EQ(inv.alchemyBag->CountOfType(220), 0);

    // Receptacle 0: the food value over 25, at least 1, cut to 50.
    (*inv.essences)[4] = 48;
    CItem* potion = Give(hero, 20, 2);
    EXPECT_TRUE(inv.PourIntoEssence(potion, 0));
    EXPECT_EQ((*inv.essences)[4], 50);
    EXPECT_EQ(potion->count, 1);
    EXPECT_FALSE(inv.EssenceAccepts(2, potion));
    EXPECT_TRUE(inv.HasAlchemyBagItems());
}

TEST_F(InventoryTest, TheWorldTakesDropsAndGivesItemsBack) {
    MakeScene();
    g_Camera.eye = {0, 2, 0};
    g_Camera.target = {0, 2, 1};
    g_PlayerControl.groundPick = {3, 0, 4};
    inv.Show(false);
    CItem* sword = Give(hero, 11);
    BeginItemDrag(sword, &inv);
    g_MouseX = 500;
    g_MouseY = 300;
    // While the camera is in mode 5 nothing is dropped.
    g_Camera.mode = 5;
    g_MouseReleased[0] = 1;
    inv.HandleWorldItems();
    EXPECT_EQ(g_ItemDrag.item, sword);
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    // Otherwise the sword goes down toward the ground point, no farther than 5 units.
    g_Camera.mode = CAM_PLAYER;
    inv.HandleWorldItems();
    EXPECT_EQ(g_MouseReleased[0], 0);
    EXPECT_FALSE(g_ItemDrag.dragging);
    ASSERT_EQ(g_SceneSlots[0].itemObjects.size(), 1u);
    CGameObj* lying = g_SceneSlots[0].itemObjects[0];
    EXPECT_EQ(lying->item.get(), sword);
    EXPECT_EQ(hero->inventory.CountOfType(11), 0);
    const float reach = 5.0f / std::sqrt(29.0f);
    EXPECT_NEAR(lying->transform.position.x, 3.0f * reach, 1e-3f);
    EXPECT_NEAR(lying->transform.position.z, 4.0f * reach, 1e-3f);

    // Clicking it takes it back onto the mouse (into the hero's list).
    g_HoverObject = lying;
    g_MouseReleased[0] = 1;
    inv.HandleWorldItems();
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    ASSERT_TRUE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item->TypeIndex(), 11u);
    EXPECT_EQ(hero->inventory.CountOfType(11), 1);
    EXPECT_EQ(inv.pickedFromWorld, g_ItemDrag.item);
    EndItemDrag();

    // A source stays and gives one item a click, its condition from the source item's count.
    CGameObj* source = CreateItemObject(1, 0, 1, 0, 0, 0, std::make_unique<CItem>(140, 7, 50), L"town");
    ASSERT_NE(source, nullptr);
    source->availability = 1;
    source->spareValue = 4;
    g_SceneSlots[0].itemObjects.push_back(source);
    for (int i = 0; i < 2; ++i) {
        g_HoverObject = source;
        g_MouseReleased[0] = 1;
        inv.HandleWorldItems();
        ASSERT_TRUE(g_ItemDrag.dragging);
        EXPECT_EQ(g_ItemDrag.item->count, 1);
        EXPECT_EQ(g_ItemDrag.item->condition, 7);
        EndItemDrag();
    }
    EXPECT_EQ(source->availability, 5);
    EXPECT_EQ(hero->inventory.CountOfType(140), 2);
    EXPECT_EQ(g_SceneSlots[0].itemObjects.size(), 1u);
}

// Loading a persons file hands every person to the window, so after a new game the hidden window's hero
// is the last person of the last scene file (a bandit far away): a pick-up goes to the player character.
TEST_F(InventoryTest, APickUpWhileHiddenGoesToThePlayerCharacter) {
    MakeScene();
    auto* bandit = new CPerson();
    bandit->objectId = 31;
    bandit->kind = kObjPerson;
    g_AllPersons.push_back(bandit);
    inv.Show(false);
    inv.SetHero(bandit);
    CGameObj* herbs = CreateItemObject(1, 0, 1, 0, 0, 0, std::make_unique<CItem>(220, 3, 50), L"town");
    ASSERT_NE(herbs, nullptr);
    g_SceneSlots[0].itemObjects.push_back(herbs);
    g_HoverObject = herbs;
    g_MouseReleased[0] = 1;
    inv.HandleWorldItems();
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    EXPECT_EQ(hero->inventory.CountOfType(220), 3);
    EXPECT_EQ(bandit->inventory.CountOfType(220), 0);
    EXPECT_EQ(inv.GetHero(), hero);
    ASSERT_TRUE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item->TypeIndex(), 220u);
    // Opened, the window shows the hero with the herbs on the mouse; a backpack cell takes them.
    inv.Show(true);
    MouseAtCell(4);
    EXPECT_TRUE(DropHere());
    const CItem* placed = hero->inventory.FindType(220);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->cell, 4);

    // While the window shows a member, that member takes what is picked up.
    CPerson* friendly = AddHero(5, 1);
    inv.SetHero(friendly);
    CGameObj* ring = CreateItemObject(1, 0, 1, 0, 0, 0, std::make_unique<CItem>(30), L"town");
    ASSERT_NE(ring, nullptr);
    g_SceneSlots[0].itemObjects.push_back(ring);
    g_HoverObject = ring;
    g_MouseX = g_MouseY = 2; // outside the window
    g_MouseReleased[0] = 1;
    inv.HandleWorldItems();
    EXPECT_EQ(friendly->inventory.CountOfType(30), 1);
    EXPECT_EQ(hero->inventory.CountOfType(30), 0);
    EXPECT_EQ(inv.GetHero(), friendly);
}

TEST_F(InventoryTest, ThePartyBarHandsItemsToMembers) {
    struct Case {
        int x, y, part;
    };
    const Case cases[] = {{18, 657, 0},  {142, 752, 0},  {143, 700, -1}, {880, 657, 7}, {256, 662, 1},
                          {333, 763, 1}, {334, 700, -1}, {343, 662, 2},  {691, 662, 6}, {500, 100, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(PartyBarPartAt(c.x, c.y), c.part) << c.x << "," << c.y;

    CPerson* friendly = AddHero(5, 1);
    CItem* ring = Give(hero, 30);
    inv.Show(false);
    BeginItemDrag(ring, &inv);
    g_MouseX = 290;
    g_MouseY = 700;
    g_MouseReleased[0] = 1;
    inv.HandleWorldItems();
    EXPECT_EQ(hero->inventory.CountOfType(30), 0);
    EXPECT_EQ(friendly->inventory.CountOfType(30), 1);
    EXPECT_EQ(inv.GetHero(), friendly);
    EXPECT_TRUE(inv.IsVisible());
    EXPECT_EQ(g_ItemDrag.item, ring); // it stays on the mouse
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
}

TEST_F(InventoryTest, CoinsTurnIntoGoldAndAFullBackpackDropsOnTheGround) {
    MakeScene();
    Give(hero, 16, 25, -1, 3);
    CItem* picked = Give(hero, 16, 7);
    inv.pickedFromWorld = picked;
    Frame();
    EXPECT_EQ(hero->stats.gold, 25);
    EXPECT_EQ(hero->inventory.CountOfType(16), 7);

    // Once it is no longer the item just picked up, it turns into gold as well.
    inv.pickedFromWorld = nullptr;
    Frame();
    EXPECT_EQ(hero->stats.gold, 32);
    EXPECT_EQ(hero->inventory.CountOfType(16), 0);

    // Twenty-five 2 x 2 stones fill rows 0 to 9; the player character's next one goes to the ground.
    for (int i = 0; i < 25; ++i)
        Give(hero, 17);
    Frame();
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    Give(hero, 17);
    Frame();
    EXPECT_EQ(hero->inventory.CountOfType(17), 25);
    ASSERT_EQ(g_SceneSlots[0].itemObjects.size(), 1u);
    EXPECT_EQ(g_SceneSlots[0].itemObjects[0]->item->TypeIndex(), 17u);
    // The free cell a script gift would take: none for a stone, the last row for a 1 x 1 item.
    CItem probe(17), small(10);
    EXPECT_EQ(inv.FindFreeBackpackCell(*hero, probe), -1);
    EXPECT_EQ(inv.FindFreeBackpackCell(*hero, small), 100);
    // Someone the window does not show is laid out on a table of its own, unplaced stones included, and
    // the window's table stays the hero's.
    CPerson* other = AddHero(5, 1);
    Give(other, 20, 1, -1, 0);
    for (int i = 0; i < 24; ++i)
        Give(other, 17);
    EXPECT_EQ(inv.FindFreeBackpackCell(*other, small), 9); // beside the stones of rows 0 and 1
    EXPECT_EQ(inv.FindFreeBackpackCell(*other, probe), -1);
    EXPECT_EQ(inv.GetHero(), hero);
    EXPECT_NE(inv.backpack.ItemAt(0), nullptr);
    EXPECT_EQ(inv.backpack.ItemAt(0)->TypeIndex(), 17u);
}

} // namespace

namespace {

TEST_F(InventoryTest, TheHudOpensTheWindowFromKeysAndPortraits) {
    ASSERT_EQ(g_Inventory.Load(), 0);
    CPerson* second = AddHero(5, 1);
    CPerson* third = AddHero(6, 2);
    // By key: open on the member, the same key again closes.
    g_InGameMenu.OpenInventory(0, true);
    EXPECT_TRUE(g_Inventory.IsVisible());
    EXPECT_EQ(g_Inventory.GetHero(), hero);
    g_InGameMenu.OpenInventory(0, true);
    EXPECT_FALSE(g_Inventory.IsVisible());

    // A quick click on portrait 1 opens the window on that member; a second click there does nothing.
    g_MouseX = 290;
    g_MouseY = 700;
    g_MouseWentDown[0] = 1;
    g_InGameMenu.UpdatePartyBar();
    g_MouseWentDown[0] = 0;
    g_MouseReleased[0] = 1;
    g_InGameMenu.UpdatePartyBar();
    EXPECT_TRUE(g_Inventory.IsVisible());
    EXPECT_EQ(g_Inventory.GetHero(), second);
    g_Inventory.Hide(true);
    g_InGameMenu.UpdatePartyBar();
    EXPECT_FALSE(g_Inventory.IsVisible());

    // Held longer than a quarter second, a press on portrait 2 released over portrait 1 moves that member
    // to the front of the companions.
    g_MouseReleased[0] = 0;
    g_MouseX = 256 + 87 + 10;
    g_MouseWentDown[0] = 1;
    g_InGameMenu.UpdatePartyBar();
    g_MouseWentDown[0] = 0;
    g_FrameTime = 0.3f;
    g_InGameMenu.UpdatePartyBar();
    g_InGameMenu.UpdatePartyBar();
    g_FrameTime = 0.0f;
    g_MouseX = 290;
    g_MouseReleased[0] = 1;
    g_InGameMenu.UpdatePartyBar();
    g_MouseReleased[0] = 0;
    EXPECT_EQ(third->partySlot, 1);
    EXPECT_EQ(second->partySlot, 2);
    EXPECT_EQ(hero->partySlot, 0);
    EXPECT_FALSE(g_Inventory.IsVisible());
    g_Inventory.Unregister();
}

} // namespace

namespace {

TEST_F(InventoryTest, TheAmountWindowSplitsStacksAndOpensContainers) {
    Gui("Quantity.gui", "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
                        "Button=BDialog,0,0,F,F,F\nGfxRectangle=F,0,0,321,363,1,0\n");
    CItem* arrows = Give(hero, 15, 5, -1, 3);
    Frame();
    // A right click on the stack opens the window on it.
    MouseAtCell(3);
    g_MouseReleased[1] = 1;
    inv.HandleRightClick();
    g_MouseReleased[1] = 0;
    ASSERT_TRUE(g_Quantity.IsVisible());
    EXPECT_EQ(g_Quantity.shownItem, arrows);
    EXPECT_TRUE(inv.amountOpen);
    EXPECT_EQ(inv.HitTestPartyBar(), -1); // the party bar does not answer while it shows
    // Splitting 2 off: a new stack of 2 goes on the mouse, 3 stay.
    g_Quantity.amount = 2;
    g_Quantity.result = CUI_Quantity::kResultOk;
    inv.Update();
    EXPECT_FALSE(inv.amountOpen);
    EXPECT_FALSE(g_Quantity.IsVisible());
    EXPECT_EQ(arrows->count, 3);
    ASSERT_TRUE(g_ItemDrag.dragging);
    EXPECT_NE(g_ItemDrag.item, arrows);
    EXPECT_EQ(g_ItemDrag.item->count, 2);
    EXPECT_EQ(hero->inventory.CountOfType(15), 5);
    EndItemDrag();

    // "Open" on a filled bag lays its contents out in the backpack; the next click is ignored.
    CItem* bag = Give(hero, 14, 1, -1, 50);
    bag->InsertNewChild(0, 10, 1, 50);
    Frame();
    MouseAtCell(50);
    g_MouseReleased[1] = 1;
    inv.HandleRightClick();
    g_MouseReleased[1] = 0;
    ASSERT_EQ(g_Quantity.shownItem, bag);
    g_Quantity.result = CUI_Quantity::kResultUse;
    inv.Update();
    EXPECT_EQ(inv.shownList, bag);
    EXPECT_TRUE(inv.ignoreNextClick);
    EXPECT_EQ(inv.backpack.ItemAt(0), bag->children[0].get());
    g_Quantity.Unregister();
}

TEST_F(InventoryTest, TheWindowLoadsOnTheActivePerson) {
    CPerson* other = AddHero(5, 1);
    SetActivePerson(other);
    ASSERT_EQ(g_Inventory.Load(), 0);
    EXPECT_EQ(g_Inventory.GetHero(), other);
    EXPECT_EQ(g_Inventory.shownList, &other->inventory);
    // With none active a load (a change of screen size) keeps the hero shown.
    SetActivePerson(nullptr);
    g_Inventory.SetHero(hero);
    ASSERT_EQ(g_Inventory.Load(), 0);
    EXPECT_EQ(g_Inventory.GetHero(), hero);
    g_Inventory.OnClose();
    g_Inventory.Unregister();
}

TEST_F(InventoryTest, LoadingAgainKeepsTheAlchemyBag) {
    CUI_Inventory window;
    ASSERT_EQ(window.Load(), 0);
    window.alchemyBag->InsertNewChild(0, 140, 3, 50);
    ASSERT_EQ(window.Load(), 0); // a change of screen size
    EXPECT_EQ(window.alchemyBag->CountOfType(140), 3);
    window.Unregister();
}

} // namespace

#include "engine/core/TextTable.h"
#include "game/persons/Alchemy.h"
#include "game/screens/UI_AlchemyBook.h"

#include <iterator>
#include <utility>

namespace {

TEST_F(InventoryTest, TheGameWindowWorksOnThePartysAlchemy) {
    g_Alchemy.Reset();
    ASSERT_EQ(g_Inventory.Load(), 0);
    g_Inventory.SetHero(hero);
    g_Inventory.alchemyPage = true;
    // An ingredient dropped into the window's bag lands in the party's bag.
    CItem* herb = Give(hero, 221, 2);
    BeginItemDrag(herb, &g_Inventory);
    g_MouseX = g_Inventory.x + 27 + 17;
    g_MouseY = g_Inventory.y + 261 + 17;
    g_MouseReleased[0] = 1;
    EXPECT_TRUE(g_Inventory.OnItemDrop());
    g_MouseReleased[0] = 0;
    EndItemDrag();
    EXPECT_EQ(g_Alchemy.bag.CountOfType(221), 2);
    EXPECT_EQ(hero->inventory.CountOfType(221), 0);
    EXPECT_TRUE(g_Inventory.HasAlchemyBagItems());
    // Pouring raises the party's essences.
    CItem* salt = g_Alchemy.bag.InsertNewChild(0, 140, 5, 50);
    EXPECT_FALSE(g_Inventory.PourIntoEssence(salt, 2)); // used up
    EXPECT_EQ(g_Alchemy.Essence(2), 5);
    g_Inventory.OnClose(); // forgets the hero, which the fixture deletes
    g_Inventory.Unregister();
    g_Alchemy.Reset();

    // A new game empties the bag while the window is closed: shown again, the window keeps nothing of
    // the items that were gone, and the cell the herbs lay in takes new ones.
    ASSERT_EQ(g_Inventory.Load(), 0);
    g_Inventory.SetHero(hero);
    g_Inventory.alchemyPage = true;
    herb = Give(hero, 220, 3);
    BeginItemDrag(herb, &g_Inventory);
    g_MouseReleased[0] = 1;
    EXPECT_TRUE(g_Inventory.OnItemDrop());
    g_MouseReleased[0] = 0;
    EndItemDrag();
    EXPECT_EQ(g_Alchemy.bag.CountOfType(220), 3);
    g_Inventory.OnClose();
    g_Inventory.Unregister();
    g_Alchemy.Reset();
}

TEST_F(InventoryTest, TheBookButtonOpensTheRecipeBookAndWaitsForIt) {
    Gui("Alchemy.gui", "Graphics1=ui_alchemy.tga\nSizeOfOriginalImage=512,512\n"
                       "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n"
                       "Button=BBook,100,100,K,K,K\nGfxRectangle=K,0,0,49,49,1,0\n");
    ASSERT_EQ(inv.Load(), 0);
    inv.SetHero(hero);
    inv.Show(true);
    inv.alchemyPage = true;
    MouseAtWindow(120, 120);
    g_MouseReleased[0] = 1;
    inv.Update();
    EXPECT_EQ(g_MouseReleased[0], 0); // the click is spent on the button
    EXPECT_TRUE(inv.bookOpen);
    EXPECT_TRUE(g_AlchemyBook.IsVisible());
    EXPECT_TRUE(g_AlchemyBook.IsWaiting());

    // While the book waits, the inventory ignores even Escape.
    g_KeyState[0x01] = KEY_RELEASED;
    inv.Update();
    EXPECT_TRUE(inv.IsVisible());
    EXPECT_TRUE(inv.bookOpen);
    g_KeyState[0x01] = KEY_UP;

    // The book crafts and closes itself: the inventory collects the answer and takes the button back.
    g_AlchemyBook.craftedRecipe = 3;
    g_AlchemyBook.Hide(true);
    inv.Update();
    EXPECT_FALSE(inv.bookOpen);
    EXPECT_TRUE(inv.IsVisible());

    // Opened again, closing the inventory closes the book too.
    g_MouseReleased[0] = 1;
    for (int i = 0; i < 4 && !inv.bookOpen; ++i) {
        g_FrameTime = 0.5f; // past the button's pressed look
        inv.Update();
    }
    g_FrameTime = 0.0f;
    g_MouseReleased[0] = 0;
    ASSERT_TRUE(inv.bookOpen);
    inv.CloseInventory();
    EXPECT_FALSE(g_AlchemyBook.IsVisible());
    EXPECT_FALSE(g_AlchemyBook.IsWaiting());
    EXPECT_FALSE(inv.bookOpen);
}

} // namespace

namespace {

// The window's own frame runs the open page: a "+" click on the statistics page spends a point and an
// item released over the 3D preview is worn. The game's window publishes the previewed hero while the
// preview shows, and nobody otherwise.
TEST_F(InventoryTest, TheFrameRunsTheOpenPageAndPublishesThePreviewHero) {
    hero->stats.freePoints = 1;
    inv.statisticsPage = true;
    ASSERT_EQ(inv.RefreshStatistics(), 0);
    const SStatLine& plus = inv.statLines[0];
    g_MouseX = int32_t(plus.labelX);
    g_MouseY = int32_t(plus.y + 5.0f);
    g_MouseReleased[0] = 1;
    inv.Update();
    g_MouseReleased[0] = 0;
    EXPECT_EQ(hero->stats.attributeBonus[0], 1);
    EXPECT_EQ(hero->stats.freePoints, 0);

    inv.statisticsPage = false;
    inv.previewPage = true;
    CItem* helmet = Give(hero, 10, 1, -1, 0);
    Frame();
    BeginItemDrag(helmet, &inv);
    MouseAtWindow(140.0f, 230.0f);
    g_MouseReleased[0] = 1;
    inv.Update();
    g_MouseReleased[0] = 0;
    EXPECT_EQ(helmet->slot, 0);
    EXPECT_FALSE(g_ItemDrag.dragging);
    // Only the game's window speaks for the preview.
    EXPECT_EQ(g_InventoryPreviewPerson, nullptr);

    inv.Hide(true);
    ASSERT_EQ(g_Inventory.Load(), 0);
    g_Inventory.SetHero(hero);
    g_Inventory.Show(true);
    g_Inventory.Update();
    EXPECT_EQ(g_InventoryPreviewPerson, nullptr);
    g_Inventory.previewPage = true;
    g_Inventory.Update();
    EXPECT_EQ(g_InventoryPreviewPerson, hero);
    g_Inventory.previewPage = false;
    g_Inventory.Update();
    EXPECT_EQ(g_InventoryPreviewPerson, nullptr);
    g_Inventory.previewPage = true;
    g_Inventory.Update();
    g_Inventory.Hide(true);
    EXPECT_EQ(g_InventoryPreviewPerson, nullptr);
    g_Inventory.Unregister();
}

// Stacks pile up in the alchemy bag past their type's maximum, but items that do not stack never merge
// there: the drop swaps them.
TEST_F(InventoryTest, OnlyStackableItemsPileUpInTheBag) {
    inv.alchemyPage = true;
    struct Case {
        uint32_t type;
        int count;
        int merged; // the bag's stack after the drop, 0: no merge
    };
    for (const Case& c : {Case{220, 15, 30}, Case{10, 1, 0}}) {
        SCOPED_TRACE(c.type);
        inv.alchemyBag->children.clear();
        inv.bagGrid.Clear();
        CItem* inBag = Give(hero, c.type, c.count, -1, 0);
        inBag->cell = 0;
        ASSERT_TRUE(inv.PlaceInBag(inBag));
        CItem* dropped = Give(hero, c.type, c.count, -1, 5);
        Frame();
        BeginItemDrag(dropped, &inv);
        MouseAtWindow(27.0f + 17.0f, 261.0f + 17.0f);
        DropHere();
        if (c.merged) {
            EXPECT_EQ(inBag->count, c.merged);
        } else {
            EXPECT_EQ(inBag->count, 1);
            EXPECT_EQ(dropped->count, 1);
            EXPECT_EQ(inv.bagGrid.ItemAt(0), dropped);
            EXPECT_EQ(inv.cursorItem, inBag);
        }
        EndItemDrag();
        inv.cursorItem = nullptr;
    }
    inv.alchemyBag->children.clear();
    inv.bagGrid.Clear();
}

// The statistics page with no fonts: texts have no width, lines are 20 units high.
TEST_F(InventoryTest, StatisticsSpendFreePointsKeepingTheMissingHitPoints) {
    hero->stats.attributeBonus[3] = 5;
    hero->RecomputeStats();
    hero->stats.maxHits = hero->ComputeMaxHits();
    const int oldMax = hero->stats.maxHits;
    hero->stats.hits = oldMax - 3;
    hero->stats.freePoints = 1;
    ASSERT_EQ(inv.RefreshStatistics(), 0);
    inv.statisticsPage = true;
    for (int line : {0, 1, 2, 3, 4, 10})
        EXPECT_TRUE(inv.statLines[size_t(line)].visible) << line;
    // The "+" of attribute 3 stands 25 units right of that attribute's value.
    const SStatLine& plus = inv.statLines[3];
    EXPECT_FLOAT_EQ(plus.labelX, inv.statLines[8].valueX + 25.0f);
    EXPECT_FLOAT_EQ(plus.y, inv.statLines[8].y);
    g_MouseX = int32_t(plus.labelX);
    g_MouseY = int32_t(plus.y + 5.0f);
    g_MouseReleased[0] = 1;
    inv.UpdateStatisticsPage();
    EXPECT_EQ(g_MouseReleased[0], 0);
    EXPECT_EQ(hero->stats.attributeBonus[3], 6);
    EXPECT_EQ(hero->stats.freePoints, 0);
    EXPECT_GT(hero->ComputeMaxHits(), oldMax);
    EXPECT_EQ(hero->stats.hits, hero->ComputeMaxHits() - 3);
    // The last point spent: the "+" lines and the free-point line are gone at once.
    for (int line : {0, 1, 2, 3, 4, 10})
        EXPECT_FALSE(inv.statLines[size_t(line)].visible) << line;
    EXPECT_EQ(inv.statLines[8].value, std::to_wstring(hero->stats.attributeTotal[3]));
    // Another click there does nothing more.
    g_MouseReleased[0] = 1;
    inv.UpdateStatisticsPage();
    g_MouseReleased[0] = 0;
    EXPECT_EQ(hero->stats.attributeBonus[3], 6);
}

TEST_F(InventoryTest, StatisticsLinesReadTagsDefencesAndHunger) {
    // A value-offset tag at the label's end is cut off and places the value.
    g_GameTexts[0][370] = L"Strength {m120}";
    g_PersonDefs[0].defence[0] = 144;
    g_PersonDefs[0].defence[1] = 150;
    g_PersonDefs[0].defence[2] = 130;
    hero->stats.food = 39;
    ASSERT_EQ(inv.RefreshStatistics(), 0);
    const SStatLine& strength = inv.statLines[5];
    EXPECT_EQ(strength.label, L"Strength");
    EXPECT_FLOAT_EQ(strength.valueX - strength.labelX, 120.0f);

    // Defences, strongest first, shown against 144; kinds without any give 100.
    const std::pair<int, const wchar_t*> defences[] = {{1, L"+ 6"}, {0, L"  --"}, {2, L"- 14"}, {3, L"- 44"}};
    for (size_t i = 0; i < std::size(defences); ++i) {
        EXPECT_EQ(inv.defenceKinds[i], defences[i].first) << i;
        EXPECT_EQ(inv.statLines[34 + i].value, defences[i].second) << i;
    }

    // Food below 40: a red food label and yellow values on the first three attributes only.
    uint32_t label = 0, value = 0;
    inv.StatLineColours(23, label, value);
    EXPECT_EQ(label, 0xFFFF2222u);
    for (int line : {5, 6, 7}) {
        inv.StatLineColours(line, label, value);
        EXPECT_EQ(value, 0xFFFFFF22u) << line;
    }
    inv.StatLineColours(8, label, value);
    EXPECT_NE(value, 0xFFFFFF22u);
    hero->stats.food = 40;
    inv.StatLineColours(23, label, value);
    EXPECT_NE(label, 0xFFFF2222u);
    inv.StatLineColours(5, label, value);
    EXPECT_NE(value, 0xFFFFFF22u);
    g_GameTexts[0][370].clear();

    // Without a hero there is nothing to show.
    CUI_Inventory empty;
    EXPECT_TRUE(Failed(empty.RefreshStatistics()));
}

} // namespace

namespace {

TEST_F(InventoryTest, ThePreviewTurnsByItselfAndFollowsTheMouseWithinLimits) {
    inv.previewAngle = 10.0f;
    g_FrameTime = 0.5f;
    inv.TurnPreview(false);
    EXPECT_FLOAT_EQ(inv.previewAngle, 15.0f);
    // A press over the picture starts a turn; 300 pixels to the left turn it by the limit only.
    g_MouseButton[0] = 1;
    g_MouseWentDown[0] = 1;
    g_MouseX = 500;
    inv.TurnPreview(true);
    g_MouseWentDown[0] = 0;
    EXPECT_TRUE(inv.previewTurning);
    EXPECT_FLOAT_EQ(inv.previewAngle, 15.0f);
    g_MouseX = 200;
    inv.TurnPreview(false);
    EXPECT_NEAR(inv.previewAngle, 15.0f + 157.07964f, 1e-3f);
    g_MouseX = 575; // half the range the other way
    inv.TurnPreview(false);
    EXPECT_NEAR(inv.previewAngle, 15.0f - 78.53982f, 1e-3f);
    // Let go: it turns by itself again from there.
    g_MouseButton[0] = 0;
    inv.TurnPreview(false);
    EXPECT_FALSE(inv.previewTurning);
    EXPECT_NEAR(inv.previewAngle, 15.0f - 78.53982f + 5.0f, 1e-3f);
    // A press away from the picture starts nothing.
    g_MouseButton[0] = g_MouseWentDown[0] = 1;
    inv.TurnPreview(false);
    EXPECT_FALSE(inv.previewTurning);
    g_MouseButton[0] = g_MouseWentDown[0] = 0;
    g_FrameTime = 0.0f;
}

} // namespace

namespace {

// The amount window keeps the item it last showed after it closes, and lays itself out again from it at
// its next opening after a resize: the game's window has it forget an item that is freed.
TEST_F(InventoryTest, TheAmountWindowForgetsAFreedItemItShowedBefore) {
    Gui("Quantity.gui", "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
                        "Button=BDialog,0,0,F,F,F\nGfxRectangle=F,0,0,321,363,1,0\n");
    ASSERT_EQ(g_Inventory.Load(), 0);
    g_Inventory.SetHero(hero);
    g_Inventory.Show(true);
    CItem* arrows = Give(hero, 15, 5, -1, 3);
    CItem* potions = Give(hero, 20, 2, -1, 9);
    g_Inventory.OpenQuantityOn(arrows);
    ASSERT_TRUE(g_Quantity.IsVisible());
    // Closed with OK on the whole stack: nothing split off, the window still names the stack.
    g_Quantity.amount = 5;
    g_Quantity.result = CUI_Quantity::kResultOk;
    g_Inventory.Update();
    ASSERT_FALSE(g_Quantity.IsVisible());
    ASSERT_EQ(g_Quantity.shownItem, arrows);
    // The stack leaves the hero and is freed.
    ASSERT_TRUE(hero->inventory.RemoveChild(arrows));
    EXPECT_EQ(g_Quantity.shownItem, nullptr);
    // A resize has the next opening read the layout again (under the sanitizers a kept pointer is a report).
    g_Quantity.Unregister();
    g_Quantity.loaded = false;
    g_Inventory.OpenQuantityOn(potions);
    EXPECT_EQ(g_Quantity.shownItem, potions);
    g_Quantity.Unregister();
}

TEST_F(InventoryTest, UsingItemsOnTheHeroLowersTheirCount) {
    Gui("Quantity.gui", "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
                        "Button=BDialog,0,0,F,F,F\nGfxRectangle=F,0,0,321,363,1,0\n");
    g_ItemDefs[20].nourishment = 20;
    hero->stats.drink = 0;
    // Dropped on the hero's portrait: drunk once, the rest stays on the mouse.
    CItem* potions = Give(hero, 20, 4, -1, 3);
    Frame();
    BeginItemDrag(potions, &inv);
    MouseAtWindow(600.0f, 150.0f);
    EXPECT_FALSE(DropHere());
    EXPECT_EQ(potions->count, 3);
    EXPECT_EQ(hero->stats.drink, 20);
    EXPECT_EQ(g_ItemDrag.item, potions);
    EndItemDrag();

    // "Use" in the amount window with two chosen: drunk twice.
    Frame();
    MouseAtCell(potions->cell);
    g_MouseReleased[1] = 1;
    inv.HandleRightClick();
    g_MouseReleased[1] = 0;
    ASSERT_EQ(g_Quantity.shownItem, potions);
    g_Quantity.amount = 2;
    g_Quantity.result = CUI_Quantity::kResultUse;
    inv.Update();
    EXPECT_EQ(potions->count, 1);
    EXPECT_EQ(hero->stats.drink, 60);

    // The last one on the portrait: the stack is used up and leaves the hero's list and the mouse.
    BeginItemDrag(potions, &inv);
    MouseAtWindow(600.0f, 150.0f);
    EXPECT_TRUE(DropHere());
    EXPECT_EQ(hero->inventory.CountOfType(20), 0);
    EXPECT_EQ(hero->stats.drink, 80);
    g_Quantity.Unregister();
}

} // namespace

namespace {

// The game's own window takes the clock's hourly drop of food and drink onto its open statistics page.
TEST_F(InventoryTest, TheHourlyFoodDropReachesTheOpenStatisticsPage) {
    ASSERT_EQ(g_Inventory.Load(), 0);
    g_Inventory.SetHero(hero);
    g_Inventory.Show(true);
    hero->stats.food = 60;
    hero->stats.drink = 70;
    ASSERT_EQ(g_Inventory.RefreshStatistics(), 0);
    EXPECT_EQ(g_Inventory.statLines[23].value, L"60%");
    g_GameTime.Reset();
    g_GameTime.minute = 59;
    g_GameTime.seconds = 59.0f;
    g_FrameTime = 0.1f; // two game seconds: the hour turns
    g_GameTime.Tick();
    EXPECT_EQ(g_Inventory.statLines[23].value, L"59%");
    EXPECT_EQ(g_Inventory.statLines[24].value, L"69%");
    // A hidden window is left alone.
    g_Inventory.Show(false);
    g_GameTime.minute = 59;
    g_GameTime.seconds = 59.0f;
    g_GameTime.Tick();
    EXPECT_EQ(hero->stats.food, 58);
    EXPECT_EQ(g_Inventory.statLines[23].value, L"59%");
    g_FrameTime = 0.0f;
    g_GameTime.Reset();
}

} // namespace
