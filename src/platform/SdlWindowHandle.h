#pragma once
// Inside the platform layer only: the opaque window handle is SDL's window.
#include "platform/NativeWindow.h"

#include <SDL.h>

namespace plat {

inline SDL_Window* ToSdl(NativeWindow* window) { return reinterpret_cast<SDL_Window*>(window); }
inline NativeWindow* FromSdl(SDL_Window* window) { return reinterpret_cast<NativeWindow*>(window); }

} // namespace plat
