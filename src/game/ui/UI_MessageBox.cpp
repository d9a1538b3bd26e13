/*
 * Implements the shared message box. A table indexed by mode gives each mode's Escape answer and
 * one to three answers, each with a caption text, an answer code and a key. Open reloads the
 * window and layout, resets the result, then captions and places the mode's buttons from the
 * table. Update turns a button press, an answer key or Escape into result and hides the box.
 * OnClose clears the mouse edges and drops the answer for boxes marked with DiscardResultOnClose.
 * A mode outside the table shows no buttons and takes no answer.
 */
#include "game/ui/UI_MessageBox.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"

CUI_MessageBox g_MessageBox;

namespace {

constexpr int kKeyEsc = 0x01;

// One answer of a mode: its button's caption and answer, and the letter key that gives the same answer.
struct SBoxAnswer {
    int captionText;
    int answer;
    int key;
};
struct SBoxMode {
    // escape is the answer Escape gives; count is how many of the three answer slots are used.
    int escape;
    std::array<SBoxAnswer, 3> answers;
    int count;
};
// Row i serves mode i, in the order of the kMode constants.
constexpr std::array<SBoxMode, 6> kBoxModes = {{
    {kAnswerOk, {{{12, kAnswerOk, 0x18}}}, 1},
    {kAnswerCancel, {{{12, kAnswerOk, 0x18}, {13, kAnswerCancel, 0x2E}}}, 2},
    {kAnswerAbort, {{{16, kAnswerAbort, 0x1E}, {14, kAnswerRetry, 0x13}, {15, kAnswerIgnore, 0x17}}}, 3},
    {kAnswerCancel, {{{10, kAnswerYes, 0x15}, {11, kAnswerNo, 0x31}, {13, kAnswerCancel, 0x2E}}}, 3},
    {kAnswerNo, {{{10, kAnswerYes, 0x15}, {11, kAnswerNo, 0x31}}}, 2},
    {kAnswerCancel, {{{14, kAnswerRetry, 0x13}, {13, kAnswerCancel, 0x2E}}}, 2},
}};

// Null outside 0..5. Callers treat null as no buttons and no answers.
const SBoxMode* BoxMode(int mode) {
    return mode >= 0 && mode < static_cast<int>(kBoxModes.size()) ? &kBoxModes[static_cast<size_t>(mode)]
                                                                  : nullptr;
}

} // namespace

CUI_MessageBox::CUI_MessageBox() {
    typeName = L"CUI_MessageBox";
    layoutName = L"MessageBox.gui";
}

int CUI_MessageBox::ButtonCount(int m) {
    const SBoxMode* info = BoxMode(m);
    return info ? info->count : 0;
}

int CUI_MessageBox::Open(const std::wstring& text, const std::wstring& captionText, int newMode) {
    CUI_Window::Load();
    draggable = true;
    result = kAnswerNone;
    mode = newMode;
    // The window rectangle is set before the background and buttons are placed, because their
    // positions are read from x and y.
    SetRect(100, 100, 323, 239, true);
    SetCloseButton(true, 300, 8);

    CGuiScript script;
    const HRESULT hr = script.Open(L"MessageBox.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file MessageBox.gui!", hr);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    // All three buttons are created for every mode. Only the first count get captions and
    // positions, and only those are updated and drawn.
    for (int i = 0; i < 3; ++i)
        buttons[static_cast<size_t>(i)].CreateFromScript(script, L"Button" + std::to_wstring(i),
                                                         kSoundMenuSelect, kSoundMenuPress);
    background.x = static_cast<float>(x);
    background.y = static_cast<float>(y);

    const int count = ButtonCount(mode);
    if (const SBoxMode* info = BoxMode(mode)) {
        for (int i = 0; i < count; ++i)
            buttons[static_cast<size_t>(i)].SetText(
                GameText(info->answers[static_cast<size_t>(i)].captionText), g_hFont20.get(), 0xFFDDDD88u,
                false);
    }
    // Button offsets from the window's left edge, chosen by count. Two buttons, for example, sit
    // at x+70 and x+166; a count of 0 selects kThree but places none.
    static constexpr float kOne[] = {118};
    static constexpr float kTwo[] = {70, 166};
    static constexpr float kThree[] = {32, 118, 204};
    const float* columns = count == 1 ? kOne : count == 2 ? kTwo : kThree;
    for (int i = 0; i < count; ++i) {
        buttons[static_cast<size_t>(i)].x = static_cast<float>(x) + columns[i];
        buttons[static_cast<size_t>(i)].y = static_cast<float>(y + 186);
    }

    caption.Release();
    caption.CreateTextureFor2DText(captionText, g_hFont25.get(), 0xFFFF, 0xF000);
    message.Release();
    // The wrap width scales with the screen: 245 pixels at 1024 wide. With integer division, 1280
    // wide gives 1280*245/1024 = 306.
    const int wrap = g_ScreenWidth * 245 / 1024;
    message.CreateFromFont(wrap, text, 0, g_hFont20.get(), 0);
    SetupUIMaterialFromScript(material, script);
    return 0;
}

int CUI_MessageBox::Update() {
    // A box not loaded or hidden only runs the base update.
    if (!loaded || !visible) return CUI_Window::Update();
    const SBoxMode* info = BoxMode(mode);
    const int count = ButtonCount(mode);
    for (int i = 0; i < count; ++i)
        buttons[static_cast<size_t>(i)].Update(0);
    if (info) {
        auto answer = [&](int code) {
            result = code;
            Hide(true);
        };
        // Escape is taken on release and set back to up so it is consumed. It answers with the
        // mode's escape answer before any button or key is looked at.
        if (g_KeyState[kKeyEsc] == KEY_RELEASED) {
            g_KeyState[kKeyEsc] = KEY_UP;
            answer(info->escape);
        }
        auto keyGives = [&](const SBoxAnswer& a) {
            // In the Yes/No box the No key answers as soon as it goes down.
            if (mode == kModeYesNo && a.answer == kAnswerNo) return g_KeyState[a.key] == KEY_WENT_DOWN;
            return g_KeyState[a.key] == KEY_RELEASED;
        };
        auto buttonGives = [&](int i) {
            CUI_Button& b = buttons[static_cast<size_t>(i)];
            if (b.state != kButtonPressed) return false;
            // Acknowledging as it answers keeps the same press from answering again next frame.
            b.Acknowledge();
            return true;
        };
        // Retry/Cancel checks all buttons and then all keys; the other modes check each answer's
        // key and then its button. Every match calls answer again, so the last one in the frame
        // wins; in Retry/Cancel a key therefore beats a button.
        if (mode == kModeRetryCancel) {
            for (int i = 0; i < count; ++i)
                if (buttonGives(i)) answer(info->answers[static_cast<size_t>(i)].answer);
            for (int i = 0; i < count; ++i)
                if (keyGives(info->answers[static_cast<size_t>(i)]))
                    answer(info->answers[static_cast<size_t>(i)].answer);
        } else {
            for (int i = 0; i < count; ++i) {
                const SBoxAnswer& a = info->answers[static_cast<size_t>(i)];
                if (keyGives(a)) answer(a.answer);
                if (buttonGives(i)) answer(a.answer);
            }
        }
    }
    return CUI_Window::Update();
}

int CUI_MessageBox::Render() {
    if (!loaded || !visible) return 0;
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    background.Render(texture, 0xFFFFFFFFu);
    const int count = ButtonCount(mode);
    for (int i = 0; i < count; ++i)
        buttons[static_cast<size_t>(i)].Render(texture, 0xFFFFFFFFu);
    if (caption.texture)
        caption.Draw2D(static_cast<float>(x + width / 2), static_cast<float>(y + 19), kTextCentred,
                       g_TextColors[0]);
    if (message.texture)
        message.Draw2D(static_cast<float>(x + 40), static_cast<float>(y + 40), kTextAtTopLeft,
                       g_TextColors[1]);
    EndUIPictures();
    return CUI_Window::Render();
}

int CUI_MessageBox::OnOpen() {
    BringWindowToFront(this);
    return 0;
}

int CUI_MessageBox::OnClose() {
    // The informational mark lasts one closing: the answer is dropped so a polling caller sees
    // none. The mouse edges are cleared so the closing click does not act beneath the box.
    if (informational) result = kAnswerNone;
    informational = false;
    g_MouseWentDown[0] = 0;
    g_MouseReleased[0] = 0;
    return 0;
}

bool CUI_MessageBox::OnCancel() {
    result = kAnswerCancel;
    return true;
}

int CUI_MessageBox::OnMove(int dx, int dy) {
    // Only the pictured parts move. The caption and message are placed from x and y on each
    // Render.
    for (CUI_Button* b : {&background, &buttons[0], &buttons[1], &buttons[2]}) {
        b->x += static_cast<float>(dx);
        b->y += static_cast<float>(dy);
    }
    return 0;
}
