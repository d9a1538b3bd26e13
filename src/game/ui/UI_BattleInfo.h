// The framed panel picture behind the battle's two info panels: drawn stretched into the rectangle its
// caller gives (the two lower corners of the screen). Not a window.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"

class CUI_BattleInfo {
public:
    HRESULT Load();
    void Render(float left, float top, float right, float bottom);

    CMaterial material;
    CUI_Button panel;
};

extern CUI_BattleInfo g_BattleInfo;
