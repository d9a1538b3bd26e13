/*
 * Fills the eight model-space corners from the extents and finds, once, the corner farthest from
 * the origin. Transform then places the corners and extremes by a world matrix and derives the
 * position and radius from them. For this reason, SetExtents must run before Transform for the
 * radius to use the right corner. IntersectRay tests only the placed corners, so it sees the box
 * as it was at the last Transform or TransformCorners call.
 */
#include "engine/core/BoundingBox.h"

void CBoundingBox::Reset() {
    position = {};
    radius = 0.0f;
    scaleA = scaleB = 0.0f;
    for (int i = 0; i < 8; ++i)
        localCorners[i] = worldCorners[i] = {};
    farthest = 0;
}

void CBoundingBox::SetExtents(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    localMin = {minX, minY, minZ};
    localMax = {maxX, maxY, maxZ};
    localCorners[0] = {minX, minY, minZ};
    localCorners[1] = {minX, maxY, minZ};
    localCorners[2] = {minX, maxY, maxZ};
    localCorners[3] = {minX, minY, maxZ};
    localCorners[4] = {maxX, minY, minZ};
    localCorners[5] = {maxX, maxY, minZ};
    localCorners[6] = {maxX, maxY, maxZ};
    localCorners[7] = {maxX, minY, maxZ};
    // A tie keeps the lower index.
    farthest = 0;
    // Example: x and z from -1 to 1 and y from 0 to 2 reach the largest length, √6, first at
    // corner 1, so farthest becomes 1.
    float best = Length(localCorners[0]);
    for (int i = 1; i < 8; ++i) {
        const float l = Length(localCorners[i]);
        if (l > best) {
            best = l;
            farthest = i;
        }
    }
}

void CBoundingBox::TransformCorners(const SMatrix& m) {
    for (int i = 0; i < 8; ++i)
        worldCorners[i] = TransformCoord(localCorners[i], m);
}

void CBoundingBox::Transform(const SMatrix& m) {
    // The fourth row holds the translation in this matrix layout.
    position = {m._41, m._42, m._43};
    TransformCorners(m);
    worldMin = TransformCoord(localMin, m);
    worldMax = TransformCoord(localMax, m);
    scaleA = 1.0f;
    scaleB = 2.0f;
    // The radius is measured on the placed corner, so it includes any scale in the matrix.
    radius = Length(worldCorners[farthest] - position);
}

bool CBoundingBox::IntersectRay(const SVec3& origin, const SVec3& dir) const {
    static const int kTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {6, 7, 4}, {1, 2, 6}, {1, 6, 5},
                                          {0, 4, 7}, {0, 7, 3}, {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 6, 7}};
    for (const auto& t : kTriangles)
        if (IntersectTri(worldCorners[t[0]], worldCorners[t[1]], worldCorners[t[2]], origin, dir))
            return true;
    return false;
}
