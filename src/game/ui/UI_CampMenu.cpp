/*
 * Rest dialog: the player picks days (0 to 9) and hours with the arrow buttons or one of three
 * preset marks. OK hands the preset, days and hours to g_GameTime.RestInCamp and hides the window;
 * Cancel only hides it. Load reads every button from Camp.gui and moves it to the window's place.
 * Update polls all the buttons, lets the text label beside each mark act as part of that mark,
 * applies presets before arrows and keeps the counts in range. Render rebuilds a count's text
 * texture only when that count's text has changed.
 */
#include "game/ui/UI_CampMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "game/core/GameState.h"
#include "game/world/GameTime.h"
#include "platform/Text.h"

#include <algorithm>

CUI_Camp g_Camp;

namespace {
// Tops of the three preset labels, counted from the window's y.
constexpr int kCampLabelTops[3] = {81, 117, 152};
constexpr int kCampMaxDays = 9;
} // namespace

CUI_Camp::CUI_Camp() {
    typeName = L"CUI_Camp";
    layoutName = L"Camp.gui";
    holdsWorld = true;
}

int CUI_Camp::LabelY(int i) const {
    // Indices outside 0..2 are clamped, so LabelY(5) gives the third label's top.
    return y + kCampLabelTops[std::clamp(i, 0, 2)];
}

void CUI_Camp::SetDays(int value) {
    days = std::clamp(value, 0, kCampMaxDays);
}

void CUI_Camp::SetHours(int value) {
    hours = std::clamp(value, 0, 24);
}

// Hours wrap: 24 becomes 0 with one more day (days 2 and hours 24 give 3 and 0), while -1 becomes
// 23 with days unchanged. Days then end up within 0..9.
void CUI_Camp::NormaliseRest(int& d, int& h) {
    if (h < 0) h = 23;
    if (h > 23) {
        h = 0;
        ++d;
    }
    d = std::clamp(d, 0, kCampMaxDays);
}

HRESULT CUI_Camp::Load(int px, int py) {
    CUI_Window::Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"Camp.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file Camp.gui!", hr, "UI", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    ok.CreateFromScript(script, L"BOK", kSoundMenuSelect, L"Start_Camping");
    cancel.CreateFromScript(script, L"BCancel", kSoundMenuSelect, kSoundMenuPress);
    dayUp.CreateFromScript(script, L"BDayUpArrow", kSoundMenuSelect, kSoundMenuPress);
    dayDown.CreateFromScript(script, L"BDayDownArrow", kSoundMenuSelect, kSoundMenuPress);
    hourUp.CreateFromScript(script, L"BHourUpArrow", kSoundMenuSelect, kSoundMenuPress);
    hourDown.CreateFromScript(script, L"BHourDownArrow", kSoundMenuSelect, kSoundMenuPress);
    // In the layout the marks are named BDiamond1 to BDiamond3.
    for (int i = 0; i < 3; ++i)
        presetMarks[size_t(i)].CreateFromScript(script, L"BDiamond" + std::to_wstring(i + 1),
                                                kSoundMenuSelect, kSoundMenuPress);
    // Every button is moved by px, py after it is read, so the layout's positions count from the
    // window's corner.
    for (CUI_Button* b : {&background, &ok, &cancel, &dayUp, &dayDown, &hourUp, &hourDown, &presetMarks[0],
                          &presetMarks[1], &presetMarks[2]}) {
        b->x += static_cast<float>(px);
        b->y += static_cast<float>(py);
    }
    SetRect(px, py, 323, 243, true);
    SetCloseButton(true, 301, 14);
    ok.SetText(GameText(35), g_hFont20.get(), kButtonCaptionColor, false);
    cancel.SetText(GameText(13), g_hFont20.get(), kButtonCaptionColor, false);
    for (int i = 0; i < 3; ++i) {
        presetLabels[size_t(i)].Release();
        presetLabels[size_t(i)].CreateTextureFor2DText(GameText(36 + i), g_hFont20.get(), 0x0DD8, 0xF000);
    }
    SetupUIMaterialFromScript(material, script);
    preset = 0;
    return 0;
}

int CUI_Camp::OnOpen() {
    // The preset is cleared at each opening, so OK without a new choice rests with preset 0.
    preset = 0;
    return 0;
}

int CUI_Camp::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    background.Update(0);
    const bool okClicked = ok.Update(0);
    const bool cancelClicked = cancel.Update(0);
    const bool dayUpClicked = dayUp.Update(0), dayDownClicked = dayDown.Update(0);
    const bool hourUpClicked = hourUp.Update(0), hourDownClicked = hourDown.Update(0);
    std::array<bool, 3> markClicked{};
    for (size_t i = 0; i < 3; ++i)
        markClicked[i] = presetMarks[i].Update(0);

    // The labels beside the marks answer the mouse like their marks.
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    int hoveredLabel = -1;
    for (int i = 0; i < 3; ++i) {
        const CFontTexture& label = presetLabels[size_t(i)];
        if (!label.texture || !label.IsMouseOver(float(LabelX(i)), float(LabelY(i)), kTextAtTopLeft))
            continue;
        hoveredLabel = i;
        CUI_Button& mark = presetMarks[size_t(i)];
        // Pressing on a label shows its mark as pressed. The hover sound plays only when the mouse
        // has moved onto a new label while the mark was idle, so it does not repeat every frame.
        if (g_MouseWentDown[0]) {
            mark.SetState(kButtonPressed);
        } else if (mark.state == kButtonIdle) {
            mark.SetState(kButtonHover);
            if (lastHoveredLabel != i) g_Audio.PlaySampleUnpositioned(mark.hoverSound, false);
        }
        // Releasing the mouse over a label counts as a click on its mark, even though the mark's
        // own Update saw no click.
        if (g_MouseReleased[0]) markClicked[size_t(i)] = true;
    }
    lastHoveredLabel = hoveredLabel;

    // Presets are applied before the arrows, so an arrow clicked in the same frame sets preset
    // back to 0 and changes the counts the preset gave.
    if (markClicked[0]) {
        presetMarks[0].Acknowledge();
        preset = 1;
        g_GameTime.HoursUntilDawn(hours);
        days = 0;
    }
    if (markClicked[1]) {
        presetMarks[1].Acknowledge();
        preset = 2;
        g_GameTime.HoursUntilEvening(hours);
        days = 0;
    }
    if (markClicked[2]) {
        presetMarks[2].Acknowledge();
        preset = 3;
        int32_t d = 0, h = 0;
        // days and hours take whatever GetLongestRecovery leaves in d and h, or 0 when it sets
        // neither.
        GetLongestRecovery(d, h);
        days = d;
        hours = h;
    }
    const std::pair<CUI_Button*, bool> arrows[] = {{&dayUp, dayUpClicked},
                                                   {&dayDown, dayDownClicked},
                                                   {&hourUp, hourUpClicked},
                                                   {&hourDown, hourDownClicked}};
    for (const auto& [arrow, clicked] : arrows) {
        if (!clicked) continue;
        arrow->Acknowledge();
        preset = 0;
        if (arrow == &dayUp) ++days;
        if (arrow == &dayDown) --days;
        if (arrow == &hourUp) ++hours;
        if (arrow == &hourDown) --hours;
    }
    // The counts are normalised before OK is handled, so RestInCamp gets days in 0..9 and hours in
    // 0..23.
    NormaliseRest(days, hours);
    if (okClicked) {
        ok.Acknowledge();
        g_GameTime.RestInCamp(preset, days, hours);
        // The counts return to zero only after a rest; Cancel leaves them for the next opening.
        days = hours = 0;
        Hide(true);
        // Once the window is hidden, Update returns without calling the base update.
        return 0;
    }
    if (cancelClicked) {
        cancel.Acknowledge();
        Hide(true);
        return 0;
    }
    return CUI_Window::Update();
}

int CUI_Camp::Render() {
    if (!loaded || !visible) return CUI_Window::Render();
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &ok, &cancel, &dayUp, &dayDown, &hourUp, &hourDown})
        b->Render(texture, 0xFFFFFFFFu);
    for (size_t i = 0; i < 3; ++i) {
        presetMarks[i].Render(texture, 0xFFFFFFFFu);
        // A label is drawn one unit right and one unit down while its mark is hovered or pressed.
        const int d = presetMarks[i].state != kButtonIdle ? 1 : 0;
        if (presetLabels[i].texture)
            presetLabels[i].Draw2D(float(LabelX(int(i)) + d), float(LabelY(int(i)) + d), kTextAtTopLeft,
                                   0xFFFFFFFFu);
    }
    // The two counts change only with a click; they are rendered again only then.
    const std::wstring dayLine = plat::Format(GameText(47), days);
    const std::wstring hourLine = plat::Format(GameText(48), hours);
    // A missing texture is rebuilt even when the text has not changed.
    if (dayLine != shownDays || !daysText.texture) {
        daysText.Release();
        daysText.CreateTextureFor2DText(dayLine, g_hFont22.get(), 0x0DD8, 0xF000);
        shownDays = dayLine;
    }
    if (hourLine != shownHours || !hoursText.texture) {
        hoursText.Release();
        hoursText.CreateTextureFor2DText(hourLine, g_hFont22.get(), 0x0DD8, 0xF000);
        shownHours = hourLine;
    }
    if (daysText.texture) daysText.Draw2D(float(x + 81), float(y + 50), kTextCentred, g_TextColors[1]);
    if (hoursText.texture) hoursText.Draw2D(float(x + 219), float(y + 50), kTextCentred, g_TextColors[1]);
    EndUIPictures();
    return CUI_Window::Render();
}
