// The world: new game, scene entry and exit, the resident battle scenes and the switch into a battle
// scene and back.
//
// A new game names every scene folder in the scene table and loads every scene's persons and lying
// items; entering a scene unloads the current one (with its resident battle scenes), loads the named
// scene's terrain, objects, walk grid, settings, weather and sky, places its persons and loads the
// resident battle scenes beside it. A battle only switches the current slot between loaded scenes.
#pragma once

#include "engine/core/Math.h"
#include "game/core/WorldEntry.h"
#include "game/persons/ScenePersons.h"
#include "game/world/Scene.h"
#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

class CWorld : public CWorldEntry {
public:
    void NewGame() override;
    HRESULT EnterScene(const std::wstring& name) override;
    // Unloads the current scene and every resident scene; the current slot is then whichever was made
    // current last.
    void UnloadScene();
    void LoadResidentScene(const std::wstring& name);
    void UnloadResidentScene(const std::wstring& name);
    // The current scene, the resident ones and any other slot still loaded (a battle scene left behind):
    // at shut-down, while the caches their objects and pictures go back to still stand.
    void UnloadAllScenes();
    HRESULT EnterBattleScene(const std::wstring& name) override;
    void LeaveBattleScene() override;

    std::vector<std::wstring> residentScenes; // in load order
    std::wstring returnScene;                 // during a battle: the scene it was entered from
    // The camera eye and target saved by EnterBattleScene and put back by LeaveBattleScene.
    SVec3 battleReturnEye, battleReturnTarget;
    // initialised, currentScene, entryEye and entryTarget are CWorldEntry's.
};

extern CWorld g_World;

// The scene a new game starts in, the one a preview-mode start uses instead, and the resident battle
// scene every entry falls back to.
inline constexpr const wchar_t* kStartScene = L"ludia05 town";
inline constexpr const wchar_t* kPreviewStartScene = L"ludia07 garbiar";
inline constexpr const wchar_t* kDefaultResidentScene = L"battle01 forest";
inline constexpr const wchar_t* kDefaultLoadingPicture = L"Loading Les.jpg";

// Scene entry and exit steps (the persons' own are in game/persons/ScenePersons.h).
// Puts the camera on the world map's arrival trigger that stands in the current scene; clears both ids.
void PlaceCameraAtArrivalTrigger();
// Reads the current scene's collision cache, or fills the grid from the static objects of the current
// terrain and writes the cache.
void LoadCollisionCache();

// g_SkipNextAutosave and g_AutosavePending live with the save game (game/world/SaveGame.h), IsValidSceneName
// with the scene slots (game/world/Scene.h).
