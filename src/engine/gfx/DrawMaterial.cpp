/*
 * CDrawMaterial sets itself up on its first Apply, through the factory hook when one is set or
 * else as a white colour material. Later calls hand over to the built material, or set the colour,
 * blending, alpha test, cull mode and effect themselves.
 */
#include "engine/gfx/DrawMaterial.h"

#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"

#include <array>

DrawMaterialFactory g_pfnMakeDrawMaterial = nullptr;

void CDrawMaterial::Apply() {
    // Done once: a factory hook set after the first Apply is never used by this material.
    if (!configured_) {
        configured_ = true;
        if (g_pfnMakeDrawMaterial)
            material_ = g_pfnMakeDrawMaterial(effect_, fvf_, alpha_, twoSided_);
        else
            color_ = AddColorMaterial(1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    }
    if (material_) {
        material_->Apply();
        return;
    }
    if (!g_pDevice) return;
    using namespace plat::gfx;
    g_ManagedResources.SetMaterial(color_);
    if (alpha_) {
        g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
        g_pDevice->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        g_pDevice->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
        g_pDevice->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
        g_pDevice->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    } else {
        g_pDevice->SetRenderState(RS::AlphaBlendEnable, 0);
        g_pDevice->SetRenderState(RS::AlphaTestEnable, 0);
    }
    g_pDevice->SetRenderState(RS::CullMode, twoSided_ ? cull::None : cull::CCW);
    // Every texture slot is -1, and an effect number outside 0..kEffectCount-1 applies no effect.
    const std::array<int32_t, 10> noTextures{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    if (effect_ >= 0 && effect_ < kEffectCount) ApplyEffect(g_Effects[effect_], fvf_, noTextures);
}
