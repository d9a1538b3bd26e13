// Layout files and push buttons.
//
// Every picture of the interface is cut by named rectangles from a screen texture that a layout file
// (".gui" in "..\data\gui\", a key=value data script) names in its "Graphics1" key. A button is read
// from a "Button=name, x, y, idle, hover, pressed" line whose three rectangle names are looked up in the
// "GfxRectangle2" lines first and then in the "GfxRectangle" lines; "SizeOfOriginalImage" must be
// present for any button to be read. Positions are in the 1024 x 768 design space, rectangles in texels
// of the full-size picture, edges inclusive.
//
// A button is polled once a frame: idle, hover while the mouse is over it, pressed for 0.15 seconds
// after a click (the left button's release), with a sound on entering hover and pressed.
#pragma once

#include "engine/core/Script.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "platform/Result.h"
#include "platform/font/Font.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Sprite.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Looks of a button.
inline constexpr int kButtonIdle = 0, kButtonHover = 1, kButtonPressed = 2;
// The captions of every button are this colour; the standard sounds of buttons and page turns.
inline constexpr uint32_t kButtonCaptionColor = 0xFFDDDD88u;
inline constexpr const wchar_t* kSoundMenuSelect = L"Game_Menu_Select";
inline constexpr const wchar_t* kSoundMenuPress = L"Game_Menu_Press";
inline constexpr const wchar_t* kSoundPageMove = L"Page_Move";
// How long a clicked button keeps its pressed look.
inline constexpr float kButtonHoldTime = 0.15f;
// A layout reader looks at no more than this many lines of one key.
inline constexpr int kLayoutLineLimit = 100;
// Vertex format of the interface materials: pre-transformed positions, one texture coordinate set.
inline constexpr uint32_t kUIFvf = 260;
inline constexpr int32_t kUIEffect = 47;

// One look of a button: a rectangle of the screen texture.
struct SGfxRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width = 0, height = 0;    // right - left, bottom - top
    float offsetX = 0, offsetY = 0; // drawn displaced by this from the button ("GfxRectangle2" only)
    float frameTime = 0;
    int32_t frameCount = 0;

    bool operator==(const SGfxRect&) const = default;
};

struct SRectF {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// An opened layout file; it remembers its name for the readers' messages.
class CGuiScript : public CScript {
public:
    // Opens "..\data\gui\" + fileName. 0 or the reader's result.
    HRESULT Open(const std::wstring& fileName);
    // Opens a text as though it were the named layout (tools and tests).
    HRESULT OpenText(const std::wstring& fileName, const std::wstring& text);
    std::wstring fileName;
};

// Looks a rectangle up by name ("GfxRectangle2" lines first). False when it is not found (logged when
// the lines ran out, silently when 100 lines were searched).
bool ReadGfxRect(CGuiScript& script, const std::wstring& name, SGfxRect& out);
// Sets a material up as every interface picture is: effect 47, format 260, alpha blending, one-sided,
// the texture "..\data\textures\Obrazovky\" + textureFile, made when the material is first drawn.
void SetupUIMaterial(CMaterial& material, const std::wstring& textureFile);
// The same from the layout's "Graphics1" key; false (material untouched) when the key is missing.
bool SetupUIMaterialFromScript(CMaterial& material, CGuiScript& script, const wchar_t* key = L"Graphics1");
// Texture slot 0 of a material as a drawable texture (null when none).
std::shared_ptr<plat::gfx::Texture> UITexture(const CMaterial& material);
// Applies the material, turns depth testing off and point filtering on (stages 0 and 1); the restore turns
// linear filtering and depth testing back on.
void BeginUIPictures(CMaterial& material);
void EndUIPictures();

class CUI_Button {
public:
    CUI_Button();
    ~CUI_Button();
    CUI_Button(const CUI_Button&) = delete;
    CUI_Button& operator=(const CUI_Button&) = delete;

    HRESULT CreateFromScript(CGuiScript& script, const std::wstring& name, const std::wstring& hoverSound,
                             const std::wstring& pressSound);
    // True exactly in the frame of a click.
    bool Update(float margin);
    // The previous state.
    int SetState(int newState);
    bool IsMouseOver(float margin) const;
    // The hit rectangle of a look in back-buffer pixels.
    SRectF GetScreenRect(int look, float margin) const;
    void Render(const std::shared_ptr<plat::gfx::Texture>& texture, uint32_t color);
    void RenderInRect(const std::shared_ptr<plat::gfx::Texture>& texture, float left, float top, float right,
                      float bottom, uint32_t color);
    // The caption alone, in a colour of the caller's, where Render puts it (also for a disabled button).
    void RenderCaption(uint32_t color);
    void SetText(const std::wstring& text, const plat::font::Font* font, uint32_t color, bool style);
    // look -1 sets all three; the stored width and height keep their values.
    void SetStateRect(int look, float left, float top, float right, float bottom);
    SRectF GetStateRect(int look) const;
    void SetOriginalImageSize(float width, float height);
    void SetStateRectRecord(int look, const SGfxRect& record);
    // A caller that acts on the button outside Update: no hold, hover look.
    void Acknowledge();

    bool captionStyle = false;
    float x = 0, y = 0;
    bool disabled = false;
    bool hidden = false;
    float pressHoldTime = 0;
    float originalWidth = 0, originalHeight = 0;
    bool fingerCursor = false;
    bool keepCursor = false;
    std::array<SGfxRect, 3> rects{};
    int state = kButtonIdle;
    std::unique_ptr<CFontTexture> caption;
    std::wstring captionText;
    uint32_t captionColor = 0;
    std::wstring hoverSound, pressSound;
    bool hoverSoundOn = true, pressSoundOn = true;

private:
    bool DrawLook(const std::shared_ptr<plat::gfx::Texture>& texture, const plat::gfx::Rect& source,
                  const plat::gfx::SpriteTransform& where, uint32_t color) const;
};

// The mouse position in the design space (truncated toward zero).
void GetMouseScreenPos(int& x, int& y);
