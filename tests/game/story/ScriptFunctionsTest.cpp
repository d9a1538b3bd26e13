// The script functions: the registered names, the header scripts compile against and the table they
// come from agree with the game's list of 164 functions; every function ends its call cleanly; the
// header file is read once and kept.
#include "game/story/ScriptFunctions.h"
#include "game/core/GameState.h"

#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/core/BattleStatus.h"
#include "game/core/CentreMessageState.h"
#include "game/core/Globals.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"
#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The game's script functions in registration order: name, parameter types (i, f, s; "-" none) and
// result ("-" none).
const char* const kMasterList[] = {
    "WriteToHtml s -",
    "CreateGameTree sfffffff i",
    "CreateGamePerson iifffs i",
    "CreateSphereTrigger - -",
    "EnterScene s -",
    "PersonWaitForDialogEnd i -",
    "SetEndBattleDialog sii -",
    "ShowLocationByName si -",
    "ShowLocationByID ii -",
    "EnableFightOnPath ssi -",
    "DebugString s -",
    "DebugInt i -",
    "EnterGlobalMap - -",
    "EnterLocation s -",
    "TravelToLocation s -",
    "CanEnterOnlyThisLocation ssi -",
    "CantEnterThisLocation ssi -",
    "ChangeLocation ss -",
    "HeroToTrigger i -",
    "HeroToPos ff -",
    "HeroPause - -",
    "HeroUnpause - -",
    "HeroRotateToPerson i -",
    "HeroTakePerson i -",
    "HeroLeavePerson i -",
    "PersonCopyWaypoints ii -",
    "PersonToTrigger ii -",
    "PersonEnableTrigger ii -",
    "PersonToPos iff -",
    "PersonToInitPos i -",
    "PersonToWP ii -",
    "PersonGoto ifff -",
    "PersonGotoTrigger ii -",
    "PersonRunto ifff -",
    "PersonRuntoTrigger ii -",
    "PersonGotoPerson iif -",
    "PersonRuntoPerson iif -",
    "PersonGoWayPoints iiii -",
    "IsNight - i",
    "IsDay - i",
    "GetLivePersonsCount i i",
    "PersonRemoveAfterGoto i -",
    "PersonClearRemoveAfterGoto i -",
    "PersonSetMoveTimeOut if -",
    "PersonFollow iif -",
    "PersonFollowRun iif -",
    "PersonRotatetoPerson ii -",
    "PersonRotateto iff -",
    "PersonRotatetoTrigger ii -",
    "PersonSetAnim ii -",
    "PersonSetAnimFrame iii -",
    "PersonSetTriggerRadius if -",
    "PersonSetTriggerFunc is -",
    "PersonSetDialog is -",
    "PersonKill i -",
    "CameraToTrigger ii -",
    "CameraToPerson ii -",
    "CameraSetAfterScript s -",
    "PersonStop i -",
    "PersonResumeWP i -",
    "PersonPause i -",
    "PersonUnpause i -",
    "PersonRunScript is -",
    "PersonWait ii -",
    "PersonWaitForEnemy ii -",
    "PersonRemove i -",
    "PersonEquipPerson iii -",
    "PersonAddGold ii -",
    "PersonGetGold i i",
    "PersonSetGold ii i",
    "PersonSetHITS ii -",
    "PersonGetHITS i i",
    "PersonSetAL ii -",
    "PersonGetAL i i",
    "PersonSetFL ii -",
    "PersonGetFL i i",
    "PersonSetMJ ii -",
    "PersonGetMJ i i",
    "PersonIsDead i i",
    "GetHeroIdByIndex i i",
    "DialogFillCompanyAsChoices - -",
    "PersonGetLevel i i",
    "PersonGetExperience i i",
    "PersonGetMana i i",
    "PersonGetHealth i i",
    "PersonGetStamina i i",
    "GetPCID - i",
    "GetPersonByName s i",
    "GetPersonsDistance ii i",
    "PersonStorePos i -",
    "PersonGotoStoredPos i -",
    "PersonRuntoStoredPos i -",
    "PersonPlacetoStoredPos i -",
    "ShowCredits - -",
    "MoveRareItemsToRidado - -",
    "PersonGetItemQuantity ii i",
    "PersonEquipPerson2 iiii -",
    "ShowHint s -",
    "RohozkaToTrigger ii -",
    "RohozkaToPerson ii -",
    "RunScriptAfterTime is -",
    "RunScriptInHour is -",
    "RunScript s -",
    "EndScript - -",
    "ClearAttacksCount - -",
    "GetAttacksCount - i",
    "QuestInProgress i -",
    "QuestFinished i -",
    "IsQuestInProgress i i",
    "IsQuestFinished i i",
    "AddJournal ss -",
    "PersonCopyWayPointsFromSpline is -",
    "PersonEnableFight ii -",
    "PersonSetProvision if -",
    "TradeBuy ii -",
    "TradeSell ii -",
    "Trade ii -",
    "TradeAsync iii -",
    "IsFemale i i",
    "SetFemaleVoices - -",
    "RunFadeToBlack - -",
    "SetBillboardText sf -",
    "YouRunAway - i",
    "YouLoose - i",
    "RunBattle i -",
    "RunAttackOnce iiiii -",
    "RunBattleWithNoEscape i -",
    "RunBattleWithRunawayOnly i -",
    "RunBattleSwords - -",
    "RespawnAfterBattle i -",
    "DontExitAtDead i -",
    "GetHour - i",
    "CanRunBattle i i",
    "GetRandomInt ii i",
    "GetRandomFloat ff f",
    "KillAllInGroup i i",
    "TriggerEnable i -",
    "TriggerDisable i -",
    "TriggerSetInteger ii i",
    "TriggerGetInteger i i",
    "TriggerGetIDByName s i",
    "TriggerPlaceHero i -",
    "TriggerActivateOnEnter ii -",
    "SetFlagInteger ssi -",
    "SetFlagFloat ssf -",
    "SetFlagString sss -",
    "SetFlagTime ss -",
    "GetFlagInteger ss i",
    "GetFlagFloat ss f",
    "GetFlagString ss s",
    "GetFlagTime ss i",
    "GetCurrentTime - i",
    "DoDialog iis -",
    "DoDialogAsync iisi -",
    "DialogStart - -",
    "DialogEnd - -",
    "DialogClear - -",
    "DialogText is -",
    "DialogChoice iis -",
    "DialogTextI iis -",
    "DialogChoiceI iiis -",
    "DialogWaitForChoice - -",
    "DialogWaitForKey - -",
    "DialogGetChoice - i",
};

// One parsed row of the master list: types holds the parameter letters, empty for a function
// without parameters, so its length is the parameter count; result is the one letter of the result
// field, '-' for none.
struct Expected {
    std::string name, types;
    char result;
};

// Splits each row at its blanks into name, types and result; the "-" of a function without
// parameters becomes an empty types string.
std::vector<Expected> MasterList() {
    std::vector<Expected> out;
    for (const char* row : kMasterList) {
        std::istringstream in(row);
        Expected e;
        std::string result;
        in >> e.name >> e.types >> result;
        if (e.types == "-") e.types.clear();
        // Only the first character is kept, since every result field in the list is one letter.
        e.result = result[0];
        out.push_back(e);
    }
    return out;
}

// The type letters of a table row's parameters: "i person, f x" gives "if".
std::string TypesOf(const char* params) {
    std::string types;
    bool atStart = true;
    // Takes the first non-blank character at the start and after each comma: for "i person, f x"
    // it collects 'i' at the start and 'f' after the comma, and an empty string gives no letters.
    for (const char* c = params; *c; ++c) {
        if (*c == ',')
            atStart = true;
        else if (*c != ' ' && atStart) {
            types += *c;
            atStart = false;
        }
    }
    return types;
}

// Upper-cases ASCII letters only and leaves other bytes as they are, enough for the names in the
// list, which the machine holds upper-cased.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Each test gets a script machine holding only the game's functions and an empty flag table; the
// teardown shuts the machine down and clears the flags again.
class ScriptFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        g_Html.enabled = false;
        // The machine is shut down first, so registration starts from an empty machine, and a
        // failed registration stops the test in its set-up.
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        g_GlobalFlags.Clear();
    }
    void TearDown() override {
        g_ScriptVM.Shutdown();
        g_GlobalFlags.Clear();
        g_Html = CHtml();
        worldtest::ResetGameState(); // a scene entry a script asked for
    }
    // Compiles header + body as the game does and loads it.
    int32_t Load(const std::wstring& body) {
        const int32_t t =
            g_ScriptVM.CompileStringAndLoad(plat::AnsiToWide(BuildScriptImportsHeader()) + body, 16, 4096);
        // A negative thread number means compiling or loading failed; the machine's status text is
        // then printed with the failure.
        EXPECT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
        return t;
    }
};

TEST_F(ScriptFunctions, RegistryTableAndHeaderAgreeWithTheMasterList) {
    const std::vector<Expected> master = MasterList();
    // The list must hold exactly kScriptFunctionCount rows, which also keeps the indexing of the
    // table below in range.
    ASSERT_EQ(master.size(), size_t(kScriptFunctionCount));

    // The table the game registers from.
    const auto& table = ScriptFunctionTable();
    // Row i of the table must match row i of the list in name, parameter letters and result
    // letter, so the order is checked as well as the contents.
    for (size_t i = 0; i < master.size(); ++i) {
        const std::string types = TypesOf(table[i].params);
        EXPECT_EQ(table[i].name, master[i].name) << i;
        EXPECT_EQ(types, master[i].types) << master[i].name;
        EXPECT_EQ(table[i].result, master[i].result) << master[i].name;
    }

    // What the machine holds after start-up's registration: every name once, in order, for every
    // thread, each with a handler of its own (PersonGetHealth and PersonGetStamina are two functions).
    const std::vector<SHostApiEntry>& entries = g_ScriptVM.Vm().HostEntries();
    // Counts only active entries; inactive ones are skipped and take no row of the list.
    size_t active = 0;
    // Collects the callbacks: a set as large as the list proves that no two functions share a
    // handler.
    std::set<ScriptHostCallback> handlers;
    for (const SHostApiEntry& e : entries) {
        if (!e.active) continue;
        // Stops before the list is indexed past its end when the machine holds more active entries
        // than the list.
        ASSERT_LT(active, master.size());
        // The machine stores names upper-cased, so the list's name is compared after Upper.
        EXPECT_EQ(e.name, Upper(master[active].name));
        EXPECT_EQ(e.thread, -1) << e.name;
        EXPECT_NE(e.callback, nullptr) << e.name;
        handlers.insert(e.callback);
        ++active;
    }
    EXPECT_EQ(active, master.size());
    EXPECT_EQ(handlers.size(), master.size());

    // "AI_Imports.h": one declaration a line with the parameter count of the list.
    const std::string header = BuildScriptImportsHeader();
    ASSERT_FALSE(header.empty());
    // The header is prepended to each script with nothing between, so without a final line break
    // its last declaration would run into the script's first line.
    EXPECT_EQ(header.back(), '\n'); // it is glued to the script without a separator
    std::istringstream in(header);
    std::string line;
    size_t row = 0;
    while (std::getline(in, line)) {
        // Only lines that begin with "host " are declarations; rfind with position 0 tests for
        // that prefix alone.
        if (line.rfind("host ", 0) != 0) continue;
        ASSERT_LT(row, master.size());
        const size_t open = line.find('('), close = line.find(')');
        ASSERT_NE(open, std::string::npos) << line;
        ASSERT_NE(close, std::string::npos) << line;
        // The name is the text between the five characters of "host " and the opening parenthesis.
        EXPECT_EQ(line.substr(5, open - 5), master[row].name);
        const std::string params = line.substr(open + 1, close - open - 1);
        // Counts the parameters as commas plus one, or zero for empty parentheses: "(g, n)" gives
        // 2 and "()" gives 0.
        const size_t count = params.empty() ? 0 : size_t(std::count(params.begin(), params.end(), ',')) + 1;
        EXPECT_EQ(count, master[row].types.size()) << line;
        ++row;
    }
    // Every function of the list is declared, and none beyond it, in the same order.
    EXPECT_EQ(row, master.size());
}

// The absent values scripts test for, as the person and dialog functions give them.
TEST_F(ScriptFunctions, FunctionsAnswerWithTheAbsentValuesScriptsExpect) {
    // Each result goes to a variable first: a host call counts every value above the call frame as its
    // argument, so it must not follow pending values in an expression.
    const int32_t t = Load(L"func F() { var a, b, c, d, e; a = GetPCID(); b = GetPersonsDistance(1, 2); "
                           L"c = DialogGetChoice(); d = PersonGetGold(0); e = personGETstamina(3); "
                           L"return a * 10000000 + b + c + d + e; }");
    // Compiling at all shows that personGETstamina is found although its case differs from the
    // declared name.
    ASSERT_GE(t, 0);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    // GetPCID gives -1, GetPersonsDistance 1000000, DialogGetChoice -1, PersonGetGold 0 and
    // PersonGetStamina -1; the multiplier keeps the first value apart, so the sum is -10000000 +
    // 1000000 - 1 + 0 - 1 = -9000002.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), -10000000 + 1000000 - 1 + 0 - 1);
}

TEST_F(ScriptFunctions, FlagFunctionsThroughAScript) {
    const int32_t t =
        Load(L"func F() { SetFlagInteger(\"Quest\", \"door\", 1); return GetFlagInteger(\"QUEST\", "
             L"\"Door\"); }\r\n"
             L"func G() { SetFlagString(\"demo\", \"who\", \"elder\\nsmith\"); return "
             L"GetFlagString(\"DEMO\", \"WHO\"); }\r\n"
             L"func H() { SetFlagFloat(\"demo\", \"f\", 2.5); return GetFlagFloat(\"demo\", \"f\"); }\r\n"
             L"func T() { var a, b; SetFlagTime(\"demo\", \"t\"); a = GetFlagTime(\"demo\", \"t\"); b = "
             L"GetFlagInteger(\"demo\", \"t\"); return a - b; }\r\n");
    ASSERT_GE(t, 0);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    // The flag set as ("Quest", "door") is read back as ("QUEST", "Door"), so the lookup ignores
    // case in both parts of the key.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 1);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"G"), 1);
    // The \n escape in the script's string arrives as a real line break, both in the stored flag
    // and in the string the script returns.
    EXPECT_EQ(g_GlobalFlags.GetString(L"demo", L"who"), L"elder\nsmith");
    EXPECT_EQ(g_ScriptVM.GetReturnString(t), L"elder\nsmith");
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"H"), 1);
    EXPECT_EQ(g_ScriptVM.GetReturnFloat(t), 2.5f);

    const auto clock = g_pfnGameHourStamp;
    g_pfnGameHourStamp = [] { return int32_t(4321); };
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"T"), 1);
    g_pfnGameHourStamp = clock;
    // T returns GetFlagTime minus GetFlagInteger of the same flag; 0 shows that a time flag is
    // stored as its integer value.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 0);
    // Read back as ("DEMO", "T") although set as ("demo", "t").
    EXPECT_EQ(g_GlobalFlags.GetTime(L"DEMO", L"T"), 4321);
}

TEST_F(ScriptFunctions, ClockFunctionsThroughAScript) {
    // A new game's clock with the hour set to 20, so the answers below rest on a known hour.
    g_GameTime.NewGame();
    g_GameTime.hour = 20;
    const int32_t t =
        Load(L"func S() { return GetCurrentTime(); }\r\n"
             L"func F() { var h, n, d; h = GetHour(); n = IsNight(); d = IsDay(); "
             L"return h * 1000 + n * 100 + d * 10; }\r\n"
             L"func E() { RunScriptAfterTime(3, \"later\"); RunScriptInHour(7, \"seven\"); }\r\n");
    ASSERT_GE(t, 0);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    // 20100 is hour 20 times 1000, plus IsNight 1 times 100, plus IsDay 0 times 10: at hour 20 it
    // is night and not day.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 20100);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"S"), 1);
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), g_GameTime.GetHourStamp());
    // Cleared, so only the two events the script adds are counted.
    g_GameTime.events.clear();
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"E"), 1);
    ASSERT_EQ(g_GameTime.events.size(), 2u);
    // RunScriptAfterTime(3, "later") records the current hour stamp and the delay 3, with -1 in
    // the field where an hour would go.
    EXPECT_EQ(g_GameTime.events[0], (STimedEvent{g_GameTime.GetHourStamp(), 3, L"later", -1, 0}));
    // RunScriptInHour(7, "seven") records -1 for both the stamp and the delay, and keeps the hour
    // 7.
    EXPECT_EQ(g_GameTime.events[1], (STimedEvent{-1, -1, L"seven", 7, 0}));
    // Puts the clock back to a new game's time for the tests that follow.
    g_GameTime.NewGame();
}

TEST_F(ScriptFunctions, TooFewArgumentsReadTheLastOneAndTheCallStillReturns) {
    // A script with its own, shorter declaration: the missing value is read from the last argument.
    const int32_t t = g_ScriptVM.CompileStringAndLoad(
        L"host SetFlagInteger(g, n); host GetFlagInteger(g, n);\r\n"
        L"func F() { var before, x; before = 5; SetFlagInteger(\"G\", \"7\"); x = GetFlagInteger(\"g\", "
        L"\"7\"); return before * 100 + x; }",
        16, 4096);
    ASSERT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    // 507 is before, still 5, times 100 plus 7: the two-argument SetFlagInteger stored 7 for ("G",
    // "7"), read back as ("g", "7"), and the call left the caller's variables intact.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 507);
}

TEST_F(ScriptFunctions, ShellAndLogFunctions) {
    // Cleared first, so the check below sees only what this script writes.
    g_ScriptDebugText.clear();
    const int32_t t =
        Load(L"func F() { var r, f; DebugString(\"a\"); DebugInt(-12); EnterScene(\"ludia07 garbiar\"); "
             L"CreateSphereTrigger(); r = GetRandomInt(5, 5); f = GetRandomFloat(2.0, 2.0); return r * 10 + "
             L"(f == 2.0); }");
    ASSERT_GE(t, 0);
    const int previous = GetGameState();
    // EnterScene only accepts a name held by a scene slot, as the test of refused names shows, so
    // slot 0 is given this one.
    g_SceneSlots[0].name = L"ludia07 garbiar";
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    // 51 is GetRandomInt(5, 5), that is 5, times 10, plus 1 because GetRandomFloat(2.0, 2.0) gave
    // exactly 2.0.
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 51);
    // DebugString appends its text and a CRLF; DebugInt appends "Debug integer : " before the
    // number, then a CRLF.
    EXPECT_EQ(g_ScriptDebugText, L"a\r\nDebug integer : -12\r\n");
    // EnterScene switches the game to the scene-entry state and records the name to load.
    EXPECT_EQ(GetGameState(), GS_ENTER_SCENE);
    EXPECT_EQ(g_strSceneToLoad, L"ludia07 garbiar");
    // Slot, state and log text are restored so the scene entry does not reach the next test.
    g_SceneSlots[0].name.clear();
    SetGameState(previous);
    g_ScriptDebugText.clear();
}

// The log page, the credits and the journal: each reached from a script.
TEST_F(ScriptFunctions, LogCreditsAndJournalFunctionsThroughAScript) {
    const int previousState = GetGameState();
    const int32_t t = Load(L"func Log(s) { WriteToHtml(s); return 1; }\r\n"
                           L"func Credits() { ShowCredits(); return 1; }\r\n"
                           L"func Note(a, b) { AddJournal(a, b); return 1; }\r\n");
    ASSERT_GE(t, 0);

    // Emptied first, so the check below can only see an entry from this call.
    g_Html.recentErrors.clear();
    // The parameter is pushed before the call and becomes the function's s.
    g_ScriptVM.PushStringParam(t, L"<b>door & key</b>");
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"Log"), 1);
    ASSERT_FALSE(g_Html.recentErrors.empty());
    // Only the word is checked, not the exact form the markup takes in the entry; the entry
    // arrives although g_Html is disabled.
    EXPECT_NE(g_Html.recentErrors.back().find(L"door"), std::wstring::npos);

    // ShowCredits is called from the world state and must switch the game to the credits state.
    SetGameState(GS_WORLD);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"Credits"), 1);
    EXPECT_EQ(GetGameState(), GS_CREDITS);
    SetGameState(previousState);

    g_JournalMenu.Clear();
    // The current last page is noted, so the check below is relative to it rather than to a fixed
    // page number.
    const int32_t page = g_JournalMenu.lastPage;
    // Pushed in order: the first string becomes a and the second b, the title and the text of the
    // note.
    g_ScriptVM.PushStringParam(t, L"The well");
    g_ScriptVM.PushStringParam(t, L"The water is back.");
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"Note"), 1);
    ASSERT_EQ(g_JournalMenu.lastPage, page + 1) << "a note from a script opens a new page";
    // The note is the only line on the new page, with its title and text as the script passed
    // them.
    const std::vector<SJournalLine>& lines = g_JournalMenu.pages[size_t(page + 1)].lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].title, L"The well");
    EXPECT_EQ(lines[0].text, L"The water is back.");
    g_JournalMenu.Clear();
}

// Each case is drawn 40 times; this only samples the range, so a wrong bound may slip through a
// single run.
TEST_F(ScriptFunctions, RandomIntegersKeepTheSignedRangeTheScriptAsked) {
    const int32_t t = Load(L"func F(a, b) { return GetRandomInt(a, b); }");
    ASSERT_GE(t, 0);
    struct Case {
        int32_t low, high, min, max;
    };
    // The upper bound of a wider range is not drawn; equal bounds give that bound.
    for (const Case& c : {Case{5, 5, 5, 5}, Case{-3, -1, -3, -2}, Case{-1, -3, -3, -2}, Case{-7, -7, -7, -7},
                          Case{-2, 2, -2, 1}, Case{70000, 70002, 70000, 70001}}) {
        for (int i = 0; i < 40; ++i) {
            // low is pushed first and becomes a, high second and becomes b.
            g_ScriptVM.PushIntParam(t, c.low);
            g_ScriptVM.PushIntParam(t, c.high);
            ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
            const int32_t r = g_ScriptVM.GetReturnInt(t);
            EXPECT_GE(r, c.min) << c.low << ".." << c.high;
            EXPECT_LE(r, c.max) << c.low << ".." << c.high;
        }
    }
}

// The banner, the journal's voice switch, the way onto the world map and the battle's counter and result.
TEST_F(ScriptFunctions, ShellJournalMapAndBattleFunctions) {
    // Game text 592 is replaced for the test and restored after the banner cases.
    const std::wstring savedText = g_GameTexts[0][592];
    g_GameTexts[0][592] = L"The story goes on.";
    const int previousState = GetGameState();
    const int previousReturn = GetReturnState();
    // The battle counter and result are shared with the rest of the game, so they are saved here
    // and restored at the end.
    const int32_t savedCounter = g_pBattleStatus->battleCounter, savedResult = g_pBattleStatus->result;
    const int32_t t =
        Load(L"func Banner(s, f) { SetBillboardText(s, f); return 1; }\r\n"
             L"func Voices() { SetFemaleVoices(); return 1; }\r\n"
             L"func Map() { EnterGlobalMap(); return 1; }\r\n"
             L"func Clear() { ClearAttacksCount(); return 1; }\r\n"
             L"func Count() { return GetAttacksCount(); }\r\n"
             L"func Result() { var l, r; l = YouLoose(); r = YouRunAway(); return l * 10 + r; }\r\n");
    ASSERT_GE(t, 0);
    // Each call must return 1 and must leave the thread unfaulted.
    auto call = [&](const wchar_t* name) {
        ASSERT_EQ(g_ScriptVM.CallFunction(t, name), 1) << plat::WideToUtf8(name);
        EXPECT_FALSE(g_ScriptVM.Vm().Thread(t).faulted) << plat::WideToUtf8(name);
    };

    struct BannerCase {
        const wchar_t* text;
        const wchar_t* shown;
        float hold;
        uint8_t large;
    };
    // Only "TO BE CONTINUED." is replaced by game text 592, held for 5000 and shown large; the
    // lower-case form without the full stop is shown as given, held for 1000.
    for (const BannerCase& c : {BannerCase{L"The bridge is down", L"The bridge is down", 1000.0f, 0},
                                BannerCase{L"TO BE CONTINUED.", L"The story goes on.", 5000.0f, 1},
                                BannerCase{L"to be continued", L"to be continued", 1000.0f, 0}}) {
        // Reset before each case, so no field is left over from the previous banner.
        g_CentreMessage = SCentreMessage();
        g_ScriptVM.PushStringParam(t, c.text);
        // The 300 passed as the second argument arrives unchanged as the fade time.
        g_ScriptVM.PushFloatParam(t, 300.0f);
        call(L"Banner");
        EXPECT_EQ(g_CentreMessage.pendingText, c.shown);
        EXPECT_EQ(g_CentreMessage.fadeTime, 300.0f);
        EXPECT_EQ(g_CentreMessage.holdTime, c.hold) << plat::WideToUtf8(c.text);
        EXPECT_EQ(g_CentreMessage.largeStyle, c.large) << plat::WideToUtf8(c.text);
    }
    g_CentreMessage = SCentreMessage();
    g_GameTexts[0][592] = savedText;

    g_JournalMenu.muteSpeech = false;
    call(L"Voices");
    // SetFemaleVoices works by setting the journal menu's speech mute.
    EXPECT_TRUE(g_JournalMenu.muteSpeech);
    g_JournalMenu.muteSpeech = false;

    SetGameState(GS_WORLD);
    call(L"Map");
    EXPECT_EQ(GetGameState(), GS_WORLD_MAP);
    // EnterGlobalMap switches to the world map and keeps the world as the state to return to.
    EXPECT_EQ(GetReturnState(), GS_WORLD);

    g_pBattleStatus->battleCounter = 4;
    call(L"Count");
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 4);
    call(L"Clear");
    EXPECT_EQ(g_pBattleStatus->battleCounter, 0);
    // Result 0 makes YouLoose 1, giving 10; result 1 makes YouRunAway 1, giving 1; -1 and 2 make
    // neither true.
    for (const auto& [result, expected] :
         {std::pair{-1, 0}, std::pair{0, 10}, std::pair{1, 1}, std::pair{2, 0}}) {
        g_pBattleStatus->result = result;
        call(L"Result");
        EXPECT_EQ(g_ScriptVM.GetReturnInt(t), expected) << result;
    }

    // Battle status and both game states are put back as they were before the test.
    g_pBattleStatus->battleCounter = savedCounter;
    g_pBattleStatus->result = savedResult;
    SetGameState(previousState);
    SetReturnState(previousReturn);
}

TEST_F(ScriptFunctions, EnterSceneRefusesNamesThatAreNoSceneOfTheGame) {
    // Only this name is a scene of the game for the test.
    g_SceneSlots[0].name = L"ludia05 town";
    const int32_t t = Load(L"func F(s) { EnterScene(s); return 1; }");
    ASSERT_GE(t, 0);
    SetGameState(GS_WORLD);
    // Cleared, so any recorded name after a call would have come from that call.
    SetSceneToLoad(L"");
    // An unknown name, a known name with ".." before or after it, and an empty name are all
    // refused: the state stays in the world and no scene name is recorded.
    for (const wchar_t* name : {L"nowhere", L"..\\ludia05 town", L"ludia05 town\\..", L""}) {
        g_ScriptVM.PushStringParam(t, name);
        ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
        EXPECT_EQ(GetGameState(), GS_WORLD) << plat::WideToUtf8(name);
        EXPECT_EQ(g_strSceneToLoad, L"");
    }
    g_SceneSlots[0].name.clear();
}

TEST_F(ScriptFunctions, StartUpFailsWhenTheMachineHasNoRoomForTheFunctions) {
    g_ScriptVM.Shutdown();
    // Init starts the machine without the game's functions, so the fillers below take all but 100
    // entries.
    g_ScriptVM.Init();
    for (int i = 0; i < script::kHostEntryCount - 100; ++i)
        ASSERT_EQ(g_ScriptVM.RegisterHostFunction(L"Filler" + std::to_wstring(i), [](int32_t) {}), 1);
    // The 100 free entries are fewer than the list's functions, so registration must report
    // failure.
    EXPECT_FALSE(RegisterScriptHostFunctions());
}

class ImportsHeader : public testsupport::GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // The cached header is cleared on both ends, so each test reads the file afresh and leaves
        // no cached header behind.
        ClearScriptImportsHeaderCache();
    }
    void TearDown() override {
        ClearScriptImportsHeaderCache();
        GameFolderTest::TearDown();
    }
};

TEST_F(ImportsHeader, IsReadOnceTabsBecomeBlanksAndAMissingFileIsTriedAgain) {
    // No file in the game folder yet: the header is empty, and no empty result is kept.
    EXPECT_EQ(GetScriptImportsHeader(), L"");
    dir.Write("data/AI/AI_Imports.h", "host\tA(x);\r\n");
    // The tab becomes a blank, while the line's CRLF is kept as it is.
    EXPECT_EQ(GetScriptImportsHeader(), L"host A(x);\r\n");
    // Kept for the rest of the run: a changed file is not read again.
    dir.Write("data/AI/AI_Imports.h", "host B();\r\n");
    EXPECT_EQ(GetScriptImportsHeader(), L"host A(x);\r\n");
}

} // namespace
