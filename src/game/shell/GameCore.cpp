/*
 * Runs the program's whole life in one call: Create opens the log, lists the display modes, opens
 * the data archives, runs the launcher, makes the window and the graphics device, then calls
 * InitGame, Run and ShutdownGame in that order. The video system that listing the display modes
 * starts stays up until the window opens, tracked by startupVideoHeld; EndStartupVideo is called
 * at several points and only the first after a hold drops it. CreateDevice asks deviceFactory for
 * a mixed-vertex-processing device and falls back to software processing. The constructor and
 * destructor register and unregister the one instance in g_pApp and g_pApplication.
 */
#include "game/shell/GameCore.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/core/Settings.h"
#include "game/persons/Missile.h"
#include "game/shell/Game.h"
#include "game/shell/Launcher.h"
#include "game/story/Dialogs.h"
#include "platform/Cursor.h"
#include "platform/Random.h"
#include "platform/Shell.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gfx = plat::gfx;

// Set by the constructor; the destructor clears it only while it still points at the object being
// destroyed.
CGameCore* g_pApp = nullptr;
// When nonzero after Run, Create sets the exit status to 1 and opens the log for the player.
int g_RunFailed = 0;
// CreateDevice clamps the device's figure to fit an int32_t; Release logs it again.
int32_t g_AvailableTextureMem = 0;

namespace {

// The 10-bit-per-channel desktop format, which the device layer has no textures of.
constexpr gfx::Format kA2R10G10B10 = static_cast<gfx::Format>(35);

// Modes in these formats never reach the listed modes.
bool IsSixteenBit(gfx::Format f) {
    return f == gfx::Format::R5G6B5 || f == gfx::Format::X1R5G5B5 || f == gfx::Format::A1R5G5B5;
}

// Only modes in these formats can claim one of the six standard-size indexes.
bool IsStandardFormat(gfx::Format f) {
    return f == gfx::Format::X8R8G8B8 || f == gfx::Format::A8R8G8B8 || f == kA2R10G10B10;
}

} // namespace

// The whole command line must match, in any case: "G" and "g" keep the log; "G -x" does not.
bool CommandLineKeepsLog(const std::wstring& commandLine) {
    return plat::EqualsNoCase(commandLine, L"G");
}

// Duplicates are judged by width, height and format together. So one size in two standard formats
// is listed twice, and its standard index ends on the later entry.
void FilterDisplayModes(const std::vector<gfx::DisplayMode>& modes16,
                        const std::vector<gfx::DisplayMode>& modes32, std::vector<gfx::DisplayMode>& out,
                        std::array<int, 6>& standardIndexes) {
    out.clear();
    // Sizes that never turn up keep -1, which the launcher receives as absent.
    standardIndexes.fill(-1);
    for (const auto* list : {&modes16, &modes32}) {
        for (const gfx::DisplayMode& m : *list) {
            // For example, 640 x 480 is dropped and 800 x 600 is kept.
            if (m.width < 800 || m.height < 600) continue;
            if (IsSixteenBit(m.format)) continue;
            bool listed = false;
            for (const auto& o : out)
                if (o.width == m.width && o.height == m.height && o.format == m.format) listed = true;
            if (listed) continue;
            // The index is taken before push_back, so it is the new entry's position: with 3
            // entries listed, 1024 x 768 X8R8G8B8 becomes entry 3 and standardIndexes[1] becomes
            // 3.
            if (IsStandardFormat(m.format))
                for (size_t i = 0; i < kStandardModeSizes.size(); ++i)
                    if (kStandardModeSizes[i].first == m.width && kStandardModeSizes[i].second == m.height)
                        standardIndexes[i] = static_cast<int>(out.size());
            out.push_back(m);
        }
    }
}

CGameCore::CGameCore() {
    g_pApp = this;
    g_pApplication = this;
}

// Finishes the GL driver load and drops any held video system first. g_pDevice is cleared only
// when it is this device, so the global is not left pointing at a freed device.
CGameCore::~CGameCore() {
    EndStartupVideo();
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    if (g_pApp == this) g_pApp = nullptr;
    if (g_pApplication == this) g_pApplication = nullptr;
}

// Create returns 0 on every path; failures show only in exitStatus.
int CGameCore::InitInstance(const std::wstring& commandLine) {
    return Create(commandLine);
}

void CGameCore::TellWhyItEnds(const std::wstring& message, const std::vector<std::wstring>& causes) {
    std::fprintf(stderr, "vael: %s\n", plat::WideToUtf8(message).c_str());
    for (const std::wstring& cause : causes)
        std::fprintf(stderr, "vael:   %s\n", plat::WideToUtf8(cause).c_str());
}

// Sets the exit status to 1 in addition to printing the message and its causes.
void CGameCore::FailStartup(const std::wstring& message) {
    // Start-up failures the player must see: on the terminal as well as in the log, with the errors that
    // led to them (the log may be switched off by now).
    TellWhyItEnds(message, g_Html.recentErrors);
    exitStatus = 1;
}

// The log is looked for in the parent of the current directory.
void CGameCore::OpenLogForUser() {
    const std::string log = plat::fs::CurrentDirectory() + "/../gamelog.htm";
    plat::OpenWithDesktop(plat::Utf8ToWide(log));
}

int CGameCore::Create(const std::wstring& commandLine) {
    g_Html.recentErrors.clear();
    g_Html.Create(L"gamelog.htm", L"VAEL: Ostrevan", L"Version 1.37");
    g_RegistryKey = L"Software\\Malvek Studios\\Vael";
    // Decided before the modes are listed because it chooses whether the video system stays up for
    // the window or is dropped for the launcher.
    const bool launcherWindow = LauncherWindowWanted();
    QueryDisplayModes();
    // The launcher window starts the video system afresh, so the held start is dropped now.
    // Otherwise the GL driver loads on another thread while the tables below are read.
    if (launcherWindow)
        EndStartupVideo();
    else
        StartGlDriverLoad();
    g_Audio.SetDefaults();
    LoadSettings();
    InitMeshGlobals();

    if (g_DataArchive.Open(L"..\\data.file") < 0) {
        // The log holds the archive's own entry; the terminal says what is missing.
        FailStartup(L"cannot open the data archive ..\\data.file (run scripts/run to build the data set)");
        EndStartupVideo();
        return 0;
    }
    // The patch archive's result is not checked; a missing patch file does not stop start-up.
    g_PatchArchive.Open(L"..\\patch.file");
    LoadTextTable(g_strDataDir + L"all_texts.texts", 0);

    const int launch = RunLauncher(displayModes, standardModes, launcherWindow);
    // Launcher results 1, 3 and 4 go on; any other ends the program with exit status 0.
    if (launch != 3 && launch != 1 && launch != 4) {
        LOG_GRAY(L"Game exited");
        EndStartupVideo();
        return 0;
    }
    g_EditorStart = launch == 3 ? 0 : 1;

    // The log is kept only when the command line is "G"; everything after this point is logged
    // only then.
    if (!CommandLineKeepsLog(commandLine)) {
        LOG_BLACK(L"Writing to log file is disabled");
        g_Html.Close();
        g_Html.enabled = false;
    }

    // The loading picture that start-up shows first, and the other pictures start-up loads by fixed names,
    // are decoded on other threads while the tables are read and the window and the device are made.
    PrefetchStartupTextures();

    LoadEffectTemplates(g_strDataDir + L"all_rohozky2.rohozky2");
    LoadMissileTable(g_strDataDir + L"all_missiles.missiles");

    // Result 4 makes no window of its own, and its device is created with index -1, which takes
    // the windowed path at the drawable size.
    if (launch == 4 ? !InitD3DOnly() : !InitD3DAndWindow()) {
        FailStartup(L"cannot open the window: " + plat::Utf8ToWide(window.LastError()));
        return 0;
    }
    // An index outside displayModes also gives a windowed device.
    if (CreateDevice(launch == 4 ? -1 : g_VideoResolution) < 0) {
        FailStartup(L"cannot create the graphics device (OpenGL 3.3 is needed)");
        g_Html.Close();
        CloseWindowAndVideo();
        return 0;
    }

    LOG_GRAY(L"Enter Init All");
    // ShutdownGame still runs after a failed InitGame to release what was made. The log is closed
    // before it is opened, so the player sees the whole file.
    if (!InitGame()) {
        FailStartup(g_Html.enabled ? L"start-up failed (see gamelog.htm):" : L"start-up failed:");
        ShutdownGame();
        g_Html.Close();
        OpenLogForUser();
        return 0;
    }
    Run();
    ShutdownGame();
    g_Html.Close();
    if (g_RunFailed) {
        exitStatus = 1;
        OpenLogForUser();
    }
    return 0;
}

// A desktop of zero width or height adds nothing. For a 1280 x 1024 desktop, every standard size
// except 1600 x 900 is added if no listed mode already has it. The check ignores format, and added
// entries carry the desktop's refresh rate.
void AddStandardWindowSizes(const gfx::DisplayMode& desktop, std::vector<gfx::DisplayMode>& modes32) {
    if (desktop.width == 0 || desktop.height == 0) return;
    for (const auto& [w, h] : kStandardModeSizes) {
        if (w > desktop.width || h > desktop.height) continue;
        bool listed = false;
        for (const gfx::DisplayMode& m : modes32)
            if (m.width == w && m.height == h) listed = true;
        if (!listed) modes32.push_back({w, h, desktop.refreshRate, gfx::Format::X8R8G8B8});
    }
}

// For example, index -1 with an 800 x 600 desktop gives 800 x 600; with a 1920 x 1080 desktop it
// gives 1024 x 768.
void WindowSizeForMode(const std::vector<gfx::DisplayMode>& modes, int index, const gfx::DisplayMode& desktop,
                       int& width, int& height) {
    if (index >= 0 && index < static_cast<int>(modes.size())) {
        width = static_cast<int>(modes[index].width);
        height = static_cast<int>(modes[index].height);
        return;
    }
    width = 1024;
    height = 768;
    // A desktop smaller than the default gets a window as large as the desktop.
    if (desktop.width > 0 && desktop.height > 0) {
        width = std::min(width, static_cast<int>(desktop.width));
        height = std::min(height, static_cast<int>(desktop.height));
    }
}

void CGameCore::QueryDisplayModes() {
    // Drops any earlier hold first, so a repeated call does not start the video system twice.
    EndStartupVideo();
    // On failure the lists keep their previous contents and nothing is held.
    if (!plat::Window::VideoInit()) return;
    const plat::VideoMode desktop = plat::Window::DesktopMode();
    desktopMode = {desktop.width, desktop.height, desktop.refreshRate, gfx::Format::X8R8G8B8};
    std::vector<gfx::DisplayMode> modes16, modes32;
    for (const plat::VideoMode& m : plat::Window::ListDisplayModes()) {
        const gfx::DisplayMode dm{m.width, m.height, m.refreshRate, static_cast<gfx::Format>(m.format)};
        // An Unknown format counts as 32-bit. Other formats, such as the 10-bit one, are not
        // listed.
        if (IsSixteenBit(dm.format))
            modes16.push_back(dm);
        else if (dm.format == gfx::Format::X8R8G8B8 || dm.format == gfx::Format::Unknown)
            modes32.push_back({m.width, m.height, m.refreshRate, gfx::Format::X8R8G8B8});
    }
    AddStandardWindowSizes(desktopMode, modes32);
    chosenMode = -1;
    FilterDisplayModes(modes16, modes32, displayModes, standardModes);
    // Kept up for the window (see EndStartupVideo).
    startupVideoHeld = true;
}

void CGameCore::StartGlDriverLoad() {
    // Only when the mode listing succeeded and kept the video system up.
    if (startupVideoHeld) plat::Window::StartGlDriverLoad();
}

void CGameCore::FinishGlDriverLoad() {
    // Does the main thread's share of the start-up work while the driver loads. It stops early
    // when no step is left, then blocks on the load and hands any remaining work to threads.
    while (plat::Window::GlDriverLoading() && RunStartupWaitStep()) {
    }
    plat::Window::WaitGlDriverLoad();
    FinishStartupWaitWork();
}

void CGameCore::EndStartupVideo() {
    FinishGlDriverLoad();
    // Only the first call after a hold quits the video system.
    if (!startupVideoHeld) return;
    startupVideoHeld = false;
    plat::Window::VideoQuit();
}

namespace {

// Chance (battles, loot, the arena side) follows the clock, unless an automated run asks for a fixed
// seed (VAEL_SEED) so that it plays the same way every time.
void SeedRandomGenerator() {
    std::optional<uint32_t> seed = plat::SeedFromEnvironment();
    if (!seed) {
        // Logged only when the variable exists but did not give a seed.
        if (std::getenv("VAEL_SEED"))
            LOG_GRAY(L"VAEL_SEED is not a number from 0 to 4294967295; the clock seeds");
        seed = static_cast<uint32_t>(std::time(nullptr));
    }
    plat::Srand(*seed);
    // The same seed goes to the audio's random numbers, so a fixed seed repeats both sequences.
    g_Audio.SeedRandom(*seed);
}

} // namespace

bool CGameCore::InitD3DAndWindow() {
    SeedRandomGenerator();
    FinishGlDriverLoad();
    // This start is made before EndStartupVideo drops the held one, so the video system is not
    // shut in between.
    const bool videoUp = plat::Window::VideoInit();
    EndStartupVideo();
    if (!videoUp) {
        LOG_ERROR(L"No Direct3D version 9 Interface", 0);
        return false;
    }
    LOG_GRAY(L"Direct3DCreate9 successfully created");
    // A window that is already open is kept as it is.
    if (window.IsOpen()) return true;
    // The window opens at the size of the mode the device will use: the chosen one, else the windowed
    // default.
    int width = 0, height = 0;
    WindowSizeForMode(displayModes, g_VideoResolution, desktopMode, width, height);
    if (!window.Create(L"Vael - Ostrevan", width, height, true)) {
        LOG_ERROR(L"Cannot create the window: " + plat::Utf8ToWide(window.LastError()), E_FAIL);
        // A failed window drops the start this function made.
        plat::Window::VideoQuit();
        return false;
    }
    plat::SetEventWindow(window.Handle());
    return true;
}

bool CGameCore::InitD3DOnly() {
    SeedRandomGenerator();
    FinishGlDriverLoad();
    const bool videoUp = plat::Window::VideoInit();
    EndStartupVideo();
    if (!videoUp) {
        LOG_ERROR(L"No Direct3D version 9 Interface", 0);
        return false;
    }
    LOG_GRAY(L"Direct3DCreate8 successfully created");
    // No window of our own sends activation messages here, so the flag is set directly.
    active = true;
    return true;
}

HRESULT CGameCore::CreateDevice(int modeIndex) {
    chosenMode = modeIndex;
    // The old device is dropped before a new one is asked for; g_pDevice is cleared first so it
    // never points at it.
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    presentParams = {};
    if (modeIndex >= 0 && modeIndex < static_cast<int>(displayModes.size())) {
        windowed = false;
        const gfx::DisplayMode& m = displayModes[modeIndex];
        presentParams.backBufferWidth = m.width;
        presentParams.backBufferHeight = m.height;
        presentParams.backBufferFormat = m.format;
        // A size the display cannot switch to (one the desktop merely holds) runs in a window of that
        // size.
        if (!window.SetFullscreen({m.width, m.height, 0, static_cast<uint32_t>(m.format)})) {
            window.SetWindowed(static_cast<int>(m.width), static_cast<int>(m.height));
            windowed = true;
        }
    } else {
        windowed = true;
        int w = 0, h = 0;
        window.GetDrawableSize(w, h);
        presentParams.backBufferWidth = static_cast<uint32_t>(w);
        presentParams.backBufferHeight = static_cast<uint32_t>(h);
        // An Unknown desktop format falls back to X8R8G8B8.
        presentParams.backBufferFormat =
            desktopMode.format == gfx::Format::Unknown ? gfx::Format::X8R8G8B8 : desktopMode.format;
    }
    plat::ShowCursor(true);
    presentParams.windowed = windowed;
    presentParams.enableAutoDepthStencil = true;
    presentParams.autoDepthStencilFormat = gfx::Format::D24S8;
    presentParams.presentationInterval = 0x80000000u; // immediate
    // Set before the device is made, so they hold the requested size even when creation fails.
    g_ScreenWidth = static_cast<int32_t>(presentParams.backBufferWidth);
    g_ScreenHeight = static_cast<int32_t>(presentParams.backBufferHeight);

    // Without a factory both attempts yield E_FAIL, and the function returns E_FAIL.
    HRESULT hr = deviceFactory ? deviceFactory(window, presentParams, true, device) : E_FAIL;
    bool software = true;
    if (Succeeded(hr) && device) {
        LOG_BLACK(L"Mixed vertex processing initialized.");
        device->GetDeviceCaps(g_DeviceCaps);
        // A device below pixel shader 1.1 warns the player, is dropped, and the software attempt
        // follows.
        if (g_DeviceCaps.pixelShaderVersion >= gfx::PixelShaderVersion(1, 1)) {
            software = false;
        } else {
            plat::ShowMessageBox(L"Vael - Ostrevan", GameText(536), plat::MessageBoxIcon::Warning);
            LOG_YELLOW(L"No pixel shader found. Switching to software vertex procesing.");
            device.reset();
        }
    } else {
        LOG_ERROR(L"Mixed vertex processing failed.", hr);
    }
    if (software) {
        hr = deviceFactory ? deviceFactory(window, presentParams, false, device) : E_FAIL;
        if (Failed(hr) || !device) {
            // A factory that reports success but gives no device is turned into E_FAIL, so
            // Create's negative-result check sees the failure.
            if (Succeeded(hr)) hr = E_FAIL;
            LOG_ERROR(L"Software vertex procesing failed.", hr);
            LOG_ERROR(L"FATAL ERROR: Cannot Create Device", hr);
            device.reset();
            return hr;
        }
        device->SetSoftwareVertexProcessing(true);
        LOG_BLACK(L"Software vertex processing initialized.");
    }
    g_pDevice = device.get();
    device->GetDeviceCaps(g_DeviceCaps);
    g_AvailableTextureMem =
        static_cast<int32_t>(std::min<uint32_t>(device->GetAvailableTextureMem(), 0x7FFFFFFF));
    LOG_GRAY(plat::Format(L"Available texture memory:%d ", g_AvailableTextureMem));
    LOG_BLACK(plat::Format(L"Max Vertex Shader Instructions Executed: %d",
                           g_DeviceCaps.maxVShaderInstructionsExecuted));
    LOG_BLACK(plat::Format(L"Max Pixel Shader Instructions Executed: %d",
                           g_DeviceCaps.maxPShaderInstructionsExecuted));
    // Major version in bits 8 to 15, minor in bits 0 to 7: 0x0201 prints as 2.1.
    LOG_BLACK(
        plat::Format(L"Shader versions: vertex %d.%d, pixel %d.%d",
                     (g_DeviceCaps.vertexShaderVersion >> 8) & 0xFF, g_DeviceCaps.vertexShaderVersion & 0xFF,
                     (g_DeviceCaps.pixelShaderVersion >> 8) & 0xFF, g_DeviceCaps.pixelShaderVersion & 0xFF));
    // Clears and presents twice, so that with a front and a back buffer both hold black before the
    // first frame.
    for (int i = 0; i < 2; ++i) {
        device->Clear({}, gfx::clear::Target | gfx::clear::ZBuffer, 0xFF000000u, 1.0f, 0);
        device->Present();
    }
    return 0;
}

intptr_t CGameCore::WindowProc(const plat::Message& message) {
    using plat::MessageType;
    switch (message.type) {
    case MessageType::Close:
        // Close hides the window and ends the message loop; the window itself is destroyed later
        // by Release.
        window.Hide();
        plat::PostQuitMessage(0);
        return 0;
    case MessageType::Size:
        // Size is the only message answered with 1; every other answer is 0.
        return 1;
    case MessageType::Paint:
        return 0;
    case MessageType::Activate:
        active = message.active;
        return 0;
    default:
        return 0;
    }
}

// Frees the cursors before the window and the video system go.
bool CGameCore::Release() {
    LOG_GRAY(plat::Format(L"Available texture memory:%d ", g_AvailableTextureMem));
    plat::FreeCursors();
    CloseWindowAndVideo();
    LOG_GRAY(L"Direct3DCreate9 successfully uncreated");
    return true;
}

// g_pDevice is cleared before the device is freed.
void CGameCore::CloseWindowAndVideo() {
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    window.Destroy();
    plat::Window::VideoQuit();
}

bool CGameCore::InitWindowAndCursors() {
    window.Show();
    plat::LoadCursors();
    SetCursorType(0);
    CDialogs::LoadSubtitles(g_strAIDir + L"Intro.txt");
    return true;
}

void CGameCore::SetCursorType(int type) {
    // Out-of-range types fall back to 0: 7 gives 0, 3 gives 3.
    cursorType = type >= 1 && type <= 5 ? type : 0;
}

std::wstring GetMessageName(uint32_t message) {
    static const std::pair<uint32_t, const wchar_t*> kNames[] = {
        {0x0001, L"WM_CREATE"},
        {0x0002, L"WM_DESTROY"},
        {0x0003, L"WM_MOVE"},
        {0x0005, L"WM_SIZE"},
        {0x0006, L"WM_ACTIVATE"},
        {0x0007, L"WM_SETFOCUS"},
        {0x0008, L"WM_KILLFOCUS"},
        {0x000F, L"WM_PAINT"},
        {0x0010, L"WM_CLOSE"},
        {0x0012, L"WM_QUIT"},
        {0x0014, L"WM_ERASEBKGND"},
        {0x0018, L"WM_SHOWWINDOW"},
        {0x001C, L"WM_ACTIVATEAPP"},
        {0x0020, L"WM_SETCURSOR"},
        {0x0021, L"WM_MOUSEACTIVATE"},
        {0x0024, L"WM_GETMINMAXINFO"},
        {0x0046, L"WM_WINDOWPOSCHANGING "},
        {0x0047, L"WM_WINDOWPOSCHANGED"},
        {0x0081, L"WM_NCCREATE"},
        {0x0082, L"WM_NCDESTROY"},
        {0x0083, L"WM_NCCALCSIZE"},
        {0x0084, L"WM_NCHITTEST"},
        {0x0085, L"WM_NCPAINT"},
        {0x0086, L"WM_NCACTIVATE"},
        {0x0100, L"WM_KEYDOWN"},
        {0x0101, L"WM_KEYUP"},
        {0x0102, L"WM_CHAR"},
        {0x0104, L"WM_SYSKEYDOWN"},
        {0x0105, L"WM_SYSKEYUP"},
        {0x0112, L"WM_SYSCOMMAND"},
        {0x0200, L"WM_MOUSEMOVE"},
        {0x0201, L"WM_LBUTTONDOWN"},
        {0x0202, L"WM_LBUTTONUP"},
        {0x0204, L"WM_RBUTTONDOWN"},
        {0x0205, L"WM_RBUTTONUP"},
        {0x020A, L"WM_MOUSEWHEEL"},
        {0x0231, L"WM_ENTERSIZEMOVE"},
        {0x0232, L"WM_EXITSIZEMOVE"},
    };
    // A linear search of the table; unlisted numbers print as bare hex without a prefix, so 0x113
    // gives "113".
    for (const auto& [number, name] : kNames)
        if (number == message) return name;
    return plat::Format(L"%x", message);
}
