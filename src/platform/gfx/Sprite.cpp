/*
 * Draws screen-space textured quads through the Device, one DrawPrimitiveUP per sprite with no
 * batching. Begin may capture the whole device state in a state block, then sets the
 * fixed-function states for pre-transformed, unculled, depth-off drawing in which the texel is
 * modulated by the vertex tint. Draw builds the four corners from the transform and draws them at
 * once. End reapplies the captured block. Calls must go Begin, any Draws, End: Draw and End fail
 * outside that pair, and so does a second Begin.
 */
#include "platform/gfx/Sprite.h"

#include <cmath>

namespace plat::gfx {

namespace {

// The field order must match kSpriteFvf: position with rhw, one packed colour, one 2D texture
// coordinate.
struct SpriteVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kSpriteFvf = fvf::XYZRHW | fvf::Diffuse | fvf::Tex(1);

} // namespace

HRESULT Sprite::Begin(uint32_t flags) {
    if (begun_) return D3DERR_INVALIDCALL;
    // Clearing here means that, with DoNotSaveState, End finds no earlier block to apply.
    saved_.reset();
    if (!(flags & spriteflag::DoNotSaveState)) {
        HRESULT hr = device_.CreateStateBlock(StateBlockType::All, saved_);
        if (Failed(hr)) return hr;
    }
    device_.SetFVF(kSpriteFvf);
    device_.SetVertexShader(nullptr);
    device_.SetPixelShader(nullptr);
    device_.SetRenderState(RS::CullMode, cull::None);
    device_.SetRenderState(RS::ZEnable, zb::False);
    device_.SetRenderState(RS::FogEnable, 0);
    device_.SetRenderState(RS::ClipPlaneEnable, 0);
    device_.SetRenderState(RS::SpecularEnable, 0);
    if (flags & spriteflag::AlphaBlend) {
        device_.SetRenderState(RS::AlphaBlendEnable, 1);
        device_.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        device_.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    }
    // Stage 0 gives texel times tint for both colour and alpha; disabling stage 1 ends the
    // cascade, so stages the caller left enabled cannot change the result.
    device_.SetTextureStageState(0, TSS::ColorOp, top::Modulate);
    device_.SetTextureStageState(0, TSS::ColorArg1, ta::Texture);
    device_.SetTextureStageState(0, TSS::ColorArg2, ta::Diffuse);
    device_.SetTextureStageState(0, TSS::AlphaOp, top::Modulate);
    device_.SetTextureStageState(0, TSS::AlphaArg1, ta::Texture);
    device_.SetTextureStageState(0, TSS::AlphaArg2, ta::Diffuse);
    device_.SetTextureStageState(0, TSS::TexCoordIndex, 0);
    device_.SetTextureStageState(0, TSS::TextureTransformFlags, ttff::Disable);
    device_.SetTextureStageState(1, TSS::ColorOp, top::Disable);
    device_.SetTextureStageState(1, TSS::AlphaOp, top::Disable);
    device_.SetSamplerState(0, SS::AddressU, address::Clamp);
    device_.SetSamplerState(0, SS::AddressV, address::Clamp);
    begun_ = true;
    return D3D_OK;
}

HRESULT Sprite::Draw(const std::shared_ptr<Texture>& texture, const Rect* source, const SpriteTransform& w,
                     uint32_t color) {
    if (!begun_ || !texture) return D3DERR_INVALIDCALL;
    SurfaceDesc desc;
    HRESULT hr = texture->GetLevelDesc(0, desc);
    if (Failed(hr)) return hr;
    if (desc.width == 0 || desc.height == 0) return D3DERR_INVALIDCALL;
    // UVs divide by the top level's size: the source rectangle {16, 0, 48, 32} on a 64x64 texture
    // gives u from 0.25 to 0.75.
    Rect r = source ? *source : Rect{0, 0, int32_t(desc.width), int32_t(desc.height)};
    const float width = float(r.right - r.left), height = float(r.bottom - r.top);
    const float c = std::cos(w.rotation), s = std::sin(w.rotation);
    SpriteVertex v[4];
    // The corner order top-left, top-right, bottom-left, bottom-right makes the two triangles of a
    // strip.
    const float corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    for (int i = 0; i < 4; ++i) {
        // Scale, then turn about the centre (x' = x cos - y sin, y' = x sin + y cos), then move.
        float x = corners[i][0] * w.scaleX - w.centerX, y = corners[i][1] * w.scaleY - w.centerY;
        // With rotation pi/2, centre (16,16) and position (100,50), the corner (32,0) becomes
        // x=16, y=-16, so rx=132 and ry=82, and the vertex lands at 131.5, 81.5.
        float rx = x * c - y * s + w.centerX + w.x, ry = x * s + y * c + w.centerY + w.y;
        // Pixel centres sit on integers: the rectangle's edges go half a pixel before them.
        v[i] = {rx - 0.5f,
                ry - 0.5f,
                0.0f,
                1.0f,
                color,
                (float(r.left) + corners[i][0]) / float(desc.width),
                (float(r.top) + corners[i][1]) / float(desc.height)};
    }
    // The FVF is set again on every draw because the caller may change it between draws.
    device_.SetTexture(0, texture);
    device_.SetFVF(kSpriteFvf);
    return device_.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(SpriteVertex));
}

HRESULT Sprite::End() {
    if (!begun_) return D3DERR_INVALIDCALL;
    begun_ = false;
    // Without a block (DoNotSaveState), the states Begin set stay on the device.
    if (saved_) {
        saved_->Apply(device_);
        saved_.reset();
    }
    return D3D_OK;
}

} // namespace plat::gfx
