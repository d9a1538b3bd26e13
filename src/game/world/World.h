// The world: new game, scene entry and exit.
//
// Only what the shell's game states call exists so far, with the least behaviour that keeps the states
// moving; scene loading arrives with the world subsystem.
#pragma once

#include "platform/Result.h"

#include <string>

class CWorld {
public:
    // Game state 3: starts a new game and asks for the start scene.
    void NewGame();
    // Game state 4: enters the named scene, then the world state runs.
    HRESULT EnterScene(const std::wstring& name);
    void UnloadScene();

    std::wstring currentScene;
};

extern CWorld g_World;
