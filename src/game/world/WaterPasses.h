// The water passes: before the main render, scenes with water draw the scene once more into the
// refraction target (what lies below the surface) and once into the reflection target (the mirrored
// world above it); the water effects then read both targets.
#pragma once

#include <cstdint>
#include <functional>

// What the passes take from the scene settings and the weather, filled by the world frame.
struct SWaterPassSettings {
    bool refractionOn = false, reflectionOn = false; // whether the frame draws each pass at all
    float refractionClipHeight = 0.0f, reflectionClipHeight = 0.0f;
    float refractionClipNormal = -1.0f, reflectionClipNormal = 1.0f; // y of each clip plane's normal
    float refractionNear = 0.2f, refractionFar = 1000.0f;
    float reflectionNear = 0.2f, reflectionFar = 1000.0f;
    bool refractionClipOn = true, reflectionClipOn = true;
    bool refractionNeedsWater = true, reflectionNeedsWater = true;
    float fovDivisor = 0.0f; // the scene's, for rebuilding the projection (0: the default)
    uint32_t fogColor = 0;   // what each target is cleared to
};

// The world frame's water step, after the draw order is built: the refraction pass, then the reflection
// pass, each when its switch is on, on a device with pixel shader 1.1 or more. `renderScenePass` draws
// the scene for the pass that `g_RenderPass` names (1 refraction, 2 reflection).
void RenderWaterPasses(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass);

// One pass each, into its target; nothing when the pass is not needed.
void RenderWaterRefraction(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass);
void RenderWaterReflection(const SWaterPassSettings& settings, const std::function<void()>& renderScenePass);

// True when an animated object whose model lies in a folder named "voda..." is in view.
bool IsWaterVisible();

// User clip plane 0 at the pass's height in clip space, switched on; and all of them off.
void SetRefractionClipPlane(const SWaterPassSettings& settings);
void SetReflectionClipPlane(const SWaterPassSettings& settings);
void DisableClipPlanes();
