#include "engine/core/ControlCore.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h" // g_FrameTime
#include "platform/Input.h"
#include "platform/Shell.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using plat::input::DeviceData;

uint8_t g_KeyState[256];
int32_t g_MouseX, g_MouseY;
int32_t g_MouseDeltaX, g_MouseDeltaY, g_MouseWheel;
uint8_t g_MouseButton[kMouseButtonCount];
uint8_t g_MouseWentDown[kMouseButtonCount];
uint8_t g_MouseReleased[kMouseButtonCount];
uint8_t g_MouseDoubleClick[kMouseButtonCount];
uint8_t g_MouseClickValid[kMouseButtonCount];
int32_t g_MouseFramesHeld[kMouseButtonCount];
int32_t g_MouseMovedX[kMouseButtonCount];
int32_t g_MouseMovedY[kMouseButtonCount];
int32_t g_MousePressX[kMouseButtonCount];
int32_t g_MousePressY[kMouseButtonCount];
uint8_t g_MouseDragging[kMouseButtonCount];
int32_t g_MousePrevX = -1, g_MousePrevY = -1;
float g_TimeSinceLeftPress = 100.0f;

namespace {

constexpr uint32_t kBufferEvents = 16;
constexpr float kDoubleClickSeconds = 0.45f;
constexpr float kAfterDoubleClick = 20.0f; // so that a third quick press makes no second double click
constexpr int kClickSlop = 4;
constexpr int kDragDistance = 10;
constexpr int kDragUpdates = 80;

std::unique_ptr<plat::input::Device> g_pKeyboard;
std::unique_ptr<plat::input::Device> g_pMouse;

// Shared with the mouse reader thread; touched only under g_MouseLock.
std::mutex g_MouseLock;
plat::input::Event g_MouseEvent;
bool g_MouseQuit = false;
int32_t g_SumX = 0, g_SumY = 0, g_SumWheel = 0;
uint8_t g_ButtonStates[kMouseButtonCount] = {};
// Buttons that went down since the last snapshot. A press and its release inside one frame (a tap on a
// touchpad, a quick click with frames of 16 ms) would leave the button up at both snapshots and the
// click unseen: the snapshot shows such a button down, so the frame publishes the press and the next
// one the release.
uint8_t g_ButtonPressSeen[kMouseButtonCount] = {};

std::thread g_MouseThread;

// Always called with g_MouseLock held.
void DrainMouseBuffer() {
    if (!g_pMouse) return;
    bool overflowed = false;
    for (;;) {
        DeviceData event;
        uint32_t count = 1;
        HRESULT hr = g_pMouse->GetDeviceData(&event, &count);
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            g_pMouse->Acquire();
            break;
        }
        if (Failed(hr) || count == 0) break;
        if (hr == DI_BUFFEROVERFLOW) overflowed = true;
        int32_t value = static_cast<int32_t>(event.data);
        switch (event.offset) {
        case plat::input::kMouseOffsetX:
            g_SumX += value;
            break;
        case plat::input::kMouseOffsetY:
            g_SumY += value;
            break;
        case plat::input::kMouseOffsetWheel:
            g_SumWheel += value;
            break;
        default:
            if (event.offset >= plat::input::kMouseOffsetButton0 &&
                event.offset < plat::input::kMouseOffsetButton0 + kMouseButtonCount) {
                const int button = static_cast<int>(event.offset - plat::input::kMouseOffsetButton0);
                g_ButtonStates[button] = (event.data & 0x80) ? 1 : 0;
                if (g_ButtonStates[button]) g_ButtonPressSeen[button] = 1;
            }
            break;
        }
    }
    // Button changes were dropped: take the buttons as they are now, so that no lost release leaves a
    // button held for good.
    if (overflowed) {
        plat::input::MouseState state;
        if (Succeeded(g_pMouse->GetMouseState(state))) {
            for (int i = 0; i < kMouseButtonCount; ++i)
                g_ButtonStates[i] = (state.buttons[i] & 0x80) ? 1 : 0;
            // The immediate state keeps its own motion count; the buffered motion was already summed.
        }
    }
}

void MouseThreadProc() {
    for (;;) {
        g_MouseEvent.Wait();
        std::lock_guard lock(g_MouseLock);
        if (g_MouseQuit) return;
        DrainMouseBuffer();
    }
}

void TakeMouseSnapshot(uint8_t (&buttons)[kMouseButtonCount]) {
    std::lock_guard lock(g_MouseLock);
    DrainMouseBuffer();
    int x = 0, y = 0;
    plat::input::GetCursorPosition(x, y);
    g_MouseX = x;
    g_MouseY = y;
    g_MouseDeltaX = g_SumX;
    g_MouseDeltaY = g_SumY;
    g_MouseWheel = g_SumWheel;
    g_SumX = g_SumY = g_SumWheel = 0;
    for (int i = 0; i < kMouseButtonCount; ++i)
        buttons[i] = g_ButtonStates[i] | g_ButtonPressSeen[i];
    std::memset(g_ButtonPressSeen, 0, sizeof g_ButtonPressSeen);
}

void StopMouseThread() {
    if (!g_MouseThread.joinable()) return;
    {
        std::lock_guard lock(g_MouseLock);
        g_MouseQuit = true;
    }
    g_MouseEvent.Set();
    g_MouseThread.join();
    g_MouseQuit = false;
}

// The reader thread must be woken and joined before the process ends: a running thread at exit ends the
// process abnormally.
struct ShutdownGuard {
    ~ShutdownGuard() { StopInput(); }
} g_ShutdownGuard;

} // namespace

HRESULT InitInput() {
    if (Failed(CreateKeyboard(false, true, false, false))) return E_FAIL;
    if (Failed(CreateMouse())) return E_FAIL;
    return S_OK;
}

HRESULT CreateKeyboard(bool exclusive, bool foreground, bool immediate, bool noWindowsKey) {
    using namespace plat::input;
    uint32_t flags =
        (exclusive ? kCoopExclusive : kCoopNonExclusive) | (foreground ? kCoopForeground : kCoopBackground);
    if (!exclusive && foreground && noWindowsKey) flags |= kCoopNoWinKey;

    if (g_pKeyboard) g_pKeyboard->Unacquire();
    g_pKeyboard = std::make_unique<Device>(DeviceKind::Keyboard);
    HRESULT hr = g_pKeyboard->SetCooperativeLevel(flags);
    if (hr == DIERR_UNSUPPORTED && !foreground && exclusive) {
        StopInput();
        plat::ShowMessageBox(L"Keyboard", L"SetCooperativeLevel() returned DIERR_UNSUPPORTED.\n"
                                          L"For security reasons, background exclusive keyboard\n"
                                          L"access is not allowed.");
        return S_OK;
    }
    if (Failed(hr)) return LOG_ERROR(L"something is wrong with keyboard", hr);
    if (!immediate) g_pKeyboard->SetBufferSize(kBufferEvents);
    g_pKeyboard->Acquire();
    UpdateKeyboard();
    ResetInputState();
    return S_OK;
}

HRESULT CreateMouse() {
    using namespace plat::input;
    StopMouseThread();
    {
        std::lock_guard lock(g_MouseLock);
        std::memset(g_ButtonStates, 0, sizeof g_ButtonStates);
        std::memset(g_ButtonPressSeen, 0, sizeof g_ButtonPressSeen);
        g_SumX = g_SumY = g_SumWheel = 0;
        g_pMouse = std::make_unique<Device>(DeviceKind::Mouse);
    }
    HRESULT hr = g_pMouse->SetCooperativeLevel(kCoopNonExclusive | kCoopForeground);
    if (Failed(hr)) return LOG_ERROR(L"Failed to set cooperative level", hr);
    g_MouseThread = std::thread(MouseThreadProc);
    // The reader thread would run at the highest priority; raising a thread's priority needs rights a
    // player's process does not have, and the thread only adds numbers up.
    hr = g_pMouse->SetEventNotification(&g_MouseEvent);
    if (Failed(hr)) return hr;
    hr = g_pMouse->SetBufferSize(kBufferEvents);
    if (Failed(hr)) return hr;
    hr = g_pMouse->Acquire();
    if (Failed(hr)) return LOG_ERROR(L"Cant acquire mouse input.", hr);
    return S_OK;
}

bool UpdateInput() {
    UpdateMouse();
    return UpdateKeyboard();
}

void UpdateMouse() {
    if (!g_pMouse) return;

    // The immediate state only tells whether the mouse was lost.
    plat::input::MouseState state;
    HRESULT hr = g_pMouse->GetMouseState(state);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        // Whatever the buttons did while the mouse was away is unknown: count them as up, so that a
        // button held when the focus went neither stays held nor makes a new press every frame. A
        // button that is down again shows with its next press.
        {
            std::lock_guard lock(g_MouseLock);
            std::memset(g_ButtonStates, 0, sizeof g_ButtonStates);
            std::memset(g_ButtonPressSeen, 0, sizeof g_ButtonPressSeen);
        }
        g_pMouse->Acquire();
    }

    uint8_t buttons[kMouseButtonCount];
    if (g_MousePrevX == -1 && g_MousePrevY == -1) TakeMouseSnapshot(buttons);
    g_MousePrevX = g_MouseX;
    g_MousePrevY = g_MouseY;
    TakeMouseSnapshot(buttons);
    int32_t dx = g_MouseX - g_MousePrevX, dy = g_MouseY - g_MousePrevY;

    g_TimeSinceLeftPress += g_FrameTime;

    for (int i = 0; i < kMouseButtonCount; ++i) {
        uint8_t before = g_MouseButton[i], now = buttons[i];
        g_MouseWentDown[i] = 0;
        g_MouseReleased[i] = 0;
        g_MouseDoubleClick[i] = 0;
        g_MouseButton[i] = now;
        if (now && !before) {
            g_MouseWentDown[i] = 1;
            if (i == 0) {
                if (g_TimeSinceLeftPress <= kDoubleClickSeconds) {
                    g_MouseDoubleClick[0] = 1;
                    g_TimeSinceLeftPress = kAfterDoubleClick;
                } else {
                    g_TimeSinceLeftPress = 0.0f;
                }
            }
            g_MouseClickValid[i] = 1;
            g_MouseFramesHeld[i] = 0;
            g_MouseMovedX[i] = g_MouseMovedY[i] = 0;
            g_MousePressX[i] = g_MouseX;
            g_MousePressY[i] = g_MouseY;
            g_MouseDragging[i] = 0;
        }
        if (now) {
            ++g_MouseFramesHeld[i];
            g_MouseMovedX[i] += std::abs(dx);
            g_MouseMovedY[i] += std::abs(dy);
            if (g_MouseMovedX[i] > kClickSlop || g_MouseMovedY[i] > kClickSlop) g_MouseClickValid[i] = 0;
            if (g_MouseFramesHeld[i] >= kDragUpdates || g_MouseMovedX[i] > kDragDistance ||
                g_MouseMovedY[i] > kDragDistance)
                g_MouseDragging[i] = 1;
        } else if (before) {
            g_MouseReleased[i] = 1;
        }
    }
}

bool UpdateKeyboard() {
    for (uint8_t& state : g_KeyState) {
        if (state == KEY_RELEASED)
            state = KEY_UP;
        else if (state == KEY_WENT_DOWN)
            state = KEY_HELD;
    }
    if (!g_pKeyboard) return true;

    DeviceData events[kBufferEvents];
    uint32_t count = kBufferEvents;
    HRESULT hr = g_pKeyboard->GetDeviceData(events, &count);
    if (Failed(hr)) {
        // Lost (the window lost the foreground): nothing known is valid any more.
        ResetInputState();
        if (Failed(g_pKeyboard->Acquire())) return false;
        count = kBufferEvents;
        hr = g_pKeyboard->GetDeviceData(events, &count);
        if (Failed(hr)) count = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        g_KeyState[events[i].offset & 0xFF] = (events[i].data & 0x80) ? KEY_WENT_DOWN : KEY_RELEASED;

    // More key changes arrived than the device keeps: the dropped ones are unknown, so bring the table in
    // line with the keys as they are now. A lost release would otherwise leave its key held for good.
    if (hr == DI_BUFFEROVERFLOW) {
        uint8_t keys[256];
        if (Succeeded(g_pKeyboard->GetKeyboardState(keys))) {
            for (int code = 0; code < 256; ++code) {
                bool down = (keys[code] & 0x80) != 0;
                uint8_t& state = g_KeyState[code];
                if (down && (state == KEY_UP || state == KEY_RELEASED))
                    state = KEY_WENT_DOWN;
                else if (!down && (state == KEY_WENT_DOWN || state == KEY_HELD))
                    state = KEY_RELEASED;
            }
        }
    }
    return true;
}

void ResetInputState() {
    std::memset(g_KeyState, 0, sizeof g_KeyState);
    for (int i = 0; i < kMouseButtonCount; ++i) {
        g_MousePressX[i] = g_MousePressY[i] = 0;
        g_MouseMovedX[i] = g_MouseMovedY[i] = 0;
        g_MouseFramesHeld[i] = 0;
        g_MouseClickValid[i] = 1;
        g_MouseDoubleClick[i] = 0;
        g_MouseReleased[i] = 0;
        g_MouseWentDown[i] = 0;
        g_MouseButton[i] = 0;
    }
}

void StopInput() {
    if (g_pKeyboard) g_pKeyboard->Unacquire();
    if (g_pMouse) {
        g_pMouse->Unacquire();
        g_pMouse->SetEventNotification(nullptr);
    }
    g_pKeyboard.reset();
    {
        std::lock_guard lock(g_MouseLock);
        g_pMouse.reset();
    }
    StopMouseThread();
}

bool IsMouseThreadRunning() {
    return g_MouseThread.joinable();
}
