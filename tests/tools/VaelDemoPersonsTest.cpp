// The demo's persons files as vael-demo writes them, read back by the game's persons-file reader.
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/world/Scene.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using testsupport::TempDir;

TEST(VaelDemoPersons, HeroAndTownPersonsReadBack) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");
    ASSERT_TRUE(LoadGameTables());

    // Each LoadPersons call adds to g_AllPersons: the count goes 1, 4, 4, 6 over the four files,
    // so later persons follow earlier ones by index.
    LoadPersons(HeroesFilePath());
    ASSERT_EQ(g_AllPersons.size(), 1u);
    const CPerson& hero = *g_AllPersons[0];
    EXPECT_EQ(hero.objectId, 0);
    EXPECT_EQ(hero.partySlot, 0);
    EXPECT_EQ(hero.templateIndex, 0);
    EXPECT_EQ(hero.GetName(), L"Ridado");
    EXPECT_EQ(hero.sceneName, L"");
    EXPECT_FLOAT_EQ(hero.transform.position.z, 20.0f);
    // Facing -z.
    EXPECT_NEAR(std::sin(hero.transform.yaw), 1.0f, 1e-5f);
    EXPECT_EQ(hero.stats.gold, 100);
    ASSERT_NE(hero.equipment[kMainHandSlot], nullptr);
    EXPECT_EQ(hero.equipment[kMainHandSlot]->type, 40u);
    EXPECT_EQ(hero.inventory.CountOfType(60), 2);

    // The town adds three persons after the hero, at indices 1 to 3.
    LoadPersons(ScenePersonsFilePath(L"ludia05 town"), L"ludia05 town");
    ASSERT_EQ(g_AllPersons.size(), 4u);
    const CPerson& elder = *g_AllPersons[1];
    const CPerson& trader = *g_AllPersons[2];
    const CPerson& townsman = *g_AllPersons[3];
    EXPECT_EQ(elder.objectId, 10);
    EXPECT_EQ(elder.ai.dialogName, L"town_elder");
    EXPECT_EQ(trader.objectId, 11);
    EXPECT_EQ(trader.ai.dialogName, L"town_trader");
    EXPECT_TRUE(trader.trader.trades);
    EXPECT_FLOAT_EQ(trader.trader.priceFactorB, 0.5f);
    ASSERT_EQ(trader.trader.entries.size(), 4u);
    EXPECT_EQ(trader.trader.entries[0].itemType, 7);
    EXPECT_EQ(trader.trader.entries[0].mode, 2);
    // Type 60 is also the type the hero carries two of.
    EXPECT_TRUE(trader.trader.WillBuy(60)); // bread: food
    EXPECT_EQ(townsman.objectId, 12);
    EXPECT_EQ(townsman.templateIndex, 3);
    EXPECT_EQ(townsman.sceneName, L"ludia05 town");
    EXPECT_EQ(townsman.ai.mode, kAIWaypoint);
    EXPECT_EQ(townsman.ai.waypoints.size(), 4u);
    EXPECT_NE(townsman.ai.routeLoop, 0);
    // The townsman starts on the x of his first waypoint.
    EXPECT_FLOAT_EQ(townsman.transform.position.x, townsman.ai.waypoints[0].pos.x);

    LoadPersons(ScenePersonsFilePath(L"battle01 forest"), L"battle01 forest");
    // The forest file adds nobody, so the count stays 4.
    EXPECT_EQ(g_AllPersons.size(), 4u);

    // The tannery's two bandits, one group: each lists the other.
    LoadPersons(ScenePersonsFilePath(L"ludia07 garbiar"), L"ludia07 garbiar");
    // The tannery's two bandits take indices 4 and 5.
    ASSERT_EQ(g_AllPersons.size(), 6u);
    const CPerson& banditA = *g_AllPersons[4];
    const CPerson& banditB = *g_AllPersons[5];
    EXPECT_EQ(banditA.objectId, 30);
    EXPECT_EQ(banditB.objectId, 31);
    for (const CPerson* b : {&banditA, &banditB}) {
        EXPECT_EQ(b->templateIndex, 4);
        EXPECT_EQ(b->sceneName, L"ludia07 garbiar");
        EXPECT_GT(b->stats.hits, 0);
    }
    // Each bandit's group holds the other's object id, 30 and 31.
    EXPECT_EQ(banditA.ai.group, std::vector<int32_t>{31});
    EXPECT_EQ(banditB.ai.group, std::vector<int32_t>{30});
    // g_AllPersons holds owning raw pointers; they are deleted and the list emptied so no person
    // outlives the test.
    for (CPerson* p : g_AllPersons)
        delete p;
    g_AllPersons.clear();
}

} // namespace
