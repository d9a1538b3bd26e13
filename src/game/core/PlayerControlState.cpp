/*
 * The one player-control state and hook table, built from their member defaults.
 */
#include "game/core/PlayerControlState.h"

SPlayerControl g_PlayerControl;
SPlayerControlHooks g_PlayerControlHooks;
