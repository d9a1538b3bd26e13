// The demo's camera data: the fourteen recorded camera paths ("Camera\move01.camera" .. "move12",
// "round01", "round02") and the camera sequences ("Camera\camera.sequences") that play them.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoCamera(const std::filesystem::path& root);
