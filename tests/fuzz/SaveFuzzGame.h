// A game in progress for the save-game fuzz target and its seeds: every save section's owner registered
// as the game registers it, and something in every section (persons in and out of the party, a trader,
// items lying in two scenes, quests and hints, flags, a conversation waiting for an answer, triggers,
// world-map locations, rules and notes, the journal, the party's alchemy, the clock).
#pragma once

namespace fuzz {

// Registers the owners and builds the game once per process; later calls do nothing. The current scene
// is "town" (with a terrain, so persons and items stand in its sectors); "field" and "cave" are known.
void SetupSaveFuzzGame();

} // namespace fuzz
