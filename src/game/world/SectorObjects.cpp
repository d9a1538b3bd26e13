/*
 * Keeps each terrain sector's object list, together with the scene-wide lists that mirror them.
 * Objects enter through AddObjectToScene or MoveObjectInSectorGrid, which pick the sector list
 * from the object's x and z and register persons and emitters. RemoveObjectFromScene takes an
 * object out and clears every global reference and draw tree before destroying it;
 * RemoveObjectFromAllSectors takes it out but keeps it alive. Each frame, BuildDrawTree links a
 * sector's drawable objects into a tree ordered by depth along the view, which the two draw walks
 * visit nearest first or farthest first.
 */
#include "game/world/SectorObjects.h"

#include "engine/core/Collision.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>

CPerson* g_FollowedPerson = nullptr;
CGameObj* g_HoverObject = nullptr;
// Both hooks may be empty, and callers test them before calling.
void (*g_pfnDropPathRequests)(CGameObj* object) = nullptr;
void (*g_pfnForgetObject)(const CGameObj* object) = nullptr;

// Walks every loaded scene slot, not only the current one, since a tree of any loaded terrain may
// still link a departing object.
void ClearDrawTrees() {
    for (SSceneSlot& slot : g_SceneSlots) {
        if (!slot.terrain) continue;
        for (CSectorObjects* list : slot.terrain->sortedLists)
            if (list) list->drawRoot = nullptr;
    }
}

bool CSectorObjects::Remove(CGameObj* object) {
    const auto it = std::find(objects.begin(), objects.end(), object);
    if (it == objects.end()) return false;
    objects.erase(it);
    return true;
}

// std::erase returns how many copies it removed.
bool CSectorObjects::RemoveAll(CGameObj* object) {
    return std::erase(objects, object) > 0;
}

void CSectorObjects::BuildDrawTree() {
    // The old root is dropped first, so an empty list leaves no tree.
    drawRoot = nullptr;
    const bool battle = g_pBattleStatus->state != 0;
    if (objects.empty()) return;
    const SVec3 view = -Normalize(g_Camera.target - g_Camera.eye);
    const bool pixelShaders = g_DeviceCaps.pixelShaderVersion >= plat::gfx::PixelShaderVersion(1, 1);
    for (CGameObj* o : objects) {
        // Links are reset for every object, skipped ones too, so no link from an earlier frame
        // survives.
        o->drawLinks[0] = o->drawLinks[1] = nullptr;
        // Left out of the tree: objects whose live marker is not set, persons while the camera is
        // in mode 5, grass without pixel shader 1.1, and hidden non-persons outside a battle.
        if (o->liveMarker != kLiveMarker) continue;
        if (o->kind == kObjPerson && g_Camera.mode == 5) continue;
        if (o->grass && !pixelShaders) continue;
        if (!o->visible && !battle && o->kind != kObjPerson) continue;
        const SVec3& p = o->transform.position;
        // Each plane passes through the object's position, and its normal is the view direction
        // turned back toward the camera. All planes of a frame are parallel, so the tree sorts
        // objects by depth along the view.
        o->drawPlane = SPlane(view.x, view.y, view.z, -Dot(view, p));
        if (!drawRoot)
            drawRoot = o;
        else
            InsertNode(drawRoot, o);
    }
}

// Descends from the node to link 0 when the object lies on the positive side of the node's plane,
// and to link 1 otherwise. The object is hung on the first empty link. Objects nearer and farther
// than the root therefore end up under its two different links.
void CSectorObjects::InsertNode(CGameObj* node, CGameObj* object) {
    const SVec3& p = object->transform.position;
    while (node) {
        const SPlane& pl = node->drawPlane;
        const int side = SideOfPlane(p.x, p.y, p.z, pl.a, pl.b, pl.c, pl.d);
        // An object equal to the node lies on its own plane; this stops it from linking to itself.
        if (side == 0 && node == object) return;
        CGameObj*& link = node->drawLinks[side > 0 ? 0 : 1];
        if (!link) {
            link = object;
            return;
        }
        node = link;
    }
}

// At each node, the subtree on the eye's side is drawn first, then the node. The loop then
// continues into the far side without recursion.
void CSectorObjects::DrawFrontToBack(CGameObj* node) {
    const SVec3& e = g_Camera.viewEye;
    while (node) {
        const SPlane& pl = node->drawPlane;
        const bool front = SideOfPlane(e.x, e.y, e.z, pl.a, pl.b, pl.c, pl.d) == 1;
        DrawFrontToBack(node->drawLinks[front ? 0 : 1]);
        node->Render(0);
        node = node->drawLinks[front ? 1 : 0];
    }
}

// The mirror walk: the far subtree first, then the node, then the loop moves to the eye's side.
void CSectorObjects::DrawBackToFront(CGameObj* node) {
    const SVec3& e = g_Camera.viewEye;
    while (node) {
        const SPlane& pl = node->drawPlane;
        const bool front = SideOfPlane(e.x, e.y, e.z, pl.a, pl.b, pl.c, pl.d) == 1;
        DrawBackToFront(node->drawLinks[front ? 1 : 0]);
        node->Render(1);
        node = node->drawLinks[front ? 0 : 1];
    }
}

// The old batch is released before the scan, and buffers are created even when no object matched.
void CSectorObjects::BuildTreeBatch() {
    trees.Release();
    for (CGameObj* o : objects) {
        const std::wstring file = PathFileName(o->name);
        // Only names of at least five characters that start with strom, in any case, count. Names
        // starting with strom5 or strom6 get card 0 and every other tree gets card 1; for example,
        // Strom6b gets 0 and strom12 gets 1.
        if (file.size() < 5 || !plat::StartsWithNoCase(file, L"strom")) continue;
        const bool left = plat::StartsWithNoCase(file, L"strom5") || plat::StartsWithNoCase(file, L"strom6");
        trees.Add(o->transform.position, o->size, left ? 0 : 1);
    }
    trees.CreateBuffers();
}

namespace {

// Returns null when there is no terrain or its first list is missing. A point the terrain cannot
// place falls back to the first sorted list.
CSectorObjects* SectorListFor(float x, float z) {
    CTerrain* t = g_CurrentTerrain;
    if (!t || t->sortedLists.empty() || !t->sortedLists[0]) return nullptr;
    int32_t position = -1;
    t->FindSectorListAt(x, z, position);
    if (position < 0) position = 0;
    return t->sortedLists[static_cast<size_t>(position)];
}

// Called only for persons; without a terrain the index stays -1.
void StoreSectorIndex(CGameObj* object) {
    auto* person = static_cast<CPerson*>(object);
    int32_t index = -1;
    if (g_CurrentTerrain)
        g_CurrentTerrain->FindSectorIndexAt(object->transform.position.x, object->transform.position.z,
                                            index);
    person->sectorIndex = index;
}

} // namespace

// Appends the object to its sector's list. A person also joins the scene persons with its sector
// index, and an emitter joins the current slot's emitters. Returns false, with nothing registered,
// when no list is found.
bool AddObjectToScene(CGameObj* object) {
    if (!object) return false;
    CSectorObjects* list = SectorListFor(object->transform.position.x, object->transform.position.z);
    if (!list) return false;
    list->objects.push_back(object);
    if (object->kind == kObjPerson) {
        g_ScenePersons.push_back(static_cast<CPerson*>(object));
        StoreSectorIndex(object);
    }
    if (object->kind == kObjEmitter)
        if (SSceneSlot* slot = CurrentSceneSlot()) slot->emitters.push_back(object);
    return true;
}

void SetActivePerson(CPerson* person) {
    // Clearing an active person that is already empty does nothing.
    if (!person && !g_ActivePerson) return;
    g_ActivePerson = person;
    if (person) person->hovered = 0;
}

void RemoveObjectFromScene(CGameObj* object, bool alreadyOutOfSectors) {
    if (!object) return;
    // Every global pointer to the object is cleared first, so nothing refers to it once it is
    // destroyed.
    if (g_ActivePerson && static_cast<CGameObj*>(g_ActivePerson) == object) g_ActivePerson = nullptr;
    if (g_FollowedPerson && static_cast<CGameObj*>(g_FollowedPerson) == object) g_FollowedPerson = nullptr;
    if (g_HoverObject == object) g_HoverObject = nullptr;
    // The trees may link the object until they are built again.
    ClearDrawTrees();
    if (g_pfnForgetObject) g_pfnForgetObject(object);
    CTerrain* t = g_CurrentTerrain;
    if (!alreadyOutOfSectors && t) {
        int32_t position = -1;
        bool removed = false;
        // The search widens in steps: first the list under the object's position, then every list
        // of the current terrain, then the other loaded terrains. Each step removes only the first
        // occurrence, and the search stops at the first success.
        if (t->FindSectorListAt(object->transform.position.x, object->transform.position.z, position))
            removed = t->sortedLists[static_cast<size_t>(position)]->Remove(object);
        for (size_t i = 0; !removed && i < t->sortedLists.size(); ++i)
            if (t->sortedLists[i]) removed = t->sortedLists[i]->Remove(object);
        // A person of the scene a battle was entered from stands in that scene's lists, which stay loaded
        // while the battle scene is current (a load or a new game during the battle).
        for (size_t s = 0; !removed && s < g_SceneSlots.size(); ++s) {
            CTerrain* other = g_SceneSlots[s].terrain.get();
            if (!other || other == t) continue;
            for (CSectorObjects* list : other->sortedLists)
                if (list && list->Remove(object)) removed = true;
        }
    }
    switch (object->kind) {
    case kObjPerson: {
        auto* person = static_cast<CPerson*>(object);
        if (std::erase(g_Party, person) > 0) RenumberPartySlots();
        if (g_pBattleStatus->state != 0) g_pBattleStatus->RemovePerson(person);
        std::erase(g_AllPersons, person);
        // Whenever the removed person was a scene person, the followed person moves to the first
        // remaining one. With none left it stays as it was, which is null if the removed person
        // was the one followed.
        if (std::erase(g_ScenePersons, person) > 0 && !g_ScenePersons.empty())
            g_FollowedPerson = g_ScenePersons[0];
        break;
    }
    case kObjStatic:
        g_CollOctree.RemoveObject(object);
        if (object->IsItemObject())
            if (SSceneSlot* slot = CurrentSceneSlot()) slot->RemoveItemObject(object);
        break;
    case kObjEmitter:
        if (SSceneSlot* slot = CurrentSceneSlot()) std::erase(slot->emitters, object);
        break;
    default:
        break;
    }
    // After the kind-specific lists, the object leaves the animated list and drops its path
    // requests; only then is it destroyed.
    RemoveFromAnimatedList(object);
    // Path requests that point at the object go with it (the collision cache and lookups key on ids).
    if (g_pfnDropPathRequests) g_pfnDropPathRequests(object);
    DestroyGameObj(object);
}

bool MoveObjectInSectorGrid(CGameObj* person, float x, float z) {
    CTerrain* t = g_CurrentTerrain;
    if (!person || !t || t->sortedLists.empty()) return false;
    // Already standing in the scene: entering twice would list it twice. Decided by the object, not its
    // id, since persons may share an id (a script may make one with any id, scene files may repeat them)
    // and a member leaving the party must come back even while a namesake stands here.
    if (std::find(g_ScenePersons.begin(), g_ScenePersons.end(), person) != g_ScenePersons.end()) return true;
    // The position is set before the list lookup, so a false return still leaves the person moved.
    person->SetPosition(x, 0.0f, z);
    CSectorObjects* list = SectorListFor(x, z);
    if (!list) return false;
    list->objects.push_back(person);
    g_ScenePersons.push_back(static_cast<CPerson*>(person));
    StoreSectorIndex(person);
    return true;
}

// Searches only the current terrain and removes every copy; the object is not destroyed.
bool RemoveObjectFromAllSectors(CGameObj* object) {
    CTerrain* t = g_CurrentTerrain;
    if (!object || !t) return false;
    bool removed = false;
    for (CSectorObjects* list : t->sortedLists)
        if (list && list->RemoveAll(object)) removed = true;
    if (object->kind == kObjPerson && std::erase(g_ScenePersons, static_cast<CPerson*>(object)) > 0)
        removed = true;
    return removed;
}
