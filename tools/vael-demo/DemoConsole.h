// The developer console's backdrop: the picture drawn behind its lines.
#pragma once

#include <filesystem>

// Writes "textures\256x256\Pentagram 2 04.dds" below `root` (the archivable data root), where the texture
// cache looks for a bare texture name. Throws std::runtime_error on a write failure.
void WriteDemoConsolePicture(const std::filesystem::path& root);
