/*
 * Keeps weapon trails as point pairs and turns them into one shared triangle batch. AddSamples
 * appends pairs interpolated from the last frame's matrix, and Build ages and drops pairs, then
 * appends two triangles per gap between neighbouring pairs to g_TrailBatch, with texture
 * coordinates from sheet 0. CreateBuffer makes the batch's default-pool vertex buffer and Release
 * drops it; each frame Reset empties the batch, the trails build into it, Upload copies it and
 * Draw issues one call.
 */
#include "engine/effects/Trail.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <cstring>

namespace gfx = plat::gfx;

CTrailBatch g_TrailBatch;

namespace {

// One trail's points as vertices while its triangles are built; shared by all trails.
std::vector<STrailVertex> g_TrailScratch;

// Blends each of the 16 entries on its own: f 0 gives a, f 1 gives b, and 0.5 gives the entrywise
// average.
SMatrix TrailLerpMatrix(const SMatrix& a, const SMatrix& b, float f) {
    SMatrix r;
    for (int i = 0; i < 16; ++i)
        r.Data()[i] = a.Data()[i] + f * (b.Data()[i] - a.Data()[i]);
    return r;
}

} // namespace

void CTrail::AddPair(const SVec3& inner, const SVec3& outer, float life) {
    // One frame time is added because Build takes one frame time off, so a pair added and then
    // built in the same frame keeps `life` seconds.
    const float l = g_FrameTime + life;
    points.push_back({inner.x, inner.y, inner.z, l});
    points.push_back({outer.x, outer.y, outer.z, l});
    // Caps the trail at 288 points: a pair pushed onto 288 makes 290, and the oldest pair at the
    // front goes.
    if (points.size() >= kMaxPoints + 2) points.erase(points.begin(), points.begin() + 2);
}

void CTrail::AddSamples(const SMatrix& matrix, float inner, float outer, float life) {
    const float dt = g_FrameTime;
    if (dt <= 0.0f) return;
    const SVec3 a{inner, 0, 0}, b{outer, 0, 0};
    // With at most one pair held, `previous` may be zero or stale, so one pair is taken from the
    // current matrix alone.
    if (points.size() <= 2) {
        AddPair(TransformCoord(a, matrix), TransformCoord(b, matrix), life);
    } else {
        float t = 0.0f;
        // Steps of 0.005 s, the last one clamped to the frame time: dt 0.0166 gives t 0.005,
        // 0.010, 0.015 and 0.0166, four pairs, the last exactly on `matrix`.
        while (t < dt) {
            t = std::min(t + kSampleStep, dt);
            const SMatrix m = TrailLerpMatrix(previous, matrix, t / dt);
            AddPair(TransformCoord(a, m), TransformCoord(b, m), life + t);
        }
    }
    previous = matrix;
}

void CTrail::Build(int32_t frame) {
    const float dt = g_FrameTime;
    // Only a pair's first point is aged. An expired pair is erased without advancing k, so the
    // pair that moves into k is checked too.
    for (size_t k = 0; k + 1 < points.size();) {
        points[k].life -= dt;
        if (points[k].life < 0.0f)
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(k),
                         points.begin() + static_cast<std::ptrdiff_t>(k + 2));
        else
            k += 2;
    }
    // An odd point left by a holder cannot be half a pair.
    if (points.size() % 2) points.pop_back();
    const size_t n = points.size();
    if (n == 0) return;

    g_TrailScratch.resize(n);
    for (size_t i = 0; i < n; ++i)
        g_TrailScratch[i] = {points[i].x, points[i].y, points[i].z, 0.0f, 0.0f};

    SSpriteUV uv;
    // When the sheet has no frames the lookup fails and all coordinates stay 0.
    GetSpriteFrameUV(kSheetEffects, frame, uv);
    const float middle = (uv.left + uv.right) * 0.5f;
    for (size_t k = 0; k < n; k += 2) {
        // Points run oldest first, so u moves from the left edge towards the middle: with n 8,
        // pairs k 0, 2, 4, 6 sit 0, 0.25, 0.5 and 0.75 of the way.
        const float u = uv.left + (static_cast<float>(k) / static_cast<float>(n)) * (middle - uv.left);
        g_TrailScratch[k].u = g_TrailScratch[k + 1].u = u;
        g_TrailScratch[k].v = uv.top;
        g_TrailScratch[k + 1].v = uv.bottom;
    }

    CTrailBatch& batch = g_TrailBatch;
    if (batch.vertices.empty()) batch.vertices.resize(CTrailBatch::kMaxVertices);
    // The limit is checked before each six-vertex gap, so the count peaks at 1787 + 6 = 1793,
    // inside kMaxVertices.
    for (size_t s = 0; 2 * s + 2 < n && batch.count < CTrailBatch::kBuildLimit; ++s) {
        const size_t order[6] = {2 * s, 2 * s + 1, 2 * s + 2, 2 * s + 1, 2 * s + 3, 2 * s + 2};
        for (size_t i : order)
            batch.vertices[static_cast<size_t>(batch.count++)] = g_TrailScratch[i];
    }
}

HRESULT CTrailBatch::CreateBuffer() {
    buffer.reset();
    if (!g_pDevice) return E_FAIL;
    const HRESULT hr = g_pDevice->CreateVertexBuffer(kMaxVertices * sizeof(STrailVertex), 0, kFvf,
                                                     gfx::Pool::Default, buffer);
    if (Failed(hr) || !buffer) {
        buffer.reset();
        return LOG_ERROR(L"Cannot create vertex buffer for the Trail!", Failed(hr) ? hr : E_FAIL);
    }
    material.SetColor(kGuiEffect, kFvf, nullptr, true, true);
    return S_OK;
}

void CTrailBatch::Release() {
    buffer.reset();
    count = 0;
}

void CTrailBatch::Upload() {
    if (count == 0 || !buffer) return;
    // The clamp keeps the copy inside the 1800-vertex buffer.
    count = std::min(count, kMaxVertices);
    void* bits = nullptr;
    if (Failed(buffer->Lock(0, 0, &bits, gfx::lock::Discard)) || !bits) return;
    std::memcpy(bits, vertices.data(), static_cast<size_t>(count) * sizeof(STrailVertex));
    buffer->Unlock();
}

void CTrailBatch::Draw() {
    // A single gap (6 vertices) draws nothing.
    if (count < 7 || !g_pDevice || !buffer) return;
    gfx::Device& d = *g_pDevice;
    // Identity world: trail vertices are already in world space.
    SetEffectWorldMatrix(MatrixIdentity());
    material.Apply();
    g_ManagedTextures.SetTextureDirect(g_SpriteSheets[kSheetEffects].texture, 0);
    d.SetFVF(kFvf);
    d.SetRenderState(gfx::RS::ZEnable, gfx::zb::True);
    // Depth is tested but not written while the trail draws; writing is switched back on after.
    d.SetRenderState(gfx::RS::ZWriteEnable, 0);
    d.SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
    d.SetRenderState(gfx::RS::DestBlend, gfx::blend::DestAlpha);
    d.SetStreamSource(0, buffer, 0, sizeof(STrailVertex));
    d.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(count / 3));
    d.SetRenderState(gfx::RS::ZWriteEnable, 1);
}
