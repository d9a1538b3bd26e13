// The 8-bit bitmaps (masks) and the engine's own TGA reader.
#include "FuzzSupport.h"

#include "engine/core/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    CBitmap8 bitmap;
    if (bitmap.Parse(data, size) && bitmap.GetPixelBytes() > 0 && !bitmap.GetPixels())
        fuzz::Broken("a bitmap without pixels");
    CTgaImage tga;
    tga.Parse(data, size);
    tga.GetPixel(0, 0);
    tga.GetPixel(uint16_t(tga.GetWidth() - 1), uint16_t(tga.GetHeight() - 1));
    return 0;
}
