// The demo's particle emitters: a fountain rising from the town's well, its particle definition and its
// parameter file (the definition a "New Emitter" uses as well).
#pragma once

#include <filesystem>

// Where the fountain stands in "ludia05 town": on top of the well.
inline constexpr float kDemoFountainX = -6.0f, kDemoFountainY = 1.05f, kDemoFountainZ = -6.0f;

// Writes "particles\fountain.2par", "particles\fountain.t" and the town's "00.Emitters.bin" below `root`
// (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoEmitters(const std::filesystem::path& root);
