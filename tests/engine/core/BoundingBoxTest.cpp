/*
 * Tests CBoundingBox: SetExtents fills eight local corners and the index of the corner farthest
 * from the origin. Transform maps the corners through a matrix and fills the world corners,
 * position, radius and world extremes. Reset and Assign are also checked, along with ray tests
 * against a placed box.
 */
#include "engine/core/BoundingBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BoundingBox, SetExtentsBuildsCornersAndFindsTheFarthest) {
    CBoundingBox box;
    box.SetExtents(-1, -2, -3, 1, 2, 3);
    // Corner 0 is the minimum and 6 the maximum; 1 raises y, 3 raises z, and 7 raises x and z.
    EXPECT_EQ(box.localCorners[0], SVec3(-1, -2, -3));
    EXPECT_EQ(box.localCorners[1], SVec3(-1, 2, -3));
    EXPECT_EQ(box.localCorners[3], SVec3(-1, -2, 3));
    EXPECT_EQ(box.localCorners[6], SVec3(1, 2, 3));
    EXPECT_EQ(box.localCorners[7], SVec3(1, -2, 3));
    // Every corner is √14 from the origin, so ties keep the lowest index.
    EXPECT_EQ(box.farthest, 0); // all equally far: the first wins
    box.SetExtents(0, 0, 0, 1, 2, 3);
    EXPECT_EQ(box.farthest, 6);
    box.SetExtents(-4, 0, 0, 1, 1, 1);
    // Corner 2 at (-4, 1, 1) lies √18 away, farther than any corner on the +x side.
    EXPECT_EQ(box.farthest, 2); // (-4, 1, 1)
    box.SetExtents(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(box.farthest, 0);
}

TEST(BoundingBox, TransformPlacesCornersAndRadius) {
    CBoundingBox box;
    box.SetExtents(0, 0, 0, 1, 2, 3);
    box.Transform(MatrixTranslation(5, 0, 0));
    EXPECT_EQ(box.position, SVec3(5, 0, 0));
    // The radius is the length of the farthest corner (1, 2, 3): √(1 + 4 + 9) = √14.
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(14.0f));
    EXPECT_EQ(box.worldCorners[6], SVec3(6, 2, 3));
    EXPECT_EQ(box.worldMin, SVec3(5, 0, 0));
    EXPECT_EQ(box.worldMax, SVec3(6, 2, 3));
    EXPECT_EQ(box.scaleA, 1.0f);
    EXPECT_EQ(box.scaleB, 2.0f);

    // The extremes are transformed, not re-sorted.
    box.SetExtents(-1, -1, -1, 2, 2, 2);
    // A half turn about y negates x and z, so the transformed minimum ends up above the maximum on
    // those axes.
    box.Transform(MatrixRotationY(kPi));
    EXPECT_GT(box.worldMin.x, box.worldMax.x);
    EXPECT_GT(box.worldMin.z, box.worldMax.z);

    // TransformCorners moves only the corners.
    CBoundingBox other = box;
    other.TransformCorners(MatrixTranslation(0, 10, 0));
    EXPECT_EQ(other.position, box.position);
    // Corner 0, (-1, -1, -1), after the earlier half turn and then 10 up in y.
    EXPECT_EQ(other.worldCorners[0], SVec3(-1, 9, -1));
}

TEST(BoundingBox, ResetZeroesCornersButKeepsExtremes) {
    CBoundingBox box;
    box.SetExtents(-1, -2, -3, 1, 2, 3);
    box.Transform(MatrixTranslation(1, 1, 1));
    // Reset clears the corners and radius, but the local extremes stay.
    box.Reset();
    EXPECT_EQ(box.radius, 0.0f);
    EXPECT_EQ(box.scaleA, 0.0f);
    EXPECT_EQ(box.localMax, SVec3(1, 2, 3));
    // With zeroed corners, every world corner lands on the translation and the radius stays 0.
    box.Transform(MatrixTranslation(4, 5, 6));
    for (const SVec3& c : box.worldCorners)
        EXPECT_EQ(c, SVec3(4, 5, 6));
    EXPECT_EQ(box.radius, 0.0f);

    CBoundingBox copy;
    // Assign returns the object it was called on, allowing chaining.
    EXPECT_EQ(&copy.Assign(box), &copy);
    EXPECT_EQ(copy.worldMax, box.worldMax);
    EXPECT_EQ(copy.position, box.position);
}

TEST(BoundingBox, IntersectRay) {
    CBoundingBox box;
    box.SetExtents(-1, -1, -1, 1, 1, 1);
    // A 2 × 2 × 2 box turned half a radian about y and centred at x = 10.
    box.Transform(MatrixRotationY(0.5f) * MatrixTranslation(10, 0, 0));
    const SVec3 dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 1, 1}, {-0.3f, 0.2f, 0.9f}};
    for (const SVec3& d : dirs)
        EXPECT_TRUE(box.IntersectRay({10, 0.2f, 0.1f}, d)); // from inside
    EXPECT_TRUE(box.IntersectRay({0, 0, 0}, {1, 0, 0}));
    // The box lies behind this origin along the ray, so it is missed.
    EXPECT_FALSE(box.IntersectRay({0, 0, 0}, {-1, 0, 0}));
    EXPECT_FALSE(box.IntersectRay({0, 3, 0}, {1, 0, 0}));
    // Straight down from above the centre.
    EXPECT_TRUE(box.IntersectRay({10, 10, 0}, {0, -1, 0}));
}

} // namespace
