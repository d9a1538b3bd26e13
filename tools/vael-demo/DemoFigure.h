// The persons' shared figure: a skinned model of seven bones with its picture, model record and the
// stand, walk and run sequences beside it.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root). Throws std::runtime_error on a write failure.
void WriteDemoFigure(const std::filesystem::path& root);
