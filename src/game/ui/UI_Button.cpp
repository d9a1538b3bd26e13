/*
 * Reads interface layouts, sets up the shared interface material and render states, and polls and
 * draws push buttons. A button is built once by CreateFromScript, which needs SizeOfOriginalImage,
 * a Button line and three rectangles found by ReadGfxRect. After that, Update polls it each frame,
 * routing state changes and their sounds through SetState, and Render or RenderInRect draws the
 * rectangle of its current state. Drawing sits between BeginUIPictures and EndUIPictures.
 * Design-space positions are scaled to the back buffer by width/1024 and height/768.
 */
#include "game/ui/UI_Button.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/core/Settings.h"
#include "game/ui/UI_Window.h"
#include "platform/Text.h"

namespace gfx = plat::gfx;

// ---- layouts -------------------------------------------------------------------------------------

HRESULT CGuiScript::Open(const std::wstring& name) {
    fileName = name;
    return Load(g_strGuiDir + name);
}

HRESULT CGuiScript::OpenText(const std::wstring& name, const std::wstring& text) {
    fileName = name;
    return LoadFromString(text);
}

namespace {

// Looks for a line of `key` whose first field is `name`; 1 found, 0 the lines ran out, -1 the search
// stopped at the line limit.
int FindLayoutLine(CGuiScript& script, const wchar_t* key, const std::wstring& name) {
    const int n = script.FindKeyWithFirstField(key, name, kLayoutLineLimit);
    // Example: a hit at index 5 gives 1, a negative result (no hit) gives 0, and an index of 100
    // or more gives -1.
    return n < 0 ? 0 : n < kLayoutLineLimit ? 1 : -1;
}

void FinishRect(SGfxRect& r) {
    // Widths are right minus left although edges are inclusive: left 10 and right 57 give width 47
    // for 48 texels. Drawing and hit tests add the 1 back.
    r.width = r.right - r.left;
    r.height = r.bottom - r.top;
}

} // namespace

bool ReadGfxRect(CGuiScript& script, const std::wstring& name, SGfxRect& out) {
    // Field 0 of each line is the name. A GfxRectangle2 line puts its offsets in fields 1 and 2,
    // which moves every other field two places later.
    if (FindLayoutLine(script, L"GfxRectangle2", name) == 1) {
        SGfxRect r;
        r.offsetX = script.GetFloat(1);
        r.offsetY = script.GetFloat(2);
        r.left = script.GetFloat(3);
        r.top = script.GetFloat(4);
        r.right = script.GetFloat(5);
        r.bottom = script.GetFloat(6);
        r.frameCount = script.GetInt(7);
        r.frameTime = script.GetFloat(8);
        FinishRect(r);
        out = r;
        return true;
    }
    // This is also reached when the GfxRectangle2 search stopped at its line limit, not only when
    // it found nothing.
    const int found = FindLayoutLine(script, L"GfxRectangle", name);
    if (found == 1) {
        SGfxRect r;
        r.left = script.GetFloat(1);
        r.top = script.GetFloat(2);
        r.right = script.GetFloat(3);
        r.bottom = script.GetFloat(4);
        r.frameCount = script.GetInt(5);
        r.frameTime = script.GetFloat(6);
        FinishRect(r);
        out = r;
        return true;
    }
    // Only a search that ran out of lines is logged; one stopped at the limit fails silently. In
    // both cases out is left untouched.
    if (found == 0) LOG_ERROR(L"Can't find '" + name + L"'rectangle I am looking for", E_FAIL);
    return false;
}

void SetupUIMaterial(CMaterial& material, const std::wstring& textureFile) {
    const std::wstring path = g_strTexturesDir + L"Obrazovky\\" + textureFile;
    material.SetColor(kUIEffect, kUIFvf, nullptr, true, false);
    // Most windows are read at start-up and shown much later, if at all: the picture is made when the
    // window is first drawn.
    material.textures[0] = g_ManagedTextures.LoadOnFirstUse(path, TextureLoadPlain);
}

bool SetupUIMaterialFromScript(CMaterial& material, CGuiScript& script, const wchar_t* key) {
    if (Failed(script.FindKey(key))) return false;
    SetupUIMaterial(material, script.GetString(0));
    return true;
}

std::shared_ptr<gfx::Texture> UITexture(const CMaterial& material) {
    // The cast gives null when slot 0 holds something other than a gfx::Texture.
    return std::dynamic_pointer_cast<gfx::Texture>(material.GetTexture(0));
}

namespace {
void SetUIFilters(uint32_t f) {
    for (uint32_t stage = 0; stage < 2; ++stage) {
        g_pDevice->SetSamplerState(stage, gfx::SS::MinFilter, f);
        g_pDevice->SetSamplerState(stage, gfx::SS::MagFilter, f);
        g_pDevice->SetSamplerState(stage, gfx::SS::MipFilter, f);
    }
}
} // namespace

void BeginUIPictures(CMaterial& material) {
    if (!g_pDevice) return;
    if (material.effect >= 0) material.Apply();
    g_pDevice->SetRenderState(gfx::RS::ZEnable, gfx::zb::False);
    SetUIFilters(gfx::filter::Point);
}

void EndUIPictures() {
    if (!g_pDevice) return;
    SetUIFilters(gfx::filter::Linear);
    g_pDevice->SetRenderState(gfx::RS::ZEnable, gfx::zb::True);
}

void GetMouseScreenPos(int& x, int& y) {
    // Sizes of zero or less fall back to the design size, so the division never uses zero.
    // Example: the mouse at 960, 540 on 1920 x 1080 gives 512, 384.
    const double w = g_ScreenWidth > 0 ? g_ScreenWidth : 1024, h = g_ScreenHeight > 0 ? g_ScreenHeight : 768;
    x = static_cast<int>(static_cast<double>(g_MouseX) / w * 1024.0);
    y = static_cast<int>(static_cast<double>(g_MouseY) / h * 768.0);
}

// ---- the button --------------------------------------------------------------------------------------

CUI_Button::CUI_Button() = default;
CUI_Button::~CUI_Button() = default;

HRESULT CUI_Button::CreateFromScript(CGuiScript& script, const std::wstring& name, const std::wstring& hover,
                                     const std::wstring& press) {
    // The sounds and their switches are set before any check, so they stay even when creation
    // fails.
    hoverSound = hover;
    pressSound = press;
    hoverSoundOn = true;
    pressSoundOn = true;
    if (Failed(script.FindKey(L"SizeOfOriginalImage"))) {
        LOG_ERROR(L"Can't read 'SizeOfOriginalImage' parameter from " + script.fileName, E_FAIL);
        return E_FAIL;
    }
    SetOriginalImageSize(script.GetFloat(0), script.GetFloat(1));

    const int found = FindLayoutLine(script, L"Button", name);
    if (found == 0) LOG_ERROR(L"Can't find '" + name + L"' button I am looking for", E_FAIL);
    if (found != 1) return E_FAIL;
    const float bx = script.GetFloat(1), by = script.GetFloat(2);
    // The three look names are copied before ReadGfxRect searches the script, because each search
    // moves the line that the Get calls read from.
    const std::wstring lookNames[3] = {script.GetString(3), script.GetString(4), script.GetString(5)};

    std::array<SGfxRect, 3> read{};
    for (int i = 0; i < 3; ++i) {
        if (!ReadGfxRect(script, lookNames[i], read[static_cast<size_t>(i)])) {
            LOG_ERROR(L"Can't find correct Gfx rectangle while creating button named: " + name, E_FAIL);
            return E_FAIL;
        }
    }
    // Position and looks are written only after all three rectangles were read, so a failed
    // creation leaves them as they were.
    x = bx;
    y = by;
    for (int i = 0; i < 3; ++i)
        SetStateRectRecord(i, read[static_cast<size_t>(i)]);
    captionStyle = false;
    return 0;
}

int CUI_Button::SetState(int newState) {
    const int previous = state;
    // Re-entering the current state plays nothing and returns that state.
    if (newState == previous) return previous;
    if (newState == kButtonIdle) pressHoldTime = 0;
    const std::wstring* sound = nullptr;
    // The hover sound plays only when coming from idle, so dropping back from pressed to hover is
    // silent. The press sound plays on every entry to pressed.
    if (newState == kButtonHover && previous == kButtonIdle && hoverSoundOn) sound = &hoverSound;
    if (newState == kButtonPressed && pressSoundOn) sound = &pressSound;
    if (sound && !sound->empty()) g_Audio.PlaySampleUnpositioned(*sound, false);
    state = newState;
    return previous;
}

void CUI_Button::Acknowledge() {
    // Clearing the hold stops the next Update from keeping the pressed look. Since the state is
    // usually pressed here, the switch to hover makes no sound.
    pressHoldTime = 0;
    SetState(kButtonHover);
}

SRectF CUI_Button::GetScreenRect(int look, float margin) const {
    const float sx = static_cast<float>(g_ScreenWidth) / 1024.0f;
    const float sy = static_cast<float>(g_ScreenHeight) / 768.0f;
    const SGfxRect& r = rects[static_cast<size_t>(look >= 0 && look < 3 ? look : 0)];
    // The +1 is there because edges are inclusive. Example: x 100, width 47 and margin 0 on a
    // 2048-wide buffer give left 200 and right 296.
    return {(x - margin) * sx, (y - margin) * sy, (x + r.width + margin + 1.0f) * sx,
            (y + r.height + margin + 1.0f) * sy};
}

bool CUI_Button::IsMouseOver(float margin) const {
    // The hit test always uses the idle look's size, whatever the current state.
    const SRectF r = GetScreenRect(kButtonIdle, margin);
    const float mx = static_cast<float>(g_MouseX), my = static_cast<float>(g_MouseY);
    return mx >= r.left && mx <= r.right && my >= r.top && my <= r.bottom;
}

bool CUI_Button::Update(float margin) {
    if (disabled) {
        // A disabled button still drains its hold time but never reports a click.
        if (pressHoldTime > 0) pressHoldTime -= g_FrameTime;
        SetState(kButtonIdle);
        return false;
    }
    // While the hold lasts the button stays pressed and ignores the mouse, so no second click is
    // taken within 0.15 seconds.
    if (pressHoldTime > 0) {
        pressHoldTime -= g_FrameTime;
        SetState(kButtonPressed);
        return false;
    }
    if (!IsMouseOver(margin)) {
        SetState(kButtonIdle);
        return false;
    }
    const bool distinct = !(rects[0] == rects[1] && rects[1] == rects[2]);
    // Cursor type 4 is requested only when the looks differ or fingerCursor is set, and never when
    // keepCursor is set.
    if ((distinct || fingerCursor) && !keepCursor && g_pApplication) g_pApplication->SetCursorType(4);
    // A click is the release of the left mouse button over the button; it starts the hold and sets
    // g_bClickTaken.
    if (g_MouseReleased[0]) {
        pressHoldTime = kButtonHoldTime;
        SetState(kButtonPressed);
        g_bClickTaken = true;
        return true;
    }
    SetState(kButtonHover);
    return false;
}

bool CUI_Button::DrawLook(const std::shared_ptr<gfx::Texture>& texture, const gfx::Rect& source,
                          const gfx::SpriteTransform& where, uint32_t color) const {
    if (!g_pSprite || !texture) return false;
    if (Failed(g_pSprite->Begin(gfx::spriteflag::AlphaBlend))) return false;
    g_pSprite->Draw(texture, &source, where, color);
    g_pSprite->End();
    return true;
}

void CUI_Button::Render(const std::shared_ptr<gfx::Texture>& texture, uint32_t color) {
    if (!g_pSprite || hidden) return;
    const SGfxRect& r = rects[static_cast<size_t>(state >= 0 && state < 3 ? state : 0)];
    // The source grows by one texel on each far edge because the rectangle's right and bottom are
    // inclusive.
    gfx::Rect source{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                     static_cast<int32_t>(r.right + 1), static_cast<int32_t>(r.bottom + 1)};
    const float sx = static_cast<float>(g_ScreenWidth) / 1024.0f;
    const float sy = static_cast<float>(g_ScreenHeight) / 768.0f;
    gfx::SpriteTransform where;
    where.scaleX = sx;
    where.scaleY = sy;
    where.x = (x + r.offsetX) * sx;
    where.y = (y + r.offsetY) * sy;
    // At texture resolution 1 or 2 the texel coordinates are halved and the scale doubled, so the
    // drawn size stays the same: a source of 10..58 becomes 5..29.
    if (g_TextureResolution == 1 || g_TextureResolution == 2) {
        source = {source.left / 2, source.top / 2, source.right / 2, source.bottom / 2};
        where.scaleX *= 2.0f;
        where.scaleY *= 2.0f;
    }
    DrawLook(texture, source, where, color);

    // A disabled button is drawn without its caption; RenderCaption can still draw the caption on
    // its own.
    if (!disabled) RenderCaption(captionColor);
}

void CUI_Button::RenderCaption(uint32_t color) {
    if (!caption || hidden) return;
    // The centre comes from the idle look's size using integer halves: width 47 gives w 48 and an
    // offset of 24.
    const int w = static_cast<int>(rects[0].width + 1.0f), h = static_cast<int>(rects[0].height + 1.0f);
    const bool raised = state != kButtonIdle;
    float cx = x + static_cast<float>(w / 2), cy = y + static_cast<float>(h / 2);
    // Without captionStyle, a hovered or pressed look moves the caption 1 unit down and the idle
    // look moves it 1 unit right. With captionStyle, a hovered or pressed look moves it 1 unit up
    // and idle leaves it centred.
    if (!captionStyle) {
        if (raised)
            cy += 1.0f;
        else
            cx += 1.0f;
    } else if (raised) {
        cy -= 1.0f;
    }
    caption->Draw2D(cx, cy, kTextCentred, color);
}

void CUI_Button::RenderInRect(const std::shared_ptr<gfx::Texture>& texture, float left, float top,
                              float right, float bottom, uint32_t color) {
    if (!g_pSprite || hidden) return;
    const SGfxRect& r = rects[static_cast<size_t>(state >= 0 && state < 3 ? state : 0)];
    gfx::Rect source{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                     static_cast<int32_t>(r.right + 1), static_cast<int32_t>(r.bottom + 1)};
    const float sourceW = static_cast<float>(source.right - source.left);
    const float sourceH = static_cast<float>(source.bottom - source.top);
    // An empty or inverted source is skipped, which also keeps the scales below from dividing by
    // zero.
    if (sourceW <= 0 || sourceH <= 0) return;
    const float sx = static_cast<float>(g_ScreenWidth) / 1024.0f;
    const float sy = static_cast<float>(g_ScreenHeight) / 768.0f;
    // The scale stretches the source over the target's design width: a 48-texel source drawn into
    // 0..96 on a 1024-wide buffer gives scaleX 2.
    gfx::SpriteTransform where;
    where.scaleX = sx * (right - left) / sourceW;
    where.scaleY = sy * (bottom - top) / sourceH;
    where.x = (left + r.offsetX) * sx;
    where.y = (top + r.offsetY) * sy;
    int divisor = 1;
    if (g_TextureResolution == 1 || g_TextureResolution == 2) divisor = 2;
    // Resolution 3 divides the texel coordinates by four; Render handles only resolutions 1 and 2.
    if (g_TextureResolution == 3) divisor = 4;
    if (divisor > 1) {
        source = {source.left / divisor, source.top / divisor, source.right / divisor,
                  source.bottom / divisor};
        where.scaleX *= static_cast<float>(divisor);
        where.scaleY *= static_cast<float>(divisor);
    }
    DrawLook(texture, source, where, color);
}

void CUI_Button::SetText(const std::wstring& text, const plat::font::Font* font, uint32_t color, bool style) {
    captionStyle = style;
    captionText = text;
    captionColor = color;
    // Text, colour and style are stored even for empty text, and empty text removes the caption
    // altogether.
    if (text.empty()) {
        caption.reset();
        return;
    }
    if (!caption) caption = std::make_unique<CFontTexture>();
    caption->Release();
    caption->CreateTextureFor2DText(text, font, 0xFFFF, 0xF000);
}

void CUI_Button::SetStateRect(int look, float left, float top, float right, float bottom) {
    auto set = [&](SGfxRect& r) {
        r.left = left;
        r.top = top;
        r.right = right;
        r.bottom = bottom;
    };
    if (look == -1) {
        for (SGfxRect& r : rects)
            set(r);
    } else if (look >= 0 && look < 3) {
        set(rects[static_cast<size_t>(look)]);
    }
}

SRectF CUI_Button::GetStateRect(int look) const {
    const SGfxRect& r = rects[static_cast<size_t>(look >= 0 && look < 3 ? look : 0)];
    return {r.left, r.top, r.right, r.bottom};
}

void CUI_Button::SetOriginalImageSize(float width, float height) {
    originalWidth = width;
    originalHeight = height;
}

void CUI_Button::SetStateRectRecord(int look, const SGfxRect& record) {
    if (look >= 0 && look < 3) rects[static_cast<size_t>(look)] = record;
}
