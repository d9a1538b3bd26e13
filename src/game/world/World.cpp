#include "game/world/World.h"

#include "engine/core/Html.h"
#include "engine/script/ScriptHost.h"
#include "game/shell/Game.h"
#include "game/story/GlobalFlags.h"
#include "game/world/GameTime.h"
#include "game/world/WalkGrid.h"

CWorld g_World;

// Placeholder: the world subsystem replaces this with the full new game (clock, persons, triggers).
void CWorld::NewGame() {
    // Nothing of an earlier game's scripts or flags carries over.
    g_ScriptVM.UnloadAll();
    g_GlobalFlags.Reset();
    g_GameTime.NewGame();
    SetSceneToLoad(L"ludia05 town");
    SetGameState(GS_ENTER_SCENE);
}

// Placeholder: the world subsystem replaces this with the scene loading.
HRESULT CWorld::EnterScene(const std::wstring& name) {
    currentScene = name;
    LOG_GRAY(L"Entering scene " + name);
    // The walk grid is replaced on every entry; a scene without one answers every path request with none.
    LoadSceneWalkGrid(name);
    SetGameState(GS_WORLD);
    return 0;
}

void CWorld::UnloadScene() {
    currentScene.clear();
}
