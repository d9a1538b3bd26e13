/*
 * Opens a plain SDL window whose picture the CPU copies in pixel by pixel from a 32-bit bitmap,
 * and tells whether a person is there to see it. Create and Destroy pair around one hold on the
 * video subsystem through Window::VideoInit and Window::VideoQuit. videoStarted_ tracks that hold
 * so Destroy quits only what Create started. Destroy also runs from the destructor and at the
 * start of every Create. Present writes into the window's own surface and then asks SDL to show
 * it.
 */
#include "platform/PixelWindow.h"

#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/font/Font.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat {

PixelWindow::~PixelWindow() {
    Destroy();
}

bool PixelWindow::Create(const std::wstring& title, int width, int height) {
    // Releases any earlier window, cursors and video hold first, so a repeated Create does not
    // leak them.
    Destroy();
    if (width <= 0 || height <= 0) {
        lastError_ = "window size must be positive";
        return false;
    }
    if (!Window::VideoInit()) {
        lastError_ = Window::LastVideoError();
        return false;
    }
    videoStarted_ = true;
    // The picture is copied by the CPU: a still dialog gains nothing from a GPU-backed window surface, which
    // would load a GL driver (and keep its allocations) before the game has chosen its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const std::string utf8 = WideToUtf8(title);
    window_ = FromSdl(SDL_CreateWindow(utf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_SHOWN));
    // videoStarted_ is already set here, so this Destroy also gives the video hold back.
    if (!ToSdl(window_)) {
        lastError_ = SDL_GetError();
        Destroy();
        return false;
    }
    // Either cursor may be null; SetHandCursor and Destroy both skip a null one.
    arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    return true;
}

void PixelWindow::Destroy() {
    if (ToSdl(window_)) {
        SDL_DestroyWindow(ToSdl(window_));
        window_ = nullptr;
    }
    // Walks the addresses of both members so each is freed once and left null, which makes a
    // second Destroy harmless.
    for (void** c : {&arrow_, &hand_}) {
        if (*c) SDL_FreeCursor(static_cast<SDL_Cursor*>(*c));
        *c = nullptr;
    }
    if (videoStarted_) {
        videoStarted_ = false;
        Window::VideoQuit();
    }
}

bool PixelWindow::Present(const font::Dib& picture) {
    // Only 32-bit pictures are taken; any other depth fails without setting LastError.
    if (!ToSdl(window_) || picture.BitsPerPixel() != 32) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(ToSdl(window_));
    if (!surface) {
        lastError_ = SDL_GetError();
        return false;
    }
    // Only the overlap is copied: an 800x600 picture in a 640x480 surface writes 640x480 pixels,
    // and a smaller picture leaves the rest of the surface as it was.
    const int w = std::min(surface->w, picture.Width()), h = std::min(surface->h, picture.Height());
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixel gives red in bits 16-23, green in 8-15 and blue in 0-7; SDL_MapRGB packs them
            // in the surface's own format.
            const uint32_t rgb = picture.Pixel(x, y);
            const uint32_t value =
                SDL_MapRGB(surface->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch +
                         x * surface->format->BytesPerPixel;
            std::memcpy(p, &value, surface->format->BytesPerPixel); // little-endian: the low bytes
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (SDL_UpdateWindowSurface(ToSdl(window_)) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    return true;
}

void PixelWindow::SetHandCursor(bool hand) {
    if (void* c = hand ? hand_ : arrow_) SDL_SetCursor(static_cast<SDL_Cursor*>(c));
}

void WaitForEvents(int timeoutMs) {
    // Without the video subsystem there is no event queue to wait on, so it returns at once
    // instead of sleeping.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_WaitEventTimeout(nullptr, timeoutMs);
}

bool InteractiveDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("VAEL_INPUT_SCRIPT")) return false;
    // Uses the driver in use when video is up, otherwise the one asked for through
    // SDL_VIDEODRIVER.
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    // Either an X11 or a Wayland display must be named.
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace plat
