// The credits screen (game state 9): the lines of "credits.txt" rise over a background picture, centred,
// at 32 design units a second, while the battle music plays; when the last line has left the top of the
// screen, or on a click or Escape, the title music returns and the main menu follows. Not a window: the
// credits frame of the shell drives it.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"

#include <array>
#include <memory>

class CUI_Credits {
public:
    static constexpr int kMaxLines = 128;
    virtual ~CUI_Credits();

    int Load();
    void Start();
    void Stop();
    bool IsRunning() const { return running; }
    void Update();
    void Render();
    void AddLine(const std::wstring& text);
    void ClearLines();

    std::array<CFontTexture, kMaxLines> lines;
    int lineCount = 0;
    CMaterial material;
    CUI_Button background;
    bool running = false;
    float offset = 0; // y of the first line in the design space
};

extern CUI_Credits g_Credits;
