/*
 * Keeps the loading progress and limit, and draws paced loading frames while no frame loop runs.
 * The hooks set by InstallLoadingScreenHooks feed the progress setters and DrawLoadingScreen from
 * data access and the caches. DrawLoadingScreen picks text or bar mode from g_LoadingPictureName
 * and asks TakeLoadingFrame whether something new is due before drawing. Nothing shows until
 * SetLoadingPicture has set a name, and each call to it clears the frame memory.
 */
#include "engine/gfx/LoadingScreen.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

int32_t g_LoadingProgress = 0;
int32_t g_LoadingLimit = 100;
std::wstring g_LoadingPictureName;
int32_t g_LoadingBarTexture = -1;
const uint8_t* g_pLoadingDoneFlag = nullptr;
std::unique_ptr<plat::gfx::Sprite> g_pSprite;
double g_LoadingFrameInterval = 1.0 / 60.0;
double (*g_pfnLoadingClock)() = nullptr;

namespace {

// The single-precision -0.02 the limit is stretched by (slightly smaller in size than 0.02).
constexpr float kLimitStretch = -0.02f;

bool LoadingDone() {
    return !g_pLoadingDoneFlag || *g_pLoadingDoneFlag != 0;
}

// What the last loading frame showed and when; forgotten when a new picture is set.
struct SLoadingFrameMemory {
    bool shown = false;
    double time = 0.0;
    std::wstring text; // text-only mode
    int32_t bar = -1;  // bar mode: the bar's width in texels
};
SLoadingFrameMemory g_LastLoadingFrame;

double LoadingClockNow() {
    if (g_pfnLoadingClock) return g_pfnLoadingClock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// True when a frame showing this text or bar is due; records it as shown.
bool TakeLoadingFrame(const std::wstring* text, int32_t bar) {
    SLoadingFrameMemory& last = g_LastLoadingFrame;
    // A repeated text or bar returns before the clock is read. Text mode compares only the text
    // and bar mode only the width, so the other mode's field keeps whatever it last held.
    if (last.shown && (text ? *text == last.text : bar == last.bar)) return false;
    const double now = LoadingClockNow();
    // The first frame after a reset passes whatever the clock says, because shown is false.
    if (last.shown && now - last.time < g_LoadingFrameInterval) return false;
    last.shown = true;
    last.time = now;
    if (text)
        last.text = *text;
    else
        last.bar = bar;
    return true;
}

void DrawStatusLine(plat::gfx::Device& device, const std::wstring& text) {
    if (!g_pDebugFont) return;
    const int32_t w = g_ScreenWidth, h = g_ScreenHeight;
    // Only a 15-pixel strip at the foot is cleared to opaque black, so the rest of the back buffer
    // stays as it was. The text then starts 3 pixels in and 14 up from the bottom.
    const plat::gfx::Rect foot{0, h - 15, w, h};
    device.Clear(std::span<const plat::gfx::Rect>(&foot, 1), plat::gfx::clear::Target, 0xFF000000u, 1.0f, 0);
    if (Failed(device.BeginScene())) return;
    g_pDebugFont->DrawText(3.0f, float(h - 14), 0xFFFFFFFFu, text);
    device.EndScene();
    device.Present();
}

void DrawBar(plat::gfx::Device& device) {
    if (Failed(device.BeginScene())) return;
    const float w = float(g_ScreenWidth), h = float(g_ScreenHeight);
    int32_t bar = LoadingBarWidth(g_LoadingProgress, g_LoadingLimit);
    int32_t rows = kLoadingBarRows;
    // Positions are laid out on a 1024 x 768 screen and then scaled; at 1280 x 1024, sx is 1.25
    // and sy is about 1.333.
    float sx = w / 1024.0f, sy = h / 768.0f;
    // The half-size texture holds the bar in half as many texels, drawn twice as large.
    if (g_ManagedTextures.quality == 1 || g_ManagedTextures.quality == 2) {
        bar /= 2;
        rows /= 2;
        sx *= 2.0f;
        sy *= 2.0f;
    }
    // If the slot holds no texture, or there is no sprite yet, nothing is drawn, but the scene
    // still ends and is presented.
    auto texture =
        std::dynamic_pointer_cast<plat::gfx::Texture>(g_ManagedTextures.GetTexture(g_LoadingBarTexture));
    if (texture && g_pSprite && bar > 0) {
        const plat::gfx::Rect source{0, 0, bar, rows};
        if (Succeeded(g_pSprite->Begin(plat::gfx::spriteflag::AlphaBlend))) {
            plat::gfx::SpriteTransform bottom;
            bottom.scaleX = sx;
            bottom.scaleY = sy;
            // Virtual row 722 plus the 46 bar rows reaches 768, so the bottom copy sits on the
            // lower edge. At half quality the bar has 23 rows drawn at 2 x sy, which gives the
            // same height.
            bottom.y = 722.0f * h / 768.0f;
            g_pSprite->Draw(texture, &source, bottom, 0xFFFFFFFFu);
            // Upside down at the top: scaled by -sy from virtual row 46 up to row 0.
            plat::gfx::SpriteTransform top = bottom;
            top.scaleY = -sy;
            top.y = float(kLoadingBarRows) * h / 768.0f;
            g_pSprite->Draw(texture, &source, top, 0xFFFFFFFFu);
            g_pSprite->End();
        }
    }
    device.EndScene();
    device.Present();
}

} // namespace

int32_t LoadingLimitFor(int32_t count) {
    const int64_t n = count <= 0 ? 1 : count;
    // The stretch is negative, so this adds trunc(n x 0.02f). For example, 1000000 gives 1019999,
    // which is the plain picture's range. Any n up to 50 keeps n, since 50 x 0.02f is just under
    // 1. The sum is formed in int64 and then capped at the int32 maximum.
    const int64_t stretched = n - static_cast<int64_t>(std::trunc(double(n) * double(kLimitStretch)));
    return static_cast<int32_t>(std::min<int64_t>(stretched, std::numeric_limits<int32_t>::max()));
}

int32_t LoadingBarWidth(int32_t progress, int32_t limit) {
    if (limit <= 0) return 0;
    // The product is formed in 64 bits so that a large progress cannot overflow. Progress 50 of
    // limit 101 gives 51200 / 101 = 506, and a negative progress clamps to 0.
    const int64_t bar = int64_t(progress) * kLoadingBarWidth / limit;
    return static_cast<int32_t>(std::clamp<int64_t>(bar, 0, kLoadingBarWidth));
}

void SetLoadingRange(int32_t progress, int32_t count) {
    const int32_t n = count <= 0 ? 1 : count;
    // The progress is capped by n, not by the limit, and for n above 50 the limit is larger.
    g_LoadingProgress = std::min(progress, n);
    g_LoadingLimit = LoadingLimitFor(n);
}

void SetLoadingLimit(int32_t count) {
    g_LoadingLimit = LoadingLimitFor(count);
}

void SetLoadingProgress(int32_t progress) {
    g_LoadingProgress = std::min(progress, g_LoadingLimit);
}

void StepLoadingProgress() {
    // Stepping stops at the int32 maximum instead of overflowing; SetLoadingProgress then caps the
    // value at the limit.
    if (g_LoadingProgress < std::numeric_limits<int32_t>::max()) SetLoadingProgress(g_LoadingProgress + 1);
}

void DrawLoadingScreen(const std::wstring& text) {
    if (!g_pDevice || LoadingDone()) return;
    g_LoadingProgress = std::min(g_LoadingProgress, g_LoadingLimit);
    if (g_LoadingPictureName.empty()) return;
    if (plat::CompareNoCase(g_LoadingPictureName, kPlainLoadingPicture) == 0) {
        // The font is checked before TakeLoadingFrame so that a text which cannot be drawn is not
        // recorded as shown.
        if (g_pDebugFont && TakeLoadingFrame(&text, 0)) DrawStatusLine(*g_pDevice, text);
    } else if (TakeLoadingFrame(nullptr, LoadingBarWidth(g_LoadingProgress, g_LoadingLimit))) {
        DrawBar(*g_pDevice);
    }
}

void SetLoadingPicture(const std::wstring& name) {
    g_LoadingPictureName = name;
    // Forgetting the last frame lets the next DrawLoadingScreen draw at once, whatever the
    // interval.
    g_LastLoadingFrame = SLoadingFrameMemory();
    g_LoadingProgress = 0;
    if (!name.empty() && plat::CompareNoCase(name, kPlainLoadingPicture) == 0) SetLoadingRange(0, 1000000);
}

void InstallLoadingScreenHooks() {
    // The lambda has no captures, so it converts to the plain hook pointer.
    g_pfnDrawLoadingScreen = [](const std::wstring& path) { DrawLoadingScreen(GameText(607) + path); };
    g_pfnLoadingStatus = &DrawLoadingScreen;
    g_pfnSetLoadingProgress = &SetLoadingProgress;
    g_pfnSetLoadingLimit = &SetLoadingLimit;
    g_pfnSetLoadingRange = &SetLoadingRange;
    g_pfnStepLoadingProgress = &StepLoadingProgress;
}
