/*
 * Runs the two weather emitters on shared helpers. Create copies the count and box sizes from the
 * settings, makes a dynamic vertex buffer and a quad index buffer, and scatters the particles.
 * Update moves them, respawns the fallen ones in a box around the eye, writes their quads into a
 * CPU copy and uploads it. Draw sets blending and draws that buffer once at each of nine offsets.
 * Respawn reads the box sizes stored at Create, so changed box settings only apply after the next
 * Create.
 */
#include "engine/effects/WeatherEmitters.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <cstring>

namespace gfx = plat::gfx;

CSnow g_Snow;
CSnowLayer g_SnowLayer;

// The batch is drawn once per entry, translated by it; the first entry leaves it in place.
const std::array<SVec3, 9> kWeatherDrawOffsets = {{{0, 0, 0},
                                                   {2, 0.5f, 4},
                                                   {-2, 0.5f, -4},
                                                   {2, 0.5f, -4},
                                                   {-2, 0.5f, 4},
                                                   {4, -0.5f, 2},
                                                   {-4, -0.5f, -2},
                                                   {4, -0.5f, -2},
                                                   {-4, -0.5f, 2}}};

namespace {

constexpr float kWeatherDegToRad = 0.017453292f;

// The box position of a new particle around the centre.
SVec3 WeatherBoxPoint(const SVec3& centre, float halfWidth, float height) {
    // x and z fall within halfWidth either side of the centre, and y from the centre up to height
    // above it, so new particles start at or above the centre.
    return {centre.x + RandomFloat(-halfWidth, halfWidth), centre.y + RandomFloat(0.0f, height),
            centre.z + RandomFloat(-halfWidth, halfWidth)};
}

// Turned about x by one random tilt, then about z by another.
SMatrix WeatherTilt(const SWeatherEmitterSettings& s) {
    // Each angle is drawn on its own; with the defaults the fall leans at most 20 degrees about
    // either axis.
    const float ax = RandomFloat(s.tiltMin, s.tiltMax) * kWeatherDegToRad;
    const float az = RandomFloat(s.tiltMin, s.tiltMax) * kWeatherDegToRad;
    return MatrixRotationX(ax) * MatrixRotationZ(az);
}

HRESULT WeatherCreateBuffers(uint32_t quads, std::shared_ptr<gfx::VertexBuffer>& vb,
                             std::shared_ptr<gfx::IndexBuffer>& ib) {
    vb.reset();
    ib.reset();
    if (!g_pDevice) return E_FAIL;
    // A quad takes four 24-byte vertices: 600 quads need 2400 vertices, 57600 bytes. Zero quads is
    // refused as an invalid call and logged.
    HRESULT hr = quads == 0 ? D3DERR_INVALIDCALL
                            : g_pDevice->CreateVertexBuffer(quads * 4 * sizeof(SSpriteQuadVertex),
                                                            gfx::usage::Dynamic | gfx::usage::WriteOnly,
                                                            kQuadVertexFvf, gfx::Pool::Default, vb);
    if (Failed(hr) || !vb) {
        vb.reset();
        return LOG_ERROR(L"Cannot create vertex buffer for the emitter particles!", Failed(hr) ? hr : E_FAIL);
    }
    ib = CreateQuadIndexBuffer(quads, 0, hr);
    // The vertex buffer is dropped when the index buffer fails, so the two exist together or not
    // at all.
    if (!ib) {
        vb.reset();
        return LOG_ERROR(L"Cannot create index buffer for the emitter particles!", hr);
    }
    return S_OK;
}

void WeatherUpload(const std::shared_ptr<gfx::VertexBuffer>& vb, const std::vector<SSpriteQuadVertex>& v,
                   size_t vertices) {
    if (!vb || vertices == 0) return;
    void* bits = nullptr;
    if (Failed(vb->Lock(0, 0, &bits, gfx::lock::Discard)) || !bits) return;
    // At most the CPU copy's size is copied, so a larger count cannot read past it.
    std::memcpy(bits, v.data(), std::min(vertices, v.size()) * sizeof(SSpriteQuadVertex));
    vb->Unlock();
}

void WeatherDraw(const SWeatherEmitterSettings& s, const std::shared_ptr<gfx::VertexBuffer>& vb,
                 const std::shared_ptr<gfx::IndexBuffer>& ib, uint32_t quads, bool cullOff) {
    if (!g_pDevice || !vb || !ib || quads == 0) return;
    gfx::Device& d = *g_pDevice;
    ApplyEffect(g_Effects[kGuiEffect], kQuadVertexFvf, {});
    g_ManagedTextures.SetTextureDirect(g_SpriteSheets[kSheetEffects].texture, 0);
    d.SetIndices(ib);
    d.SetStreamSource(0, vb, 0, sizeof(SSpriteQuadVertex));
    d.SetFVF(kQuadVertexFvf);
    // The alpha test passes pixels whose alpha is at least 8 above the shared reference.
    d.SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef + 8));
    d.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    d.SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
    d.SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
    d.SetRenderState(gfx::RS::AlphaTestEnable, 1);
    d.SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
    d.SetRenderState(gfx::RS::ZWriteEnable, 0);
    uint32_t src = 0, dest = 0;
    // SrcAlpha/InvSrcAlpha stay unless the settings' blend mode maps to other factors.
    if (GetAlphaMixingFactors(s.blendMode, src, dest)) {
        d.SetRenderState(gfx::RS::SrcBlend, src);
        d.SetRenderState(gfx::RS::DestBlend, dest);
    }
    if (cullOff) d.SetRenderState(gfx::RS::CullMode, gfx::cull::None);
    // Each of the nine draws covers quads x 4 vertices and quads x 2 triangles, and the frame
    // counters grow by both: 600 quads add 21600 vertices and 10800 triangles.
    for (const SVec3& o : kWeatherDrawOffsets) {
        SetEffectWorldMatrix(MatrixTranslation(o.x, o.y, o.z));
        d.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, quads * 4, 0, quads * 2);
        g_FrameVertexCount += quads * 4;
        g_FramePrimitiveCount += quads * 2;
    }
    d.SetRenderState(gfx::RS::ZWriteEnable, 1);
    d.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    d.SetRenderState(gfx::RS::AlphaTestEnable, 0);
}

// Texture coordinates (R, B), (R, T), (L, B), (L, T) on the four vertices of a quad.
void WeatherQuadUV(SSpriteQuadVertex* v, const SSpriteUV& uv) {
    // The local -x corners (0, 1) take the frame's right edge and the +x corners its left one;
    // corners 0 and 2 take the bottom.
    v[0].u = uv.right, v[0].v = uv.bottom;
    v[1].u = uv.right, v[1].v = uv.top;
    v[2].u = uv.left, v[2].v = uv.bottom;
    v[3].u = uv.left, v[3].v = uv.top;
}

void WeatherPut(SSpriteQuadVertex& v, const SVec3& p) {
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
}

} // namespace

// ---- emitter A -------------------------------------------------------------------------------------------

void CSnow::Release() {
    particles.clear();
    particles.shrink_to_fit();
    vertexCopy.clear();
    vertexCopy.shrink_to_fit();
    vertexBuffer.reset();
    indexBuffer.reset();
}

HRESULT CSnow::Create(const SVec3& centre) {
    Release();
    // The count is stored before the enabled test; ActiveCount still gives 0 then, because it is
    // capped by the number of particles.
    count = settings.count;
    boxHeight = settings.boxHeight;
    boxHalfWidth = settings.boxHalfWidth;
    if (!settings.enabled || count <= 0) return S_OK;
    const HRESULT hr = WeatherCreateBuffers(static_cast<uint32_t>(count), vertexBuffer, indexBuffer);
    if (Failed(hr)) return hr;
    // Particles exist only once both buffers do, so after a failed Create, Update and Draw do
    // nothing.
    particles.resize(static_cast<size_t>(count));
    vertexCopy.assign(static_cast<size_t>(count) * 4, SSpriteQuadVertex{});
    for (SParticle& p : particles)
        Respawn(p, centre);
    return S_OK;
}

void CSnow::Respawn(SParticle& p, const SVec3& centre) const {
    p.position = WeatherBoxPoint(centre, boxHalfWidth, boxHeight);
    const SVec3 direction = TransformNormal(SVec3{0, -1, 0}, WeatherTilt(settings));
    // Straight down turned by a fresh random tilt, scaled by a speed in speedMin..speedMax.
    p.velocity = direction * RandomFloat(settings.speedMin, settings.speedMax);
    // Width and height are drawn separately, so a quad is square only when sizeMin equals sizeMax.
    p.halfWidth = RandomFloat(settings.sizeMin, settings.sizeMax);
    p.halfHeight = RandomFloat(settings.sizeMin, settings.sizeMax);
}

int32_t CSnow::ActiveCount() const {
    // Density is clamped to 0..1 and the product truncated: 600 x 0.5 gives 300, 600 x 0.333 gives
    // 199.
    const float active = static_cast<float>(count) * std::clamp(settings.density, 0.0f, 1.0f);
    return std::min(static_cast<int32_t>(active), static_cast<int32_t>(particles.size()));
}

void CSnow::Update(const SVec3& eye) {
    if (!settings.enabled || count <= 0 || particles.empty()) return;
    const int32_t active = ActiveCount();
    // Half the wind goes on both x and z: wind 2 moves every particle 1 unit per second along
    // each.
    const float wind = settings.wind * 0.5f, dt = g_FrameTime;
    // Only active particles move; the rest stay where they are and are not drawn, so a later rise
    // in density shows them at those places.
    for (int32_t i = 0; i < active; ++i) {
        SParticle& p = particles[static_cast<size_t>(i)];
        p.position.x += (p.velocity.x + wind) * dt;
        p.position.y += p.velocity.y * dt;
        p.position.z += (p.velocity.z + wind) * dt;
        // Respawning around the eye rather than the first centre makes the box follow the camera.
        if (p.position.y < eye.y - kWeatherFallBelowEye) Respawn(p, eye);
    }
    SSpriteUV uv;
    GetSpriteFrameUV(kSheetEffects, settings.frame, uv);
    const SMatrix billboard = ViewBillboardMatrix(g_matView);
    for (int32_t i = 0; i < active; ++i) {
        const SParticle& p = particles[static_cast<size_t>(i)];
        const float w = p.halfWidth, h = p.halfHeight;
        // The corners follow the index pattern 0, 1, 2, 2, 1, 3; the billboard rotation turns them
        // to face the camera before the particle's position is added.
        const SVec3 corners[4] = {{-w, -h, 0}, {-w, h, 0}, {w, -h, 0}, {w, h, 0}};
        SSpriteQuadVertex* v = &vertexCopy[static_cast<size_t>(i) * 4];
        for (int k = 0; k < 4; ++k)
            WeatherPut(v[k], TransformNormal(corners[k], billboard) + p.position);
        WeatherQuadUV(v, uv);
    }
    WeatherUpload(vertexBuffer, vertexCopy, static_cast<size_t>(active) * 4);
}

void CSnow::Draw() {
    if (!settings.enabled || particles.empty()) return;
    const int32_t active = ActiveCount();
    if (active <= 0) return;
    // Only the first `active` quads of the buffer are drawn.
    WeatherDraw(settings, vertexBuffer, indexBuffer, static_cast<uint32_t>(active), false);
}

// ---- emitter B -------------------------------------------------------------------------------------------

void CSnowLayer::Release() {
    particles.clear();
    particles.shrink_to_fit();
    vertexCopy.clear();
    vertexCopy.shrink_to_fit();
    vertexBuffer.reset();
    indexBuffer.reset();
}

HRESULT CSnowLayer::Create(const SVec3& centre) {
    Release();
    if (!settings.enabled) return S_OK;
    // A negative count makes no buffer either.
    quadCount = std::max(settings.count, 0) * 2;
    boxHeight = settings.boxHeight;
    boxHalfWidth = settings.boxHalfWidth;
    const HRESULT hr = WeatherCreateBuffers(static_cast<uint32_t>(quadCount), vertexBuffer, indexBuffer);
    if (Failed(hr)) {
        // quadCount 0 keeps Update and Draw away from the missing buffers.
        quadCount = 0;
        return hr;
    }
    particles.resize(static_cast<size_t>(quadCount / 2));
    vertexCopy.assign(static_cast<size_t>(quadCount) * 4, SSpriteQuadVertex{});
    for (SParticle& p : particles)
        Respawn(p, centre);
    return S_OK;
}

void CSnowLayer::Respawn(SParticle& p, const SVec3& centre) const {
    const SMatrix q = WeatherTilt(settings);
    p.velocity = TransformNormal(SVec3{0, -1, 0}, q) * RandomFloat(settings.speedMin, settings.speedMax);
    // sizeMin is the half width and sizeMax the half height, both fixed. The first quad lies in
    // the x-y plane and the second in the z-y plane, crossed about y.
    const float w = settings.sizeMin, h = settings.sizeMax;
    const SVec3 local[8] = {{-w, -h, 0}, {-w, h, 0}, {w, -h, 0}, {w, h, 0},
                            {0, -h, -w}, {0, h, -w}, {0, -h, w}, {0, h, w}};
    const SVec3 at = WeatherBoxPoint(centre, boxHalfWidth, boxHeight);
    // Both quads turn by the same tilt as the velocity, so the streak leans along its fall.
    for (int k = 0; k < 8; ++k)
        p.corners[static_cast<size_t>(k)] = TransformNormal(local[k], q) + at;
}

void CSnowLayer::Update(const SVec3& eye) {
    if (!settings.enabled || quadCount == 0 || particles.empty()) return;
    const float dt = g_FrameTime;
    for (SParticle& p : particles) {
        for (SVec3& c : p.corners)
            c = c + p.velocity * dt;
        // Every particle moves, with no density or wind. The fall test reads corners[0], the first
        // quad's lower corner.
        if (p.corners[0].y < eye.y - kWeatherFallBelowEye) Respawn(p, eye);
    }
    SSpriteUV uv;
    GetSpriteFrameUV(kSheetEffects, settings.frame, uv);
    for (size_t i = 0; i < particles.size(); ++i) {
        // Eight vertices per particle: the first quad at 0..3 and the second at 4..7, each given
        // the frame's coordinates.
        SSpriteQuadVertex* v = &vertexCopy[i * 8];
        for (size_t k = 0; k < 8; ++k)
            WeatherPut(v[k], particles[i].corners[k]);
        WeatherQuadUV(v, uv);
        WeatherQuadUV(v + 4, uv);
    }
    WeatherUpload(vertexBuffer, vertexCopy, vertexCopy.size());
}

void CSnowLayer::Draw() {
    if (!settings.enabled || quadCount == 0 || particles.empty()) return;
    // Culling is off so the crossed quads show from both sides.
    WeatherDraw(settings, vertexBuffer, indexBuffer, static_cast<uint32_t>(quadCount), true);
}
