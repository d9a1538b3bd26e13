// The state of the player's own movement in the world (what the player character walks to, the
// terrain point under the mouse) and its hook table, read by the windows that drop items on the ground or
// ask where the mouse points; the shell's player control (shell/PlayerControl.h) keeps them.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>

class CPerson;

struct SPlayerControl {
    uint8_t walking = 0;       // walking to walkTarget
    uint8_t turnCamera = 0;    // the view turns towards the walking direction
    CPerson* follow = nullptr; // the person being walked to (not owned)
    SVec3 walkTarget;          // the point being walked to
    SVec3 groundPick;          // the terrain point under the mouse, kept from the last hit
    int32_t pickCellX = 0, pickCellZ = 0;
    float stuckTimer = -1.0f; // seconds to the next progress check
    // The footsteps' off switch and walked-distance factor: no scene setting or script stores either, so
    // the steps always sound (the "Foot steps" setting permitting) at one step a unit walked.
    bool footstepsOff = false;
    float footstepFactor = 1.0f;
};
extern SPlayerControl g_PlayerControl;

inline constexpr float kFollowDistance = 2.1f;
inline constexpr float kWalkFactor = 0.8f, kRunFactor = 1.35f;
inline constexpr float kDragYawFactor = 0.1125f, kDragPitchFactor = -0.0375f;
inline constexpr float kKeyTurnDegrees = 112.5f; // per second
inline constexpr float kViewTurnStep = 1.3f;     // per second, as a distance between unit directions
inline constexpr float kLookAhead = 5.0f;
inline constexpr float kStuckInterval = 3.0f, kStuckProgress = 0.2f;
inline constexpr int32_t kClickMarkerEffect = 205;

// Whether the inventory's alchemy bag holds items (the player's control then waits); set by the
// inventory, none answers "no". The trigger camera flight and the mouse over the in-game bar come through
// the camera's and the scene passes' hooks.
struct SPlayerControlHooks {
    bool (*alchemyBagFull)() = nullptr;
};
extern SPlayerControlHooks g_PlayerControlHooks;
