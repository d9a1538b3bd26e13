#include "game/shell/Game.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/shell/Globals.h"
#include "game/shell/Settings.h"
#include "game/story/Dialogs.h"
#include "game/world/World.h"
#include "platform/Cursor.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gfx = plat::gfx;

CGame g_Game;
uint8_t g_LoadingDone = 0;

float g_RawFrameTime = 0.0f;
float g_ClockFrameTime = 0.0f;
float g_GameSpeed = 1.0f;
float g_FramesPerSecond = 0.0f;
uint8_t g_LogoSkip = 0;
uint8_t g_ButtonClicked = 0;
int g_PlayIntro = 0;
CPerson* g_ActivePerson = nullptr;

namespace {
int g_State = GS_NONE;
bool g_StateChanged = false;
int g_ReturnState = GS_NONE;

// Key codes of the game's key table that the frame itself tests.
constexpr int kKeyF4 = 0x3E;
constexpr int kKeyLeftAlt = 0x38;
constexpr int kKeyRightAlt = 0xB8;
constexpr int kKeyPrintScreen = 0xB7;

// The render core captures the mouse for camera drags through this.
void SetCursorCaptured(bool captured) {
    if (!captured) {
        plat::ClipCursor(nullptr);
        return;
    }
    // A one-pixel clip rectangle holds the cursor where it is: the platform's capture.
    const plat::CursorRect rect {g_MouseX, g_MouseY, g_MouseX + 1, g_MouseY + 1};
    plat::ClipCursor(&rect);
}

// Windows virtual-key codes of the arrow keys.
bool IsArrowKey(uint32_t vk) { return vk >= 37 && vk <= 40; }

bool MouseInsideBackBuffer() { return g_MouseX < g_ScreenWidth + 2 && g_MouseY < g_ScreenHeight + 2; }
} // namespace

void SetGameState(int state) {
    g_State = state;
    g_StateChanged = true;
}
int GetGameState() { return g_State; }
bool TakeGameStateChanged() {
    const bool changed = g_StateChanged;
    g_StateChanged = false;
    return changed;
}
void SetReturnState(int state) { g_ReturnState = state; }
int GetReturnState() { return g_ReturnState; }
void SetSceneToLoad(const std::wstring& name) { g_strSceneToLoad = name; }

void SetActivePerson(CPerson* person) {
    if (!person && !g_ActivePerson) return;
    g_ActivePerson = person;
    // Clearing the new active person's hover highlight comes with the persons subsystem.
}

void ApplyFrameTime(double elapsedSeconds) {
    g_RawFrameTime = static_cast<float>(elapsedSeconds);
    g_FrameTime = g_RawFrameTime > 0.1f ? 0.1f : g_RawFrameTime;
    g_FrameTime *= g_GameSpeed;
    g_ClockFrameTime = g_FrameTime;
}

bool PreFilterMessage(const plat::Message& message) {
    using plat::MessageType;
    const MessageType t = message.type;
    if (t == MessageType::KeyDown || t == MessageType::SysKeyDown || t == MessageType::LButtonDown ||
        t == MessageType::RButtonDown) {
        g_LogoSkip = 1;
        // A playing intro video stops here once the video player exists.
    }
    if (!MouseInsideBackBuffer()) return true;
    if (t == MessageType::MouseWheel) return false;
    if (t == MessageType::KeyDown && IsArrowKey(message.virtualKey)) {
        // The developer console takes the arrow keys once it exists.
        g_KeyQueue.push_back(message.virtualKey);
        return false;
    }
    if (t == MessageType::KeyUp || t == MessageType::SysKeyUp) return false;
    if (t == MessageType::Char) {
        g_KeyQueue.push_back(static_cast<uint32_t>(message.character));
        return false;
    }
    return true;
}

// ---- CGame ------------------------------------------------------------------------------------

CGame::CGame() = default;
CGame::~CGame() = default;

int CGameCore::Run() {
    InitInput();
    // The main thread runs below normal priority so that the mouse reader always gets its turn.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 2);
    plat::Message message;
    for (;;) {
        if (plat::PeekMessage(message)) {
            if (message.type == plat::MessageType::Quit) break;
            if (PreFilterMessage(message)) WindowProc(message);
        } else if (Frame() < 0) {
            g_RunFailed = 1;
            RequestQuit();
        }
    }
    return 0;
}

bool CGame::InitGame() {
    g_LoadingDone = 0;
    if (!InitWindowAndCursors()) return false;
    g_pfnSetCursorCaptured = SetCursorCaptured;
    // Scripted runs take their screenshots from the picture last shown.
    plat::SetScreenshotHandler(
        [](const std::string& path) { return Succeeded(GrabScreenPreview(plat::Utf8ToWide(path), -1, -1)); });
    SaveGammaRamp();
    SetBrightness(g_Brightness);
    timer.Reset();
    timer.Start();
    SetGameState(GS_LOGOS);
    SetProjection(0.0f);
    g_LoadingDone = 1;
    LoadSettings();
    return true;
}

bool CGame::ShutdownGame() {
    plat::SetScreenshotHandler(nullptr);
    g_pfnSetCursorCaptured = nullptr;
    SetActivePerson(nullptr);
    g_World.UnloadScene();
    ReleaseRenderTargets();
    StopInput();
    return Release();
}

void CGame::ResetDevice() {
    ReleaseRenderTargets();
    const HRESULT hr = device ? device->Reset(presentParams) : E_FAIL;
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot reset device", hr);
        RequestQuit();
    }
    CreateRenderTargets(g_ShadowQuality);
}

void CGame::EnterCredits() {
    viewChanged = 1;
    SetGameState(GS_CREDITS);
}

void CGame::UpdateFrameTime() {
    ApplyFrameTime(timer.GetElapsedTime());
    ++frameCount_;
    const double now = timer.GetAbsoluteTime();
    if (now - lastFpsTime_ > 1.0) {
        g_FramesPerSecond = static_cast<float>(frameCount_ / (now - lastFpsTime_));
        frameCount_ = 0;
        lastFpsTime_ = now;
    }
}

HRESULT CGame::Frame() {
    g_ButtonClicked = 0;
    plat::SetCursor(cursorType);
    if (MouseInsideBackBuffer()) SetCursorType(1);

    UpdateFrameTime();
    if (!device) return E_FAIL;
    const HRESULT coop = device->TestCooperativeLevel();
    if (coop == D3DERR_DEVICELOST) return 0;
    if (coop == D3DERR_DEVICENOTRESET) {
        ResetDevice();
        return 0;
    }

    g_NearPlane = 0.2f;
    UpdateInput();
    FrameHook();
    if (g_KeyState[kKeyF4] != 0 && (g_KeyState[kKeyLeftAlt] != 0 || g_KeyState[kKeyRightAlt] != 0)) {
        RequestQuit();
        return 0;
    }
    if (g_KeyState[kKeyPrintScreen] == KEY_WENT_DOWN) GrabScreen();

    // Per-frame render caches.
    ResetShaderConstants();
    device->SetRenderState(gfx::RS::CullMode, gfx::cull::CCW);
    g_ManagedResources.SetVertexShader(-1);
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedTextures.ResetStages();

    const int state = GetGameState();
    switch (state) {
    case GS_WORLD: UpdateInGame(); break;
    case GS_MAIN_MENU: UpdateMainMenu(); break;
    case GS_NEW_GAME: g_World.NewGame(); break;
    case GS_ENTER_SCENE: g_World.EnterScene(g_strSceneToLoad); break;
    case GS_EXIT_FAILURE: return E_FAIL;
    case GS_BLACK_FADE: UpdateBlack(1); break;
    case GS_BLACK: UpdateBlack(0); break;
    case GS_CREDITS: UpdateCredits(); break;
    case GS_WORLD_MAP: UpdateWorldMapState(); break;
    case GS_LOGOS:
    case GS_LOGOS_2: UpdateLogos(state); break;
    default: break;
    }
    if (g_PlayIntro == 1 && state == GS_WORLD) {
        // The intro movie starts here once the video player exists.
        g_PlayIntro = 0;
    }
    if (plat::ScriptedInput* script = plat::ActiveInputScript()) script->NextFrame();
    g_KeyQueue.clear();
    return 0;
}

HRESULT CGame::PresentBlank() {
    device->Clear({}, gfx::clear::Target | gfx::clear::ZBuffer, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->EndScene();
    return device->Present();
}

// The front-end screens, the world frame and the world map are not built yet: their states draw a
// black frame, and the logo sequence goes straight on to the main menu.
HRESULT CGame::UpdateInGame() {
    TakeGameStateChanged();
    return PresentBlank();
}
HRESULT CGame::UpdateMainMenu() {
    TakeGameStateChanged();
    return PresentBlank();
}
HRESULT CGame::UpdateBlack(int) {
    TakeGameStateChanged();
    return PresentBlank();
}
HRESULT CGame::UpdateCredits() {
    TakeGameStateChanged();
    SetGameState(GS_MAIN_MENU);
    return PresentBlank();
}
HRESULT CGame::UpdateWorldMapState() {
    TakeGameStateChanged();
    SetGameState(GetReturnState());
    return PresentBlank();
}
HRESULT CGame::UpdateLogos(int) {
    TakeGameStateChanged();
    SetGameState(GS_MAIN_MENU);
    return PresentBlank();
}
