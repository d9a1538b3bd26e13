/*
 * Implements the options window with two pages. The general page has sliders for the volumes,
 * brightness and difficulty, which take effect while dragged, plus five check boxes bound to
 * global settings. The controls page drags the two rotation-speed sliders and lets a key-table
 * cell be picked and filled with the next key pressed. OK saves the settings; Cancel reloads them
 * and restores the brightness recorded at opening; both hide the window. Labels are rendered once
 * per text and font into a cache that Load empties. All layout is offset from the window's x and
 * y.
 */
#include "game/ui/UI_OptionsMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/core/Settings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

CUI_Options g_Options;

namespace {

constexpr uint8_t kOptKeyEscape = 0x01;
// Tracks run from x+75 to x+325 and are 15 pixels tall, so each is 250 wide.
constexpr int kOptTrackLeft = 75, kOptTrackRight = 325;
// Track tops of the general page's sliders; the controls page uses the first two for its speeds.
constexpr int kOptSliderTops[kOptionsSliderCount] = {150, 200, 250, 300, 380, 150, 200};
constexpr int kOptBoxTops[5] = {410, 435, 460, 485, 510};
constexpr int kOptBoxLabels[5] = {524, 584, 523, 470, 574};

// Row r of the key table edits action kOptRowActions[r] and is labelled with text
// kOptRowLabels[r].
constexpr EKeyAction kOptRowActions[CUI_Options::kKeyRows] = {
    KA_MoveUp,      KA_MoveDown, KA_RotateLeft,   KA_RotateRight,    KA_StrafeLeft,
    KA_StrafeRight, KA_Run,      KA_RunToggle,    KA_OpenFormations, KA_OpenQuests,
    KA_OpenJournal, KA_OpenCamp, KA_OpenLocalMap, KA_OpenWorldMap,   KA_OpenInventory};
constexpr int kOptRowLabels[CUI_Options::kKeyRows] = {463, 464, 465, 466, 467, 468, 469, 485,
                                                      30,  34,  32,  35,  29,  33,  50};

// Texts drawn by the window, rendered once in white and tinted when drawn.
class COptLabelCache {
public:
    CFontTexture& Get(const std::wstring& text, const plat::font::Font* font) {
        // Keyed by font and text, so one text in two fonts gets two textures. A miss renders once,
        // and the map owns the texture until Clear.
        std::unique_ptr<CFontTexture>& slot = labels_[{font, text}];
        if (!slot) {
            slot = std::make_unique<CFontTexture>();
            slot->CreateTextureFor2DText(text, font, 0xFFFF, 0xF000);
        }
        return *slot;
    }
    void Clear() { labels_.clear(); }

private:
    std::map<std::pair<const plat::font::Font*, std::wstring>, std::unique_ptr<CFontTexture>> labels_;
};

COptLabelCache& OptLabels() {
    static COptLabelCache cache;
    return cache;
}

void OptDrawLabel(const std::wstring& text, const plat::font::Font* font, int x, int y, int alignment,
                  uint32_t color) {
    // A null font or an empty text draws nothing and adds nothing to the cache.
    if (!font || text.empty()) return;
    CFontTexture& t = OptLabels().Get(text, font);
    if (t.texture) t.Draw2D(static_cast<float>(x), static_cast<float>(y), alignment, color);
}

// Capitalises the key's name: the first character upper case and the rest lower case, so "ESCAPE"
// becomes "Escape".
std::wstring OptKeyText(uint8_t code) {
    std::wstring name = GetKeyName(code);
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = i == 0 ? static_cast<wchar_t>(std::towupper(name[i]))
                         : static_cast<wchar_t>(std::towlower(name[i]));
    return name;
}

} // namespace

// The knob is 14 wide and travels over the track width less 28, starting 7 in. For a 250-wide
// track at value 0.5 its left is left + 7 + 222*0.5 = left + 118.
SRectI GetSliderKnobRect(const SRectI& track, float value) {
    const int left =
        track.left + 7 + static_cast<int>(static_cast<float>(track.right - track.left - 28) * value);
    return {left, track.top, left + 14, track.bottom};
}

// Maps linearly between left+16 and right-16, clamped. With a track from 75 to 325, mouseX 91
// gives 0 and 309 gives 1. A track 32 or fewer pixels wide always gives 0.
float SliderValueFromMouse(const SRectI& track, int mouseX) {
    const int lo = track.left + 16, hi = track.right - 16;
    if (hi <= lo) return 0.0f;
    return static_cast<float>(std::clamp(mouseX, lo, hi) - lo) / static_cast<float>(hi - lo);
}

// The slider shows the level back as level*0.5, so 0, 1 and 2 sit at 0, 0.5 and 1, each inside its
// own band.
int DifficultyFromSlider(float value) {
    if (value < 0.25f) return 0;
    if (value > 0.75f) return 2;
    return 1;
}

// Clears the key from every action's two slots, so after AssignKeyToCell a key is bound at most
// once.
void UnbindKey(SKeyBindings& bindings, uint8_t key) {
    for (auto& action : bindings.keys)
        for (uint8_t& k : action)
            if (k == key) k = kUnboundKey;
}

void AssignKeyToCell(SKeyBindings& bindings, int row, int column, uint8_t key) {
    // Unbound and Escape are refused outright. Any other key is unbound everywhere before the cell
    // is checked, so a bad row or column still leaves it unbound.
    if (key == kUnboundKey || key == kOptKeyEscape) return;
    UnbindKey(bindings, key);
    if (row < 0 || row >= CUI_Options::kKeyRows || (column != 1 && column != 2)) return;
    // Table column 1 or 2 is the action's first or second slot; column 0 is the label.
    bindings.keys[kOptRowActions[row]][column - 1] = key;
}

EKeyAction KeyTableAction(int row) {
    // Rows outside the table clamp to the first or last action.
    return kOptRowActions[std::clamp(row, 0, CUI_Options::kKeyRows - 1)];
}

CUI_Options::CUI_Options() {
    typeName = L"CUI_Options";
    layoutName = L"Options.gui";
    values.fill(0.5f);
}

HRESULT CUI_Options::Load(int px, int py) {
    CUI_Window::Load();
    // The window cannot be closed through closing; it hides only through OK or Cancel in Update.
    closable = false;
    OptLabels().Clear();
    CGuiScript script;
    const HRESULT hr = script.Open(L"Options.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file Options.gui!", hr, "UI", __LINE__);
        return hr;
    }
    const std::pair<CUI_Button*, const wchar_t*> parts[] = {{&background, L"BDialog"},
                                                            {&slider, L"BSlider"},
                                                            {&knob, L"BSLBox"},
                                                            {&horizontal, L"BHorizontal"},
                                                            {&vertical, L"BVertical"},
                                                            {&boxHover, L"BChckBoxEmpty"},
                                                            {&boxTicked, L"BChckBoxEnabled"},
                                                            {&boxClear, L"BChckBoxDisabled"},
                                                            {&controlsTab, L"BST"},
                                                            {&generalTab, L"BCT"},
                                                            {&ok, L"BOK"},
                                                            {&cancel, L"BCANCEL"}};
    for (const auto& [b, name] : parts) {
        b->CreateFromScript(script, name, L"", L"");
        // The two line pieces keep their script positions because RenderControlsPage draws them
        // into rectangles computed from x and y.
        if (b == &horizontal || b == &vertical) continue;
        b->x += static_cast<float>(px);
        b->y += static_cast<float>(py);
    }
    SetRect(px, py, 415, 662, true);
    SetCloseButton(true, 350, 150);
    const plat::font::Font* font = g_hFont20Bold.get();
    ok.SetText(L"OK", font, kButtonCaptionColor, false);
    cancel.SetText(GameText(13), font, kButtonCaptionColor, false);
    SetupUIMaterialFromScript(material, script);
    // Each Load starts on the general page with no drag, no hovered or selected cell and no wait
    // for a key.
    values.fill(0.5f);
    dragging.fill(false);
    page = 0;
    hoveredRow = hoveredColumn = selectedRow = selectedColumn = -1;
    waitingForKey = false;
    return 0;
}

SRectI CUI_Options::SliderTrack(int s) const {
    // Slider indexes outside the table clamp to its ends.
    const int top = y + kOptSliderTops[std::clamp(s, 0, kOptionsSliderCount - 1)];
    return {x + kOptTrackLeft, top, x + kOptTrackRight, top + 15};
}

SRectI CUI_Options::CheckBoxRect(int box) const {
    const int top = y + kOptBoxTops[std::clamp(box, 0, 4)];
    return {x + 75, top, x + 90, top + 15};
}

// Any box outside 0..3 maps to the footsteps setting.
bool* CUI_Options::CheckBoxSetting(int box) const {
    switch (box) {
    case 0:
        return &g_Autosave;
    case 1:
        return &g_Glow;
    case 2:
        return &g_TurnBattleAnimsOff;
    case 3:
        return &g_ScrollOnScreenBorder;
    default:
        return &g_FootSteps;
    }
}

bool CUI_Options::HitTestKeyTable(int& row, int& column) const {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    constexpr int kColumnEdges[4] = {50, 170, 260, 350};
    // Rows begin 268 below the window top, 16 pixels each; columns split at 50, 170, 260 and 350
    // from the left. The mouse at x+200, y+300 hits row (300-268)/16 = 2, column 1. On a miss both
    // outputs become -1.
    for (int r = 0; r < kKeyRows; ++r) {
        const int top = y + 268 + 16 * r;
        if (my < top || my >= top + 16) continue;
        for (int c = 0; c < 3; ++c)
            if (mx >= x + kColumnEdges[c] && mx < x + kColumnEdges[c + 1]) {
                row = r;
                column = c;
                return true;
            }
    }
    row = column = -1;
    return false;
}

void CUI_Options::AssignKey(uint8_t key) {
    AssignKeyToCell(g_KeyBindings, selectedRow, selectedColumn, key);
}

void CUI_Options::EndDrags() {
    for (int s = kSliderMusic; s <= kSliderDifficulty; ++s)
        dragging[size_t(s)] = false;
}

int CUI_Options::OnOpen() {
    // The brightness at opening is kept for Cancel, and the stored settings are reloaded so the
    // window starts from them.
    brightnessAtOpening = g_Brightness;
    LoadSettings();
    EndDrags();
    return 0;
}

int CUI_Options::OnClose() {
    EndDrags();
    waitingForKey = false;
    return 0;
}

int CUI_Options::OnMove(int dx, int dy) {
    for (CUI_Button* b : {&background, &slider, &knob, &boxHover, &boxTicked, &boxClear, &controlsTab,
                          &generalTab, &ok, &cancel}) {
        b->x += static_cast<float>(dx);
        b->y += static_cast<float>(dy);
    }
    return 0;
}

void CUI_Options::UpdateGeneralPage() {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    // A press on a track less 7 pixels at each end starts its drag. The difficulty value is first
    // set from the current level.
    if (g_MouseWentDown[0]) {
        for (int s = kSliderMusic; s <= kSliderDifficulty; ++s) {
            const SRectI track = SliderTrack(s);
            const SRectI grab{track.left + 7, track.top, track.right - 7, track.bottom};
            if (!grab.Contains(mx, my)) continue;
            if (s == kSliderDifficulty) values[size_t(s)] = static_cast<float>(g_GameDifficulty) * 0.5f;
            dragging[size_t(s)] = true;
        }
    }
    // Each dragged slider follows the mouse every frame and takes effect at once. The percent
    // truncates, so 0.678 gives 67.
    for (int s = kSliderMusic; s <= kSliderDifficulty; ++s) {
        if (!dragging[size_t(s)]) continue;
        const float v = SliderValueFromMouse(SliderTrack(s), mx);
        values[size_t(s)] = v;
        const int percent = static_cast<int>(v * 100.0f);
        switch (s) {
        case kSliderMusic:
            g_Audio.SetMusicVolume(percent);
            break;
        case kSliderEffects:
            g_Audio.SetSfxVolume(percent);
            // The sample plays on every frame of the drag, so the new effects volume is heard.
            g_Audio.PlaySampleUnpositioned(L"Main_Menu_Select", false);
            break;
        case kSliderSpeech:
            g_Audio.SetSpeechVolume(percent);
            break;
        case kSliderBrightness:
            g_Brightness = percent;
            SetBrightness(g_Brightness);
            break;
        default:
            g_GameDifficulty = DifficultyFromSlider(v);
            break;
        }
    }
    // Release ends the drags and toggles the box under the mouse. The boxes are 25 apart and 15
    // tall, so at most one toggles.
    if (g_MouseReleased[0]) {
        EndDrags();
        for (int box = 0; box < 5; ++box) {
            if (!CheckBoxRect(box).Contains(mx, my)) continue;
            bool* setting = CheckBoxSetting(box);
            *setting = !*setting;
            g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        }
    }
}

void CUI_Options::UpdateControlsPage() {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    // Release is checked before the press, so a drag ends on the frame the button comes up.
    if (g_MouseReleased[0]) dragging[kSliderMouseSpeed] = dragging[kSliderKeyboardSpeed] = false;
    if (g_MouseWentDown[0]) {
        for (int s : {kSliderMouseSpeed, kSliderKeyboardSpeed}) {
            const SRectI track = SliderTrack(s);
            if (SRectI{track.left + 7, track.top, track.right - 7, track.bottom}.Contains(mx, my))
                dragging[size_t(s)] = true;
        }
    }
    if (dragging[kSliderMouseSpeed])
        g_MouseRotationSpeed = SliderToSpeed(SliderValueFromMouse(SliderTrack(kSliderMouseSpeed), mx));
    if (dragging[kSliderKeyboardSpeed])
        g_KeyboardRotationSpeed = SliderToSpeed(SliderValueFromMouse(SliderTrack(kSliderKeyboardSpeed), mx));
    // The hovered cell is refreshed every frame for Render's highlighting.
    HitTestKeyTable(hoveredRow, hoveredColumn);
    if (g_MouseWentDown[0]) {
        // Any press reselects: a hit on the table selects that cell and starts waiting, and a miss
        // clears the wait. The sound plays either way.
        waitingForKey = HitTestKeyTable(selectedRow, selectedColumn);
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
    }
    // Escape in any state but up ends the wait, and Escape itself is never assigned.
    if (g_KeyState[kOptKeyEscape] != KEY_UP) waitingForKey = false;
    uint8_t key = GetFirstPressedKey();
    if (key == kOptKeyEscape) key = kUnboundKey;
    if (waitingForKey && key != kUnboundKey) {
        waitingForKey = false;
        AssignKey(key);
    }
}

int CUI_Options::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    const bool okClicked = ok.Update(0);
    const bool cancelClicked = cancel.Update(0);
    // OK and Cancel are checked before the pages, and either ends the frame after hiding. The
    // mouse edges are cleared so the click does not act beneath the window.
    if (okClicked || cancelClicked) {
        CUI_Button& b = okClicked ? ok : cancel;
        b.Acknowledge();
        g_MouseWentDown[0] = 0;
        g_MouseReleased[0] = 0;
        Hide(true);
        if (okClicked) {
            SaveSettings();
        } else {
            // The reload undoes what dragging applied during the visit; the brightness is then set
            // back to its opening value.
            LoadSettings();
            SetBrightness(brightnessAtOpening);
        }
        return 0;
    }
    if (page == 1) {
        UpdateControlsPage();
        // Only the page shown is updated, followed by the tab that leads to the other page; the
        // tab's click clears both mouse edges.
        if (generalTab.Update(0)) {
            generalTab.Acknowledge();
            g_MouseWentDown[0] = g_MouseReleased[0] = 0;
            page = 0;
        }
    } else {
        UpdateGeneralPage();
        if (controlsTab.Update(0)) {
            controlsTab.Acknowledge();
            g_MouseWentDown[0] = g_MouseReleased[0] = 0;
            page = 1;
        }
    }
    return CUI_Window::Update();
}

void CUI_Options::RenderGeneralPage(const std::shared_ptr<plat::gfx::Texture>& texture) {
    // Slider values are read back from the live settings every frame, so the knobs show what is
    // applied and anything written during a drag is replaced.
    values[kSliderMusic] = static_cast<float>(g_Audio.GetMusicVolume()) / 100.0f;
    values[kSliderEffects] = static_cast<float>(g_Audio.GetSfxVolume()) / 100.0f;
    values[kSliderSpeech] = static_cast<float>(g_Audio.GetSpeechVolume()) / 100.0f;
    values[kSliderBrightness] = static_cast<float>(g_Brightness) / 100.0f;
    values[kSliderDifficulty] = static_cast<float>(g_GameDifficulty) * 0.5f;
    for (int s = kSliderMusic; s <= kSliderDifficulty; ++s) {
        const SRectI track = SliderTrack(s);
        slider.RenderInRect(texture, float(track.left), float(track.top), float(track.right),
                            float(track.bottom), 0xFFFFFFFFu);
        const SRectI k = GetSliderKnobRect(track, std::clamp(values[size_t(s)], 0.0f, 1.0f));
        knob.RenderInRect(texture, float(k.left), float(k.top), float(k.right), float(k.bottom), 0xFFFFFFFFu);
    }
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    for (int box = 0; box < 5; ++box) {
        const SRectI r = CheckBoxRect(box);
        const bool setting = *CheckBoxSetting(box);
        // Box 2 is drawn ticked while its setting is false.
        const bool ticked = box == 2 ? !setting : setting;
        (ticked ? boxTicked : boxClear)
            .RenderInRect(texture, float(r.left), float(r.top), float(r.right), float(r.bottom), 0xFFFFFFFFu);
        if (r.Contains(mx, my))
            boxHover.RenderInRect(texture, float(r.left), float(r.top), float(r.right), float(r.bottom),
                                  0xFFFFFFFFu);
    }
    const plat::font::Font* font = g_hFont18b.get();
    const uint32_t color = g_TextColors[1];
    constexpr int kSliderLabels[4] = {520, 521, 471, 522};
    for (int s = 0; s < 4; ++s) {
        const SRectI t = SliderTrack(s);
        // Each slider's label sits 23 above its track, centred 125 in, at the middle of the
        // 250-wide track.
        OptDrawLabel(GameText(kSliderLabels[s]), font, t.left + 125, t.top - 23, kTextCentredAtTop, color);
    }
    const SRectI d = SliderTrack(kSliderDifficulty);
    OptDrawLabel(GameText(570), font, d.left + 125, d.top - 50, kTextCentredAtTop, color);
    // The three difficulty labels sit under the main label at left+20, +125 and +230.
    OptDrawLabel(GameText(571), font, d.left + 20, d.top - 25, kTextCentredAtTop, color);
    OptDrawLabel(GameText(572), font, d.left + 125, d.top - 25, kTextCentredAtTop, color);
    OptDrawLabel(GameText(573), font, d.left + 230, d.top - 25, kTextCentredAtTop, color);
    for (int box = 0; box < 5; ++box) {
        const SRectI r = CheckBoxRect(box);
        OptDrawLabel(GameText(kOptBoxLabels[box]), font, r.left + 30, r.top - 1, kTextAtTopLeft, color);
    }
}

void CUI_Options::RenderControlsPage(const std::shared_ptr<plat::gfx::Texture>& texture) {
    const plat::font::Font* font = g_hFont18b.get();
    const uint32_t color = g_TextColors[1];
    const float speeds[2] = {g_MouseRotationSpeed, g_KeyboardRotationSpeed};
    const int speedLabels[2] = {526, 527};
    for (int i = 0; i < 2; ++i) {
        const SRectI t = SliderTrack(kSliderMouseSpeed + i);
        slider.RenderInRect(texture, float(t.left), float(t.top), float(t.right), float(t.bottom),
                            0xFFFFFFFFu);
        OptDrawLabel(GameText(speedLabels[i]), font, t.left + 125, t.top - 23, kTextCentredAtTop, color);
        const SRectI k = GetSliderKnobRect(t, SpeedToSlider(speeds[i]));
        knob.RenderInRect(texture, float(k.left), float(k.top), float(k.right), float(k.bottom), 0xFFFFFFFFu);
    }
    // Table rows are drawn at oy + 4 + 16*(r+1), matching HitTestKeyTable's rows at y + 268 +
    // 16*r. Row 0's text, for example, is at y+270, inside 268..284.
    const int ox = x + 50, oy = y + 250;
    OptDrawLabel(GameText(460), font, ox + 10, oy - 10, kTextAtTopLeft, color);
    OptDrawLabel(GameText(461), font, ox + 165, oy - 10, kTextCentredAtTop, color);
    OptDrawLabel(GameText(462), font, ox + 255, oy - 10, kTextCentredAtTop, color);
    horizontal.RenderInRect(texture, float(ox), float(oy + 15), float(ox + 302), float(oy + 17), 0xFFFFFFFFu);
    horizontal.RenderInRect(texture, float(ox), float(oy + 260), float(ox + 302), float(oy + 262),
                            0xFFFFFFFFu);
    // The dividers at ox + 0, 120, 210 and 300 fall on x + 50, 170, 260 and 350, the column edges
    // of HitTestKeyTable.
    for (int vx : {0, 120, 210, 300})
        vertical.RenderInRect(texture, float(ox + vx), float(oy + 16), float(ox + vx + 2), float(oy + 262),
                              0xFFFFFFFFu);
    const plat::font::Font* rowFont = g_hFont15.get();
    for (int r = 0; r < kKeyRows; ++r) {
        const int rowY = oy + 4 + 16 * (r + 1);
        // Hovering the name column lights the whole row; hovering a key slot lights only that
        // slot.
        const bool rowHovered = hoveredRow == r && hoveredColumn == 0;
        OptDrawLabel(GameText(kOptRowLabels[r]), rowFont, ox + 10, rowY, kTextAtTopLeft,
                     rowHovered ? 0xFFFFFFFFu : color);
        for (int c = 1; c <= 2; ++c) {
            const int cx = c == 1 ? ox + 165 : ox + 255;
            // The cell waiting for a key shows a placeholder in g_TextColors[3] instead of its
            // key.
            if (waitingForKey && selectedRow == r && selectedColumn == c) {
                OptDrawLabel(L"???", rowFont, cx, rowY, kTextCentredAtTop, g_TextColors[3]);
                continue;
            }
            const bool hot = rowHovered || (hoveredRow == r && hoveredColumn == c);
            OptDrawLabel(OptKeyText(g_KeyBindings.keys[kOptRowActions[r]][c - 1]), rowFont, cx, rowY,
                         kTextCentredAtTop, hot ? 0xFFFFFFFFu : color);
        }
    }
}

int CUI_Options::Render() {
    if (!loaded || !visible) return CUI_Window::Render();
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    background.Render(texture, 0xFFFFFFFFu);
    // The tab drawn is the one that switches away: the general tab on the controls page, and the
    // other way round.
    if (page == 1) {
        generalTab.Render(texture, 0xFFFFFFFFu);
        RenderControlsPage(texture);
    } else {
        controlsTab.Render(texture, 0xFFFFFFFFu);
        RenderGeneralPage(texture);
    }
    ok.Render(texture, 0xFFFFFFFFu);
    cancel.Render(texture, 0xFFFFFFFFu);
    EndUIPictures();
    return CUI_Window::Render();
}
