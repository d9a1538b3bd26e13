// Tests that draw the demo data set with the OpenGL device (offscreen Mesa): vael-demo writes the data
// once per suite into a temporary folder, and each test opens a window and a device of its own size with
// the working folder in the data's "bin" folder, as the game runs.
#pragma once

#include "platform/Window.h"
#include "platform/gl/GlDevice.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

class DemoGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Opens the window and the device (with a depth and stencil buffer when asked) and makes it the
    // game's device and screen size. Use inside ASSERT_NO_FATAL_FAILURE.
    void OpenDemoDevice(const wchar_t* title, uint32_t width, uint32_t height, bool depthStencil);
    // Releases the device and the window and leaves the data folder.
    void CloseDemoDevice();
    // Every effect back to its unloaded state, its shaders released (before CloseDemoDevice).
    static void ReleaseDemoEffects();
    // The back buffer's pixels, row by row (A8R8G8B8).
    std::vector<uint32_t> ReadBackBuffer();

    static testsupport::LooseDemo demo;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    plat::Window window;
    std::unique_ptr<plat::gl::GlDevice> device;
};
