/*
 * Defines the invulnerability switch, off at start, and the gold hook, unset until installed.
 */
#include "game/core/ConsoleSwitches.h"

bool g_HeroesInvulnerable = false;
bool (*g_pfnAddPlayerGold)(int amount) = nullptr;
