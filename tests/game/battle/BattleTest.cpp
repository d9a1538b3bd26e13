#include "game/battle/Battle.h"
#include "engine/core/ControlCore.h"
#include "engine/core/TextTable.h"
#include "engine/effects/EffectList.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/Rules.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_MessageBox.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"

#include "game/core/CentreMessageState.h"
#include "game/core/ConsoleSwitches.h"
#include "game/core/GameState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

class BattleTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        g_GlobalFlags.Clear();
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseButton, 0, sizeof g_MouseButton);
        std::memset(g_MouseWentDown, 0, sizeof g_MouseWentDown);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        g_MouseWheel = 0;
        g_MessageBox.result = kAnswerNone;
        g_FrameTime = 0.1f;
        ResetCameraSequence();
        g_SequenceZoom = g_SequenceYaw = g_SequenceElevation = g_SequenceHeight = 0.0f;
        previousGameState = GetGameState();
    }

    void TearDown() override {
        // The battle camera's mouse control turns the shared sequence offsets.
        g_SequenceZoom = g_SequenceYaw = g_SequenceElevation = g_SequenceHeight = 0.0f;
        g_ScriptVM.Shutdown();
        g_GlobalFlags.Clear();
        g_MessageBox.result = kAnswerNone;
        SetGameState(previousGameState);
        g_Battle.Reset();
        WorldTest::TearDown();
    }

    // A living person of the world; party members join the party list in order.
    static CPerson* Person(int32_t id, int32_t attribute2 = 1, bool party = false) {
        auto* p = new CPerson();
        p->objectId = id;
        p->kind = kObjPerson;
        p->stats.hits = p->stats.maxHits = 10;
        p->stats.attributeTotal[2] = attribute2;
        g_AllPersons.push_back(p);
        if (party) {
            p->partySlot = int32_t(g_Party.size());
            g_Party.push_back(p);
        }
        return p;
    }

    static CPerson* Enemy(int32_t id, int32_t attribute2 = 1) {
        CPerson* p = Person(id, attribute2);
        p->enemySide = true;
        return p;
    }

    // Members of one group: the first lists the others.
    static void Group(CPerson* leader, const std::vector<CPerson*>& members) {
        for (const CPerson* m : members)
            leader->ai.group.push_back(m->objectId);
    }

    int32_t Load(const std::wstring& body) {
        const int32_t t =
            g_ScriptVM.CompileStringAndLoad(plat::AnsiToWide(BuildScriptImportsHeader()) + body, 16, 4096);
        EXPECT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
        return t;
    }

    int32_t Call(int32_t thread, const std::wstring& name, std::initializer_list<int32_t> args = {}) {
        for (int32_t a : args)
            g_ScriptVM.PushIntParam(thread, a);
        EXPECT_EQ(g_ScriptVM.CallFunction(thread, name), 1) << plat::WideToUtf8(name);
        EXPECT_FALSE(g_ScriptVM.Vm().Thread(thread).faulted) << plat::WideToUtf8(name);
        return g_ScriptVM.GetReturnInt(thread);
    }

    // Puts the battle into a state as a transition would.
    static void Enter(int32_t state) {
        g_Battle.SetState(state);
        g_Battle.delay = 0.0f;
    }

    int previousGameState = 0;
};

// ---- round queue and lists ---------------------------------------------------------------------------

TEST_F(BattleTest, RoundOrderFollowsAttributeTwoWithTiesInListOrder) {
    CPerson* a = Person(0, 5, true);
    CPerson* b = Enemy(100, 9);
    CPerson* c = Person(1, 5, true);
    CPerson* d = Enemy(101, 7);
    CPerson* bystander = Person(50, 20);
    CPerson* companion = Person(60, 6);
    companion->ai.fightEnabled = true;
    g_Battle.battlePersons = {a, b, c, d, bystander, companion};

    std::vector<CPerson*> order;
    for (int i = 0; i < 5; ++i)
        order.push_back(g_Battle.NextInRound());
    // The bystander never acts; the two persons with 5 keep their list order.
    EXPECT_EQ(order, (std::vector<CPerson*>{b, d, companion, a, c}));

    // A new round: one dies before its turn and a newcomer waits for the round after.
    EXPECT_EQ(g_Battle.NextInRound(), b);
    d->stats.hits = 0;
    CPerson* summoned = Enemy(102, 50);
    g_Battle.battlePersons.push_back(summoned);
    EXPECT_EQ(g_Battle.NextInRound(), companion);
    EXPECT_EQ(g_Battle.NextInRound(), a);
    EXPECT_EQ(g_Battle.NextInRound(), c);
    EXPECT_EQ(g_Battle.NextInRound(), summoned);

    for (CPerson* p : g_Battle.battlePersons)
        p->stats.hits = 0;
    g_Battle.roundQueue.clear();
    EXPECT_EQ(g_Battle.NextInRound(), nullptr);
}

TEST_F(BattleTest, SortingSplitsTheSidesAndMarksEachFrontLine) {
    CPerson* hero = Person(0, 1, true);
    CPerson* backHero = Person(1, 1, true);
    CPerson* companion = Person(40);
    companion->ai.fightEnabled = true;
    CPerson* bystander = Person(50);
    CPerson* enemy = Enemy(100);
    CPerson* fallen = Enemy(101);
    fallen->stats.hits = 0;
    hero->formationRow = 1;
    backHero->formationRow = 2;
    companion->formationRow = 1;
    enemy->formationRow = 0;
    g_Battle.battlePersons = {hero, backHero, companion, bystander, enemy, fallen};

    g_Battle.SortParticipants(false);
    EXPECT_EQ(g_Battle.heroes, (BattleList{hero, backHero, companion}));
    EXPECT_EQ(g_Battle.enemies, (BattleList{enemy}));
    EXPECT_EQ(g_Battle.bystanders, (BattleList{bystander}));
    EXPECT_EQ(g_Battle.dead, (BattleList{fallen}));
    EXPECT_EQ(hero->battleMark, 1);
    EXPECT_EQ(companion->battleMark, 1);
    EXPECT_EQ(backHero->battleMark, 0);
    EXPECT_EQ(enemy->battleMark, 1);

    // The dead may keep their side (the arena places them too).
    g_Battle.SortParticipants(true);
    EXPECT_EQ(g_Battle.enemies, (BattleList{enemy, fallen}));
    EXPECT_TRUE(g_Battle.dead.empty());

    // A person leaving the world leaves the battle's lists.
    g_Battle.RemovePerson(enemy);
    EXPECT_EQ(g_Battle.enemies, (BattleList{fallen}));
    EXPECT_EQ(g_Battle.battlePersons.size(), 5u);
}

// ---- starting through the script functions -----------------------------------------------------------

TEST_F(BattleTest, ScriptsStartOneBattleAtATimeAgainstALivingGroup) {
    CPerson* player = Person(0, 1, true);
    CPerson* wolf = Person(100);
    CPerson* wolf2 = Person(101);
    CPerson* fallenWolf = Person(102);
    fallenWolf->stats.hits = 0;
    Group(wolf, {wolf2, fallenWolf});
    CPerson* bear = Person(200);
    CPerson* ghost = Person(300);
    ghost->stats.hits = 0;

    const int32_t t = Load(L"func Run(g) { RunBattle(g); return 1; }\r\n"
                           L"func NoEscape(g) { RunBattleWithNoEscape(g); return 1; }\r\n"
                           L"func Can(g) { return CanRunBattle(g); }\r\n"
                           L"func Shape() { RespawnAfterBattle(1); DontExitAtDead(1); "
                           L"SetEndBattleDialog(\"after\", 100, 0); return 1; }\r\n");
    ASSERT_GE(t, 0);

    EXPECT_EQ(Call(t, L"Can", {100}), 1);
    EXPECT_EQ(Call(t, L"Can", {300}), 0); // every member dead
    EXPECT_EQ(Call(t, L"Can", {999}), 0); // nobody has that id

    // A group without living members leaves no request behind, nobody in the battle's lists, and the
    // party as it was.
    player->stats.actionPoints = 7;
    Call(t, L"Run", {300});
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_EQ(g_Battle.requestedGroup, -1);
    EXPECT_TRUE(g_Battle.battlePersons.empty());
    EXPECT_TRUE(g_Battle.heroes.empty());
    EXPECT_EQ(player->ai.held, 0);
    EXPECT_EQ(player->stats.actionPoints, 7);
    // Likewise an encounter with the fallen alone: no encounter is left pending or marked.
    g_Battle.StartEncounter({ghost}, L"forest");
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_TRUE(g_Battle.encounterList.empty());
    EXPECT_TRUE(g_Battle.encounterPersons.empty());
    EXPECT_TRUE(g_Battle.battlePersons.empty());
    EXPECT_FALSE(g_Battle.encounterSceneSet);

    Call(t, L"Run", {101});
    EXPECT_EQ(g_Battle.state, BATTLE_START);
    EXPECT_TRUE(g_Battle.stateEntered);
    EXPECT_EQ(g_Battle.requestedGroup, 101);
    EXPECT_EQ(g_Battle.battleCounter, 1);
    EXPECT_EQ(g_Battle.battlePersons, (BattleList{player, wolf, wolf2}));
    EXPECT_EQ(g_Battle.enemies, (BattleList{wolf, wolf2}));
    EXPECT_TRUE(wolf->IsEnemy());
    EXPECT_FALSE(player->IsEnemy());

    // While the request is pending nothing else starts, and the no-escape variant is not applied.
    Call(t, L"Run", {200});
    Call(t, L"NoEscape", {200});
    EXPECT_EQ(g_Battle.requestedGroup, 101);
    EXPECT_EQ(g_Battle.battleCounter, 1);
    EXPECT_FALSE(bear->IsEnemy());
    EXPECT_FALSE(g_Battle.noEscape);

    // Once the scene is loaded the request is gone: a start reaches the battle, starts nothing, but
    // the no-escape flag lands on the running battle.
    g_Battle.requestedGroup = -1;
    g_Battle.state = BATTLE_SELECT_ATTACKER;
    g_Battle.swordsPlayed = true;
    Call(t, L"NoEscape", {200});
    EXPECT_EQ(g_Battle.state, BATTLE_SELECT_ATTACKER);
    EXPECT_EQ(g_Battle.requestedGroup, -1);
    EXPECT_EQ(g_Battle.battleCounter, 1);
    EXPECT_TRUE(g_Battle.noEscape);
    EXPECT_FALSE(g_Battle.swordsPlayed);

    Call(t, L"Shape");
    EXPECT_TRUE(g_Battle.respawn);
    EXPECT_TRUE(g_Battle.dontExitAtDead);
    EXPECT_EQ(g_Battle.endDialog, L"after");
    EXPECT_EQ(g_Battle.endDialogPerson1, 100);
    EXPECT_EQ(g_Battle.endDialogPerson2, 0);
}

TEST_F(BattleTest, AStartNeedsThePlayerCharacterAndTheAttackedPerson) {
    Person(5, 1, true); // a party without the player character (id 0)
    Person(100);
    g_Battle.Start(100);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_EQ(g_Battle.requestedGroup, -1);

    Person(0, 1, true);
    g_Battle.Start(4242);
    EXPECT_EQ(g_Battle.requestedGroup, -1);
    g_Battle.RunAttackOnce(0, 4242, 3, true, 0);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_FALSE(g_Battle.attackOnce);
}

TEST_F(BattleTest, AttackOnceSetsUpTwoFightersAndTheSequence) {
    CPerson* a = Person(0, 1, true);
    CPerson* t = Person(100);
    g_Battle.noEscape = true;
    g_Battle.RunAttackOnce(0, 100, 3, true, 2);
    EXPECT_EQ(g_Battle.state, BATTLE_START);
    EXPECT_TRUE(g_Battle.attackOnce);
    EXPECT_TRUE(g_Battle.attackOnceVictory);
    EXPECT_EQ(g_Battle.remainingAttacks, 3);
    EXPECT_EQ(g_Battle.attackOnceMode, 2);
    EXPECT_EQ(g_Battle.heroes, (BattleList{a}));
    EXPECT_EQ(g_Battle.enemies, (BattleList{t}));
    EXPECT_EQ(g_Battle.battlePersons, (BattleList{a, t}));
    EXPECT_FALSE(g_Battle.noEscape);
    EXPECT_EQ(g_Battle.battleCounter, 1);
    // A later start clears the sequence again.
    g_Battle.Start(100);
    EXPECT_FALSE(g_Battle.attackOnce);
    EXPECT_EQ(g_Battle.remainingAttacks, 0);
}

// ---- state transitions -------------------------------------------------------------------------------

TEST_F(BattleTest, StatesMoveOnAsTheirConditionsSay) {
    struct Case {
        const char* name;
        int32_t from;
        void (*setup)(CPerson* hero, CPerson* enemy);
        int32_t to;
        int32_t result; // -2: not looked at
    };
    const Case cases[] = {
        {"the start waits, then loads", BATTLE_START, [](CPerson*, CPerson*) {}, BATTLE_LOADSCENE, -2},
        {"no enemy left: victory", BATTLE_SUB_FIGHT_RESOLVE, [](CPerson*, CPerson* e) { e->stats.hits = 0; },
         BATTLE_RESULTS, kBattleVictory},
        {"no hero left: defeat", BATTLE_SUB_FIGHT_RESOLVE, [](CPerson* h, CPerson*) { h->stats.hits = 0; },
         BATTLE_DEFEAT, -2},
        {"both sides stand: next person", BATTLE_SUB_FIGHT_RESOLVE, [](CPerson*, CPerson*) {},
         BATTLE_SELECT_ATTACKER, -2},
        {"flee answered yes", BATTLE_ASKFLEE, [](CPerson*, CPerson*) { g_MessageBox.result = kAnswerYes; },
         BATTLE_RESULTS, kBattleFlight},
        {"flee answered no", BATTLE_ASKFLEE, [](CPerson*, CPerson*) { g_MessageBox.result = kAnswerNo; },
         BATTLE_SELECTCOMMAND, -2},
        {"flee unanswered", BATTLE_ASKFLEE, [](CPerson*, CPerson*) {}, BATTLE_ASKFLEE, -2},
        {"attack once over, won", BATTLE_SUB_FIGHT_RESOLVE,
         [](CPerson*, CPerson*) {
             g_Battle.attackOnce = true;
             g_Battle.attackOnceVictory = true;
         },
         BATTLE_FADEOUT, kBattleVictory},
        {"attack once over, lost whatever the hits", BATTLE_SUB_FIGHT_RESOLVE,
         [](CPerson*, CPerson* e) {
             g_Battle.attackOnce = true;
             e->stats.hits = 0;
         },
         BATTLE_FADEOUT, kBattleDefeat},
        {"attack once goes on", BATTLE_SUB_FIGHT_RESOLVE,
         [](CPerson*, CPerson*) {
             g_Battle.attackOnce = true;
             g_Battle.remainingAttacks = 2;
         },
         BATTLE_SELECT_ATTACKER, -2},
        {"no enemy to choose", BATTLE_SELECT_ATTACKER, [](CPerson*, CPerson* e) { e->stats.hits = 0; },
         BATTLE_SUB_FIGHT_RESOLVE, -2},
        {"the fastest is a hero", BATTLE_SELECT_ATTACKER, [](CPerson*, CPerson*) {}, BATTLE_SELECTCOMMAND,
         -2},
        {"defeat wait: a key", BATTLE_DEFEATWAIT, [](CPerson*, CPerson*) { g_BattleAnyKey = true; },
         BATTLE_UNLOADSCENE, -2},
        {"defeat wait: Escape held", BATTLE_DEFEATWAIT,
         [](CPerson*, CPerson*) { g_KeyState[0x01] = KEY_HELD; }, BATTLE_UNLOADSCENE, -2},
        {"end-in wait ignores Escape", BATTLE_ENDIN, [](CPerson*, CPerson*) { g_KeyState[0x01] = KEY_HELD; },
         BATTLE_ENDIN, -2},
        {"defeat wait: nothing yet", BATTLE_DEFEATWAIT, [](CPerson*, CPerson*) {}, BATTLE_DEFEATWAIT, -2},
        {"end out", BATTLE_ENDOUT, [](CPerson*, CPerson*) {}, BATTLE_END, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        worldtest::DestroyWorld();
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        g_MessageBox.result = kAnswerNone;
        CPerson* hero = Person(0, 9, true);
        CPerson* enemy = Enemy(100, 1);
        g_Battle.battlePersons = {hero, enemy};
        c.setup(hero, enemy);
        Enter(c.from);
        g_Battle.Update();
        EXPECT_EQ(g_Battle.state, c.to);
        if (c.result != -2) {
            EXPECT_EQ(g_Battle.result, c.result);
        }
    }
}

TEST_F(BattleTest, TheFirstFrameFlagAndTheBattleActiveFlag) {
    CPerson* hero = Person(0, 9, true);
    CPerson* enemy = Enemy(100);
    g_Battle.battlePersons = {hero, enemy};

    // The start's transition keeps the first-frame flag and leaves the active flag alone.
    Enter(BATTLE_START);
    g_Battle.Update();
    EXPECT_EQ(g_Battle.state, BATTLE_LOADSCENE);
    EXPECT_TRUE(g_Battle.stateEntered);
    EXPECT_FLOAT_EQ(g_Battle.delay, 1.0f);
    EXPECT_FALSE(g_BattleActive);

    // A frame in a battle state sets it: the scripts stand still.
    Enter(BATTLE_SHOWPERSONS1);
    g_Battle.Update();
    EXPECT_EQ(g_Battle.state, BATTLE_SHOWPERSONS1);
    EXPECT_FALSE(g_Battle.stateEntered);
    EXPECT_TRUE(g_BattleActive);

    // A frozen frame changes nothing.
    g_Battle.delay = 5.0f;
    Enter(BATTLE_ENDOUT);
    g_Battle.delay = 5.0f;
    g_Battle.Update();
    EXPECT_EQ(g_Battle.state, BATTLE_ENDOUT);
    EXPECT_TRUE(g_BattleActive);

    // Answering No returns to the menu as it was: not a first frame.
    Enter(BATTLE_ASKFLEE);
    g_MessageBox.result = kAnswerNo;
    g_Battle.Update();
    EXPECT_EQ(g_Battle.state, BATTLE_SELECTCOMMAND);
    EXPECT_FALSE(g_Battle.stateEntered);

    // Leaving the battle scene's state range ends the flag.
    Enter(BATTLE_ENDOUT);
    g_Battle.stateEntered = false;
    g_Battle.delay = 0.0f;
    g_BattleActive = true;
    g_Battle.state = BATTLE_ENDOUT;
    g_Battle.Update(); // 19 -> 20 keeps the first-frame flag and the active flag
    EXPECT_EQ(g_Battle.state, BATTLE_END);
    g_Battle.Reset();
    EXPECT_FALSE(g_BattleActive);
}

TEST_F(BattleTest, TheEndGoesToTheMainMenuOnlyForALostGame) {
    struct Case {
        int32_t result;
        bool dontExit;
        int expectedGameState;
    };
    for (const Case& c : {Case{kBattleDefeat, false, GS_MAIN_MENU}, Case{kBattleDefeat, true, GS_WORLD},
                          Case{kBattleVictory, false, GS_WORLD}, Case{kBattleFlight, false, GS_WORLD}}) {
        SCOPED_TRACE(c.result * 10 + c.dontExit);
        SetGameState(GS_ENTER_SCENE);
        g_Battle.battlePersons = {Person(0, 1, true)};
        g_Battle.result = c.result;
        g_Battle.dontExitAtDead = c.dontExit;
        Enter(BATTLE_END);
        g_Battle.Update();
        EXPECT_EQ(g_Battle.state, BATTLE_NONE);
        EXPECT_EQ(GetGameState(), c.expectedGameState);
        EXPECT_TRUE(g_Battle.battlePersons.empty());
        EXPECT_FALSE(g_Battle.dontExitAtDead && c.result != kBattleDefeat);
        worldtest::DestroyWorld();
    }
}

TEST_F(BattleTest, ThePlayersBodyStaysWhereTheBattleMovesIt) {
    CPerson* hero = Person(0, 9, true);
    CPerson* enemy = Enemy(100);
    g_Battle.battlePersons = {hero, enemy};
    g_Camera.eye = {50.0f, 2.0f, 50.0f};
    hero->SetPosition(1.0f, 0.0f, 2.0f);
    // In a battle the body stays where the fight put it; the camera does not take it along.
    Enter(BATTLE_SHOWPERSONS1);
    EXPECT_EQ(g_BattleStateForRules, BATTLE_SHOWPERSONS1);
    hero->RestoreStoredPos();
    EXPECT_FLOAT_EQ(hero->transform.position.x, 1.0f);
    // Back in the world it follows the camera again.
    g_Battle.Reset();
    EXPECT_EQ(g_BattleStateForRules, 0);
    hero->RestoreStoredPos();
    EXPECT_FLOAT_EQ(hero->transform.position.x, 50.0f);
}

TEST_F(BattleTest, TheLevelUpNoticeGreetsTheReturnToTheWorld) {
    const auto savedTexts = g_GameTexts[0];
    g_GameTexts[0][439] = L" has grown stronger.";
    g_GameTexts[0][440] = L" have grown stronger.";
    struct Case {
        int levelUps;
        std::wstring shown;
    };
    for (const Case& c : {Case{1, L"Ada has grown stronger."}, Case{0, L""}}) {
        SCOPED_TRACE(c.levelUps);
        SetGameState(GS_WORLD);
        CPerson* hero = Person(0, 9, true);
        hero->customName = L"Ada";
        hero->levelUps = c.levelUps;
        g_Battle.battlePersons = {hero};
        g_Battle.result = kBattleVictory;
        // The result screen after its first second, all points counted: a key ends it.
        Enter(BATTLE_RESULTS);
        g_Battle.stateEntered = false;
        g_Battle.endScreenShown = true;
        g_Battle.endScreenTime = 2.0f;
        g_KeyState[0x39] = KEY_WENT_DOWN;
        g_Battle.Update();
        g_KeyState[0x39] = KEY_UP;
        ASSERT_EQ(g_Battle.state, BATTLE_FADEOUT);
        // The notice waits for the world: nothing is shown over the fading battle.
        g_CentreMessage.pendingText = L"-";
        Enter(BATTLE_END);
        g_Battle.Update();
        EXPECT_EQ(g_CentreMessage.pendingText, c.shown);
        EXPECT_TRUE(g_Battle.levelUpNotice.empty());
        worldtest::DestroyWorld();
    }
    g_GameTexts[0] = savedTexts;
}

// ---- the arena ---------------------------------------------------------------------------------------

TEST_F(BattleTest, RowsHoldUpToFourCentredPersonsAndFaceTheOtherSide) {
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        BattleList row;
        for (int i = 0; i < n; ++i)
            row.push_back(Person(100 + i));
        g_Battle.LayoutRow(row, 0, n - 1, 1);
        static constexpr float kExpected[4][4] = {
            {0.0f}, {-1.0f, 1.0f}, {-2.0f, 0.0f, 2.0f}, {-3.0f, -1.0f, 1.0f, 3.0f}};
        for (int i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(row[size_t(i)]->transform.position.x, kExpected[n - 1][i]);
            EXPECT_FLOAT_EQ(row[size_t(i)]->transform.position.z, kArenaRowSpacing);
        }
        worldtest::DestroyWorld();
    }

    // Five enemies: four in front, one behind, on the far side of the middle line, facing it.
    BattleList enemies;
    for (int i = 0; i < 5; ++i)
        enemies.push_back(Enemy(100 + i));
    for (const float side : {1.0f, -1.0f}) {
        g_Battle.arenaSide = side;
        g_Battle.LayoutRows(enemies, kArenaSideOffset, true);
        const float half = std::numbers::pi_v<float> / 2.0f;
        for (size_t i = 0; i < enemies.size(); ++i) {
            const float row = i < 4 ? 0.0f : 1.0f;
            EXPECT_FLOAT_EQ(enemies[i]->transform.position.z,
                            -side * (row * kArenaRowSpacing + kArenaSideOffset));
            EXPECT_FLOAT_EQ(enemies[i]->transform.yaw, side > 0 ? 3.0f * half : half);
        }
        EXPECT_FLOAT_EQ(enemies[4]->transform.position.x, 0.0f);
    }
}

TEST_F(BattleTest, MeleeFightersHoldTheFrontRowAndArchersStandBehind) {
    // An item type of the ranged category makes a shooter.
    constexpr int kBowType = 650;
    const SItemDef savedDef = g_ItemDefs[kBowType];
    g_ItemDefs[kBowType].category = itemcat::kRanged;
    auto archer = [&](int32_t id) {
        CPerson* p = Enemy(id);
        p->equipment[kMainHandSlot] = p->inventory.InsertNewChild(-1, uint32_t(kBowType), 1, 50);
        return p;
    };
    g_Battle.arenaSide = 1.0f;

    BattleList mixed = {archer(200), Enemy(100), archer(201), Enemy(101), Enemy(102)};
    g_Battle.PlaceEnemies(mixed, kArenaSideOffset, true);
    int front = 0, back = 0;
    for (CPerson* p : mixed) {
        const bool shooter = p->objectId >= 200;
        const float z = p->transform.position.z;
        if (shooter) {
            ++back;
            EXPECT_FLOAT_EQ(z, -(kArenaRowSpacing + kArenaSideOffset)) << p->objectId;
            EXPECT_FLOAT_EQ(std::fabs(p->transform.position.x), 1.0f) << p->objectId;
        } else {
            ++front;
            EXPECT_FLOAT_EQ(z, -kArenaSideOffset) << p->objectId;
        }
    }
    EXPECT_EQ(front, 3);
    EXPECT_EQ(back, 2);
    std::vector<float> frontX;
    for (CPerson* p : mixed)
        if (p->objectId < 200) frontX.push_back(p->transform.position.x);
    std::sort(frontX.begin(), frontX.end());
    EXPECT_EQ(frontX, (std::vector<float>{-2.0f, 0.0f, 2.0f}));

    // Archers alone leave the front row empty.
    BattleList archers = {archer(210), archer(211)};
    g_Battle.PlaceEnemies(archers, kArenaSideOffset, true);
    for (CPerson* p : archers)
        EXPECT_FLOAT_EQ(p->transform.position.z, -(kArenaRowSpacing + kArenaSideOffset));
    EXPECT_EQ(archers.size(), 2u);

    g_ItemDefs[kBowType] = savedDef;
}

TEST_F(BattleTest, TheWorldsPersonsComeBackOneUnitHigherUnlessTheyFell) {
    MakeScene();
    CPerson* villager = Person(50);
    CPerson* wolf = Person(100);
    CPerson* remembered = Person(101);
    remembered->ai.returnAfterBattle = true;
    for (const bool respawn : {false, true}) {
        SCOPED_TRACE(respawn);
        g_ScenePersons.clear();
        for (CPerson* p : {villager, wolf, remembered}) {
            p->transform.position = SVec3{float(p->objectId) / 10.0f, 3.0f, 4.0f};
            p->transform.yaw = 1.25f;
            p->stats.hits = 10;
            g_ScenePersons.push_back(p);
        }
        g_Battle.PrepareArena();
        EXPECT_TRUE(g_ScenePersons.empty());
        EXPECT_EQ(g_Battle.movedPersons.size(), 3u);

        // The battle moved them about; two fell.
        for (CPerson* p : {villager, wolf, remembered})
            p->transform.position = SVec3{0.0f, 0.0f, 0.0f};
        wolf->stats.hits = 0;
        remembered->stats.hits = 0;
        g_Battle.dead = {wolf, remembered};
        g_Battle.respawn = respawn;
        g_Battle.RestoreArenaPersons();

        EXPECT_FLOAT_EQ(villager->transform.position.y, 4.0f);
        EXPECT_FLOAT_EQ(villager->transform.position.x, 5.0f);
        EXPECT_FLOAT_EQ(villager->transform.yaw, 1.25f);
        const auto placed = [](const CPerson* p) {
            return std::find(g_ScenePersons.begin(), g_ScenePersons.end(), p) != g_ScenePersons.end();
        };
        EXPECT_TRUE(placed(villager));
        EXPECT_EQ(placed(wolf), respawn);
        EXPECT_EQ(placed(remembered), respawn);
        // A person marked to come back stands at its old place either way, with its hits when back.
        EXPECT_FLOAT_EQ(remembered->transform.position.x, 10.1f);
        EXPECT_EQ(remembered->stats.hits > 0, respawn);
        EXPECT_FALSE(g_Battle.respawn);
        EXPECT_TRUE(g_Battle.movedPersons.empty());
    }
}

// ---- the finale, the outcome before any battle -------------------------------------------------------

// The attacker of an attack-once sequence has no combat move of its own here: the computer's choice
// finds nothing, and the finale still plays at the first enemy.
TEST_F(BattleTest, TheAttackOnceFinaleStrikesTheNamedTargetWhenTheChoiceFindsNobody) {
    Person(0, 1, true);
    CPerson* enemy = Enemy(100);
    enemy->SetPosition(7.0f, 0.0f, 3.0f);
    g_Battle.RunAttackOnce(0, 100, 1, true, 2);
    g_EffectInstances.Clear();
    Enter(BATTLE_SELECT_ATTACKER);
    g_Battle.Update();
    EXPECT_EQ(g_Battle.state, BATTLE_HANDLEFIGHT);
    EXPECT_EQ(g_Battle.target, enemy);
    EXPECT_EQ(g_Battle.commandItem, nullptr);
    Enter(BATTLE_SUB_FIGHT_RESOLVE);
    g_Battle.Update();
    // Effect 23 where the enemy stands, then the wait before the item drop.
    ASSERT_EQ(g_EffectInstances.Count(), 1);
    EXPECT_EQ(g_EffectInstances.At(0).templateId, 23);
    EXPECT_FLOAT_EQ(g_EffectInstances.MatrixAt(0).m[3][0], 7.0f);
    EXPECT_EQ(g_Battle.attackOnceMode, 3);
    EXPECT_FLOAT_EQ(g_Battle.delay, 6.0f);
    g_EffectInstances.Clear();
}

// ---- what one battle leaves to the next -------------------------------------------------------------

// A hero casts from a crystal of his own; between the battles he sells it. Neither the command the
// battle remembers nor the menu it built may keep the crystal: the next battle's panel names the command
// of the enemy under the mouse.
TEST_F(BattleTest, AnItemSoldBetweenBattlesIsForgottenByTheCommandAndItsMenu) {
    constexpr uint32_t kCrystalType = 440;
    g_ItemDefs[kCrystalType].category = itemcat::kCrystal;
    g_ItemDefs[kCrystalType].targetFlags = 1; // the other side
    BuildItemCatalogue();
    CPerson* hero = Person(0, 9, true);
    hero->stats.professionLevels[0] = 1; // a caster
    CItem* crystal = hero->inventory.InsertNewChild(-1, kCrystalType, 1, 100);
    CPerson* enemy = Enemy(100);
    Group(enemy, {enemy});
    g_Battle.battlePersons = {hero, enemy};
    const auto frame = [](uint8_t key) {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        if (key) g_KeyState[key] = KEY_WENT_DOWN;
        ++g_WorldFrameCounter;
        g_Battle.Update();
        std::memset(g_KeyState, 0, sizeof g_KeyState);
    };

    // The hero's turn: Down selects the magic, Return opens it, Return takes the crystal.
    g_Battle.attacker = hero;
    Enter(BATTLE_SELECTCOMMAND);
    frame(0);
    for (uint8_t key : {uint8_t{0xD0}, uint8_t{0x1C}, uint8_t{0x1C}})
        frame(key);
    ASSERT_EQ(g_Battle.state, BATTLE_SELECTENEMY);
    ASSERT_EQ(g_Battle.commandItem, crystal);
    Enter(BATTLE_END);
    frame(0);
    ASSERT_EQ(g_Battle.state, BATTLE_NONE);

    ASSERT_TRUE(hero->inventory.RemoveChild(crystal)); // sold
    EXPECT_EQ(g_Battle.commandItem, nullptr);
    const SAttackMenuItem* entry = g_AttackMenu.FindCommand(int32_t(kCrystalType));
    EXPECT_TRUE(!entry || !entry->item);

    // The next battle: the hero chooses again with the mouse over the enemy, and the panels are drawn.
    g_Battle.Start(100);
    ASSERT_EQ(g_Battle.state, BATTLE_START);
    frame(0);
    Enter(BATTLE_SELECT_ATTACKER);
    frame(0);
    ASSERT_EQ(g_Battle.state, BATTLE_SELECTCOMMAND);
    g_HoverObject = enemy;
    frame(0);
    ASSERT_EQ(g_BattleInfoPanel.other, enemy);
    ASSERT_TRUE(g_BattleInfoPanel.shown);
    g_BattleInfoPanel.Render();
    EXPECT_EQ(g_Battle.GetCommandItemName(), L"");
    g_HoverObject = nullptr;
    FreeItemCatalogue();
}

TEST_F(BattleTest, TheOutcomeQuestionsAnswerByTheLastResultAndADefeatBeforeAnyBattle) {
    const int32_t t = Load(L"func Lost() { return YouLoose(); }\r\nfunc Fled() { return YouRunAway(); }\r\n");
    ASSERT_GE(t, 0);
    struct Case {
        int32_t result;
        int32_t lost, fled;
    };
    // Before the first battle the result is the constructed one.
    const int32_t initial = std::make_unique<CBattle>()->result;
    const Case cases[] = {
        {initial, 1, 0}, {kBattleDefeat, 1, 0}, {kBattleFlight, 0, 1}, {kBattleVictory, 0, 0}};
    for (const Case& c : cases) {
        g_Battle.result = c.result;
        EXPECT_EQ(Call(t, L"Lost"), c.lost) << c.result;
        EXPECT_EQ(Call(t, L"Fled"), c.fled) << c.result;
    }
}

} // namespace
