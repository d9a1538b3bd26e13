// The person script: a person without a dialog of its own takes its trigger function from the shared
// "Person.script" and gets its own and the player character's ids put in for the placeholders.
#include "engine/core/GMegaFile.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/world/PersonLookup.h"

namespace {

void ReplaceAllInScript(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

void CPerson::ExpandScriptIds(std::wstring& text, const CPerson* person) {
    ReplaceAllInScript(text, L"$pid", std::to_wstring(person ? person->objectId : -1));
    const CPerson* player = GetPlayerCharacter();
    ReplaceAllInScript(text, L"$pcid", std::to_wstring(player ? player->objectId : -1));
}

void CPerson::BuildScript() {
    if (!ai.dialogName.empty()) return;
    std::wstring shared;
    // One separator: a doubled one would never match the archive's entry names.
    if (!LoadTextFile(g_DataRoot + L"AI\\Person.script", shared)) shared.clear();
    std::wstring function;
    if (!ai.triggerFunction.empty() && GetScriptFunctionText(shared, ai.triggerFunction, function))
        ReplaceScriptFunction(scriptFile, ai.triggerFunction, function);
    ExpandScriptIds(scriptFile, this);
}
