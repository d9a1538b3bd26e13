// The terrain's debug drawing: rings, outlines and projected quads on the ground and the text about the
// ground under the mouse. Tools call it; the game itself never does.
#include "engine/core/Html.h"
#include "engine/gfx/DrawMaterial.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace {

namespace gfx = plat::gfx;

// The vertex layout matches kDebugFvf: three position floats and a 32-bit diffuse colour, 16 bytes
// in all, so sizeof gives the stride DrawPrimitiveUP needs.
struct SDebugVertex {
    float x, y, z;
    uint32_t colour;
};

constexpr uint32_t kDebugFvf = gfx::fvf::XYZ | gfx::fvf::Diffuse;
constexpr int32_t kDebugEffect = 1;

// Effect 1 under the given world matrix, no shaders; then one strip from user memory.
void DrawDebugStrip(const std::vector<SDebugVertex>& v, const SMatrix& world) {
    // A strip needs at least three vertices for its first triangle; with fewer, or with no device,
    // nothing is drawn.
    if (!g_pDevice || v.size() < 3) return;
    // The material is built on the first call and reused by every later strip.
    static CDrawMaterial material(kDebugEffect, kDebugFvf, false, true);
    // g_matWorld is kept in step with the device's world transform, so code reading the global
    // sees the matrix last drawn with.
    g_matWorld = world;
    g_pDevice->SetTransform(gfx::TransformState::World, ToDeviceMatrix(world));
    // The combined world-view-projection matrix is transposed and loaded into the four constant
    // registers starting at 0.
    const SMatrix wvp = MatrixTranspose(world * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, wvp.Data(), 4);
    g_ManagedResources.SetFvf(kDebugFvf);
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    material.Apply();
    // A strip of N vertices makes N - 2 triangles; for example, the ring's 66 vertices make 64.
    g_pDevice->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, static_cast<uint32_t>(v.size() - 2),
                               v.data(), sizeof(SDebugVertex));
}

} // namespace

// The ring's height is sampled at the inner point only and used for its outer point too, so both
// edges of the band sit level at each angle.
void CTerrain::DrawRing(float x, float z, float radius, uint32_t colour, float width, float lift) const {
    // 33 angles (the last back at 0), an inner and an outer point each: a strip of 64 triangles.
    constexpr int kSegments = 32;
    // This step is pi/16, so the 32 steps cover a full turn.
    constexpr float kStep = 3.14159265f / 16.0f;
    std::vector<SDebugVertex> v;
    v.reserve(2 * (kSegments + 1));
    for (int k = 0; k <= kSegments; ++k) {
        // The last angle is set to exactly 0 rather than 32 steps, so the closing pair lands on
        // the first pair and rounding leaves no gap in the strip.
        const float a = k == kSegments ? 0.0f : kStep * static_cast<float>(k);
        const float ix = x + radius * std::cos(a), iz = z + radius * std::sin(a);
        float h = 0.0f;
        int32_t cx = 0, cz = 0;
        if (!GetHeight(ix, iz, h, cx, cz)) h = 0.0f;
        // A small raise above the surface keeps the ring out of the ground; lift then moves the
        // whole ring further up through the world matrix.
        h += 0.033f;
        v.push_back({ix, h, iz, colour});
        v.push_back({x + (radius + width) * std::cos(a), h, z + (radius + width) * std::sin(a), colour});
    }
    DrawDebugStrip(v, MatrixTranslation(0.0f, lift, 0.0f));
}

void CTerrain::DrawOutline(float centreX, float centreZ, float sizeX, float sizeZ, uint32_t colour,
                           float width) const {
    // The rectangle is given by its centre: a centre of 10 and a size of 4 span 8 to 12.
    const float x0 = centreX - sizeX / 2.0f, x1 = centreX + sizeX / 2.0f;
    const float z0 = centreZ - sizeZ / 2.0f, z1 = centreZ + sizeZ / 2.0f;
    // Each side from corner a to corner b, its inner edge moved by (ix, iz) x width.
    const auto side = [&](float ax, float az, float bx, float bz, float ix, float iz, float size) {
        // The side gets about one vertex pair per world unit, and at least two so that the divisor
        // pairs - 1 is never zero. A size of 10 gives 10 pairs with f = 0, 1/9 and so on up to 1.
        const int pairs = std::max(2, static_cast<int>(size));
        std::vector<SDebugVertex> v;
        v.reserve(static_cast<size_t>(2 * pairs));
        for (int k = 0; k < pairs; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(pairs - 1);
            const float px = ax + (bx - ax) * f, pz = az + (bz - az) * f;
            const float qx = px + ix * width, qz = pz + iz * width;
            float h = 0.0f, g = 0.0f;
            int32_t cx = 0, cz = 0;
            // Each edge of the band follows the ground under itself. Points off the terrain sit at
            // height 0, and both edges are raised by 0.3.
            if (!GetHeight(px, pz, h, cx, cz)) h = 0.0f;
            if (!GetHeight(qx, qz, g, cx, cz)) g = 0.0f;
            v.push_back({px, h + 0.3f, pz, colour});
            v.push_back({qx, g + 0.3f, qz, colour});
        }
        DrawDebugStrip(v, MatrixIdentity());
    };
    // The inner offsets point into the rectangle: the side at z0 moves by +z, the side at x1 by
    // -x, and so on round the corners.
    side(x0, z0, x1, z0, 0.0f, 1.0f, sizeX);
    side(x1, z0, x1, z1, -1.0f, 0.0f, sizeZ);
    side(x1, z1, x0, z1, 0.0f, -1.0f, sizeX);
    side(x0, z1, x0, z0, 1.0f, 0.0f, sizeZ);
}

HRESULT CTerrain::DrawProjectedQuad(float x, float z, float referenceHeight, float sizeX, float sizeZ,
                                    float textureWidth, float textureDepth) const {
    if (!g_pDevice) return E_FAIL;
    // The largest grid the shadow-grid walk makes: 15 x 15 vertices.
    std::shared_ptr<plat::mesh::Mesh> mesh;
    // The 225 vertices form the 15 x 15 grid, and the 392 faces are its 14 x 14 cells at two
    // triangles each.
    const HRESULT hr = plat::mesh::Mesh::Create(392, 225, plat::mesh::option::WriteOnly,
                                                gfx::fvf::XYZ | gfx::fvf::Tex(1), g_pDevice, mesh);
    if (Failed(hr) || !mesh)
        return LOG_ERROR(L"Can't Create mesh when rendering terrain shadow", Failed(hr) ? hr : E_FAIL);
    // A -1 in either texture size makes the texture cover the quad exactly once.
    if (textureWidth == -1.0f || textureDepth == -1.0f) {
        textureWidth = sizeX;
        textureDepth = sizeZ;
    }
    uint32_t vertices = 0, faces = 0;
    if (!BuildShadowMesh(*mesh, vertices, faces, x, z, referenceHeight, sizeX, sizeZ, textureWidth,
                         textureDepth))
        return E_FAIL;
    // One attribute range covers only the faces and vertices that BuildShadowMesh filled, so
    // DrawSubset(0) draws nothing beyond them.
    const plat::mesh::AttributeRange range{0, 0, faces, 0, vertices};
    mesh->SetAttributeTable({&range, 1});
    g_matWorld = MatrixIdentity();
    g_pDevice->SetTransform(gfx::TransformState::World, ToDeviceMatrix(g_matWorld));
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    return mesh->DrawSubset(0);
}

std::vector<std::wstring> CTerrain::DebugInfoLines(float mouseX, float mouseZ) const {
    float h = 0.0f;
    int32_t cellX = 0, cellZ = 0, sectorX = 0, sectorZ = 0, localX = 0, localZ = 0;
    // onTerrain comes from GetHeight, but the cell it writes is then replaced by FindCellAt's.
    const bool onTerrain = GetHeight(mouseX, mouseZ, h, cellX, cellZ);
    FindCellAt(mouseX, mouseZ, cellX, cellZ);
    // The cell is split into its sector and its position within that sector for the fourth line.
    CellToSector(cellX, cellZ, sectorX, sectorZ, localX, localZ);
    return {L"Terrain debug info",
            plat::Format(L"Mouse world pos [%.3f,%.3f] In terrain[%i]", mouseX, mouseZ, onTerrain ? 1 : 0),
            plat::Format(L"VX,VZ[%i,%i] SC,SSC[%i,%i]", cellX, cellZ, n, d),
            plat::Format(L"SX,SZ[%i,%i]  FX,FZ[%i,%i]", sectorX, sectorZ, localX, localZ),
            plat::Format(L"World pos [%.3f,%.3f,%.3f]", mouseX, h, mouseZ)};
}

void CTerrain::DrawDebugInfo(float y, int32_t mode, float mouseX, float mouseZ) const {
    // Only mode 3 shows this block; any other mode draws nothing.
    if (mode != 3) return;
    for (const std::wstring& line : DebugInfoLines(mouseX, mouseZ)) {
        DrawTextShadowed(2.0f, y, line);
        // The lines are drawn 11 units apart, going down from the given y, at x = 2.
        y += 11.0f;
    }
}
