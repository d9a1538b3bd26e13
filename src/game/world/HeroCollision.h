// Outside battles the party walks where the camera's eye is. After the player's control has moved the
// eye and its target, the eye is pushed out of everything it must not enter: the blocked cells of the walk
// grid, the collision cylinders of static objects and of persons outside the party, and the meshes of the
// collision grid. The target moves by the same horizontal offset, so the view direction is kept.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>

// The walk grid as the party's movement sees it.
class IWalkCells {
public:
    virtual ~IWalkCells() = default;
    // The cell holding a world point; points below the grid's origin give negative cells.
    virtual void WorldToCell(float x, float z, int32_t& column, int32_t& row) const = 0;
    // The cell's corner nearest the origin.
    virtual void CellToWorld(int32_t column, int32_t row, float& x, float& z) const = 0;
    // False while no walk map is loaded.
    virtual bool HasGrid() const = 0;
    // True for a walkable cell (value 1); cells outside the map are not.
    virtual bool IsWalkable(int32_t column, int32_t row) const = 0;
};

// The current scene's walk grid, set by its owner. While it is none, 1024 x 1024 cells are laid over the
// current terrain's walk-map rectangle, and only cells outside them block.
extern const IWalkCells* g_pWalkCells;

inline constexpr int32_t kWalkCellLimit = 1024;

// Pushes eye and target out of blocked walk cells, static and person cylinders near the eye and the
// collision grid's meshes. `wantedEye` and `wantedTarget` are where they stood before this frame's move:
// a cylinder the eye went round or through since then puts both back there.
void ResolveMoveCollision(SVec3& eye, SVec3& target, float radius, const SVec3& wantedEye,
                          const SVec3& wantedTarget);
// The same with the camera's wanted eye and target (the player's control sets them before its move).
void ResolveMoveCollision(SVec3& eye, SVec3& target, float radius);
// Walls between neighbouring blocked cells within a few cells of the eye push it.
void PushOutOfBlockedCells(SVec3& eye, SVec3& target, float radius, const SVec3& wantedEye,
                           const SVec3& wantedTarget);
// The wall between two cell corners: a post halfway between them, half their distance (plus a little)
// thick.
void PushOutOfCell(float ax, float az, float bx, float bz, SVec3& eye, SVec3& target, float radius,
                   const SVec3& wantedEye, const SVec3& wantedTarget);

// Whether the camera's move is collided this frame: the party-collision switch is on, the camera follows
// the player (mode 3) outside the map view, and no battle is past its opening states (0, 1, 2 or above 18).
bool CameraCollisionApplies(bool collisionOn, int32_t cameraMode, int32_t battleState, bool localMapShown);
// The camera's collision step: ResolveMoveCollision; then a horizontal ray from the eye back towards
// `savedEye` through the collision grid. When a mesh lies closer than the eye moved, the move is taken
// back to the saved eye and target and resolved again with the radius 0.05 larger.
void CollideCameraMove(SVec3& eye, SVec3& target, const SVec3& savedEye, const SVec3& savedTarget,
                       float radius);
