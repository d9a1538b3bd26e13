// The in-game options menu: Continue, Load, Save, Options and Exit over the running game, the hovered
// entry highlighted. The menu key toggles it; during a battle Load and Save are not offered.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Window.h"

class CUI_InGameOptions : public CUI_Window {
public:
    CUI_InGameOptions();
    ~CUI_InGameOptions() override;

    HRESULT Load();
    int Update() override;
    int Render() override;

    CMaterial material;
    CUI_Button background, continueEntry, loadEntry, saveEntry, optionsEntry, exitEntry;
};

extern CUI_InGameOptions g_InGameOptions;

// The in-game options window and the two it opens, the options and the load/save windows, stop the
// world: while one is visible the world frame runs with frame time 0 and a battle waits, its command menu
// taking no input and drawn beneath them.
bool IsWorldStoppingWindowShown();
