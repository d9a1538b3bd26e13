/*
 * Tests the settings layer against a registry store redirected into a temporary folder: the first
 * load that writes every default, stored values winning over defaults, the developer-option reset
 * and the difficulty factor. A second fixture drives the key predicates through the global
 * key-state table and the default bindings, covering the 0xB8 block, the run toggle, key names and
 * the rotation-speed slider mapping. A last test loads a subtitle file and looks lines up by time.
 * Each fixture resets the globals it touches, since settings, bindings and key states outlive a
 * single test.
 */
#include "engine/core/ControlCore.h"
#include "engine/core/Registry.h"
#include "game/shell/KeyBindings.h"
#include "game/shell/Settings.h"
#include "game/story/Dialogs.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::TempDir;

// Every test gets a fresh temporary folder for the store, and the key is set in SetUp because load
// and save read g_RegistryKey.
class Settings : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        RegistryStore().SetFolder(dir.Path());
        g_RegistryKey = L"Software\\Malvek Studios\\Vael";
    }
    // An empty folder detaches the store before TempDir removes the directory.
    void TearDown() override { RegistryStore().SetFolder({}); }
};

// On an empty store, LoadSettings writes each named value and both slots of every key action, then
// leaves the defaults in the globals.
TEST_F(Settings, FirstLoadStoresEveryDefaultAndReadsItBack) {
    LoadSettings();
    auto& store = RegistryStore();
    const wchar_t* names[] = {L"ShadowQuality", L"SkipMainMenu", L"CanPlayMusic", L"UseLogFile", L"UseQuickLoad",
                              L"UseQuickLoad2", L"TextureResolution", L"EditorLoadScene", L"VideoResolution",
                              L"TextureSharpness", L"Autosave", L"Glow", L"TurnBattleAnimsOFF", L"Brightness",
                              L"ScrollOnScreenBorder", L"MouseRotationSpeed", L"KeyboardRotationSpeed",
                              L"Foot steps", L"Game dificulty"};
    // The failing value's name is converted to UTF-8 for the gtest message.
    for (const wchar_t* n : names) EXPECT_TRUE(store.Get(g_RegistryKey, n).has_value()) << plat::WideToUtf8(n);
    // Each action has two binding slots, 0 and 1, stored under names such as "Keyboard
    // OpenInventory1".
    for (int a = 0; a < kKeyActionCount; ++a)
        for (int k = 0; k < 2; ++k) EXPECT_TRUE(store.Get(g_RegistryKey, KeyBindingValueName(a, k)).has_value());
    EXPECT_EQ(g_ShadowQuality, 2);
    EXPECT_EQ(g_VideoResolution, -1);
    EXPECT_EQ(g_Brightness, 50);
    EXPECT_FLOAT_EQ(g_MouseRotationSpeed, 1.0f);
    EXPECT_TRUE(g_CanPlayMusic);
    EXPECT_EQ(g_KeyBindings.keys[KA_Run][0], 0x2A);
    EXPECT_EQ(g_KeyBindings.keys[KA_RunToggle][1], kUnboundKey);
    EXPECT_EQ(KeyBindingValueName(KA_OpenInventory, 1), L"Keyboard OpenInventory1");
}

// Loading takes a stored value over its default, but a missing binding value falls back to the
// default key, not to the binding last saved.
TEST_F(Settings, StoredValuesWinAndKeysFallBackToTheirDefaults) {
    LoadSettings();
    // RegistrySetInt writes the integer 1, and the float setting is read back as raw bits.
    RegistrySetInt(L"MouseRotationSpeed", 1); // by hand: the bits of a tiny float, not 1.0
    RegistrySetDword(L"Game dificulty", 7);
    g_KeyBindings.keys[KA_Run][0] = 0x1D;
    SaveSettings();
    RegistryStore().DeleteValue(g_RegistryKey, L"Keyboard Run0");
    // SaveSettings has just stored the in-memory 1.0 over the hand-written value, so it is written
    // again before reloading.
    RegistrySetInt(L"MouseRotationSpeed", 1);
    LoadSettings();
    float tiny;
    const int one = 1;
    // The float whose bit pattern is the integer 1, built with memcpy rather than a pointer cast.
    std::memcpy(&tiny, &one, 4);
    EXPECT_EQ(g_MouseRotationSpeed, tiny);
    EXPECT_FLOAT_EQ(GetDifficultyFactor(), 1.0f);
    EXPECT_EQ(g_KeyBindings.keys[KA_Run][0], 0x2A); // the default key, not the changed binding
    // Restores the globals that later tests expect at their defaults.
    g_MouseRotationSpeed = 1.0f;
    g_GameDifficulty = 1;
}

// ResetDeveloperOptions clears the four developer flags and turns music back on.
TEST_F(Settings, DeveloperOptionsAndDifficulty) {
    g_SkipMainMenu = g_UseLogFile = g_UseQuickLoad = g_UseQuickLoad2 = true;
    g_CanPlayMusic = false;
    ResetDeveloperOptions();
    EXPECT_FALSE(g_SkipMainMenu || g_UseLogFile || g_UseQuickLoad || g_UseQuickLoad2);
    EXPECT_TRUE(g_CanPlayMusic);
    // Levels 0, 1 and 2 give 0.7, 1.0 and 1.35; level 3, like any other value tested, gives 1.0.
    const std::pair<int, float> factors[] = {{0, 0.7f}, {1, 1.0f}, {2, 1.35f}, {3, 1.0f}};
    for (auto [level, factor] : factors) {
        g_GameDifficulty = level;
        EXPECT_FLOAT_EQ(GetDifficultyFactor(), factor);
    }
    g_GameDifficulty = 1;
}

class KeyTests : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        SetDefaultKeyBindings();
        g_RunToggle = false;
        // A null hook means no earlier test's console lambda is queried.
        g_pfnIsConsoleOpen = nullptr;
    }
    void TearDown() override { std::memset(g_KeyState, 0, sizeof g_KeyState); }
};

// Movement reads a key state of KEY_HELD, while the inventory action fires on KEY_RELEASED.
TEST_F(KeyTests, AltBlocksMovementAndWindowsButNotRunning) {
    g_KeyState[0x1E] = KEY_HELD;    // A: strafe left
    g_KeyState[0x2A] = KEY_HELD;    // LSHIFT: run
    g_KeyState[0x17] = KEY_RELEASED; // I: inventory
    EXPECT_TRUE(IsStrafeLeftDown());
    EXPECT_TRUE(IsRunning());
    EXPECT_TRUE(IsOpenInventoryPressed());
    // With 0xB8 held, strafe and inventory read false but running does not.
    g_KeyState[0xB8] = KEY_HELD;
    EXPECT_FALSE(IsStrafeLeftDown());
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(IsOpenInventoryPressed());
    g_KeyState[0xB8] = KEY_UP;
    g_KeyState[0x1E] = KEY_WENT_DOWN; // the frame a key goes down does not move yet
    EXPECT_FALSE(IsStrafeLeftDown());
    // Static so that the lambda can reach it without a capture and still convert to a plain
    // function pointer.
    static bool consoleOpen = true;
    g_pfnIsConsoleOpen = [] { return consoleOpen; };
    // With the console reported open, the inventory press is ignored.
    EXPECT_FALSE(IsOpenInventoryPressed());
}

// A held run key or the toggle alone means running; both together cancel each other out.
TEST_F(KeyTests, RunToggle) {
    const struct {
        bool run, toggle, expected;
    } cases[] = {{true, false, true}, {false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        g_KeyState[0x36] = c.run ? KEY_HELD : KEY_UP;
        g_RunToggle = c.toggle;
        EXPECT_EQ(IsRunning(), c.expected);
    }
    // With CAPS bound, the toggle follows the Caps Lock light.
    g_RunToggle = false;
    // With CAPS (0x3A) bound, UpdateRunToggle copies the Caps Lock state instead of flipping.
    plat::input::SetCapsLock(true);
    g_KeyState[0x3A] = KEY_WENT_DOWN;
    UpdateRunToggle();
    EXPECT_TRUE(g_RunToggle);
    plat::input::SetCapsLock(false);
    UpdateRunToggle();
    EXPECT_FALSE(g_RunToggle);
    // Bound elsewhere, both keys going down in one frame flip it once, and the light no longer matters.
    g_KeyBindings.keys[KA_RunToggle][0] = 0x2F;
    g_KeyBindings.keys[KA_RunToggle][1] = 0x30;
    g_KeyState[0x2F] = g_KeyState[0x30] = KEY_WENT_DOWN;
    UpdateRunToggle();
    EXPECT_TRUE(g_RunToggle);
}

TEST_F(KeyTests, NamesFirstPressedKeyAndSliders) {
    EXPECT_EQ(GetKeyName(0xEE), L" ??? ");
    EXPECT_EQ(GetKeyName(0x3A), L"CAPS");
    EXPECT_EQ(GetKeyName(0xB7), L"SYSRQ");
    EXPECT_EQ(GetKeyName(0x54), L"");
    EXPECT_EQ(GetKeyName(0), L"");
    // With nothing pressed, GetFirstPressedKey returns 0xEE; with 0x1E and 0x11 both down, the
    // lower code, 0x11, is returned.
    EXPECT_EQ(GetFirstPressedKey(), 0xEE);
    g_KeyState[0x1E] = g_KeyState[0x11] = KEY_WENT_DOWN;
    EXPECT_EQ(GetFirstPressedKey(), 0x11);
    // SpeedToSlider maps 0.2 to 0 and 5.0 to 1, while SliderToSpeed gives 0.3 for -1 and 3.0 for
    // 2, so the two functions do not share one range.
    EXPECT_EQ(SpeedToSlider(0.2f), 0.0f);
    EXPECT_NEAR(SpeedToSlider(5.0f), 1.0f, 1e-6);
    EXPECT_NEAR(SpeedToSlider(1.0f), 0.259f, 1e-3);
    EXPECT_EQ(SliderToSpeed(-1.0f), 0.3f);
    EXPECT_FLOAT_EQ(SliderToSpeed(2.0f), 3.0f);
}

// Each line is "start,end,text": quotes around the text are dropped, commas inside it stay, a line
// with fewer than two commas is skipped, and the final line without a line break is not loaded.
TEST(Subtitles, LinesWithTwoCommasUntilTheLastLineBreak) {
    TempDir dir;
    const std::string path =
        dir.Write("Intro.txt", "0,3,\"Long ago\"\r\n3,7,the valley, quiet\nbad line\n7,9,unfinished");
    ASSERT_TRUE(CDialogs::LoadSubtitles(plat::Utf8ToWide(path)));
    ASSERT_GE(CDialogs::Subtitles().size(), 2u);
    EXPECT_EQ(CDialogs::SubtitleAt(0.0f), L"Long ago");
    EXPECT_EQ(CDialogs::SubtitleAt(6.9f), L"the valley, quiet");
    // A start time of 3.0 belongs to the line that begins there, not to the one ending at 3.
    EXPECT_EQ(CDialogs::SubtitleAt(3.0f), L"the valley, quiet");
    // 8.0 falls in "7,9,unfinished", which was never loaded.
    EXPECT_EQ(CDialogs::SubtitleAt(8.0f), L"");
    EXPECT_FALSE(CDialogs::LoadSubtitles(L"/nonexistent/Intro.txt"));
    // A failed load also empties the list it replaces.
    EXPECT_TRUE(CDialogs::Subtitles().empty());
}

} // namespace
