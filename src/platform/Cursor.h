// Mouse cursors: the system arrow and the program's five cursors, the show counter, and clipping.
//
// Clipping the cursor to a rectangle of at most one pixel captures the mouse: SDL's relative mode takes
// over (the cursor disappears and cannot leave the window) and the reported cursor position stays where
// it was captured, while relative motion keeps arriving.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

enum CursorType : int {
    kCursorSystem = 0, // the system arrow; every type outside 1 to 5 also gives it
    kCursorArrow = 1,
    kCursorTalk = 2,
    kCursorHand = 3,
    kCursorFinger = 4,
    kCursorTrader = 5,
};

struct CursorPicture {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    std::vector<uint32_t> argb; // rows from the top, 0xAARRGGBB
};

// The picture of a program cursor (types 1 to 5); empty for the others.
CursorPicture GetCursorPicture(int type);

// Makes the cursors (SDL video must be running). True when all five program cursors could be made;
// a cursor that could not be made shows as the system arrow.
bool LoadCursors();
void FreeCursors();

// Shows the cursor of the type (see CursorType).
void SetCursor(int type);
int GetCursorType();

// The display counter: the cursor shows while it is 0 or more. Each call adds or takes one; the new
// count is returned.
int ShowCursor(bool show);

struct CursorRect {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};
// Confines the cursor to the rectangle (window pixels); null frees it. See above for capture.
void ClipCursor(const CursorRect* rect);
bool IsCursorCaptured();

} // namespace plat
