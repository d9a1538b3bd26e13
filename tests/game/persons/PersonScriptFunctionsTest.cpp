// The script functions on persons, called from compiled scripts as the story calls them: placing and
// turning, the scripted movements that hold the person's own script until the AI releases it, routes,
// AI state, statistics, gold and items, trading, queries and persons made by scripts.
#include "game/persons/PersonScriptFunctions.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Item.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/Quests.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/world/PathQueue.h"
#include "game/world/PersonLookup.h"
#include "game/world/SectorObjects.h"
#include "game/world/SplineList.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using worldtest::WorldTest;

// Tests of the script functions on persons, each run inside a small scene whose terrain is created
// at kPersonFnGround, the ground height the placement checks expect. The fixture builds four
// person templates that share one box model, re-registers the host functions and writes the
// generated imports header. It also installs a trade-window hook that records every opening into
// g_PersonFnTrades. Run compiles a script body as function F behind that header, calls it once and
// unloads the thread, so no script state survives between calls. A person's own script is started
// with RunPersonScript and driven with g_ScriptVM.Run(-1), and a blocked script is released with
// UnblockScript.
constexpr float kPersonFnGround = 2.5f;

// Appends the trigger as it is, so a repeated id adds a second entry. SetUp and TearDown both
// empty the list, so triggers never carry over from one test to the next.
void AddPersonFnTrigger(int32_t id, const SVec3& point, const std::wstring& location) {
    STrigger t;
    t.id = id;
    t.a = point;
    t.location = location;
    g_TriggerList.items.push_back(t);
}
// The hints currently waiting in the quest queue. SetUp clears the queue, so a test sees only the
// hints its own calls produced.
std::vector<std::wstring> PersonFnHints() {
    return g_Quests.HintQueue();
}

// One opening of the trade window as the hook in SetUp saw it: the object ids of trader and hero,
// the mode, and the waiting person's id or -1 when none was given.
struct PersonFnTradeCall {
    int32_t trader, hero, mode, waiting;
};
// Filled only by the hook installed in SetUp and emptied there; tests compare its size to count
// how many calls opened a window.
std::vector<PersonFnTradeCall> g_PersonFnTrades;

// Fixture that resets the person, animation, script, path, trigger, quest and dialog globals
// around every test, so each test builds its world from nothing.
class PersonFunctions : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        // The mesh and its one-LOD model are written before LoadCatalogues runs, and every
        // template below points at this 0.6-wide, 1.8-high box.
        Data("1Persons/demo/figure.mesh", worldtest::BoxMeshBytes({-0.3f, 0, -0.3f}, {0.3f, 1.8f, 0.3f}));
        Data("1Persons/demo/figure.obj_model",
             worldtest::ModelBytes(worldtest::OneLodModel(L"figure", 1000.0f)));
        LoadCatalogues();
        // Templates 0 to 3 all get the same model, level 1 and 10 in every attribute. Only
        // template 2 is given gender 1, which the IsFemale checks rely on.
        for (int t : {0, 1, 2, 3}) {
            SPersonDef& d = g_PersonDefs[size_t(t)];
            d.modelName = L"demo\\figure.mesh";
            d.level = 1;
            for (int32_t& a : d.attribute)
                a = 10;
        }
        g_PersonDefs[0].name = L"Hero";
        g_PersonDefs[1].name = L"Elder";
        g_PersonDefs[2].name = L"Trader";
        g_PersonDefs[2].gender = 1;
        g_PersonDefs[3].name = L"Townsman";

        // A 64-unit scene whose terrain sits at the ground height the tests expect; Create
        // answering 0 is taken as success.
        CTerrain& t = MakeScene(64.0f, 2);
        ASSERT_EQ(t.Create(64.0f, 64.0f, 2, 9, kPersonFnGround, nullptr, 5), 0);

        // The VM is shut down before the host functions are registered again. The header is then
        // rewritten and its cache cleared, so the next script compiles against the current
        // declarations.
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        dir.Write("data/AI/AI_Imports.h", BuildScriptImportsHeader());
        ClearScriptImportsHeaderCache();
        g_Persons.ClearPending();
        g_HeroPaused = 0;
        g_PathQueue.Clear();

        g_TriggerList.items.clear();
        g_Quests.Clear();
        g_Dialogs.trading = 0;
        g_PersonFnTrades.clear();
        // Counts every window as shown by returning true. Trader and hero are read without a null
        // check, while a null waiting person is recorded as -1.
        g_pfnOpenTradeWindow = [](CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting) {
            g_PersonFnTrades.push_back(
                {trader->objectId, hero->objectId, mode, waiting ? waiting->objectId : -1});
            return true;
        };
    }

    // Besides clearing state, this puts back the hooks that single tests replace: the spline
    // search returns to FindSplineListPoints, and the backpack-cell and drop hooks go back to
    // null.
    void TearDown() override {
        g_TriggerList.items.clear();
        g_Quests.Clear();
        g_Dialogs.trading = 0;
        g_pfnOpenTradeWindow = nullptr;
        g_pfnFindSplinePoints = FindSplineListPoints;
        g_pfnFindFreeBackpackCell = nullptr;
        g_pfnDropItemOnGround = nullptr;
        g_PathQueue.Clear();
        g_Persons.ClearPending();
        g_HeroPaused = 0;
        g_ScriptVM.Shutdown();
        ClearScriptImportsHeaderCache();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        WorldTest::TearDown();
    }

    // A person of the template at (x, z) in the current scene.
    static CPerson* Add(int32_t id, int32_t templateId, float x, float z, bool inScene = true) {
        // Created in scene "town" with yaw 0. With inScene false the person exists but is never
        // added to the scene, which the "not in the scene" cases need. A failed creation is only
        // an EXPECT failure and returns null.
        CPerson* p = CreatePerson(templateId, id, x, z, 0.0f, L"town");
        EXPECT_NE(p, nullptr);
        if (p && inScene) {
            EXPECT_TRUE(AddObjectToScene(p));
        }
        return p;
    }
    // Appends to the party and renumbers the slots, so the first person joined gets slot 0, the
    // next slot 1, and so on.
    static void Join(CPerson* p) {
        g_Party.push_back(p);
        RenumberPartySlots();
    }

    // Compiles `body` behind the game's declarations, runs F and gives its result.
    int32_t Run(const std::wstring& body) {
        // The body becomes "func F() { body }" after the imports header. On a compile error the
        // status text is printed and -99999 is returned, a value no test expects. After the call
        // the thread must not have faulted, and it is unloaded before the result is returned.
        const int32_t t = g_ScriptVM.CompileStringAndLoad(
            plat::AnsiToWide(BuildScriptImportsHeader()) + L"func F() { " + body + L" }", 16, 4096);
        EXPECT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
        if (t < 0) return -99999;
        EXPECT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
        EXPECT_FALSE(g_ScriptVM.Vm().Thread(t).faulted);
        const int32_t result = g_ScriptVM.GetReturnInt(t);
        g_ScriptVM.UnloadThread(t);
        return result;
    }

    // Each axis must be within 1e-4; this is used for positions that are copied, not computed.
    static bool Near(const SVec3& a, const SVec3& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    }
};

// With nobody in the world every function does nothing, answers the value the registration table gives
// for a missing person, and leaves the script's stack as it found it.
TEST_F(PersonFunctions, WithNobodyEveryFunctionAnswersItsAbsentValueWithACleanStack) {
    // The names of the functions to probe; each one must have a row with a handler in
    // ScriptFunctionTable.
    std::istringstream list(
        "HeroToTrigger HeroToPos HeroPause HeroUnpause HeroRotateToPerson HeroTakePerson "
        "HeroLeavePerson PersonCopyWaypoints PersonToTrigger PersonEnableTrigger PersonToPos "
        "PersonToInitPos PersonToWP PersonGoto PersonGotoTrigger PersonRunto PersonRuntoTrigger "
        "PersonGotoPerson PersonRuntoPerson PersonGoWayPoints GetLivePersonsCount PersonRemoveAfterGoto "
        "PersonClearRemoveAfterGoto PersonSetMoveTimeOut PersonFollow PersonFollowRun "
        "PersonRotatetoPerson PersonRotateto PersonRotatetoTrigger PersonSetAnim PersonSetAnimFrame "
        "PersonSetTriggerRadius PersonSetTriggerFunc PersonSetDialog PersonKill PersonStop "
        "PersonResumeWP PersonPause PersonUnpause PersonRunScript PersonWait PersonWaitForEnemy "
        "PersonRemove PersonEquipPerson PersonAddGold PersonGetGold PersonSetGold PersonSetHITS "
        "PersonGetHITS PersonSetAL PersonGetAL PersonSetFL PersonGetFL PersonSetMJ PersonGetMJ "
        "PersonIsDead GetHeroIdByIndex PersonGetLevel PersonGetExperience PersonGetMana PersonGetHealth "
        "PersonGetStamina GetPCID GetPersonByName GetPersonsDistance PersonStorePos PersonGotoStoredPos "
        "PersonRuntoStoredPos PersonPlacetoStoredPos MoveRareItemsToRidado PersonGetItemQuantity "
        "PersonEquipPerson2 PersonCopyWayPointsFromSpline PersonEnableFight PersonSetProvision TradeBuy "
        "TradeSell Trade TradeAsync IsFemale KillAllInGroup");
    std::string name;
    std::wstring body;
    std::vector<size_t> rows;
    const auto& table = ScriptFunctionTable();
    // Builds one wrapper function C<row> per name, with arguments made from the row's parameter
    // string, then runs them all from a single compiled thread.
    while (list >> name) {
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&name](const SScriptFunctionDef& f) { return f.name == name; });
        ASSERT_NE(row, table.end()) << name;
        ASSERT_NE(row->handler, nullptr) << name;
        std::wstring args;
        bool first = true;
        // The type letter is the first character of params and the character two past each comma.
        // 'i' gives 3, 'f' gives 2.5 and anything else the string "x", so params "i, f" yields the
        // arguments "3, 2.5".
        for (const char* c = row->params; *c; ++c) {
            if (c != row->params && *c != ',') continue;
            const char type = *c == ',' ? c[2] : *c;
            args += std::wstring(first ? L"" : L", ") + (type == 'i'   ? L"3"
                                                         : type == 'f' ? L"2.5"
                                                                       : L"\"x\"");
            first = false;
        }
        const size_t i = size_t(row - table.begin());
        const std::wstring call = plat::AnsiToWide(name) + L"(" + args + L")";
        // A result of '-' marks a function without a value. Its wrapper returns the marker 12345,
        // so the check below can tell a finished call from one that returned early.
        body += L"func C" + std::to_wstring(i) + L"() { " +
                (row->result == '-' ? call + L"; return 12345;" : L"return " + call + L";") + L" }\r\n";
        rows.push_back(i);
    }
    const int32_t t =
        g_ScriptVM.CompileStringAndLoad(plat::AnsiToWide(BuildScriptImportsHeader()) + body, 16, 4096);
    ASSERT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    const SScriptThread& thread = g_ScriptVM.Vm().Thread(t);
    for (size_t i : rows) {
        // topIndex is read before each call and compared after it, so a handler that pushes or
        // pops too much is caught even when its return value is right.
        const int32_t top = thread.topIndex;
        ASSERT_EQ(g_ScriptVM.CallFunction(t, L"C" + std::to_wstring(i)), 1) << table[i].name;
        EXPECT_FALSE(thread.faulted) << table[i].name;
        EXPECT_EQ(thread.topIndex, top) << table[i].name;
        // With no persons the expected value is the row's absent value, or the marker for
        // functions without a result.
        EXPECT_EQ(g_ScriptVM.GetReturnInt(t), table[i].result == '-' ? 12345 : table[i].absent)
            << table[i].name;
    }
    // None of the probes may create a person or open the trade window.
    EXPECT_TRUE(g_AllPersons.empty());
    EXPECT_TRUE(g_PersonFnTrades.empty());
}

// ---- player control and camera

TEST_F(PersonFunctions, HeroFunctionsPlaceThePlayerAndMoveTheCamera) {
    // Id 0 with template 0 is the player; person 30 and trigger 5 are the targets for the camera
    // and placement calls.
    CPerson* hero = Add(0, 0, 1.0f, 1.0f);
    Add(30, 1, 20.0f, 22.0f);
    AddPersonFnTrigger(5, {40.0f, 0.5f, 44.0f}, L"town");
    const float yaw = hero->transform.yaw = 0.75f;

    EXPECT_EQ(Run(L"HeroPause(); return 1;"), 1);
    EXPECT_EQ(g_HeroPaused, 1);
    EXPECT_EQ(Run(L"HeroUnpause(); return 1;"), 1);
    EXPECT_EQ(g_HeroPaused, 0);

    // The hero stands 1.6 above the ground found at (10, 12), so y is 2.5 + 1.6 = 4.1. The yaw set
    // above stays, and the camera eye jumps to the hero with snapToGround set.
    Run(L"HeroToPos(10.0, 12.0);");
    EXPECT_TRUE(Near(hero->transform.position, {10.0f, kPersonFnGround + 1.6f, 12.0f}));
    EXPECT_EQ(hero->transform.yaw, yaw);
    EXPECT_TRUE(Near(g_Camera.eye, hero->transform.position));
    EXPECT_TRUE(g_Camera.snapToGround);

    // At a trigger the search starts at the trigger's own height: ground above it is not found.
    g_Camera.snapToGround = false;
    // The trigger lies at y 0.5, below the terrain at 2.5, so the hero ends at 0.5 + 1.6 = 2.1.
    // The snap flag cleared just before stays false.
    Run(L"HeroToTrigger(5);");
    EXPECT_TRUE(Near(hero->transform.position, {40.0f, 0.5f + 1.6f, 44.0f}));
    EXPECT_FALSE(g_Camera.snapToGround);
    Run(L"HeroToTrigger(6);"); // no such trigger
    EXPECT_TRUE(Near(hero->transform.position, {40.0f, 0.5f + 1.6f, 44.0f}));

    // The developer's jump of the camera eye to a trigger's point.
    g_Persons.CameraEyeToTrigger(5);
    EXPECT_TRUE(Near(g_Camera.eye, FindTriggerById(5)->a));
    EXPECT_TRUE(Near(g_Camera.wantedEye, FindTriggerById(5)->a));
    g_Persons.CameraEyeToTrigger(6);
    EXPECT_TRUE(Near(g_Camera.eye, FindTriggerById(5)->a));

    // Turning toward person 30 starts a camera move that ends 1.7 above that person's ground
    // point: (20, 4.2, 22).
    Run(L"HeroRotateToPerson(30);");
    EXPECT_TRUE(g_Camera.moveActive);
    EXPECT_TRUE(Near(g_Camera.moveEnd, {20.0f, kPersonFnGround + 1.7f, 22.0f}));
}

// ---- placing and turning

TEST_F(PersonFunctions, PlacingAndTurning) {
    // p has a two-entry route whose second waypoint is at (14, 7, 15); q and trigger 8 are turning
    // targets.
    CPerson* hero = Add(0, 0, 1.0f, 1.0f);
    CPerson* p = Add(30, 1, 5.0f, 5.0f);
    CPerson* q = Add(31, 3, 9.0f, 5.0f);
    p->ai.waypoints.resize(2);
    p->ai.waypoints[1].pos = {14.0f, 7.0f, 15.0f};
    AddPersonFnTrigger(8, {30.0f, 1.0f, 6.0f}, L"town");

    // The terrain hit gives the ground height 2.5 at (10, 11).
    Run(L"PersonToPos(30, 10.0, 11.0);");
    EXPECT_TRUE(Near(p->transform.position, {10.0f, kPersonFnGround, 11.0f}));
    // Off the terrain nothing is hit: the height stays.
    Run(L"PersonToPos(30, 500.0, 500.0);");
    EXPECT_TRUE(Near(p->transform.position, {500.0f, kPersonFnGround, 500.0f}));

    // The index is into waypoints, so 1 is the second entry. Its x and z are taken, but the
    // expected height is 0 rather than the waypoint's 7. Index 2 is past the two entries and
    // changes nothing.
    Run(L"PersonToWP(30, 1);");
    EXPECT_TRUE(Near(p->transform.position, {14.0f, 0.0f, 15.0f}));
    Run(L"PersonToWP(30, 2);");
    EXPECT_TRUE(Near(p->transform.position, {14.0f, 0.0f, 15.0f}));

    // Home: only once it has been set.
    p->ai.homePos = {3.0f, 1.0f, 4.0f};
    p->ai.homeRot = {0.0f, 1.25f, 0.0f};
    // homePosSet is still 0, so this call leaves the person at the waypoint; the second call,
    // after the flag is set, moves it home with yaw 1.25.
    Run(L"PersonToInitPos(30);");
    EXPECT_TRUE(Near(p->transform.position, {14.0f, 0.0f, 15.0f}));
    p->ai.homePosSet = 1;
    Run(L"PersonToInitPos(30);");
    EXPECT_TRUE(Near(p->transform.position, {3.0f, 1.0f, 4.0f}));
    EXPECT_FLOAT_EQ(p->transform.yaw, 1.25f);

    // Storing: not while walking.
    Run(L"PersonStorePos(30);");
    p->SetPosition(20.0f, 0.0f, 20.0f);
    p->SetRotation(0.0f, 2.0f, 0.0f);
    p->ai.mode = kAIWalk;
    Run(L"PersonStorePos(30);");
    Run(L"PersonPlacetoStoredPos(30);");
    EXPECT_TRUE(Near(p->transform.position, {3.0f, 1.0f, 4.0f}));
    EXPECT_FLOAT_EQ(p->transform.yaw, 1.25f);

    // Turning: to a point, to a person (not to itself), to a trigger; the player turns the camera.
    Run(L"PersonRotateto(30, 3.0, 10.0);");
    EXPECT_FLOAT_EQ(p->transform.yaw, -std::atan2(6.0f, 0.0f));
    // From p at (3, 4) to q at (9, 5) the difference is dx 6, dz 1. Turning q to itself leaves its
    // yaw at the 0 it was created with.
    Run(L"PersonRotatetoPerson(30, 31);");
    EXPECT_FLOAT_EQ(p->transform.yaw, -std::atan2(1.0f, 6.0f));
    Run(L"PersonRotatetoPerson(31, 31);");
    EXPECT_FLOAT_EQ(q->transform.yaw, 0.0f);
    // From q at (9, 5) to the trigger at (30, 6) the difference is dx 21, dz 1.
    Run(L"PersonRotatetoTrigger(31, 8);");
    EXPECT_FLOAT_EQ(q->transform.yaw, -std::atan2(1.0f, 21.0f));
    const float heroYaw = hero->transform.yaw;
    // For the player the camera target and wantedTarget move to the trigger point and the hero's
    // yaw stays as it was.
    Run(L"PersonRotatetoTrigger(0, 8);");
    EXPECT_TRUE(Near(g_Camera.target, {30.0f, 1.0f, 6.0f}));
    EXPECT_TRUE(Near(g_Camera.wantedTarget, {30.0f, 1.0f, 6.0f}));
    EXPECT_EQ(hero->transform.yaw, heroYaw);

    // Removal takes the person out of the id lookup and out of the scene list.
    Run(L"PersonRemove(31);");
    EXPECT_EQ(FindPersonById(31), nullptr);
    EXPECT_EQ(std::count(g_ScenePersons.begin(), g_ScenePersons.end(), q), 0);
}

TEST_F(PersonFunctions, PersonToTriggerTakesThePersonOutOfThePartyAndIntoTheTriggersScene) {
    CPerson* hero = Add(0, 0, 1.0f, 1.0f);
    CPerson* p = Add(30, 1, 5.0f, 5.0f);
    CPerson* r = Add(32, 1, 6.0f, 5.0f);
    // The party is hero in slot 0, p in slot 1 and r in slot 2; trigger 8's location is spelled
    // TOWN while the persons stand in scene town.
    Join(hero);
    Join(p);
    Join(r);
    p->ai.mode = kAIWalk;
    AddPersonFnTrigger(8, {30.0f, 1.0f, 6.0f}, L"TOWN");
    AddPersonFnTrigger(9, {12.0f, 0.0f, 12.0f}, L"forest");

    // p leaves the party, and r is renumbered from slot 2 to slot 1. p's walk ends in kAIIdle and
    // it takes the trigger's location name. The upper-case TOWN still keeps p in this scene,
    // placed at height 4 over the trigger's point, holding its resources.
    Run(L"PersonToTrigger(30, 8);");
    EXPECT_EQ(p->partySlot, -1);
    EXPECT_EQ(g_Party, (std::vector<CPerson*>{hero, r}));
    EXPECT_EQ(r->partySlot, 1);
    EXPECT_EQ(p->ai.mode, kAIIdle);
    EXPECT_EQ(p->sceneName, L"TOWN");
    EXPECT_TRUE(Near(p->transform.position, {30.0f, 4.0f, 6.0f}));
    EXPECT_EQ(std::count(g_ScenePersons.begin(), g_ScenePersons.end(), p), 1);
    EXPECT_TRUE(p->HoldsResources());

    // Another location: the person leaves this scene and waits in its own.
    Run(L"PersonToTrigger(30, 9);");
    EXPECT_EQ(p->sceneName, L"forest");
    EXPECT_EQ(std::count(g_ScenePersons.begin(), g_ScenePersons.end(), p), 0);
    // An unknown trigger changes nothing.
    Run(L"PersonToTrigger(32, 77);");
    EXPECT_EQ(r->partySlot, 1);
}

// ---- scripted movement

// A person whose own script starts a movement and then writes a line; the line appears only once the
// movement has released the script.
struct PersonFnBlockingCase {
    // call is the script call under test; mode, arriveDistance and pathRequest are what the AI
    // fields must show while the script is held.
    const wchar_t* call; // $pid is the walker, 31 the other person, 8 a trigger
    int32_t mode;
    float arriveDistance;
    bool pathRequest;
};

TEST_F(PersonFunctions, ScriptedMovementsHoldThePersonsScriptUntilReleased) {
    // The arrive distances show the rules: PersonFollow's 0.3 comes out as 1.0 while
    // PersonFollowRun keeps its 4.0. Trigger goals use 1.0, and stored-position goals use 0. Only
    // the two waits send no path request.
    const PersonFnBlockingCase cases[] = {
        {L"PersonGoto($pid, 10.0, 12.0, 2.0)", kAIWalk, 2.0f, true},
        {L"PersonRunto($pid, 10.0, 12.0, 2.5)", kAIRun, 2.5f, true},
        {L"PersonGotoPerson($pid, 31, 1.5)", kAIWalk, 1.5f, true},
        {L"PersonRuntoPerson($pid, 31, 1.5)", kAIRun, 1.5f, true},
        {L"PersonGotoTrigger($pid, 8)", kAIWalk, 1.0f, true},
        {L"PersonRuntoTrigger($pid, 8)", kAIRun, 1.0f, true},
        {L"PersonGotoStoredPos($pid)", kAIWalk, 0.0f, true},
        {L"PersonRuntoStoredPos($pid)", kAIRun, 0.0f, true},
        {L"PersonFollow($pid, 31, 0.3)", kAIFollow, 1.0f, true},
        {L"PersonFollowRun($pid, 31, 4.0)", kAIFollowRun, 4.0f, true},
        {L"PersonWait($pid, 1500)", kAIWait, 0.0f, false},
        {L"PersonWaitForEnemy($pid, 6)", kAIWaitForEnemy, 0.0f, false},
    };
    AddPersonFnTrigger(8, {30.0f, 1.0f, 6.0f}, L"town");
    // Each case rebuilds the world and empties the path queue, so path requests and persons from
    // the previous case cannot leak into its checks.
    for (const PersonFnBlockingCase& c : cases) {
        const std::string label = plat::WideToUtf8(c.call);
        worldtest::DestroyWorld();
        MakeScene(64.0f, 2);
        g_PathQueue.Clear();
        Add(0, 0, 1.0f, 1.0f);
        Add(31, 3, 20.0f, 22.0f);
        CPerson* p = CreatePerson(1, 30, 5.0f, 5.0f, 0.0f, L"town");
        ASSERT_TRUE(AddObjectToScene(p));
        // storedPos feeds the stored-position cases, and arriveDistance is zeroed so the value
        // checked afterwards comes from the call itself.
        p->ai.storedPos = {7.0f, 0.0f, 9.0f};
        p->ai.arriveDistance = 0.0f;
        // After ExpandScriptIds, $pid in the script reads as 30, the number DebugInt prints once
        // the script runs on.
        p->scriptFile = std::wstring(L"func Go() { ") + c.call + L"; DebugInt($pid); }";
        CPerson::ExpandScriptIds(p->scriptFile, p);
        g_ScriptDebugText.clear();

        // RunPersonScript must answer 1. Run(-1) then runs until the movement blocks the thread,
        // so no text is printed yet.
        ASSERT_EQ(g_Persons.RunPersonScript(30, L"Go"), 1) << label;
        g_ScriptVM.Run(-1);
        ASSERT_GE(p->ai.scriptThread, 0) << label;
        EXPECT_EQ(g_ScriptVM.Vm().Thread(p->ai.scriptThread).blocked, 1) << label;
        EXPECT_EQ(g_ScriptDebugText, L"") << label;
        EXPECT_EQ(p->ai.mode, c.mode) << label;
        EXPECT_FLOAT_EQ(p->ai.arriveDistance, c.arriveDistance) << label;
        EXPECT_EQ(p->ai.waitingForPath, c.pathRequest ? 1 : 0) << label;

        // The AI's end of the movement.
        p->UnblockScript();
        g_ScriptVM.Run(-1);
        EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 30\r\n") << label;
    }
}

// The whole round: the person's script waits, the AI counts the wait down and releases it, the script
// walks, and the AI walking the found path to its end releases it again.
TEST_F(PersonFunctions, TheAIEndingAWaitAndAWalkReleasesThePersonsScript) {
    // The script waits 500 ms, prints 1, walks to (9, 5) with arrive distance 0.25, then prints 2.
    CPerson* p = Add(30, 1, 5.0f, 5.0f);
    p->scriptFile = L"func Go() { PersonWait($pid, 500); DebugInt(1); PersonGoto($pid, 9.0, 5.0, 0.25); "
                    L"DebugInt(2); }";
    CPerson::ExpandScriptIds(p->scriptFile, p);
    g_ScriptDebugText.clear();
    ASSERT_EQ(g_Persons.RunPersonScript(30, L"Go"), 1);
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L"");

    // With frames of 0.1, five UpdateAI calls still hold the wait. The sixth ends it in kAIIdle,
    // and the VM run after that prints 1 and starts the walk in kAIWalk.
    g_FrameTime = 0.1f;
    for (int frame = 0; frame < 5; ++frame)
        p->UpdateAI();
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L""); // 500 ms are not over yet
    p->UpdateAI();
    EXPECT_EQ(p->ai.mode, kAIIdle);
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 1\r\n");
    ASSERT_EQ(p->ai.mode, kAIWalk);

    // The path service's answer: straight to the goal.
    g_PathQueue.Clear();
    p->ai.waitingForPath = 0;
    p->ai.hasPath = 1;
    p->ai.pathIndex = 0;
    p->ai.path = {{9.0f, 5.0f}};
    // At most 100 frames are run. While the person still walks, only the first line may have been
    // printed, so the script stays held until the walk ends.
    for (int frame = 0; frame < 100 && p->ai.mode == kAIWalk; ++frame) {
        p->UpdateAI();
        g_ScriptVM.Run(-1);
        if (p->ai.mode == kAIWalk) {
            EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 1\r\n");
        }
    }
    EXPECT_EQ(p->ai.mode, kAIIdle);
    // The walker counts a path point reached within one unit.
    EXPECT_NEAR(p->transform.position.x, 9.0f, 1.01f);
    // The end point must lie within 1.01 of x 9 and past 7.5: near the goal, though not at the
    // 0.25 the script asked for.
    EXPECT_GT(p->transform.position.x, 7.5f);
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 1\r\nDebug integer : 2\r\n");
    // g_FrameTime is global and TearDown does not reset it, so it is put back to 0 here.
    g_FrameTime = 0.0f;
}

TEST_F(PersonFunctions, MovementFieldsAndTheirGoals) {
    CPerson* p = Add(30, 1, 5.0f, 5.0f);
    CPerson* member = Add(33, 3, 6.0f, 5.0f);
    Add(31, 3, 20.0f, 22.0f);
    // Person 33 is p's group, and the non-zero elapsed time lets the check below see the reset.
    p->ai.group = {33};
    p->ai.elapsed = 400.0f;

    // Without a script thread nothing is held, and the group takes the walk.
    Run(L"PersonGoto(30, 10.0, 12.0, 2.0);");
    EXPECT_EQ(p->ai.mode, kAIWalk);
    EXPECT_EQ(p->ai.elapsed, 0.0f);
    EXPECT_EQ(member->ai.mode, kAIWalk);
    EXPECT_FLOAT_EQ(member->ai.arriveDistance, 2.0f);
    EXPECT_EQ(g_PathQueue.Waiting() + (g_PathQueue.Current().person ? 1u : 0u), 1u);

    // Going to the stored position sets placeAtStored on the walker.
    Run(L"PersonStorePos(33);");
    Run(L"PersonGotoStoredPos(30);");
    EXPECT_TRUE(p->ai.placeAtStored);

    // The leader id is kept, the 0.3 distance comes out as 1.0, and the repath timer restarts at
    // 0.
    Run(L"PersonFollow(30, 31, 0.3);");
    EXPECT_EQ(p->ai.followId, 31);
    EXPECT_FLOAT_EQ(p->ai.arriveDistance, 1.0f);
    EXPECT_EQ(p->ai.repathTimer, 0.0f);
    // A missing leader starts nothing.
    Run(L"PersonFollowRun(30, 99, 3.0);");
    EXPECT_EQ(p->ai.mode, kAIFollow);

    Run(L"PersonWait(30, 1500);");
    EXPECT_EQ(p->ai.remaining, 1500.0f);
    // Waiting for an enemy replaces the trigger radius, so the 2.0 set just before becomes 9.
    p->ai.triggerRadius = 2.0f;
    Run(L"PersonWaitForEnemy(30, 9);");
    EXPECT_EQ(p->ai.triggerRadius, 9.0f);

    // The new timeout also restarts the elapsed time from 10 to 0.
    p->ai.elapsed = 10.0f;
    Run(L"PersonSetMoveTimeOut(30, 2500.0);");
    EXPECT_EQ(p->ai.timeout, 2500.0f);
    EXPECT_EQ(p->ai.elapsed, 0.0f);
    Run(L"PersonRemoveAfterGoto(30);");
    EXPECT_TRUE(p->ai.removeAfterGoto);
    Run(L"PersonClearRemoveAfterGoto(30);");
    EXPECT_FALSE(p->ai.removeAfterGoto);
}

// ---- routes

TEST_F(PersonFunctions, RoutesWindowResumeAndCopies) {
    // Five waypoints at x 0, 10, 20, 30, 40 and z 20. Waypoint 2 carries a wait, an action, a
    // script function and a look target, so the copy below can show which of these are kept.
    CPerson* p = Add(30, 1, 0.0f, 0.0f);
    CPerson* q = Add(31, 3, 0.0f, 10.0f);
    p->ai.waypoints.resize(5);
    for (int i = 0; i < 5; ++i)
        p->ai.waypoints[size_t(i)].pos = {10.0f * float(i), 0.0f, 20.0f};
    p->ai.waypoints[2].waitForId = 31;
    p->ai.waypoints[2].actionAnim[0] = 4;
    p->ai.waypoints[2].scriptFunction = L"Arrive";
    p->ai.waypoints[2].lookAt = true;
    p->ai.waypoints[2].lookAtId = 31;

    // The window is cut to the route; far from its start the person first walks there.
    Run(L"PersonGoWayPoints(30, 1, 99, 1);");
    EXPECT_EQ(p->ai.routeFirst, 1);
    EXPECT_EQ(p->ai.routeLast, 4);
    EXPECT_EQ(p->ai.routeStep, 1);
    EXPECT_EQ(p->ai.routeLoop, 1);
    EXPECT_EQ(p->ai.mode, kAIWalkToRoute);
    EXPECT_EQ(p->ai.waitingForPath, 1);

    // A reversed window does nothing.
    p->ai.mode = kAIIdle;
    // First 3 above last 2 is rejected, leaving the mode and the earlier window untouched.
    Run(L"PersonGoWayPoints(30, 3, 2, 0);");
    EXPECT_EQ(p->ai.mode, kAIIdle);
    EXPECT_EQ(p->ai.routeFirst, 1);

    // Standing at the first waypoint the route starts at once, without a path.
    g_PathQueue.Clear();
    p->ai.waitingForPath = 0;
    // At (20.3, 20.2) the person is about 0.36 from waypoint 2 at (20, 20), so it enters
    // kAIWaypoint directly and asks for no path.
    p->SetPosition(20.3f, 0.0f, 20.2f);
    Run(L"PersonGoWayPoints(30, 2, 3, 0);");
    EXPECT_EQ(p->ai.mode, kAIWaypoint);
    EXPECT_EQ(p->ai.waitingForPath, 0);

    // Resuming takes the nearest waypoint of the window.
    p->ai.routeFirst = 1;
    p->ai.routeLast = 4;
    // At (31, 20) the nearest waypoint of window 1 to 4 is index 3 at (30, 20), one unit away.
    // routeStep becomes 3, and the person walks to it first.
    p->SetPosition(31.0f, 0.0f, 20.0f);
    p->ai.mode = kAIIdle;
    Run(L"PersonResumeWP(30);");
    EXPECT_EQ(p->ai.routeStep, 3);
    EXPECT_EQ(p->ai.mode, kAIWalkToRoute);

    // A copy keeps the points and their looks but neither the waits nor the actions.
    Run(L"PersonCopyWaypoints(30, 31);");
    ASSERT_EQ(q->ai.waypoints.size(), 5u);
    const SWaypoint& c = q->ai.waypoints[2];
    EXPECT_TRUE(Near(c.pos, {20.0f, 0.0f, 20.0f}));
    EXPECT_EQ(c.scriptFunction, L"Arrive");
    EXPECT_TRUE(c.lookAt);
    EXPECT_EQ(c.lookAtId, 31);
    EXPECT_EQ(c.waitForId, 0);
    EXPECT_EQ(c.actionAnim[0], -1);
    // An unknown target leaves the earlier copy as it was.
    Run(L"PersonCopyWaypoints(30, 99);");
    EXPECT_EQ(q->ai.waypoints.size(), 5u);
}

TEST_F(PersonFunctions, SplineWaypointsCarryTheLastLookPoint) {
    CPerson* p = Add(30, 1, 0.0f, 0.0f);
    p->ai.routeLast = 3; // the lengths follow the route window
    // Replaces the spline lookup. Each control point is a position followed by its second point,
    // and only the name walk is found.
    g_pfnFindSplinePoints = [](const std::wstring& name, std::vector<SSplineControlPoint>& points) {
        if (name != L"walk") return false;
        points = {
            {{0, 0, 0}, {0, 0, 0}}, {{4, 0, 0}, {4, 0, 9}}, {{4, 0, 3}, {4, 0, 3}}, {{8, 0, 3}, {1, 1, 1}}};
        return true;
    };
    // Point 0's second equals its position, so it gets no look. Point 1's second (4, 0, 9) starts
    // a look. Point 2 carries that same look point on although its second equals its position, and
    // point 3 takes its own (1, 1, 1).
    Run(L"PersonCopyWayPointsFromSpline(30, \"walk\");");
    ASSERT_EQ(p->ai.waypoints.size(), 4u);
    const auto& w = p->ai.waypoints;
    EXPECT_FALSE(w[0].lookAt);
    EXPECT_TRUE(w[1].lookAt);
    EXPECT_TRUE(Near(w[1].lookAtPos, {4, 0, 9}));
    EXPECT_TRUE(w[2].lookAt);
    EXPECT_TRUE(Near(w[2].lookAtPos, {4, 0, 9}));
    EXPECT_TRUE(Near(w[3].lookAtPos, {1, 1, 1}));
    EXPECT_GT(w[0].segmentLength, 0.0f);
    // An unknown name makes the hook answer false and the waypoints stay as they were.
    Run(L"PersonCopyWayPointsFromSpline(30, \"none\");");
    EXPECT_EQ(p->ai.waypoints.size(), 4u);
}

TEST_F(PersonFunctions, SplineWaypointsComeFromTheSplineList) {
    CPerson* p = Add(30, 1, 0.0f, 0.0f);
    // The global spline list is emptied before and after, so this test sees only the spline it
    // adds.
    g_SplineList.Clear();
    Run(L"PersonCopyWayPointsFromSpline(30, \"Gate\");"); // the empty list finds nothing
    EXPECT_TRUE(p->ai.waypoints.empty());
    CSpline& spline = g_SplineList.AddNew();
    spline.name = L"GATE";
    // Every point's second equals its position except point 1's, which is (9, 2, 9).
    for (const SVec3& at : {SVec3(1, 0, 1), SVec3(5, 0, 1), SVec3(5, 0, 6)}) {
        SSplinePoint& point = spline.points.emplace_back();
        point.position = point.second = at;
    }
    spline.points[1].second = SVec3(9, 2, 9);
    // gate finds the spline named GATE, so the name match ignores case. Point 1's look at (9, 2,
    // 9) carries on to waypoint 2 while waypoint 0 has none.
    Run(L"PersonCopyWayPointsFromSpline(30, \"gate\");");
    g_SplineList.Clear();
    ASSERT_EQ(p->ai.waypoints.size(), 3u);
    EXPECT_TRUE(Near(p->ai.waypoints[2].pos, {5, 0, 6}));
    EXPECT_FALSE(p->ai.waypoints[0].lookAt);
    EXPECT_TRUE(p->ai.waypoints[2].lookAt);
    EXPECT_TRUE(Near(p->ai.waypoints[2].lookAtPos, {9, 2, 9}));
}

// ---- AI state

TEST_F(PersonFunctions, AIStateFunctions) {
    CPerson* p = Add(30, 1, 0.0f, 0.0f);
    CPerson* member = Add(33, 3, 1.0f, 0.0f);
    p->ai.group = {33};
    p->ai.mode = kAIWalk;
    member->ai.mode = kAIWalk;

    // Pause and unpause reach the group member as well as the person, and stop sets both to
    // kAINone.
    Run(L"PersonPause(30);");
    EXPECT_EQ(p->ai.paused, 1);
    EXPECT_EQ(member->ai.paused, 1);
    Run(L"PersonUnpause(30);");
    EXPECT_EQ(member->ai.paused, 0);
    Run(L"PersonStop(30);");
    EXPECT_EQ(p->ai.mode, kAINone);
    EXPECT_EQ(member->ai.mode, kAINone);

    // Setting an animation clears held, switches to kAIAnimation and stores the animation mapped
    // by AnimTypeFromFile.
    p->ai.held = 1;
    Run(L"PersonSetAnim(30, 13);");
    EXPECT_EQ(p->ai.mode, kAIAnimation);
    EXPECT_EQ(p->ai.animation, AnimTypeFromFile(13));
    EXPECT_EQ(p->ai.held, 0);
    p->ai.held = 1;
    // The frame variant also makes the animation current and sets its frame to 6.
    Run(L"PersonSetAnimFrame(30, 14, 6);");
    EXPECT_EQ(p->ai.animation, AnimTypeFromFile(14));
    EXPECT_EQ(p->animSet.currentType, AnimTypeFromFile(14));
    EXPECT_EQ(p->animSet.frame, 6);
    EXPECT_EQ(p->ai.held, 0);
    // A number the mapping does not know plays nothing new.
    Run(L"PersonSetAnimFrame(30, 77, 2);");
    EXPECT_EQ(p->animSet.currentType, AnimTypeFromFile(14));

    // EnableTrigger with 0 turns the trigger off, and EnableFight with 2 counts as on.
    Run(L"PersonEnableTrigger(30, 0); PersonSetTriggerRadius(30, 4.5); PersonSetTriggerFunc(30, \"Greet\"); "
        L"PersonSetDialog(30, \"elder\"); PersonEnableFight(30, 2);");
    EXPECT_FALSE(p->ai.triggerEnabled);
    EXPECT_EQ(p->ai.triggerRadius, 4.5f);
    EXPECT_EQ(p->ai.triggerFunction, L"Greet");
    EXPECT_EQ(p->ai.dialogName, L"elder");
    EXPECT_TRUE(p->ai.fightEnabled);

    // Queued for the next frame, without looking the person up; the second call wins.
    Run(L"PersonRunScript(44, \"First\"); PersonRunScript(30, \"Second\");");
    EXPECT_EQ(g_Persons.queuedPersonId, 30);
    EXPECT_EQ(g_Persons.queuedFunction, L"Second");
}

// ---- statistics

TEST_F(PersonFunctions, StatisticsAndTheirAbsentValues) {
    // The hero and q join the party while p stays outside, and p's pools hold distinct values so
    // each getter shows which field it reads.
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* p = Add(30, 1, 1.0f, 0.0f);
    CPerson* q = Add(31, 1, 2.0f, 0.0f);
    Add(34, 3, 3.0f, 0.0f);
    Join(hero);
    Join(q);
    p->stats.hits = 17;
    p->stats.mana = 6;
    p->stats.thirdPool = 41;
    p->stats.experience = 250;
    p->stats.gainedLevels = 2;
    // PersonGetLevel's 5 is this template level 3 plus p's 2 gained levels.
    g_PersonDefs[1].level = 3;

    // PersonGetMana answers the hits field 17, PersonGetHealth the mana field 6 and
    // PersonGetStamina the third pool 41. A missing person gives 0 from PersonGetHITS and
    // PersonIsDead and -1 from the rest.
    struct Getter {
        const wchar_t* call;
        int32_t present, absent;
    } getters[] = {
        {L"PersonGetHITS", 17, 0},     {L"PersonGetMana", 17, -1}, {L"PersonGetHealth", 6, -1},
        {L"PersonGetStamina", 41, -1}, {L"PersonGetLevel", 5, -1}, {L"PersonGetExperience", 250, -1},
        {L"PersonIsDead", 0, 0},
    };
    for (const Getter& g : getters) {
        EXPECT_EQ(Run(std::wstring(L"return ") + g.call + L"(30);"), g.present) << plat::WideToUtf8(g.call);
        EXPECT_EQ(Run(std::wstring(L"return ") + g.call + L"(99);"), g.absent) << plat::WideToUtf8(g.call);
    }

    // Setting hits sets mana too, each within its maximum; for the player the party follows.
    const int maxHits = hero->ComputeMaxHits(), maxMana = hero->ComputeMaxMana();
    // 100000 is capped to the hero's maximum hits, and mana goes to its maximum too; party member
    // q is also set to its maximum hits.
    Run(L"PersonSetHITS(0, 100000);");
    EXPECT_EQ(hero->stats.hits, maxHits);
    EXPECT_EQ(hero->stats.mana, maxMana);
    EXPECT_EQ(q->stats.hits, q->ComputeMaxHits());
    // 3 is taken for both hits and mana, each capped by the person's own maximum.
    Run(L"PersonSetHITS(30, 3);");
    EXPECT_EQ(p->stats.hits, std::min(3, p->ComputeMaxHits()));
    EXPECT_EQ(p->stats.mana, std::min(3, p->ComputeMaxMana()));

    // Killing leaves one hit point; dead is 0 or less.
    Run(L"PersonKill(30);");
    EXPECT_EQ(p->stats.hits, 1);
    EXPECT_EQ(Run(L"return PersonIsDead(30);"), 0);
    p->stats.hits = 0;
    EXPECT_EQ(Run(L"return PersonIsDead(30);"), 1);

    // A group counts as killed when the person and every member that exists have no hits left.
    p->ai.group = {31, 88};
    EXPECT_EQ(Run(L"return KillAllInGroup(30);"), 0);
    // Member 88 does not exist and is skipped. With p at 0 hits and q at -4 the group counts as
    // killed; before q changed it did not.
    q->stats.hits = -4;
    EXPECT_EQ(Run(L"return KillAllInGroup(30);"), 1);
    EXPECT_EQ(Run(L"return KillAllInGroup(99);"), 0);

    // Live scene persons of a template; the dead one and the one outside the scene do not count.
    Add(35, 3, 4.0f, 0.0f, false);
    // Template 3 has 34 in the scene and 35 outside it, giving 1. Template 1's persons 30 and 31
    // both have no hits left, giving 0.
    EXPECT_EQ(Run(L"return GetLivePersonsCount(3);"), 1);
    EXPECT_EQ(Run(L"return GetLivePersonsCount(1);"), 0);

    // Provision is clamped to the range 0 to 100: 140 becomes 100 and -3 becomes 0.
    Run(L"PersonSetProvision(30, 140.0);");
    EXPECT_EQ(p->provision, 100.0f);
    Run(L"PersonSetProvision(30, -3.0);");
    EXPECT_EQ(p->provision, 0.0f);

    // Template 1 keeps the default gender, template 2 was given gender 1, and a missing person
    // answers 0.
    EXPECT_EQ(Run(L"return IsFemale(30);"), 0);
    CPerson* trader = Add(36, 2, 5.0f, 0.0f);
    (void)trader;
    EXPECT_EQ(Run(L"return IsFemale(36);"), 1);
    EXPECT_EQ(Run(L"return IsFemale(99);"), 0);
}

TEST_F(PersonFunctions, ProfessionsRaiseOnlyAndQueueTheirHints) {
    // The template's levels are 5 for the MJ profession and 1 for FL; person 40 has no template at
    // all.
    CPerson* p = Add(30, 1, 0.0f, 0.0f);
    g_PersonDefs[1].professionLevel[0] = 5;
    g_PersonDefs[1].professionLevel[1] = 1;
    Add(40, 1, 1.0f, 0.0f)->templateIndex = -1; // no template

    // Not above the current level: nothing, and no hint.
    Run(L"PersonSetMJ(30, 3);");
    EXPECT_EQ(p->stats.professionLevels[0], 0);
    EXPECT_TRUE(PersonFnHints().empty());
    EXPECT_EQ(Run(L"return PersonGetMJ(30);"), 5);

    // A person stores only the raise over its template level: MJ 7 - 5 = 2, FL 4 - 1 = 3, AL 2 - 0
    // = 2. The getters add the template back, giving 7, 4 and 2, which pack into 70402.
    Run(L"PersonSetMJ(30, 7); PersonSetFL(30, 4); PersonSetAL(30, 2);");
    EXPECT_EQ(p->stats.professionLevels[0], 2);
    EXPECT_EQ(p->stats.professionLevels[1], 3);
    EXPECT_EQ(p->stats.professionLevels[2], 2);
    EXPECT_EQ(PersonFnHints(),
              (std::vector<std::wstring>{L"_hint_newmagejob", L"_hint_newjob"})); // not twice while waiting
    EXPECT_EQ(Run(L"var a, b, c; a = PersonGetMJ(30); b = PersonGetFL(30); c = PersonGetAL(30); "
                  L"return a * 10000 + b * 100 + c;"),
              70402);
    // A missing person and a person without a template both answer 0.
    EXPECT_EQ(Run(L"return PersonGetAL(99);"), 0);
    EXPECT_EQ(Run(L"return PersonGetFL(40);"), 0);
}

// ---- gold and items

TEST_F(PersonFunctions, GoldBelongsToThePlayerCharacter) {
    // Persons 0, 30 and 7 exist; the hero starts with 50 gold and p with 9.
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* p = Add(30, 1, 1.0f, 0.0f);
    Add(7, 1, 2.0f, 0.0f);
    hero->stats.gold = 50;
    p->stats.gold = 9;

    // Gold given to person 7 goes to the hero, 50 + 100 = 150, and queues the reward hint.
    Run(L"PersonAddGold(7, 100);");
    EXPECT_EQ(hero->stats.gold, 150);
    EXPECT_EQ(PersonFnHints(), std::vector<std::wstring>{L"_hint_reward"});
    // -20 brings the hero to 130, and after both calls the hint queue still holds only its one
    // entry.
    Run(L"PersonAddGold(30, -20); PersonAddGold(0, 0);");
    EXPECT_EQ(hero->stats.gold, 130);
    EXPECT_EQ(PersonFnHints().size(), 1u);

    // Ids 0, 3, 5 and 7 read or set the hero's gold, 30 keeps its own, and 99 answers 0 for both
    // get and set.
    EXPECT_EQ(Run(L"return PersonGetGold(5);"), 130);
    EXPECT_EQ(Run(L"return PersonGetGold(30);"), 9);
    EXPECT_EQ(Run(L"return PersonGetGold(99);"), 0);
    EXPECT_EQ(Run(L"return PersonSetGold(3, 77);"), 77);
    EXPECT_EQ(hero->stats.gold, 77);
    EXPECT_EQ(Run(L"return PersonSetGold(30, 12);"), 12);
    EXPECT_EQ(p->stats.gold, 12);
    EXPECT_EQ(Run(L"return PersonSetGold(99, 12);"), 0);

    // The sum saturates instead of wrapping.
    hero->stats.gold = 2147483000;
    Run(L"PersonAddGold(0, 5000);");
    EXPECT_EQ(hero->stats.gold, 2147483647);
}

TEST_F(PersonFunctions, ItemQuantitiesAndGifts) {
    // Herb stacks are 3 on the hero, 2 on the friend, 4 on the elder and 10 nested in the friend's
    // bag.
    constexpr int kHerb = 31, kRing = 32, kBag = 33;
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* friendP = Add(30, 1, 1.0f, 0.0f);
    CPerson* elder = Add(40, 1, 2.0f, 0.0f);
    Join(hero);
    Join(friendP);
    hero->inventory.InsertNewChild(-1, kHerb, 3, 50);
    friendP->inventory.InsertNewChild(-1, kHerb, 2, 50);
    CItem* bag = friendP->inventory.InsertNewChild(-1, kBag, 1, 50);
    bag->InsertNewChild(-1, kHerb, 10, 50); // nested: not counted
    elder->inventory.InsertNewChild(-1, kHerb, 4, 50);

    // The player's count adds the party's top-level stacks, 3 + 2 = 5, without the bag's 10; the
    // elder counts only its own 4.
    EXPECT_EQ(Run(L"return PersonGetItemQuantity(0, 31);"), 5);
    EXPECT_EQ(Run(L"return PersonGetItemQuantity(40, 31);"), 4);
    EXPECT_EQ(Run(L"return PersonGetItemQuantity(99, 31);"), 0);

    // Asking for 5 from a giver that has 2 takes those 2 and gives a stack of 5.
    Run(L"PersonEquipPerson2(30, 40, 31, 5);");
    EXPECT_EQ(Run(L"return PersonGetItemQuantity(40, 31);"), 9);
    ASSERT_EQ(elder->inventory.children.size(), 2u);
    EXPECT_EQ(elder->inventory.children[1]->count, 5);
    EXPECT_EQ(elder->inventory.children[1]->slot, -1);
    EXPECT_EQ(friendP->inventory.children.size(), 1u); // the emptied stack is gone, the bag stays
    EXPECT_TRUE(PersonFnHints().empty());              // only the player is told

    // A party giver without the item gives from the other members; the player hears of gifts.
    Run(L"PersonEquipPerson2(30, 0, 31, 0); PersonEquipPerson2(30, 99, 31, 1);");
    EXPECT_EQ(hero->inventory.children.size(), 1u);
    Run(L"PersonEquipPerson2(30, 40, 31, 2);");
    EXPECT_EQ(hero->inventory.children[0]->count, 1);
    EXPECT_EQ(elder->inventory.children.back()->count, 2);

    // PersonEquipPerson moves a whole stack, nested ones included, the giver's own first.
    hero->inventory.InsertNewChild(-1, kRing, 1, 50)->slot = 5;
    hero->RefreshEquipSlots();
    ASSERT_NE(hero->equipment[5], nullptr);
    Run(L"PersonEquipPerson(0, 40, 32);");
    EXPECT_EQ(hero->equipment[5], nullptr);
    EXPECT_EQ(elder->inventory.children.back()->type, uint32_t(kRing));
    // The elder's first herb stack, the 4, moves whole to the hero, and because the player
    // receives it the equip hint is queued.
    Run(L"PersonEquipPerson(40, 0, 31);");
    EXPECT_EQ(hero->inventory.children.back()->count, 4);
    EXPECT_EQ(PersonFnHints(), std::vector<std::wstring>{L"_hint_equip"});
    Run(L"PersonEquipPerson(0, 30, 31); PersonEquipPerson(0, 0, 31);");
    EXPECT_EQ(friendP->inventory.children.back()->count, 1); // the player's first herb stack
    // The window's cell search decides; a full backpack drops the stack.
    static int dropped = 0;
    dropped = 0;
    // With no free cell the elder's first herb stack, now the 5, is dropped rather than given.
    g_pfnFindFreeBackpackCell = [](const CPerson&, const CItem&) { return -1; };
    g_pfnDropItemOnGround = [](std::unique_ptr<CItem> stack) { dropped += stack->count; };
    Run(L"PersonEquipPerson(40, 30, 31);");
    EXPECT_EQ(dropped, 5);
    // The cell hook's 12 becomes the bag's cell at the elder, and its nested herb stack moves with
    // it.
    g_pfnFindFreeBackpackCell = [](const CPerson&, const CItem&) { return 12; };
    Run(L"PersonEquipPerson(30, 40, 33);");
    EXPECT_EQ(elder->inventory.children.back()->cell, 12);
    EXPECT_EQ(elder->inventory.children.back()->children.size(), 1u);
}

TEST_F(PersonFunctions, RareItemsGoToThePlayer) {
    constexpr int kGem = 50, kStick = 51;
    // Only the gem type is marked rare; the stick is not.
    g_ItemDefs[kGem].rare = true;
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* a = Add(30, 1, 1.0f, 0.0f);
    CPerson* outsider = Add(40, 1, 2.0f, 0.0f);
    Join(hero);
    Join(a);
    hero->inventory.InsertNewChild(-1, kGem, 1, 50);
    a->inventory.InsertNewChild(-1, kGem, 2, 50)->slot = 3;
    a->inventory.InsertNewChild(-1, kStick, 1, 50);
    a->RefreshEquipSlots();
    outsider->inventory.InsertNewChild(-1, kGem, 1, 50);

    // Rare stacks move from party members to the hero without merging. The hero gets a second
    // stack of 2 that keeps slot 3, a keeps only the stick with slot 3 emptied, and outsider, not
    // in the party, keeps its gem.
    Run(L"MoveRareItemsToRidado();");
    ASSERT_EQ(hero->inventory.children.size(), 2u);
    EXPECT_EQ(hero->inventory.children[1]->count, 2);
    EXPECT_EQ(hero->inventory.children[1]->slot, 3); // moved unchanged
    EXPECT_EQ(a->inventory.children.size(), 1u);
    EXPECT_EQ(a->equipment[3], nullptr);
    EXPECT_EQ(outsider->inventory.children.size(), 1u);
}

// ---- trading

TEST_F(PersonFunctions, TradingOpensTheWindowWithTheRightOrderAndMode) {
    Add(0, 0, 0.0f, 0.0f);
    CPerson* trader = Add(40, 2, 2.0f, 0.0f);
    CPerson* waiter = Add(41, 1, 3.0f, 0.0f);
    waiter->scriptFile = L"func Go() { TradeAsync(0, 40, 41); DebugInt(41); }";
    (void)trader;

    // TradeBuy opens mode 2, TradeSell mode 1 and Trade mode 4, each with the trader first.
    // Trade(40, 40) and the missing trader 99 open nothing, which leaves three records, and the
    // dialog's trading flag becomes 1.
    Run(L"TradeBuy(40, 0); TradeSell(40, 0); Trade(40, 0); Trade(40, 40); TradeBuy(99, 0);");
    ASSERT_EQ(g_PersonFnTrades.size(), 3u);
    EXPECT_EQ(g_PersonFnTrades[0].trader, 40);
    EXPECT_EQ(g_PersonFnTrades[0].hero, 0);
    EXPECT_EQ(g_PersonFnTrades[0].mode, 2);
    EXPECT_EQ(g_PersonFnTrades[1].mode, 1);
    EXPECT_EQ(g_PersonFnTrades[2].mode, 4);
    EXPECT_EQ(g_PersonFnTrades[2].waiting, -1);
    EXPECT_EQ(g_Dialogs.trading, 1);

    // The hero comes first here; a missing waiting person opens nothing.
    Run(L"TradeAsync(0, 40, 99);");
    EXPECT_EQ(g_PersonFnTrades.size(), 3u);
    g_ScriptDebugText.clear();
    // The waiting person's own script opens the window with itself as the waiting person and stays
    // blocked, printing nothing until UnblockScript closes the trade.
    ASSERT_EQ(g_Persons.RunPersonScript(41, L"Go"), 1);
    g_ScriptVM.Run(-1);
    ASSERT_EQ(g_PersonFnTrades.size(), 4u);
    EXPECT_EQ(g_PersonFnTrades[3].trader, 40);
    EXPECT_EQ(g_PersonFnTrades[3].hero, 0);
    EXPECT_EQ(g_PersonFnTrades[3].mode, 4);
    EXPECT_EQ(g_PersonFnTrades[3].waiting, 41);
    EXPECT_EQ(g_ScriptDebugText, L"");
    waiter->UnblockScript(); // the trade closes
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 41\r\n");

    // Other callers give the mode of the asynchronous trade.
    PersonOps::TradeAsync(0, 40, 41, PersonOps::kTradeSellOnly);
    ASSERT_EQ(g_PersonFnTrades.size(), 5u);
    EXPECT_EQ(g_PersonFnTrades[4].mode, 1);
    EXPECT_EQ(g_PersonFnTrades[4].waiting, 41);
    waiter->UnblockScript();

    // A window that cannot be shown holds nobody.
    g_pfnOpenTradeWindow = [](CPerson*, CPerson*, int32_t, CPerson*) { return false; };
    g_ScriptDebugText.clear();
    ASSERT_EQ(g_Persons.RunPersonScript(41, L"Go"), 1);
    g_ScriptVM.Run(-1);
    EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 41\r\n");
}

// ---- queries and creation

TEST_F(PersonFunctions, QueriesByNameDistanceAndParty) {
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* elder = Add(30, 1, 3.9f, 0.0f);
    Add(31, 1, 10.0f, 0.0f);
    Add(32, 3, 0.0f, 0.0f, false);
    // The hero and the elder stand 3.9 apart, and the name table is parsed before the elder gets
    // its custom name.
    elder->SetPosition(3.9f, 0.0f, 0.0f);
    hero->SetPosition(0.0f, 0.0f, 0.0f);
    ParsePersonNames(L"[Name] [Translation]\r\n[elder][Old Man]\r\n");
    elder->customName = L"old man";

    // ELDER finds 30; Townsman belongs to 32, which is not in the scene, so the answer is -1.
    EXPECT_EQ(Run(L"return GetPersonByName(\"ELDER\");"), 30);
    EXPECT_EQ(Run(L"return GetPersonByName(\"Townsman\");"), -1); // not in the scene
    // The distance 3.9 comes back as 3, and a missing person gives 1000000.
    EXPECT_EQ(Run(L"return GetPersonsDistance(0, 30);"), 3);
    EXPECT_EQ(Run(L"return GetPersonsDistance(0, 99);"), 1000000);
    EXPECT_EQ(Run(L"return GetPCID();"), 0);

    Join(hero);
    // Taking 30 twice adds it once, and taking the player changes nothing.
    Run(L"HeroTakePerson(30); HeroTakePerson(30); HeroTakePerson(0);");
    EXPECT_EQ(g_Party, (std::vector<CPerson*>{hero, elder}));
    // Index 0 is the hero, 1 is the elder and 2 is empty, so -1 * 10000 + 0 * 100 + 30 = -9970.
    EXPECT_EQ(Run(L"var a, b, c; a = GetHeroIdByIndex(0); b = GetHeroIdByIndex(1); c = GetHeroIdByIndex(2); "
                  L"return a * 10000 + b * 100 + c;"),
              -10000 + 0 + 30);
    // Leaving the party ends the walk in kAIIdle and clears the slot.
    elder->ai.mode = kAIWalk;
    Run(L"HeroLeavePerson(30);");
    EXPECT_EQ(g_Party, std::vector<CPerson*>{hero});
    EXPECT_EQ(elder->partySlot, -1);
    EXPECT_EQ(elder->ai.mode, kAIIdle);
    EXPECT_EQ(Run(L"return GetHeroIdByIndex(2);"), -1);

    // Once the world is destroyed there is no player and GetPCID answers -1.
    worldtest::DestroyWorld();
    EXPECT_EQ(Run(L"return GetPCID();"), -1);
}

// Persons may share an id (a script makes one with any id, scene files repeat them): a member who leaves
// the party while a namesake stands in the scene still comes back into the scene and its sector.
TEST_F(PersonFunctions, AMemberLeavingBesideANamesakeComesBackIntoTheScene) {
    CPerson* hero = Add(0, 0, 0.0f, 0.0f);
    CPerson* elder = Add(30, 1, 3.0f, 3.0f);
    Join(hero);
    Run(L"HeroTakePerson(30);");
    ASSERT_EQ(g_Party, (std::vector<CPerson*>{hero, elder}));
    // A second person with id 30 stands in the scene far away at (-20, -20) while the first one is
    // in the party.
    CPerson* namesake = Add(30, 3, -20.0f, -20.0f);
    // The eye at (10, 2, 10) looks along +z toward (10, 2, 20).
    g_Camera.eye = {10.0f, 2.0f, 10.0f};
    g_Camera.target = {10.0f, 2.0f, 20.0f};

    // The leaving member comes back into the scene beside its namesake at z 13, three units from
    // the eye toward the target. It is also found in the sector list at (10, 13).
    Run(L"HeroLeavePerson(30);");
    EXPECT_EQ(g_Party, std::vector<CPerson*>{hero});
    EXPECT_EQ(std::count(g_ScenePersons.begin(), g_ScenePersons.end(), elder), 1);
    EXPECT_EQ(std::count(g_ScenePersons.begin(), g_ScenePersons.end(), namesake), 1);
    EXPECT_FLOAT_EQ(elder->transform.position.z, 13.0f);
    int32_t position = -1;
    ASSERT_TRUE(g_CurrentTerrain->FindSectorListAt(10.0f, 13.0f, position));
    const std::vector<CGameObj*>& there = g_CurrentTerrain->sortedLists[size_t(position)]->objects;
    EXPECT_EQ(std::count(there.begin(), there.end(), elder), 1);
}

TEST_F(PersonFunctions, CreateGamePersonGivesAHandleAndPutsItsIdsIntoItsScript) {
    Add(0, 0, 0.0f, 0.0f);
    // $pid and $pcid in the template's script are filled with the new person's id and the player's
    // id.
    g_PersonDefs[3].scriptText = L"func Hello() { DebugInt($pid); DebugInt($pcid); }";

    // The yaw of 90 comes back as π/2 radians. The script reads DebugInt(57) and DebugInt(0), and
    // the handle is non-zero and equals g_LastCreatedPerson.
    const int32_t handle = Run(L"return CreateGamePerson(3, 57, 12.0, 14.0, 90.0, \"town\");");
    EXPECT_NE(handle, 0);
    EXPECT_EQ(g_LastCreatedPerson, handle);
    CPerson* p = FindPersonByScriptHandle(handle);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objectId, 57);
    EXPECT_EQ(p->sceneName, L"town");
    EXPECT_FLOAT_EQ(p->transform.position.x, 12.0f);
    EXPECT_FLOAT_EQ(p->transform.position.z, 14.0f);
    EXPECT_NEAR(p->transform.yaw, 1.5707963f, 1e-5f);
    EXPECT_EQ(p->scriptFile, L"func Hello() { DebugInt(57); DebugInt(0); }");
    // The same person gives the same handle; a second person another one.
    EXPECT_EQ(PersonScriptHandle(p), handle);
    const int32_t second = Run(L"return CreateGamePerson(1, 58, 1.0, 1.0, 0.0, \"town\");");
    EXPECT_NE(second, handle);
    EXPECT_NE(second, 0);
    // A handle of a person that is gone finds nothing.
    Run(L"PersonRemove(57);");
    EXPECT_EQ(FindPersonByScriptHandle(handle), nullptr);
    // Every id but -1 (nobody) has a non-zero handle that finds it again.
    for (int32_t id : {0, 58, 2147483647, -2147483647 - 1, -2}) {
        CPerson* q = id == 0 || id == 58 ? FindPersonById(id) : new CPerson();
        if (id != 0 && id != 58) {
            q->objectId = id;
            g_AllPersons.push_back(q);
        }
        EXPECT_NE(PersonScriptHandle(q), 0) << id;
        EXPECT_EQ(FindPersonByScriptHandle(PersonScriptHandle(q)), q) << id;
    }
    // Only id -1 maps to handle 0, and handle 0 finds nobody.
    CPerson nobody;
    nobody.objectId = -1;
    EXPECT_EQ(PersonScriptHandle(&nobody), 0);
    EXPECT_EQ(FindPersonByScriptHandle(0), nullptr);

    // A template whose model cannot be read: 0, and the error names the scene and the template.
    g_PersonDefs[9].name = L"Ghost";
    g_PersonDefs[9].modelName = L"missing\\nothing.mesh";
    EXPECT_EQ(Run(L"return CreateGamePerson(9, 60, 1.0, 1.0, 0.0, \"town\");"), 0);
    EXPECT_EQ(g_LastCreatedPerson, 0);
    bool logged = false;
    for (const std::wstring& e : g_Html.recentErrors)
        logged = logged || e.find(L"VM ERROR:Can't create person named town\\Ghost") != std::wstring::npos;
    EXPECT_TRUE(logged);
}

} // namespace
