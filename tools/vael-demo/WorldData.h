// The demo's world files: object models and meshes, and the scene object files of the two scenes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteWorldData(const std::filesystem::path& root);

// The native path of a data path below `root`, with its folders made.
std::wstring DemoNativePath(const std::filesystem::path& root, const std::string& dataPath);
// Writes a data file below `root` atomically; throws std::runtime_error on failure.
void DemoWriteFile(const std::filesystem::path& root, const std::string& dataPath,
                   const std::vector<uint8_t>& bytes);
