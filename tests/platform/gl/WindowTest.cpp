/*
 * Exercises the platform window on a real display. It creates a hidden window at a given size with
 * a current GL context, shows and hides it, resizes it in windowed mode, switches to full screen
 * only with a listed mode, and tears it down, which clears the id and the context.
 */
#include "platform/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(Window, CreatesAHiddenWindowWithAGlContextAndChangesMode) {
    plat::Window window;
    ASSERT_TRUE(window.Create(L"Vael - test", 96, 64, false)) << window.LastError();
    EXPECT_TRUE(window.IsOpen());
    EXPECT_NE(window.Id(), 0u);
    EXPECT_FALSE(window.IsVisible());
    int w = 0, h = 0;
    window.GetSize(w, h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    EXPECT_TRUE(window.MakeCurrent());

    window.Show();
    EXPECT_TRUE(window.IsVisible());
    window.SetTitle(L"Vael - Ostrevan \u010d");
    window.Hide();
    EXPECT_FALSE(window.IsVisible());

    EXPECT_TRUE(window.SetWindowed(120, 80));
    window.GetSize(w, h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 80);

    // Full screen only in a mode the display offers.
    std::vector<plat::VideoMode> modes = plat::Window::ListDisplayModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_TRUE(window.SetFullscreen(modes.front())) << window.LastError();
    EXPECT_TRUE(window.IsFullscreen());
    // A mode not among those listed is refused, and the window then returns to windowed mode.
    EXPECT_FALSE(window.SetFullscreen({12345, 17, 0, 22}));
    EXPECT_TRUE(window.SetWindowed(96, 64));
    EXPECT_FALSE(window.IsFullscreen());
    window.Swap();

    window.Destroy();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.Id(), 0u);
    // After Destroy there is no context left to make current.
    EXPECT_FALSE(window.MakeCurrent());
}

TEST(Window, ListsUsableDisplayModes) {
    ASSERT_TRUE(plat::Window::VideoInit()) << plat::Window::LastVideoError();
    plat::VideoMode desktop = plat::Window::DesktopMode();
    EXPECT_GT(desktop.width, 0u);
    EXPECT_GT(desktop.height, 0u);
    for (const plat::VideoMode& m : plat::Window::ListDisplayModes()) {
        EXPECT_GT(m.width, 0u);
        EXPECT_GT(m.height, 0u);
    }
    plat::DesktopRect rect;
    ASSERT_TRUE(plat::Window::GetDesktopRect(rect));
    EXPECT_GT(rect.bottom, rect.top);
    plat::Window::VideoQuit();
}

TEST(Window, RefusesAnEmptySize) {
    plat::Window window;
    // A zero width makes Create fail, leaves a reason in LastError and leaves no window open.
    EXPECT_FALSE(window.Create(L"x", 0, 10, false));
    EXPECT_FALSE(window.LastError().empty());
    EXPECT_FALSE(window.IsOpen());
}

} // namespace
