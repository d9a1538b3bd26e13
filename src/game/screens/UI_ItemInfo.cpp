/*
 * Builds the descriptive text for an item and runs the item-information window, which also picks
 * amounts to buy, sell or move and lets crystals be dragged into an item's sockets; a small
 * local-map bar loaded from the same layout script comes last. Open or OpenTrade stores the item,
 * the amount limits and the button states, then BuildInfoText passes BuildItemInfoText's result
 * into the scrolling text box. Each frame Update reads the buttons, clamps the amount and sets
 * result, and Render draws the window. The window shares state with g_Inventory (hero, cursor
 * item, trade partner), g_ItemDrag and the journal menu's crystal panel, whose position it
 * overwrites.
 */
#include "game/screens/UI_ItemInfo.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/Rules.h"
#include "game/screens/ItemGrid.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_LocalMap.h"
#include "game/world/Camera.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

// The single window instance the rest of the game opens and polls.
CUI_Quantity g_Quantity;

namespace {

// For this category the price line shows the item's count instead of its price times the factor.
constexpr int kInfoCategoryCoins = 32;
// Appended after sections of the info text to end them; the text box reads the braces as markup.
constexpr const wchar_t* kInfoLine = L" {n} ";

// Only used to choose the use verb: two groups of four type indexes get their own verb category,
// and every other item uses its definition's category. Example: type 216 gives 22, so
// GetUseVerbText returns GameText(18).
int InfoVerbCategory(const CItem& item) {
    switch (item.TypeIndex()) {
    case 200:
    case 216:
    case 224:
    case 230:
        return 22;
    case 215:
    case 221:
    case 231:
    case 232:
        return 23;
    default:
        return ItemDef(item.TypeIndex()).category;
    }
}

// The seven values sorted largest first with their indexes (equal values keep their index order).
void InfoSorted(const int32_t (&source)[7], int values[7], int indexes[7]) {
    // Works on copies so the caller's array keeps its order.
    for (int i = 0; i < 7; ++i) {
        values[i] = source[i];
        indexes[i] = i;
    }
    // Example: source {0,-3,7,0,0,0,0} gives values {7,0,0,0,0,0,-3} with indexes {2,0,3,4,5,6,1}.
    SortDescendingWithIndex(values, indexes);
}

// Categories 8, 9, 11 to 14, 16 and 18; these get the damage, critical-hit and effect lines in
// BuildItemInfoText.
bool InfoIsWeaponCategory(int c) {
    return c == 8 || c == 9 || (c >= 11 && c <= 14) || c == 16 || c == 18;
}

} // namespace

// Returns empty for a null item or a category with no verb; Open disables the use button when the
// verb is empty. Category 20 gives no verb for type 16 only.
std::wstring GetUseVerbText(const CItem* item) {
    if (!item) return {};
    switch (InfoVerbCategory(*item)) {
    case 20:
        return item->TypeIndex() == 16 ? std::wstring() : GameText(18);
    case 21:
        return GameText(20);
    case 22:
        return GameText(18);
    case 23:
        return GameText(19);
    case 27:
        return GameText(7);
    default:
        return {};
    }
}

// Only the first four effect slots are listed; slot i uses text 579+i and is skipped unless its
// chance is positive and its value non-zero. The fifth value is used as a description parameter in
// BuildItemInfoText.
std::wstring BuildEffectText(const SItemDef& t) {
    std::wstring out;
    for (int i = 0; i < 4; ++i)
        if (t.effectChance[i] > 0.0f && t.effectValue[i] != 0)
            out += plat::Format(GameText(579 + i), static_cast<double>(t.effectChance[i]),
                                int(t.effectValue[i]));
    return out;
}

// Each part appears only when its value is non-zero, always in this fixed order. Walk speed picks
// its text by sign and is shown times ten, so 0.15 prints as 1.5.
std::wstring BuildBonusText(const SItemDef& t) {
    std::wstring out;
    auto intPart = [&](int32_t v, int text) {
        if (v != 0) out += plat::Format(GameText(text), v);
    };
    intPart(t.manaPercent, 156);
    if (t.walkSpeedAdd != 0.0f)
        out += plat::Format(GameText(t.walkSpeedAdd > 0.0f ? 204 : 205),
                            static_cast<double>(t.walkSpeedAdd) * 10.0);
    intPart(t.experiencePercent, 191);
    intPart(t.hitsPercent, 181);
    intPart(t.manaAdd, 157);
    intPart(t.hitsAdd, 182);
    // The five 16-bit values in the order second, third, first, fourth, fifth; one point has its own text.
    static constexpr int kInfoBonusOrder[5] = {1, 2, 0, 3, 4};
    static constexpr int kInfoBonusText[5] = {158, 160, 162, 164, 166};
    for (int k = 0; k < 5; ++k) {
        const int v = t.attributeAdd[kInfoBonusOrder[k]];
        if (v == 0) continue;
        // Only exactly one point uses the base text; any other value, including -1, uses the next
        // one. Example: attributeAdd[2] = 3 is at k = 1, so text 161 with "+" and 3;
        // attributeAdd[2] = -1 gives text 161 with no prefix and -1.
        const int text = v == 1 ? kInfoBonusText[k] : kInfoBonusText[k] + 1;
        out += plat::Format(GameText(text), v > 0 ? L"+" : L"", v);
    }
    return out;
}

// Joined in the order alternate name, bonuses, effects, mana cost, then the socket-mode and class
// lines and the change line. Classes 1 to 3 take texts 193 to 195; any other class names the
// target through the same category-name texts that start at 65.
std::wstring BuildCrystalDescription(const CItem* item) {
    if (!item) return {};
    const SItemDef& t = ItemDef(item->TypeIndex());
    const std::wstring s = t.altName.empty() ? std::wstring() : plat::Format(GameText(150), t.altName);
    const std::wstring r = t.manaCost != 0 ? plat::Format(GameText(153), int(t.manaCost)) : std::wstring();
    const std::wstring classText = t.crystalClass >= 1 && t.crystalClass <= 3
                                       ? GameText(192 + t.crystalClass)
                                       : GameText(65 + t.crystalTarget);
    std::wstring k = std::wstring(kInfoLine) + plat::Format(GameText(183), GameText(184 + t.socketMode)) +
                     plat::Format(GameText(192), classText);
    // Targets outside 1 to 699 give no change line. Example: usesToChange 10 and uses 7 give d = 3
    // and text 189 with 3 and the target's name; at 10 uses or more text 190 is used instead.
    const int u = t.changesInto;
    if (u >= 1 && u <= 699) {
        const int d = t.usesToChange - item->uses;
        if (d < 1)
            k += plat::Format(GameText(190), ItemDef(u).name);
        else
            k += plat::Format(GameText(189), d, ItemDef(u).name);
    }
    return s + BuildBonusText(t) + BuildEffectText(t) + r + k;
}

// The category picks the first section w; bonuses and a separator follow it, and then come type,
// price, weight, what blocks the hero, upgrade and the description. A null hero leaves out the
// block line and the container weight.
std::wstring BuildItemInfoText(const CItem& item, float priceFactor, const CPerson* hero) {
    const uint32_t id = item.TypeIndex();
    const SItemDef& t = ItemDef(id);
    const int c = t.category;
    std::wstring typeLine = GameText(64) + GameText(65 + c) + kInfoLine;
    // Example: price 25 with factor 0.8 gives 20, with factor 0.9 gives 22.5 truncated to 22.
    const int price =
        c == kInfoCategoryCoins ? item.count : static_cast<int>(std::trunc(float(t.price) * priceFactor));
    std::wstring priceLine = plat::Format(GameText(152), price);
    // Only the kCrystalSpell branch adds this line to w.
    const std::wstring valueLine =
        t.manaCost != 0 ? plat::Format(GameText(153), int(t.manaCost)) : std::wstring();
    const std::wstring weightLine = plat::Format(GameText(154), static_cast<double>(t.weight));

    std::wstring w;
    int values[7], indexes[7];
    if (InfoIsWeaponCategory(c)) {
        w = plat::Format(GameText(173), item.GetMinValue(), item.GetMaxValue());
        int32_t percents[7];
        // Only the low 16 bits count and they are read as signed, so 0x0000FFF6 shows as -10.
        for (int i = 0; i < 7; ++i)
            percents[i] = static_cast<int16_t>(t.damagePercent[i] & 0xFFFF);
        InfoSorted(percents, values, indexes);
        for (int i = 0; i < 7; ++i)
            if (values[i] != 0) w += plat::Format(L"%s%d%% {n} ", GameText(120 + indexes[i]), values[i]);
        int chance = 0;
        float bonus = 0.0f;
        item.GetCriticalHit(chance, bonus);
        if (chance != 0) w += plat::Format(GameText(155), chance, static_cast<double>(bonus));
        w += BuildEffectText(t);
    } else if ((c >= 1 && c <= 7) || c == 15 || c == 33) {
        // Categories 3, 4 and 7 get no heading, only the value lines.
        int32_t table[7];
        for (int i = 0; i < 7; ++i)
            table[i] = item.GetTableValue(i);
        InfoSorted(table, values, indexes);
        if (c == 1)
            w = GameText(175);
        else if (c == 2 || c == 5 || c == 15 || c == 33)
            w = GameText(174);
        else if (c == 6)
            w = GameText(176);
        for (int i = 0; i < 7; ++i) {
            // Zeros are skipped; negatives print a minus and the magnitude, e.g. -4 gives "-4".
            if (values[i] >= 1)
                w += plat::Format(L"%s+%d {n} ", GameText(130 + indexes[i]), values[i]);
            else if (values[i] < 0)
                w += plat::Format(L"%s-%d {n} ", GameText(130 + indexes[i]), -values[i]);
        }
    } else if (c == 26) {
        // Up to three non-zero essence values joined with commas, wrapped in text 200 only when at
        // least one exists.
        std::wstring join;
        for (int i = 0; i < 3; ++i) {
            if (t.essence[i] == 0) continue;
            if (!join.empty()) join += L", ";
            join += plat::Format(GameText(201 + i), int(t.essence[i]));
        }
        if (!join.empty()) w = plat::Format(GameText(200), join);
    } else if (c == itemcat::kRecipe) {
        // A recipe's minValue indexes the alchemy table; outside 0 to 127 nothing is shown.
        const int p = t.minValue;
        if (p >= 0 && p <= 127) w = plat::Format(GameText(199), g_AlchemyDefs[size_t(p)].name);
    } else if (c == itemcat::kDrink) {
        // Only types 7 to 14 in this category show a range; other drinks add no line here.
        if (id >= 7 && id <= 10)
            w = plat::Format(GameText(169), int(t.minValue), int(t.maxValue));
        else if (id >= 11 && id <= 14)
            w = plat::Format(GameText(170), int(t.minValue), int(t.maxValue));
    } else if (c == itemcat::kContainer) {
        // Without a hero there is no item list to weigh: the line of the weight is left out.
        w = GameText(171);
        if (hero) {
            float total = 0.0f;
            // AddWeight accumulates into total, which starts at zero so only the hero's inventory
            // is counted.
            const_cast<CItem&>(hero->inventory).AddWeight(total, false);
            w += plat::Format(GameText(168), static_cast<double>(total));
        }
    } else if (c == 30) {
        // This category also replaces the price line with fixed text 151.
        w = t.altName.empty() ? GameText(172) : t.altName;
        priceLine = GameText(151);
    } else if (c == 31) {
        // The two groups of four types are those InfoVerbCategory maps to 22 and 23; they get
        // texts 179 and 178 respectively, and other types in this category only the heading.
        w = GameText(177);
        if (id == 200 || id == 216 || id == 224 || id == 230)
            w += plat::Format(GameText(179), int(t.nourishment));
        else if (id == 215 || id == 221 || id == 231 || id == 232)
            w += plat::Format(GameText(178), int(t.nourishment));
    } else if (c == itemcat::kFood) {
        w = plat::Format(GameText(178), int(t.nourishment));
    } else if (c == itemcat::kDrink2) {
        w = plat::Format(GameText(179), int(t.nourishment));
    } else if (c == itemcat::kCrystalSpell) {
        if (!t.altName.empty()) w = plat::Format(GameText(150), t.altName);
        w += valueLine;
    }
    const std::wstring b = BuildBonusText(t);
    // The separator is added only when something precedes it, so items with no section start
    // directly with the type line.
    if (!w.empty() || !b.empty()) w += b + kInfoLine;
    // Crystals replace everything built above, bonuses included, since their description has its
    // own; they keep price and weight but lose the type line.
    if (c == itemcat::kCrystal) {
        w = BuildCrystalDescription(&item);
        typeLine.clear();
    }
    // What keeps the current hero from using the item (empty when nothing does).
    const std::wstring heroLine = hero ? hero->GetEquipBlockText(&item) : std::wstring();
    // Only upgrade value 1 adds the line, with its own markup prefix.
    const std::wstring upgradeLine = item.upgrade == 1 ? L"{:h}" + GameText(576) + kInfoLine : std::wstring();
    std::wstring description = t.description;
    // The fifth effect value fills placeholders in a few descriptions; types 330 to 332 pass
    // maxValue before minValue, and the others mix fixed numbers with this value.
    const int param = t.effectValue[4];
    if (id == 324)
        description = plat::Format(t.description, 30, 30, param);
    else if (id == 325 || id == 326)
        description = plat::Format(t.description, param);
    else if (id >= 330 && id <= 332)
        description = plat::Format(t.description, int(t.maxValue), int(t.minValue));
    else if (id == 333)
        description = plat::Format(t.description, 40, 30, 10, param);
    return w + typeLine + priceLine + weightLine + heroLine + upgradeLine + description;
}

// ---- the window ------------------------------------------------------------------------------------------

namespace {
// Horizontal offsets from the one blocker position in the script, indexed by socket; socket 3 sits
// 91 units right of socket 0.
constexpr float kQuantitySocketShift[8] = {0, 30, 60, 91, 123, 153, 183, 214};

// The crystal sitting in a socket of the item: its first child with that slot value.
CItem* QuantityCrystalIn(CItem* item, int socket) {
    // Null item gives null; if several children share the slot, the first one wins.
    if (!item) return nullptr;
    for (const auto& c : item->children)
        if (c && c->slot == socket) return c.get();
    return nullptr;
}

void QuantityMoveButton(CUI_Button& b, int dx, int dy) {
    b.x += float(dx);
    b.y += float(dy);
}
} // namespace

CUI_Quantity::CUI_Quantity() {
    typeName = L"UI_Quantity";
    layoutName = L"Quantity.gui";
    holdsWorld = true;
}

// Every button is created at the script's window-relative position and then shifted by px, py. On
// a script error loaded stays false, so the next Open tries again.
HRESULT CUI_Quantity::LoadLayout(int px, int py) {
    CUI_Window::Load();
    SetRect(px, py, 322, 364, true);
    SetCloseButton(true, 300, 14);
    CGuiScript script;
    const HRESULT hr = script.Open(L"Quantity.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file Quantity.gui!", hr, "UI_ItemInfo", 250);
        loaded = false;
        return hr;
    }
    frame.CreateFromScript(script, L"BDialog", L"", L"");
    ok.CreateFromScript(script, L"BOK", kSoundMenuSelect, kSoundMenuPress);
    cancel.CreateFromScript(script, L"BCancel", kSoundMenuSelect, kSoundMenuPress);
    openUse.CreateFromScript(script, L"BOpenUse", kSoundMenuSelect, L"");
    half.CreateFromScript(script, L"BHalf", kSoundMenuSelect, kSoundMenuPress);
    all.CreateFromScript(script, L"BAll", kSoundMenuSelect, kSoundMenuPress);
    plus.CreateFromScript(script, L"BPlus", kSoundMenuSelect, kSoundMenuPress);
    minus.CreateFromScript(script, L"BMinus", kSoundMenuSelect, kSoundMenuPress);
    socketPanel.CreateFromScript(script, L"BSpellsSlots", L"", L"");
    socketJoiner.CreateFromScript(script, L"BSpellsJoiner", L"", L"");
    socketRed.CreateFromScript(script, L"BSpellsRed", L"", L"");
    scrollThumb.CreateFromScript(script, L"BSB", L"", L"");
    scrollUp.CreateFromScript(script, L"BSBUp", L"", L"");
    scrollDown.CreateFromScript(script, L"BSBDown", L"", L"");
    // All sockets come from the same script element, spread apart by kQuantitySocketShift.
    for (size_t i = 0; i < sockets.size(); ++i) {
        sockets[i].CreateFromScript(script, L"BSpellsBlocker", L"", L"");
        sockets[i].x += kQuantitySocketShift[i];
    }
    scrollBar.SetButtons(&scrollThumb, &scrollUp, &scrollDown);
    for (CUI_Button* b : {&frame, &ok, &cancel, &openUse, &half, &all, &plus, &minus, &socketPanel,
                          &socketJoiner, &socketRed, &scrollThumb, &scrollUp, &scrollDown})
        QuantityMoveButton(*b, px, py);
    for (CUI_Button& b : sockets)
        QuantityMoveButton(b, px, py);
    cancel.SetText(GameText(9), g_hFont20.get(), kButtonCaptionColor, false);
    // The amount buttons' pictures carry no words: their captions are game texts like the others'.
    const std::pair<CUI_Button*, int> amountCaptions[] = {
        {&half, 608}, {&all, 609}, {&plus, 610}, {&minus, 611}};
    for (const auto& [b, text] : amountCaptions)
        b->SetText(GameText(text), g_hFont20.get(), kButtonCaptionColor, false);
    // Created at window size; PlaceTextBox then gives it its real rectangle.
    textBox.CreateText(width, height);
    textBox.SetFont(g_hFont18);
    textBox.SetMaxLength(0xFFFF);
    // The box only shows text: it never takes keys.
    textBox.readOnly = true;
    textBox.Show();
    SetupUIMaterialFromScript(material, script);
    PlaceTextBox();
    return 0;
}

// The layout loads on the first call only; later calls reuse the buttons and just reset state. The
// order of the verb steps matters: showOpenText overrides clearVerb, and when the verb equals text
// 20 the button gets the open sound.
HRESULT CUI_Quantity::Open(int px, int py, CItem* item, bool showOpenText, bool clearVerb, bool buying,
                           float factor) {
    if (!loaded) {
        // The panel's layout position, before the window's first placement moves it along.
        crystalPanelX = g_JournalMenu.crystalPanel.x;
        crystalPanelY = g_JournalMenu.crystalPanel.y;
        const HRESULT hr = LoadLayout(px, py);
        if (Failed(hr)) return hr;
    }
    g_Audio.PlaySampleUnpositioned(L"Item_Information", false);
    tradeMode = false;
    socketPanel.disabled = socketJoiner.disabled = socketRed.disabled = false;
    for (CUI_Button& b : sockets)
        b.disabled = false;
    shownItem = item;
    std::wstring verb = GetUseVerbText(item);
    if (clearVerb) verb.clear();
    if (showOpenText) verb = GameText(20);
    const bool opens = plat::EqualsNoCase(verb, GameText(20));
    openUse.hoverSound = kSoundMenuSelect;
    openUse.pressSound = opens ? L"Item_Open" : L"";
    openUse.SetText(verb, g_hFont20.get(), kButtonCaptionColor, false);
    hasVerb = !verb.empty();
    openUse.disabled = !hasVerb;

    // OK and the amount buttons stay disabled for a missing item, a count below one, an item in
    // the bag slot or a fixed item; a slot of -1 skips the slot test.
    okAllowed = item && item->count >= 1;
    if (item && item->slot != -1) {
        const bool blocked = item->slot == kBagSlot || item->fixed;
        if (blocked) okAllowed = false;
    }
    for (CUI_Button* b : {&ok, &half, &all, &plus, &minus})
        b->disabled = !okAllowed;
    nameString = item ? item->GetName() : std::wstring();
    nameText.Release();
    if (!nameString.empty()) nameText.CreateTextureFor2DText(nameString, g_hFont25.get(), 0x0DD8, 0xF000);

    // Example when buying: price 25, factor 0.8 gives unit price 20; with 50 gold, 2 are
    // affordable, so a stack of 5 allows 2. A unit price below 1 makes the maximum 0 when buying.
    const int count = item ? std::max<int>(1, item->count) : 1;
    unitPrice = item ? std::trunc(float(ItemDef(item->TypeIndex()).price) * factor) : 0.0f;
    const int affordable =
        unitPrice < 1.0f ? 0 : static_cast<int>(float(PersonOps::PersonGetGold(0)) / unitPrice);
    maximum = buying && affordable < count ? affordable : count;
    minimum = 1;
    amount = 1;
    if (okAllowed) {
        // Text 8 for a single piece, 17 when more are possible; containers never allow OK.
        ok.SetText(GameText(maximum == 1 ? 8 : 17), g_hFont20.get(), kButtonCaptionColor, false);
        if (item && item->Category() == itemcat::kContainer) ok.disabled = true;
    }
    // Must be set before BuildInfoText, which prices the text with it.
    priceFactor = factor;
    BuildInfoText();
    textFlag = 1;
    result = kResultNone;
    CenterOnMouse();
    return 0;
}

// Runs the plain Open with the verb cleared and then overrides title, buttons and limits. OK needs
// the trade partner to sell (buying) or buy (selling) this type, a count of at least one, and when
// buying at least one affordable piece.
HRESULT CUI_Quantity::OpenTrade(int px, int py, CItem* item, bool buying, int partner, float factor) {
    if (!item) return E_FAIL;
    const HRESULT hr = Open(px, py, item, false, true, buying, factor);
    if (Failed(hr)) return hr;
    tradeMode = true;
    partnerValue = partner;
    tradeItem = item;
    nameString = GameText(27);
    nameText.Release();
    if (!nameString.empty()) nameText.CreateTextureFor2DText(nameString, g_hFont25.get(), 0x0DD8, 0xF000);
    for (CUI_Button* b : {&half, &all, &plus, &minus, &ok, &cancel})
        b->disabled = false;
    openUse.disabled = true;
    okAllowed = true;
    const CPerson* trader = g_Inventory.tradePartner;
    const auto type = static_cast<int32_t>(item->TypeIndex());
    if (buying) {
        const int count = std::max<int>(1, item->count);
        unitPrice = std::trunc(float(ItemDef(type).price) * factor);
        const int affordable =
            unitPrice > 0.0f ? static_cast<int>(float(PersonOps::PersonGetGold(0)) / unitPrice) : 0;
        SetAmountRange(1, std::min(affordable, count));
        if (maximum == 0) okAllowed = false;
        if (!trader || !trader->trader.WillSell(type)) okAllowed = false;
    } else {
        if (!trader || !trader->trader.WillBuy(type)) okAllowed = false;
        SetAmountRange(1, item->count);
    }
    if (item->count < 1) okAllowed = false;
    amount = 1;
    std::wstring caption;
    if (okAllowed) {
        caption = GameText(buying ? 25 : 26);
        ok.pressSound = buying ? L"Item_Buy" : L"Item_Sell";
        ok.hoverSound.clear();
        // Trade mode 1 blocks buying and mode 2 blocks selling; OK is then disabled with an empty
        // caption.
        if ((buying && g_Inventory.tradeMode == 1) || (!buying && g_Inventory.tradeMode == 2)) {
            okAllowed = false;
            caption.clear();
        }
    }
    ok.SetText(caption, g_hFont20.get(), kButtonCaptionColor, false);
    // Cancel stays enabled from above whatever okAllowed ends as.
    for (CUI_Button* b : {&ok, &half, &all, &plus, &minus})
        b->disabled = !okAllowed;
    return 0;
}

// No check that lo <= hi; Update handles a maximum below the minimum.
void CUI_Quantity::SetAmountRange(int lo, int hi) {
    minimum = lo;
    maximum = hi;
}

void CUI_Quantity::SetInfoText(const std::wstring& text) {
    infoText = text;
    textBox.SetText(text);
}

bool CUI_Quantity::ShowsCrystal() const {
    return shownItem && shownItem->Category() == itemcat::kCrystal;
}

void CUI_Quantity::BuildInfoText() {
    if (!shownItem) return;
    SetInfoText(BuildItemInfoText(*shownItem, priceFactor, g_Inventory.GetHero()));
}

// With forWindow the crystal's text is only returned. Otherwise the window's text and title change
// to the crystal's, with the hero's block line, and an empty string is returned; UpdateSockets
// does this on a right-button press over a socket.
std::wstring CUI_Quantity::BuildCrystalText(CItem* item, bool forWindow) {
    if (!item) return {};
    if (forWindow) return BuildCrystalDescription(item);
    const CPerson* hero = g_Inventory.GetHero();
    SetInfoText(BuildCrystalDescription(item) + (hero ? hero->GetEquipBlockText(item) : std::wstring()));
    nameString = item->GetName();
    nameText.Release();
    if (!nameString.empty()) nameText.CreateTextureFor2DText(nameString, g_hFont25.get(), 0x0DD8, 0xF000);
    return {};
}

// A null item changes nothing; each stored pointer is cleared only if it matches.
void CUI_Quantity::ForgetItem(const CItem* item) {
    if (item && shownItem == item) shownItem = nullptr;
    if (item && tradeItem == item) tradeItem = nullptr;
}

// With sockets the text box is 34 units shorter, leaving room for the socket row below it.
void CUI_Quantity::PlaceTextBox() {
    scrollBar.SetTrackRect(float(x + 300), float(y + 45), float(x + 310), float(y + 245));
    scrollBar.SetRange(float(textBox.GetScrollRange()));
    const bool socketed = shownItem && ItemDef(shownItem->TypeIndex()).socketCount > 0;
    textBox.SetRect(float(x + 37), float(y + 37), 260.0f, socketed ? 186.0f : 220.0f);
}

// Moves every button by the delta, then recomputes the text box and the journal's crystal panel
// from the new x, y.
int CUI_Quantity::OnMove(int dx, int dy) {
    for (CUI_Button* b : {&frame, &ok, &cancel, &openUse, &half, &all, &plus, &minus, &socketPanel,
                          &socketJoiner, &socketRed, &scrollThumb, &scrollUp, &scrollDown})
        QuantityMoveButton(*b, dx, dy);
    for (CUI_Button& b : sockets)
        QuantityMoveButton(b, dx, dy);
    PlaceTextBox();
    PlaceCrystalPanel();
    return 0;
}

// The panel sits at its position saved before the first load plus the window's position; this
// writes to the journal menu's global panel even though the method is const.
void CUI_Quantity::PlaceCrystalPanel() const {
    g_JournalMenu.crystalPanel.x = crystalPanelX + float(x);
    g_JournalMenu.crystalPanel.y = crystalPanelY + float(y);
}

bool CUI_Quantity::CrystalPanelUnderMouse() const {
    if (!ShowsCrystal()) return false;
    PlaceCrystalPanel();
    return g_JournalMenu.crystalPanel.IsMouseOver(0);
}

int CUI_Quantity::OnOpen() {
    scrollBar.SetPosition(0);
    return 0;
}

// Clears the first button's press and release flags so the same click is not handled again after
// the window closes.
int CUI_Quantity::OnClose() {
    g_MouseWentDown[0] = 0;
    g_MouseReleased[0] = 0;
    return 0;
}

// Drops the shown item, ends any drag and empties the inventory's cursor item before refreshing
// it.
bool CUI_Quantity::OnCancel() {
    shownItem = nullptr;
    result = kResultCancel;
    EndItemDrag();
    g_Inventory.cursorItem = nullptr;
    g_Inventory.RefreshItems();
    g_Inventory.amountOpen = false;
    return true;
}

// Only counts when this window is topmost under the mouse, and only sockets that exist on the
// item.
int CUI_Quantity::SocketUnderMouse() const {
    if (!shownItem || GetTopWindowUnderMouse() != this) return -1;
    for (size_t i = 0; i < sockets.size(); ++i)
        if (socketExists[i] && sockets[i].IsMouseOver(0)) return static_cast<int>(i);
    return -1;
}

// Sockets below the item's socketCount exist; their blockers are hidden and disabled, so blockers
// cover only the unused positions. Example: socketCount 3 shows blockers on sockets 3 and up.
void CUI_Quantity::UpdateSockets() {
    ClearTooltip();
    const int count = shownItem ? ItemDef(shownItem->TypeIndex()).socketCount : 0;
    for (size_t i = 0; i < sockets.size(); ++i) {
        socketExists[i] = shownItem && static_cast<int>(i) < count;
        sockets[i].disabled = sockets[i].hidden = socketExists[i];
        sockets[i].Update(0);
    }
    const int socket = SocketUnderMouse();
    if (socket < 0) return;
    // Text 605 is the tooltip for an empty socket; a crystal replaces it with its name.
    SetTooltip(L"{:b}" + GameText(605), 2);
    CItem* crystal = QuantityCrystalIn(shownItem, socket);
    if (crystal) {
        SetTooltip(L"{:b}" + crystal->GetName(), 2);
        if (g_pApplication) g_pApplication->SetCursorType(3);
        if (g_MouseWentDown[1]) BuildCrystalText(crystal, false);
        // A left release starts dragging the crystal out unless a drag is already running.
        if (!g_ItemDrag.dragging && g_MouseReleased[0]) BeginItemDrag(crystal, this);
    }
}

// Returns false when the dragged thing is not a fitting crystal over a socket; true only when it
// landed in an empty socket, and true at once with no shown item.
bool CUI_Quantity::OnItemDrop() {
    if (!shownItem) return true;
    const int socket = SocketUnderMouse();
    CItem* crystal = g_ItemDrag.item;
    if (socket < 0 || !crystal || crystal->Category() != itemcat::kCrystal) return false;
    if (!crystal->CrystalFits(shownItem)) {
        g_Audio.PlaySampleUnpositioned(L"Put_Crystal_To_Item_FAIL", false);
        return false;
    }
    g_Audio.PlaySampleUnpositioned(L"Put_Crystal_To_Item_OK", false);
    // The crystal is taken from the inventory, or else from whichever child list of the shown item
    // holds it; without either it is not moved.
    std::unique_ptr<CItem> owned = g_Inventory.RemoveItem(crystal);
    if (!owned) {
        // A crystal dragged out of this item's own sockets is one of its children.
        CItem* parent = shownItem->FindParentOf(crystal);
        if (parent) {
            for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
                if (it->get() == crystal) {
                    owned = std::move(*it);
                    parent->children.erase(it);
                    break;
                }
        }
    }
    if (!owned) return false;
    // The old slot goes to any crystal this one displaces.
    const int16_t previous = owned->slot;
    owned->slot = static_cast<int16_t>(socket);
    owned->cell = -1;
    // Looked up before the new crystal is added to the children.
    CItem* displaced = QuantityCrystalIn(shownItem, socket);
    g_Inventory.cursorItem = displaced;
    g_Inventory.RefreshItems();
    shownItem->children.push_back(std::move(owned));
    EndItemDrag();
    // The displaced crystal stays in the children with the dropped one's old slot and becomes the
    // new drag.
    if (displaced) {
        displaced->slot = previous;
        BeginItemDrag(displaced, this);
    }
    BuildInfoText();
    return displaced == nullptr;
}

// All buttons update every frame so hover and press states stay current; the amount only changes
// while it is not negative.
int CUI_Quantity::Update() {
    if (!visible || !loaded) return CUI_Window::Update();
    scrollBar.Update();
    // The text scrolls opposite to the bar's position.
    textBox.SetScroll(static_cast<int>(-scrollBar.position));
    const bool framePressed = frame.Update(0);
    (void)framePressed;
    const bool okPressed = ok.Update(0), cancelPressed = cancel.Update(0);
    const bool halfPressed = half.Update(0), allPressed = all.Update(0);
    const bool plusPressed = plus.Update(0), minusPressed = minus.Update(0);
    const bool usePressed = openUse.Update(0);
    socketPanel.Update(0);
    socketJoiner.Update(0);
    socketRed.Update(0);
    UpdateSockets();
    textBox.Update();
    if (amount >= 0) {
        if (plusPressed) {
            ++amount;
            plus.Acknowledge();
        }
        if (minusPressed) {
            --amount;
            minus.Acknowledge();
        }
        if (halfPressed) {
            // Half rounds up: a maximum of 7 gives 4.
            amount = (maximum + 1) / 2;
            half.Acknowledge();
        }
        if (allPressed) {
            amount = maximum;
            all.Acknowledge();
        }
        // Keeps the amount in minimum to maximum and never negative; when the maximum is below the
        // minimum, e.g. nothing affordable with maximum 0 and minimum 1, the amount becomes 0.
        amount = std::max(0, std::clamp(amount, minimum, std::max(minimum, maximum)));
        if (maximum < minimum) amount = std::max(0, maximum);
    }
    if (okPressed) {
        ok.Acknowledge();
        result = kResultOk;
    }
    // Cancel hides the window and returns at once, skipping the use button and the wheel.
    if (cancelPressed) {
        cancel.Acknowledge();
        result = kResultCancel;
        OnCancel();
        Hide(true);
        return 0;
    }
    if (usePressed) {
        openUse.Acknowledge();
        result = kResultUse;
    }
    // Each wheel unit moves the bar 0.48, so a positive wheel value scrolls up.
    if (g_MouseWheel != 0) scrollBar.SetPosition(scrollBar.position - float(g_MouseWheel) * 0.48f);
    return CUI_Window::Update();
}

// Drawing order: the crystal panel, the buttons, the socket row, the crystal figures, the title,
// the text, the amount, the scroll buttons and the crystal's stat icon, so later parts lie on top.
int CUI_Quantity::Render() {
    if (!visible || !loaded) return CUI_Window::Render();
    if (ShowsCrystal()) {
        // A crystal has no sockets of its own: the journal's panel backs its picture and text.
        PlaceCrystalPanel();
        BeginUIPictures(g_JournalMenu.material);
        g_JournalMenu.crystalPanel.Render(UITexture(g_JournalMenu.material), 0xFFFFFFFFu);
        EndUIPictures();
    }
    const auto tex = UITexture(material);
    BeginUIPictures(material);
    for (CUI_Button* b : {&frame, &ok, &cancel, &plus, &minus, &openUse, &half, &all})
        b->Render(tex, 0xFFFFFFFFu);
    const SItemDef* def = shownItem ? &ItemDef(shownItem->TypeIndex()) : nullptr;
    if (def && def->socketCount > 0) {
        // The crystals in the sockets are small 3D figures: nothing drawn before may hide them.
        if (g_pDevice) g_pDevice->Clear({}, plat::gfx::clear::ZBuffer, 0, 1.0f, 0);
        socketPanel.Render(tex, 0xFFFFFFFFu);
        for (CUI_Button& b : sockets)
            b.Render(tex, 0xFFFFFFFFu);
        // One joiner per link, at most four, drawn by moving the one button and putting it back.
        static constexpr float kQuantityJoinerShift[4] = {0, 60, 122, 183};
        const float jx = socketJoiner.x;
        for (int j = 0; j < std::min(4, int(def->socketLinks)); ++j) {
            socketJoiner.x = jx + kQuantityJoinerShift[j];
            socketJoiner.Render(tex, 0xFFFFFFFFu);
        }
        socketJoiner.x = jx;
    }
    EndUIPictures();
    if (def && def->socketCount > 0) {
        // Screen rectangles are turned into the 1024 by 768 space the icons use; with a 2048-wide
        // screen sx is 0.5.
        const float sx = 1024.0f / float(std::max(1, g_ScreenWidth)),
                    sy = 768.0f / float(std::max(1, g_ScreenHeight));
        for (size_t i = 0; i < sockets.size(); ++i) {
            CItem* crystal = QuantityCrystalIn(shownItem, int(i));
            // A crystal being dragged is drawn by the drag, not in its socket.
            if (!crystal || (g_ItemDrag.dragging && g_ItemDrag.item == crystal)) continue;
            const SRectF r = sockets[i].GetScreenRect(kButtonIdle, 0);
            const float l = r.left * sx - 7.0f, t = r.top * sy - 9.0f;
            crystal->DrawIcon(l, t, l + 35.0f, t + 35.0f, 0, 0.9f, 0.0f, 0, 0);
        }
    }
    if (nameText.texture) {
        const SRectF fr = frame.GetScreenRect(kButtonIdle, 0);
        const float cx = (fr.left + fr.right) * 0.5f * 1024.0f / float(std::max(1, g_ScreenWidth));
        nameText.Draw2D(cx, float(y + 8), kTextCentredAtTop, 0xFFFFFFFFu);
    }
    textBox.Render();
    if (maximum > 0) {
        const std::wstring text = plat::Format(L"%i / %i", amount, maximum);
        // The texture is rebuilt only when the shown text changes.
        if (amountText.text != text || !amountText.texture) {
            amountText.Release();
            amountText.CreateTextureFor2DText(text, g_hFont25.get(), 0x0DD8, 0xF000);
            amountText.text = text;
        }
        const SRectF fr = frame.GetScreenRect(kButtonIdle, 0);
        const float cx = (fr.left + fr.right) * 0.5f * 1024.0f / float(std::max(1, g_ScreenWidth));
        if (amountText.texture) amountText.Draw2D(cx, float(y + 278), kTextCentredAtTop, 0xFFFFFFFFu);
    }
    BeginUIPictures(material);
    for (CUI_Button* b : {&scrollThumb, &scrollUp, &scrollDown})
        b->Render(tex, 0xFFFFFFFFu);
    EndUIPictures();
    // A 64-unit icon centred 44 units above the window, at x + 166.
    if (ShowsCrystal() && def)
        g_StatIcons.DrawIcon(def->iconColumn, def->iconRow, float(x + 166 - 32), float(y - 44 - 32),
                             float(x + 166 + 32), float(y - 44 + 32));
    return CUI_Window::Render();
}

// ---- the local-map bar ---------------------------------------------------------------------------------

CUI_LocalMapBar g_LocalMapBar;

// Loads its two buttons from the same layout script as the item window; they are not moved, so
// they stay at their script positions.
HRESULT CUI_LocalMapBar::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"Quantity.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file Quantity.gui!", hr, "UI_ItemInfo", 202);
        loaded = false;
        return hr;
    }
    switcher.CreateFromScript(script, L"BLMSwitcher", kSoundMenuSelect, kSoundMenuPress);
    leave.CreateFromScript(script, L"BLMLeave", kSoundMenuSelect, kSoundMenuPress);
    SetSwitcherCaption();
    leave.SetText(GameText(9), g_hFont20.get(), kButtonCaptionColor, false);
    SetupUIMaterialFromScript(material, script);
    loaded = true;
    return 0;
}

// g_bMarkAllOnLocalMap 0 gives text 568, anything else text 569.
void CUI_LocalMapBar::SetSwitcherCaption() {
    // The caption names the mode a press switches to.
    switcher.SetText(GameText(g_bMarkAllOnLocalMap == 0 ? 568 : 569), g_hFont20.get(), kButtonCaptionColor,
                     false);
}

void CUI_LocalMapBar::Update() {
    const bool switchPressed = switcher.Update(0);
    const bool leavePressed = leave.Update(0);
    if (switchPressed) {
        switcher.Acknowledge();
        // Any non-zero value becomes 0 and zero becomes 1, and the caption follows.
        g_bMarkAllOnLocalMap = g_bMarkAllOnLocalMap == 0 ? 1 : 0;
        SetSwitcherCaption();
    }
    if (leavePressed) {
        leave.Acknowledge();
        g_Camera.CheckPrisonScene();
    }
}

// Always false until Load has succeeded.
bool CUI_LocalMapBar::IsUnderMouse() const {
    return loaded && (switcher.IsMouseOver(0) || leave.IsMouseOver(0));
}

void CUI_LocalMapBar::Render() {
    if (!loaded) return;
    const auto tex = UITexture(material);
    BeginUIPictures(material);
    switcher.Render(tex, 0xFFFFFFFFu);
    leave.Render(tex, 0xFFFFFFFFu);
    EndUIPictures();
}
