/*
 * Tests for plat::ScriptedInput, which parses a line-based script of input events and, once
 * installed, delivers them as messages and device data frame by frame. Each line opens with frame
 * N or time T and then names one event; Parse reports the first bad line as "line N: ..." and
 * leaves any earlier script in place. Every PeekMessage call that finds nothing to deliver ends a
 * frame, so the Frame helper drains one frame per call. Script, screenshot handler, message queue
 * and input source are process-wide, so SetUp and TearDown clear them around every test.
 */
#include "platform/ScriptedInput.h"
#include "platform/Events.h"
#include "platform/Input.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using plat::Message;
using plat::MessageType;

namespace {

class ScriptedInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A window made by an earlier test of the same process may still have events waiting in the
        // system queue; take them now so they are not counted as this test's messages.
        Message pending;
        while (plat::PeekMessage(pending)) {
        }
        plat::ClearMessages();
        plat::input::ResetInputSource();
    }
    void TearDown() override {
        // An installed script stays active until removed, and later tests would otherwise receive
        // its events.
        plat::RemoveInputScript();
        // The handler in ScreenshotsGoToTheHandler captures that test's locals by reference, so it
        // must not stay installed once the test returns.
        plat::SetScreenshotHandler(nullptr);
        plat::ClearMessages();
        plat::input::ResetInputSource();
    }

    // fixedFrameTime goes to the script's constructor; time lines are measured against it, 0.1 s
    // per frame in TimedLinesUseTheFixedFrameTimeAndHoldBackLaterLines.
    void Install(const std::string& text, double fixedFrameTime = 0.0) {
        auto script = std::make_unique<plat::ScriptedInput>(fixedFrameTime);
        std::string error;
        // A failed ASSERT here returns only from Install, so the test goes on with no script
        // installed, though the failure is still recorded.
        ASSERT_TRUE(script->Parse(text, &error)) << error;
        // Ownership passes to the platform layer; tests reach the script again through
        // ActiveInputScript.
        plat::InstallInputScript(std::move(script));
    }

    // The messages the loop takes before one frame runs.
    static std::vector<Message> Frame() {
        std::vector<Message> out;
        Message m;
        // The empty PeekMessage that ends this loop is also the one that moves the script on a
        // frame.
        while (plat::PeekMessage(m))
            out.push_back(m);
        return out;
    }
};

} // namespace

TEST_F(ScriptedInputTest, MalformedLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"frame 1 key down NOPE", "line 1: unknown key \"NOPE\""},
        {"# comment\n\nframe x close", "line 3: bad frame number \"x\""},
        {"frame -1 close", "line 1: bad frame number \"-1\""},
        {"time -2 close", "line 1: bad time \"-2\""},
        {"at 3 close", "line 1: a line starts with \"frame N\" or \"time T\""},
        {"frame 1 key sideways A", "line 1: key takes down, up or press"},
        {"frame 1 key down", "line 1: \"key\" takes 2 argument(s)"},
        {"frame 1 mouse move 1", "line 1: mouse move takes two whole numbers"},
        {"frame 1 mouse down 8", "line 1: mouse down takes left, right, middle or a button number 0 to 7"},
        {"frame 1 wheel two", "line 1: wheel takes a whole number of notches"},
        {"frame 1 text hello", "line 1: text needs a quoted string"},
        {"frame 1 text \"abc", "line 1: missing closing quote"},
        {"frame 1 text \"a\\qb\"", "line 1: unknown escape \\q"},
        {"frame 1 close now", "line 1: \"close\" takes 0 argument(s)"},
        {"frame 1 focus away", "line 1: focus takes lost or gained"},
        {"frame 1 jump", "line 1: unknown event \"jump\""},
        {"frame 1", "line 1: missing event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::ScriptedInput script;
        // A valid script is parsed first so each failing Parse can be shown to leave it in place,
        // still unfinished.
        ASSERT_TRUE(script.Parse("frame 0 close", nullptr));
        std::string error;
        EXPECT_FALSE(script.Parse(c.text, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(script.Finished()) << "the previous script stays";
    }
}

TEST_F(ScriptedInputTest, EventsArriveAtTheirFramesAsMessagesAndDeviceData) {
    plat::input::Device keyboard(plat::input::DeviceKind::Keyboard);
    keyboard.SetBufferSize(16);
    keyboard.Acquire();
    Install("frame 1 key down ESCAPE\n"
            "frame 1 text \"h\xC3\xA9\\n\"\n"
            "frame 3 key up escape\n"
            "frame 3 key down LEFT\n");

    EXPECT_TRUE(Frame().empty()); // frame 0
    std::vector<Message> f1 = Frame();
    // Five messages: the key-down, the character that Escape itself types, then one character each
    // for h, the UTF-8 letter decoded as one character, and the \n escape.
    ASSERT_EQ(f1.size(), 5u);
    EXPECT_EQ(f1[0].type, MessageType::KeyDown);
    EXPECT_EQ(f1[0].virtualKey, 27u);
    EXPECT_EQ(f1[0].keyCode, 0x01);
    EXPECT_EQ(f1[1].type, MessageType::Char);
    EXPECT_EQ(f1[1].character, 27u) << "Escape also types its control character";
    EXPECT_EQ(f1[2].character, U'h');
    EXPECT_EQ(f1[3].character, U'\u00E9');
    EXPECT_EQ(f1[4].character, U'\n');
    EXPECT_TRUE(Frame().empty()); // frame 2
    // Frame 3 matches escape in lower case, and its two lines come out in script order.
    std::vector<Message> f3 = Frame();
    ASSERT_EQ(f3.size(), 2u);
    EXPECT_EQ(f3[0].type, MessageType::KeyUp);
    EXPECT_EQ(f3[1].type, MessageType::KeyDown);
    EXPECT_EQ(f3[1].virtualKey, 37u);

    plat::input::DeviceData data[16];
    uint32_t count = 16;
    ASSERT_EQ(keyboard.GetDeviceData(data, &count), S_OK);
    // The keyboard sees key events only, not the text: Escape down (0x80), Escape up (0) and LEFT
    // at its code 0xCB.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(data[0].offset, 0x01u);
    EXPECT_EQ(data[0].data, 0x80u);
    EXPECT_EQ(data[1].offset, 0x01u);
    EXPECT_EQ(data[1].data, 0u);
    EXPECT_EQ(data[2].offset, 0xCBu);
    // The script is finished once its last line has been delivered.
    EXPECT_TRUE(plat::ActiveInputScript()->Finished());
}

TEST_F(ScriptedInputTest, ControlKeysTypeTheirCharactersAndAltMakesSystemKeys) {
    Install("frame 0 key press BACK\nframe 0 key press TAB\nframe 0 key press NUMPADENTER\n"
            "frame 2 key down LMENU\nframe 2 key down F4\nframe 2 key down BACK\nframe 3 key down F4\n");
    std::vector<Message> f0 = Frame();
    std::vector<char32_t> chars;
    for (const Message& m : f0)
        if (m.type == MessageType::Char) chars.push_back(m.character);
    // Pressed BACK, TAB and NUMPADENTER type the characters 8, 9 and 13.
    EXPECT_EQ(chars, (std::vector<char32_t>{8, 9, 13}));
    std::vector<Message> f1 = Frame();
    ASSERT_EQ(f1.size(), 3u) << "press lets the keys go at the next frame";
    for (const Message& m : f1)
        EXPECT_EQ(m.type, MessageType::KeyUp);

    std::vector<Message> f2 = Frame();
    // With LMENU held, every key-down in frame 2 arrives as SysKeyDown.
    ASSERT_EQ(f2.size(), 3u) << "no characters while Alt is held";
    EXPECT_FALSE(f2[0].repeat);
    EXPECT_EQ(f2[0].type, MessageType::SysKeyDown);
    // 0x12 is LMENU's virtual key and 0x73 is F4's.
    EXPECT_EQ(f2[0].virtualKey, 0x12u);
    EXPECT_EQ(f2[1].type, MessageType::SysKeyDown);
    EXPECT_EQ(f2[1].virtualKey, 0x73u);
    EXPECT_EQ(f2[2].type, MessageType::SysKeyDown);
    std::vector<Message> f3 = Frame();
    ASSERT_EQ(f3.size(), 1u);
    EXPECT_TRUE(f3[0].repeat) << "a second down of a held key repeats it";
}

TEST_F(ScriptedInputTest, MouseEventsMoveTheCursorAndFeedTheMouse) {
    plat::input::Device mouse(plat::input::DeviceKind::Mouse);
    mouse.SetBufferSize(16);
    mouse.Acquire();
    // mouse move sets an absolute position, and click presses now and releases at the next frame,
    // as f1[0] shows.
    Install("frame 0 mouse move 100 50\n"
            "frame 0 mouse click right\n"
            "frame 1 mouse motion 7 -3\n"
            "frame 1 wheel -2\n"
            "frame 1 mouse down 4\n");
    std::vector<Message> f0 = Frame();
    ASSERT_EQ(f0.size(), 2u);
    EXPECT_EQ(f0[0].type, MessageType::MouseMove);
    EXPECT_EQ(f0[0].x, 100);
    EXPECT_EQ(f0[0].y, 50);
    EXPECT_EQ(f0[1].type, MessageType::RButtonDown);
    EXPECT_EQ(f0[1].x, 100);
    std::vector<Message> f1 = Frame();
    ASSERT_EQ(f1.size(), 4u);
    EXPECT_EQ(f1[0].type, MessageType::RButtonUp);
    EXPECT_EQ(f1[1].type, MessageType::MouseMove);
    EXPECT_EQ(f1[1].x, 100) << "relative motion leaves the cursor where it is";
    EXPECT_EQ(f1[2].type, MessageType::MouseWheel);
    // Two notches downward give -240, 120 per notch.
    EXPECT_EQ(f1[2].wheelDelta, -240);
    EXPECT_EQ(f1[3].type, MessageType::XButtonDown);
    // Button 4 arrives as XButtonDown with its number in button.
    EXPECT_EQ(f1[3].button, 4);

    plat::input::DeviceData data[16];
    uint32_t count = 16;
    ASSERT_EQ(mouse.GetDeviceData(data, &count), S_OK);
    std::vector<std::pair<uint32_t, int32_t>> got;
    for (uint32_t i = 0; i < count; ++i)
        got.emplace_back(data[i].offset, static_cast<int32_t>(data[i].data));
    // Pairs of offset and value: the move to 100,50 enters at offsets 0 and 4, the right button at
    // 13, the relative motion again at 0 and 4, the wheel at 8 and button 4 at 16, so a button n
    // sits at 12 + n.
    std::vector<std::pair<uint32_t, int32_t>> expected = {{0, 100}, {4, 50}, {13, 0x80}, {13, 0},
                                                          {0, 7},   {4, -3}, {8, -240},  {16, 0x80}};
    EXPECT_EQ(got, expected);
}

TEST_F(ScriptedInputTest, TimedLinesUseTheFixedFrameTimeAndHoldBackLaterLines) {
    Install("time 0.25 close\nframe 1 focus lost\nframe 7 focus gained\n", 0.1);
    std::vector<int> closeFrames, focusFrames;
    // Frame k runs at time k × 0.1 s.
    for (int frame = 0; frame < 10; ++frame)
        for (const Message& m : Frame()) {
            if (m.type == MessageType::Close) closeFrames.push_back(frame);
            if (m.type == MessageType::Activate) focusFrames.push_back(frame);
        }
    EXPECT_EQ(closeFrames, std::vector<int>{3}) << "0.3 s is the first frame time at or past 0.25 s";
    EXPECT_EQ(focusFrames, (std::vector<int>{3, 7})) << "frame 1's line waits for the line before it";
    // Focus was lost at frame 3 and regained at frame 7, so the test ends in the foreground.
    EXPECT_TRUE(plat::input::HasForeground());
}

TEST_F(ScriptedInputTest, FocusLossReachesTheDevices) {
    plat::input::Device keyboard(plat::input::DeviceKind::Keyboard);
    keyboard.SetBufferSize(16);
    keyboard.Acquire();
    Install("frame 0 focus lost\nframe 0 key down A\n");
    std::vector<Message> f0 = Frame();
    // The focus loss is applied first, so the A that follows never reaches the keyboard, and the
    // next read reports the input as lost.
    ASSERT_EQ(f0.size(), 2u);
    EXPECT_EQ(f0[0].type, MessageType::Activate);
    EXPECT_FALSE(f0[0].active);
    plat::input::DeviceData d;
    uint32_t count = 1;
    EXPECT_EQ(keyboard.GetDeviceData(&d, &count), DIERR_INPUTLOST);
}

TEST_F(ScriptedInputTest, CapsLockFollowsTheCapsKey) {
    Install("frame 0 key down CAPS\nframe 1 key up CAPS\nframe 2 key press CAPS\n");
    // Caps Lock is off before any frame.
    EXPECT_FALSE(plat::input::IsCapsLockOn());
    Frame();
    EXPECT_TRUE(plat::input::IsCapsLockOn());
    Frame();
    // Releasing the key leaves the lock on; frame 2's press toggles it off.
    EXPECT_TRUE(plat::input::IsCapsLockOn());
    Frame();
    EXPECT_FALSE(plat::input::IsCapsLockOn());
}

TEST_F(ScriptedInputTest, ScreenshotsGoToTheHandler) {
    std::vector<std::string> shots;
    plat::SetScreenshotHandler([&](const std::string& path) {
        shots.push_back(path);
        return true;
    });
    Install("frame 2 screenshot shots/first.bmp\n");
    // Four frames take the script past frame 2, and the handler receives the path once, as
    // written.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(shots, std::vector<std::string>{"shots/first.bmp"});
}

TEST_F(ScriptedInputTest, PostedMessagesComeFirstAndTheScriptDeliversOncePerFrame) {
    Install("frame 0 close\nframe 1 close\n");
    // A message posted before the frame is delivered ahead of the script's frame 0 event.
    plat::PostQuitMessage(3);
    std::vector<Message> f0 = Frame();
    ASSERT_EQ(f0.size(), 2u);
    EXPECT_EQ(f0[0].type, MessageType::Quit);
    EXPECT_EQ(f0[0].code, 3);
    EXPECT_EQ(f0[1].type, MessageType::Close);
    // The empty peek that ended frame 0 moved the script to frame 1.
    EXPECT_EQ(plat::ActiveInputScript()->Frame(), 1u);
    Message m;
    EXPECT_TRUE(plat::PeekMessage(m));
    EXPECT_EQ(m.type, MessageType::Close);
    EXPECT_FALSE(plat::PeekMessage(m));
    EXPECT_FALSE(plat::PeekMessage(m));
    // Frame 1's Close is delivered, then each empty peek ends a frame: 1 to 2, then 2 to 3, with
    // no second delivery.
    EXPECT_EQ(plat::ActiveInputScript()->Frame(), 3u);
}

TEST_F(ScriptedInputTest, TheEnvironmentNamesTheScript) {
    testsupport::TempDir dir;
    std::string good = dir.Write("good.txt", "frame 0 close\n");
    std::string bad = dir.Write("bad.txt", "frame 0 explode\n");
    std::string error;

    unsetenv("VAEL_INPUT_SCRIPT");
    EXPECT_TRUE(plat::InstallInputScriptFromEnvironment(&error));
    // With the variable unset there is nothing to install, and that still counts as success.
    EXPECT_EQ(plat::ActiveInputScript(), nullptr);

    setenv("VAEL_INPUT_SCRIPT", (dir.Path() + "/missing.txt").c_str(), 1);
    EXPECT_FALSE(plat::InstallInputScriptFromEnvironment(&error));
    // A path that cannot be opened fails with an error that includes "cannot open".
    EXPECT_NE(error.find("cannot open"), std::string::npos);

    setenv("VAEL_INPUT_SCRIPT", bad.c_str(), 1);
    EXPECT_FALSE(plat::InstallInputScriptFromEnvironment(&error));
    EXPECT_NE(error.find("line 1: unknown event \"explode\""), std::string::npos) << error;
    // A script that fails to parse is not installed.
    EXPECT_EQ(plat::ActiveInputScript(), nullptr);

    setenv("VAEL_INPUT_SCRIPT", good.c_str(), 1);
    ASSERT_TRUE(plat::InstallInputScriptFromEnvironment(&error));
    // The variable is unset right after installing, and the Close still arrives, so the file is
    // read at install time.
    unsetenv("VAEL_INPUT_SCRIPT");
    std::vector<Message> f0 = Frame();
    ASSERT_EQ(f0.size(), 1u);
    EXPECT_EQ(f0[0].type, MessageType::Close);
}
