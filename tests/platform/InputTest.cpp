// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "platform/Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace plat::input;

namespace {

// A one-byte key code with the name that KeyName must return for it and KeyFromName must accept.
struct NamedKey {
    uint8_t code;
    const char* name;
};

// The key names the key bindings show, with their codes.
constexpr NamedKey kBindingNames[] = {{0x01, "ESCAPE"},
                                      {0x02, "1"},
                                      {0x03, "2"},
                                      {0x04, "3"},
                                      {0x05, "4"},
                                      {0x06, "5"},
                                      {0x07, "6"},
                                      {0x08, "7"},
                                      {0x09, "8"},
                                      {0x0A, "9"},
                                      {0x0B, "0"},
                                      {0x0C, "MINUS"},
                                      {0x0D, "EQUALS"},
                                      {0x0E, "BACK"},
                                      {0x0F, "TAB"},
                                      {0x10, "Q"},
                                      {0x11, "W"},
                                      {0x12, "E"},
                                      {0x13, "R"},
                                      {0x14, "T"},
                                      {0x15, "Y"},
                                      {0x16, "U"},
                                      {0x17, "I"},
                                      {0x18, "O"},
                                      {0x19, "P"},
                                      {0x1A, "LBRACKET"},
                                      {0x1B, "RBRACKET"},
                                      {0x1C, "RETURN"},
                                      {0x1D, "LCONTROL"},
                                      {0x1E, "A"},
                                      {0x1F, "S"},
                                      {0x20, "D"},
                                      {0x21, "F"},
                                      {0x22, "G"},
                                      {0x23, "H"},
                                      {0x24, "J"},
                                      {0x25, "K"},
                                      {0x26, "L"},
                                      {0x27, "SEMICOLON"},
                                      {0x28, "APOSTROPHE"},
                                      {0x29, "GRAVE"},
                                      {0x2A, "LSHIFT"},
                                      {0x2B, "BACKSLASH"},
                                      {0x2C, "Z"},
                                      {0x2D, "X"},
                                      {0x2E, "C"},
                                      {0x2F, "V"},
                                      {0x30, "B"},
                                      {0x31, "N"},
                                      {0x32, "M"},
                                      {0x33, "COMMA"},
                                      {0x34, "PERIOD"},
                                      {0x35, "SLASH"},
                                      {0x36, "RSHIFT"},
                                      {0x37, "MULTIPLY"},
                                      {0x38, "LMENU"},
                                      {0x39, "SPACE"},
                                      {0x3A, "CAPS"},
                                      {0x3B, "F1"},
                                      {0x3C, "F2"},
                                      {0x3D, "F3"},
                                      {0x3E, "F4"},
                                      {0x3F, "F5"},
                                      {0x40, "F6"},
                                      {0x41, "F7"},
                                      {0x42, "F8"},
                                      {0x43, "F9"},
                                      {0x44, "F10"},
                                      {0x45, "NUMLOCK"},
                                      {0x46, "SCROLL"},
                                      {0x47, "NUMPAD7"},
                                      {0x48, "NUMPAD8"},
                                      {0x49, "NUMPAD9"},
                                      {0x4A, "SUBTRACT"},
                                      {0x4B, "NUMPAD4"},
                                      {0x4C, "NUMPAD5"},
                                      {0x4D, "NUMPAD6"},
                                      {0x4E, "ADD"},
                                      {0x4F, "NUMPAD1"},
                                      {0x50, "NUMPAD2"},
                                      {0x51, "NUMPAD3"},
                                      {0x52, "NUMPAD0"},
                                      {0x53, "DECIMAL"},
                                      {0x56, "OEM_102"},
                                      {0x57, "F11"},
                                      {0x58, "F12"},
                                      {0x64, "F13"},
                                      {0x65, "F14"},
                                      {0x66, "F15"},
                                      {0x70, "KANA"},
                                      {0x73, "ABNT_C1"},
                                      {0x79, "CONVERT"},
                                      {0x7B, "NOCONVERT"},
                                      {0x7D, "YEN"},
                                      {0x7E, "ABNT_C2"},
                                      {0x8D, "NUMPADEQUALS"},
                                      {0x90, "PREVTRACK"},
                                      {0x91, "AT"},
                                      {0x92, "COLON"},
                                      {0x93, "UNDERLINE"},
                                      {0x94, "KANJI"},
                                      {0x95, "STOP"},
                                      {0x96, "AX"},
                                      {0x97, "UNLABELED"},
                                      {0x99, "NEXTTRACK"},
                                      {0x9C, "NUMPADENTER"},
                                      {0x9D, "RCONTROL"},
                                      {0xA0, "MUTE"},
                                      {0xA1, "CALCULATOR"},
                                      {0xA2, "PLAYPAUSE"},
                                      {0xA4, "MEDIASTOP"},
                                      {0xAE, "VOLUMEDOWN"},
                                      {0xB0, "VOLUMEUP"},
                                      {0xB2, "WEBHOME"},
                                      {0xB3, "NUMPADCOMMA"},
                                      {0xB5, "DIVIDE"},
                                      {0xB7, "SYSRQ"},
                                      {0xB8, "RMENU"},
                                      {0xC5, "PAUSE"},
                                      {0xC7, "HOME"},
                                      {0xC8, "UP"},
                                      {0xC9, "PRIOR"},
                                      {0xCB, "LEFT"},
                                      {0xCD, "RIGHT"},
                                      {0xCF, "END"},
                                      {0xD0, "DOWN"},
                                      {0xD1, "NEXT"},
                                      {0xD2, "INSERT"},
                                      {0xD3, "DELETE"},
                                      {0xDB, "LWIN"},
                                      {0xDC, "RWIN"},
                                      {0xDD, "APPS"},
                                      {0xDE, "POWER"},
                                      {0xDF, "SLEEP"},
                                      {0xE3, "WAKE"},
                                      {0xE5, "WEBSEARCH"},
                                      {0xE6, "WEBFAVORITES"},
                                      {0xE7, "WEBREFRESH"},
                                      {0xE8, "WEBSTOP"},
                                      {0xE9, "WEBFORWARD"},
                                      {0xEA, "WEBBACK"},
                                      {0xEB, "MYCOMPUTER"},
                                      {0xEC, "MAIL"},
                                      {0xED, "MEDIASELECT"}};

} // namespace

TEST(InputKeys, EveryBindingKeyNameHasItsCodeAndAScancodeThatMapsBack) {
    // The key table must hold exactly as many entries as kBindingNames, so a key added on one side
    // only fails here.
    EXPECT_EQ(KeyTable().size(), std::size(kBindingNames));
    std::set<int> scancodes;
    for (const NamedKey& k : kBindingNames) {
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(KeyName(k.code), k.name);
        EXPECT_EQ(KeyFromName(k.name), k.code);
        // Each code must reach a known SDL scancode and come back unchanged.
        int scancode = ScancodeFromKey(k.code);
        EXPECT_NE(scancode, SDL_SCANCODE_UNKNOWN);
        EXPECT_EQ(KeyFromScancode(scancode), k.code);
        // A scancode reached by two codes would make the reverse lookup ambiguous.
        EXPECT_TRUE(scancodes.insert(scancode).second) << "scancode shared by two keys";
    }
}

TEST(InputKeys, CodesOutsideTheTableAndOddScancodesGiveNothing) {
    // Code 0 and codes in gaps of the table name nothing, and the result is an empty string rather
    // than null.
    EXPECT_STREQ(KeyName(0), "");
    EXPECT_STREQ(KeyName(0x54), "");
    EXPECT_STREQ(KeyName(0xEE), "");
    // A code with no scancode gives 0, SDL's value for an unknown scancode.
    EXPECT_EQ(ScancodeFromKey(0xEE), 0);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    // Scancodes below zero or at SDL_NUM_SCANCODES and beyond give 0.
    EXPECT_EQ(KeyFromScancode(-5), 0);
    EXPECT_EQ(KeyFromScancode(SDL_NUM_SCANCODES), 0);
    // F20 is a real SDL scancode, but no key code maps to it.
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_F20), 0);
    EXPECT_EQ(KeyFromName("NOSUCHKEY"), 0);
    EXPECT_EQ(KeyFromName(""), 0);
    // A name written as 0x and hex digits is taken as the code itself, with lower-case digits
    // allowed.
    EXPECT_EQ(KeyFromName("0x1e"), 0x1E);
    // Values wider than one byte and bad hex digits are refused with 0.
    EXPECT_EQ(KeyFromName("0x100"), 0);
    EXPECT_EQ(KeyFromName("0xZZ"), 0);
    // Names match without regard to case.
    EXPECT_EQ(KeyFromName("escape"), 0x01);
}

TEST(InputKeys, ExtendedKeysAndAliasesUseTheirOwnCodes) {
    // For each SDL scancode, the key code it maps to and the virtual key that code turns into.
    // Keypad Enter and right Control get their own codes with the high bit set (0x9C, 0x9D), apart
    // from RETURN's 0x1C and LCONTROL's 0x1D. PRINTSCREEN and SYSREQ both land on 0xB7, and
    // NONUSHASH lands on BACKSLASH's 0x2B.
    struct Case {
        int scancode;
        uint8_t code;
        uint8_t vk;
    } cases[] = {
        {SDL_SCANCODE_KP_ENTER, 0x9C, 13},    {SDL_SCANCODE_RCTRL, 0x9D, 0x11},
        {SDL_SCANCODE_RALT, 0xB8, 0x12},      {SDL_SCANCODE_LEFT, 0xCB, 37},
        {SDL_SCANCODE_UP, 0xC8, 38},          {SDL_SCANCODE_RIGHT, 0xCD, 39},
        {SDL_SCANCODE_DOWN, 0xD0, 40},        {SDL_SCANCODE_HOME, 0xC7, 0x24},
        {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22},  {SDL_SCANCODE_LGUI, 0xDB, 0x5B},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F}, {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C},
        {SDL_SCANCODE_NONUSHASH, 0x2B, 0xDC}, {SDL_SCANCODE_SYSREQ, 0xB7, 0x2C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        EXPECT_EQ(KeyFromScancode(c.scancode), c.code);
        EXPECT_EQ(VirtualKeyFromKey(c.code), c.vk);
    }
}

// Foreground, cursor and fed input are global and shared by every Device, so each test starts and
// ends with ResetInputSource to keep one test's state out of the next.
class InputDevice : public ::testing::Test {
protected:
    void SetUp() override { ResetInputSource(); }
    void TearDown() override { ResetInputSource(); }
};

TEST_F(InputDevice, KeyboardBufferKeepsSixteenEventsAndReportsTheOverflow) {
    Device keyboard(DeviceKind::Keyboard);
    ASSERT_EQ(keyboard.SetBufferSize(16), S_OK);
    ASSERT_EQ(keyboard.Acquire(), S_OK);
    // A second Acquire of an acquired device answers S_FALSE, not an error.
    EXPECT_EQ(keyboard.Acquire(), S_FALSE);
    // 20 key-downs, codes 0x10 to 0x23, into 16 slots: four too many.
    for (int i = 0; i < 20; ++i)
        FeedKey(static_cast<uint8_t>(0x10 + i), true);

    DeviceData data[32];
    uint32_t count = 32;
    // The overflow is reported, and the 16 oldest events come back; 0x20 to 0x23 were dropped.
    EXPECT_EQ(keyboard.GetDeviceData(data, &count), DI_BUFFEROVERFLOW);
    ASSERT_EQ(count, 16u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(data[i].offset, 0x10 + i); // the oldest are kept, in order
        EXPECT_EQ(data[i].data, kDataDown);
        if (i > 0) {
            // Sequence numbers rise with feed order, so events can be ordered across reads.
            EXPECT_GT(data[i].sequence, data[i - 1].sequence);
        }
    }
    count = 32;
    // Once the overflow has been reported, the next read is S_OK with nothing left.
    EXPECT_EQ(keyboard.GetDeviceData(data, &count), S_OK);
    EXPECT_EQ(count, 0u);
    // The immediate state saw all 20.
    uint8_t keys[256];
    ASSERT_EQ(keyboard.GetKeyboardState(keys), S_OK);
    // The dropped key 0x23 still shows as held (0x80): the buffer limit affects only the queue.
    EXPECT_EQ(keys[0x10 + 19], 0x80);
}

TEST_F(InputDevice, PartialReadsLeaveTheRestQueued) {
    Device keyboard(DeviceKind::Keyboard);
    keyboard.SetBufferSize(16);
    keyboard.Acquire();
    FeedKey(0x1E, true);
    FeedKey(0x1E, false);
    DeviceData d;
    // Asking for one event returns only the press; the release stays queued for the next call.
    uint32_t count = 1;
    ASSERT_EQ(keyboard.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(d.data, kDataDown);
    count = 1;
    ASSERT_EQ(keyboard.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(d.offset, 0x1Eu);
    // A release carries data 0, where a press carries kDataDown.
    EXPECT_EQ(d.data, 0u);
}

TEST_F(InputDevice, FullMouseBufferStillSumsMotionExactly) {
    Device mouse(DeviceKind::Mouse);
    mouse.SetBufferSize(16);
    mouse.Acquire();
    int32_t expectX = 0, expectY = 0;
    // 50 motion feeds sum to x = 0+1+…+49 = 1225 and y = -100, far more events than 16 slots.
    for (int i = 0; i < 50; ++i) {
        FeedMouseMotion(i, -2);
        expectX += i;
        expectY -= 2;
    }
    DeviceData data[16];
    uint32_t count = 16;
    // Succeeded accepts an overflow code as well. Either way the motion in the returned events
    // must add up to the exact totals, so motion that does not fit must still be counted.
    ASSERT_TRUE(Succeeded(mouse.GetDeviceData(data, &count)));
    int32_t x = 0, y = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t v = static_cast<int32_t>(data[i].data);
        if (data[i].offset == kMouseOffsetX) x += v;
        if (data[i].offset == kMouseOffsetY) y += v;
    }
    EXPECT_EQ(x, expectX);
    EXPECT_EQ(y, expectY);
}

TEST_F(InputDevice, LosingTheForegroundTakesTheDeviceAway) {
    Device keyboard(DeviceKind::Keyboard);
    keyboard.SetBufferSize(16);
    keyboard.Acquire();
    FeedKey(0x1E, true);
    // The device is taken away at once, and the key fed afterwards never reaches it.
    SetForeground(false);
    FeedKey(0x1F, true); // not seen: the program is in the background

    DeviceData d[16];
    uint32_t count = 16;
    // The first read after the loss reports DIERR_INPUTLOST; later reads find the device no longer
    // acquired.
    EXPECT_EQ(keyboard.GetDeviceData(d, &count), DIERR_INPUTLOST);
    count = 16;
    EXPECT_EQ(keyboard.GetDeviceData(d, &count), DIERR_NOTACQUIRED);
    // Re-acquiring is refused while the program is in the background.
    EXPECT_EQ(keyboard.Acquire(), E_ACCESSDENIED);

    SetForeground(true);
    EXPECT_EQ(keyboard.Acquire(), S_OK);
    count = 16;
    EXPECT_EQ(keyboard.GetDeviceData(d, &count), S_OK);
    // After the foreground returns, the queued press of 0x1E is gone and the key no longer shows
    // as held.
    EXPECT_EQ(count, 0u) << "input from before the loss is gone";
    uint8_t keys[256];
    ASSERT_EQ(keyboard.GetKeyboardState(keys), S_OK);
    EXPECT_EQ(keys[0x1E], 0);
}

TEST_F(InputDevice, BackgroundDevicesKeepTheirInputAndExclusiveBackgroundIsRefused) {
    Device keyboard(DeviceKind::Keyboard);
    // Exclusive together with background is unsupported, while asking for both exclusive and
    // non-exclusive is an invalid argument.
    EXPECT_EQ(keyboard.SetCooperativeLevel(kCoopExclusive | kCoopBackground), DIERR_UNSUPPORTED);
    EXPECT_EQ(keyboard.SetCooperativeLevel(kCoopExclusive | kCoopNonExclusive | kCoopForeground),
              E_INVALIDARG);
    // A non-exclusive background device goes on receiving keys after the foreground is lost.
    ASSERT_EQ(keyboard.SetCooperativeLevel(kCoopNonExclusive | kCoopBackground), S_OK);
    keyboard.SetBufferSize(16);
    keyboard.Acquire();
    SetForeground(false);
    FeedKey(0x1E, true);
    DeviceData d;
    uint32_t count = 1;
    EXPECT_EQ(keyboard.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(InputDevice, UnacquiredAndUnbufferedDevicesQueueNothing) {
    Device keyboard(DeviceKind::Keyboard);
    keyboard.SetBufferSize(16);
    // Input fed before Acquire is not queued.
    FeedKey(0x1E, true); // not acquired yet
    keyboard.Acquire();
    DeviceData d;
    uint32_t count = 1;
    EXPECT_EQ(keyboard.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(count, 0u);

    // With no SetBufferSize call, nothing is queued, but the immediate state still tracks 0x1F.
    Device unbuffered(DeviceKind::Keyboard);
    unbuffered.Acquire();
    FeedKey(0x1F, true);
    count = 1;
    EXPECT_EQ(unbuffered.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(count, 0u);
    uint8_t keys[256];
    ASSERT_EQ(unbuffered.GetKeyboardState(keys), S_OK);
    EXPECT_EQ(keys[0x1F], 0x80);
}

TEST_F(InputDevice, MouseDataWakesTheNotificationEvent) {
    Device mouse(DeviceKind::Mouse);
    Event event;
    mouse.SetBufferSize(16);
    // The event is given to the device before Acquire, and buffered mouse data then signals it.
    mouse.SetEventNotification(&event);
    mouse.Acquire();
    // No data yet, so a short wait times out.
    EXPECT_FALSE(event.WaitFor(0.01));
    // Feeding from another thread after 20 ms checks that a wait already under way is woken; the 5
    // s limit only bounds a failing run.
    std::thread feeder([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FeedMouseButton(7, true);
    });
    EXPECT_TRUE(event.WaitFor(5.0));
    // The thread must be joined before feeder is destroyed, or std::thread's destructor ends the
    // program.
    feeder.join();
    DeviceData d;
    uint32_t count = 1;
    ASSERT_EQ(mouse.GetDeviceData(&d, &count), S_OK);
    // Button n is reported at kMouseOffsetButton0 + n.
    EXPECT_EQ(d.offset, kMouseOffsetButton0 + 7);
    EXPECT_EQ(d.data, kDataDown);
    MouseState state;
    ASSERT_EQ(mouse.GetMouseState(state), S_OK);
    EXPECT_EQ(state.buttons[7], 0x80);
    FeedMouseButton(8, true); // there is no ninth button
    count = 1;
    EXPECT_EQ(mouse.GetDeviceData(&d, &count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(InputDevice, HeldCursorPositionIgnoresUpdates) {
    SetCursorPosition(10, 20);
    // While the hold is on, SetCursorPosition is ignored and the cursor stays at 10,20.
    HoldCursorPosition(true);
    SetCursorPosition(300, 400);
    int x = 0, y = 0;
    GetCursorPosition(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // Releasing the hold lets the next update through.
    HoldCursorPosition(false);
    SetCursorPosition(300, 400);
    GetCursorPosition(x, y);
    EXPECT_EQ(x, 300);
}
