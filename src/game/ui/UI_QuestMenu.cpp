/*
 * Shows the quest window. Load builds the window's buttons from its layout script, sets up two
 * scroll bars and two off-screen text textures sized to the back buffer, and OnOpen starts on the
 * in-progress page. Update handles the page buttons, sends the mouse wheel to one pane and loads a
 * quest's text when its title is clicked. Update only flips inProgressPageShown; Render compares
 * it with builtPageInProgress to rebuild the list. Render redraws each pane texture only when its
 * cached text, hover or scroll differs.
 */
#include "game/ui/UI_QuestMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/story/Quests.h"
#include "game/ui/UI_InGameMenu.h"

#include <algorithm>

CUI_QuestMenu g_QuestMenu;

namespace {

// Quests listed in the colour of the special quests.
constexpr int32_t kQuestMenuSpecialIds[] = {4, 5, 6, 18, 19, 20, 22, 23, 25, 26, 50, 51, 52, 53, 54, 55};

} // namespace

// holdsWorld makes IsAnyWindowOpen report this window while it is loaded and visible.
CUI_QuestMenu::CUI_QuestMenu() {
    typeName = L"UI_QuestMenu";
    layoutName = L"QuestMenu.gui";
    holdsWorld = true;
}

// Linear search of the special list: id 7 is normal, id 18 is not.
bool CUI_QuestMenu::IsNormalQuest(int32_t id) {
    return std::find(std::begin(kQuestMenuSpecialIds), std::end(kQuestMenuSpecialIds), id) ==
           std::end(kQuestMenuSpecialIds);
}

// The base Load runs first: it puts the window on the stack, zeroes x, y, width and height and
// hides it, so SetRect below sets the real rectangle.
HRESULT CUI_QuestMenu::Load(int px, int py) {
    CUI_Window::Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"QuestMenu.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file QuestMenu.gui!", hr, "UI", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    listUp.CreateFromScript(script, L"BLUpButton", L"", L"");
    listDown.CreateFromScript(script, L"BLDownButton", L"", L"");
    listThumb.CreateFromScript(script, L"BLScrollButton", L"", L"");
    textUp.CreateFromScript(script, L"BRUpButton", L"", L"");
    textDown.CreateFromScript(script, L"BRDownButton", L"", L"");
    textThumb.CreateFromScript(script, L"BRScrollButton", L"", L"");
    inProgressPage.CreateFromScript(script, L"BLPageButton", kSoundMenuSelect, kSoundMenuPress);
    finishedPage.CreateFromScript(script, L"BRPageButton", kSoundMenuSelect, kSoundMenuPress);
    // The script gives button places relative to the window, so each is shifted once by the
    // window's position.
    for (CUI_Button* b : {&background, &listUp, &listDown, &listThumb, &textUp, &textDown, &textThumb,
                          &inProgressPage, &finishedPage}) {
        b->x += static_cast<float>(px);
        b->y += static_cast<float>(py);
    }
    SetRect(px, py, 656, 432, true);
    SetCloseButton(true, 638, 22);

    // The scroll step follows the back-buffer height: 252 at 768 rows, 354.375 at 1080.
    const float step = static_cast<float>(g_ScreenHeight) * 252.0f / 768.0f;
    listScroll.SetTrackRect(float(px + 298), float(py + 132), float(px + 305), float(py + 366));
    listScroll.SetStep(step);
    listScroll.SetButtons(&listThumb, &listUp, &listDown);
    textScroll.SetTrackRect(float(px + 608), float(py + 132), float(px + 615), float(py + 366));
    textScroll.SetStep(step);
    textScroll.SetButtons(&textThumb, &textUp, &textDown);
    // Both ranges stay 0 until RenderTextPane and RenderListPane lay out their text and set them.
    listScroll.SetRange(0);
    textScroll.SetRange(0);

    listOriginX = px + 51;
    listOriginY = py + 115;
    textOriginX = px + 357;
    textOriginY = py + 115;
    // Integer scaling from the design space: 242 x 270 at 1024 x 768, 453 x 379 at 1920 x 1080.
    paneWidth = g_ScreenWidth * 242 / 1024;
    paneHeight = g_ScreenHeight * 270 / 768;
    // A reload replaces both textures at the current screen size.
    listTexture.Release();
    textTexture.Release();
    listTexture.Create(paneWidth, paneHeight, false);
    textTexture.Create(paneWidth, paneHeight, false);
    inProgressPage.SetText(GameText(40), g_hFont20.get(), kButtonCaptionColor, false);
    finishedPage.SetText(GameText(41), g_hFont20.get(), kButtonCaptionColor, false);
    title.Release();
    title.CreateTextureFor2DText(GameText(34), g_hFont25.get(), 0x0DD8, 0xF000);
    SetupUIMaterialFromScript(material, script);
    // Dropping both caches makes the next Render draw both panes again.
    builtPageInProgress = false;
    lastHovered = -1;
    drawnText_.reset();
    drawnList_.reset();
    return 0;
}

void CUI_QuestMenu::RebuildList() {
    entries.clear();
    int rowTop = 0;
    const SQuest* first = nullptr;
    for (const SQuest& q : g_Quests.Quests()) {
        if (q.state == kQuestNotStarted) continue;
        // On the in-progress page (true) finished quests are skipped, because true == true; on the
        // finished page only finished quests pass.
        if (inProgressPageShown == (q.state == kQuestFinished)) continue;
        // Rows stack kRowHeight pixels apart from the top of the list texture, in quest order.
        entries.push_back({q.title, {0, rowTop, paneWidth, rowTop + kRowHeight}, q.id});
        rowTop += kRowHeight;
        if (!first) first = &q;
    }
    listScroll.SetPosition(0);
    // The first listed quest's text is shown at once; an empty page clears the text pane.
    text = first ? first->text : std::wstring();
    textScroll.SetPosition(0);
    drawnList_.reset();
}

// While the list thumb is dragged, no row is hovered or clicked.
int CUI_QuestMenu::HitTestList() const {
    if (listScroll.dragging != 0) return -1;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    // The mouse in pixels of the list texture, from the design space at any back-buffer size.
    const double sx = static_cast<double>(std::max(g_ScreenWidth, 1)) / 1024.0;
    const double sy = static_cast<double>(std::max(g_ScreenHeight, 1)) / 768.0;
    // At a width of 1920, sx is 1.875, so a mouse 100 design units right of the origin is list
    // pixel 187.
    const int px = static_cast<int>((mx - listOriginX) * sx);
    const int py = static_cast<int>((my - listOriginY) * sy);
    // The origin test is needed because the int cast truncates toward zero, so a mouse just left
    // of the pane would give pixel 0.
    if (mx < listOriginX || my < listOriginY || px >= paneWidth || py >= paneHeight) return -1;
    // Entry rectangles are in unscrolled texture pixels, so the scroll offset is added to the
    // mouse row.
    const int scrolled = py + static_cast<int>(listScroll.position);
    for (const SQuestListEntry& e : entries)
        if (e.rect.Contains(px, scrolled)) return e.id;
    return -1;
}

// Each opening shows the in-progress page. builtPageInProgress is set to match, so Render does not
// build the same list again, and the new-quest mark is cleared.
int CUI_QuestMenu::OnOpen() {
    text.clear();
    inProgressPageShown = true;
    RebuildList();
    builtPageInProgress = true;
    g_InGameMenu.newQuestFlag = false;
    return 0;
}

int CUI_QuestMenu::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    background.Update(0);
    const bool inProgressClicked = inProgressPage.Update(0);
    const bool finishedClicked = finishedPage.Update(0);
    // The wheel scrolls the pane under the mouse only.
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const int32_t wheel = g_MouseWheel;
    // The wheel goes to the text pane when the mouse is at or right of its origin and to the list
    // otherwise. The saved value is restored afterwards so later windows still see it.
    g_MouseWheel = mx >= textOriginX ? wheel : 0;
    textScroll.Update();
    g_MouseWheel = mx < textOriginX ? wheel : 0;
    listScroll.Update();
    g_MouseWheel = wheel;

    // A page click only sets the flag; the list is rebuilt in Render.
    if (inProgressClicked) {
        inProgressPage.Acknowledge();
        inProgressPageShown = true;
    }
    if (finishedClicked) {
        finishedPage.Acknowledge();
        inProgressPageShown = false;
    }
    const int id = HitTestList();
    if (id == -1) {
        lastHovered = -1;
    } else {
        // The select sound plays once for each newly entered row, not every frame.
        if (id != lastHovered) {
            lastHovered = id;
            g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        }
        if (g_pApplication) g_pApplication->SetCursorType(4);
        if (g_MouseWentDown[0]) {
            g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
            text = g_Quests.GetQuestText(id);
            textScroll.SetPosition(0);
        }
    }
    // The base update handles the close button, Escape, title dragging and item drops.
    return CUI_Window::Update();
}

// The pane is redrawn only when the text or its scroll differs from the last drawing.
void CUI_QuestMenu::RenderTextPane() {
    const int scroll = static_cast<int>(textScroll.position);
    if (drawnText_ && drawnText_->text == text && drawnText_->scroll == scroll) return;
    textTexture.Clear();
    textLayout_ = CTextLayout();
    int laidOutHeight = 0;
    if (!text.empty()) {
        textLayout_.Layout(paneWidth, 0, 0, kAlignLeft, g_hFont20.get(), L"{fdd8}" + text, 0xFFFF, 0xF000);
        textTexture.RenderText(0, -scroll, textLayout_, g_hFont20.get(), false, false);
        // The laid-out height is the line count times the line height; it sets how far the pane
        // scrolls.
        laidOutHeight = static_cast<int>(textLayout_.lines.size()) * textLayout_.lineHeight;
    }
    // A text longer than the pane scrolls; the scroll bar runs over what does not fit.
    textScroll.SetRange(static_cast<float>(std::max(laidOutHeight - paneHeight, 0)));
    // The position is read after SetRange, which may have cut it, so the cache holds what the
    // scroll bar really has.
    drawnText_ = SDrawnText{text, static_cast<int>(textScroll.position)};
    if (drawnText_->scroll != scroll) drawnText_.reset(); // the range cut the position: draw again
}

// The hovered title is drawn one pixel right and down; the cache keys on hover and scroll.
void CUI_QuestMenu::RenderListPane(int hovered) {
    const int scroll = static_cast<int>(listScroll.position);
    if (drawnList_ && drawnList_->hovered == hovered && drawnList_->scroll == scroll) return;
    listTexture.Clear();
    int total = 0;
    for (const SQuestListEntry& e : entries) {
        CTextLayout layout;
        layout.Layout(paneWidth, 0, 0, kAlignLeft, g_hFont20Bold.get(),
                      (IsNormalQuest(e.id) ? L"{fee9}" : L"{faa6}") + e.title, 0xFFFF, 0xF000);
        const int d = e.id == hovered ? 1 : 0;
        listTexture.RenderText(e.rect.left + d, e.rect.top + d - scroll, layout, g_hFont20Bold.get(), false,
                               false);
        // The scroll range uses the laid-out heights of the titles, while hit testing uses the
        // fixed row rectangles.
        total += static_cast<int>(layout.lines.size()) * layout.lineHeight;
    }
    listScroll.SetRange(static_cast<float>(std::max(total - paneHeight, 0)));
    drawnList_ = SDrawnList{hovered, static_cast<int>(listScroll.position)};
    if (drawnList_->scroll != scroll) drawnList_.reset();
}

int CUI_QuestMenu::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &listUp, &listDown, &listThumb, &textUp, &textDown, &textThumb,
                          &inProgressPage, &finishedPage})
        b->Render(texture, 0xFFFFFFFFu);
    // 328 is half of the 656-unit window width, so the title is centred.
    if (title.texture) title.Draw2D(float(x + 328), float(y + 44), kTextCentred, 0xFFFFFFFFu);
    RenderTextPane();
    if (!text.empty() && textTexture.texture)
        textTexture.Draw2D(float(textOriginX), float(textOriginY), kTextAtTopLeft, 0xFFFFFFFFu);
    // The list is rebuilt here, before it is drawn, because Update only changes the flag.
    if (builtPageInProgress != inProgressPageShown) {
        builtPageInProgress = inProgressPageShown;
        RebuildList();
    }
    // The hovered id is passed in so a change of hover redraws the list.
    RenderListPane(HitTestList());
    if (listTexture.texture)
        listTexture.Draw2D(float(listOriginX), float(listOriginY), kTextAtTopLeft, 0xFFFFFFFFu);
    EndUIPictures();
    return CUI_Window::Render();
}
