// The demo's walk map: the town's "map.bmp".
#pragma once

#include <filesystem>

// Writes it below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoWalkMap(const std::filesystem::path& root);
