/*
 * Edit window for a map note. Load reads the layout and buttons. Update polls the three buttons
 * and the Escape key each frame and only stores a result code. Render draws the buttons, title and
 * note box between BeginUIPictures and EndUIPictures. The note box is placed from the window's x
 * and y, so both Load and OnMove call PlaceNoteBox. Load also lets other code see and hide the
 * window through g_pfnIsAddNoteShown and g_pfnHideAddNote.
 */
#include "game/ui/UI_AddNote.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/world/Camera.h"

CUI_AddNote g_AddNote;

namespace {
constexpr int kAddNoteKeyEscape = 0x01;
constexpr uint32_t kAddNoteWhite = 0xFFFFFFFFu;

bool AddNoteShownForCamera() {
    return g_AddNote.IsVisible();
}

void HideAddNoteForCamera() {
    g_AddNote.Hide(true);
}
} // namespace

CUI_AddNote::CUI_AddNote() {
    typeName = L"CUI_AddNote";
    layoutName = L"AddNote.gui";
}

// Example: at 1920 x 1080 the box is 457.5 x 165.9375, and its corner sits 41 units right of and
// below the window's corner.
void CUI_AddNote::PlaceNoteBox() {
    // The box's size follows the back buffer (244 x 118 units at 1024 x 768).
    const float w = static_cast<float>(g_ScreenWidth) * 244.0f / 1024.0f;
    const float h = static_cast<float>(g_ScreenHeight) * 118.0f / 768.0f;
    const float left = static_cast<float>(x + kNoteBoxOffset), top = static_cast<float>(y + kNoteBoxOffset);
    if (noteBox.textTexture.texture && noteBox.right - noteBox.left == w &&
        noteBox.bottom - noteBox.top == h) {
        // Same size: only the place changes, the text texture stays.
        noteBox.left = left;
        noteBox.top = top;
        noteBox.right = left + w;
        noteBox.bottom = top + h;
        return;
    }
    // A new size, or no text texture yet, goes through SetRect.
    noteBox.SetRect(left, top, w, h);
}

HRESULT CUI_AddNote::Load() {
    CUI_Window::Load();
    g_pfnIsAddNoteShown = AddNoteShownForCamera;
    g_pfnHideAddNote = HideAddNoteForCamera;
    // Load starts with no result, so an owner that polls before any press sees -1.
    result = kNoResult;
    noteBox.CreateText(300, 200);
    noteBox.SetFont(g_hFont20Bold);
    noteBox.Show();
    PlaceNoteBox();
    SetRect(0, 0, kWidth, kHeight, true);
    draggable = true;

    CGuiScript script;
    const HRESULT hr = script.Open(L"AddNote.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file AddNote.gui!", hr, "UI_AddNote", __LINE__);
        return hr;
    }
    background.CreateFromScript(script, L"BDialog", L"", L"");
    ok.CreateFromScript(script, L"BOK", L"", L"");
    cancel.CreateFromScript(script, L"BCancel", L"", L"");
    remove.CreateFromScript(script, L"BDelete", L"", L"");
    SetCloseButton(true, 300, 16);
    title.Release();
    title.CreateTextureFor2DText(GameText(22), g_hFont19.get(), 0x0DD8, 0xF000);
    ok.SetText(GameText(12), g_hFont20.get(), kButtonCaptionColor, false);
    cancel.SetText(GameText(13), g_hFont20.get(), kButtonCaptionColor, false);
    remove.SetText(GameText(21), g_hFont20.get(), kButtonCaptionColor, false);
    SetupUIMaterialFromScript(material, script);
    // A failed script open returns its HRESULT after the note box already exists; only success
    // reaches 0.
    return 0;
}

int CUI_AddNote::OnOpen() {
    noteBox.Show();
    return 0;
}

int CUI_AddNote::OnClose() {
    noteBox.Hide();
    return 0;
}

int CUI_AddNote::OnMove(int dx, int dy) {
    // Only the buttons are shifted here; PlaceNoteBox recomputes the note box from x and y.
    for (CUI_Button* b : {&background, &ok, &cancel, &remove}) {
        b->x += static_cast<float>(dx);
        b->y += static_cast<float>(dy);
    }
    PlaceNoteBox();
    return 0;
}

int CUI_AddNote::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    noteBox.Update();
    // All three buttons are updated every frame, even when one was clicked, so each keeps its
    // hover and hold state.
    const bool okClicked = ok.Update(0);
    const bool cancelClicked = cancel.Update(0);
    const bool deleteClicked = remove.Update(0);
    // A later press replaces a result the owner has not taken yet.
    if (okClicked) {
        ok.Acknowledge();
        result = kResultOk;
    }
    if (deleteClicked) {
        remove.Acknowledge();
        result = kResultDelete;
    }
    if (cancelClicked) {
        cancel.Acknowledge();
        result = kResultCancel;
    }
    // Escape is the owner's to act on: taken here, so that the base update does not close the window.
    if (g_KeyState[kAddNoteKeyEscape] == KEY_RELEASED) {
        g_KeyState[kAddNoteKeyEscape] = KEY_UP;
        result = kResultEscape;
    }
    return CUI_Window::Update();
}

int CUI_AddNote::Render() {
    if (!loaded || !visible) return CUI_Window::Render();
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    for (CUI_Button* b : {&background, &ok, &cancel, &remove})
        b->Render(texture, kAddNoteWhite);
    if (title.texture)
        title.Draw2D(static_cast<float>(x + 120), static_cast<float>(y + 10), kTextAtTopLeft, kAddNoteWhite);
    // The note box is drawn after the buttons, so it lies on top of the dialog picture.
    noteBox.Render();
    EndUIPictures();
    return CUI_Window::Render();
}
