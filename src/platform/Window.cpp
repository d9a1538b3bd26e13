/*
 * Wraps SDL2's video subsystem and one borderless OpenGL window, and reports display modes in the
 * graphics device's terms. File-scope state is shared by every window: a count of VideoInit calls
 * not yet matched by VideoQuit, the last init error, and the once-loaded GL driver with its
 * optional loader thread. Create first tears down any previous window, then starts video, pins the
 * driver and sets the 3.3 core attributes before making the window and context. Any failure goes
 * through Destroy, which releases whatever was built in reverse order. Mode switches look up SDL's
 * own mode record before changing size, position and full screen.
 */
#include "platform/Window.h"

#include "platform/Text.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>

namespace plat {

namespace {

// Only VideoInit and VideoQuit change this; PinGlDriver's own subsystem start is not counted, so
// it is never quit.
int g_videoUsers = 0;
std::string g_videoError;
bool g_glDriverPinned = false;
SDL_Thread* g_glDriverLoad = nullptr;
// Set by the load's thread when it is done.
std::atomic<bool> g_glDriverLoadDone{false};

uint32_t FormatOf(uint32_t sdlFormat) {
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565:
        return 23;
    case SDL_PIXELFORMAT_RGB555:
        return 24;
    case SDL_PIXELFORMAT_ARGB1555:
        return 25;
    case SDL_PIXELFORMAT_UNKNOWN:
        // Drivers without real modes (offscreen, some virtual displays) say nothing; their surfaces are
        // 32-bit, which is also the only depth the game lists.
        return 22;
    default:
        // Any other format of 24 or more bits per pixel counts as 32-bit XRGB, and shallower
        // unlisted formats give 0 (unknown).
        return SDL_BITSPERPIXEL(sdlFormat) >= 24 ? 22u : 0u;
    }
}

// Negative or zero sizes and rates from SDL become 0, which callers treat as "not known".
VideoMode ToMode(const SDL_DisplayMode& m) {
    VideoMode out;
    out.width = m.w > 0 ? uint32_t(m.w) : 0;
    out.height = m.h > 0 ? uint32_t(m.h) : 0;
    out.refreshRate = m.refresh_rate > 0 ? uint32_t(m.refresh_rate) : 0;
    out.format = FormatOf(m.format);
    return out;
}

} // namespace

Window::~Window() {
    Destroy();
}

bool Window::VideoInit() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_videoError = SDL_GetError();
        return false;
    }
    ++g_videoUsers;
    return true;
}

// Guarded by the count, so an unmatched call cannot shut down a subsystem someone else started.
void Window::VideoQuit() {
    if (g_videoUsers > 0) {
        --g_videoUsers;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

std::string Window::LastVideoError() {
    return g_videoError;
}

int Window::VideoUsers() {
    return g_videoUsers;
}

bool Window::PinGlDriver() {
    // The GL driver stays loaded for the rest of the process once a window has used it: the program may
    // make its window again (after the launcher, on a device re-creation), and unloading a GL driver
    // leaves its private allocations behind.
    if (g_glDriverPinned) return true;
    // This start of the subsystem is kept on success and undone on failure, so a pinned driver
    // keeps video alive even after every window is gone.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (SDL_GL_LoadLibrary(nullptr) == 0)
        g_glDriverPinned = true;
    else
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return g_glDriverPinned;
}

void Window::StartGlDriverLoad() {
    // Does nothing while an earlier thread has not yet been waited for, or once the driver is
    // pinned.
    if (g_glDriverLoad || g_glDriverPinned) return;
    // Cleared before the thread starts, so a true left by an earlier load cannot make
    // GlDriverLoading report the new one as finished.
    g_glDriverLoadDone = false;
    // If SDL cannot make the thread, the handle stays null and GlDriverLoading reports false, so
    // the next Create loads the driver itself.
    g_glDriverLoad = SDL_CreateThread(
        [](void*) -> int {
            PinGlDriver();
            g_glDriverLoadDone = true;
            return 0;
        },
        "gl driver load", nullptr);
}

bool Window::GlDriverLoading() {
    return g_glDriverLoad && !g_glDriverLoadDone;
}

void Window::WaitGlDriverLoad() {
    if (!g_glDriverLoad) return;
    SDL_WaitThread(g_glDriverLoad, nullptr);
    // Clearing the handle lets a later StartGlDriverLoad try again if this load failed to pin the
    // driver.
    g_glDriverLoad = nullptr;
}

VideoMode Window::DesktopMode() {
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return {};
    VideoMode out = ToMode(m);
    // Some drivers give a mode without a size; the display bounds then supply width and height,
    // while rate and format stay as read.
    if (out.width == 0 || out.height == 0) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
            out.width = uint32_t(r.w);
            out.height = uint32_t(r.h);
        }
    }
    return out;
}

std::vector<VideoMode> Window::ListDisplayModes() {
    std::vector<VideoMode> modes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        VideoMode mode = ToMode(m);
        if (mode.width && mode.height) modes.push_back(mode);
    }
    // An empty list here means the driver reported no usable modes, so the desktop mode becomes
    // the single entry.
    if (modes.empty()) {
        VideoMode desktop = DesktopMode();
        if (desktop.width && desktop.height) modes.push_back(desktop);
    }
    return modes;
}

bool Window::GetDesktopRect(DesktopRect& out) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
    // Right and bottom are exclusive: bounds at x 0 with width 1920 give left 0, right 1920.
    out = {r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

bool Window::Create(const std::wstring& title, int width, int height, bool visible) {
    // A second Create releases the first window, its context and its VideoInit count before
    // anything new is made.
    Destroy();
    if (width <= 0 || height <= 0) {
        lastError_ = "window size must be positive";
        return false;
    }
    if (!VideoInit()) {
        lastError_ = g_videoError;
        return false;
    }
    // Marks that this window owes exactly one VideoQuit, which Destroy pays.
    videoStarted_ = true;

    // The result is not checked here; a driver that cannot be loaded shows up below as a failed
    // window or context.
    PinGlDriver();

    // Attributes apply to the next window and context SDL creates, so values left by earlier calls
    // are cleared first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws into framebuffer objects of its own; the window's buffer only receives the
    // finished picture, so it needs no depth or stencil.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    // Borderless and top-most at (0, 0), hidden until Show unless the caller asked for a visible
    // window.
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    if (!visible) flags |= SDL_WINDOW_HIDDEN;
    std::string utf8 = WideToUtf8(title);
    window_ = FromSdl(SDL_CreateWindow(utf8.c_str(), 0, 0, width, height, flags));
    if (!ToSdl(window_)) {
        lastError_ = SDL_GetError();
        Destroy();
        return false;
    }
    context_ = SDL_GL_CreateContext(ToSdl(window_));
    if (!context_) {
        lastError_ = SDL_GetError();
        Destroy();
        return false;
    }
    if (SDL_GL_MakeCurrent(ToSdl(window_), static_cast<SDL_GLContext>(context_)) != 0) {
        lastError_ = SDL_GetError();
        Destroy();
        return false;
    }
    // libepoxy reports the version as major times ten plus minor, so a 3.0 context (30) is
    // refused.
    if (epoxy_gl_version() < 33) {
        lastError_ = "OpenGL 3.3 is not available";
        Destroy();
        return false;
    }
    // Presentation is immediate: the frame timer, not the display, paces the game.
    SDL_GL_SetSwapInterval(0);
    // Keeps the system's screen saver from starting while the game runs, since it may get no input
    // for long stretches.
    SDL_DisableScreenSaver();
    fullscreen_ = false;
    return true;
}

// The context is deleted before the window it was made for. The videoStarted_ flag makes a
// repeated Destroy, such as the destructor's, call VideoQuit only once.
void Window::Destroy() {
    if (context_) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
        context_ = nullptr;
    }
    if (ToSdl(window_)) {
        SDL_DestroyWindow(ToSdl(window_));
        window_ = nullptr;
    }
    if (videoStarted_) {
        videoStarted_ = false;
        VideoQuit();
    }
    fullscreen_ = false;
}

void Window::Show() {
    if (ToSdl(window_)) SDL_ShowWindow(ToSdl(window_));
}

void Window::Hide() {
    if (ToSdl(window_)) SDL_HideWindow(ToSdl(window_));
}

bool Window::IsVisible() const {
    return ToSdl(window_) && (SDL_GetWindowFlags(ToSdl(window_)) & SDL_WINDOW_SHOWN);
}

void Window::SetTitle(const std::wstring& title) {
    if (!ToSdl(window_)) return;
    std::string utf8 = WideToUtf8(title);
    SDL_SetWindowTitle(ToSdl(window_), utf8.c_str());
}

bool Window::SetFullscreen(const VideoMode& mode) {
    if (!ToSdl(window_)) {
        lastError_ = "no window";
        return false;
    }
    // Find the display's own record for the mode so that SDL switches to exactly it.
    SDL_DisplayMode chosen{};
    bool found = false;
    int count = SDL_GetNumDisplayModes(0);
    // The loop stops at the first match. A refresh rate of 0 accepts the first mode of that size
    // in SDL's order.
    for (int i = 0; i < count && !found; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        if (uint32_t(m.w) == mode.width && uint32_t(m.h) == mode.height &&
            (mode.refreshRate == 0 || uint32_t(m.refresh_rate) == mode.refreshRate)) {
            chosen = m;
            found = true;
        }
    }
    if (!found) {
        // A driver without a mode list (offscreen) can only show its desktop size.
        VideoMode desktop = DesktopMode();
        // Listless holds when every listed mode equals the desktop, which includes the one-entry
        // fallback ListDisplayModes makes when the driver reports nothing.
        bool listless = true;
        for (const VideoMode& m : ListDisplayModes())
            if (!(m == desktop)) listless = false;
        if (!listless || desktop.width != mode.width || desktop.height != mode.height) {
            lastError_ = "the display has no such mode";
            return false;
        }
        // The record is built from the request; the format stays zero-initialized, which SDL reads
        // as unknown.
        chosen.w = int(mode.width);
        chosen.h = int(mode.height);
        chosen.refresh_rate = int(mode.refreshRate);
    }
    // Size and position are set before the switch so the window already covers the mode's area at
    // the origin.
    SDL_SetWindowSize(ToSdl(window_), chosen.w, chosen.h);
    SDL_SetWindowPosition(ToSdl(window_), 0, 0);
    // If the display mode is accepted but the switch to full screen fails, fullscreen_ keeps its
    // previous value.
    if (SDL_SetWindowDisplayMode(ToSdl(window_), &chosen) != 0 ||
        SDL_SetWindowFullscreen(ToSdl(window_), SDL_WINDOW_FULLSCREEN) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    fullscreen_ = true;
    return true;
}

bool Window::SetWindowed(int width, int height) {
    if (!ToSdl(window_) || width <= 0 || height <= 0) {
        lastError_ = ToSdl(window_) ? "window size must be positive" : "no window";
        return false;
    }
    // Full screen is left only when this class entered it; if leaving fails, size and position are
    // untouched.
    if (fullscreen_ && SDL_SetWindowFullscreen(ToSdl(window_), 0) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    fullscreen_ = false;
    SDL_SetWindowSize(ToSdl(window_), width, height);
    SDL_SetWindowPosition(ToSdl(window_), 0, 0);
    return true;
}

void Window::GetSize(int& width, int& height) const {
    // Both are zeroed first, so callers get 0 by 0 when there is no window.
    width = height = 0;
    if (ToSdl(window_)) SDL_GetWindowSize(ToSdl(window_), &width, &height);
}

void Window::GetDrawableSize(int& width, int& height) const {
    width = height = 0;
    if (ToSdl(window_)) SDL_GL_GetDrawableSize(ToSdl(window_), &width, &height);
}

bool Window::MakeCurrent() {
    if (!ToSdl(window_) || !context_) return false;
    return SDL_GL_MakeCurrent(ToSdl(window_), static_cast<SDL_GLContext>(context_)) == 0;
}

void Window::Swap() {
    if (ToSdl(window_)) SDL_GL_SwapWindow(ToSdl(window_));
}

void Window::SetSwapInterval(int interval) {
    // SDL applies the interval to the context current on the calling thread, which is why Create
    // sets it right after making this context current.
    if (context_) SDL_GL_SetSwapInterval(interval);
}

uint32_t Window::Id() const {
    return ToSdl(window_) ? SDL_GetWindowID(ToSdl(window_)) : 0;
}

} // namespace plat
