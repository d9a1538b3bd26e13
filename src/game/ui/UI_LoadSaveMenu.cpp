/*
 * Lists the save games in the save folder and lets the player load one or save under a name.
 * Opening rescans the folder into entries sorted newest first; in save mode a new-save row goes
 * before them, and a name box is laid over the selected row. Update handles row clicks, arrow
 * keys, the wheel and the page arrows, then acts through ActLoad or ActSave. ActLoad asks the game
 * shell to load at once. ActSave requests a save directly, or, when the file exists, first asks in
 * the shared message box and finishes in a later Update once that is answered. DrawList renders
 * the rows into a texture only while listChanged is set.
 */
#include "game/ui/UI_LoadSaveMenu.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/ui/UI_MessageBox.h"
#include "game/world/SaveSections.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

CUI_LoadSaveMenu g_LoadSaveMenu;

namespace {

constexpr int kLsKeyReturn = 0x1C, kLsKeyUp = 0xC8, kLsKeyDown = 0xD0;
constexpr int kLsListLeft = 64, kLsListTop = 230, kLsListRight = 665;

bool LsEndsWithSave(const std::wstring& name) {
    // A case-insensitive suffix test that needs something before ".save", so a file named just
    // ".save" is not listed.
    return name.size() > 5 && plat::EqualsNoCase(std::wstring_view(name).substr(name.size() - 5), L".save");
}

// Tells the player why nothing happened, in the message box with its OK button over the window, which
// stays open as it was. The answer is nobody's question: the box discards it.
void LsShowRefusal(const std::wstring& text, const std::wstring& caption) {
    g_MessageBox.Open(text, caption, kModeOk);
    g_MessageBox.DiscardResultOnClose();
    g_MessageBox.CenterOnScreen();
    g_MessageBox.Show(true);
}

} // namespace

std::wstring FormatSaveDate(int64_t fileTime) {
    // The time is taken as nanoseconds; dividing by 10^9 gives seconds, printed in UTC as
    // day.month.year hours:minutes:seconds. A value of 90000000000 is 90 seconds, whose time
    // prints as 00:01:30. The result is empty text if gmtime_r fails.
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 1000000000);
    std::tm t{};
    if (!gmtime_r(&seconds, &t)) return L"";
    wchar_t text[64];
    std::swprintf(text, 64, L"%02i.%02i.%04i %02i:%02i:%02i", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void SortSavesByTime(std::vector<SSaveEntry>& entries) {
    // Sorts newest first; the sort is stable, so saves with equal times keep the directory's
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SSaveEntry& a, const SSaveEntry& b) { return a.fileTime > b.fileTime; });
}

std::vector<SSaveEntry> ListSaveGames(const std::wstring& folder) {
    std::vector<SSaveEntry> out;
    for (const plat::fs::DirEntry& e : plat::fs::ListDirectory(folder)) {
        if (e.isDirectory || !LsEndsWithSave(e.name)) continue;
        const std::optional<int64_t> time = plat::fs::ModifiedTime(folder + e.name);
        // A file whose modification time cannot be read is left out of the list.
        if (!time) continue;
        // The listed name drops the five-character suffix, so "Quest.SAVE" is listed as "Quest".
        out.push_back({e.name.substr(0, e.name.size() - 5), FormatSaveDate(*time), *time});
    }
    SortSavesByTime(out);
    return out;
}

void EnsureSaveFolder() {
    if (plat::fs::IsDirectory(g_strSavesDir)) return;
    // A failed creation is only logged; the listing that follows then finds nothing.
    if (!plat::fs::CreateDirectories(g_strSavesDir)) LOG_ERROR(L"Cannot create the save folder", E_FAIL);
}

CUI_LoadSaveMenu::CUI_LoadSaveMenu() {
    typeName = L"CUI_LoadSaveMenu";
    layoutName = L"LoadSaveMenu.gui";
    holdsWorld = true;
}

std::wstring CUI_LoadSaveMenu::PathForName(const std::wstring& name) {
    // An empty path means the name was refused; it is logged here, and every caller tests for it.
    std::wstring path = SaveGamePathForName(name);
    if (path.empty()) LOG_ERROR(L"Not a usable save name: '" + name + L"'", E_INVALIDARG);
    return path;
}

HRESULT CUI_LoadSaveMenu::Load() {
    CUI_Window::Load();
    SetCloseButton(true, 340, 200);
    CGuiScript script;
    const HRESULT hr = script.Open(L"LoadSaveMenu.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file LoadSaveMnu.gui!", hr, "UI_LoadSaveMenu", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    actionButton.CreateFromScript(script, L"BButton1", kSoundMenuSelect, kSoundMenuPress);
    cancelButton.CreateFromScript(script, L"BButton2", kSoundMenuSelect, kSoundMenuPress);
    upArrow.CreateFromScript(script, L"BUpArrow", L"", L"");
    downArrow.CreateFromScript(script, L"BDownArrow", L"", L"");
    preview.CreateFromScript(script, L"BPreview", L"", L"");
    SetRect(0, 0, 404, 656, true);
    cancelButton.SetText(GameText(13), g_hFont20.get(), kButtonCaptionColor, false);
    SetupUIMaterialFromScript(material, script);
    listTexture.Release();
    // The texture is at least 4 x 4, so it is still created when a screen size is zero.
    listTexture.Create(std::max(g_ScreenWidth / 2, 4), std::max(g_ScreenHeight, 4), false);
    UpdateListLayout();
    CenterOnScreen();
    MoveBy(0, -60);
    // The box width is the list width scaled from a 1024 base: 601 pixels on a screen 1024 wide.
    nameBox.CreateText((kLsListRight - kLsListLeft) * g_ScreenWidth / 1024, std::max(rowHeight, 4));
    nameBox.Show();
    return 0;
}

void CUI_LoadSaveMenu::UpdateListLayout() {
    // Rows scale from a 768 base: at 768 pixels high, a row is 56 pixels and the seven-row list
    // rectangle is 392 pixels tall.
    rowHeight = g_ScreenHeight * 56 / 768;
    dateOffset = g_ScreenHeight * 26 / 768;
    listRect = {x + kLsListLeft, y + kLsListTop, x + kLsListRight, y + kLsListTop + 7 * rowHeight};
}

void CUI_LoadSaveMenu::OpenLoad() {
    // loadMode decides in RescanSaves whether the new-save row exists, and in Update which action
    // runs.
    loadMode = true;
    cancelButton.SetText(GameText(13), g_hFont20.get(), kButtonCaptionColor, false);
    actionButton.SetText(GameText(560), g_hFont20.get(), kButtonCaptionColor, false);
    Show(true);
    // The box appears again only in save mode, when Update places it over the selected row.
    nameBox.Hide();
}

void CUI_LoadSaveMenu::OpenSave() {
    loadMode = false;
    actionButton.SetText(GameText(559), g_hFont20.get(), kButtonCaptionColor, false);
    Show(true);
    nameBox.Hide();
}

bool CUI_LoadSaveMenu::GetNewestSave(std::wstring& name) {
    RescanSaves();
    // After a save-mode opening the list starts with the new-save row, which is no save.
    const size_t first = loadMode ? 0 : 1;
    // In save mode with only the new-save row there is no save yet, so the call returns false.
    if (entries.size() <= first) return false;
    name = entries[first].name;
    return true;
}

int CUI_LoadSaveMenu::OnOpen() {
    EnsureSaveFolder();
    firstVisible = 0;
    // -1 means no row is selected; ActLoad, ActSave and the name-box placement then do nothing.
    selected = -1;
    RescanSaves();
    if (!entries.empty()) {
        selected = 0;
        LoadPreview();
        // Tells the next save-mode Update to place the name box over row 0 even though nothing
        // marked the list changed.
        placeNameBox = true;
    }
    return 0;
}

int CUI_LoadSaveMenu::OnClose() {
    return 0;
}

void CUI_LoadSaveMenu::RescanSaves() {
    entries = ListSaveGames(g_strSavesDir);
    listChanged = true;
    // The new-save row has time 0 and is inserted after sorting, so it always stays first.
    if (!loadMode) entries.insert(entries.begin(), SSaveEntry{GameText(589), GameText(590), 0});
}

void CUI_LoadSaveMenu::LoadPreview() {
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return;
    const std::wstring path = SaveGamePathForName(entries[size_t(selected)].name);
    if (path.empty()) return;
    const std::wstring picture = SavePreviewPath(path);
    // When the chosen save has no picture file, previewTexture is left as it was.
    if (!plat::fs::IsFile(picture)) return;
    // The previous texture is unloaded before the new one is loaded, so only one preview is held
    // at a time.
    if (previewTexture >= 0) g_ManagedTextures.Unload(previewTexture);
    previewTexture = g_ManagedTextures.Load(picture, TextureLoadPlain);
}

int CUI_LoadSaveMenu::HitTestList() const {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    // Returns -1 outside the list, or when the screen or row height is not yet set.
    if (!listRect.Contains(mx, my) || g_ScreenHeight <= 0 || rowHeight <= 0) return -1;
    // For a 768-pixel-high screen with 56-pixel rows, rowUnits is 56, so a click 150 pixels below
    // the list top with firstVisible 3 hits row 5.
    const float rowUnits = static_cast<float>(rowHeight) / static_cast<float>(g_ScreenHeight) * 768.0f;
    const int index = firstVisible + static_cast<int>(static_cast<float>(my - listRect.top) / rowUnits);
    // Rows past the last entry, or below the visible rows, give -1.
    if (index < static_cast<int>(entries.size()) && index < firstVisible + kVisibleRows) return index;
    return -1;
}

void CUI_LoadSaveMenu::SelectBy(int delta) {
    if (entries.empty()) return;
    const int last = static_cast<int>(entries.size()) - 1;
    selected = std::clamp(selected + delta, 0, last);
    // Scrolls only as far as needed: moving one row below the last visible row advances
    // firstVisible by one.
    if (selected < firstVisible) firstVisible = selected;
    if (selected >= firstVisible + kVisibleRows) firstVisible = selected - (kVisibleRows - 1);
    listChanged = true;
    LoadPreview();
}

void CUI_LoadSaveMenu::ActLoad() {
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return;
    // A save that cannot be read (or whose file name is no save name) leaves the game as it was (logged);
    // the window stays open on its list for another choice. The player is told in the message box: the
    // centre message is drawn by the world alone, and this window also serves the main menu.
    const std::wstring path = PathForName(entries[size_t(selected)].name);
    if (path.empty() || !g_pGameShell->LoadGame(path)) {
        LsShowRefusal(GameText(558), GameText(560));
        return;
    }
    g_pGameShell->ShowMessage(GameText(561), 2000.0f, 1000.0f);
    Hide(true);
}

bool CUI_LoadSaveMenu::IsBusy() const {
    // True while an overwrite question asked by this window is still open.
    return !pendingSaveName.empty() && g_MessageBox.IsVisible();
}

void CUI_LoadSaveMenu::ActSave() {
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return;
    std::wstring text = nameBox.GetText();
    // Line breaks coming from the box are stripped; a name made only of them does nothing.
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
    if (text.empty()) return;
    // The box's own filter is not the only way in: the new-save row's text and listed file names are set
    // without it, so the name is checked again where it becomes a path. A name that cannot be a save file
    // is refused aloud; the window keeps it for the player to change.
    const std::wstring path = PathForName(text);
    if (path.empty()) {
        LsShowRefusal(GameText(556), GameText(559));
        return;
    }
    if (plat::fs::IsFile(path)) {
        // Keeps the full path, not the typed name, so that Update can save to it once Yes is
        // answered.
        pendingSaveName = path;
        g_MessageBox.Open(GameText(567), GameText(565), kModeYesNo);
        g_MessageBox.CenterOnScreen();
        g_MessageBox.Show(true);
        // Cleared after showing, so an earlier answer left in the shared box is not taken as the
        // answer to this question.
        g_MessageBox.result = kAnswerNone;
        return;
    }
    // A new file needs no question: the save is requested and the window closes.
    g_pGameShell->RequestSave(path);
    Hide(true);
}

int CUI_LoadSaveMenu::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    UpdateListLayout();
    // Any answer ends the pending question. Only Yes in save mode with a pending path saves; any
    // other answer leaves the window open on its list.
    if (g_MessageBox.result != kAnswerNone) {
        if (g_MessageBox.result == kAnswerYes && !loadMode && !pendingSaveName.empty()) {
            g_pGameShell->RequestSave(pendingSaveName);
            Hide(true);
        }
        pendingSaveName.clear();
        g_MessageBox.result = kAnswerNone;
        if (!visible) return 0;
    }
    // The overwrite question is answered first; the list waits meanwhile.
    if (g_MessageBox.IsVisible()) return CUI_Window::Update();

    const bool actionClicked = actionButton.Update(0);
    const bool cancelClicked = cancelButton.Update(0);
    const bool upClicked = upArrow.Update(0);
    const bool downClicked = downArrow.Update(0);
    preview.Update(0);
    nameBox.Update();
    // The arrows are put back each frame at fixed offsets from the window, whatever positions the
    // layout gave them.
    upArrow.x = static_cast<float>(x + 174);
    upArrow.y = static_cast<float>(y + 587);
    downArrow.x = static_cast<float>(x + 203);
    downArrow.y = static_cast<float>(y + 589);

    // A click on a row selects it and loads its preview only if the row changed; listChanged also
    // makes save mode re-place the name box.
    if (g_MouseWentDown[0]) {
        const int row = HitTestList();
        if (row >= 0) {
            if (row != selected) {
                selected = row;
                LoadPreview();
            }
            listChanged = true;
        }
    }
    // A wheel value of any positive size moves the selection up exactly one row.
    if (g_KeyState[kLsKeyUp] == KEY_WENT_DOWN || g_MouseWheel > 0) {
        // Marking the key as held consumes the press, so it is not seen as new again.
        if (g_KeyState[kLsKeyUp] == KEY_WENT_DOWN) g_KeyState[kLsKeyUp] = KEY_HELD;
        SelectBy(-1);
    }
    if (g_KeyState[kLsKeyDown] == KEY_WENT_DOWN || g_MouseWheel < 0) {
        if (g_KeyState[kLsKeyDown] == KEY_WENT_DOWN) g_KeyState[kLsKeyDown] = KEY_HELD;
        SelectBy(+1);
    }
    if (upClicked) {
        upArrow.Acknowledge();
        // Moves the view pageStep rows up, never above the first entry.
        firstVisible = std::max(firstVisible - pageStep, 0);
        listChanged = true;
    }
    if (downClicked) {
        downArrow.Acknowledge();
        firstVisible += pageStep;
        // The view stops where the last entries fill it: firstVisible is capped at entries.size()
        // - kVisibleRows, or 0 when everything fits.
        if (firstVisible + kVisibleRows >= static_cast<int>(entries.size()))
            firstVisible = std::max(static_cast<int>(entries.size()) - kVisibleRows, 0);
        listChanged = true;
    }
    if (cancelClicked) {
        cancelButton.Acknowledge();
        Hide(true);
        return 0;
    }
    // After any list change in save mode, the box moves over the selected row and takes that row's
    // name, replacing whatever text it held.
    if (!loadMode && (listChanged || placeNameBox) && selected >= 0) {
        placeNameBox = false;
        if (IsRowVisible(selected)) {
            const float rowUnits =
                static_cast<float>(rowHeight) / static_cast<float>(std::max(g_ScreenHeight, 1)) * 768.0f;
            // The box covers half the list width and half a row's height, which is 300.5 by 28
            // pixels at 1024 x 768.
            const float width = static_cast<float>(kLsListRight - kLsListLeft) / 2.0f *
                                static_cast<float>(g_ScreenWidth) / 1024.0f;
            const float top =
                static_cast<float>(y + kLsListTop) + static_cast<float>(selected - firstVisible) * rowUnits;
            nameBox.SetRect(static_cast<float>(x + kLsListLeft), top, width,
                            static_cast<float>(rowHeight) / 2.0f);
            nameBox.Show();
            nameBox.SetText(entries[size_t(selected)].name);
            nameBox.entered = false;
            nameBox.focused = true;
        } else {
            nameBox.Hide();
            nameBox.entered = false;
        }
    }
    if (loadMode && (actionClicked || g_KeyState[kLsKeyReturn] == KEY_WENT_DOWN)) {
        // Resetting the key consumes Return, so the same press does not trigger a second load.
        g_KeyState[kLsKeyReturn] = KEY_UP;
        actionButton.Acknowledge();
        ActLoad();
        // A successful load hides the window, and nothing more of it runs this frame.
        if (!visible) return 0;
    }
    // Enter in the box sets entered, so either Enter or the button saves.
    if (!loadMode && (nameBox.entered || actionClicked)) {
        nameBox.entered = false;
        actionButton.Acknowledge();
        ActSave();
        if (!visible) return 0;
    }
    return CUI_Window::Update();
}

void CUI_LoadSaveMenu::DrawList() {
    listTexture.Clear();
    const plat::font::Font* nameFont = g_hFont25.get();
    const plat::font::Font* dateFont = g_hFontExtraSmall.get();
    // Only the visible slice of entries is drawn, one every rowHeight pixels down the texture.
    for (int i = 0; i < kVisibleRows; ++i) {
        const int index = firstVisible + i;
        if (index >= static_cast<int>(entries.size())) break;
        const SSaveEntry& e = entries[size_t(index)];
        const int top = i * rowHeight;
        // The selected row takes colour code 1 and the others code 0.
        const uint16_t color = g_TextColorCodes[index == selected ? 1 : 0];
        // In save mode the selected row's name is not drawn, because the name box shows it in that
        // place.
        if (loadMode || index != selected) {
            // Each string is drawn twice, first in 0xF000 one pixel right and down, then in its
            // colour, which gives it a shadow.
            listTexture.RenderToDib(1, top + 1, e.name, 0xF000, nameFont);
            listTexture.RenderToDib(0, top, e.name, color, nameFont);
        }
        listTexture.RenderToDib(1, top + dateOffset + 1, e.dateText, 0xF000, dateFont);
        listTexture.RenderToDib(0, top + dateOffset, e.dateText, color, dateFont);
    }
}

int CUI_LoadSaveMenu::Render() {
    if (!loaded || !visible) return CUI_Window::Render();
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &actionButton, &cancelButton, &upArrow, &downArrow})
        b->Render(texture, 0xFFFFFFFFu);
    // The list texture is redrawn only after something has marked the list changed.
    if (listChanged) {
        DrawList();
        listChanged = false;
    }
    nameBox.Render();
    if (listTexture.texture)
        listTexture.Draw2D(static_cast<float>(x + kLsListLeft), static_cast<float>(y + kLsListTop),
                           kTextAtTopLeft, 0xFFFFFFFFu);
    if (previewTexture >= 0) {
        auto picture =
            std::dynamic_pointer_cast<plat::gfx::Texture>(g_ManagedTextures.GetTexture(previewTexture));
        if (picture) {
            // The whole picture goes into the frame, whatever rectangle the layout gave the frame.
            const auto layoutRects = preview.rects;
            uint32_t pw = 0, ph = 0;
            g_ManagedTextures.GetSize(previewTexture, pw, ph);
            // State -1's source rectangle is set to the whole picture for this draw, and the
            // layout's rectangles are restored afterwards.
            preview.SetStateRect(-1, 0, 0, float(pw) - 1, float(ph) - 1);
            preview.RenderInRect(picture, float(x + 141), float(y + 110), float(x + 260), float(y + 204),
                                 0xFFFFFFFFu);
            preview.rects = layoutRects;
        }
    }
    EndUIPictures();
    return CUI_Window::Render();
}

int CUI_LoadSaveMenu::OnMove(int dx, int dy) {
    // Moving the window shifts every part, including the preview, and re-places the list rectangle
    // and the name box.
    for (CUI_Button* b : {&background, &actionButton, &cancelButton, &upArrow, &downArrow, &preview}) {
        b->x += static_cast<float>(dx);
        b->y += static_cast<float>(dy);
    }
    listRect = {x + kLsListLeft, y + kLsListTop, x + kLsListRight, y + 500};
    nameBox.SetRect(static_cast<float>(x + kLsListLeft), static_cast<float>(y + 200),
                    static_cast<float>(kLsListRight - kLsListLeft), static_cast<float>(rowHeight));
    return 0;
}
