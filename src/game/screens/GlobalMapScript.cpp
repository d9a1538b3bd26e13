// The world map's script functions.
#include "engine/script/ScriptHost.h"
#include "game/ui/UI_GlobalMap.h"

// Each script function reads its parameters by position from the thread, passes them to the global
// map and returns no value to the script.
void ScriptShowLocationByName(int32_t thread) {
    const std::wstring name = g_ScriptVM.GetParamString(thread, 0);
    g_GlobalMap.ShowLocationByName(name, g_ScriptVM.GetParamInt(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptShowLocationByID(int32_t thread) {
    // The id travels as a one-character text, so only its low 16 bits take part.
    const int32_t id = g_ScriptVM.GetParamInt(thread, 0);
    const std::wstring idText(1, static_cast<wchar_t>(static_cast<uint16_t>(id)));
    g_GlobalMap.ShowLocationById(idText, g_ScriptVM.GetParamInt(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptEnableFightOnPath(int32_t thread) {
    const std::wstring a = g_ScriptVM.GetParamString(thread, 0);
    const std::wstring b = g_ScriptVM.GetParamString(thread, 1);
    // The third parameter is passed on as an integer unchanged.
    g_GlobalMap.EnableFightOnPath(a, b, g_ScriptVM.GetParamInt(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptEnterLocation(int32_t thread) {
    g_GlobalMap.EnterLocation(g_ScriptVM.GetParamString(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptTravelToLocation(int32_t thread) {
    g_GlobalMap.TravelToLocation(g_ScriptVM.GetParamString(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCanEnterOnlyThisLocation(int32_t thread) {
    const std::wstring name = g_ScriptVM.GetParamString(thread, 0);
    const std::wstring dialog = g_ScriptVM.GetParamString(thread, 1);
    // Parameters are a location name, a dialog name and an integer, in that order.
    g_GlobalMap.CanEnterOnlyThisLocation(name, dialog, g_ScriptVM.GetParamInt(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCantEnterThisLocation(int32_t thread) {
    const std::wstring name = g_ScriptVM.GetParamString(thread, 0);
    const std::wstring dialog = g_ScriptVM.GetParamString(thread, 1);
    g_GlobalMap.CantEnterThisLocation(name, dialog, g_ScriptVM.GetParamInt(thread, 2));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptChangeLocation(int32_t thread) {
    const std::wstring scene = g_ScriptVM.GetParamString(thread, 0);
    const std::wstring newScene = g_ScriptVM.GetParamString(thread, 1);
    // Scripts pass only two names; the third argument is always 0 here.
    g_GlobalMap.ChangeLocation(scene, newScene, 0);
    g_ScriptVM.ReturnVoid(thread);
}
