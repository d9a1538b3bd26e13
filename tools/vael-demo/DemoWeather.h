// The demo's scene settings ("00.Terrain.info") and weather ("00.Weather.info") of both scenes.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoSceneSettingsAndWeather(const std::filesystem::path& root);
