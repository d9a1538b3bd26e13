/*
 * Checks the cylinder intersection routines against rays traced by hand. RayHitsCylinder answers
 * yes or no for a cylinder standing on a base point. FindCylinderParameters returns up to two
 * parameters in units of the direction, with disc crossings before wall crossings. The line, ray
 * and segment routines keep only the parameters their range allows and turn them into points.
 * Upright builds a cylinder that spans y 0 to its height, so most cases can be traced on paper.
 */
#include "engine/core/Cylinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One case: origin o, direction d, base point b, the cylinder's size and the expected answer.
struct SRayCase {
    const char* name;
    float o[3], d[3], b[3];
    float radius, height;
    bool hit;
};

// With base (0, 1, 0) the cylinder spans y 1 to 3, so a horizontal ray at y 0.5 misses and one at
// 1.5 hits. A ray at x 1 touches the radius-1 rim and counts, and a ray aimed away misses.
TEST(Cylinder, RayHitsCylinderCases) {
    const SRayCase cases[] = {
        {"wall, both ahead", {0, 1, -10}, {0, 0, 1}, {0, 0, 0}, 1, 2, true},
        {"wall, both behind", {0, 1, -10}, {0, 0, -1}, {0, 0, 0}, 1, 2, false},
        {"starts inside", {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, 1, 2, true},
        {"down through both discs", {0.5f, 10, 0}, {0, -1, 0}, {0, 0, 0}, 1, 2, true},
        {"down beside the discs", {1.5f, 10, 0}, {0, -1, 0}, {0, 0, 0}, 1, 2, false},
        {"down on the rim", {1, 10, 0}, {0, -1, 0}, {0, 0, 0}, 1, 2, true},
        {"horizontal above", {0, 2.5f, -10}, {0, 0, 1}, {0, 0, 0}, 1, 2, false},
        {"tangent to the wall", {1, 1, -10}, {0, 0, 1}, {0, 0, 0}, 1, 2, true},
        {"long direction", {0, 1, -10}, {0, 0, 1000}, {0, 0, 0}, 1, 2, true},
        {"slanted out through the top", {-3, 0.5f, 0}, {2, 1, 0}, {0, 0, 0}, 1, 2, true},
        {"flat cylinder crossed", {0.2f, 5, 0.1f}, {0, -1, 0.01f}, {0, 0, 0}, 1, 0, true},
        {"zero direction", {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, 1, 2, false},
        {"raised base", {0, 0.5f, -10}, {0, 0, 1}, {0, 1, 0}, 1, 2, false},
        {"raised base, hit", {0, 1.5f, -10}, {0, 0, 1}, {0, 1, 0}, 1, 2, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RayHitsCylinder(c.o[0], c.o[1], c.o[2], c.d[0], c.d[1], c.d[2], c.b[0], c.b[1], c.b[2],
                                  c.radius, c.height),
                  c.hit)
            << c.name;
}

// The centre sits at half the height, so the cylinder runs from y 0 to the height, like the
// base-at-origin cases above.
SCylinderf Upright(float radius, float height, bool capped) {
    SCylinderf c;
    c.centre = SVector3f(0, height * 0.5f, 0);
    c.axis = SVector3f(0, 1, 0);
    c.radius = radius;
    c.height = height;
    c.capped = capped;
    return c;
}

// Only as many parameters as FindCylinderParameters reports are kept, at most two.
std::vector<float> Params(const SVector3f& o, const SVector3f& d, const SCylinderf& c) {
    float t[2];
    const int n = FindCylinderParameters(o, d, c, t);
    return std::vector<float>(t, t + n);
}

TEST(Cylinder, ParametersComeInDiscThenWallOrder) {
    const SCylinderf c = Upright(1, 2, true);
    auto near = [](const std::vector<float>& got, std::vector<float> want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    };
    // From z -10 along +z, the wall at z -1 and z 1 gives 9 and 11. Straight down at x 0.5 meets
    // the top disc at y 2 with t 8 and the bottom at 10.
    near(Params({0, 1, -10}, {0, 0, 1}, c), {9, 11});
    near(Params({0, 1, 0}, {1, 0, 0}, c), {-1, 1});
    near(Params({0.5f, 10, 0}, {0, -1, 0}, c), {8, 10}); // top disc, then bottom disc
    near(Params({1, 1, -10}, {0, 0, 1}, c), {10});       // tangent: one root
    // Parameters are in units of the given direction.
    near(Params({0, 1, -10}, {0, 0, 4}, c), {2.25f, 2.75f});
    // Slanted: leaves through the top disc (found first), enters through the wall.
    const auto slanted = Params({-3, 0.5f, 0}, {2, 1, 0}, c);
    // From (-3, 0.5) along (2, 1), y reaches 2 at t 1.5 where x is 0, inside the top disc, and x
    // reaches -1 at t 1. The far wall at t 2 has y 2.5, above the top, so it does not count.
    ASSERT_EQ(slanted.size(), 2u);
    EXPECT_NEAR(slanted[0], 1.5f, 1e-5f);                    // y = 2 at x = 0
    EXPECT_NEAR(slanted[1], 1.0f, 1e-5f);                    // x = -1 at y = 1.5
    EXPECT_TRUE(Params({5, 1, 5}, {0.1f, 1, 0}, c).empty()); // slanted, passing beside it
    // Height 0: both disc tests succeed with the same parameter.
    near(Params({0.2f, 5, 0.1f}, {0, -1, 0.01f}, Upright(1, 0, true)), {5, 5});
}

TEST(Cylinder, OpenTubeCountsOnlyTheWall) {
    const SCylinderf tube = Upright(1, 2, false);
    EXPECT_TRUE(Params({0.5f, 10, 0}, {0, -1, 0}, tube).empty()); // down the inside: no wall
    EXPECT_EQ(Params({1, 10, 0}, {0, -1, 0}, tube).size(), 2u);   // exactly on the tube
    // Without caps the top-disc exit at 1.5 is gone, and only the wall entry at 1 remains.
    const auto slanted = Params({-3, 0.5f, 0}, {2, 1, 0}, tube);
    ASSERT_EQ(slanted.size(), 1u);
    EXPECT_NEAR(slanted[0], 1.0f, 1e-5f);
    EXPECT_EQ(Params({0, 1, -10}, {0, 0, 1}, tube).size(), 2u);
}

TEST(Cylinder, PrimitivesKeepTheirParameterRanges) {
    const SCylinderf c = Upright(1, 2, true);
    SVector3f pts[2];
    int count = -1;
    // Line: both points, even behind the origin.
    EXPECT_TRUE(IntersectLineCylinder(SLine3f({0, 1, 10}, {0, 0, 1}), c, count, pts));
    EXPECT_EQ(count, 2);
    // From z 10 moving along +z, the wall crossings are at -11 and -9, behind the origin: the line
    // keeps them, while the ray reports none and sets count to 0.
    EXPECT_FALSE(IntersectRayCylinder(SRay3f({0, 1, 10}, {0, 0, 1}), c, count, pts));
    EXPECT_EQ(count, 0);
    // Ray from inside keeps only the exit.
    EXPECT_TRUE(IntersectRayCylinder(SRay3f({0, 1, 0}, {1, 0, 0}), c, count, pts));
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(pts[0].x, 1.0f, 1e-6f);
    // Segment from z = -10 to z = 0 (parameters 0.9 and 1.1): only the entry.
    EXPECT_TRUE(IntersectSegmentCylinder(SSegment3f({0, 1, -10}, {0, 0, 10}), c, count, pts));
    // Parameter 0.9 is z = -10 + 0.9 × 10 = -1; parameter 1.1 lies past the end.
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(pts[0].z, -1.0f, 1e-5f);
    // Segment ends are included: the segment ends exactly on the wall.
    EXPECT_TRUE(IntersectSegmentCylinder(SSegment3f({0, 1, -10}, {0, 0, 9}), c, count, pts));
    EXPECT_EQ(count, 1);
    // A long direction gives the same points.
    EXPECT_TRUE(IntersectRayCylinder(SRay3f({0, 1, -10}, {0, 0, 500}), c, count, pts));
    EXPECT_EQ(count, 2);
    // Parameters 9/500 and 11/500 still land on z -1 and 1; the looser tolerance allows for float
    // rounding.
    EXPECT_NEAR(pts[0].z, -1.0f, 1e-4f);
    EXPECT_NEAR(pts[1].z, 1.0f, 1e-4f);
}

TEST(Cylinder, AnyAxisAndDoublePrecision) {
    // A cylinder lying along x, centred at (5, 0, 0), length 4.
    SCylinderd c;
    c.centre = SVector3d(5, 0, 0);
    c.axis = SVector3d(1, 0, 0);
    c.radius = 0.5;
    c.height = 4;
    c.capped = true;
    SVector3d pts[2];
    int count = 0;
    EXPECT_TRUE(IntersectRayCylinder(SRay3d({0, 0, 0}, {1, 0, 0}), c, count, pts));
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(pts[0].x, 7.0, 1e-12); // the "top" disc at +height/2 along the axis comes first
    EXPECT_NEAR(pts[1].x, 3.0, 1e-12);
    // The cylinder spans x 3 to 7, so a vertical ray at x 6 crosses the wall twice and one at x 8
    // misses.
    EXPECT_TRUE(IntersectRayCylinder(SRay3d({6, 5, 0}, {0, -1, 0}), c, count, pts));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(IntersectRayCylinder(SRay3d({8, 5, 0}, {0, -1, 0}), c, count, pts));

    // The axis segment starts at centre - axis × height/2 = (3, 0, 0) and runs axis × height = (4,
    // 0, 0).
    const SSegment3d axis = c.GetAxisSegment();
    EXPECT_EQ(axis.origin, SVector3d(3, 0, 0));
    EXPECT_EQ(axis.direction, SVector3d(4, 0, 0));
    c.MakeFrame();
    EXPECT_NEAR(c.first.Dot(c.axis), 0.0, 1e-12);
    EXPECT_NEAR(c.second.Dot(c.first), 0.0, 1e-12);
    EXPECT_NEAR(c.second.Length(), 1.0, 1e-12);
}

TEST(Cylinder, ZeroDirectionGivesANaNThatOnlyTheLineKeeps) {
    const SCylinderf c = Upright(1, 2, true);
    float t[2];
    ASSERT_EQ(FindCylinderParameters(SVector3f(0, 1, 0), SVector3f(0, 0, 0), c, t), 1);
    EXPECT_TRUE(std::isnan(t[0]));
    SVector3f pts[2];
    int count = 0;
    // The ray rejects the NaN parameter, while the line, which takes parameters of any sign,
    // reports it.
    EXPECT_FALSE(IntersectRayCylinder(SRay3f({0, 1, 0}, {0, 0, 0}), c, count, pts));
    EXPECT_TRUE(IntersectLineCylinder(SLine3f({0, 1, 0}, {0, 0, 0}), c, count, pts));
}

} // namespace
