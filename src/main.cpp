// Process entry: chooses the graphics back end (OpenGL) and hands it to the application object (a
// global), which runs the whole program.
#include "game/shell/Game.h"
#include "platform/Fs.h"
#include "platform/Memory.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"
#include "platform/gl/GlDevice.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

HRESULT CreateGlDevice(plat::Window& window, const plat::gfx::PresentParameters& params, bool,
                       std::unique_ptr<plat::gfx::Device>& out) {
    std::unique_ptr<plat::gl::GlDevice> gl;
    const HRESULT hr = plat::gl::GlDevice::Create(window, params, gl);
    if (Succeeded(hr)) out = std::move(gl);
    return hr;
}

// Start-up and scene entry decode pictures, models and files into large buffers one after another.
// Freed ones stay with the allocator for the next instead of going back to the system, so that each is
// not mapped and faulted in afresh, and the heap that start-up fills (the program's own tables, the
// graphics driver's surfaces and code, decoded pictures: some 60 MiB) sits on large pages (fresh memory
// is otherwise a sizeable part of start-up). This runs before the program's static objects are built,
// as some of them hold large tables.
__attribute__((constructor(101))) void PrepareProcessHeap() {
    plat::PrepareHeap(size_t(96) << 20);
}

} // namespace

int main(int argc, char** argv) {
    // The command line as one text, as the program's start-up sees it ("G" keeps the log on).
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += L' ';
        commandLine += plat::Utf8ToWide(argv[i]);
    }
    std::string error;
    if (!plat::InstallInputScriptFromEnvironment(&error)) {
        std::fprintf(stderr, "vael: VAEL_INPUT_SCRIPT: %s\n", error.c_str());
        return 2;
    }
    // The data, the saves and the log lie around the program's own folder (the input script above was
    // read from where the program was started).
    if (!plat::fs::EnterExecutableFolder(&error)) std::fprintf(stderr, "vael: %s\n", error.c_str());
    g_Game.deviceFactory = CreateGlDevice;
    g_Game.InitInstance(commandLine);
    return g_Game.ExitStatus();
}
