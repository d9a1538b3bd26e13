#include "game/world/WaterPasses.h"

#include "engine/gfx/Renderer.h"
#include "game/core/Settings.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"

using namespace plat::gfx;

namespace {

enum class EWaterPass { Refraction, Reflection };

bool HasPixelShader14() {
    return g_DeviceCaps.pixelShaderVersion >= PixelShaderVersion(1, 4);
}

// The horizontal plane through (0, height, 0) with the normal (0, normal, 0), carried into clip space by
// the inverse of view x projection, transposed; set as user clip plane 0.
void SetWaterClipPlane(float height, float normal) {
    if (!g_pDevice) return;
    const SPlane world(0.0f, normal, 0.0f, -normal * height);
    SMatrix inverse;
    if (!MatrixInverse(inverse, g_matView * g_matProj)) return;
    const SPlane clip = PlaneTransform(world, MatrixTranspose(inverse));
    const float plane[4] = {clip.a, clip.b, clip.c, clip.d};
    g_pDevice->SetClipPlane(0, plane);
    g_pDevice->SetRenderState(RS::ClipPlaneEnable, 1);
}

void RefreshTerrainSectors() {
    if (g_CurrentTerrain) g_CurrentTerrain->RefreshSectors();
}

void RenderWaterPass(EWaterPass kind, const SWaterPassSettings& s, const std::function<void()>& scenePass) {
    if (!g_pDevice) return;
    const bool refraction = kind == EWaterPass::Refraction;
    const std::shared_ptr<Surface>& target = refraction ? g_pRefractSurface : g_pReflectSurface;

    // 1. With the glow path the passes always run; otherwise only with a target and, when asked, with
    // water in view.
    if (!(HasPixelShader14() && g_Glow)) {
        if (!g_pWaterRT || !target) return;
        if ((refraction ? s.refractionNeedsWater : s.reflectionNeedsWater) && !IsWaterVisible()) return;
    }

    // 2. The pass's own projection distances.
    const float savedNear = g_NearPlane, savedFar = g_FarPlane;
    g_NearPlane = refraction ? s.refractionNear : s.reflectionNear;
    g_FarPlane = refraction ? s.refractionFar : s.reflectionFar;
    SetProjection(s.fovDivisor);

    // 3. The clip plane at the water's height.
    if (HasPixelShader14() && (refraction ? s.refractionClipOn : s.reflectionClipOn)) {
        if (refraction)
            SetRefractionClipPlane(s);
        else
            SetReflectionClipPlane(s);
    }

    // 4.-6. The scene into the target.
    if (g_pWaterRT && target && Succeeded(BeginRenderTo(*g_pWaterRT, target))) {
        g_pDevice->Clear({}, clear::Target | clear::ZBuffer, s.fogColor, 1.0f, 0);
        // The terrain's sector visibility reads the pass: the reflection pass sees the mirrored ground,
        // and the normal view's visibility comes back after it.
        g_RenderPass = refraction ? 1 : 2;
        if (!refraction) RefreshTerrainSectors();
        if (scenePass) scenePass();
        g_RenderPass = 0;
        if (!refraction) RefreshTerrainSectors();
        EndRenderTo(*g_pWaterRT);
    }

    // 7. The scene's own projection again, without clip planes.
    g_NearPlane = savedNear;
    g_FarPlane = savedFar;
    SetProjection(s.fovDivisor);
    DisableClipPlanes();
}

} // namespace

bool IsWaterVisible() {
    for (const CGameObj* obj : g_AnimatedObjects)
        // The water mark comes from the model path: its last folder name starts with "voda".
        if (obj && obj->water && obj->IsInFrustum()) return true;
    return false;
}

void SetRefractionClipPlane(const SWaterPassSettings& settings) {
    SetWaterClipPlane(settings.refractionClipHeight, settings.refractionClipNormal);
}

void SetReflectionClipPlane(const SWaterPassSettings& settings) {
    SetWaterClipPlane(settings.reflectionClipHeight, settings.reflectionClipNormal);
}

void DisableClipPlanes() {
    if (g_pDevice) g_pDevice->SetRenderState(RS::ClipPlaneEnable, 0);
}

void RenderWaterRefraction(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass) {
    RenderWaterPass(EWaterPass::Refraction, settings, renderScenePass);
}

void RenderWaterReflection(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass) {
    RenderWaterPass(EWaterPass::Reflection, settings, renderScenePass);
}

void RenderWaterPasses(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass) {
    if (!g_pDevice || g_DeviceCaps.pixelShaderVersion < PixelShaderVersion(1, 1)) return;
    if (settings.refractionOn) RenderWaterRefraction(settings, renderScenePass);
    if (settings.reflectionOn) RenderWaterReflection(settings, renderScenePass);
}
