// The main menu (game state 2): a full-screen picture with five entries drawn highlighted while hovered,
// and the description of the hovered entry that the shell draws near the bottom of the screen. Not a
// window: the main-menu frame drives it and runs the window stack above it.
//
// The loading screen: the full-screen picture shown while start-up or a scene entry runs.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"

#include <string>

class CUI_MainMenu {
public:
    virtual ~CUI_MainMenu();
    int Load();
    void Update();
    void Render();

    CMaterial background;
    CMaterial highlight;
    CUI_Button picture;
    CUI_Button newGame, credits, options, exit, continueGame;
    std::wstring description;
    // Set by the shell when the save folder holds no save game.
    bool noSaves = false;
};

class CUI_LoadingScreen {
public:
    int Load();
    void Render();

    CMaterial material;
    CUI_Button picture;
};

// Stores the loading picture's name for the progress drawing and shows the picture at once (three
// frames); an empty name only clears the name and the progress.
void ShowLoadingScreen(const std::wstring& name);

extern CUI_MainMenu g_MainMenu;
extern CUI_LoadingScreen g_LoadingScreen;
