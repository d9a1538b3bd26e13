/*
 * Checks CollectLoot. It gathers the drop tables and carried items of the persons on g_Battle.dead
 * into g_Battle.loot, places them in backpack cells and hands a copy to the inventory window.
 * BattleLootTest keeps the backpack's row count for TearDown and marks item types 10 to 19 as
 * category 1. Defeated adds a 0-hit enemy with its items equipped in slot 7 and pushes it onto the
 * dead list.
 */
#include "game/battle/BattleOutcomeFixture.h"

#include "game/screens/UI_Inventory.h"

#include <vector>

using namespace battleoutcome;

namespace {

class BattleLootTest : public BattleOutcomeTest {
protected:
    void SetUp() override {
        BattleOutcomeTest::SetUp();
        rows = g_Inventory.backpack.Rows();
        g_Inventory.loot.reset();
        for (int t = 10; t < 20; ++t)
            g_ItemDefs[static_cast<size_t>(t)].category = 1;
    }
    void TearDown() override {
        g_Inventory.backpack.SetRows(rows);
        g_Inventory.ClearGrid();
        g_Inventory.loot.reset();
        BattleOutcomeTest::TearDown();
    }
    // A dead enemy of a template, carrying items.
    CPerson* Defeated(int32_t id, int32_t templ, std::vector<std::pair<uint32_t, int>> carried = {}) {
        CPerson* p = Fighter(id, true, 0);
        p->templateIndex = templ;
        for (const auto& [type, count] : carried) {
            CItem* item = p->inventory.InsertNewChild(99, type, count, 50);
            item->slot = 7;
            p->equipment[7] = item;
        }
        g_Battle.dead.push_back(p);
        return p;
    }
    std::vector<std::pair<uint32_t, int>> Loot() const {
        std::vector<std::pair<uint32_t, int>> out;
        for (const auto& c : g_Battle.loot.children)
            out.emplace_back(c->type, c->count);
        return out;
    }
    int rows = 0;
};

TEST_F(BattleLootTest, DropTablesAndCarriedItemsBecomeOneList) {
    SPersonDef& def = g_PersonDefs[5];
    // This entry gives 3 of type 12 at condition 70, which with the second enemy's 4 carried makes
    // the 7 expected below.
    def.loot[0] = {12, 100.0f, 70, 3}; // always
    def.loot[1] = {13, 0.0f, 70, 1};   // never
    Defeated(30, 5, {{10, 2}, {11, 1}});
    CPerson* second = Defeated(31, 0, {{10, 5}, {12, 4}});
    Defeated(735, 5, {{14, 1}}); // never yields loot
    CPerson* fallenHero = Fighter(0, false, 0);
    fallenHero->partySlot = 0;
    fallenHero->inventory.InsertNewChild(0, 15, 1, 50);
    g_Battle.dead.push_back(fallenHero);

    // Two of the dead count as defeated; the fallen hero keeps its item.
    EXPECT_EQ(g_Battle.CollectLoot(), 1);
    // The drop first, then the carried items; the same type adds up in one entry.
    EXPECT_EQ(Loot(), (std::vector<std::pair<uint32_t, int>>{{12, 7}, {10, 7}, {11, 1}}));
    EXPECT_EQ(g_Battle.defeated.size(), 2u);
    // The drop's condition of 70 is kept on the merged entry.
    EXPECT_EQ(g_Battle.loot.children[0]->condition, 70);
    for (const auto& c : g_Battle.loot.children) {
        EXPECT_EQ(c->slot, -1);
        EXPECT_GE(c->cell, 0);
    }
    // The defeated carry nothing any more; the fallen hero keeps its things.
    EXPECT_TRUE(second->inventory.children.empty());
    EXPECT_EQ(second->equipment[7], nullptr);
    EXPECT_EQ(fallenHero->inventory.children.size(), 1u);
    // The inventory window shows a copy.
    ASSERT_TRUE(g_Inventory.loot);
    ASSERT_EQ(g_Inventory.loot->children.size(), 3u);
    EXPECT_EQ(g_Inventory.loot->children[1]->type, 10u);
    EXPECT_EQ(g_Inventory.loot->children[1]->count, 7);
}

TEST_F(BattleLootTest, AFullPageStartsTheNextOneAtTheTop) {
    g_Inventory.backpack.SetRows(1); // ten cells a page
    std::vector<std::pair<uint32_t, int>> carried;
    for (uint32_t t = 10; t < 20; ++t)
        carried.emplace_back(t, 1);
    Defeated(30, 0, carried);
    Defeated(31, 0, {{0, 1}});
    g_Battle.CollectLoot();
    ASSERT_EQ(g_Battle.loot.children.size(), 11u);
    // Cell 9 is the last of the page's ten; the eleventh item starts the next page.
    EXPECT_EQ(g_Battle.loot.children[9]->cell, 9);
    EXPECT_EQ(g_Inventory.loot->children[10]->cell, 0); // the second page's first cell
}

TEST_F(BattleLootTest, ADefeatBackToTheWorldLeavesBelongingsAndLoot) {
    g_Battle.loot.InsertNewChild(0, 17, 2, 50);
    // With dontExitAtDead set, loot already present stays and the defeated keep their items.
    g_Battle.dontExitAtDead = true;
    CPerson* p = Defeated(30, 0, {{10, 2}});
    g_Battle.CollectLoot();
    EXPECT_EQ(Loot(), (std::vector<std::pair<uint32_t, int>>{{17, 2}}));
    EXPECT_EQ(p->inventory.children.size(), 1u);

    // Inside an attack-once sequence the flag does not count.
    g_Battle.attackOnce = true;
    g_Battle.CollectLoot();
    // Now the old loot is replaced by the two carried items of type 10.
    EXPECT_EQ(Loot(), (std::vector<std::pair<uint32_t, int>>{{10, 2}}));
    EXPECT_TRUE(p->inventory.children.empty());
}

TEST_F(BattleLootTest, NoDefeatedLeavesTheWindowAlone) {
    g_Battle.CollectLoot();
    // Nothing was defeated, so the window's loot stays unset.
    EXPECT_FALSE(g_Inventory.loot);
}

} // namespace
