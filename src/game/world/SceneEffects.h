// The game's side of the small world effects: the three sprite sheets, the weapon-trail batch, the two
// weather emitters around the camera, the billboard-tree batches of the sectors, the leaf cards of tree
// objects and the floating numbers above persons. The shell and the scene passes call these at fixed
// points of start-up, device resets and the world frame.
#pragma once

#include "engine/effects/WeatherEmitters.h"

struct SWeatherParticles;

// The three sheets from the data folder: "efekty.spr" (0), "City_Icons.spr" (1), "efekty_2.spr" (2).
void LoadGameSpriteSheets();
void ReleaseGameSpriteSheets();

// Points the scene passes' tree-batch and late-effect hooks and the persons' floating-number hooks here.
void InstallSceneEffectHooks();
void RemoveSceneEffectHooks();

// A weather emitter's settings from the scene weather's record.
SWeatherEmitterSettings WeatherEmitterSettingsFrom(const SWeatherParticles& p);
// Both emitters made again around the camera's eye from the current weather.
void CreateWeatherEmitters();
void ReleaseWeatherEmitters();
// Both emitters follow the camera's eye (not in the paused map view).
void UpdateWeatherEmitters();

// Device reset: what goes before it and what is made again after it (trail batch, weather emitters).
void ReleaseEffectDeviceObjects();
void RestoreEffectDeviceObjects();

// After the objects of a scene pass: the floating numbers (normal pass only, once a frame) and the trail
// batch. The scene pass draws the effect list next, then the weather emitters (DrawWeatherEmitters, not
// in the map view), then the sprite particles.
void DrawLateSceneEffects(bool normalPass, bool weatherEmitters);
void DrawWeatherEmitters();
