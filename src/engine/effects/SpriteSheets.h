// Sprite sheets: one 32-bit texture holding many small pictures (frames) with a table of their rectangles,
// read from a ".spr" file.
//
// The effects take texture coordinates of a frame (particles, flipbooks, trails, weather), and the 2D
// screens draw single frames at a screen position. Start-up fills three slots: 0 "efekty.spr" (the effects
// sheet), 1 "City_Icons.spr" (the world map's icons), 2 "efekty_2.spr".
//
// ".spr" layout (little-endian): int32 header (ignored), int32 frame count, int32 texture width, int32
// texture height, int32 spare; frame count x six int32 (SSpriteFrame); then texture height rows of texture
// width x 4 bytes, 32-bit ARGB, top row first.
#pragma once

#include "engine/core/Math.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SSpriteFrame {
    int32_t width = 0, height = 0; // the frame's rectangle in texture pixels
    int32_t x = 0, y = 0;
    int32_t originX = 0, originY = 0; // the hot spot placed at the drawing position
};

struct SSpriteSheet {
    std::vector<SSpriteFrame> frames;
    int32_t frameCount = 0;
    int32_t width = 0, height = 0; // texture size in pixels
    int32_t spare = 0;             // read from the file, not used
    std::wstring name;             // left empty
    std::shared_ptr<plat::gfx::Texture> texture;
};

inline constexpr int32_t kSpriteSheetSlots = 200;
extern std::array<SSpriteSheet, kSpriteSheetSlots> g_SpriteSheets;

// The three sheets start-up loads.
inline constexpr int32_t kSheetEffects = 0;
inline constexpr int32_t kSheetCityIcons = 1;
inline constexpr int32_t kSheetEffects2 = 2;

// Slot 0 gets its frames' alpha rebuilt from their colour: the first frames, at most this many.
inline constexpr int32_t kSpriteAlphaFixFrames = 73;

// A ".spr" file as read, before it becomes a texture. Pixels are ARGB, row after row, top row first.
struct SSpriteSheetImage {
    std::vector<SSpriteFrame> frames;
    int32_t width = 0, height = 0, spare = 0;
    std::vector<uint32_t> pixels;
};

// Reads a ".spr" file's bytes; throws plat::ReadError on a short or impossible file (negative or huge
// sizes, fewer bytes than the frame table or the pixels need).
SSpriteSheetImage ParseSpriteSheet(const std::vector<uint8_t>& bytes);

// The ".spr" bytes of an image (header 0); the data tools and the tests write sheets with it.
std::vector<uint8_t> EncodeSpriteSheet(const SSpriteSheetImage& image);

// Gives every non-zero pixel inside the first frames (at most kSpriteAlphaFixFrames) an alpha equal to
// the largest of its red, green and blue values; frames reaching outside the image are clipped.
void FixSpriteSheetAlpha(SSpriteSheetImage& image);

// Reads the sheet into the slot and makes its texture (logged; false on any failure, the slot then stays
// empty). Needs the device.
bool LoadSpriteSheet(const std::wstring& path, int32_t slot);
// Frees the frame table and the texture of the slot.
void ReleaseSpriteSheet(int32_t slot);

// Texture coordinates of one frame; the frame index is clamped to the sheet's frames.
struct SSpriteUV {
    float left = 0, right = 0, top = 0, bottom = 0;
};
// Only sheets 0 and 1 are looked up: false (out untouched) for any other sheet and for a sheet without
// frames or without a texture size.
bool GetSpriteFrameUV(int32_t sheet, int32_t frame, SSpriteUV& out);

// Draws one frame on the 2D screen with the shared sprite object: the frame's origin lands on (x, y) in
// back-buffer pixels, turned by `angle` degrees about the origin. Modes: 0 opaque, 1 translucent
// (0x77FFFFFF), 2 darkened (0xFF808080) - these three set alpha blending and the alpha test; 3 opaque with
// the caller's render states; other modes draw nothing. Frames outside the sheet draw nothing. False only
// when the sprite draw fails.
bool DrawSpriteFrame(int32_t frame, int32_t sheet, float x, float y, int32_t mode, float angle);

// The tint of a drawing mode; false for a mode that draws nothing.
bool SpriteFrameModeColor(int32_t mode, uint32_t& color);

// ---- shared by the sprite-like effects (weather, leaf cards, billboard trees) --------------------------

// The quad vertex every sprite-like effect draws: position, ARGB colour, one texture pair (24 bytes).
struct SSpriteQuadVertex {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0xFFFFFFFFu;
    float u = 0, v = 0;
};
static_assert(sizeof(SSpriteQuadVertex) == 24);
inline constexpr uint32_t kQuadVertexFvf =
    plat::gfx::fvf::XYZ | plat::gfx::fvf::Diffuse | plat::gfx::fvf::Tex(1);
// The "Gui" effect, which draws 2D pictures and every sprite-like quad.
inline constexpr int32_t kGuiEffect = 47;

// Writes the index pattern 0, 1, 2, 2, 1, 3 of `quads` quads (6 indices each) into `out`.
void FillQuadIndices(uint16_t* out, uint32_t quads);
// A managed 16-bit index buffer holding the quad pattern for `quads` quads; null on failure (hr set).
std::shared_ptr<plat::gfx::IndexBuffer> CreateQuadIndexBuffer(uint32_t quads, uint32_t usage, HRESULT& hr);

// The camera-facing matrix: the inverse of the view's rotation (no translation).
SMatrix ViewBillboardMatrix(const SMatrix& view);
// Sends c0..c3 = the transposed world x view x projection and sets the device's world transform.
void SetEffectWorldMatrix(const SMatrix& world);
