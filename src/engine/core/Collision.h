// Geometric tests and responses shared by the collision grid, movement, picking and sorting: a sphere
// pushed out of a mesh's triangles or away from a post, point-in-triangle and closest-point tests, rays
// against boxes, a segment through a quad, plane-side and frustum tests.
//
// The responses move points horizontally only: walking characters keep the height the terrain gives them.
#pragma once

#include "engine/core/Math.h"

#include <cstddef>
#include <cstdint>

// Read-only access to a triangle mesh's geometry, as its owner (the mesh toolkit or a model) provides
// it: `faceCount` triangles of three 16-bit indices, and vertices `vertexStride` bytes apart whose first
// three floats are the position. A null `indices` or `vertices` means the buffers could not be read.
// `vertexCount` bounds the indices: a face that points past it is skipped.
struct SMeshView {
    uint32_t faceCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    const uint16_t* indices = nullptr;
    const void* vertices = nullptr;

    SVec3 Position(uint32_t index) const;
};

// -1, 0 or 1: the sign of a x + b y + c z + d; 0 when its magnitude is below 7.6e-6.
int SideOfPlane(float x, float y, float z, float a, float b, float c, float d);
// h = n . centre - n . point (written out); 1 when |h| < radius (touching), 0 when h >= radius
// (in front), -1 otherwise (behind).
int ClassifySphere(const SVec3& centre, const SVec3& normal, const SVec3& pointOnPlane, float radius,
                   float& distance);
// The move n * k that puts a sphere at `distance` from the plane back to `radius` on its own side.
SVec3& PushVector(SVec3& out, const SVec3& normal, float radius, float distance);
// acos(a . b / (|a| |b|)); 0 when that is not a number (a zero vector).
float AngleBetween(const SVec3& a, const SVec3& b);
// True when the angles the triangle's corners subtend at p add up to (nearly) a full turn.
bool PointInTriangle(const SVec3& p, const SVec3& a, const SVec3& b, const SVec3& c);
SVec3& ClosestPointOnSegment(SVec3& out, const SVec3& a, const SVec3& b, const SVec3& p);
// True when the closest point of edge a-b, b-c or c-a is nearer to the centre than the limit.
bool SphereNearTriangleEdges(const SVec3& centre, const SVec3& a, const SVec3& b, const SVec3& c,
                             float limit);

// Pushes the sphere (and its movement target with it) out of the mesh's faces; the mesh is placed by
// `world` when given. True when the sphere was pushed.
bool CollideSphereMesh(SVec3& centre, SVec3& target, float radius, const SMeshView* mesh,
                       const SMatrix* world = nullptr);
// The nearest face that the ray (origin + t dir, t >= 0) meets, either face counting: its index, the
// barycentric u and v of the hit and t. `hitCount` (optional) receives the number of faces hit. False
// for no hit or unreadable geometry.
struct SMeshHit {
    uint32_t face = 0;
    float u = 0.0f, v = 0.0f, distance = 0.0f;
};
bool IntersectMesh(const SMeshView& mesh, const SVec3& origin, const SVec3& dir, SMeshHit* hit = nullptr,
                   uint32_t* hitCount = nullptr);
// Keeps the sphere `reach` plus its radius away from a vertical post at (px, *, pz). With a previous
// centre, a sphere that went round or through the post since then is put back to where it was.
bool PushSphereFromPoint(SVec3& centre, SVec3& target, float radius, float px, float py, float pz,
                         float reach, const SVec3* previousCentre = nullptr,
                         const SVec3* previousTarget = nullptr);
// Pushes from the midpoint of the first triangle edge that spans the centre's height.
bool PushSphereFromEdges(SVec3& centre, SVec3& target, const SVec3& a, const SVec3& b, const SVec3& c,
                         float radius);

// Rays are half-lines from the origin.
bool RayHitsBox(const SVec3& origin, const SVec3& direction, const SVec3& min, const SVec3& max);
bool RayHitsOrientedBox(const SVec3& origin, const SVec3& direction, const SVec3& centre, const SVec3 axes[3],
                        const SVec3& halfExtents);
// True when the segment p0-p1 crosses the quad split into (q0, q1, q3) and (q0, q2, q3).
bool SegmentHitsQuad(const SVec3& p0, const SVec3& p1, const SVec3& q0, const SVec3& q1, const SVec3& q2,
                     const SVec3& q3);

// min <= p <= max on all three axes, bounds included.
bool PointInBox(const SVec3& min, const SVec3& max, const SVec3& p);
bool AnyPointInBox(const SVec3& min, const SVec3& max, const SVec3& p0, const SVec3& p1, const SVec3& p2);
// Order: (min x, min y, min z), (max x, min y, min z), (min x, max y, min z), (max x, max y, min z), then
// the same four with max z.
void BoxCorners(const SVec3& min, const SVec3& max, SVec3 out[8]);
// A point is inside a plane when a x + b y + c z + d >= 0.
bool PointInFrustum(const SPlane planes[6], const SVec3& p);
// False only when all eight corners lie on the negative side of one plane.
bool BoxInFrustum(const SPlane planes[6], const SVec3& min, const SVec3& max);
// 0, 1 or 2: the axis of the largest component (by absolute value with the flag); 0 when none is above 0.
int DominantAxis(float x, float y, float z, bool absolute);
bool PointNearQuad(const SVec3& p, float maxDistance, const SVec3& q0, const SVec3& q1, const SVec3& q2,
                   const SVec3& q3);
// The product of the two points' signed distances: negative when they lie on opposite sides.
float PlaneDistanceProduct(float a, float b, float c, float d, const SVec3& p1, const SVec3& p2);
// The crossing of the infinite lines through (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4); parallel lines give
// 999999.875 for both coordinates.
void IntersectLines2D(float& x, float& y, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4);

// Distances and dot products of points given as loose floats.
inline float Distance(float x1, float y1, float z1, float x2, float y2, float z2) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
inline float DistanceSq(float x1, float y1, float z1, float x2, float y2, float z2) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return dx * dx + dy * dy + dz * dz;
}
inline float DotXYZ(float x1, float y1, float z1, float x2, float y2, float z2) {
    return x1 * x2 + y1 * y2 + z1 * z2;
}
