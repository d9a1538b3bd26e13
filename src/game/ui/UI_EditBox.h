// Two widgets that windows embed: a multi-line edit box typed into from the shell's key queue, and a
// scroll bar driven by a thumb, two arrow buttons, a track and the mouse wheel. Neither is a window; the
// owner calls their update and render, and draws the scroll bar's buttons itself.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "game/ui/UI_Button.h"
#include "platform/font/Font.h"

#include <cstdint>
#include <memory>
#include <string>

class CUI_EditBox {
public:
    CUI_EditBox();

    void CreateText(int width, int height);
    void SetRect(float left, float top, float width, float height);
    // The box writes with whatever font the handle holds when it lays out: a resize makes the game's
    // fonts anew, and the handle then holds the new one. The handle must outlive the box.
    void SetFont(const plat::font::FontPtr& owner) { fontOwner = &owner; }
    void SetFont(plat::font::FontPtr&&) = delete;
    const plat::font::Font* GetFont() const { return fontOwner ? fontOwner->get() : nullptr; }
    void SetMaxLength(int n) { maxLength = n; }
    const std::wstring& GetText() const { return text; }
    void SetText(const std::wstring& newText);
    void Show() { hidden = false; }
    void Hide();
    int GetScrollRange() const { return overflow > 0 ? overflow + 8 : 1; }
    void SetScroll(int v);
    void Update();
    void Render();

    // May the character be added to the text?
    bool CanAdd(wchar_t c) const;
    // One entry of the key queue: a character, or a key code with kKeyQueueKey set.
    void TakeKeyQueueEntry(uint32_t entry);

    int scroll = 0;
    int overflow = 0;
    bool entered = false;
    int maxLength = -1;
    bool hidden = true;
    bool focused = false;
    bool readOnly = false;
    CFontTexture textTexture;
    float left = 10, top = 10, right = 100, bottom = 100;
    int caret = 0;
    std::wstring text;
    const plat::font::FontPtr* fontOwner = nullptr;
};

class CUI_ScrollBar {
public:
    void SetTrackRect(float left, float top, float right, float bottom);
    void SetButtons(CUI_Button* newThumb, CUI_Button* newUp, CUI_Button* newDown);
    void SetRange(float newRange);
    void SetPosition(float v);
    void SetStep(float newStep) { step = newStep; }
    void Update();
    void Render() {}
    void PlaceThumb();
    // The reverse of placing the thumb: the thumb's y is clamped into the track and the position follows
    // from it (0 on a track without height).
    void SetPositionFromThumb();

    CUI_Button* thumb = nullptr;
    CUI_Button* up = nullptr;
    CUI_Button* down = nullptr;
    float position = 0;
    float range = 100;
    float dragging = 0;
    float step = 10;
    int trackLeft = 0, trackTop = 0, trackRight = 0, trackBottom = 0;

private:
    void PositionFromMouse();
};

// Mirroring flags of DrawSpriteMirrored.
inline constexpr uint32_t kSpriteMirrorHorizontal = 0x01;
inline constexpr uint32_t kSpriteMirrorVertical = 0x10;
// Draws the source rectangle (texels) of the texture stretched over the destination rectangle (design
// space), mirrored left to right and/or top to bottom by the flags. False when nothing could be drawn.
bool DrawSpriteMirrored(const std::shared_ptr<plat::gfx::Texture>& texture, const plat::gfx::Rect& source,
                        float left, float top, float right, float bottom, uint32_t flags,
                        uint32_t color = 0xFFFFFFFFu);
