// The demo's game tables, written through the game's own table writers.
#pragma once

#include <filesystem>

// Writes the item types with their names file, person templates, alchemy recipes, spells, missile
// table and profession modifier table into the folder (the data root). Throws std::runtime_error when a
// file cannot be written.
void WriteDemoTables(const std::filesystem::path& folder);
