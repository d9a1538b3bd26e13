#include "game/core/Settings.h"
#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Registry.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include "game/core/KeyBindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

using testsupport::TempDir;

class Settings : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        RegistryStore().SetFolder(dir.Path());
        g_RegistryKey = L"Software\\Malvek Studios\\Vael";
        g_Audio.SetDefaults();
        DefaultSettings();
    }
    void TearDown() override {
        RegistryStore().SetFolder({});
        DefaultSettings();
    }
    // A first load stores the values the settings hold; other tests of the process change some of them.
    static void DefaultSettings() {
        g_ShadowQuality = 2;
        g_CanPlayMusic = true;
        g_VideoResolution = -1;
        g_Brightness = 50;
        g_MouseRotationSpeed = 1.0f;
        g_KeyboardRotationSpeed = 1.0f;
        g_GameDifficulty = 1;
    }
};

TEST_F(Settings, FirstLoadStoresEveryDefaultAndReadsItBack) {
    LoadSettings();
    auto& store = RegistryStore();
    const wchar_t* names[] = {L"ShadowQuality",
                              L"SkipMainMenu",
                              L"CanPlayMusic",
                              L"UseLogFile",
                              L"UseQuickLoad",
                              L"UseQuickLoad2",
                              L"TextureResolution",
                              L"EditorLoadScene",
                              L"VideoResolution",
                              L"TextureSharpness",
                              L"Autosave",
                              L"Glow",
                              L"TurnBattleAnimsOFF",
                              L"Brightness",
                              L"ScrollOnScreenBorder",
                              L"MouseRotationSpeed",
                              L"KeyboardRotationSpeed",
                              L"Foot steps",
                              L"Game dificulty"};
    for (const wchar_t* n : names)
        EXPECT_TRUE(store.Get(g_RegistryKey, n).has_value()) << plat::WideToUtf8(n);
    for (int a = 0; a < kKeyActionCount; ++a)
        for (int k = 0; k < 2; ++k)
            EXPECT_TRUE(store.Get(g_RegistryKey, KeyBindingValueName(a, k)).has_value());
    EXPECT_EQ(g_ShadowQuality, 2);
    EXPECT_EQ(g_VideoResolution, -1);
    EXPECT_EQ(g_Brightness, 50);
    EXPECT_FLOAT_EQ(g_MouseRotationSpeed, 1.0f);
    EXPECT_TRUE(g_CanPlayMusic);
    EXPECT_EQ(g_KeyBindings.keys[KA_Run][0], 0x2A);
    EXPECT_EQ(g_KeyBindings.keys[KA_RunToggle][1], kUnboundKey);
    EXPECT_EQ(KeyBindingValueName(KA_OpenInventory, 1), L"Keyboard OpenInventory1");
}

TEST_F(Settings, StoredValuesWinAndKeysFallBackToTheirDefaults) {
    LoadSettings();
    RegistrySetInt(L"MouseRotationSpeed", 1); // by hand: the bits of a tiny float, not 1.0
    RegistrySetDword(L"Game dificulty", 7);
    g_KeyBindings.keys[KA_Run][0] = 0x1D;
    SaveSettings();
    RegistryStore().DeleteValue(g_RegistryKey, L"Keyboard Run0");
    RegistrySetInt(L"MouseRotationSpeed", 1);
    LoadSettings();
    // The bits of a tiny float are far below the slider's 0.3 and the difficulty 7 beyond 2: defaults.
    EXPECT_EQ(g_MouseRotationSpeed, 1.0f);
    EXPECT_EQ(g_GameDifficulty, 1);
    EXPECT_FLOAT_EQ(GetDifficultyFactor(), 1.0f);
    EXPECT_EQ(g_KeyBindings.keys[KA_Run][0], 0x2A); // the default key, not the changed binding
    g_MouseRotationSpeed = 1.0f;
    g_GameDifficulty = 1;
}

TEST_F(Settings, ValuesOutsideTheirRangesTakeTheirDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int nanBits;
    std::memcpy(&nanBits, &nan, 4);
    struct Case {
        const wchar_t* name;
        uint32_t stored;
        std::function<bool()> isDefault;
    } cases[] = {
        {L"ShadowQuality", 99, [] { return g_ShadowQuality == 2; }},
        {L"TextureResolution", 0xFFFFFFFFu, [] { return g_TextureResolution == 0; }},
        {L"Brightness", 0xFFFFFFFFu, [] { return g_Brightness == 50; }},
        {L"Brightness", 101, [] { return g_Brightness == 50; }},
        {L"Game dificulty", 3, [] { return g_GameDifficulty == 1; }},
        {L"MouseRotationSpeed", uint32_t(nanBits), [] { return g_MouseRotationSpeed == 1.0f; }},
        {L"KeyboardRotationSpeed", 0x41200000u /* 10.0 */, [] { return g_KeyboardRotationSpeed == 1.0f; }},
    };
    for (const Case& c : cases) {
        LoadSettings();
        RegistrySetDword(c.name, c.stored);
        LoadSettings();
        EXPECT_TRUE(c.isDefault()) << plat::WideToUtf8(c.name);
        RegistryStore().DeleteValue(g_RegistryKey, c.name);
    }
    // Values inside the ranges stay as stored, the edges included.
    RegistrySetDword(L"ShadowQuality", 0);
    RegistrySetDword(L"Brightness", 100);
    RegistrySetInt(L"MouseRotationSpeed", 0x40400000 /* 3.0 */);
    LoadSettings();
    EXPECT_EQ(g_ShadowQuality, 0);
    EXPECT_EQ(g_Brightness, 100);
    EXPECT_EQ(g_MouseRotationSpeed, 3.0f);
    g_ShadowQuality = 2;
    g_Brightness = 50;
    g_MouseRotationSpeed = 1.0f;
    g_Audio.SetDefaults();
}

// The sound system's six values go to the settings file and come back from it.
TEST_F(Settings, SoundValuesAreStoredAndReadBack) {
    g_Audio.SetDefaults();
    LoadSettings();
    const std::pair<const wchar_t*, uint32_t> stored[] = {{L"MusicVolume", 16}, {L"SpeechVolume", 86},
                                                          {L"SfxVolume", 61},   {L"MusicOn", 1},
                                                          {L"SpeechON", 1},     {L"SfxON", 1}};
    for (auto [name, value] : stored) {
        const auto v = RegistryStore().Get(g_RegistryKey, name);
        ASSERT_TRUE(v.has_value()) << plat::WideToUtf8(name);
        EXPECT_EQ(v->dword, value) << plat::WideToUtf8(name);
    }
    RegistrySetDword(L"MusicVolume", 40);
    LoadSettings();
    EXPECT_EQ(g_Audio.GetMusicVolume(), 40);
    g_Audio.SetSpeechVolume(12);
    SaveSettings();
    EXPECT_EQ(RegistryStore().Get(g_RegistryKey, L"SpeechVolume")->dword, 12u);
    g_Audio.SetDefaults();
}

TEST_F(Settings, DeveloperOptionsAndDifficulty) {
    g_SkipMainMenu = g_UseLogFile = g_UseQuickLoad = g_UseQuickLoad2 = true;
    g_CanPlayMusic = false;
    ResetDeveloperOptions();
    EXPECT_FALSE(g_SkipMainMenu || g_UseLogFile || g_UseQuickLoad || g_UseQuickLoad2);
    EXPECT_TRUE(g_CanPlayMusic);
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
        g_pfnIsConsoleOpen = nullptr;
    }
    void TearDown() override {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        g_pfnIsConsoleOpen = nullptr; // a console left open would swallow every later test's keys
    }
};

TEST_F(KeyTests, AltBlocksMovementAndWindowsButNotRunning) {
    g_KeyState[0x1E] = KEY_HELD;     // A: strafe left
    g_KeyState[0x2A] = KEY_HELD;     // LSHIFT: run
    g_KeyState[0x17] = KEY_RELEASED; // I: inventory
    EXPECT_TRUE(IsStrafeLeftDown());
    EXPECT_TRUE(IsRunning());
    EXPECT_TRUE(IsOpenInventoryPressed());
    g_KeyState[0xB8] = KEY_HELD;
    EXPECT_FALSE(IsStrafeLeftDown());
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(IsOpenInventoryPressed());
    g_KeyState[0xB8] = KEY_UP;
    g_KeyState[0x1E] = KEY_WENT_DOWN; // the frame a key goes down does not move yet
    EXPECT_FALSE(IsStrafeLeftDown());
    static bool consoleOpen = true;
    g_pfnIsConsoleOpen = [] { return consoleOpen; };
    EXPECT_FALSE(IsOpenInventoryPressed());
}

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
    EXPECT_EQ(GetFirstPressedKey(), 0xEE);
    g_KeyState[0x1E] = g_KeyState[0x11] = KEY_WENT_DOWN;
    EXPECT_EQ(GetFirstPressedKey(), 0x11);
    EXPECT_EQ(SpeedToSlider(0.2f), 0.0f);
    EXPECT_NEAR(SpeedToSlider(5.0f), 1.0f, 1e-6);
    EXPECT_NEAR(SpeedToSlider(1.0f), 0.259f, 1e-3);
    EXPECT_EQ(SliderToSpeed(-1.0f), 0.3f);
    EXPECT_FLOAT_EQ(SliderToSpeed(2.0f), 3.0f);
}

} // namespace
