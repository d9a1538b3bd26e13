// The private materials of the text and 2D drawers: each drawer owns one material configured once in
// code (effect, vertex format, alpha and two-sided flags, no texture) and applies it before drawing.
//
// The model material class builds such materials when it is present: it installs a factory in
// g_pfnMakeDrawMaterial. Until then the drawers apply the same settings themselves: the shared white
// colour record, the alpha and cull states, and the effect.
#pragma once

#include <cstdint>
#include <memory>

class IDrawMaterial {
public:
    virtual ~IDrawMaterial() = default;
    virtual void Apply() = 0;
};

using DrawMaterialFactory = std::unique_ptr<IDrawMaterial> (*)(int32_t effect, uint32_t fvf, bool alpha,
                                                               bool twoSided);
extern DrawMaterialFactory g_pfnMakeDrawMaterial;

class CDrawMaterial {
public:
    CDrawMaterial(int32_t effect, uint32_t fvf, bool alpha, bool twoSided)
        : effect_(effect), fvf_(fvf), alpha_(alpha), twoSided_(twoSided) {}
    // Configures the material on first use (through the factory when one is installed), then applies it.
    void Apply();
    bool Configured() const { return configured_; }

private:
    int32_t effect_;
    uint32_t fvf_;
    bool alpha_, twoSided_;
    bool configured_ = false;
    int32_t color_ = -1;
    std::unique_ptr<IDrawMaterial> material_;
};
