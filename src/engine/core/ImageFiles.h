// Two small picture files read and written byte for byte: 8-bit BMP (walk maps) and uncompressed 32-bit
// TGA (height maps, painted textures). Every operation answers true or false and logs nothing; the
// callers log.
#pragma once

#include "engine/core/GMegaFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::gfx {
class Texture;
}

class CBitmap8 {
public:
    // The whole file from an open data file: `size` bytes from its current position.
    bool LoadFromFile(CDataFile& file, uint32_t size);
    bool LoadFromPath(const std::wstring& path);
    // An 8-bit file with a black/white palette; `pixels` holds width x height bytes, top row first.
    static bool SaveToPath(const std::wstring& path, const uint8_t* pixels, int32_t width, int32_t height);
    // Parses a whole file already in memory (the rules of both loads). Only an uncompressed 8-bit picture
    // with its full header is taken; anything else is refused with the reason in `refusal`, and the
    // picture is left as it was.
    bool Parse(const uint8_t* bytes, size_t size);

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The bytes of the file from its pixel offset to its end, unchanged (bottom row first for an
    // ordinary bitmap, with whatever row padding the file has).
    const uint8_t* GetPixels() const { return pixels.empty() ? nullptr : pixels.data(); }
    size_t GetPixelBytes() const { return pixels.size(); }
    void Free();

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    // Why the last load was refused, for the caller's log; empty after a load that succeeded.
    std::wstring refusal;
};

class CTgaImage {
public:
    // True when parsed and the footer signature is present; a file without the signature still replaces
    // the pixels but answers false. A file of another kind leaves the image as it was.
    bool Load(const std::wstring& path);
    bool Parse(const uint8_t* bytes, size_t size);
    // `pixels`: width x height ARGB words, top row first.
    static bool Save(const std::wstring& path, const uint32_t* pixels, uint32_t width, uint32_t height);
    // The top level of a texture with 32-bit texels.
    static bool SaveTexture(const std::wstring& path, plat::gfx::Texture& texture);
    // Loads the file and copies it into the top level of a texture of the same size.
    bool LoadIntoTexture(const std::wstring& path, plat::gfx::Texture& texture);
    // 0 when the image has no pixels or the point lies outside it.
    uint32_t GetPixel(uint16_t x, uint16_t y) const;
    void Free();

    uint16_t GetWidth() const { return width; }
    uint16_t GetHeight() const { return height; }
    const uint32_t* GetPixels() const { return pixels.empty() ? nullptr : pixels.data(); }

    std::vector<uint32_t> pixels; // top row first: pixel (x, y) is x + width * y
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t origin = 0; // 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right

    // Encodes a file in memory (what Save writes).
    static std::vector<uint8_t> Encode(const uint32_t* pixels, uint32_t width, uint32_t height);
};
