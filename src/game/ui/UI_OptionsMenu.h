// The options window: a general page (music, effects and speech volume, brightness, difficulty in three
// steps, five switches) and a controls page (mouse and keyboard rotation speed, the table of the fifteen
// key bindings with two keys each). Every change takes effect at once; OK stores all settings, Cancel
// reads the stored ones back.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/core/KeyBindings.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>

// Sliders of the window, in the order of its value array.
enum EOptionsSlider : int {
    kSliderMusic,
    kSliderEffects,
    kSliderSpeech,
    kSliderBrightness,
    kSliderDifficulty,
    kSliderMouseSpeed,
    kSliderKeyboardSpeed,
    kOptionsSliderCount
};

// The knob of a slider track for a value 0..1.
SRectI GetSliderKnobRect(const SRectI& track, float value);
// The value 0..1 a mouse x (design space) gives on a track.
float SliderValueFromMouse(const SRectI& track, int mouseX);
// The difficulty step (0, 1, 2) of a slider value.
int DifficultyFromSlider(float value);
// Every binding of `key` becomes unbound.
void UnbindKey(SKeyBindings& bindings, uint8_t key);
// Binds `key` to one cell of the key table (column 1 first key, 2 second key), first taking it away from
// every other action; column 0 only unbinds it. Escape and "no key" are never bound.
void AssignKeyToCell(SKeyBindings& bindings, int row, int column, uint8_t key);
// The action of each key-table row, top to bottom.
EKeyAction KeyTableAction(int row);

class CUI_Options : public CUI_Window {
public:
    static constexpr int kKeyRows = 15;

    CUI_Options();

    HRESULT Load(int x, int y);
    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    int OnMove(int dx, int dy) override;

    // The slider tracks and check boxes, screen design space (window position included).
    SRectI SliderTrack(int slider) const;
    SRectI CheckBoxRect(int box) const;
    // The key-table cell under the mouse; false when none.
    bool HitTestKeyTable(int& row, int& column) const;
    void AssignKey(uint8_t key);

    CMaterial material;
    CUI_Button background, slider, knob, horizontal, vertical, boxHover, boxTicked, boxClear;
    CUI_Button controlsTab, generalTab, ok, cancel;
    std::array<float, kOptionsSliderCount> values{};
    std::array<bool, kOptionsSliderCount> dragging{};
    int page = 0;
    int hoveredRow = -1, hoveredColumn = -1, selectedRow = -1, selectedColumn = -1;
    bool waitingForKey = false;
    int brightnessAtOpening = 0;

private:
    void UpdateGeneralPage();
    void UpdateControlsPage();
    void RenderGeneralPage(const std::shared_ptr<plat::gfx::Texture>& texture);
    void RenderControlsPage(const std::shared_ptr<plat::gfx::Texture>& texture);
    void EndDrags();
    bool* CheckBoxSetting(int box) const;
};

extern CUI_Options g_Options;
