/*
 * Builds and queries a heightfield terrain laid out as n by n sectors, each a mesh of d by d
 * vertices, with x mirrored so that sector and vertex columns count from the +x edge. Create lays
 * the grid out and, when given a reader, takes heights, normals and texture coordinates from it;
 * Read parses the header and hands the same reader on, and LoadFile wraps Read and releases
 * everything on any failure. Each sector keeps its own copy of positions and indices. Bounds,
 * normals, RestoreHeights after a device reset, Write and the height and pick queries all work
 * from that copy, not from the meshes. GetHeight and RayPick also ask g_CollOctree and take the
 * higher or nearer of the two answers.
 */
#include "game/world/Terrain.h"

#include "engine/core/Collision.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/WalkGrid.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

CTerrain* g_CurrentTerrain = nullptr;

namespace {

// Vertex layout of every sector mesh: position, normal, then two texture coordinate pairs, ten
// floats in 40 bytes, in the order STerrainVertex is filled in Create and RebuildMeshes.
const plat::gfx::VertexElement kTerrainDecl[] = {
    {0, 0, plat::gfx::decltype_::Float3, 0, plat::gfx::declusage::Position, 0},
    {0, 12, plat::gfx::decltype_::Float3, 0, plat::gfx::declusage::Normal, 0},
    {0, 24, plat::gfx::decltype_::Float2, 0, plat::gfx::declusage::TexCoord, 0},
    {0, 32, plat::gfx::decltype_::Float2, 0, plat::gfx::declusage::TexCoord, 1},
};

// Start values for the bounds, so that the first position replaces them; a sector with no
// positions keeps its low above its high.
constexpr float kNoBound = 999999.0f;

bool IsSaneExtent(float extent, int32_t sectorsPerSide, int32_t verticesPerSide) {
    // A size that is no number gives every vertex, cell and bound none either. A cell below the smallest
    // full-precision float (denormal, none, or negative, which turns the grid inside out) has no size the
    // vertex positions can be laid out with; an extent whose grid, laid out, passes the largest float puts
    // vertices at infinity.
    if (!std::isfinite(extent)) return false;
    // Example: 4000 units with 32 sectors of 33 vertices gives cells of 4000 / 32 / 32 = 3.90625.
    const float cell = extent / static_cast<float>(sectorsPerSide) / static_cast<float>(verticesPerSide - 1);
    return cell >= std::numeric_limits<float>::min() &&
           std::isfinite(extent * static_cast<float>(sectorsPerSide) * 2.0f);
}

// Runs `edit` on the sector's locked vertices; nothing when the mesh is missing or will not lock.
template <class F> void EditTerrainVertices(STerrainSector& s, F&& edit) {
    if (!s.mesh) return;
    void* p = nullptr;
    if (Failed(s.mesh->LockVertexBuffer(0, &p)) || !p) return;
    edit(static_cast<STerrainVertex*>(p));
    // Unlocked only after a lock that succeeded and gave memory.
    s.mesh->UnlockVertexBuffer();
}

SVec3 NormalizeOrZero(const SVec3& v) {
    // A zero vector stays zero instead of dividing by zero. ComputeNormals makes one when a
    // missing neighbour repeats the vertex itself.
    const float l = Length(v);
    return l > 0.0f ? v / l : SVec3{};
}

// A vertex read from a file: every value a number, so that no height, normal or texture coordinate
// carries a value that is none into the queries and the drawing.
bool IsFiniteVertex(const STerrainVertex& v) {
    for (const float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u0, v.v0, v.u1, v.v1})
        if (!std::isfinite(f)) return false;
    return true;
}

// The ground in a cell that the vertical ray at (x, z) just missed: the truncated cell index of a point a
// rounding error off the cell's edge names the neighbouring cell, and the ray passes a hair outside both
// of its triangles. The height comes from the triangle the point lies least outside of, on that
// triangle's plane, when the point is within a small fraction of the cell (the rounding case only) and the
// ground lies below the ray's start. A triangle whose corners put the point at no measurable place, or
// whose plane gives no finite height there, answers nothing.
bool EdgeCellHeight(float x, float z, const SVec3& v00, const SVec3& v10, const SVec3& v11, const SVec3& v01,
                    float rayStart, float& height) {
    constexpr float kOutside = 1e-3f; // in barycentric units: a thousandth of the cell
    // best starts a thousandth outside, so a triangle the point lies farther outside of is never
    // taken; found stays not a number until one is.
    float best = -kOutside, found = std::numeric_limits<float>::quiet_NaN();
    const auto tryTriangle = [&](const SVec3& a, const SVec3& b, const SVec3& c) {
        const float bx = b.x - a.x, bz = b.z - a.z, cx = c.x - a.x, cz = c.z - a.z;
        const float det = bx * cz - cx * bz;
        // Corners in a line seen from above have no weights.
        if (det == 0.0f) return;
        const float px = x - a.x, pz = z - a.z;
        // The weights of b and c are solved in x and z alone; a's weight is what is left of 1.
        const float wb = (px * cz - cx * pz) / det, wc = (bx * pz - px * bz) / det;
        // The smallest of the three weights: 0 on an edge, negative by how far outside. Example:
        // -0.0005 passes, -0.002 does not.
        const float inside = std::min({1.0f - wb - wc, wb, wc});
        // Written so that a weight that is no number fails it.
        if (!(std::isfinite(wb) && std::isfinite(wc) && inside >= best)) return;
        const float y = a.y + wb * (b.y - a.y) + wc * (c.y - a.y);
        if (!std::isfinite(y)) return;
        best = inside;
        found = y;
    };
    // Tried in turn; the second wins a tie, as it needs only inside >= best.
    tryTriangle(v00, v10, v01);
    tryTriangle(v10, v11, v01);
    // Ground above the ray's start is refused, as the ray itself would not reach it.
    if (!std::isfinite(found) || found > rayStart) return false;
    height = found;
    return true;
}

} // namespace

// ---- shared tests ------------------------------------------------------------------------------------

bool IntersectTriangle(const SVec3& origin, const SVec3& direction, const SVec3& p0, const SVec3& p1,
                       const SVec3& p2, float& t, float& u, float& v) {
    // Tests a ray against a triangle from either side: when the determinant is negative, both it
    // and the origin offset are negated, so u, v and det are worked as positive and t comes out
    // the same. u and v are compared with det before dividing. They come back as the barycentric
    // weights of p1 and p2, and t as the distance in direction lengths, negative for a triangle
    // behind the origin.
    const SVec3 e1 = p1 - p0, e2 = p2 - p0;
    const SVec3 pv = Cross(direction, e2);
    float det = Dot(e1, pv);
    SVec3 tv;
    if (det > 0.0f) {
        tv = origin - p0;
    } else {
        tv = p0 - origin;
        det = -det;
    }
    // A ray along the triangle's plane, or a tiny triangle, gives a near-zero determinant and
    // counts as a miss.
    if (det < 0.0001f) return false;
    u = Dot(tv, pv);
    if (u < 0.0f || u > det) return false;
    const SVec3 qv = Cross(tv, e1);
    v = Dot(direction, qv);
    if (v < 0.0f || u + v > det) return false;
    t = Dot(e2, qv) / det;
    u /= det;
    v /= det;
    return true;
}

// The quad is split into p0-p1-p2 and p1-p2-p3, and the first triangle that answers gives the
// point. t is dropped, so callers learn where the hit is, not how far.
bool IntersectQuad(const SVec3& origin, const SVec3& direction, const SVec3& p0, const SVec3& p1,
                   const SVec3& p2, const SVec3& p3, SVec3& hit) {
    float t = 0, u = 0, v = 0;
    if (IntersectTriangle(origin, direction, p0, p1, p2, t, u, v)) {
        hit = BaryCentric(p0, p1, p2, u, v);
        return true;
    }
    if (IntersectTriangle(origin, direction, p1, p2, p3, t, u, v)) {
        hit = BaryCentric(p1, p2, p3, u, v);
        return true;
    }
    return false;
}

// Rises at once; falls by at most rate times g_FrameTime per call. Example: current 10, target 0,
// rate 5 and a frame time of 0.1 give 9.5.
float LimitDescent(float current, float target, float rate) {
    if (target >= current) return target;
    return std::max(target, current - g_FrameTime * rate);
}

// Vertex step for a level of detail: levels 0 to 3 give 1, 2, 4 or 8, and any other level gives 1.
int32_t LodStep(int32_t lod) {
    switch (lod) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return 1;
    }
}

// ---- model -------------------------------------------------------------------------------------------

CTerrain::~CTerrain() {
    // A terrain that was released (a scene unload) holds nothing more: releasing its layer textures a
    // second time would take references it gave back already, and at the end of the program would reach
    // a texture cache that may be gone.
    if (HasSectors()) Release();
}

// Sector and vertex columns count from the +x edge, rows from the -z edge. Example: width 4000, 32
// sectors, cell 3.90625: column 0, vertex 0 lies at x 2000; column 31, vertex 32 is 3875 + 125 =
// 4000 along, at x -2000. y is used as given.
SVec3 CTerrain::VertexPosition(int32_t column, int32_t row, int32_t col, int32_t vrow, float y) const {
    const float X = static_cast<float>(column) * width / static_cast<float>(n);
    const float Z = static_cast<float>(row) * depth / static_cast<float>(n);
    return {-((X + static_cast<float>(col) * cellSize) - width / 2.0f), y,
            (Z + static_cast<float>(vrow) * cellSizeZ) - depth / 2.0f};
}

// Two triangles, a-b-c and b-e-c, per cell: 6 (d-1)^2 indices in all (6144 for d = 33), and out
// must hold that many. The 16-bit casts rely on d*d fitting 16 bits.
void CTerrain::WriteGridIndices(uint16_t* out) const {
    for (int32_t r = 0; r < d - 1; ++r)
        for (int32_t k = 0; k < d - 1; ++k) {
            const auto a = static_cast<uint16_t>(r * d + k), b = static_cast<uint16_t>(r * d + k + 1),
                       c = static_cast<uint16_t>((r + 1) * d + k),
                       e = static_cast<uint16_t>((r + 1) * d + k + 1);
            *out++ = a;
            *out++ = b;
            *out++ = c;
            *out++ = b;
            *out++ = e;
            *out++ = c;
        }
}

HRESULT CTerrain::CreateSectorMesh(STerrainSector& s, const char* failure) {
    const uint32_t faces = static_cast<uint32_t>(2 * (d - 1) * (d - 1));
    const HRESULT hr =
        plat::mesh::Mesh::Create(faces, static_cast<uint32_t>(d * d), 0, kTerrainDecl, g_pDevice, s.mesh);
    if (Failed(hr) || !s.mesh) {
        s.mesh.reset();
        return LOG_ERROR(plat::AnsiToWide(failure), Failed(hr) ? hr : E_FAIL);
    }
    return 0;
}

HRESULT CTerrain::Create(float w, float dep, int32_t sectorsPerSide, int32_t verticesPerSide, float height,
                         plat::BinaryReader* file, int32_t version) {
    // Released first, so every refusal below leaves an empty terrain, not a mix of old and new.
    Release();
    if (sectorsPerSide < 1 || sectorsPerSide > kMaxSectorsPerSide || verticesPerSide < 2 ||
        verticesPerSide > kMaxVerticesPerSide)
        return LOG_ERROR(L"Impossible terrain grid", E_FAIL);
    if (!IsSaneExtent(w, sectorsPerSide, verticesPerSide) ||
        !IsSaneExtent(dep, sectorsPerSide, verticesPerSide))
        return LOG_ERROR(L"Impossible terrain size", E_FAIL);
    if (!std::isfinite(height)) return LOG_ERROR(L"Impossible terrain height", E_FAIL);
    n = sectorsPerSide;
    d = verticesPerSide;
    // The layout size is kept apart from width and depth, which the measured bounds replace at the
    // end.
    width = layoutWidth = w;
    depth = layoutDepth = dep;
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    sectors.assign(count, STerrainSector());
    // Example: 32 sectors a side and 33 vertices a side give 1024 sectors of 1089 vertices and
    // 2048 triangles each.
    sectorVertices = d * d;
    const int32_t t = 2 * (d - 1) * (d - 1);
    totalTriangles = static_cast<int32_t>(count) * t;
    totalVertices = static_cast<int32_t>(count) * sectorVertices;
    cellSize = width / static_cast<float>(n) / static_cast<float>(d - 1);
    cellSizeZ = depth / static_cast<float>(n) / static_cast<float>(d - 1);
    declaration.reset();
    if (g_pDevice) g_pDevice->CreateVertexDeclaration(kTerrainDecl, declaration);
    sectorLists.clear();
    sectorLists.resize(count);
    // Null until SortSectorLists fills it at the end.
    sortedLists.assign(count, nullptr);

    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const size_t index = static_cast<size_t>(j + i * n);
            STerrainSector& s = sectors[index];
            sectorLists[index] = std::make_unique<CSectorObjects>();
            // A sector without its mesh would leave the rest of the file unread and the kept positions
            // missing: the whole terrain fails instead.
            if (Failed(CreateSectorMesh(s, "Failed to create terrain sector mesh"))) {
                Release();
                return E_FAIL;
            }
            // The kept copies: positions and indices stay in memory for the queries, normals,
            // device resets and Write.
            s.positions.resize(static_cast<size_t>(sectorVertices));
            s.indices.resize(static_cast<size_t>(t) * 3);
            auto* v = reinterpret_cast<STerrainVertex*>(s.mesh->Vertices().data());
            for (int32_t r = 0; r < d; ++r)
                for (int32_t c = 0; c < d; ++c) {
                    STerrainVertex& vx = v[r * d + c];
                    // File order is sectors by row then column, and within each sector vertex rows
                    // then columns, the same order Write uses. Every vertex takes its height, then
                    // its normal (from version 6), then both coordinate pairs.
                    const float y = file ? file->F32() : height;
                    const SVec3 p = VertexPosition(j, i, c, r, y);
                    vx.x = p.x;
                    vx.y = p.y;
                    vx.z = p.z;
                    s.positions[static_cast<size_t>(r * d + c)] = p;
                    if (file) {
                        if (version >= 6) {
                            vx.nx = file->F32();
                            vx.ny = file->F32();
                            vx.nz = file->F32();
                        } else {
                            // Files before version 6 hold no normals: they point straight up for
                            // now, and Read computes them afterwards.
                            vx.nx = 0.0f;
                            vx.ny = 1.0f;
                            vx.nz = 0.0f;
                        }
                        vx.u0 = file->F32();
                        vx.v0 = file->F32();
                        vx.u1 = file->F32();
                        vx.v1 = file->F32();
                    } else {
                        vx.nx = 0.0f;
                        vx.ny = 1.0f;
                        vx.nz = 0.0f;
                        const float X = static_cast<float>(j) * width / static_cast<float>(n);
                        const float Z = static_cast<float>(i) * depth / static_cast<float>(n);
                        // Both sets run 0 to 1 across the terrain, u from the +x edge toward -x
                        // and v from -z toward +z.
                        vx.u0 = vx.u1 = (X + static_cast<float>(c) * cellSize) / width;
                        vx.v0 = vx.v1 = (Z + static_cast<float>(r) * cellSizeZ) / depth;
                    }
                    // A file with a vertex that is no number is damaged: refused whole, like one of an
                    // impossible size.
                    if (file && !IsFiniteVertex(vx)) {
                        Release();
                        return LOG_ERROR(L"Terrain vertex that is no finite number", E_FAIL);
                    }
                }
            void* lockedV = nullptr;
            if (Succeeded(s.mesh->LockVertexBuffer(0, &lockedV))) s.mesh->UnlockVertexBuffer();
            // Indices are built once into the kept copy and then copied into the mesh; RayPick
            // reads the kept copy.
            WriteGridIndices(s.indices.data());
            void* lockedI = nullptr;
            if (Succeeded(s.mesh->LockIndexBuffer(0, &lockedI)) && lockedI) {
                std::copy(s.indices.begin(), s.indices.end(), static_cast<uint16_t*>(lockedI));
                s.mesh->UnlockIndexBuffer();
            }
            s.lod = 0;
        }
    // Set only after every sector is built, so a failure above leaves it zero.
    sectorCount = static_cast<int32_t>(count);
    ComputeBounds();
    // From here on, width and depth are the measured extent, which can differ from the layout size
    // by rounding.
    width = boundsMax.x - boundsMin.x;
    depth = boundsMax.z - boundsMin.z;
    AssignSectorLayers(1);
    SortSectorLists();
    RefreshSectors();
    return 0;
}

// Frees the meshes, the object lists and the layer textures and zeroes the grid. The layer
// materials themselves, the tile and half sizes and lodDistances keep their values for a later
// Create or Read.
void CTerrain::Release() {
    for (STerrainSector& s : sectors) {
        s.mesh.reset();
        s.strip.reset();
    }
    sectorLists.clear();
    for (CMaterial& m : layers)
        m.ReleaseTextures();
    sectors.clear();
    sortedLists.clear();
    n = d = 0;
    sectorCount = visibleListCount = 0;
    canvas.Reset();
    declaration.reset();
}

// Only the device meshes go. Kept positions, indices, bounds and lists stay so
// RestoreDeviceObjects can rebuild from them.
void CTerrain::ReleaseDeviceObjects() {
    for (STerrainSector& s : sectors) {
        s.mesh.reset();
        s.strip.reset();
    }
}

bool CTerrain::RestoreDeviceObjects() {
    // Laid out again from the size the kept positions were laid out from: the measured size, a rounding
    // off it, would move the meshes and the cells that the queries use by a float step at every reset.
    RebuildMeshes(layoutWidth, layoutDepth, n, d, 0.0f);
    // Order matters: the meshes are rebuilt flat with the kept heights put back, then normals and
    // both coordinate sets are worked out again from the kept positions, tile sizes and half
    // sizes. Normals and coordinates read from a file are replaced by computed ones.
    ComputeNormals();
    SetDetailTexCoords(0, tileX, tileZ);
    SetColorMapTexCoords(1, halfX, halfZ);
    return true;
}

HRESULT CTerrain::RebuildMeshes(float w, float dep, int32_t sectorsPerSide, int32_t verticesPerSide,
                                float height) {
    // Only the grid already held can be rebuilt; another sector or vertex count, or no sectors at
    // all, is refused.
    if (sectors.empty() || sectorsPerSide != n || verticesPerSide != d) return E_FAIL;
    width = w;
    depth = dep;
    cellSize = width / static_cast<float>(n) / static_cast<float>(d - 1);
    cellSizeZ = depth / static_cast<float>(n) / static_cast<float>(d - 1);
    declaration.reset();
    if (g_pDevice) g_pDevice->CreateVertexDeclaration(kTerrainDecl, declaration);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            STerrainSector& s = sectors[static_cast<size_t>(j + i * n)];
            s.strip.reset();
            s.lod = -1;
            // A sector whose mesh fails is left without one and the rest carry on; ComputeNormals,
            // RayPick and the vertex edits pass over a missing mesh, and Write writes defaults for
            // it.
            if (Failed(CreateSectorMesh(s, "Cant create terrain mesh"))) continue;
            EditTerrainVertices(s, [&](STerrainVertex* v) {
                for (int32_t r = 0; r < d; ++r)
                    for (int32_t c = 0; c < d; ++c) {
                        const SVec3 p = VertexPosition(j, i, c, r, height);
                        STerrainVertex& vx = v[r * d + c];
                        // Flat at the given height, with the normal up and zero coordinates;
                        // RestoreHeights puts the kept heights back after the loop.
                        vx = STerrainVertex{p.x, p.y, p.z, 0, 1, 0, 0, 0, 0, 0};
                    }
            });
            void* lockedI = nullptr;
            if (Succeeded(s.mesh->LockIndexBuffer(0, &lockedI)) && lockedI) {
                WriteGridIndices(static_cast<uint16_t*>(lockedI));
                s.mesh->UnlockIndexBuffer();
            }
        }
    RestoreHeights();
    ComputeBounds();
    width = boundsMax.x - boundsMin.x;
    depth = boundsMax.z - boundsMin.z;
    AssignSectorLayers(1);
    SortSectorLists();
    RefreshSectors();
    rebuildStrips = 1;
    return 0;
}

// Copies only y; x and z stay where the layout put them.
void CTerrain::RestoreHeights() {
    for (STerrainSector& s : sectors)
        EditTerrainVertices(s, [&](STerrainVertex* v) {
            for (size_t k = 0; k < s.positions.size(); ++k)
                v[k].y = s.positions[k].y;
        });
}

// Each sector's box comes from its kept positions, and the terrain's bounds are the union of all
// of them.
void CTerrain::ComputeBounds() {
    boundsMin = {kNoBound, kNoBound, kNoBound};
    boundsMax = {-kNoBound, -kNoBound, -kNoBound};
    for (STerrainSector& s : sectors) {
        SVec3 lo{kNoBound, kNoBound, kNoBound}, hi{-kNoBound, -kNoBound, -kNoBound};
        for (const SVec3& p : s.positions) {
            lo = Minimize(lo, p);
            hi = Maximize(hi, p);
        }
        FitSectorBox(s, lo, hi);
        boundsMin = Minimize(boundsMin, lo);
        boundsMax = Maximize(boundsMax, hi);
    }
}

void CTerrain::FitSectorBox(STerrainSector& s, const SVec3& lo, const SVec3& hi) {
    s.boxMin = lo;
    s.boxMax = hi;
    s.centre = (lo + hi) * 0.5f;
    // ground holds the box's four corners at height 0.
    s.ground = {SVec3{lo.x, 0, lo.z}, SVec3{hi.x, 0, lo.z}, SVec3{lo.x, 0, hi.z}, SVec3{hi.x, 0, hi.z}};
    // The centre is the box's midpoint, so this corner is as far from it as any other and the
    // radius encloses the whole box.
    s.radius = Length(SVec3{lo.x, hi.y, lo.z} - s.centre);
}

// Estimates each vertex normal from its four grid neighbours. At a sector edge, the neighbour
// comes from the adjoining sector at index 1 or d-2, because the edge vertices of adjoining
// sectors lie on the same spot. At the terrain's edge, the vertex itself stands in, giving a zero
// edge and a zero face normal.
void CTerrain::ComputeNormals() {
    if (sectors.empty()) return;
    const auto at = [&](int32_t column, int32_t row) -> const STerrainSector* {
        const int32_t i = GetSectorIndex(column, row);
        return i < 0 ? nullptr : &sectors[static_cast<size_t>(i)];
    };
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            STerrainSector& s = sectors[static_cast<size_t>(column + row * n)];
            if (!s.mesh) continue;
            const STerrainSector* next = at(column + 1, row);
            const STerrainSector* prev = at(column - 1, row);
            const STerrainSector* below = at(column, row - 1);
            const STerrainSector* above = at(column, row + 1);
            const auto pos = [&](const STerrainSector* sec, int32_t r, int32_t k) {
                return sec->positions[static_cast<size_t>(r * d + k)];
            };
            EditTerrainVertices(s, [&](STerrainVertex* v) {
                for (int32_t r = 0; r < d; ++r)
                    for (int32_t k = 0; k < d; ++k) {
                        const SVec3 P = pos(&s, r, k);
                        const SVec3 A = k < d - 1 ? pos(&s, r, k + 1) : (next ? pos(next, r, 1) : P);
                        const SVec3 B = r > 0 ? pos(&s, r - 1, k) : (below ? pos(below, d - 2, k) : P);
                        const SVec3 C = k > 0 ? pos(&s, r, k - 1) : (prev ? pos(prev, r, d - 2) : P);
                        const SVec3 E = r < d - 1 ? pos(&s, r + 1, k) : (above ? pos(above, 1, k) : P);
                        const SVec3 a = A - P, b = B - P, c = C - P, e = E - P;
                        const SVec3 f1 = NormalizeOrZero(Cross(a, b)), f2 = NormalizeOrZero(Cross(b, c)),
                                    f3 = NormalizeOrZero(Cross(c, e)), f4 = NormalizeOrZero(Cross(e, a));
                        // Takes x from the first and third face normals and z from the second and
                        // fourth, with y fixed at -1, and flips the result. Example on flat
                        // ground: a = (-cell, 0, 0) and b = (0, 0, -cellZ) cross to straight down,
                        // every x and z is 0, and the normal comes out (0, 1, 0).
                        const SVec3 nrm =
                            -NormalizeOrZero(SVec3{(f1.x + f3.x) / 2.0f, -1.0f, (f2.z + f4.z) / 2.0f});
                        STerrainVertex& vx = v[r * d + k];
                        vx.nx = nrm.x;
                        vx.ny = nrm.y;
                        vx.nz = nrm.z;
                    }
            });
        }
}

// Repeats the detail texture every tx units along x and every tz along z, measured from boundsMin,
// so bounds must be current. Example: tx 100 and a vertex 250 past boundsMin.x give u 2.5. Set 0
// writes the first pair; any other value writes the second.
void CTerrain::SetDetailTexCoords(int set, float tx, float tz) {
    tileX = tx;
    tileZ = tz;
    for (STerrainSector& s : sectors)
        EditTerrainVertices(s, [&](STerrainVertex* v) {
            for (size_t k = 0; k < s.positions.size(); ++k) {
                const float u = (v[k].x - boundsMin.x) / tx, w = (v[k].z - boundsMin.z) / tz;
                (set == 0 ? v[k].u0 : v[k].u1) = u;
                (set == 0 ? v[k].v0 : v[k].v1) = w;
            }
        });
}

// Maps each half of the map rect, -hx to 0 and 0 to hx, onto the whole texture. u = |(hx + x) /
// hx| runs 0 to 2, and sectors whose centre lies at positive x keep only its fraction. Example
// with hx 2000: x -1000 gives 0.5; x 1000 gives 1.5 and then 0.5; x 2000 gives 2, kept whole by
// the test and turned into 1 below.
void CTerrain::SetColorMapTexCoords(int set, float hx, float hz) {
    halfX = hx;
    halfZ = hz;
    SetMapRect(-hx, -hz, 2.0f * hx, 2.0f * hz, 2048, 2048);
    for (STerrainSector& s : sectors)
        EditTerrainVertices(s, [&](STerrainVertex* v) {
            for (size_t k = 0; k < s.positions.size(); ++k) {
                float u = std::fabs((hx + v[k].x) / hx), w = std::fabs((hz + v[k].z) / hz);
                if (s.centre.x > 0.0f && u != 2.0f) u -= std::floor(u);
                if (s.centre.z > 0.0f && w != 2.0f) w -= std::floor(w);
                // The inner edge vertex of a +x sector lies near x 0; rounded just below 0, it
                // would give u just under 1, the texture's far side, so it is forced to 0.
                if (s.centre.x > 0.0f && v[k].x < 0.0001f) u = 0.0f;
                if (s.centre.z > 0.0f && v[k].z < 0.0001f) w = 0.0f;
                if (u == 2.0f) u = 1.0f;
                if (w == 2.0f) w = 1.0f;
                (set == 0 ? v[k].u0 : v[k].u1) = u;
                (set == 0 ? v[k].v0 : v[k].v1) = w;
            }
        });
}

// Resets the four layers to a colour id, no alpha, and a colour map in the current scene's folder,
// one fixed file per layer.
void CTerrain::ResetLayerMaterials() {
    static const wchar_t* const kNames[4] = {L"\\Teren1L.tga", L"\\Teren2L.tga", L"\\Teren3L.tga",
                                             L"\\Teren4L.tga"};
    for (int k = 0; k < 4; ++k) {
        CMaterial& m = layers[static_cast<size_t>(k)];
        m.SetColorId(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        m.alpha = false;
        m.SetTexture(1, L"..\\data\\1Scenes\\" + g_CurrentSceneName + kNames[k]);
    }
}

// Gives each sector the layer of its quadrant, with columns counted from +x and rows from -z: +x
// with -z is 3, +x with +z is 0, -x with -z is 2, and -x with +z is 1. Because h = n / 2, for odd
// n the middle column and row go with the -x and +z halves. The canvas is then rebuilt from each
// layer's texture in slot, a layer without one adding nothing, and handed to the brush.
void CTerrain::AssignSectorLayers(int slot) {
    // -1 means slot 1.
    if (slot == -1) slot = 1;
    const int32_t h = n / 2;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            int32_t layer = 1;
            if (column < h && row < h)
                layer = 3;
            else if (column < h)
                layer = 0;
            else if (row < h)
                layer = 2;
            sectors[static_cast<size_t>(column + row * n)].layer = layer;
        }
    canvas.Reset();
    const auto tex = [&](int layer) {
        return std::dynamic_pointer_cast<plat::gfx::Texture>(
            layers[static_cast<size_t>(layer)].GetTexture(slot));
    };
    if (auto t = tex(0)) canvas.AddTexture(t, 2.0f, 2.0f);
    if (auto t = tex(1)) canvas.AddTexture(t, 1.0f, 2.0f);
    if (auto t = tex(2)) canvas.AddTexture(t, 1.0f, 1.0f);
    if (auto t = tex(3)) canvas.AddTexture(t, 2.0f, 1.0f);
    brush.SetCanvas(&canvas);
    brush.SetCanvas2(&canvas);
    brush.SetCanvas3(&canvas);
}

void CTerrain::SetMapRect(float x, float z, float w, float dep, int32_t pixelWidth, int32_t pixelDepth) {
    mapX = x;
    mapZ = z;
    mapWidth = w;
    mapDepth = dep;
    mapPixelWidth = pixelWidth;
    mapPixelDepth = pixelDepth;
}

void CTerrain::ClampToMapRect(SVec3& p) const {
    // std::max keeps the high end no lower than the low end, which std::clamp requires; a negative
    // width clamps x to mapX.
    p.x = std::clamp(p.x, mapX, std::max(mapX, mapX + mapWidth));
    p.z = std::clamp(p.z, mapZ, std::max(mapZ, mapZ + mapDepth));
}

// ---- file --------------------------------------------------------------------------------------------

HRESULT CTerrain::Load(const std::wstring& fileName) {
    // Any failure, a missing file included, builds a flat terrain of 4000 by 4000 in 32 sectors of
    // 33 vertices, and the failure is still returned. The version argument is unused without a
    // reader.
    const HRESULT hr = LoadFile(ScenePath(g_CurrentSceneName, fileName));
    if (Failed(hr)) Create(4000.0f, 4000.0f, 32, 33, 0.0f, nullptr, 5);
    RefreshSectors();
    return hr;
}

HRESULT CTerrain::LoadFile(const std::wstring& path) {
    // The layer maps are reset first, so a file before version 4 keeps the scene's default maps.
    ResetLayerMaterials();
    std::vector<uint8_t> bytes;
    // A missing file returns E_FAIL without the log line below.
    if (!LoadDataFile(path, bytes)) return E_FAIL;
    plat::BinaryReader ar(bytes);
    HRESULT hr = E_FAIL;
    try {
        hr = Read(ar);
    } catch (const plat::ReadError&) {
        hr = E_FAIL;
    }
    // Released so that a read that stopped part way, after Create had built the grid, leaves
    // nothing half loaded.
    if (Failed(hr)) {
        Release();
        return LOG_ERROR(L"Damaged terrain file '" + path + L"'", E_FAIL);
    }
    return 0;
}

// The header holds the version, width and depth, each grid count twice (only the second copy is
// used), the LOD distances and the version-dependent sizes. Create then reads the vertex block
// from the same reader, followed by per-sector flags and texture names. tileX, tileZ, halfX and
// halfZ keep what the terrain already held when the version lacks them.
HRESULT CTerrain::Read(plat::BinaryReader& ar) {
    Release();
    const int32_t version = ar.I32();
    const float w = ar.F32();
    const float dep = ar.F32();
    ar.I32();
    const int32_t sectorsPerSide = ar.I32();
    ar.I32();
    const int32_t verticesPerSide = ar.I32();
    // A sector's vertices must fit 16-bit indices; the vertex block must lie in the file (below).
    if (sectorsPerSide < 1 || sectorsPerSide > kMaxSectorsPerSide || verticesPerSide <= 1 ||
        verticesPerSide > kMaxVerticesPerSide)
        return LOG_ERROR(L"Terrain file with an impossible grid", E_FAIL);
    for (float& f : lodDistances)
        f = ar.F32();
    if (version >= 1) {
        tileX = ar.F32();
        tileZ = ar.F32();
    }
    if (version >= 3) {
        halfX = ar.F32();
        halfZ = ar.F32();
    }
    if (version >= 2) {
        // Write stores the map rect and its pixel size here; Read skips them, as the rect is made
        // again from the half sizes below.
        ar.F32();
        ar.F32();
        ar.F32();
        ar.F32();
        ar.I32();
        ar.I32();
    }
    const uint64_t vertexCount =
        static_cast<uint64_t>(sectorsPerSide) * static_cast<uint64_t>(sectorsPerSide) *
        static_cast<uint64_t>(verticesPerSide) * static_cast<uint64_t>(verticesPerSide);
    // Per vertex from version 6: height, normal and two coordinate pairs, 8 floats; before version
    // 6, 5 floats. Example: 32 sectors of 33 vertices hold 1,115,136 vertices, 35,684,352 bytes in
    // version 6. The product is worked in 64 bits, not int.
    const uint64_t perVertex = version >= 6 ? 32 : 20;
    // Checked before any mesh is made.
    if (vertexCount * perVertex > ar.Remaining()) ar.Fail("terrain vertex block beyond the end of the file");
    if (Failed(Create(w, dep, sectorsPerSide, verticesPerSide, 0.0f, &ar, version))) return E_FAIL;
    if (version >= 5)
        for (STerrainSector& s : sectors)
            s.alwaysActive = ar.I32();
    if (version >= 4) {
        static const int kSharedSlots[4] = {0, 2, 3, 4};
        std::wstring shared[4], maps[4];
        for (auto& s : shared)
            s = ar.String();
        for (auto& s : maps)
            s = ar.String();
        // The four shared names go to slots 0, 2, 3 and 4 of every layer; Write stores them from
        // layer 0.
        for (int i = 0; i < 4; ++i)
            for (CMaterial& m : layers)
                m.SetTexture(kSharedSlots[i], shared[i]);
        // An empty name is a layer without a colour map (what the writer stores for one), not the scene's
        // folder.
        for (int k = 0; k < 4; ++k) {
            const std::wstring file = PathFileName(maps[k]);
            layers[static_cast<size_t>(k)].SetTexture(1, file.empty() ? std::wstring()
                                                                      : ScenePath(g_CurrentSceneName, file));
        }
        // Done again now that the layers hold the file's maps; the call in Create saw the reset
        // ones.
        AssignSectorLayers(1);
    }
    SetMapRect(-halfX, -halfZ, 2.0f * halfX, 2.0f * halfZ, 2048, 2048);
    g_PathFinder.SetArea(mapX, mapZ, mapWidth, mapDepth);
    // Only files from version 6 carry normals.
    if (version <= 5) ComputeNormals();
    SortSectorLists();
    return 0;
}

// Always writes the current version. The layout size goes out, not the measured one, so a reload
// lays out the same grid; the grid counts are written twice, and the map rect is written though
// Read skips it. A sector without a mesh writes an up normal and zero coordinates.
void CTerrain::Write(plat::BinaryWriter& ar) const {
    ar.I32(kFileVersion);
    ar.F32(layoutWidth);
    ar.F32(layoutDepth);
    ar.I32(n);
    ar.I32(n);
    ar.I32(d);
    ar.I32(d);
    for (float f : lodDistances)
        ar.F32(f);
    ar.F32(tileX);
    ar.F32(tileZ);
    ar.F32(halfX);
    ar.F32(halfZ);
    ar.F32(mapX);
    ar.F32(mapZ);
    ar.F32(mapWidth);
    ar.F32(mapDepth);
    ar.I32(mapPixelWidth);
    ar.I32(mapPixelDepth);
    for (const STerrainSector& s : sectors) {
        const auto* v = s.mesh ? reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data()) : nullptr;
        for (size_t k = 0; k < s.positions.size(); ++k) {
            ar.F32(s.positions[k].y);
            ar.F32(v ? v[k].nx : 0.0f);
            ar.F32(v ? v[k].ny : 1.0f);
            ar.F32(v ? v[k].nz : 0.0f);
            ar.F32(v ? v[k].u0 : 0.0f);
            ar.F32(v ? v[k].v0 : 0.0f);
            ar.F32(v ? v[k].u1 : 0.0f);
            ar.F32(v ? v[k].v1 : 0.0f);
        }
    }
    for (const STerrainSector& s : sectors)
        ar.I32(s.alwaysActive);
    for (int slot : {0, 2, 3, 4})
        ar.String(layers[0].GetTextureName(slot));
    for (const CMaterial& m : layers)
        ar.String(m.GetTextureNameShort(1));
}

int CTerrain::Save(const std::wstring& path) const {
    plat::BinaryWriter ar;
    Write(ar);
    // 1 when the whole image reached the file, 0 otherwise.
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size()) ? 1 : 0;
}

// ---- queries -----------------------------------------------------------------------------------------

bool CTerrain::FindCellAt(float x, float z, int32_t& cellX, int32_t& cellZ) const {
    // Cell indices count from the -x edge in cell sizes, and a point on the bounds counts as
    // inside. Example: width 4000, cell 3.90625, x -1000 gives 1000 / 3.90625 = cell 256. x 2000,
    // the far edge, gives 1024, one past the last cell, which CellToSector and GetHeight allow
    // for.
    cellX = cellZ = 0;
    if (!HasSectors() || x < boundsMin.x || x > boundsMax.x || z < boundsMin.z || z > boundsMax.z)
        return false;
    // A damaged file's cell size or extent can put the cell beyond any int (or make it not a number).
    const float fx = (x + width / 2.0f) / cellSize;
    const float fz = (z + depth / 2.0f) / cellSize;
    constexpr float kCellLimit = 2147483520.0f; // the largest float below 2^31
    // Written as a negated test so that an index that is not a number fails it too.
    if (!(fx > -kCellLimit && fx < kCellLimit && fz > -kCellLimit && fz < kCellLimit)) return false;
    cellX = static_cast<int32_t>(fx);
    cellZ = static_cast<int32_t>(fz);
    return true;
}

bool CTerrain::CellToSector(int32_t cellX, int32_t cellZ, int32_t& sectorX, int32_t& sectorZ, int32_t& localX,
                            int32_t& localZ) const {
    if (!HasSectors() || cellSize <= 0.0f) return false;
    // The grid's cell count: the measured width over the cell size, a rounding under it, can truncate
    // to one cell fewer and leave the far edge's vertices out.
    const int32_t m = CellsPerSide();
    // A cell size of zero or below has no cells. m itself is allowed: it names the vertex line on
    // the far edge, which has no cell of its own.
    if (cellX < 0 || cellZ < 0 || cellX > m || cellZ > m) return false;
    // Example with n 32 and d 33: cell 40 is sector 1, local 8. Cell 1024 gives sector 32, which
    // is moved to sector 31, local 32, its last vertex.
    sectorX = cellX / (d - 1);
    localX = cellX % (d - 1);
    sectorZ = cellZ / (d - 1);
    localZ = cellZ % (d - 1);
    if (sectorX == n) {
        sectorX = n - 1;
        localX = d - 1;
    }
    if (sectorZ == n) {
        sectorZ = n - 1;
        localZ = d - 1;
    }
    return sectorX >= 0 && sectorX < n && sectorZ >= 0 && sectorZ < n;
}

bool CTerrain::CellVertexSlot(int32_t cellX, int32_t cellZ, size_t& sector, size_t& vertex) const {
    int32_t sx = 0, sz = 0, lx = 0, lz = 0;
    if (!CellToSector(cellX, cellZ, sx, sz, lx, lz)) return false;
    // The cell grid counts from the -x edge, the sector and vertex columns from the +x edge.
    sector = static_cast<size_t>((n - 1 - sx) + sz * n);
    vertex = static_cast<size_t>(lz * d + (d - 1 - lx));
    // A sector whose kept positions are shorter than expected answers false.
    return sector < sectors.size() && vertex < sectors[sector].positions.size();
}

bool CTerrain::GetCellVertex(int32_t cellX, int32_t cellZ, SVec3& position) const {
    size_t sector = 0, vertex = 0;
    if (!CellVertexSlot(cellX, cellZ, sector, vertex)) return false;
    position = sectors[sector].positions[vertex];
    return true;
}

bool CTerrain::GetCellHeight(int32_t cellX, int32_t cellZ, float& height) const {
    SVec3 p;
    if (!GetCellVertex(cellX, cellZ, p)) return false;
    height = p.y;
    return true;
}

bool CTerrain::GetHeight(float x, float z, float& height, int32_t& cellX, int32_t& cellZ) const {
    // A point that is no number lies nowhere, on the terrain or on the collision grid.
    if (!std::isfinite(x) || !std::isfinite(z)) {
        cellX = cellZ = 0;
        return false;
    }
    float gridHeight = 0.0f;
    // The collision grid is asked first; its answer and the terrain's are joined at the end.
    const bool gridAnswered = g_CollOctree.GetGroundHeight(x, z, height, gridHeight);
    const SVec3 origin{x, 999.9f, z}, down{0.0f, -1.0f, 0.0f};
    bool hit = false;
    float terrainHeight = 0.0f;
    if (FindCellAt(x, z, cellX, cellZ)) {
        // A point a hair inside the far +x or +z edge can have an index that rounds up to the cell count,
        // a cell past the last: it lies in the last one. (A point on the edge itself has no cell there.)
        if (cellX == CellsPerSide() && x < boundsMax.x) --cellX;
        if (cellZ == CellsPerSide() && z < boundsMax.z) --cellZ;
        SVec3 v00, v10, v11, v01;
        // A cell's corners are vertices (x, z), (x+1, z), (x+1, z+1) and (x, z+1). A corner past
        // the grid's edge turns off the triangles that need it.
        const bool h00 = GetCellVertex(cellX, cellZ, v00), h10 = GetCellVertex(cellX + 1, cellZ, v10),
                   h11 = GetCellVertex(cellX + 1, cellZ + 1, v11), h01 = GetCellVertex(cellX, cellZ + 1, v01);
        // The ray starts at 999.9 and only looks down: ground above its start is not found. A hit whose
        // height is no number (an edited vertex) is none.
        const auto tryTriangle = [&](const SVec3& a, const SVec3& b, const SVec3& c) {
            float t = 0, u = 0, v = 0;
            // !(t >= 0) also refuses a t that is not a number.
            if (!IntersectTriangle(origin, down, a, b, c, t, u, v) || !(t >= 0.0f)) return;
            const float y = BaryCentric(a, b, c, u, v).y;
            if (!std::isfinite(y)) return;
            terrainHeight = y;
            hit = true;
        };
        // When both triangles are hit, on their shared edge, the second one's height is kept.
        if (h00 && h10 && h01) tryTriangle(v00, v10, v01);
        if (h10 && h11 && h01) tryTriangle(v10, v11, v01);
        // Runs only with all four corners, when the ray slipped between the triangles.
        if (!hit && h00 && h10 && h11 && h01)
            hit = EdgeCellHeight(x, z, v00, v10, v11, v01, origin.y, terrainHeight);
    }
    if (gridAnswered) {
        // The higher of the two wins: terrain 12 under grid 15 gives 15, and terrain 20 over grid
        // 15 gives 20. A terrain miss gives the grid's height.
        height = (!hit || terrainHeight < gridHeight) ? gridHeight : terrainHeight;
        return true;
    }
    // Without a grid answer, height is written only on a terrain hit.
    if (hit) height = terrainHeight;
    return hit;
}

bool CTerrain::RayHitsSector(int32_t index, const SVec3& origin, const SVec3& direction) const {
    if (index < 0 || index >= static_cast<int32_t>(sectors.size())) return false;
    const STerrainSector& s = sectors[static_cast<size_t>(index)];
    return RayHitsBox(origin, direction, s.boxMin, s.boxMax);
}

// Tests each sector's box, then its kept triangles, and stores each sector's hit in the sector
// itself (hitDistance -1 for none), so the call changes sector state. The nearest sector hit wins
// unless g_CollOctree reports a nearer ground point, which comes back with grid -1, -1 and
// coordinates 0.
bool CTerrain::RayPick(const SVec3& origin, const SVec3& direction, float& hitX, float& hitZ, float& hitY,
                       int32_t& gridX, int32_t& gridZ, int textureSet, float& u, float& v) {
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            const int32_t index = column + row * n;
            STerrainSector& s = sectors[static_cast<size_t>(index)];
            s.hitDistance = -1.0f;
            if (!s.mesh || !RayHitsSector(index, origin, direction)) continue;
            SMeshView view;
            view.faceCount = static_cast<uint32_t>(s.indices.size() / 3);
            view.vertexCount = static_cast<uint32_t>(s.positions.size());
            view.vertexStride = sizeof(SVec3);
            view.indices = s.indices.data();
            view.vertices = s.positions.data();
            SMeshHit mh;
            if (!IntersectMesh(view, origin, direction, &mh)) continue;
            const uint16_t* f = &s.indices[static_cast<size_t>(mh.face) * 3];
            const SVec3 p0 = s.positions[f[0]], p1 = s.positions[f[1]], p2 = s.positions[f[2]];
            const SVec3 P = BaryCentric(p0, p1, p2, mh.u, mh.v);
            SVec2 T{};
            const auto* vx = reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data());
            // Texture coordinates are interpolated only for set 0 or 1; any other set leaves u and
            // v at 0.
            if (textureSet == 0 || textureSet == 1) {
                const auto tc = [&](uint16_t i) {
                    return textureSet == 0 ? SVec2{vx[i].u0, vx[i].v0} : SVec2{vx[i].u1, vx[i].v1};
                };
                T = BaryCentric(tc(f[0]), tc(f[1]), tc(f[2]), mh.u, mh.v);
            }
            const float a0 = Length(p0 - P), a1 = Length(p1 - P), a2 = Length(p2 - P);
            // The hit triangle's corner nearest the point names the grid position.
            int nearest = 2;
            if (a0 < a1)
                nearest = a0 < a2 ? 0 : 2;
            else
                nearest = a1 < a2 ? 1 : 2;
            const int32_t vi = f[nearest];
            // Grid coordinates count d per sector: the vertex column and row are added to column *
            // d and row * d. Example with d 33: vertex 40 of sector column 1, row 0 gives x 7 + 33
            // = 40 and z 1.
            s.hitGridX = vi % d + column * d;
            s.hitGridZ = vi / d + row * d;
            s.hitDistance = Length(origin - P);
            s.hitPoint = P;
            s.hitU = T.x;
            s.hitV = T.y;
        }
    int32_t best = -1;
    // A hit 999999 or more from the origin is not taken.
    float bestDistance = 999999.0f;
    for (size_t i = 0; i < sectors.size(); ++i)
        if (sectors[i].hitDistance != -1.0f && sectors[i].hitDistance < bestDistance) {
            bestDistance = sectors[i].hitDistance;
            best = static_cast<int32_t>(i);
        }
    SVec3 gridPoint;
    float gridDistance = 0.0f;
    // The grid point wins when no sector was hit or when it is nearer; a tie goes to the terrain.
    if (g_CollOctree.RayGroundPoint(origin, direction, gridPoint, gridDistance) &&
        (best < 0 || gridDistance < bestDistance)) {
        hitX = gridPoint.x;
        hitZ = gridPoint.z;
        hitY = gridPoint.y;
        gridX = gridZ = -1;
        u = v = 0.0f;
        return true;
    }
    if (best < 0) return false;
    const STerrainSector& s = sectors[static_cast<size_t>(best)];
    hitX = s.hitPoint.x;
    hitZ = s.hitPoint.z;
    hitY = s.hitPoint.y;
    gridX = s.hitGridX;
    gridZ = s.hitGridZ;
    u = s.hitU;
    v = s.hitV;
    return true;
}

bool CTerrain::FindSectorAt(float x, float z, int32_t& column, int32_t& row) const {
    // Boxes are inclusive, so a point on a shared edge lies in two sectors. The scan, columns
    // outer and rows inner, returns the lower column, then the lower row.
    for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r) {
            const STerrainSector& s = sectors[static_cast<size_t>(c + r * n)];
            if (x >= s.boxMin.x && x <= s.boxMax.x && z >= s.boxMin.z && z <= s.boxMax.z) {
                column = c;
                row = r;
                return true;
            }
        }
    column = row = -1;
    return false;
}

bool CTerrain::FindSectorIndexAt(float x, float z, int32_t& index) const {
    int32_t c = -1, r = -1;
    if (!FindSectorAt(x, z, c, r)) {
        index = -1;
        return false;
    }
    index = c + r * n;
    return true;
}

bool CTerrain::FindSectorListAt(float x, float z, int32_t& position) const {
    // Gives the position in sortedLists, whose order SortSectorLists sets, not the sector index;
    // empty entries are passed over.
    position = -1;
    int32_t c = -1, r = -1;
    if (!FindSectorAt(x, z, c, r)) return false;
    for (size_t i = 0; i < sortedLists.size(); ++i)
        if (sortedLists[i] && sortedLists[i]->column == c && sortedLists[i]->row == r) {
            position = static_cast<int32_t>(i);
            return true;
        }
    return false;
}

bool CTerrain::GetSectorQuadrant(float x, float z, int32_t column, int32_t row, int32_t& sideX,
                                 int32_t& sideZ) const {
    // -1 on the low side of the box's middle, 1 from the middle up. A column and row outside the
    // grid still return true and leave sideX and sideZ as the caller had them.
    const int32_t i = GetSectorIndex(column, row);
    if (i < 0) return true;
    const STerrainSector& s = sectors[static_cast<size_t>(i)];
    sideX = x < (s.boxMin.x + s.boxMax.x) / 2.0f ? -1 : 1;
    sideZ = z < (s.boxMin.z + s.boxMax.z) / 2.0f ? -1 : 1;
    return true;
}
