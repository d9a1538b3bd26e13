/*
 * Keeps each user setting in a global whose initialiser is its default, and moves them to and from
 * the settings store. Loading first writes any missing value from those defaults and then reads
 * every value back. It then clamps the numbers it has ranges for, loads the sound settings and
 * finally the key bindings. Saving writes everything and applies the brightness. The two rotation
 * speeds travel as the integer holding the float's bits.
 */
#include "game/core/Settings.h"

#include "engine/core/Audio.h"
#include "engine/core/Registry.h"
#include "engine/gfx/Renderer.h"
#include "game/core/KeyBindings.h"

#include <cstring>

// These initialisers are what a first start writes into the store.
int g_ShadowQuality = 2;
bool g_SkipMainMenu = false;
bool g_CanPlayMusic = true;
bool g_UseLogFile = false;
bool g_UseQuickLoad = false;
bool g_UseQuickLoad2 = false;
int g_TextureResolution = 0;
std::wstring g_EditorLoadScene;
int g_VideoResolution = -1;
int g_TextureSharpness = 0;
bool g_Autosave = true;
bool g_Glow = false;
bool g_TurnBattleAnimsOff = false;
int g_Brightness = 50;
bool g_ScrollOnScreenBorder = false;
float g_MouseRotationSpeed = 1.0f;
float g_KeyboardRotationSpeed = 1.0f;
bool g_FootSteps = true;
int g_GameDifficulty = 1;

namespace {
// Copies the float's bytes unchanged, so 1.0f becomes 0x3F800000 (1065353216).
int FloatBits(float f) {
    int bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A stored value outside what the game can produce (edited by hand, or damaged) would reach the render
// targets, the gamma ramp and the camera as it is; such values take their defaults instead.
void KeepSettingsInRange() {
    // An out-of-range value takes the fallback: a brightness of 150 becomes 50 and a difficulty of
    // 3 becomes 1. The speed test below is written negated, so a NaN also falls back to 1.0.
    auto inRange = [](int& value, int low, int high, int fallback) {
        if (value < low || value > high) value = fallback;
    };
    inRange(g_ShadowQuality, 0, 2, 2);
    inRange(g_TextureResolution, 0, 2, 0);
    inRange(g_Brightness, 0, 100, 50);
    inRange(g_GameDifficulty, 0, 2, 1);
    // The options slider gives 0.3 to 3.0; a little slack for its rounding.
    for (float* speed : {&g_MouseRotationSpeed, &g_KeyboardRotationSpeed})
        if (!(*speed >= 0.299f && *speed <= 3.001f)) *speed = 1.0f;
}
} // namespace

void LoadSettings() {
    // One write of the settings file for the whole sequence.
    CRegistryBatch batch;
    // The defaults are set first so that the Ensure loop below stores default bindings for any key
    // value not yet in the store.
    SetDefaultKeyBindings();

    // Each Ensure comes before its Get, so on a first start the defaults above are written and the
    // same values are read straight back.
    RegistryEnsureDword(L"ShadowQuality", static_cast<uint32_t>(g_ShadowQuality));
    RegistryEnsureBool(L"SkipMainMenu", g_SkipMainMenu);
    RegistryEnsureBool(L"CanPlayMusic", g_CanPlayMusic);
    RegistryEnsureBool(L"UseLogFile", g_UseLogFile);
    RegistryEnsureBool(L"UseQuickLoad", g_UseQuickLoad);
    RegistryEnsureBool(L"UseQuickLoad2", g_UseQuickLoad2);
    RegistryEnsureDword(L"TextureResolution", static_cast<uint32_t>(g_TextureResolution));
    RegistryEnsureString(L"EditorLoadScene", g_EditorLoadScene);
    // The cast keeps the bits, so the default -1 is stored as 0xFFFFFFFF.
    RegistryEnsureDword(L"VideoResolution", static_cast<uint32_t>(g_VideoResolution));
    RegistryEnsureDword(L"TextureSharpness", static_cast<uint32_t>(g_TextureSharpness));
    RegistryEnsureBool(L"Autosave", g_Autosave);
    RegistryEnsureBool(L"Glow", g_Glow);
    RegistryEnsureBool(L"TurnBattleAnimsOFF", g_TurnBattleAnimsOff);
    RegistryEnsureDword(L"Brightness", static_cast<uint32_t>(g_Brightness));
    RegistryEnsureBool(L"ScrollOnScreenBorder", g_ScrollOnScreenBorder);
    RegistryEnsureInt(L"MouseRotationSpeed", FloatBits(g_MouseRotationSpeed));
    RegistryEnsureInt(L"KeyboardRotationSpeed", FloatBits(g_KeyboardRotationSpeed));
    RegistryEnsureBool(L"Foot steps", g_FootSteps);
    RegistryEnsureDword(L"Game dificulty", static_cast<uint32_t>(g_GameDifficulty));
    for (int action = 0; action < kKeyActionCount; ++action)
        for (int key = 0; key < 2; ++key)
            RegistryEnsureByte(KeyBindingValueName(action, key), g_KeyBindings.keys[action][key]);

    // Reading in a different order from the writes is harmless, because each value has its own
    // name.
    RegistryGetBool(L"SkipMainMenu", g_SkipMainMenu);
    RegistryGetBool(L"CanPlayMusic", g_CanPlayMusic);
    RegistryGetBool(L"UseLogFile", g_UseLogFile);
    RegistryGetInt(L"ShadowQuality", g_ShadowQuality);
    RegistryGetBool(L"UseQuickLoad", g_UseQuickLoad);
    RegistryGetBool(L"UseQuickLoad2", g_UseQuickLoad2);
    RegistryGetInt(L"TextureResolution", g_TextureResolution);
    RegistryGetStringValue(L"EditorLoadScene", g_EditorLoadScene);
    RegistryGetInt(L"VideoResolution", g_VideoResolution);
    RegistryGetInt(L"TextureSharpness", g_TextureSharpness);
    RegistryGetBool(L"Autosave", g_Autosave);
    RegistryGetBool(L"Glow", g_Glow);
    RegistryGetBool(L"TurnBattleAnimsOFF", g_TurnBattleAnimsOff);
    RegistryGetInt(L"Brightness", g_Brightness);
    RegistryGetBool(L"ScrollOnScreenBorder", g_ScrollOnScreenBorder);
    RegistryGetInt(L"Game dificulty", g_GameDifficulty);
    RegistryGetFloat(L"MouseRotationSpeed", g_MouseRotationSpeed);
    RegistryGetFloat(L"KeyboardRotationSpeed", g_KeyboardRotationSpeed);
    RegistryGetBool(L"Foot steps", g_FootSteps);
    // Clamps right after the reads, so the checked globals hold in-range values before the sound
    // settings load.
    KeepSettingsInRange();

    g_Audio.LoadSettings();

    // Each byte read back is either the stored binding or the default that the Ensure loop above
    // just wrote.
    for (int action = 0; action < kKeyActionCount; ++action)
        for (int key = 0; key < 2; ++key)
            RegistryGetByte(KeyBindingValueName(action, key), g_KeyBindings.keys[action][key]);
}

// Writes every value unconditionally, unlike the Ensure pass in LoadSettings, all inside one
// batch.
void SaveSettings() {
    CRegistryBatch batch;
    RegistrySetBool(L"SkipMainMenu", g_SkipMainMenu);
    RegistrySetBool(L"CanPlayMusic", g_CanPlayMusic);
    RegistrySetBool(L"UseLogFile", g_UseLogFile);
    RegistrySetDword(L"ShadowQuality", static_cast<uint32_t>(g_ShadowQuality));
    RegistrySetBool(L"UseQuickLoad", g_UseQuickLoad);
    RegistrySetBool(L"UseQuickLoad2", g_UseQuickLoad2);
    RegistrySetDword(L"TextureResolution", static_cast<uint32_t>(g_TextureResolution));
    RegistrySetString(L"EditorLoadScene", g_EditorLoadScene);
    RegistrySetDword(L"VideoResolution", static_cast<uint32_t>(g_VideoResolution));
    RegistrySetDword(L"TextureSharpness", static_cast<uint32_t>(g_TextureSharpness));
    RegistrySetBool(L"Autosave", g_Autosave);
    RegistrySetBool(L"Glow", g_Glow);
    RegistrySetBool(L"TurnBattleAnimsOFF", g_TurnBattleAnimsOff);
    RegistrySetDword(L"Brightness", static_cast<uint32_t>(g_Brightness));
    RegistrySetBool(L"ScrollOnScreenBorder", g_ScrollOnScreenBorder);
    RegistrySetBool(L"Foot steps", g_FootSteps);
    RegistrySetDword(L"Game dificulty", static_cast<uint32_t>(g_GameDifficulty));
    g_Audio.SaveSettings();
    // Applies the saved brightness at once, so a change made in the options takes effect on
    // saving.
    SetBrightness(g_Brightness);
    RegistrySetInt(L"MouseRotationSpeed", FloatBits(g_MouseRotationSpeed));
    RegistrySetInt(L"KeyboardRotationSpeed", FloatBits(g_KeyboardRotationSpeed));
    for (int action = 0; action < kKeyActionCount; ++action)
        for (int key = 0; key < 2; ++key)
            RegistrySetByte(KeyBindingValueName(action, key), g_KeyBindings.keys[action][key]);
}

// Difficulty 0 scales by 0.7, difficulty 2 by 1.35, and 1 or any other value by 1.0.
float GetDifficultyFactor() {
    switch (g_GameDifficulty) {
    case 0:
        return 0.7f;
    case 2:
        return 1.35f;
    default:
        return 1.0f;
    }
}

// Restores the five developer switches to their initial values. EditorLoadScene is left as it is.
void ResetDeveloperOptions() {
    g_CanPlayMusic = true;
    g_UseLogFile = false;
    g_UseQuickLoad = false;
    g_UseQuickLoad2 = false;
    g_SkipMainMenu = false;
}
