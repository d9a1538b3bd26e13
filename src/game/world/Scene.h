// The table of scenes, the current scene and the global object lists of the world.
#pragma once

#include "game/world/Terrain.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CGameObj;
class CPerson;
class CParticleEmitter;
namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

// One scene of the game: its terrain with the sector object lists, sky, emitters and lying items.
struct SSceneSlot {
    std::unique_ptr<CTerrain> terrain;
    std::wstring name; // folder name below the scenes folder; empty: the slot is free
    CGameObj* sky = nullptr;
    std::vector<CGameObj*> emitters;    // owned through the list
    std::vector<CGameObj*> itemObjects; // owned through the list; kept while the scene is not current

    SSceneSlot();
    ~SSceneSlot();
    SSceneSlot(const SSceneSlot&) = delete;
    SSceneSlot& operator=(const SSceneSlot&) = delete;

    void LoadSky(const std::wstring& skyName);
    void ReleaseSky();

    // Lying items (the "00.Items.bin" body, also the per-scene body of the save game).
    void LoadItemObjects();
    bool SaveItemObjects() const;
    void SerializeItemObjects(plat::BinaryWriter& ar) const;
    // Reads into a new list that replaces this slot's only when the whole body was read; throws
    // plat::ReadError on damage (the slot keeps its list).
    void SerializeItemObjects(plat::BinaryReader& ar);
    void PlaceItemObjects();
    void RemoveItemObject(CGameObj* object);
    void ClearItemObjects();

    // Emitters ("00.Emitters.bin").
    bool LoadEmitters(const std::wstring& fileName);
    void ClearEmitters();
    bool SaveEmitters(const std::wstring& fileName) const;
};

inline constexpr int kSceneSlotCount = 200;
extern std::array<SSceneSlot, kSceneSlotCount> g_SceneSlots;

extern std::wstring g_CurrentSceneName;
extern int32_t g_CurrentSceneIndex;
// g_CurrentTerrain is declared with the terrain.

extern std::vector<CPerson*> g_AllPersons; // owns the persons
extern std::vector<CPerson*> g_ScenePersons;
extern std::vector<CPerson*> g_Party;
extern std::vector<CGameObj*> g_AnimatedObjects;

// The folder of a scene file: "..\data\1Scenes\" + scene + "\" + file.
std::wstring ScenePath(const std::wstring& scene, const std::wstring& file);

int FindSceneSlot(const std::wstring& name);
// True when `name` may be used to build scene paths: it names a scene of the table (ignoring case) and
// holds no path separator and no "..". Names from saves, settings and scripts go through it.
bool IsValidSceneName(const std::wstring& name);
void SetCurrentScene(const std::wstring& name);
// The current slot, or none.
SSceneSlot* CurrentSceneSlot();
void BuildPartyList();
void BuildAnimatedObjectList();
void RemoveFromAnimatedList(CGameObj* object);
void ClearAnimatedDrawnFlags();
void ReleaseSceneDeviceObjects();
void RestoreSceneDeviceObjects();
// The billboard-tree batches of the current terrain's sectors.
void BuildSectorTreeBatches();
