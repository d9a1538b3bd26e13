// The demo's trigger list as vael-demo writes it: read by the new game, and the hero walking to the well
// runs its script against the demo's script header, which pays only while the elder's quest runs; the
// town's gate opens the world map.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/effects/EffectList.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/persons/Person.h"
#include "game/shell/Game.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "gamesupport/GameReset.h"
#include "platform/Text.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

TEST(VaelDemoTriggers, TheWellTriggerFinishesTheQuestOnce) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");
    g_Html.enabled = false;
    g_ScriptVM.Shutdown();
    ASSERT_TRUE(RegisterScriptHostFunctions());
    ClearScriptImportsHeaderCache();
    g_GlobalFlags.Clear();
    g_Triggers = CTriggers();
    g_CurrentSceneName = L"ludia05 town";
    g_Camera.mode = CAM_PLAYER;

    ASSERT_TRUE(g_Triggers.NewGame());
    // The well, the two road-end gates of the world map (town and tannery) and the tannery's ambush.
    ASSERT_EQ(g_TriggerList.Size(), 4u);
    const STrigger& well = g_TriggerList[0];
    EXPECT_EQ(well.id, 102);
    EXPECT_EQ(well.name, L"well");
    EXPECT_EQ(well.kind, TRIGGER_CIRCLE);
    EXPECT_FLOAT_EQ(well.radiusSquared, 16.0f);
    EXPECT_EQ(g_Triggers.active.Size(), 2u);

    auto* hero = new CPerson();
    hero->objectId = 0;
    g_AllPersons.push_back(hero);
    const auto frame = [&](float x, float z) {
        hero->transform.position = SVec3(x, 0, z);
        g_Triggers.Update();
        g_ScriptVM.Run(200);
        g_ScriptVM.Run(200);
    };
    frame(0, 20);
    frame(-6, -4); // before the quest: the script runs and changes nothing
    EXPECT_EQ(g_Triggers.runningTrigger, 102);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"demo", L"quest"), 0);
    g_GlobalFlags.SetInt(L"demo", L"quest", 1);
    frame(0, 20);
    frame(-6, -4);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"demo", L"quest"), 2);
    EXPECT_EQ(g_ScriptVM.Vm().LastFault(), L"");
    // The town's south gate opens the world map to travel.
    const int state = GetGameState();
    frame(0, 20);
    frame(0, -56);
    EXPECT_EQ(g_Triggers.runningTrigger, 101);
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    EXPECT_TRUE(g_GlobalMap.travelPermitted);
    g_GlobalMap.travelPermitted = false;
    SetGameState(state);
    EXPECT_EQ(g_ScriptVM.Vm().LastFault(), L"");

    // The tannery's ambush: no fight while the bandits are not there, then one fight, once.
    g_CurrentSceneName = L"ludia07 garbiar";
    g_Triggers.OnEnterScene();
    hero->partySlot = 0;
    g_Party.push_back(hero);
    frame(0, 20);
    frame(0, 36);
    EXPECT_EQ(g_Triggers.runningTrigger, 202);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_EQ(g_GlobalFlags.GetInt(L"demo", L"ambush"), 0);
    auto* banditA = new CPerson();
    auto* banditB = new CPerson();
    banditA->objectId = 30;
    banditB->objectId = 31;
    banditA->ai.group = {31};
    for (CPerson* b : {banditA, banditB}) {
        b->stats.hits = b->stats.maxHits = 5;
        g_AllPersons.push_back(b);
    }
    frame(0, 20);
    frame(0, 36);
    EXPECT_EQ(g_Battle.state, BATTLE_START);
    EXPECT_EQ(g_Battle.enemies, (BattleList{banditA, banditB}));
    EXPECT_EQ(g_GlobalFlags.GetInt(L"demo", L"ambush"), 1);
    g_Battle.Reset();
    g_Battle.requestedGroup = -1;
    frame(0, 20);
    frame(0, 36);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_EQ(g_ScriptVM.Vm().LastFault(), L"");
    for (CPerson* b : {banditA, banditB}) {
        std::erase(g_AllPersons, b);
        delete b;
    }
    g_Party.clear();
    g_Battle.battlePersons.clear();
    g_Battle.enemies.clear();
    g_Battle.heroes.clear();
    g_Battle.battleCounter = 0; // the ambush's battle counted

    std::erase(g_AllPersons, hero);
    delete hero;
    // The well's script started its sparkle there, which no world frame plays out.
    g_EffectInstances.Clear();
    g_TriggerList.Clear();
    g_Triggers = CTriggers();
    g_CurrentSceneName.clear();
    g_ScriptVM.Shutdown();
    ClearScriptImportsHeaderCache();
    g_GlobalFlags.Clear();
    testsupport::ResetGameState(); // the state put back after the gate is still a change to be taken
    g_Html = CHtml();
}

} // namespace
