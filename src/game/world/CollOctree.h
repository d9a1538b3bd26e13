// The collision grid of the current scene.
//
// Least form until the collision grid is built: it keeps the set of kind-5 objects it was given and
// holds no ground of its own, so every height and ray question falls through to the terrain.
#pragma once

#include "engine/core/Math.h"

#include <vector>

class CGameObj;

class CCollOctree {
public:
    void AddObject(CGameObj* object);
    void RemoveObject(CGameObj* object);
    void ClearAll();
    bool Contains(const CGameObj* object) const;

    // The walkable ground height at (x, z) nearest below the reference; false when the grid has none.
    bool GetGroundHeight(float x, float z, float reference, float& height) const;
    // The nearest walkable ground point on the ray; false when the grid has none.
    bool RayGroundPoint(const SVec3& origin, const SVec3& direction, SVec3& point, float& distance) const;

private:
    std::vector<CGameObj*> objects;
};

extern CCollOctree g_CollOctree;
