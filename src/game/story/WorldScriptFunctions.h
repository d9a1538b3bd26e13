// Script functions that reach the world, the shell and the battle: the banner text, the journal's voice
// switch, trees placed by scripts, the way onto the world map and the battle's counter and last result.
// Each handler reads its parameters by position and ends with exactly one Return of the host.
#pragma once

#include <cstdint>

void ScriptSetBillboardText(int32_t thread);
void ScriptSetFemaleVoices(int32_t thread);
void ScriptCreateGameTree(int32_t thread);
void ScriptEnterGlobalMap(int32_t thread);
void ScriptClearAttacksCount(int32_t thread);
void ScriptGetAttacksCount(int32_t thread);
void ScriptYouLoose(int32_t thread);
void ScriptYouRunAway(int32_t thread);
