/*
 * Draws text from a texture atlas of glyphs. InitDeviceObjects measures the alphabet and grows the
 * atlas, or shrinks the font, until everything fits. It then paints the glyphs white on black into
 * a 32-bit bitmap, turns each pixel's low byte into the alpha of an A4R4G4B4 texture, and stores
 * each glyph's cell in texCoords_. RestoreDeviceObjects makes the dynamic vertex buffer and two
 * state blocks recorded from RecordDrawState. Each draw captures the caller's state into one
 * block, applies the font's state from the other, streams glyph quads through a Batcher, and
 * restores the caller's state. Calls must run Init, then Restore, then draw; Invalidate and Delete
 * undo them in reverse.
 */
#include "engine/gfx/GlyphFont.h"

#include "engine/core/Html.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace plat::gfx;

std::unique_ptr<CGlyphFont> g_pDebugFont;
// When no function is set, RestoreDeviceObjects assumes the render target can blend and enables
// alpha blending.
bool (*g_pfnRenderTargetCanBlend)(Device& device) = nullptr;

namespace {

// Pre-transformed screen vertices with a diffuse colour; the glyph texture is multiplied by that
// colour.
constexpr uint32_t kScreenFvf = fvf::XYZRHW | fvf::Diffuse | fvf::Tex(1); // 28 bytes
constexpr uint32_t kModelFvf = fvf::XYZ | fvf::Normal | fvf::Tex(1);      // 32 bytes

struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct SModelVertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(SScreenVertex) == 28 && sizeof(SModelVertex) == 32);

// a x b / c rounded half away from zero, as the system's multiply-divide does.
int MulDiv(int a, int b, int c) {
    // A zero divisor gives -1 rather than dividing. Otherwise, for example, MulDiv(10, 96, 72):
    // 960 + 36 = 996, and 996 / 72 = 13. The sign is applied after the magnitude is rounded, so
    // MulDiv(-10, 96, 72) is -13.
    if (c == 0) return -1;
    const int64_t n = static_cast<int64_t>(a) * b;
    const int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}

// Writes vertices into the locked buffer and draws a triangle list whenever a batch is full.
template <class V> class Batcher {
public:
    // The buffer is locked with discard at construction, so every batch writes from vertex 0 and
    // each draw starts there.
    Batcher(Device& device, VertexBuffer& buffer) : device_(device), buffer_(buffer) { Lock(); }
    ~Batcher() { Flush(false); }
    bool Ok() const { return out_ != nullptr; }
    void Add(const V (&quad)[6]) {
        if (!out_) return;
        // Vertices are written at three per triangle already batched. The flush comes only after a
        // quad pushes the count past kBatchVertexLimit. So the buffer must hold that limit plus
        // one quad's six vertices.
        std::memcpy(out_ + 3 * triangles_, quad, sizeof quad);
        triangles_ += 2;
        if (3 * triangles_ > CGlyphFont::kBatchVertexLimit) Flush(true);
    }

private:
    void Lock() {
        void* p = nullptr;
        // If a lock fails, out_ stays null. Later Adds are then silently dropped, and Ok() reports
        // the failure only for the first lock.
        out_ = Succeeded(buffer_.Lock(0, 0, &p, lock::Discard)) ? static_cast<V*>(p) : nullptr;
        triangles_ = 0;
    }
    void Flush(bool relock) {
        if (!out_) return;
        buffer_.Unlock();
        out_ = nullptr;
        // Unlocking before drawing lets the device read the vertices; an empty batch draws
        // nothing.
        if (triangles_ > 0) device_.DrawPrimitive(PrimitiveType::TriangleList, 0, triangles_);
        if (relock) Lock();
    }
    Device& device_;
    VertexBuffer& buffer_;
    V* out_ = nullptr;
    uint32_t triangles_ = 0;
};

} // namespace

CGlyphFont::CGlyphFont(const std::wstring& fontName, int height, uint32_t flags)
    : fontName_(fontName.substr(0, 79)), height_(height), flags_(flags) {}

CGlyphFont::~CGlyphFont() {
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
}

plat::font::FontPtr CGlyphFont::CreateGdiFont(float scale) const {
    plat::font::FontDesc d;
    d.face = fontName_;
    // Converts the point height to pixels at the screen dpi times the scale. For example, at 96
    // dpi and scale 1, a height of 12 gives MulDiv(12, 96, 72) = 16. The result is kept to at
    // least 1 pixel and handed over negated.
    const int pixels = MulDiv(height_, static_cast<int>(plat::font::kScreenDpi * scale), 72);
    d.height = -std::max(1, pixels);
    d.weight = (flags_ & kGlyphFontBold) ? plat::font::kWeightBold : plat::font::kWeightNormal;
    d.italic = (flags_ & kGlyphFontItalic) != 0;
    d.pitch = plat::font::Pitch::Variable;
    return plat::font::CreateFont(d);
}

HRESULT CGlyphFont::PaintAlphabet(const plat::font::Font& font, plat::font::Dib* dib) {
    const plat::font::Extent xSize = plat::font::MeasureText(font, L"x");
    if (xSize.cy <= 0) return E_FAIL;
    // The padding is 30 % of the height of "x", rounded up: a 16-pixel "x" gives ceil(4.8) = 5.
    // The padding is set even in a measuring pass, and later drawing reads it.
    spacing_ = static_cast<int>(std::ceil(0.3f * static_cast<float>(xSize.cy)));
    int x = spacing_, y = 0;
    const float tw = static_cast<float>(textureWidth_), th = static_cast<float>(textureHeight_);
    for (int c = kFirstChar; c < kLastChar; ++c) {
        const wchar_t s[2] = {static_cast<wchar_t>(c), 0};
        const plat::font::Extent e = plat::font::MeasureText(font, s);
        // Each cell is the glyph plus the padding on both sides. A glyph that would cross the
        // right edge starts a new row one pixel below the current glyph's height.
        if (spacing_ + e.cx + x > static_cast<int>(textureWidth_)) {
            x = spacing_;
            y += e.cy + 1;
        }
        // D3DERR_MOREDATA means the alphabet overflows the bottom of the texture; the caller grows
        // the texture or shrinks the font.
        if (y + e.cy > static_cast<int>(textureHeight_)) return D3DERR_MOREDATA;
        if (dib) {
            dib->DrawText(font, x, y, s, 0xFFFFFF, 0x000000);
            // The cell stored includes the padding on both sides, so CharWidth is the glyph width
            // plus twice the padding, and callers subtract that again when advancing.
            texCoords_[c - kFirstChar] = {static_cast<float>(x - spacing_) / tw, static_cast<float>(y) / th,
                                          static_cast<float>(x + e.cx + spacing_) / tw,
                                          static_cast<float>(y + e.cy) / th};
        }
        x += e.cx + 2 * spacing_;
    }
    return S_OK;
}

HRESULT CGlyphFont::InitDeviceObjects(Device* device) {
    if (!device) return E_FAIL;
    device_ = device;
    textScale_ = 1.0f;
    plat::font::FontPtr font = CreateGdiFont(textScale_);
    // No face at all, or one whose metrics are absurd for the size.
    if (!font) return LOG_ERROR(L"cannot make the font " + fontName_, E_FAIL);

    textureWidth_ = textureHeight_ = 128;
    HRESULT hr;
    // Measuring passes only (no bitmap): both sides double from 128 until the alphabet fits or the
    // width reaches 65536. An alphabet that overflows 128 but fits 256 ends at 256 x 256.
    while ((hr = PaintAlphabet(*font, nullptr)) == D3DERR_MOREDATA && textureWidth_ < (1u << 16)) {
        textureWidth_ *= 2;
        textureHeight_ *= 2;
    }
    if (Failed(hr) && hr != D3DERR_MOREDATA) return hr;
    Caps caps;
    device->GetDeviceCaps(caps);
    if (caps.maxTextureWidth > 0 && textureWidth_ > caps.maxTextureWidth) {
        // The alphabet does not fit the largest texture: shrink the font by 10 % a round until it does.
        textScale_ = static_cast<float>(caps.maxTextureWidth) / static_cast<float>(textureWidth_);
        textureWidth_ = textureHeight_ = caps.maxTextureWidth;
        for (int round = 0;; ++round) {
            if (round > 0) textScale_ *= 0.9f;
            font = CreateGdiFont(textScale_);
            if (!font) return E_FAIL;
            hr = PaintAlphabet(*font, nullptr);
            if (hr != D3DERR_MOREDATA || round == 100) break;
        }
    }
    if (Failed(hr)) return hr;

    hr =
        device->CreateTexture(textureWidth_, textureHeight_, 1, 0, Format::A4R4G4B4, Pool::Managed, texture_);
    if (Failed(hr)) {
        texture_.reset();
        return hr;
    }
    plat::font::Dib dib(static_cast<int>(textureWidth_), static_cast<int>(textureHeight_), 32);
    // The real paint uses the font chosen above, so the stored cells match the texture size.
    hr = PaintAlphabet(*font, &dib);
    LockedRect rect;
    if (Succeeded(texture_->LockRect(0, rect, nullptr, 0)) && rect.bits) {
        for (uint32_t y = 0; y < textureHeight_; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch);
            for (uint32_t x = 0; x < textureWidth_; ++x) {
                // The top four bits of the pixel's low byte become the texel's alpha, with the
                // colour white: a low byte of 0xC8 gives 0xCFFF. Texels with zero alpha are stored
                // as 0.
                const uint16_t a = static_cast<uint16_t>((dib.Pixel(int(x), int(y)) & 0xFF) >> 4);
                row[x] = a ? static_cast<uint16_t>((a << 12) | 0x0FFF) : 0;
            }
        }
        texture_->UnlockRect(0);
    }
    // The result is the paint's; if the lock fails, the texture is left unfilled and no error is
    // reported.
    return hr;
}

void CGlyphFont::RecordDrawState() {
    Device& d = *device_;
    d.SetTexture(0, texture_);
    d.SetRenderState(RS::ZEnable, (flags_ & kGlyphFontZEnable) ? 1 : 0);
    if (blending_) {
        d.SetRenderState(RS::AlphaBlendEnable, 1);
        d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    } else {
        d.SetRenderState(RS::AlphaBlendEnable, 0);
    }
    // The alpha test drops texels below 0x08, so glyph edges are cut even when blending is off.
    d.SetRenderState(RS::AlphaTestEnable, 1);
    d.SetRenderState(RS::AlphaRef, 0x08);
    d.SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    d.SetRenderState(RS::FillMode, fill::Solid);
    d.SetRenderState(RS::CullMode, cull::CCW);
    d.SetRenderState(RS::StencilEnable, 0);
    d.SetRenderState(RS::Clipping, 1);
    d.SetRenderState(RS::ClipPlaneEnable, 0);
    d.SetRenderState(RS::VertexBlend, 0);
    d.SetRenderState(RS::IndexedVertexBlendEnable, 0);
    d.SetRenderState(RS::FogEnable, 0);
    d.SetRenderState(RS::ColorWriteEnable, 0xF);
    // Texture colour and alpha are both multiplied by the vertex colour, so the caller's colour
    // tints the white glyphs.
    d.SetTextureStageState(0, TSS::ColorOp, top::Modulate);
    d.SetTextureStageState(0, TSS::ColorArg1, ta::Texture);
    d.SetTextureStageState(0, TSS::ColorArg2, ta::Diffuse);
    d.SetTextureStageState(0, TSS::AlphaOp, top::Modulate);
    d.SetTextureStageState(0, TSS::AlphaArg1, ta::Texture);
    d.SetTextureStageState(0, TSS::AlphaArg2, ta::Diffuse);
    d.SetTextureStageState(0, TSS::TexCoordIndex, 0);
    d.SetTextureStageState(0, TSS::TextureTransformFlags, ttff::Disable);
    d.SetTextureStageState(1, TSS::ColorOp, top::Disable);
    d.SetTextureStageState(1, TSS::AlphaOp, top::Disable);
    // Point sampling keeps glyph texels sharp; the draw calls switch to linear only for
    // kGlyphFiltered.
    d.SetSamplerState(0, SS::MinFilter, filter::Point);
    d.SetSamplerState(0, SS::MagFilter, filter::Point);
    d.SetSamplerState(0, SS::MipFilter, filter::None);
}

HRESULT CGlyphFont::RestoreDeviceObjects() {
    if (!device_) return E_FAIL;
    HRESULT hr = device_->CreateVertexBuffer(kVertexBufferBytes, usage::Dynamic | usage::WriteOnly, 0,
                                             Pool::Default, vertexBuffer_);
    if (Failed(hr)) {
        vertexBuffer_.reset();
        return hr;
    }
    // blending_ is decided before the blocks are recorded, because RecordDrawState branches on it.
    blending_ = g_pfnRenderTargetCanBlend ? g_pfnRenderTargetCanBlend(*device_) : true;
    // Both blocks record the same state. savedState_ is later overwritten by Capture with the
    // caller's state, and drawTextState_ keeps the font's state.
    for (auto* block : {&savedState_, &drawTextState_}) {
        hr = device_->BeginStateBlock();
        if (Failed(hr)) return hr;
        RecordDrawState();
        hr = device_->EndStateBlock(*block);
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

HRESULT CGlyphFont::InvalidateDeviceObjects() {
    vertexBuffer_.reset();
    savedState_.reset();
    drawTextState_.reset();
    return S_OK;
}

HRESULT CGlyphFont::DeleteDeviceObjects() {
    texture_.reset();
    device_ = nullptr;
    return S_OK;
}

float CGlyphFont::LineHeight() const {
    // The height of the first character's cell in texels.
    const auto& blank = texCoords_[0];
    return (blank[3] - blank[1]) * static_cast<float>(textureHeight_);
}

float CGlyphFont::CharWidth(int c) const {
    const auto& t = texCoords_[c - kFirstChar];
    return (t[2] - t[0]) * static_cast<float>(textureWidth_);
}

namespace {
bool Drawable(wchar_t c) {
    return c >= CGlyphFont::kFirstChar && c <= CGlyphFont::kLastChar;
}
} // namespace

HRESULT CGlyphFont::DrawText(float x, float y, uint32_t color, const std::wstring& text, uint32_t flags) {
    return DrawScreenText(true, x, y, 0.9f, 1.0f, 1.0f, color, text, flags);
}

HRESULT CGlyphFont::DrawTextScaled(float x, float y, float z, float xScale, float yScale, uint32_t color,
                                   const std::wstring& text, uint32_t flags) {
    return DrawScreenText(false, x, y, z, xScale, yScale, color, text, flags);
}

// `pixels`: positions in back-buffer pixels and characters at their texel size (over the text scale);
// otherwise positions across the viewport from -1 to 1 and characters scaled to the line height asked for.
HRESULT CGlyphFont::DrawScreenText(bool pixels, float x, float y, float z, float xScale, float yScale,
                                   uint32_t color, const std::wstring& text, uint32_t flags) {
    if (!device_ || !vertexBuffer_ || !savedState_ || !drawTextState_) return E_FAIL;
    Device& d = *device_;
    // The caller's state is captured first so that the Apply at each exit undoes every change made
    // here.
    savedState_->Capture(d);
    drawTextState_->Apply(d);
    // On the main device, the fvf and pixel shader go through g_ManagedResources, presumably so it
    // keeps its own record of them.
    if (&d == g_pDevice) {
        g_ManagedResources.SetFvf(kScreenFvf);
        g_ManagedResources.SetPixelShader(-1);
    } else {
        d.SetVertexShader(nullptr);
        d.SetFVF(kScreenFvf);
    }
    d.SetPixelShader(nullptr);
    d.SetStreamSource(0, vertexBuffer_, 0, sizeof(SScreenVertex));
    if (flags & kGlyphFiltered) {
        d.SetSamplerState(0, SS::MinFilter, filter::Linear);
        d.SetSamplerState(0, SS::MagFilter, filter::Linear);
    }
    Viewport vp;
    d.GetViewport(vp);
    const float vw = static_cast<float>(vp.width), vh = static_cast<float>(vp.height);

    // Texels to pixels, across and down.
    float fx = 1.0f / textScale_, fy = 1.0f / textScale_, spacing = static_cast<float>(spacing_);
    float lineHeight = LineHeight();
    if (!pixels) {
        const float texelLine = LineHeight() > 0 ? LineHeight() : 1.0f;
        // Characters are scaled so that one line is yScale of the viewport height. For example,
        // 768 high with yScale 0.05 gives a 38.4-pixel line. x and y map from -1..1 to 0..width
        // and 0..height.
        fx = xScale * vh / texelLine;
        fy = yScale * vh / texelLine;
        spacing = static_cast<float>(spacing_) * fx;
        lineHeight = yScale * vh;
        x = (x + 1.0f) * vw / 2.0f;
        y = (y + 1.0f) * vh / 2.0f;
    }
    // Only the first line is measured; drawing stops at the first newline.
    auto lineWidth = [&] {
        float w = 0;
        for (wchar_t c : text) {
            if (c == L'\n') break;
            if (Drawable(c)) w += CharWidth(c) * fx - 2.0f * spacing;
        }
        return w;
    };
    if (flags & kGlyphCentreX)
        x = pixels ? (vw - lineWidth()) / 2.0f : (-(lineWidth() / vw) + 1.0f) * vw / 2.0f;
    if (flags & kGlyphCentreY)
        y = pixels ? (vh - lineHeight) / 2.0f : (-(lineHeight / vh) + 1.0f) * vh / 2.0f;

    // The pen moves back by the padding so that the glyph itself, not its padded cell, starts at
    // x.
    x -= spacing;
    const float lineStart = x;
    {
        Batcher<SScreenVertex> batch(d, *vertexBuffer_);
        if (!batch.Ok()) {
            savedState_->Apply(d);
            return E_FAIL;
        }
        for (wchar_t c : text) {
            if (c == L'\n') {
                x = lineStart;
                y += lineHeight;
                continue;
            }
            if (!Drawable(c)) continue;
            const auto& t = texCoords_[c - kFirstChar];
            const float w = CharWidth(c) * fx;
            const float h = (t[3] - t[1]) * static_cast<float>(textureHeight_) * fy;
            if (c != L' ') {
                // The half-pixel shift lines texel centres up with pixel centres for
                // pre-transformed vertices.
                const float l = x - 0.5f, r = x + w - 0.5f, top = y - 0.5f, bottom = y + h - 0.5f;
                const SScreenVertex q[6] = {
                    {l, bottom, z, 1.0f, color, t[0], t[3]}, {l, top, z, 1.0f, color, t[0], t[1]},
                    {r, bottom, z, 1.0f, color, t[2], t[3]}, {r, top, z, 1.0f, color, t[2], t[1]},
                    {r, bottom, z, 1.0f, color, t[2], t[3]}, {l, top, z, 1.0f, color, t[0], t[1]}};
                batch.Add(q);
            }
            // The advance drops both paddings, so neighbouring cells overlap by twice the padding.
            x += w - 2.0f * spacing;
        }
    }
    savedState_->Apply(d);
    return S_OK;
}

HRESULT CGlyphFont::Render3DText(const std::wstring& text, uint32_t flags) {
    if (!device_ || !vertexBuffer_ || !savedState_ || !drawTextState_) return E_FAIL;
    Device& d = *device_;
    savedState_->Capture(d);
    drawTextState_->Apply(d);
    if (&d == g_pDevice) {
        g_ManagedResources.SetFvf(kModelFvf);
        g_ManagedResources.SetPixelShader(-1);
    } else {
        d.SetVertexShader(nullptr);
        d.SetFVF(kModelFvf);
    }
    d.SetPixelShader(nullptr);
    d.SetStreamSource(0, vertexBuffer_, 0, sizeof(SModelVertex));
    if (flags & kGlyphFiltered) {
        d.SetSamplerState(0, SS::MinFilter, filter::Linear);
        d.SetSamplerState(0, SS::MagFilter, filter::Linear);
    }
    if (flags & kGlyphTwoSided) d.SetRenderState(RS::CullMode, cull::None);

    float x = 0.0f, y = 0.0f;
    if (flags & (kGlyphCentreX | kGlyphCentreY)) {
        plat::font::Extent e;
        GetTextExtent(text, &e);
        // Centring moves back by half the extent at one model unit per 10 texels, which is the
        // same scale the glyph sizes use below.
        if (flags & kGlyphCentreX) x = -0.05f * static_cast<float>(e.cx);
        if (flags & kGlyphCentreY) y = -0.05f * static_cast<float>(e.cy);
    }
    const float spacing = static_cast<float>(spacing_);
    x -= 0.1f * spacing;
    const float lineStart = x;
    {
        Batcher<SModelVertex> batch(d, *vertexBuffer_);
        if (!batch.Ok()) {
            savedState_->Apply(d);
            return E_FAIL;
        }
        for (wchar_t c : text) {
            if (c == L'\n') {
                x = lineStart;
                // Lines go downward in y, by a tenth of the line height in texels.
                y -= 0.1f * LineHeight();
                continue;
            }
            if (!Drawable(c)) continue;
            const auto& t = texCoords_[c - kFirstChar];
            // One model unit per 10 texels at the font's own size; dividing by textScale_ undoes
            // any shrinking of the font. Glyphs lie in the z = 0 plane, facing -z.
            const float w = CharWidth(c) / (textScale_ * 10.0f);
            const float h = (t[3] - t[1]) * static_cast<float>(textureHeight_) / (textScale_ * 10.0f);
            if (c != L' ') {
                const SModelVertex q[6] = {
                    {x, y, 0, 0, 0, -1, t[0], t[3]},     {x, y + h, 0, 0, 0, -1, t[0], t[1]},
                    {x + w, y, 0, 0, 0, -1, t[2], t[3]}, {x + w, y + h, 0, 0, 0, -1, t[2], t[1]},
                    {x + w, y, 0, 0, 0, -1, t[2], t[3]}, {x, y + h, 0, 0, 0, -1, t[0], t[1]}};
                batch.Add(q);
            }
            x += w - 0.2f * spacing;
        }
    }
    savedState_->Apply(d);
    return S_OK;
}

HRESULT CGlyphFont::GetTextExtent(const std::wstring& text, plat::font::Extent* size) const {
    if (!size) return E_FAIL;
    const float lineHeight = LineHeight();
    // Sizes are in texels. Empty text is zero wide and one line high, and each newline adds a
    // line. The width is that of the widest line, and both values are truncated to integers.
    float height = lineHeight, width = 0.0f, line = 0.0f;
    for (wchar_t c : text) {
        if (c == L'\n') {
            height += lineHeight;
            line = 0.0f;
            continue;
        }
        if (!Drawable(c)) continue;
        line += CharWidth(c) - 2.0f * static_cast<float>(spacing_);
        width = std::max(width, line);
    }
    size->cx = static_cast<int>(width);
    size->cy = static_cast<int>(height);
    return S_OK;
}
