// What the persons' per-frame update, posing and drawing share with the rest of the game: the switches
// and hooks they read, the shadow light and the cached shader constants of the preview.
#pragma once

#include "engine/core/Math.h"

#include <array>
#include <cstdint>

class CPerson;

// Developer switches: hide every person, the persons' shadow textures, the shadow meshes on the ground.
extern bool g_HidePersons, g_HidePersonShadowTextures, g_HidePersonShadowMeshes;
// The hero the inventory window's 3D preview shows while that window is visible; none otherwise. The
// inventory window sets it.
extern CPerson* g_InventoryPreviewPerson;
// Counts world frames; between 10 and 60 units from the camera a standing person is re-skinned only on
// frames whose lowest bit differs from its id's. The world frame counts it up.
extern uint32_t g_WorldFrameCounter;
// The battle's special sequence value: 2 puts item 698 into the player's main hand, 3 empties both.
extern int32_t g_BattleSpecialSequence;
// Persons' shadow-mesh alpha test: texels at least this opaque are drawn.
inline constexpr uint32_t kPersonShadowAlphaRef = 8;
// The effect a killed wraith (template 130) leaves where it fell.
inline constexpr int32_t kWraithDeathEffect = 23;

// 100 with pixel shader 1.1 or better, else 40: farther persons are neither posed nor drawn.
float PersonCutDistance();
// The shadow light's eye for a person at `at`, from the scene's shadow light: raised by distance x size x
// sin(angle) and moved along z by distance x size x cos(angle); the target is the person.
void ShadowLightPosition(const SVec3& at, float shadowSize, SVec3& eye, SVec3& target);
// Vertex-shader constants sent only when they differ from the copy kept here (the copy is forgotten
// when the constants are zeroed). The fourth component of the three-value form is 1. True when sent.
bool SetVsConstant4(uint32_t reg, const std::array<float, 4>& value);
bool SetVsConstant3(uint32_t reg, const SVec3& value);
// The last value sent through SetVsConstant3/4 (zero when never sent in this constant epoch).
std::array<float, 4> GetVsConstant(uint32_t reg);

// Hands the scene's per-frame passes the persons' steps: alive while hit points remain, the animation
// step, the shadow texture and the shadow mesh on the ground. Removing takes the four back.
void InstallPersonScenePassHooks();
void RemovePersonScenePassHooks();
