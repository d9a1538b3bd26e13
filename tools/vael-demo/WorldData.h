// The demo's world files: object models and meshes, and the scene object files of the two scenes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SMeshSource;

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteWorldData(const std::filesystem::path& root);

// The native path of a data path below `root`, with its folders made.
std::wstring DemoNativePath(const std::filesystem::path& root, const std::string& dataPath);
// Writes a data file below `root` atomically; throws std::runtime_error on failure.
void DemoWriteFile(const std::filesystem::path& root, const std::string& dataPath,
                   const std::vector<uint8_t>& bytes);
// A mesh of one material with the named effect and one plain texture, built and serialised; throws
// std::runtime_error naming `what` when it cannot be built.
std::vector<uint8_t> DemoTexturedMeshBytes(SMeshSource&& source, const std::wstring& path,
                                           const wchar_t* effect, const wchar_t* texture,
                                           const std::string& what);
