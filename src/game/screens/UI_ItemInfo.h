// The item information and amount window: an item's name and information text, an amount to split, buy or
// sell, an open/use button for usable items and the crystal sockets of socketed items. The inventory opens
// it and reads its result. The same layout also carries the two buttons of the local-map bar.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>
#include <string>

class CItem;
class CPerson;
struct SItemDef;

// The open/use caption of an item (empty for none).
std::wstring GetUseVerbText(const CItem* item);
// The effect lines and the bonus lines of an item type.
std::wstring BuildEffectText(const SItemDef& type);
std::wstring BuildBonusText(const SItemDef& type);
// A crystal's description (label, bonus, effects, value, kind and class, and what it still needs to
// change); empty for no item.
std::wstring BuildCrystalDescription(const CItem* item);
// The information text of an item at a price factor for a hero (none: no hero line).
std::wstring BuildItemInfoText(const CItem& item, float priceFactor, const CPerson* hero);

class CUI_Quantity : public CUI_Window {
public:
    static constexpr int kResultNone = -1, kResultCancel = 0, kResultOk = 1, kResultUse = 2;

    CUI_Quantity();
    // Shows the item: 0, or the failure of the first load.
    HRESULT Open(int px, int py, CItem* item, bool showOpenText, bool clearVerb, bool buying, float factor);
    // A trade of the item: E_FAIL for none.
    HRESULT OpenTrade(int px, int py, CItem* item, bool buying, int partnerValue, float factor);
    int GetResult() const { return result; }
    void ClearResult() { result = kResultNone; }
    void SetAmountRange(int minimum, int maximum);
    void SetInfoText(const std::wstring& text);
    const std::wstring& GetInfoText() const { return infoText; }
    void SetTextFlag(int value) { textFlag = value; }
    bool ShowsCrystal() const;
    void BuildInfoText();
    // With forWindow the description is returned; without it the window shows it (and "" is returned).
    std::wstring BuildCrystalText(CItem* item, bool forWindow);
    // Forgets the item when it is the one shown (it is leaving its list).
    void ForgetItem(const CItem* item);

    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    bool OnCancel() override;
    int OnMove(int dx, int dy) override;
    bool OnItemDrop() override;

    int SocketUnderMouse() const;
    // A crystal shows and the crystal backing panel (drawn outside the window) is under the mouse.
    bool CrystalPanelUnderMouse() const;
    // The journal's crystal picture is the backing panel of a shown crystal; it stands where its layout
    // puts it relative to this window.
    void PlaceCrystalPanel() const;
    void UpdateSockets();

    CMaterial material;
    CUI_Button frame, ok, cancel, openUse, half, all, plus, minus, socketPanel, socketJoiner, socketRed;
    CUI_Button scrollThumb, scrollUp, scrollDown;
    std::array<CUI_Button, 8> sockets;
    CUI_EditBox textBox;
    CUI_ScrollBar scrollBar;
    CFontTexture nameText, amountText;
    std::wstring nameString, infoText;
    float crystalPanelX = 0.0f, crystalPanelY = 0.0f; // its layout position, read on the first opening
    CItem* shownItem = nullptr;
    int amount = 1, minimum = 1, maximum = 1;
    float priceFactor = 1.0f, unitPrice = 0.0f;
    bool tradeMode = false;
    int partnerValue = 0;
    CItem* tradeItem = nullptr;
    bool okAllowed = false, hasVerb = false;
    int result = kResultNone;
    int textFlag = 0;
    std::array<bool, 8> socketExists{};

private:
    HRESULT LoadLayout(int px, int py);
    void PlaceTextBox();
};

extern CUI_Quantity g_Quantity;

// The button bar of the local map (the camera's map view), laid out in the amount window's file: the
// switch between marking the traders only and marking every person, and the button that leaves the map.
class CUI_LocalMapBar {
public:
    // Reads the two buttons and the picture. 0, or the failure to open the layout (logged).
    HRESULT Load();
    // Every frame the local map is shown: the switch toggles the marking mode (and its caption), the
    // leave button asks the camera to leave the map.
    void Update();
    void Render();
    // One of the two buttons is under the mouse (a click there places no note on the map).
    bool IsUnderMouse() const;

    CMaterial material;
    CUI_Button switcher, leave;
    bool loaded = false;

private:
    void SetSwitcherCaption();
};

extern CUI_LocalMapBar g_LocalMapBar;
