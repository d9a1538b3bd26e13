/*
 * Loads tree-leaf cards from a ".leaves" file, builds one camera-facing quad per stored anchor,
 * and sways and draws them each frame. ParseLeafFile and EncodeLeafFile convert between file bytes
 * and SLeafFile. Create parses the file, makes the GPU buffers, and gives each card a random sway
 * speed, phase and size, plus a gray shade. Draw then moves the cards and streams them through
 * vertexCopy into the managed vertex buffer. SetLeafSize and SetTexture can re-roll the sizes or
 * swap the texture at any time after Create.
 */
#include "engine/effects/LeafCards.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Renderer.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gfx = plat::gfx;

namespace {

// Reads bytes up to the zero terminator. The terminator is consumed but not stored, so the reader
// ends up just past it.
std::string LeafReadCString(plat::BinaryReader& in) {
    std::string s;
    for (uint8_t c = in.U8(); c != 0; c = in.U8())
        s.push_back(static_cast<char>(c));
    return s;
}

} // namespace

// Reads the header by version, then the leaf count, then four floats per leaf. Any bad value
// aborts the whole parse by throwing.
SLeafFile ParseLeafFile(const std::vector<uint8_t>& bytes) {
    plat::BinaryReader in(bytes);
    SLeafFile f;
    f.version = in.I32();
    // Version 3 and above carry two extra strings that are read only to skip past them.
    if (f.version > 2) {
        LeafReadCString(in);
        LeafReadCString(in);
    }
    f.textureName = f.version >= 2 ? LeafReadCString(in) : std::string("DefaultLeaves.tga");
    // 16 is the size of one leaf record: four 4-byte floats.
    const uint32_t count = in.ReadCount(16);
    f.leaves.resize(count);
    for (auto& leaf : f.leaves)
        for (float& v : leaf) {
            v = in.F32();
            // A NaN or infinite anchor would make the shade normalisation in Create meaningless,
            // so the whole file is rejected.
            if (!std::isfinite(v)) in.Fail("leaf value is not a number");
        }
    return f;
}

// Mirrors ParseLeafFile field for field, so encoding and then parsing gives back the same version,
// leaves and (from version 2) texture name.
std::vector<uint8_t> EncodeLeafFile(const SLeafFile& file) {
    plat::BinaryWriter out;
    out.I32(file.version);
    // The two strings skipped on reading are written as empty, each a single zero byte.
    if (file.version > 2) {
        out.U8(0);
        out.U8(0);
    }
    if (file.version >= 2) {
        out.WriteBytes(file.textureName.data(), file.textureName.size());
        out.U8(0);
    }
    out.I32(static_cast<int32_t>(file.leaves.size()));
    for (const auto& leaf : file.leaves)
        for (float v : leaf)
            out.F32(v);
    return out.Buffer();
}

// Maps a phase in 0..80 onto a triangle wave. Phase 10 gives -10, phase 40 gives +20, phase 60
// gives 0, and phase 80 is back at -20.
float CMeshTreeLeaves::SwingDegrees(float phase) {
    const float swing = phase < 40.0f ? phase : kPhaseCycle - phase;
    return swing - 20.0f;
}

void CMeshTreeLeaves::Release() {
    leaves.clear();
    leaves.shrink_to_fit();
    vertexCopy.clear();
    vertexCopy.shrink_to_fit();
    indexBuffer.reset();
    vertexBuffer.reset();
    material.ReleaseTextures();
    created = false;
    leafCount = 0;
}

// Parses first and calls Release only after parsing succeeds. A missing or damaged file therefore
// returns false and leaves the previous cards untouched.
bool CMeshTreeLeaves::Create(const std::wstring& path, float width, float height,
                             const std::wstring& texture) {
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return false;
    SLeafFile file;
    try {
        file = ParseLeafFile(bytes);
    } catch (const plat::ReadError& e) {
        LOG_ERROR(L"Damaged leaf file " + path + L": " + plat::Utf8ToWide(e.what()), E_FAIL);
        return false;
    }
    Release();
    baseWidth = width;
    baseHeight = height;
    leafCount = static_cast<int32_t>(file.leaves.size());
    const uint32_t quads = static_cast<uint32_t>(leafCount);

    // Without a device or without leaves no buffers are made. Create still succeeds, and Draw then
    // returns early because vertexBuffer is empty.
    if (g_pDevice && quads > 0) {
        HRESULT hr = S_OK;
        indexBuffer = CreateQuadIndexBuffer(quads, gfx::usage::WriteOnly, hr);
        if (!indexBuffer) LOG_ERROR(L"Cannot create index buffer for the tree leaves!", hr);
        // Managed, so it outlives a device reset; rewritten every frame.
        hr = g_pDevice->CreateVertexBuffer(quads * 4 * sizeof(SSpriteQuadVertex), gfx::usage::WriteOnly,
                                           kQuadVertexFvf, gfx::Pool::Managed, vertexBuffer);
        if (Failed(hr) || !vertexBuffer) {
            vertexBuffer.reset();
            LOG_ERROR(L"Cannot create vertex buffer for the tree leaves!", Failed(hr) ? hr : E_FAIL);
        }
    }

    leaves.resize(file.leaves.size());
    // Sized to four vertices per card. Draw writes into it by index i * 4 + k and copies it whole
    // into the vertex buffer.
    vertexCopy.assign(leaves.size() * 4, SSpriteQuadVertex{});
    const SVec3 reference{kShadeRefX, kShadeRefY, kShadeRefZ};
    float lowest = std::numeric_limits<float>::max(), highest = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < leaves.size(); ++i) {
        SLeafCard& l = leaves[i];
        l.anchorX = file.leaves[i][0];
        l.anchorY = file.leaves[i][1];
        l.anchorZ = file.leaves[i][2];
        l.spare = file.leaves[i][3];
        // At 4.8 to 9.2 phase units per second, one full 80-unit swing takes between about 8.7 and
        // 16.7 seconds.
        l.swaySpeed = RandomFloat(4.8f, 9.2f);
        // The random start phase keeps neighbouring cards from swinging in step.
        l.swayPhase = RandomFloat(0.0f, 79.1f);
        // The raw distance to the reference point is kept here for now, then rescaled to 0..1 in
        // the next loop.
        l.shade = Length(SVec3{l.anchorX, l.anchorY, l.anchorZ} - reference);
        lowest = std::min(lowest, l.shade);
        highest = std::max(highest, l.shade);
    }
    // All leaves at one distance (or a single leaf) have nothing to spread over: they all count as near.
    const float range = highest - lowest;
    // Example: distances of 2, 4 and 6 give a range of 4 and a factor of 0.25, so the shades
    // become 0, 0.5 and 1.
    const float factor = range > 0.0f && std::isfinite(range) ? 1.0f / range : 0.0f;
    for (SLeafCard& l : leaves) {
        l.shade = (l.shade - lowest) * factor;
        // Anchors so far out that their distance overflows count as near.
        if (!std::isfinite(l.shade)) l.shade = 0.0f;
        // Adds jitter of ±0.25 to the shade before clamping. The darkening then maps a = 0 to gray
        // level 255 and a = 1 to 115; a = 0.5 gives 255 - 70 = 185.
        const float a = std::clamp(l.shade + RandomFloat(0.0f, 0.5f) - 0.25f, 0.0f, 1.0f);
        const uint32_t g = static_cast<uint8_t>(255 - static_cast<int>(a * 140.0f));
        // The same level goes into red, green and blue, with the top (alpha) byte left at zero.
        const uint32_t color = (g << 16) | (g << 8) | g;
        // The u values run opposite to x, so corner 0 at (-w, bottom) takes texture coordinate (1,
        // 1).
        const float uvs[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
        for (int k = 0; k < 4; ++k) {
            l.vertices[static_cast<size_t>(k)].color = color;
            l.vertices[static_cast<size_t>(k)].u = uvs[k][0];
            l.vertices[static_cast<size_t>(k)].v = uvs[k][1];
        }
    }
    // Corner positions are set only after the colors and UVs, because SetLeafSize writes x, y and
    // z alone.
    SetLeafSize(baseWidth, baseHeight);
    material.SetColor(kGuiEffect, kQuadVertexFvf, texture.empty() ? nullptr : texture.c_str(), true, false);
    created = true;
    return true;
}

// Each card is 2w wide and 2h tall. It spans from 1.5h below its local origin to 0.5h above, so
// most of it hangs below the anchor.
void CMeshTreeLeaves::SetLeafSize(float width, float height) {
    for (SLeafCard& l : leaves) {
        const float w = RandomFloat(0.8f * width, 1.2f * width);
        const float h = RandomFloat(0.8f * height, 1.2f * height);
        const SVec3 corners[4] = {{-w, -1.5f * h, 0}, {-w, 0.5f * h, 0}, {w, -1.5f * h, 0}, {w, 0.5f * h, 0}};
        for (int k = 0; k < 4; ++k) {
            l.vertices[static_cast<size_t>(k)].x = corners[k].x;
            l.vertices[static_cast<size_t>(k)].y = corners[k].y;
            l.vertices[static_cast<size_t>(k)].z = corners[k].z;
        }
    }
}

void CMeshTreeLeaves::SetTexture(const std::wstring& texture) {
    material.SetColor(kGuiEffect, kQuadVertexFvf, texture.empty() ? nullptr : texture.c_str(), true, false);
}

// Needs Create to have made the vertex buffer. It does nothing for an empty card list.
void CMeshTreeLeaves::Draw(const SVec3& position) {
    if (!vertexBuffer || !g_pDevice || leaves.empty()) return;
    gfx::Device& d = *g_pDevice;
    SetEffectWorldMatrix(MatrixTranslation(position.x, position.y, position.z));
    const float dt = g_FrameTime;
    const SMatrix billboard = ViewBillboardMatrix(g_matView);
    for (size_t i = 0; i < leaves.size(); ++i) {
        SLeafCard& l = leaves[i];
        // The phase advances by frame time, and the while loop wraps it back into 0..80 even when
        // a long frame jumps past several cycles.
        l.swayPhase += dt * l.swaySpeed;
        while (l.swayPhase >= kPhaseCycle)
            l.swayPhase -= kPhaseCycle;
        const SMatrix swing = MatrixRotationZ(SwingDegrees(l.swayPhase) * 0.017453292f);
        const SVec3 anchor{l.anchorX, l.anchorY, l.anchorZ};
        for (size_t k = 0; k < 4; ++k) {
            SSpriteQuadVertex v = l.vertices[k];
            SVec3 p{v.x, v.y, v.z};
            // Only the two lower corners (0 and 2) are rotated. The top edge stays fixed, so each
            // card swings like a hanging leaf.
            if (k == 0 || k == 2) p = TransformNormal(p, swing);
            p.y += 0.2f;
            // The card is lifted by 0.2, turned to face the camera with the inverse view rotation,
            // and then placed at its anchor. The world translation set above adds the tree
            // position.
            p = TransformNormal(p, billboard) + anchor;
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            vertexCopy[i * 4 + k] = v;
        }
    }
    void* bits = nullptr;
    // A failed lock skips the upload, and the buffer keeps the previous frame's positions for this
    // draw.
    if (Succeeded(vertexBuffer->Lock(0, 0, &bits, 0)) && bits) {
        std::memcpy(bits, vertexCopy.data(), vertexCopy.size() * sizeof(SSpriteQuadVertex));
        vertexBuffer->Unlock();
    }
    material.Apply();
    d.SetFVF(kQuadVertexFvf);
    d.SetStreamSource(0, vertexBuffer, 0, sizeof(SSpriteQuadVertex));
    const uint32_t quads = static_cast<uint32_t>(leaves.size());
    if (indexBuffer) {
        d.SetIndices(indexBuffer);
        // Depth writes are off during the indexed pass and switched back on afterwards.
        d.SetRenderState(gfx::RS::ZWriteEnable, 0);
        d.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, quads * 4, 0, quads * 2);
        d.SetRenderState(gfx::RS::ZWriteEnable, 1);
    }
    // Each card is also drawn as its own two-triangle strip from vertex i * 4. The frame counters
    // grow only in this loop, by four vertices and two triangles per card.
    for (uint32_t i = 0; i < quads; ++i) {
        const HRESULT hr = d.DrawPrimitive(gfx::PrimitiveType::TriangleStrip, i * 4, 2);
        if (Failed(hr)) LOG_ERROR(L"Cannot DRAW!", hr);
        g_FrameVertexCount += 4;
        g_FramePrimitiveCount += 2;
    }
}
