/*
 * Builds one loose demo data set per suite and removes it after the suite. Each test then opens a
 * window and a GL device of its own size, reads its frames back from the back buffer, and closes
 * the device again. OpenDemoDevice's global settings (device pointer, caps, screen size) are what
 * ReadBackBuffer and the game code rely on.
 */
#include "tools/DemoGlFixture.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "support/DemoRun.h"

#include <cstdlib>
#include <cstring>

using namespace plat::gfx;

testsupport::LooseDemo DemoGlTest::demo;

void DemoGlTest::SetUpTestSuite() {
    // The last argument 0 keeps any value the environment already gives this variable.
    setenv("LP_NUM_THREADS", "0", 0);
    demo.Make();
}

void DemoGlTest::TearDownTestSuite() {
    demo.Remove();
}

void DemoGlTest::OpenDemoDevice(const wchar_t* title, uint32_t width, uint32_t height, bool depthStencil) {
    // A nonzero status means making the demo data failed, so every test of the suite stops here.
    ASSERT_EQ(demo.Status(), 0);
    g_Html.enabled = false;
    cwd = std::make_unique<testsupport::ScopedCwd>(demo.BinPath());
    g_DataArchive.Clear();
    g_PatchArchive.Clear();
    ASSERT_TRUE(window.Create(title, int(width), int(height), false)) << window.LastError();
    PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.windowed = true;
    if (depthStencil) {
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = Format::D24S8;
    }
    ASSERT_EQ(plat::gl::GlDevice::Create(window, p, device), D3D_OK);
    // The game's global is a plain pointer into the fixture's unique_ptr, so CloseDemoDevice
    // clears it before the device goes.
    g_pDevice = device.get();
    g_pDevice->GetDeviceCaps(g_DeviceCaps);
    g_ScreenWidth = int32_t(width);
    g_ScreenHeight = int32_t(height);
}

void DemoGlTest::ReleaseDemoEffects() {
    for (int i = 0; i < kEffectCount; ++i) {
        g_Effects[i].ReleaseShaders();
        g_Effects[i] = SEffect();
        g_Effects[i].index = i;
    }
}

void DemoGlTest::CloseDemoDevice() {
    // Cleared first so no global points at a freed device; the working folder is restored last,
    // after the window.
    g_pDevice = nullptr;
    device.reset();
    window.Destroy();
    cwd.reset();
}

std::vector<uint32_t> DemoGlTest::ReadBackBuffer() {
    // The size comes from the globals OpenDemoDevice set, so it matches the back buffer as long as
    // no test changes them in between.
    const uint32_t w = uint32_t(g_ScreenWidth), h = uint32_t(g_ScreenHeight);
    std::shared_ptr<Surface> target, mem;
    EXPECT_EQ(device->GetBackBuffer(target), D3D_OK);
    // The render target is copied into a system-memory surface of the same size, and that copy is
    // what gets locked and read.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, Format::A8R8G8B8, Pool::SystemMem, mem), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(*target, *mem), D3D_OK);
    LockedRect lr;
    EXPECT_EQ(mem->LockRect(lr, nullptr, 0), D3D_OK);
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&px[size_t(y) * w], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, w * 4);
    mem->UnlockRect();
    return px;
}
