// The utilities that work on what the device shows: screenshots, the save preview picture and the pick
// ray of a screen point read through the shared drawing state (back-buffer size, projection, view).
// The geometry itself lives in engine/core/Utils; these forms only fetch its inputs.
#pragma once

#include "engine/core/Math.h"
#include "platform/Result.h"

#include <string>
#include <string_view>

// Screenshots are numbered 000 to 998; when every number is taken, 998 is written over.
inline constexpr int kLastScreenshotNumber = 998;

// `folder` + "vael_snap%.3d.bmp" with the first number whose file does not exist yet (gaps are filled
// before higher numbers), or the name with 998 when all are taken.
std::wstring NextScreenshotPath(std::wstring_view folder);

// Writes what is on screen (the front buffer, at the display mode's size) to the next screenshot file in
// the data folder (g_DataRoot) as a 32-bit BMP. 0, or the result code of the step that failed (logged).
HRESULT GrabScreen();
// The same into another folder (a path ending in "\").
HRESULT GrabScreen(std::wstring_view folder);

// Writes the back buffer's area of what is on screen to `path` as a 32-bit BMP, scaled to
// width x height (area-averaged when shrinking); -1 keeps that side as it is on screen. The save games
// ask for 256 x 256, the camera recorder for -1, -1. 0 or the failing result code (logged).
HRESULT GrabScreenPreview(const std::wstring& path, int width, int height);

// The camera-space direction through pixel (x, y) of the back buffer (g_ScreenWidth, g_ScreenHeight)
// under g_matProj.
void ScreenToViewDir(int x, int y, SVec3& out);
// The world-space pick ray through pixel (x, y): the projection and back-buffer size as above, the view
// transform the device holds (g_matView while there is no device).
void ScreenToRay(int x, int y, SVec3& origin, SVec3& direction);
