/*
 * Builds and draws the camera-facing tree cards of one sector as a single batch. CreateBuffers
 * sizes a dynamic vertex buffer and a quad index buffer for the trees held, and fills each card's
 * texture coordinates once in a CPU copy. Update rewrites the positions and tint in that copy
 * every frame and uploads it with a discard lock. Draw then issues one indexed call over the
 * vertices Update counted. CreateBuffers must run after the trees are added and before Update, and
 * a frame without Update draws whatever was last uploaded.
 */
#include "engine/effects/BillboardTrees.h"

#include "engine/core/Html.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <cstring>

namespace gfx = plat::gfx;

namespace {

// Maps a channel in [0,1] to 0..255 with rounding, clamping out-of-range input first: 1.2 gives
// 255, and 0.5 gives 127.5 + 0.5, truncated to 128.
uint32_t BillboardChannel(float c) {
    return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

// Packs ARGB with alpha in the top byte: (1, 0.5, 0, 1) gives 0xFF, 0xFF, 0x80, 0x00, that is
// 0xFFFF8000.
uint32_t CBillboardTrees::TintFromLight(float r, float g, float b, float a) {
    return (BillboardChannel(a) << 24) | (BillboardChannel(r) << 16) | (BillboardChannel(g) << 8) |
           BillboardChannel(b);
}

// Unlike CreateBuffers, this also returns the copy's memory and empties the tree list, so a later
// CreateBuffers without new Add calls builds nothing.
void CBillboardTrees::Release() {
    vertexBuffer.reset();
    indexBuffer.reset();
    vertexCopy.clear();
    vertexCopy.shrink_to_fit();
    vertexCount = 0;
    material.ReleaseTextures();
    trees.clear();
}

HRESULT CBillboardTrees::CreateBuffers() {
    // Everything from an earlier build is dropped first, so a second call rebuilds from the
    // current tree list.
    vertexBuffer.reset();
    indexBuffer.reset();
    vertexCopy.clear();
    vertexCount = 0;
    material.ReleaseTextures();
    // treeCount records how many trees the buffers were made for; Add may grow the list later,
    // which is why Update clamps to the copy's size.
    treeCount = static_cast<int32_t>(trees.size());
    // No trees counts as success with no buffers; Draw then returns early because vertexCount
    // stays 0.
    if (treeCount == 0) return S_OK;
    if (!g_pDevice) return E_FAIL;
    const uint32_t quads = static_cast<uint32_t>(treeCount);
    // Four vertices per tree; the dynamic, write-only buffer suits the per-frame discard lock in
    // Update.
    HRESULT hr = g_pDevice->CreateVertexBuffer(quads * 4 * sizeof(SSpriteQuadVertex),
                                               gfx::usage::Dynamic | gfx::usage::WriteOnly, kQuadVertexFvf,
                                               gfx::Pool::Default, vertexBuffer);
    if (Failed(hr) || !vertexBuffer) {
        vertexBuffer.reset();
        return LOG_ERROR(L"Cannot create vertex buffer for the Billboard Trees!", Failed(hr) ? hr : E_FAIL);
    }
    // On failure the vertex buffer is dropped as well, so the object never keeps a vertex buffer
    // without its index buffer.
    indexBuffer = CreateQuadIndexBuffer(quads, gfx::usage::WriteOnly, hr);
    if (!indexBuffer) {
        vertexBuffer.reset();
        return LOG_ERROR(L"Cannot create index buffer for the Billboard Trees!", hr);
    }
    // The CPU copy is the source of every upload; only texture coordinates and colour are set
    // here, and positions come from Update.
    vertexCopy.resize(static_cast<size_t>(quads) * 4);
    for (size_t i = 0; i < trees.size(); ++i) {
        // Picture 0 takes u 0..0.5, and any other value takes u 0.5..1.
        const bool left = trees[i].picture == 0;
        const float u0 = left ? 0.0f : 0.5f, u1 = left ? 0.5f : 1.0f;
        SSpriteQuadVertex* v = &vertexCopy[i * 4];
        // Vertices 0 and 2 are the feet (v 1) and 1 and 3 the tops (v 0); 0 and 1 take the half's
        // right edge u1, and Update places them at local x -w.
        v[0].u = u1, v[0].v = 1.0f;
        v[1].u = u1, v[1].v = 0.0f;
        v[2].u = u0, v[2].v = 1.0f;
        v[3].u = u0, v[3].v = 0.0f;
        // White until the first Update replaces it with the light tint.
        for (int k = 0; k < 4; ++k)
            v[k].color = 0xFFFFFFFFu;
    }
    material.SetColor(kGuiEffect, kQuadVertexFvf, (TexturesFolder() + kTexture).c_str(), true, false);
    return S_OK;
}

void CBillboardTrees::Update(float cameraYaw) {
    // Returns before CreateBuffers has filled the copy; vertexCount then keeps its earlier value.
    if (trees.empty() || vertexCopy.empty()) return;
    // One tint for every card, read from the scene light each frame.
    const uint32_t color = TintFromLight(g_LightColor.r, g_LightColor.g, g_LightColor.b, g_LightColor.a);
    // Every card gets the same rotation, the camera yaw less a quarter turn, about its own foot.
    const SMatrix r = MatrixRotationY(cameraYaw - 1.5707964f);
    vertexCount = 0;
    // Only the trees the buffers were made for have room.
    const size_t n = std::min(trees.size(), vertexCopy.size() / 4);
    for (size_t i = 0; i < n; ++i) {
        // A card is as high as the tree's value and 4/3 of that wide: value 3 gives w 2, corners
        // at x -2 and 2, and tops at y 3.
        const float s = trees[i].value, w = s * 0.6666667f;
        const SVec3 corners[4] = {{-w, 0, 0}, {-w, s, 0}, {w, 0, 0}, {w, s, 0}};
        SSpriteQuadVertex* v = &vertexCopy[i * 4];
        for (int k = 0; k < 4; ++k) {
            // Corners are rotated about the origin before being moved to the tree's foot, so each
            // card turns about its own vertical axis.
            const SVec3 p = TransformCoord(corners[k], r) + trees[i].position;
            v[k].x = p.x;
            v[k].y = p.y;
            v[k].z = p.z;
            v[k].color = color;
        }
        // Counts only the cards written this frame; Draw derives both the vertex range and the
        // triangle count from it.
        vertexCount += 4;
    }
    // Without a vertex buffer the copy is still rebuilt, so Vertices() shows this frame's cards;
    // only the upload is skipped.
    if (!vertexBuffer) return;
    void* bits = nullptr;
    // Discard replaces the whole contents, so each frame copies every card again; a failed lock
    // leaves the previous upload in place.
    if (Failed(vertexBuffer->Lock(0, 0, &bits, gfx::lock::Discard)) || !bits) return;
    std::memcpy(bits, vertexCopy.data(), static_cast<size_t>(vertexCount) * sizeof(SSpriteQuadVertex));
    vertexBuffer->Unlock();
}

void CBillboardTrees::Draw(const SMatrix& reflection) {
    if (vertexCount == 0 || !vertexBuffer || !indexBuffer || !g_pDevice) return;
    gfx::Device& d = *g_pDevice;
    // In render pass 2 the cards go through `reflection`; otherwise through identity, because
    // their vertices are already in world space.
    const bool mirrored = g_RenderPass == 2;
    SetEffectWorldMatrix(mirrored ? reflection : MatrixIdentity());
    material.Apply();
    d.SetIndices(indexBuffer);
    d.SetFVF(kQuadVertexFvf);
    d.SetStreamSource(0, vertexBuffer, 0, sizeof(SSpriteQuadVertex));
    d.SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef + 32));
    // Mirroring reverses triangle winding, so the culled side flips with it.
    d.SetRenderState(gfx::RS::CullMode, mirrored ? gfx::cull::CW : gfx::cull::CCW);
    // Point filtering applies to this draw only; linear filtering is set back afterwards, which
    // later draws on stage 0 rely on.
    d.SetSamplerState(0, gfx::SS::MinFilter, gfx::filter::Point);
    d.SetSamplerState(0, gfx::SS::MagFilter, gfx::filter::Point);
    d.SetSamplerState(0, gfx::SS::MipFilter, gfx::filter::Point);
    // Each card's four vertices make two triangles, hence vertexCount / 2.
    d.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, static_cast<uint32_t>(vertexCount), 0,
                           static_cast<uint32_t>(vertexCount / 2));
    d.SetSamplerState(0, gfx::SS::MinFilter, gfx::filter::Linear);
    d.SetSamplerState(0, gfx::SS::MagFilter, gfx::filter::Linear);
    d.SetSamplerState(0, gfx::SS::MipFilter, gfx::filter::Linear);
}
