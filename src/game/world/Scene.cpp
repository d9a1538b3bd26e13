#include "game/world/Scene.h"

#include "engine/core/Html.h"
#include "game/persons/Person.h"
#include "game/story/Triggers.h"
#include "game/world/GameObj.h"
#include "platform/Text.h"

#include <algorithm>

std::array<SSceneSlot, kSceneSlotCount> g_SceneSlots;
std::wstring g_CurrentSceneName;
int32_t g_CurrentSceneIndex = -1;
std::vector<CPerson*> g_AllPersons;
std::vector<CPerson*> g_ScenePersons;
std::vector<CPerson*> g_Party;
std::vector<CGameObj*> g_AnimatedObjects;

SSceneSlot::SSceneSlot() : terrain(std::make_unique<CTerrain>()) {}

// The objects in the lists are not destroyed here: they go with the scene unload and the shut-down.
SSceneSlot::~SSceneSlot() = default;

std::wstring ScenePath(const std::wstring& scene, const std::wstring& file) {
    return L"..\\data\\1Scenes\\" + scene + L"\\" + file;
}

int FindSceneSlot(const std::wstring& name) {
    for (int i = 0; i < kSceneSlotCount; ++i) {
        if (g_SceneSlots[static_cast<size_t>(i)].name.empty()) return -1;
        if (plat::EqualsNoCase(g_SceneSlots[static_cast<size_t>(i)].name, name)) return i;
    }
    return -1;
}

void SetCurrentScene(const std::wstring& name) {
    g_CurrentSceneName = name;
    g_CurrentSceneIndex = FindSceneSlot(name);
    g_CurrentTerrain = g_CurrentSceneIndex >= 0
                           ? g_SceneSlots[static_cast<size_t>(g_CurrentSceneIndex)].terrain.get()
                           : nullptr;
    g_Triggers.ResetForLocation();
}

SSceneSlot* CurrentSceneSlot() {
    return g_CurrentSceneIndex >= 0 && g_CurrentSceneIndex < kSceneSlotCount
               ? &g_SceneSlots[static_cast<size_t>(g_CurrentSceneIndex)]
               : nullptr;
}

void SSceneSlot::LoadSky(const std::wstring& skyName) {
    ReleaseSky();
    sky = CreateGameObj(L"..\\data\\1ObjectsOnScene\\oblohy\\" + skyName, 0, 0, 0, 0, 0, 0, 0.0f,
                        g_CurrentSceneName, kObjSky);
    if (sky) sky->Allocate();
}

void SSceneSlot::ReleaseSky() {
    DestroyGameObj(sky);
}

void BuildPartyList() {
    g_Party.clear();
    for (CPerson* p : g_AllPersons)
        if (p->objectId == 0) {
            p->partySlot = 0;
            g_Party.push_back(p);
        }
    for (CPerson* p : g_AllPersons)
        if (p->objectId > 0 && p->partySlot >= 1) g_Party.push_back(p);
}

void BuildAnimatedObjectList() {
    g_AnimatedObjects.clear();
    if (!g_CurrentTerrain) return;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o->model.animated != 0) g_AnimatedObjects.push_back(o);
}

void RemoveFromAnimatedList(CGameObj* object) {
    const auto it = std::find(g_AnimatedObjects.begin(), g_AnimatedObjects.end(), object);
    if (it != g_AnimatedObjects.end()) g_AnimatedObjects.erase(it);
}

void ClearAnimatedDrawnFlags() {
    for (CGameObj* o : g_AnimatedObjects)
        o->model.drawnThisFrame = 0;
}

void ReleaseSceneDeviceObjects() {
    // The tree batches of every loaded scene go (the current scene is one of them), not only the current
    // scene's: a battle keeps the scene it was entered from loaded, and after it the battle scene, and the
    // device refuses a reset while any batch holds its buffer. The current scene's are made again after the
    // reset, another's at its next entry (the world frame's entry work).
    for (SSceneSlot& slot : g_SceneSlots) {
        if (slot.name.empty()) break;
        if (slot.terrain) {
            slot.terrain->ReleaseDeviceObjects();
            slot.terrain->canvas.Reset();
            for (auto& list : slot.terrain->sectorLists)
                list->trees.Release();
        }
    }
}

void RestoreSceneDeviceObjects() {
    for (SSceneSlot& slot : g_SceneSlots) {
        if (slot.name.empty()) break;
        if (slot.terrain && slot.terrain->HasSectors()) slot.terrain->RestoreDeviceObjects();
    }
    BuildSectorTreeBatches();
}

void BuildSectorTreeBatches() {
    if (!g_CurrentTerrain) return;
    for (auto& list : g_CurrentTerrain->sectorLists)
        list->BuildTreeBatch();
}

bool IsValidSceneName(const std::wstring& name) {
    if (name.empty()) return false;
    if (name.find_first_of(L"\\/") != std::wstring::npos) return false;
    if (name.find(L"..") != std::wstring::npos) return false;
    return FindSceneSlot(name) >= 0;
}
