// The frame's scene render with the glow composite: the scene drawn into a target of screen size, a
// quarter-size copy of it turned into a bloom, and both laid over the back buffer.
#pragma once

#include "platform/gfx/Device.h"

#include <cstdint>
#include <functional>

// Effects of the composite: the full-screen mix of scene and bloom, and the bloom itself.
inline constexpr int32_t kEffectGlowComposite = 49;
inline constexpr int32_t kEffectGlowBloom = 50;

// Whether the glow path can run: pixel shader 1.4, the player's glow setting and the targets.
bool CanRenderWithGlow(bool glowSetting);

// Draws the scene through the glow composite. `renderScene` draws the scene (the caller's scene pass and
// whatever belongs with it); `clearColor` is the fog colour. On success returns 0 with the back buffer's
// scene begun, for the interface drawn after it. A failed clear or begin is logged ("main render: ...
// FAILED") and its result returned; the caller then renders directly.
HRESULT RenderSceneWithGlow(const std::function<void()>& renderScene, uint32_t clearColor);

// The frame's scene render: the glow path when it can run and works, otherwise the scene drawn straight
// onto the back buffer. Returns 0 with the scene begun, or the failed clear or begin's result (logged).
HRESULT RenderFrameScene(bool glowSetting, const std::function<void()>& renderScene, uint32_t clearColor);

// Frees the quads and materials of the composite (made again on the next use); for shut-down before the
// device goes.
void ReleaseGlowComposite();
