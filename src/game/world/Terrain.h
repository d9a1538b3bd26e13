// The ground of one scene: a square height field cut into N x N sectors of d x d vertices, each sector a
// mesh with its own list of scene objects.
//
// Coordinates: y is up. Sector (column, row) has index column + row N; column 0 lies at the +x edge
// (world x falls with the column) and z rises with the row. The cell grid of the height queries counts
// from the -x and -z edges.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Paint.h"
#include "engine/gfx/Material.h"
#include "game/world/SectorObjects.h"
#include "platform/Binary.h"
#include "platform/Result.h"
#include "platform/gfx/Device.h"
#include "platform/mesh/Mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct STerrainVertex {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0; // detail set
    float u1, v1; // colour-map set
};
static_assert(sizeof(STerrainVertex) == 40);

struct STerrainSector {
    std::array<SVec3, 4>
        ground{}; // (min x, 0, min z), (max x, 0, min z), (min x, 0, max z), (max x, 0, max z)
    SVec3 centre;
    SVec3 boxMin, boxMax;
    float radius = 0.0f;
    std::shared_ptr<plat::mesh::Mesh> mesh;
    std::vector<SVec3> positions;  // d^2 kept vertex positions
    std::vector<uint16_t> indices; // the triangle list, 2 (d-1)^2 faces
    int32_t stripPrimitives = 0;
    int32_t lod = 0;
    int32_t builtLod = -1;
    std::array<int32_t, 4> neighbourLods{-1, -1, -1, -1}; // column-1, column+1, row-1, row+1
    int32_t visible = 0;
    int32_t alwaysActive = 0;
    std::shared_ptr<plat::gfx::IndexBuffer> strip;
    int32_t layer = 0;
    // The last ray pick: distance (-1 missed), vertex-grid x and z, the point and texture coordinates.
    float hitDistance = -1.0f;
    int32_t hitGridX = 0, hitGridZ = 0;
    SVec3 hitPoint;
    float hitU = 0.0f, hitV = 0.0f;
};

// Möller-Trumbore, two-sided.
bool IntersectTriangle(const SVec3& origin, const SVec3& direction, const SVec3& p0, const SVec3& p1,
                       const SVec3& p2, float& t, float& u, float& v);
bool IntersectQuad(const SVec3& origin, const SVec3& direction, const SVec3& p0, const SVec3& p1,
                   const SVec3& p2, const SVec3& p3, SVec3& hit);
// The target when it is not below the current value; else the larger of the target and current - frame
// time x rate.
float LimitDescent(float current, float target, float rate);
// 0 -> 1, 1 -> 2, 2 -> 4, 3 -> 8, anything else 1.
int32_t LodStep(int32_t lod);

class CTerrain {
public:
    static constexpr int32_t kFileVersion = 6;
    // Every sector carries an object list, a mesh and copies many times the size of its vertices in the
    // file: the bound keeps what a file can make the game allocate small. Sizes between need nothing of
    // their own (the coarse strips reach the edge of any d).
    static constexpr int32_t kMaxSectorsPerSide = 256;
    static constexpr int32_t kMaxVerticesPerSide = 256; // d x d vertices fit 16-bit indices

    std::vector<std::unique_ptr<CSectorObjects>> sectorLists; // by sector index
    std::vector<CSectorObjects*> sortedLists;
    int32_t sectorCount = 0;
    int32_t visibleListCount = 0;
    float mapX = 0.0f, mapZ = 0.0f, mapWidth = 0.0f, mapDepth = 0.0f;
    int32_t mapPixelWidth = 0, mapPixelDepth = 0;
    float width = 0.0f, depth = 0.0f; // the measured extents (the bounds' size)
    // The extents the kept vertex positions were laid out from (what a save writes): a load of them lays
    // the vertices out where they are, which the measured extents, a rounding off, need not do.
    float layoutWidth = 0.0f, layoutDepth = 0.0f;
    int32_t n = 0; // sectors per side
    int32_t d = 0; // vertices per sector side
    int32_t totalVertices = 0, sectorVertices = 0, totalTriangles = 0;
    int32_t drawnVertices = 0, drawnTriangles = 0;
    std::array<int32_t, 5> sectorsAtLod{};
    int32_t sectorsCulled = 0, sectorsInAll = 0;
    float cellSize = 0.0f;
    float cellSizeZ = 0.0f;
    float tileX = 4.0f, tileZ = 4.0f;
    float halfX = 400.0f, halfZ = 400.0f;
    SVec3 boundsMin, boundsMax;
    std::shared_ptr<plat::gfx::VertexDeclaration> declaration;
    std::array<float, 7> lodDistances{150, 300, 450, 600, 750, 900, 1050};
    std::vector<STerrainSector> sectors;
    std::array<CMaterial, 4> layers;
    CPaintCanvas canvas;
    CPaintBrush brush;
    uint8_t rebuildStrips = 0;

    CTerrain() = default;
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    // ---- model
    // Builds the sectors: flat at `height` without a reader, else from the reader's vertex block (which
    // throws plat::ReadError when short). E_FAIL when a sector mesh cannot be made, for a size whose cells
    // are no sane size, and for a height or a vertex value that is no finite number (nothing stays built).
    HRESULT Create(float w, float dep, int32_t sectorsPerSide, int32_t verticesPerSide, float height,
                   plat::BinaryReader* file, int32_t version);
    void Release();
    void ReleaseDeviceObjects();
    bool RestoreDeviceObjects();
    HRESULT RebuildMeshes(float w, float dep, int32_t sectorsPerSide, int32_t verticesPerSide, float height);
    void RestoreHeights();
    void ComputeBounds();
    void ComputeNormals();
    void SetDetailTexCoords(int set, float tx, float tz);
    void SetColorMapTexCoords(int set, float hx, float hz);
    void ResetLayerMaterials();
    void AssignSectorLayers(int slot);
    void SetMapRect(float x, float z, float w, float dep, int32_t pixelWidth, int32_t pixelDepth);
    void ClampToMapRect(SVec3& point) const;
    void GetBounds(SVec3& min, SVec3& max) const {
        min = boundsMin;
        max = boundsMax;
    }
    bool HasSectors() const { return sectorCount > 0 && !sectors.empty(); }
    // Cells along a side of the whole grid: its far edge's vertices have this index.
    int32_t CellsPerSide() const { return n * (d - 1); }

    // ---- file
    HRESULT Load(const std::wstring& name);
    // 0, or E_FAIL when the file cannot be opened or is damaged (logged; the terrain is then empty).
    HRESULT LoadFile(const std::wstring& path);
    // 1, or 0 when the file cannot be written.
    int Save(const std::wstring& path) const;
    // The file body, for tools and tests.
    void Write(plat::BinaryWriter& ar) const;
    HRESULT Read(plat::BinaryReader& ar);

    // ---- queries
    // The ground under (x, z), the terrain's always a finite number; false for a point that is no number
    // and where neither the terrain nor the collision grid has ground.
    bool GetHeight(float x, float z, float& height, int32_t& cellX, int32_t& cellZ) const;
    bool FindCellAt(float x, float z, int32_t& cellX, int32_t& cellZ) const;
    bool CellToSector(int32_t cellX, int32_t cellZ, int32_t& sectorX, int32_t& sectorZ, int32_t& localX,
                      int32_t& localZ) const;
    bool GetCellVertex(int32_t cellX, int32_t cellZ, SVec3& position) const;
    bool GetCellHeight(int32_t cellX, int32_t cellZ, float& height) const;
    bool RayPick(const SVec3& origin, const SVec3& direction, float& hitX, float& hitZ, float& hitY,
                 int32_t& gridX, int32_t& gridZ, int textureSet, float& u, float& v);
    bool RayHitsSector(int32_t index, const SVec3& origin, const SVec3& direction) const;
    bool FindSectorAt(float x, float z, int32_t& column, int32_t& row) const;
    bool FindSectorIndexAt(float x, float z, int32_t& index) const;
    bool FindSectorListAt(float x, float z, int32_t& position) const;
    bool GetSectorQuadrant(float x, float z, int32_t column, int32_t row, int32_t& sideX,
                           int32_t& sideZ) const;
    bool IsSectorInRange(int32_t column, int32_t row) const {
        return column >= 0 && column < n && row >= 0 && row < n;
    }
    int32_t GetSectorIndex(int32_t column, int32_t row) const {
        return IsSectorInRange(column, row) ? column + row * n : -1;
    }

    // ---- rendering
    int RefreshSectors();
    bool UpdateSectorVisibility(int32_t index);
    void SortSectorLists();
    int32_t GetSectorLod(int32_t column, int32_t row) const;
    void BuildLodStrip(int32_t column, int32_t row);
    // The strip indices of a sector at its LOD against its neighbours' LODs, without the device.
    std::vector<uint16_t> MakeLodStrip(int32_t lod, const std::array<int32_t, 4>& neighbours) const;
    static int32_t StripPrimitiveCount(int32_t lod, int32_t verticesPerSide);
    uint16_t StitchVertexIndex(int32_t x, int32_t z, int32_t lod,
                               const std::array<int32_t, 4>& neighbours) const;
    int Render();
    // Fills the caller's mesh (position + one texture pair, 20 bytes a vertex) with a grid that follows the
    // ground under the rectangle; never more vertices or faces than the mesh holds.
    bool BuildShadowMesh(plat::mesh::Mesh& mesh, uint32_t& vertexCount, uint32_t& faceCount, float x, float z,
                         float referenceHeight, float sizeX, float sizeZ, float textureWidth,
                         float textureDepth) const;

    // ---- debug drawing for tools (TerrainDebug.cpp); the game never calls it
    // A ring on the ground from radius to radius + width, 32 segments, lifted by `lift`.
    void DrawRing(float x, float z, float radius, uint32_t colour, float width, float lift) const;
    // The four sides of a rectangle as bands of the width inside it, 0.3 above the ground.
    void DrawOutline(float centreX, float centreZ, float sizeX, float sizeZ, uint32_t colour,
                     float width) const;
    // A grid like the shadow grid, drawn with the material the caller applied; a texture size of -1 fits
    // the texture to the rectangle. E_FAIL (logged) when its mesh cannot be made.
    HRESULT DrawProjectedQuad(float x, float z, float referenceHeight, float sizeX, float sizeZ,
                              float textureWidth, float textureDepth) const;
    // The five lines about the ground under the mouse's world point, and their drawing at x 2 from `y`,
    // 11 pixels a line, only in debug-info mode 3.
    std::vector<std::wstring> DebugInfoLines(float mouseX, float mouseZ) const;
    void DrawDebugInfo(float y, int32_t mode, float mouseX, float mouseZ) const;

private:
    SVec3 VertexPosition(int32_t column, int32_t row, int32_t col, int32_t vrow, float y) const;
    HRESULT CreateSectorMesh(STerrainSector& s, const char* failure);
    void WriteGridIndices(uint16_t* out) const;

public:
    // ---- editing: what a terrain editor builds on (nothing in the game calls these)
    // A flat terrain of (d-1) x N x cell size units a side.
    HRESULT CreateFlat(float size, int32_t sectorsPerSide, int32_t verticesPerSide, float height);
    // Stores the cell size and resizes the terrain to match; false without sectors.
    bool SetCellSize(float size);
    // Moves every vertex's x and z onto the grid of the new extents (heights kept); false without sectors.
    bool Resize(float w, float dep);
    // Doubles the resolution: d becomes 2d - 1, every old vertex keeps its place and height, the new ones
    // lie between. All or nothing: false (logged) when any new mesh cannot be made or 2d - 1 exceeds 256.
    bool Subdivide();
    // Writes a cell-grid vertex into its sector (mesh and kept copy); with `shared`, also into the other
    // sectors that hold the same vertex. False when the vertex does not exist.
    bool SetCellVertex(int32_t cellX, int32_t cellZ, const SVec3& position, bool shared);
    bool SetCellHeight(int32_t cellX, int32_t cellZ, float height);
    bool SetSectorHeights(int32_t column, int32_t row, float height);
    bool SetAllHeights(float height);
    // Every cell-grid vertex strictly inside the rectangle (with `inside`) or every other vertex gets the
    // height.
    bool SetHeightInRect(float x1, float z1, float x2, float z2, float height, bool inside);
    // Raises or lowers the ground around a cell-grid vertex in square rings; false when the brush still
    // reached vertices in its last (31st) ring, or when the centre vertex does not exist.
    bool ApplyHeightBrush(const struct SHeightBrushStroke& stroke);
    // 0.25 on a corner shared by four sectors, 0.5 on an edge shared by two, 1 elsewhere; 0 for a vertex
    // outside the vertex grid.
    float GetCellWeight(int32_t gridX, int32_t gridZ) const;
    bool FindNearestCellVertex(float x, float z, int32_t& cellX, int32_t& cellZ) const;
    // The stored normal of the cell-grid vertex nearest to (x, z); false off the terrain.
    bool GetNormalAt(float x, float z, SVec3& normal) const;
    // The layer of the sector holding a vertex-grid vertex, -1 outside.
    int32_t GetSectorLayerAtVertex(int32_t gridX, int32_t gridZ) const;
    bool IsGridVertexValid(int32_t gridX, int32_t gridZ) const;
    void SetSectorObjectsAlwaysActive(int32_t index, int32_t value);
    int32_t GetSectorObjectsAlwaysActive(int32_t index) const;
    // Between world points and pixels of the map rectangle (the colour maps and the walk map).
    void WorldToMapPixel(float x, float z, int32_t& px, int32_t& pz) const;
    void MapPixelToWorld(int32_t px, int32_t pz, float& x, float& z) const;
    // The colour maps' ARGB texel under (x, z), at the loaded texture quality; 0 where no map lies.
    uint32_t ReadColorMap(float x, float z);
    // 0 when no channel of the colour map exceeds 128, else 1, 2 or 3 for red, green or blue, whichever is
    // largest (the earlier channel wins a tie).
    int32_t GetGroundType(float x, float z);
    static int32_t GroundTypeOfColor(uint32_t argb);
    // The mouse ray of the current view and projection against the sectors' ground rectangles at y 0.
    bool PickGroundPlane(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                         float& x, float& z) const;
    bool RayPickScreen(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                       float& hitX, float& hitZ, float& hitY, int32_t& gridX, int32_t& gridZ, int textureSet,
                       float& u, float& v);
    // Origin: the eye of the current view; direction (not normalised) through the viewport point.
    static void BuildPickRay(int32_t viewportWidth, int32_t viewportHeight, int32_t mouseX, int32_t mouseY,
                             SVec3& origin, SVec3& direction);
    // A 32-bit uncompressed TGA centred on the terrain: each pixel sets its cell-grid vertex to
    // (red - 128) x scale. False (logged) when the picture cannot be read.
    bool LoadHeightMap(const std::wstring& path, float scale);
    // int32 count, then count records of x, height, z (floats); each sets the cell-grid vertex nearest to
    // (x, z). 1, or 0 when the file is missing or damaged (logged; no height changed).
    int LoadHeightPoints(const std::wstring& path);
    struct SStatistics {
        int32_t totalVertices = 0, drawnVertices = 0, sectorVertices = 0, totalTriangles = 0,
                drawnTriangles = 0;
        float cellSize = 0.0f;
        std::array<int32_t, 5> sectorsAtLod{};
        int32_t sectorsCulled = 0, sectorsInAll = 0;
        SVec3 boundsMin, boundsMax;
        float extentX = 0.0f, extentZ = 0.0f; // |max - min|
        float tileX = 0.0f, tileZ = 0.0f, halfX = 0.0f, halfZ = 0.0f;
        float mapX = 0.0f, mapZ = 0.0f, mapWidth = 0.0f, mapDepth = 0.0f;
        int32_t mapPixelWidth = 0, mapPixelDepth = 0;
        int32_t sectorsX = 0, sectorsZ = 0;
        float halfExtentX = 0.0f, halfExtentZ = 0.0f; // (d-1) x N x cell size / 2
    };
    SStatistics GetStatistics() const;

private:
    // Sector index and vertex index of a cell-grid vertex; false when it does not exist.
    bool CellVertexSlot(int32_t cellX, int32_t cellZ, size_t& sector, size_t& vertex) const;
    // Writes one vertex of a sector (kept copy and mesh) and grows the sector's box and the terrain
    // bounds to hold it, so that ray picks find edited ground before the bounds are recomputed.
    void WriteSectorVertex(size_t sector, size_t vertex, const SVec3& position);
    // The box, centre, ground rectangle and radius of a sector from its box corners.
    static void FitSectorBox(STerrainSector& s, const SVec3& lo, const SVec3& hi);
};

// The terrain of the current scene, or none.
extern CTerrain* g_CurrentTerrain;

// One stroke of the height brush: the centre cell-grid vertex, the amount, the radius in world units,
// the fall-off (0: 1 - (r/R)^2, 1: (1 - r/R)^2, 2: flat) and whether the amount adds (else the brush
// raises towards the level `amount` and never above it).
struct SHeightBrushStroke {
    int32_t cellX = 0, cellZ = 0;
    float amount = 0.0f;
    float radius = 0.0f;
    int32_t falloff = 0;
    bool additive = true;
};

// The parameters along each line at which the lines a1-a2 and b1-b2 cross; false when they are parallel.
bool IntersectLines2D(const SVec2& a1, const SVec2& a2, const SVec2& b1, const SVec2& b2, float& ta,
                      float& tb);
// The crossing point of two segments; false when they do not cross.
bool IntersectSegments2D(const SVec2& a1, const SVec2& a2, const SVec2& b1, const SVec2& b2, SVec2& point);
// The camera's frustum test of a point.
bool TestViewFrustum(float x, float y, float z);
