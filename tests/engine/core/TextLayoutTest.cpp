/*
 * Tests CTextLayout, which splits text into words, measures them with a real font, reads colour,
 * break and tab markup, and places the words on wrapped lines with left, right, centre or
 * justified alignment. SetUp loads a font of height 18 and measures a space, whose width and
 * height are the word gap and line cell that the expected positions are built from. It also fixes
 * the screen width at 1024 and fills the colour-code table with 0x100 plus the index, so any
 * colour taken from the table shows which entry it came from.
 */
#include "engine/core/TextLayout.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"

#include <gtest/gtest.h>

using plat::font::MeasureText;

namespace {

class TextLayoutTest : public ::testing::Test {
protected:
    plat::font::FontPtr font;
    int space = 0, cell = 0;

    void SetUp() override {
        plat::font::FontDesc d;
        d.face = L"DejaVu Sans";
        d.height = 18;
        font = plat::font::CreateFont(d);
        ASSERT_TRUE(font);
        space = MeasureText(*font, L" ").cx;
        cell = MeasureText(*font, L" ").cy;
        g_ScreenWidth = 1024;
        for (int i = 0; i < kTextColorCount; ++i)
            g_TextColorCodes[i] = static_cast<uint16_t>(0x100 + i);
    }
    int Width(const wchar_t* s) const { return MeasureText(*font, s).cx; }
    // Lists the texts of the laid-out words in order.
    static std::vector<std::wstring> Texts(const CTextLayout& l) {
        std::vector<std::wstring> out;
        for (const auto& w : l.words)
            out.push_back(w.text);
        return out;
    }
};

} // namespace

TEST_F(TextLayoutTest, SpacesMakeNoEmptyWordsAndWordsAreMeasured) {
    CTextLayout l;
    // Leading, doubled and trailing spaces make no words; the maximum sizes come out one pixel
    // above the largest word, and the second word sits one space after the first.
    l.Layout(1000, 0, 0, kAlignLeft, font.get(), L"  alpha  beta ", 0x0123, 0xF456);
    ASSERT_EQ(Texts(l), (std::vector<std::wstring>{L"alpha", L"beta"}));
    EXPECT_EQ(l.words[0].width, Width(L"alpha"));
    EXPECT_EQ(l.words[0].height, cell);
    EXPECT_EQ(l.words[0].color, 0x0123);
    EXPECT_EQ(l.words[1].shadowColor, 0xF456);
    EXPECT_EQ(l.maxWordWidth, Width(L"alpha") + 1);
    EXPECT_EQ(l.maxWordHeight, cell + 1);
    EXPECT_EQ(l.wordGap, space);
    EXPECT_EQ(l.lineHeight, cell);
    EXPECT_EQ(l.words[1].x, Width(L"alpha") + space);
    // lines holds one count per line, here a single line of two words.
    EXPECT_EQ(l.lines, (std::vector<uint16_t>{2}));
    EXPECT_EQ(l.rightExtent, Width(L"alpha") + space + Width(L"beta"));
}

TEST_F(TextLayoutTest, ColourMarkupAppliesToFollowingWords) {
    CTextLayout l;
    // Each markup token changes the colours of the words that follow it and is itself removed; the
    // final "{:o}" has no word after it and leaves one empty word.
    l.Layout(1000, 0, 0, 0, font.get(), L"a {:h}b c {fdd8}d {fBA3}e {f0z9}f {:6}{:o}g {:x}h {:o}", 0xFFFF,
             0xF000);
    ASSERT_EQ(Texts(l), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L""}));
    EXPECT_EQ(l.words[0].color, 0xFFFF);
    EXPECT_EQ(l.words[1].color, 0x100); // entry 0
    EXPECT_EQ(l.words[2].color, 0x100);
    EXPECT_EQ(l.words[3].color, 0xFDD8);
    EXPECT_EQ(l.words[4].color, 0xFBA3); // upper-case hex digits read as lower-case ones
    EXPECT_EQ(l.words[5].color, 0xF009); // "0" and non-digits count 0
    EXPECT_EQ(l.words[6].color, 0x107);  // "{:6}" is entry 7
    EXPECT_EQ(l.words[6].shadowColor, 0x105);
    EXPECT_EQ(l.words[7].color, 0x107); // an unknown letter changes nothing
    EXPECT_EQ(l.words[7].shadowColor, 0x105);
}

TEST_F(TextLayoutTest, ForcedBreakEndsTheLineAndIsRemoved) {
    CTextLayout l;
    l.Layout(1000, 0, 3, kAlignJustify, font.get(), L"one two {N} three four five", 0xFFFF, 0xF000);
    ASSERT_EQ(Texts(l), (std::vector<std::wstring>{L"one", L"two", L"three", L"four", L"five"}));
    // The first count, 0x102, carries 0x100 on top of the two words of the line that {N} ended;
    // the three words after it make the second line.
    EXPECT_EQ(l.lines, (std::vector<uint16_t>{0x102, 3}));
    EXPECT_EQ(l.words[2].x, 0);
    EXPECT_EQ(l.words[2].y, (cell + 3) + 3); // the line height already holds the gap, which is added again
    // Justification leaves the forced line and the last line alone.
    EXPECT_EQ(l.words[1].x, Width(L"one") + space);
    EXPECT_EQ(l.words[3].x, Width(L"three") + space);
}

TEST_F(TextLayoutTest, WrapsAndAligns) {
    const int wa = Width(L"aaa"), wb = Width(L"bbb"), wc = Width(L"ccc");
    const int W = wa + space + wb + space / 2; // "ccc" goes to the second line
    struct Case {
        int alignment;
        int firstLineShift; // of word 1 relative to left alignment
        int lastLineShift;  // of "ccc"
    };
    // Slack is the unused width of a line. Right alignment shifts by all of it and centring by
    // half, while justification puts the first line's slack into its gap and leaves the last line
    // at the left.
    const int slack1 = W - (wa + space + wb), slack2 = W - wc;
    for (const Case& c : {Case{kAlignLeft, 0, 0}, Case{kAlignRight, slack1, slack2},
                          Case{kAlignCentre, slack1 / 2, slack2 / 2}, Case{kAlignJustify, slack1, 0}}) {
        CTextLayout l;
        l.Layout(W, 0, 2, c.alignment, font.get(), L"aaa bbb ccc", 0xFFFF, 0xF000);
        ASSERT_EQ(l.lines, (std::vector<uint16_t>{2, 1})) << c.alignment;
        EXPECT_EQ(l.words[1].x, wa + space + c.firstLineShift) << c.alignment;
        EXPECT_EQ(l.words[2].x, c.lastLineShift) << c.alignment;
        // The second line starts at the cell height plus the line gap of 2.
        EXPECT_EQ(l.words[2].y, cell + 2) << c.alignment;
        if (c.alignment != kAlignCentre) {
            // rightExtent is checked only where the far edge is exact: the text width for left
            // alignment, and W for right and justified lines.
            EXPECT_EQ(l.rightExtent, c.alignment == kAlignLeft ? wa + space + wb : W) << c.alignment;
        }
    }
}

TEST_F(TextLayoutTest, TooWideWordIsCutIntoPiecesOneCharacterShortOfFitting) {
    const std::wstring word = L"abcdefghijklmnopqrstuvwxyz";
    const int W = Width(L"abcdefgh") + 1; // eight characters fit
    CTextLayout l;
    l.Layout(W, 0, 0, 0, font.get(), word, 0xFFFF, 0xF000);
    ASSERT_GE(l.words.size(), 3u);
    EXPECT_EQ(l.words[0].text, L"abcdefg");
    std::wstring joined;
    for (const auto& w : l.words) {
        joined += w.text;
        // Each piece starts its own line at x 0 and stays inside the width, and the pieces join
        // back into the word.
        EXPECT_LE(w.x + w.width, W);
        EXPECT_EQ(w.x, 0);
    }
    EXPECT_EQ(joined, word);
    EXPECT_EQ(l.lines.size(), l.words.size());
    // Wrapped pieces get no extra line gap here, so the second piece is exactly one cell down.
    EXPECT_EQ(l.words[1].y, cell);
}

TEST_F(TextLayoutTest, WidthNarrowerThanOneCharacterStillEnds) {
    CTextLayout l;
    // A width of 2 fits no character, yet each piece still takes one character, so the layout ends
    // with five pieces.
    l.Layout(2, 0, 0, 0, font.get(), L"WWW MM", 0xFFFF, 0xF000);
    std::wstring joined;
    for (const auto& w : l.words)
        joined += w.text;
    EXPECT_EQ(joined, L"WWWMM");
    EXPECT_EQ(l.words.size(), 5u); // one character per piece
}

TEST_F(TextLayoutTest, TabPositionInVirtualUnits) {
    for (int screen : {1024, 800}) {
        g_ScreenWidth = screen;
        CTextLayout l;
        // The tab "{m512}" is given in units of a 1024-wide screen and scaled to the real width:
        // 512 at 1024, and 512 × 800 / 1024 = 400 at 800.
        l.Layout(1000, 0, 0, kAlignCentre, font.get(), L"Name {m512} Value", 0xFFFF, 0xF000);
        ASSERT_EQ(l.words.size(), 3u);
        EXPECT_EQ(l.words[1].tabPosition, screen == 1024 ? 512 : 400);
        // The tab word belongs to no line; the centring moves the two real words by the same slack.
        EXPECT_EQ(l.lines, (std::vector<uint16_t>{2}));
        const int slack = 1000 - (l.words[1].tabPosition + Width(L"Value"));
        EXPECT_EQ(l.words[2].x, l.words[1].tabPosition + slack / 2);
        EXPECT_EQ(l.words[0].x, slack / 2);
    }
}

TEST_F(TextLayoutTest, LabelledAndNumberedLayouts) {
    const int W = Width(L"xx xx") + 2;
    CTextLayout labelled;
    // The label becomes the first word, with its text width plus 10 as a column, and the body
    // starts at that column.
    labelled.LayoutLabelled(W + 200, 0, 0, 0, font.get(), L"Ann:", L"{:h}xx xx xx");
    ASSERT_EQ(labelled.words[0].text, L"Ann:");
    const int labelWidth = Width(L"Ann:") + 10;
    EXPECT_EQ(labelled.words[0].width, labelWidth);
    EXPECT_EQ(labelled.words[1].x, labelWidth);
    EXPECT_EQ(labelled.mode, kLayoutLabelled);

    CTextLayout numbered;
    // The number becomes the label "12-". The width leaves room for the indent plus "xx xx", so
    // the third word wraps and is indented by the label width plus 10.
    numbered.LayoutNumbered(Width(L"12-") + 10 + W, 0, 0, 0, font.get(), 12, L"xx xx xx");
    EXPECT_EQ(numbered.label, L"12-");
    const int indent = Width(L"12-") + 10;
    ASSERT_EQ(numbered.words.size(), 4u);
    EXPECT_EQ(numbered.words[1].x, indent);
    EXPECT_EQ(numbered.words[3].x, indent); // following lines are indented under the text
    EXPECT_GT(numbered.words[3].y, 0);
    // The call takes no colours, and its words get 0xFFFF.
    EXPECT_EQ(numbered.words[1].color, 0xFFFF);
}

TEST_F(TextLayoutTest, EmptyTextKeepsTheLargestSizes) {
    CTextLayout l;
    l.Layout(500, 0, 0, 0, font.get(), L"Something", 0xFFFF, 0xF000);
    const int maxW = l.maxWordWidth;
    // Laying out only whitespace empties the words and gives a single zero line count, but the
    // maximum sizes from the earlier call remain.
    l.Layout(500, 0, 0, 0, font.get(), L" \t\r\n", 0xFFFF, 0xF000);
    EXPECT_TRUE(l.words.empty());
    EXPECT_EQ(l.maxWordWidth, maxW);
    EXPECT_EQ(l.lines, (std::vector<uint16_t>{0}));
}

TEST_F(TextLayoutTest, CountWords) {
    // Markup is never counted; with true the placeholders "%d" and "%s" aren't counted either,
    // while "100%%" still counts as a word.
    EXPECT_EQ(CTextLayout::CountWords(L"Gold: %d {:h} coins %s", true), 2);
    EXPECT_EQ(CTextLayout::CountWords(L"Gold: %d {:h} coins %s", false), 4);
    EXPECT_EQ(CTextLayout::CountWords(L"100%% {n}", true), 1);
    EXPECT_EQ(CTextLayout::CountWords(L"", true), 0);
}
