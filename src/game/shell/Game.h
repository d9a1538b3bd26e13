// The game application: start-up and shut-down of every subsystem, the frame, the game states.
#pragma once

#include "engine/gfx/ManagedAnims.h"
#include "game/core/GameState.h"
#include "game/shell/GameCore.h"
#include "platform/Timer.h"
#include "platform/font/Font.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How fast a phase of the logo sequence runs: the share of the phase one second of frame time covers.
float LogoPhaseSpeed(int phase, bool fast);

// True when the message goes on to the window procedure; false when the pre-filter took it.
bool PreFilterMessage(const plat::Message& message);

// The system memory now; start-up records it in g_StartupMemoryStatus (the animation-sequence cache's).
// The available figure is what the system can hand out without swapping, page cache included.
SMemoryStatus QueryMemoryStatus();
// The "MemAvailable" figure of a /proc/meminfo text, in bytes; nullopt when the text has none.
std::optional<uint64_t> MemAvailableFromMeminfo(std::string_view meminfo);

// The loading bar's texture-cache slot (the loading screen's own).
extern int32_t g_LoadingBarTexture;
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

class CGame : public CGameCore, public IGameShell {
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
    void EnterCredits() override;

    // The state functions of the front end and the world frame.
    HRESULT UpdateInGame();
    HRESULT UpdateMainMenu();
    HRESULT UpdateBlack(int fadeIn);
    HRESULT UpdateCredits();
    HRESULT UpdateWorldMapState();
    HRESULT UpdateLogos(int state);

    // The world frame's own steps (WorldFrame.cpp, CentreMessage.cpp).
    // A message in the middle of the screen: fades in over fadeMs, holds holdMs and fades out.
    void ShowMessage(const std::wstring& text, float fadeMs, float holdMs) override;
    // A save the load/save window asked for, written a few frames after that window closed.
    void RequestSave(const std::wstring& path) override;
    int32_t LoadGame(const std::wstring& path) override;
    void ProcessPendingSave();
    double AbsoluteTime() override { return timer.GetAbsoluteTime(); }
    void MarkViewChanged() override { viewChanged = 1; }
    void NotifyNewQuest() override;
    void SetHintsFlag(bool lit) override;
    bool AnyGameWindowOpen() override;
    void PermitMapTravel() override;
    void MuteJournalSpeech() override;
    // Escape closes the open windows or toggles the in-game options; the console's key. Always 0.
    HRESULT HandleMenuKey();

    std::wstring pendingSave;
    int messageFlag = 0;
    std::wstring messageText;
    uint8_t viewChanged = 0;
    plat::Timer timer;

private:
    // The font file LoadFonts installed ("..\\data\\Name.ttf"); empty when none.
    std::wstring installedFontFile_;
    int frameCount_ = 0;
    double lastFpsTime_ = 0.0;
};

extern CGame g_Game;

// The hooks through which the world frame's passes reach the persons' drawing steps, the scene's late
// effects and the effect templates' emitters: start-up installs them, shut-down takes them back.
void InstallWorldFrameHooks();
void RemoveWorldFrameHooks();

// Seconds of the frame timer's absolute time since the previous call; 0 on the first. A debugging aid.
float GetSecondsSinceLastCall();
