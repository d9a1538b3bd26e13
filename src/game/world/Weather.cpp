/*
 * Keeps the scene's weather record and turns it into each frame's lighting state. LoadWeather
 * reads the current scene's record through CWeather::Serialize, which also fetches the sky
 * textures, and Save writes it back in the newest version. Each frame UpdateColors takes the two
 * day phases and the blend factor from the game clock. It interpolates every keyframe array
 * between them into the fog globals, the renderer's light colour and colour offset, and the sky
 * fields. ApplyWeatherFog then pushes the fog globals to the device, while flash and effect
 * offsets are added on top of the blended colour offset.
 */
#include "game/world/Weather.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>

CWeather g_Weather;
int32_t g_FogEnabled = 0;
uint32_t g_FogColor = 0;
float g_FogStart = 0.0f, g_FogEnd = 0.0f;

namespace {

// The reciprocal of 255, turning a channel byte into 0..1 for the light colour.
constexpr float kWeatherInv255 = 0.003921569f;

// One byte of a packed colour as a float 0..255; shifts 16, 8 and 0 give the bytes that
// UpdateColors uses as the first three components.
float WeatherChannel(uint32_t c, int shift) {
    return float((c >> shift) & 0xFFu);
}

// Reads one emitter in field order. The extra integer sits either before drawMode
// (extraBeforeMode) or after it (withExtra); with neither set it is not read and keeps the value
// it already had.
void ReadWeatherParticles(plat::BinaryReader& ar, SWeatherParticles& p, bool extraBeforeMode,
                          bool withExtra) {
    p.enabled = ar.Bool();
    p.boxHeight = ar.F32();
    p.boxHalfWidth = ar.F32();
    p.count = ar.I32();
    p.speedMin = ar.F32();
    p.speedMax = ar.F32();
    p.tiltMin = ar.F32();
    p.tiltMax = ar.F32();
    p.sizeMin = ar.F32();
    p.sizeMax = ar.F32();
    if (extraBeforeMode) p.extra = ar.I32();
    p.drawMode = ar.I32();
    if (withExtra) p.extra = ar.I32();
}

// Mirror of ReadWeatherParticles for the current version: extra goes either before or after
// drawMode, so it is always written exactly once.
void WriteWeatherParticles(plat::BinaryWriter& ar, const SWeatherParticles& p, bool extraBeforeMode) {
    ar.Bool(p.enabled);
    ar.F32(p.boxHeight);
    ar.F32(p.boxHalfWidth);
    ar.I32(p.count);
    ar.F32(p.speedMin);
    ar.F32(p.speedMax);
    ar.F32(p.tiltMin);
    ar.F32(p.tiltMax);
    ar.F32(p.sizeMin);
    ar.F32(p.sizeMax);
    if (extraBeforeMode) ar.I32(p.extra);
    ar.I32(p.drawMode);
    if (!extraBeforeMode) ar.I32(p.extra);
}

std::wstring WeatherPath() {
    return ScenePath(g_CurrentSceneName, L"00.Weather.info");
}

} // namespace

uint32_t LerpColor(uint32_t from, uint32_t to, float t) {
    uint32_t out = 0;
    // Each of the four bytes is treated alike, the top one included. Example for one channel from
    // 200 to 100 at t = 0.5: 200 + int(0.5 * -100) = 150; from 0 to 255 at t = 0.5 gives 0 +
    // int(127.5) = 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((from >> shift) & 0xFFu), b = int((to >> shift) & 0xFFu);
        const int v = std::clamp(a + int(t * float(b - a)), 0, 255);
        out |= uint32_t(v) << shift;
    }
    return out;
}

std::wstring RelativeSkyTexturePath(const std::wstring& name) {
    static const std::wstring kAuthoringFolder = L"D:\\Malvek\\vael\\Vael - Game";
    // Prefix match that ignores case; a name starting with the authoring folder keeps only the
    // part after it, behind "..", so "<folder>\sky\a.dds" becomes "..\sky\a.dds". Every other
    // name, relative ones included, comes back unchanged.
    if (name.size() >= kAuthoringFolder.size() &&
        plat::CompareNoCase(std::wstring_view(name).substr(0, kAuthoringFolder.size()), kAuthoringFolder) ==
            0)
        return L".." + name.substr(kAuthoringFolder.size());
    return name;
}

void CWeather::Serialize(plat::BinaryReader& ar) {
    // Everything is read into a copy and the fog switch into a local; only after the last read do
    // they replace *this and g_FogEnabled, which is how a ReadError part way leaves both
    // untouched.
    CWeather w = *this;
    int32_t fogSwitch = g_FogEnabled;
    const int32_t version = ar.I32();
    // Versions 1 to kVersion are accepted; each later block below is read only from the version
    // that added it, and older files get the defaults given in the else branches.
    if (version < 1 || version > kVersion) ar.Fail("unknown weather version");
    for (int i = 0; i < 4; ++i) {
        w.fogColor[size_t(i)] = ar.U32();
        w.fogStart[size_t(i)] = ar.F32();
        w.fogEnd[size_t(i)] = ar.F32();
        w.skyColorA[size_t(i)] = ar.U32();
        w.skyColorB[size_t(i)] = ar.U32();
        w.skyFactor[size_t(i)] = ar.F32();
        // Before version 3 the light is full white and before 8 there is no colour offset; before
        // 4 no texture name is read, so the copy keeps the current one.
        w.lightColor[size_t(i)] = version >= 3 ? ar.U32() : 0xFFFFFFFFu;
        w.colorOffset[size_t(i)] = version >= 8 ? ar.U32() : 0u;
        if (version >= 4) w.skyTexture[size_t(i)] = ar.String();
    }
    if (version >= 2) fogSwitch = ar.I32();
    if (version >= 5)
        SerializeEffectName(ar, w.skyEffect);
    else
        w.skyEffect = kDefaultSkyEffect;
    w.skyTurnSpeed = version >= 6 ? ar.F32() : 0.15f;
    if (version >= 7) {
        // Emitter A's extra follows drawMode from version 9 on; emitter B's always precedes it,
        // matching the writer.
        ReadWeatherParticles(ar, w.particlesA, false, version >= 9);
        ReadWeatherParticles(ar, w.particlesB, true, false);
    }
    // Two flags present only in version 10 are read and dropped.
    if (version == 10) {
        ar.Bool();
        ar.Bool();
    }
    // The whole record is read: take the sky textures and put it in place.
    for (int i = 0; i < 4; ++i) {
        std::wstring& name = w.skyTexture[size_t(i)];
        // An empty name leaves that phase's texture slot as it was in the copy.
        if (name.empty()) continue;
        name = RelativeSkyTexturePath(name);
        // This cache slot is what UpdateColors later hands to the sky as fromTexture and
        // toTexture.
        w.skyTextureSlot[size_t(i)] = g_ManagedTextures.Load(name, TextureLoadPlain);
    }
    *this = std::move(w);
    g_FogEnabled = fogSwitch;
}

void CWeather::Serialize(plat::BinaryWriter& ar) const {
    // Always writes kVersion with every block, so the file reads back through every version branch
    // of the reader; nothing is written for the version 10 flags.
    ar.I32(kVersion);
    for (int i = 0; i < 4; ++i) {
        ar.U32(fogColor[size_t(i)]);
        ar.F32(fogStart[size_t(i)]);
        ar.F32(fogEnd[size_t(i)]);
        ar.U32(skyColorA[size_t(i)]);
        ar.U32(skyColorB[size_t(i)]);
        ar.F32(skyFactor[size_t(i)]);
        ar.U32(lightColor[size_t(i)]);
        ar.U32(colorOffset[size_t(i)]);
        ar.String(skyTexture[size_t(i)]);
    }
    // The fog switch is global state, so it is written from g_FogEnabled rather than from this
    // object.
    ar.I32(g_FogEnabled);
    SerializeEffectName(ar, skyEffect);
    ar.F32(skyTurnSpeed);
    WriteWeatherParticles(ar, particlesA, false);
    WriteWeatherParticles(ar, particlesB, true);
}

bool CWeather::Save() const {
    // Without a current scene there is no folder to build the path from.
    if (g_CurrentSceneName.empty()) return false;
    plat::BinaryWriter ar;
    Serialize(ar);
    // The whole record is built in memory first, then handed over in one atomic file write.
    return plat::fs::WriteFileAtomic(WeatherPath(), ar.Buffer().data(), ar.Buffer().size());
}

bool LoadWeather() {
    const std::wstring path = WeatherPath();
    std::vector<uint8_t> bytes;
    // A missing file is not an error: the weather stays as it was and the call still reports
    // success.
    if (!LoadDataFile(path, bytes)) return true;
    try {
        plat::BinaryReader ar(bytes);
        g_Weather.Serialize(ar);
    } catch (const plat::ReadError&) {
        // Serialize commits nothing on failure, so after this log the previous weather remains in
        // use.
        LOG_ERROR(L"Damaged weather file '" + path + L"'", E_FAIL);
    }
    return true;
}

void CWeather::UpdateColors() {
    // Flash fades by the frame time, but a frame of 0.3 s or longer leaves it untouched.
    if (g_FrameTime < 0.3f) DecayFlash(g_FrameTime);
    int32_t from = PHASE_DAY, to = PHASE_DAY;
    float b = 1.0f;
    // The clock gives the phase being left, the phase being entered and how far (b, 0..1) the
    // change has got; the defaults above mean pure day.
    g_GameTime.GetDayPhase(from, to, b);
    blend = b;
    const size_t f = size_t(from), t = size_t(to);
    // In the map camera the fog colour is forced to 0; ApplyWeatherFog also leaves the device
    // alone there.
    g_FogColor = g_Camera.mode == CAM_MAP ? 0u : LerpColor(fogColor[f], fogColor[t], b);
    g_FogStart = fogStart[f] + (fogStart[t] - fogStart[f]) * b;
    g_FogEnd = fogEnd[f] + (fogEnd[t] - fogEnd[f]) * b;
    // The top byte is forced to 0xFF so both blended sky colours are fully opaque.
    currentSkyColorA = LerpColor(skyColorA[f], skyColorA[t], b) | 0xFF000000u;
    currentSkyColorB = LerpColor(skyColorB[f], skyColorB[t], b) | 0xFF000000u;
    currentSkyFactor = skyFactor[f] + (skyFactor[t] - skyFactor[f]) * b;
    const uint32_t light = LerpColor(lightColor[f], lightColor[t], b);
    // Bytes 16, 8 and 0 become the light's first three components in 0..1; the keyframes' top byte
    // is ignored and the fourth component is 1.
    g_LightColor = {WeatherChannel(light, 16) * kWeatherInv255, WeatherChannel(light, 8) * kWeatherInv255,
                    WeatherChannel(light, 0) * kWeatherInv255, 1.0f};
    const uint32_t offset = LerpColor(colorOffset[f], colorOffset[t], b);
    // Per channel, the blended keyframe plus the current flash plus whatever AddColorOffset
    // gathered since the last update; flash[3] is not used here.
    g_ColorOffset = {WeatherChannel(offset, 16) / 255.0f + flash[0] + effectColorOffset[0],
                     WeatherChannel(offset, 8) / 255.0f + flash[1] + effectColorOffset[1],
                     WeatherChannel(offset, 0) / 255.0f + flash[2] + effectColorOffset[2], 0.0f};
    fromTexture = skyTextureSlot[f];
    toTexture = skyTextureSlot[t];
    // Effect offsets last for one update only: callers must add them again before every
    // UpdateColors.
    effectColorOffset = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Returns true once all three colour channels have reached 0; flash[3] is left alone.
bool CWeather::DecayFlash(float step) {
    for (int i = 0; i < 3; ++i)
        flash[size_t(i)] = std::max(flash[size_t(i)] - step, 0.0f);
    return flash[0] == 0.0f && flash[1] == 0.0f && flash[2] == 0.0f;
}

// Counterpart of DecayFlash, capped at 1; true when all three colour channels sit at 1.
bool CWeather::RaiseFlash(float step) {
    for (int i = 0; i < 3; ++i)
        flash[size_t(i)] = std::min(flash[size_t(i)] + step, 1.0f);
    return flash[0] == 1.0f && flash[1] == 1.0f && flash[2] == 1.0f;
}

void CWeather::AddFlash(float r, float g, float b, float a) {
    // No clamping here; RaiseFlash later caps a channel at 1 and DecayFlash stops it at 0.
    flash[0] += r;
    flash[1] += g;
    flash[2] += b;
    flash[3] += a;
}

void CWeather::AddColorOffset(float r, float g, float b) {
    effectColorOffset[0] += r;
    effectColorOffset[1] += g;
    effectColorOffset[2] += b;
    // The fourth element counts the calls since the last UpdateColors, which resets it with the
    // rest.
    effectColorOffset[3] += 1.0f;
}

void ApplyWeatherFog() {
    // Without a device, or in the map view, the device's fog stays as it was.
    if (!g_pDevice || g_Camera.mode == CAM_MAP) return;
    using plat::gfx::RS;
    // Only the lowest bit of the scene's switch turns fog on.
    g_pDevice->SetRenderState(RS::FogEnable, uint32_t(g_FogEnabled & 1));
    g_pDevice->SetRenderState(RS::FogColor, g_FogColor);
    g_pDevice->SetRenderState(RS::FogTableMode, plat::gfx::fog::Linear);
    g_pDevice->SetRenderState(RS::FogVertexMode, plat::gfx::fog::Linear);
    // The render state takes a 32-bit value, so the float's bits are passed unchanged.
    g_pDevice->SetRenderState(RS::FogStart, std::bit_cast<uint32_t>(g_FogStart));
    g_pDevice->SetRenderState(RS::FogEnd, std::bit_cast<uint32_t>(g_FogEnd));
}
