// The script functions of conversations and the dialog window: RunScript, EndScript, DoDialog,
// DoDialogAsync, the Dialog* functions and PersonWaitForDialogEnd. Each reads its parameters by position
// and ends with exactly one Return.
#pragma once

#include <cstdint>

void ScriptRunScript(int32_t thread);
void ScriptEndScript(int32_t thread);
void ScriptDoDialog(int32_t thread);
void ScriptDoDialogAsync(int32_t thread);
void ScriptDialogStart(int32_t thread);
void ScriptDialogEnd(int32_t thread);
void ScriptDialogClear(int32_t thread);
void ScriptDialogText(int32_t thread);
void ScriptDialogTextI(int32_t thread);
void ScriptDialogChoice(int32_t thread);
void ScriptDialogChoiceI(int32_t thread);
void ScriptDialogFillCompanyAsChoices(int32_t thread);
void ScriptDialogWaitForChoice(int32_t thread);
void ScriptDialogWaitForKey(int32_t thread);
void ScriptDialogGetChoice(int32_t thread);
void ScriptPersonWaitForDialogEnd(int32_t thread);
