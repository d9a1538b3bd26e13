#include "game/story/WorldScriptFunctions.h"

#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/core/BattleStatus.h"
#include "game/core/CentreMessageState.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/story/ScriptFunctions.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "platform/Fs.h"
#include "platform/Text.h"

namespace {

constexpr int kClosingBannerText = 592;
constexpr float kBannerHoldMs = 1000.0f;
constexpr float kClosingBannerHoldMs = 5000.0f;

} // namespace

void ScriptSetBillboardText(int32_t thread) {
    std::wstring text = g_ScriptVM.GetParamString(thread, 0);
    const float time = g_ScriptVM.GetParamFloat(thread, 1);
    // The story's closing words come from the text table, held longer and in the large font.
    const bool closing = plat::EqualsNoCase(text, L"to be continued.");
    if (closing) text = GameText(kClosingBannerText);
    g_pGameShell->ShowMessage(text, time, closing ? kClosingBannerHoldMs : kBannerHoldMs);
    if (closing) g_CentreMessage.largeStyle = 1;
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptSetFemaleVoices(int32_t thread) {
    // Holds until the next conversation starts.
    g_pGameShell->MuteJournalSpeech();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCreateGameTree(int32_t thread) {
    const std::wstring model = g_ScriptVM.GetParamString(thread, 0);
    float v[7];
    for (int i = 0; i < 7; ++i)
        v[i] = g_ScriptVM.GetParamFloat(thread, i + 1);
    // The model name comes from a script: it may name a file of the data tree and nothing outside it.
    const std::optional<std::wstring> path = plat::fs::JoinInside(L"..\\data", model);
    CGameObj* obj =
        path ? CreateGameObj(*path, v[0], v[1], v[2], v[3], v[4], v[5], v[6], g_CurrentSceneName, kObjStatic)
             : nullptr;
    if (!obj) {
        LOG_ERROR(L"VM ERROR:Can't create game object (tree) named ..\\data\\1ObjectsOnScene\\" + model,
                  E_FAIL);
    } else if (!AddObjectToScene(obj)) {
        DestroyGameObj(obj);
    } else {
        obj->Allocate();
    }
    // A tree gives the script no handle of its own.
    g_ScriptVM.ReturnInt(thread, g_LastCreatedPerson);
}

void ScriptEnterGlobalMap(int32_t thread) {
    SetReturnState(GetGameState());
    SetGameState(GS_WORLD_MAP);
    // A script opens the map to travel.
    g_pGameShell->PermitMapTravel();
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptClearAttacksCount(int32_t thread) {
    g_pBattleStatus->battleCounter = 0;
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptGetAttacksCount(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_pBattleStatus->battleCounter);
}

void ScriptYouLoose(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_pBattleStatus->result == 0 ? 1 : 0);
}

void ScriptYouRunAway(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_pBattleStatus->result == 1 ? 1 : 0);
}
