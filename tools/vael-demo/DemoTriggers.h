// The demo's trigger list ("1Scenes\newgame_triggers.dat"): the trigger at the town's well.
#pragma once

#include <filesystem>

// Writes it below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoTriggers(const std::filesystem::path& root);
