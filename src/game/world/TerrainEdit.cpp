// The terrain editor's operations: building and resizing the grid, doubling its resolution, writing
// heights (single vertices, sectors, rectangles, the brush, pictures and point lists), the colour-map
// lookups and picking the ground from the screen. The game itself only reads terrains.
#include "game/world/Terrain.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/ImageFiles.h"
#include "engine/core/Utils.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// The mesh's vertices for writing (marked changed for the next draw); none when the sector has no mesh
// or the mesh is not the sector's size.
STerrainVertex* TerrainEditVertices(STerrainSector& s, size_t count) {
    // A sector with no mesh, or a vertex buffer holding fewer than count vertices, gives null.
    // Callers then update the positions alone and never write past the buffer.
    if (!s.mesh || s.mesh->Vertices().size() < count * sizeof(STerrainVertex)) return nullptr;
    return reinterpret_cast<STerrainVertex*>(s.mesh->Vertices().data());
}

float TerrainEditMid(float a, float b) {
    // This midpoint gives every new point that Subdivide inserts.
    return (a + b) / 2.0f;
}

} // namespace

// ---- grid ----------------------------------------------------------------------------------------------

HRESULT CTerrain::CreateFlat(float size, int32_t sectorsPerSide, int32_t verticesPerSide, float height) {
    // The extent is cells per sector times sectors times cell size: 33 vertices per side, 8
    // sectors and size 2 give 32 x 8 x 2 = 512.
    const float extent = static_cast<float>(verticesPerSide - 1) * static_cast<float>(sectorsPerSide) * size;
    return Create(extent, extent, sectorsPerSide, verticesPerSide, height, nullptr, 5);
}

bool CTerrain::SetCellSize(float size) {
    if (!HasSectors()) return false;
    cellSize = size;
    // Resize works cellSize out again from this extent.
    const float extent = static_cast<float>(d - 1) * static_cast<float>(n) * size;
    return Resize(extent, extent);
}

bool CTerrain::Resize(float w, float dep) {
    if (!HasSectors()) return false;
    width = layoutWidth = w;
    depth = layoutDepth = dep;
    // The cell sizes follow from the extent: a width of 512 with n 8 and d 33 gives 512 / 8 / 32 =
    // 2.
    cellSize = width / static_cast<float>(n) / static_cast<float>(d - 1);
    cellSizeZ = depth / static_cast<float>(n) / static_cast<float>(d - 1);
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column) {
            STerrainSector& s = sectors[static_cast<size_t>(column + row * n)];
            STerrainVertex* v = TerrainEditVertices(s, s.positions.size());
            for (int32_t r = 0; r < d; ++r)
                for (int32_t c = 0; c < d; ++c) {
                    const size_t k = static_cast<size_t>(r * d + c);
                    // Each vertex keeps its height and gets its x and z again from the new cell
                    // sizes. Only x and z are written to the mesh.
                    const SVec3 p = VertexPosition(column, row, c, r, s.positions[k].y);
                    s.positions[k] = p;
                    if (v) {
                        v[k].x = p.x;
                        v[k].z = p.z;
                    }
                }
        }
    // Measured as a load measures them: a device reset lays the meshes out from the layout size and
    // leaves the measured extents as they were.
    ComputeBounds();
    width = boundsMax.x - boundsMin.x;
    depth = boundsMax.z - boundsMin.z;
    return true;
}

bool CTerrain::Subdivide() {
    if (!HasSectors()) return false;
    // Every old cell becomes four; for example, d 17 becomes 33.
    const int32_t oldD = d, newD = 2 * d - 1;
    // A sector's vertices must stay within 16-bit indices.
    if (newD > 256) {
        LOG_ERROR(L"Can't create mesh", E_FAIL);
        return false;
    }
    // Every new mesh first: a sector left at the old resolution would not fit the grid of the others, so
    // one failure leaves the whole terrain as it was.
    std::vector<std::shared_ptr<plat::mesh::Mesh>> meshes(sectors.size());
    // d holds the new value while the meshes are created and is put back if any creation fails,
    // before any sector has been changed.
    d = newD;
    for (size_t i = 0; i < sectors.size(); ++i) {
        STerrainSector fresh;
        if (Failed(CreateSectorMesh(fresh, "Can't create mesh"))) {
            d = oldD;
            return false;
        }
        meshes[i] = std::move(fresh.mesh);
    }

    const size_t newCount = static_cast<size_t>(newD) * static_cast<size_t>(newD);
    // A scratch copy of one sector's old vertices is reused for each sector in turn.
    std::vector<STerrainVertex> old(static_cast<size_t>(oldD) * static_cast<size_t>(oldD));
    for (size_t i = 0; i < sectors.size(); ++i) {
        STerrainSector& s = sectors[i];
        const STerrainVertex* before = TerrainEditVertices(s, old.size());
        for (size_t k = 0; k < old.size(); ++k) {
            // Without a usable mesh, the old vertex gets the same default fields that put uses.
            // Either way, its position comes from s.positions.
            old[k] = before ? before[k] : STerrainVertex{0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
            old[k].x = s.positions[k].x;
            old[k].y = s.positions[k].y;
            old[k].z = s.positions[k].z;
        }
        auto* out = reinterpret_cast<STerrainVertex*>(meshes[i]->Vertices().data());
        const auto at = [&](int32_t r, int32_t c) -> STerrainVertex& {
            return out[static_cast<size_t>(r * newD + c)];
        };
        const auto put = [&](int32_t r, int32_t c, float x, float y, float z) {
            at(r, c) = STerrainVertex{x, y, z, 0, 1, 0, 0, 0, 0, 0};
        };
        // Each old cell fills a 3 x 3 block of new points. The corners are copied whole, keeping
        // their other fields, and the five new points get fresh defaults. Points on block edges
        // are written by both neighbouring cells with equal values.
        for (int32_t i0 = 0; i0 < oldD - 1; ++i0)
            for (int32_t j = 0; j < oldD - 1; ++j) {
                const STerrainVertex& A = old[static_cast<size_t>(i0 * oldD + j)];
                const STerrainVertex& B = old[static_cast<size_t>(i0 * oldD + j + 1)];
                const STerrainVertex& C = old[static_cast<size_t>((i0 + 1) * oldD + j)];
                const STerrainVertex& E = old[static_cast<size_t>((i0 + 1) * oldD + j + 1)];
                const int32_t r = 2 * i0, c = 2 * j;
                at(r, c) = A;
                at(r, c + 2) = B;
                at(r + 2, c) = C;
                at(r + 2, c + 2) = E;
                // The edge midpoints take z (or x) straight from a corner as it stands, not as a
                // mean.
                put(r, c + 1, TerrainEditMid(A.x, B.x), TerrainEditMid(A.y, B.y), A.z);
                put(r + 1, c, A.x, TerrainEditMid(A.y, C.y), TerrainEditMid(A.z, C.z));
                put(r + 2, c + 1, TerrainEditMid(A.x, B.x), TerrainEditMid(C.y, E.y), C.z);
                put(r + 1, c + 2, B.x, TerrainEditMid(B.y, E.y), TerrainEditMid(B.z, E.z));
                // The centre's height is the mean along the A-E diagonal: A.y 0 and E.y 4 give 2,
                // whatever B and C hold.
                put(r + 1, c + 1, TerrainEditMid(A.x, B.x), TerrainEditMid(A.y, E.y),
                    TerrainEditMid(A.z, C.z));
            }
        // Each new cell has two triangles of three indices: newD 33 gives 2 x 32 x 32 x 3 = 6144.
        s.indices.resize(static_cast<size_t>(2 * (newD - 1) * (newD - 1)) * 3);
        WriteGridIndices(s.indices.data());
        std::copy(s.indices.begin(), s.indices.end(), meshes[i]->Indices().begin());
        s.positions.resize(newCount);
        for (size_t k = 0; k < newCount; ++k)
            s.positions[k] = {out[k].x, out[k].y, out[k].z};
        s.mesh = std::move(meshes[i]);
        // Clearing the strip and setting the LODs to -1 make the next draw rebuild this sector's
        // strip for the new grid.
        s.strip.reset();
        s.builtLod = -1;
        s.neighbourLods = {-1, -1, -1, -1};
    }
    sectorVertices = newD * newD;
    totalVertices = sectorCount * sectorVertices;
    totalTriangles = sectorCount * 2 * (newD - 1) * (newD - 1);
    // The extent is unchanged and there are twice as many cells per side, so each cell is half as
    // wide.
    cellSize /= 2.0f;
    cellSizeZ /= 2.0f;
    rebuildStrips = 1;
    ComputeBounds();
    // Texture coordinates are written again for the new vertices with the existing tiling.
    SetDetailTexCoords(0, tileX, tileZ);
    SetColorMapTexCoords(1, halfX, halfZ);
    return true;
}

// ---- heights -------------------------------------------------------------------------------------------

void CTerrain::WriteSectorVertex(size_t sector, size_t vertex, const SVec3& position) {
    STerrainSector& s = sectors[sector];
    s.positions[vertex] = position;
    if (STerrainVertex* v = TerrainEditVertices(s, s.positions.size())) {
        v[vertex].x = position.x;
        v[vertex].y = position.y;
        v[vertex].z = position.z;
    }
    // The sector's box is refitted only when the point leaves it. The terrain bounds only ever
    // grow here, so lowering a peak leaves them as they were.
    const SVec3 lo = Minimize(s.boxMin, position), hi = Maximize(s.boxMax, position);
    if (!(lo == s.boxMin) || !(hi == s.boxMax)) FitSectorBox(s, lo, hi);
    boundsMin = Minimize(boundsMin, position);
    boundsMax = Maximize(boundsMax, position);
}

bool CTerrain::SetCellVertex(int32_t cellX, int32_t cellZ, const SVec3& position, bool shared) {
    int32_t sx = 0, sz = 0, lx = 0, lz = 0;
    size_t sector = 0, vertex = 0;
    // Both lookups must succeed; a cell off the grid returns false with nothing written.
    if (!CellVertexSlot(cellX, cellZ, sector, vertex) || !CellToSector(cellX, cellZ, sx, sz, lx, lz))
        return false;
    WriteSectorVertex(sector, vertex, position);
    if (!shared) return true;
    // The same point as the last column (row) of the sector below it in the cell grid.
    const auto copyTo = [&](int32_t cellSectorX, int32_t cellSectorZ, int32_t localX, int32_t localZ) {
        // The sector column and the vertex column are taken from the far end, as n - 1 - x and d -
        // 1 - x, while z indexes directly.
        const size_t other = static_cast<size_t>((n - 1 - cellSectorX) + cellSectorZ * n);
        WriteSectorVertex(other, static_cast<size_t>(localZ * d + (d - 1 - localX)), position);
    };
    // A point on a sector's low x or z edge also belongs to the neighbour before it. A corner
    // belongs to four sectors and so gets three extra writes.
    const bool lowX = lx == 0 && sx > 0, lowZ = lz == 0 && sz > 0;
    if (lowX) copyTo(sx - 1, sz, d - 1, lz);
    if (lowZ) copyTo(sx, sz - 1, lx, d - 1);
    if (lowX && lowZ) copyTo(sx - 1, sz - 1, d - 1, d - 1);
    return true;
}

bool CTerrain::SetCellHeight(int32_t cellX, int32_t cellZ, float height) {
    SVec3 p;
    // Only the height changes and x and z are kept, while shared = true carries the write to every
    // sector holding the point.
    if (!GetCellVertex(cellX, cellZ, p)) return false;
    p.y = height;
    return SetCellVertex(cellX, cellZ, p, true);
}

bool CTerrain::SetSectorHeights(int32_t column, int32_t row, float height) {
    const int32_t index = GetSectorIndex(column, row);
    // Each vertex goes through WriteSectorVertex so the boxes and bounds follow. Edge points
    // shared with neighbours change only in this sector's copy.
    if (index < 0 || !HasSectors()) return false;
    const size_t sector = static_cast<size_t>(index);
    for (size_t k = 0; k < sectors[sector].positions.size(); ++k) {
        SVec3 p = sectors[sector].positions[k];
        p.y = height;
        WriteSectorVertex(sector, k, p);
    }
    return true;
}

bool CTerrain::SetAllHeights(float height) {
    if (!HasSectors()) return false;
    // The result of each sector's call is not checked.
    for (int32_t row = 0; row < n; ++row)
        for (int32_t column = 0; column < n; ++column)
            SetSectorHeights(column, row, height);
    return true;
}

bool CTerrain::SetHeightInRect(float x1, float z1, float x2, float z2, float height, bool inside) {
    if (!HasSectors()) return false;
    // The loop runs to last inclusive. The comparisons are strict, so a vertex exactly on the
    // rectangle's border counts as outside and, with inside false, is set as well.
    const int32_t last = CellsPerSide();
    for (int32_t cz = 0; cz <= last; ++cz)
        for (int32_t cx = 0; cx <= last; ++cx) {
            SVec3 p;
            if (!GetCellVertex(cx, cz, p)) continue;
            const bool within = p.x > x1 && p.x < x2 && p.z > z1 && p.z < z2;
            if (within == inside) SetCellHeight(cx, cz, height);
        }
    return true;
}

bool CTerrain::ApplyHeightBrush(const SHeightBrushStroke& stroke) {
    SVec3 centre;
    if (!GetCellVertex(stroke.cellX, stroke.cellZ, centre)) return false;
    const float amount = stroke.amount;
    // When not additive, each neighbour moves by a fifth of its weighted amount.
    const float factor = stroke.additive ? 1.0f : 0.2f;
    // Not additive, the brush raises towards the level `amount` and never above it.
    const auto level = [&](float h) {
        h = std::min(h, amount);
        // Falloff 2 in level mode sets each point it changes to amount exactly.
        return stroke.falloff == 2 ? amount : h;
    };
    float h = centre.y;
    // When not additive, the centre is capped at amount: with amount 3, h 1 becomes 4 and is
    // capped to 3, and h 5 becomes 8 and is also brought down to 3.
    if (stroke.additive)
        h += amount;
    else
        h = level(amount < 0.0f ? h - amount : h + amount);
    SetCellHeight(stroke.cellX, stroke.cellZ, h);

    constexpr int32_t kLastRing = 31;
    // Ring k is the square of cells at distance k around the centre and holds 8k cells: 2k + 1 on
    // the top and bottom rows and 2k - 1 on each side.
    for (int32_t k = 1; k <= kLastRing; ++k) {
        int32_t set = 0;
        const auto visit = [&](int32_t cx, int32_t cz) {
            SVec3 p;
            if (!GetCellVertex(cx, cz, p)) return;
            const float r = std::hypot(p.x - centre.x, p.z - centre.z);
            if (r > stroke.radius || stroke.radius <= 0.0f) return;
            const float q = r / stroke.radius;
            // With q at 0.5, falloff 0 gives a weight of 0.75, falloff 1 gives 0.25, and any other
            // value gives 1.
            const float w = stroke.falloff == 0   ? 1.0f - q * q
                            : stroke.falloff == 1 ? (1.0f - q) * (1.0f - q)
                                                  : 1.0f;
            float delta = amount * w * factor;
            // As at the centre, a negative amount turns into a rise when the brush is not
            // additive.
            if (!stroke.additive && amount < 0.0f) delta = -delta;
            float nh = p.y + delta;
            if (stroke.additive) {
                if ((amount > 0.0f && nh < p.y) || (amount < 0.0f && nh > p.y)) return;
            } else {
                nh = level(nh);
            }
            // set counts successful writes, not changes, so a ring counts whenever any of its
            // vertices lies within the radius.
            if (SetCellHeight(cx, cz, nh)) ++set;
        };
        for (int32_t i = -k; i <= k; ++i) {
            visit(stroke.cellX + i, stroke.cellZ - k);
            visit(stroke.cellX + i, stroke.cellZ + k);
        }
        for (int32_t j = -k + 1; j <= k - 1; ++j) {
            visit(stroke.cellX - k, stroke.cellZ + j);
            visit(stroke.cellX + k, stroke.cellZ + j);
        }
        // The first ring with no vertex inside the radius ends the stroke with true, which happens
        // at ring 1 when the radius is 0 or less. The result is false only when all 31 rings were
        // written.
        if (set == 0) return true;
    }
    return false;
}

bool CTerrain::LoadHeightMap(const std::wstring& path, float scale) {
    if (!HasSectors() || cellSize <= 0.0f) return false;
    CTgaImage picture;
    picture.Load(path);
    if (picture.pixels.empty()) {
        LOG_ERROR(L"Unable load tga file for height map.", 1);
        return false;
    }
    // The picture is centred on the terrain's whole cells: 128 cells and a 64-pixel picture start
    // at cell 32.
    const int32_t cells = static_cast<int32_t>(std::floor(width / cellSize));
    const int32_t w = picture.width, h = picture.height;
    const int32_t left = cells / 2 - w / 2, top = cells / 2 - h / 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Red is bits 16 to 23 of the pixel, and 128 is height 0, so red 255 gives 127 x scale
            // and red 0 gives -128 x scale. Pixels that land off the grid are skipped, because
            // SetCellHeight returns false for them.
            const int32_t red =
                static_cast<int32_t>((picture.pixels[static_cast<size_t>(x + y * w)] >> 16) & 0xFF);
            SetCellHeight(left + x, top + y, static_cast<float>(red - 128) * scale);
        }
    return true;
}

int CTerrain::LoadHeightPoints(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return 0;
    std::vector<SVec3> points; // x, height, z
    try {
        plat::BinaryReader ar(bytes);
        const int32_t count = ar.I32();
        // Each point is three 4-byte floats. The 64-bit product checks the count against the bytes
        // left, without overflow and before anything is allocated.
        if (count < 0 || static_cast<uint64_t>(count) * 12u > ar.Remaining())
            ar.Fail("height points beyond the end of the file");
        points.resize(static_cast<size_t>(count));
        for (SVec3& p : points) {
            p.x = ar.F32();
            p.y = ar.F32();
            p.z = ar.F32();
        }
    } catch (const plat::ReadError&) {
        LOG_ERROR(L"Damaged height points file '" + path + L"'", E_FAIL);
        return 0;
    }
    for (const SVec3& p : points) {
        int32_t cx = 0, cz = 0;
        // Each point sets its nearest grid vertex. Points off the terrain are dropped, and a later
        // point on the same vertex wins.
        if (FindNearestCellVertex(p.x, p.z, cx, cz)) SetCellHeight(cx, cz, p.y);
    }
    // The result is 1 once the file is read and 0 if it is missing or damaged.
    return 1;
}

// ---- lookups -------------------------------------------------------------------------------------------

float CTerrain::GetCellWeight(int32_t gridX, int32_t gridZ) const {
    if (!IsGridVertexValid(gridX, gridZ)) return 0.0f;
    // Grid coordinates count d vertices per sector, so gridX / d is the sector column and gridX %
    // d the vertex within it.
    const int32_t column = gridX / d, col = gridX % d, row = gridZ / d, vrow = gridZ % d;
    const bool sharedX = (col == 0 && column > 0) || (col == d - 1 && column < n - 1);
    const bool sharedZ = (vrow == 0 && row > 0) || (vrow == d - 1 && row < n - 1);
    // A point on an inner sector edge is stored in two sectors and weighs 0.5, and an inner corner
    // is stored in four and weighs 0.25, so summing over every stored copy counts each point once.
    // For example, with d 17 and n above 1, gridX 16 is the last column of sector 0 and is shared.
    if (sharedX && sharedZ) return 0.25f;
    return sharedX || sharedZ ? 0.5f : 1.0f;
}

bool CTerrain::FindNearestCellVertex(float x, float z, int32_t& cellX, int32_t& cellZ) const {
    int32_t cx = 0, cz = 0;
    if (!FindCellAt(x, z, cx, cz)) return false;
    // The nearest vertex must be one of the four corners of the cell holding the point.
    const int32_t corners[4][2] = {{cx, cz}, {cx + 1, cz}, {cx, cz + 1}, {cx + 1, cz + 1}};
    float best = 0.0f;
    bool found = false;
    for (const auto& c : corners) {
        SVec3 p;
        if (!GetCellVertex(c[0], c[1], p)) continue;
        const float dist = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        // Squared distances rank the same as distances, and on a tie the earlier corner stays.
        // cellX and cellZ are left as they were when nothing is found.
        if (!found || dist < best) {
            best = dist;
            cellX = c[0];
            cellZ = c[1];
            found = true;
        }
    }
    return found;
}

bool CTerrain::GetNormalAt(float x, float z, SVec3& normal) const {
    int32_t cx = 0, cz = 0;
    size_t sector = 0, vertex = 0;
    if (!FindNearestCellVertex(x, z, cx, cz) || !CellVertexSlot(cx, cz, sector, vertex)) return false;
    const STerrainSector& s = sectors[sector];
    if (!s.mesh || s.mesh->Vertices().size() < s.positions.size() * sizeof(STerrainVertex)) return false;
    // The result is the nearest vertex's stored normal, with no blending between vertices.
    const STerrainVertex& v = reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data())[vertex];
    normal = {v.nx, v.ny, v.nz};
    return true;
}

bool CTerrain::IsGridVertexValid(int32_t gridX, int32_t gridZ) const {
    // There are d * n coordinates per side in grid coordinates, where the edge points of
    // neighbouring sectors have separate coordinates.
    const int32_t size = d * n;
    return HasSectors() && gridX >= 0 && gridZ >= 0 && gridX < size && gridZ < size;
}

int32_t CTerrain::GetSectorLayerAtVertex(int32_t gridX, int32_t gridZ) const {
    if (!IsGridVertexValid(gridX, gridZ)) return -1;
    // A result of -1 marks a vertex off the grid.
    return sectors[static_cast<size_t>(gridX / d + (gridZ / d) * n)].layer;
}

void CTerrain::SetSectorObjectsAlwaysActive(int32_t index, int32_t value) {
    // Both sectorCount and the vector's size bound the index. Outside them the setter does nothing
    // and the getter returns 0.
    if (index >= 0 && index < sectorCount && static_cast<size_t>(index) < sectors.size())
        sectors[static_cast<size_t>(index)].alwaysActive = value;
}

int32_t CTerrain::GetSectorObjectsAlwaysActive(int32_t index) const {
    if (index < 0 || index >= sectorCount || static_cast<size_t>(index) >= sectors.size()) return 0;
    return sectors[static_cast<size_t>(index)].alwaysActive;
}

// ---- colour maps ---------------------------------------------------------------------------------------

void CTerrain::WorldToMapPixel(float x, float z, int32_t& px, int32_t& pz) const {
    // An empty map rectangle has no pixels.
    px = mapWidth > 0.0f ? static_cast<int32_t>(std::clamp(x - mapX, 0.0f, mapWidth) / mapWidth *
                                                static_cast<float>(mapPixelWidth))
                         : 0;
    // The point is clamped to the map rectangle, then scaled: mapWidth 100, 512 pixels and x 25
    // past mapX give pixel 128. The far edge gives mapPixelWidth itself.
    pz = mapDepth > 0.0f ? static_cast<int32_t>(std::clamp(z - mapZ, 0.0f, mapDepth) / mapDepth *
                                                static_cast<float>(mapPixelDepth))
                         : 0;
}

void CTerrain::MapPixelToWorld(int32_t px, int32_t pz, float& x, float& z) const {
    // Pixels are clamped to between 0 and the pixel size, so the world point stays in the map
    // rectangle; a zero pixel size gives the map's corner.
    px = std::clamp(px, 0, std::max(0, mapPixelWidth));
    pz = std::clamp(pz, 0, std::max(0, mapPixelDepth));
    x = mapX +
        (mapPixelWidth > 0 ? mapWidth * static_cast<float>(px) / static_cast<float>(mapPixelWidth) : 0.0f);
    z = mapZ +
        (mapPixelDepth > 0 ? mapDepth * static_cast<float>(pz) / static_cast<float>(mapPixelDepth) : 0.0f);
}

uint32_t CTerrain::ReadColorMap(float x, float z) {
    int32_t px = 0, pz = 0;
    WorldToMapPixel(x, z, px, pz);
    // The colour maps load at half or a quarter of their size at the lower texture qualities.
    if (g_ManagedTextures.quality == 1) {
        px /= 2;
        pz /= 2;
    } else if (g_ManagedTextures.quality == 2) {
        px /= 4;
        pz /= 4;
    }
    return canvas.ReadPixel(px, pz);
}

int32_t CTerrain::GroundTypeOfColor(uint32_t argb) {
    int32_t a = 0, r = 0, g = 0, b = 0;
    SplitArgb(argb, a, r, g, b);
    // Only channels above 128 count, and a later channel must strictly beat the earlier ones: r
    // 200, g 200, b 50 gives 1. All channels at or below 128 give 0, and alpha is never compared.
    int32_t type = 0, best = 128;
    if (r > best) {
        type = 1;
        best = r;
    }
    if (g > best) {
        type = 2;
        best = g;
    }
    if (b > best) type = 3;
    return type;
}

int32_t CTerrain::GetGroundType(float x, float z) {
    return GroundTypeOfColor(ReadColorMap(x, z));
}

// ---- picking -------------------------------------------------------------------------------------------

void CTerrain::BuildPickRay(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                            SVec3& origin, SVec3& direction) {
    SMatrix inverse;
    // Inverting the view matrix gives camera-to-world. If it cannot be inverted, the view-space
    // direction is used as it stands.
    if (!MatrixInverse(inverse, g_matView)) inverse = MatrixIdentity();
    SVec3 v;
    ScreenToViewDir(mouseX, mouseY, std::max(1, viewportWidth), std::max(1, viewportHeight), g_matProj, v);
    // Rows 0 to 2 turn the view-space direction into world space, and row 3 is the eye's world
    // position, where the ray starts. The direction is not normalised here.
    direction = inverse.Row3(0) * v.x + inverse.Row3(1) * v.y + inverse.Row3(2) * v.z;
    origin = inverse.Row3(3);
}

bool CTerrain::PickGroundPlane(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                               float& x, float& z) const {
    SVec3 origin, direction;
    BuildPickRay(viewportWidth, viewportHeight, mouseX, mouseY, origin, direction);
    // Sectors are tried in storage order, and the first hit is returned rather than the nearest.
    for (const STerrainSector& s : sectors) {
        SVec3 hit;
        // The quad test meets the whole line; ground behind the eye is not under the mouse.
        if (IntersectQuad(origin, direction, s.ground[0], s.ground[1], s.ground[2], s.ground[3], hit) &&
            Dot(hit - origin, direction) >= 0.0f) {
            x = hit.x;
            z = hit.z;
            return true;
        }
    }
    return false;
}

bool CTerrain::RayPickScreen(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                             float& hitX, float& hitZ, float& hitY, int32_t& gridX, int32_t& gridZ,
                             int textureSet, float& u, float& v) {
    SVec3 origin, direction;
    BuildPickRay(viewportWidth, viewportHeight, mouseX, mouseY, origin, direction);
    // The same ray as PickGroundPlane is passed to RayPick, which fills every output.
    return RayPick(origin, direction, hitX, hitZ, hitY, gridX, gridZ, textureSet, u, v);
}

// ---- statistics and small helpers ----------------------------------------------------------------------

CTerrain::SStatistics CTerrain::GetStatistics() const {
    SStatistics s;
    s.totalVertices = totalVertices;
    s.drawnVertices = drawnVertices;
    s.sectorVertices = sectorVertices;
    s.totalTriangles = totalTriangles;
    s.drawnTriangles = drawnTriangles;
    s.cellSize = cellSize;
    s.sectorsAtLod = sectorsAtLod;
    s.sectorsCulled = sectorsCulled;
    s.sectorsInAll = sectorsInAll;
    s.boundsMin = boundsMin;
    s.boundsMax = boundsMax;
    // The extents are taken as absolute differences of the bounds.
    s.extentX = std::fabs(boundsMax.x - boundsMin.x);
    s.extentZ = std::fabs(boundsMax.z - boundsMin.z);
    s.tileX = tileX;
    s.tileZ = tileZ;
    s.halfX = halfX;
    s.halfZ = halfZ;
    s.mapX = mapX;
    s.mapZ = mapZ;
    s.mapWidth = mapWidth;
    s.mapDepth = mapDepth;
    s.mapPixelWidth = mapPixelWidth;
    s.mapPixelDepth = mapPixelDepth;
    s.sectorsX = s.sectorsZ = n;
    // The half extent is worked out from the grid: d 33, n 8 and cellSize 2 give 32 x 8 x 2 / 2 =
    // 256.
    s.halfExtentX = s.halfExtentZ = static_cast<float>(d - 1) * static_cast<float>(n) * cellSize / 2.0f;
    return s;
}

bool IntersectLines2D(const SVec2& a1, const SVec2& a2, const SVec2& b1, const SVec2& b2, float& ta,
                      float& tb) {
    const SVec2 r{a2.x - a1.x, a2.y - a1.y}, s{b2.x - b1.x, b2.y - b1.y}, q{b1.x - a1.x, b1.y - a1.y};
    // This solves a1 + ta r = b1 + tb s with 2D cross products. den is zero for parallel lines or
    // a zero-length segment, and ta and tb are then left untouched.
    const float den = r.x * s.y - r.y * s.x;
    if (den == 0.0f) return false;
    ta = (q.x * s.y - q.y * s.x) / den;
    // For example, a from (0,0) to (2,0) and b from (1,-1) to (1,1) give r (2,0), s (0,2), q
    // (1,-1), den 4, and ta and tb of 0.5, meeting at (1,0).
    tb = (q.x * r.y - q.y * r.x) / den;
    return true;
}

bool IntersectSegments2D(const SVec2& a1, const SVec2& a2, const SVec2& b1, const SVec2& b2, SVec2& point) {
    float ta = 0.0f, tb = 0.0f;
    // Both parameters must lie in 0 to 1 inclusive, so segments that only touch at an end still
    // count. point is left untouched when the result is false.
    if (!IntersectLines2D(a1, a2, b1, b2, ta, tb) || ta < 0.0f || ta > 1.0f || tb < 0.0f || tb > 1.0f)
        return false;
    point = {a1.x + ta * (a2.x - a1.x), a1.y + ta * (a2.y - a1.y)};
    return true;
}

bool TestViewFrustum(float x, float y, float z) {
    // The point is tested against the global camera's current frustum.
    return g_Camera.frustum.ContainsPoint(x, y, z);
}
