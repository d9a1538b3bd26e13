#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "game/shell/Game.h"
#include "platform/Text.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {
// Kept for the whole process (reachable, so the leak checker stays quiet); the folder goes at exit.
testsupport::TempDir* g_FuzzFolder = nullptr;
testsupport::ScopedCwd* g_FuzzCwd = nullptr;
plat::gfx::RecordingDevice* g_FuzzDevice = nullptr;
} // namespace

void Setup() {
    if (g_FuzzFolder) return;
    g_FuzzFolder = new testsupport::TempDir();
    g_FuzzFolder->Mkdir("bin");
    g_FuzzFolder->Mkdir("data");
    g_FuzzCwd = new testsupport::ScopedCwd(g_FuzzFolder->Path() + "/bin");
    std::atexit([] {
        delete g_FuzzCwd;
        delete g_FuzzFolder;
    });
    g_Html.enabled = false;
    g_FuzzDevice = new plat::gfx::RecordingDevice();
    g_pDevice = g_FuzzDevice;
    g_FuzzDevice->GetDeviceCaps(g_DeviceCaps);
    g_ScreenWidth = 1024;
    g_ScreenHeight = 768;
    // Game code reaches the game object through g_pGameShell, which the object sets as it is made before
    // main runs. Naming it here links it into every fuzz program, as into the game, whichever of its
    // neighbours a build happens to pull in.
    if (g_pGameShell != &g_Game) {
        std::fprintf(stderr, "fuzz: the game object is not set up\n");
        std::abort();
    }
}

std::wstring PutData(const std::string& relative, const uint8_t* data, size_t size) {
    Setup();
    g_FuzzFolder->Write("data/" + relative, std::vector<uint8_t>(data, data + size));
    return DataPath(relative);
}

std::wstring DataPath(const std::string& relative) {
    std::wstring path = g_DataRoot + plat::Utf8ToWide(relative);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string NativePath(const std::string& relative) {
    Setup();
    return g_FuzzFolder->Path() + "/" + relative;
}

void Broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace fuzz
