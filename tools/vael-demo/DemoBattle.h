// The demo's battle: two bandits of one group in the tannery and the ambush trigger in its yard that
// starts the fight against them.
#pragma once

#include <filesystem>

class CTriggerList;

// The tannery's persons file with the two bandits. Needs the demo's person templates in memory.
void WriteDemoTanneryPersons(const std::filesystem::path& root);
// Trigger 202, a circle of radius 8 at (0, 0, -4) in the tannery: "RunBattle(30)" the first time the
// party walks in while the bandits stand.
void AddDemoBattleTriggers(CTriggerList& list);
