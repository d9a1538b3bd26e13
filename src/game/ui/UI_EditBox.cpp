/*
 * Provides an editable text box and a scroll bar for windows. The box keeps its rectangle in
 * design units (1024 by 768) and a text texture in screen pixels. Update gives it focus on a left
 * press inside the rectangle, then feeds the frame's key queue through TakeKeyQueueEntry; Render
 * lays out the text with a caret bar and draws it. The scroll bar keeps its position within
 * 0..range on every change and sets its thumb button's y to the matching share of the track.
 * SetButtons must supply the buttons before Update can move them.
 */
#include "game/ui/UI_EditBox.h"

#include "engine/core/ControlCore.h"
#include "engine/core/TextLayout.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/ui/UI_Window.h"

#include <algorithm>

namespace {
constexpr int kKeyReturn = 0x1C;
// Codes of the cursor and Delete keys, as they appear in queue entries that carry the kKeyQueueKey
// bit.
constexpr uint32_t kVkEnd = 35, kVkHome = 36, kVkLeft = 37, kVkRight = 39, kVkDelete = 46;

// The characters a player may type into a box besides letters and digits.
bool IsEditBoxCharacter(wchar_t c) {
    if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) return true;
    // Letters, digits, these brackets and signs, and the space.
    return std::wstring_view(L"()[]{}<>_-+= ").find(c) != std::wstring_view::npos;
}
} // namespace

CUI_EditBox::CUI_EditBox() = default;

void CUI_EditBox::CreateText(int width, int height) {
    // CreateText takes the texture size in pixels; SetRect converts design units to pixels.
    SetFont(g_hFont25);
    textTexture.Release();
    textTexture.Create(width, height, false);
}

void CUI_EditBox::SetRect(float l, float t, float width, float height) {
    left = l;
    top = t;
    right = l + width;
    bottom = t + height;
    textTexture.Release();
    // A box 200 design units wide on a 1920-wide screen gets a 375-pixel texture.
    textTexture.Create(static_cast<int>(width * static_cast<float>(g_ScreenWidth) / 1024.0f),
                       static_cast<int>(height * static_cast<float>(g_ScreenHeight) / 768.0f), false);
}

void CUI_EditBox::SetText(const std::wstring& newText) {
    text = newText;
    caret = static_cast<int>(text.size());
    scroll = 0;
}

void CUI_EditBox::Hide() {
    hidden = true;
    focused = false;
    // A maxLength of -1 means no length limit.
    maxLength = -1;
}

void CUI_EditBox::SetScroll(int v) {
    // scroll stays between -GetScrollRange() and 0; the text moves up by the negative amount.
    scroll = std::clamp(v, -GetScrollRange(), 0);
}

bool CUI_EditBox::CanAdd(wchar_t c) const {
    // The length limit and the character set are checked first. The text with the new character
    // and a caret bar is then laid out at the box width, and the character is refused if the
    // result would be taller than the box.
    if (maxLength >= 0 && static_cast<int>(text.size()) >= maxLength) return false;
    if (!IsEditBoxCharacter(c)) return false;
    CTextLayout layout;
    layout.Layout(static_cast<int>(right - left), 0, 0, 0, GetFont(), text + c + L"|", 0xFFFF, 0xF000);
    const int height = static_cast<int>(layout.lines.size()) * layout.lineHeight;
    return static_cast<float>(height) <= bottom - top;
}

void CUI_EditBox::TakeKeyQueueEntry(uint32_t entry) {
    const int length = static_cast<int>(text.size());
    // Left and Right are not bounded here; the insert below and Render pull the caret back into
    // range.
    if (entry & kKeyQueueKey) {
        switch (entry & ~kKeyQueueKey) {
        case kVkDelete:
            // Delete removes the character after the caret.
            if (caret >= 0 && caret < length) text.erase(static_cast<size_t>(caret), 1);
            break;
        case kVkLeft:
            --caret;
            break;
        case kVkRight:
            ++caret;
            break;
        case kVkHome:
            caret = 0;
            break;
        case kVkEnd:
            caret = length;
            break;
        default: // up and down move nothing in a box
            break;
        }
        return;
    }
    // Entry 8 removes the character before the caret.
    if (entry == 8) {
        if (caret > 0 && caret <= length) {
            text.erase(static_cast<size_t>(caret - 1), 1);
            --caret;
        }
        return;
    }
    const wchar_t c = static_cast<wchar_t>(entry);
    // A space is refused when the text already ends in a space, wherever the caret stands.
    if (c == L' ' && !text.empty() && text.back() == L' ') return;
    if (!CanAdd(c)) return;
    const int at = std::clamp(caret, 0, length);
    text.insert(static_cast<size_t>(at), 1, c);
    caret = at + 1;
}

void CUI_EditBox::Update() {
    if (hidden) return;
    if (g_MouseWentDown[0]) {
        int mx = 0, my = 0;
        GetMouseScreenPos(mx, my);
        // Every left press moves focus: a press inside the box takes it, a press outside drops it.
        focused = mx >= static_cast<int>(left) && mx < static_cast<int>(right) &&
                  my >= static_cast<int>(top) && my < static_cast<int>(bottom);
    }
    if (!focused || readOnly) return;
    for (const uint32_t entry : g_KeyQueue) {
        TakeKeyQueueEntry(entry);
        // entered is set while Return went down this frame, also with an empty queue; nothing here
        // clears it.
        if (g_KeyState[kKeyReturn] == KEY_WENT_DOWN) entered = true;
    }
    if (g_KeyQueue.empty() && g_KeyState[kKeyReturn] == KEY_WENT_DOWN) entered = true;
}

void CUI_EditBox::Render() {
    if (hidden) return;
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    std::wstring shown = text;
    // The caret bar is shown only in an editable box.
    if (!readOnly) shown.insert(static_cast<size_t>(caret), L"|");
    const int widthPx = static_cast<int>((right - left) * static_cast<float>(g_ScreenWidth) / 1024.0f);
    CTextLayout layout;
    layout.Layout(widthPx, 0, 0, 0, GetFont(), L"{:b}" + shown, 0xFFFF, 0xF000);
    const int heightPx = static_cast<int>(layout.lines.size()) * layout.lineHeight;
    const int h = std::max(g_ScreenHeight, 1);
    // overflow is how far the laid-out text, turned back into design units, exceeds the box: 100
    // pixels on a 768-high screen in an 80-unit box gives 20. It is worked out even when no
    // texture exists.
    overflow = std::max(0, heightPx * 768 / h - static_cast<int>(bottom - top));
    if (!textTexture.texture) return;
    textTexture.Clear();
    textTexture.RenderText(0, scroll, layout, GetFont(), false, true);
    textTexture.Draw2D(left, top, kTextAtTopLeft, 0xFFFFFFFFu);
}

// ---- scroll bar ------------------------------------------------------------------------------------

void CUI_ScrollBar::SetTrackRect(float l, float t, float r, float b) {
    trackLeft = static_cast<int>(l);
    trackTop = static_cast<int>(t);
    trackRight = static_cast<int>(r);
    trackBottom = static_cast<int>(b);
}

void CUI_ScrollBar::SetButtons(CUI_Button* newThumb, CUI_Button* newUp, CUI_Button* newDown) {
    thumb = newThumb;
    up = newUp;
    down = newDown;
}

void CUI_ScrollBar::SetRange(float newRange) {
    range = newRange;
    // The position is set again so it fits the new range and the thumb moves.
    SetPosition(position);
}

void CUI_ScrollBar::SetPosition(float v) {
    position = std::clamp(v, 0.0f, std::max(range, 0.0f));
    PlaceThumb();
}

void CUI_ScrollBar::PlaceThumb() {
    if (!thumb) return;
    const float track = static_cast<float>(trackBottom - trackTop);
    // The thumb stands at the same share of the track as the position has of the range: a 211-unit
    // track at 100 of 300 puts it 70.3 below the top. A range of 0 keeps it at the top.
    thumb->y =
        range == 0 ? static_cast<float>(trackTop) : static_cast<float>(trackTop) + track * position / range;
}

void CUI_ScrollBar::SetPositionFromThumb() {
    if (!thumb) return;
    const float top = static_cast<float>(trackTop);
    const float track = static_cast<float>(trackBottom - trackTop);
    // The thumb is held inside the track, then its share of the track becomes the position.
    thumb->y = std::clamp(thumb->y, top, top + std::max(track, 0.0f));
    SetPosition(track > 0 ? (thumb->y - top) / track * range : 0.0f);
}

void CUI_ScrollBar::PositionFromMouse() {
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const int track = trackBottom - trackTop;
    // A mouse below the track counts as its bottom; above the track the negative share is brought
    // back to 0 by SetPosition.
    const int d = std::min(my - trackTop, track);
    SetPosition(track > 0 ? static_cast<float>(d) / static_cast<float>(track) * range : 0.0f);
}

void CUI_ScrollBar::Update() {
    if (thumb) thumb->Update(0);
    if (up) up->Update(0);
    if (down) down->Update(0);
    // A pressed arrow or a wheel turn scrolls one step per frame, and the two directions may both
    // apply in the same frame.
    if ((up && up->state == kButtonPressed) || g_MouseWheel > 0) {
        if (up) up->Acknowledge();
        SetPosition(position - step);
    }
    if ((down && down->state == kButtonPressed) || g_MouseWheel < 0) {
        if (down) down->Acknowledge();
        SetPosition(position + step);
    }
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    // A press on the thumb or anywhere in the track starts a drag. From then on the position
    // follows the mouse every frame, even outside the track, until the left button is released.
    if (dragging != 0 || (thumb && thumb->IsMouseOver(0) && g_MouseWentDown[0])) {
        PositionFromMouse();
        dragging = 1;
    } else if (g_MouseWentDown[0] && mx >= trackLeft && mx < trackRight && my >= trackTop &&
               my < trackBottom) {
        PositionFromMouse();
        dragging = 1;
    }
    if (g_MouseReleased[0]) dragging = 0;
}

bool DrawSpriteMirrored(const std::shared_ptr<plat::gfx::Texture>& texture, const plat::gfx::Rect& source,
                        float left, float top, float right, float bottom, uint32_t flags, uint32_t color) {
    // Maps a design-unit rectangle to screen pixels and scales the source to fill it. It returns
    // false when the sprite, the texture or a non-empty source is missing.
    const int32_t width = source.right - source.left, height = source.bottom - source.top;
    if (!g_pSprite || !texture || width <= 0 || height <= 0) return false;
    const float sx = static_cast<float>(g_ScreenWidth) / 1024.0f;
    const float sy = static_cast<float>(g_ScreenHeight) / 768.0f;
    plat::gfx::SpriteTransform where;
    where.scaleX = (right - left) * sx / static_cast<float>(width);
    where.scaleY = (bottom - top) * sy / static_cast<float>(height);
    where.x = left * sx;
    where.y = top * sy;
    // A mirrored axis runs from the far edge back to the near one.
    if (flags & kSpriteMirrorHorizontal) {
        where.scaleX = -where.scaleX;
        where.x = right * sx;
    }
    if (flags & kSpriteMirrorVertical) {
        where.scaleY = -where.scaleY;
        where.y = bottom * sy;
    }
    // Each call opens and closes its own sprite batch, and a failed Begin draws nothing.
    if (Failed(g_pSprite->Begin(plat::gfx::spriteflag::AlphaBlend))) return false;
    const HRESULT hr = g_pSprite->Draw(texture, &source, where, color);
    g_pSprite->End();
    return Succeeded(hr);
}
