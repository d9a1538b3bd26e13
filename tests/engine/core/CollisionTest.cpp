/*
 * Tests collision helpers. Sphere-against-mesh pushing and ray-against-mesh picking run over
 * SMeshView, which points into vertex and index arrays owned by a test fixture, optionally placed
 * by a world matrix. Further tests cover pushes away from a vertical post or a triangle's edges,
 * small plane and vector predicates, and ray-box, segment-quad, box and frustum checks. Results
 * are compared exactly or with Near, which allows a per-component tolerance.
 */
#include "engine/core/Collision.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

::testing::AssertionResult Near(const SVec3& a, const SVec3& b, float tol = 1e-5f) {
    // Each component must be within tol on its own; on failure both vectors are printed.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// A mesh with position + normal vertices (24-byte stride), as a model would hold it.
struct SMeshFixture {
    // Six floats, a 24-byte stride; View passes sizeof so the mesh reader steps over each normal.
    struct SVertex {
        float pos[3];
        float normal[3];
    };
    std::vector<SVertex> vertices;
    std::vector<uint16_t> indices;

    // No vertices are shared: each corner gets a new vertex and the next index, so uint16_t
    // indices limit the mesh to 65536 vertices.
    void AddTriangle(const SVec3& a, const SVec3& b, const SVec3& c) {
        for (const SVec3& p : {a, b, c}) {
            indices.push_back(static_cast<uint16_t>(vertices.size()));
            vertices.push_back({{p.x, p.y, p.z}, {0, 0, 0}});
        }
    }
    // The view points into the vectors, so it is valid only while the fixture lives and is not
    // grown, since push_back may reallocate.
    SMeshView View() const {
        SMeshView v;
        v.faceCount = static_cast<uint32_t>(indices.size() / 3);
        v.vertexCount = static_cast<uint32_t>(vertices.size());
        v.vertexStride = sizeof(SVertex);
        v.indices = indices.data();
        v.vertices = vertices.data();
        return v;
    }
};

// A wall in the plane z = 0 facing +z, spanning x -5..5 and y 0..5.
SMeshFixture Wall() {
    SMeshFixture m;
    m.AddTriangle({-5, 0, 0}, {5, 0, 0}, {0, 5, 0});
    return m;
}

TEST(Collision, SphereOverAFloorIsNotMovedButReportsContact) {
    SMeshFixture floor;
    floor.AddTriangle({-5, 0, -5}, {0, 0, 5}, {5, 0, -5});
    const SMeshView view = floor.View();
    SVec3 centre{0, 0.5f, 0}, target{3, 0.5f, 3};
    // The floor at y = 0 overlaps a radius-1 sphere centred 0.5 above it, so contact is reported,
    // yet neither point moves.
    EXPECT_TRUE(CollideSphereMesh(centre, target, 1.0f, &view));
    EXPECT_EQ(centre, SVec3(0, 0.5f, 0));
    EXPECT_EQ(target, SVec3(3, 0.5f, 3));
}

TEST(Collision, SphereIsPushedOutOfAWallWithItsTarget) {
    const SMeshFixture wall = Wall();
    const SMeshView view = wall.View();
    SVec3 centre{0, 1, 0.5f}, target{0, 1, -2};
    EXPECT_TRUE(CollideSphereMesh(centre, target, 1.0f, &view));
    // At z = 0.5 the sphere is pushed 0.5 to z = 1, clear of the wall by its radius, and the
    // target moves the same 0.5, from -2 to -1.5.
    EXPECT_TRUE(Near(centre, {0, 1, 1}));
    EXPECT_TRUE(Near(target, {0, 1, -1.5f}));
    // Behind the wall, the push is to its back side.
    centre = {0, 1, -0.25f};
    target = centre;
    EXPECT_TRUE(CollideSphereMesh(centre, target, 1.0f, &view));
    // From -0.25 the push is 0.75, to -1.
    EXPECT_TRUE(Near(centre, {0, 1, -1}));
    // Far enough away: nothing.
    centre = {0, 1, 1.5f};
    // 1.5 exceeds the radius, so there is no contact and the centre is untouched.
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, &view));
    EXPECT_EQ(centre, SVec3(0, 1, 1.5f));
}

TEST(Collision, WorldMatrixPlacesTheMesh) {
    const SMeshFixture wall = Wall();
    const SMeshView view = wall.View();
    // Turned a quarter about y (facing +x) and moved to x = 10.
    const SMatrix world = MatrixRotationY(kPi / 2) * MatrixTranslation(10, 0, 0);
    SVec3 centre{10.5f, 1, 0}, target{9, 1, 0};
    EXPECT_TRUE(CollideSphereMesh(centre, target, 1.0f, &view, &world));
    EXPECT_TRUE(Near(centre, {11, 1, 0}, 1e-4f));
    EXPECT_TRUE(Near(target, {9.5f, 1, 0}, 1e-4f));
    // A collapsed placement has no mesh space: nothing moves.
    const SMatrix flat = MatrixScaling(1, 0, 1);
    centre = {0, 1, 0.5f};
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, &view, &flat));
    EXPECT_EQ(centre, SVec3(0, 1, 0.5f));
}

TEST(Collision, UnreadableOrDamagedMeshLeavesTheSphereAlone) {
    SMeshFixture wall = Wall();
    SVec3 centre{0, 1, 0.5f}, target{0, 1, 0.5f};
    // A null view, null indices, or null vertices (even with a world matrix) each return false and
    // leave both points unchanged.
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, nullptr));
    SMeshView noIndices = wall.View();
    noIndices.indices = nullptr;
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, &noIndices));
    SMeshView noVertices = wall.View();
    noVertices.vertices = nullptr;
    const SMatrix world = MatrixTranslation(1, 2, 3);
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, &noVertices, &world));
    EXPECT_EQ(centre, SVec3(0, 1, 0.5f));
    EXPECT_EQ(target, SVec3(0, 1, 0.5f));
    // A face whose index points past the vertices is skipped, not read.
    wall.indices[2] = 7;
    const SMeshView bad = wall.View();
    EXPECT_FALSE(CollideSphereMesh(centre, target, 1.0f, &bad));
    EXPECT_EQ(centre, SVec3(0, 1, 0.5f));
}

TEST(Collision, IntersectMeshFindsTheNearestFace) {
    SMeshFixture m;
    m.AddTriangle({-1, -1, 5}, {1, -1, 5}, {-1, 1, 5}); // face 0, farther
    m.AddTriangle({-1, -1, 2}, {-1, 1, 2}, {1, -1, 2}); // face 1, nearer, wound the other way
    m.AddTriangle({5, 5, 1}, {6, 5, 1}, {5, 6, 1});     // face 2, off to the side
    const SMeshView view = m.View();
    SMeshHit hit;
    uint32_t count = 0;
    // The ray along +z crosses face 1 at z = 2 and face 0 at z = 5, and misses face 2, so two hits
    // are counted and both windings count.
    ASSERT_TRUE(IntersectMesh(view, {-0.5f, -0.5f, 0}, {0, 0, 1}, &hit, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(hit.face, 1u);
    EXPECT_NEAR(hit.distance, 2.0f, 1e-6f);
    // From the first corner (-1, -1), the hit point is offset (0.5, 0.5). Solving u·(0, 2) + v·(2,
    // 0) = (0.5, 0.5) gives u = v = 0.25.
    EXPECT_NEAR(hit.u, 0.25f, 1e-6f); // along the second corner, (-1, 1, 2)
    EXPECT_NEAR(hit.v, 0.25f, 1e-6f);
    EXPECT_FALSE(IntersectMesh(view, {-0.5f, -0.5f, 0}, {0, 0, -1}, &hit, &count));
    // A miss still resets the count to 0.
    EXPECT_EQ(count, 0u);
    SMeshView unreadable = view;
    unreadable.vertices = nullptr;
    // The hit and count outputs are optional.
    EXPECT_FALSE(IntersectMesh(unreadable, {-0.5f, -0.5f, 0}, {0, 0, 1}));
}

TEST(Collision, PushSphereFromPoint) {
    SVec3 centre{1, 7, 0}, target{2, 7, 0};
    // The post is vertical: its height does not matter.
    EXPECT_TRUE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.5f));
    EXPECT_TRUE(Near(centre, {1.5f, 7, 0}));
    EXPECT_TRUE(Near(target, {2.5f, 7, 0}));
    // Already clear of reach plus radius.
    centre = {2, 0, 0};
    // At distance 2, the centre is outside both 1.5 and, with zero reach, 1.
    EXPECT_FALSE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.5f));
    EXPECT_FALSE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.0f));
    // Inside the reach by less than the margin: nothing.
    centre = {0.05f, 0, 0};
    EXPECT_FALSE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.5f));
    // Went round the post since the previous frame: put back.
    centre = {1, 0, 0};
    target = {3, 0, 0};
    const SVec3 prevCentre{-1, 0, 0.2f}, prevTarget{-3, 0, 0};
    // The previous centre was on the -x side and the current one is on +x, so both points are
    // restored to their previous values exactly.
    EXPECT_TRUE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.5f, &prevCentre, &prevTarget));
    EXPECT_EQ(centre, prevCentre);
    EXPECT_EQ(target, prevTarget);
    // Same side as before: the normal push.
    centre = {1, 0, 0};
    const SVec3 sameSide{1.2f, 0, 0.1f};
    // The previous centre at x = 1.2 is on the same side, so the ordinary push to 1.5 applies.
    EXPECT_TRUE(PushSphereFromPoint(centre, target, 1.0f, 0, 0, 0, 0.5f, &sameSide, &prevTarget));
    EXPECT_TRUE(Near(centre, {1.5f, 0, 0}));
}

TEST(Collision, PushSphereFromEdgesUsesTheSpanningEdgeMidpoint) {
    // Edge a-b spans the centre's height; its midpoint is (0, 1, 0).
    const SVec3 a{0, 0, 0}, b{0, 2, 0}, c{0, 0, 5};
    SVec3 centre{0.5f, 1, 0}, target{0.5f, 1, 0};
    // The centre is 0.5 from the midpoint (0, 1, 0) of edge a-b and is pushed out along x to
    // 1.025.
    EXPECT_TRUE(PushSphereFromEdges(centre, target, a, b, c, 1.0f));
    EXPECT_TRUE(Near(centre, {1.025f, 1, 0}));
    // No edge spans a centre above the triangle.
    centre = {0.5f, 3, 0};
    // All edges lie within y 0..2, so none spans y = 3.
    EXPECT_FALSE(PushSphereFromEdges(centre, target, a, b, c, 1.0f));
}

TEST(Collision, SmallTests) {
    // The plane is y = 0. A point 5e-6 above it counts as on the plane, 1e-5 counts as in front,
    // and d = -1 shifts the plane to y = 1, putting the origin behind.
    EXPECT_EQ(SideOfPlane(0, 5e-6f, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(SideOfPlane(0, 1e-5f, 0, 0, 1, 0, 0), 1);
    EXPECT_EQ(SideOfPlane(0, 0, 0, 0, 1, 0, -1), -1);

    float h = 0.0f;
    // Distance 0.5 is within the radius, so the result is 1 and h = 0.5. Exactly the radius gives
    // 0. A full radius behind the plane gives -1.
    EXPECT_EQ(ClassifySphere({0, 0.5f, 0}, {0, 1, 0}, {0, 0, 0}, 1.0f, h), 1);
    EXPECT_EQ(h, 0.5f);
    EXPECT_EQ(ClassifySphere({0, 1, 0}, {0, 1, 0}, {0, 0, 0}, 1.0f, h), 0);
    EXPECT_EQ(ClassifySphere({0, -1, 0}, {0, 1, 0}, {0, 0, 0}, 1.0f, h), -1);
    SVec3 push;
    // The normal is scaled by radius minus |distance| (1 - 0.25 = 0.75), taking the sign of the
    // distance; the result is also written to push.
    EXPECT_EQ(PushVector(push, {0, 1, 0}, 1.0f, 0.25f), SVec3(0, 0.75f, 0));
    EXPECT_EQ(PushVector(push, {0, 1, 0}, 1.0f, -0.25f), SVec3(0, -0.75f, 0));

    // A zero-length vector gives 0 rather than an undefined angle.
    EXPECT_EQ(AngleBetween({0, 0, 0}, {1, 0, 0}), 0.0f);
    // Perpendicular vectors of different lengths give π/2, so length does not matter.
    EXPECT_NEAR(AngleBetween({2, 0, 0}, {0, 0, 3}), kPi / 2, 1e-6f);

    const SVec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 0, 2};
    EXPECT_TRUE(PointInTriangle({0.5f, 0, 0.5f}, a, b, c));
    EXPECT_TRUE(PointInTriangle({1, 0, 0}, a, b, c)); // on an edge
    EXPECT_FALSE(PointInTriangle({2, 0, 2}, a, b, c));

    SVec3 q;
    // Projections before a or past b are clamped to that endpoint; a point beside the middle
    // projects to (1.5, 0, 0).
    EXPECT_EQ(ClosestPointOnSegment(q, a, b, {-1, 1, 0}), a);
    EXPECT_EQ(ClosestPointOnSegment(q, a, b, {3, 1, 0}), b);
    EXPECT_TRUE(Near(ClosestPointOnSegment(q, a, b, {1.5f, 1, 4}), {1.5f, 0, 0}));
    // The point sits 0.5 above edge a-b, within 0.6; at 0.65 it is beyond.
    EXPECT_TRUE(SphereNearTriangleEdges({1, 0.5f, 0}, a, b, c, 0.6f));
    EXPECT_FALSE(SphereNearTriangleEdges({1, 0.65f, 0}, a, b, c, 0.6f));

    // DominantAxis returns the index of the largest component, using magnitudes only when absolute
    // is set; so (-5, 1, 2) gives z signed but x absolute, and ties go to the lower index.
    const struct {
        float x, y, z;
        bool absolute;
        int axis;
    } axes[] = {{1, 2, 3, false, 2},    {3, 2, 1, false, 0}, {-5, 1, 2, false, 2}, {-5, 1, 2, true, 0},
                {-1, -2, -3, false, 0}, {0, 0, 0, true, 0},  {2, 2, 1, false, 0},  {1, 3, 3, false, 1}};
    for (const auto& k : axes)
        EXPECT_EQ(DominantAxis(k.x, k.y, k.z, k.absolute), k.axis);

    float x = 0, y = 0;
    // The diagonals of the square from (0, 0) to (2, 2) cross at (1, 1).
    IntersectLines2D(x, y, 0, 0, 2, 2, 0, 2, 2, 0);
    EXPECT_NEAR(x, 1.0f, 1e-6f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    // Both lines have slope 1, so they never meet, and the outputs get the fixed value the test
    // expects.
    IntersectLines2D(x, y, 0, 0, 1, 1, 0, 1, 1, 2);
    EXPECT_EQ(x, 999999.875f);
    EXPECT_EQ(y, 999999.875f);

    EXPECT_NEAR(PlaneDistanceProduct(0, 2, 0, 0, {0, 1, 0}, {5, -3, 0}), -3.0f, 1e-6f);
}

TEST(Collision, RaysAgainstBoxes) {
    const SVec3 lo{-1, -1, -1}, hi{1, 1, 1};
    const struct {
        SVec3 origin, dir;
        bool hit;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true},       {{0.5f, 0.5f, 0}, {0, -1, 0}, true},
        {{0, 0.9f, 0}, {-1, 1, 3}, true},   {{3, 0, 0}, {-1, 0, 0}, true},
        {{3, 0, 0}, {1, 0, 0}, false},      {{3, 0, 0}, {0, 1, 0}, false},
        {{3, 0, 0}, {-1, 2, 0}, false},     {{3, 3, 3}, {-1, -1, -1}, true},
        {{3, 3, 0}, {-1, -0.3f, 0}, false}, {{1.5f, 0, 5}, {0, 0, -1}, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(RayHitsBox(k.origin, k.dir, lo, hi), k.hit)
            << k.origin.x << " " << k.origin.y << " " << k.origin.z << " / " << k.dir.x << " " << k.dir.y
            << " " << k.dir.z;

    // A box turned 45 degrees about y: a ray along x at z = 1.2 misses the unturned box of half size 1
    // but hits the turned one, whose corner reaches z = 1.414.
    const float s = std::sqrt(0.5f);
    // The box's three axes after a 45° turn about y, used with its centre and half sizes.
    const SVec3 axes[3] = {{s, 0, s}, {0, 1, 0}, {-s, 0, s}};
    EXPECT_TRUE(RayHitsOrientedBox({-5, 0, 1.2f}, {1, 0, 0}, {0, 0, 0}, axes, {1, 1, 1}));
    EXPECT_FALSE(RayHitsBox({-5, 0, 1.2f}, {1, 0, 0}, lo, hi));
    // z = 1.5 is beyond the turned corner's reach of about 1.414.
    EXPECT_FALSE(RayHitsOrientedBox({-5, 0, 1.5f}, {1, 0, 0}, {0, 0, 0}, axes, {1, 1, 1}));
}

TEST(Collision, SegmentThroughQuad) {
    const SVec3 q0{-1, -1, 0}, q1{1, -1, 0}, q2{-1, 1, 0}, q3{1, 1, 0};
    EXPECT_TRUE(SegmentHitsQuad({0.5f, -0.5f, -1}, {0.5f, -0.5f, 1}, q0, q1, q2, q3));    // half (q0, q1, q3)
    EXPECT_TRUE(SegmentHitsQuad({-0.5f, 0.5f, 1}, {-0.5f, 0.5f, -1}, q0, q1, q2, q3));    // half (q0, q2, q3)
    // The segment stops at z = -0.1, before the quad's plane at z = 0.
    EXPECT_FALSE(SegmentHitsQuad({0.5f, 0.5f, -1}, {0.5f, 0.5f, -0.1f}, q0, q1, q2, q3)); // ends short
    EXPECT_FALSE(SegmentHitsQuad({2, 0, -1}, {2, 0, 1}, q0, q1, q2, q3));
}

TEST(Collision, BoxesAndFrustums) {
    const SVec3 lo{0, 0, 0}, hi{1, 2, 3};
    // The maximum corner itself counts as inside; 2.01 in y is outside.
    EXPECT_TRUE(PointInBox(lo, hi, {1, 2, 3}));
    EXPECT_FALSE(PointInBox(lo, hi, {1, 2.01f, 3}));
    // The third point (0.5, 0.5, 0.5) is inside, which is enough; moving it to z = -0.5 leaves
    // none inside.
    EXPECT_TRUE(AnyPointInBox(lo, hi, {5, 5, 5}, {-1, 0, 0}, {0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(AnyPointInBox(lo, hi, {5, 5, 5}, {-1, 0, 0}, {0.5f, 0.5f, -0.5f}));
    SVec3 corners[8];
    // x varies fastest, then y, then z, so index 5 sets x and z: (1, 0, 3).
    BoxCorners(lo, hi, corners);
    EXPECT_EQ(corners[0], lo);
    EXPECT_EQ(corners[1], SVec3(1, 0, 0));
    EXPECT_EQ(corners[2], SVec3(0, 2, 0));
    EXPECT_EQ(corners[5], SVec3(1, 0, 3));
    EXPECT_EQ(corners[7], hi);

    // The cube -1..1 as six inward-facing planes.
    const SPlane cube[6] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                            {0, -1, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}};
    EXPECT_TRUE(PointInFrustum(cube, {0, 0, 0}));
    // (1, 1, 1) lies on three planes and still counts as inside.
    EXPECT_TRUE(PointInFrustum(cube, {1, 1, 1}));
    EXPECT_FALSE(PointInFrustum(cube, {0, 0, 1.5f}));
    EXPECT_TRUE(BoxInFrustum(cube, {0.5f, 0.5f, 0.5f}, {3, 3, 3}));
    // This box lies wholly past x = 1, so it is out; the previous one overlaps the cube and counts
    // as in.
    EXPECT_FALSE(BoxInFrustum(cube, {1.5f, -5, -5}, {3, 5, 5}));

    const SVec3 p0{-1, 0, -1}, p1{1, 0, -1}, p2{-1, 0, 1}, p3{1, 0, 1};
    // The point is 0.3 above the quad at y = 0: within 0.5 but not within 0.2. A point at x = 2 is
    // off the quad regardless of height.
    EXPECT_TRUE(PointNearQuad({0.5f, 0.3f, 0.5f}, 0.5f, p0, p1, p2, p3));
    EXPECT_FALSE(PointNearQuad({0.5f, 0.3f, 0.5f}, 0.2f, p0, p1, p2, p3));
    EXPECT_FALSE(PointNearQuad({2, 0.1f, 0}, 0.5f, p0, p1, p2, p3));
}

} // namespace
