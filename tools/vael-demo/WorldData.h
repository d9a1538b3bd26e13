// The demo's world files: object models and meshes, and the scene object files of the two scenes.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteWorldData(const std::filesystem::path& root);
