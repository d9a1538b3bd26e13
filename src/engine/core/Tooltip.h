// The one tooltip of the game: the frame clears it first thing, whatever finds the cursor over something
// sets it during its update (the last setter wins), and the frame draws it near the cursor at the end.
#pragma once

#include "platform/font/Font.h"

#include <cstdint>
#include <string>

extern std::wstring g_TooltipText; // may hold layout markup; empty: no tooltip
// 0: x is the text's left edge; 1: the text ends at x; 2: the text is centred on x.
extern int32_t g_TooltipAnchor;
// The font tooltips are drawn in; the game points it at its 18-pixel interface font once fonts exist.
extern const plat::font::Font* g_pTooltipFont;

void SetTooltip(const std::wstring& text, int32_t anchor);
void SetTooltipById(int textNumber, int32_t anchor);
// The whole text in the first interface colour ("{:h}" in front); an empty text leaves no tooltip.
void SetTooltipFormatted(const std::wstring& text);
void ClearTooltip();
// x, y in the virtual 1024 x 768 screen.
void DrawTooltip(float x, float y);
