// Lifetimes in the running game, started on the demo data set with a recording device:
// - everything that keeps a person or a scene object from one frame to the next lets go of it when it
//   leaves the game: a new game enters the town, a holder is made to point at a person or an object, the
//   person or object is removed in one of the ways the game removes things, and world frames run on.
//   Under the sanitizers a holder that still points at the freed object is a report; in every build the
//   holder must have forgotten it;
// - a battle that has no scene to enter does not start, and leaves everybody where they stood;
// - a load during a battle (whose scene switches the collision grid off) enters a scene that collides;
// - the player's turning of the battle camera ends with the battle: a later camera flight is not turned;
// - a resize while a hero chooses his command resets the device with the town's emitters still loaded,
//   gives him his menu back, and the battle goes on; a shut-down then ends the battle;
// - the options window opened over a hero's command menu holds the battle: it takes the click and the key
//   that bind a key, and Escape, while the menu behind it takes nothing; it is drawn over the menu and
//   the battle's panels; once it is closed the menu takes the hotkey again;
// - a resize in a battle reaches what only the battle or a missile holds in the default pool: a summoned
//   creature's shadow, a falling fire shot's flame;
// - a battle that has no scene to enter gives back what joining it changed, to each person that joined
//   whatever the ids, and to nobody else;
// - a device reset is not refused after a frame drawn through the glow composite, nor in or after a
//   battle whose scenes both have billboard trees, nor with everything the game keeps in the default
//   pool held at once (in the town with its water and tree cards, in a battle with what only it holds);
//   the frame after it draws everything again;
// - an item kept on the mouse after the inventory closed is never lost: whatever ends its drag without a
//   drop (the world map, a scene change, a battle's start, the main menu, a save, a load) puts it back
//   into its owner's pack, or, when the pack is full, at his feet.
#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/effects/BillboardTrees.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/Globals.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/screens/UI_Inventory.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/PlayerControl.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_BattleInfo.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/GameTime.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "gamesupport/GameReset.h"
#include "platform/Binary.h"
#include "platform/Events.h"
#include "platform/Fs.h"
#include "platform/Input.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// How the person or object leaves.
enum class EWay { Script, Queue, SceneUnload, NewGame, Load };

const char* WayName(EWay way) {
    switch (way) {
    case EWay::Script:
        return "a script";
    case EWay::Queue:
        return "the removal queue";
    case EWay::SceneUnload:
        return "a scene unload";
    case EWay::NewGame:
        return "New game";
    case EWay::Load:
        return "a load";
    }
    return "?";
}

class DemoLifetimes : public ::testing::Test {
protected:
    static testsupport::LooseDemo demo;

    static void SetUpTestSuite() { demo.Make("loose", {"loose/saves", "config"}); }
    static void TearDownTestSuite() { demo.Remove(); }

    std::unique_ptr<testsupport::ScopedCwd> cwd;

    // The program's start-up up to its first frame, as CGameCore::Create runs it without the launcher.
    void SetUp() override {
        ASSERT_EQ(demo.Status(), 0);
        cwd = std::make_unique<testsupport::ScopedCwd>(demo.BinPath());
        RegistryStore().SetFolder(demo.Path() + "/config");
        g_Html.enabled = false;
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        g_Game.deviceFactory = [](plat::Window&, const gfx::PresentParameters& params, bool,
                                  std::unique_ptr<gfx::Device>& device) -> HRESULT {
            device = std::make_unique<gfx::RecordingDevice>(params);
            return 0;
        };
        // Frames of a fixed length, as the end-to-end runs have them: the battle's waits are in seconds.
        g_Game.timer = plat::Timer(0.02);
        g_Game.QueryDisplayModes();
        LoadSettings();
        InitMeshGlobals();
        LoadTextTable(g_strDataDir + L"all_texts.texts", false);
        LoadEffectTemplates(g_strDataDir + L"all_rohozky2.rohozky2");
        LoadMissileTable(g_strDataDir + L"all_missiles.missiles");
        ASSERT_TRUE(g_Game.InitD3DAndWindow());
        ASSERT_GE(g_Game.CreateDevice(-1), 0);
        ASSERT_TRUE(g_Game.InitGame());
        started = true;
    }
    void TearDown() override {
        plat::RemoveInputScript();
        plat::ClearMessages();
        plat::input::ResetInputSource();
        if (started)
            g_Game.ShutdownGame();
        else if (g_Game.window.IsOpen())
            g_Game.Release();
        g_ManagedTextures.Clear();
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        RegistryStore().SetFolder({});
        testsupport::EndGameRun();
        g_Game.timer = plat::Timer();
        cwd.reset();
        g_Html = CHtml();
    }

    // World frames until the game stands in the town's world (false after `limit` frames).
    bool NewGameInTown(int limit = 60) {
        SetGameState(GS_NEW_GAME);
        return RunUntilWorld(limit);
    }
    bool RunUntilWorld(int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (Failed(g_Game.Frame())) return false;
            if (GetGameState() == GS_WORLD && plat::EqualsNoCase(g_CurrentSceneName, L"ludia05 town"))
                return true;
        }
        return false;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_GE(g_Game.Frame(), 0);
    }
    // Keys and mouse from now on as the input script gives them, frame by frame, read by the devices the
    // message loop opens (shut-down closes them).
    static void ScriptInput(const std::string& text) {
        ASSERT_EQ(InitInput(), S_OK);
        auto script = std::make_unique<plat::ScriptedInput>(0.02);
        std::string error;
        ASSERT_TRUE(script->Parse(text, &error)) << error;
        plat::InstallInputScript(std::move(script));
    }
    // One frame after the messages the loop would take before it.
    static void InputFrame() {
        plat::Message m;
        while (plat::PeekMessage(m))
            if (PreFilterMessage(m)) g_Game.WindowProc(m);
        ASSERT_GE(g_Game.Frame(), 0);
    }
    // The town greets the party in the dialog window; its one choice, as the key 1 takes it, closes it.
    void CloseGreeting() {
        for (int i = 0; i < 20 && !g_DialogMenu.IsVisible(); ++i)
            g_Game.Frame();
        if (g_DialogMenu.IsVisible()) g_DialogMenu.Choose(1);
        for (int i = 0; i < 20 && g_DialogMenu.IsVisible(); ++i)
            g_Game.Frame();
    }

    // A new game in the town and a battle against the townsman's group, until a hero chooses his command.
    void UntilAHeroChooses() {
        ASSERT_TRUE(NewGameInTown());
        CloseGreeting();
        ASSERT_NO_FATAL_FAILURE(BattleUntilAHeroChooses());
    }
    void BattleUntilAHeroChooses() {
        g_Battle.Start(12);
        for (int i = 0; i < 3000 && !(g_Battle.state == BATTLE_SELECTCOMMAND && !g_Battle.stateEntered); ++i)
            Frames(1);
        ASSERT_EQ(g_Battle.state, BATTLE_SELECTCOMMAND) << "no hero came to choose";
    }

    // The demo summons nothing: while one lives, a townsman answers the call of item 285.
    struct SSummonStandIn {
        SPersonDef summoned = g_PersonDefs[158];
        SSummonStandIn() { g_PersonDefs[158] = g_PersonDefs[3]; }
        ~SSummonStandIn() { g_PersonDefs[158] = summoned; }
    };
    // The hero calls a creature, which he places in the formation window with a click on its place; it
    // rises out of the ground.
    void SummonAndPlace(CPerson*& creature) {
        g_Battle.Summon(CataloguePrototype(285));
        creature = g_Battle.summonedPerson;
        ASSERT_NE(creature, nullptr);
        ASSERT_EQ(FindPersonById(creature->objectId), nullptr) << "the creature is in the all-persons list";
        ASSERT_EQ(g_Battle.state, BATTLE_FORMATION);
        const int place =
            g_FormationMenu.sourceColumn + CUI_FormationMenu::kColumns * g_FormationMenu.sourceRow;
        int clickX = -1, clickY = -1;
        for (int y = 0; y < 768 && clickX < 0; y += 2)
            for (int x = 0; x < 1024 && clickX < 0; x += 2)
                if (g_FormationMenu.PlaceAt(x, y) == place) {
                    clickX = x * g_ScreenWidth / 1024;
                    clickY = y * g_ScreenHeight / 768;
                }
        ASSERT_GE(clickX, 0) << "the creature's place is not on the screen";
        ScriptInput("frame 1 mouse move " + std::to_string(clickX) + " " + std::to_string(clickY) +
                    "\nframe 3 mouse click left\n");
        CPerson* const c = creature;
        const auto fights = [c] {
            return std::find(g_Battle.battlePersons.begin(), g_Battle.battlePersons.end(), c) !=
                   g_Battle.battlePersons.end();
        };
        for (int i = 0; i < 400 && fights() && c->appearState != 2; ++i)
            InputFrame();
        plat::RemoveInputScript();
        ASSERT_TRUE(fights()) << "the creature left the battle";
        ASSERT_EQ(c->appearState, 2) << "the creature did not rise";
    }
    // The demo has no flame for the fire: while one lives, a fire shot burns with the fountain's particles.
    struct SFlameStandIn {
        std::filesystem::path file = demo.Path() + "/loose/data/particles/_ohnivy luc2.t";
        SFlameStandIn() {
            std::filesystem::copy_file(file.parent_path() / "fountain.t", file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ~SFlameStandIn() { std::filesystem::remove(file); }
    };
    // The hero's fire shot at the first enemy, in flight: the flame it carries.
    static void LaunchFireShot(CParticleEmitter*& flame) {
        CPerson* hero = FindPersonById(0);
        CPerson* bandit = g_Battle.enemies.empty() ? nullptr : g_Battle.enemies.front();
        ASSERT_NE(bandit, nullptr);
        ASSERT_GE(g_Missiles.Add(0.0f, kMissileSkyFire, nullptr, hero, bandit, hero->transform.position,
                                 bandit->transform.position),
                  0);
        flame = dynamic_cast<CParticleEmitter*>(g_Missiles.At(g_Missiles.Count() - 1).attached);
        ASSERT_NE(flame, nullptr);
    }
    // The console's "Resolution 800 600", then back to 1024 x 768: two resets of the device, neither
    // refused.
    static void ResizeAndBack() {
        auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
        const int resets = device->ResetCount();
        g_Html.recentErrors.clear();
        g_Console.Execute(L"Resolution 800 600");
        EXPECT_EQ(device->ResetCount(), resets + 1) << "the device refused the reset";
        EXPECT_TRUE(g_Html.recentErrors.empty()) << plat::WideToUtf8(g_Html.recentErrors.front());
        g_Console.Execute(L"Resolution 1024 768");
        EXPECT_EQ(device->ResetCount(), resets + 2);
    }

    bool started = false;
};

testsupport::LooseDemo DemoLifetimes::demo;

CPerson* ScenePerson(int32_t id) {
    for (CPerson* p : g_ScenePersons)
        if (p->objectId == id) return p;
    return nullptr;
}

// The well of the town, a static object standing in a sector list.
CGameObj* Well() {
    if (!g_CurrentTerrain) return nullptr;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        for (CGameObj* o : list->objects)
            if (o->kind == kObjStatic && plat::EqualsNoCase(PathFileName(o->name), L"well")) return o;
    return nullptr;
}

bool TreeReaches(const CGameObj* node, const void* object, int depth = 0) {
    if (!node || depth > 10000) return false;
    return node == object || TreeReaches(node->drawLinks[0], object, depth + 1) ||
           TreeReaches(node->drawLinks[1], object, depth + 1);
}

bool AnyDrawTreeReaches(const void* object) {
    for (const SSceneSlot& slot : g_SceneSlots) {
        if (!slot.terrain) continue;
        for (const CSectorObjects* list : slot.terrain->sortedLists)
            if (list && TreeReaches(list->drawRoot, object)) return true;
    }
    return false;
}

bool InAnyBattleList(const void* p) {
    const CBattle& b = g_Battle;
    for (const BattleList* list :
         {&b.movedPersons, &b.dead, &b.summoned, &b.battlePersons, &b.enemies, &b.heroes, &b.targets,
          &b.defeated, &b.bystanders, &b.encounterPersons, &b.roundQueue, &b.encounterList})
        if (std::find(list->begin(), list->end(), p) != list->end()) return true;
    return b.attacker == p || b.target == p || b.summonedPerson == p;
}

// One kind of holder: what it points at (the town's elder, the trader, or the well), how the game makes
// it point there, and whether it still does. `holds` also runs after the object is gone: it compares
// addresses only and reads nothing through them.
struct SHolderCase {
    const char* name;
    int32_t personId; // -1: the well
    std::function<void(CGameObj*)> point;
    std::function<bool(const void*)> holds;
};

const SHolderCase kCases[] = {
    {"a conversation's speaker turning back", 10,
     [](CGameObj* o) {
         g_Dialogs.speaker1 = 0;
         g_Dialogs.speaker2 = static_cast<CPerson*>(o)->objectId;
         g_Dialogs.DialogEnd();
     },
     [](const void* o) { return g_Dialogs.returning1 == o || g_Dialogs.returning2 == o; }},
    {"the hero's walk target", 10,
     [](CGameObj* o) {
         g_PlayerControl.follow = static_cast<CPerson*>(o);
         g_PlayerControl.walkTarget = o->transform.position;
         g_PlayerControl.walking = 1;
     },
     [](const void* o) { return g_PlayerControl.follow == o; }},
    {"the clickable object under the mouse", -1, [](CGameObj* o) { g_Triggers.UpdateClickable(o); },
     [](const void* o) { return g_TriggerHoverObject == o; }},
    {"a draw tree", 10, [](CGameObj*) { BuildSectorDrawOrder(); },
     [](const void* o) { return AnyDrawTreeReaches(o); }},
    {"the battle's lists", 12,
     [](CGameObj* o) {
         // The battle runs up to its arena, where everybody stands in the lists.
         g_Battle.Start(static_cast<CPerson*>(o)->objectId);
         for (int i = 0; i < 100 && g_Battle.state != BATTLE_NONE && g_Battle.state < BATTLE_SHOWPERSONS1;
              ++i)
             g_Game.Frame();
     },
     [](const void* o) { return InAnyBattleList(o); }},
    {"a missile's target", 10,
     [](CGameObj* o) {
         CPerson* hero = ScenePerson(0);
         g_Missiles.Add(5.0f, 0, nullptr, hero, static_cast<CPerson*>(o), hero->transform.position,
                        o->transform.position);
     },
     [](const void* o) {
         for (int32_t i = 0; i < g_Missiles.Count(); ++i)
             if (g_Missiles.At(i).target == o || g_Missiles.At(i).shooter == o) return true;
         return false;
     }},
    {"the trade window's partner", 11,
     [](CGameObj* o) {
         InventoryOpenTradeHook(static_cast<CPerson*>(o), ScenePerson(0), 4, static_cast<CPerson*>(o));
     },
     [](const void* o) { return g_Inventory.tradePartner == o || g_Inventory.waitingScript == o; }},
    {"the inventory's preview person", 10,
     [](CGameObj* o) { g_InventoryPreviewPerson = static_cast<CPerson*>(o); },
     [](const void* o) { return g_InventoryPreviewPerson == o; }},
    {"a person's action target", 10,
     [](CGameObj* o) { ScenePerson(0)->actionTarget = static_cast<CPerson*>(o); },
     [](const void* o) { return ScenePerson(0) && ScenePerson(0)->actionTarget == o; }},
};

TEST_F(DemoLifetimes, EveryHolderForgetsWhatLeavesTheGame) {
    const std::wstring save = SaveGamePathForName(L"holders");
    ASSERT_TRUE(NewGameInTown());
    ASSERT_TRUE(SaveGame(save, false));
    for (const SHolderCase& c : kCases) {
        for (EWay way : {EWay::Script, EWay::Queue, EWay::SceneUnload, EWay::NewGame, EWay::Load}) {
            SCOPED_TRACE(std::string(c.name) + ", removed by " + WayName(way));
            if (c.personId < 0 && way == EWay::Queue) continue; // the queue takes persons only
            ASSERT_TRUE(NewGameInTown());
            CGameObj* target = c.personId >= 0 ? static_cast<CGameObj*>(ScenePerson(c.personId)) : Well();
            ASSERT_NE(target, nullptr);
            CloseGreeting();
            ASSERT_FALSE(g_DialogMenu.IsVisible());
            c.point(target);
            ASSERT_TRUE(c.holds(target)) << "the case does not make the holder point at it ";
            switch (way) {
            case EWay::Script:
                if (c.personId >= 0) {
                    PersonOps::PersonRemove(c.personId);
                } else {
                    const SVec3 at = target->transform.position;
                    MarkObjectsInRect(at.x - 0.1f, at.z - 0.1f, at.x + 0.1f, at.z + 0.1f);
                    ASSERT_GE(RemoveMarkedObjects(), 1);
                }
                break;
            case EWay::Queue:
                g_Persons.QueueRemoval(c.personId);
                Frames(1);
                break;
            case EWay::SceneUnload:
                SetSceneToLoad(L"ludia05 town");
                SetGameState(GS_ENTER_SCENE);
                ASSERT_TRUE(RunUntilWorld());
                break;
            case EWay::NewGame:
                ASSERT_TRUE(NewGameInTown());
                break;
            case EWay::Load:
                ASSERT_TRUE(LoadGame(save));
                ASSERT_TRUE(RunUntilWorld());
                break;
            }
            EXPECT_FALSE(c.holds(target)) << "the holder still points at it";
            // The world runs on over whatever the holder kept (a report under the sanitizers). Only a
            // person or object gone for good is looked for again: one that lives on in the next scene, or
            // a new one at the same address, may be held afresh by the frames.
            Frames(8);
            if (way == EWay::Script || way == EWay::Queue) {
                EXPECT_FALSE(c.holds(target)) << "a frame made the holder point at it again";
            }
        }
    }
}

TEST_F(DemoLifetimes, ABattleWithNoSceneToEnterDoesNotStart) {
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    CPerson* townsman = ScenePerson(12);
    CPerson* hero = ScenePerson(0);
    ASSERT_NE(townsman, nullptr);
    ASSERT_NE(hero, nullptr);
    Frames(1);
    const SVec3 heroAt = hero->transform.position;
    // A townsman the worse for wear: joining a battle would make him whole.
    townsman->stats.hits = 1;
    const int32_t heroHits = hero->stats.hits, heroActionPoints = hero->stats.actionPoints;
    g_Html.recentErrors.clear();
    // An encounter on the way names the scene it is fought in; this one names none of the game.
    g_Battle.StartEncounter({townsman}, L"no such scene");
    ASSERT_NE(g_Battle.state, BATTLE_NONE);
    // It waits a second before it looks for its scene.
    for (int i = 0; i < 100 && g_Battle.state != BATTLE_NONE; ++i)
        Frames(1);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_TRUE(g_Battle.battlePersons.empty());
    EXPECT_TRUE(g_Battle.enemies.empty());
    EXPECT_EQ(g_CurrentSceneName, L"ludia05 town");
    EXPECT_EQ(ScenePerson(12), townsman);
    EXPECT_EQ(ScenePerson(0), hero);
    EXPECT_FLOAT_EQ(hero->transform.position.x, heroAt.x);
    EXPECT_FLOAT_EQ(hero->transform.position.z, heroAt.z);
    EXPECT_TRUE(g_CollOctree.enabled);
    // The clock the battle held while it looked for its scene runs again, though no world frame follows.
    EXPECT_FALSE(g_GameTime.paused);
    // Joining the battle is undone as the end of a battle would leave it: nobody stays an enemy or
    // frozen, and the townsman keeps his wounds.
    EXPECT_FALSE(townsman->IsEnemy());
    EXPECT_EQ(townsman->ai.held, 0);
    EXPECT_EQ(townsman->stats.hits, 1);
    EXPECT_EQ(hero->ai.held, 0);
    EXPECT_EQ(hero->stats.hits, heroHits);
    EXPECT_EQ(hero->stats.actionPoints, heroActionPoints);
    // The encounter came from the world map, which the game goes back to.
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    const auto logged = [](const wchar_t* text) {
        return std::any_of(g_Html.recentErrors.begin(), g_Html.recentErrors.end(),
                           [&](const std::wstring& e) { return e.find(text) != std::wstring::npos; });
    };
    EXPECT_TRUE(logged(L"'no such scene' is not a scene of the game"));
    EXPECT_TRUE(logged(L"The battle does not start"));
}

TEST_F(DemoLifetimes, AFailedStartGivesBackToEachJoinerOfOneIdAndToNobodyElse) {
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    // A bandit of the tannery, a scene not entered, is the first person of his id in the game.
    CPerson* bandit = FindPersonById(30);
    ASSERT_NE(bandit, nullptr);
    ASSERT_FALSE(plat::EqualsNoCase(bandit->sceneName, g_CurrentSceneName));
    bandit->stats.hits = 3;
    bandit->stats.skills.timers[2] = 5;
    const bool banditEnemy = bandit->enemySide;
    const int32_t banditMana = bandit->stats.mana, banditActionPoints = bandit->stats.actionPoints;
    // Three townsmen share his id (a script may make a person with any id), each wounded in his own way;
    // the last leaves the game while the battle waits to enter its scene.
    std::vector<CPerson*> joiners;
    for (int i = 0; i < 3; ++i) {
        CPerson* p = CreatePerson(3, 30, 4.0f + 2.0f * float(i), 10.0f, 0.0f, g_CurrentSceneName);
        ASSERT_NE(p, nullptr);
        p->Allocate();
        ASSERT_TRUE(AddObjectToScene(p));
        p->stats.hits = 1 + i;
        p->stats.skills.timers[0] = int16_t(7 + i);
        joiners.push_back(p);
    }
    g_Battle.StartEncounter(joiners, L"no such scene");
    ASSERT_NE(g_Battle.state, BATTLE_NONE);
    for (const CPerson* p : joiners)
        ASSERT_TRUE(p->IsEnemy());
    RemoveObjectFromScene(joiners.back(), false);
    joiners.pop_back();
    for (int i = 0; i < 100 && g_Battle.state != BATTLE_NONE; ++i)
        Frames(1);
    ASSERT_EQ(g_Battle.state, BATTLE_NONE);
    for (size_t i = 0; i < joiners.size(); ++i) {
        SCOPED_TRACE(i);
        const CPerson* p = joiners[i];
        EXPECT_FALSE(p->IsEnemy());
        EXPECT_EQ(p->ai.held, 0);
        EXPECT_EQ(p->stats.hits, int32_t(1 + i));
        EXPECT_EQ(p->stats.skills.timers[0], int16_t(7 + i));
    }
    // The bandit never joined: nothing of the townsmen's lands on him.
    EXPECT_EQ(bandit->enemySide, banditEnemy);
    EXPECT_EQ(bandit->stats.hits, 3);
    EXPECT_EQ(bandit->stats.mana, banditMana);
    EXPECT_EQ(bandit->stats.actionPoints, banditActionPoints);
    EXPECT_EQ(bandit->stats.skills.timers[2], 5);
    EXPECT_EQ(bandit->stats.skills.timers[0], 0);
    for (const CPerson* p : joiners)
        EXPECT_FALSE(InAnyBattleList(p));
    EXPECT_FALSE(InAnyBattleList(ScenePerson(0)));
}

TEST_F(DemoLifetimes, ALoadDuringABattleEntersASceneThatCollides) {
    const std::wstring save = SaveGamePathForName(L"grid");
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    ASSERT_TRUE(SaveGame(save, false));
    g_Battle.Start(12);
    for (int i = 0; i < 100 && g_CollOctree.enabled; ++i)
        Frames(1);
    ASSERT_FALSE(g_CollOctree.enabled) << "the battle scene did not switch the grid off";
    ASSERT_NE(g_Battle.state, BATTLE_NONE);
    ASSERT_TRUE(LoadGame(save));
    ASSERT_TRUE(RunUntilWorld());
    EXPECT_TRUE(g_CollOctree.enabled);
    // The scene the battle was entered from was let go with the battle scene and loaded afresh: the town
    // and its resident forest are all that stands loaded (under the sanitizers, a town whose objects
    // were loaded over without being let go is a leak at the end).
    std::vector<std::wstring> loaded;
    for (const SSceneSlot& slot : g_SceneSlots)
        if (slot.terrain && slot.terrain->HasSectors()) loaded.push_back(plat::ToLower(slot.name));
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"battle01 forest", L"ludia05 town"}));
    Frames(4);
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_TRUE(g_CollOctree.enabled);
}

// The eye of the camera flight a trigger starts (the shot of the magic sequence that looks at a point).
SVec3 FlightEye(const SVec3& point) {
    StartCameraSequenceFromScript(kSeqMagic, kSeqPlayForcedOnce, 0);
    UpdateCameraSequence(point);
    const SVec3 eye = g_Camera.eye;
    StartCameraSequenceFromScript(-1, kSeqPlayForcedOnce, 0);
    return eye;
}

TEST_F(DemoLifetimes, TheBattleCamerasTurningEndsWithTheBattle) {
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    const SVec3 point(10.0f, 1.0f, 20.0f);
    const SVec3 before = FlightEye(point);
    // A scripted attack, the player's mouse at the left edge of the screen, which turns the battle camera.
    ScriptInput("frame 0 mouse move 2 300\n");
    g_Battle.RunAttackOnce(0, 12, 1, true, 0);
    ASSERT_NE(g_Battle.state, BATTLE_NONE);
    bool turned = false;
    for (int i = 0; i < 3000 && g_Battle.state != BATTLE_NONE; ++i) {
        InputFrame();
        turned = turned || g_SequenceYaw != 0.0f;
    }
    ASSERT_EQ(g_Battle.state, BATTLE_NONE) << "the attack did not end";
    EXPECT_TRUE(turned) << "the mouse did not turn the battle camera";
    plat::RemoveInputScript();
    InputFrame();
    const SVec3 after = FlightEye(point);
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    EXPECT_NEAR(after.y, before.y, 1e-3f);
    EXPECT_NEAR(after.z, before.z, 1e-3f);
}

TEST_F(DemoLifetimes, AResizeWhileAHeroChoosesGivesHimHisMenuBack) {
    ASSERT_NO_FATAL_FAILURE(UntilAHeroChooses());
    const size_t entries = g_AttackMenu.root.children.size();
    ASSERT_GT(entries, 0u);
    // The town the battle was entered from stays loaded with its emitters.
    const auto townEmitters = [] {
        std::vector<CParticleEmitter*> found;
        for (SSceneSlot& slot : g_SceneSlots)
            if (plat::EqualsNoCase(slot.name, L"ludia05 town"))
                for (CGameObj* o : slot.emitters)
                    if (auto* e = dynamic_cast<CParticleEmitter*>(o)) found.push_back(e);
        return found;
    };
    ASSERT_FALSE(townEmitters().empty());
    g_Html.recentErrors.clear();
    auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
    const int resets = device->ResetCount();
    g_Console.Execute(L"Resolution 800 600");
    ASSERT_EQ(g_ScreenWidth, 800);
    // The device was reset (their buffers did not hold it back) and the emitters have theirs again.
    EXPECT_EQ(device->ResetCount(), resets + 1);
    EXPECT_TRUE(g_Html.recentErrors.empty()) << plat::WideToUtf8(g_Html.recentErrors.front());
    for (const CParticleEmitter* e : townEmitters())
        EXPECT_TRUE(e->HasBuffers());
    EXPECT_EQ(g_AttackMenu.root.children.size(), entries);
    // Down selects an entry (wherever the mouse left the selection), Return opens it and takes its first
    // command: the battle goes on.
    ScriptInput("frame 2 key press DOWN\nframe 5 key press RETURN\nframe 8 key press RETURN\n"
                "frame 11 key press RETURN\n");
    for (int i = 0; i < 30 && g_Battle.state == BATTLE_SELECTCOMMAND; ++i)
        InputFrame();
    EXPECT_NE(g_Battle.state, BATTLE_SELECTCOMMAND) << "the battle still waits for a command";
    // A shut-down in the middle of the battle ends it together with the scenes it unloads: no battle runs
    // on and no current scene names an unloaded terrain.
    ASSERT_NE(g_Battle.state, BATTLE_NONE);
    started = false;
    ASSERT_TRUE(g_Game.ShutdownGame());
    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_FALSE(g_BattleActive);
    EXPECT_TRUE(g_CurrentSceneName.empty());
    EXPECT_EQ(g_CurrentTerrain, nullptr);
    // Nor does the battle scene's switch of the collision grid or the battle's hold on the clock outlive it.
    EXPECT_TRUE(g_CollOctree.enabled);
    EXPECT_FALSE(g_GameTime.paused);
}

// The mouse over a design-space point, as an input-script line in back-buffer pixels.
std::string MouseTo(float x, float y) {
    return "mouse move " + std::to_string(int(x * float(g_ScreenWidth) / 1024.0f)) + " " +
           std::to_string(int(y * float(g_ScreenHeight) / 768.0f));
}
std::string MouseToButton(const CUI_Button& button) {
    const SRectF r = button.GetScreenRect(kButtonIdle, 0.0f);
    return "mouse move " + std::to_string(int((r.left + r.right) / 2)) + " " +
           std::to_string(int((r.top + r.bottom) / 2));
}

TEST_F(DemoLifetimes, TheOptionsWindowOverAHerosTurnTakesItsInputAndCoversTheBattle) {
    constexpr uint8_t kKeyD = 0x20; // its key code
    ASSERT_NO_FATAL_FAILURE(UntilAHeroChooses());
    // Defend, whose hotkey is the key to bind, shows through the options window's frame.
    const auto& entries = g_AttackMenu.root.children;
    const auto defend =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e->command == kCmdDefend; });
    ASSERT_NE(defend, entries.end());
    const auto before =
        std::find_if(entries.begin(), defend, [](const auto& e) { return MatchesHotkey(e->name, L"D"); });
    ASSERT_TRUE(MatchesHotkey((*defend)->name, L"D") && before == defend) << "D is not Defend's hotkey";
    const float defendX = g_AttackMenu.x + 100.0f;
    const float defendY = g_AttackMenu.y + g_AttackMenu.entryHeight * float(defend - entries.begin()) + 18.0f;
    CPerson* const hero = g_Battle.attacker;
    const int32_t command = g_Battle.command;
    const auto battleAsItWas = [&] {
        EXPECT_EQ(g_Battle.state, BATTLE_SELECTCOMMAND);
        EXPECT_EQ(g_Battle.attacker, hero);
        EXPECT_EQ(g_Battle.command, command) << "the hero took a command behind the window";
        EXPECT_TRUE(g_AttackMenu.active);
    };

    // Escape brings the in-game menu up over the command menu, its Options entry the options window.
    const SRectF frame = g_Options.background.GetScreenRect(kButtonIdle, 0.0f);
    const auto cell = [](int row) { // the first key of a row of the key table
        return MouseTo(float(g_Options.x + 215), float(g_Options.y + 276 + 16 * row));
    };
    const std::vector<std::string> script = {
        "frame 2 key press ESCAPE",
        "frame 6 " + MouseToButton(g_InGameOptions.optionsEntry),
        "frame 8 mouse click left",
        // The controls tab shows the key table. A click on the window where Defend shows through, then on
        // the first row's cell, and D binds D there; a click on the second row's cell and Escape end a
        // wait without binding anything.
        "frame 12 " + MouseToButton(g_Options.controlsTab),
        "frame 14 mouse click left",
        "frame 18 " + MouseTo(defendX, defendY),
        "frame 20 mouse click left",
        "frame 24 " + cell(0),
        "frame 26 mouse click left",
        "frame 30 key press D",
        "frame 34 " + cell(1),
        "frame 36 mouse click left",
        "frame 40 key press ESCAPE",
        // Cancel, then D at the command menu.
        "frame 50 " + MouseToButton(g_Options.cancel),
        "frame 52 mouse click left",
        "frame 56 key press D",
    };
    std::string text;
    for (const std::string& line : script)
        text += line + "\n";
    ScriptInput(text);
    auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
    for (int f = 0; f < 10; ++f)
        InputFrame();
    ASSERT_TRUE(g_Options.IsVisible());

    // The window is drawn over the command menu and the battle's panels.
    device->ClearRecording();
    InputFrame();
    const uint64_t menuTexture = UITexture(g_AttackMenu.material)->Id();
    const uint64_t panelTexture = UITexture(g_BattleInfo.material)->Id();
    const uint64_t optionsTexture = UITexture(g_Options.material)->Id();
    int lastBattle = -1, firstOptions = -1, i = 0;
    for (const gfx::DrawRecord& d : device->Draws()) {
        if (d.textureIds[0] == menuTexture || d.textureIds[0] == panelTexture) lastBattle = i;
        if (d.textureIds[0] == optionsTexture && firstOptions < 0) firstOptions = i;
        ++i;
    }
    ASSERT_GE(lastBattle, 0) << "no command menu drawn";
    ASSERT_GE(firstOptions, 0) << "no options window drawn";
    EXPECT_LT(lastBattle, firstOptions) << "the battle is drawn over the options window";

    // The key table took the clicks and the keys; the battle waited.
    for (int f = 11; f < 46; ++f)
        InputFrame();
    const float sx = float(g_ScreenWidth) / 1024.0f, sy = float(g_ScreenHeight) / 768.0f;
    EXPECT_TRUE(defendX * sx > frame.left && defendX * sx < frame.right && defendY * sy > frame.top &&
                defendY * sy < frame.bottom)
        << "Defend's place is not on the window";
    ASSERT_TRUE(g_Options.IsVisible());
    EXPECT_FALSE(g_InGameOptions.IsVisible()) << "Escape in the key table opened the in-game menu over it";
    EXPECT_EQ(g_Options.page, 1);
    EXPECT_EQ(g_KeyBindings.keys[KeyTableAction(0)][0], kKeyD) << "D was not bound";
    EXPECT_FALSE(g_Options.waitingForKey);
    for (int action = 0; action < kKeyActionCount; ++action)
        for (int k = 0; k < 2; ++k)
            if (action != KeyTableAction(0) || k != 0) {
                EXPECT_NE(g_KeyBindings.keys[action][k], kKeyD);
            }
    battleAsItWas();

    // Cancel closes the window and gives the key table back as stored; the menu takes its hotkey again.
    for (int f = 46; f < 55; ++f)
        InputFrame();
    ASSERT_FALSE(g_Options.IsVisible());
    EXPECT_NE(g_KeyBindings.keys[KeyTableAction(0)][0], kKeyD) << "Cancel kept the binding";
    battleAsItWas();
    for (int f = 55; f < 70 && g_Battle.command != kCmdDefend; ++f)
        InputFrame();
    EXPECT_EQ(g_Battle.command, kCmdDefend) << "the menu took no hotkey after the window closed";
}

// A resize in a battle reaches what only the battle or a missile holds in the default pool, which the
// device refuses to keep through a reset (the game would quit): the shadow of a summoned creature, which
// is in no list of all persons, and the flame of a falling fire shot, which the shot alone holds.
TEST_F(DemoLifetimes, AResizeReachesTheShadowOfASummonedCreature) {
    const SSummonStandIn standIn;
    ASSERT_NO_FATAL_FAILURE(UntilAHeroChooses());
    CPerson* creature = nullptr;
    ASSERT_NO_FATAL_FAILURE(SummonAndPlace(creature));
    ASSERT_NE(creature->shadowTexture, nullptr) << "the creature has no shadow to let go of";
    ResizeAndBack();
    Frames(2);
    EXPECT_NE(g_Battle.state, BATTLE_NONE);
}

TEST_F(DemoLifetimes, AResizeReachesTheFlameOfAFallingFireShot) {
    const SFlameStandIn flameStandIn;
    ASSERT_NO_FATAL_FAILURE(UntilAHeroChooses());
    CParticleEmitter* flame = nullptr;
    ASSERT_NO_FATAL_FAILURE(LaunchFireShot(flame));
    ASSERT_TRUE(flame->HasBuffers()) << "the flame has no buffers to let go of";
    ResizeAndBack();
    // The flame burns on with buffers of the new device.
    EXPECT_TRUE(flame->HasBuffers());
    Frames(2);
}

} // namespace

namespace {

// ---- device resets and what the game keeps in the default pool -------------------------------------------

// The glow setting ticked as the options store it (every scene entry reads the settings again), and
// unticked again at the end.
struct SGlowTicked {
    SGlowTicked() { Set(true); }
    ~SGlowTicked() { Set(false); }
    static void Set(bool on) {
        g_Glow = on;
        RegistrySetBool(L"Glow", on);
    }
};

template <class TResource> uint64_t ResourceId(const std::shared_ptr<TResource>& resource) {
    return resource ? resource->Id() : 0;
}

// What the recorded draws show, by kind: the target each drew into (the picture, the scene and glow
// targets of the glow composite, the water targets, any other target: the persons' shadows), a draw from
// a default-pool vertex buffer (particles, sprites, tree cards), the inventory's preview of its hero (drawn
// with a view of its own), the billboard trees' cards, and the water's surface (a draw that reads what
// the water passes drew).
std::set<std::string> DrawnKinds(const gfx::RecordingDevice& device) {
    std::shared_ptr<gfx::Surface> backBuffer;
    device.GetBackBuffer(backBuffer);
    const gfx::Matrix previewView = ToDeviceMatrix(MatrixRotationY(kPi));
    // The cards' picture, in whichever texture-cache slot holds it now.
    std::set<uint64_t> cards;
    for (int32_t slot = 0; slot < kTextureSlots; ++slot)
        if (g_ManagedTextures.GetCount(slot) > 0 &&
            plat::EndsWithNoCase(g_ManagedTextures.GetName(slot), CBillboardTrees::kTexture))
            if (const auto texture = g_ManagedTextures.GetTexture(slot)) cards.insert(texture->Id());
    const std::set<uint64_t> waterPictures{ResourceId(g_pRefractTexture), ResourceId(g_pReflectTexture)};
    std::set<std::string> kinds;
    for (const gfx::DrawRecord& r : device.Draws()) {
        if (r.renderTarget == ResourceId(backBuffer))
            kinds.insert("the picture");
        else if (r.renderTarget == ResourceId(g_pSceneSurface))
            kinds.insert("the scene target");
        else if (r.renderTarget == ResourceId(g_pGlowSurface))
            kinds.insert("the glow target");
        else if (r.renderTarget == ResourceId(g_pRefractSurface) ||
                 r.renderTarget == ResourceId(g_pReflectSurface))
            kinds.insert("a water target");
        else
            kinds.insert("another target");
        const gfx::ResourceRecord* stream = device.FindResource(r.streamIds[0]);
        if (stream && stream->pool == gfx::Pool::Default) kinds.insert("a default-pool buffer");
        if (r.state.Transform(gfx::TransformState::View) == previewView) kinds.insert("the preview");
        if (cards.count(r.textureIds[0])) kinds.insert("tree cards");
        for (const uint64_t texture : r.textureIds)
            if (texture && waterPictures.count(texture)) kinds.insert("the water");
    }
    return kinds;
}

std::string Listed(const std::set<std::string>& kinds) {
    std::string text;
    for (const std::string& k : kinds)
        text += (text.empty() ? "" : ", ") + k;
    return text;
}

// One world frame, recorded: what it drew.
std::set<std::string> RecordedFrame() {
    auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
    device->ClearRecording();
    EXPECT_GE(g_Game.Frame(), 0);
    return DrawnKinds(*device);
}

// The device is lost and comes back resettable: the next frame resets it, and the reset is not refused.
void LoseTheDevice() {
    auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
    const int resets = device->ResetCount();
    g_Html.recentErrors.clear();
    device->LoseDevice();
    device->MakeResettable();
    ASSERT_GE(g_Game.Frame(), 0);
    EXPECT_EQ(device->ResetCount(), resets + 1) << "the device refused the reset";
    EXPECT_TRUE(g_Html.recentErrors.empty()) << plat::WideToUtf8(g_Html.recentErrors.front());
}

// After a frame drawn through the glow composite the engine's two texture slots still name its scene and
// glow targets; a reset in the town or in a battle, by the console's resize or by a lost device, lets
// them go with the targets, and the next frame draws through the composite again.
TEST_F(DemoLifetimes, AResetAfterAGlowingFrameIsNotRefused) {
    const SGlowTicked glow;
    const struct {
        const char* name;
        bool battle, lost;
    } cases[] = {
        {"a resize in the town", false, false},
        {"a lost device in the town", false, true},
        {"a resize while a hero chooses his command", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.battle) {
            ASSERT_NO_FATAL_FAILURE(UntilAHeroChooses());
        } else {
            ASSERT_TRUE(NewGameInTown());
            CloseGreeting();
        }
        ASSERT_TRUE(g_Glow);
        const std::set<std::string> before = RecordedFrame();
        ASSERT_TRUE(before.count("the scene target") && before.count("the glow target"))
            << "the frame was not drawn through the glow composite: " << Listed(before);
        if (c.lost)
            ASSERT_NO_FATAL_FAILURE(LoseTheDevice());
        else
            ResizeAndBack();
        const std::set<std::string> after = RecordedFrame();
        EXPECT_TRUE(after.count("the scene target") && after.count("the glow target") &&
                    after.count("the picture"))
            << Listed(after);
        EXPECT_EQ(g_Battle.state != BATTLE_NONE, c.battle);
    }
}

// The demo's scenes with billboard trees: objects of a model named "strom…" (the demo's tree model under
// that name) standing far out, where the town draws its trees as cards, in the town and in its resident
// battle forest. The cards' picture is the demo's leaf picture.
class DemoTrees : public DemoLifetimes {
protected:
    static void SetUpTestSuite() {
        DemoLifetimes::SetUpTestSuite();
        if (demo.Status() != 0) return;
        const std::filesystem::path data = demo.Path() + "/loose/data";
        std::filesystem::copy_file(data / "1ObjectsOnScene/demo/tree.obj_model",
                                   data / "1ObjectsOnScene/demo/strom1.obj_model");
        std::filesystem::create_directories(data / "textures");
        std::filesystem::copy_file(data / "1ObjectsOnScene/demo/demo_leaf.tga",
                                   data / "textures" / CBillboardTrees::kTexture);
        planted = false;
    }

    void SetUp() override {
        DemoLifetimes::SetUp();
        if (planted || HasFatalFailure()) return;
        // Once for the suite, with the model library of a started game.
        ASSERT_NO_FATAL_FAILURE(
            Plant("ludia05 town", {{-50, 0, -50}, {0, 0, -56}, {50, 0, -50}, {-56, 0, 0}}));
        ASSERT_NO_FATAL_FAILURE(Plant("battle01 forest", {{-28, 0, -28}, {28, 0, 28}}));
        planted = true;
    }

    // The scene's file of static objects read and written again by the game's own reader and writer, with
    // trees 9 units high added at the given places.
    static void Plant(const std::string& scene, const std::vector<SVec3>& places) {
        const std::string file = "loose/data/1Scenes/" + scene + "/00.Trees.bin";
        const std::string text = demo.Dir().Read(file);
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        plat::BinaryReader in(bytes);
        std::vector<CGameObj*> objects = ReadSceneObjects(in);
        int32_t id = 2000; // above the ids of the demo's objects
        for (const SVec3& p : places) {
            CGameObj* tree = CreateGameObj(L"..\\data\\1ObjectsOnScene\\demo\\strom1", p.x, p.y, p.z, 0, 0, 0,
                                           9.0f, plat::Utf8ToWide(scene), kObjStatic);
            if (tree) tree->objectId = id++;
            objects.push_back(tree);
        }
        const bool made = std::find(objects.begin(), objects.end(), nullptr) == objects.end();
        plat::BinaryWriter out;
        if (made) WriteSceneObjects(out, std::vector<const CGameObj*>(objects.begin(), objects.end()));
        for (CGameObj*& o : objects)
            DestroyGameObj(o);
        ASSERT_TRUE(made) << "no tree could be made";
        demo.Dir().Write(file, out.Buffer());
    }

    // The trees of a loaded scene whose sector's batch holds its buffers.
    static int TreesHeld(const wchar_t* scene) {
        const int32_t slot = FindSceneSlot(scene);
        if (slot < 0) return -1;
        int held = 0;
        for (const auto& list : g_SceneSlots[static_cast<size_t>(slot)].terrain->sectorLists)
            if (list && list->trees.BuffersBuilt()) held += list->trees.TreeCount();
        return held;
    }

    static bool planted;
};

bool DemoTrees::planted = false;

// The tree batches of every loaded scene go before a reset, not only the current scene's: in a battle the
// town's stay loaded (and after it the forest's), and a reset would be refused wherever a scene has trees.
// A resize in the battle and one after it back in the town both reset the device, and the current
// scene's cards are made again each time.
TEST_F(DemoTrees, AResizeInAndAfterABattleLetsGoOfTheTreesOfEveryScene) {
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    Frames(1);
    ASSERT_EQ(TreesHeld(L"ludia05 town"), 4) << "the town's trees have no cards";
    EXPECT_TRUE(RecordedFrame().count("tree cards")) << "the town draws no tree cards";
    const std::array<int32_t, 3> townCounts{g_NearSectorCount, g_DetailSectorCount, g_BillboardSectorEnd};
    // A scripted attack on the townsman, fought in the forest.
    g_Battle.RunAttackOnce(0, 12, 1, true, 0);
    for (int i = 0; i < 300 && g_CurrentSceneName != L"battle01 forest"; ++i)
        Frames(1);
    ASSERT_EQ(g_CurrentSceneName, L"battle01 forest");
    Frames(1);
    ASSERT_EQ(TreesHeld(L"battle01 forest"), 2) << "the forest's trees have no cards";
    ASSERT_EQ(TreesHeld(L"ludia05 town"), 4);
    ResizeAndBack();
    // The forest's cards are made again at once, the town's when the party is back.
    EXPECT_EQ(TreesHeld(L"battle01 forest"), 2);
    for (int i = 0; i < 3000 && g_Battle.state != BATTLE_NONE; ++i)
        Frames(1);
    ASSERT_EQ(g_Battle.state, BATTLE_NONE) << "the attack did not end";
    ASSERT_TRUE(RunUntilWorld());
    Frames(1);
    EXPECT_EQ(TreesHeld(L"ludia05 town"), 4);
    ASSERT_EQ(TreesHeld(L"battle01 forest"), 2);
    // Back in the town its own sector counts hold again, not the forest's, so its far trees are cards.
    EXPECT_EQ((std::array<int32_t, 3>{g_NearSectorCount, g_DetailSectorCount, g_BillboardSectorEnd}),
              townCounts);
    ResizeAndBack();
    EXPECT_EQ(TreesHeld(L"ludia05 town"), 4);
    EXPECT_TRUE(RecordedFrame().count("tree cards")) << "the town draws no tree cards after the battle";
    Frames(2);
}

// A reset by a lost device, after a frame that drew at least the kinds `held`: it refuses nothing, and the
// next frame draws every kind of thing the frame before it drew.
void ResetDrawsItAllAgain(std::initializer_list<const char*> held) {
    const std::set<std::string> before = RecordedFrame();
    for (const char* kind : held)
        ASSERT_TRUE(before.count(kind)) << "the frame drew nothing of " << kind << ": " << Listed(before);
    ASSERT_NO_FATAL_FAILURE(LoseTheDevice());
    const std::set<std::string> after = RecordedFrame();
    EXPECT_EQ(Listed(after), Listed(before));
}

// The inventory open on its preview page, as its tab shows it, and closed again.
void OpenThePreview() {
    g_Inventory.Open();
    g_Inventory.previewPage = true;
}
void CloseThePreview() {
    g_Inventory.previewPage = false;
    g_Inventory.Show(false);
}

// Everything the game keeps in the default pool at once, in the town and then in a battle. Both frames go
// through the glow composite and draw the persons' shadows, buffers of the default pool and the
// inventory's preview of its hero. The town's frame also draws the water's passes and the pond that reads
// them, and its far trees as cards; the battle's holds tree batches in two scenes, a summoned creature and
// a fire shot's flame in flight (a battle draws no cards, and its forest has no water). A reset in each
// refuses nothing, and the next frame draws every kind of thing the frame before it drew.
TEST_F(DemoTrees, AResetWithAllTheDefaultPoolHeldRefusesNothingAndDrawsItAllAgain) {
    const SGlowTicked glow;
    const SSummonStandIn standIn;
    const SFlameStandIn flameStandIn;
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    OpenThePreview();
    Frames(1);
    ASSERT_NE(g_InventoryPreviewPerson, nullptr);
    ASSERT_EQ(TreesHeld(L"ludia05 town"), 4);
    {
        SCOPED_TRACE("in the town");
        ASSERT_NO_FATAL_FAILURE(ResetDrawsItAllAgain(
            {"the picture", "the scene target", "the glow target", "another target", "a default-pool buffer",
             "the preview", "a water target", "the water", "tree cards"}));
    }
    EXPECT_EQ(TreesHeld(L"ludia05 town"), 4);
    CloseThePreview();

    ASSERT_NO_FATAL_FAILURE(BattleUntilAHeroChooses());
    CPerson* creature = nullptr;
    ASSERT_NO_FATAL_FAILURE(SummonAndPlace(creature));
    CParticleEmitter* flame = nullptr;
    ASSERT_NO_FATAL_FAILURE(LaunchFireShot(flame));
    OpenThePreview();
    Frames(1);
    ASSERT_NE(g_InventoryPreviewPerson, nullptr);
    ASSERT_NE(creature->shadowTexture, nullptr);
    ASSERT_TRUE(flame->HasBuffers());
    ASSERT_EQ(TreesHeld(L"ludia05 town"), 4);
    ASSERT_EQ(TreesHeld(L"battle01 forest"), 2);
    {
        SCOPED_TRACE("in the battle");
        ASSERT_NO_FATAL_FAILURE(
            ResetDrawsItAllAgain({"the picture", "the scene target", "the glow target", "another target",
                                  "a default-pool buffer", "the preview"}));
    }
    EXPECT_NE(creature->shadowTexture, nullptr);
    EXPECT_TRUE(flame->HasBuffers());
    EXPECT_EQ(TreesHeld(L"battle01 forest"), 2);
    CloseThePreview();
}

// ---- an item kept on the mouse ----------------------------------------------------------------------

// The player character's pack (his items that are not worn).
std::vector<CItem*> Pack() {
    std::vector<CItem*> items;
    if (CPerson* hero = GetPlayerCharacter())
        for (const auto& c : hero->inventory.children)
            if (c && c->slot < 0) items.push_back(c.get());
    return items;
}

// The bread the hero starts with, in pack cell 0.
CItem* PackBread() {
    for (CItem* c : Pack())
        if (c->TypeIndex() == 60 && c->cell >= 0) return c;
    return nullptr;
}

// A design-space point as the window's pixels, for the input script.
std::string Pixels(float x, float y) {
    return std::to_string(int(x) * g_ScreenWidth / 1024) + " " +
           std::to_string(int(y) * g_ScreenHeight / 768);
}

class DemoItemDrag : public DemoLifetimes {
protected:
    // The player opens the inventory with I, takes the bread out of pack cell 0 with a click and closes
    // the window with its close box: the bread stays on the mouse, in no list.
    void PickBreadAndClose(CItem*& bread) {
        bread = PackBread();
        ASSERT_NE(bread, nullptr) << "the hero has no bread in his pack";
        ASSERT_EQ(bread->cell, 0);
        const float cellX = float(g_Inventory.x + 430 + 17), cellY = float(g_Inventory.y + 234 + 17);
        ScriptInput("frame 1 key press I\nframe 4 mouse move " + Pixels(cellX, cellY) +
                    "\nframe 6 mouse click left\n");
        for (int i = 0; i < 10; ++i)
            InputFrame();
        ASSERT_TRUE(g_Inventory.IsVisible()) << "I opened no inventory";
        ASSERT_EQ(g_ItemDrag.item, bread) << "the click took no bread";
        const SRectF box = g_Inventory.closeButton.GetScreenRect(0, 0);
        ScriptInput("frame 1 mouse move " + std::to_string(int((box.left + box.right) / 2)) + " " +
                    std::to_string(int((box.top + box.bottom) / 2)) + "\nframe 3 mouse click left\n");
        for (int i = 0; i < 6; ++i)
            InputFrame();
        plat::RemoveInputScript();
        ASSERT_FALSE(g_Inventory.IsVisible()) << "the close box did not close the window";
        ASSERT_TRUE(g_ItemDrag.dragging);
        ASSERT_EQ(g_Inventory.DetachedItem(), bread) << "the bread is not kept on the mouse";
    }
    // The world-map key (6), and frames until the map shows.
    void OpenWorldMapByKey() {
        ScriptInput("frame 1 key press 6\n");
        for (int i = 0; i < 10 && GetGameState() != GS_WORLD_MAP; ++i)
            InputFrame();
        plat::RemoveInputScript();
        ASSERT_EQ(GetGameState(), GS_WORLD_MAP) << "the key opened no world map";
        Frames(2);
    }
    static bool RunUntilScene(const wchar_t* scene, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (Failed(g_Game.Frame())) return false;
            if (GetGameState() == GS_WORLD && plat::EqualsNoCase(g_CurrentSceneName, scene)) return true;
        }
        return false;
    }
};

// How the drag ends without a drop.
enum class EDragEnd { WorldMap, SceneChange, BattleStart, MainMenu, Save, Load };

struct SDragEndCase {
    const char* name;
    EDragEnd way;
};

const SDragEndCase kDragEnds[] = {
    {"the world map", EDragEnd::WorldMap},
    {"a scene change", EDragEnd::SceneChange},
    {"a battle's start", EDragEnd::BattleStart},
    {"the main menu", EDragEnd::MainMenu},
    {"a save", EDragEnd::Save},
    {"a load", EDragEnd::Load},
};

TEST_F(DemoItemDrag, WhateverEndsTheDragWithoutADropPutsTheItemBackIntoThePack) {
    const std::wstring save = SaveGamePathForName(L"bread");
    for (const SDragEndCase& c : kDragEnds) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(NewGameInTown());
        CloseGreeting();
        if (c.way == EDragEnd::Load) {
            ASSERT_TRUE(SaveGame(save, false));
        }
        const size_t packBefore = Pack().size();
        CItem* bread = nullptr;
        ASSERT_NO_FATAL_FAILURE(PickBreadAndClose(bread));
        ASSERT_EQ(Pack().size(), packBefore - 1);
        switch (c.way) {
        case EDragEnd::WorldMap:
            ASSERT_NO_FATAL_FAILURE(OpenWorldMapByKey());
            break;
        case EDragEnd::SceneChange:
            SetSceneToLoad(L"ludia07 garbiar");
            SetGameState(GS_ENTER_SCENE);
            ASSERT_TRUE(RunUntilScene(L"ludia07 garbiar"));
            break;
        case EDragEnd::BattleStart:
            g_Battle.Start(12);
            for (int i = 0; i < 200 && g_Battle.state != BATTLE_NONE && g_Battle.state < BATTLE_SHOWPERSONS1;
                 ++i)
                Frames(1);
            ASSERT_GE(g_Battle.state, BATTLE_SHOWPERSONS1) << "the battle did not start";
            break;
        case EDragEnd::MainMenu:
            SetGameState(GS_MAIN_MENU);
            Frames(2);
            break;
        case EDragEnd::Save:
            // As the load/save window asks for it: written by the world frame a few frames later.
            std::filesystem::remove(plat::fs::ToNative(save));
            g_Game.RequestSave(save);
            for (int i = 0; i < 10 && !plat::fs::IsFile(save); ++i)
                Frames(1);
            ASSERT_TRUE(plat::fs::IsFile(save)) << "the save was not written";
            break;
        case EDragEnd::Load:
            ASSERT_TRUE(LoadGame(save));
            ASSERT_TRUE(RunUntilWorld());
            break;
        }
        EXPECT_FALSE(g_ItemDrag.dragging) << "the drag goes on";
        EXPECT_EQ(g_Inventory.DetachedItem(), nullptr) << "an item is still kept on the mouse";
        // The pack holds as many items as before the bread was taken, the bread among them in a cell.
        EXPECT_EQ(Pack().size(), packBefore);
        const CItem* back = PackBread();
        EXPECT_NE(back, nullptr) << "the bread is not back in the pack";
        if (back) {
            EXPECT_EQ(back->count, 2);
        }
        // A load replaces the game's items with the file's: there the bread is the file's.
        if (back && c.way != EDragEnd::Load) {
            EXPECT_EQ(back, bread);
        }
        if (c.way == EDragEnd::Save) {
            // The file holds it in the pack too.
            ASSERT_TRUE(LoadGame(save));
            ASSERT_TRUE(RunUntilWorld());
            EXPECT_EQ(Pack().size(), packBefore);
            EXPECT_NE(PackBread(), nullptr) << "the save does not hold the bread";
        }
    }
}

TEST_F(DemoItemDrag, WithAFullPackTheItemLiesAtTheOwnersFeet) {
    ASSERT_TRUE(NewGameInTown());
    CloseGreeting();
    CItem* bread = nullptr;
    ASSERT_NO_FATAL_FAILURE(PickBreadAndClose(bread));
    // The pack fills up behind the bread's back: every free cell gets a loaf of its own.
    CPerson* hero = GetPlayerCharacter();
    ASSERT_NE(hero, nullptr);
    for (int filled = 0;; ++filled) {
        ASSERT_LT(filled, 200) << "the pack does not fill";
        const int cell = g_Inventory.FindFreeBackpackCell(*hero, *bread);
        if (cell < 0) break;
        auto filler = std::make_unique<CItem>(*bread);
        filler->count = 1;
        filler->cell = int16_t(cell);
        hero->inventory.children.push_back(std::move(filler));
    }
    const size_t packBefore = Pack().size();
    const SVec3 feet = hero->transform.position;
    ASSERT_NO_FATAL_FAILURE(OpenWorldMapByKey());
    EXPECT_FALSE(g_ItemDrag.dragging);
    EXPECT_EQ(g_Inventory.DetachedItem(), nullptr);
    EXPECT_EQ(Pack().size(), packBefore);
    // The bread lies in the town, where the hero stood, as an item to pick up again.
    const CGameObj* lying = nullptr;
    for (const CGameObj* o : g_SceneSlots[size_t(FindSceneSlot(L"ludia05 town"))].itemObjects)
        if (o && o->item.get() == bread) lying = o;
    ASSERT_NE(lying, nullptr) << "the bread lies nowhere in the town";
    EXPECT_NEAR(lying->transform.position.x, feet.x, 0.01f);
    EXPECT_NEAR(lying->transform.position.z, feet.z, 0.01f);
    EXPECT_EQ(g_Game.messageText, GameText(53)) << "the player is not told where it went";
}

} // namespace
