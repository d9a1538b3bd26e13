/*
 * Gives scripts the conversation manager: each function reads its arguments from the calling
 * thread's parameter slots by index and forwards them to g_Dialogs. No function checks its
 * arguments; g_Dialogs handles missing persons and unreadable names. The plain text and choice
 * forms pass -1 as the line value, while the "I" forms take it from the script. ScriptDialogStart
 * passes the calling thread itself, which makes that script the manager's dialog thread.
 */
#include "game/story/DialogScriptFunctions.h"

#include "engine/script/ScriptHost.h"
#include "game/story/Dialogs.h"

void ScriptRunScript(int32_t thread) {
    // Quiet is 0, so a missing or unreadable script is reported; a dialog that is already running
    // makes this a queued request.
    g_Dialogs.OpenDialog(g_ScriptVM.GetParamString(thread, 0), 0);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptEndScript(int32_t thread) {
    g_Dialogs.DialogEnd();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDoDialog(int32_t thread) {
    const int32_t p1 = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t p2 = g_ScriptVM.GetParamInt(thread, 1);
    // Arguments: the two speaker ids, then the script name; a speaker of -1 starts the script
    // without speakers.
    g_Dialogs.DoDialog(p1, p2, g_ScriptVM.GetParamString(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDoDialogAsync(int32_t thread) {
    const int32_t p1 = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t p2 = g_ScriptVM.GetParamInt(thread, 1);
    const std::wstring name = g_ScriptVM.GetParamString(thread, 2);
    // The third person comes after the name, at index 3; its script stays blocked until the
    // conversation ends.
    const int32_t p3 = g_ScriptVM.GetParamInt(thread, 3);
    g_Dialogs.DoDialogAsync(p1, p2, name, p3);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogStart(int32_t thread) {
    // The calling thread becomes the tracked dialog thread, so this call belongs inside the dialog
    // script itself.
    g_Dialogs.DialogStart(thread);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogEnd(int32_t thread) {
    g_Dialogs.DialogEnd();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogClear(int32_t thread) {
    g_Dialogs.DialogClear();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogText(int32_t thread) {
    const int32_t speaker = g_ScriptVM.GetParamInt(thread, 0);
    g_Dialogs.DialogText(speaker, g_ScriptVM.GetParamString(thread, 1), -1);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogTextI(int32_t thread) {
    // The line value comes first here (index 0), before the speaker, so a script that moves from
    // DialogText to DialogTextI must shift every argument.
    const int32_t value = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t speaker = g_ScriptVM.GetParamInt(thread, 1);
    g_Dialogs.DialogText(speaker, g_ScriptVM.GetParamString(thread, 2), value);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogChoice(int32_t thread) {
    const int32_t speaker = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t value = g_ScriptVM.GetParamInt(thread, 1);
    g_Dialogs.DialogChoice(speaker, value, g_ScriptVM.GetParamString(thread, 2), -1);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogChoiceI(int32_t thread) {
    // As with DialogTextI, the line value comes first, then speaker, choice value and text.
    const int32_t lineValue = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t speaker = g_ScriptVM.GetParamInt(thread, 1);
    const int32_t value = g_ScriptVM.GetParamInt(thread, 2);
    g_Dialogs.DialogChoice(speaker, value, g_ScriptVM.GetParamString(thread, 3), lineValue);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogFillCompanyAsChoices(int32_t thread) {
    g_Dialogs.FillCompanyAsChoices();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogWaitForChoice(int32_t thread) {
    g_Dialogs.WaitForChoice();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogWaitForKey(int32_t thread) {
    g_Dialogs.WaitForKey();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptDialogGetChoice(int32_t thread) {
    // The only function here that returns a value: the answer the dialog window recorded.
    g_ScriptVM.ReturnInt(thread, g_Dialogs.GetChoice());
}

void ScriptPersonWaitForDialogEnd(int32_t thread) {
    // The argument is a person id; the wait is skipped when no such person exists or no
    // conversation runs or is queued.
    g_Dialogs.WaitForDialogEnd(g_ScriptVM.GetParamInt(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}
