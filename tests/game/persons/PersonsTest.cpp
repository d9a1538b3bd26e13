// The person manager: party joining and leaving with the slot numbers, person-script runs (fresh thread
// per call, the dead, failures, the one-frame queue), blocking and releasing a person's script, the
// queued removals and the save-game section.
#include "PersonsFixture.h"

#include "engine/effects/EffectList.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/PersonStats.h"
#include "game/persons/Rules.h"
#include "game/world/Camera.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"

#include <cmath>

namespace {

using personstest::PersonsWorldTest;
using personstest::Recorded;

// Each test starts with the player, id 0, as the only party member, and the current scene named
// "ludia05 town", which every join in these tests records as its join scene.
class PersonsTest : public PersonsWorldTest {
protected:
    void SetUp() override {
        PersonsWorldTest::SetUp();
        CPerson* player = AddPerson(0, 0.0f, 0.0f);
        g_Party.push_back(player);
        // The player is pushed straight into g_Party, so its slot number comes from the
        // renumbering and not from HeroTakePerson.
        RenumberPartySlots();
        g_CurrentSceneName = L"ludia05 town";
    }
    // Gives the party in order as ids, so a whole order can be compared in one expectation.
    static std::vector<int32_t> PartyIds() {
        std::vector<int32_t> ids;
        for (const CPerson* p : g_Party)
            ids.push_back(p->objectId);
        return ids;
    }
    // This is the rule checked after joins and leaves: each member's partySlot equals its position
    // in g_Party.
    static void ExpectSlotsAreIndexes() {
        for (size_t i = 0; i < g_Party.size(); ++i)
            EXPECT_EQ(g_Party[i]->partySlot, static_cast<int32_t>(i)) << g_Party[i]->objectId;
    }
};

TEST_F(PersonsTest, JoiningAndLeavingKeepThePartySlotsNumberedInOrder) {
    // Each candidate stands at x equal to its id, with z 1 and yaw 0.25. So id 11 should record a
    // join position of (11, 0, 1).
    for (int32_t id : {10, 11, 12})
        AddPerson(id, static_cast<float>(id), 1.0f)->SetRotation(0.0f, 0.25f, 0.0f);
    for (int32_t id : {10, 11, 12, 11, 0, 77}) // a member, the player and an unknown id change nothing
        g_Persons.HeroTakePerson(id);
    // Joins append behind the player in call order, so 10, 11 and 12 take slots 1, 2 and 3.
    EXPECT_EQ(PartyIds(), (std::vector<int32_t>{0, 10, 11, 12}));
    ExpectSlotsAreIndexes();
    // The join stores the current scene name, position and rotation in the person's ai data. Going
    // home later reads these back.
    const CPerson* eleven = FindPersonById(11);
    EXPECT_EQ(eleven->ai.joinScene, L"ludia05 town");
    EXPECT_EQ(eleven->ai.joinPos, (SVec3{11.0f, 0.0f, 1.0f}));
    EXPECT_EQ(eleven->ai.joinRot, (SVec3{0.0f, 0.25f, 0.0f}));

    // Leaving from the middle closes the gap: 12 moves from slot 3 to slot 2, and the leaver's own
    // slot becomes -1.
    g_Persons.HeroLeavePerson(11, false);
    EXPECT_EQ(PartyIds(), (std::vector<int32_t>{0, 10, 12}));
    ExpectSlotsAreIndexes();
    EXPECT_EQ(eleven->partySlot, -1);
    g_Persons.HeroLeavePerson(11, false); // no longer a member: nothing
    EXPECT_EQ(PartyIds(), (std::vector<int32_t>{0, 10, 12}));

    EXPECT_TRUE(g_Persons.IsInParty(12));
    EXPECT_FALSE(g_Persons.IsInParty(11));
    // The index counts from 1, so n gives g_Party[n - 1] and 1 is the player itself. 0, -1 and 4,
    // which is past the three members, all give -1.
    const std::pair<int32_t, int32_t> byIndex[] = {{0, -1}, {1, 0}, {2, 10}, {3, 12}, {4, -1}, {-1, -1}};
    for (auto [n, id] : byIndex)
        EXPECT_EQ(g_Persons.GetHeroIdByIndex(n), id) << n;
}

TEST_F(PersonsTest, AScriptThreadLeadsToTheFirstScenePersonRunningIt) {
    // Both persons name thread 4. The lookup returns 31, the first added, and -1 for a thread no
    // person runs.
    AddPerson(31, 1.0f, 1.0f)->ai.scriptThread = 4;
    AddPerson(32, 2.0f, 1.0f)->ai.scriptThread = 4;
    EXPECT_EQ(g_Persons.FindScenePersonIdByThread(4), 31);
    EXPECT_EQ(g_Persons.FindScenePersonIdByThread(9), -1);
}

TEST_F(PersonsTest, LeavingWithoutGoingHomeStandsInFrontOfTheCamera) {
    // The camera looks along +z from (1, 2, 1). Whatever the leaver's start point and mode, it
    // ends at (1, 2, 4) on that line and keeps its own yaw.
    g_Camera.eye = {1.0f, 2.0f, 1.0f};
    g_Camera.target = {1.0f, 2.0f, 11.0f};
    // Each pair is the mode before leaving and the mode after. A waypoint mode is kept, while
    // walking and no mode both become idle.
    const std::pair<int32_t, int32_t> modes[] = {
        {kAIWaypoint, kAIWaypoint}, {kAIWalk, kAIIdle}, {kAINone, kAIIdle}};
    int32_t id = 10;
    for (auto [before, after] : modes) {
        CPerson* p = AddPerson(id, 50.0f, 50.0f);
        p->SetRotation(0.0f, 1.0f, 0.0f);
        g_Persons.HeroTakePerson(id);
        p->ai.mode = before;
        g_Persons.HeroLeavePerson(id, false);
        EXPECT_EQ(p->ai.mode, after) << before;
        EXPECT_EQ(p->transform.position, (SVec3{1.0f, 2.0f, 4.0f})) << before;
        EXPECT_FLOAT_EQ(p->transform.yaw, 1.0f) << before;
        ++id;
    }
}

TEST_F(PersonsTest, GoingHomeReturnsToWhereThePersonJoined) {
    CPerson* p = AddPerson(10, 5.0f, 6.0f);
    p->SetRotation(0.0f, 0.5f, 0.0f);
    g_Persons.HeroTakePerson(10);
    // The person is moved and turned after joining. This shows that going home uses the stored
    // join spot, not where the person stands when it leaves.
    p->SetPosition(40.0f, 0.0f, 40.0f);
    p->SetRotation(0.0f, 2.0f, 0.0f);
    g_Persons.HeroLeavePerson(10, true);
    EXPECT_EQ(p->transform.position, (SVec3{5.0f, 0.0f, 6.0f}));
    EXPECT_FLOAT_EQ(p->transform.yaw, 0.5f);
    // Leaving in the same scene it joined in leaves sceneName empty.
    EXPECT_EQ(p->sceneName, L"");

    // Joined in another scene: goes back to that scene's spot and name.
    g_Persons.HeroTakePerson(10);
    // The scene changes between join and leave. The person is therefore sent to the stored join
    // scene, and sceneName carries that name.
    g_CurrentSceneName = L"ludia07 mill";
    g_Persons.HeroLeavePerson(10, true);
    EXPECT_EQ(p->sceneName, L"ludia05 town");
    EXPECT_EQ(p->transform.position, (SVec3{5.0f, 0.0f, 6.0f}));
    EXPECT_EQ(PartyIds(), std::vector<int32_t>{0});
}

TEST_F(PersonsTest, EveryRunCompilesAFreshThreadThatReplacesTheLastOne) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f,
                           L"func Hold() { Record(1); Wait(); Record(2); }\r\n"
                           L"func Count(n) { Record(n); }\r\n");
    // A return of 1 means a thread was compiled and started. The slot number is kept so the old
    // thread can be checked after it is replaced.
    ASSERT_EQ(g_Persons.RunPersonScript(10, L"Hold"), 1);
    const int32_t first = p->ai.scriptThread;
    // Hold records 1 and then blocks at Wait. Its second Record is only reached if this same
    // thread is resumed.
    RunScripts();
    EXPECT_TRUE(ThreadBlocked(p));
    // A new run ends whatever the old thread was waiting for.
    ASSERT_EQ(g_Persons.RunPersonScriptWithArg(10, L"Count", 42), 1);
    RunScripts();
    // The unblock comes after the replacement, so it cannot resume the first thread. That is why 2
    // never appears in the record, only 1 and 42.
    p->UnblockScript();
    RunScripts();
    EXPECT_EQ(Recorded(), (std::vector<int32_t>{1, 42}));
    // The check accepts the first slot being unloaded or simply not waiting, so it holds whether
    // or not the new run reused that slot number.
    EXPECT_FALSE(g_ScriptVM.Vm().Thread(first).loaded && g_ScriptVM.Vm().Thread(first).blocked);

    // The dead: only the run with an argument goes on.
    Recorded().clear();
    // Zero hits makes the person count as dead for the checks that follow.
    p->stats.hits = 0;
    const int32_t kept = p->ai.scriptThread;
    EXPECT_EQ(g_Persons.RunPersonScript(10, L"Count"), 0);
    // The refused run leaves the previous thread number in place; it does not reset it to -1.
    EXPECT_EQ(p->ai.scriptThread, kept);
    EXPECT_EQ(g_Persons.RunPersonScriptWithArg(10, L"Count", 3), 1);
    RunScripts();
    EXPECT_EQ(Recorded(), std::vector<int32_t>{3});

    // Nothing to run.
    p->stats.hits = 10;
    // An empty function name, an unknown id and a person with no script text each give 0.
    EXPECT_EQ(g_Persons.RunPersonScript(10, L""), 0);
    EXPECT_EQ(g_Persons.RunPersonScript(99, L"Count"), 0);
    EXPECT_EQ(g_Persons.RunPersonScript(0, L"Count"), 0); // the player has no script text
}

TEST_F(PersonsTest, AScriptThatDoesNotCompileIsLoggedAndLeavesNoThread) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f, L"func Broken( { }\r\n");
    g_Html.recentErrors.clear();
    // The compile failure gives 0, and scriptThread stays at -1, so no half-built thread is kept.
    EXPECT_EQ(g_Persons.RunPersonScript(10, L"Broken"), 0);
    EXPECT_EQ(p->ai.scriptThread, -1);
    // The failure message must be the second-to-last log entry, so at least one more line follows
    // it.
    ASSERT_GE(g_Html.recentErrors.size(), 2u);
    EXPECT_NE(g_Html.recentErrors[g_Html.recentErrors.size() - 2].find(L"Unable load script for person"),
              std::wstring::npos);
}

TEST_F(PersonsTest, TheQueuedCallRunsOnTheNextFrameAndOnlyTheLastOneQueued) {
    AddPerson(10, 0.0f, 0.0f, L"func A() { Record(1); }\r\nfunc B() { Record(2); }\r\n");
    // PersonRunScript only queues the call. The second call overwrites the first, so A never runs,
    // and nothing runs before ProcessPending.
    g_Persons.PersonRunScript(10, L"A");
    g_Persons.PersonRunScript(10, L"B");
    RunScripts();
    EXPECT_TRUE(Recorded().empty());
    // ProcessPending starts the queued call and then empties the queue, which sets the id back to
    // -1 and the name to empty.
    g_Persons.ProcessPending();
    RunScripts();
    EXPECT_EQ(Recorded(), std::vector<int32_t>{2});
    EXPECT_EQ(g_Persons.queuedPersonId, -1);
    EXPECT_EQ(g_Persons.queuedFunction, L"");
    g_Persons.ProcessPending(); // held for one frame only
    RunScripts();
    EXPECT_EQ(Recorded(), std::vector<int32_t>{2});
}

TEST_F(PersonsTest, QueuedRemovalsTakeThePersonsOutOnTheNextFrame) {
    AddPerson(10, 0.0f, 0.0f);
    AddPerson(11, 1.0f, 0.0f);
    // 11 joins first, so its removal must also take it out of the party, leaving only the player.
    g_Persons.HeroTakePerson(11);
    g_Persons.QueueRemoval(11);
    g_Persons.QueueRemoval(55); // nobody
    EXPECT_NE(FindPersonById(11), nullptr);
    g_Persons.ProcessPending();
    EXPECT_EQ(FindPersonById(11), nullptr);
    EXPECT_NE(FindPersonById(10), nullptr);
    // The two left are the player and 10.
    EXPECT_EQ(g_ScenePersons.size(), 2u);
    EXPECT_EQ(PartyIds(), std::vector<int32_t>{0});
    EXPECT_TRUE(g_Persons.removalQueue.empty());
    EXPECT_EQ(g_Persons.visitedPersonId, 11); // the event pass runs before the removals
}

TEST_F(PersonsTest, ARemovedPersonGivesBackItsScriptThreadUnlessItIsNoLongerItsOwn) {
    const wchar_t* script = L"func Hold() { Wait(); }\r\n";
    CPerson* a = AddPerson(10, 0.0f, 0.0f, script);
    CPerson* b = AddPerson(11, 1.0f, 0.0f, script);
    CPerson* c = AddPerson(12, 2.0f, 0.0f, script);
    // This checks whether a thread slot currently holds loaded code, whoever owns it.
    const auto loaded = [](int32_t thread) { return g_ScriptVM.Vm().Thread(thread).loaded; };
    // By a script: the waiting thread goes with its person.
    ASSERT_EQ(g_Persons.RunPersonScript(10, L"Hold"), 1);
    const int32_t ownThread = a->ai.scriptThread;
    RunScripts();
    // A direct removal unloads the thread the person still owns.
    PersonOps::PersonRemove(10);
    EXPECT_FALSE(loaded(ownThread));
    // By the queue, while another person names the same slot: it stays for that one.
    ASSERT_EQ(g_Persons.RunPersonScript(11, L"Hold"), 1);
    const int32_t shared = b->ai.scriptThread;
    c->ai.scriptThread = shared;
    g_Persons.QueueRemoval(11);
    g_Persons.ProcessPending();
    EXPECT_EQ(FindPersonById(11), nullptr);
    EXPECT_TRUE(loaded(shared));
    // A slot unloaded and loaded again for someone else since is not the person's to give back.
    c->ai.scriptThread = -1;
    ASSERT_EQ(g_Persons.RunPersonScript(12, L"Hold"), 1);
    const int32_t reused = c->ai.scriptThread;
    // The slot is unloaded and then filled by an unrelated script. The ASSERT makes sure the slot
    // number really is reused, which is the case under test.
    g_ScriptVM.UnloadThread(reused);
    const int32_t other = g_ScriptVM.CompileStringAndLoad(L"func F() { }\r\n", 16, 64);
    ASSERT_EQ(other, reused);
    PersonOps::PersonRemove(12);
    EXPECT_TRUE(loaded(other));
    // These threads are unloaded by hand, because after the removals no person names them as its
    // thread.
    g_ScriptVM.UnloadThread(other);
    g_ScriptVM.UnloadThread(shared);
}

TEST_F(PersonsTest, AScriptedMovementHoldsTheScriptUntilItEnds) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f, L"func Go() { Wait(); Record(9); }\r\n");
    // Block is called before RunPersonScript, so the person has no thread yet.
    g_Persons.BlockPersonScript(p); // no thread yet: nothing
    ASSERT_EQ(g_Persons.RunPersonScript(10, L"Go"), 1);
    RunScripts();
    ASSERT_TRUE(ThreadBlocked(p));
    // Wait mode with 150 remaining holds the blocked script. After one frame nothing is recorded;
    // after two more the mode turns idle and the script resumes and records 9.
    p->ai.mode = kAIWait;
    p->ai.remaining = 150.0f;
    Frames(1);
    EXPECT_TRUE(Recorded().empty());
    Frames(2);
    EXPECT_EQ(p->ai.mode, kAIIdle);
    EXPECT_EQ(Recorded(), std::vector<int32_t>{9});
}

TEST_F(PersonsTest, TheEventFunctionRunsToItsEndOnATemporaryThread) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f, L"func Event(id, a, b, c) { Record(id + a + b + c); }\r\n");
    // The event receives the person's id first: 10 + 1 + 2 + 3 = 16. The call returns only after
    // the function has run to its end.
    EXPECT_EQ(g_Persons.CallPersonEvent(10, 1, 2, 3), 1);
    EXPECT_EQ(Recorded(), std::vector<int32_t>{16});
    // The temporary thread is never stored in scriptThread, so it stays -1.
    EXPECT_EQ(p->ai.scriptThread, -1);
    // An unknown person gives -1 here, unlike the 0 that RunPersonScript returns.
    EXPECT_EQ(g_Persons.CallPersonEvent(99, 1, 2, 3), -1);
}

TEST_F(PersonsTest, TheHeroPauseFlag) {
    // The pause calls are static and act on the global g_HeroPaused, which is set to 1 and back to
    // 0.
    CPersons::HeroPause();
    EXPECT_EQ(g_HeroPaused, 1);
    EXPECT_TRUE(CPersons::IsHeroPaused());
    CPersons::HeroUnpause();
    EXPECT_EQ(g_HeroPaused, 0);
}

TEST_F(PersonsTest, TheSaveSectionIsOneVersionNumber) {
    plat::BinaryWriter w;
    g_Persons.Serialize(w);
    // The whole section is one 32-bit little-endian version number, 1.
    EXPECT_EQ(w.Buffer(), (std::vector<uint8_t>{1, 0, 0, 0}));
    const std::vector<uint8_t> other{7, 0, 0, 0}; // any value is read and ignored
    plat::BinaryReader r(other);
    // Reading consumes exactly the four version bytes, whatever value they hold.
    g_Persons.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    const std::vector<uint8_t> shortSection{1, 0};
    plat::BinaryReader bad(shortSection);
    // Two bytes are too short for the version, so the reader throws plat::ReadError.
    EXPECT_THROW(g_Persons.Serialize(bad), plat::ReadError);
}

TEST_F(PersonsTest, TheSaveGameWritesAndReadsTheManagersSectionThroughItsRegistration) {
    // Init registers the manager's save section under kSaveSectionPersonManager, replacing the
    // placeholder.
    g_Persons.Init();
    ISaveSection* section = GetSaveSection(kSaveSectionPersonManager);
    ASSERT_NE(section, nullptr);
    plat::BinaryWriter w;
    section->Write(w);
    EXPECT_EQ(w.Buffer(), (std::vector<uint8_t>{1, 0, 0, 0}));

    // A failed load leaves the queued call; a finished one starts without it.
    g_Persons.PersonRunScript(10, L"A");
    plat::BinaryReader r(w.Buffer());
    section->Read(r, kSaveFileVersion);
    EXPECT_TRUE(r.AtEnd());
    section->Discard();
    EXPECT_EQ(g_Persons.queuedPersonId, 10);
    plat::BinaryReader again(w.Buffer());
    section->Read(again, kSaveFileVersion);
    // The clearing shows only once Commit follows the read.
    section->Commit();
    EXPECT_EQ(g_Persons.queuedPersonId, -1);
    EXPECT_EQ(g_Persons.queuedFunction, L"");

    const std::vector<uint8_t> truncated{1};
    plat::BinaryReader bad(truncated);
    // A one-byte section throws during Read, before Commit or Discard is reached.
    EXPECT_THROW(section->Read(bad, kSaveFileVersion), plat::ReadError);

    // Shutdown takes the registration back out.
    g_Persons.Shutdown();
    EXPECT_NE(GetSaveSection(kSaveSectionPersonManager), section); // the placeholder is back
}

} // namespace

namespace {

// The person manager's start-up gives the rules their level-up effect: it plays where the person stands.
TEST_F(PersonsTest, ALevelUpStartsItsEffectAtThePerson) {
    // The table is global. It is copied here and restored at the end, so later tests see the
    // original values.
    const auto table = g_ExperienceTable;
    for (size_t l = 0; l < g_ExperienceTable.size(); ++l)
        g_ExperienceTable[l] = static_cast<int32_t>(100 * l);
    // Init installs the g_pfnStartPersonEffect hook that the level-up calls.
    g_Persons.Init();
    g_EffectInstances.Clear();
    CPerson* hero = g_Party.front();
    hero->SetPosition(3.0f, 0.0f, 4.0f);
    hero->stats.experience = 99;
    hero->pendingExperience = 1;
    // A single tick moves the one pending point into experience, which makes 100 and one level-up.
    hero->TickPendingExperience();
    EXPECT_EQ(hero->levelUps, 1);
    ASSERT_EQ(g_EffectInstances.Count(), 1);
    // One effect with template 31 is started. The translation row of its matrix holds the hero's x
    // of 3 and z of 4.
    EXPECT_EQ(g_EffectInstances.At(0).templateId, 31);
    EXPECT_FLOAT_EQ(g_EffectInstances.MatrixAt(0).m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(g_EffectInstances.MatrixAt(0).m[3][2], 4.0f);
    g_Persons.Shutdown();
    // Shutdown removes the hook again.
    EXPECT_EQ(g_pfnStartPersonEffect, nullptr);
    g_EffectInstances.Clear();
    g_ExperienceTable = table;
}

} // namespace
