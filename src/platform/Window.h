// The program's one window and its OpenGL context.
//
// The game draws into a borderless, top-most window at the top-left corner of the desktop, windowed at
// whatever size it was given or full screen in one of the display's modes. The window owns an OpenGL 3.3
// core context (function pointers through libepoxy) that the graphics device draws with; the device asks
// the window to present (swap) and to change between windowed and full screen on a reset.
//
// With no display (SDL_VIDEODRIVER=offscreen) the same code runs on SDL's offscreen driver, which gives a
// real GL context through EGL and Mesa's software rasteriser, so the program and its tests run headless.
//
// Everything here belongs on the main thread, as SDL's video functions do.
#pragma once

#include "platform/NativeWindow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// One mode of a display. `format` is the graphics device's format number for the mode's pixels
// (22 for 32-bit XRGB, 23 for 16-bit R5G6B5, 24 for X1R5G5B5, 0 when unknown).
struct VideoMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    uint32_t format = 0;
    bool operator==(const VideoMode&) const = default;
};

struct DesktopRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts SDL's video subsystem (counted: each successful call needs one VideoQuit). False with
    // LastVideoError() filled when there is no usable video driver.
    static bool VideoInit();
    static void VideoQuit();
    static std::string LastVideoError();
    // The VideoInit calls still waiting for their VideoQuit.
    static int VideoUsers();
    // Loads the system's GL driver and keeps it, and the video subsystem, for the rest of the process
    // (a window's Create does so first; loading it is most of the time a first window takes). True when
    // it is loaded. The video subsystem must be up; this may run on another thread while no other thread
    // uses the video subsystem.
    static bool PinGlDriver();
    // PinGlDriver on a thread of its own (one of SDL's, which frees SDL's per-thread data when it ends);
    // WaitGlDriverLoad waits for it to end, after which the caller may use the video subsystem again.
    // Without a thread to spare nothing is started and the next window loads the driver itself.
    static void StartGlDriverLoad();
    static void WaitGlDriverLoad();
    // True while a load StartGlDriverLoad started is still running. New threads wait for the system's
    // loader meanwhile, so work meant for other threads is better done by the waiting thread itself.
    static bool GlDriverLoading();

    // The modes display 0 offers, in the order the system reports them (VideoInit first). Drivers that
    // report no real modes (the offscreen driver) list the desktop size as their one mode.
    static std::vector<VideoMode> ListDisplayModes();
    // The display's current (desktop) mode; zero width when it cannot be read.
    static VideoMode DesktopMode();
    // The desktop's rectangle in screen pixels; false when it cannot be read.
    static bool GetDesktopRect(DesktopRect& out);

    // Creates the borderless top-most window at (0, 0) with the given client size, the GL context, and
    // makes the context current. Hidden until Show unless `visible`. False (with LastError) on failure;
    // a second Create destroys the first window.
    bool Create(const std::wstring& title, int width, int height, bool visible);
    void Destroy();
    bool IsOpen() const { return window_ != nullptr; }

    void Show();
    void Hide();
    bool IsVisible() const;
    void SetTitle(const std::wstring& title);

    // Full screen in the display mode with this width, height and (when not 0) refresh rate; the window
    // takes the mode's size. False when the display has no such mode or the switch failed.
    bool SetFullscreen(const VideoMode& mode);
    // Back to a window at (0, 0) with the given client size.
    bool SetWindowed(int width, int height);
    bool IsFullscreen() const { return fullscreen_; }

    // Client size in window units, and the drawable size in pixels (they differ on high-density screens).
    void GetSize(int& width, int& height) const;
    void GetDrawableSize(int& width, int& height) const;

    // GL: make the context current on this thread, show the back buffer. 0 = immediate (no vertical
    // sync), 1 = wait for vertical sync.
    bool MakeCurrent();
    void Swap();
    void SetSwapInterval(int interval);

    // For the event pump and the video player: SDL's window and its id (0 without a window).
    NativeWindow* Handle() const { return window_; }
    uint32_t Id() const;

    const std::string& LastError() const { return lastError_; }

private:
    NativeWindow* window_ = nullptr;
    void* context_ = nullptr; // SDL_GLContext
    bool videoStarted_ = false;
    bool fullscreen_ = false;
    std::string lastError_;
};

} // namespace plat
