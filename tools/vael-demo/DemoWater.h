// The demo town's pond: a water surface in front of the starting camera, drawn with the water effect so
// that the scene's refraction and reflection passes have something to feed.
#pragma once

#include <filesystem>

// Where the pond lies in "ludia05 town": its centre on the ground plane, its half extent and the height
// of its surface (also the scene's water height).
inline constexpr float kDemoPondX = -3.5f, kDemoPondZ = 9.0f, kDemoPondHalf = 2.0f, kDemoPondHeight = 0.05f;

// Writes the pond's texture, mesh and model file below `root` (the archivable data root). Throws
// std::runtime_error on a write failure.
void WriteDemoWater(const std::filesystem::path& root);
