// Text drawn from textures: a text is rendered once with a font into a 16-bit texture (A4R4G4B4, or
// A1R5G5B5 on devices without pixel shaders, where text is opaque wherever it is covered) and then
// drawn as one quad, in the virtual 1024 x 768 screen or as a camera-facing card in the world. Every text
// gets a one-pixel drop shadow.
//
// Text and shadow colours given to the renderers are A4R4G4B4 values (0xFFFF white, 0xF000 the black
// shadow); the colour given to the drawing calls is a 32-bit ARGB vertex colour that multiplies the
// texture.
#pragma once

#include "engine/core/TextLayout.h"
#include "platform/Result.h"
#include "platform/font/Font.h"
#include "platform/gfx/Device.h"

#include <cstdint>
#include <memory>
#include <string>

// Per-frame statistics; the frame sets both to 0.
extern uint32_t g_FrameVertexCount, g_FramePrimitiveCount;

// Alignment codes of the 2D drawing and the hit test.
inline constexpr int kTextAtTopLeft = 0, kTextEndsAtPoint = 1, kTextCentred = 2, kTextCentredAtTop = 3;

class CFontTexture {
public:
    CFontTexture() = default;
    ~CFontTexture() { Release(); }
    CFontTexture(const CFontTexture&) = delete;
    CFontTexture& operator=(const CFontTexture&) = delete;

    // Texture of width x height (each raised to a multiple of 4) and both vertex buffers; 0 or the
    // failing result.
    HRESULT Create(int width, int height, bool mipMapped);
    HRESULT CreateTextureFor2DText(const std::wstring& text, const plat::font::Font* font, uint16_t color,
                                   uint16_t shadowColor);
    HRESULT CreateTextureFor3DText(const std::wstring& text, const plat::font::Font* font, uint16_t color,
                                   uint16_t shadowColor);
    HRESULT CreateForLayout(const CTextLayout& layout);
    // Lays the text out `width` pixels wide in white with a black shadow and renders it.
    HRESULT CreateFromFont(int width, const std::wstring& text, int alignment, const plat::font::Font* font,
                           int lineGap, int unused = 0);
    // One line at (x, y) of the texture in an A4R4G4B4 colour; its alpha scales the coverage.
    void RenderToDib(int x, int y, const std::wstring& text, uint16_t color, const plat::font::Font* font);
    // Copies the words of a layout into the texture with their colours; `shadowBelowRight` puts the shadow
    // one pixel right of and below the text, otherwise the text sits right of and below its shadow.
    void RenderText(int x, int y, const CTextLayout& layout, const plat::font::Font* font, bool highlight,
                    bool shadowBelowRight);
    void Clear();

    void Draw2D(float x, float y, int alignment, uint32_t color);
    void Draw2DAtWorldPoint(float x, float y, float z, uint32_t color);
    void Draw3D(float x, float y, float z, uint32_t color, float size);
    bool IsMouseOver(float x, float y, int alignment) const;
    void BindTexture(int stage);
    void Release();

    std::wstring text; // the line last rendered for 3D
    std::shared_ptr<plat::gfx::Texture> texture;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer2D, vertexBuffer3D;
    int32_t width = 0, height = 0;
    float textWidth = 0.0f, textHeight = 0.0f;
    uint8_t oneBitAlpha = 0;
    uint16_t fillValue = 0;

private:
    HRESULT CreateLine(const std::wstring& line, const plat::font::Font* font, uint16_t color,
                       uint16_t shadowColor, bool forThreeD);
};

// A4R4G4B4 colour as the opaque A1R5G5B5 texel the one-bit renderers write.
uint16_t OneBitColor(uint16_t argb4444);
