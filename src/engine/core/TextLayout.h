// Word-wrapped, coloured text: splits a text into words, reads the inline markup, measures every word
// with a font and places the words on lines of a given width with left, right, centred or justified
// alignment. The font textures copy the placed words into a texture one by one.
//
// Markup (a word that starts with "{"):
//   "{n}"            forced line break
//   "{:h}" .. "{:7}" interface colour (h/1 b/2 y/3 r/4 5 6 7) for this and the following words;
//                    "{:o}" the shadow colour; the markup may stand in front of the word it colours
//   "{fxxx}"         a colour as four hexadecimal digits (alpha, red, green, blue; A4R4G4B4)
//   "{mddd}"         a tab: the next word starts ddd units (of the 1024-wide virtual screen) from the
//                    line start
// Layouts can carry a leading label: a speaker's name, or a number followed by "-".
#pragma once

#include "platform/font/Font.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct STextWord {
    std::wstring text;
    int16_t width = 0, height = 0;
    int16_t x = 0, y = 0; // y: top of the word's line
    uint16_t color = 0xFFFF;
    uint16_t shadowColor = 0xF000;
    uint8_t forcedBreak = 0;
    int32_t tabPosition = 0; // pixels; 0 none
};

inline constexpr int kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2, kAlignJustify = 4;
inline constexpr int kLayoutPlain = 0, kLayoutNumbered = 1, kLayoutLabelled = 2;

class CTextLayout {
public:
    CTextLayout() = default;

    // The font may be null: every word then measures 0 x 0.
    void Layout(int width, int extraWordGap, int extraLineGap, int alignment, const plat::font::Font* font,
                const std::wstring& text, uint16_t color, uint16_t shadowColor);
    // White text with a black shadow after the label, whose width (+10) indents the first line.
    void LayoutLabelled(int width, int extraWordGap, int extraLineGap, int alignment,
                        const plat::font::Font* font, const std::wstring& label, const std::wstring& text);
    // As labelled with the label "<number>-"; every line is indented under the text.
    void LayoutNumbered(int width, int extraWordGap, int extraLineGap, int alignment,
                        const plat::font::Font* font, int number, const std::wstring& text);
    // Words of the text that are not empty once markup (and, with `strip`, format codes) is removed.
    static int CountWords(const std::wstring& text, bool strip);

    // Parts, public for the renderers and tests.
    void Parse(const std::wstring& text, const plat::font::Font* font, uint16_t color, uint16_t shadowColor);
    void LayoutLines(int firstLineX, int continuationX, int width, int lineGap, int alignment);
    // Splitting measures with the font of the layout operation running.
    void SplitWord(size_t index, int startX, int width);

    static int LineWordCount(uint16_t line) { return line & 0xFF; }
    static bool LineForced(uint16_t line) { return (line >> 8) != 0; }

    std::wstring text;
    std::wstring label;
    std::vector<STextWord> words;
    int32_t maxWordWidth = 0;
    int32_t maxWordHeight = 0;
    int32_t wordGap = 0;
    int32_t lineHeight = 0;
    int32_t mode = kLayoutPlain;
    int32_t rightExtent = 0;
    std::vector<uint16_t> lines;

private:
    void Spacing(const plat::font::Font* font, int extraWordGap, int extraLineGap);
    void LayoutWithLabel(int width, int extraWordGap, int extraLineGap, int alignment,
                         const plat::font::Font* font, bool indentAll);
    const plat::font::Font* font_ = nullptr; // the font of the last layout operation
};

// Extent of a text in a font; 0 x 0 without a font.
plat::font::Extent MeasureWithFont(const plat::font::Font* font, std::wstring_view text);
