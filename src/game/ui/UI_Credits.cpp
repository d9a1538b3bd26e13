/*
 * Plays the credits screen. Load makes one font texture per line of credits.txt, and Start puts
 * the first line just below the bottom of the screen and starts the music. Each frame, Update
 * moves the lines up and Render draws them. Stop resets the offset and switches the music, and
 * both Update and Render call it before going back to the main menu.
 */
#include "game/ui/UI_Credits.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"

#include <vector>

CUI_Credits g_Credits;

namespace {
constexpr int kKeyEscCredits = 0x01;
}

CUI_Credits::~CUI_Credits() = default;

int CUI_Credits::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"CreditsMenu.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file CreditsMenu.gui!", hr);
        return hr;
    }
    background.CreateFromScript(script, L"Background", L"", L"");
    SetupUIMaterialFromScript(material, script);
    ClearLines();
    std::vector<std::wstring> text;
    if (LoadTextLines(g_strAIDir + L"credits.txt", text))
        for (const std::wstring& line : text)
            AddLine(line);
    return 0;
}

void CUI_Credits::AddLine(const std::wstring& text) {
    // Lines past kMaxLines are dropped with a logged error. The slot is released first because a
    // reused slot still holds the texture of an earlier Load.
    if (lineCount >= kMaxLines) {
        LOG_ERROR(L"Not enough free credits text lines.", E_FAIL);
        return;
    }
    CFontTexture& line = lines[static_cast<size_t>(lineCount)];
    line.Release();
    line.CreateTextureFor2DText(text, g_hFontHeader.get(), 0x0DD8, 0xF000);
    ++lineCount;
}

void CUI_Credits::ClearLines() {
    for (int i = 0; i < lineCount; ++i)
        lines[static_cast<size_t>(i)].Release();
    lineCount = 0;
}

void CUI_Credits::Start() {
    running = true;
    const float h = static_cast<float>(g_ScreenHeight > 0 ? g_ScreenHeight : 768);
    // The offset is in design units (768 high) and starts 30 screen pixels below the bottom: on a
    // 1080-pixel screen it is 1110 / 1080 * 768 ≈ 789.3. A height of 0 or less falls back to 768.
    offset = (h + 30.0f) / h * 768.0f;
    g_Audio.PlayMusic(L"Vael_battle_final.ogg", false);
}

void CUI_Credits::Stop() {
    running = false;
    offset = static_cast<float>(g_ScreenHeight);
    g_Audio.PlayMusic(L"Vael_Title", false);
}

void CUI_Credits::Update() {
    if (g_KeyState[kKeyEscCredits] == KEY_HELD || g_MouseReleased[0] || g_MouseReleased[1]) {
        Stop();
        SetGameState(GS_MAIN_MENU);
    }
    // Scrolls 32 design units per second, scaled by the frame time.
    offset -= g_FrameTime * 32.0f;
}

void CUI_Credits::Render() {
    BeginUIPictures(material);
    background.Render(UITexture(material), 0xFFFFFFFFu);
    const float h = static_cast<float>(g_ScreenHeight > 0 ? g_ScreenHeight : 768);
    for (int i = 0; i < lineCount; ++i) {
        CFontTexture& line = lines[static_cast<size_t>(i)];
        const float y = static_cast<float>(i) * static_cast<float>(line.height) + offset;
        // Only the last line ends the screen: its design y is turned into screen pixels (y * h /
        // 768), and the screen ends once it lies more than 100 pixels above the top.
        if (i == lineCount - 1 && y * h / 768.0f < -100.0f) {
            Stop();
            SetGameState(GS_MAIN_MENU);
        }
        // Lines outside -100..1500 design units, or without a texture, are skipped but still take
        // their place in the column.
        if (y >= -100.0f && y <= 1500.0f && line.texture) line.Draw2D(512.0f, y, kTextCentred, 0xFFFFFFFFu);
    }
    EndUIPictures();
}
