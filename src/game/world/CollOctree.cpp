/*
 * Keeps a flat grid of equal cubic cells over the terrain, where static objects' meshes are cut to
 * each cell box so that collision queries only test the triangles near a point or ray. Create sets
 * the grid shape. AddObject clips an object's own mesh and its companion ground and collision
 * meshes into per-cell records, with one record per object per cell. The ground-height, ray,
 * ground-point and sphere queries gather candidate cells and test the clipped parts in them, while
 * cylinder objects are tested directly from the sector lists. The grid round-trips through a cache
 * file beside the scene, which LoadCollisionCache reuses while no scene file is newer, and
 * otherwise rebuilds and saves.
 */
#include "game/world/CollOctree.h"

#include "engine/core/Collision.h"
#include "engine/core/Cylinder.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "platform/Fs.h"
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

// The single grid that LoadCollisionCache fills, rebuilds and saves for the scene being entered.
CCollOctree g_CollOctree;

namespace {

using plat::mesh::Mesh;
using CollTriangle = std::array<SVec3, 3>;

// Says which of a record's three parts a clipped mesh fills; DrawMeshes takes the same numbers to
// pick parts and colours.
enum CollPartSlot { kCollObjectPart = 0, kCollGroundPart = 1, kCollCollisionPart = 2 };

// Grids beyond this many cells are refused, on building and reading alike.
constexpr int64_t kCollMaxCells = int64_t(1) << 24;
// The least bytes a cell record and an object record take in the cache file.
constexpr size_t kCollCellRecordBytes = 4 + 24 + 96 + 1 + 4;
// An object record is its marker, id, three meshes and reserved fields, as Write lays them out;
// Read passes these sizes to the reader's count checks along with each count.
constexpr size_t kCollObjectRecordBytes = 4 + 4 + 3 * 8 + 28 + 2;

// A non-owning view into the mesh's own index and vertex buffers, valid only while that mesh lives
// and is unchanged.
SMeshView CollMeshView(const Mesh& mesh) {
    SMeshView v;
    v.faceCount = mesh.NumFaces();
    v.vertexCount = mesh.NumVertices();
    v.vertexStride = mesh.NumBytesPerVertex();
    v.indices = mesh.Indices().data();
    v.vertices = mesh.Vertices().data();
    return v;
}

// The nearest two-sided hit of the ray on the mesh; false (best unchanged) when none.
bool CollIntersect(const Mesh& mesh, const SVec3& origin, const SVec3& direction, float& distance) {
    SMeshHit hit;
    if (!IntersectMesh(CollMeshView(mesh), origin, direction, &hit)) return false;
    distance = hit.distance;
    return true;
}

// Picks the processor-side copy when the model has one, else its draw mesh; a null model gives
// null.
const Mesh* CollSourceMesh(const CMesh* model) {
    if (!model) return nullptr;
    if (model->systemMesh) return model->systemMesh.get();
    return model->drawMesh.get();
}

// Cells per axis, or -1 when the span is not a usable number or too large.
int64_t CollAxisCount(float min, float max, float size) {
    // Span plus one cell, truncated: min 0, max 10 and size 5 give (10 + 5) / 5 = 3 cells, so a
    // point exactly at max still falls in cell 2. A NaN span fails the >= 1 test and returns -1.
    const double count = std::trunc((std::fabs(double(min) - double(max)) + size) / size);
    if (!(count >= 1.0) || count > double(kCollMaxCells)) return -1;
    return static_cast<int64_t>(count);
}

float CollPlaneDistance(const SPlane& p, const SVec3& v) {
    // Signed distance along the normalised plane normal; a plane with a zero normal reports 0,
    // which the clipper counts as inside.
    const float n = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    return n > 0.0f ? (p.a * v.x + p.b * v.y + p.c * v.z + p.d) / n : 0.0f;
}

SVec3 CollCrossing(const SPlane& plane, const SVec3& inside, const SVec3& outside) {
    SVec3 out;
    // If PlaneIntersectLine finds no crossing, the inside vertex is used, so the clipped triangle
    // shrinks rather than taking an undefined point.
    return PlaneIntersectLine(out, plane, inside, outside) ? out : inside;
}

// Restores the graphics device when the cache has been read: cell parts are processor-only meshes.
struct CollNoDeviceScope {
    // Captured by the member initialiser, which runs before the constructor body clears the
    // global, so the destructor restores the device that was current.
    plat::gfx::Device* saved = g_pDevice;
    CollNoDeviceScope() { g_pDevice = nullptr; }
    ~CollNoDeviceScope() { g_pDevice = saved; }
    CollNoDeviceScope(const CollNoDeviceScope&) = delete;
    CollNoDeviceScope& operator=(const CollNoDeviceScope&) = delete;
};

// The objects cached records may name: the static objects of the current scene by id (the first of an
// id, in the order the sector lists hold them). The grid is built from static objects only, and only they
// are taken out of it when they leave the scene; a person or an emitter sharing the id would be left in
// the grid after it is destroyed. Gathered once for a whole file rather than searched for each record.
std::unordered_map<int32_t, CGameObj*> CollStaticObjectsById() {
    std::unordered_map<int32_t, CGameObj*> found;
    // With no current terrain the map is empty, and every cached record resolves to no object.
    if (!g_CurrentTerrain) return found;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o && o->kind == kObjStatic) found.try_emplace(o->objectId, o);
    return found;
}

} // namespace

// ---- clipping -----------------------------------------------------------------------------------------

void ClipTriangleToPlanes(const CollTriangle& triangle, const std::array<SPlane, 6>& planes,
                          std::vector<CollTriangle>& out) {
    // Clips against each plane in turn, feeding the survivors of one plane to the next; a vertex
    // at distance zero counts as inside, so faces lying on a cell wall are kept. Results are
    // appended and never cleared, so the caller collects the pieces of many faces in one vector.
    std::vector<CollTriangle> queue{triangle}, next;
    for (const SPlane& plane : planes) {
        next.clear();
        for (const CollTriangle& t : queue) {
            SVec3 in[3], outside[3];
            int nIn = 0, nOut = 0;
            for (const SVec3& v : t)
                (CollPlaneDistance(plane, v) < 0.0f ? outside[nOut++] : in[nIn++]) = v;
            // All in keeps the face as it is; none in matches no branch and drops the face.
            if (nIn == 3) {
                next.push_back(t);
            } else if (nIn == 1) {
                // One vertex in: the face shrinks to a triangle from that vertex to the two points
                // where its edges cross the plane.
                next.push_back(
                    {in[0], CollCrossing(plane, in[0], outside[0]), CollCrossing(plane, in[0], outside[1])});
            } else if (nIn == 2) {
                // Two in: the kept part is the quad in[0], p1, p2, in[1], split along p1 to in[1]
                // into two triangles.
                const SVec3 p1 = CollCrossing(plane, in[0], outside[0]);
                const SVec3 p2 = CollCrossing(plane, in[1], outside[0]);
                next.push_back({in[0], p1, in[1]});
                next.push_back({p1, in[1], p2});
            }
        }
        queue.swap(next);
        // Once nothing is left, the remaining planes cannot bring faces back.
        if (queue.empty()) break;
    }
    out.insert(out.end(), queue.begin(), queue.end());
}

// ---- building -----------------------------------------------------------------------------------------

bool CCollOctree::CreateFromTerrain(const CTerrain* terrain) {
    if (!terrain) return false;
    SVec3 lo, hi;
    terrain->GetBounds(lo, hi);
    // Snaps each bound outward to a multiple of the cell size with one spare cell: with size 10,
    // lo 23 gives 10 * (2 - 1) = 10 and hi 47 gives 10 * (4 + 1) = 50. Because trunc rounds
    // towards zero, lo -23 gives -30.
    const auto below = [](float v) { return kCellSize * (std::trunc(v / kCellSize) - 1.0f); };
    const auto above = [](float v) { return kCellSize * (std::trunc(v / kCellSize) + 1.0f); };
    const SVec3 min{below(lo.x), below(lo.y), below(lo.z)};
    // The top gets a further 100 units, so the bounds of objects above the highest ground point
    // can still fall inside the grid.
    const SVec3 max{above(hi.x), above(hi.y) + 100.0f, above(hi.z)};
    return Create(min, max, kCellSize);
}

bool CCollOctree::Create(const SVec3& min, const SVec3& max, float size) {
    // Any old grid goes first, so a refused size leaves no grid at all rather than the previous
    // one.
    Destroy();
    // Rejects zero, negative and NaN sizes.
    if (!(size > 0.0f)) return false;
    const int64_t cx = CollAxisCount(min.x, max.x, size), cy = CollAxisCount(min.y, max.y, size),
                  cz = CollAxisCount(min.z, max.z, size);
    if (cx < 0 || cy < 0 || cz < 0 || cx * cy * cz > kCollMaxCells) {
        LOG_ERROR(L"Collision grid too large for the terrain", E_FAIL);
        return false;
    }
    minCorner = min;
    maxCorner = max;
    cellSize = size;
    nx = static_cast<int32_t>(cx);
    ny = static_cast<int32_t>(cy);
    nz = static_cast<int32_t>(cz);
    // This is below the limit checked above, so the product fits an int32.
    cellCount = nx * ny * nz;
    // One spare cell is kept past cellCount; Write gives it a zero box and no records, and Read
    // refuses a cache that puts records in it.
    cells.resize(static_cast<size_t>(cellCount) + 1);
    return true;
}

void CCollOctree::Destroy() {
    // Clears the records, then frees the vector's memory and zeroes the counts.
    ClearAll();
    cells.clear();
    cells.shrink_to_fit();
    nx = ny = nz = cellCount = 0;
}

void CCollOctree::ClearAll() {
    // Drops every record but keeps the grid shape and each cell's empty flag, so objects can be
    // added again without calling Create.
    for (SCollGridCell& cell : cells)
        cell.records.clear();
}

bool CCollOctree::AddObject(CGameObj* object) {
    // Only static objects with a LOD mesh are clipped in; collisionKind 1 objects are left to
    // RayHitCylinders, which tests them as cylinders from the sector lists.
    if (!object || object->kind != kObjStatic || object->model.collisionKind == 1 || !object->GetLodMesh())
        return false;
    // Counts accepted objects even when clipping then fails, for example because the object
    // reaches outside the grid.
    ++objectsAdded;
    return AddObjectToCells(object);
}

void CCollOctree::RemoveObject(const CGameObj* object) {
    if (!object) return;
    // Scans every cell, because the grid keeps no list of an object's cells; AddClippedMesh keeps
    // at most one record per object per cell, so one erase per cell is enough.
    for (SCollGridCell& cell : cells) {
        const auto it = std::find_if(cell.records.begin(), cell.records.end(),
                                     [&](const SCollCell& r) { return r.object == object; });
        if (it == cell.records.end()) continue;
        cell.records.erase(it);
        // Marks the cell empty once its last record is gone, so ray and sphere queries skip it.
        if (cell.records.empty()) cell.empty = 1;
    }
}

bool CCollOctree::UpdateObject(CGameObj* object) {
    // Removes the object, then re-clips it with its current transform; if AddObject now refuses
    // it, the object stays out of the grid.
    RemoveObject(object);
    return AddObject(object);
}

bool CCollOctree::Contains(const CGameObj* object) const {
    if (!object) return false;
    // A full scan of every record, so its cost grows with the whole grid.
    for (const SCollGridCell& cell : cells)
        for (const SCollCell& r : cell.records)
            if (r.object == object) return true;
    return false;
}

void CCollOctree::AddTerrainObjects(const CTerrain& terrain) {
    // AddObject repeats the static check and applies the rest of its rules.
    for (const auto& list : terrain.sectorLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o && o->kind == kObjStatic) AddObject(o);
}

bool CCollOctree::AddObjectToCells(CGameObj* object) {
    if (!HasTable()) return false;
    // The world matrix is refreshed first because both the bounding box and the clipping below
    // transform by it.
    object->UpdateWorldMatrix();
    const Mesh* mesh = CollSourceMesh(object->GetLodMesh());
    if (!mesh) return false;
    SVec3 lo, hi;
    // The world-space box of the LOD mesh, used only to choose the range of cells to clip into.
    if (Failed(GetMeshBoundingBox(*mesh, lo, hi, &object->worldMatrix))) return false;
    int32_t x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    // Both box corners must lie in the grid; an object reaching outside it is added to no cell.
    if (!GetCellCoords(lo, x0, y0, z0) || !GetCellCoords(hi, x1, y1, z1)) return false;

    // The companion meshes: "<model> coll.mesh" blocks, "<model> ground.mesh" is walked on.
    const auto companion = [&](const wchar_t* suffix) -> const Mesh* {
        // Each companion found is given a reference and refreshed before its mesh is read.
        const int32_t index = g_ManagedMeshes.FindIndex(object->name + suffix);
        if (index < 0) return nullptr;
        g_ManagedMeshes.AddRef(index);
        g_ManagedMeshes.Refresh(index);
        return CollSourceMesh(g_ManagedMeshes.GetModel(index));
    };
    const Mesh* collision = companion(L" coll.mesh");
    const Mesh* ground = companion(L" ground.mesh");
    // The object's own mesh is stored only for collisionKind 2 or walkable objects; other kinds
    // rely on their companions.
    const bool ownMesh = object->model.collisionKind == 2 || object->model.walkable == 1;

    // Each covered cell clips each mesh afresh; a cell the mesh does not reach gets nothing from
    // AddClippedMesh.
    for (int32_t ix = x0; ix <= x1; ++ix)
        for (int32_t iy = y0; iy <= y1; ++iy)
            for (int32_t iz = z0; iz <= z1; ++iz) {
                const int32_t index = CellIndex(ix, iy, iz);
                if (ownMesh) AddClippedMesh(index, object, *mesh, &object->worldMatrix, kCollObjectPart);
                if (collision)
                    AddClippedMesh(index, object, *collision, &object->worldMatrix, kCollCollisionPart);
                if (ground) AddClippedMesh(index, object, *ground, &object->worldMatrix, kCollGroundPart);
            }
    return true;
}

bool CCollOctree::AddClippedMesh(int32_t index, CGameObj* object, const Mesh& mesh, const SMatrix* matrix,
                                 int slot) {
    SVec3 lo, hi;
    // The cell's box becomes six inward-facing planes for the clipper.
    CellBox(index, lo, hi);
    const std::array<SPlane, 6> planes = BoxPlanes(lo, hi);

    const SMeshView view = CollMeshView(mesh);
    // A mesh without index or vertex data yields no part.
    if (!view.indices || !view.vertices) return false;
    std::vector<CollTriangle> kept;
    for (uint32_t f = 0; f < view.faceCount; ++f) {
        CollTriangle t;
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            // Indices are 16-bit; a face naming a vertex past the vertex count is dropped whole.
            const uint16_t i = view.indices[f * 3 + static_cast<uint32_t>(k)];
            if (i >= view.vertexCount)
                valid = false;
            else
                t[static_cast<size_t>(k)] =
                    matrix ? TransformCoord(view.Position(i), *matrix) : view.Position(i);
        }
        if (valid) ClipTriangleToPlanes(t, planes, kept);
    }
    // A cell the mesh does not reach stores nothing and leaves any earlier part in that slot. Each
    // kept triangle takes three vertices of its own, so 16-bit indices allow at most 21845
    // triangles; 21846 would need 65538 vertices.
    if (kept.empty() || kept.size() * 3 > 65535) return false;

    std::shared_ptr<Mesh> part;
    // A processor-memory, position-only mesh with one face per kept triangle and three unshared
    // vertices per face.
    if (Failed(Mesh::Create(static_cast<uint32_t>(kept.size()), static_cast<uint32_t>(kept.size() * 3),
                            plat::mesh::option::SystemMem, plat::gfx::fvf::XYZ, nullptr, part)))
        return false;
    // Position-only vertices are three consecutive floats, written in the order the triangles were
    // kept.
    auto* positions = reinterpret_cast<float*>(part->Vertices().data());
    for (size_t k = 0; k < kept.size() * 3; ++k) {
        const SVec3& p = kept[k / 3][k % 3];
        positions[k * 3 + 0] = p.x;
        positions[k * 3 + 1] = p.y;
        positions[k * 3 + 2] = p.z;
    }
    // Indices simply count up, matching the unshared vertex layout.
    uint16_t next = 0;
    for (uint16_t& i : part->Indices())
        i = next++;
    std::vector<uint32_t> adjacency;
    // Adjacency built with zero tolerance feeds the optimiser; when it cannot be built, the part
    // is stored unoptimised.
    if (!Failed(part->GenerateAdjacency(0.0f, adjacency)))
        part->OptimizeInplace(plat::mesh::optimize::Compact | plat::mesh::optimize::AttrSort |
                                  plat::mesh::optimize::VertexCache,
                              adjacency.data(), nullptr, nullptr, nullptr);

    // Finds or creates the object's record, so all three parts of one object in one cell share a
    // record.
    SCollGridCell& cell = cells[static_cast<size_t>(index)];
    auto it = std::find_if(cell.records.begin(), cell.records.end(),
                           [&](const SCollCell& r) { return r.object == object; });
    if (it == cell.records.end()) {
        SCollCell record;
        record.object = object;
        record.objectId = object->objectId;
        cell.records.push_back(std::move(record));
        it = std::prev(cell.records.end());
    }
    (slot == kCollObjectPart   ? it->objectPart
     : slot == kCollGroundPart ? it->groundPart
                               : it->collisionPart) = std::move(part);
    // Moving the part in replaces any earlier part in that slot, and the cell is marked as having
    // content for queries.
    cell.empty = 0;
    return true;
}

// ---- cells --------------------------------------------------------------------------------------------

bool CCollOctree::GetCellCoords(const SVec3& p, int32_t& ix, int32_t& iy, int32_t& iz) const {
    // Inclusive on both corners; NaN coordinates fail every comparison and return false.
    if (!(p.x >= minCorner.x && p.x <= maxCorner.x && p.y >= minCorner.y && p.y <= maxCorner.y &&
          p.z >= minCorner.z && p.z <= maxCorner.z))
        return false;
    // The point is at or above the minimum corner, so the int cast floors: min 0, size 10 and x 25
    // give cell 2.
    ix = static_cast<int32_t>((p.x - minCorner.x) / cellSize);
    iy = static_cast<int32_t>((p.y - minCorner.y) / cellSize);
    iz = static_cast<int32_t>((p.z - minCorner.z) / cellSize);
    // The grid reaches at least one cell beyond the maximum corner, so these hold; a grid read from a
    // cache need not.
    return ix < nx && iy < ny && iz < nz;
}

int32_t CCollOctree::GetCellIndex(const SVec3& point) const {
    int32_t ix = 0, iy = 0, iz = 0;
    // -1 marks a point outside the grid, which DrawCell ignores.
    return GetCellCoords(point, ix, iy, iz) ? CellIndex(ix, iy, iz) : -1;
}

void CCollOctree::CellBox(int32_t index, SVec3& min, SVec3& max) const {
    // Out-of-range indices give a zero box; the ny * nz test also guards the division on an empty
    // grid.
    if (index < 0 || index >= cellCount || ny * nz == 0) {
        min = max = SVec3{};
        return;
    }
    // Indices are x-major: with ny 4 and nz 5, index 27 gives ix 27 / 20 = 1, iy (27 / 5) % 4 = 1
    // and iz 27 % 5 = 2.
    const int32_t ix = index / (ny * nz), iy = (index / nz) % ny, iz = index % nz;
    min = {minCorner.x + static_cast<float>(ix) * cellSize, minCorner.y + static_cast<float>(iy) * cellSize,
           minCorner.z + static_cast<float>(iz) * cellSize};
    max = {min.x + cellSize, min.y + cellSize, min.z + cellSize};
}

std::array<SPlane, 6> CCollOctree::BoxPlanes(const SVec3& min, const SVec3& max) {
    // The normals point into the box from both corners, so CollPlaneDistance is non-negative for
    // points inside.
    return {PlaneFromPointNormal(min, {1, 0, 0}),  PlaneFromPointNormal(min, {0, 1, 0}),
            PlaneFromPointNormal(min, {0, 0, 1}),  PlaneFromPointNormal(max, {-1, 0, 0}),
            PlaneFromPointNormal(max, {0, -1, 0}), PlaneFromPointNormal(max, {0, 0, -1})};
}

int32_t CCollOctree::CollectRayCells(const SVec3& origin, const SVec3& direction,
                                     std::vector<int32_t>& out) const {
    // Returns how many cells were found, or -1 when a vertical ray's column lies outside the grid.
    out.clear();
    if (!HasTable()) return 0;
    // Cells flagged empty are skipped before the box test; the others are kept only if the ray
    // meets their box.
    const auto consider = [&](int32_t index) {
        const SCollGridCell& cell = cells[static_cast<size_t>(index)];
        if (cell.empty) return;
        SVec3 lo, hi;
        CellBox(index, lo, hi);
        if (RayHitsBox(origin, direction, lo, hi)) out.push_back(index);
    };
    // An exactly vertical ray takes the whole column at the origin's x and z, from the bottom
    // layer to the top, whatever the origin's height; the two corner lookups share x and z, so
    // only their y indices differ.
    if (direction.y == -1.0f || direction.y == 1.0f) {
        int32_t x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
        if (!GetCellCoords({origin.x, minCorner.y, origin.z}, x0, y0, z0) ||
            !GetCellCoords({origin.x, maxCorner.y, origin.z}, x1, y1, z1))
            return -1;
        for (int32_t iy = y0; iy <= y1; ++iy)
            consider(CellIndex(x0, iy, z0));
        return static_cast<int32_t>(out.size());
    }
    // The block from one cell below to one above the origin's cell, clamped to the grid on each end.
    const auto range = [&](float value, float min, int32_t n, int32_t& lo, int32_t& hi) {
        // Example: cell size 10, a value 25 above min and n 8 give c 2, so cells 1 to 3 are
        // searched. An origin outside the grid clamps to the edge cells, and a NaN origin gives lo
        // 0 and hi -1, so the loop is empty.
        const float c = std::trunc((value - min) / cellSize);
        const float limit = static_cast<float>(n - 1);
        lo = static_cast<int32_t>(std::isnan(c) ? 0.0f : std::clamp(c - 1.0f, 0.0f, limit));
        hi = static_cast<int32_t>(std::isnan(c) ? -1.0f : std::clamp(c + 1.0f, 0.0f, limit));
    };
    // Other rays search only this block of at most 27 cells, so surfaces more than a cell away
    // from the origin's cell are not found.
    int32_t xl = 0, xh = 0, yl = 0, yh = 0, zl = 0, zh = 0;
    range(origin.x, minCorner.x, nx, xl, xh);
    range(origin.y, minCorner.y, ny, yl, yh);
    range(origin.z, minCorner.z, nz, zl, zh);
    for (int32_t ix = xl; ix <= xh; ++ix)
        for (int32_t iy = yl; iy <= yh; ++iy)
            for (int32_t iz = zl; iz <= zh; ++iz)
                consider(CellIndex(ix, iy, iz));
    return static_cast<int32_t>(out.size());
}

// ---- queries ------------------------------------------------------------------------------------------

bool CCollOctree::GetGroundHeight(float x, float z, float& height) const {
    // height is both input and output: the probes start 2 units above the height passed in, and it
    // is overwritten only on a hit.
    if (!HasTable() || !enabled) return false;
    const float y0 = height + 2.0f;
    const SVec3 down{0.0f, -1.0f, 0.0f};
    // Three probes about a quarter unit around (x, z) average the surface over a small triangle;
    // the cells searched come from the centre's column alone.
    const SVec3 probes[3] = {{x, y0, z - 0.25f}, {x + 0.17f, y0, z + 0.17f}, {x - 0.17f, y0, z + 0.17f}};
    std::vector<int32_t> column;
    CollectRayCells({x, y0, z}, down, column);

    float best[3];
    bool hit[3] = {false, false, false};
    // The first pass tests ground parts and the second tests the own parts of walkable objects;
    // each probe keeps its nearest hit.
    const auto pass = [&](bool walkableObjects) {
        for (int32_t index : column)
            for (const SCollCell& r : cells[static_cast<size_t>(index)].records) {
                const Mesh* part = nullptr;
                if (!walkableObjects)
                    part = r.groundPart.get();
                else if (r.object && r.object->model.walkable == 1)
                    part = r.objectPart.get();
                if (!part) continue;
                for (int k = 0; k < 3; ++k) {
                    float d = 0.0f;
                    if (CollIntersect(*part, probes[k], down, d) && (!hit[k] || d < best[k])) {
                        best[k] = d;
                        hit[k] = true;
                    }
                }
            }
    };
    pass(false);
    // Walkable object surfaces are tried only when no probe hit any ground part.
    if (!hit[0] && !hit[1] && !hit[2]) pass(true);
    float sum = 0.0f;
    int count = 0;
    for (int k = 0; k < 3; ++k)
        if (hit[k]) {
            sum += best[k];
            ++count;
        }
    if (count == 0) return false;
    // The height is the start minus the mean of the probes that hit: a start of 12 with hits at
    // 3.0 and 3.2 gives 12 - 3.1 = 8.9.
    height = y0 - sum / static_cast<float>(count);
    return true;
}

bool CCollOctree::RayHit(const SVec3& origin, const SVec3& direction, float& distance, bool testCylinders) {
    // Returns false when the grid is missing or switched off, leaving distance unchanged.
    if (!HasTable() || !enabled) return false;
    float cylinderDistance = 0.0f;
    // Cylinder objects are tested only when the caller asks.
    const bool cylinderHit = testCylinders && RayHitCylinders(origin, direction, cylinderDistance);

    std::vector<int32_t> found;
    CollectRayCells(origin, direction, found);
    // Of the statistics counters, rayCells is replaced on each call, while the test counts below
    // only grow.
    rayCells = static_cast<int32_t>(found.size());
    bool meshHit = false;
    float meshDistance = 0.0f;
    for (int32_t index : found)
        for (const SCollCell& r : cells[static_cast<size_t>(index)].records) {
            if (!r.object) continue;
            const int32_t kind = r.object->model.collisionKind;
            const Mesh* part = nullptr;
            // A collision part answers for kinds 2 and 3, and a kind 2 object without one falls
            // back to its own part; any other kind is not tested.
            if (r.collisionPart && (kind == 2 || kind == 3)) {
                part = r.collisionPart.get();
                ++collisionRayTests;
            } else if (r.objectPart && kind == 2) {
                part = r.objectPart.get();
                ++objectRayTests;
            } else {
                continue;
            }
            facesTested += static_cast<int32_t>(part->NumFaces());
            float d = 0.0f;
            if (CollIntersect(*part, origin, direction, d) && (!meshHit || d < meshDistance)) {
                meshDistance = d;
                meshHit = true;
            }
        }
    if (!meshHit && !cylinderHit) return false;
    // The nearer of a mesh hit and a cylinder hit wins.
    if (meshHit && cylinderHit)
        distance = std::min(meshDistance, cylinderDistance);
    else
        distance = meshHit ? meshDistance : cylinderDistance;
    return true;
}

bool CCollOctree::RayHitCylinders(const SVec3& origin, const SVec3& direction, float& distance) {
    // 99999.9 is left in distance when nothing is hit.
    distance = 99999.9f;
    if (!g_CurrentTerrain) return false;
    const CTerrain& terrain = *g_CurrentTerrain;
    bool any = false;
    VisitSectorsAround(terrain, origin.x, origin.z, [&](int32_t sector) {
        // Sector numbers past the end of the list are ignored.
        if (sector >= static_cast<int32_t>(terrain.sectorLists.size())) return;
        const auto& list = terrain.sectorLists[static_cast<size_t>(sector)];
        if (!list) return;
        for (const CGameObj* o : list->objects) {
            if (!o || o->kind != kObjStatic || o->model.collisionKind != 1) continue;
            // The model radius scales with the object's size; an object with a zero radius has no
            // cylinder and is skipped.
            const float radius = o->model.cylinderRadius * o->size;
            if (radius == 0.0f) continue;
            // The cylinder stands at the object's position, shifted by the model's x and z
            // offsets.
            const SVec3 base{o->transform.position.x + o->model.offsetX, o->transform.position.y,
                             o->transform.position.z + o->model.offsetZ};
            ++cylinderTests;
            if (!RayHitsCylinder(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z, base.x,
                                 base.y, base.z, radius, 9999.9f))
                continue;
            // The distance is the straight line from the origin to the base point less the radius,
            // clamped at 0, not the point where the ray meets the cylinder: a base 10 away with
            // radius 2 gives 8.
            const float d = std::max(0.0f, Length(base - origin) - radius);
            if (d < distance) distance = d;
            any = true;
        }
    });
    return any;
}

bool CCollOctree::RayGroundPoint(const SVec3& origin, const SVec3& direction, float& x, float& z, float& y,
                                 float& distance) {
    if (!HasTable() || !enabled) return false;
    std::vector<int32_t> found;
    CollectRayCells(origin, direction, found);
    // Hits farther than 1e9 are ignored.
    float best = 1e9f;
    bool hit = false;
    for (int32_t index : found)
        for (const SCollCell& r : cells[static_cast<size_t>(index)].records) {
            // Walkable objects answer with their own part and ignore their ground part; all other
            // records use the ground part, including records whose object was not resolved.
            const Mesh* part =
                r.object && r.object->model.walkable == 1 ? r.objectPart.get() : r.groundPart.get();
            float d = 0.0f;
            if (part && CollIntersect(*part, origin, direction, d) && d < best) {
                best = d;
                hit = true;
            }
        }
    if (!hit) return false;
    SVec3 p;
    // The outputs are written only on a hit, taken from the point at distance best along the
    // direction.
    PointAlong(origin, direction, best, p);
    x = p.x;
    z = p.z;
    y = p.y;
    distance = best;
    return true;
}

bool CCollOctree::CollideSphere(SVec3& centre, SVec3& target, float radius) {
    // The sphere counters describe the last call only.
    sphereTests = sphereContacts = spherePushes = 0;
    int32_t ix = 0, iy = 0, iz = 0;
    // The centre must lie in the grid; the result says the test ran, not that anything was
    // touched.
    if (!HasTable() || !GetCellCoords(centre, ix, iy, iz)) return false;
    const auto nearHalf = [&](float value, float min, int32_t i) {
        // Picks the neighbour on the side of the cell's middle nearest the value: with min 0, size
        // 10 and cell 2, x 23 is below the middle at 25, giving -1 and so cells 2 and 1.
        return value < min + (static_cast<float>(i) + 0.5f) * cellSize ? -1 : 1;
    };
    const int32_t sx = nearHalf(centre.x, minCorner.x, ix), sz = nearHalf(centre.z, minCorner.z, iz);
    // Covers the 2 by 2 block of cells nearest the centre in x and z, on the centre's layer only.
    for (int32_t cx : {ix, ix + sx})
        for (int32_t cz : {iz, iz + sz}) {
            if (cx < 0 || cx >= nx || cz < 0 || cz >= nz) continue;
            const SCollGridCell& cell = cells[static_cast<size_t>(CellIndex(cx, iy, cz))];
            if (cell.empty) continue;
            for (const SCollCell& r : cell.records) {
                if (!r.object) continue;
                const int32_t kind = r.object->model.collisionKind;
                const Mesh* part = nullptr;
                // Kind 2 uses the collision part, else its own part; kind 3 uses only a collision
                // part; other kinds are not tested.
                if (kind == 2)
                    part = r.collisionPart ? r.collisionPart.get() : r.objectPart.get();
                else if (kind == 3)
                    part = r.collisionPart.get();
                if (!part) continue;
                ++sphereTests;
                const SMeshView view = CollMeshView(*part);
                // centre and target go to CollideSphereMesh for each part in turn, together with a
                // view over that part.
                CollideSphereMesh(centre, target, radius, &view);
            }
        }
    return true;
}

// ---- cache file ---------------------------------------------------------------------------------------

void CCollOctree::Write(plat::BinaryWriter& ar) const {
    // The layout is the version number and text, statistics, enabled flag, grid counts and size,
    // cellCount + 1 cell records, then the corners; Read expects exactly this order.
    ar.I32(kFileVersion);
    ar.String(L"VERSION " + std::to_wstring(kFileVersion));
    ar.I32(rayCells);
    ar.I32(cylinderTests);
    ar.I32(objectRayTests);
    ar.I32(collisionRayTests);
    ar.I32(facesTested);
    ar.I32(sphereTests);
    ar.I32(sphereContacts);
    ar.I32(spherePushes);
    ar.U8(enabled ? 1 : 0);
    ar.I32(objectsAdded);
    ar.I32(nx);
    ar.I32(ny);
    ar.I32(nz);
    ar.I32(cellCount);
    ar.F32(cellSize);
    for (size_t i = 0; i < cells.size(); ++i) {
        const SCollGridCell& cell = cells[i];
        // Each cell record starts with a marker 1 that Read skips.
        ar.I32(1);
        SVec3 lo, hi;
        CellBox(static_cast<int32_t>(i), lo, hi); // zeros for the spare cell
        for (float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
            ar.F32(v);
        const bool spare = static_cast<int32_t>(i) >= cellCount;
        // The box and planes are written for each cell, though Read skips them and recomputes
        // boxes from the corners.
        const std::array<SPlane, 6> planes = spare ? std::array<SPlane, 6>{} : BoxPlanes(lo, hi);
        for (const SPlane& p : planes)
            for (float v : {p.a, p.b, p.c, p.d})
                ar.F32(v);
        ar.U8(cell.empty);
        // The spare cell is always written with no records.
        ar.I32(spare ? 0 : static_cast<int32_t>(cell.records.size()));
        if (spare) continue;
        for (const SCollCell& r : cell.records) {
            ar.I32(1);
            // A resolved object writes its live id, while an unresolved record writes back the id
            // it was read with, so saving keeps it.
            ar.I32(r.object ? r.object->objectId : r.objectId);
            // The mesh order collision, ground, object must match Read.
            SerializeD3DXMesh(ar, r.collisionPart);
            SerializeD3DXMesh(ar, r.groundPart);
            SerializeD3DXMesh(ar, r.objectPart);
            for (int32_t v : r.reserved)
                ar.I32(v);
            for (uint8_t v : r.reservedBytes)
                ar.U8(v);
        }
    }
    for (float v : {minCorner.x, minCorner.y, minCorner.z, maxCorner.x, maxCorner.y, maxCorner.z})
        ar.F32(v);
}

void CCollOctree::Read(plat::BinaryReader& ar) {
    // Everything goes into a local grid and is moved into this one only after all checks, so a
    // failure raised by the reader leaves the current grid unchanged.
    CCollOctree in;
    // The version number and text are read and not checked.
    ar.I32();
    ar.String();
    in.rayCells = ar.I32();
    in.cylinderTests = ar.I32();
    in.objectRayTests = ar.I32();
    in.collisionRayTests = ar.I32();
    in.facesTested = ar.I32();
    in.sphereTests = ar.I32();
    in.sphereContacts = ar.I32();
    in.spherePushes = ar.I32();
    in.enabled = ar.U8() != 0;
    in.objectsAdded = ar.I32();
    const int32_t cx = ar.I32(), cy = ar.I32(), cz = ar.I32();
    const int32_t count = ar.I32();
    // Two factors first: their product fits 64 bits, and once it is within the limit so is the third's.
    const int64_t readLayer = int64_t(cx) * cy;
    if (cx < 1 || cy < 1 || cz < 1 || readLayer > kCollMaxCells || readLayer * cz > kCollMaxCells ||
        readLayer * cz != count)
        ar.Fail("collision grid counts do not agree");
    // When a grid already exists, the cache must have been built for the same shape.
    if (HasTable() && (cx != nx || cy != ny || cz != nz)) ar.Fail("collision cache made for another grid");
    // Checks that count + 1 cell records of at least the minimum size fit in the data.
    ar.Count(static_cast<uint32_t>(count) + 1, kCollCellRecordBytes);
    in.cellSize = ar.F32();
    in.nx = cx;
    in.ny = cy;
    in.nz = cz;
    in.cellCount = count;
    in.cells.resize(static_cast<size_t>(count) + 1);

    std::vector<std::pair<int32_t, int32_t>> missing; // (cell, object id) of records naming no object
    {
        // The part meshes are created while no graphics device is set.
        CollNoDeviceScope noDevice;
        for (int32_t i = 0; i <= count; ++i) {
            SCollGridCell& cell = in.cells[static_cast<size_t>(i)];
            ar.I32();
            // Skips the six box floats and 24 plane floats; boxes come from CellBox instead.
            ar.Skip(4 * (6 + 24));
            cell.empty = ar.U8() != 0 ? 1 : 0;
            // Each record count is checked against the minimum record size before the vector
            // grows.
            const uint32_t records = ar.ReadCount(kCollObjectRecordBytes);
            if (i == count && records != 0) ar.Fail("records in the spare collision cell");
            cell.records.resize(records);
            for (SCollCell& r : cell.records) {
                ar.I32();
                r.objectId = ar.I32();
                SerializeD3DXMesh(ar, r.collisionPart);
                SerializeD3DXMesh(ar, r.groundPart);
                SerializeD3DXMesh(ar, r.objectPart);
                for (int32_t& v : r.reserved)
                    v = ar.I32();
                for (uint8_t& v : r.reservedBytes)
                    v = ar.U8();
            }
        }
    }
    in.minCorner = {ar.F32(), ar.F32(), ar.F32()};
    in.maxCorner = {ar.F32(), ar.F32(), ar.F32()};
    // The corners must give back the stored counts by the same formula Create uses, and each
    // minimum must not exceed its maximum.
    if (!(in.cellSize > 0.0f) || CollAxisCount(in.minCorner.x, in.maxCorner.x, in.cellSize) != cx ||
        CollAxisCount(in.minCorner.y, in.maxCorner.y, in.cellSize) != cy ||
        CollAxisCount(in.minCorner.z, in.maxCorner.z, in.cellSize) != cz ||
        !(in.minCorner.x <= in.maxCorner.x) || !(in.minCorner.y <= in.maxCorner.y) ||
        !(in.minCorner.z <= in.maxCorner.z))
        ar.Fail("collision grid corners do not agree with its counts");
    // An exact float comparison with the current grid's corners and size.
    if (HasTable() && (in.minCorner != minCorner || in.maxCorner != maxCorner || in.cellSize != cellSize))
        ar.Fail("collision cache made for another grid");

    // The whole file is read: resolve the objects and take the contents over.
    const std::unordered_map<int32_t, CGameObj*> statics = CollStaticObjectsById();
    // Ids with no static object keep a null object; RayHit and CollideSphere skip such records,
    // while the ground queries still use their ground parts.
    for (SCollGridCell& cell : in.cells)
        for (SCollCell& r : cell.records) {
            const auto it = statics.find(r.objectId);
            r.object = it != statics.end() ? it->second : nullptr;
            if (!r.object) LOG_ERROR(L"Error while serialize SCollCell - Object not found ", 0);
        }
    *this = std::move(in);
}

bool CCollOctree::Save(const std::wstring& path) const {
    plat::BinaryWriter ar;
    Write(ar);
    // The whole file is built in memory first and handed to WriteFileAtomic in one call.
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size());
}

bool CCollOctree::Load(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    // Returns false for a missing, unreadable or damaged file; only a damaged one is logged.
    if (!plat::fs::ReadFile(path, bytes)) return false;
    try {
        plat::BinaryReader ar(bytes);
        Read(ar);
    } catch (const plat::ReadError&) {
        LOG_ERROR(L"Damaged collision cache '" + path + L"', it is built again", E_FAIL);
        return false;
    }
    return true;
}

// ---- scene entry --------------------------------------------------------------------------------------

std::wstring CollisionCachePath(const std::wstring& scene) {
    // The cache is '<scene>.octree', resolved by ScenePath for the scene.
    return ScenePath(scene, scene + L".octree");
}

namespace {

// When a scene file last changed: the loose file's time, else that of the archive that holds it.
std::optional<int64_t> CollSceneFileTime(const std::wstring& path) {
    // Tries the loose file first; otherwise, for a path under the data root, it takes the time of
    // the first archive holding the relative name, with the patch archive checked before the data
    // archive.
    if (auto t = plat::fs::ModifiedTime(path)) return t;
    // Paths outside the data root, or equal to it, have no archive to fall back on.
    if (path.size() <= g_DataRoot.size() || path.compare(0, g_DataRoot.size(), g_DataRoot) != 0)
        return std::nullopt;
    const std::wstring name = path.substr(g_DataRoot.size());
    for (const GMegaFile* archive : {&g_PatchArchive, &g_DataArchive})
        if (archive->FindEntry(name) >= 0) return plat::fs::ModifiedTime(archive->Path());
    return std::nullopt;
}

} // namespace

bool LoadCollisionCache(const std::wstring& scene, const CTerrain& terrain) {
    const std::wstring path = CollisionCachePath(scene);
    bool fresh = false;
    // The cache is fresh only when it exists and none of the three scene files is newer; a scene
    // file whose time is unknown does not count against it.
    if (const auto cacheTime = plat::fs::ModifiedTime(path)) {
        fresh = true;
        for (const wchar_t* file : {L"00.Terrain.bin", L"00.Trees.bin", L"00.Items.bin"}) {
            const auto t = CollSceneFileTime(ScenePath(scene, file));
            if (t && *t > *cacheTime) fresh = false;
        }
    }
    // The grid belongs to the scene being entered, which collides: whatever switched it off (a battle
    // left by a load) is over, and a cache is never written switched off.
    g_CollOctree.enabled = true;
    if (fresh && g_CollOctree.Load(path)) {
        // Set again because Read replaces enabled with the stored flag.
        g_CollOctree.enabled = true;
        return true;
    }

    // Rebuilds into the existing grid shape; nothing here calls Create, so with no grid nothing is
    // added and nothing is saved.
    g_CollOctree.ClearAll();
    g_CollOctree.AddTerrainObjects(terrain);
    if (!g_CollOctree.HasTable()) return false;
    // The cache lives in the scene's loose folder even when the scene itself comes from an archive.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    plat::fs::CreateDirectories(folder);
    if (!g_CollOctree.Save(path)) LOG_ERROR(L"Cannot write the collision cache '" + path + L"'", E_FAIL);
    // Returns false after a rebuild too, so true means the cache was used.
    return false;
}

// ---- debug drawing -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kCollDebugCellColor = 0xFFFFFF00u;
// Indexed by part slot, as in CollPartSlot.
constexpr uint32_t kCollDebugMeshColors[3] = {0xFF00FFFFu, 0xFF00FF00u, 0xFFFF4040u};

// Appends the three edges of every face of the part; draws in batches the line drawer can take.
size_t CollDebugAddEdges(const Mesh& part, std::vector<SVec3>& lines, uint32_t color) {
    size_t drawn = 0;
    for (uint32_t face = 0; face < part.NumFaces(); ++face) {
        SVec3 corner[3];
        // Faces whose positions cannot be read are skipped and not counted.
        if (Failed(GetFacePositions(part, face, corner))) continue;
        // Flushes before a face's six points would pass kMaxLinePoints; points left over after the
        // last flush are drawn by the caller.
        if (lines.size() + 6 > kMaxLinePoints) {
            DrawLines3D(lines.data(), uint32_t(lines.size()), color);
            lines.clear();
        }
        for (int k = 0; k < 3; ++k) {
            lines.push_back(corner[k]);
            lines.push_back(corner[(k + 1) % 3]);
        }
        ++drawn;
    }
    // Returns the number of faces added, not the number of lines.
    return drawn;
}

} // namespace

void CCollOctree::DrawCell(int32_t index) const {
    // Ignores the -1 from GetCellIndex and the spare cell.
    if (index < 0 || index >= cellCount) return;
    SVec3 lo, hi;
    CellBox(index, lo, hi);
    DrawBox3D(lo, hi, kCollDebugCellColor);
}

void CCollOctree::DrawCellAt(const SVec3& point) const {
    DrawCell(GetCellIndex(point));
}

void CCollOctree::DrawRayCells(const SVec3& origin, const SVec3& direction) const {
    std::vector<int32_t> found;
    CollectRayCells(origin, direction, found);
    for (const int32_t index : found)
        DrawCell(index);
}

bool CCollOctree::HasCollisionMesh(const CGameObj& object) {
    // Uses the same '<name> coll.mesh' naming that AddObjectToCells looks up.
    return g_ManagedMeshes.FindIndex(object.name + L" coll.mesh") >= 0;
}

bool CollRayHitsTriangle(const SVec3& origin, const SVec3& direction, const SVec3& v0, const SVec3& v1,
                         const SVec3& v2, float& t, float& u, float& v) {
    // Tests a ray against a triangle from either side, with the division postponed to the end; u
    // and v are barycentric, and t is in multiples of the direction's length.
    const SVec3 e1 = v1 - v0, e2 = v2 - v0;
    const SVec3 p = Cross(direction, e2);
    float det = Dot(e1, p);
    // Either side of the triangle: the determinant made positive by looking from the other side.
    SVec3 towards = origin - v0;
    // Flipping both towards and det leaves t, u and v unchanged, so back faces are hit like front
    // ones.
    if (det < 0.0f) {
        towards = v0 - origin;
        det = -det;
    }
    // Rays nearly parallel to the triangle's plane are refused.
    if (det < 0.0001f) return false;
    const float uu = Dot(towards, p);
    // Compared against det instead of 1, because nothing has been divided yet.
    if (uu < 0.0f || uu > det) return false;
    const SVec3 q = Cross(towards, e1);
    const float vv = Dot(direction, q);
    if (vv < 0.0f || uu + vv > det) return false;
    const float inverse = 1.0f / det;
    // t is not checked for sign, so a triangle behind the origin reports a negative t.
    t = Dot(e2, q) * inverse;
    u = uu * inverse;
    v = vv * inverse;
    return true;
}

bool CollRayHitsQuad(const SVec3& origin, const SVec3& direction, const SVec3& a, const SVec3& b,
                     const SVec3& c, const SVec3& d, float& t) {
    float u = 0.0f, v = 0.0f;
    // Splits a-b-c-d along a-c; the first triangle hit supplies t, and t is written only on a hit.
    return CollRayHitsTriangle(origin, direction, a, b, c, t, u, v) ||
           CollRayHitsTriangle(origin, direction, a, c, d, t, u, v);
}

std::array<SVec3, 8> CollBoxCorners(const SVec3& lo, const SVec3& hi) {
    std::array<SVec3, 8> corners;
    // Bit 0 picks x, bit 1 picks y and bit 2 picks z: i 5 gives (hi.x, lo.y, hi.z).
    for (size_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    return corners;
}

size_t CCollOctree::DrawMeshes(int slot) const {
    // Slot 0 draws own parts, slot 1 draws ground parts plus walkable objects' own parts as the
    // ground queries use them, and slot 2 draws collision parts; returns the number of faces
    // drawn.
    if (slot < 0 || slot > 2 || !HasTable()) return 0;
    const uint32_t color = kCollDebugMeshColors[slot];
    std::vector<SVec3> lines;
    size_t drawn = 0;
    // Stops at cellCount, so the spare cell is not drawn.
    for (int32_t index = 0; index < cellCount; ++index) {
        const SCollGridCell& cell = cells[size_t(index)];
        if (cell.empty) continue;
        for (const SCollCell& r : cell.records) {
            const Mesh* parts[2] = {nullptr, nullptr};
            if (slot == 0) {
                parts[0] = r.objectPart.get();
            } else if (slot == 1) {
                parts[0] = r.groundPart.get();
                if (r.object && r.object->model.walkable == 1) parts[1] = r.objectPart.get();
            } else {
                parts[0] = r.collisionPart.get();
            }
            for (const Mesh* part : parts)
                if (part) drawn += CollDebugAddEdges(*part, lines, color);
        }
    }
    // Draws the lines CollDebugAddEdges left after its last flush.
    if (!lines.empty()) DrawLines3D(lines.data(), uint32_t(lines.size()), color);
    return drawn;
}
