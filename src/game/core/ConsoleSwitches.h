// The developer console's hidden words that act on the modules below the shell: the switch they read and
// the hook they serve. The shell's console (shell/Console.h) flips and calls them.
#pragma once

// What the hidden words act on; the world and the persons install these when they exist. Without a
// hook the word does nothing beyond its output line.
extern bool g_HeroesInvulnerable;
// Adds gold to the player character; false when there is none.
extern bool (*g_pfnAddPlayerGold)(int amount);
