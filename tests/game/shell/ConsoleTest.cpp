// The developer console: typing, history, completion, words, commands, drawing, and its place in the
// message pre-filter.
#include "game/shell/Console.h"
#include "engine/core/ControlCore.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/core/KeyBindings.h"
#include "game/shell/Game.h"
#include "game/world/Camera.h"
#include "game/world/SceneSettings.h"
#include "game/world/WorldFixture.h"
#include "platform/Events.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

namespace {

namespace gfx = plat::gfx;

// Uses g_Console itself. SetUp makes it visible with empty input, history and output, and sets the
// resize hook to one that records each requested size in resized.
class Console : public ::testing::Test {
protected:
    // Command handlers read the words of the one global console, so the tests use it.
    CConsole& console = g_Console;
    static inline std::vector<std::pair<int, int>> resized;

    void SetUp() override {
        console.visible = true;
        console.inputLength = 0;
        console.OnChar(8);
        console.history.clear();
        console.output.clear();
        console.historyPos = -1;
        resized.clear();
        g_pfnConsoleResize = [](int w, int h) { resized.emplace_back(w, h); };
    }
    void TearDown() override {
        g_pfnConsoleResize = nullptr;
        console.inputLength = 0;
        console.OnChar(8); // the cursor mark alone
        console.visible = false;
        console.history.clear();
        console.output.clear();
    }
    void Type(const std::wstring& text) {
        for (wchar_t c : text)
            console.OnChar(static_cast<uint32_t>(c));
    }
    void Enter(const std::wstring& line) {
        Type(line);
        // Code 13 runs the typed line.
        console.OnChar(13);
    }
    std::vector<std::wstring> Words(const std::wstring& line) {
        std::vector<std::wstring> words;
        CConsole::Tokenize(line, words);
        return words;
    }
};

TEST_F(Console, HiddenConsoleTakesNothing) {
    console.visible = false;
    Type(L"abc");
    console.history = {L"x"};
    // While hidden, typed characters and Up (0x26) change nothing, not even from a non-empty
    // history.
    console.OnKeyDown(0x26);
    EXPECT_EQ(console.inputLength, 0);
    EXPECT_EQ(console.InputWithCursor(), L"_");
}

TEST_F(Console, TypingEditingAndIgnoredCharacters) {
    // #, $ and ` are dropped, and Escape (27) leaves the input as it was.
    Type(L"ab#$`c");
    console.OnChar(27);
    EXPECT_EQ(console.InputWithCursor(), L"abc_");
    console.OnChar(8);
    EXPECT_EQ(console.Input(), L"ab");
    // Backspaces on an empty input keep the length at 0.
    for (int i = 0; i < 5; ++i)
        console.OnChar(8);
    EXPECT_EQ(console.inputLength, 0);
    EXPECT_EQ(console.InputWithCursor(), L"_");
}

TEST_F(Console, InputHoldsAtMost510Characters) {
    Type(std::wstring(600, L'x'));
    EXPECT_EQ(console.inputLength, CConsole::kMaxTyped);
    // kMaxTyped characters plus the cursor mark make 511, and input[511] still holds the
    // terminator.
    EXPECT_EQ(console.InputWithCursor().size(), 511u); // cursor mark and terminator still fit
    EXPECT_EQ(console.input[511], 0);
}

TEST_F(Console, CompletionMatchesIgnoringCase) {
    Type(L"rEs");
    // Tab (9) completes from the command table regardless of case, taking the table's spelling and
    // adding a space.
    console.OnChar(9);
    EXPECT_EQ(console.Input(), L"Resolution ");
    console.inputLength = 0;
    console.OnChar(9); // an empty input matches the table's one name
    EXPECT_EQ(console.Input(), L"Resolution ");
    // Nothing outside the table is offered.
    for (const wchar_t* typed : {L"lO", L"Sa", L"xyz"}) {
        console.inputLength = 0;
        Type(typed);
        console.OnChar(9);
        EXPECT_EQ(console.Input(), typed);
    }
}

TEST_F(Console, ResolutionCommandAndItsArguments) {
    // The command name matches regardless of case. The two arguments 800 600 reach the resize hook
    // once. A single argument prints an error line and a usage line and resizes nothing.
    Enter(L"RESOLUTION 800 600");
    Enter(L"resolution 1024");
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], std::make_pair(800, 600));
    ASSERT_GE(console.output.size(), 2u);
    EXPECT_EQ(console.output[console.output.size() - 2], L"r *Invalid param* *need at least 2 params.*");
    EXPECT_EQ(console.output.back(), L"r Usage: [screen_width] [screen_height]");
}

TEST_F(Console, UnknownZeroAndQuestionLines) {
    // "?" prints the unknown-command line but enters the history as "help". "!!" tokenizes to no
    // words, prints its own line and adds no history entry.
    Enter(L"?");
    EXPECT_EQ(console.output.back(), L"r *Invalid argument*");
    EXPECT_EQ(console.history.front(), L"help");
    Enter(L"!!");
    EXPECT_EQ(console.output.back(), L"r Zero line added");
    EXPECT_EQ(console.history.size(), 1u);
}

TEST_F(Console, HistoryKeepsOneCopyOfRepeatsAndWalks) {
    Enter(L"first");
    Enter(L"second");
    // A repeat that differs only in case leaves one entry, and entries run newest first.
    Enter(L"SECOND");
    ASSERT_EQ(console.history, (std::vector<std::wstring>{L"second", L"first"}));
    // Up (0x26) steps to older entries and stops at the oldest, and Left (0x25) is ignored. Down
    // (0x28) steps back toward newer entries. One step past the newest empties the input and puts
    // historyPos back to -1.
    console.OnKeyDown(0x26);
    EXPECT_EQ(console.InputWithCursor(), L"second_");
    console.OnKeyDown(0x26);
    EXPECT_EQ(console.Input(), L"first");
    console.OnKeyDown(0x26); // no older entry
    EXPECT_EQ(console.Input(), L"first");
    console.OnKeyDown(0x25); // left arrow does nothing
    EXPECT_EQ(console.historyPos, 1);
    console.OnKeyDown(0x28);
    EXPECT_EQ(console.Input(), L"second");
    console.OnKeyDown(0x28);
    EXPECT_EQ(console.Input(), L"");
    EXPECT_EQ(console.historyPos, -1);
}

TEST_F(Console, WordsAndQuotes) {
    // Dots, hyphens and braces stay inside a word, while an underscore, comma or semicolon is
    // dropped. A quoted run keeps its spaces and quotes, and an unclosed quote gets a closing one.
    EXPECT_EQ(Words(L"a.b-c_ x\"y z\" w"), (std::vector<std::wstring>{L"a.b-c", L"x\"y z\"", L"w"}));
    EXPECT_EQ(Words(L"say \"open"), (std::vector<std::wstring>{L"say", L"\"open\""}));
    EXPECT_EQ(Words(L"  {a}, 12;"), (std::vector<std::wstring>{L"{a}", L"12"}));
    EXPECT_TRUE(Words(L"!!").empty());
}

TEST_F(Console, IntArguments) {
    // IntArg(n) reads words[n + 1], the word after the command. It takes the leading digits of
    // "42abc" and gives 0 for a non-number or a missing word. An overflowing number is clamped to
    // INT32_MAX.
    console.words = {L"cmd", L"42abc", L"x", L"-7"};
    EXPECT_EQ(console.IntArg(0), 42);
    EXPECT_EQ(console.IntArg(1), 0);
    EXPECT_EQ(console.IntArg(2), -7);
    EXPECT_EQ(console.IntArg(3), 0); // past the last word
    console.words = {L"cmd", L"99999999999999"};
    EXPECT_EQ(console.IntArg(0), INT32_MAX);
}

TEST_F(Console, HiddenWordsActThroughTheirHooks) {
    static int gold;
    gold = 0;
    // The inventory's gold hook is put back afterwards for the tests that follow.
    const auto goldHook = g_pfnAddPlayerGold;
    g_pfnAddPlayerGold = [](int amount) {
        gold += amount;
        return true;
    };
    g_HeroesInvulnerable = false;
    // The word toggles g_HeroesInvulnerable regardless of case and prints the new state.
    Enter(L"IronHide");
    EXPECT_TRUE(g_HeroesInvulnerable);
    EXPECT_EQ(console.output.back(), L"r Brinn on");
    Enter(L"ironhide");
    EXPECT_FALSE(g_HeroesInvulnerable);
    EXPECT_EQ(console.output.back(), L"r Brinn off");
    Enter(L"fullpurse");
    // fullpurse goes through the gold hook with 100 and reports it.
    EXPECT_EQ(gold, 100);
    EXPECT_EQ(console.output.back(), L"r Penezi +100");
    // In a battle the camera word is no hidden word, so it is an unknown command.
    const SSceneSettings savedSettings = g_SceneSettings;
    const CCamera savedCamera = g_Camera;
    g_SceneSettings.cameraEye = {1.0f, 2.0f, 3.0f};
    g_SceneSettings.cameraTarget = {4.0f, 5.0f, 6.0f};
    g_Camera.eye = g_Camera.wantedEye = {9.0f, 9.0f, 9.0f};
    // Every state of a running battle counts, its first and its closing ones too.
    for (int32_t state : {BATTLE_START, BATTLE_SELECTCOMMAND, BATTLE_ENDOUT, BATTLE_END}) {
        g_Battle.state = state;
        const size_t before = console.output.size();
        Enter(L"homeview");
        EXPECT_EQ(console.output.size(), before + 1) << state;
        EXPECT_EQ(console.output.back(), L"r *Invalid argument*") << state;
        EXPECT_FLOAT_EQ(g_Camera.eye.x, 9.0f) << state;
    }
    g_Battle.state = BATTLE_NONE;
    const size_t lines = console.output.size();
    Enter(L"homeview");
    EXPECT_EQ(console.output.size(), lines); // prints nothing
    // Out of a battle it brings back the scene's stored view, also as the view the camera moves to.
    EXPECT_FLOAT_EQ(g_Camera.eye.z, 3.0f);
    EXPECT_FLOAT_EQ(g_Camera.target.x, 4.0f);
    EXPECT_FLOAT_EQ(g_Camera.wantedEye.y, 2.0f);
    EXPECT_FLOAT_EQ(g_Camera.wantedTarget.z, 6.0f);
    g_SceneSettings = savedSettings;
    g_Camera = savedCamera;
    g_pfnAddPlayerGold = goldHook;
}

TEST(ConsoleColors, ByFirstCharacter) {
    // The lines these tests check begin with "r ", the prefix that maps to 0xFFFF0000.
    EXPECT_EQ(ConsoleLineColor(L"b x"), 0xFF0000FFu);
    EXPECT_EQ(ConsoleLineColor(L"g x"), 0xFF00FF00u);
    EXPECT_EQ(ConsoleLineColor(L"r x"), 0xFFFF0000u);
    EXPECT_EQ(ConsoleLineColor(L"x x"), 0xFFFFFFFFu);
}

TEST_F(Console, RenderDrawsTheBoxAndTrimsOldLines) {
    gfx::RecordingDevice device;
    g_pDevice = &device;
    g_ScreenWidth = 1024;
    g_ScreenHeight = 768;
    for (int i = 0; i < 100; ++i)
        console.AddLine(L"g line");
    // After 100 lines, Render drops old ones down to what the box holds. (520 - 25 - 20) / 12 is
    // about 39.6, so the test expects between 36 and 44 lines to remain.
    console.Render();
    // The box is 520 virtual units high; lines 12 apart from 25 above its bottom up to 20 below its top.
    EXPECT_LT(console.output.size(), 45u);
    EXPECT_GT(console.output.size(), 35u);
    bool drewBox = false;
    for (const auto& call : device.Calls())
        if (call.call == gfx::Call::DrawPrimitiveUP && call.b == 2) drewBox = true;
    EXPECT_TRUE(drewBox);
    g_pDevice = nullptr;
}

TEST(ConsolePreFilter, CharactersAndArrowsReachTheOpenConsole) {
    g_Console.visible = true;
    g_Console.inputLength = 0;
    g_MouseX = g_MouseY = 0;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    g_KeyQueue.clear();
    plat::Message m;
    m.type = plat::MessageType::Char;
    m.character = L'q';
    // Both messages return false, yet the open console acts on them. Both also go into g_KeyQueue,
    // the key-down one tagged with kKeyQueueKey.
    EXPECT_FALSE(PreFilterMessage(m));
    m.type = plat::MessageType::KeyDown;
    m.virtualKey = 0x26;
    g_Console.history = {L"older"};
    EXPECT_FALSE(PreFilterMessage(m));
    // Up replaced the typed q with the history entry.
    EXPECT_EQ(g_Console.Input(), L"older");
    EXPECT_EQ(g_KeyQueue, (std::vector<uint32_t>{L'q', kKeyQueueKey | 0x26}));
    // The global console and queue are put back for the tests that follow.
    g_KeyQueue.clear();
    g_Console.visible = false;
    g_Console.history.clear();
    g_Console.historyPos = -1;
    g_Console.inputLength = 0;
}

} // namespace

namespace {

// While a video plays the frame only draws it: no timing, no state function.
TEST(VideoFrame, ReplacesTheWholeFrameWhileAVideoPlays) {
    gfx::RecordingDevice device;
    g_pDevice = &device;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    // The hooks report a video playing at position 1.0.
    g_VideoHooks.isPlaying = [] { return true; };
    g_VideoHooks.position = [] { return 1.0; };
    SetGameState(GS_LOGOS);
    g_KeyQueue = {65};
    // Frame returns 0 after one strip and one present. The state change from SetGameState is still
    // unread, and the queued key is still there.
    EXPECT_EQ(g_Game.Frame(), 0);
    EXPECT_TRUE(TakeGameStateChanged()); // the state function did not run
    EXPECT_EQ(g_KeyQueue.size(), 1u);    // nor did the end of the frame
    int strips = 0, presents = 0;
    for (const auto& call : device.Calls()) {
        strips += call.call == gfx::Call::DrawPrimitiveUP && call.b == 2;
        presents += call.call == gfx::Call::Present;
    }
    EXPECT_EQ(strips, 1);
    EXPECT_EQ(presents, 1);
    g_VideoHooks = {};
    g_KeyQueue.clear();
    g_pDevice = nullptr;
    // Puts back the game state changed above for later tests.
    worldtest::ResetGameState();
}

} // namespace
