#include "game/world/Camera.h"

#include "engine/gfx/Renderer.h"

CCamera g_Camera;

void CFrustum::Build(const SMatrix& m) {
    auto col = [&](int c) { return SVec4{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
    const SVec4 c0 = col(0), c1 = col(1), c2 = col(2), c3 = col(3);
    const SVec4 raw[6] = {c2, c3 - c2, c3 + c0, c3 - c0, c3 - c1, c3 + c1};
    for (int i = 0; i < 6; ++i)
        planes[i] = PlaneNormalize(SPlane(raw[i].x, raw[i].y, raw[i].z, raw[i].w));
}

bool CFrustum::PointVisible(const SVec3& p) const {
    for (const SPlane& pl : planes)
        if (PlaneDotCoord(pl, p) < 0.0f) return false;
    return true;
}

bool CFrustum::SphereVisible(const SVec3& c, float radius) const {
    for (const SPlane& pl : planes)
        if (PlaneDotCoord(pl, c) < -radius) return false;
    return true;
}

bool CFrustum::BoxVisible(const SVec3 corners[8]) const {
    for (int i = 0; i < 4; ++i) {
        int outside = 0;
        for (int k = 0; k < 8; ++k)
            if (PlaneDotCoord(planes[i], corners[k]) < 0.0f) ++outside;
        if (outside == 8) return false;
    }
    return true;
}

void CCamera::Apply() {
    g_matView = MatrixLookAtLH(eye, target, SVec3{0.0f, 1.0f, 0.0f});
    appliedEye = eye;
    frustum.Build(g_matView * g_matProj);
}
