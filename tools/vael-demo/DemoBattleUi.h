// The battle commands of the demo's item table: the catalogue prototypes the battle's command menu
// offers (formation, flee, defend, the groups and the attacks), with their names, hotkeys, descriptions
// and costs.
#pragma once

#include <filesystem>

// Adds the command item types to the item table already written into `folder` and writes it again.
// Throws std::runtime_error when the table cannot be read or written.
void WriteDemoBattleUi(const std::filesystem::path& folder);
// The bandits' fighting values: weak enough for the demo's first battle.
void WriteDemoBattleFighters(const std::filesystem::path& folder);
