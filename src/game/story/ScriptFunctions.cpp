/*
 * Keeps the single table that binds each script function name to its parameter list, result type,
 * handler and absent value, and defines the general handlers that live here. At start-up
 * RegisterScriptHostFunctions walks that table in order and hands each name and handler to
 * g_ScriptVM. BuildScriptImportsHeader walks the same table to write the declarations scripts
 * compile against, so the two cannot differ. GetScriptImportsHeader serves the story folder's
 * header text from a cache that ClearScriptImportsHeaderCache empties. Script debug output
 * collects in a global string that only grows.
 */
#include "game/story/ScriptFunctions.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Utils.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/BattleScriptFunctions.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/story/DialogScriptFunctions.h"
#include "game/story/EffectScriptFunctions.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/story/WorldScriptFunctions.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "platform/Random.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

std::wstring g_ScriptDebugText;
int32_t g_LastCreatedPerson = 0;

// Appends the text as given, with no separator; the debug handlers add their own CRLF so that each
// call becomes one line.
void AppendScriptDebugText(const std::wstring& text) {
    g_ScriptDebugText += text;
}

namespace {

// ---------------------------------------------------------------------------------------------------
// Handlers of the general functions; the person, dialog, world, battle, effect and flag functions have
// theirs beside their modules.

void ScriptWriteToHtml(int32_t thread) {
    // Sends the script's text to the HTML log as an error entry with the E_FAIL code and the
    // module name ScriptEngine; the script gets nothing back.
    g_Html.Error(g_ScriptVM.GetParamString(thread, 0), E_FAIL, "ScriptEngine", __LINE__);
    g_ScriptVM.ReturnVoid(thread);
}

// Trigger areas are made by the trigger list, never by scripts: the function reads and does nothing.
void ScriptCreateSphereTrigger(int32_t thread) {
    // No parameter is read, so any arguments a script passes are ignored; the void return still
    // closes the call.
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptEnterScene(int32_t thread) {
    // The name is copied out once because it is both checked and then stored for the scene load.
    const std::wstring scene = g_ScriptVM.GetParamString(thread, 0);
    // A script names only scenes of the game; anything else would build paths outside the scene folders.
    if (IsValidSceneName(scene)) {
        // Switches the game into its enter-scene state and records which scene to load; this
        // handler loads nothing itself.
        SetGameState(GS_ENTER_SCENE);
        SetSceneToLoad(scene);
    } else {
        // A rejected name is only logged: the game state stays as it was and the script carries on
        // after the call.
        LOG_ERROR(L"EnterScene: '" + scene + L"' is not a scene of the game", E_FAIL);
    }
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDebugString(int32_t thread) {
    // For example, DebugString("ready") adds "ready" followed by CRLF to g_ScriptDebugText.
    AppendScriptDebugText(g_ScriptVM.GetParamString(thread, 0) + L"\r\n");
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDebugInt(int32_t thread) {
    // For example, DebugInt(42) appends "Debug integer : 42" followed by CRLF.
    AppendScriptDebugText(L"Debug integer : " + std::to_wstring(g_ScriptVM.GetParamInt(thread, 0)) + L"\r\n");
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptShowCredits(int32_t thread) {
    // Hands control to the game shell's credits; the script thread is still answered with a void
    // return right after.
    g_pGameShell->EnterCredits();
    g_ScriptVM.ReturnVoid(thread);
}

// A whole number in the script's own range, negative bounds included, by the generator's usual rule:
// bounds ordered, equal bounds give that bound, otherwise low + rand() % (high - low), so the upper
// bound itself is not drawn.
void ScriptGetRandomInt(int32_t thread) {
    // The bounds are read into 64-bit values so that high - low cannot overflow: for low =
    // -2147483648 and high = 2147483647 the span is 4294967295, which does not fit in 32 bits.
    int64_t low = g_ScriptVM.GetParamInt(thread, 0);
    int64_t high = g_ScriptVM.GetParamInt(thread, 1);
    // Reversed bounds are swapped, so GetRandomInt(10, 3) draws the same way as GetRandomInt(3,
    // 10).
    if (low > high) std::swap(low, high);
    // Worked case: low = -3 and high = 2 give a span of 5, so for a non-negative draw the result
    // is -3 plus 0..4, that is -3..1. Equal bounds skip the modulo, which would otherwise divide
    // by zero.
    const int64_t value = low == high ? low : low + int64_t(plat::Rand()) % (high - low);
    // The result lies between the two 32-bit bounds, so narrowing it back to int32_t keeps its
    // value.
    g_ScriptVM.ReturnInt(thread, int32_t(value));
}

void ScriptGetRandomFloat(int32_t thread) {
    const float low = g_ScriptVM.GetParamFloat(thread, 0);
    const float high = g_ScriptVM.GetParamFloat(thread, 1);
    // Unlike the integer version, the bounds go to RandomFloat exactly as the script passed them,
    // with no swap and no equal-bounds case here.
    g_ScriptVM.ReturnFloat(thread, RandomFloat(low, high));
}

// ---------------------------------------------------------------------------------------------------
// The table, in registration order.

constexpr std::array<SScriptFunctionDef, kScriptFunctionCount> kScriptFunctions = {{
    {"WriteToHtml", "s text", '-', ScriptWriteToHtml, 0},
    {"CreateGameTree", "s model, f x, f y, f z, f rotationX, f rotationY, f rotationZ, f value", 'i',
     ScriptCreateGameTree, 0},
    {"CreateGamePerson", "i template, i objectId, f x, f z, f angleInDegrees, s scene", 'i',
     ScriptCreateGamePerson, 0},
    {"CreateSphereTrigger", "", '-', ScriptCreateSphereTrigger, 0},
    {"EnterScene", "s scene", '-', ScriptEnterScene, 0},
    {"PersonWaitForDialogEnd", "i person", '-', ScriptPersonWaitForDialogEnd, 0},
    {"SetEndBattleDialog", "s dialog, i person1, i person2", '-', ScriptSetEndBattleDialog, 0},
    {"ShowLocationByName", "s location, i shown", '-', ScriptShowLocationByName, 0},
    {"ShowLocationByID", "i locationId, i shown", '-', ScriptShowLocationByID, 0},
    {"EnableFightOnPath", "s location1, s location2, i enabled", '-', ScriptEnableFightOnPath, 0},
    {"DebugString", "s text", '-', ScriptDebugString, 0},
    {"DebugInt", "i value", '-', ScriptDebugInt, 0},
    {"EnterGlobalMap", "", '-', ScriptEnterGlobalMap, 0},
    {"EnterLocation", "s scene", '-', ScriptEnterLocation, 0},
    {"TravelToLocation", "s location", '-', ScriptTravelToLocation, 0},
    {"CanEnterOnlyThisLocation", "s location, s refusalDialog, i set", '-', ScriptCanEnterOnlyThisLocation,
     0},
    {"CantEnterThisLocation", "s location, s refusalDialog, i set", '-', ScriptCantEnterThisLocation, 0},
    {"ChangeLocation", "s scene, s newScene", '-', ScriptChangeLocation, 0},
    {"HeroToTrigger", "i trigger", '-', ScriptHeroToTrigger, 0},
    {"HeroToPos", "f x, f z", '-', ScriptHeroToPos, 0},
    {"HeroPause", "", '-', ScriptHeroPause, 0},
    {"HeroUnpause", "", '-', ScriptHeroUnpause, 0},
    {"HeroRotateToPerson", "i person", '-', ScriptHeroRotateToPerson, 0},
    {"HeroTakePerson", "i person", '-', ScriptHeroTakePerson, 0},
    {"HeroLeavePerson", "i person", '-', ScriptHeroLeavePerson, 0},
    {"PersonCopyWaypoints", "i sourcePerson, i targetPerson", '-', ScriptPersonCopyWaypoints, 0},
    {"PersonToTrigger", "i person, i trigger", '-', ScriptPersonToTrigger, 0},
    {"PersonEnableTrigger", "i person, i enabled", '-', ScriptPersonEnableTrigger, 0},
    {"PersonToPos", "i person, f x, f z", '-', ScriptPersonToPos, 0},
    {"PersonToInitPos", "i person", '-', ScriptPersonToInitPos, 0},
    {"PersonToWP", "i person, i waypoint", '-', ScriptPersonToWP, 0},
    {"PersonGoto", "i person, f x, f z, f distance", '-', ScriptPersonGoto, 0},
    {"PersonGotoTrigger", "i person, i trigger", '-', ScriptPersonGotoTrigger, 0},
    {"PersonRunto", "i person, f x, f z, f distance", '-', ScriptPersonRunto, 0},
    {"PersonRuntoTrigger", "i person, i trigger", '-', ScriptPersonRuntoTrigger, 0},
    {"PersonGotoPerson", "i person, i targetPerson, f distance", '-', ScriptPersonGotoPerson, 0},
    {"PersonRuntoPerson", "i person, i targetPerson, f distance", '-', ScriptPersonRuntoPerson, 0},
    {"PersonGoWayPoints", "i person, i firstWaypoint, i lastWaypoint, i value", '-', ScriptPersonGoWayPoints,
     0},
    {"IsNight", "", 'i', ScriptIsNight, 0},
    {"IsDay", "", 'i', ScriptIsDay, 0},
    {"GetLivePersonsCount", "i template", 'i', ScriptGetLivePersonsCount, 0},
    {"PersonRemoveAfterGoto", "i person", '-', ScriptPersonRemoveAfterGoto, 0},
    {"PersonClearRemoveAfterGoto", "i person", '-', ScriptPersonClearRemoveAfterGoto, 0},
    {"PersonSetMoveTimeOut", "i person, f time", '-', ScriptPersonSetMoveTimeOut, 0},
    {"PersonFollow", "i person, i leader, f distance", '-', ScriptPersonFollow, 0},
    {"PersonFollowRun", "i person, i leader, f distance", '-', ScriptPersonFollowRun, 0},
    {"PersonRotatetoPerson", "i person, i targetPerson", '-', ScriptPersonRotatetoPerson, 0},
    {"PersonRotateto", "i person, f x, f z", '-', ScriptPersonRotateto, 0},
    {"PersonRotatetoTrigger", "i person, i trigger", '-', ScriptPersonRotatetoTrigger, 0},
    {"PersonSetAnim", "i person, i animationFileType", '-', ScriptPersonSetAnim, 0},
    {"PersonSetAnimFrame", "i person, i animationFileType, i frame", '-', ScriptPersonSetAnimFrame, 0},
    {"PersonSetTriggerRadius", "i person, f radius", '-', ScriptPersonSetTriggerRadius, 0},
    {"PersonSetTriggerFunc", "i person, s scriptFunction", '-', ScriptPersonSetTriggerFunc, 0},
    {"PersonSetDialog", "i person, s dialog", '-', ScriptPersonSetDialog, 0},
    {"PersonKill", "i person", '-', ScriptPersonKill, 0},
    {"CameraToTrigger", "i shot, i trigger", '-', ScriptCameraToTrigger, 0},
    {"CameraToPerson", "i shot, i person", '-', ScriptCameraToPerson, 0},
    {"CameraSetAfterScript", "s dialog", '-', ScriptCameraSetAfterScript, 0},
    {"PersonStop", "i person", '-', ScriptPersonStop, 0},
    {"PersonResumeWP", "i person", '-', ScriptPersonResumeWP, 0},
    {"PersonPause", "i person", '-', ScriptPersonPause, 0},
    {"PersonUnpause", "i person", '-', ScriptPersonUnpause, 0},
    {"PersonRunScript", "i person, s scriptFunction", '-', ScriptPersonRunScript, 0},
    {"PersonWait", "i person, i time", '-', ScriptPersonWait, 0},
    {"PersonWaitForEnemy", "i person, i value", '-', ScriptPersonWaitForEnemy, 0},
    {"PersonRemove", "i person", '-', ScriptPersonRemove, 0},
    {"PersonEquipPerson", "i giver, i receiver, i itemType", '-', ScriptPersonEquipPerson, 0},
    {"PersonAddGold", "i person, i amount", '-', ScriptPersonAddGold, 0},
    {"PersonGetGold", "i person", 'i', ScriptPersonGetGold, 0},
    {"PersonSetGold", "i person, i gold", 'i', ScriptPersonSetGold, 0},
    {"PersonSetHITS", "i person, i hitPoints", '-', ScriptPersonSetHITS, 0},
    {"PersonGetHITS", "i person", 'i', ScriptPersonGetHITS, 0},
    {"PersonSetAL", "i person, i level", '-', ScriptPersonSetAL, 0},
    {"PersonGetAL", "i person", 'i', ScriptPersonGetAL, 0},
    {"PersonSetFL", "i person, i level", '-', ScriptPersonSetFL, 0},
    {"PersonGetFL", "i person", 'i', ScriptPersonGetFL, 0},
    {"PersonSetMJ", "i person, i level", '-', ScriptPersonSetMJ, 0},
    {"PersonGetMJ", "i person", 'i', ScriptPersonGetMJ, 0},
    {"PersonIsDead", "i person", 'i', ScriptPersonIsDead, 0},
    {"GetHeroIdByIndex", "i partyIndex", 'i', ScriptGetHeroIdByIndex, -1},
    {"DialogFillCompanyAsChoices", "", '-', ScriptDialogFillCompanyAsChoices, 0},
    {"PersonGetLevel", "i person", 'i', ScriptPersonGetLevel, -1},
    {"PersonGetExperience", "i person", 'i', ScriptPersonGetExperience, -1},
    {"PersonGetMana", "i person", 'i', ScriptPersonGetMana, -1},
    {"PersonGetHealth", "i person", 'i', ScriptPersonGetHealth, -1},
    {"PersonGetStamina", "i person", 'i', ScriptPersonGetStamina, -1},
    {"GetPCID", "", 'i', ScriptGetPCID, -1},
    {"GetPersonByName", "s name", 'i', ScriptGetPersonByName, -1},
    {"GetPersonsDistance", "i person1, i person2", 'i', ScriptGetPersonsDistance, 1000000},
    {"PersonStorePos", "i person", '-', ScriptPersonStorePos, 0},
    {"PersonGotoStoredPos", "i person", '-', ScriptPersonGotoStoredPos, 0},
    {"PersonRuntoStoredPos", "i person", '-', ScriptPersonRuntoStoredPos, 0},
    {"PersonPlacetoStoredPos", "i person", '-', ScriptPersonPlacetoStoredPos, 0},
    {"ShowCredits", "", '-', ScriptShowCredits, 0},
    {"MoveRareItemsToRidado", "", '-', ScriptMoveRareItemsToRidado, 0},
    {"PersonGetItemQuantity", "i person, i itemType", 'i', ScriptPersonGetItemQuantity, 0},
    {"PersonEquipPerson2", "i giver, i receiver, i itemType, i count", '-', ScriptPersonEquipPerson2, 0},
    {"ShowHint", "s hintDialog", '-', ScriptShowHint, 0},
    {"RohozkaToTrigger", "i effectTemplate, i trigger", '-', ScriptRohozkaToTrigger, 0},
    {"RohozkaToPerson", "i effectTemplate, i person", '-', ScriptRohozkaToPerson, 0},
    {"RunScriptAfterTime", "i delay, s dialog", '-', ScriptRunScriptAfterTime, 0},
    {"RunScriptInHour", "i hour, s dialog", '-', ScriptRunScriptInHour, 0},
    {"RunScript", "s dialog", '-', ScriptRunScript, 0},
    {"EndScript", "", '-', ScriptEndScript, 0},
    {"ClearAttacksCount", "", '-', ScriptClearAttacksCount, 0},
    {"GetAttacksCount", "", 'i', ScriptGetAttacksCount, 0},
    {"QuestInProgress", "i quest", '-', ScriptQuestInProgress, 0},
    {"QuestFinished", "i quest", '-', ScriptQuestFinished, 0},
    {"IsQuestInProgress", "i quest", 'i', ScriptIsQuestInProgress, 0},
    {"IsQuestFinished", "i quest", 'i', ScriptIsQuestFinished, 0},
    {"AddJournal", "s title, s text", '-', ScriptAddJournal, 0},
    {"PersonCopyWayPointsFromSpline", "i person, s spline", '-', ScriptPersonCopyWayPointsFromSpline, 0},
    {"PersonEnableFight", "i person, i enabled", '-', ScriptPersonEnableFight, 0},
    {"PersonSetProvision", "i person, f provision", '-', ScriptPersonSetProvision, 0},
    {"TradeBuy", "i trader, i hero", '-', ScriptTradeBuy, 0},
    {"TradeSell", "i trader, i hero", '-', ScriptTradeSell, 0},
    {"Trade", "i trader, i hero", '-', ScriptTrade, 0},
    {"TradeAsync", "i hero, i trader, i waitingPerson", '-', ScriptTradeAsync, 0},
    {"IsFemale", "i person", 'i', ScriptIsFemale, 0},
    {"SetFemaleVoices", "", '-', ScriptSetFemaleVoices, 0},
    {"RunFadeToBlack", "", '-', ScriptRunFadeToBlack, 0},
    {"SetBillboardText", "s text, f time", '-', ScriptSetBillboardText, 0},
    {"YouRunAway", "", 'i', ScriptYouRunAway, 0},
    {"YouLoose", "", 'i', ScriptYouLoose, 0},
    {"RunBattle", "i group", '-', ScriptRunBattle, 0},
    {"RunAttackOnce", "i attacker, i target, i count, i victory, i mode", '-', ScriptRunAttackOnce, 0},
    {"RunBattleWithNoEscape", "i group", '-', ScriptRunBattleWithNoEscape, 0},
    {"RunBattleWithRunawayOnly", "i group", '-', ScriptRunBattleWithRunawayOnly, 0},
    {"RunBattleSwords", "", '-', ScriptRunBattleSwords, 0},
    {"RespawnAfterBattle", "i value", '-', ScriptRespawnAfterBattle, 0},
    {"DontExitAtDead", "i value", '-', ScriptDontExitAtDead, 0},
    {"GetHour", "", 'i', ScriptGetHour, 0},
    {"CanRunBattle", "i group", 'i', ScriptCanRunBattle, 0},
    {"GetRandomInt", "i low, i high", 'i', ScriptGetRandomInt, 0},
    {"GetRandomFloat", "f low, f high", 'f', ScriptGetRandomFloat, 0},
    {"KillAllInGroup", "i person", 'i', ScriptKillAllInGroup, 0},
    {"TriggerEnable", "i trigger", '-', ScriptTriggerEnable, 0},
    {"TriggerDisable", "i trigger", '-', ScriptTriggerDisable, 0},
    {"TriggerSetInteger", "i trigger, i value", 'i', ScriptTriggerSetInteger, 0},
    {"TriggerGetInteger", "i trigger", 'i', ScriptTriggerGetInteger, 0},
    {"TriggerGetIDByName", "s triggerName", 'i', ScriptTriggerGetIDByName, 0},
    {"TriggerPlaceHero", "i trigger", '-', ScriptTriggerPlaceHero, 0},
    {"TriggerActivateOnEnter", "i trigger, i value", '-', ScriptTriggerActivateOnEnter, 0},
    {"SetFlagInteger", "s group, s name, i value", '-', ScriptSetFlagInteger, 0},
    {"SetFlagFloat", "s group, s name, f value", '-', ScriptSetFlagFloat, 0},
    {"SetFlagString", "s group, s name, s value", '-', ScriptSetFlagString, 0},
    {"SetFlagTime", "s group, s name", '-', ScriptSetFlagTime, 0},
    {"GetFlagInteger", "s group, s name", 'i', ScriptGetFlagInteger, 0},
    {"GetFlagFloat", "s group, s name", 'f', ScriptGetFlagFloat, 0},
    {"GetFlagString", "s group, s name", 's', ScriptGetFlagString, 0},
    {"GetFlagTime", "s group, s name", 'i', ScriptGetFlagTime, 0},
    {"GetCurrentTime", "", 'i', ScriptGetCurrentTime, 0},
    {"DoDialog", "i person1, i person2, s dialog", '-', ScriptDoDialog, 0},
    {"DoDialogAsync", "i person1, i person2, s dialog, i person3", '-', ScriptDoDialogAsync, 0},
    {"DialogStart", "", '-', ScriptDialogStart, 0},
    {"DialogEnd", "", '-', ScriptDialogEnd, 0},
    {"DialogClear", "", '-', ScriptDialogClear, 0},
    {"DialogText", "i speaker, s text", '-', ScriptDialogText, 0},
    {"DialogChoice", "i speaker, i value, s text", '-', ScriptDialogChoice, 0},
    {"DialogTextI", "i lineValue, i speaker, s text", '-', ScriptDialogTextI, 0},
    {"DialogChoiceI", "i lineValue, i speaker, i value, s text", '-', ScriptDialogChoiceI, 0},
    {"DialogWaitForChoice", "", '-', ScriptDialogWaitForChoice, 0},
    {"DialogWaitForKey", "", '-', ScriptDialogWaitForKey, 0},
    {"DialogGetChoice", "", 'i', ScriptDialogGetChoice, -1},
}};

// Cache behind GetScriptImportsHeader. Empty means not loaded yet, so a missing or empty file is
// tried again on each call.
std::wstring g_ImportsHeader;

} // namespace

// The table is a namespace-scope constant with static storage, so the returned reference stays
// valid for the whole run.
const std::array<SScriptFunctionDef, kScriptFunctionCount>& ScriptFunctionTable() {
    return kScriptFunctions;
}

bool RegisterScriptHostFunctions() {
    // The host is initialised before any registration; if that fails, no function is registered
    // and start-up is told to stop.
    if (!g_ScriptVM.Init()) return false;
    // Rows are registered in table order, so a name's place in the table is also its registration
    // place.
    for (size_t row = 0; row < kScriptFunctions.size(); ++row) {
        const SScriptFunctionDef& f = kScriptFunctions[row];
        // Every function is registered with its own handler: a row without one stops the start-up here
        // rather than leaving scripts a call into nothing. (Not a compile-time check: gcc's undefined-
        // behaviour sanitizer makes a function's address no constant.)
        if (!f.handler) {
            LOG_ERROR(L"The script function " + plat::AnsiToWide(f.name) + L" has no handler", E_FAIL);
            return false;
        }
        // Names are widened from the table's narrow strings. A refusal from the host stops
        // start-up, and the host's status text goes into the log.
        if (!g_ScriptVM.RegisterHostFunction(plat::AnsiToWide(f.name), f.handler)) {
            LOG_ERROR(L"Cannot register the script function " + plat::AnsiToWide(f.name) + L": " +
                          g_ScriptVM.GetStatusText(),
                      E_FAIL);
            return false;
        }
    }
    // Reached only when every row had a handler and was accepted by the host.
    return true;
}

std::string BuildScriptImportsHeader() {
    // Builds plain narrow text with CRLF line ends straight from the table; unlike
    // GetScriptImportsHeader it never reads a file.
    std::string text = "// The game's script functions, generated from its registration table.\r\n";
    for (const SScriptFunctionDef& f : kScriptFunctions) {
        // Each row gives one line "host Name(params);" in table order, for example "host
        // PersonToPos(person, x, z);".
        text += "host ";
        text += f.name;
        text += "(";
        // "i person, f x" declares (person, x): the names without their type letters.
        const std::string params = f.params;
        size_t i = 0;
        bool first = true;
        while (i < params.size()) {
            // The last parameter has no comma after it, so its piece runs to the end of the list.
            size_t comma = params.find(',', i);
            if (comma == std::string::npos) comma = params.size();
            std::string one = params.substr(i, comma - i);
            // Drops the blank left after the previous comma: " f x" becomes "f x".
            one.erase(0, one.find_first_not_of(' '));
            if (!first) text += ", ";
            // Skips the type letter and its blank: "f x" gives "x", so "i person, f x, f z"
            // becomes "person, x, z". Every piece in the table therefore has a type letter and a
            // blank before its name.
            text += one.substr(2);
            first = false;
            // This points past the end after the last piece, which ends the loop.
            i = comma + 1;
        }
        text += ");\r\n";
    }
    return text;
}

std::wstring GetScriptImportsHeader() {
    // Only a non-empty cache is used. A failed or empty read leaves it empty, so the next call
    // tries the file again.
    if (g_ImportsHeader.empty()) {
        std::wstring text;
        // The header is read from the AI data folder. If the read fails, the cache stays empty and
        // an empty string is returned.
        if (LoadTextFile(g_strAIDir + L"AI_Imports.h", text)) {
            // Each TAB becomes a single blank before the text is cached, so every caller sees the
            // same spaced text.
            std::replace(text.begin(), text.end(), L'\t', L' ');
            // The text is moved into the cache, not copied; each later call returns a copy of the
            // cached string.
            g_ImportsHeader = std::move(text);
        }
    }
    return g_ImportsHeader;
}

void ClearScriptImportsHeaderCache() {
    // After this, the next GetScriptImportsHeader call reads the file again.
    g_ImportsHeader.clear();
}
