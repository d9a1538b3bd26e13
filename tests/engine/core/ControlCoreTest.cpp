// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "engine/core/ControlCore.h"

#include "engine/core/Mover.h"

#include "platform/Events.h"
#include "platform/Input.h"
#include "platform/ScriptedInput.h"

#include "support/SdlWindows.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Indexes into g_KeyState for the keys the scripts name by letter; each check reads the entry at
// one of them after an update.
constexpr uint8_t kA = 0x1E, kB = 0x30, kW = 0x11, kS = 0x1F, kZ = 0x2C, kLeft = 0xCB;

// Drives the input service the way the main loop does: take every message, then update.
class ControlCoreTest : public ::testing::Test {
protected:
    // The input globals are shared by every test, so each test starts alike. The previous mouse
    // position is set to -1. The left-press timer starts at 100, far beyond the 0.3 s and 0.5 s
    // gaps of the double-click test. The dragging flags are cleared because a focus reset keeps
    // them. g_FrameTime is 0.1, the same step Start gives ScriptedInput, so script frames 1 and 4
    // are 0.3 s apart.
    void SetUp() override {
        plat::ClearMessages();
        plat::input::ResetInputSource();
        g_MousePrevX = g_MousePrevY = -1;
        g_MouseX = g_MouseY = 0;
        g_TimeSinceLeftPress = 100.0f;
        std::memset(g_MouseDragging, 0, sizeof g_MouseDragging);
        g_FrameTime = 0.1f;
    }
    // Stops the service before removing the script it reads, then drains the queue, so no thread,
    // source or message reaches the next test; the stop test shows that a second StopInput is
    // accepted.
    void TearDown() override {
        StopInput();
        plat::RemoveInputScript();
        plat::ClearMessages();
        plat::input::ResetInputSource();
    }

    // Installs the parsed script and starts the service; from then on each Frame call plays one
    // script frame, the first being frame 0. An ASSERT failure returns only from this helper, so
    // the calling test carries on after a bad script.
    void Start(const std::string& script) {
        auto source = std::make_unique<plat::ScriptedInput>(0.1);
        std::string error;
        ASSERT_TRUE(source->Parse(script, &error)) << error;
        plat::InstallInputScript(std::move(source));
        ASSERT_EQ(InitInput(), S_OK);
    }

    // One pass of the main loop: every queued message is taken before UpdateInput publishes new
    // states. Its result is returned, and it is false while the window lacks focus.
    static bool Frame() {
        plat::Message m;
        while (plat::PeekMessage(m)) {
        }
        return UpdateInput();
    }
};

// Builds one script line per key, prefix then name, to stack many events into one frame.
std::string Lines(const char* prefix, std::initializer_list<const char*> keys) {
    std::string out;
    for (const char* k : keys)
        out += std::string(prefix) + k + "\n";
    return out;
}

} // namespace

TEST_F(ControlCoreTest, KeyStatesGoDownHeldReleasedUp) {
    Start("frame 0 key down A\nframe 2 key up A\nframe 4 key down B\nframe 4 key up B\n");
    // A traces as 1 when pressed in frame 0, 2 while held in frame 1, 3 when released in frame 2,
    // then 0.
    int expectA[] = {1, 2, 3, 0, 0, 0};
    int expectB[] = {0, 0, 0, 0, 3, 0}; // pressed and released between two updates: never 1
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(Frame());
        EXPECT_EQ(g_KeyState[kA], expectA[frame]);
        EXPECT_EQ(g_KeyState[kB], expectB[frame]);
    }
}

TEST_F(ControlCoreTest, MoreThanSixteenKeyEventsInOneFrameLeaveNoKeyStuck) {
    const auto sixteen = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "D", "F", "G", "H", "J", "K"};
    // Left is pressed early so that its release can be the event that falls past the full buffer
    // in frame 2.
    std::string script = "frame 0 key down LEFT\n";
    // Frame 2: sixteen presses fill the buffer; the release of Left comes 17th.
    script += Lines("frame 2 key down ", sixteen) + "frame 2 key up LEFT\n";
    // Frame 4: sixteen releases, then a press and release of Z that both overflow.
    script += Lines("frame 4 key up ", sixteen) + "frame 4 key down Z\nframe 4 key up Z\n";
    // Frame 6: twenty presses at once.
    script += Lines("frame 6 key down ", sixteen) + Lines("frame 6 key down ", {"1", "2", "3", "4"});
    Start(script);

    Frame();
    Frame();
    EXPECT_EQ(g_KeyState[kLeft], KEY_HELD);
    Frame(); // frame 2
    EXPECT_EQ(g_KeyState[0x10], KEY_WENT_DOWN);
    EXPECT_EQ(g_KeyState[0x25], KEY_WENT_DOWN);
    EXPECT_EQ(g_KeyState[kLeft], KEY_RELEASED) << "its release overflowed the buffer but is not lost";
    Frame();
    // The overflowed release then finishes its usual cycle: released in frame 2, up in frame 3.
    EXPECT_EQ(g_KeyState[kLeft], KEY_UP);
    Frame(); // frame 4
    EXPECT_EQ(g_KeyState[0x10], KEY_RELEASED);
    EXPECT_EQ(g_KeyState[0x25], KEY_RELEASED);
    EXPECT_EQ(g_KeyState[kZ], KEY_UP) << "a press and release both past the buffer leave no trace";
    Frame();
    Frame(); // frame 6
    // Twenty presses exceed the sixteen buffered events, yet each listed code must read
    // KEY_WENT_DOWN in this same update and read held one update later.
    for (uint8_t code : {0x10, 0x25, 0x02, 0x03, 0x04, 0x05})
        EXPECT_EQ(g_KeyState[code], KEY_WENT_DOWN) << int(code);
    Frame();
    EXPECT_EQ(g_KeyState[0x05], KEY_HELD);
}

TEST_F(ControlCoreTest, AReleaseBehindAFullMouseBufferIsNotLost) {
    std::string script = "frame 0 mouse down left\n";
    // Ten down and up pairs of button 3 put twenty events ahead of the left release.
    for (int i = 0; i < 10; ++i)
        script += "frame 2 mouse down 3\nframe 2 mouse up 3\n";
    script += "frame 2 mouse up left\n";
    Start(script);
    Frame();
    Frame();
    // Left is held after frames 0 and 1; ASSERT ends the test if the press never arrived, since
    // every later check assumes it.
    ASSERT_EQ(g_MouseButton[0], 1);
    Frame(); // frame 2: twenty button events, then the release
    EXPECT_EQ(g_MouseReleased[0], 1);
    EXPECT_EQ(g_MouseButton[0], 0);
    // Button 3 went down and up inside the frame: its press shows now, its release in the next frame.
    EXPECT_EQ(g_MouseButton[3], 1);
    Frame();
    EXPECT_EQ(g_MouseButton[0], 0);
    EXPECT_EQ(g_MouseButton[3], 0);
    EXPECT_EQ(g_MouseReleased[3], 1);
}

TEST_F(ControlCoreTest, AClickInsideOneFrameIsPressedThenReleasedInTheNext) {
    // Left: down and up in frame 1. Right: held from frame 1, then up and down again inside frame 3.
    Start("frame 1 mouse down left\nframe 1 mouse up left\n"
          "frame 1 mouse down right\nframe 3 mouse up right\nframe 3 mouse down right\n");
    Frame();
    EXPECT_EQ(g_MouseButton[0], 0);
    Frame(); // frame 1
    EXPECT_EQ(g_MouseWentDown[0], 1);
    EXPECT_EQ(g_MouseButton[0], 1);
    EXPECT_EQ(g_MouseReleased[0], 0);
    EXPECT_EQ(g_MouseClickValid[0], 1);
    Frame(); // frame 2: the release
    EXPECT_EQ(g_MouseWentDown[0], 0);
    EXPECT_EQ(g_MouseButton[0], 0);
    EXPECT_EQ(g_MouseReleased[0], 1);
    EXPECT_EQ(g_MouseClickValid[0], 1) << "a click, not a drag";
    EXPECT_EQ(g_MouseButton[1], 1);
    // A release and then a press of the same button inside frame 3 leave it reading 1; they are
    // not split across updates the way a press followed by a release is.
    Frame(); // frame 3: the right button ends down, as it is
    EXPECT_EQ(g_MouseButton[1], 1);
    Frame();
    EXPECT_EQ(g_MouseReleased[0], 0) << "one release per click";
    EXPECT_EQ(g_MouseWentDown[0], 0);
    EXPECT_EQ(g_MouseButton[1], 1);
}

TEST_F(ControlCoreTest, TheFirstUpdatePublishesNoMotion) {
    Start("frame 0 mouse move 300 200\nframe 0 wheel 1\n"
          "frame 1 mouse motion 5 -3\n"
          "frame 2 mouse move 310 190\nframe 2 wheel -2\n");
    // Frame 0 takes the absolute position (300, 200) but publishes zero deltas and zero wheel,
    // although its script also turns the wheel by 1.
    Frame();
    EXPECT_EQ(g_MouseX, 300);
    EXPECT_EQ(g_MouseY, 200);
    EXPECT_EQ(g_MouseDeltaX, 0);
    EXPECT_EQ(g_MouseDeltaY, 0);
    EXPECT_EQ(g_MouseWheel, 0);
    Frame();
    EXPECT_EQ(g_MouseDeltaX, 5);
    EXPECT_EQ(g_MouseDeltaY, -3);
    EXPECT_EQ(g_MouseX, 300) << "relative motion does not move the reported cursor";
    Frame();
    // Frame 2's absolute move is measured from the last position: 310 - 300 = 10 and 190 - 200 =
    // -10. Its wheel of -2 reads -240, which is 120 per step.
    EXPECT_EQ(g_MouseDeltaX, 10);
    EXPECT_EQ(g_MouseDeltaY, -10);
    EXPECT_EQ(g_MouseWheel, -240);
    EXPECT_EQ(g_MouseX, 310);
    Frame();
    // Deltas and wheel last for one update only: with no events in frame 3 both return to 0.
    EXPECT_EQ(g_MouseDeltaX, 0);
    EXPECT_EQ(g_MouseWheel, 0);
}

TEST_F(ControlCoreTest, ClickStaysValidWithinFourPixelsAndDragStartsPastTen) {
    Start("frame 0 mouse move 100 100\n"
          "frame 1 mouse down left\nframe 2 mouse move 104 100\nframe 3 mouse up left\n"
          "frame 5 mouse down left\nframe 6 mouse move 104 105\nframe 7 mouse move 104 111\n"
          "frame 8 mouse up left\nframe 10 mouse down left\n");
    Frame();
    Frame(); // frame 1: the press
    EXPECT_EQ(g_MouseWentDown[0], 1);
    EXPECT_EQ(g_MouseButton[0], 1);
    EXPECT_EQ(g_MouseClickValid[0], 1);
    EXPECT_EQ(g_MouseFramesHeld[0], 1);
    EXPECT_EQ(g_MousePressX[0], 100);
    Frame(); // 4 pixels
    EXPECT_EQ(g_MouseWentDown[0], 0);
    EXPECT_EQ(g_MouseMovedX[0], 4);
    EXPECT_EQ(g_MouseClickValid[0], 1);
    Frame(); // release
    EXPECT_EQ(g_MouseReleased[0], 1);
    EXPECT_EQ(g_MouseButton[0], 0);
    EXPECT_EQ(g_MouseClickValid[0], 1);
    EXPECT_EQ(g_MouseDragging[0], 0);
    Frame();
    EXPECT_EQ(g_MouseReleased[0], 0);

    Frame(); // frame 5: press at (104, 100)
    // From (104, 100) to (104, 105) is 5 pixels, one past the 4 a click may move but short of the
    // 10 that start a drag.
    Frame(); // 5 pixels down
    EXPECT_EQ(g_MouseClickValid[0], 0);
    EXPECT_EQ(g_MouseDragging[0], 0);
    // At y 111 the distance is 111 - 100 = 11, past 10, so the drag starts.
    Frame(); // 11 pixels
    EXPECT_EQ(g_MouseMovedY[0], 11);
    EXPECT_EQ(g_MouseDragging[0], 1);
    Frame(); // frame 8: release
    EXPECT_EQ(g_MouseReleased[0], 1) << "a drag's release is still reported";
    EXPECT_EQ(g_MouseDragging[0], 1) << "dragging stays until the next press";
    Frame();
    EXPECT_EQ(g_MouseDragging[0], 1);
    Frame(); // frame 10: next press
    EXPECT_EQ(g_MouseDragging[0], 0);
}

TEST_F(ControlCoreTest, HoldingEightyUpdatesStartsADrag) {
    Start("frame 0 mouse down middle\n");
    // These 79 updates begin with frame 0, the press, and the counter then reads 79, so the press
    // update counts; the 80th update starts the drag with no motion at all.
    for (int update = 1; update < 80; ++update)
        Frame();
    EXPECT_EQ(g_MouseFramesHeld[2], 79);
    EXPECT_EQ(g_MouseDragging[2], 0);
    Frame();
    EXPECT_EQ(g_MouseDragging[2], 1);
    EXPECT_EQ(g_MouseClickValid[2], 1) << "the pointer never moved";
}

TEST_F(ControlCoreTest, DoubleClickWithinTheTimeButNotAThirdPress) {
    Start("frame 1 mouse down left\nframe 2 mouse up left\n"
          "frame 4 mouse down left\nframe 5 mouse up left\n" // 0.3 s after the first press
          "frame 6 mouse down left\nframe 7 mouse up left\n" // right after the double click
          "frame 12 mouse down left\nframe 13 mouse up left\n"
          "frame 17 mouse down left\nframe 18 mouse up left\n" // 0.5 s later: too slow
          "frame 20 mouse click right\nframe 22 mouse click right\n");
    int doubleClicks[25] = {};
    int rightDouble = 0;
    for (int frame = 0; frame < 25; ++frame) {
        Frame();
        doubleClicks[frame] = g_MouseDoubleClick[0];
        // Right clicks in frames 20 and 22 are 0.2 s apart, closer than the left pair, yet must
        // never count.
        rightDouble += g_MouseDoubleClick[1];
    }
    // Left presses in frames 1 and 4 are 3 × 0.1 = 0.3 s apart and give the only double click. The
    // press in frame 6 does not make a third, and frames 12 and 17 are 0.5 s apart, which is too
    // slow.
    for (int frame = 0; frame < 25; ++frame)
        EXPECT_EQ(doubleClicks[frame], frame == 4 ? 1 : 0) << frame;
    EXPECT_EQ(rightDouble, 0) << "only the left button double-clicks";
}

TEST_F(ControlCoreTest, LosingTheFocusResetsEverything) {
    Start("frame 0 mouse move 50 50\n"
          "frame 1 key down W\nframe 1 mouse down left\n"
          "frame 3 focus lost\n"
          "frame 6 focus gained\n"
          "frame 8 key down S\nframe 8 mouse down right\n");
    Frame();
    Frame();
    Frame();
    ASSERT_EQ(g_KeyState[kW], KEY_HELD);
    ASSERT_EQ(g_MouseButton[0], 1);
    // No drag happened, so the flag is set by hand to show that the focus reset leaves it.
    g_MouseDragging[0] = 1;

    // Frames 3 to 5 run without focus: each update returns false and publishes every key and
    // button as up.
    for (int frame = 3; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(Frame()) << "the keyboard cannot be taken back in the background";
        EXPECT_EQ(g_KeyState[kW], KEY_UP);
        EXPECT_EQ(g_MouseButton[0], 0);
        EXPECT_EQ(g_MouseWentDown[0], 0) << "no new press while away";
        EXPECT_EQ(g_MouseClickValid[0], 1);
    }
    EXPECT_EQ(g_MouseDragging[0], 1) << "the reset leaves the dragging flags";
    // Regaining focus in frame 6 does not restore the button held before the loss.
    EXPECT_TRUE(Frame()); // frame 6: back in the foreground
    EXPECT_EQ(g_MouseButton[0], 0);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(g_KeyState[kW], KEY_UP) << "no key stays held from before";
    EXPECT_EQ(g_MouseWentDown[0], 0);
    EXPECT_TRUE(Frame()); // frame 8
    EXPECT_EQ(g_KeyState[kS], KEY_WENT_DOWN);
    EXPECT_EQ(g_MouseWentDown[1], 1);
    EXPECT_EQ(g_MouseButton[0], 0);
}

TEST_F(ControlCoreTest, StopInputWakesAndJoinsTheMouseThread) {
    Start("frame 0 key down A\nframe 0 mouse click left\n");
    EXPECT_TRUE(IsMouseThreadRunning());
    Frame();
    StopInput();
    EXPECT_FALSE(IsMouseThreadRunning());
    // A second stop on a stopped service must be accepted.
    StopInput();
    // Without devices the update only ages the table.
    EXPECT_TRUE(UpdateInput());
    // A went down in frame 0; this update without devices only ages it to held.
    EXPECT_EQ(g_KeyState[kA], KEY_HELD);
    // The service can start again.
    ASSERT_EQ(InitInput(), S_OK);
    EXPECT_TRUE(IsMouseThreadRunning());
}

TEST_F(ControlCoreTest, ExclusiveBackgroundKeyboardIsRefusedWithAMessage) {
    ASSERT_EQ(InitInput(), S_OK);
    setenv("VAEL_INPUT_SCRIPT", "unattended", 1); // the message goes to standard error
    testing::internal::CaptureStderr();
    // The call is expected to return S_OK although it is refused: the refusal shows only as the
    // message on standard error and the stopped service.
    EXPECT_EQ(CreateKeyboard(true, false, false, false), S_OK);
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("VAEL_INPUT_SCRIPT");
    EXPECT_NE(out.find("[Keyboard] SetCooperativeLevel() returned DIERR_UNSUPPORTED.\nFor security reasons"),
              std::string::npos)
        << out;
    EXPECT_FALSE(IsMouseThreadRunning()) << "the input service was stopped";
}

TEST_F(ControlCoreTest, LiveWindowDeliversAKeyPressAndAClickThroughTheEventPump) {
    // Runs the service against a real hidden window: events pushed into SDL's queue must arrive
    // through plat::PeekMessage and reach the same globals the scripted tests read.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("input", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    plat::SetEventWindow(testsupport::AsNativeWindow(window));
    plat::Message m;
    // The queue is drained before the service starts, so later updates see only the pushed events.
    while (plat::PeekMessage(m)) {
    }
    ASSERT_EQ(InitInput(), S_OK);
    Frame();

    // Each event is zeroed, typed and filled by the caller's lambda; if the push fails, the ASSERT
    // returns only from this lambda.
    auto push = [&](uint32_t type, auto fill) {
        SDL_Event e{};
        e.type = type;
        fill(e);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    uint32_t id = SDL_GetWindowID(window);
    push(SDL_MOUSEMOTION, [&](SDL_Event& e) {
        e.motion.windowID = id;
        e.motion.x = 30;
        e.motion.y = 40;
        e.motion.xrel = 3;
        e.motion.yrel = 4;
    });
    EXPECT_TRUE(Frame());
    EXPECT_EQ(g_MouseX, 30);
    EXPECT_EQ(g_MouseY, 40);
    EXPECT_EQ(g_MouseDeltaX, 3);
    EXPECT_EQ(g_MouseDeltaY, 4);

    push(SDL_KEYDOWN, [&](SDL_Event& e) {
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_LEFT;
        e.key.keysym.sym = SDLK_LEFT;
    });
    push(SDL_MOUSEBUTTONDOWN, [&](SDL_Event& e) {
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = 30;
        e.button.y = 40;
    });
    EXPECT_TRUE(Frame());
    EXPECT_EQ(g_KeyState[kLeft], KEY_WENT_DOWN);
    EXPECT_EQ(g_MouseWentDown[0], 1);
    EXPECT_EQ(g_MousePressX[0], 30);

    // No state is set because the zeroed event already holds SDL_RELEASED, which is 0.
    push(SDL_KEYUP, [&](SDL_Event& e) {
        e.key.windowID = id;
        e.key.keysym.scancode = SDL_SCANCODE_LEFT;
        e.key.keysym.sym = SDLK_LEFT;
    });
    push(SDL_MOUSEBUTTONUP, [&](SDL_Event& e) {
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 30;
        e.button.y = 40;
    });
    EXPECT_TRUE(Frame());
    EXPECT_EQ(g_KeyState[kLeft], KEY_RELEASED);
    EXPECT_EQ(g_MouseReleased[0], 1);
    EXPECT_EQ(g_MouseClickValid[0], 1);

    // Teardown reverses setup: the service is stopped, the window is detached from the event pump
    // and destroyed, leftover messages are drained, then video is shut down.
    StopInput();
    plat::SetEventWindow(nullptr);
    SDL_DestroyWindow(window);
    while (plat::PeekMessage(m)) {
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ControlCoreExit, TheProcessEndsCleanlyWhileTheMouseThreadRuns) {
    // The threadsafe style runs the child in a fresh run of the test binary, the style suited to a
    // process that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 2 if the service fails to start and with 3 if the mouse thread is not
    // running. Only 0 passes, so std::exit must end the process while the thread is still alive
    // after one motion was fed.
    EXPECT_EXIT(
        {
            if (InitInput() != S_OK) std::exit(2);
            plat::input::FeedMouseMotion(1, 1);
            std::exit(IsMouseThreadRunning() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
