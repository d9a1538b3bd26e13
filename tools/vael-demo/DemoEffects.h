// The demo's effect-template library ("all_rohozky2.rohozky2").
#pragma once

#include <filesystem>

// Template numbers the demo's data and scripts start.
inline constexpr int kDemoWellSparkle = 5;
inline constexpr int kDemoSwordGlow = 12;
// The game starts this one where a click on the ground sends the hero.
inline constexpr int kDemoClickMarker = 205;

// Writes the library below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoEffects(const std::filesystem::path& root);
