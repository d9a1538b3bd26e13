/*
 * Defines the shell's data-folder strings, the override message, the item spin angle, the
 * reflection matrix and two small text helpers.
 */
#include "game/core/Globals.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/GlyphFont.h"
#include "platform/Text.h"

// A reference rather than a copy, so it reads whatever g_DataRoot holds at the time.
const std::wstring& g_strDataDir = g_DataRoot;
// Each folder is relative to the working directory and ends in a backslash, so a file name can be
// appended straight on.
const std::wstring g_strSavesDir = L"..\\saves\\";
const std::wstring g_strStreamDir = L"..\\stream\\";
const std::wstring g_strAIDir = L"..\\data\\AI\\";
const std::wstring g_strPersonsDir = L"..\\data\\1Persons\\";
const std::wstring g_strScenesDir = L"..\\data\\1Scenes\\";
const std::wstring g_strGuiDir = L"..\\data\\gui\\";
const std::wstring g_strTexturesDir = L"..\\data\\textures\\";
const std::wstring g_strSoundsDir = L"..\\data\\Sounds\\";
const std::wstring g_strSpeechDir = L"..\\data\\Sounds\\Speech\\";
const std::wstring g_strMusicDir = L"..\\data\\Sounds\\Music\\";
const std::wstring g_strParticlesDir = L"..\\data\\particles\\";
const std::wstring g_strEffectsDir = L"..\\data\\Effect_Shaders\\";
const std::wstring g_strObjectsDir = L"..\\data\\1ObjectsOnScene\\";
const std::wstring g_strGrabDir = L"..\\data\\";
const std::wstring g_strCameraDir = L"..\\data\\Camera\\";
const std::wstring g_strMoviesDir = L"..\\data\\Movies\\";
std::wstring g_strSceneToLoad;

std::wstring g_OverrideMessage;
float g_SpinAngle = 0.0f;
SMatrix g_ReflectionMatrix = MatrixIdentity();

void SetOverrideMessage(const std::wstring& text) {
    g_OverrideMessage = text;
}

// For example -42 gives L"-42".
std::wstring IntToString(int value) {
    return plat::Format(L"%d", value);
}

void DrawTextShadowed(float x, float y, const std::wstring& text) {
    // Draws nothing until the debug font exists. The black copy is drawn first so that the white
    // text lands on top of it.
    if (!g_pDebugFont) return;
    g_pDebugFont->DrawText(x + 1, y + 1, 0xFF000000u, text, 0);
    g_pDebugFont->DrawText(x, y, 0xFFFFFFFFu, text, 0);
}
