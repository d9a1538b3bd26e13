// The shell's long-lived globals: the data-folder strings every subsystem prefixes to its file names,
// and small routines that live with them.
#pragma once

#include "engine/core/Math.h"
#include "platform/Text.h"

#include <string>
#include <string_view>

// The data root: the same string the data-file access cuts off archive names with.
extern const std::wstring& g_strDataDir;
extern const std::wstring g_strSavesDir;
extern const std::wstring g_strStreamDir;
extern const std::wstring g_strAIDir;
extern const std::wstring g_strPersonsDir;
extern const std::wstring g_strScenesDir;
extern const std::wstring g_strGuiDir;
extern const std::wstring g_strTexturesDir;
extern const std::wstring g_strSoundsDir;
extern const std::wstring g_strSpeechDir;
extern const std::wstring g_strMusicDir;
extern const std::wstring g_strParticlesDir;
extern const std::wstring g_strEffectsDir;
extern const std::wstring g_strObjectsDir;
extern const std::wstring g_strGrabDir;
extern const std::wstring g_strCameraDir;
extern const std::wstring g_strMoviesDir;
extern std::wstring g_strSceneToLoad;

// The text that the centre-message routine would draw in place of the message; nothing sets it.
extern std::wstring g_OverrideMessage;
void SetOverrideMessage(const std::wstring& text);

std::wstring IntToString(int value);

// Text in the debug font with a one-pixel black shadow below right, then the text in white.
void DrawTextShadowed(float x, float y, const std::wstring& text);
// The same with printf-style formatting; a text is cut to the 511 characters its buffer holds.
template <class... A>
void DrawTextShadowedFormat(float x, float y, std::wstring_view format, const A&... args) {
    std::wstring text = plat::Format(format, args...);
    if (text.size() > 511) text.resize(511);
    DrawTextShadowed(x, y, text);
}

// The turn angle of spinning items lying on the ground, 0..360 degrees, advancing 160 degrees per second
// of world time.
extern float g_SpinAngle;
// The mirror matrix of the water reflection pass, set by the world frame.
extern SMatrix g_ReflectionMatrix;
