/*
 * Keeps the party's eye and target out of the world in three passes: blocked walk cells, then
 * colliding objects in the terrain sectors around the eye, then the collision octree. Walk cells
 * come from g_pWalkCells. When it is missing or has no grid, they come from the terrain's walk-map
 * rectangle, where only cells off the grid block. Every push goes through PushSphereFromPoint
 * along with the wanted eye and target. CollideCameraMove adds a ray test back toward the previous
 * position and returns to that position when the move crossed geometry.
 */
#include "game/world/HeroCollision.h"

#include "engine/core/Collision.h"
#include "game/persons/Person.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

const IWalkCells* g_pWalkCells = nullptr;

namespace {

// Without a walk grid: the 1024 x 1024 cells laid over the terrain's walk-map rectangle, none of them
// blocked, so only the rectangle's edge stops the party.
class CTerrainWalkCells final : public IWalkCells {
public:
    explicit CTerrainWalkCells(const CTerrain& t) : terrain(t) {}
    void WorldToCell(float x, float z, int32_t& column, int32_t& row) const override {
        column = Cell(x - terrain.mapX, terrain.mapWidth, kWalkCellLimit);
        row = Cell(z - terrain.mapZ, terrain.mapDepth, kWalkCellLimit);
    }
    void CellToWorld(int32_t column, int32_t row, float& x, float& z) const override {
        x = Step(terrain.mapWidth, kWalkCellLimit) * static_cast<float>(column) + terrain.mapX;
        z = Step(terrain.mapDepth, kWalkCellLimit) * static_cast<float>(row) + terrain.mapZ;
    }
    bool HasGrid() const override { return false; }
    bool IsWalkable(int32_t, int32_t) const override { return true; }

private:
    static float Step(float size, int32_t cells) {
        return cells > 0 ? size / static_cast<float>(cells) : 0.0f;
    }
    static int32_t Cell(float offset, float size, int32_t cells) {
        // A non-positive or NaN size maps everything to cell 0. The clamp keeps a far or huge
        // offset inside int range before the cast.
        if (!(size > 0.0f) || cells <= 0) return 0;
        const float c = std::floor(offset * static_cast<float>(cells) / size);
        return static_cast<int32_t>(std::clamp(c, -1.0e6f, 1.0e6f));
    }
    const CTerrain& terrain;
};

bool HeroCellBlocked(const IWalkCells& walk, int32_t column, int32_t row) {
    // Cells off the grid always count as blocked, which is what makes the rectangle's edge stop
    // the party. With a grid, unwalkable cells block too.
    if (column < 0 || column >= kWalkCellLimit || row < 0 || row >= kWalkCellLimit) return true;
    return walk.HasGrid() && !walk.IsWalkable(column, row);
}

} // namespace

void PushOutOfCell(float ax, float az, float bx, float bz, SVec3& eye, SVec3& target, float radius,
                   const SVec3& wantedEye, const SVec3& wantedTarget) {
    // Pushes from the midpoint between two blocked cells' corner points, reaching half their
    // distance plus 0.025. Corners 2 apart give a reach of 1.025.
    const float reach = 0.5f * std::sqrt((bx - ax) * (bx - ax) + (bz - az) * (bz - az)) + 0.025f;
    PushSphereFromPoint(eye, target, radius, 0.5f * (ax + bx), 0.0f, 0.5f * (az + bz), reach, &wantedEye,
                        &wantedTarget);
}

void PushOutOfBlockedCells(SVec3& eye, SVec3& target, float radius, const SVec3& wantedEye,
                           const SVec3& wantedTarget) {
    // A scene whose walk map did not load keeps the party on the terrain's walk-map rectangle.
    std::optional<CTerrainWalkCells> fallback;
    const IWalkCells* walk = g_pWalkCells;
    if (!walk || !walk->HasGrid()) {
        if (!g_CurrentTerrain) return;
        walk = &fallback.emplace(*g_CurrentTerrain);
    }
    int32_t column = 0, row = 0, farColumn = 0, farRow = 0;
    walk->WorldToCell(eye.x, eye.z, column, row);
    walk->WorldToCell(eye.x + radius, eye.z, farColumn, farRow);
    // The radius, measured in columns, sets the scan. A radius spanning 6 columns scans 5 cells to
    // each side, an 11 x 11 square.
    const int32_t reach = std::abs(farColumn - column) / 2 + 2;
    for (int32_t c = column - reach; c <= column + reach; ++c)
        for (int32_t r = row - reach; r <= row + reach; ++r) {
            if (!HeroCellBlocked(*walk, c, r)) continue;
            float ax = 0.0f, az = 0.0f;
            walk->CellToWorld(c, r, ax, az);
            // Only pairs of blocked cells push: each blocked cell is joined to its right, lower
            // and diagonal neighbour when those are blocked too. A blocked cell with no blocked
            // neighbour pushes nothing.
            for (const auto& [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
                if (!HeroCellBlocked(*walk, c + dc, r + dr)) continue;
                float bx = 0.0f, bz = 0.0f;
                walk->CellToWorld(c + dc, r + dr, bx, bz);
                PushOutOfCell(ax, az, bx, bz, eye, target, radius, wantedEye, wantedTarget);
            }
        }
}

void ResolveMoveCollision(SVec3& eye, SVec3& target, float radius, const SVec3& wantedEye,
                          const SVec3& wantedTarget) {
    PushOutOfBlockedCells(eye, target, radius, wantedEye, wantedTarget);
    if (!g_CurrentTerrain) return;
    const CTerrain& terrain = *g_CurrentTerrain;
    const bool overSector = VisitSectorsAround(terrain, eye.x, eye.z, [&](int32_t sector) {
        // Sector ids past the terrain's lists, and empty lists, are skipped.
        if (sector >= static_cast<int32_t>(terrain.sectorLists.size())) return;
        const auto& list = terrain.sectorLists[static_cast<size_t>(sector)];
        if (!list) return;
        for (const CGameObj* o : list->objects) {
            // Only collision kind 1 counts, and of those only static objects and persons outside
            // the party (partySlot -1).
            if (!o || o->model.collisionKind != 1) continue;
            if (o->kind == kObjPerson) {
                const auto* person = dynamic_cast<const CPerson*>(o);
                if (!person || person->partySlot != -1) continue;
            } else if (o->kind != kObjStatic) {
                continue;
            }
            // Each object pushes as a point at its position shifted by the model's x and z
            // offsets, with a reach of size times the model's cylinder radius.
            PushSphereFromPoint(eye, target, radius, o->transform.position.x + o->model.offsetX,
                                o->transform.position.y, o->transform.position.z + o->model.offsetZ,
                                o->size * o->model.cylinderRadius, &wantedEye, &wantedTarget);
        }
    });
    // The octree runs only over a sector and goes last, so its push is not checked again against
    // cells or objects.
    if (!overSector) return;
    g_CollOctree.CollideSphere(eye, target, radius);
}

void ResolveMoveCollision(SVec3& eye, SVec3& target, float radius) {
    // Copied so the wanted positions stay fixed even when a caller passes the camera's own vectors
    // as eye or target.
    const SVec3 wantedEye = g_Camera.wantedEye, wantedTarget = g_Camera.wantedTarget;
    ResolveMoveCollision(eye, target, radius, wantedEye, wantedTarget);
}

bool CameraCollisionApplies(bool collisionOn, int32_t cameraMode, int32_t battleState, bool localMapShown) {
    // The local map and camera mode 5 turn collision off whatever the switch says.
    if (localMapShown || cameraMode == 5) return false;
    return collisionOn && cameraMode == 3 && ((battleState >= 0 && battleState <= 2) || battleState > 18);
}

void CollideCameraMove(SVec3& eye, SVec3& target, const SVec3& savedEye, const SVec3& savedTarget,
                       float radius) {
    ResolveMoveCollision(eye, target, radius, savedEye, savedTarget);
    // Direction back toward the saved eye, flattened onto the ground plane.
    const SVec3 back{savedEye.x - eye.x, 0.0f, savedEye.z - eye.z};
    const float moved = Length(back);
    if (!(moved > 0.0f)) return;
    // The grid measures hits in units of the direction, so it gets a unit one.
    float distance = 2.0f * radius;
    g_CollOctree.RayHit(eye, back / moved, distance, false);
    // A hit closer than 2 radius - 0.1 that lies within the distance moved means the move crossed
    // geometry. Example: radius 1, moved 0.5, hit at 1.2. Since 1.2 < 1.9 and 0.2 < 0.5, the
    // camera returns to the saved position.
    if (distance < 2.0f * radius - 0.1f && distance - radius < moved) {
        eye = savedEye;
        target = savedTarget;
        // The saved position is resolved again with a radius 0.05 larger, leaving a small gap.
        ResolveMoveCollision(eye, target, radius + 0.05f, savedEye, savedTarget);
    }
}
