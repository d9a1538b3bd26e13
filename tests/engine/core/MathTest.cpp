/*
 * Unit tests for the engine's vector, matrix, quaternion, plane, colour and geometry helpers. They
 * use the row-vector convention, where a point multiplies a matrix from the left, so a * b applies
 * a first. Two Near overloads compare vectors and matrices component by component within a
 * tolerance and print both sides on failure. Most tests build a transform one way and check it
 * against the same transform composed from simpler matrices. Others run a round trip, such as
 * inverse, decompose or project then unproject, and expect the starting value back. The tests
 * share no state.
 */
#include "engine/core/Math.h"

#include <gtest/gtest.h>

namespace {

// Default absolute tolerance. Tests that chain inversion or projection loosen it to 1e-4 or 1e-3,
// because rounding grows with each product.
constexpr float kTol = 1e-5f;

::testing::AssertionResult Near(const SVec3& a, const SVec3& b, float tol = kTol) {
    // Absolute per-component test, so a NaN component fails every comparison and is reported as a
    // mismatch.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult Near(const SMatrix& a, const SMatrix& b, float tol = kTol) {
    // Walks the 16 floats in Data() order and reports the first mismatch as row then column
    // counted from 1. For example, index 14 prints "43", the same element as the _43 field.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.Data()[i] - b.Data()[i]) > tol)
            return ::testing::AssertionFailure()
                   << "element " << i / 4 + 1 << i % 4 + 1 << ": " << a.Data()[i] << " vs " << b.Data()[i];
    return ::testing::AssertionSuccess();
}

// A general matrix with no rotation or translation structure, so inversion and determinant code
// take their general path.
SMatrix SampleMatrix() {
    // Values are given row by row, so row 0 is (2, 1, 0, 3), which the singular-matrix test
    // doubles.
    return {2, 1, 0, 3, -1, 4, 2, 0, 0.5f, 0, 3, 1, 7, -2, 1, 1};
}

// Translation must sit in _41.._43, which is also m[3][...] and Data()[12..14]. TransformCoord
// treats the vector as a row with w = 1, while TransformNormal uses w = 0 and so ignores
// translation.
TEST(Math, MatrixLayoutPutsTranslationInTheFourthRow) {
    const SMatrix t = MatrixTranslation(1, 2, 3);
    EXPECT_EQ(t._41, 1.0f);
    EXPECT_EQ(t.m[3][1], 2.0f);
    EXPECT_EQ(t.Data()[14], 3.0f);
    EXPECT_TRUE(Near(TransformCoord(SVec3{1, 1, 1}, t), {2, 3, 4}));
    EXPECT_TRUE(Near(TransformNormal(SVec3{1, 1, 1}, t), {1, 1, 1}));
    // Row vectors: a * b applies a first.
    const SMatrix ts = MatrixTranslation(1, 0, 0) * MatrixScaling(2, 2, 2);
    // The origin is translated to (1,0,0) first and then scaled to (2,0,0); the reverse order
    // would give (1,0,0).
    EXPECT_TRUE(Near(TransformCoord(SVec3{0, 0, 0}, ts), {2, 0, 0}));
}

TEST(Math, InverseTimesMatrixIsIdentity) {
    // Covers a general matrix, a rigid transform, a projection and a view matrix, so each inverse
    // starts from a different structure.
    const SMatrix matrices[] = {
        SampleMatrix(), MatrixRotationYawPitchRoll(0.3f, -1.1f, 2.0f) * MatrixTranslation(4, -5, 6),
        MatrixPerspectiveFovLH(0.9f, 1.333f, 0.5f, 300.0f), MatrixLookAtLH({1, 2, 3}, {-4, 0, 8}, {0, 1, 0})};
    for (const SMatrix& m : matrices) {
        SMatrix inv;
        float det = 0.0f;
        ASSERT_TRUE(MatrixInverse(inv, m, &det));
        // The determinant MatrixInverse reports through its pointer must agree with
        // MatrixDeterminant.
        EXPECT_NEAR(det, MatrixDeterminant(m), 1e-4f);
        EXPECT_TRUE(Near(m * inv, MatrixIdentity(), 1e-4f));
        EXPECT_TRUE(Near(inv * m, MatrixIdentity(), 1e-4f));
    }
    // Diagonal matrix: the determinant is 2 x 3 x 4 x 1 = 24.
    EXPECT_NEAR(MatrixDeterminant(MatrixScaling(2, 3, 4)), 24.0f, 1e-6f);
}

TEST(Math, SingularMatrixHasNoInverseAndLeavesTheOutputAlone) {
    SMatrix m = SampleMatrix();
    // Row 2's xyz becomes twice row 0's, and the next line doubles its fourth element too. Row 2
    // is then exactly 2 x row 0, so the determinant is 0.
    m.SetRow3(2, m.Row3(0) * 2.0f);
    m._34 = m._14 * 2.0f;
    // Sentinel output: a failed inverse must not write here, which is checked at the end.
    SMatrix out = MatrixTranslation(9, 9, 9);
    float det = 1.0f;
    // A zero scale gives a determinant of exactly 0, and it is still written through det on
    // failure, replacing the 1.0.
    EXPECT_FALSE(MatrixInverse(out, MatrixScaling(1, 0, 1), &det));
    EXPECT_EQ(det, 0.0f);
    // The determinant pointer is optional.
    EXPECT_FALSE(MatrixInverse(out, m));
    EXPECT_EQ(out, MatrixTranslation(9, 9, 9));
}

TEST(Math, RotationsAreLeftHanded) {
    // A quarter turn in radians.
    const float h = kPi / 2;
    // A quarter turn about y takes +x to -z, about x takes +y to +z, about z takes +x to +y.
    EXPECT_TRUE(Near(TransformNormal(SVec3{1, 0, 0}, MatrixRotationY(h)), {0, 0, -1}));
    EXPECT_TRUE(Near(TransformNormal(SVec3{0, 1, 0}, MatrixRotationX(h)), {0, 0, 1}));
    EXPECT_TRUE(Near(TransformNormal(SVec3{1, 0, 0}, MatrixRotationZ(h)), {0, 1, 0}));
    // The axis length must not matter, so (0,2,0) has to give the plain y rotation.
    EXPECT_TRUE(Near(MatrixRotationAxis({0, 2, 0}, 0.7f), MatrixRotationY(0.7f)));
    // Ties the axis-angle matrix path and the quaternion path together for the same axis and
    // angle.
    EXPECT_TRUE(Near(MatrixRotationAxis({1, 1, 0}, 0.4f),
                     MatrixRotationQuaternion(QuatRotationAxis({1, 1, 0}, 0.4f))));
}

TEST(Math, YawPitchRollIsRollThenPitchThenYaw) {
    const float yaw = 0.8f, pitch = -0.35f, roll = 1.2f;
    // With row vectors the leftmost factor acts first, so this is roll about z, then pitch about
    // x, then yaw about y.
    const SMatrix expected = MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
    EXPECT_TRUE(Near(MatrixRotationYawPitchRoll(yaw, pitch, roll), expected));
    EXPECT_TRUE(Near(MatrixRotationQuaternion(QuatRotationYawPitchRoll(yaw, pitch, roll)), expected));
}

TEST(Math, QuaternionProductComposesLikeMatrices) {
    const SQuat a = QuatRotationAxis({1, 0, 0}, 0.5f), b = QuatRotationAxis({0, 1, 1}, -1.3f);
    // The quaternion product must compose in the same order as the matrix product, applying a
    // first.
    EXPECT_TRUE(
        Near(MatrixRotationQuaternion(a * b), MatrixRotationQuaternion(a) * MatrixRotationQuaternion(b)));
    const SVec3 v{0.3f, -2, 5};
    // QuatRotate must match transforming the vector as a direction, with w = 0.
    EXPECT_TRUE(Near(QuatRotate(a, v), TransformNormal(v, MatrixRotationQuaternion(a))));
    const SQuat ai = QuatInverse(a) * a;
    // Only w is compared; for a unit result, w = 1 already forces x, y and z to zero.
    EXPECT_NEAR(ai.w, 1.0f, kTol);
}

TEST(Math, QuaternionFromMatrixRoundTripsEveryBranch) {
    // Angles near pi exercise the branches where the trace is small.
    const SQuat qs[] = {QuatRotationAxis({0, 1, 0}, 0.3f), QuatRotationAxis({1, 0, 0}, 3.1f),
                        QuatRotationAxis({0, 1, 0}, 3.1f), QuatRotationAxis({0, 0, 1}, 3.1f),
                        QuatRotationYawPitchRoll(2.5f, 1.0f, -2.0f)};
    // Matrices are compared rather than quaternions, because q and -q give the same rotation and
    // the extraction may return either sign.
    for (const SQuat& q : qs) {
        const SMatrix m = MatrixRotationQuaternion(q);
        EXPECT_TRUE(Near(MatrixRotationQuaternion(QuatRotationMatrix(m)), m));
    }
}

TEST(Math, SlerpTakesTheShorterArc) {
    const SQuat a = QuatIdentity(), b = QuatRotationAxis({0, 1, 0}, kPi / 2);
    EXPECT_TRUE(Near(MatrixRotationQuaternion(QuatSlerp(a, b, 0.5f)), MatrixRotationY(kPi / 4)));
    // -b is the same rotation; the result must still be the 45 degree one.
    EXPECT_TRUE(Near(MatrixRotationQuaternion(QuatSlerp(a, -b, 0.5f)), MatrixRotationY(kPi / 4)));
    // At t = 1 the end rotation must be reached.
    EXPECT_TRUE(Near(MatrixRotationQuaternion(QuatSlerp(a, b, 1.0f)), MatrixRotationQuaternion(b)));
    // Nearly equal rotations blend linearly instead of dividing by sin(0).
    const SQuat c = QuatSlerp(b, b, 0.3f);
    // Only y and w are checked, since b rotates about y and its x and z are zero.
    EXPECT_NEAR(c.y, b.y, kTol);
    EXPECT_NEAR(c.w, b.w, kTol);
}

TEST(Math, DecomposeRecoversScaleRotationTranslation) {
    const SQuat q = QuatRotationYawPitchRoll(0.4f, 0.2f, -0.9f);
    // Scale, then rotate, then translate: the order the decomposition has to undo.
    const SMatrix m = MatrixScaling(2, 3, 0.5f) * MatrixRotationQuaternion(q) * MatrixTranslation(1, -2, 3);
    SVec3 s, t;
    SQuat r;
    ASSERT_TRUE(MatrixDecompose(s, r, t, m));
    EXPECT_TRUE(Near(s, {2, 3, 0.5f}));
    EXPECT_TRUE(Near(t, {1, -2, 3}));
    EXPECT_TRUE(Near(MatrixRotationQuaternion(r), MatrixRotationQuaternion(q)));
    // With one axis scaled to zero there is no rotation left to recover, so decomposition must
    // report failure.
    EXPECT_FALSE(MatrixDecompose(s, r, t, MatrixScaling(1, 0, 1)));
    const SVec3 c{1, 2, 3};
    // The expected matrix reads t after the same calls, so the test holds whatever the failed
    // decompose left in it.
    const SMatrix aff = MatrixAffineTransformation(2.0f, &c, &q, &t);
    EXPECT_TRUE(Near(aff, MatrixScaling(2, 2, 2) * MatrixTranslation(-1, -2, -3) *
                              MatrixRotationQuaternion(q) * MatrixTranslation(1, 2, 3) *
                              MatrixTranslation(t.x, t.y, t.z)));
}

TEST(Math, ViewAndProjection) {
    // The camera sits at z = -5 looking at the origin, so the origin lands 5 units ahead on view
    // +z; the right-handed version puts it at -5.
    const SMatrix view = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(Near(TransformCoord(SVec3{0, 0, 0}, view), {0, 0, 5}));
    EXPECT_TRUE(Near(TransformCoord(SVec3{1, 2, 0}, view), {1, 2, 5}));
    const SMatrix rview = MatrixLookAtRH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(Near(TransformCoord(SVec3{0, 0, 0}, rview), {0, 0, -5}));

    // A 90 degree fov gives y scale 1 / tan(45°) = 1 and x scale 1 / aspect = 0.5. _34 = 1 copies
    // view z into w for the divide.
    const SMatrix proj = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(proj._22, 1.0f, kTol);
    EXPECT_NEAR(proj._11, 0.5f, kTol);
    EXPECT_EQ(proj._34, 1.0f);
    // After the w divide, near plane 1 maps to depth 0 and far plane 101 maps to depth 1.
    EXPECT_NEAR(TransformCoord(SVec3{0, 0, 1}, proj).z, 0.0f, kTol);
    EXPECT_NEAR(TransformCoord(SVec3{0, 0, 101}, proj).z, 1.0f, kTol);
    // At z = 5, x = 10 gives 10 x 0.5 / 5 = 1 and y = 5 gives 5 x 1 / 5 = 1, the corner of clip
    // space.
    EXPECT_TRUE(Near(TransformCoord(SVec3{10, 5, 5}, proj), {1, 1, TransformCoord(SVec3{0, 0, 5}, proj).z}));
    // A width of 2 at near 1 is a 90 degree fov, since tan(45°) = 1 = half-width / near.
    EXPECT_TRUE(Near(MatrixPerspectiveLH(2, 2, 1, 101), MatrixPerspectiveFovLH(kPi / 2, 1.0f, 1, 101)));
    EXPECT_TRUE(Near(MatrixPerspectiveOffCenterLH(-1, 1, -1, 1, 1, 101), MatrixPerspectiveLH(2, 2, 1, 101)));
    const SMatrix rh = MatrixPerspectiveFovRH(kPi / 2, 1.0f, 1.0f, 101.0f);
    // The right-handed projection looks down -z, so its far plane is at z = -101.
    EXPECT_NEAR(TransformCoord(SVec3{0, 0, -101}, rh).z, 1.0f, kTol);

    const SMatrix ortho = MatrixOrthoLH(20, 10, 0, 50);
    // Width 20 and height 10 put x = 10 at 1 and y = -5 at -1, and depth 0..50 maps to 0..1.
    EXPECT_TRUE(Near(TransformCoord(SVec3{10, -5, 50}, ortho), {1, -1, 1}));
    EXPECT_TRUE(Near(MatrixOrthoOffCenterLH(-10, 10, -5, 5, 0, 50), ortho));
    // Top 0 with bottom 480 flips y, so the origin lands at the top-left corner (-1, 1).
    EXPECT_TRUE(
        Near(TransformCoord(SVec3{0, 0, 0}, MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1)), {-1, 1, 0}));
}

TEST(Math, ProjectAndUnprojectAreInverse) {
    const SViewport vp{10, 20, 800, 600, 0.0f, 1.0f};
    const SMatrix proj = MatrixPerspectiveFovLH(kPi / 4, 800.0f / 600.0f, 1.0f, 1000.0f);
    const SMatrix view = MatrixLookAtLH({3, 4, -10}, {0, 1, 0}, {0, 1, 0});
    const SMatrix world = MatrixTranslation(0, 1, 0);
    // The looked-at point lands in the middle of the viewport.
    const SVec3 centre = Project({0, 0, 0}, vp, proj, view, world);
    EXPECT_NEAR(centre.x, 410.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 320.0f, 1e-3f);
    const SVec3 p{2, -1, 5};
    const SVec3 s = Project(p, vp, proj, view, world);
    // Looser tolerance because the round trip passes through a perspective divide twice.
    EXPECT_TRUE(Near(Unproject(s, vp, proj, view, world), p, 1e-3f));
    // Screen y grows downward.
    EXPECT_LT(Project({0, 1, 0}, vp, proj, view, world).y, centre.y);
}

TEST(Math, TransformCoordDividesByW) {
    SMatrix m = MatrixIdentity();
    // _44 = 2 makes w = 2, so TransformCoord halves xyz while Transform returns the undivided
    // four-vector.
    m._44 = 2.0f;
    EXPECT_TRUE(Near(TransformCoord(SVec3{2, 4, 6}, m), {1, 2, 3}));
    const SVec4 r = Transform(SVec3{2, 4, 6}, m);
    EXPECT_EQ(r.w, 2.0f);
    EXPECT_EQ(TransformCoord(SVec2{2, 4}, m), SVec2(1, 2));

    SVec3 in[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVec3 out[3];
    // The strides equal sizeof(SVec3), so the arrays are packed. The coord version adds the
    // translation; the normal version below does not.
    TransformCoordArray(out, sizeof(SVec3), in, sizeof(SVec3), MatrixTranslation(1, 1, 1), 3);
    EXPECT_TRUE(Near(out[2], {1, 1, 2}));
    TransformNormalArray(out, sizeof(SVec3), in, sizeof(SVec3), MatrixTranslation(1, 1, 1), 3);
    EXPECT_TRUE(Near(out[2], {0, 0, 1}));
}

TEST(Math, SplinesPassThroughTheirControlPoints) {
    const SVec3 p0{0, 0, 0}, p1{1, 2, 0}, p2{3, 2, 1}, p3{4, 0, 1};
    // A Catmull-Rom segment runs from p1 at s = 0 to p2 at s = 1; p0 and p3 only shape the
    // tangents.
    EXPECT_TRUE(Near(CatmullRom(p0, p1, p2, p3, 0.0f), p1));
    EXPECT_TRUE(Near(CatmullRom(p0, p1, p2, p3, 1.0f), p2));
    // On equally spaced points of a line the curve is the line.
    EXPECT_TRUE(
        Near(CatmullRom(SVec3{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0.25f), {1.25f, 1.25f, 1.25f}));
    const SVec2 c = CatmullRom(SVec2{0, 0}, SVec2{1, 0}, SVec2{2, 1}, SVec2{3, 1}, 0.5f);
    EXPECT_NEAR(c.x, 1.5f, kTol);
    EXPECT_NEAR(c.y, 0.5f, kTol);
    // The tangent at s = 0 is (p2 - p0) / 2.
    const SVec3 d = (CatmullRom(p0, p1, p2, p3, 1e-3f) - p1) / 1e-3f;
    EXPECT_TRUE(Near(d, (p2 - p0) * 0.5f, 1e-2f));

    // Hermite's first and third arguments are the endpoints at s = 0 and s = 1.
    EXPECT_TRUE(Near(Hermite(p0, p1, p2, p3, 0.0f), p0));
    EXPECT_TRUE(Near(Hermite(p0, p1, p2, p3, 1.0f), p2));
    // With p0 at the origin, p0 + f(p1 - p0) + g(p2 - p0) reduces to 0.5 p1 + 0.25 p2.
    EXPECT_TRUE(Near(BaryCentric(p0, p1, p2, 0.5f, 0.25f), p1 * 0.5f + p2 * 0.25f));
}

TEST(Math, RayTriangleHitsEitherFace) {
    const SVec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    float u = -1, v = -1, dist = -1;
    // Because a is at the origin, u and v come out as the hit's x and y, the weights of b and c.
    // The ray starts at z = -2, so the distance is 2.
    ASSERT_TRUE(IntersectTri(a, b, c, {0.25f, 0.5f, -2}, {0, 0, 1}, &u, &v, &dist));
    EXPECT_NEAR(u, 0.25f, kTol);
    EXPECT_NEAR(v, 0.5f, kTol);
    EXPECT_NEAR(dist, 2.0f, kTol);
    // The ray arrives from the other side, so back faces count as hits; the u and v pointers may
    // be null.
    EXPECT_TRUE(IntersectTri(a, b, c, {0.25f, 0.25f, 4}, {0, 0, -2}, nullptr, nullptr, &dist));
    EXPECT_NEAR(dist, 2.0f, kTol); // in units of the direction
    struct {
        SVec3 origin, dir;
        bool hit;
    } cases[] = {
        {{0.6f, 0.6f, -1}, {0, 0, 1}, false}, // beyond the hypotenuse
        {{0.2f, 0.2f, 1}, {0, 0, 1}, false},  // triangle behind the origin
        {{0.2f, 0.2f, -1}, {1, 0, 0}, false}, // parallel
        {{0, 0, -1}, {0, 0, 1}, true},        // exactly on a corner
        {{0.5f, 0.5f, -1}, {0, 0, 1}, true},  // exactly on the hypotenuse
    };
    // Hits on a corner or on an edge count as inside.
    for (const auto& k : cases)
        EXPECT_EQ(IntersectTri(a, b, c, k.origin, k.dir), k.hit);
}

TEST(Math, PlanesAndProbes) {
    // All three points lie on y = 2. This winding gives normal +y, so d = -2 makes dot + d zero on
    // the plane.
    const SPlane p = PlaneFromPoints({0, 2, 0}, {0, 2, 1}, {1, 2, 0});
    EXPECT_TRUE(Near(p.Normal(), {0, 1, 0}));
    EXPECT_NEAR(p.d, -2.0f, kTol);
    // 7 - 2 = 5: the signed height above the plane.
    EXPECT_NEAR(PlaneDotCoord(p, {5, 7, 5}), 5.0f, kTol);
    SVec3 hit;
    // The segment from y = 0 to y = 4 crosses y = 2 at its middle.
    ASSERT_TRUE(PlaneIntersectLine(hit, p, {1, 0, 1}, {1, 4, 1}));
    EXPECT_TRUE(Near(hit, {1, 2, 1}));
    // A segment along x at y = 0 is parallel to the plane: no hit.
    EXPECT_FALSE(PlaneIntersectLine(hit, p, {0, 0, 0}, {1, 0, 0}));
    // All four components are divided by the normal's length, 2.
    const SPlane n = PlaneNormalize({0, 2, 0, -4});
    EXPECT_EQ(n, SPlane(0, 1, 0, -2));
    // A plane moves with the inverse transpose of the point transform.
    SMatrix inv;
    ASSERT_TRUE(MatrixInverse(inv, MatrixTranslation(0, 3, 0)));
    // Moving points up 3 moves the plane y = 2 to y = 5, so d becomes -5.
    EXPECT_NEAR(PlaneTransform(p, MatrixTranspose(inv)).d, -5.0f, kTol);

    // Reflection and shadow onto y = 0.
    const SPlane ground{0, 1, 0, 0};
    // Reflecting across y = 0 negates y.
    EXPECT_TRUE(Near(TransformCoord(SVec3{1, 3, 2}, MatrixReflect(ground)), {1, -3, 2}));
    // The shadow flattens the point straight down onto the ground.
    EXPECT_TRUE(Near(TransformCoord(SVec3{1, 3, 2}, MatrixShadow({0, 1, 0, 0}, ground)), {1, 0, 2}));

    // The sphere ahead is hit and the one behind is missed; a ray starting inside the sphere
    // counts as a hit.
    EXPECT_TRUE(SphereBoundProbe({0, 0, 5}, 1.0f, {0, 0, 0}, {0, 0, 1}));
    EXPECT_FALSE(SphereBoundProbe({0, 0, 5}, 1.0f, {0, 0, 0}, {0, 0, -1}));
    EXPECT_TRUE(SphereBoundProbe({0, 0, 0}, 1.0f, {0, 0.5f, 0}, {0, 0, -1}));
    // The box spans z 4..6: +z hits it, while +y and -z miss.
    EXPECT_TRUE(BoxBoundProbe({-1, -1, 4}, {1, 1, 6}, {0, 0, 0}, {0, 0, 1}));
    EXPECT_FALSE(BoxBoundProbe({-1, -1, 4}, {1, 1, 6}, {0, 0, 0}, {0, 1, 0}));
    EXPECT_FALSE(BoxBoundProbe({-1, -1, 4}, {1, 1, 6}, {0, 0, 0}, {0, 0, -1}));

    const SVec3 pts[4] = {{1, 2, 3}, {-1, 0, 5}, {0, 4, -2}, {1, 1, 1}};
    SVec3 lo, hi, centre;
    float radius = 0.0f;
    // lo and hi are component-wise minima and maxima: x -1..1, y 0..4, z -2..5.
    ASSERT_TRUE(ComputeBoundingBox(pts, 4, sizeof(SVec3), lo, hi));
    EXPECT_EQ(lo, SVec3(-1, 0, -2));
    EXPECT_EQ(hi, SVec3(1, 4, 5));
    ASSERT_TRUE(ComputeBoundingSphere(pts, 4, sizeof(SVec3), centre, radius));
    // Only containment is checked, not that the sphere is minimal.
    for (const SVec3& q : pts)
        EXPECT_LE(Length(q - centre), radius + kTol);
    // Zero points gives failure.
    EXPECT_FALSE(ComputeBoundingBox(pts, 0, sizeof(SVec3), lo, hi));
}

TEST(Math, VectorBasics) {
    // A zero vector normalises to zero rather than to NaN.
    EXPECT_EQ(Normalize(SVec3{0, 0, 0}), SVec3(0, 0, 0));
    EXPECT_TRUE(Near(Normalize(SVec3{3, 0, 4}), {0.6f, 0, 0.8f}));
    EXPECT_EQ(Cross(SVec3{1, 0, 0}, SVec3{0, 1, 0}), SVec3(0, 0, 1));
    EXPECT_EQ(Minimize(SVec3{1, 5, 3}, SVec3{2, 4, 3}), SVec3(1, 4, 3));
    // The 2D cross product of the x and y axes is +1.
    EXPECT_EQ(Ccw(SVec2{1, 0}, SVec2{0, 1}), 1.0f);
    const SVec4 u{1, 0, 0, 0}, v{0, 1, 0, 0}, w{0, 0, 1, 0};
    // The 4D cross of three vectors is perpendicular to all three; for the first three axes it is
    // ± the w axis.
    const SVec4 x = Cross(u, v, w);
    EXPECT_EQ(Dot(x, u), 0.0f);
    EXPECT_EQ(Dot(x, v), 0.0f);
    EXPECT_EQ(Dot(x, w), 0.0f);
    EXPECT_EQ(std::fabs(x.w), 1.0f);
}

TEST(Math, ColourConvertsToAndFromArgb) {
    // Green 0.5 x 255 = 127.5 comes out as 0x80, so it rounds up.
    EXPECT_EQ(SColor(1.0f, 0.5f, 0.0f, 1.0f).ToArgb(), 0xFFFF8000u);
    EXPECT_EQ(SColor(2.0f, -1.0f, 0.2f, 0.0f).ToArgb(), 0x00FF0033u); // clamped; 0.2 x 255 = 51
    // Unpacks as a = 0x80, r = 0x40, g = 0x20 and b = 0x10, each divided by 255.
    const SColor c(0x80402010u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 16.0f / 255.0f);
    EXPECT_EQ(c.ToArgb(), 0x80402010u);
    // Modulate multiplies channel by channel.
    EXPECT_EQ(Modulate(SColor(1, 0.5f, 1, 1), SColor(0.5f, 0.5f, 0, 1)), SColor(0.5f, 0.25f, 0, 1));
}

} // namespace
