#include "game/persons/ScenePersons.h"

#include "engine/core/Html.h"
#include "game/persons/Person.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>

namespace {

// The scene where the dead stay where they fell (its persons are placed whatever their hit points).
constexpr const wchar_t* kBattlefieldScene = L"ludia03 hrad3 vojska";

} // namespace

void RemoveAllPersons() {
    while (!g_AllPersons.empty()) {
        CPerson* p = g_AllPersons.front();
        const bool placed =
            std::find(g_ScenePersons.begin(), g_ScenePersons.end(), p) != g_ScenePersons.end();
        RemoveObjectFromScene(p, !placed);
    }
}

void PlaceScenePersons() {
    const bool battlefield = plat::EqualsNoCase(g_CurrentSceneName, kBattlefieldScene);
    for (CPerson* p : g_AllPersons) {
        if (p->partySlot >= 0) p->sceneName = g_CurrentSceneName;
        if (!plat::EqualsNoCase(p->sceneName, g_CurrentSceneName)) continue;
        p->ai.held = 0;
        bool place = p->stats.hits > 0 || p->IsPartyMember() || battlefield;
        if (!place && p->ai.battleFlag && g_SaveLoadMode == 0) {
            // A fallen fighter of a scene battle stands again on the next entry.
            p->ai.held = 0;
            p->stats.hits = p->stats.maxHits;
            if (!p->ai.waypoints.empty() && p->ai.routeLoop) p->ai.mode = kAIWaypoint;
            place = true;
        }
        if (!place) continue;
        p->Allocate();
        if (!AddObjectToScene(p)) {
            // Standing off the terrain: not in the scene, so nothing would give its resources back.
            p->Free();
            LOG_ERROR(L"Person " + std::to_wstring(p->objectId) + L" stands outside scene '" +
                          g_CurrentSceneName + L"'",
                      E_FAIL);
        }
    }
}

void RemoveScenePersons() {
    for (CPerson* p : g_ScenePersons)
        p->Free();
    if (g_CurrentTerrain)
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list) std::erase_if(list->objects, [](CGameObj* o) { return o->kind == kObjPerson; });
    g_ScenePersons.clear();
    g_ScenePersons.shrink_to_fit();
}

void RandomizeScenePersonFrames() {
    for (CPerson* p : g_ScenePersons)
        p->animSet.RandomizeFrame();
}
