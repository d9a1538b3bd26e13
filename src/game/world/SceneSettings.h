// The current scene's settings ("00.Terrain.info"): projection distances, the player's eye height and
// head bob, the shadow light, the terrain's colour and effects, the water passes, how many sorted sectors
// get full object work, and the scene's music, footstep, resident-battle and loading-picture names.
//
// The settings are process-wide and belong to the current scene; every read overwrites them. A few of
// them live with the module that uses them (the projection's near, far and field of view in the
// renderer, the eye height and head bob in the camera, the water bump matrices in the effect binder);
// the rest are held here.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

struct SSceneSettings {
    static constexpr int32_t kVersion = 35;
    static constexpr int kNameCount = 10;
    static constexpr int kStoredFootsteps = 5;

    float partyCollisionRadius = 1.0f;
    bool partyCollisionOn = true;
    std::array<float, 6> spareFloats{};
    float shadowLightAngle = 0.0f; // radians
    float shadowLightDistance = 5.0f;
    int32_t spareInt = 160;
    std::array<float, 4> terrainColor{1.0f, 1.0f, 1.0f, 1.0f};
    float waterHeight = -4.5f;
    bool refractionOn = true, reflectionOn = true;
    // Near, detail and billboard-end sector counts as stored; the scene passes use the copies below.
    std::array<int32_t, 3> sectorCounts{5, 5, 20};
    SVec3 cameraEye, cameraTarget;     // the saved scene camera
    int32_t terrainEffect = 25;        // "Teren"
    int32_t terrainRefractEffect = 29; // "Teren_Refract"
    float refractClipHeight = -4.5f, reflectClipHeight = -4.5f;
    float refractClipNormal = 1.0f, reflectClipNormal = 1.0f;
    float refractNear = 0.1f, refractFar = 1200.0f, reflectNear = 0.1f, reflectFar = 1200.0f;
    bool reflectClipOn = false, refractClipOn = false;
    bool refractNeedsWater = false, reflectNeedsWater = false;
    std::array<std::wstring, kNameCount> music;           // held without extension
    std::array<std::wstring, kNameCount> footsteps;       // only 0..4 are stored
    std::array<std::wstring, kNameCount> residentBattles; // resident battle scenes
    std::wstring loadingPicture;
};

extern SSceneSettings g_SceneSettings;

// How many of the sorted sectors get full object work, detail work, and where the billboard band ends.
extern int32_t g_NearSectorCount, g_DetailSectorCount, g_BillboardSectorEnd;

// Reads the record into the settings and the globals they feed (camera, projection, sector counts). A
// damaged record throws plat::ReadError and changes nothing.
void SerializeSceneSettings(plat::BinaryReader& ar);
void SerializeSceneSettings(plat::BinaryWriter& ar);

// "..\data\1Scenes\<current scene>\00.Terrain.info"; 1 whether or not the file was there. A missing or
// damaged file changes nothing (a damaged one is logged).
int LoadSceneSettings();
// Writes the current settings to the same path as a plain file; 1, or 0 when it cannot be written.
int SaveSceneSettings();

// Puts the camera back to the view stored with the scene's settings: eye and target, and the pair the
// camera moves towards.
void ResetCameraToSceneView();

// Limits the three sector counts to the sectors the current terrain has, so the scene passes never walk
// past the end of its sorted sector array.
void ClampSectorCounts(int32_t sectorCount);
