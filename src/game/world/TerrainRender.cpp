// Terrain visibility, LOD strips with stitching, the sorted sector lists, drawing and the shadow grid.
#include "game/world/Terrain.h"

#include "engine/core/Collision.h"
#include "engine/core/ControlCore.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/core/Globals.h"
#include "game/world/Camera.h"
#include "game/world/GameObj.h"
#include "game/world/SceneSettings.h"

#include <algorithm>
#include <cstring>

// Recomputes each sector's visibility and lod, then rebuilds the lists, which copy both; always
// returns 0.
int CTerrain::RefreshSectors() {
    for (int32_t i = 0; i < static_cast<int32_t>(sectors.size()); ++i)
        sectors[static_cast<size_t>(i)].visible = UpdateSectorVisibility(i) ? 1 : 0;
    SortSectorLists();
    return 0;
}

// The sector is culled when its bounding sphere lies wholly behind a frustum plane; in the
// reflection pass (g_RenderPass 2) the centre is mirrored first. A culled sector returns early and
// keeps the lod of its last visible test.
bool CTerrain::UpdateSectorVisibility(int32_t index) {
    STerrainSector& s = sectors[static_cast<size_t>(index)];
    SVec3 c = s.centre;
    if (g_RenderPass == 2) c = TransformCoord(c, g_ReflectionMatrix);
    for (const SPlane& p : g_Camera.frustum.planes)
        if (p.a * c.x + p.b * c.y + p.c * c.z + p.d < -s.radius) return false;
    const float distance = Length(c - g_Camera.eye);
    // The first threshold the distance does not exceed gives the lod, and 4 lies past them all:
    // thresholds 100, 200, 400, 800 give 1 at a distance of 150 and 4 at 900.
    s.lod = 4;
    for (int l = 0; l < 4; ++l)
        if (distance >= 0.0f && distance <= lodDistances[static_cast<size_t>(l)]) {
            s.lod = l;
            break;
        }
    return true;
}

void CTerrain::SortSectorLists() {
    sectorCount = 0;
    visibleListCount = 0;
    // Without sectors, or with a list count unlike the sector count, both counts stay 0 and
    // sortedLists is left as it was.
    if (sectors.empty() || sectorLists.size() != sectors.size()) return;
    SVec3 rayOrigin, rayDir;
    // Without a device the ray stays unset, and the device test before RayHitsSector keeps it
    // unread.
    if (g_pDevice) {
        ScreenToRay(g_MouseX, g_MouseY, rayOrigin, rayDir);
        if (g_RenderPass == 2) {
            rayOrigin = TransformCoord(rayOrigin, g_ReflectionMatrix);
            rayDir = TransformNormal(rayDir, g_ReflectionMatrix);
        }
    }
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            const int32_t index = column + row * n;
            const STerrainSector& s = sectors[static_cast<size_t>(index)];
            CSectorObjects& list = *sectorLists[static_cast<size_t>(index)];
            // An alwaysActive sector counts and sorts as visible even when culled.
            list.visible = (s.visible || s.alwaysActive) ? 1 : 0;
            list.column = column;
            list.row = row;
            list.sectorIndex = index;
            list.lod = s.lod;
            SVec3 c = s.centre;
            if (g_RenderPass == 2) c = TransformCoord(c, g_ReflectionMatrix);
            // Ground-plane distance only: offsets of 3 and 4 in x and z give 5 at any height.
            const float dx = c.x - g_Camera.viewEye.x, dz = c.z - g_Camera.viewEye.z;
            list.distance = std::sqrt(dx * dx + dz * dz);
            list.mouseOver = g_pDevice && RayHitsSector(index, rayOrigin, rayDir) ? 1 : 0;
            if (list.visible) ++visibleListCount;
        }
    sortedLists.resize(sectorLists.size());
    for (size_t i = 0; i < sectorLists.size(); ++i)
        sortedLists[i] = sectorLists[i].get();
    sectorCount = static_cast<int32_t>(sectors.size());
    // The scene passes walk the first counts of this array: never past its end.
    if (this == g_CurrentTerrain) ClampSectorCounts(sectorCount);
    const auto better = [](const CSectorObjects* a, const CSectorObjects* b) {
        if (a->visible != b->visible) return a->visible > b->visible;
        return a->distance < b->distance;
    };
    // Selection sort: each pass swaps the best remaining entry into place, visible before hidden
    // and then nearer first; equal entries need not keep their grid order.
    for (size_t i = 0; i < sortedLists.size(); ++i) {
        size_t best = i;
        for (size_t k = i + 1; k < sortedLists.size(); ++k)
            if (better(sortedLists[k], sortedLists[best])) best = k;
        std::swap(sortedLists[i], sortedLists[best]);
    }
}

int32_t CTerrain::GetSectorLod(int32_t column, int32_t row) const {
    const int32_t i = GetSectorIndex(column, row);
    // -1 off the grid, which StitchVertexIndex reads as no neighbour.
    return i < 0 ? -1 : sectors[static_cast<size_t>(i)].lod;
}

// The index count minus 2 of a MakeLodStrip strip. At lod 0, d = 17 gives 16 column pairs of 36
// indices, 576 in all, and 2 * 289 - 4 = 574. At lods 1 to 3, q = dd / step: d = 17 and a step of
// 2 give q = 8 and 8 * 19 - 2 = 150.
int32_t CTerrain::StripPrimitiveCount(int32_t lod, int32_t dd) {
    if (lod == 0) return 2 * dd * dd - 4;
    if (lod >= 1 && lod <= 3) {
        const int32_t q = dd / LodStep(lod);
        return q * (q * 2 + 3) - 2;
    }
    return 0;
}

// nb holds the lods of column - 1, column + 1, row - 1 and row + 1. On an edge shared with a
// coarser neighbour the coordinate along that edge drops to a multiple of the neighbour's step, so
// the edge vertices of both sectors coincide: z = 5 with a step of 4 becomes 4. Missing (-1),
// equal or finer neighbours change nothing. The index fits 16 bits only while d * d is at most
// 65536.
uint16_t CTerrain::StitchVertexIndex(int32_t x, int32_t z, int32_t lod,
                                     const std::array<int32_t, 4>& nb) const {
    const auto coarser = [&](int32_t neighbour) { return neighbour != -1 && neighbour > lod; };
    if (x == 0 && coarser(nb[0])) z -= z % LodStep(nb[0]);
    if (x == d - 1 && coarser(nb[1])) z -= z % LodStep(nb[1]);
    if (z == 0 && coarser(nb[2])) x -= x % LodStep(nb[2]);
    if (z == d - 1 && coarser(nb[3])) x -= x % LodStep(nb[3]);
    return static_cast<uint16_t>(x + d * z);
}

// Column pairs are walked in alternating directions and joined at the turns by repeated vertices,
// which makes one strip for the whole sector.
std::vector<uint16_t> CTerrain::MakeLodStrip(int32_t lod, const std::array<int32_t, 4>& nb) const {
    std::vector<uint16_t> out;
    const auto V = [&](int32_t x, int32_t z) { out.push_back(StitchVertexIndex(x, z, lod, nb)); };
    if (lod == 0) {
        for (int32_t k = 0; k <= d - 2; ++k) {
            if (k % 2 == 0) {
                for (int32_t m = 0; m < d; ++m) {
                    V(k + 1, m);
                    V(k, m);
                }
                V(k + 1, d - 1);
                V(k + 1, d - 1);
            } else {
                for (int32_t m = 0; m < d; ++m) {
                    V(k, d - 1 - m);
                    V(k + 1, d - 1 - m);
                }
                V(k + 1, 0);
                V(k + 1, 0);
            }
        }
    } else if (lod >= 1 && lod <= 3) {
        // With d - 1 a multiple of the step the rows and columns land on the sector's edges. Other sizes
        // end each walk with a shorter step onto the edge, so the strip neither leaves the sector's
        // vertices nor leaves a gap at its far side.
        const int32_t s = LodStep(lod);
        const auto along = [&](int32_t m) { return std::min(m, d - 1); };
        // With d = 18 and a step of 4 this gives 5 steps: the points at z = 0, 4, 8, 12 and 16,
        // then a clamped 17.
        const int32_t steps = (d - 1 + s - 1) / s; // points along a strip: steps + 1
        for (int32_t x = 0; x < d - 1; x += s) {
            const int32_t x1 = along(x + s);
            // Even strips run from the far z edge down and odd ones back up; only the odd ones end
            // with a doubled vertex.
            if ((x / s) % 2 == 0) {
                for (int32_t k = 0; k <= steps; ++k) {
                    V(x, d - 1 - along(k * s));
                    V(x1, d - 1 - along(k * s));
                }
            } else {
                for (int32_t k = 0; k <= steps; ++k) {
                    V(x1, along(k * s));
                    V(x, along(k * s));
                }
                V(x1, d - 1);
                V(x1, d - 1);
            }
        }
    }
    return out;
}

// Reuses the buffer when the rebuild flag is clear, the lod and the neighbours' lods match the
// stored ones, and a buffer exists. Because a failed creation leaves no buffer, it is tried again
// on the next call. A lod outside 0 to 3, or no device, leaves no strip and 0 primitives.
void CTerrain::BuildLodStrip(int32_t column, int32_t row) {
    const int32_t index = GetSectorIndex(column, row);
    if (index < 0) return;
    STerrainSector& s = sectors[static_cast<size_t>(index)];
    const int32_t L = s.lod;
    const std::array<int32_t, 4> nb = {GetSectorLod(column - 1, row), GetSectorLod(column + 1, row),
                                       GetSectorLod(column, row - 1), GetSectorLod(column, row + 1)};
    if (!rebuildStrips && s.builtLod == L && s.neighbourLods == nb && s.strip) return;
    s.neighbourLods = nb;
    s.builtLod = L;
    s.strip.reset();
    s.stripPrimitives = 0;
    if (L < 0 || L > 3 || !g_pDevice) return;
    const std::vector<uint16_t> strip = MakeLodStrip(L, nb);
    // The count of the layouts' formula is what the strip holds when d - 1 is a multiple of 8 and the
    // coarse strips come in pairs; otherwise the strip's own length, so the draw reads no index past it.
    int32_t P = StripPrimitiveCount(L, d);
    // The lod 1 example of 152 indices keeps the formula's 150; any other length gives its size
    // minus 2, never below 0.
    if (strip.size() < 2 || static_cast<size_t>(P) + 2 != strip.size())
        P = std::max<int32_t>(0, static_cast<int32_t>(strip.size()) - 2);
    // The larger of 4 bytes per primitive and 2 bytes per index: 150 primitives and 152 indices
    // give 600 bytes.
    const uint32_t bytes =
        static_cast<uint32_t>(std::max<size_t>(4u * static_cast<size_t>(P), strip.size() * 2));
    if (Failed(g_pDevice->CreateIndexBuffer(bytes, plat::gfx::usage::Dynamic | plat::gfx::usage::WriteOnly,
                                            plat::gfx::Format::Index16, plat::gfx::Pool::Default, s.strip)) ||
        !s.strip) {
        s.strip.reset();
        return;
    }
    s.stripPrimitives = P;
    void* p = nullptr;
    if (Succeeded(s.strip->Lock(0, 0, &p, 0)) && p) {
        std::memcpy(p, strip.data(), strip.size() * sizeof(uint16_t));
        s.strip->Unlock();
    }
}

// Resets the frame statistics and sends the world and world-view-projection constants once. It
// then draws each visible sector of lod 0 to 3 as one indexed strip over its own vertex buffer;
// lod 4 sectors are counted but not drawn.
int CTerrain::Render() {
    drawnVertices = drawnTriangles = 0;
    sectorsAtLod.fill(0);
    sectorsCulled = 0;
    sectorsInAll = n * n;
    if (!g_pDevice || sectors.empty()) return 0;
    const SMatrix world = g_RenderPass == 2 ? g_ReflectionMatrix : MatrixIdentity();
    g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(world));
    g_matWorld = world;
    // The product is transposed for the shader and sent as four registers from 0; the world matrix
    // takes four registers from 8.
    const SMatrix wvp = MatrixMultiplyTranspose(world, g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
    g_pDevice->SetVertexShaderConstantF(8, &world.m[0][0], 4);
    // The colour offset of the weather and the scene's terrain colour, shared with the other drawers of
    // these registers so that each is sent only when it changes.
    g_ObjColorConstant44.Send({g_ColorOffset.r, g_ColorOffset.g, g_ColorOffset.b, g_ColorOffset.a});
    g_ColorConstant87.Send(g_SceneSettings.terrainColor);
    SetProjection(0.0f);
    // The refraction pass (g_RenderPass 1) takes its own effect; -1 applies none.
    const int32_t effect =
        g_RenderPass == 1 ? g_SceneSettings.terrainRefractEffect : g_SceneSettings.terrainEffect;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            STerrainSector& s = sectors[static_cast<size_t>(column + row * n)];
            if (!s.visible) {
                ++sectorsCulled;
                continue;
            }
            if (s.lod >= 0 && s.lod <= 4) ++sectorsAtLod[static_cast<size_t>(s.lod)];
            if (s.lod < 0 || s.lod > 3) continue;
            BuildLodStrip(column, row);
            const int32_t P = s.stripPrimitives;
            // These are counted before the mesh and buffer checks below, so a sector skipped there
            // still adds to them.
            drawnTriangles += P > 2 ? P - 2 : 0;
            drawnVertices += d * d;
            if (effect != -1) layers[static_cast<size_t>(s.layer)].ApplyWithEffect(effect);
            // The reflection's mirroring reverses the winding, so the culled side flips with it.
            g_pDevice->SetRenderState(plat::gfx::RS::CullMode,
                                      g_RenderPass == 2 ? plat::gfx::cull::CCW : plat::gfx::cull::CW);
            if (!s.mesh || !s.strip || !s.mesh->DeviceVertexBuffer()) continue;
            // Height edits and loading write the mesh's own copy; the device buffer follows it here.
            if (Failed(s.mesh->Upload())) continue;
            g_pDevice->SetStreamSource(0, s.mesh->DeviceVertexBuffer(), 0, sizeof(STerrainVertex));
            g_pDevice->SetFVF(plat::gfx::fvf::XYZ | plat::gfx::fvf::Normal | plat::gfx::fvf::Tex(2));
            if (declaration) g_pDevice->SetVertexDeclaration(declaration);
            g_pDevice->SetIndices(s.strip);
            g_pDevice->DrawIndexedPrimitive(plat::gfx::PrimitiveType::TriangleStrip, 0, 0,
                                            static_cast<uint32_t>(d * d), 0, static_cast<uint32_t>(P));
        }
    // Cleared once per call, so a forced rebuild reaches only the sectors this call passed to
    // BuildLodStrip.
    rebuildStrips = 0;
    return 0;
}

// Drapes a shadow quad centred at (x, z) over the ground. Its outer rows and columns sit on the
// clamped rectangle's edges and its inner ones on terrain vertices; heights come from GetHeight,
// lifted by 0.02. It returns false, with both counts 0, when there are no sectors, when a 2 x 2
// grid does not fit, when a vertex is under 20 bytes, or when a lock fails.
bool CTerrain::BuildShadowMesh(plat::mesh::Mesh& mesh, uint32_t& vertexCount, uint32_t& faceCount, float x,
                               float z, float referenceHeight, float sizeX, float sizeZ, float textureWidth,
                               float textureDepth) const {
    vertexCount = faceCount = 0;
    if (!HasSectors()) return false;
    SVec3 lo{x - sizeX / 2.0f, 0.0f, z - sizeZ / 2.0f}, hi{x + sizeX / 2.0f, 0.0f, z + sizeZ / 2.0f};
    ClampToMapRect(lo);
    ClampToMapRect(hi);
    int32_t cx = 0, cz = 0;
    FindCellAt(lo.x, lo.z, cx, cz);
    int32_t a = 0, b = 0;
    // Counts the vertex columns inside the rectangle after the first cell, up to 13. Misses among
    // the first three are skipped and a later miss stops the count: misses at 0 and 1, hits at 2
    // to 5 and a miss at 6 give a = 4.
    for (int32_t j = 0; j <= 12; ++j) {
        SVec3 p;
        const bool inside = GetCellVertex(cx + 1 + j, cz, p) && p.x >= lo.x && p.x <= hi.x;
        if (inside)
            ++a;
        else if (j > 2)
            break;
    }
    for (int32_t j = 0; j <= 12; ++j) {
        SVec3 p;
        const bool inside = GetCellVertex(cx, cz + 1 + j, p) && p.z >= lo.z && p.z <= hi.z;
        if (inside)
            ++b;
        else if (j > 2)
            break;
    }
    // The caller's mesh has a fixed size: a grid that would not fit is made coarser at its far side
    // rather than written past the end.
    const uint32_t maxV = mesh.NumVertices(), maxF = mesh.NumFaces();
    const auto fits = [&](int32_t ca, int32_t cb) {
        return static_cast<uint32_t>((ca + 2) * (cb + 2)) <= maxV &&
               static_cast<uint32_t>(2 * (ca + 1) * (cb + 1)) <= maxF;
    };
    // Shrinks the larger count, a on ties: with room for 100 vertices and 200 faces, a = b = 10
    // goes down to 8 and 8, a 10 x 10 grid of 162 faces.
    while (!fits(a, b) && (a > 0 || b > 0)) {
        if (a >= b)
            --a;
        else
            --b;
    }
    if (!fits(a, b) || mesh.NumBytesPerVertex() < 20) return false;
    const int32_t cols = a + 2, rows = b + 2;
    void* pv = nullptr;
    if (Failed(mesh.LockVertexBuffer(0, &pv)) || !pv) return false;
    auto* out = static_cast<uint8_t*>(pv);
    const uint32_t stride = mesh.NumBytesPerVertex();
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            SVec3 p;
            // A vertex the terrain cannot give falls to the low corner before the edges are
            // snapped below.
            if (!GetCellVertex(cx + c, cz + r, p)) p = {lo.x, 0.0f, lo.z};
            if (c == 0) p.x = lo.x;
            if (c == cols - 1) p.x = hi.x;
            if (r == 0) p.z = lo.z;
            if (r == rows - 1) p.z = hi.z;
            float h = referenceHeight;
            int32_t gx = 0, gz = 0;
            if (!GetHeight(p.x, p.z, h, gx, gz)) h = referenceHeight;
            // Position first, then texture coordinates spread over textureWidth by textureDepth
            // around (x, z), with u mirrored: a vertex at x gets u = 0.5 and one at x +
            // textureWidth / 2 gets 0.
            const float vtx[5] = {p.x, h + 0.02f, p.z,
                                  1.0f - (p.x - (x - textureWidth / 2.0f)) / textureWidth,
                                  (p.z - (z - textureDepth / 2.0f)) / textureDepth};
            std::memcpy(out + static_cast<size_t>(r * cols + c) * stride, vtx, sizeof vtx);
        }
    mesh.UnlockVertexBuffer();
    void* pi = nullptr;
    if (Failed(mesh.LockIndexBuffer(0, &pi)) || !pi) return false;
    auto* idx = static_cast<uint16_t*>(pi);
    // Two triangles per cell, both with the same winding.
    for (int32_t r = 0; r + 1 < rows; ++r)
        for (int32_t c = 0; c + 1 < cols; ++c) {
            const auto at = [&](int32_t rr, int32_t cc) { return static_cast<uint16_t>(rr * cols + cc); };
            *idx++ = at(r, c);
            *idx++ = at(r, c + 1);
            *idx++ = at(r + 1, c);
            *idx++ = at(r, c + 1);
            *idx++ = at(r + 1, c + 1);
            *idx++ = at(r + 1, c);
        }
    mesh.UnlockIndexBuffer();
    vertexCount = static_cast<uint32_t>(cols * rows);
    faceCount = static_cast<uint32_t>(2 * (cols - 1) * (rows - 1));
    return true;
}
