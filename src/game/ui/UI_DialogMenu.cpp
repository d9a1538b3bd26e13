/*
 * Runs the conversation window. AddText and AddChoice append laid-out lines to a vector that is
 * reused from one conversation to the next; each line is stacked below the previous one and
 * scrolled into view. WaitForChoice blocks a script thread. Update takes a key, Escape or a click
 * and passes it to Answer and Choose, which drop the trailing choices and unblock the thread. Line
 * rectangles are pixels in the pane's own text texture, and Render redraws that texture only when
 * textVersion, the scroll position or the hovered line has changed. Load must run first: it sizes
 * the texture, builds the buttons and hands three of them to the scroll bar.
 */
#include "game/ui/UI_DialogMenu.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/story/Dialogs.h"
#include "game/world/PersonLookup.h"

#include <algorithm>

CUI_DialogMenu g_DialogMenu;

namespace {

// Keyboard scan codes the window answers to.
constexpr int kDlgKeyEscape = 0x01;
constexpr int kDlgKeySpace = 0x39;
// Main keyboard 1..9 and 0.
constexpr int kDlgMainDigits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
// Numeric keypad 0..9.
constexpr int kDlgPadDigits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// The game text of the "continue" answer.
constexpr int kDlgContinueText = 491;

const plat::font::Font* DialogFont() {
    return g_hFont20Bold.get(); // game font 12
}

bool DialogRecording() {
    // True only when the hook is set and it returns true.
    return g_DialogHooks.isRecording && g_DialogHooks.isRecording();
}

void DialogLogOverflow() {
    g_Html.Error(L"Not enough free dialog lines", S_OK, "UI_DialogMenu", __LINE__);
}

} // namespace

CUI_DialogMenu::CUI_DialogMenu() {
    typeName = L"CUI_DialogMenu";
    layoutName = L"DialogMenu.gui";
    holdsWorld = true;
    // The conversation owns the window: no close button, no dragging, and other windows' openers do
    // not close it (a conversation without its window could not be answered).
    closable = false;
    draggable = false;
}

int CUI_DialogMenu::PaneWidthPixels() {
    // Design units to back-buffer pixels with integer division: the 480-unit pane on a 1920-wide
    // screen is 480 * 1920 / 1024 = 900 pixels.
    return kPaneWidth * g_ScreenWidth / 1024;
}

int CUI_DialogMenu::PaneHeightPixels() {
    return kPaneHeight * g_ScreenHeight / 768;
}

HRESULT CUI_DialogMenu::Load(int newX, int newY) {
    CUI_Window::Load();
    closable = false;
    draggable = false;
    SetRect(newX, newY, kWidth, kHeight, true);
    loadX = static_cast<float>(newX);
    loadY = static_cast<float>(newY);
    dialogIcons.Load();
    // The texture is made anew at the pane's current pixel size, and the version bump makes Render
    // draw into it again.
    textTexture.Release();
    textTexture.Create(PaneWidthPixels(), PaneHeightPixels(), false);
    ++textVersion;

    CGuiScript script;
    const HRESULT hr = script.Open(L"DialogMenu.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file DialogMenu.gui!", hr, "UI_DialogMenu", __LINE__);
        return hr;
    }
    const std::pair<CUI_Button*, const wchar_t*> buttons[] = {
        {&background, L"BDialog"}, {&scrollPicture, L"BScrollBar"}, {&trade, L"BTrade"},
        {&hire, L"BHire"},         {&upArrow, L"BUpperArrow"},      {&downArrow, L"BLowerArrow"},
        {&thumb, L"BScrollButton"}};
    // Layout positions are relative to the window, so each button is moved by the window's (x, y).
    for (const auto& [button, name] : buttons) {
        button->CreateFromScript(script, name, L"", L"");
        button->x += static_cast<float>(newX);
        button->y += static_cast<float>(newY);
    }
    // The track is given relative to the window. One arrow step scrolls a full pane height in
    // pixels.
    scrollBar.SetTrackRect(float(newX + 646), float(newY + 109), float(newX + 660), float(newY + 320));
    scrollBar.SetButtons(&thumb, &upArrow, &downArrow);
    scrollBar.SetStep(float(PaneHeightPixels()));
    paneX = newX + kPaneX;
    paneY = newY + kPaneY;
    SetupUIMaterialFromScript(material, script);
    scrollBar.SetPosition(50.0f);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Lines

SDialogLine& CUI_DialogMenu::NewLine() {
    // Room for every line is taken once, at the first line of the first conversation.
    if (lines.empty()) lines.reserve(kMaxLines);
    // The vector only grows when lineCount reaches its size; otherwise an older slot is reused and
    // reset to default values below.
    if (lines.size() <= size_t(lineCount)) lines.resize(size_t(lineCount) + 1);
    SDialogLine& line = lines[size_t(lineCount)];
    line = SDialogLine{};
    return line;
}

void CUI_DialogMenu::PlaceNewLine(SDialogLine& line) {
    ++textVersion;
    const int rows = static_cast<int>(line.layout.lines.size());
    // Lines stack with no gap: each top is the previous line's bottom, and the height is its row
    // count times its line height.
    line.top = lineCount == 0 ? 0 : lines[size_t(lineCount - 1)].bottom;
    line.left = 0;
    line.right = PaneWidthPixels() - 4;
    line.bottom = line.top + rows * line.layout.lineHeight;
    ++lineCount;
    // contentHeight is the newest line's top, not its bottom, so scrolling to the end brings that
    // line's first row into view.
    contentHeight = static_cast<float>(line.top);
    ScrollToNewest();
}

void CUI_DialogMenu::ScrollToNewest() {
    // The visible track is 211 design units in pixels. The range is how far the newest line's top
    // lies beyond it, plus 10: on a 768-high screen with that top at 500, the range is 500 - 211 +
    // 10 = 299, and the position jumps there. It is never below 0.
    const float track = 211.0f * static_cast<float>(g_ScreenHeight) / 768.0f;
    scrollBar.SetRange(std::max(0.0f, contentHeight - track + 10.0f));
    scrollBar.SetPosition(scrollBar.range);
}

void CUI_DialogMenu::LayOutAgain() {
    ++textVersion;
    const int width = PaneWidthPixels() - 4;
    int top = 0;
    for (int i = 0; i < lineCount; ++i) {
        SDialogLine& line = lines[size_t(i)];
        // The layout keeps the text and label it was made from; copies, since laying out replaces them.
        const std::wstring text = line.layout.text, label = line.layout.label;
        // Each line is laid out again the way it was made, by its mode, then restacked from top 0
        // so that lines at the new width cannot overlap.
        switch (line.layout.mode) {
        case kLayoutNumbered:
            line.layout.LayoutNumbered(width, 0, 4, kAlignLeft, DialogFont(), line.number, text);
            break;
        case kLayoutLabelled:
            line.layout.LayoutLabelled(width, 0, 4, kAlignLeft, DialogFont(), label, text);
            break;
        default:
            line.layout.Layout(width, 0, 4, kAlignLeft, DialogFont(), text,
                               uint16_t(0xF000 | g_TextColorCodes[0]), 0xF000);
            break;
        }
        line.top = top;
        line.left = 0;
        line.right = width;
        line.bottom = top + static_cast<int>(line.layout.lines.size()) * line.layout.lineHeight;
        top = line.bottom;
    }
    contentHeight = lineCount > 0 ? static_cast<float>(lines[size_t(lineCount - 1)].top) : 0.0f;
    ScrollToNewest();
    // Restacking puts the lone continue answer right under the text again, so it is moved back to
    // the pane's bottom.
    if (waiting) PlaceContinueAtBottom();
}

void CUI_DialogMenu::AddText(int32_t speaker, const std::wstring& text) {
    // Any text line ends the current answer group, so the next choice starts a new group.
    choicesInGroup = 0;
    if (lineCount >= kMaxLines) {
        DialogLogOverflow();
        return;
    }
    SDialogLine& line = NewLine();
    const int width = PaneWidthPixels() - 4;
    // Speaker -1 is a line with no label. With a speaker, the person's name is the label only
    // while recording, otherwise a single space. currentSpeaker changes only when the id finds a
    // person.
    CPerson* person = speaker == -1 ? nullptr : FindPersonById(speaker);
    if (speaker == -1) {
        line.layout.Layout(width, 0, 4, kAlignLeft, DialogFont(), text,
                           uint16_t(0xF000 | g_TextColorCodes[0]), 0xF000);
    } else {
        std::wstring label = L" ";
        if (person) {
            currentSpeaker = speaker;
            if (DialogRecording()) label = person->GetName();
        }
        line.layout.LayoutLabelled(width, 0, 4, kAlignLeft, DialogFont(), label, text);
    }
    line.isChoice = false;
    line.number = speaker;
    line.tag = g_DialogLineValue;
    PlaceNewLine(line);
}

void CUI_DialogMenu::AddChoice(int32_t person, int32_t number, const std::wstring& text) {
    if (lineCount >= kMaxLines) {
        DialogLogOverflow();
        return;
    }
    // A new group that does not follow another choice gets an empty text line above it as a
    // separator. That AddText sets choicesInGroup back to 0 and may take the last free slot, hence
    // the second check.
    if (choicesInGroup == 0 && (lineCount == 0 || !lines[size_t(lineCount - 1)].isChoice)) {
        AddText(-1, L"");
        if (lineCount >= kMaxLines) {
            DialogLogOverflow();
            return;
        }
    }
    ++choicesInGroup;
    SDialogLine& line = NewLine();
    line.layout.LayoutNumbered(PaneWidthPixels() - 4, 0, 4, kAlignLeft, DialogFont(), number, text);
    line.isChoice = true;
    line.number = number;
    line.person = person;
    line.choiceText = text;
    line.tag = g_DialogLineValue;
    // Keys keep counting across groups until Clear, so each key names exactly one choice even
    // while older choices are still listed.
    line.key = nextKey++;
    PlaceNewLine(line);
}

int CUI_DialogMenu::CountChoices() const {
    int n = 0;
    for (int i = 0; i < lineCount; ++i)
        if (lines[size_t(i)].isChoice) ++n;
    return n;
}

void CUI_DialogMenu::Clear() {
    ++textVersion;
    // Lines beyond lineCount keep their data; NewLine resets a slot before it is used again.
    lineCount = 0;
    choicesInGroup = 0;
    nextKey = 0;
    waiting = false;
    contentHeight = 0.0f;
}

int32_t CUI_DialogMenu::GetChoice() const {
    // chosen keeps the last answer until the next Choose.
    return IsVisible() ? chosen : -1;
}

// ---------------------------------------------------------------------------------------------------
// Waiting and answering

void CUI_DialogMenu::WaitForChoice(int32_t /*waitValue*/, int32_t thread) {
    scriptThread = thread;
    g_ScriptVM.BlockThread(thread);
    waiting = true;
    PlaceContinueAtBottom();
}

void CUI_DialogMenu::PlaceContinueAtBottom() {
    const std::wstring continueText = GameText(kDlgContinueText);
    // The answer is moved only when exactly one choice exists, it is the newest line, and its text
    // contains the continue text. An empty continue text moves nothing.
    if (CountChoices() != 1 || lineCount == 0 || continueText.empty()) return;
    SDialogLine& last = lines[size_t(lineCount - 1)];
    if (!last.isChoice || last.choiceText.find(continueText) == std::wstring::npos) return;
    // Down to the pane's bottom, but never above the end of the text: a text longer than the pane keeps
    // the answer below its last line.
    const int height = static_cast<int>(last.layout.lines.size()) * last.layout.lineHeight;
    // With a 250-pixel pane and a 20-pixel answer at top 100, the answer moves to 230. At top 300
    // it stays, below the longer text.
    last.top = std::max(last.top, PaneHeightPixels() - height);
    last.bottom = last.top + height;
    last.left = 0;
    last.right = PaneWidthPixels() - 4;
    ++textVersion;
}

void CUI_DialogMenu::WaitForKey(int32_t waitValue, int32_t thread) {
    AddChoice(-1, -1, GameText(kDlgContinueText));
    WaitForChoice(waitValue, thread);
}

void CUI_DialogMenu::Choose(int32_t key) {
    chosen = -1;
    // Searched newest first. A key that matches nothing leaves chosen at -1, but the trailing
    // choices are still removed and the thread is still released.
    for (int i = lineCount - 1; i >= 0; --i) {
        const SDialogLine& line = lines[size_t(i)];
        if (!line.isChoice || line.key != key) continue;
        chosen = line.number;
        // Only answers chosen from two or more choices go to the journal hook, so a lone continue
        // is never recorded.
        if (CountChoices() >= 2 && g_DialogHooks.addChoice)
            g_DialogHooks.addChoice(line.choiceText, line.tag);
        break;
    }
    // Removes the run of choices at the end. When every line is a choice, keep reaches 0 and
    // lineCount is left as it was.
    int keep = lineCount;
    while (keep > 0 && lines[size_t(keep - 1)].isChoice)
        --keep;
    if (keep > 0) lineCount = keep;
    ++textVersion;
    AddText(-1, L"");
    if (scriptThread >= 0) g_ScriptVM.UnblockThread(scriptThread);
}

void CUI_DialogMenu::Answer(int32_t key) {
    Choose(key);
    waiting = false;
}

int CUI_DialogMenu::GetLineUnderMouse() const {
    // The pane's place is in design units and is turned into pixels. Line rectangles are shifted
    // up by the scroll, and no clip to the pane is applied.
    const int offsetX = paneX * g_ScreenWidth / 1024;
    const int offsetY = paneY * g_ScreenHeight / 768;
    const int scroll = static_cast<int>(scrollBar.position);
    for (int i = 0; i < lineCount; ++i) {
        const SDialogLine& l = lines[size_t(i)];
        const int left = l.left + offsetX, right = l.right + offsetX;
        const int top = l.top - scroll + offsetY, bottom = l.bottom - scroll + offsetY;
        if (g_MouseX >= left && g_MouseX <= right && g_MouseY >= top && g_MouseY <= bottom) return i;
    }
    return -1;
}

int CUI_DialogMenu::Update() {
    if (!visible) return CUI_Window::Update();
    upArrow.Update(0);
    downArrow.Update(0);
    scrollBar.Update();

    if (waiting) {
        // The number keys and Space ask for the n-th answer of the group on show, whatever running keys
        // earlier groups used.
        int index = -1;
        // Space picks the first answer only while the group has fewer than two choices.
        if (g_KeyState[kDlgKeySpace] == KEY_RELEASED && choicesInGroup < 2) index = 0;
        // Key d of either array picks answer d - 1, so 3 picks the third; d 0 also picks the
        // first. When several keys are released in one frame, the highest d wins.
        for (int d = 0; d < 10; ++d)
            if (g_KeyState[kDlgMainDigits[d]] == KEY_RELEASED || g_KeyState[kDlgPadDigits[d]] == KEY_RELEASED)
                index = d == 0 ? 0 : d - 1;
        // The group's choices are its last choicesInGroup lines, so the index counts from
        // lineCount - choicesInGroup.
        if (index >= 0 && index < choicesInGroup && lineCount >= choicesInGroup) {
            const SDialogLine& line = lines[size_t(lineCount - choicesInGroup + index)];
            if (line.isChoice) Answer(line.key);
        }
        // Every waiting frame resets the main-row digit keys to KEY_UP; keypad states are left as
        // they are.
        for (int code : kDlgMainDigits)
            g_KeyState[code] = KEY_UP;
    }
    // Escape is taken from the key state and held in escapeFlag, even while nothing waits; OnOpen
    // clears it.
    if (g_KeyState[kDlgKeyEscape] == KEY_RELEASED) {
        g_KeyState[kDlgKeyEscape] = KEY_UP;
        escapeFlag = true;
    }
    if (waiting && escapeFlag) {
        const int count = CountChoices();
        // With one choice, Escape answers it. With several, Escape is dropped. With none, the flag
        // stays set for a later wait.
        if (count == 1) {
            for (int i = lineCount - 1; i >= 0; --i)
                if (lines[size_t(i)].isChoice) {
                    Answer(lines[size_t(i)].key);
                    break;
                }
            escapeFlag = false;
        } else if (count > 1) {
            escapeFlag = false;
        }
    }
    if (waiting) {
        const int under = GetLineUnderMouse();
        if (under >= 0 && lines[size_t(under)].isChoice) {
            if (g_pApplication) g_pApplication->SetCursorType(4);
            if (g_MouseReleased[0]) {
                // The click is taken so that the base window's update does not see it too.
                g_MouseReleased[0] = 0;
                Answer(lines[size_t(under)].key);
            }
        }
    }
    return CUI_Window::Update();
}

int CUI_DialogMenu::GetSpeakerIcon() const {
    // Looks for the newest text line whose speaker id finds a person; choices and lines without a
    // speaker are skipped.
    for (int i = lineCount - 1; i >= 0; --i) {
        const SDialogLine& l = lines[size_t(i)];
        if (l.isChoice || l.number < 0) continue;
        if (const CPerson* p = FindPersonById(l.number)) {
            const SPersonDef* def = p->GetTemplate();
            return def ? def->portrait : 0;
        }
    }
    if (const CPerson* player = GetPlayerCharacter()) {
        const SPersonDef* def = player->GetTemplate();
        return def ? def->portrait : 0;
    }
    return 0;
}

int CUI_DialogMenu::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &scrollPicture, &upArrow, &downArrow, &thumb})
        b->Render(texture, 0xFFFFFFFFu);
    EndUIPictures();

    const int scroll = static_cast<int>(scrollBar.position);
    const int under = GetLineUnderMouse();
    // The pane is drawn anew only when its lines, the scroll position or the highlighted line changed.
    if (textTexture.texture &&
        (textVersion != renderedVersion || scroll != renderedScroll || under != renderedUnder)) {
        renderedVersion = textVersion;
        renderedScroll = scroll;
        renderedUnder = under;
        textTexture.Clear();
        const int paneHeight = PaneHeightPixels();
        for (int i = 0; i < lineCount; ++i) {
            const SDialogLine& l = lines[size_t(i)];
            // Only the lines that reach into the pane are drawn.
            if (l.bottom - scroll < 0 || l.top - scroll >= paneHeight) continue;
            // The line under the mouse is drawn highlighted.
            textTexture.RenderText(l.left, l.top - scroll, l.layout, DialogFont(), i == under, false);
        }
    }
    if (textTexture.texture)
        textTexture.Draw2D(static_cast<float>(paneX), static_cast<float>(paneY), kTextAtTopLeft, 0xFFFFFFFFu);
    if (DialogRecording()) {
        // The icon comes from the line history only while the latest speaker id still finds a
        // person; otherwise icon 0 is drawn.
        const int icon = FindPersonById(currentSpeaker) ? GetSpeakerIcon() : 0;
        dialogIcons.DrawIcon(icon, loadX + 38.0f, loadY + 30.0f);
    }
    return CUI_Window::Render();
}

int CUI_DialogMenu::OnOpen() {
    escapeFlag = false;
    CloseOtherWindows(this);
    return 0;
}
