/*
 * Holds the device and frame-wide render state, the effect table and the code that applies an
 * effect to the device. It also handles projection, gamma, screen fades, render targets and
 * per-frame shader constant resets. ApplyEffect turns one SEffect into texture bindings, sampler
 * and stage states, a shader or FVF, lighting, culling and blending. It reads globals such as the
 * engine textures, the water textures, g_AlphaRef and g_RenderPass. CreateRenderTargets makes the
 * targets and ReleaseRenderTargets drops them. In between, BeginRenderTo and EndRenderTo pairs
 * redirect drawing and put back the previous target, depth surface and viewport. Cached shader
 * constants carry an epoch that ResetShaderConstants advances, which makes each one send again
 * after a reset.
 */
#include "engine/gfx/Renderer.h"

#include "engine/core/Mover.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Material.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

using namespace plat::gfx;

namespace {

// Every capability reads as absent until g_DeviceCaps is filled. With zero caps,
// HasBumpEnvMapSupport is false.
Caps ZeroCaps() {
    Caps c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    return c;
}

// Render and stage states take 32-bit values. Float states such as the mip bias and the bump
// matrix pass their bit pattern, copied with memcpy.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

Device* g_pDevice = nullptr;
Caps g_DeviceCaps = ZeroCaps();
int32_t g_ScreenWidth = 0, g_ScreenHeight = 0;
SMatrix g_matWorld, g_matView, g_matProj;
// The frame sets the near plane each frame and scenes set the far plane; these only keep a projection
// made before that from dividing by zero.
float g_NearPlane = 0.2f, g_FarPlane = 1000.0f;
// Divides pi for the field of view when SetProjection is given 0: 4 gives pi / 4.
float g_DefaultFovDivisor = 4.0f;
uint32_t g_ClearColor = 0;
// ApplyEffect treats value 2 as the mirrored reflection pass and swaps the cull winding in it.
int32_t g_RenderPass = 0;
// DrawFade resets g_AlphaRef to g_AlphaRefBase. The blended screen-point model pass raises it to
// the base plus 8.
int32_t g_AlphaRef = 10;
int32_t g_AlphaRefBase = 2;
// Each sampler's LOD bias is this base plus the stage's own bias (when it has one) plus
// g_MipBiasOffset.
float g_MipBiasBase = -0.6f;
float g_MipBiasOffset = 0.0f;
std::shared_ptr<BaseTexture> g_EngineTexture, g_EngineTexture2;
// A managed-texture index. It stays -1 until SetEnvironmentCubeMap loads one.
int32_t g_EnvironmentCubeMap = -1;
// The bump environment matrix entries 00, 01, 10 and 11 for stages that sample the refraction or
// reflection texture.
std::array<float, 4> g_RefractBumpMatrix = {0.5f, 0.5f, 0.5f, 0.5f};
std::array<float, 4> g_ReflectBumpMatrix = {0.5f, 0.5f, 0.5f, 0.5f};
std::array<std::array<float, 4>, kShadowedConstants> g_VSConstantShadow{}, g_PSConstantShadow{};
uint32_t g_ShaderConstantEpoch = 0;

// Sends only when the value differs or the copy belongs to an earlier epoch, and returns whether
// it updated. After ResetShaderConstants, an unchanged value goes out once more. Without a device,
// the copy still updates and true is returned.
bool SVSConstantCopy::Send(const std::array<float, 4>& v) {
    if (epoch == g_ShaderConstantEpoch && v == value) return false;
    value = v;
    epoch = g_ShaderConstantEpoch;
    if (g_pDevice) g_pDevice->SetVertexShaderConstantF(reg, v.data(), 1);
    return true;
}

// SMatrix and the device Matrix share the same 4x4 float layout, so the bytes are copied as they
// are.
Matrix ToDeviceMatrix(const SMatrix& m) {
    Matrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

// ---- effect table ----------------------------------------------------------------------------------------

SEffect::SEffect() {
    // By default no texture, a null source, wrap addressing, no extra bias and no texture
    // transform.
    stageTexture.fill(-1);
    stageSource.fill(StageSourceNull);
    stageAddress.fill(address::Wrap);
    stageMipBias.fill(0.0f);
    stageTransform.fill(0);
}

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 12 pages would be a fault of its own when it is built, before main.
const auto g_EffectsStore = [] {
    auto effects = std::make_unique<std::array<SEffect, kEffectCount>>();
    for (int i = 0; i < kEffectCount; ++i)
        (*effects)[i].index = i;
    return effects;
}();
} // namespace
// The unique_ptr lives as long as the program, so this reference stays valid for any code that
// runs after this file's static initialisation.
std::array<SEffect, kEffectCount>& g_Effects = *g_EffectsStore;

// Indexed by effect number. The extra last entry sits at kEffectCount and is left out of the name
// lookup. GetEffectShortName relies on every name starting with the four letters "Load".
const std::array<const wchar_t*, kEffectCount + 1> g_EffectNames = {
    L"LoadKompas",
    L"LoadDiffuse",
    L"LoadStromi_1t",
    L"LoadStromi_2t",
    L"LoadStromi_3t",
    L"LoadStrom_Kmen",
    L"LoadStrom_Cerveny",
    L"LoadStrom_Zeleny",
    L"LoadStrom_Zlty",
    L"LoadDomi_1t",
    L"LoadDomi_2t",
    L"LoadDomi_3t",
    L"LoadDomi_1t_prechod",
    L"LoadDomi_2t_prechod",
    L"LoadDomi_3t_prechod",
    L"LoadDomi_1t_prechod2",
    L"LoadDomi_2t_prechod2",
    L"LoadDomi_1t_underwater",
    L"LoadDomi_2t_mramor",
    L"LoadPostavy_1t",
    L"LoadPostavy_2t",
    L"LoadGhost_Postavy_1t",
    L"LoadKrystal_Postavy_1t",
    L"LoadWet_Postavy_1t",
    L"LoadKovac",
    L"LoadTeren",
    L"LoadTeren_3t",
    L"LoadTeren_2t",
    L"LoadTeren_UnderWater",
    L"LoadTeren_Refract",
    L"LoadTeren_Refract_3t1",
    L"LoadTeren_Refract_3t2",
    L"LoadTeren_Refract_3t3",
    L"LoadTeren_Refract_Baziny",
    L"LoadVoda",
    L"LoadVoda2",
    L"LoadVoda3",
    L"LoadVoda4",
    L"LoadVoda_VLocalMap",
    L"LoadVodneRastliny",
    L"LoadVodneVodopad",
    L"LoadVodaFontana",
    L"LoadVodaBaziny",
    L"LoadObloha",
    L"LoadObloha2",
    L"LoadTrava",
    L"LoadPapradie",
    L"LoadGui",
    L"LoadGuiScreenGlass",
    L"LoadGuiPostProduction",
    L"LoadGuiBloom",
    L"LoadShadow",
    L"LoadShadow_Pass2",
    L"LoadGlow",
    L"LoadGlow2",
    L"LoadGlow3",
    L"LoadGlow4",
    L"LoadGlow5",
    L"LoadKrystaly",
    L"LoadKrystalPalace",
    L"LoadWeapon1",
    L"LoadWeapon2",
    L"LoadWeaponSpecular",
    L"LoadWeaponTrava",
    L"LoadInventory1",
    L"LoadInventory2",
    L"LoadInventorySpecular",
    L"LoadInventoryTrava",
    L"LoadRohozka",
    L"LoadRohozka2",
    L"LoadLava",
    L"LoadFlag1",
    L"LoadFlag2",
    L"LoadMagicBarier",
    L"LoadMysticAvenger",
    L"LoadRuny",
    L"LoadChrom",
    L"LoadUndefined",
};

namespace {

// Blend factor pairs of the alpha mixing types 0..9.
constexpr uint32_t kMixing[10][2] = {
    {blend::SrcAlpha, blend::DestColor},   {blend::SrcColor, blend::SrcAlpha},
    {blend::SrcColor, blend::DestAlpha},   {blend::SrcAlpha, blend::DestAlpha},
    {blend::SrcColor, blend::InvSrcAlpha}, {blend::InvSrcColor, blend::SrcAlpha},
    {blend::SrcAlpha, blend::SrcColor},    {blend::InvSrcAlpha, blend::SrcColor},
    {blend::SrcAlpha, blend::InvSrcColor}, {blend::SrcAlpha, blend::InvSrcAlpha},
};

void StageState(Device& d, uint32_t stage, TSS state, uint32_t value) {
    d.SetTextureStageState(stage, state, value);
}

// Sets the fixed-function colour stages for effects without a pixel shader. Each case disables the
// stage after the last one it uses, so stages left from earlier draws do not join in.
void ApplyStageOperation(Device& d, int32_t op, std::span<const int32_t> slots) {
    auto modulate = [&] {
        StageState(d, 0, TSS::ColorOp, top::Modulate);
        StageState(d, 0, TSS::ColorArg1, ta::Texture);
        StageState(d, 0, TSS::ColorArg2, ta::Diffuse);
    };
    auto addSigned = [&](uint32_t stage) {
        StageState(d, stage, TSS::ColorOp, top::AddSigned);
        StageState(d, stage, TSS::ColorArg1, ta::Texture);
        StageState(d, stage, TSS::ColorArg2, ta::Current);
    };
    switch (op) {
    case StageOpNone:
    case StageOpTexture:
    case StageOpBumpEnvMap:
        StageState(d, 0, TSS::ColorOp, top::SelectArg1);
        StageState(d, 0, TSS::ColorArg1, ta::Texture);
        StageState(d, 1, TSS::ColorOp, top::Disable);
        break;
    case StageOpDiffuse:
        StageState(d, 0, TSS::ColorOp, top::SelectArg1);
        StageState(d, 0, TSS::ColorArg1, ta::Diffuse);
        StageState(d, 1, TSS::ColorOp, top::Disable);
        StageState(d, 0, TSS::AlphaOp, top::SelectArg1);
        StageState(d, 0, TSS::AlphaArg1, ta::Diffuse);
        StageState(d, 1, TSS::AlphaOp, top::Disable);
        break;
    case StageOpModulate:
        modulate();
        StageState(d, 1, TSS::ColorOp, top::Disable);
        break;
    case StageOpModulateSigned:
        modulate();
        // The signed add on stage 1 is used only when a second texture slot is given. Otherwise
        // the result is texture times diffuse.
        if (slots.size() > 1 && slots[1] != -1) {
            addSigned(1);
            StageState(d, 2, TSS::ColorOp, top::Disable);
        } else {
            StageState(d, 1, TSS::ColorOp, top::Disable);
        }
        break;
    case StageOpModulate2xSigned:
        modulate();
        addSigned(1);
        addSigned(2);
        StageState(d, 3, TSS::ColorOp, top::Disable);
        break;
    // Stage 0 takes the texture. Stage 1 blends it with the specular colour by the texture's
    // alpha, and stage 2 doubles its product with diffuse. Alpha comes from the diffuse colour.
    case StageOpLand:
        StageState(d, 0, TSS::ColorOp, top::SelectArg1);
        StageState(d, 0, TSS::ColorArg1, ta::Texture);
        StageState(d, 1, TSS::ColorOp, top::BlendTextureAlpha);
        StageState(d, 1, TSS::ColorArg1, ta::Current);
        StageState(d, 1, TSS::ColorArg2, ta::Specular);
        StageState(d, 2, TSS::ColorOp, top::Modulate2x);
        StageState(d, 2, TSS::ColorArg1, ta::Current);
        StageState(d, 2, TSS::ColorArg2, ta::Diffuse);
        StageState(d, 0, TSS::AlphaOp, top::SelectArg1);
        StageState(d, 0, TSS::AlphaArg1, ta::Diffuse);
        StageState(d, 1, TSS::AlphaOp, top::Disable);
        break;
    // An unknown operation leaves every stage as the last draw set it.
    default:
        break;
    }
}

// Returns -1 for an index outside the span, which the caller's texture lookup receives as its
// slot.
int32_t SlotAt(std::span<const int32_t> slots, int index) {
    return index >= 0 && static_cast<size_t>(index) < slots.size() ? slots[index] : -1;
}

} // namespace

void ApplyEffect(const SEffect& e, uint32_t fvf, std::span<const int32_t> slots) {
    if (!g_pDevice) return;
    Device& d = *g_pDevice;

    // The stage after the last defined one is bound too (normally to nothing), so a stage left over from
    // the previous draw does not leak into this one.
    for (int i = 0; i <= e.stageCount && i < kEffectStages; ++i) {
        const int32_t kind = e.stageSource[i];
        switch (kind) {
        case StageSourceFile:
            g_ManagedTextures.SetTexture(e.stageTexture[i], i);
            break;
        // Sources 1 to 6 take the caller's texture slots 0 to 5. A slot the caller did not give
        // yields -1.
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            g_ManagedTextures.SetTexture(SlotAt(slots, kind - 1), i);
            break;
        case StageSourceCubeMap:
            g_ManagedTextures.SetTexture(g_EnvironmentCubeMap, i);
            break;
        case StageSourceEngine:
            g_ManagedTextures.SetTextureDirect(g_EngineTexture, i);
            break;
        case StageSourceEngine2:
            g_ManagedTextures.SetTextureDirect(g_EngineTexture2, i);
            break;
        case StageSourceRefract:
            g_ManagedTextures.SetTextureDirect(g_pRefractTexture, i);
            break;
        case StageSourceReflect:
            g_ManagedTextures.SetTextureDirect(g_pReflectTexture, i);
            break;
        default: // "@null" and anything unknown
            g_ManagedTextures.SetTextureDirect(nullptr, i);
            break;
        }

        d.SetSamplerState(i, SS::AddressU, static_cast<uint32_t>(e.stageAddress[i]));
        d.SetSamplerState(i, SS::AddressV, static_cast<uint32_t>(e.stageAddress[i]));
        // The third coordinate is clamped whatever the effect's addressing, which matters for cube
        // and volume lookups.
        d.SetSamplerState(i, SS::AddressW, address::Clamp);
        float bias = g_MipBiasBase;
        // kNoStageMipBias marks a stage with no bias of its own. Example: base -0.6, stage 0.2 and
        // offset 0 give -0.4.
        if (e.stageMipBias[i] != kNoStageMipBias) bias += e.stageMipBias[i];
        bias += g_MipBiasOffset;
        d.SetSamplerState(i, SS::MipMapLodBias, FloatBits(bias));

        // Projective stages divide the first two texture coordinates by the third. Only the
        // refraction and reflection sources also load a bump matrix.
        if (e.stageTransform[i] == kStageProjective) {
            d.SetTextureStageState(i, TSS::TextureTransformFlags, ttff::Count3 | ttff::Projected);
            const std::array<float, 4>* bump = kind == StageSourceReflect   ? &g_ReflectBumpMatrix
                                               : kind == StageSourceRefract ? &g_RefractBumpMatrix
                                                                            : nullptr;
            if (bump) {
                d.SetTextureStageState(i, TSS::BumpEnvMat00, FloatBits((*bump)[0]));
                d.SetTextureStageState(i, TSS::BumpEnvMat01, FloatBits((*bump)[1]));
                d.SetTextureStageState(i, TSS::BumpEnvMat10, FloatBits((*bump)[2]));
                d.SetTextureStageState(i, TSS::BumpEnvMat11, FloatBits((*bump)[3]));
            }
        } else {
            d.SetTextureStageState(i, TSS::TextureTransformFlags, ttff::Disable);
        }
    }

    if (e.useVertexShader)
        g_ManagedResources.SetVertexShader(e.vertexShader);
    else
        g_ManagedResources.SetFvf(fvf);

    d.SetRenderState(RS::Lighting, e.lighting ? 1 : 0);
    d.SetRenderState(RS::SpecularEnable, e.specular ? 1 : 0);

    // -1 keeps whatever cull mode is already set.
    if (e.cullMode != -1) d.SetRenderState(RS::CullMode, static_cast<uint32_t>(e.cullMode));

    // Alpha values other than 0 and 1 leave blending and alpha testing as they were.
    if (e.alpha == 0) {
        d.SetRenderState(RS::AlphaBlendEnable, 0);
        d.SetRenderState(RS::AlphaTestEnable, 0);
    } else if (e.alpha == 1) {
        d.SetRenderState(RS::AlphaBlendEnable, 1);
        d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        d.SetRenderState(RS::AlphaTestEnable, 1);
        d.SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
        d.SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
        uint32_t src = 0, dest = 0;
        // A mixing type of 0 to 9 replaces the SrcAlpha and InvSrcAlpha pair set just above. Other
        // types keep that pair.
        if (GetAlphaMixingFactors(e.alphaMixingType, src, dest)) {
            d.SetRenderState(RS::SrcBlend, src);
            d.SetRenderState(RS::DestBlend, dest);
        }
    }

    // These are set before ApplyStageOperation, so StageOpDiffuse and StageOpLand then replace
    // stage 0's alpha with the diffuse colour.
    d.SetTextureStageState(0, TSS::AlphaOp, top::SelectArg1);
    d.SetTextureStageState(0, TSS::AlphaArg1, ta::Texture);
    d.SetTextureStageState(1, TSS::AlphaOp, top::Disable);

    if (e.usePixelShader) {
        g_ManagedResources.SetPixelShader(e.pixelShader);
    } else {
        g_ManagedResources.SetPixelShader(-1);
        ApplyStageOperation(d, e.stageOperation, slots);
    }

    // The reflection is drawn mirrored, which turns every triangle's winding around.
    if (g_RenderPass == 2) {
        // A failed read, or a cull mode of none, is left unchanged.
        uint32_t cull = 0;
        if (Succeeded(d.GetRenderState(RS::CullMode, cull))) {
            if (cull == cull::CW)
                d.SetRenderState(RS::CullMode, cull::CCW);
            else if (cull == cull::CCW)
                d.SetRenderState(RS::CullMode, cull::CW);
        }
    }
}

bool GetAlphaMixingFactors(int32_t type, uint32_t& src, uint32_t& dest) {
    // Example: type 9 gives SrcAlpha and InvSrcAlpha, and type 10 returns false without touching
    // the outputs.
    if (type < 0 || type > 9) return false;
    src = kMixing[type][0];
    dest = kMixing[type][1];
    return true;
}

int32_t FindEffectByShortName(const std::wstring& shortName) {
    // Tables and meshes look a name up for every record they read: the names go into a map once, each
    // under its folded letters (the first effect of a name wins, as a search from the top would find).
    static const std::unordered_map<std::wstring, int32_t> byName = [] {
        std::unordered_map<std::wstring, int32_t> map;
        for (int i = 0; i < kEffectCount; ++i)
            map.emplace(plat::ToLower(g_EffectNames[i]), i);
        return map;
    }();
    // The lookup adds the prefix and folds case, so "voda2" finds "LoadVoda2". An unknown name
    // gives -1.
    const auto it = byName.find(plat::ToLower(L"Load" + shortName));
    return it == byName.end() ? -1 : it->second;
}

std::wstring GetEffectShortName(int32_t effect) {
    if (effect < 0 || effect >= kEffectCount) return L"";
    // Skips the four-letter prefix: "LoadDiffuse" gives "Diffuse". Out-of-range effects give an
    // empty name.
    return std::wstring(g_EffectNames[effect] + 4);
}

void SerializeEffectName(plat::BinaryWriter& ar, int32_t effect) {
    // -1 is written as "Empty". Reading it back finds no effect and yields -1 again, as does the
    // empty name of an out-of-range effect.
    ar.String(effect == -1 ? std::wstring(L"Empty") : GetEffectShortName(effect));
}

void SerializeEffectName(plat::BinaryReader& ar, int32_t& effect) {
    effect = FindEffectByShortName(ar.String());
}

void ListEffectNames(std::vector<std::wstring>& out) {
    out.clear();
    // Entry 0 is "Empty", so list position p names effect p - 1.
    out.push_back(L"Empty");
    for (int i = 0; i < kEffectCount; ++i)
        out.push_back(GetEffectShortName(i));
}

bool HasBumpEnvMapSupport() {
    // Needs the bump-map texture operation and more than two blend stages.
    return (g_DeviceCaps.textureOpCaps & texopcaps::BumpEnvMap) != 0 &&
           g_DeviceCaps.maxTextureBlendStages > 2;
}

// ---- projection, gamma, fade ---------------------------------------------------------------------------

void SetProjection(float fovDivisor) {
    if (!g_pDevice) return;
    if (fovDivisor == 0.0f) fovDivisor = g_DefaultFovDivisor;
    const float aspect = static_cast<float>(g_ScreenWidth) / static_cast<float>(g_ScreenHeight);
    // Example: a divisor of 4 gives a vertical field of view of pi / 4 at the screen's aspect
    // ratio.
    g_matProj = MatrixPerspectiveFovLH(kPi / fovDivisor, aspect, g_NearPlane, g_FarPlane);
    g_pDevice->SetTransform(TransformState::Projection, ToDeviceMatrix(g_matProj));
}

GammaRamp g_SavedGammaRamp{};
bool g_CanSetGamma = false, g_CanCalibrateGamma = false;

void SaveGammaRamp() {
    if (!g_pDevice) return;
    // The ramp is saved only when the device can set gamma. SetBrightness then builds every ramp
    // from this saved one.
    g_CanSetGamma = (g_DeviceCaps.caps2 & caps2::FullScreenGamma) != 0;
    g_CanCalibrateGamma = (g_DeviceCaps.caps2 & caps2::CanCalibrateGamma) != 0;
    if (g_CanSetGamma) g_pDevice->GetGammaRamp(g_SavedGammaRamp);
}

uint16_t BrightnessRampEntry(uint16_t saved, float factor) {
    // A power curve through both ends of the ramp: the default factor 1 keeps the saved ramp, lower
    // factors darken the mid-tones (exponent up to 2), higher ones lighten them (down to 0.5). Black
    // stays black and white stays white, so no setting makes the picture unreadable.
    factor = std::clamp(factor, 0.0f, 2.0f);
    // The exponent is 2 at factor 0, 1 at factor 1 and 0.5 at factor 2. Example: a saved mid value
    // of 32768 at factor 0 becomes about 16384.
    const double exponent = std::pow(2.0, 1.0 - factor);
    const double v = 65535.0 * std::pow(saved / 65535.0, exponent);
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

void SetBrightness(int brightness) {
    if (!g_pDevice || !g_CanSetGamma) return;
    // Brightness 50 gives factor 1 and keeps the saved ramp. 0 gives factor 0 and 100 gives factor
    // 2. Values outside that range are clamped inside BrightnessRampEntry.
    const float f = static_cast<float>(brightness) * 0.01f * 2.0f;
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = BrightnessRampEntry(g_SavedGammaRamp.red[i], f);
        ramp.green[i] = BrightnessRampEntry(g_SavedGammaRamp.green[i], f);
        ramp.blue[i] = BrightnessRampEntry(g_SavedGammaRamp.blue[i], f);
    }
    // The calibrate flag is passed when the device reported it can calibrate gamma.
    g_pDevice->SetGammaRamp(g_CanCalibrateGamma ? gammaflag::Calibrate : gammaflag::NoCalibration, ramp);
}

float g_FadeLevel = 0.0f;
uint32_t g_FadeColor = 0;
bool g_FadeTouched = false;

// Marking the fade touched keeps this frame's DrawFade from stepping it back automatically.
void SetFade(float level, uint32_t color) {
    g_FadeLevel = level;
    g_FadeColor = color;
    g_FadeTouched = true;
}

bool FadeOutStep(float step, uint32_t color) {
    g_FadeTouched = true;
    g_FadeColor = color;
    // Each step is capped at 0.2. The call returns true once the level reaches 1, which it then
    // holds.
    g_FadeLevel += step < 0.2f ? step : 0.2f;
    if (g_FadeLevel >= 1.0f) {
        g_FadeLevel = 1.0f;
        return true;
    }
    return false;
}

bool FadeInStep(float step, uint32_t color) {
    g_FadeTouched = true;
    g_FadeColor = color;
    // True only once the level drops below zero. A step that lands exactly on 0 returns false
    // until the next call.
    g_FadeLevel -= step < 0.2f ? step : 0.2f;
    if (g_FadeLevel < 0.0f) {
        g_FadeLevel = 0.0f;
        return true;
    }
    return false;
}

void DrawFade() {
    if (!g_pDevice) return;
    Device& d = *g_pDevice;
    // A level too small to show is left alone, touched or not.
    if (!(g_FadeLevel > 0.0f) || static_cast<int>(g_FadeLevel * 255.0f) == 0) return;
    {
        const uint32_t a = static_cast<uint32_t>(std::min(static_cast<int>(g_FadeLevel * 255.0f), 255));
        // Keeps the colour's RGB and takes alpha from the level: 0.5 gives 127.
        const uint32_t color = (g_FadeColor & 0x00FFFFFFu) | (a << 24);
        struct SVertex {
            float x, y, z, rhw;
            uint32_t color;
        };
        static_assert(sizeof(SVertex) == 20);
        const float w = static_cast<float>(g_ScreenWidth), h = static_cast<float>(g_ScreenHeight);
        // A full-screen quad in back-buffer pixels, ordered for a triangle strip.
        const SVertex quad[4] = {
            {0, 0, 1, 1, color}, {w, 0, 1, 1, color}, {0, h, 1, 1, color}, {w, h, 1, 1, color}};

        d.SetRenderState(RS::ZEnable, zb::False);
        // Resetting the alpha reference to the base lets faint fade alphas pass the alpha test.
        g_AlphaRef = g_AlphaRefBase;
        d.SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));

        // Constructed on first use: the white colour record and the vertex format of the quad.
        static CMaterial fadeMaterial = [] {
            CMaterial m;
            m.SetColor(1, fvf::XYZRHW | fvf::Diffuse, nullptr, true, true);
            return m;
        }();
        fadeMaterial.Apply();

        // Same identity world and c0..c3 constants as the world drawers set.
        g_matWorld = MatrixIdentity();
        d.SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
        const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
        d.SetVertexShaderConstantF(0, wvp.Data(), 4);
        d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);

        d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SVertex));
        d.SetRenderState(RS::ZEnable, zb::True);
    }
    // When nothing set or stepped the fade since the last DrawFade, it fades back in by the frame
    // time, at most 0.2 per frame.
    if (!g_FadeTouched) FadeInStep(g_FrameTime, g_FadeColor);
    g_FadeTouched = false;
}

// ---- cursor, engine textures ----------------------------------------------------------------------------

void (*g_pfnSetCursorCaptured)(bool captured) = nullptr;

void CaptureCursor() {
    // Does nothing until the platform installs the callback.
    if (g_pfnSetCursorCaptured) g_pfnSetCursorCaptured(true);
}

void ReleaseCursor() {
    if (g_pfnSetCursorCaptured) g_pfnSetCursorCaptured(false);
}

void SetEngineTexture(std::shared_ptr<BaseTexture> texture) {
    g_EngineTexture = std::move(texture);
}
void SetEngineTexture2(std::shared_ptr<BaseTexture> texture) {
    g_EngineTexture2 = std::move(texture);
}

void SetEnvironmentCubeMap(const std::wstring& fileName) {
    if (!g_pDevice) return;
    // The index of the newly loaded cube map replaces the previous one, which is not released
    // here.
    g_EnvironmentCubeMap = g_ManagedTextures.Load(fileName, TextureLoadCubeMap);
}

// ---- render targets --------------------------------------------------------------------------------------

std::shared_ptr<Texture> g_pSceneTexture, g_pGlowSourceTexture, g_pGlowTexture, g_pRefractTexture,
    g_pReflectTexture;
std::shared_ptr<Surface> g_pSceneSurface, g_pGlowSourceSurface, g_pGlowSurface, g_pRefractSurface,
    g_pReflectSurface;
std::shared_ptr<SRenderToSurface> g_pSceneRT, g_pGlowSourceRT, g_pGlowRT, g_pWaterRT, g_pShadowRT;

namespace {

bool CreateTarget(Device& d, uint32_t w, uint32_t h, Format f, std::shared_ptr<Texture>& out) {
    // A texture that cannot be rendered to is of no use to the passes that draw into it, so there is no
    // second try without the render-target usage.
    return Succeeded(d.CreateTexture(std::max(w, 1u), std::max(h, 1u), 1, usage::RenderTarget, f,
                                     Pool::Default, out)) &&
           out != nullptr;
}

bool CreateRT(Device& d, uint32_t w, uint32_t h, Format f, Format depth,
              std::shared_ptr<SRenderToSurface>& out) {
    auto rt = std::make_shared<SRenderToSurface>();
    // The size is kept at least 1. BeginRenderTo only accepts a surface whose width, height and
    // format match the values recorded here.
    rt->width = std::max(w, 1u);
    rt->height = std::max(h, 1u);
    rt->format = f;
    rt->depthFormat = depth;
    // Only the depth-stencil surface is created here. The colour surface comes with each
    // BeginRenderTo call.
    if (Failed(d.CreateDepthStencilSurface(rt->width, rt->height, depth, rt->depthStencil)) ||
        !rt->depthStencil)
        return false;
    out = std::move(rt);
    return true;
}

bool Level0(const std::shared_ptr<Texture>& t, std::shared_ptr<Surface>& out) {
    return t && Succeeded(t->GetSurfaceLevel(0, out)) && out != nullptr;
}

} // namespace

bool CreateRenderTargets(int shadowQuality) {
    if (!g_pDevice) return false;
    Device& d = *g_pDevice;
    // Below pixel shader 1.1, no targets are made and the call still succeeds, leaving every
    // pointer null.
    if (g_DeviceCaps.pixelShaderVersion < PixelShaderVersion(1, 1)) return true;

    DisplayMode mode;
    if (Failed(d.GetDisplayMode(mode))) return false;
    const uint32_t w = mode.width, h = mode.height;
    const Format f = mode.format;

    // Example: at 1920 x 1080 the scene target is full size, the two glow targets are 480 x 270,
    // and refraction and reflection are 512 x 512.
    if (!CreateTarget(d, w, h, f, g_pSceneTexture) ||
        !CreateTarget(d, w / 4, h / 4, f, g_pGlowSourceTexture) ||
        !CreateTarget(d, w / 4, h / 4, f, g_pGlowTexture) ||
        !CreateTarget(d, 512, 512, f, g_pRefractTexture) || !CreateTarget(d, 512, 512, f, g_pReflectTexture))
        return false;

    if (!Level0(g_pReflectTexture, g_pReflectSurface) || !Level0(g_pRefractTexture, g_pRefractSurface) ||
        !Level0(g_pSceneTexture, g_pSceneSurface) || !Level0(g_pGlowSourceTexture, g_pGlowSourceSurface) ||
        !Level0(g_pGlowTexture, g_pGlowSurface))
        return false;

    const SurfaceDesc water = g_pRefractSurface->GetDesc();
    // The water pass uses the refraction surface's actual size and format, so its depth buffer
    // matches what BeginRenderTo compares.
    if (!CreateRT(d, water.width, water.height, water.format, Format::D24S8, g_pWaterRT) ||
        !CreateRT(d, w, h, f, Format::D24S8, g_pSceneRT) ||
        !CreateRT(d, w / 4, h / 4, f, Format::D24S8, g_pGlowSourceRT) ||
        !CreateRT(d, w / 4, h / 4, f, Format::D24S8, g_pGlowRT))
        return false;

    static constexpr uint32_t kShadowSizes[3][2] = {{128, 64}, {256, 128}, {512, 256}};
    // Quality 0 to 2 picks a shadow target from 128 x 64 to 512 x 256. Any other value makes no
    // shadow target and still succeeds.
    if (shadowQuality >= 0 && shadowQuality <= 2 &&
        !CreateRT(d, kShadowSizes[shadowQuality][0], kShadowSizes[shadowQuality][1], Format::A8R8G8B8,
                  Format::D16, g_pShadowRT))
        return false;
    return true;
}

void ReleaseRenderTargets() {
    // The engine's two texture slots still name the glow composite's textures after its draw: they let
    // go of a target with it, or the device could not be reset while they hold it.
    for (std::shared_ptr<BaseTexture>* slot : {&g_EngineTexture, &g_EngineTexture2})
        if (*slot && (*slot == g_pSceneTexture || *slot == g_pGlowSourceTexture || *slot == g_pGlowTexture ||
                      *slot == g_pRefractTexture || *slot == g_pReflectTexture))
            slot->reset();
    // The render-to records go first, then the level surfaces, then the textures they came from.
    g_pShadowRT.reset();
    g_pWaterRT.reset();
    g_pSceneRT.reset();
    g_pGlowSourceRT.reset();
    g_pGlowRT.reset();
    g_pReflectSurface.reset();
    g_pRefractSurface.reset();
    g_pSceneSurface.reset();
    g_pGlowSourceSurface.reset();
    g_pGlowSurface.reset();
    g_pSceneTexture.reset();
    g_pGlowSourceTexture.reset();
    g_pGlowTexture.reset();
    g_pRefractTexture.reset();
    g_pReflectTexture.reset();
}

HRESULT BeginRenderTo(SRenderToSurface& rt, const std::shared_ptr<Surface>& surface) {
    // A record already between BeginRenderTo and EndRenderTo is refused.
    if (!g_pDevice || !surface || rt.inScene) return D3DERR_INVALIDCALL;
    Device& d = *g_pDevice;
    const SurfaceDesc desc = surface->GetDesc();
    // The surface must match the record's size and format, since the depth-stencil surface was
    // made for them.
    if (desc.width != rt.width || desc.height != rt.height || desc.format != rt.format)
        return D3DERR_INVALIDCALL;
    HRESULT hr = d.GetRenderTarget(0, rt.savedTarget);
    if (Failed(hr)) return hr;
    d.GetDepthStencilSurface(rt.savedDepth); // none is fine
    d.GetViewport(rt.savedViewport);
    hr = d.SetRenderTarget(0, surface);
    if (Failed(hr)) {
        rt.savedTarget.reset();
        rt.savedDepth.reset();
        return hr;
    }
    d.SetDepthStencilSurface(rt.depthStencil);
    Viewport whole;
    whole.width = rt.width;
    whole.height = rt.height;
    d.SetViewport(whole);
    // BeginScene fails while a scene is already open. ownsScene then stays false, and EndRenderTo
    // leaves the outer scene running.
    rt.ownsScene = Succeeded(d.BeginScene());
    rt.inScene = true;
    return D3D_OK;
}

HRESULT EndRenderTo(SRenderToSurface& rt) {
    if (!g_pDevice || !rt.inScene) return D3DERR_INVALIDCALL;
    Device& d = *g_pDevice;
    // inScene is cleared first, so the record can be begun again even if EndScene fails.
    rt.inScene = false;
    const HRESULT hr = rt.ownsScene ? d.EndScene() : D3D_OK;
    rt.ownsScene = false;
    d.SetRenderTarget(0, rt.savedTarget);
    d.SetDepthStencilSurface(rt.savedDepth);
    d.SetViewport(rt.savedViewport);
    // Hold no surfaces between passes, so that a device reset is not kept from happening.
    rt.savedTarget.reset();
    rt.savedDepth.reset();
    return hr;
}

// ---- per frame -------------------------------------------------------------------------------------------

void ResetShaderConstants() {
    // Zeroes every shadowed constant on the device and in the copies, then advances the epoch so
    // each SVSConstantCopy sends again.
    if (!g_pDevice) return;
    static const std::array<float, 4 * kShadowedConstants> zeros{};
    for (int i = 0; i < kShadowedConstants; ++i) {
        g_VSConstantShadow[i] = {0, 0, 0, 0};
        g_PSConstantShadow[i] = {0, 0, 0, 0};
        g_pDevice->SetVertexShaderConstantF(i, zeros.data(), 1);
    }
    g_pDevice->SetPixelShaderConstantF(0, zeros.data(), kShadowedConstants);
    ++g_ShaderConstantEpoch;
}

void ClearDepth() {
    if (!g_pDevice) return;
    // Only the depth buffer is cleared, to 1.0. The colour argument has no effect with this flag
    // alone.
    g_pDevice->Clear({}, clear::ZBuffer, g_ClearColor, 1.0f, 0);
}
