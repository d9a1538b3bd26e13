#include "engine/effects/EffectInstance.h"

#include "engine/core/Mover.h"

namespace {
CMesh* g_EffectOwnerMesh = nullptr;
}

void CEffectInstance::SetTemplate(int32_t id) {
    if (id < 0 || id >= kEffectTemplateCount) return;
    if (id == templateId && playing) return;
    templateId = static_cast<int16_t>(id);
    time = 0.0f;
    loops = 0;
    playing = true;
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

CEffectInstance& CEffectInstance::operator=(const CEffectInstance& other) {
    templateId = other.templateId;
    time = other.time;
    loops = other.loops;
    spareByte = other.spareByte;
    playing = other.playing;
    return *this;
}
