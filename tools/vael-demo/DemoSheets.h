// The small effect files of the demo: the three sprite sheets and the demo tree's leaf cards with their
// picture.
#pragma once

#include <filesystem>

void WriteDemoSheets(const std::filesystem::path& root);
