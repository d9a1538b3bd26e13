// What the modules below the shell ask of the new game and the scene entry, which orchestrate every
// module and so live in the shell (shell/World.h): the world map enters a scene, the save game starts a
// new game or enters the saved scene, the battle switches into a battle scene and back. The shell's one
// world object (g_World) is a CWorldEntry and puts itself in g_pWorldEntry as it is made, before the
// program's first line runs.
#pragma once

#include "engine/core/Math.h"
#include "platform/Result.h"

#include <cstdint>
#include <string>

class CWorldEntry {
public:
    uint8_t initialised = 0; // 1 from the first new game on
    // The scene the last entry loaded; empty before the first entry and after the unload.
    std::wstring currentScene;
    // The camera eye and target as the last scene entry left them; a lost or fled battle returns there.
    SVec3 entryEye, entryTarget;

    // Game state 3: resets the game, loads every scene's persons and items and asks for the start scene.
    virtual void NewGame() = 0;
    // Game state 4 (also the save reader and the world map): makes the named scene current and loads it,
    // then the world state runs. A name that is not a scene of the table is refused (logged, E_FAIL) and
    // the loaded scene stays as it was.
    virtual HRESULT EnterScene(const std::wstring& name) = 0;
    // Switches to the named battle scene, or to a random resident one when the name is empty; E_FAIL
    // (nothing changed) for a name that is not a scene of the table, or an empty one with no resident
    // scene to pick. Loads nothing beyond the battle scene's settings and weather.
    virtual HRESULT EnterBattleScene(const std::wstring& name) = 0;
    virtual void LeaveBattleScene() = 0;

protected:
    CWorldEntry();
    CWorldEntry(const CWorldEntry&) = default;
    CWorldEntry& operator=(const CWorldEntry&) = default;
    virtual ~CWorldEntry();
};

// The world object (g_World).
extern CWorldEntry* g_pWorldEntry;
