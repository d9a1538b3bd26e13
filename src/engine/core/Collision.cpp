/*
 * Sphere and ray tests for movement and picking. A sphere that carries a target point is pushed
 * sideways off mesh triangles and vertical posts, rays are tested against meshes and boxes, and
 * boxes are tested against view frustums. CollideSphereMesh brings the sphere into mesh space and
 * finds the faces whose plane cuts it. It pushes the sphere through PushVector and through the
 * edge pushes built on PushSphereFromPoint, then maps it back. Every push moves only x and z, and
 * moves the target by the same amount so the intended motion keeps its offset. The remaining
 * functions are independent helpers over vectors, planes and boxes.
 */
#include "engine/core/Collision.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float kPlaneTolerance = 7.6e-6f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kEdgeContact = 0.6f;    // of the radius
constexpr float kEdgeReach = 0.025f;    // reach of an edge midpoint
constexpr float kInsideMargin = 0.1f;   // when the sphere is already inside a post's reach
constexpr float kSameDirection = 0.75f; // below it the sphere passed the post since the previous frame
} // namespace

SVec3 SMeshView::Position(uint32_t index) const {
    SVec3 p;
    // memcpy reads the three floats at any stride or alignment; the callers check that
    // vertexStride covers them.
    std::memcpy(p.Data(), static_cast<const uint8_t*>(vertices) + static_cast<size_t>(index) * vertexStride,
                3 * sizeof(float));
    return p;
}

int SideOfPlane(float x, float y, float z, float a, float b, float c, float d) {
    const float s = a * x + b * y + c * z + d;
    // Values within the tolerance count as on the plane, so rounding close to the plane does not
    // flip the side.
    if (std::fabs(s) < kPlaneTolerance) return 0;
    return s < 0.0f ? -1 : 1;
}

int ClassifySphere(const SVec3& centre, const SVec3& normal, const SVec3& pointOnPlane, float radius,
                   float& distance) {
    // h is the signed distance of the centre from the plane of a unit normal. Example: normal
    // (0,1,0) through the origin and radius 0.5 give result 1 for a centre at y 0.3, 0 at y 0.8
    // and -1 at y -0.8.
    const float h = Dot(normal, centre) - Dot(normal, pointOnPlane);
    distance = h;
    if (std::fabs(h) < radius) return 1;
    if (h >= radius) return 0;
    return -1;
}

SVec3& PushVector(SVec3& out, const SVec3& normal, float radius, float distance) {
    // k moves the centre until its distance from the plane equals the radius, on its own side.
    // With radius 0.5, a distance of 0.3 gives 0.2 and a distance of -0.3 gives -0.2. A distance
    // of exactly 0 takes the second branch and pushes to the back side.
    const float k = distance > 0.0f ? radius - distance : -(distance + radius);
    out = normal * k;
    return out;
}

float AngleBetween(const SVec3& a, const SVec3& b) {
    const float angle = std::acos(Dot(a, b) / (Length(a) * Length(b)));
    // A NaN, from a zero-length vector or from a cosine rounded past ±1, becomes 0, which only
    // lowers the sum in PointInTriangle.
    return std::isnan(angle) ? 0.0f : angle;
}

bool PointInTriangle(const SVec3& p, const SVec3& a, const SVec3& b, const SVec3& c) {
    const SVec3 pa = a - p, pb = b - p, pc = c - p;
    const float sum = AngleBetween(pa, pb) + AngleBetween(pb, pc) + AngleBetween(pc, pa);
    // From a point inside a triangle, the three corners are seen under angles that sum to 2π, and
    // from outside the sum is smaller. The 1% slack takes in rounding for points on an edge.
    return sum >= 0.99f * kTwoPi;
}

SVec3& ClosestPointOnSegment(SVec3& out, const SVec3& a, const SVec3& b, const SVec3& p) {
    const SVec3 d = Normalize(b - a);
    // t is the distance of the projection along the unit edge direction, clamped below to the
    // start and above to the edge length.
    const float t = Dot(d, p - a);
    if (t <= 0.0f)
        out = a;
    else if (t >= Length(b - a))
        out = b;
    else
        out = a + d * t;
    return out;
}

bool SphereNearTriangleEdges(const SVec3& centre, const SVec3& a, const SVec3& b, const SVec3& c,
                             float limit) {
    const SVec3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto& e : edges) {
        SVec3 q;
        ClosestPointOnSegment(q, *e[0], *e[1], centre);
        if (Length(centre - q) < limit) return true;
    }
    return false;
}

bool CollideSphereMesh(SVec3& centre, SVec3& target, float radius, const SMeshView* mesh,
                       const SMatrix* world) {
    if (!mesh) return false;
    // Unreadable geometry leaves the sphere where it was.
    if (!mesh->indices || !mesh->vertices || mesh->vertexStride < 3 * sizeof(float)) return false;

    // The work is done on copies, and both arguments are written back only at the end.
    SVec3 c = centre, t = target;
    if (world) {
        SMatrix inverse;
        if (!MatrixInverse(inverse, *world)) return false; // a collapsed placement has no mesh space
        c = TransformCoord(c, inverse);
        t = TransformCoord(t, inverse);
    }

    bool pushed = false;
    // Each face takes three consecutive 16-bit indices. faceCount must not exceed the number of
    // index triples, because only the vertex indices are checked.
    for (uint32_t f = 0; f < mesh->faceCount; ++f) {
        const uint16_t* idx = mesh->indices + static_cast<size_t>(f) * 3;
        if (idx[0] >= mesh->vertexCount || idx[1] >= mesh->vertexCount || idx[2] >= mesh->vertexCount)
            continue; // a face pointing past the vertices is skipped rather than read out of bounds
        const SVec3 a = mesh->Position(idx[0]), b = mesh->Position(idx[1]), cc = mesh->Position(idx[2]);
        const SVec3 n = Normalize(Cross(b - a, cc - a));
        float h = 0.0f;
        // Only faces whose plane passes through the sphere are handled; faces wholly in front of
        // or behind the sphere are ignored.
        if (ClassifySphere(c, n, a, radius, h) == 1) {
            const SVec3 onPlane = c - n * h;
            const bool inside = PointInTriangle(onPlane, a, b, cc);
            const bool nearEdge = SphereNearTriangleEdges(c, a, b, cc, kEdgeContact * radius);
            SVec3 direction = n;
            // Near an edge, the push uses the horizontal part of the face normal, and h becomes
            // the horizontal distance, so a sloped face pushes sideways without lifting or
            // dropping the sphere.
            if (nearEdge) {
                const SVec3 away = c - onPlane;
                direction = Normalize(SVec3{away.x, 0.0f, away.z});
                h = std::sqrt(away.x * away.x + away.z * away.z);
            }
            if (inside || nearEdge) {
                SVec3 p;
                // Example: a wall with normal (1,0,0), a centre 0.3 in front of it and radius 0.5
                // give p = (0.2,0,0).
                PushVector(p, direction, radius, h);
                c.x += p.x;
                c.z += p.z;
                t.x += p.x;
                t.z += p.z;
                pushed = true;
            }
            // This runs for every face that cuts the sphere, whether or not that face pushed, and
            // its result does not change `pushed`.
            PushSphereFromEdges(c, t, a, b, cc, radius);
        }
    }

    if (world) {
        c = TransformCoord(c, *world);
        t = TransformCoord(t, *world);
    }
    centre = c;
    target = t;
    return pushed;
}

bool IntersectMesh(const SMeshView& mesh, const SVec3& origin, const SVec3& dir, SMeshHit* hit,
                   uint32_t* hitCount) {
    if (hitCount) *hitCount = 0;
    if (!mesh.indices || !mesh.vertices || mesh.vertexStride < 3 * sizeof(float)) return false;
    uint32_t count = 0;
    SMeshHit best;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const uint16_t* idx = mesh.indices + static_cast<size_t>(f) * 3;
        if (idx[0] >= mesh.vertexCount || idx[1] >= mesh.vertexCount || idx[2] >= mesh.vertexCount) continue;
        float u = 0.0f, v = 0.0f, t = 0.0f;
        if (!IntersectTri(mesh.Position(idx[0]), mesh.Position(idx[1]), mesh.Position(idx[2]), origin, dir,
                          &u, &v, &t))
            continue;
        // The strict comparison keeps the earliest face among equal distances, while the count
        // includes every hit.
        if (count == 0 || t < best.distance) best = {f, u, v, t};
        ++count;
    }
    if (hitCount) *hitCount = count;
    if (count > 0 && hit) *hit = best;
    return count > 0;
}

bool PushSphereFromPoint(SVec3& centre, SVec3& target, float radius, float px, float /*py*/, float pz,
                         float reach, const SVec3* previousCentre, const SVec3* previousTarget) {
    if (reach <= 0.0f) return false;
    const SVec3 p{px, centre.y, pz}; // the post is vertical: measure at the sphere's height
    const SVec3 v = centre - p;
    const float len = Length(v);
    const SVec3 n = Normalize(v);
    // m is the cosine between the directions from the post to the current and to the previous
    // centre. It is 1 without a previous centre, so the restore branch below only runs when
    // previousCentre is given. Below 0.75, a turn of about 41 degrees, the sphere is put back
    // where it was.
    const float m = previousCentre ? Dot(n, Normalize(*previousCentre - p)) : 1.0f;
    if (len < reach) {
        // When the centre is already within reach, the surface is moved to 0.1 short of the
        // centre; closer than 0.1, nothing is pushed.
        reach = len - kInsideMargin;
        if (reach < 0.0f) return false;
    }
    if (m < kSameDirection) {
        centre = *previousCentre;
        if (previousTarget) target = *previousTarget;
        return true;
    }
    // q lies on a plane facing the sphere at `reach` from the post. Example: with the post at the
    // origin, reach 0.025, radius 0.5 and the centre at x 0.3, h is 0.275, the push is 0.225, and
    // the centre ends at x 0.525.
    const SVec3 q = p + n * reach;
    float h = 0.0f;
    if (ClassifySphere(centre, n, q, radius, h) != 1) return false;
    SVec3 k;
    PushVector(k, n, radius, h);
    centre.x += k.x;
    centre.z += k.z;
    target.x += k.x;
    target.z += k.z;
    return true;
}

bool PushSphereFromEdges(SVec3& centre, SVec3& target, const SVec3& a, const SVec3& b, const SVec3& c,
                         float radius) {
    const SVec3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto& e : edges) {
        const SVec3& e0 = *e[0];
        const SVec3& e1 = *e[1];
        // The strict comparisons skip level edges and edges that end exactly at the centre's
        // height.
        const bool spans = (e0.y < centre.y && centre.y < e1.y) || (e1.y < centre.y && centre.y < e0.y);
        if (!spans) continue;
        const SVec3 mid = (e0 + e1) * 0.5f;
        // No previous positions are passed, so the restore branch never runs here, and the first
        // edge that pushes ends the search.
        if (PushSphereFromPoint(centre, target, radius, mid.x, mid.y, mid.z, kEdgeReach)) return true;
    }
    return false;
}

bool RayHitsOrientedBox(const SVec3& origin, const SVec3& direction, const SVec3& centre, const SVec3 axes[3],
                        const SVec3& e) {
    const SVec3 d = origin - centre;
    float dd[3], w[3];
    for (int i = 0; i < 3; ++i) {
        dd[i] = Dot(d, axes[i]);
        w[i] = Dot(direction, axes[i]);
        // Slab test on axis i, with e holding the half extents. An origin outside the slab and not
        // moving back toward it misses the box.
        if (std::fabs(dd[i]) > e[i] && dd[i] * w[i] >= 0.0f) return false;
    }
    // The other three separating axes are the ray direction crossed with each box axis.
    const SVec3 c = Cross(direction, d);
    if (std::fabs(Dot(c, axes[0])) > e[1] * std::fabs(w[2]) + e[2] * std::fabs(w[1])) return false;
    if (std::fabs(Dot(c, axes[1])) > e[0] * std::fabs(w[2]) + e[2] * std::fabs(w[0])) return false;
    if (std::fabs(Dot(c, axes[2])) > e[0] * std::fabs(w[1]) + e[1] * std::fabs(w[0])) return false;
    return true;
}

bool RayHitsBox(const SVec3& origin, const SVec3& direction, const SVec3& min, const SVec3& max) {
    const SVec3 centre = (min + max) * 0.5f;
    const SVec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // World axes make this the axis-aligned case, with max - centre as the half extents.
    return RayHitsOrientedBox(origin, direction, centre, axes, max - centre);
}

bool SegmentHitsQuad(const SVec3& p0, const SVec3& p1, const SVec3& q0, const SVec3& q1, const SVec3& q2,
                     const SVec3& q3) {
    // A triangle counts only when the ray from p0 forward and the ray from p1 backward both hit
    // it, so a hit beyond either end of the segment fails. The quad's corners run q0, q1, q3, q2
    // around it, split along q0-q3.
    const SVec3 forward = p1 - p0, backward = p0 - p1;
    const SVec3* tris[2][3] = {{&q0, &q1, &q3}, {&q0, &q2, &q3}};
    for (const auto& t : tris) {
        if (IntersectTri(*t[0], *t[1], *t[2], p0, forward) && IntersectTri(*t[0], *t[1], *t[2], p1, backward))
            return true;
    }
    return false;
}

bool PointInBox(const SVec3& min, const SVec3& max, const SVec3& p) {
    // The bounds are inclusive, so a point on a face counts as inside.
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

bool AnyPointInBox(const SVec3& min, const SVec3& max, const SVec3& p0, const SVec3& p1, const SVec3& p2) {
    // Only the three points are tested, so a triangle that crosses the box with all three corners
    // outside gives false.
    return PointInBox(min, max, p0) || PointInBox(min, max, p1) || PointInBox(min, max, p2);
}

void BoxCorners(const SVec3& n, const SVec3& x, SVec3 out[8]) {
    // Bit 0 of the index picks maximum x, bit 1 maximum y and bit 2 maximum z; for example, 5 is
    // maximum x, minimum y and maximum z. This order differs from CBoundingBox.
    out[0] = {n.x, n.y, n.z};
    out[1] = {x.x, n.y, n.z};
    out[2] = {n.x, x.y, n.z};
    out[3] = {x.x, x.y, n.z};
    out[4] = {n.x, n.y, x.z};
    out[5] = {x.x, n.y, x.z};
    out[6] = {n.x, x.y, x.z};
    out[7] = {x.x, x.y, x.z};
}

bool PointInFrustum(const SPlane planes[6], const SVec3& p) {
    for (int i = 0; i < 6; ++i)
        if (PlaneDotCoord(planes[i], p) < 0.0f) return false;
    return true;
}

bool BoxInFrustum(const SPlane planes[6], const SVec3& min, const SVec3& max) {
    SVec3 corners[8];
    BoxCorners(min, max, corners);
    // A box is rejected only when all eight of its corners lie outside one plane. A box beyond a
    // corner of the frustum that is not wholly outside any single plane is kept.
    for (int i = 0; i < 6; ++i) {
        bool allOutside = true;
        for (const SVec3& c : corners)
            if (PlaneDotCoord(planes[i], c) >= 0.0f) {
                allOutside = false;
                break;
            }
        if (allOutside) return false;
    }
    return true;
}

int DominantAxis(float x, float y, float z, bool absolute) {
    if (absolute) {
        x = std::fabs(x);
        y = std::fabs(y);
        z = std::fabs(z);
    }
    // best starts at 0, so with no positive component the result is axis 0, and ties keep the
    // earlier axis. For (-5,1,0), the result is 1 without absolute and 0 with it.
    float best = 0.0f;
    int axis = 0;
    if (x > best) best = x;
    if (y > best) {
        best = y;
        axis = 1;
    }
    if (z > best) axis = 2;
    return axis;
}

bool PointNearQuad(const SVec3& p, float maxDistance, const SVec3& q0, const SVec3& q1, const SVec3& q2,
                   const SVec3& q3) {
    const SVec3 n = Normalize(Cross(q1 - q0, q2 - q0));
    // s is the signed distance of p from the quad's plane.
    const float s = Dot(n, p) - Dot(n, q0);
    if (std::fabs(s) > maxDistance) return false;
    const SVec3 onPlane = p - n * s;
    // The split runs along q1-q2, with the corners in the same q0, q1, q3, q2 order as
    // SegmentHitsQuad.
    return PointInTriangle(onPlane, q0, q1, q2) || PointInTriangle(onPlane, q2, q1, q3);
}

float PlaneDistanceProduct(float a, float b, float c, float d, const SVec3& p1, const SVec3& p2) {
    // The plane's normal need not be unit length; dividing by its length gives true distances.
    // Example: for the plane y = 0, points at y 2 and y -3 give -6. A negative product means
    // opposite sides, and zero means a point lies on the plane.
    const float len = std::sqrt(a * a + b * b + c * c);
    const float d1 = (a * p1.x + b * p1.y + c * p1.z + d) / len;
    const float d2 = (a * p2.x + b * p2.y + c * p2.z + d) / len;
    return d1 * d2;
}

void IntersectLines2D(float& x, float& y, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4) {
    // Example: the lines through (0,0)-(2,2) and (0,2)-(2,0) give den -8 and meet at (1,1).
    const float den = (x1 - x2) * (y3 - y4) - (x3 - x4) * (y1 - y2);
    if (std::fabs(den) >= kPlaneTolerance) {
        const float m = x1 * y2 - x2 * y1;
        const float o = x3 * y4 - y3 * x4;
        x = (m * (x3 - x4) - o * (x1 - x2)) / den;
        y = (m * (y3 - y4) - o * (y1 - y2)) / den;
    } else {
        // Parallel or nearly parallel lines get this fixed far-away value in both coordinates.
        x = y = 999999.875f;
    }
}
