// The scene objects standing on one terrain sector, with their per-frame draw tree and the sector's
// billboard-tree batch; and the four operations through which objects enter and leave the scene.
#pragma once

#include "engine/effects/BillboardTrees.h"

#include <cstdint>
#include <vector>

class CGameObj;

class CSectorObjects {
public:
    std::vector<CGameObj*> objects; // insertion order; not owned
    CGameObj* drawRoot = nullptr;
    int32_t column = 0, row = 0;
    int32_t sectorIndex = 0;
    int32_t lod = 0;
    float distance = 0.0f;
    uint8_t visible = 0;
    uint8_t mouseOver = 0;
    CBillboardTrees trees;

    // Orders the list's drawable objects by distance along the view direction.
    void BuildDrawTree();
    void InsertNode(CGameObj* node, CGameObj* object);
    // Nearest first (solid parts, pass 0) and farthest first (blended parts, pass 1).
    void DrawFrontToBack(CGameObj* node);
    void DrawBackToFront(CGameObj* node);
    // The tree cards of the list's "strom" objects.
    void BuildTreeBatch();

    // Removes the first occurrence; true when found.
    bool Remove(CGameObj* object);
    // Removes every occurrence; true when any was found.
    bool RemoveAll(CGameObj* object);
};

class CPerson;

// The person the camera follows and the object under the mouse (the active person is the base's
// g_ActivePerson).
extern CPerson* g_FollowedPerson;
extern CGameObj* g_HoverObject;

// Makes the person (or none) the active person; a person that becomes active loses its hover highlight.
void SetActivePerson(CPerson* person);

// Set by the path request queue: drops the pending and running requests of an object that leaves the
// scene for good. Empty while there is no queue.
extern void (*g_pfnDropPathRequests)(CGameObj* object);

// Set at start-up by the shell: forgets every reference that a module above the world keeps across
// frames to the object (while it is still alive, just before it is destroyed), or, for none, every
// such reference into the scene being unloaded. Empty while the game is not started.
extern void (*g_pfnForgetObject)(const CGameObj* object);

// Forgets the draw tree of every sector of every loaded scene: a tree links objects of the frame it was
// built in, so none may be walked after an object left the scene or once its frame is over.
void ClearDrawTrees();

bool AddObjectToScene(CGameObj* object);
// Takes the object out of the scene and every list that knows it, then destroys it.
void RemoveObjectFromScene(CGameObj* object, bool alreadyOutOfSectors);
// Puts a person into the current scene at (x, 0, z) unless it stands there already.
bool MoveObjectInSectorGrid(CGameObj* person, float x, float z);
// Takes the object out of every sector list and the scene persons; it stays alive.
bool RemoveObjectFromAllSectors(CGameObj* object);
