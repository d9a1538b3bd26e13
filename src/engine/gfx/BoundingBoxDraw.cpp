/*
 * Draws a bounding box's debug shapes: its sides as one triangle strip over eight world corners,
 * with culling switched off and then restored, and a sphere or a cylinder through the two hooks,
 * which draw nothing while null.
 */
#include "engine/gfx/BoundingBoxDraw.h"

#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"

using namespace plat::gfx;

HRESULT (*g_pfnDrawMarkerMesh)(float x, float y, float z, float size, int32_t effect) = nullptr;
HRESULT (*g_pfnDrawMarkerMeshRotated)(float x, float y, float z, float radius, float height) = nullptr;

void CBoundingBox::DrawSides() const {
    if (!g_pDevice) return;
    // Corners 0, 3, 1, 2 are the face at minimum x, 1, 2, 5, 6 the top, 5, 6, 4, 7 the face at maximum x.
    static constexpr int kStrip[8] = {0, 3, 1, 2, 5, 6, 4, 7};
    SVec3 vertices[8];
    for (int i = 0; i < 8; ++i)
        vertices[i] = worldCorners[kStrip[i]];
    g_ManagedResources.SetFvf(fvf::XYZ);
    g_ManagedResources.SetPixelShader(-1);
    // Seen from any side: the strip winds both ways.
    uint32_t previousCull = cull::CCW;
    // The cull mode read here is put back after the draw, so callers keep theirs.
    g_pDevice->GetRenderState(RS::CullMode, previousCull);
    g_pDevice->SetRenderState(RS::CullMode, cull::None);
    // Eight strip vertices make six triangles.
    g_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 6, vertices, sizeof(SVec3));
    g_pDevice->SetRenderState(RS::CullMode, previousCull);
}

void CBoundingBox::DrawSphere() const {
    if (radius < kBoxSphereMaxRadius && g_pfnDrawMarkerMesh)
        g_pfnDrawMarkerMesh(position.x, position.y, position.z, radius, kBoxSphereEffect);
}

void CBoundingBox::DrawCylinder() const {
    // scaleA is passed as the cylinder's height.
    if (g_pfnDrawMarkerMeshRotated)
        g_pfnDrawMarkerMeshRotated(position.x, position.y, position.z, radius, scaleA);
}
