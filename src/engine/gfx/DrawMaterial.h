// The private materials of the text and 2D drawers: each drawer owns one material configured once in
// code (effect, vertex format, alpha and two-sided flags, no texture) and applies it before drawing.
#pragma once

#include "engine/gfx/Material.h"

#include <cstdint>

class CDrawMaterial {
public:
    CDrawMaterial(int32_t effect, uint32_t fvf, bool alpha, bool twoSided)
        : effect_(effect), fvf_(fvf), alpha_(alpha), twoSided_(twoSided) {}
    // Configures the material on first use, then applies it.
    void Apply();
    bool Configured() const { return configured_; }

private:
    int32_t effect_;
    uint32_t fvf_;
    bool alpha_, twoSided_;
    bool configured_ = false;
    CMaterial material_;
};
