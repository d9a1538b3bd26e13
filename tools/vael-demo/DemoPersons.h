// The demo's persons files: the hero in "00.Heroes.bin" and the persons of each scene folder.
#pragma once

#include <filesystem>

// Writes them below `root` (the archivable data root) through the person record writer. Needs the demo's
// person templates in memory (WriteDemoTables). Throws std::runtime_error when a file cannot be written.
void WriteDemoPersons(const std::filesystem::path& root);
