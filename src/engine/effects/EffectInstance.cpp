/*
 * Plays one effect template per instance. Update looks the template up in the global table,
 * advances the clock by the frame time times the template's speed, and wraps it at the template's
 * duration. It then lets the template update, and optionally emit quads, for that step. Draw
 * renders the template at the current time with culling switched off and restores the caller's
 * mode afterwards. Camera-attached templates ignore the given matrix and follow the effect camera.
 * A file-wide pointer holds the mesh that owner-mesh nodes draw.
 */
#include "engine/effects/EffectInstance.h"

#include "engine/core/Mover.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/Renderer.h"

namespace {
CMesh* g_EffectOwnerMesh = nullptr;

// Null for ids out of range (including -1) and for templates that cannot play, having no children
// or zero duration.
const CRohozka* PlayableTemplate(int32_t id) {
    if (id < 0 || id >= kEffectTemplateCount) return nullptr;
    const CRohozka& root = g_EffectTemplates[static_cast<size_t>(id)];
    if (root.children.empty() || root.GetDuration() == 0.0f) return nullptr;
    return &root;
}
} // namespace

CEffectInstance& CEffectInstance::operator=(const CEffectInstance& other) {
    templateId = other.templateId;
    time = other.time;
    loops = other.loops;
    spareByte = other.spareByte;
    playing = other.playing;
    return *this;
}

void CEffectInstance::SetTemplate(int32_t id) {
    if (id >= kEffectTemplateCount) return;
    // Setting the template that already plays keeps its clock, so calling this every frame does
    // not restart it.
    if (!(id == templateId && playing)) {
        time = 0.0f;
        loops = 0;
    }
    playing = true;
    templateId = static_cast<int16_t>(id);
}

int16_t CEffectInstance::Update(const SMatrix& world, bool emitQuads) {
    const CRohozka* root = PlayableTemplate(templateId);
    if (!root) return 1;
    const float duration = root->GetDuration();
    const SMatrix matrix = root->cameraAttached ? EffectCameraMatrix() : world;
    const float previous = time;
    if (playing) time += g_FrameTime * root->speed;
    float evaluation = time;
    // Reaching the duration counts a pass and wraps time to 0, while this step is still evaluated
    // up to the full duration. With duration 2, time 1.9 and a step of 0.2, loops becomes 1 and
    // the step runs from 1.9 to 2.
    if (time >= duration) {
        ++loops;
        time = 0.0f;
        evaluation = duration;
    }
    root->Update(matrix, previous, evaluation);
    if (emitQuads) root->EmitQuads(matrix, evaluation);
    return loops;
}

void CEffectInstance::Draw(const SMatrix& world) const {
    uint32_t keptCull = 0;
    if (g_pDevice) {
        g_pDevice->GetRenderState(plat::gfx::RS::CullMode, keptCull);
        g_pDevice->SetRenderState(plat::gfx::RS::CullMode, 1); // both faces
    }
    if (templateId >= 0 && templateId < kEffectTemplateCount) {
        const CRohozka& root = g_EffectTemplates[static_cast<size_t>(templateId)];
        if (root.cameraAttached) {
            // The projection is changed only around the camera-attached draw and then set back to
            // 0.
            SetProjection(4.0f);
            root.Draw(EffectCameraMatrix(), time);
            SetProjection(0.0f);
        } else
            root.Draw(world, time);
    }
    if (g_pDevice) g_pDevice->SetRenderState(plat::gfx::RS::CullMode, keptCull);
}

void SetEffectOwner(CMesh* mesh) {
    g_EffectOwnerMesh = mesh;
}
CMesh* GetEffectOwner() {
    return g_EffectOwnerMesh;
}
