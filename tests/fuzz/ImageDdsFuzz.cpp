/*
 * Reads the input as a DDS image; when it decodes, every level must have a size and must convert
 * to ARGB values.
 */
#include "ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::image::Image image;
    std::string error;
    if (!plat::image::ReadDds(std::span<const uint8_t>(data, size), image, &error)) return 0;
    for (const plat::image::Level& l : image.levels)
        fuzz::CheckLevel(l);
    // Every level converts to 0xAARRGGBB values.
    for (const plat::image::Level& l : image.levels)
        plat::image::ToArgb(l);
    return 0;
}
