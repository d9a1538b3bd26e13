// The demo's walk maps: "map.bmp" of the town and of the tannery.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoWalkMap(const std::filesystem::path& root);
