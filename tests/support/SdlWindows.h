#pragma once
// Tests that drive a real SDL window hand it to the platform as its opaque window handle (inside the
// platform the handle is SDL's window).
#include "platform/NativeWindow.h"

#include <SDL2/SDL.h>

namespace testsupport {

inline plat::NativeWindow* AsNativeWindow(SDL_Window* window) {
    return reinterpret_cast<plat::NativeWindow*>(window);
}
inline SDL_Window* AsSdlWindow(plat::NativeWindow* window) { return reinterpret_cast<SDL_Window*>(window); }

} // namespace testsupport
