// The one list of one-shot effects: an effect started at a place (by a script, a hit, a level-up, a
// missile's impact) plays its template once and is forgotten. Entry i is an instance and the world matrix
// that places it; both arrays stay the same length.
//
// UpdateAll runs late in the world update, DrawAll late in the scene pass.
#pragma once

#include "engine/effects/EffectInstance.h"

#include <memory>
#include <vector>

class CEffectInstanceList {
public:
    // Template n <= 0 adds nothing. Otherwise a new instance of n placed by `matrix`; a template below 210
    // plays its root's sound once. A template of 210 or more is dropped again by the next update.
    void Add(int32_t templateId, const SMatrix& matrix);
    // A new instance of the template at the identity matrix, without sound.
    void AddStatic(int32_t templateId);
    // Updates every entry (emitting quads); an entry that completed a pass is removed.
    void UpdateAll();
    void DrawAll();
    // Out of range: ignored.
    void RemoveAt(int32_t index);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(instances_.size()); }
    const CEffectInstance& At(int32_t i) const { return *instances_[static_cast<size_t>(i)]; }
    const SMatrix& MatrixAt(int32_t i) const { return matrices_[static_cast<size_t>(i)]; }

private:
    void Grow();
    std::vector<std::unique_ptr<CEffectInstance>> instances_;
    std::vector<SMatrix> matrices_;
};

extern CEffectInstanceList g_EffectInstances;
