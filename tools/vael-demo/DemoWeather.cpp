/*
 * Writes 00.Terrain.info and 00.Weather.info for three scenes: the town, the forest battle and the
 * tannery. Each file is built by loading engine globals (g_SceneSettings, the camera and plane
 * globals, CWeather) and serializing them with the game's own writers. The calls must run in
 * sequence, because each DemoSceneSettings call rewrites the shared globals before it serializes.
 * The last call resets g_SceneSettings so the tannery's values do not linger.
 */
#include "DemoWeather.h"

#include "DemoWater.h"

#include "engine/gfx/Renderer.h"
#include "game/world/Camera.h"
#include "game/world/SceneSettings.h"
#include "game/world/Weather.h"
#include "platform/Binary.h"
#include "platform/Fs.h"

#include <stdexcept>
#include <string>

namespace {

namespace stdfs = std::filesystem;

// Creates the scene's folder first and writes the file atomically. It throws with the scene and
// file name when the write fails.
void DemoWriteSceneFile(const stdfs::path& root, const std::string& scene, const char* file,
                        const std::vector<uint8_t>& bytes) {
    const stdfs::path folder = root / "1Scenes" / scene;
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    const std::wstring path = plat::fs::FromNative((folder / file).string());
    if (!plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + scene + "/" + file);
}

// Holds one scene's starting camera, its sector counts, its resident battle and its water height.
struct SDemoSceneView {
    SVec3 eye, target;
    std::array<int32_t, 3> sectorCounts;
    const wchar_t* resident;
    float waterHeight = -100.0f; // -100: no water, both water passes off
};

// SerializeSceneSettings takes no settings argument, so it writes whatever the globals hold at
// this point. The reset on the next line keeps values from the previously written scene out of
// this one.
std::vector<uint8_t> DemoSceneSettings(const SDemoSceneView& v) {
    g_SceneSettings = SSceneSettings();
    g_NearPlane = 0.2f;
    g_FarPlane = 1000.0f;
    g_DefaultFovDivisor = 4.0f;
    g_CameraEyeHeight = 1.6f;
    g_HeadBobEnabled = true;
    SSceneSettings& s = g_SceneSettings;
    s.partyCollisionRadius = 1.0f;
    s.waterHeight = v.waterHeight;
    // The town passes kDemoPondHeight (0.05), so both passes turn on and both clip planes sit at
    // 0.05. The battle and the tannery keep the default -100, so both passes stay off.
    s.refractionOn = s.reflectionOn = v.waterHeight > -100.0f;
    s.refractClipHeight = s.reflectClipHeight = v.waterHeight;
    // Both passes keep what ends up below the surface: the refraction the ground under the water, the
    // reflection the mirrored world above it; each runs only while the water is in view.
    s.refractClipNormal = s.reflectClipNormal = -1.0f;
    s.refractClipOn = s.reflectClipOn = true;
    s.refractNeedsWater = s.reflectNeedsWater = true;
    s.sectorCounts = v.sectorCounts;
    s.cameraEye = v.eye;
    s.cameraTarget = v.target;
    s.residentBattles[0] = v.resident;
    plat::BinaryWriter w;
    SerializeSceneSettings(w);
    return w.Buffer();
}

// Colours as ARGB.
constexpr uint32_t DemoArgb(uint32_t r, uint32_t g, uint32_t b) {
    // For example, DemoArgb(175, 195, 215) gives 0xFFAFC3D7, with alpha always full.
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::vector<uint8_t> DemoWeatherFile(float fogStart, float fogEnd) {
    CWeather w;
    // Dawn, day, evening, night.
    const uint32_t fog[4] = {DemoArgb(200, 170, 150), DemoArgb(175, 195, 215), DemoArgb(190, 140, 110),
                             DemoArgb(40, 50, 70)};
    const uint32_t skyA[4] = {DemoArgb(240, 180, 140), DemoArgb(120, 170, 235), DemoArgb(230, 140, 90),
                              DemoArgb(20, 30, 60)};
    const uint32_t skyB[4] = {DemoArgb(150, 160, 200), DemoArgb(200, 220, 245), DemoArgb(120, 90, 130),
                              DemoArgb(50, 60, 90)};
    const uint32_t light[4] = {DemoArgb(255, 215, 170), DemoArgb(255, 255, 255), DemoArgb(255, 190, 140),
                               DemoArgb(120, 135, 170)};
    const uint32_t offset[4] = {DemoArgb(12, 6, 0), 0xFF000000u, DemoArgb(14, 4, 0), DemoArgb(0, 2, 10)};
    for (size_t i = 0; i < 4; ++i) {
        w.fogColor[i] = fog[i];
        // Night (index 3) pulls the fog closer. The town's 30 and 120 become 15 and 72.
        w.fogStart[i] = i == 3 ? fogStart * 0.5f : fogStart;
        w.fogEnd[i] = i == 3 ? fogEnd * 0.6f : fogEnd;
        w.skyColorA[i] = skyA[i];
        w.skyColorB[i] = skyB[i];
        // The sky is dimmed to 0.4 at night only.
        w.skyFactor[i] = i == 3 ? 0.4f : 1.0f;
        w.lightColor[i] = light[i];
        w.colorOffset[i] = offset[i];
        w.skyTexture[i] = L"..\\data\\1ObjectsOnScene\\oblohy\\sky003.tga";
    }
    w.skyEffect = CWeather::kDefaultSkyEffect;
    w.skyTurnSpeed = 0.15f;
    w.particlesA.enabled = false;
    w.particlesB.enabled = false;
    g_FogEnabled = 1;
    plat::BinaryWriter out;
    w.Serialize(out);
    return out.Buffer();
}

} // namespace

void WriteDemoSceneSettingsAndWeather(const std::filesystem::path& root) {
    DemoWriteSceneFile(
        root, "ludia05 town", "00.Terrain.info",
        DemoSceneSettings(
            {{0.0f, 1.6f, 20.0f}, {0.0f, 1.6f, 15.0f}, {4, 4, 16}, L"battle01 forest", kDemoPondHeight}));
    DemoWriteSceneFile(root, "battle01 forest", "00.Terrain.info",
                       DemoSceneSettings({{0.0f, 6.0f, 14.0f}, {0.0f, 1.0f, 0.0f}, {4, 4, 4}, L""}));
    DemoWriteSceneFile(root, "ludia05 town", "00.Weather.info", DemoWeatherFile(30.0f, 120.0f));
    DemoWriteSceneFile(root, "battle01 forest", "00.Weather.info", DemoWeatherFile(20.0f, 70.0f));
    // The tannery, the world map's second location: the party arrives at its road's end (z 50).
    DemoWriteSceneFile(
        root, "ludia07 garbiar", "00.Terrain.info",
        DemoSceneSettings({{0.0f, 1.6f, 44.0f}, {0.0f, 1.6f, 39.0f}, {4, 4, 16}, L"battle01 forest"}));
    DemoWriteSceneFile(root, "ludia07 garbiar", "00.Weather.info", DemoWeatherFile(30.0f, 120.0f));
    // Leaves the global settings at their defaults once all three scenes are written.
    g_SceneSettings = SSceneSettings();
}
