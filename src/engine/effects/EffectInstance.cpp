#include "engine/effects/EffectInstance.h"

#include "engine/core/Mover.h"

namespace {
CMesh* g_EffectOwnerMesh = nullptr;
}

void CEffectInstance::SetTemplate(int32_t id) {
    if (id < 0 || id >= kEffectTemplateCount) return;
    if (id == templateId && playing) return;
    templateId = id;
    time = 0.0f;
    loops = 0;
    playing = id > 0;
}

int16_t CEffectInstance::Update(const SMatrix&, bool) {
    if (playing) time += g_FrameTime;
    return static_cast<int16_t>(loops);
}

void CEffectInstance::Draw(const SMatrix&) const {}

void SetEffectOwner(CMesh* mesh) {
    g_EffectOwnerMesh = mesh;
}
CMesh* GetEffectOwner() {
    return g_EffectOwnerMesh;
}
