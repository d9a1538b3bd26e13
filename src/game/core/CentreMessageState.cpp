/*
 * Defines the single shared centre-message state, starting empty with no fade running.
 */
#include "game/core/CentreMessageState.h"

SCentreMessage g_CentreMessage;
