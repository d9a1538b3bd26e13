// Picture files and texel conversions for textures.
//
// Readers: DDS (DXT1/3/5, 16/24/32-bit and luminance formats, cube maps, mip chains), TGA (all origins,
// RLE, colour-mapped), BMP (1/4/8-bit palettes, 16/24/32-bit), PNG and JPEG. Every reader checks sizes
// and counts against the bytes present and refuses damaged input with a reason; the output is left
// untouched then. Non-DDS pictures come out as one 32-bit level (A8R8G8B8, or X8R8G8B8 when the file
// has no alpha), texels stored as the device keeps them: bytes B, G, R, A.
//
// On top of that: conversion between the texture formats, DXT decoding and encoding, the power-of-two
// padding (picture in the top-left corner, transparent black around it), colour keys, box-filtered mip
// levels, normal maps from height maps, BMP writing, and the texture creation the texture cache uses.
#pragma once

#include "platform/gfx/Device.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat::image {

using gfx::Format;

// One level of texels, rows tightly packed (gfx::LevelPitch); DXT levels hold rows of 4 x 4 blocks.
struct Level {
    uint32_t width = 0, height = 0;
    Format format = Format::Unknown;
    std::vector<uint8_t> bytes;

    uint32_t Pitch() const { return gfx::LevelPitch(format, width); }
    // Texel (x, y) of a 32-bit BGRA level as 0xAARRGGBB.
    uint32_t Argb(uint32_t x, uint32_t y) const;
    void SetArgb(uint32_t x, uint32_t y, uint32_t argb);
    static Level MakeArgb(uint32_t width, uint32_t height, uint32_t fill = 0);
};

enum class FileType { Unknown, Dds, Bmp, Tga, Png, Jpeg };

struct Image {
    bool cube = false;
    uint32_t levelCount = 0;   // levels per face
    std::vector<Level> levels; // face-major: face * levelCount + level
    FileType source = FileType::Unknown;

    uint32_t Faces() const { return cube ? 6 : 1; }
    const Level& At(uint32_t face, uint32_t level) const { return levels[size_t(face) * levelCount + level]; }
    Level& At(uint32_t face, uint32_t level) { return levels[size_t(face) * levelCount + level]; }
    uint32_t Width() const { return levels.empty() ? 0 : levels[0].width; }
    uint32_t Height() const { return levels.empty() ? 0 : levels[0].height; }
    Format GetFormat() const { return levels.empty() ? Format::Unknown : levels[0].format; }
};

// By the file's first bytes; TGA, which has no signature, when its header is plausible.
FileType DetectFileType(std::span<const uint8_t> bytes);

bool ReadDds(std::span<const uint8_t> bytes, Image& out, std::string* error = nullptr);
bool ReadTga(std::span<const uint8_t> bytes, Level& out, std::string* error = nullptr);
bool ReadBmp(std::span<const uint8_t> bytes, Level& out, std::string* error = nullptr);
bool ReadPngOrJpeg(std::span<const uint8_t> bytes, Level& out, std::string* error = nullptr);
// Any of the above by content.
bool ReadImage(std::span<const uint8_t> bytes, Image& out, std::string* error = nullptr);

// A BMP file of a level (any format this module decodes): bottom-up rows, 24-bit, or 32-bit with alpha.
std::vector<uint8_t> EncodeBmp(const Level& level, bool withAlpha = false);
// A baseline JPEG file of a level (any format this module decodes); alpha is dropped. Quality 1..100.
// Empty when the level cannot be decoded or is empty.
std::vector<uint8_t> EncodeJpeg(const Level& level, int quality = 90);
// An uncompressed A8R8G8B8 DDS file of an image: every level (and, for a cube map, all six faces in
// the order +X, -X, +Y, -Y, +Z, -Z), converted from whatever format they hold. Empty when a level cannot
// be decoded, the levels do not halve from the first, or a cube map's faces are not square.
std::vector<uint8_t> EncodeDds(const Image& image);

// ---- texels

// Decodes any supported format into 0xAARRGGBB values, row by row. Empty for unsupported formats.
std::vector<uint32_t> ToArgb(const Level& level);
// Encodes 0xAARRGGBB texels into a format. False for formats it cannot write. Large DXT levels are
// encoded by several threads (DxtEncodeWorkers, at most `maxWorkers` when not 0), with the same result as
// one.
bool FromArgb(const uint32_t* argb, uint32_t width, uint32_t height, Format format, Level& out,
              unsigned maxWorkers = 0);
// DXT blocks per encoding thread, and the threads FromArgb uses for a level of `blocks` 4 x 4 blocks.
inline constexpr uint64_t kDxtBlocksPerWorker = 64 * 64;
unsigned DxtEncodeWorkers(uint64_t blocks);
bool Convert(const Level& in, Format format, Level& out);
// True for the formats FromArgb writes.
bool CanEncode(Format format);

// One 4 x 4 block of a DXT format into 16 texels (row by row).
void DecodeDxtBlock(Format format, const uint8_t* block, uint32_t out[16]);
// 16 texels into one block. DXT1 is written opaque; DXT3 keeps 4 bits of alpha; DXT5 interpolated alpha.
void EncodeDxtBlock(Format format, const uint32_t texels[16], uint8_t* out);

// ---- processing of 32-bit levels (A8R8G8B8 or X8R8G8B8)

uint32_t NextPowerOfTwo(uint32_t v);
// The level at the next power-of-two size, picture in the top-left corner, transparent black elsewhere.
Level PadToPowerOfTwo(const Level& argb);
// Texels equal to the key (all four channels) become transparent black. A key of 0 means none.
void ApplyColorKey(Level& argb, uint32_t key);
// Half the size (at least 1), each texel the rounded mean of the 2 x 2 (or 2 x 1) texels it covers.
Level BoxDownsample(const Level& argb);
// Nearest-texel resampling to another size.
Level Resample(const Level& argb, uint32_t width, uint32_t height);
// Normal map from a height map: height from one channel (0 red, 1 green, 2 blue, 3 alpha, 4 luminance),
// central differences with wrap-around, scaled by `amplitude`; x, y, z in red, green, blue, alpha 255.
Level ComputeNormalMap(const Level& argb, int channel, float amplitude);

// ---- textures on a device

struct TextureLoadOptions {
    Format format = Format::Unknown; // Unknown: as stored (DDS) or the picture's 32-bit format
    uint32_t mipLevels = 0;          // 0: a full chain; missing levels are box-filtered from the one above
    uint32_t usage = 0;
    gfx::Pool pool = gfx::Pool::Managed;
    uint32_t colorKey = 0; // 0: none
    // Threads that may encode a level at once (0: as many as its size warrants; 1: the calling thread only,
    // for a caller that must not wait for new threads to start).
    unsigned encodeWorkers = 0;
};

struct ImageInfo {
    uint32_t width = 0, height = 0, levels = 0;
    Format format = Format::Unknown;
    FileType type = FileType::Unknown;
};

// A plain texture's levels made ready without a device (decoded, padded, mip levels filtered and encoded
// in the texture's format): the part of CreateTextureFromMemory that may run on another thread.
struct PreparedTexture {
    uint32_t width = 0, height = 0; // power-of-two size
    Format format = Format::Unknown;
    std::vector<Level> levels;
    ImageInfo info;
};
HRESULT PrepareTextureFromMemory(std::span<const uint8_t> bytes, const TextureLoadOptions& options,
                                 PreparedTexture& out, std::string* error = nullptr);
// The texture of prepared levels; `options` gives usage and pool (its format and levels were applied by
// the preparation).
HRESULT CreateTextureFromPrepared(gfx::Device& device, const PreparedTexture& prepared,
                                  const TextureLoadOptions& options, std::shared_ptr<gfx::Texture>& out,
                                  std::string* error = nullptr, ImageInfo* info = nullptr);
// Plain texture from a file image in memory. Pictures whose sides are not powers of two are padded.
HRESULT CreateTextureFromMemory(gfx::Device& device, std::span<const uint8_t> bytes,
                                const TextureLoadOptions& options, std::shared_ptr<gfx::Texture>& out,
                                std::string* error = nullptr, ImageInfo* info = nullptr);
// Cube texture from a DDS cube map in memory.
HRESULT CreateCubeTextureFromMemory(gfx::Device& device, std::span<const uint8_t> bytes,
                                    const TextureLoadOptions& options, std::shared_ptr<gfx::CubeTexture>& out,
                                    std::string* error = nullptr);

// Texels of a surface or texture level, as stored.
HRESULT ReadSurface(gfx::Surface& surface, Level& out);
// Writes a level (any format, converted to the surface's) into a surface of the same size.
HRESULT WriteSurface(gfx::Surface& surface, const Level& level);
HRESULT WriteTextureLevel(gfx::Texture& texture, uint32_t level, const Level& in);
HRESULT ReadTextureLevel(gfx::Texture& texture, uint32_t level, Level& out);
// A 24-bit BMP file of a surface, or of one rectangle of it (screenshots and save-game previews).
HRESULT EncodeSurfaceBmp(gfx::Surface& surface, const gfx::Rect* rect, std::vector<uint8_t>& out);
// Copies one surface into another of any size and format (nearest texel when the sizes differ),
// applying a colour key on the way.
HRESULT CopySurface(gfx::Surface& dest, gfx::Surface& source, uint32_t colorKey = 0);
// Fills every level of `dest` with the normal map of the same level of `heightMap`.
HRESULT ComputeNormalMap(gfx::Texture& dest, gfx::Texture& heightMap, int channel, float amplitude);

} // namespace plat::image
