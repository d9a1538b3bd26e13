// A small ordinary window that the program paints itself on the CPU: the launcher, which opens before
// the game's own window and graphics device exist. Its events arrive through the usual event pump
// (platform/Events.h) once the window is made the event window.
#pragma once

#include "platform/NativeWindow.h"

#include <cstdint>
#include <string>


namespace plat {

namespace font {
class Dib;
}

class PixelWindow {
public:
    PixelWindow() = default;
    ~PixelWindow();
    PixelWindow(const PixelWindow&) = delete;
    PixelWindow& operator=(const PixelWindow&) = delete;

    // A decorated, fixed-size window centred on the desktop, shown at once. False (with LastError) when
    // there is no video or the window cannot be made; a second Create replaces the first window.
    bool Create(const std::wstring& title, int width, int height);
    void Destroy();
    bool IsOpen() const { return window_ != nullptr; }

    // Shows the picture (a 32-bit bitmap of the window's size; a larger one is cut, a smaller one leaves
    // the rest as it was). False when the window's surface is unavailable.
    bool Present(const font::Dib& picture);

    // The system's hand cursor over links, the arrow elsewhere.
    void SetHandCursor(bool hand);

    NativeWindow* Handle() const { return window_; }
    const std::string& LastError() const { return lastError_; }

private:
    NativeWindow* window_ = nullptr;
    void* arrow_ = nullptr; // SDL_Cursor
    void* hand_ = nullptr;
    bool videoStarted_ = false;
    std::string lastError_;
};

// Sleeps until an event is pending or the time (milliseconds) is over; the event stays queued.
void WaitForEvents(int timeoutMs);

// True when a person can see and answer a window: no scripted input (VAEL_INPUT_SCRIPT), a display to
// show it on, and neither of SDL's headless video drivers (offscreen, dummy).
bool InteractiveDisplay();

} // namespace plat
