// The head-up display of the world: the hero's portrait with its life and mana bars, the companions'
// small bars, the six menu buttons, the four indicators (new points, new quest, new location, hints
// waiting), the clock, the compass, the party's load and gold and the low-food warnings. Not a window of
// the stack: the world frame calls Update and then Render, before the windows are drawn.
//
// Positions are those of "InGameMenu.gui" in the 1024 x 768 design space.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/core/GameState.h"
#include "game/ui/UI_Button.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <string>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

class CUI_Window;

class CUI_InGameMenu {
public:
    // The buttons of the layout, in the order of kButtonNames.
    enum Button : int {
        kAttack,
        kMagic,
        kJournal,
        kKingdom,
        kQuests,
        kCamp, // the six menu buttons
        kBHero,
        kBDeadHero,
        kBHeroes1,
        kBHeroes26,
        kBCargo,
        kBHeroLife,
        kBHeroMana,
        kBCargoLife,
        kBHeroLife1,
        kBHeroMana1,
        kBHeroLife2,
        kBHeroMana2,
        kBHeroLife3,
        kBHeroMana3,
        kBHeroLife4,
        kBHeroMana4,
        kBHeroLife5,
        kBHeroMana5,
        kBHeroLife6,
        kBHeroMana6,
        kBPHero,
        kBPCargo,
        kBPHeroes1,
        kBPHeroes2,
        kBPHeroes3,
        kBPHeroes4,
        kBPHeroes5,
        kBPHeroes6,
        kBClock,
        kBMap,
        kBCompas,
        kBMoon,
        kBSun,
        kBNewStatsUp,
        kBNewQuestUp,
        kBNewLocationUp,
        kBNewHintUp,
        kBLowFood,
        kBGUI0,
        kBGUI1,
        kBGUI2,
        kButtonCount
    };
    static const std::array<const wchar_t*, kButtonCount> kButtonNames;
    static constexpr int kMenuButtons = 6;
    static constexpr int kBarCount = 15;
    static constexpr int kPartySlots = 10;

    CUI_InGameMenu();

    // Reads "InGameMenu.gui" (start-up). 0 or the reader's result.
    HRESULT Load();
    // Once a world frame, in this order.
    void Update();
    void Render();
    // While the camera shows the local map: its markers in place of the HUD.
    void RenderLocalMap();

    // The mouse lies over a part of the HUD that takes clicks: the world ignores it then.
    static bool IsMouseOverHud();
    // The point (design space) lies on one of the HUD's five fixed panels: the indicators, the compass
    // corner, the portraits, the bottom bar and the right-hand corner (left and top edges included).
    static bool HitTestPanels(float x, float y);

    void UpdateBars();
    void SetBar(int n, int32_t value, int32_t maximum);

    // Notices from the game.
    void NotifyNewQuest();
    void NotifyMapChanged();
    void NotifyNewPoints();
    void NotifyNewLocation();
    void OnInventoryClosed() {}
    // The party bar of the inventory's portraits: hover, portrait clicks and portrait drags.
    void UpdatePartyBar();
    void SetHintsFlag(bool lit) { hintsFlag = lit; }

    // Window actions of the menu buttons and indicators.
    void OpenInventory(int slot, bool byKey);
    void OpenStatistics(int slot);
    void OpenQuestMenu();
    void OpenWorldMap();

    // True while a portrait of slot 0..6 shows the blinking low-food icon.
    bool ShowLowFood(int slot) const;

    // New game: the three saved indicators off.
    void ClearIndicators();
    // Save section 13 (written and read by the save game): three bytes, the new-points, new-quest and
    // new-location flags; on reading any non-zero byte counts as set.
    void WriteIndicators(plat::BinaryWriter& ar) const;
    void ReadIndicators(plat::BinaryReader& ar);

    int pressedSlot = -1;
    float pressTimer = 0;
    CMaterial material;
    std::array<CUI_Button, kButtonCount> buttons;
    bool newPointsFlag = false, newQuestFlag = false, newLocationFlag = false, hintsFlag = false;
    std::array<bool, kPartySlots> openedFlags{};
    std::array<CFontTexture, kMenuButtons> labels;
    // The fonts the labels, the hour and the gold were made with: each is made again when a resize has
    // made its font anew.
    CFontStamp labelFont, clockFont, goldFont;
    int labelX = 0, labelY = 0, labelIndex = 0; // labelIndex 0 none, 1..6 the menu button
    std::array<SRectF, kBarCount> barRects{};
    std::array<bool, kBarCount> barKnown{};
    // Indicators drawn last frame, for the "Hint" sound on lighting.
    std::array<bool, 4> indicatorShown{};
    int32_t compassMesh = -1;
    bool loaded = false;
    // The cargo pictures come from the journal's layout; the HUD keeps its own copy of them.
    CMaterial cargoMaterial;
    std::array<CUI_Button, 3> cargoPictures; // empty, half, full
    // The hour and the gold, rebuilt only when they change.
    CFontTexture clockText, goldText;
    int clockHour = -1;
    int32_t goldShown = 0;
    bool goldBuilt = false;
    std::wstring goldString;

private:
    std::array<bool, kMenuButtons> menuClicked_{};
    void UpdateIndicators(bool& stop);
    void UpdateMenuActions();
    void RenderPartyBars();
    void RenderLowFood();
    void ToggleWindow(CUI_Window* window);
    void MakeLabels();
};

extern CUI_InGameMenu g_InGameMenu;

// The bar table: the button of bar n.
extern const std::array<int, CUI_InGameMenu::kBarCount> kInGameMenuBars;
