// The drawing state every part of the engine shares, and the table of render effects.
//
// An effect is the complete recipe for drawing a surface: which texture goes to which stage with which
// addressing and mip bias, vertex or pixel shader or the fixed-function stage setup, lighting, culling
// and alpha. Everything is drawn by applying one of the 77 effects (by number); effect files fill the
// table at start-up. Besides the table this module keeps the device and its description, the shared
// transforms, the render targets of the glow, water and shadow passes, the full-screen fade and the
// gamma ramp.
//
// Drawing state is not saved and restored: each draw sets what it needs and leaves the rest as the
// previous draw left it. Every operation does nothing while there is no device.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CScript;

// ---- shared device state -------------------------------------------------------------------------

extern plat::gfx::Device* g_pDevice; // owned by the game shell, which creates, resets and presents it
extern plat::gfx::Caps g_DeviceCaps; // all zero until the shell reads the device's capabilities
extern int32_t g_ScreenWidth, g_ScreenHeight; // back-buffer size in pixels

extern SMatrix g_matWorld, g_matView, g_matProj;
extern float g_NearPlane, g_FarPlane;
extern float g_DefaultFovDivisor; // pi / divisor is the vertical field of view; 4 gives 45 degrees
extern uint32_t g_ClearColor;
// 0 normal drawing, 1 the water refraction pass, 2 the water reflection pass (mirrored: culling flips).
extern int32_t g_RenderPass;
extern int32_t g_AlphaRef;     // alpha-test reference that effects and materials set (starts at 10)
extern int32_t g_AlphaRefBase; // 2; drawers that need a low reference start from it
extern float g_MipBiasBase;    // -0.6 on every effect stage
extern float g_MipBiasOffset;  // extra bias, lowered around person drawing
extern std::shared_ptr<plat::gfx::BaseTexture> g_EngineTexture, g_EngineTexture2;
extern int32_t g_EnvironmentCubeMap; // texture-cache slot bound by "@cubemap" stages, -1 none
// Bump-environment matrices (entries 00, 01, 10, 11) of projective "@refract" / "@reflect" stages.
extern std::array<float, 4> g_RefractBumpMatrix, g_ReflectBumpMatrix;
inline constexpr int kShadowedConstants = 100;
extern std::array<std::array<float, 4>, kShadowedConstants> g_VSConstantShadow, g_PSConstantShadow;

// Counts the frames whose shader constants were zeroed. A copy of a constant kept to skip unchanged
// sends is only valid within the epoch it was sent in.
extern uint32_t g_ShaderConstantEpoch;

// One vertex-shader constant register that is sent only when its value changes (or was zeroed since).
struct SVSConstantCopy {
    uint32_t reg = 0;
    std::array<float, 4> value{};
    uint32_t epoch = 0;
    explicit SVSConstantCopy(uint32_t r) : reg(r) {}
    // Sends v when it differs from the copy or the constants were zeroed since; true when it was sent.
    bool Send(const std::array<float, 4>& v);
};

plat::gfx::Matrix ToDeviceMatrix(const SMatrix& m);

// ---- the effect table ------------------------------------------------------------------------------

inline constexpr int kEffectCount = 77;
inline constexpr int kEffectStages = 10;
inline constexpr float kNoStageMipBias = 100000.0f;
inline constexpr int32_t kStageProjective = 10;

// Where a stage's texture comes from.
enum EStageSource : int32_t {
    StageSourceFile = 0,  // a texture file named in the effect file
    StageSourceBase1 = 1, // "@base" / "@base1": material slot 0
    StageSourceBase2 = 2, // "@lightmap" / "@base2": material slot 1
    StageSourceBase3 = 3, // .. "@base6": material slot 5
    StageSourceBase6 = 6,
    StageSourceEngine = 7,  // g_EngineTexture
    StageSourceEngine2 = 8, // g_EngineTexture2
    StageSourceNull = 9,    // nothing bound
    StageSourceCubeMap = 10,
    StageSourceRefract = 11,
    StageSourceReflect = 12,
};

// The "TextureStages" setting of an effect without a pixel shader.
enum EStageOperation : int32_t {
    StageOpNone = 0,
    StageOpDiffuse = 1,
    StageOpTexture = 2,
    StageOpModulate = 3,
    StageOpModulateSigned = 4,
    StageOpModulate2xSigned = 5,
    StageOpBumpEnvMap = 6,
    StageOpLand = 7,
};

struct SEffect {
    int32_t index = 0;
    std::array<int32_t, kEffectStages> stageTexture; // cache slot of a file source
    std::array<std::wstring, kEffectStages> stageSourceName;
    std::array<int32_t, kEffectStages> stageSource;    // EStageSource
    std::array<int32_t, kEffectStages> stageAddress;   // address mode for U and V
    std::array<float, kEffectStages> stageMipBias;     // kNoStageMipBias: none
    std::array<int32_t, kEffectStages> stageTransform; // kStageProjective or 0
    int32_t stageCount = 0;
    bool useVertexShader = false;
    bool usePixelShader = false;
    int32_t vertexShader = -1;
    int32_t pixelShader = -1;
    int32_t stageOperation = StageOpNone;
    bool lighting = false;
    bool specular = false;
    int32_t cullMode = -1;       // -1 leaves the device's culling alone
    int32_t alpha = -1;          // 0 off, 1 on, -1 leaves the alpha states alone
    int32_t alphaMixingType = 0; // 0..9 pick a blend pair; others keep SRCALPHA / INVSRCALPHA
    std::wstring fileName;

    // A new record binds nothing at any stage: a stage that no effect file defines must not pick up
    // whatever texture happens to sit in a cache slot.
    SEffect();

    // Reads an effect file's text into this record as effect `n` (see Effects.h). Keys the file leaves
    // out keep what the record held. False, with the reason in `error`, when a section marker is
    // missing or a shader cannot be built.
    bool Parse(int32_t n, const std::wstring& file, const std::wstring& text, std::wstring& error);
    // Stage `stage` (0..6) from the key "Texture<stage>" of the parsed header.
    void ParseTextureStage(int32_t stage, CScript& header);
    // Stage count 0; the record's shaders are released in the shader cache (their ids stay).
    void ReleaseShaders();
};

extern std::array<SEffect, kEffectCount>& g_Effects;
// The 77 effect names by number, then "LoadUndefined" (no record).
extern const std::array<const wchar_t*, kEffectCount + 1> g_EffectNames;

// Binds the effect: textures per stage, samplers, shaders or vertex format, lighting, culling, alpha and
// the fixed-function stage setup. `slots` are the caller's texture-cache slots (a material's ten);
// entries it does not have count as -1.
void ApplyEffect(const SEffect& effect, uint32_t fvf, std::span<const int32_t> slots);

// The blend factors of alpha mixing type 0..9; false (nothing written) for any other type.
bool GetAlphaMixingFactors(int32_t type, uint32_t& src, uint32_t& dest);

// Effect number of a name such as "Voda" (the name without "Load"), case-insensitive; -1 when none.
int32_t FindEffectByShortName(const std::wstring& shortName);
// The name without "Load", "" for -1 or an out-of-range number.
std::wstring GetEffectShortName(int32_t effect);
// Stores an effect number as its short name ("Empty" for -1); loading gives -1 for unknown names.
void SerializeEffectName(plat::BinaryWriter& ar, int32_t effect);
void SerializeEffectName(plat::BinaryReader& ar, int32_t& effect);
// "Empty" followed by the 77 short names.
void ListEffectNames(std::vector<std::wstring>& out);
bool HasBumpEnvMapSupport();

// Fills the table from the effect list and the effect files at start-up (Effects.cpp). False only when
// the effect list cannot be read.
bool LoadEffects();

// ---- projection, gamma, fade ------------------------------------------------------------------------

void SetProjection(float fovDivisor);

extern plat::gfx::GammaRamp g_SavedGammaRamp;
extern bool g_CanSetGamma, g_CanCalibrateGamma;
void SaveGammaRamp();
// brightness 0..100, 50 leaves the saved ramp as it is.
void SetBrightness(int brightness);
// The ramp entry for a saved entry at brightness factor f (0..2, 1 the default).
uint16_t BrightnessRampEntry(uint16_t saved, float factor);

extern float g_FadeLevel;
extern uint32_t g_FadeColor;
extern bool g_FadeTouched;
void SetFade(float level, uint32_t color);
bool FadeOutStep(float step, uint32_t color);
bool FadeInStep(float step, uint32_t color);
// Draws the overlay over the back buffer; a fade nobody kept up this frame clears by itself.
void DrawFade();

// ---- cursor, engine textures --------------------------------------------------------------------------

// Hides the cursor and pins it where it is / frees and shows it. The shell points the hook at the
// window; without it these calls do nothing.
extern void (*g_pfnSetCursorCaptured)(bool captured);
void CaptureCursor();
void ReleaseCursor();

void SetEngineTexture(std::shared_ptr<plat::gfx::BaseTexture> texture);
void SetEngineTexture2(std::shared_ptr<plat::gfx::BaseTexture> texture);
void SetEnvironmentCubeMap(const std::wstring& fileName);

// ---- render targets -----------------------------------------------------------------------------------

// What a render-to-surface object needs: the size and format it draws at and its own depth buffer.
struct SRenderToSurface {
    uint32_t width = 0, height = 0;
    plat::gfx::Format format = plat::gfx::Format::Unknown;
    plat::gfx::Format depthFormat = plat::gfx::Format::Unknown;
    std::shared_ptr<plat::gfx::Surface> depthStencil;
    // What BeginRenderTo found on the device, put back by EndRenderTo.
    bool inScene = false, ownsScene = false;
    std::shared_ptr<plat::gfx::Surface> savedTarget, savedDepth;
    plat::gfx::Viewport savedViewport;
};

extern std::shared_ptr<plat::gfx::Texture> g_pSceneTexture, g_pGlowSourceTexture, g_pGlowTexture,
    g_pRefractTexture, g_pReflectTexture;
extern std::shared_ptr<plat::gfx::Surface> g_pSceneSurface, g_pGlowSourceSurface, g_pGlowSurface,
    g_pRefractSurface, g_pReflectSurface;
extern std::shared_ptr<SRenderToSurface> g_pSceneRT, g_pGlowSourceRT, g_pGlowRT, g_pWaterRT, g_pShadowRT;

// Creates every target (none below pixel shader 1.1); false at the first failure, including a texture
// the device cannot render to.
bool CreateRenderTargets(int shadowQuality);
// Releases every target; the device can be reset afterwards.
void ReleaseRenderTargets();

// Points the device at `surface` (of the object's size and format) and the object's depth buffer, with a
// viewport over the whole surface, and begins a scene; a pass drawn while the frame's scene is already
// begun goes on inside that scene. Failures leave the device as it was.
HRESULT BeginRenderTo(SRenderToSurface& rt, const std::shared_ptr<plat::gfx::Surface>& surface);
// Ends the scene BeginRenderTo began and puts back the target, depth buffer and viewport it found.
HRESULT EndRenderTo(SRenderToSurface& rt);

// ---- per frame -------------------------------------------------------------------------------------------

// Zeroes c0..c99 of both shader kinds and their copies, and starts a new constant epoch.
void ResetShaderConstants();
void ClearDepth();
