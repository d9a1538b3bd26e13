/*
 * Loads sprite-sheet files into the fixed table g_SpriteSheets and draws their frames through the
 * sprite object; it also holds quad helpers shared with other effects. A sheet file holds a
 * header, frame rectangles with origins, and 32-bit pixels. ParseSpriteSheet checks counts and
 * sizes before allocating, and LoadSpriteSheet uploads the pixels to a managed texture, replacing
 * a slot only when every step succeeded. GetSpriteFrameUV and DrawSpriteFrame read the loaded
 * frames back. FillQuadIndices, CreateQuadIndexBuffer, ViewBillboardMatrix and
 * SetEffectWorldMatrix serve quad-based effects such as the leaf cards.
 */
#include "engine/effects/SpriteSheets.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/Binary.h"
#include "platform/gfx/Sprite.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gfx = plat::gfx;

std::array<SSpriteSheet, kSpriteSheetSlots> g_SpriteSheets;

namespace {

// Texture sides the device can take at most; larger sizes in a file are damage, not pictures.
constexpr int32_t kSpriteSheetMaxSide = 8192;
// One frame record is six int32 fields: width, height, x, y, originX and originY.
constexpr size_t kSpriteFrameBytes = 6 * 4;

bool SpriteSlotValid(int32_t slot) {
    return slot >= 0 && slot < kSpriteSheetSlots;
}

// Clamps a 64-bit sum into the int32 range instead of letting it wrap, so a rectangle edge stays
// on the correct side.
int32_t SpriteSheetSaturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The format must match the arguments given. With an empty path it receives only the two sizes;
// otherwise it receives the path and then the sizes.
std::wstring SpriteSheetSizeText(const wchar_t* format, const std::wstring& path, int32_t w, int32_t h) {
    wchar_t buffer[512];
    if (path.empty())
        std::swprintf(buffer, std::size(buffer), format, w, h);
    else
        std::swprintf(buffer, std::size(buffer), format, path.c_str(), w, h);
    return buffer;
}

} // namespace

// Validates the header before allocating anything. The frame count is checked against the bytes
// left at 24 bytes per frame, and the pixels must fill width × height words.
SSpriteSheetImage ParseSpriteSheet(const std::vector<uint8_t>& bytes) {
    plat::BinaryReader in(bytes);
    SSpriteSheetImage image;
    in.I32(); // header
    const int32_t count = in.I32();
    image.width = in.I32();
    image.height = in.I32();
    image.spare = in.I32();
    if (count < 0) in.Fail("negative sprite frame count");
    // Capping each side at 8192 also keeps width × height (at most 67,108,864 texels, or 256 MiB
    // of pixels) within reach of the remaining-bytes check.
    if (image.width <= 0 || image.height <= 0 || image.width > kSpriteSheetMaxSide ||
        image.height > kSpriteSheetMaxSide)
        in.Fail("impossible sprite sheet size");
    in.Count(static_cast<uint32_t>(count), kSpriteFrameBytes);
    image.frames.resize(static_cast<size_t>(count));
    for (SSpriteFrame& f : image.frames) {
        f.width = in.I32();
        f.height = in.I32();
        f.x = in.I32();
        f.y = in.I32();
        f.originX = in.I32();
        f.originY = in.I32();
    }
    const size_t texels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Dividing the remaining bytes by 4 avoids multiplying the texel count by 4, which could
    // overflow.
    if (in.Remaining() / 4 < texels) in.Fail("sprite sheet pixels cut short");
    image.pixels.resize(texels);
    for (uint32_t& p : image.pixels)
        p = in.U32();
    return image;
}

// The header word is written as 0, so encoding and then parsing gives back the same frames, sizes,
// spare and pixels.
std::vector<uint8_t> EncodeSpriteSheet(const SSpriteSheetImage& image) {
    plat::BinaryWriter out;
    out.I32(0);
    out.I32(static_cast<int32_t>(image.frames.size()));
    out.I32(image.width);
    out.I32(image.height);
    out.I32(image.spare);
    for (const SSpriteFrame& f : image.frames)
        for (int32_t v : {f.width, f.height, f.x, f.y, f.originX, f.originY})
            out.I32(v);
    for (uint32_t p : image.pixels)
        out.U32(p);
    return out.Buffer();
}

// For the first kSpriteAlphaFixFrames frames, sets each non-zero pixel's alpha to its brightest
// color channel. For example, 0x00204080 becomes 0x80204080, while pure zero stays fully
// transparent.
void FixSpriteSheetAlpha(SSpriteSheetImage& image) {
    const int32_t frames =
        std::min<int32_t>(static_cast<int32_t>(image.frames.size()), kSpriteAlphaFixFrames);
    for (int32_t i = 0; i < frames; ++i) {
        const SSpriteFrame& f = image.frames[static_cast<size_t>(i)];
        // Frame rectangles come from the file: clip them to the picture.
        const int64_t x0 = std::max<int64_t>(f.x, 0), y0 = std::max<int64_t>(f.y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(f.x) + f.width, image.width);
        const int64_t y1 = std::min<int64_t>(int64_t(f.y) + f.height, image.height);
        for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) {
                uint32_t& p = image.pixels[static_cast<size_t>(y * image.width + x)];
                if (p == 0) continue;
                const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // Pixels in overlapping frames may be visited twice. The result is the same both
                // times, because the new alpha depends only on the color bytes.
                p = (std::max({r, g, b}) << 24) | (p & 0x00FFFFFFu);
            }
        }
    }
}

// Empties the slot and drops this table's reference to the texture. An out-of-range slot is
// ignored.
void ReleaseSpriteSheet(int32_t slot) {
    if (!SpriteSlotValid(slot)) return;
    SSpriteSheet& sheet = g_SpriteSheets[static_cast<size_t>(slot)];
    sheet.frames.clear();
    sheet.frames.shrink_to_fit();
    sheet.frameCount = 0;
    sheet.width = sheet.height = 0;
    sheet.texture.reset();
}

// Any failure (bad slot, unreadable or damaged file, missing device, or texture errors) returns
// false and leaves the slot's previous sheet in place.
bool LoadSpriteSheet(const std::wstring& path, int32_t slot) {
    if (!SpriteSlotValid(slot)) return false;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) {
        LOG_ERROR(L"Error. Can't open file: " + path, E_FAIL);
        return false;
    }
    SSpriteSheetImage image;
    try {
        image = ParseSpriteSheet(bytes);
    } catch (const plat::ReadError& e) {
        LOG_ERROR(L"Damaged sprite sheet " + path + L": " +
                      std::wstring(e.what(), e.what() + std::strlen(e.what())),
                  E_FAIL);
        return false;
    }
    // The alpha fix applies only to the effects sheet, and it happens before the upload so the
    // texture receives the corrected pixels.
    if (slot == kSheetEffects) FixSpriteSheetAlpha(image);

    if (!g_pDevice) return false;
    std::shared_ptr<gfx::Texture> texture;
    HRESULT hr =
        g_pDevice->CreateTexture(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1,
                                 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, texture);
    if (Failed(hr) || !texture) {
        LOG_ERROR(SpriteSheetSizeText(L"Failed to create texture \"%ls\" with size: %dx%d, that is in 32bit",
                                      path, image.width, image.height),
                  Failed(hr) ? hr : E_FAIL);
        return false;
    }
    LOG_GRAY(L"File texture opened sucesfully: " + path);
    LOG_GRAY(SpriteSheetSizeText(L"size: %dx%d, that is in 32bit", L"", image.width, image.height));
    gfx::LockedRect locked;
    hr = texture->LockRect(0, locked, nullptr, 0);
    if (Failed(hr) || !locked.bits) {
        LOG_ERROR(L"Failed To Lock Texture for file " + path, Failed(hr) ? hr : E_FAIL);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    // Rows are copied one at a time, because the locked pitch may be wider than width × 4 bytes.
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(
            static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
            image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width), rowBytes);
    }
    hr = texture->UnlockRect(0);
    if (Failed(hr)) {
        LOG_ERROR(L"Failed To Unlock Texture for file " + path, hr);
        return false;
    }
    // Only a complete sheet replaces what the slot held.
    SSpriteSheet& sheet = g_SpriteSheets[static_cast<size_t>(slot)];
    sheet.frames = std::move(image.frames);
    sheet.frameCount = static_cast<int32_t>(sheet.frames.size());
    sheet.width = image.width;
    sheet.height = image.height;
    sheet.spare = image.spare;
    sheet.texture = std::move(texture);
    LOG_GRAY(L"Sprite Loaded: " + path);
    return true;
}

// Works only on the effects and city-icon sheets. An out-of-range frame is clamped rather than
// refused: frame 99 on a 10-frame sheet uses frame 9, and -3 uses frame 0.
bool GetSpriteFrameUV(int32_t sheet, int32_t frame, SSpriteUV& out) {
    if (sheet != kSheetEffects && sheet != kSheetCityIcons) return false;
    const SSpriteSheet& s = g_SpriteSheets[static_cast<size_t>(sheet)];
    if (s.frameCount <= 0 || s.frames.empty() || s.width <= 0 || s.height <= 0) return false;
    frame = std::clamp(frame, 0, static_cast<int32_t>(s.frames.size()) - 1);
    const SSpriteFrame& f = s.frames[static_cast<size_t>(frame)];
    const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    // UVs are pixel edges divided by the sheet size. A frame at x 64 with width 32 on a 256-wide
    // sheet gives left 0.25 and right 0.375.
    out.left = static_cast<float>(f.x) / w;
    out.right = static_cast<float>(int64_t(f.x) + f.width) / w;
    out.top = static_cast<float>(f.y) / h;
    out.bottom = static_cast<float>(int64_t(f.y) + f.height) / h;
    return true;
}

// Maps a draw mode to an ARGB tint. Modes 0 and 3 give opaque white, mode 1 gives white at alpha
// 0x77 (about 47%), and mode 2 gives opaque mid-gray. Any other mode returns false.
bool SpriteFrameModeColor(int32_t mode, uint32_t& color) {
    switch (mode) {
    case 0:
    case 3:
        color = 0xFFFFFFFFu;
        return true;
    case 1:
        color = 0x77FFFFFFu;
        return true;
    case 2:
        color = 0xFF808080u;
        return true;
    default:
        return false;
    }
}

// Returns true when it skips the draw (bad slot, frame or mode, or no device, sprite or texture).
// It returns false only when the sprite object's Begin or Draw fails.
bool DrawSpriteFrame(int32_t frame, int32_t sheet, float x, float y, int32_t mode, float angle) {
    if (!SpriteSlotValid(sheet)) return true;
    const SSpriteSheet& s = g_SpriteSheets[static_cast<size_t>(sheet)];
    if (frame < 0 || frame >= s.frameCount || static_cast<size_t>(frame) >= s.frames.size()) return true;
    uint32_t color = 0;
    if (!SpriteFrameModeColor(mode, color)) return true;
    if (!g_pDevice || !g_pSprite || !s.texture) return true;
    const SSpriteFrame& f = s.frames[static_cast<size_t>(frame)];
    g_ManagedTextures.SetTextureDirect(s.texture, 0);
    // The sprite object puts the device back as it found it when the draw is done.
    if (Failed(g_pSprite->Begin(0))) return false;
    // Mode 3 skips the blending and alpha-test setup, so it draws with whatever states the sprite
    // object's Begin left active.
    if (mode != 3) {
        g_pDevice->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
        g_pDevice->SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
        g_pDevice->SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
        g_pDevice->SetRenderState(gfx::RS::AlphaTestEnable, 1);
        g_pDevice->SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
        g_pDevice->SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    }
    // Frame rectangles come from the file: sums that leave the int range are held at its ends.
    const gfx::Rect source{f.x, f.y, SpriteSheetSaturate(int64_t(f.x) + f.width),
                           SpriteSheetSaturate(int64_t(f.y) + f.height)};
    // The frame is drawn so that its origin lands at (x, y), and rotation turns it about a center
    // offset by one pixel from that origin. The angle is converted from degrees to radians.
    gfx::SpriteTransform where;
    where.centerX = static_cast<float>(int64_t(f.originX) - 1);
    where.centerY = static_cast<float>(int64_t(f.originY) + 1);
    where.rotation = angle * 0.017453292f;
    where.x = x - static_cast<float>(f.originX);
    where.y = y - static_cast<float>(f.originY);
    const HRESULT hr = g_pSprite->Draw(s.texture, &source, where, color);
    g_pSprite->End();
    return !Failed(hr);
}

// ---- shared quad helpers -------------------------------------------------------------------------------

void FillQuadIndices(uint16_t* out, uint32_t quads) {
    for (uint32_t q = 0; q < quads; ++q) {
        const uint16_t b = static_cast<uint16_t>(q * 4);
        const uint16_t pattern[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::memcpy(out + static_cast<size_t>(q) * 6, pattern, sizeof(pattern));
    }
}

// On success hr is S_OK and the buffer is returned. Otherwise the result is null and hr is a
// failure code, forced to E_FAIL when there is no device, the quad count is zero, or the device
// reports success yet gives no buffer or no pointer.
std::shared_ptr<gfx::IndexBuffer> CreateQuadIndexBuffer(uint32_t quads, uint32_t usage, HRESULT& hr) {
    std::shared_ptr<gfx::IndexBuffer> buffer;
    hr = E_FAIL;
    if (!g_pDevice || quads == 0) return nullptr;
    // 12 bytes per quad: six 16-bit indices.
    hr = g_pDevice->CreateIndexBuffer(quads * 12, usage, gfx::Format::Index16, gfx::Pool::Managed, buffer);
    if (Failed(hr) || !buffer) {
        if (!Failed(hr)) hr = E_FAIL;
        return nullptr;
    }
    void* bits = nullptr;
    hr = buffer->Lock(0, 0, &bits, 0);
    if (Failed(hr) || !bits) {
        if (!Failed(hr)) hr = E_FAIL;
        return nullptr;
    }
    FillQuadIndices(static_cast<uint16_t*>(bits), quads);
    buffer->Unlock();
    hr = S_OK;
    return buffer;
}

// Copies the transpose of the view's upper 3×3 and drops the translation. For an orthonormal view
// this is its inverse rotation, which turns local quads to face the camera.
SMatrix ViewBillboardMatrix(const SMatrix& view) {
    SMatrix r = MatrixIdentity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = view.m[j][i];
    return r;
}

// The global world matrix is updated even without a device. With one, it also feeds the
// fixed-function world transform and the vertex-shader constants.
void SetEffectWorldMatrix(const SMatrix& world) {
    g_matWorld = world;
    if (!g_pDevice) return;
    g_pDevice->SetTransform(gfx::TransformState::World, ToDeviceMatrix(world));
    // The world-view-projection product, in the layout MatrixMultiplyTranspose returns, fills four
    // float4 registers from register 0.
    const SMatrix wvp = MatrixMultiplyTranspose(world, g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
}
