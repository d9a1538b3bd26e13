// The script functions that start and shape battles. Each reads its parameters by position and returns
// exactly once.
#pragma once

#include <cstdint>

void ScriptRunBattle(int32_t thread);
void ScriptRunBattleWithNoEscape(int32_t thread);
void ScriptRunBattleWithRunawayOnly(int32_t thread);
void ScriptRunAttackOnce(int32_t thread);
void ScriptRunBattleSwords(int32_t thread);
void ScriptCanRunBattle(int32_t thread);
void ScriptRespawnAfterBattle(int32_t thread);
void ScriptDontExitAtDead(int32_t thread);
void ScriptSetEndBattleDialog(int32_t thread);
