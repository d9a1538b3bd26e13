/*
 * Renders the frame's scene either through a glow composite or straight onto the back buffer. The
 * glow path draws the scene into the scene target, copies it unfiltered into the glow source
 * surface, and runs the bloom effect on that copy into the glow target. It then draws one
 * full-screen quad with the composite effect, sampling the scene and glow textures, over the back
 * buffer. The two quads and two materials live in a function-local static, built by
 * EnsureGlowResources on first use and built again when g_pDevice changes or after
 * ReleaseGlowComposite. Both paths return with the back buffer's scene begun, so the caller draws
 * the interface and then ends the scene.
 */
#include "engine/gfx/GlowComposite.h"

#include "engine/core/Html.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <cstring>
#include <string>

using namespace plat::gfx;

namespace {

constexpr uint32_t kGlowQuadFvf = fvf::XYZ | fvf::Tex(1);

// A 20-byte vertex laid out to match kGlowQuadFvf: position, then one texture coordinate. Its size
// is the stride given to SetStreamSource.
struct SGlowQuadVertex {
    float x, y, z;
    float u, v;
};

// The two full-screen quads and the two materials, made on first use and kept for the run (made again
// only for another device).
struct SGlowResources {
    // The device the quads were built for. EnsureGlowResources compares it with g_pDevice, so a
    // new device gets new quads. It stays null until a build succeeds.
    Device* device = nullptr;
    std::shared_ptr<VertexBuffer> compositeQuad, bloomQuad;
    CMaterial composite, bloom;
};

SGlowResources& GlowResources() {
    static SGlowResources r;
    return r;
}

bool MakeGlowQuad(Device& d, std::shared_ptr<VertexBuffer>& out) {
    // Corners in triangle-strip order: top-left, top-right, bottom-left, bottom-right, spanning
    // -1..1. v runs downward, so the top edge (y = 1) samples row 0 of the texture.
    static constexpr SGlowQuadVertex kQuad[4] = {
        {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    if (Failed(d.CreateVertexBuffer(sizeof(kQuad), usage::WriteOnly, kGlowQuadFvf, Pool::Managed, out)) ||
        !out)
        return false;
    void* bits = nullptr;
    // If the lock fails, the half-made buffer is dropped. EnsureGlowResources then sees a null
    // quad and builds both again on the next call.
    if (Failed(out->Lock(0, 0, &bits, 0)) || !bits) {
        out.reset();
        return false;
    }
    std::memcpy(bits, kQuad, sizeof(kQuad));
    out->Unlock();
    return true;
}

bool EnsureGlowResources() {
    SGlowResources& r = GlowResources();
    if (r.device == g_pDevice && r.compositeQuad && r.bloomQuad) return true;
    r.compositeQuad.reset();
    r.bloomQuad.reset();
    if (!MakeGlowQuad(*g_pDevice, r.compositeQuad) || !MakeGlowQuad(*g_pDevice, r.bloomQuad)) return false;
    r.composite.SetColor(kEffectGlowComposite, kGlowQuadFvf, nullptr, false, true);
    r.bloom.SetColor(kEffectGlowBloom, kGlowQuadFvf, nullptr, false, true);
    // The device is recorded only after everything above succeeded. Any earlier failure leaves it
    // unmatched, so the next call retries the whole build.
    r.device = g_pDevice;
    return true;
}

// World := identity; c0..c3 := transpose(world x view x projection).
void GlowIdentityWorld(Device& d) {
    g_matWorld = MatrixIdentity();
    d.SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
    const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
    d.SetVertexShaderConstantF(0, wvp.Data(), 4);
}

void DrawGlowQuad(Device& d, CMaterial& material, const std::shared_ptr<VertexBuffer>& quad) {
    material.Apply();
    // The effect's vertex shader reads the quad through this layout.
    d.SetFVF(kGlowQuadFvf);
    // Depth testing is switched off so depth already in the buffer cannot reject the quad.
    // Afterwards Z is set back to true, not to whatever it was before.
    d.SetRenderState(RS::ZEnable, zb::False);
    d.SetRenderState(RS::CullMode, cull::None);
    d.SetStreamSource(0, quad, 0, sizeof(SGlowQuadVertex));
    d.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    d.SetRenderState(RS::ZEnable, zb::True);
}

HRESULT MainRenderFailed(const char* what, HRESULT hr) {
    LOG_ERROR(std::wstring(L"main render: ") + plat::AnsiToWide(what) + L"() FAILED", hr);
    return hr;
}

} // namespace

void ReleaseGlowComposite() {
    SGlowResources& r = GlowResources();
    r.compositeQuad.reset();
    r.bloomQuad.reset();
    r.composite.ReleaseTextures();
    r.bloom.ReleaseTextures();
    // Clearing the device makes the next EnsureGlowResources rebuild the quads and reset both
    // materials.
    r.device = nullptr;
}

bool CanRenderWithGlow(bool glowSetting) {
    // Every target, surface and texture used by the three passes must exist, as well as the
    // setting and pixel shader 1.4. If any one is missing, the frame takes the direct path.
    return g_pDevice && glowSetting && g_DeviceCaps.pixelShaderVersion >= PixelShaderVersion(1, 4) &&
           g_pSceneRT && g_pGlowRT && g_pSceneSurface && g_pGlowSourceSurface && g_pGlowSurface &&
           g_pSceneTexture && g_pGlowSourceTexture && g_pGlowTexture;
}

HRESULT RenderSceneWithGlow(const std::function<void()>& renderScene, uint32_t clearColor) {
    if (!CanRenderWithGlow(true)) return D3DERR_INVALIDCALL;
    Device& d = *g_pDevice;

    // 1. The scene into the screen-size target.
    HRESULT hr = BeginRenderTo(*g_pSceneRT, g_pSceneSurface);
    if (Failed(hr)) return MainRenderFailed("BeginScene", hr);
    hr = d.Clear({}, clear::Target | clear::ZBuffer | clear::Stencil, clearColor, 1.0f, 0);
    if (Failed(hr)) {
        // The scene target was begun, so it is ended before the error goes back; the caller then
        // draws directly.
        EndRenderTo(*g_pSceneRT);
        return MainRenderFailed("Clear", hr);
    }
    d.SetRenderState(RS::ZEnable, zb::True);
    d.SetRenderState(RS::ZWriteEnable, 1);
    if (renderScene) renderScene();
    EndRenderTo(*g_pSceneRT);

    // 2. A quarter-size copy, unfiltered.
    d.StretchRect(*g_pSceneSurface, nullptr, *g_pGlowSourceSurface, nullptr, filter::None);

    // 3. The quads and materials on first use.
    if (!EnsureGlowResources()) return E_FAIL;
    SGlowResources& r = GlowResources();

    // 4. The bloom of the copy into the glow target.
    if (Succeeded(BeginRenderTo(*g_pGlowRT, g_pGlowSurface))) {
        GlowIdentityWorld(d);
        SetEngineTexture(g_pGlowSourceTexture);
        DrawGlowQuad(d, r.bloom, r.bloomQuad);
        EndRenderTo(*g_pGlowRT);
    }

    // 5. Scene and bloom over the back buffer; the scene stays begun for the interface.
    hr = d.Clear({}, clear::ZBuffer, clearColor, 1.0f, 0);
    if (Failed(hr)) return MainRenderFailed("Clear", hr);
    hr = d.BeginScene();
    if (Failed(hr)) return MainRenderFailed("BeginScene", hr);
    GlowIdentityWorld(d);
    SetEngineTexture(g_pSceneTexture);
    SetEngineTexture2(g_pGlowTexture);
    DrawGlowQuad(d, r.composite, r.compositeQuad);
    // The back buffer's scene stays begun; the caller must draw the interface and end it.
    return 0;
}

HRESULT RenderFrameScene(bool glowSetting, const std::function<void()>& renderScene, uint32_t clearColor) {
    if (!g_pDevice) return D3DERR_INVALIDCALL;
    // Any non-negative result from the glow path counts as success. A glow setting that is off,
    // missing targets, or a failed glow render all fall through to the direct path.
    if (CanRenderWithGlow(glowSetting) && RenderSceneWithGlow(renderScene, clearColor) >= 0) return 0;
    Device& d = *g_pDevice;
    HRESULT hr = d.Clear({}, clear::Target | clear::ZBuffer | clear::Stencil, clearColor, 1.0f, 0);
    if (Failed(hr)) return MainRenderFailed("Clear", hr);
    hr = d.BeginScene();
    if (Failed(hr)) return MainRenderFailed("BeginScene", hr);
    // The direct path forces solid fill before calling the scene callback.
    d.SetRenderState(RS::FillMode, fill::Solid);
    if (renderScene) renderScene();
    return 0;
}
