// The demo's dialog scripts: every ".dlg" of demo/ai/dialogs, checked to compile behind the game's
// script header, written to the story folder "AI\".
#pragma once

#include <filesystem>

// Throws std::runtime_error when a script is missing, unreadable or does not compile.
void WriteDemoDialogs(const std::filesystem::path& demoSource, const std::filesystem::path& root);
