/*
 * Builds the game's mouse cursors from small character drawings and drives the window system's
 * pointer through SDL. GetCursorPicture turns a drawing into a doubled ARGB picture, LoadCursors
 * makes SDL colour cursors of them in one process-wide state, and SetCursor picks one by type,
 * falling back to the system arrow. The same state holds the show counter for ShowCursor and the
 * capture flag for ClipCursor. ClipCursor either pins the pointer in relative mode or confines it
 * to a rectangle of the window. When SDL's video part is not initialised, these calls leave the
 * window system alone.
 */
#include "platform/Cursor.h"

#include "platform/Events.h"
#include "platform/Input.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>

#include <array>
#include <string_view>

namespace plat {

namespace {

// 16 x 16 drawings, shown at twice their size. "." is transparent.
struct Drawing {
    // Hot spot in drawing cells, before scaling.
    int hotX, hotY;
    // Each row has 16 characters, one per cell; Colour maps each character to its pixel.
    const char* rows[16];
};

constexpr Drawing kArrow = {0,
                            0,
                            {"X...............", "XX..............", "XyX.............", "XyyX............",
                             "XyyyX...........", "XyyyyX..........", "XyyyyyX.........", "XyyyyyyX........",
                             "XyyyyyyyX.......", "XyyyyyyyyX......", "XyyyyyXXXXX.....", "XyyXyyX.........",
                             "XyX.XyyX........", "XX..XyyX........", "X....XyyX.......", ".....XXXX......."}};
constexpr Drawing kTalk = {3,
                           12,
                           {"................", "...XXXXXXXXXX...", "..XooooooooooX..", ".XooooooooooooX.",
                            "XooooooooooooooX", "XooXXooXXooXXooX", "XooXXooXXooXXooX", "XooooooooooooooX",
                            ".XooooooooooooX.", "..XXXooooXXXXX..", "....XoooX.......", "...XooX.........",
                            "...XoX..........", "...XX...........", "................", "................"}};
constexpr Drawing kHand = {8,
                           8,
                           {".......XX.......", "...XX.XssXXX....", "..XssXXssXssX...", "..XssXXssXssX.XX",
                            "...XssXssXssXXsX", "...XssXssXssXssX", ".XX.XsssssssXssX", "XssXXssssssssssX",
                            "XsssXssssssssssX", ".XssssssssssssX.", "..XsssssssssssX.", "..XssssssssssX..",
                            "...XsssssssssX..", "....XsssssssX...", ".....XssssssX...", ".....XXXXXXXX..."}};
constexpr Drawing kFinger = {5,
                             0,
                             {".....XX.........", "....XssX........", "....XssX........", "....XssX........",
                              "....XssXXX......", "....XssXssXXX...", ".XX.XssXssXssXX.", "XssXXssXssXssXsX",
                              "XsssXsssssssssX.", ".XssssssssssssX.", "..XsssssssssssX.", "..XssssssssssX..",
                              "...XsssssssssX..", "....XsssssssX...", ".....XssssssX...",
                              ".....XXXXXXXX..."}};
constexpr Drawing kTrader = {7,
                             7,
                             {"................", "......XXXX......", ".....XbbbbX.....", "......XbbX......",
                              ".....XXXXXX.....", "....XbbbbbbX....", "...XbbbyyybbX...", "..XbbbybbbbbbX..",
                              "..XbbbbyybbbbX..", "..XbbbbbbybbbX..", "..XbbbyyybbbbX..", "..XbbbbbbbbbbX..",
                              "...XbbbbbbbbX...", "....XXXXXXXX....", "................",
                              "................"}};

// Each drawing cell becomes kScale by kScale pixels, so every picture is 32 by 32.
constexpr int kScale = 2;

// Packed as ARGB to match the surface format in LoadCursors; '.' and any character not listed get
// alpha 0 and so are transparent.
uint32_t Colour(char c) {
    switch (c) {
    case 'X':
        return 0xFF101010; // outline
    case 'o':
        return 0xFFFFFFFF; // white
    case 'y':
        return 0xFFE8C040; // gold
    case 'b':
        return 0xFF8B5A2B; // leather
    case 's':
        return 0xFFF0C8A0; // skin
    default:
        return 0x00000000;
    }
}

// Only the five drawn types have a drawing; any other type gets null.
const Drawing* DrawingOf(int type) {
    switch (type) {
    case kCursorArrow:
        return &kArrow;
    case kCursorTalk:
        return &kTalk;
    case kCursorHand:
        return &kHand;
    case kCursorFinger:
        return &kFinger;
    case kCursorTrader:
        return &kTrader;
    default:
        return nullptr;
    }
}

struct CursorState {
    // Indexed directly by cursor type; slot 0 holds the system arrow used as the fallback.
    std::array<SDL_Cursor*, 6> cursors{}; // 0 is the system arrow
    int type = kCursorSystem;
    // The pointer is visible while this is 0 or above; each hide subtracts one and each show adds
    // one.
    int showCount = 0;
    // True while ClipCursor has the pointer pinned in relative mode.
    bool captured = false;
};

CursorState& State() {
    // Built on first use, so it exists whenever any function here runs.
    static CursorState state;
    return state;
}

SDL_Window* ClipWindow() {
    // The window that receives events first, then the one under the mouse, then the one with
    // keyboard focus; null when none is known.
    if (SDL_Window* w = ToSdl(GetEventWindow())) return w;
    if (SDL_Window* w = SDL_GetMouseFocus()) return w;
    return SDL_GetKeyboardFocus();
}

} // namespace

CursorPicture GetCursorPicture(int type) {
    CursorPicture picture;
    const Drawing* d = DrawingOf(type);
    // Types without a drawing get the default picture, with no pixels.
    if (!d) return picture;
    picture.width = picture.height = 16 * kScale;
    picture.hotX = d->hotX * kScale;
    // The hot spot is doubled with the drawing: the talk cursor's cell (3, 12) becomes pixel (6,
    // 24).
    picture.hotY = d->hotY * kScale;
    picture.argb.resize(static_cast<size_t>(picture.width * picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.argb[static_cast<size_t>(y * picture.width + x)] =
                Colour(d->rows[y / kScale][x / kScale]);
    return picture;
}

bool LoadCursors() {
    CursorState& s = State();
    // Earlier cursors are freed first, so loading again does not leak them.
    FreeCursors();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // A failure here leaves the result unchanged; only the drawn cursors count towards it.
    s.cursors[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    bool all = true;
    for (int type = kCursorArrow; type <= kCursorTrader; ++type) {
        CursorPicture p = GetCursorPicture(type);
        // The surface only borrows p's pixels, so it is freed in the same iteration, before p goes
        // out of scope.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(p.argb.data(), p.width, p.height, 32,
                                                                  p.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            s.cursors[static_cast<size_t>(type)] = SDL_CreateColorCursor(surface, p.hotX, p.hotY);
            SDL_FreeSurface(surface);
        }
        // A failed cursor leaves its slot null, and SetCursor then falls back to the system arrow.
        if (!s.cursors[static_cast<size_t>(type)]) all = false;
    }
    return all;
}

void FreeCursors() {
    CursorState& s = State();
    for (SDL_Cursor*& c : s.cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
}

void SetCursor(int type) {
    CursorState& s = State();
    // Types outside the drawn range all become the system cursor. The type is stored before the
    // video check, so GetCursorType reports it even with no window.
    if (type < kCursorArrow || type > kCursorTrader) type = kCursorSystem;
    s.type = type;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Cursor* c = s.cursors[static_cast<size_t>(type)];
    if (!c) c = s.cursors[0];
    // Called every frame: only a change reaches the window system.
    if (c && SDL_GetCursor() != c) SDL_SetCursor(c);
}

int GetCursorType() {
    return State().type;
}

int ShowCursor(bool show) {
    CursorState& s = State();
    // Example: starting from 0, two hides give -2, and the pointer stays hidden until two shows
    // bring it back to 0.
    s.showCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(s.showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s.showCount;
}

void ClipCursor(const CursorRect* rect) {
    CursorState& s = State();
    bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    // The window may be null; then confinement is skipped, but the capture state still changes.
    SDL_Window* window = video ? ClipWindow() : nullptr;
    if (!rect) {
        // A null rectangle releases everything: relative mode if this code had turned it on, the
        // window confinement and the held position.
        if (s.captured && video) SDL_SetRelativeMouseMode(SDL_FALSE);
        if (window) SDL_SetWindowMouseRect(window, nullptr);
        input::HoldCursorPosition(false);
        s.captured = false;
        return;
    }
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    // A rectangle of at most one pixel each way, empty ones included, pins the pointer: it is
    // moved to the rectangle's corner and held there, and SDL's relative mode reports motion as
    // deltas instead.
    if (w <= 1 && h <= 1) {
        input::HoldCursorPosition(false);
        input::SetCursorPosition(rect->left, rect->top);
        input::HoldCursorPosition(true);
        if (video) SDL_SetRelativeMouseMode(SDL_TRUE);
        s.captured = true;
        return;
    }
    // Going from a pinned pointer to a larger area first leaves relative mode and lets the
    // position go.
    if (s.captured) {
        if (video) SDL_SetRelativeMouseMode(SDL_FALSE);
        input::HoldCursorPosition(false);
        s.captured = false;
    }
    if (window) {
        // Confines the pointer to the rectangle in window coordinates, with width and height taken
        // from its corners.
        SDL_Rect r{rect->left, rect->top, w, h};
        SDL_SetWindowMouseRect(window, &r);
    }
}

bool IsCursorCaptured() {
    return State().captured;
}

} // namespace plat
