// The demo's quest file and hint dialogs: hand-written under demo/ai, checked and copied into the story
// folder "AI\" of the data root.
#pragma once

#include <filesystem>

// Copies demo/ai/Quests.ini and demo/ai/hints/*.dlg below `root`/AI. The quest file is parsed first (its
// records must read completely); the twelve hint dialogs the game queues itself must all be there and
// compile.
// Throws std::runtime_error when a file is missing, damaged or cannot be written.
void WriteDemoQuests(const std::filesystem::path& demoSource, const std::filesystem::path& root);
