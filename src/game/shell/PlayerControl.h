// The player's own movement in the world: the movement keys walk, strafe and turn the player character
// (object id 0), a right-drag turns the view, and a left click on the ground or on a person walks the
// player there (following a person that moves). The camera's eye and target move with the player.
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
    SVec3 cameraLag;          // moves opposite to each keyboard step; nothing reads it yet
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

// The camera's per-frame update calls this in player mode.
void UpdatePlayerControl();
// A left click in the world starts a walk to the ground point or to a person.
void UpdateClickToWalk();
// The terrain point under the mouse (on a miss, where the pick ray leaves the terrain's bounds).
void UpdateGroundPick();
// Stops walking, turning and following; the player faces the camera target.
void ResetPlayerControl();
// direction -1 forward, +1 backward.
void PlayFootsteps(float distance, int direction);

// The length of this frame's step: the party's slowest walk speed times the frame time, times the run
// or walk factor.
float PlayerStepLength();
