// The application object: the program's life from opening the log to the orderly end, the display
// modes, the window, the graphics device with its fallbacks, the window procedure and the cursors.
#pragma once

#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "platform/Events.h"
#include "platform/Result.h"
#include "platform/Window.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sizes of the six standard display modes the launcher offers, in this order.
inline constexpr std::array<std::pair<uint32_t, uint32_t>, 6> kStandardModeSizes = {
    {{800, 600}, {1024, 768}, {1280, 768}, {1280, 1024}, {1152, 864}, {1600, 900}}};

// The display modes the game lists: of the 16-bit and then the 32-bit modes the adapter reports, only
// 32-bit modes of at least 800 x 600, each size once (with the first refresh rate reported). Fills the
// indexes of the six standard sizes (-1 when absent).
void FilterDisplayModes(const std::vector<plat::gfx::DisplayMode>& modes16,
                        const std::vector<plat::gfx::DisplayMode>& modes32,
                        std::vector<plat::gfx::DisplayMode>& out, std::array<int, 6>& standardIndexes);

// Adds to the 32-bit modes each standard size that fits on the desktop and is not listed yet, so that
// displays which report only their desktop mode still offer the usual window sizes.
void AddStandardWindowSizes(const plat::gfx::DisplayMode& desktop,
                            std::vector<plat::gfx::DisplayMode>& modes32);
// The window size for a mode index: the listed mode's size, else 1024 x 768 (or the desktop when that is
// smaller).
void WindowSizeForMode(const std::vector<plat::gfx::DisplayMode>& modes, int index,
                       const plat::gfx::DisplayMode& desktop, int& width, int& height);

// How the shell makes its graphics device: the program (src/main.cpp) hands in the OpenGL back end; tests
// install a recording device. Without one the device cannot be made. `mixedVertexProcessing` is the first
// attempt, false the software fallback.
using DeviceFactory =
    std::function<HRESULT(plat::Window& window, const plat::gfx::PresentParameters& params,
                          bool mixedVertexProcessing, std::unique_ptr<plat::gfx::Device>& out)>;

class CGameCore : public IApplication {
public:
    CGameCore();
    virtual ~CGameCore();
    CGameCore(const CGameCore&) = delete;
    CGameCore& operator=(const CGameCore&) = delete;

    // Runs the whole program with the command line; always 0 (the exit status is ExitStatus()).
    int InitInstance(const std::wstring& commandLine);
    int Create(const std::wstring& commandLine);

    void QueryDisplayModes();
    bool InitD3DAndWindow();
    // The graphics system only, for a start inside a host window that someone else made: no window of
    // our own; sets the active flag.
    bool InitD3DOnly();
    HRESULT CreateDevice(int modeIndex);
    // Handles one dispatched message; the result as a window procedure's.
    virtual intptr_t WindowProc(const plat::Message& message);
    virtual HRESULT Frame() { return 0; }
    // The game's own start-up and shut-down once the device exists.
    virtual bool InitGame() { return true; }
    virtual bool ShutdownGame() { return Release(); }
    bool Release();
    int Run();
    bool InitWindowAndCursors();
    // Selects the cursor for the next frame: 1 arrow, 2 talk, 3 hand, 4 finger, 5 trader, else the system
    // arrow. The system cursor changes on the next frame.
    void SetCursorType(int type) override;
    bool IsWindowOpen() const override { return window.IsOpen(); }

    // The process's exit status: 0 after a normal end, 1 when start-up failed or a frame failed.
    int ExitStatus() const { return exitStatus; }

    // Fields.
    plat::Window window;
    bool active = false;
    plat::gfx::PresentParameters presentParams;
    plat::gfx::DisplayMode desktopMode;
    std::vector<plat::gfx::DisplayMode> displayModes;
    bool windowed = true;
    int cursorType = 0;
    std::array<int, 6> standardModes = {-1, -1, -1, -1, -1, -1};
    int chosenMode = -1;
    std::unique_ptr<plat::gfx::Device> device;
    DeviceFactory deviceFactory;
    // Tests only: called after each frame the message loop runs, to look at the running game.
    std::function<void()> afterFrame;
    int exitStatus = 0;

protected:
    void FailStartup(const std::wstring& message);
    // Tells the player on the terminal why the game ends: the message, then each cause on a line of its
    // own.
    static void TellWhyItEnds(const std::wstring& message, const std::vector<std::wstring>& causes);
    void OpenLogForUser();
    // Drops the device, the window and this program's use of the video system (Release without its log
    // lines; also what a start-up that fails after the window opened leaves behind).
    void CloseWindowAndVideo();

private:
    // A start without the launcher window keeps the video system up from listing the display modes to
    // opening the window (one start of it, one display connection), and loads the GL driver meanwhile on
    // another thread, while this one reads the tables. The launcher window has the video system to
    // itself, started afresh.
    void StartGlDriverLoad();
    // Waits for the GL driver's load; after it this thread may use the video system again.
    void FinishGlDriverLoad();
    // FinishGlDriverLoad, and drops the video system that listing the display modes kept up.
    void EndStartupVideo();
    bool startupVideoHeld = false;
};

// Application globals.
extern CGameCore* g_pApp;
extern int g_RunFailed;
extern int32_t g_AvailableTextureMem;

// The standard name of a window message ("WM_PAINT"), or the number in hex for others. A debugging aid.
std::wstring GetMessageName(uint32_t message);

// True when the command line keeps the log on ("G" in any case).
bool CommandLineKeepsLog(const std::wstring& commandLine);
