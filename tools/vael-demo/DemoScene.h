// The demo's scene-entry files: the default loading picture of a scene entry and the compass mesh.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoSceneExtras(const std::filesystem::path& root);
