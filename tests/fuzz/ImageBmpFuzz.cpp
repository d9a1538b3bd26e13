/*
 * Reads the input as a BMP and checks any level that decodes.
 */
#include "ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::image::Level level;
    std::string error;
    if (plat::image::ReadBmp(std::span<const uint8_t>(data, size), level, &error)) fuzz::CheckLevel(level);
    return 0;
}
