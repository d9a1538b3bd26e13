// The interface pictures of the demo data set: every screen atlas painted from its layout, and the
// fixed-grid sheets (bars, portraits, status icons, digits) painted by their own rules.
#pragma once

#include <filesystem>

// Paints the atlases the layouts in `guiSource` name and the fixed sheets into
// `archived`/textures/Obrazovky/. Throws std::runtime_error on a layout it cannot read.
void WriteUiPictures(const std::filesystem::path& guiSource, const std::filesystem::path& archived);
