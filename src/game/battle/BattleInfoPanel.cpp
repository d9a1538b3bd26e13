/*
 * Builds and draws the battle screen's two bottom info panels from the acting hero, an optional
 * second person and the attack menu's selection. Render resets both panel rectangles and has
 * DrawPersonInfo or DrawCommandInfo turn current values into text textures. It then lets
 * g_BattleInfo draw both panel backgrounds, and DrawBars and Render's tail draw bars, texts and
 * status icons on top. Every texture goes through PanelUnchanged, which rebuilds a texture only
 * when its inputs change, so calling all of this each frame stays cheap. Positions are in a 1024
 * by 768 design space and are converted wherever pixel sizes come in.
 */
#include "game/battle/BattleInfoPanel.h"

#include "engine/core/ControlCore.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/GameState.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_BattleInfo.h"
#include "game/ui/UI_ColorBar.h"
#include "game/world/PersonLookup.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

CBattleInfoPanel g_BattleInfoPanel;

namespace {

constexpr uint32_t kPanelTitleColor = 0xFFFF4400u;
constexpr uint32_t kPanelLabelColor = 0xFFDDDD88u;
constexpr uint32_t kPanelValueColor = 0xFFFFFFAAu;
constexpr uint32_t kPanelBodyColor = 0xFFFFFFFFu;

// Status icons: 32 units with a gap of 2, seven a row, further rows upward.
constexpr float kPanelIconSize = 32.0f, kPanelIconGap = 2.0f;
constexpr int kPanelIconsPerRow = 7;

// What each text texture last showed: the panels ask for their texts every frame, and a texture is made
// again only when its text, font, wrap width or the screen changed.
struct SPanelShown {
    std::wstring text;
    const plat::font::Font* font = nullptr;
    int width = 0, screenHeight = 0;
};

bool PanelUnchanged(const CFontTexture& t, const std::wstring& text, const plat::font::Font* font,
                    int width) {
    // Keyed by the texture's address, so each texture member keeps its own record; entries are
    // added on first use and never erased.
    static std::unordered_map<const CFontTexture*, SPanelShown> shown;
    SPanelShown& last = shown[&t];
    // A missing texture always counts as changed, so a texture that was released or never created
    // is rebuilt even when the recorded inputs match.
    if (t.texture && last.text == text && last.font == font && last.width == width &&
        last.screenHeight == g_ScreenHeight)
        return true;
    // The record is updated before the caller rebuilds, so the next call with the same inputs
    // returns true once the texture exists.
    last = {text, font, width, g_ScreenHeight};
    return false;
}

void PanelText(CFontTexture& t, const std::wstring& text, const plat::font::Font* font) {
    // Single-line panel texts pass a wrap width of 0, so only text, font and screen height decide
    // a rebuild.
    if (PanelUnchanged(t, text, font, 0)) return;
    t.Release();
    // With no font or an empty text the texture stays released, and PanelDraw then skips it.
    if (font && !text.empty()) t.CreateTextureFor2DText(text, font, 0xFFFF, 0xF000);
}

void PanelDraw(const CFontTexture& t, float x, float y, int alignment, uint32_t color) {
    // Draw2D is not const, so the const reference is cast away here; textures that were never
    // built are silently skipped.
    if (t.texture) const_cast<CFontTexture&>(t).Draw2D(x, y, alignment, color);
}

// A rendered text's width in design units.
float PanelTextWidth(const CFontTexture& t) {
    // Converts pixels to 1024-wide design units: a 100-pixel text on a 2048-pixel screen measures
    // 50 units. Without a known screen width the pixel value is returned as is.
    return g_ScreenWidth > 0 ? t.textWidth * 1024.0f / static_cast<float>(g_ScreenWidth) : t.textWidth;
}

bool PanelIsPartyMember(const CPerson& p) {
    return p.objectId < 10 || p.IsPartyMember();
}

int PanelRound(float v) {
    // std::lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<int>(std::lround(v));
}

} // namespace

// Only prepares textures and draws nothing; DrawBars positions them later. A null person or a
// panel index other than 0 or 1 is ignored.
void CBattleInfoPanel::DrawPersonInfo(int panel, CPerson* p) {
    if (!p || panel < 0 || panel > 1) return;
    SInfoPanelTexts& t = panels[static_cast<size_t>(panel)];
    const plat::font::Font* nameFont = g_hFont20.get();
    const plat::font::Font* font = g_hFont18.get();
    const SPersonStats& s = p->stats;
    PanelText(t.name, TranslatePersonName(p->GetName()), nameFont);
    PanelText(t.actionLabel, GameText(479), font);
    PanelText(t.actionValue, plat::Format(L"%d ", s.actionPoints), font);
    PanelText(t.hitsLabel, GameText(480), font);
    PanelText(t.hitsValue, plat::Format(L"%d ", s.hits), font);
    PanelText(t.hitsMax, plat::Format(L"/ %d", s.maxHits), font);
    t.partyMember = PanelIsPartyMember(*p);
    t.showsDamage = false;
    // Party members get mana and experience lines. Anyone else gets the battle's command item name
    // and its damage range, and the two extra lines are released for party members so stale texts
    // never linger.
    if (t.partyMember) {
        PanelText(t.manaLabel, GameText(481), font);
        PanelText(t.manaValue, plat::Format(L"%d ", s.mana), font);
        PanelText(t.manaMax, plat::Format(L"/ %d", s.maxMana), font);
        PanelText(t.expLabel, GameText(482), font);
        PanelText(t.expValue, plat::Format(L"%.1f%%", static_cast<double>(p->ExperienceProgress())), font);
        t.line1.Release();
        t.line2.Release();
    } else {
        int low = 0, high = 0;
        g_Battle.GetDamageRange(&low, &high);
        // The damage lines are shown only when the upper bound is positive, so a range of 0 to 0
        // hides both lines.
        t.showsDamage = high > 0;
        PanelText(t.line1, g_Battle.GetCommandItemName(), font);
        PanelText(t.line2, plat::Format(GameText(478), low, high), font);
    }
    PanelText(t.levelLabel, GameText(483), font);
    PanelText(t.levelValue, plat::Format(L"%d", p->Level()), font);
}

// Draws the texts prepared by DrawPersonInfo and the colour bars into the panel's rectangle,
// offset from its left and top edges. It relies on partyMember and showsDamage having been set for
// this panel earlier in the frame.
void CBattleInfoPanel::DrawBars(int panel, CPerson* p) {
    if (!p || panel < 0 || panel > 1) return;
    const SInfoPanelTexts& t = panels[static_cast<size_t>(panel)];
    const SRectF& r = panel == 0 ? leftRect : rightRect;
    const float L = r.left, T = r.top, R = r.right;
    const SPersonStats& s = p->stats;
    PanelDraw(t.name, L + (R - L) / 2.0f, T + 28.0f, kTextCentred, kPanelTitleColor);

    // A current value ends where its maximum begins.
    const auto valueLine = [&](const CFontTexture& label, const CFontTexture& value,
                               const CFontTexture& maximum, float lineY) {
        PanelDraw(label, L + 28.0f, lineY, kTextAtTopLeft, kPanelLabelColor);
        // The current value is drawn ending at x L+150 and its maximum starting there, so "12 /
        // 40" stays aligned around that column whatever the digit counts.
        PanelDraw(value, L + 150.0f, lineY, kTextEndsAtPoint, kPanelValueColor);
        PanelDraw(maximum, L + 150.0f, lineY, kTextAtTopLeft, kPanelValueColor);
    };
    const auto levelLine = [&](float lineY) {
        PanelDraw(t.levelLabel, L + 28.0f, lineY, kTextAtTopLeft, kPanelLabelColor);
        // The level value starts 10 units past the label's measured width, so it follows the label
        // even when the translated label is longer.
        PanelDraw(t.levelValue, L + 38.0f + PanelTextWidth(t.levelLabel), lineY, kTextAtTopLeft,
                  kPanelValueColor);
    };
    const auto hitsLine = [&] {
        g_ColorBar.DrawBattle(2, 3, L + 95.0f, T + 72.0f, static_cast<float>(s.hits),
                              static_cast<float>(s.maxHits));
        valueLine(t.hitsLabel, t.hitsValue, t.hitsMax, T + 70.0f);
    };

    // Non-party layout: hits at T+70, level at T+90, then the damage lines at T+110 and T+130.
    // Party layout: action points at T+45, hits at T+70, mana at T+95, level at T+125 and
    // experience at T+145.
    if (!t.partyMember) {
        hitsLine();
        levelLine(T + 90.0f);
        if (t.showsDamage) {
            PanelDraw(t.line1, L + 28.0f, T + 110.0f, kTextAtTopLeft, kPanelLabelColor);
            PanelDraw(t.line2, L + 28.0f, T + 130.0f, kTextAtTopLeft, kPanelLabelColor);
        }
    } else {
        PanelDraw(t.actionLabel, L + 28.0f, T + 45.0f, kTextAtTopLeft, kPanelLabelColor);
        PanelDraw(t.actionValue, L + 150.0f, T + 45.0f, kTextAtTopLeft, kPanelValueColor);
        hitsLine();
        g_ColorBar.DrawBattle(2, 4, L + 95.0f, T + 96.0f, static_cast<float>(s.mana),
                              static_cast<float>(s.maxMana));
        valueLine(t.manaLabel, t.manaValue, t.manaMax, T + 95.0f);
        levelLine(T + 125.0f);
        // The experience bar is filled against a maximum of 100, matching the percentage printed
        // beside it.
        g_ColorBar.DrawBattle(0, 1, L + 25.0f, T + 146.0f, p->ExperienceProgress(), 100.0f);
        PanelDraw(t.expLabel, L + 31.0f, T + 145.0f, kTextAtTopLeft, kPanelLabelColor);
        PanelDraw(t.expValue, L + 150.0f, T + 145.0f, kTextEndsAtPoint, kPanelValueColor);
    }

    // Status icons: the hero's from the left edge rightward, the other's from the right edge leftward.
    const float iconX = panel == 0 ? 2.0f : 990.0f, iconY = 525.0f;
    // fy of -1 makes further icon rows stack upward from y 525; fx mirrors the growth direction
    // for the right panel.
    const float fx = panel == 0 ? 1.0f : -1.0f, fy = -1.0f;
    g_StatIcons.DrawPersonStatus(p, iconX, iconY, kPanelIconSize, kPanelIconGap, kPanelIconsPerRow, fx, fy);
    const std::wstring tooltip =
        BuildStatusEffectsText(p, iconX, iconY, kPanelIconSize, kPanelIconGap, kPanelIconsPerRow, fx, fy);
    if (!tooltip.empty()) SetTooltip(tooltip, 0);
}

void CBattleInfoPanel::BuildCommandText(std::wstring& title, std::wstring& subtitle,
                                        std::vector<std::wstring>& lines) const {
    // All three outputs are cleared first, so every early exit leaves them empty.
    title.clear();
    subtitle.clear();
    lines.clear();
    const int32_t command = g_AttackMenu.GetSelectedCommand();
    const CItem* item = g_AttackMenu.GetSelectedItem();
    const std::wstring reason = g_AttackMenu.GetSelectedDescription();
    if (command < 0 || !hero) return;
    const CItem* prototype = CataloguePrototype(static_cast<uint32_t>(command));
    const SItemDef& def = ItemDef(command);

    int low = 0, high = 0, factor = 0;
    // Attack values exist only for commands up to 700. Above that, low, high and factor stay 0,
    // and the factor text printed for items then shows 0.
    if (command <= 700) {
        SAttackInfo record;
        hero->GetAttackInfo(prototype, record);
        low = PanelRound(record.minimum);
        high = PanelRound(record.maximum);
        factor = PanelRound(record.factor);
        // For commands 500 to 511 and 513 the hero's animation set may adjust the damage range
        // after the attack info is read.
        if ((command >= 500 && command <= 511) || command == 513)
            hero->animSet.ApplyCombatMove(command, low, high);
    }
    const std::wstring damageLine = plat::Format(GameText(478), low, high, factor);
    const std::wstring costLine = plat::Format(GameText(474), hero->ActionPointCost(prototype));
    const std::wstring& description = def.description;
    // Formats the description with effect slot i's chance rounded and its value truncated toward
    // zero.
    const auto slot = [&](int i) {
        return plat::Format(description, PanelRound(def.effectChance[i]),
                            static_cast<int>(def.effectValue[i]));
    };
    // Slot 4's effect value serves as the duration for several command and crystal texts.
    const int duration = def.effectValue[4];
    const auto attackLines = [&](const std::wstring& desc, int factorText) {
        // The attack layout is damage range, a blank line, the factor text chosen by the caller,
        // the action point cost, then the description.
        lines = {damageLine, L"", plat::Format(GameText(factorText), factor), costLine, desc};
    };

    title = def.name;
    switch (command) {
    case 492:
    case 498:
    case 500:
    case 501:
    case 502:
    case 503:
    case 513:
        attackLines(description, 484);
        break;
    case 493:
    case 496:
    case 499:
    case 508:
        attackLines(slot(0), 484);
        break;
    case 494:
    case 495:
    case 497:
    case 509:
        attackLines(slot(1), 484);
        break;
    case 504:
    case 505:
    case 506:
    case 507:
        attackLines(description, 488);
        break;
    case 510:
        attackLines(plat::Format(description, duration), 484);
        break;
    case 511:
        lines = {costLine, description};
        break;
    case kCmdFormation:
        lines = {ItemDef(kCmdFormation).description, L"", costLine};
        break;
    case kCmdGroupAmmo:
    case kCmdFlee:
    case kCmdGroupItems:
    case kCmdGroupAttacks:
    case kCmdGroupShooting:
    case kCmdGroupMagic:
        lines = {description};
        break;
    case kCmdDefend:
        lines = {plat::Format(description, 50, 3)};
        break;
    // Command 0 keeps just the title from its item definition and no body lines.
    case 0:
        break;
    default: {
        // Without a selected item the title stays the definition's name and the body stays empty.
        if (!item) break;
        title = item->GetName();
        if (item->attachment) subtitle = L"+ " + item->attachment->GetName();
        const int minValue = item->GetMinValue(), maxValue = item->GetMaxValue();
        const int category = item->Category();
        const std::wstring itemCost = plat::Format(GameText(474), hero->ActionPointCost(item));
        if (category != itemcat::kCrystal && category != itemcat::kCrystalSpell) {
            const int held = hero->inventory.CountOfType(item->type);
            // The held count selects text 476 below two and text 477 otherwise, so a single item
            // and several items read differently.
            lines = {plat::Format(description, minValue, maxValue),
                     plat::Format(GameText(held < 2 ? 476 : 477), held), itemCost};
            break;
        }
        std::wstring effect;
        const uint32_t t = item->type;
        // Crystals format their description per item type, since each type's text expects
        // different arguments, in a different number and order.
        if (t == 294) {
            effect = plat::Format(description, minValue, duration);
        } else if (t == 308 || (t >= 319 && t <= 323) || t == 327 || t == 328 || t == 329 || t == 334 ||
                   t == 335) {
            effect = plat::Format(description, PanelRound(def.effectChance[4]), duration);
        } else if (t >= 312 && t <= 314) {
            effect = plat::Format(description, minValue, maxValue, PanelRound(def.effectChance[2]),
                                  static_cast<int>(def.effectValue[2]));
        } else if (t == 324) {
            effect = plat::Format(description, 30, 30, duration);
        } else if (t == 325 || t == 326) {
            effect = plat::Format(description, duration);
        } else if (t >= 330 && t <= 332) {
            effect = plat::Format(description, maxValue, minValue);
        } else if (t == 333) {
            effect = plat::Format(description, 40, 30, 10, duration);
        } else {
            effect = plat::Format(description, minValue, maxValue);
        }
        lines = {effect, L"", plat::Format(GameText(489), factor),
                 itemCost + L"   " + plat::Format(GameText(475), hero->ActionRange(item))};
        break;
    }
    }
    // A non-empty reason from the menu is appended after a blank line in every case that reaches
    // this point.
    if (!reason.empty()) {
        lines.emplace_back();
        lines.push_back(reason);
    }
}

void CBattleInfoPanel::DrawCommandInfo(const SRectF& rect) {
    std::wstring title, subtitle;
    std::vector<std::wstring> lines;
    BuildCommandText(title, subtitle, lines);
    PanelText(commandTitle, title, g_hFont20.get());
    hasSubtitle = !subtitle.empty();
    // The subtitle texture is released when there is no subtitle, so Render's hasSubtitle check
    // and the texture always agree.
    if (hasSubtitle)
        PanelText(commandSubtitle, subtitle, g_hFont20.get());
    else
        commandSubtitle.Release();
    std::wstring body = L"{fdd8}";
    for (const std::wstring& line : lines)
        body += line + L" {n} ";
    // The wrap width is the rectangle's width minus 20 design units, converted to pixels: the
    // 240-unit right panel gives 220 pixels on a 1024-wide screen and 440 on a 2048-wide one. It
    // is kept at least 1.
    const int wrap = std::max(
        static_cast<int>((rect.right - rect.left - 20.0f) * static_cast<float>(g_ScreenWidth) / 1024.0f), 1);
    // With no lines the body is emptied, so no texture is created and nothing is drawn below the
    // title.
    if (lines.empty()) body.clear();
    // The wrap width is part of the change check, so a resized window rebuilds the wrapped body.
    if (PanelUnchanged(commandBody, body, g_hFont15.get(), wrap)) return;
    commandBody.Release();
    if (g_hFont15 && !body.empty()) commandBody.CreateFromFont(wrap, body, kAlignLeft, g_hFont15.get(), 0);
}

void CBattleInfoPanel::Render() {
    // Nothing is drawn without a hero, even when shown is set.
    if (!shown || !hero) return;
    // Both rectangles are reset each frame to fixed design-space positions along the bottom
    // corners of the 768-high screen.
    leftRect = {0.0f, 560.0f, 240.0f, 768.0f};
    rightRect = {784.0f, 560.0f, 1024.0f, 768.0f};
    DrawPersonInfo(0, hero);
    if (other)
        DrawPersonInfo(1, other);
    else
        DrawCommandInfo(rightRect);
    // Backgrounds are drawn after the textures are prepared but before any text or bar, so the
    // later drawing lands on top of them.
    g_BattleInfo.Render(leftRect.left, leftRect.top, leftRect.right, leftRect.bottom);
    g_BattleInfo.Render(rightRect.left, rightRect.top, rightRect.right, rightRect.bottom);

    DrawBars(0, hero);
    if (other) {
        DrawBars(1, other);
        return;
    }
    const float L = rightRect.left, T = rightRect.top;
    const float middle = L + (rightRect.right - L) / 2.0f;
    PanelDraw(commandTitle, middle, T + 28.0f, kTextCentred, kPanelTitleColor);
    float bodyTop = T + 55.0f;
    if (hasSubtitle) {
        // Converts the subtitle's pixel height to design units: 30 pixels on a 1536-high screen
        // gives 15 units, which puts the subtitle at T+52 and the body at T+67 instead of T+55.
        const float h = g_ScreenHeight > 0
                            ? commandSubtitle.textHeight * 768.0f / static_cast<float>(g_ScreenHeight)
                            : commandSubtitle.textHeight;
        PanelDraw(commandSubtitle, middle, T + 37.0f + h, kTextCentred, kPanelTitleColor);
        bodyTop = T + 52.0f + h;
    }
    PanelDraw(commandBody, L + 10.0f, bodyTop, kTextAtTopLeft, kPanelBodyColor);
}
