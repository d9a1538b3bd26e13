// A running instance of an effect template.
//
// Least form until the visual-effects subsystem exists: it keeps its template, time and playing state so
// that scene objects can attach, restart and drop effects; it draws nothing yet.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>

inline constexpr int32_t kEffectTemplateCount = 210;

class CMesh;

class CEffectInstance {
public:
    int32_t templateId = -1;
    float time = 0.0f;
    bool playing = false;
    int32_t loops = 0;

    // Sets the template (only below 210); restarts time and loop count unless that template already plays.
    void SetTemplate(int32_t id);
    // Advances the time by the frame time; returns the loop count.
    int16_t Update(const SMatrix& world, bool emitQuads);
    void Draw(const SMatrix& world) const;
};

// The model whose mesh the effect nodes of kind "Forced Mesh" draw; none outside an object's draw.
void SetEffectOwner(CMesh* mesh);
CMesh* GetEffectOwner();
