// Trading through the inventory window: the goods made from the trader's stock per mode, the prices the
// amount window and the tooltip name, purchases and sales moving gold and items, the trader's stock-keeping
// merges and category purchases, the refusals, the script that waits for the trade, and battle loot.
#include "game/screens/UI_Inventory.h"

#include "../persons/PersonsFixture.h"
#include "engine/core/ControlCore.h"
#include "engine/core/TextTable.h"
#include "game/persons/GameTables.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/world/PersonLookup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Item types: 10 a helmet (category 1, price 20), 11 a sword (8, price 10), 15 arrows (16, maximum 99,
// price 4), 16 coins (32), 17 a 2 x 2 stone (19), 20 a potion (22, maximum 10, price 7), 30 a ring (6).
// The trader (11) sells swords, buys arrows, deals both ways in potions and buys helmets by category;
// heroes pay twice the price and get half of it.
class TradeWindowTest : public personstest::PersonsWorldTest {
protected:
    void SetUp() override {
        PersonsWorldTest::SetUp();
        ResetWindowSystem();
        ResetPersonTemplates();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        ClearTradeInput();
        TradeDef(10, 1, 1, 1, 20);
        TradeDef(11, 8, 1, 1, 10);
        TradeDef(15, 16, 1, 99, 4);
        TradeDef(16, 32, 1, 1000, 1);
        TradeDef(17, 19, 2, 1, 3);
        TradeDef(20, 22, 1, 10, 7);
        TradeDef(30, 6, 1, 1, 50);
        TradeGui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                               "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        TradeGui("DialogIcons.gui", "Graphics1=ui_portraits.tga\nSizeOfOriginalImage=1024,1024\n"
                                    "Button=BIcon,0,0,P,P,P\nGfxRectangle=P,2,2,92,121,1,0\n");
        TradeGui("Inventory.gui", "Graphics1=ui_inventory.tga\nSizeOfOriginalImage=1024,1024\n"
                                  "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,806,651,1,0\n");
        TradeGui("Alchemy.gui", "Graphics1=ui_alchemy.tga\nSizeOfOriginalImage=512,512\n"
                                "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        TradeGui("Statistics.gui", "Graphics1=ui_stats.tga\nSizeOfOriginalImage=512,512\n"
                                   "Button=BBackground,0,0,F,F,F\nGfxRectangle=F,0,0,400,600,1,0\n");
        TradeGui("Quantity.gui", "Graphics1=ui_quantity.tga\nSizeOfOriginalImage=512,512\n"
                                 "Button=BDialog,0,0,F,F,F\nGfxRectangle=F,0,0,321,363,1,0\n");
        ASSERT_EQ(g_Inventory.Load(), 0);
        hero = AddPerson(0, 0.0f, 0.0f);
        g_Party.push_back(hero);
        hero->stats.gold = 100;
        trader = AddPerson(11, 3.0f, 0.0f);
        CTraderStock& s = trader->trader;
        s.trades = true;
        s.priceFactorA = 2.0f;
        s.priceFactorB = 0.5f;
        s.categoryFlags[1] = 1;
        s.entries = {Entry(11, 0, 5), Entry(15, 1, 0), Entry(20, 2, 3)};
        // The trader's own things, which must come back when the trade ends.
        TradeGive(trader, 30, 1, 3);
        trader->RefreshEquipSlots();
    }
    void TearDown() override {
        EndItemDrag();
        if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
        g_Quantity.Unregister();
        // The amount window keeps the item it last showed; the fixture frees the persons who hold it.
        g_Quantity.shownItem = g_Quantity.tradeItem = nullptr;
        if (g_Inventory.trading) g_Inventory.CloseInventory();
        g_Inventory.tradePartner = nullptr;
        g_Inventory.waitingScript = nullptr;
        g_Dialogs.trading = 0;
        g_Inventory.OnClose(); // forgets the hero, whom the fixture frees
        g_Inventory.Unregister();
        CUI_Inventory::UninstallHooks();
        ResetWindowSystem();
        ResetPersonTemplates();
        ClearTradeInput();
        g_ScreenWidth = 640;
        g_ScreenHeight = 480;
        PersonsWorldTest::TearDown();
    }
    void TradeGui(const std::string& name, const std::string& text) const {
        dir.Write("data/gui/" + name, text);
    }
    static void TradeDef(int type, int category, int sizeClass, int maxStack, int price) {
        SItemDef& d = g_ItemDefs[size_t(type)];
        d.category = uint8_t(category);
        d.cellSize = uint8_t(sizeClass);
        d.maxStack = int16_t(maxStack);
        d.price = price;
    }
    static SStockEntry Entry(int type, int mode, int count) {
        SStockEntry e;
        e.itemType = type;
        e.mode = mode;
        e.count = count;
        e.value1 = 40;
        return e;
    }
    static void ClearTradeInput() {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        g_MouseX = g_MouseY = 0;
    }
    static CItem* TradeGive(CPerson* p, uint32_t type, int count, int slot = -1, int cell = -1) {
        CItem* item = p->inventory.InsertNewChild(1 << 20, type, count, 50);
        item->slot = int16_t(slot);
        item->cell = int16_t(cell);
        return item;
    }
    // The stacks of the type in the trader's list, in list order.
    std::vector<int> TraderCounts(uint32_t type) const {
        std::vector<int> counts;
        for (const auto& c : trader->inventory.children)
            if (c->TypeIndex() == type) counts.push_back(c->count);
        return counts;
    }
    CItem* TraderItem(uint32_t type) const {
        for (const auto& c : trader->inventory.children)
            if (c->TypeIndex() == type) return c.get();
        return nullptr;
    }
    void StartTrade(int mode) {
        g_Inventory.SetHero(hero);
        ASSERT_TRUE(g_Inventory.OpenTrade(trader, mode));
        g_Inventory.Show(true);
    }
    // Opens the amount window on the item, picks the amount and accepts.
    static void Accept(CItem* item, bool purchase, int amount) {
        g_Inventory.OpenTradeQuantity(item, purchase);
        ASSERT_TRUE(g_Quantity.IsVisible());
        ASSERT_TRUE(g_Quantity.okAllowed);
        g_Quantity.amount = amount;
        g_Quantity.result = CUI_Quantity::kResultOk;
        g_Inventory.Update();
    }

    CPerson* hero = nullptr;
    CPerson* trader = nullptr;
};

TEST_F(TradeWindowTest, TheGoodsFollowTheModeAndTheStockTakesTheirCountsBack) {
    struct Case {
        int mode;
        std::vector<uint32_t> goods;
    };
    const Case cases[] = {{PersonOps::kTradeSellOnly, {15, 20}},
                          {PersonOps::kTradeBuyOnly, {11, 20}},
                          {PersonOps::kTradeBoth, {11, 15, 20}}};
    for (const Case& c : cases) {
        StartTrade(c.mode);
        std::vector<uint32_t> types;
        for (const auto& item : trader->inventory.children) {
            types.push_back(item->TypeIndex());
            EXPECT_EQ(item->condition, 40);
        }
        EXPECT_EQ(types, c.goods) << c.mode;
        // The backpack page shows; the trader's equipment no longer points into its list.
        EXPECT_FALSE(g_Inventory.alchemyPage || g_Inventory.previewPage || g_Inventory.statisticsPage);
        EXPECT_EQ(trader->equipment[3], nullptr);
        if (CItem* potions = TraderItem(20)) potions->count = 2;
        g_Inventory.CloseInventory();
        EXPECT_FALSE(g_Inventory.trading);
        ASSERT_EQ(trader->inventory.children.size(), 1u);
        EXPECT_EQ(trader->inventory.children[0]->TypeIndex(), 30u);
        EXPECT_EQ(trader->equipment[3], trader->inventory.children[0].get());
        EXPECT_EQ(trader->trader.entries[2].count, 2);
        trader->trader.entries[2].count = 3;
    }
    // No partner: no trade.
    EXPECT_FALSE(g_Inventory.OpenTrade(nullptr, PersonOps::kTradeBoth));
    EXPECT_FALSE(g_Inventory.trading);
}

TEST_F(TradeWindowTest, PricesUseTheFactorOfTheDealAClickStarts) {
    const CItem sword(11, 1, 50), arrows(15, 1, 50), potion(20, 1, 50);
    // No partner: the plain price.
    EXPECT_EQ(g_Inventory.TradeTooltipPrice(potion, true), 7);
    struct Case {
        int mode;
        const CItem* item;
        bool overTradeGrid;
        int price;
    };
    const Case cases[] = {
        {PersonOps::kTradeBoth, &sword, true, 20},     {PersonOps::kTradeBuyOnly, &potion, true, 14},
        {PersonOps::kTradeSellOnly, &potion, true, 3}, {PersonOps::kTradeBoth, &arrows, false, 2},
        {PersonOps::kTradeBuyOnly, &potion, false, 3},
    };
    for (const Case& c : cases) {
        StartTrade(c.mode);
        EXPECT_EQ(g_Inventory.TradeTooltipPrice(*c.item, c.overTradeGrid), c.price)
            << c.mode << " " << c.item->TypeIndex();
        g_Inventory.CloseInventory();
    }
    // Buying one unit costs what the tooltip over the trader's item says.
    StartTrade(PersonOps::kTradeBoth);
    CItem* potions = TraderItem(20);
    g_Inventory.OpenTradeQuantity(potions, true);
    EXPECT_EQ(g_Quantity.unitPrice, float(g_Inventory.TradeTooltipPrice(*potions, true)));
    EXPECT_EQ(g_Quantity.maximum, 3);
    // Only an item of the partner's counts as one.
    EXPECT_TRUE(g_Inventory.IsPartnerItem(potions));
    EXPECT_FALSE(g_Inventory.IsPartnerItem(&potion));
}

// The trade tooltip: the item's name and price line, then what the item asks of a hero.
TEST_F(TradeWindowTest, TheTooltipNamesThePriceAndWhatTheItemNeeds) {
    const auto saved = std::make_unique<std::array<std::wstring, kGameTextCount>>(g_GameTexts[0]);
    g_GameTexts[0][421] = L"%s|%s";
    g_GameTexts[0][422] = L"buy %d";
    g_GameTexts[0][420] = L"|needs ";
    g_GameTexts[0][415] = L"level %d";
    g_GameTexts[0][416] = L"strength %d";
    g_ItemDefs[11].name = L"Sword";
    StartTrade(PersonOps::kTradeBoth);
    EXPECT_EQ(g_Inventory.TradeTooltipText(*TraderItem(11), true), L"Sword|buy 20");
    g_ItemDefs[11].needLevel = 3;
    g_ItemDefs[11].needAttr1 = 12;
    EXPECT_EQ(g_Inventory.TradeTooltipText(*TraderItem(11), true),
              L"Sword|buy 20|needs level 3, strength 12");
    g_ItemDefs[11].needLevel = g_ItemDefs[11].needAttr1 = 0;
    g_GameTexts[0] = *saved;
}

TEST_F(TradeWindowTest, PurchasesMoveGoldAndLeaveTheBoughtStackOnTheMouse) {
    StartTrade(PersonOps::kTradeBoth);
    CItem* swords = TraderItem(11);
    ASSERT_NE(swords, nullptr);
    Accept(swords, true, 2);
    EXPECT_EQ(hero->stats.gold, 60);
    EXPECT_EQ(swords->count, 3);
    ASSERT_TRUE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item->TypeIndex(), 11u);
    EXPECT_EQ(g_ItemDrag.item->count, 2);
    EXPECT_EQ(hero->inventory.CountOfType(11), 2);
    EndItemDrag();

    // Buying the whole stack leaves an empty stack in the grid, and the stock at 0 afterwards.
    Accept(swords, true, 3);
    EXPECT_EQ(hero->stats.gold, 0);
    EXPECT_EQ(swords->count, 0);
    EndItemDrag();
    g_Inventory.Update();
    EXPECT_EQ(g_Inventory.tradeGrid.ItemAt(swords->cell), swords);

    // With no gold left, nothing more can be bought.
    g_Inventory.OpenTradeQuantity(TraderItem(20), true);
    EXPECT_FALSE(g_Quantity.okAllowed);
    EXPECT_FALSE(g_Inventory.CanAffordTradeItem(TraderItem(20)->cell));
    g_Quantity.result = CUI_Quantity::kResultCancel;
    g_Inventory.Update();
    EXPECT_EQ(hero->inventory.CountOfType(20), 0);

    g_Inventory.CloseInventory();
    EXPECT_EQ(trader->trader.entries[0].count, 0);
    EXPECT_EQ(hero->inventory.CountOfType(11), 5);
}

// Persons are handed to the window from everywhere. A script's gift between two others while the trade is
// open leaves the window on its buyer, so what the player pays for stays the player's, and the gift lies
// in a free cell of the receiver's own backpack. A closed window follows whoever is handed over.
TEST_F(TradeWindowTest, AGiftBetweenOthersLeavesTheOpenTradeOnItsBuyer) {
    CPerson* giver = AddPerson(31, 5.0f, 0.0f);
    CPerson* receiver = AddPerson(32, 6.0f, 0.0f);
    TradeGive(giver, 30, 1);
    TradeGive(receiver, 20, 1, -1, 0);
    StartTrade(PersonOps::kTradeBoth);
    PersonOps::PersonEquipPerson(31, 32, 30);
    const CItem* ring = receiver->inventory.FindType(30);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->cell, 1);
    EXPECT_EQ(giver->inventory.CountOfType(30), 0);
    EXPECT_EQ(g_Inventory.GetHero(), hero);
    ASSERT_TRUE(g_Inventory.trading);

    Accept(TraderItem(11), true, 2);
    EXPECT_EQ(hero->stats.gold, 60);
    EXPECT_EQ(hero->inventory.CountOfType(11), 2);
    EXPECT_EQ(receiver->inventory.CountOfType(11), 0);
    EndItemDrag();

    g_Inventory.CloseInventory();
    PersonOps::PersonEquipPerson(32, 31, 30);
    EXPECT_EQ(giver->inventory.CountOfType(30), 1);
    EXPECT_EQ(g_Inventory.GetHero(), giver);
}

TEST_F(TradeWindowTest, SalesMoveGoldAndTheTraderMergesOrConsumesWhatItBuys) {
    CItem* arrows = TradeGive(hero, 15, 10, -1, 0);
    CItem* helmet = TradeGive(hero, 10, 1, -1, 1);
    CItem* ring = TradeGive(hero, 30, 1, -1, 2);
    CItem* potions = TradeGive(hero, 20, 30, -1, 3);
    trader->trader.entries[2].count = 90;
    StartTrade(PersonOps::kTradeBoth);
    g_Inventory.RefreshItems();

    // Arrows join the trader's (empty) arrow stack; nothing stays on the mouse.
    Accept(arrows, false, 4);
    EXPECT_EQ(hero->stats.gold, 108);
    EXPECT_EQ(arrows->count, 6);
    EXPECT_EQ(TraderCounts(15), std::vector<int>{4});
    EXPECT_FALSE(g_ItemDrag.dragging);
    Accept(arrows, false, 6);
    EXPECT_EQ(hero->inventory.CountOfType(15), 0);
    EXPECT_EQ(TraderCounts(15), std::vector<int>{10});

    // A helmet the trader buys by category (no entry, none in the grid) is gone at once.
    Accept(helmet, false, 1);
    EXPECT_EQ(hero->stats.gold, 130);
    EXPECT_EQ(TraderItem(10), nullptr);

    // 30 potions onto the trader's 90: a full stack of 100 and a new one of 20.
    Accept(potions, false, 30);
    EXPECT_EQ(TraderCounts(20), (std::vector<int>{100, 20}));
    g_Inventory.Update();
    CItem* rest = trader->inventory.children.back().get();
    EXPECT_EQ(g_Inventory.tradeGrid.ItemAt(rest->cell), rest);

    // A ring is nothing the trader buys.
    g_Inventory.OpenTradeQuantity(ring, false);
    EXPECT_FALSE(g_Quantity.okAllowed);
    g_Quantity.result = CUI_Quantity::kResultCancel;
    g_Inventory.Update();
    EXPECT_EQ(hero->inventory.CountOfType(30), 1);

    // Goods bought by category are not kept; the entries take the goods' counts, all stacks of a type.
    g_Inventory.CloseInventory();
    EXPECT_EQ(trader->trader.entries[1].count, 10);
    EXPECT_EQ(trader->trader.entries[2].count, 120);
    EXPECT_EQ(trader->inventory.CountOfType(10), 0);
}

// What the trader holds while the save writes its persons: its list (type and count) and its stock counts.
struct STradeSaveSeen {
    bool seen = false;
    std::vector<std::pair<uint32_t, int>> items;
    std::vector<int32_t> stock;
};
STradeSaveSeen g_TradeSaveSeen;
CPerson* g_TradeSaveTrader = nullptr;

TEST_F(TradeWindowTest, ASaveDuringATradeStoresTheTradersOwnItemsAndTheStockTheTradeReached) {
    // A second potion entry further down the stock, also on the table in a trade both ways.
    trader->trader.entries.push_back(Entry(20, 0, 4));
    trader->trader.entries[2].count = 90;
    CItem* potions = TradeGive(hero, 20, 30, -1, 0);
    StartTrade(PersonOps::kTradeBoth);
    g_Inventory.RefreshItems();
    Accept(TraderItem(11), true, 2);
    EndItemDrag();
    // 30 potions onto the stacks of 90 and 4: 100 and 24.
    Accept(potions, false, 30);
    ASSERT_EQ(TraderCounts(20), (std::vector<int>{100, 24}));

    g_TradeSaveSeen = {};
    g_TradeSaveTrader = trader;
    g_SaveWriteProbe = [](size_t) {
        if (g_TradeSaveSeen.seen) return;
        g_TradeSaveSeen.seen = true;
        for (const auto& c : g_TradeSaveTrader->inventory.children)
            g_TradeSaveSeen.items.emplace_back(c->TypeIndex(), c->count);
        for (const SStockEntry& e : g_TradeSaveTrader->trader.entries)
            g_TradeSaveSeen.stock.push_back(e.count);
    };
    const int32_t saved = SaveGame(L"..\\saves\\trade.save", false);
    g_SaveWriteProbe = nullptr;
    g_TradeSaveTrader = nullptr;
    ASSERT_EQ(saved, 1);
    ASSERT_TRUE(g_TradeSaveSeen.seen);
    // The save holds the trader's ring, and the stock as the end of the trade will leave it: every potion
    // in the first potion entry, none counted twice.
    EXPECT_EQ(g_TradeSaveSeen.items, (std::vector<std::pair<uint32_t, int>>{{30, 1}}));
    EXPECT_EQ(g_TradeSaveSeen.stock, (std::vector<int32_t>{3, 0, 124, 0}));

    // The trade goes on as it was.
    EXPECT_TRUE(g_Inventory.trading);
    EXPECT_EQ(TraderCounts(20), (std::vector<int>{100, 24}));
    EXPECT_EQ(TraderCounts(30), std::vector<int>{});
    EXPECT_EQ(trader->trader.entries[2].count, 90);
    EXPECT_EQ(trader->trader.entries[3].count, 4);
    g_Inventory.CloseInventory();
    std::vector<int32_t> stock;
    for (const SStockEntry& e : trader->trader.entries)
        stock.push_back(e.count);
    EXPECT_EQ(stock, g_TradeSaveSeen.stock);
    EXPECT_EQ(trader->inventory.CountOfType(30), 1);
}

TEST_F(TradeWindowTest, AFullGridKeepsSoldGoodsUnplacedAndAHiddenTypeStaysOffTheGrid) {
    trader->trader.trades = false;
    CItem* arrows = TradeGive(hero, 15, 5, -1, 0);
    StartTrade(PersonOps::kTradeBoth);
    g_Inventory.tradeGrid.SetRows(0);
    Accept(arrows, false, 5);
    // Paid for and kept by the trader, but shown nowhere.
    EXPECT_EQ(hero->stats.gold, 110);
    ASSERT_EQ(TraderCounts(15), (std::vector<int>{0, 5}));
    EXPECT_EQ(trader->inventory.children.back()->cell, -1);
    g_Inventory.CloseInventory();
    g_Inventory.tradeGrid.SetRows(11);

    // Selling only, with stock keeping: a type the trader buys by category but only sells by its entry
    // is among the goods and yet not shown.
    trader->trader.trades = true;
    trader->trader.entries.push_back(Entry(10, 0, 2));
    StartTrade(PersonOps::kTradeSellOnly);
    g_Inventory.Update();
    CItem* helmets = TraderItem(10);
    ASSERT_NE(helmets, nullptr);
    for (int cell = 0; cell < g_Inventory.tradeGrid.Capacity(); ++cell)
        EXPECT_NE(g_Inventory.tradeGrid.ItemAt(cell), helmets);
}

TEST_F(TradeWindowTest, ClicksOnlyStartTheDealsTheModeAllows) {
    CItem* sword = TradeGive(hero, 11, 1, -1, 0);
    struct Case {
        int mode;
        bool pressBuys; // a click on the trader's potions opens a purchase
        bool rightClickSells;
    };
    const Case cases[] = {{PersonOps::kTradeSellOnly, false, true},
                          {PersonOps::kTradeBuyOnly, true, false},
                          {PersonOps::kTradeBoth, true, true}};
    trader->trader.entries[1].itemType = 11; // the trader now also buys swords
    trader->trader.entries[1].mode = 1;
    for (const Case& c : cases) {
        StartTrade(c.mode);
        g_Inventory.RefreshItems();
        g_Inventory.Update();
        CItem* potions = TraderItem(20);
        ASSERT_NE(potions, nullptr);
        g_MouseX = g_Inventory.x + 28 + 35 * (potions->cell % 10) + 17;
        g_MouseY = g_Inventory.y + 234 + 35 * (potions->cell / 10) + 17;
        g_MouseReleased[0] = 1;
        g_Inventory.HandlePress();
        g_MouseReleased[0] = 0;
        EXPECT_EQ(g_Quantity.IsVisible(), c.pressBuys) << c.mode;
        EXPECT_FALSE(g_ItemDrag.dragging);
        if (g_Quantity.IsVisible()) {
            EXPECT_TRUE(g_Inventory.buying);
        }
        if (g_Quantity.IsVisible()) g_Quantity.Hide(true);
        g_Inventory.amountOpen = false;
        // A right click on the hero's sword: a sale where the mode lets the hero sell.
        g_Inventory.TradeRightClick(sword, false);
        EXPECT_EQ(!g_Inventory.buying && g_Quantity.okAllowed, c.rightClickSells) << c.mode;
        // Whatever the window allows, accepting never buys the hero's own sword.
        g_Inventory.buying = true;
        g_Quantity.amount = 1;
        g_Quantity.result = CUI_Quantity::kResultOk;
        const int gold = hero->stats.gold;
        g_Inventory.Update();
        EXPECT_EQ(hero->inventory.CountOfType(11), 1);
        EXPECT_EQ(hero->stats.gold, gold);
        g_Inventory.CloseInventory();
    }
    // Dropping the sword on the trade grid offers it for sale; nothing stays on the mouse.
    StartTrade(PersonOps::kTradeBoth);
    g_Inventory.RefreshItems();
    BeginItemDrag(sword, &g_Inventory);
    g_MouseX = g_Inventory.x + 28 + 35 * 9 + 17;
    g_MouseY = g_Inventory.y + 234 + 35 * 10 + 17;
    g_MouseReleased[0] = 1;
    EXPECT_TRUE(g_Inventory.OnItemDrop());
    g_MouseReleased[0] = 0;
    EXPECT_FALSE(g_ItemDrag.dragging);
    ASSERT_TRUE(g_Quantity.IsVisible());
    EXPECT_EQ(g_Quantity.shownItem, sword);
    EXPECT_FALSE(g_Inventory.buying);
    EXPECT_TRUE(g_Quantity.okAllowed);
}

TEST_F(TradeWindowTest, TheWaitingScriptGoesOnWhenTheTradeWindowCloses) {
    ASSERT_EQ(g_ScriptVM.RegisterHostFunction(L"TradeAsync", ScriptTradeAsync), 1);
    CPerson* host = AddPerson(
        10, 1.0f, 0.0f, L"host TradeAsync(h, t, w);\r\nfunc Go() { TradeAsync(0, 11, 10); Record(1); }\r\n");
    // Nobody by that id: no trade.
    PersonOps::TradeAsync(0, 99, 10);
    EXPECT_FALSE(g_Inventory.trading);

    ASSERT_EQ(g_Persons.RunPersonScript(10, L"Go"), 1);
    RunScripts();
    EXPECT_TRUE(g_Inventory.trading);
    EXPECT_TRUE(g_Inventory.IsVisible());
    EXPECT_EQ(g_Inventory.tradePartner, trader);
    EXPECT_EQ(g_Inventory.GetHero(), hero);
    EXPECT_TRUE(ThreadBlocked(host));
    EXPECT_TRUE(personstest::Recorded().empty());

    g_Inventory.CloseInventory();
    RunScripts();
    EXPECT_EQ(personstest::Recorded(), std::vector<int32_t>{1});
    EXPECT_EQ(trader->inventory.CountOfType(30), 1);
}

TEST_F(TradeWindowTest, LootGoesToGoldAndCarriedStacksThenToTheNextMemberWithRoom) {
    CPerson* second = AddPerson(12, 2.0f, 0.0f);
    g_Party.push_back(second);
    CItem* carried = TradeGive(hero, 15, 95, -1, 0);
    // The rest of the hero's backpack is full.
    for (int cell = 1; cell < 110; ++cell)
        TradeGive(hero, 10, 1, -1, cell);
    CItem list;
    list.InsertNewChild(0, 16, 50, 50);
    list.InsertNewChild(1, 15, 30, 50);
    list.InsertNewChild(2, 17, 1, 50);
    g_Inventory.SetLoot(&list);
    EXPECT_EQ(list.children[0]->cell, 0);
    EXPECT_EQ(list.children[2]->cell, 2);
    g_Inventory.DistributeLoot();
    EXPECT_EQ(hero->stats.gold, 150);
    // Past the arrows' maximum of 99.
    EXPECT_EQ(carried->count, 125);
    EXPECT_EQ(second->inventory.CountOfType(17), 1);
    EXPECT_EQ(hero->inventory.CountOfType(17), 0);
    ASSERT_TRUE(g_Inventory.loot);
    EXPECT_TRUE(g_Inventory.loot->children.empty());
}

} // namespace
