// Keyboard and mouse devices with buffered data, in the numbering the game keeps.
//
// Key codes are keyboard scan codes in the classic numbering (0x01 Escape, 0x1E A, 0xCB Left, ...):
// they index the game's 256-entry key table and are stored in the settings, so they must stay these
// numbers. A complete table maps SDL scancodes to them, the extended block (keypad Enter, right Ctrl
// and Alt, arrows, Home/End, Page Up/Down, Insert/Delete, Windows keys) included.
//
// A device is fed by the event pump (or the scripted source) and read by the game: buffered reads
// return the queued events in order, each with an object offset and a data word. For the keyboard the
// offset is the key code and bit 7 of the data means "down". For the mouse the offsets are 0 (X), 4 (Y),
// 8 (wheel) and 12 to 19 (buttons 0 to 7); axis data is signed relative motion in device units (one unit
// per pixel of unaccelerated motion; the wheel gives 120 per notch) and bit 7 of a button's data means
// "down". Devices only see input while the program has the foreground and they are acquired; losing the
// foreground takes them away (the next read reports the input as lost).
#pragma once

#include "platform/Result.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace plat::input {

// ---- Key codes ----

struct KeyCode {
    uint8_t code;       // scan code in the game's numbering
    const char* name;   // "ESCAPE", "A", "LEFT", "CAPS", ...
    int scancode;       // the SDL scancode that gives this key
    uint8_t virtualKey; // the Windows virtual-key code key messages carry (0 when the key has none)
};

// The 144 named keys, in ascending code order.
std::span<const KeyCode> KeyTable();
// Code of an SDL scancode; 0 when the key has no code (it is then not reported).
uint8_t KeyFromScancode(int scancode);
// The SDL scancode of a code; 0 (unknown) when the code names no key.
int ScancodeFromKey(uint8_t code);
// Name of a code ("" when the code names no key).
const char* KeyName(uint8_t code);
// Code of a name, ignoring case; also takes "0x" hexadecimal numbers. 0 when unknown.
uint8_t KeyFromName(std::string_view name);
// Virtual-key code of a key code (0 when none).
uint8_t VirtualKeyFromKey(uint8_t code);

// ---- Device data ----

inline constexpr uint32_t kMouseOffsetX = 0;
inline constexpr uint32_t kMouseOffsetY = 4;
inline constexpr uint32_t kMouseOffsetWheel = 8;
inline constexpr uint32_t kMouseOffsetButton0 = 12;
inline constexpr int kMouseButtons = 8;
inline constexpr int kWheelNotch = 120;
inline constexpr uint32_t kDataDown = 0x80;

struct DeviceData {
    uint32_t offset = 0;
    uint32_t data = 0;
    uint32_t timeStamp = 0; // milliseconds of the monotonic clock
    uint32_t sequence = 0;  // increases with every event of every device
};

struct MouseState {
    int32_t x = 0; // motion since the previous state read
    int32_t y = 0;
    int32_t wheel = 0;
    uint8_t buttons[kMouseButtons] = {}; // 0x80 while down
};

// An auto-reset event: Set wakes one Wait (or the next one), then it is clear again.
class Event {
public:
    void Set();
    void Wait();
    // False when the time ran out before the event was set.
    bool WaitFor(double seconds);

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool signalled_ = false;
};

enum class DeviceKind { Keyboard, Mouse };

// Cooperative-level flags.
inline constexpr uint32_t kCoopExclusive = 0x01;
inline constexpr uint32_t kCoopNonExclusive = 0x02;
inline constexpr uint32_t kCoopForeground = 0x04;
inline constexpr uint32_t kCoopBackground = 0x08;
inline constexpr uint32_t kCoopNoWinKey = 0x10;

class Device {
public:
    explicit Device(DeviceKind kind);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceKind Kind() const { return kind_; }

    // Exclusive background access is refused with DIERR_UNSUPPORTED; the other combinations are taken.
    // A background device keeps its input when the program loses the foreground.
    HRESULT SetCooperativeLevel(uint32_t flags);
    // Number of events the device keeps between reads (0, the default, keeps none).
    HRESULT SetBufferSize(uint32_t events);
    // The event is set whenever input arrives for this device (null removes it).
    HRESULT SetEventNotification(Event* event);
    // Fails with E_ACCESSDENIED while a foreground device's program has no foreground; S_FALSE when the
    // device was acquired already.
    HRESULT Acquire();
    HRESULT Unacquire();
    bool IsAcquired() const;

    // Takes up to *count buffered events, oldest first; *count receives the number taken. Results:
    // DIERR_INPUTLOST once after the foreground was lost, then DIERR_NOTACQUIRED until acquired again;
    // DI_BUFFEROVERFLOW (a success) when events were dropped because the buffer was full since the
    // previous read.
    HRESULT GetDeviceData(DeviceData* out, uint32_t* count);
    // Immediate state: for the keyboard, 256 bytes with 0x80 for each key down.
    HRESULT GetKeyboardState(uint8_t (&keys)[256]);
    // Immediate state of the mouse: motion since the previous state read, buttons now.
    HRESULT GetMouseState(MouseState& state);

private:
    friend struct System;
    DeviceKind kind_;
};

// ---- Feeding (the event pump and the scripted source) ----

void FeedKey(uint8_t code, bool down);
void FeedMouseMotion(int32_t dx, int32_t dy);
void FeedMouseWheel(int32_t delta);
void FeedMouseButton(int button, bool down);

// The cursor position in window pixels (equal to screen pixels: the window sits at 0, 0). While the
// position is held (cursor captured), updates are ignored and reads give the held position.
void SetCursorPosition(int x, int y);
void GetCursorPosition(int& x, int& y);
void HoldCursorPosition(bool hold);
bool IsCursorPositionHeld();

// Whether the program has the foreground. Losing it takes every foreground device away and clears their
// buffers and immediate states. The program starts with the foreground.
void SetForeground(bool foreground);
bool HasForeground();

// Caps Lock toggle state of the keyboard.
void SetCapsLock(bool on);
bool IsCapsLockOn();

// Back to the start state (foreground, no keys or buttons down, cursor at 0, 0, not held, Caps Lock off)
// with every device's buffer emptied. For tests and for a fresh start of the input source.
void ResetInputSource();

} // namespace plat::input
