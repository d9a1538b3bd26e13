#include "game/shell/GameCore.h"

#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/Missile.h"
#include "game/shell/Globals.h"
#include "game/shell/Launcher.h"
#include "game/shell/Settings.h"
#include "game/story/Dialogs.h"
#include "platform/Cursor.h"
#include "platform/Random.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/gl/GlDevice.h"

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gfx = plat::gfx;

CGameCore* g_pApp = nullptr;
int g_RunFailed = 0;
uint8_t g_EditorStart = 0;
int32_t g_AvailableTextureMem = 0;
std::vector<uint32_t> g_KeyQueue;

namespace {

HRESULT CreateGlDevice(plat::Window& window, const gfx::PresentParameters& params, bool,
                       std::unique_ptr<gfx::Device>& out) {
    std::unique_ptr<plat::gl::GlDevice> gl;
    const HRESULT hr = plat::gl::GlDevice::Create(window, params, gl);
    if (Succeeded(hr)) out = std::move(gl);
    return hr;
}

// The 10-bit-per-channel desktop format, which the device layer has no textures of.
constexpr gfx::Format kA2R10G10B10 = static_cast<gfx::Format>(35);

bool IsSixteenBit(gfx::Format f) {
    return f == gfx::Format::R5G6B5 || f == gfx::Format::X1R5G5B5 || f == gfx::Format::A1R5G5B5;
}

bool IsStandardFormat(gfx::Format f) {
    return f == gfx::Format::X8R8G8B8 || f == gfx::Format::A8R8G8B8 || f == kA2R10G10B10;
}

} // namespace

bool CommandLineKeepsLog(const std::wstring& commandLine) {
    return plat::EqualsNoCase(commandLine, L"G");
}

void FilterDisplayModes(const std::vector<gfx::DisplayMode>& modes16,
                        const std::vector<gfx::DisplayMode>& modes32, std::vector<gfx::DisplayMode>& out,
                        std::array<int, 6>& standardIndexes) {
    out.clear();
    standardIndexes.fill(-1);
    for (const auto* list : {&modes16, &modes32}) {
        for (const gfx::DisplayMode& m : *list) {
            if (m.width < 800 || m.height < 600) continue;
            if (IsSixteenBit(m.format)) continue;
            bool listed = false;
            for (const auto& o : out)
                if (o.width == m.width && o.height == m.height && o.format == m.format) listed = true;
            if (listed) continue;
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
    deviceFactory = CreateGlDevice;
}

CGameCore::~CGameCore() {
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    if (g_pApp == this) g_pApp = nullptr;
}

int CGameCore::InitInstance(const std::wstring& commandLine) {
    return Create(commandLine);
}

void CGameCore::FailStartup(const std::wstring& message) {
    // Start-up failures the player must see: on the terminal as well as in the log.
    std::fprintf(stderr, "vael: %s\n", plat::WideToUtf8(message).c_str());
    exitStatus = 1;
}

void CGameCore::OpenLogForUser() {
    const std::string log = plat::fs::CurrentDirectory() + "/../gamelog.htm";
    plat::OpenWithDesktop(plat::Utf8ToWide(log));
}

int CGameCore::Create(const std::wstring& commandLine) {
    g_Html.Create(L"gamelog.htm", L"VAEL: Ostrevan", L"Version 1.37");
    g_RegistryKey = L"Software\\Malvek Studios\\Vael";
    QueryDisplayModes();
    LoadSettings();

    if (g_DataArchive.Open(L"..\\data.file") < 0) {
        // The log holds the archive's own entry; the terminal says what is missing.
        FailStartup(L"cannot open the data archive ..\\data.file (run scripts/run to build the data set)");
        return 0;
    }
    g_PatchArchive.Open(L"..\\patch.file");
    LoadTextTable(g_strDataDir + L"all_texts.texts", 0);

    const int launch = RunLauncher(displayModes, standardModes);
    if (launch != 3 && launch != 1 && launch != 4) {
        LOG_GRAY(L"Game exited");
        return 0;
    }
    g_EditorStart = launch == 3 ? 0 : 1;

    if (!CommandLineKeepsLog(commandLine)) {
        LOG_BLACK(L"Writing to log file is disabled");
        g_Html.Close();
        g_Html.enabled = false;
    }

    LoadEffectTemplates(g_strDataDir + L"all_rohozky2.rohozky2");
    LoadMissileTable(g_strDataDir + L"all_missiles.missiles");

    if (!InitD3DAndWindow()) {
        FailStartup(L"cannot open the window: " + plat::Utf8ToWide(window.LastError()));
        return 0;
    }
    if (CreateDevice(launch == 4 ? -1 : g_VideoResolution) < 0) {
        FailStartup(L"cannot create the graphics device (OpenGL 3.3 is needed)");
        g_Html.Close();
        return 0;
    }

    LOG_GRAY(L"Enter Init All");
    if (!InitGame()) {
        FailStartup(L"start-up failed; see gamelog.htm");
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

void CGameCore::QueryDisplayModes() {
    if (!plat::Window::VideoInit()) return;
    const plat::VideoMode desktop = plat::Window::DesktopMode();
    desktopMode = {desktop.width, desktop.height, desktop.refreshRate, gfx::Format::X8R8G8B8};
    std::vector<gfx::DisplayMode> modes16, modes32;
    for (const plat::VideoMode& m : plat::Window::ListDisplayModes()) {
        const gfx::DisplayMode dm{m.width, m.height, m.refreshRate, static_cast<gfx::Format>(m.format)};
        if (IsSixteenBit(dm.format))
            modes16.push_back(dm);
        else if (dm.format == gfx::Format::X8R8G8B8 || dm.format == gfx::Format::Unknown)
            modes32.push_back({m.width, m.height, m.refreshRate, gfx::Format::X8R8G8B8});
    }
    chosenMode = -1;
    FilterDisplayModes(modes16, modes32, displayModes, standardModes);
    plat::Window::VideoQuit();
}

bool CGameCore::InitD3DAndWindow() {
    plat::Srand(static_cast<uint32_t>(std::time(nullptr)));
    if (!plat::Window::VideoInit()) {
        LOG_ERROR(L"No Direct3D version 9 Interface", 0);
        return false;
    }
    LOG_GRAY(L"Direct3DCreate9 successfully created");
    if (window.IsOpen()) return true;
    // Before the device exists the window is 600 pixels high and as wide as the desktop rectangle's
    // bottom coordinate (800 when it cannot be read); the device gives it its real size.
    plat::DesktopRect rect;
    const int width = plat::Window::GetDesktopRect(rect) && rect.bottom > 0 ? rect.bottom : 800;
    if (!window.Create(L"Vael - Ostrevan", width, 600, true)) {
        LOG_ERROR(L"Cannot create the window: " + plat::Utf8ToWide(window.LastError()), E_FAIL);
        return false;
    }
    plat::SetEventWindow(window.SdlWindow());
    return true;
}

HRESULT CGameCore::CreateDevice(int modeIndex) {
    chosenMode = modeIndex;
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    presentParams = {};
    if (modeIndex >= 0 && modeIndex < static_cast<int>(displayModes.size())) {
        windowed = false;
        const gfx::DisplayMode& m = displayModes[modeIndex];
        presentParams.backBufferWidth = m.width;
        presentParams.backBufferHeight = m.height;
        presentParams.backBufferFormat = m.format;
        window.SetFullscreen({m.width, m.height, 0, static_cast<uint32_t>(m.format)});
    } else {
        windowed = true;
        int w = 0, h = 0;
        window.GetDrawableSize(w, h);
        presentParams.backBufferWidth = static_cast<uint32_t>(w);
        presentParams.backBufferHeight = static_cast<uint32_t>(h);
        presentParams.backBufferFormat =
            desktopMode.format == gfx::Format::Unknown ? gfx::Format::X8R8G8B8 : desktopMode.format;
    }
    plat::ShowCursor(true);
    presentParams.windowed = windowed;
    presentParams.enableAutoDepthStencil = true;
    presentParams.autoDepthStencilFormat = gfx::Format::D24S8;
    presentParams.presentationInterval = 0x80000000u; // immediate
    g_ScreenWidth = static_cast<int32_t>(presentParams.backBufferWidth);
    g_ScreenHeight = static_cast<int32_t>(presentParams.backBufferHeight);

    HRESULT hr = deviceFactory ? deviceFactory(window, presentParams, true, device) : E_FAIL;
    bool software = true;
    if (Succeeded(hr) && device) {
        LOG_BLACK(L"Mixed vertex processing initialized.");
        device->GetDeviceCaps(g_DeviceCaps);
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
    LOG_BLACK(
        plat::Format(L"Shader versions: vertex %d.%d, pixel %d.%d",
                     (g_DeviceCaps.vertexShaderVersion >> 8) & 0xFF, g_DeviceCaps.vertexShaderVersion & 0xFF,
                     (g_DeviceCaps.pixelShaderVersion >> 8) & 0xFF, g_DeviceCaps.pixelShaderVersion & 0xFF));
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
        window.Hide();
        plat::PostQuitMessage(0);
        return 0;
    case MessageType::Size:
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

bool CGameCore::Release() {
    LOG_GRAY(plat::Format(L"Available texture memory:%d ", g_AvailableTextureMem));
    if (g_pDevice == device.get()) g_pDevice = nullptr;
    device.reset();
    plat::FreeCursors();
    window.Destroy();
    plat::Window::VideoQuit();
    LOG_GRAY(L"Direct3DCreate9 successfully uncreated");
    return true;
}

bool CGameCore::InitWindowAndCursors() {
    window.Show();
    plat::LoadCursors();
    SetCursorType(0);
    CDialogs::LoadSubtitles(g_strAIDir + L"Intro.txt");
    return true;
}

void CGameCore::SetCursorType(int type) {
    cursorType = type >= 1 && type <= 5 ? type : 0;
}

bool RequestQuit() {
    if (g_pApp && g_pApp->window.IsOpen()) {
        plat::Message close;
        close.type = plat::MessageType::Close;
        plat::PostMessage(close);
        return true;
    }
    plat::PostQuitMessage(0);
    return false;
}
