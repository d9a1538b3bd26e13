// The game application: start-up and shut-down of every subsystem, the frame, the game states.
#pragma once

#include "engine/gfx/ManagedAnims.h"
#include "game/shell/GameCore.h"
#include "platform/Timer.h"
#include "platform/font/Font.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CPerson;

// Game states.
enum EGameState : int {
    GS_NONE = 0,
    GS_WORLD = 1,
    GS_MAIN_MENU = 2,
    GS_NEW_GAME = 3,
    GS_ENTER_SCENE = 4,
    GS_EXIT_FAILURE = 5,
    GS_BLACK_FADE = 6,
    GS_BLACK = 7,
    GS_CREDITS = 9,
    GS_WORLD_MAP = 10,
    GS_LOGOS = 12,
    GS_LOGOS_2 = 13,
};

void SetGameState(int state);
int GetGameState();
bool TakeGameStateChanged();
void SetReturnState(int state);
int GetReturnState();
void SetSceneToLoad(const std::wstring& name);
void SetActivePerson(CPerson* person);

// Frame timing, read by every subsystem (the frame time itself is g_FrameTime).
extern float g_RawFrameTime;   // before the 0.1 limit and the speed factor
extern float g_ClockFrameTime; // after the factor; the game clock and the fade
extern float g_GameSpeed;      // 1.0; the developer console sets 4.0
extern float g_FramesPerSecond;
extern uint8_t g_LogoSkip;
extern int g_PlayIntro;
extern CPerson* g_ActivePerson;

// How fast a phase of the logo sequence runs: the share of the phase one second of frame time covers.
float LogoPhaseSpeed(int phase, bool fast);

// The frame-time rule: seconds since the previous frame, limited to 0.1, times the speed factor.
void ApplyFrameTime(double elapsedSeconds);

// True when the message goes on to the window procedure; false when the pre-filter took it.
bool PreFilterMessage(const plat::Message& message);

// The system memory now; start-up records it in g_StartupMemoryStatus (the animation-sequence cache's).
// The available figure is what the system can hand out without swapping, page cache included.
SMemoryStatus QueryMemoryStatus();
// The "MemAvailable" figure of a /proc/meminfo text, in bytes; nullopt when the text has none.
std::optional<uint64_t> MemAvailableFromMeminfo(std::string_view meminfo);

// The game fonts, made at start-up and after every resize (null while not made).
extern plat::font::FontPtr g_hFont20, g_hFont25, g_hFont18, g_hFont22, g_hFont18b, g_hFont15, g_hFont19,
    g_hFontNormal, g_hFontDamage, g_hFontHeader, g_hFont100, g_hFont50, g_hFontExtraSmall, g_hFontCredits,
    g_hFont20Bold;
inline constexpr int kGameFontCount = 15;
// The fifteen in the order they are made.
extern plat::font::FontPtr* const g_GameFonts[kGameFontCount];

// n/768 of the screen height: the factor is held as a single-precision float and the product truncated,
// so n = 20 on a 768-pixel screen gives 19.
int ScaledFontHeight(int n, int screenHeight);
// "Font Normal": the value times the single-precision 1/768, times the screen height, truncated.
int NormalFontHeight(int value, int screenHeight);

// Texture-cache slots and the mesh index start-up fixes.
extern int32_t g_LoadingBarTexture;
extern int32_t g_PersonTexture;
extern int32_t g_CompassMesh;
// The textures start-up pins for the whole run.
extern const wchar_t* const kPinnedTextures[14];
// The pictures start-up loads by fixed names (the loading picture, the loading bar, the fixed person
// texture, the pinned textures, the console's background), read now and decoded on other threads so that
// their loads during start-up only upload them.
void PrefetchStartupTextures();
// While the GL driver loads, new threads cannot start and the main thread has nothing else to do: the
// prefetch holds its pictures and fontconfig's set-up for the main thread, which takes them one step at a
// time in the wait (false when nothing is left). FinishStartupWaitWork hands what is left to threads.
bool RunStartupWaitStep();
void FinishStartupWaitWork();

class CGame : public CGameCore {
public:
    CGame();
    ~CGame() override;

    bool InitGame() override;
    bool ShutdownGame() override;
    void ResetDevice();
    void OnResize(int width, int height);
    HRESULT LoadFonts();
    void ReleaseFonts();
    HRESULT Frame() override;
    void UpdateFrameTime();
    void FrameHook() {}
    void EnterCredits();

    // The state functions of the front end and the world frame.
    HRESULT UpdateInGame();
    HRESULT UpdateMainMenu();
    HRESULT UpdateBlack(int fadeIn);
    HRESULT UpdateCredits();
    HRESULT UpdateWorldMapState();
    HRESULT UpdateLogos(int state);

    // The world frame's own steps (WorldFrame.cpp, CentreMessage.cpp).
    // A message in the middle of the screen: fades in over fadeMs, holds holdMs and fades out.
    void ShowMessage(const std::wstring& text, float fadeMs, float holdMs);
    // A save the load/save window asked for, written a few frames after that window closed.
    void RequestSave(const std::wstring& path);
    void ProcessPendingSave();
    // Escape closes the open windows or toggles the in-game options; the console's key. Always 0.
    HRESULT HandleMenuKey();

    std::wstring pendingSave;
    int messageFlag = 0;
    std::wstring messageText;
    uint8_t viewChanged = 0;
    plat::Timer timer;

private:
    // Until the front-end screens and the world frame exist, their states show a cleared frame.
    HRESULT PresentBlank();
    // The font file LoadFonts installed ("..\\data\\Name.ttf"); empty when none.
    std::wstring installedFontFile_;
    int frameCount_ = 0;
    double lastFpsTime_ = 0.0;
};

extern CGame g_Game;

// Seconds of the frame timer's absolute time since the previous call; 0 on the first. A debugging aid.
float GetSecondsSinceLastCall();
extern uint8_t g_LoadingDone;
