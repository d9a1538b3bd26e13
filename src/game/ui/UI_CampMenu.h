// The camp window: rest for up to 9 days and 23 hours, set with four arrows or one of three presets
// (until dawn, until evening, until the slowest hero has recovered). OK hands the choice to the clock.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Window.h"

#include <array>

class CUI_Camp : public CUI_Window {
public:
    CUI_Camp();

    HRESULT Load(int x, int y);
    int Update() override;
    int Render() override;
    int OnOpen() override;

    void SetDays(int value);
    void SetHours(int value);
    int GetDays() const { return days; }
    int GetHours() const { return hours; }
    // Brings days and hours back into 0..9 and 0..23: an hour below 0 wraps to 23 (the days stay), above 23
    // to 0 with one more day.
    static void NormaliseRest(int& days, int& hours);

    CMaterial material;
    CUI_Button background, ok, cancel, dayUp, dayDown, hourUp, hourDown;
    std::array<CUI_Button, 3> presetMarks;
    std::array<CFontTexture, 3> presetLabels;
    int days = 0;
    int hours = 0;
    int preset = 0;
    int lastHoveredLabel = -1;

private:
    std::wstring shownDays, shownHours;
    CFontTexture daysText, hoursText;
    int LabelX(int) const { return x + 190; }
    int LabelY(int i) const;
};

extern CUI_Camp g_Camp;
