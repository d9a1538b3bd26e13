// The game application: start-up and shut-down of every subsystem, the frame, the game states.
#pragma once

#include "game/shell/GameCore.h"
#include "platform/Timer.h"

#include <string>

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
extern uint8_t g_ButtonClicked;
extern int g_PlayIntro;
extern CPerson* g_ActivePerson;

// The frame-time rule: seconds since the previous frame, limited to 0.1, times the speed factor.
void ApplyFrameTime(double elapsedSeconds);

// True when the message goes on to the window procedure; false when the pre-filter took it.
bool PreFilterMessage(const plat::Message& message);

class CGame : public CGameCore {
public:
    CGame();
    ~CGame() override;

    bool InitGame() override;
    bool ShutdownGame() override;
    void ResetDevice();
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

    std::wstring pendingSave;
    int messageFlag = 0;
    std::wstring messageText;
    uint8_t viewChanged = 0;
    plat::Timer timer;

private:
    // Until the front-end screens and the world frame exist, their states show a cleared frame.
    HRESULT PresentBlank();
    int frameCount_ = 0;
    double lastFpsTime_ = 0.0;
};

extern CGame g_Game;
extern uint8_t g_LoadingDone;
