// Keyboard and mouse input, published once a frame as plain globals that every part of the game reads.
//
// The keyboard is read on the main thread. The mouse is drained by a reader thread of its own, which
// wakes whenever mouse data arrives and adds it up under a lock; the main thread takes the sums once a
// frame under the same lock. UpdateInput runs once per frame before the game state's function, so all
// code of one frame sees the same input.
//
// Every global here is writable on purpose: a consumer that has handled an event clears its entry (for
// example g_KeyState of Escape, or g_MouseReleased[0]) so that code running later in the same frame no
// longer sees it.
#pragma once

#include "platform/Result.h"

#include <cstdint>

inline constexpr int kMouseButtonCount = 8;

// g_KeyState values.
inline constexpr uint8_t KEY_UP = 0;
inline constexpr uint8_t KEY_WENT_DOWN = 1; // went down during the last frame
inline constexpr uint8_t KEY_HELD = 2;      // was down already at the previous update
inline constexpr uint8_t KEY_RELEASED = 3;  // released during the last frame

// Indexed by the keyboard scan code (0x01 Escape, 0x1E A, 0xCB Left, ...; platform/Input.h).
extern uint8_t g_KeyState[256];

// Cursor position in screen pixels, taken at the update.
extern int32_t g_MouseX, g_MouseY;
// This frame's relative mouse motion and wheel, in device units (the wheel gives 120 per notch).
extern int32_t g_MouseDeltaX, g_MouseDeltaY, g_MouseWheel;

// Per button: 0 left, 1 right, 2 middle, 3 to 7 further buttons.
extern uint8_t g_MouseButton[kMouseButtonCount];   // down now (also the previous state for the next update)
extern uint8_t g_MouseWentDown[kMouseButtonCount]; // went down at this update
extern uint8_t g_MouseReleased[kMouseButtonCount]; // released at this update: the click the interface takes
extern uint8_t g_MouseDoubleClick[kMouseButtonCount]; // this press completed a double click (left only)
extern uint8_t g_MouseClickValid[kMouseButtonCount];  // the pointer stayed within 4 pixels since the press
extern int32_t g_MouseFramesHeld[kMouseButtonCount];  // updates since the press, the press counting as 1
extern int32_t g_MouseMovedX[kMouseButtonCount];      // summed absolute cursor movement since the press
extern int32_t g_MouseMovedY[kMouseButtonCount];
extern int32_t g_MousePressX[kMouseButtonCount]; // cursor position at the press
extern int32_t g_MousePressY[kMouseButtonCount];
extern uint8_t g_MouseDragging[kMouseButtonCount]; // held 80 updates or moved more than 10 pixels; cleared at
                                                   // the next press

// The cursor position of the previous update; (-1, -1) until the first update primes it.
extern int32_t g_MousePrevX, g_MousePrevY;
// Seconds since the last left press (by the sum of frame times); 100 at start.
extern float g_TimeSinceLeftPress;

// Creates the keyboard (non-exclusive, foreground, buffered) and the mouse with its reader thread.
// 0 on success; E_FAIL when the keyboard or the mouse set-up fails.
HRESULT InitInput();
HRESULT CreateKeyboard(bool exclusive, bool foreground, bool immediate, bool noWindowsKey);
HRESULT CreateMouse();
// UpdateMouse, then UpdateKeyboard; the keyboard's result.
bool UpdateInput();
void UpdateMouse();
// False when the keyboard was lost and cannot be acquired again (the program is in the background).
bool UpdateKeyboard();
// Clears the key table and every button record except the dragging flags.
void ResetInputState();
// Releases both devices and ends the mouse reader thread (woken and joined). Safe to call more than
// once; it also runs at the end of the process when nobody called it.
void StopInput();
// Whether the mouse reader thread runs.
bool IsMouseThreadRunning();
