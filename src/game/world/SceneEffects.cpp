/*
 * Wires the game's world effects into the engine: it loads and frees the three sprite sheets,
 * points the scene-pass and floating-number hooks at the functions here, builds the two weather
 * emitters from the scene weather and moves them with the camera, and draws the late effects of
 * each scene pass. RemoveSceneEffectHooks nulls each of the six pointers that
 * InstallSceneEffectHooks sets and also clears the floating texts. The release and restore
 * functions are a pair around a device reset.
 */
#include "game/world/SceneEffects.h"

#include "engine/effects/FloatingTexts.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/effects/Trail.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/persons/Person.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "game/world/Weather.h"

void LoadGameSpriteSheets() {
    LoadSpriteSheet(g_strDataDir + L"efekty.spr", kSheetEffects);
    LoadSpriteSheet(g_strDataDir + L"City_Icons.spr", kSheetCityIcons);
    LoadSpriteSheet(g_strDataDir + L"efekty_2.spr", kSheetEffects2);
}

void ReleaseGameSpriteSheets() {
    for (int32_t slot : {kSheetEffects, kSheetCityIcons, kSheetEffects2})
        ReleaseSpriteSheet(slot);
}

namespace {

// The scene person whose rules these are; numbers rise only above persons standing in the scene.
const CPerson* SceneFxPersonOf(const CPersonRules& rules) {
    // Compares each scene person's CPersonRules base address with `rules`. Rules of a person who
    // is not in g_ScenePersons give null, so no number is shown for them.
    for (const CPerson* p : g_ScenePersons)
        if (p && static_cast<const CPersonRules*>(p) == &rules) return p;
    return nullptr;
}

void SceneFxShowDamage(const CPersonRules& rules, int damage, bool highlight) {
    if (const CPerson* p = SceneFxPersonOf(rules))
        g_FloatingTexts.AddDamage(damage, p->transform.position, highlight);
}

void SceneFxShowHeal(const CPersonRules& rules, int amount) {
    if (const CPerson* p = SceneFxPersonOf(rules))
        g_FloatingTexts.AddNumber(amount, p->transform.position, CFloatingTexts::kZeroDamageColor);
}

} // namespace

void InstallSceneEffectHooks() {
    // Each update turns the tree billboards to the camera's yaw. They are drawn with
    // g_ReflectionMatrix.
    g_ScenePassHooks.updateTreeBatch = [](CSectorObjects& s) { s.trees.Update(g_Camera.yaw); };
    g_ScenePassHooks.drawTreeBatch = [](CSectorObjects& s) { s.trees.Draw(g_ReflectionMatrix); };
    g_ScenePassHooks.drawSceneEffects = DrawLateSceneEffects;
    g_pfnShowDamageNumber = SceneFxShowDamage;
    g_pfnShowHealNumber = SceneFxShowHeal;
    g_FloatingTexts.font = &g_hFontDamage;
}

void RemoveSceneEffectHooks() {
    g_ScenePassHooks.updateTreeBatch = nullptr;
    g_ScenePassHooks.drawTreeBatch = nullptr;
    g_ScenePassHooks.drawSceneEffects = nullptr;
    g_pfnShowDamageNumber = nullptr;
    g_pfnShowHealNumber = nullptr;
    g_FloatingTexts.font = nullptr;
    // Numbers still on screen are dropped along with the hooks, so none stay behind to be drawn
    // later.
    g_FloatingTexts.Clear();
}

// A field-by-field copy. Only the names differ: drawMode becomes blendMode and extra becomes
// frame.
SWeatherEmitterSettings WeatherEmitterSettingsFrom(const SWeatherParticles& p) {
    SWeatherEmitterSettings s;
    s.enabled = p.enabled;
    s.count = p.count;
    s.boxHeight = p.boxHeight;
    s.boxHalfWidth = p.boxHalfWidth;
    s.speedMin = p.speedMin;
    s.speedMax = p.speedMax;
    s.tiltMin = p.tiltMin;
    s.tiltMax = p.tiltMax;
    s.sizeMin = p.sizeMin;
    s.sizeMax = p.sizeMax;
    s.blendMode = p.drawMode;
    s.frame = p.extra;
    return s;
}

// The settings are copied before Create so that each emitter is built from the current weather.
// particlesA feeds g_Snow and particlesB feeds g_SnowLayer.
void CreateWeatherEmitters() {
    g_Snow.settings = WeatherEmitterSettingsFrom(g_Weather.particlesA);
    g_SnowLayer.settings = WeatherEmitterSettingsFrom(g_Weather.particlesB);
    g_Snow.Create(g_Camera.eye);
    g_SnowLayer.Create(g_Camera.eye);
}

void ReleaseWeatherEmitters() {
    g_Snow.Release();
    g_SnowLayer.Release();
}

void UpdateWeatherEmitters() {
    // In the map camera mode the emitters are not moved or advanced.
    if (g_Camera.mode == CAM_MAP) return;
    g_Snow.Update(g_Camera.eye);
    g_SnowLayer.Update(g_Camera.eye);
}

void ReleaseEffectDeviceObjects() {
    ReleaseWeatherEmitters();
    g_TrailBatch.Release();
}

// The weather emitters are rebuilt from the current g_Weather and camera eye, not brought back
// from their state before the release.
void RestoreEffectDeviceObjects() {
    CreateWeatherEmitters();
    g_TrailBatch.CreateBuffer();
}

void DrawLateSceneEffects(bool normalPass, bool /*weatherEmitters: drawn after the effect list*/) {
    // Once a frame: the numbers age as they are drawn; the weapon trails are left out of the water's
    // pictures.
    if (!normalPass) return;
    g_FloatingTexts.Update();
    g_TrailBatch.Upload();
    g_TrailBatch.Draw();
}

void DrawWeatherEmitters() {
    g_Snow.Draw();
    g_SnowLayer.Draw();
}
