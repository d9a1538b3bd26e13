// The user settings: one plain global per setting, mirrored in named values of the settings store.
#pragma once

#include <string>

extern int g_ShadowQuality;
extern bool g_SkipMainMenu;
extern bool g_CanPlayMusic;
extern bool g_UseLogFile;
extern bool g_UseQuickLoad;
extern bool g_UseQuickLoad2;
extern int g_TextureResolution;
extern std::wstring g_EditorLoadScene;
extern int g_VideoResolution;
extern int g_TextureSharpness;
extern bool g_Autosave;
extern bool g_Glow;
extern bool g_TurnBattleAnimsOff;
extern int g_Brightness;
extern bool g_ScrollOnScreenBorder;
extern float g_MouseRotationSpeed;
extern float g_KeyboardRotationSpeed;
extern bool g_FootSteps;
extern int g_GameDifficulty;

// Stores every missing value from its global, then reads every value back.
void LoadSettings();
// The sound system's own six values are read and written in the middle of both sequences.
// Writes every setting, the sound settings and the key bindings, and applies the brightness.
void SaveSettings();
float GetDifficultyFactor();
// The developer start options never survive a start through the launcher.
void ResetDeveloperOptions();
