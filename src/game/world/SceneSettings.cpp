/*
 * Reads and writes the scene settings record, a versioned binary layout whose values are spread
 * over g_SceneSettings and globals of the renderer, the camera and the effect binder. Both
 * directions start from CurrentSceneRecord. Reading fills that copy of the current values and
 * copies it out only after the last field is read, so a ReadError thrown midway leaves every
 * global as it was. The writer always emits the newest version with every field, in the order the
 * reader expects. ClampSectorCounts keeps the three sector counts within the terrain.
 */
#include "game/world/SceneSettings.h"

#include "engine/core/Audio.h"
#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "game/world/Terrain.h"
#include "platform/Fs.h"

#include <algorithm>

SSceneSettings g_SceneSettings;
// These defaults match SSceneSettings::sectorCounts; a successful read replaces them with the
// stored counts.
int32_t g_NearSectorCount = 5, g_DetailSectorCount = 5, g_BillboardSectorEnd = 20;

namespace {

// The values the record holds that live outside g_SceneSettings.
struct SSceneSettingsRecord {
    SSceneSettings s;
    float nearDistance = 0.0f, farDistance = 0.0f, fovDivisor = 0.0f, eyeHeight = 0.0f;
    bool headBob = true;
    uint8_t cameraFlag = 0;
    std::array<float, 4> refractBump{}, reflectBump{};
};

// Gathers every value the record covers into one snapshot. The reader starts from it, so any field
// an older version lacks keeps its current value.
SSceneSettingsRecord CurrentSceneRecord() {
    SSceneSettingsRecord r;
    r.s = g_SceneSettings;
    r.nearDistance = g_NearPlane;
    r.farDistance = g_FarPlane;
    r.fovDivisor = g_DefaultFovDivisor;
    r.eyeHeight = g_CameraEyeHeight;
    r.headBob = g_HeadBobEnabled;
    r.cameraFlag = g_Camera.sceneFlag;
    r.refractBump = g_RefractBumpMatrix;
    r.reflectBump = g_ReflectBumpMatrix;
    return r;
}

} // namespace

void ClampSectorCounts(int32_t sectorCount) {
    // A negative count is treated as no sectors, which makes every count 0. Example: a 4 by 4
    // terrain has 16 sectors, so counts of 5, 5, 20 become 5, 5, 16.
    sectorCount = std::max(sectorCount, 0);
    g_NearSectorCount = std::clamp(g_NearSectorCount, 0, sectorCount);
    g_DetailSectorCount = std::clamp(g_DetailSectorCount, 0, sectorCount);
    g_BillboardSectorEnd = std::clamp(g_BillboardSectorEnd, 0, sectorCount);
}

void SerializeSceneSettings(plat::BinaryReader& ar) {
    SSceneSettingsRecord r = CurrentSceneRecord();
    SSceneSettings& s = r.s;
    const int32_t version = ar.I32();
    // Records older than version 30 are ignored and nothing changes.
    if (version < 30) return;
    r.nearDistance = ar.F32();
    r.farDistance = ar.F32();
    // Version 30 holds one extra integer here, which is read and dropped.
    if (version == 30) ar.I32();
    r.fovDivisor = ar.F32();
    r.eyeHeight = ar.F32();
    s.partyCollisionRadius = ar.F32();
    s.partyCollisionOn = ar.Bool();
    r.headBob = ar.Bool();
    r.cameraFlag = ar.Bool() ? 1 : 0;
    for (float& f : s.spareFloats)
        f = ar.F32();
    s.shadowLightAngle = ar.F32();
    s.shadowLightDistance = ar.F32();
    s.spareInt = ar.I32();
    for (float& f : s.terrainColor)
        f = ar.F32();
    s.waterHeight = ar.F32();
    s.refractionOn = ar.Bool();
    s.reflectionOn = ar.Bool();
    for (int32_t& c : s.sectorCounts)
        c = ar.I32();
    s.cameraEye = ReadVec3FromArchive(ar);
    s.cameraTarget = ReadVec3FromArchive(ar);
    SerializeEffectName(ar, s.terrainEffect);
    SerializeEffectName(ar, s.terrainRefractEffect);
    s.refractClipHeight = ar.F32();
    s.reflectClipHeight = ar.F32();
    s.refractClipNormal = ar.F32();
    s.reflectClipNormal = ar.F32();
    // The record holds the two water switches twice; the later pair is the one kept.
    s.refractionOn = ar.Bool();
    s.reflectionOn = ar.Bool();
    s.refractNear = ar.F32();
    s.refractFar = ar.F32();
    s.reflectNear = ar.F32();
    s.reflectFar = ar.F32();
    s.reflectClipOn = ar.Bool();
    s.refractClipOn = ar.Bool();
    s.refractNeedsWater = ar.Bool();
    s.reflectNeedsWater = ar.Bool();
    for (float& f : r.refractBump)
        f = ar.F32();
    for (float& f : r.reflectBump)
        f = ar.F32();
    // A name is held without its sound file's extension, and written back as held.
    for (std::wstring& m : s.music)
        m = version >= 32 ? MusicNameWithoutExtension(ar.String()) : std::wstring();
    // Before version 35 the footstep names keep their current values. Older versions clear the
    // music and battle names instead.
    if (version >= 35)
        for (int i = 0; i < SSceneSettings::kStoredFootsteps; ++i)
            s.footsteps[size_t(i)] = ar.String();
    for (std::wstring& b : s.residentBattles)
        b = version >= 33 ? ar.String() : std::wstring();
    // Before version 34 the loading picture stays as it was.
    if (version >= 34) s.loadingPicture = ar.String();

    // Everything is read: put it in place.
    s.partyCollisionOn = true;
    g_SceneSettings = s;
    // The sound system picks the scene's tracks from its own list.
    g_SceneMusicList = s.music;
    g_NearPlane = r.nearDistance;
    g_FarPlane = r.farDistance;
    g_DefaultFovDivisor = r.fovDivisor;
    g_CameraEyeHeight = r.eyeHeight;
    g_HeadBobEnabled = r.headBob;
    g_Camera.sceneFlag = r.cameraFlag;
    g_RefractBumpMatrix = r.refractBump;
    g_ReflectBumpMatrix = r.reflectBump;
    // The counts are copied out as stored. They are cut only when a terrain with sectors is
    // loaded; without one they stay unclamped.
    g_NearSectorCount = s.sectorCounts[0];
    g_DetailSectorCount = s.sectorCounts[1];
    g_BillboardSectorEnd = s.sectorCounts[2];
    if (g_CurrentTerrain && g_CurrentTerrain->n > 0)
        ClampSectorCounts(g_CurrentTerrain->n * g_CurrentTerrain->n);
    g_Camera.eye = s.cameraEye;
    g_Camera.target = s.cameraTarget;
    // The eye, the ground point and the wanted eye all start at the stored eye.
    g_Camera.groundPoint = s.cameraEye;
    g_Camera.wantedEye = s.cameraEye;
    g_Camera.wantedTarget = s.cameraTarget;
}

// Unlike a read, this leaves the ground point where it is.
void ResetCameraToSceneView() {
    g_Camera.eye = g_SceneSettings.cameraEye;
    g_Camera.target = g_SceneSettings.cameraTarget;
    g_Camera.wantedEye = g_SceneSettings.cameraEye;
    g_Camera.wantedTarget = g_SceneSettings.cameraTarget;
}

void SerializeSceneSettings(plat::BinaryWriter& ar) {
    const SSceneSettingsRecord r = CurrentSceneRecord();
    const SSceneSettings& s = r.s;
    // Always writes the newest version, so the version-30 integer is never written and every
    // optional name is present.
    ar.I32(SSceneSettings::kVersion);
    ar.F32(r.nearDistance);
    ar.F32(r.farDistance);
    ar.F32(r.fovDivisor);
    ar.F32(r.eyeHeight);
    ar.F32(s.partyCollisionRadius);
    ar.Bool(s.partyCollisionOn);
    ar.Bool(r.headBob);
    ar.Bool(r.cameraFlag != 0);
    for (float f : s.spareFloats)
        ar.F32(f);
    ar.F32(s.shadowLightAngle);
    ar.F32(s.shadowLightDistance);
    ar.I32(s.spareInt);
    for (float f : s.terrainColor)
        ar.F32(f);
    ar.F32(s.waterHeight);
    ar.Bool(s.refractionOn);
    ar.Bool(s.reflectionOn);
    for (int32_t c : s.sectorCounts)
        ar.I32(c);
    WriteVec3ToArchive(ar, s.cameraEye);
    WriteVec3ToArchive(ar, s.cameraTarget);
    SerializeEffectName(ar, s.terrainEffect);
    SerializeEffectName(ar, s.terrainRefractEffect);
    ar.F32(s.refractClipHeight);
    ar.F32(s.reflectClipHeight);
    ar.F32(s.refractClipNormal);
    ar.F32(s.reflectClipNormal);
    ar.Bool(s.refractionOn);
    ar.Bool(s.reflectionOn);
    ar.F32(s.refractNear);
    ar.F32(s.refractFar);
    ar.F32(s.reflectNear);
    ar.F32(s.reflectFar);
    ar.Bool(s.reflectClipOn);
    ar.Bool(s.refractClipOn);
    ar.Bool(s.refractNeedsWater);
    ar.Bool(s.reflectNeedsWater);
    for (float f : r.refractBump)
        ar.F32(f);
    for (float f : r.reflectBump)
        ar.F32(f);
    for (const std::wstring& m : s.music)
        ar.String(m);
    // Only the first kStoredFootsteps names are written, matching what version 35 reads.
    for (int i = 0; i < SSceneSettings::kStoredFootsteps; ++i)
        ar.String(s.footsteps[size_t(i)]);
    for (const std::wstring& b : s.residentBattles)
        ar.String(b);
    ar.String(s.loadingPicture);
}

// Returns 1 in every case. A missing file leaves the current settings as they are. A damaged one
// is logged and also leaves them, since the reader commits nothing before its last field.
int LoadSceneSettings() {
    const std::wstring path = ScenePath(g_CurrentSceneName, L"00.Terrain.info");
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return 1;
    try {
        plat::BinaryReader ar(bytes);
        SerializeSceneSettings(ar);
    } catch (const plat::ReadError&) {
        LOG_ERROR(L"Damaged scene settings '" + path + L"'", E_FAIL);
    }
    return 1;
}

// Builds the whole record in memory before touching the file; returns 0 only when the write fails.
int SaveSceneSettings() {
    plat::BinaryWriter ar;
    SerializeSceneSettings(ar);
    const std::wstring path = ScenePath(g_CurrentSceneName, L"00.Terrain.info");
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size()) ? 1 : 0;
}
