/*
 * Holds the global list of one-shot effects as two parallel vectors, one of instances and one of
 * their placing matrices. Every add and remove touches both at the same index, so their lengths
 * stay equal. Add and AddStatic append a fresh instance, UpdateAll advances each and drops those
 * that finished a pass, and DrawAll renders what remains.
 */
#include "engine/effects/EffectList.h"

#include "engine/core/Audio.h"
#include "engine/effects/EffectTemplate.h"

#include <algorithm>

CEffectInstanceList g_EffectInstances;

void CEffectInstanceList::Grow() {
    // Grows only when full, by an eighth of the size clamped to 4..1024: 40 entries grow by 5, 16
    // by 4, and 10000 by 1024.
    if (instances_.size() < instances_.capacity()) return;
    const size_t step = std::clamp<size_t>(instances_.size() / 8, 4, 1024);
    instances_.reserve(instances_.size() + step);
    // Both vectors get the same capacity, so the matrices grow in step with the instances.
    matrices_.reserve(instances_.size() + step);
}

void CEffectInstanceList::Add(int32_t templateId, const SMatrix& matrix) {
    if (templateId <= 0) return;
    Grow();
    auto instance = std::make_unique<CEffectInstance>();
    instance->SetTemplate(templateId);
    instances_.push_back(std::move(instance));
    matrices_.push_back(matrix);
    if (templateId < kEffectTemplateCount) {
        const std::wstring& sound = g_EffectTemplates[static_cast<size_t>(templateId)].sound;
        if (!sound.empty() && sound != L"Empty") g_Audio.PlaySample(sound, -1, -1, false, false);
    }
}

void CEffectInstanceList::AddStatic(int32_t templateId) {
    Grow();
    auto instance = std::make_unique<CEffectInstance>();
    instance->SetTemplate(templateId);
    instances_.push_back(std::move(instance));
    matrices_.push_back(MatrixIdentity());
}

void CEffectInstanceList::UpdateAll() {
    // The index advances only when nothing was removed, since RemoveAt shifts the next entry into
    // slot i.
    for (size_t i = 0; i < instances_.size();) {
        // Nonzero means a completed pass; an unplayable template is reported as 1 at once, so it
        // is removed on its first update.
        if (instances_[i]->Update(matrices_[i], true) != 0)
            RemoveAt(static_cast<int32_t>(i));
        else
            ++i;
    }
}

void CEffectInstanceList::DrawAll() {
    for (size_t i = 0; i < instances_.size(); ++i)
        instances_[i]->Draw(matrices_[i]);
}

void CEffectInstanceList::RemoveAt(int32_t index) {
    if (index < 0 || index >= Count()) return;
    instances_.erase(instances_.begin() + index);
    matrices_.erase(matrices_.begin() + index);
}

void CEffectInstanceList::Clear() {
    instances_.clear();
    matrices_.clear();
}
