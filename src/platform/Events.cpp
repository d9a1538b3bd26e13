/*
 * Turns SDL events into the program's window messages and feeds the same input to the input
 * devices. PumpEvents drains SDL through OnEvent, which updates input state before posting.
 * PeekMessage pumps, then pops the oldest message; when the queue is empty and an input script is
 * running, it lets the script deliver its frame. While a script runs, real keyboard, mouse and
 * focus events are dropped, but close, paint and size still pass. Every function shares the one
 * locked Queue.
 */
#include "platform/Events.h"

#include "platform/Input.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"

#include "platform/SdlWindowHandle.h"

#include <SDL.h>

#include <cmath>
#include <deque>
#include <mutex>

namespace plat {

namespace {

struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
    SDL_Window* window = nullptr;
    double wheelRest = 0.0;  // fractions of a notch from smooth-scrolling wheels
    bool closeAsked = false; // the window system asked to close (it tends to ask twice)

    static Queue& Get() {
        static Queue* queue = new Queue; // never destroyed: usable from static destructors
        return *queue;
    }
};

constexpr uint32_t kVkMenu = 0x12;
constexpr uint32_t kVkF10 = 0x79;

// Accepts events without a window id, and every event until a window is registered; after that,
// events of other windows are dropped.
bool FromOurWindow(uint32_t windowId) {
    SDL_Window* window = Queue::Get().window;
    return !window || windowId == 0 || windowId == SDL_GetWindowID(window);
}

// On a layout where the key in Q's place types 'a', the virtual key is 'A' while the key code
// still names the Q position.
uint32_t VirtualKeyOf(const SDL_Keysym& key) {
    // Letters follow the keyboard layout, as virtual keys do; everything else goes by position.
    if (key.sym >= 'a' && key.sym <= 'z') return static_cast<uint32_t>(key.sym - 'a' + 'A');
    return input::VirtualKeyFromKey(input::KeyFromScancode(key.scancode));
}

char32_t ControlCharacterOf(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return 8;
    case SDL_SCANCODE_TAB:
        return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
        return 13;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

// SDL's X1 and X2 (4 and 5) become 3 and 4, and buttons up to 8 become up to 7; -1 makes OnEvent
// drop the event.
int ButtonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return sdlButton >= 4 && sdlButton <= 8 ? sdlButton - 1 : -1; // X1, X2 and further
    }
}


void OnKey(const SDL_KeyboardEvent& e) {
    bool down = e.type == SDL_KEYDOWN;
    uint8_t code = input::KeyFromScancode(e.keysym.scancode);
    input::SetCapsLock((e.keysym.mod & KMOD_CAPS) != 0);
    // Auto-repeats only post messages, so devices see one press per hold.
    if (!e.repeat) input::FeedKey(code, down);

    Message m;
    m.virtualKey = VirtualKeyOf(e.keysym);
    m.keyCode = code;
    m.repeat = e.repeat != 0;
    bool alt = (e.keysym.mod & KMOD_ALT) != 0, ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    // Alt+X gives SysKeyDown and Ctrl+Alt+X gives KeyDown; the Alt and F10 keys alone are always
    // system keys.
    bool sys = (alt && !ctrl) || m.virtualKey == kVkMenu || m.virtualKey == kVkF10;
    m.type = down ? (sys ? MessageType::SysKeyDown : MessageType::KeyDown)
                  : (sys ? MessageType::SysKeyUp : MessageType::KeyUp);
    PostMessage(m);
    // Printable characters come from OnText. Here Return down adds Char 13 after KeyDown, while
    // Alt+Return posts no Char.
    if (down && !sys) {
        if (char32_t c = ControlCharacterOf(e.keysym.scancode)) {
            Message ch;
            ch.type = MessageType::Char;
            ch.character = c;
            PostMessage(ch);
        }
    }
}

void OnText(const SDL_TextInputEvent& e) {
    for (wchar_t c : Utf8ToWide(e.text)) {
        Message m;
        m.type = MessageType::Char;
        m.character = static_cast<char32_t>(c);
        PostMessage(m);
    }
}

// The position comes from the input state, so while it is held every mouse message carries the
// held point.
Message MouseMessage(MessageType type) {
    Message m;
    m.type = type;
    input::GetCursorPosition(m.x, m.y);
    return m;
}

// Closing the last window also makes SDL ask to quit, and a signal asks again: the program gets one
// request to close, as the window gets one close message.
void PostCloseOnce() {
    Queue& q = Queue::Get();
    {
        std::lock_guard lock(q.mutex);
        if (q.closeAsked) return;
        q.closeAsked = true;
    }
    // Posted after unlocking, because PostMessage takes the same non-recursive mutex.
    PostMessage(Message{.type = MessageType::Close});
}

void OnEvent(const SDL_Event& e, bool scripted) {
    switch (e.type) {
    case SDL_QUIT:
        PostCloseOnce();
        break;
    case SDL_WINDOWEVENT:
        if (!FromOurWindow(e.window.windowID)) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            PostCloseOnce();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            PostMessage(Message{.type = MessageType::Paint});
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            PostMessage(
                Message{.type = MessageType::Size, .width = e.window.data1, .height = e.window.data2});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            if (scripted) break;
            bool active = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            // Losing focus clears foreground devices before Activate is posted; Caps Lock is
            // re-read since it may have changed meanwhile.
            input::SetForeground(active);
            input::SetCapsLock((SDL_GetModState() & KMOD_CAPS) != 0);
            PostMessage(Message{.type = MessageType::Activate, .active = active});
            break;
        }
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!scripted && FromOurWindow(e.key.windowID)) OnKey(e.key);
        break;
    case SDL_TEXTINPUT:
        if (!scripted && FromOurWindow(e.text.windowID)) OnText(e.text);
        break;
    case SDL_MOUSEMOTION:
        if (scripted || !FromOurWindow(e.motion.windowID)) break;
        input::FeedMouseMotion(e.motion.xrel, e.motion.yrel);
        input::SetCursorPosition(e.motion.x, e.motion.y);
        PostMessage(MouseMessage(MessageType::MouseMove));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (scripted || !FromOurWindow(e.button.windowID)) break;
        int button = ButtonIndex(e.button.button);
        if (button < 0) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Stored first so that the button message carries the click point.
        input::SetCursorPosition(e.button.x, e.button.y);
        input::FeedMouseButton(button, down);
        Message m = MouseMessage(ButtonMessage(button, down));
        m.button = button;
        PostMessage(m);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (scripted || !FromOurWindow(e.wheel.windowID)) break;
        Queue& q = Queue::Get();
        double notches = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        q.wheelRest += notches * input::kWheelNotch;
        // Whole units go out and the rest stays, truncated toward zero: three rests of 0.4 make
        // 1.2, which reports 1 and keeps 0.2; a rest of -1.7 reports -1 and keeps -0.7.
        int delta = static_cast<int>(std::trunc(q.wheelRest));
        q.wheelRest -= delta;
        if (delta == 0) break;
        input::FeedMouseWheel(delta);
        Message m = MouseMessage(MessageType::MouseWheel);
        m.wheelDelta = delta;
        PostMessage(m);
        break;
    }
    default:
        break;
    }
}

// False with out untouched when the queue is empty.
bool PopMessage(Message& out) {
    Queue& q = Queue::Get();
    std::lock_guard lock(q.mutex);
    if (q.messages.empty()) return false;
    out = q.messages.front();
    q.messages.pop_front();
    return true;
}

} // namespace

MessageType ButtonMessage(int button, bool down) {
    switch (button) {
    case 0:
        return down ? MessageType::LButtonDown : MessageType::LButtonUp;
    case 1:
        return down ? MessageType::RButtonDown : MessageType::RButtonUp;
    case 2:
        return down ? MessageType::MButtonDown : MessageType::MButtonUp;
    default:
        return down ? MessageType::XButtonDown : MessageType::XButtonUp;
    }
}

void PumpEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    bool scripted = ActiveInputScript() != nullptr;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        OnEvent(e, scripted);
}

// With a script, the first empty-queue call of a frame delivers it and returns its first message,
// and later calls return the rest. The next empty-queue call advances the frame and returns false,
// so each frame ends with one false. A frame that delivers nothing advances at once.
bool PeekMessage(Message& out) {
    PumpEvents();
    if (PopMessage(out)) return true;
    if (ScriptedInput* script = ActiveInputScript()) {
        if (!script->DeliveredThisFrame()) {
            script->DeliverCurrentFrame();
            if (PopMessage(out)) return true;
        }
        script->NextFrame();
    }
    return false;
}

void PostMessage(const Message& message) {
    Queue& q = Queue::Get();
    std::lock_guard lock(q.mutex);
    q.messages.push_back(message);
}

void PostQuitMessage(int code) {
    PostMessage(Message{.type = MessageType::Quit, .code = code});
}

// Also drops partial wheel motion and re-arms PostCloseOnce, so a later close request posts again.
void ClearMessages() {
    Queue& q = Queue::Get();
    std::lock_guard lock(q.mutex);
    q.messages.clear();
    q.wheelRest = 0.0;
    q.closeAsked = false;
}

void SetEventWindow(NativeWindow* window) {
    Queue::Get().window = ToSdl(window);
}
NativeWindow* GetEventWindow() {
    return FromSdl(Queue::Get().window);
}

} // namespace plat
