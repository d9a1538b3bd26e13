#include "gamesupport/GameReset.h"

#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/core/GameState.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"

void testsupport::ResetSceneView() {
    g_Camera = CCamera();
    g_MapZoom = 100.0f;
    ResetCameraSequence();
    g_SequenceZoom = g_SequenceYaw = g_SequenceElevation = g_SequenceHeight = 0.0f;
    g_CameraEyeHeight = 1.6f;
    g_HeadBobEnabled = true;
    g_SceneSettings = SSceneSettings();
    g_NearSectorCount = g_SceneSettings.sectorCounts[0];
    g_DetailSectorCount = g_SceneSettings.sectorCounts[1];
    g_BillboardSectorEnd = g_SceneSettings.sectorCounts[2];
    g_NearPlane = 0.2f;
    g_FarPlane = 1000.0f;
    g_DefaultFovDivisor = 4.0f;
    g_matWorld = g_matView = g_matProj = SMatrix();
}

void testsupport::ResetGameState() {
    SetGameState(GS_NONE);
    SetReturnState(GS_NONE);
    TakeGameStateChanged();
    // A scene entry or a load marks the view changed for a frame that may never run in the test.
    g_Game.viewChanged = 0;
    // A scene entry asks for an autosave that only a later world frame writes.
    g_AutosavePending = 0;
}

void testsupport::EndGameRun() {
    ResetWindowSystem();
    for (SSceneSlot& slot : g_SceneSlots)
        slot.name.clear();
    ResetSceneView();
    ResetGameState();
    g_Battle.battleCounter = 0;
    g_Battle.result = kBattleDefeat;
}
