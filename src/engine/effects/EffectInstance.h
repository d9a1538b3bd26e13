// One playing copy of an effect template: the template's index, a clock and a loop counter. Its holder
// places it with a matrix every frame. Persons, missiles, scene objects and the battle embed instances and
// drive them themselves; one-shot effects at a place go into g_EffectInstances (EffectList.h).
#pragma once

#include "engine/core/Math.h"

#include <array>
#include <cstdint>

inline constexpr int32_t kEffectTemplateCount = 210;

class CMesh;

class CEffectInstance {
public:
    int16_t templateId = -1; // -1 none
    float time = 0.0f;       // template time in seconds
    int16_t loops = 0;       // completed passes
    uint8_t spareByte = 0;
    bool playing = false;
    std::array<uint8_t, 16> emitterState{}; // not copied

    CEffectInstance() = default;
    CEffectInstance(const CEffectInstance& other) { *this = other; }
    CEffectInstance& operator=(const CEffectInstance& other);

    // Ignored for 210 and above. Restarts time and loops unless that template already plays; then plays.
    void SetTemplate(int32_t id);
    // Advances by the frame time, emits what falls in the step and returns the completed passes (1 at once,
    // without advancing, for no template, a template without children or of duration 0).
    int16_t Update(const SMatrix& world, bool emitQuads);
    void Draw(const SMatrix& world) const;
};

// The model whose mesh the effect nodes of kind "Forced Mesh" draw; none outside an object's draw.
void SetEffectOwner(CMesh* mesh);
CMesh* GetEffectOwner();
