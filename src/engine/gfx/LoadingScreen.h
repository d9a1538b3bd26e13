// The loading bar: while start-up or a scene entry runs, no frame loop draws, so data-file opens redraw
// the bar over the interface's loading picture and present it at once (paced, see DrawLoadingScreen).
//
// This module keeps the progress counter and the count that fills the bar, draws the bar from the top
// rows of the bar texture with the shared 2D sprite (a copy at the bottom and a mirrored copy at the top
// of the screen), and has a text-only mode for the plain start-up picture "_loading.jpg", where the
// status line is written with the debug font at the foot of the screen.
//
// The game owns the loading-done flag; it hands this module a pointer to it. Without that pointer the
// loading counts as done and nothing is drawn (tools, tests).
#pragma once

#include "platform/gfx/Sprite.h"

#include <cstdint>
#include <memory>
#include <string>

extern int32_t g_LoadingProgress;         // the count reached so far; starts at 0
extern int32_t g_LoadingLimit;            // the count that fills the bar; starts at 100
extern std::wstring g_LoadingPictureName; // the loading picture shown now; empty: no loading screen
extern int32_t g_LoadingBarTexture;       // texture-cache slot of "Obrazovky\Loading Bar.jpg", -1 none
// The game's loading-done flag (non-zero: nothing is drawn); null counts as done.
extern const uint8_t* g_pLoadingDoneFlag;
// The shared 2D sprite object; the shell creates it with the device and again after every reset.
extern std::unique_ptr<plat::gfx::Sprite> g_pSprite;

// Rows of the bar picture at the top of its texture at full texture quality (half at quality 1 and 2).
inline constexpr int32_t kLoadingBarRows = 46;
inline constexpr int32_t kLoadingBarWidth = 1024;
// The plain start-up picture, which selects the text-only mode.
inline constexpr const wchar_t* kPlainLoadingPicture = L"_loading.jpg";

// n <= 0 counts as 1; the progress becomes min(p, n) and the limit a little more than n.
void SetLoadingRange(int32_t progress, int32_t count);
// n <= 0 counts as 1; the limit becomes a little more than n (100 gives 101), so a full run of n steps
// stops just short of a full bar.
void SetLoadingLimit(int32_t count);
// The progress, at most the limit.
void SetLoadingProgress(int32_t progress);
void StepLoadingProgress();
// The limit for a count n: n - trunc(n x -0.02f), formed exactly.
int32_t LoadingLimitFor(int32_t count);
// Width in texels of the bar at full quality: progress x 1024 / limit, 0..1024.
int32_t LoadingBarWidth(int32_t progress, int32_t limit);

// Draws and presents one loading frame with the status text (see above); nothing while loading is done.
// A screen shows one picture a refresh and a present costs several milliseconds, while files open far
// more often than that: a frame is drawn only when it shows something new (another status text, a
// longer bar, the first frame over a new picture) and at least g_LoadingFrameInterval after the last
// one. A text that falls between two frames is never shown; the next frame shows the newest.
void DrawLoadingScreen(const std::wstring& text);
// Seconds between two loading frames at least (one refresh of a 60 Hz screen); 0 draws every change.
extern double g_LoadingFrameInterval;
// The clock that paces the loading frames, in seconds (null: the steady clock); tests set their own.
extern double (*g_pfnLoadingClock)();

// The engine half of showing a loading picture: stores the name and restarts the progress; the plain
// picture runs over a million steps. The interface shows the picture itself.
void SetLoadingPicture(const std::wstring& name);

// Points the loading hooks of data access (caption 607 + the path), the particle library and the model
// and sequence caches at this module.
void InstallLoadingScreenHooks();
