/*
 * Renders text into 16-bit font textures and draws them as screen quads or as cards that face the
 * camera. Create makes the texture, A4R4G4B4 with pixel shader 1.1 and A1R5G5B5 without, together
 * with a four-vertex buffer for 2D and one for 3D. The creation paths draw glyphs into a temporary
 * DIB and copy its coverage into the locked texture, either as alpha or as a one-bit colour.
 * Draw2D and Draw3D set blend, filter and stage states, apply a static CDrawMaterial, fill a
 * vertex buffer and draw a two-triangle strip. 2D positions are given in a 1024 by 768 virtual
 * screen.
 */
#include "engine/gfx/FontTexture.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Math.h"
#include "engine/gfx/DrawMaterial.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <cstring>

using namespace plat::gfx;

// Each draw in this file adds four vertices and two triangles to these totals.
uint32_t g_FrameVertexCount = 0, g_FramePrimitiveCount = 0;

namespace {

constexpr uint32_t kFvf2D = fvf::XYZRHW | fvf::Diffuse | fvf::Tex(1); // 0x144
constexpr uint32_t kFvf3D = fvf::XYZ | fvf::Diffuse | fvf::Tex(1);    // 0x142
// The effect index both draw paths pass to CDrawMaterial.
constexpr int kEffectGui = 47;

struct SVertex2D {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct SVertex3D {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The vertex buffers are sized and filled from these structs, so their layouts must match the FVFs
// above with no padding.
static_assert(sizeof(SVertex2D) == 28 && sizeof(SVertex3D) == 24);

// Sizes round up to a multiple of four, and zero or negative sizes become 4. For example, 13 gives
// 16 and 16 stays 16.
int RoundUp4(int v) {
    return v <= 0 ? 4 : (v + 3) & ~3;
}

// Coverage a DIB pixel holds: bits 1 to 4 of its blue channel.
uint16_t Coverage(const plat::font::Dib& dib, int x, int y) {
    return static_cast<uint16_t>((dib.LowByte(x, y) >> 1) & 15);
}

// The locked level 0 of a texture, addressed by texel; unlocks when it goes.
class LockedTexels {
public:
    // Passing no rectangle maps the whole level. Ok is false when the lock fails or returns no
    // bits.
    LockedTexels(Texture& texture) : texture_(texture) {
        ok_ = Succeeded(texture.LockRect(0, rect_, nullptr, 0)) && rect_.bits;
    }
    ~LockedTexels() {
        if (ok_) texture_.UnlockRect(0);
    }
    bool Ok() const { return ok_; }
    // Row y starts y times pitch bytes into the mapping, because pitch can be larger than width
    // times two. Callers must keep x and y inside the level.
    uint16_t& At(int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(rect_.bits) +
                                           static_cast<ptrdiff_t>(y) * rect_.pitch)[x];
    }

private:
    Texture& texture_;
    LockedRect rect_;
    bool ok_ = false;
};

// Blends by source alpha and also drops fragments below g_AlphaRef, so empty texels of the font
// texture draw nothing.
void SetAlphaStates() {
    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
    g_pDevice->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
    g_pDevice->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    g_pDevice->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
}

// Stage 0 multiplies texture by vertex colour for both colour and alpha, so the vertex colour
// tints and fades the text.
void SetStageModulate() {
    g_pDevice->SetTextureStageState(0, TSS::ColorOp, top::Modulate);
    g_pDevice->SetTextureStageState(0, TSS::ColorArg1, ta::Texture);
    g_pDevice->SetTextureStageState(0, TSS::ColorArg2, ta::Diffuse);
    g_pDevice->SetTextureStageState(0, TSS::AlphaOp, top::Modulate);
    g_pDevice->SetTextureStageState(0, TSS::AlphaArg1, ta::Texture);
    g_pDevice->SetTextureStageState(0, TSS::AlphaArg2, ta::Diffuse);
}

// Samplers 0 and 1 get the same min, mag and mip filter.
void SetFilters(uint32_t f) {
    for (uint32_t s = 0; s < 2; ++s) {
        g_pDevice->SetSamplerState(s, SS::MinFilter, f);
        g_pDevice->SetSamplerState(s, SS::MagFilter, f);
        g_pDevice->SetSamplerState(s, SS::MipFilter, f);
    }
}

// Sets the fixed-function world transform and loads the transposed world-view-projection into
// vertex constants 0 to 3.
void LoadWorldConstants() {
    g_pDevice->SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
    const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
}

} // namespace

// Packs a 4-bit-per-channel colour into A1R5G5B5 with the alpha bit set, shifting each channel one
// bit up its 5-bit field and ignoring the top nibble. For example, 0x0F80 (r 15, g 8, b 0) gives
// 0x8000 | 0x7800 | 0x0200 = 0xFA00.
uint16_t OneBitColor(uint16_t c) {
    const uint16_t r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
    return static_cast<uint16_t>(0x8000 | (r << 11) | (g << 6) | (b << 1));
}

// Existing resources are released first, so Create also works as a resize. width and height keep
// the rounded request, which Clear and Draw3D compare against the level the device actually made.
HRESULT CFontTexture::Create(int w, int h, bool mipMapped) {
    w = RoundUp4(w);
    h = RoundUp4(h);
    if (texture || vertexBuffer2D || vertexBuffer3D) Release();
    if (!g_pDevice) return E_FAIL;
    const bool shaders = g_DeviceCaps.pixelShaderVersion >= PixelShaderVersion(1, 1);
    // Four-bit alpha is used only when shaders are available. Otherwise oneBitAlpha makes the
    // render paths write OneBitColor texels.
    const Format format = shaders ? Format::A4R4G4B4 : Format::A1R5G5B5;
    HRESULT hr =
        g_pDevice->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), mipMapped ? 0 : 1,
                                 mipMapped ? usage::AutoGenMipMap : 0, format, Pool::Managed, texture);
    if (Failed(hr)) {
        texture.reset();
        LOG_ERROR(L"Cannot Create Font Texture by size", hr);
        return hr;
    }
    oneBitAlpha = shaders ? 0 : 1;
    texture->SetAutoGenFilterType(filter::Linear);
    width = w;
    height = h;

    hr = g_pDevice->CreateVertexBuffer(4 * sizeof(SVertex2D), usage::WriteOnly, kFvf2D, Pool::Managed,
                                       vertexBuffer2D);
    if (Failed(hr)) {
        vertexBuffer2D.reset();
        LOG_ERROR(L"cannon create 2d font texture vertex buffer!", hr);
        return hr;
    }
    void* p = nullptr;
    // The 2D quad is prefilled to cover the full texture. Draw2D later rewrites only positions and
    // colour, so the z, rhw and UVs set here stay in place.
    if (Succeeded(vertexBuffer2D->Lock(0, 0, &p, 0)) && p) {
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        const SVertex2D v[4] = {{0, 0, 1, 1, 0xFFFFFFFF, 0, 0},
                                {fw, 0, 1, 1, 0xFFFFFFFF, 1, 0},
                                {0, fh, 1, 1, 0xFFFFFFFF, 0, 1},
                                {fw, fh, 1, 1, 0xFFFFFFFF, 1, 1}};
        std::memcpy(p, v, sizeof v);
        vertexBuffer2D->Unlock();
    }
    hr = g_pDevice->CreateVertexBuffer(4 * sizeof(SVertex3D), usage::WriteOnly, kFvf3D, Pool::Managed,
                                       vertexBuffer3D);
    if (Failed(hr)) {
        vertexBuffer3D.reset();
        LOG_ERROR(L"cannon create 3d font texture vertex buffer!", hr);
        return hr;
    }
    // A new texture is filled with fillValue before any text is drawn into it.
    Clear();
    return S_OK;
}

void CFontTexture::Clear() {
    if (!texture) return;
    SurfaceDesc desc;
    if (Failed(texture->GetLevelDesc(0, desc))) return;
    LockedTexels texels(*texture);
    if (!texels.Ok()) return;
    // Rows are limited by both the recorded height and the level's height.
    const int rows = std::min<int>(height, static_cast<int>(desc.height));
    // A value of two equal bytes (the usual zero) is set as bytes.
    const auto low = static_cast<uint8_t>(fillValue & 0xFF);
    // For example, 0x0000 or 0xFFFF can be set with memset, but 0x0F00 cannot, because its two
    // bytes differ.
    const bool bytewise = (fillValue >> 8) == low;
    for (int y = 0; y < rows; ++y) {
        uint16_t* row = &texels.At(0, y);
        if (bytewise)
            std::memset(row, low, desc.width * sizeof(uint16_t));
        else
            std::fill_n(row, desc.width, fillValue);
    }
}

// The texture is two texels larger than the text each way. The shadow is drawn one texel down and
// right first, so the text overwrites it where they overlap.
HRESULT CFontTexture::CreateLine(const std::wstring& line, const plat::font::Font* font, uint16_t color,
                                 uint16_t shadowColor, bool forThreeD) {
    if (!font) {
        LOG_ERROR(L"Invalid font passed to CreateTextureFor2DText function", E_FAIL);
        return E_FAIL;
    }
    const plat::font::Extent e = plat::font::MeasureText(*font, line);
    textWidth = static_cast<float>(e.cx);
    textHeight = static_cast<float>(e.cy);
    const HRESULT hr = Create(e.cx + 2, e.cy + 2, forThreeD);
    if (Failed(hr)) return hr;
    RenderToDib(1, 1, line, shadowColor, font);
    RenderToDib(0, 0, line, color, font);
    // For 3D text the stored size becomes the padded texture size, and the line is kept in text.
    if (forThreeD) {
        textWidth = static_cast<float>(width);
        textHeight = static_cast<float>(height);
        text = line;
    }
    return S_OK;
}

HRESULT CFontTexture::CreateTextureFor2DText(const std::wstring& line, const plat::font::Font* font,
                                             uint16_t color, uint16_t shadowColor) {
    return CreateLine(line, font, color, shadowColor, false);
}

HRESULT CFontTexture::CreateTextureFor3DText(const std::wstring& line, const plat::font::Font* font,
                                             uint16_t color, uint16_t shadowColor) {
    return CreateLine(line, font, color, shadowColor, true);
}

// Room for the widest line and all lines, plus two texels for the shadow offset.
HRESULT CFontTexture::CreateForLayout(const CTextLayout& layout) {
    return Create(layout.rightExtent + 2, static_cast<int>(layout.lines.size()) * layout.lineHeight + 2,
                  false);
}

HRESULT CFontTexture::CreateFromFont(int layoutWidth, const std::wstring& source, int alignment,
                                     const plat::font::Font* font, int lineGap, int) {
    CTextLayout layout;
    layout.Layout(layoutWidth, 0, lineGap, alignment, font, source, 0xFFFF, 0xF000);
    const HRESULT hr = CreateForLayout(layout);
    if (Failed(hr)) return hr;
    // The stored text size leaves out the two padding texels that the texture includes.
    textWidth = static_cast<float>(layout.rightExtent);
    textHeight = static_cast<float>(static_cast<int>(layout.lines.size()) * layout.lineHeight);
    // Drawn with the shadow below and to the right, into the padding that CreateForLayout added.
    RenderText(0, 0, layout, font, false, true);
    return S_OK;
}

void CFontTexture::RenderToDib(int x, int y, const std::wstring& line, uint16_t color,
                               const plat::font::Font* font) {
    if (!texture || !font) return;
    uint32_t grey = 255;
    // With 4-bit alpha the DIB is drawn in a grey taken from the colour's alpha nibble, so alpha 8
    // gives grey 128. An alpha of zero gives 255.
    if (!oneBitAlpha) {
        grey = 16u * (color >> 12);
        if (grey == 0 || grey >= 256) grey = 255;
    }
    // The DIB covers the whole texture and is clipped to it, and the text is drawn offset by x and
    // y.
    plat::font::Dib dib(width, height, 16);
    const int clip[4] = {0, 0, width, height};
    dib.DrawText(*font, x, y, line, (grey << 16) | (grey << 8) | grey, 0, clip);
    LockedTexels texels(*texture);
    if (!texels.Ok()) return;
    const uint16_t oneBit = OneBitColor(color);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const uint16_t a = Coverage(dib, px, py);
            if (a == 0) continue;
            // Only covered pixels are written, so an earlier pass such as the shadow stays where
            // this pass has no coverage. With 4-bit alpha, the coverage replaces the colour's
            // alpha nibble.
            texels.At(px, py) = oneBitAlpha ? oneBit : static_cast<uint16_t>((a << 12) | (color & 0x0FFF));
        }
}

void CFontTexture::RenderText(int x0, int y0, const CTextLayout& layout, const plat::font::Font* font,
                              bool highlight, bool shadowBelowRight) {
    if (layout.words.empty() || !texture || !font) return;
    // One DIB, sized to the largest word, is reused for every word.
    plat::font::Dib dib(layout.maxWordWidth, layout.maxWordHeight, 16);
    LockedTexels texels(*texture);
    if (!texels.Ok()) return;
    for (size_t i = 0; i < layout.words.size(); ++i) {
        const STextWord& w = layout.words[i];
        // A tab word only moves the next word; it has no place of its own to be drawn at.
        if (w.tabPosition > 0) continue;
        dib.DrawText(*font, 0, 0, w.text, 0xFFFFFF, 0);
        uint16_t t = w.color, o = w.shadowColor;
        // Numbered and labelled layouts replace the word colours with fixed ones. In numbered mode
        // only words after the first depend on highlight.
        if (layout.mode == kLayoutNumbered)
            t = i == 0 ? 0xFDD8 : (highlight ? 0xFBA3 : 0xFDD8);
        else if (layout.mode == kLayoutLabelled)
            t = i == 0 ? 0xFBA3 : 0xFDD8;
        // The alpha nibble is dropped because coverage supplies the alpha.
        t &= 0x0FFF;
        o &= 0x0FFF;
        const uint16_t oneBitText = OneBitColor(t), oneBitShadow = OneBitColor(o);
        const int px = x0 + w.x, py = y0 + w.y;
        for (int step = 0; step < w.height; ++step) {
            // Each texel writes itself and its down-right neighbour, so the next row's first write
            // overwrites the previous row's second. Walking top-down puts the shadow below-right
            // and bottom-up puts it above-left, and the text stays on top either way.
            const int r = shadowBelowRight ? step : w.height - 1 - step;
            for (int k = 0; k < w.width; ++k) {
                const uint16_t a = Coverage(dib, k, r);
                const int tx = px + k, ty = py + r;
                // Texels whose pair would leave the texture are skipped: tx stops two short of
                // width and ty one short of height, so tx+1 and ty+1 stay inside.
                if (a == 0 || tx < 0 || tx >= width - 2 || ty < 0 || ty >= height - 1) continue;
                const uint16_t first = shadowBelowRight ? t : o, second = shadowBelowRight ? o : t;
                if (oneBitAlpha) {
                    texels.At(tx, ty) = shadowBelowRight ? oneBitText : oneBitShadow;
                    texels.At(tx + 1, ty + 1) = shadowBelowRight ? oneBitShadow : oneBitText;
                } else {
                    texels.At(tx, ty) = static_cast<uint16_t>((a << 12) | first);
                    texels.At(tx + 1, ty + 1) = static_cast<uint16_t>((a << 12) | second);
                }
            }
        }
    }
}

void CFontTexture::Draw2D(float x, float y, int alignment, uint32_t color) {
    if (!g_pDevice) return;
    // Created once at this call site and shared by every font texture that draws in 2D.
    static CDrawMaterial material(kEffectGui, kFvf2D, false, true);
    // Set before Apply and again after it, so the draw uses these alpha states whatever the
    // material sets.
    SetAlphaStates();
    SetFilters(filter::Point);
    g_pDevice->SetRenderState(RS::ZEnable, 0);
    g_ManagedTextures.SetTextureDirect(texture, 0);
    g_ManagedResources.SetFvf(kFvf2D);
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);

    const float sw = static_cast<float>(g_ScreenWidth), sh = static_cast<float>(g_ScreenHeight);
    // The offset turns texels into virtual units. Centring 100-texel-wide text on a 2048-wide
    // screen shifts x by 50 × 1024 / 2048 = 25.
    if (alignment == kTextCentred) {
        x -= 0.5f * textWidth * 1024.0f / sw;
        y -= 0.5f * textHeight * 768.0f / sh;
    } else if (alignment == kTextCentredAtTop) {
        x -= 0.5f * textWidth * 1024.0f / sw;
    } else if (alignment == kTextEndsAtPoint) {
        x -= textWidth * 1024.0f / sw;
    }

    material.Apply();
    SetAlphaStates();
    SetStageModulate();

    if (vertexBuffer2D) {
        // Converts virtual units to whole pixels, so x = 512 on a 1920-wide screen gives 960.
        const float px = static_cast<float>(static_cast<int>(x * (1.0f / 1024.0f) * sw));
        const float py = static_cast<float>(static_cast<int>(y * (1.0f / 768.0f) * sh));
        void* p = nullptr;
        if (Succeeded(vertexBuffer2D->Lock(0, 0, &p, 0)) && p) {
            auto* v = static_cast<SVertex2D*>(p);
            // The quad spans width-1 by height-1 pixels of the padded texture size, not textWidth.
            const float right = px + static_cast<float>(width - 1),
                        bottom = py + static_cast<float>(height - 1);
            const float xs[4] = {px, right, px, right}, ys[4] = {py, py, bottom, bottom};
            for (int i = 0; i < 4; ++i) {
                v[i].x = xs[i];
                v[i].y = ys[i];
                v[i].color = color;
            }
            vertexBuffer2D->Unlock();
        }
        g_pDevice->SetStreamSource(0, vertexBuffer2D, 0, sizeof(SVertex2D));
        g_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        g_FrameVertexCount += 4;
        g_FramePrimitiveCount += 2;
    }

    // After the draw, linear filtering is restored, depth testing turned on and both alpha states
    // turned off.
    SetFilters(filter::Linear);
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 0);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 0);
}

// Projects the point with the current matrices and viewport, converts the pixel position to
// virtual 1024×768 units, and draws centred there.
void CFontTexture::Draw2DAtWorldPoint(float x, float y, float z, uint32_t color) {
    if (!g_pDevice) return;
    Viewport vp;
    g_pDevice->GetViewport(vp);
    SViewport view{vp.x, vp.y, vp.width, vp.height, vp.minZ, vp.maxZ};
    const SVec3 s = Project(SVec3{x, y, z}, view, g_matProj, g_matView, g_matWorld);
    Draw2D(s.x / static_cast<float>(g_ScreenWidth) * 1024.0f,
           s.y / static_cast<float>(g_ScreenHeight) * 768.0f, kTextCentred, color);
}

void CFontTexture::Draw3D(float x, float y, float z, uint32_t color, float size) {
    if (!g_pDevice || !vertexBuffer3D) return;
    static CDrawMaterial material(kEffectGui, kFvf3D, true, true);
    // World is set to identity because the corners are built in world space below. This also
    // changes g_matWorld for any later drawing.
    g_matWorld = MatrixIdentity();
    LoadWorldConstants();

    float uMax = 1.0f, vMax = 1.0f;
    SurfaceDesc desc;
    // uMax and vMax limit the UVs to the part of the texture the text fills when the device made a
    // larger level. Width 100 in a 128-wide level gives 0.78125.
    if (texture && Succeeded(texture->GetLevelDesc(0, desc)) && desc.width && desc.height) {
        uMax = static_cast<float>(width) / static_cast<float>(desc.width);
        vMax = static_cast<float>(height) / static_cast<float>(desc.height);
    }
    // The card faces the camera: its corners are turned by the rotation of the inverse view.
    SMatrix viewInverse;
    if (!MatrixInverse(viewInverse, g_matView)) viewInverse = MatrixIdentity();
    // The card's world size scales with the used fraction of the texture, so size is the extent of
    // the full texture.
    const float hw = uMax * size * 0.5f, hh = vMax * size * 0.5f;
    const float cx[4] = {-hw, hw, -hw, hw}, cy[4] = {-hh, -hh, hh, hh};
    // V runs from vMax at the lower corners to 0 at the upper ones, so the text stands upright on
    // the card.
    const float cu[4] = {0, uMax, 0, uMax}, cv[4] = {vMax, vMax, 0, 0};
    SVertex3D v[4];
    for (int i = 0; i < 4; ++i) {
        // Each corner offset is turned into world axes and then moved to the given point.
        const SVec3 p = TransformNormal(SVec3{cx[i], cy[i], 0.0f}, viewInverse);
        v[i] = {p.x + x, p.y + y, p.z + z, color, cu[i], cv[i]};
    }
    void* p = nullptr;
    // Discard lets the buffer be refilled on every call.
    if (Succeeded(vertexBuffer3D->Lock(0, 0, &p, lock::Discard)) && p) {
        std::memcpy(p, v, sizeof v);
        vertexBuffer3D->Unlock();
    }

    material.Apply();
    SetStageModulate();
    SetAlphaStates();
    g_pDevice->SetRenderState(RS::ZEnable, 0);
    g_ManagedTextures.SetTextureDirect(texture, 0);
    g_ManagedResources.SetFvf(kFvf3D);
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    g_pDevice->SetStreamSource(0, vertexBuffer3D, 0, sizeof(SVertex3D));
    g_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 0);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 0);
    g_FrameVertexCount += 4;
    g_FramePrimitiveCount += 2;
}

// Unlike Draw2D, the alignment offsets here are whole pixels without the virtual-screen scale. The
// box reaches textWidth by textHeight pixels from its corner, edges included.
bool CFontTexture::IsMouseOver(float x, float y, int alignment) const {
    const int32_t mx = g_MouseX, my = g_MouseY;
    int px = static_cast<int>(x / 1024.0f * static_cast<float>(g_ScreenWidth));
    int py = static_cast<int>(y / 768.0f * static_cast<float>(g_ScreenHeight));
    if (alignment == kTextCentred) {
        px += static_cast<int>(-0.5f * textWidth);
        py += static_cast<int>(-0.5f * textHeight);
    } else if (alignment == kTextCentredAtTop) {
        px += static_cast<int>(-0.5f * textWidth);
    } else if (alignment == kTextEndsAtPoint) {
        px -= static_cast<int>(textWidth);
    }
    return px <= mx && static_cast<float>(mx) <= static_cast<float>(px) + textWidth && py <= my &&
           static_cast<float>(my) <= static_cast<float>(py) + textHeight;
}

void CFontTexture::BindTexture(int stage) {
    g_ManagedTextures.SetTextureDirect(texture, stage);
}

// Both buffers are released before the texture. Create calls this whenever any of the three
// exists.
void CFontTexture::Release() {
    vertexBuffer3D.reset();
    vertexBuffer2D.reset();
    texture.reset();
}
