// The player's own movement in the world: the movement keys walk, strafe and turn the player character
// (object id 0), a right-drag turns the view, and a left click on the ground or on a person walks the
// player there (following a person that moves). The camera's eye and target move with the player.
#pragma once

#include "game/core/PlayerControlState.h"

#include <cstdint>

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
