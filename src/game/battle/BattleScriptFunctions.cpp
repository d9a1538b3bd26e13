/*
 * Passes script calls through to the global battle. Each function reads its arguments from the
 * calling thread by position, hands them to g_Battle, and answers the thread with either a void or
 * an int return. The three battle starters call nothing on g_Battle while requestedGroup is not
 * -1. RunAttackOnce has no such check and runs even then.
 */
#include "game/battle/BattleScriptFunctions.h"

#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"

void ScriptRunBattle(int32_t thread) {
    const int32_t group = g_ScriptVM.GetParamInt(thread, 0);
    if (g_Battle.requestedGroup == -1) g_Battle.Start(group);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunBattleWithNoEscape(int32_t thread) {
    const int32_t group = g_ScriptVM.GetParamInt(thread, 0);
    // The guard matters here as well: RunBattleWithNoEscape sets its flag after Start whatever
    // Start did, so without the guard a second call would change the flag of a battle that is
    // already requested.
    if (g_Battle.requestedGroup == -1) g_Battle.RunBattleWithNoEscape(group);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunBattleWithRunawayOnly(int32_t thread) {
    const int32_t group = g_ScriptVM.GetParamInt(thread, 0);
    if (g_Battle.requestedGroup == -1) g_Battle.RunBattleWithRunawayOnly(group);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunAttackOnce(int32_t thread) {
    const int32_t attacker = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t target = g_ScriptVM.GetParamInt(thread, 1);
    const int32_t count = g_ScriptVM.GetParamInt(thread, 2);
    // Any nonzero fourth argument counts as a victory.
    const bool victory = g_ScriptVM.GetParamInt(thread, 3) != 0;
    const int32_t mode = g_ScriptVM.GetParamInt(thread, 4);
    g_Battle.RunAttackOnce(attacker, target, count, victory, mode);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunBattleSwords(int32_t thread) {
    g_Battle.RunBattleSwords();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCanRunBattle(int32_t thread) {
    const int32_t group = g_ScriptVM.GetParamInt(thread, 0);
    // Returns 1 when the person's group has at least one living member, otherwise 0.
    g_ScriptVM.ReturnInt(thread, g_Battle.CanRunBattle(group) ? 1 : 0);
}

void ScriptRespawnAfterBattle(int32_t thread) {
    g_Battle.SetRespawnAfterBattle();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDontExitAtDead(int32_t thread) {
    g_Battle.SetDontExitAtDead();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptSetEndBattleDialog(int32_t thread) {
    const std::wstring name = g_ScriptVM.GetParamString(thread, 0);
    const int32_t person1 = g_ScriptVM.GetParamInt(thread, 1);
    const int32_t person2 = g_ScriptVM.GetParamInt(thread, 2);
    g_Battle.SetEndBattleDialog(name, person1, person2);
    g_ScriptVM.ReturnVoid(thread);
}
