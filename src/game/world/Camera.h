// The game camera: the eye and target the world is seen from and the view volume they give.
//
// Only what the scene objects and the terrain read exists so far (eye, target, applied eye, mode, turn
// angle, the view volume); the player control, following and the map view come with the camera's own
// work.
#pragma once

#include "engine/core/Math.h"

// The six culling planes of the last applied view, in the order near, far, left, right, top, bottom.
// A point is inside a plane when a x + b y + c z + d >= 0.
class CFrustum {
public:
    SPlane planes[6];

    // Planes from a view-projection matrix (row vectors, depth 0..1), normalised.
    void Build(const SMatrix& viewProjection);
    bool PointVisible(const SVec3& p) const;
    bool SphereVisible(const SVec3& centre, float radius) const;
    // The box tests use the near, far, left and right planes only: false when all eight corners lie
    // outside one of them.
    bool BoxVisible(const SVec3 corners[8]) const;
};

class CCamera {
public:
    SVec3 eye{0.0f, 1.6f, 0.0f};
    SVec3 target{0.0f, 1.6f, 1.0f};
    SVec3 appliedEye{0.0f, 1.6f, 0.0f}; // the eye of the last Apply
    int32_t mode = 3;                   // 5 is the top-down map view
    float turnAngle = 0.0f;             // radians about y, for objects that face the camera
    CFrustum frustum;

    // Sets the view from eye and target (g_matView) and rebuilds the view volume with g_matProj.
    void Apply();
};

extern CCamera g_Camera;
