/*
 * Keeps one tooltip in globals. The setters replace its text and anchor. DrawTooltip lays the text
 * out again on each call, converts its pixel size into the 1024 x 768 virtual screen and shifts it
 * by the anchor. It then keeps the text on screen and draws it over a translucent black box.
 */
#include "engine/core/Tooltip.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"

std::wstring g_TooltipText;
int32_t g_TooltipAnchor = 0;
const plat::font::Font* g_pTooltipFont = nullptr;

void SetTooltip(const std::wstring& text, int32_t anchor) {
    g_TooltipText = text;
    g_TooltipAnchor = anchor;
}

void SetTooltipById(int textNumber, int32_t anchor) {
    SetTooltip(GameText(textNumber), anchor);
}

void SetTooltipFormatted(const std::wstring& text) {
    g_TooltipText = text.empty() ? std::wstring() : L"{:h}" + text;
    g_TooltipAnchor = 0;
}

void ClearTooltip() {
    g_TooltipText.clear();
}

void DrawTooltip(float x, float y) {
    if (g_TooltipText.empty() || g_ScreenWidth <= 0 || g_ScreenHeight <= 0) return;
    // Made, rendered and released every frame the tooltip shows: tooltips change from frame to frame.
    CFontTexture text;
    text.CreateFromFont(400, g_TooltipText, kAlignLeft, g_pTooltipFont, 0);
    // The texture's size is in back-buffer pixels and is scaled into virtual units: 200 pixels on
    // a 1280-wide screen give 160.
    const int w =
        static_cast<int>(static_cast<float>(text.width) / static_cast<float>(g_ScreenWidth) * 1024.0f);
    const int h =
        static_cast<int>(static_cast<float>(text.height) / static_cast<float>(g_ScreenHeight) * 768.0f);
    if (g_TooltipAnchor == 2)
        x -= static_cast<float>(w / 2);
    else if (g_TooltipAnchor == 1)
        x -= static_cast<float>(w);
    // The right edge is kept 10 units inside the screen first, then the left edge at 0, so a text
    // too wide for both keeps its start visible.
    if (x + static_cast<float>(w) + 10.0f > 1024.0f) x = static_cast<float>(1024 - w - 10);
    if (x < 0.0f) x = 0.0f;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    DrawQuad2D(x - 10.0f, y - 10.0f, x + fw + 10.0f, y + fh + 10.0f, 0xBB000000u);
    text.Draw2D(x, y, kTextAtTopLeft, 0xFFFFFFFFu);
}
