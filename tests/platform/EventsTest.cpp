/*
 * Tests that SDL events pushed into the real queue become the program's messages and the keyboard
 * and mouse device data. The fixture creates a hidden window, makes it the event window, and
 * acquires a keyboard and a mouse device with 16-entry buffers. Each test pushes SDL events,
 * drains them through PeekMessage, keeps only the message kinds it checks, and then reads the
 * devices. TearDown undoes all this so that no queued event, message or input state reaches the
 * next test.
 */
#include "platform/Events.h"
#include "platform/Input.h"

#include "support/SdlWindows.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using plat::Message;
using plat::MessageType;

namespace {

// A real SDL window (the offscreen driver in tests) and the real pump.
class LiveEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("events", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        plat::SetEventWindow(testsupport::AsNativeWindow(window_));
        Drain(); // whatever the window's creation queued
        // The input source is reset before the devices are acquired, so that no input state from
        // an earlier test is in place.
        plat::input::ResetInputSource();
        keyboard_.SetBufferSize(16);
        keyboard_.Acquire();
        mouse_.SetBufferSize(16);
        mouse_.Acquire();
    }
    void TearDown() override {
        // The event window is cleared before SDL destroys the window, so it is never left pointing
        // at a destroyed window.
        plat::SetEventWindow(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        Drain();
        plat::ClearMessages();
        plat::input::ResetInputSource();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Calls PeekMessage until it reports no message, keeping the messages in queue order.
    static std::vector<Message> Drain() {
        std::vector<Message> out;
        Message m;
        while (plat::PeekMessage(m))
            out.push_back(m);
        return out;
    }

    // Messages of the given kinds only (the window system may add its own).
    static std::vector<Message> Only(const std::vector<Message>& all, std::vector<MessageType> kinds) {
        std::vector<Message> out;
        for (const Message& m : all)
            for (MessageType k : kinds)
                if (m.type == k) out.push_back(m);
        return out;
    }

    uint32_t Id() const { return SDL_GetWindowID(window_); }

    // An id of 0 stands for this window's id. Any other id sends the key to another window, whose
    // events must be dropped.
    void PushKey(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0, uint32_t id = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id ? id : Id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushButton(bool down, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = Id();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushMotion(int x, int y, int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = Id();
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushWindowEvent(uint8_t event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = Id();
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    SDL_Window* window_ = nullptr;
    plat::input::Device keyboard_{plat::input::DeviceKind::Keyboard};
    plat::input::Device mouse_{plat::input::DeviceKind::Mouse};
};

} // namespace

TEST_F(LiveEvents, KeysBecomeKeyMessagesCharactersAndKeyboardData) {
    PushKey(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushKey(false, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_CAPS);
    PushKey(true, SDL_SCANCODE_Q, SDLK_a, KMOD_CAPS); // a French layout: the Q position types "a"
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = Id();
    // One text event carrying "a" and the two UTF-8 bytes of U+00E4 becomes two Char messages.
    std::strcpy(text.text.text, "a\xC3\xA4");
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    PushKey(true, SDL_SCANCODE_B, SDLK_b, 0, Id() + 100); // another window's key

    std::vector<Message> got = Only(Drain(), {MessageType::KeyDown, MessageType::KeyUp, MessageType::Char});
    // The seven are: Left down and up, Return down and its Char 13, the key at the Q position,
    // then the two characters. The other window's key gives nothing.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].type, MessageType::KeyDown);
    EXPECT_EQ(got[0].virtualKey, 37u);
    EXPECT_EQ(got[0].keyCode, 0xCB);
    EXPECT_EQ(got[1].type, MessageType::KeyUp);
    EXPECT_EQ(got[2].virtualKey, 13u);
    EXPECT_EQ(got[3].type, MessageType::Char);
    EXPECT_EQ(got[3].character, 13u);
    // The virtual key follows the typed symbol, here 'A' for SDLK_a.
    EXPECT_EQ(got[4].virtualKey, static_cast<uint32_t>('A'));
    EXPECT_EQ(got[4].keyCode, 0x10) << "the code goes by position";
    EXPECT_EQ(got[5].character, U'a');
    EXPECT_EQ(got[6].character, U'\u00E4');
    // The Caps modifier on the key events turns Caps Lock on.
    EXPECT_TRUE(plat::input::IsCapsLockOn());

    plat::input::DeviceData data[16];
    uint32_t count = 16;
    ASSERT_EQ(keyboard_.GetDeviceData(data, &count), S_OK);
    // Only this window's four key presses and releases feed data; text gives none. Each entry has
    // the position code as its offset, with 0x80 for a press and 0 for a release.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(data[0].offset, 0xCBu);
    EXPECT_EQ(data[0].data, 0x80u);
    EXPECT_EQ(data[1].offset, 0xCBu);
    EXPECT_EQ(data[1].data, 0u);
    EXPECT_EQ(data[2].offset, 0x1Cu);
    EXPECT_EQ(data[3].offset, 0x10u);
}

TEST_F(LiveEvents, AltKeysAreSystemKeysWithoutCharactersAndRepeatsFeedNoDeviceData) {
    PushKey(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
    PushKey(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LALT);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.windowID = Id();
    repeat.key.repeat = 1;
    repeat.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    repeat.key.keysym.sym = SDLK_BACKSPACE;
    ASSERT_EQ(SDL_PushEvent(&repeat), 1);

    std::vector<Message> got =
        Only(Drain(), {MessageType::KeyDown, MessageType::SysKeyDown, MessageType::Char});
    // Both presses made with Alt held are system keys and give no Char. The repeat carries no
    // modifier, so it is a plain key down and still types Backspace.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, MessageType::SysKeyDown);
    EXPECT_EQ(got[1].type, MessageType::SysKeyDown);
    EXPECT_EQ(got[2].type, MessageType::KeyDown);
    EXPECT_TRUE(got[2].repeat);
    EXPECT_EQ(got[3].character, 8u) << "a held Backspace keeps typing";

    plat::input::DeviceData data[16];
    uint32_t count = 16;
    ASSERT_EQ(keyboard_.GetDeviceData(data, &count), S_OK);
    // The repeat adds no entry, so only the two first presses are recorded.
    EXPECT_EQ(count, 2u);
}

TEST_F(LiveEvents, MouseEventsBecomeButtonMessagesAndMouseData) {
    PushMotion(120, 80, 5, -2);
    PushButton(true, SDL_BUTTON_LEFT, 121, 81);
    PushButton(false, SDL_BUTTON_LEFT, 121, 81);
    PushButton(true, SDL_BUTTON_MIDDLE, 121, 81);
    PushButton(true, SDL_BUTTON_X2, 121, 81);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = Id();
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);

    std::vector<Message> got =
        Only(Drain(), {MessageType::MouseMove, MessageType::LButtonDown, MessageType::LButtonUp,
                       MessageType::MButtonDown, MessageType::XButtonDown, MessageType::MouseWheel});
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].type, MessageType::MouseMove);
    EXPECT_EQ(got[0].x, 120);
    EXPECT_EQ(got[1].type, MessageType::LButtonDown);
    EXPECT_EQ(got[1].x, 121);
    EXPECT_EQ(got[1].y, 81);
    EXPECT_EQ(got[2].type, MessageType::LButtonUp);
    // In the messages, Middle is button 2 and X2 is button 4.
    EXPECT_EQ(got[3].button, 2);
    EXPECT_EQ(got[4].button, 4);
    // The wheel step of 1 becomes 120, negated because SDL reports the wheel as flipped.
    EXPECT_EQ(got[5].wheelDelta, -120);

    plat::input::DeviceData data[16];
    uint32_t count = 16;
    ASSERT_EQ(mouse_.GetDeviceData(data, &count), S_OK);
    std::vector<std::pair<uint32_t, int32_t>> seen;
    for (uint32_t i = 0; i < count; ++i)
        seen.emplace_back(data[i].offset, static_cast<int32_t>(data[i].data));
    // Offsets 0 and 4 take the motion's relative x and y; 12, 14 and 16 take the left, middle and
    // X2 buttons; 8 takes the wheel. The entries come in the order the events arrived.
    std::vector<std::pair<uint32_t, int32_t>> expected = {{0, 5},     {4, -2},    {12, 0x80}, {12, 0},
                                                          {14, 0x80}, {16, 0x80}, {8, -120}};
    EXPECT_EQ(seen, expected);
    int x = 0, y = 0;
    plat::input::GetCursorPosition(x, y);
    // The cursor follows the last event's position, the buttons' (121, 81), not the motion's (120,
    // 80).
    EXPECT_EQ(x, 121);
    EXPECT_EQ(y, 81);
}

TEST_F(LiveEvents, FocusAndCloseBecomeWindowMessages) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    std::vector<Message> lost = Only(Drain(), {MessageType::Activate});
    ASSERT_EQ(lost.size(), 1u);
    // Losing focus gives an inactive Activate and drops the foreground, after which the keyboard
    // reports its input as lost.
    EXPECT_FALSE(lost[0].active);
    EXPECT_FALSE(plat::input::HasForeground());
    plat::input::DeviceData d;
    uint32_t count = 1;
    EXPECT_EQ(keyboard_.GetDeviceData(&d, &count), DIERR_INPUTLOST);

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    std::vector<Message> got = Only(Drain(), {MessageType::Activate, MessageType::Close});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].active);
    EXPECT_EQ(got[1].type, MessageType::Close);
    EXPECT_TRUE(plat::input::HasForeground());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_TRUE(Only(Drain(), {MessageType::Close}).empty()) << "the window was asked to close already";
    // Once ClearMessages has run, a quit gives a Close again.
    plat::ClearMessages();
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_EQ(Only(Drain(), {MessageType::Close}).size(), 1u) << "a quit request asks the window to close";
}
