// The collision grid of the current scene: a uniform grid of 20-unit cubes laid over the terrain, each
// holding, per static object that reaches into it, the object's triangles clipped to the cube and already
// placed in world coordinates. It answers the ground height under a point, the nearest hit of a ray, the
// nearest ground point along a ray and the sphere collision of the moving party. Clipping every mesh is
// slow, so the finished grid is cached in the scene folder (".octree") and read back on the next entry.
#pragma once

#include "engine/core/Math.h"
#include "game/world/Terrain.h"
#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameObj;
namespace plat::mesh {
class Mesh;
}

// One object's parts inside one cell: position-only triangle lists in world coordinates.
struct SCollCell {
    CGameObj* object = nullptr; // not owned; none when a cached record named an object that is gone
    int32_t objectId = 0;       // the id written to the cache
    std::shared_ptr<plat::mesh::Mesh> collisionPart, groundPart, objectPart;
    std::array<int32_t, 7> reserved{}; // kept only for the cache file
    std::array<uint8_t, 2> reservedBytes{};
};

// One cell of the grid. Its box and bounding planes follow from its coordinates (CCollOctree::CellBox).
struct SCollGridCell {
    uint8_t empty = 1; // 1: no part was stored since the cell was made or its last record removed
    std::vector<SCollCell> records; // in the order the objects were added
};

class CCollOctree {
public:
    static constexpr float kCellSize = 20.0f;
    static constexpr int32_t kFileVersion = 1;

    SVec3 minCorner, maxCorner;
    float cellSize = kCellSize;
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t cellCount = 0;
    std::vector<SCollGridCell> cells; // cellCount + 1 (the last one spare), or empty: no table
    int32_t objectsAdded = 0;
    bool enabled = true; // cleared while a battle scene is current; height and ray queries then answer no

    // Statistics, kept for the cache file.
    int32_t sphereTests = 0;
    int32_t sphereContacts = 0, spherePushes = 0; // reset by every sphere test, never raised
    int32_t facesTested = 0;
    int32_t collisionRayTests = 0, objectRayTests = 0, cylinderTests = 0;
    int32_t rayCells = 0; // cells collected by the last RayHit

    // ---- building
    // A grid over the terrain's bounds, one cell beyond them on every side and 100 units higher; false
    // for a missing terrain or a grid too large to hold.
    bool CreateFromTerrain(const CTerrain* terrain);
    bool Create(const SVec3& min, const SVec3& max, float size);
    void Destroy();
    // Drops every record of every cell; the table stays.
    void ClearAll();
    bool HasTable() const { return !cells.empty(); }
    // Static objects (kind 5) with a current mesh whose collision kind is not 1 (cylinder); false when
    // the object is refused or its box leaves the grid.
    bool AddObject(CGameObj* object);
    // Takes the object's first record out of every cell.
    void RemoveObject(const CGameObj* object);
    bool UpdateObject(CGameObj* object);
    // True when some cell holds a record of the object.
    bool Contains(const CGameObj* object) const;
    // Every static object of the terrain's sector lists, sector by sector, in list order.
    void AddTerrainObjects(const CTerrain& terrain);

    // ---- cells
    // False when the point lies outside the grid (its bounds count as inside).
    bool GetCellCoords(const SVec3& point, int32_t& ix, int32_t& iy, int32_t& iz) const;
    int32_t GetCellIndex(const SVec3& point) const;
    int32_t CellIndex(int32_t ix, int32_t iy, int32_t iz) const { return ix * (ny * nz) + iy * nz + iz; }
    void CellBox(int32_t index, SVec3& min, SVec3& max) const;
    // Through the minimum corner with normals +x, +y, +z, then through the maximum with -x, -y, -z.
    static std::array<SPlane, 6> BoxPlanes(const SVec3& min, const SVec3& max);
    // The non-empty cells a ray meets: the whole column for a vertical ray (direction y exactly +-1), the
    // 3 x 3 x 3 block around the origin's cell otherwise. The count, or -1 for a vertical ray outside.
    int32_t CollectRayCells(const SVec3& origin, const SVec3& direction, std::vector<int32_t>& out) const;

    // ---- queries
    // The ground under (x, z) found by three probes from height + 2 downwards: the ground parts, or else
    // the parts of walkable objects. False (height unchanged) without ground, table or while disabled.
    bool GetGroundHeight(float x, float z, float& height) const;
    // The same with the reference height given apart from the answer (the terrain's form).
    bool GetGroundHeight(float x, float z, float reference, float& height) const {
        float h = reference;
        if (!GetGroundHeight(x, z, h)) return false;
        height = h;
        return true;
    }
    // The nearest hit on collision or object parts (and, when asked, static cylinder objects). The
    // distance is written only on a hit, in units of the direction's length.
    bool RayHit(const SVec3& origin, const SVec3& direction, float& distance, bool testCylinders);
    bool RayHitCylinders(const SVec3& origin, const SVec3& direction, float& distance);
    // The nearest hit on ground parts (object parts of walkable objects).
    bool RayGroundPoint(const SVec3& origin, const SVec3& direction, float& x, float& z, float& y,
                        float& distance);
    bool RayGroundPoint(const SVec3& origin, const SVec3& direction, SVec3& point, float& distance) {
        return RayGroundPoint(origin, direction, point.x, point.z, point.y, distance);
    }
    // Pushes the sphere (and its movement target with it) out of the meshes of the four cells nearest
    // to its centre. False without a table or outside the grid.
    bool CollideSphere(SVec3& centre, SVec3& target, float radius);

    // ---- debug drawing (world lines with an identity world matrix and no shaders)
    // The cell's box outline; nothing for an index outside the grid.
    void DrawCell(int32_t index) const;
    void DrawCellAt(const SVec3& point) const;
    void DrawRayCells(const SVec3& origin, const SVec3& direction) const;
    // The triangle edges of every non-empty cell's parts: the object parts (slot 0), the ground parts and
    // the object parts of walkable objects (slot 1) or the collision parts (slot 2). Returns how many
    // triangles were drawn.
    size_t DrawMeshes(int slot) const;
    // The mesh list holds the object's collision mesh ("<model> coll.mesh").
    static bool HasCollisionMesh(const CGameObj& object);

    // ---- cache file
    // Written atomically; false when it cannot be written.
    bool Save(const std::wstring& path) const;
    // False (contents unchanged) when the file is missing or damaged, or was made for another grid.
    bool Load(const std::wstring& path);
    void Write(plat::BinaryWriter& ar) const;
    // Replaces the contents only when the whole file was read; throws plat::ReadError on damage.
    void Read(plat::BinaryReader& ar);

private:
    bool AddObjectToCells(CGameObj* object);
    bool AddClippedMesh(int32_t index, CGameObj* object, const plat::mesh::Mesh& mesh, const SMatrix* matrix,
                        int slot);
};

extern CCollOctree g_CollOctree;

// Clips a triangle to the inside (distance >= 0) of each plane in turn; appends what is left.
void ClipTriangleToPlanes(const std::array<SVec3, 3>& triangle, const std::array<SPlane, 6>& planes,
                          std::vector<std::array<SVec3, 3>>& out);

// The sector under (x, z) and its eight neighbours inside the grid, in the order (0, 0), (0, -1), (1, 0),
// (0, 1), (-1, 0), (1, -1), (1, 1), (-1, 1), (-1, -1) of (column, row) offsets; `visit` takes the sector
// index. False, visiting nothing, when no sector lies under the point.
template <class F> bool VisitSectorsAround(const CTerrain& terrain, float x, float z, F&& visit);

// Geometry helpers of the grid's debugging. The ray against a triangle: t along the direction and the
// barycentric u, v of the hit, written only on a hit; a ray parallel to the plane (or nearly) misses.
bool CollRayHitsTriangle(const SVec3& origin, const SVec3& direction, const SVec3& v0, const SVec3& v1,
                         const SVec3& v2, float& t, float& u, float& v);
// The same against the quad a, b, c, d (corners in order round it) as the triangles a, b, c and a, c, d.
bool CollRayHitsQuad(const SVec3& origin, const SVec3& direction, const SVec3& a, const SVec3& b,
                     const SVec3& c, const SVec3& d, float& t);
// The eight corners of the box from lo to hi: corner i takes x from bit 0, y from bit 1, z from bit 2
// (a set bit picks hi).
std::array<SVec3, 8> CollBoxCorners(const SVec3& lo, const SVec3& hi);

// The scene's cache path: "<scene folder>\<scene>.octree".
std::wstring CollisionCachePath(const std::wstring& scene);
// Scene entry: reads the cache unless it is missing, damaged, made for another grid or older than the
// scene's terrain, object or item file; otherwise builds the grid from the terrain's static objects and
// writes the cache (creating the scene's loose folder when the scene comes from an archive). True when
// the cache was read.
bool LoadCollisionCache(const std::wstring& scene, const CTerrain& terrain);

template <class F> bool VisitSectorsAround(const CTerrain& terrain, float x, float z, F&& visit) {
    static constexpr int32_t kOffsets[9][2] = {{0, 0},  {0, -1}, {1, 0},  {0, 1},  {-1, 0},
                                               {1, -1}, {1, 1},  {-1, 1}, {-1, -1}};
    int32_t column = 0, row = 0;
    if (!terrain.HasSectors() || !terrain.FindSectorAt(x, z, column, row)) return false;
    for (const auto& o : kOffsets) {
        const int32_t index = terrain.GetSectorIndex(column + o[0], row + o[1]);
        if (index >= 0) visit(index);
    }
    return true;
}
