// The box of a model: eight corners in model space from the model's extents, and the same corners placed
// by an object's world matrix for visibility tests and picking. The corner farthest from the model origin
// gives a bounding-sphere radius around the placed object's position.
#pragma once

#include "engine/core/Math.h"

// Corner order, n = minimum, x = maximum: 0 (n.x, n.y, n.z), 1 (n.x, x.y, n.z), 2 (n.x, x.y, x.z),
// 3 (n.x, n.y, x.z), 4 (x.x, n.y, n.z), 5 (x.x, x.y, n.z), 6 (x.x, x.y, x.z), 7 (x.x, n.y, x.z):
// 0-3 the face at minimum x, 4-7 the face at maximum x.
class CBoundingBox {
public:
    SVec3 position;   // translation of the last matrix given to Transform
    float radius = 0; // distance from the position to the placed farthest corner
    float scaleA = 0; // set to 1 by Transform; the marker cylinder's height
    float scaleB = 0; // set to 2 by Transform
    SVec3 localCorners[8];
    SVec3 worldCorners[8];
    int farthest = 0; // index of the local corner farthest from the model origin
    SVec3 localMin, localMax;
    // The two local extremes transformed, not re-sorted: after a rotation the minimum can exceed the
    // maximum on an axis.
    SVec3 worldMin, worldMax;

    // Zeroes the position, radius, scale values, all 16 corners and the farthest index; the extremes stay.
    void Reset();
    CBoundingBox& Assign(const CBoundingBox& other) { return *this = other; }
    void Copy(const CBoundingBox& other) { *this = other; }
    void SetExtents(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    void Transform(const SMatrix& m);
    void TransformCorners(const SMatrix& m);
    // True when the ray (from origin along dir) meets one of the 12 triangles of the placed corners.
    bool IntersectRay(const SVec3& origin, const SVec3& dir) const;

    // Debug drawing through the engine's device (defined with the drawing code, engine/gfx/BoundingBoxDraw).
    // Three sides of the placed box (the faces at minimum x, maximum y and maximum x) as one strip, with
    // whatever effect and material are current.
    void DrawSides() const;
    // The radius as a sphere marker around the position (only below a radius of 20).
    void DrawSphere() const;
    // A cylinder marker of the radius, as high as the first scale value, standing on the position.
    void DrawCylinder() const;
};
