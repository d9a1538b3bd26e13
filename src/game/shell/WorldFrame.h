// The world frame's own routines: what CGame::UpdateInGame calls besides the subsystems it drives (the
// hints, the traders' restock, the hover on persons, the camera's collision step, the per-frame shader
// constants, the interface), and the state they keep from frame to frame.
#pragma once

#include "engine/core/Math.h"

#include <array>
#include <cstdint>

class CPerson;

struct SWorldFrameState {
    float hintTimer = 0.0f;        // seconds of unfrozen world time since the last hint check
    int32_t hintHourStamp = -1;    // the clock's hour stamp at the last regrowth step
    int32_t restockHourStamp = -1; // the clock's hour stamp of the last restock
    int32_t pendingSaveCountdown = 0;
    bool drawInterface = true; // the console's switch: windows, tooltip and HUD notices drawn
    // The per-frame phases of the shader constants c88, c89 and c85.
    float phaseT1 = 0.0f, phaseT2 = 0.0f;
    std::array<float, 4> ripple{};
    bool previewMapShown = false; // the developer preview start went to the world map once
};
extern SWorldFrameState g_WorldFrame;

// The wind (x, z) handed to the plants' vertex shaders. The weather's per-frame colour update works out
// no wind, so it stays 0 and plants stand still.
extern std::array<float, 2> g_WeatherWind;

// The mirror in the plane y = h (the water's surface) for the reflection pass.
SMatrix WaterReflectionMatrix(float waterHeight);

// Whether the world stands still this frame: the load/save, in-game options or options window is shown,
// or the camera shows the local map.
bool WorldFrozen();

// Every minute of unfrozen world time: the hints of the player's state (low health, hunger, overload,
// late hour); and as game hours pass, hidden regrowing objects away from the camera count down.
void UpdateHints();
// When the clock's hour changed (or a rest skipped time): every trader restocks.
void RestockTraders();
// The tooltip and cursor over a hovered person; a click in talk range starts the conversation.
void UpdatePersonHover();
bool IsTalkOnlyPerson(const CPerson* person);
// The camera's collision with the walk grid and the collision meshes after the player's move; the player
// then stands at the camera.
void UpdateCameraCollision();
// Sends the view, light, wind and animation constants the shaders read, each only when it changed.
void UpdateShaderConstants();
// The 2D interface over the scene: fade, HUD, windows, the pending save, the overload notice, tooltip,
// dragged item and status icons.
void RenderInterface();
void DrawAlchemyBagNotice();
// The mouse lies inside the back buffer and the load/save window is hidden.
bool IsPointerOverWorld();
// Darkens, by half, every pixel of the back buffer whose stencil value is 1 or more: one screen-covering
// black rectangle under the stencil test. A failed draw is logged.
void DrawShadowOverlay();
