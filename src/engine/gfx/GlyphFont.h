// A quick debug font: the printable ASCII characters are painted once into one texture when the device
// is created, and a text is then drawn as two textured triangles per character from a dynamic vertex
// buffer, in batches of at most 50 characters. The game keeps one, the debug font (console, debug texts,
// the text-only loading screen).
//
// It lives with the engine's graphics because the loading screen draws with it; the game shell creates
// and deletes g_pDebugFont.
#pragma once

#include "platform/Result.h"
#include "platform/font/Font.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Font flags.
inline constexpr uint32_t kGlyphFontBold = 0x1, kGlyphFontItalic = 0x2, kGlyphFontZEnable = 0x4;
// Drawing flags.
inline constexpr uint32_t kGlyphCentreX = 0x1, kGlyphCentreY = 0x2, kGlyphTwoSided = 0x4,
                          kGlyphFiltered = 0x8;

// Whether the device can blend into its render target after the pixel shader. Without the hook (the
// usual case: our devices always can) blending is used.
extern bool (*g_pfnRenderTargetCanBlend)(plat::gfx::Device& device);

class CGlyphFont {
public:
    static constexpr int kFirstChar = 32, kLastChar = 127, kCharCount = 96;
    static constexpr uint32_t kVertexBufferBytes = 9600;
    static constexpr uint32_t kBatchVertexLimit = 294; // a batch is drawn once 3 x triangles exceeds this

    CGlyphFont(const std::wstring& fontName, int height, uint32_t flags);
    ~CGlyphFont();
    CGlyphFont(const CGlyphFont&) = delete;
    CGlyphFont& operator=(const CGlyphFont&) = delete;

    HRESULT InitDeviceObjects(plat::gfx::Device* device);
    HRESULT RestoreDeviceObjects();
    HRESULT InvalidateDeviceObjects();
    HRESULT DeleteDeviceObjects();

    // x, y in back-buffer pixels.
    HRESULT DrawText(float x, float y, uint32_t color, const std::wstring& text, uint32_t flags = 0);
    // x, y in -1..1 across the viewport; a line is yScale x viewport height high.
    HRESULT DrawTextScaled(float x, float y, float z, float xScale, float yScale, uint32_t color,
                           const std::wstring& text, uint32_t flags = 0);
    // The text in the plane z = 0 of the current world transform, 0.1 units per texel.
    HRESULT Render3DText(const std::wstring& text, uint32_t flags = 0);
    // Width and height of a text in texels (the text scale is not applied).
    HRESULT GetTextExtent(const std::wstring& text, plat::font::Extent* size) const;

    // The font the alphabet is painted with, at a scale of the point size.
    plat::font::FontPtr CreateGdiFont(float scale) const;

    const std::wstring& FontName() const { return fontName_; }
    uint32_t TextureWidth() const { return textureWidth_; }
    uint32_t TextureHeight() const { return textureHeight_; }
    float TextScale() const { return textScale_; }
    int Spacing() const { return spacing_; }
    const std::array<float, 4>& TexCoords(int c) const { return texCoords_[c - kFirstChar]; }
    const std::shared_ptr<plat::gfx::Texture>& GetTexture() const { return texture_; }
    const std::shared_ptr<plat::gfx::VertexBuffer>& GetVertexBuffer() const { return vertexBuffer_; }
    bool UsesBlending() const { return blending_; }

private:
    HRESULT DrawScreenText(bool pixels, float x, float y, float z, float xScale, float yScale, uint32_t color,
                           const std::wstring& text, uint32_t flags);
    HRESULT PaintAlphabet(const plat::font::Font& font, plat::font::Dib* dib);
    void RecordDrawState();
    float LineHeight() const;
    float CharWidth(int c) const;

    std::wstring fontName_;
    int height_;
    uint32_t flags_;
    plat::gfx::Device* device_ = nullptr;
    std::shared_ptr<plat::gfx::Texture> texture_;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer_;
    uint32_t textureWidth_ = 0, textureHeight_ = 0;
    float textScale_ = 1.0f;
    std::array<std::array<float, 4>, kCharCount> texCoords_{};
    int spacing_ = 0;
    bool blending_ = true;
    std::shared_ptr<plat::gfx::StateBlock> savedState_, drawTextState_;
};

extern std::unique_ptr<CGlyphFont> g_pDebugFont;
