/*
 * Keeps the game's shared frame globals: the top-level state with a one-shot change flag and a
 * return state, frame timing, font handles and assorted switches. ApplyFrameTime turns elapsed
 * seconds into clamped, speed-scaled frame times, and two helpers scale font heights from a
 * 768-pixel design height.
 */
#include "game/core/GameState.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"

uint8_t g_LoadingDone = 1; // cleared while start-up and scene entry load

float g_RawFrameTime = 0.0f;
float g_ClockFrameTime = 0.0f;
float g_GameSpeed = 1.0f;
float g_FramesPerSecond = 0.0f;
uint8_t g_LogoSkip = 0;
int g_PlayIntro = 0;
CPerson* g_ActivePerson = nullptr;

int32_t g_PersonTexture = -1;
int32_t g_CompassMesh = -1;

plat::font::FontPtr g_hFont20, g_hFont25, g_hFont18, g_hFont22, g_hFont18b, g_hFont15, g_hFont19,
    g_hFontNormal, g_hFontDamage, g_hFontHeader, g_hFont100, g_hFont50, g_hFontExtraSmall, g_hFontCredits,
    g_hFont20Bold;
// Addresses of the handles above, in declaration order, so a loop can reach each font by index.
plat::font::FontPtr* const g_GameFonts[kGameFontCount] = {
    &g_hFont20,  &g_hFont25, &g_hFont18,         &g_hFont22,      &g_hFont18b,
    &g_hFont15,  &g_hFont19, &g_hFontNormal,     &g_hFontDamage,  &g_hFontHeader,
    &g_hFont100, &g_hFont50, &g_hFontExtraSmall, &g_hFontCredits, &g_hFont20Bold};

uint8_t g_EditorStart = 0;
std::vector<uint32_t> g_KeyQueue;

uint8_t g_PreviewMode = 0;
uint8_t g_TriggersOff = 0;

namespace {
int g_State = GS_NONE;
bool g_StateChanged = false;
int g_ReturnState = GS_NONE;
} // namespace

void SetGameState(int state) {
    g_State = state;
    g_StateChanged = true;
}
int GetGameState() {
    return g_State;
}
// Reading clears the flag, so only the first caller after SetGameState sees true, even when the
// new state equals the old one.
bool TakeGameStateChanged() {
    const bool changed = g_StateChanged;
    g_StateChanged = false;
    return changed;
}
void SetReturnState(int state) {
    g_ReturnState = state;
}
int GetReturnState() {
    return g_ReturnState;
}
void SetSceneToLoad(const std::wstring& name) {
    g_strSceneToLoad = name;
}

// Only the right and bottom edges are tested, with two pixels of slack: at width 1024, x = 1025
// counts as inside and 1026 does not.
bool IsMouseInsideBackBuffer() {
    return g_MouseX < g_ScreenWidth + 2 && g_MouseY < g_ScreenHeight + 2;
}

void ApplyFrameTime(double elapsedSeconds) {
    g_RawFrameTime = static_cast<float>(elapsedSeconds);
    // The clamp comes before the speed factor, so 0.25 s at speed 2 gives 0.1 and then 0.2, and
    // the frame time can exceed 0.1.
    g_FrameTime = g_RawFrameTime > 0.1f ? 0.1f : g_RawFrameTime;
    g_FrameTime *= g_GameSpeed;
    g_ClockFrameTime = g_FrameTime;
}

int ScaledFontHeight(int n, int screenHeight) {
    // The factor is a float; the product is taken at double precision, so a factor just below n/768
    // truncates to one pixel less on a screen of exactly 768.
    const float factor = static_cast<float>(n) / 768.0f;
    return static_cast<int>(static_cast<double>(screenHeight) * static_cast<double>(factor));
}

int NormalFontHeight(int value, int screenHeight) {
    const float oneIn768 = 1.0f / 768.0f;
    return static_cast<int>(static_cast<double>(value) * static_cast<double>(oneIn768) *
                            static_cast<double>(screenHeight));
}
