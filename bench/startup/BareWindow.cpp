// The floor for start-up: a program that opens the same kind of window the game opens (SDL video, a
// borderless 1024x768 window with a GL 3.3 core context, immediate presentation), clears it, presents
// that one frame and reports it the way the game reports a drawn frame: one line appended to the file
// named by VAEL_TAPE. Nothing else: no data, no device objects, no shaders.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {
using BareClearColorFn = void (*)(float, float, float, float);
using BareClearFn = void (*)(unsigned);
constexpr unsigned kBareColorBufferBit = 0x00004000u;
} // namespace

int main(int, char**) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow(
        "bare", 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    auto clearColor = reinterpret_cast<BareClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<BareClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!clearColor || !clear) return 1;
    clearColor(0.0f, 0.0f, 0.0f, 1.0f);
    clear(kBareColorBufferBit);
    SDL_GL_SwapWindow(window);
    if (const char* tape = std::getenv("VAEL_TAPE")) {
        if (FILE* f = std::fopen(tape, "ab")) {
            std::fputs("{\"frame\":0}\n", f);
            std::fclose(f);
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
