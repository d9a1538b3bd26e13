/*
 * Turns a string with inline codes into measured, wrapped and aligned words. Parse splits the text
 * at spaces and turns leading "{...}" codes into each word's colour, shadow, tab position or
 * forced break, then measures the words. Spacing takes the word gap and line height from a space.
 * LayoutLines places the words, splits any that are too wide and then shifts each line for
 * alignment. The Layout functions run these three steps in that order and hold font_ only for the
 * call, so that SplitWord can measure.
 */
#include "engine/core/TextLayout.h"

#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <algorithm>
#include <limits>

namespace {

int16_t ToInt16(int v) {
    return static_cast<int16_t>(
        std::clamp(v, int(std::numeric_limits<int16_t>::min()), int(std::numeric_limits<int16_t>::max())));
}

int HexDigit(wchar_t c) {
    // Only lower-case letters count; Parse lower-cases the code first.
    if (c >= L'1' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return 0; // "0" and anything that is no digit
}

int TabDigit(wchar_t c) {
    return c >= L'1' && c <= L'9' ? c - L'0' : 0;
}

void MeasureWord(STextWord& w, const plat::font::Font* font) {
    const plat::font::Extent e = MeasureWithFont(font, w.text);
    w.width = ToInt16(e.cx);
    w.height = ToInt16(e.cy);
}

// Adds one word to a line record without letting the count spill into the forced-break byte.
void CountWord(uint16_t& line) {
    if ((line & 0xFF) != 0xFF) ++line;
}

} // namespace

plat::font::Extent MeasureWithFont(const plat::font::Font* font, std::wstring_view text) {
    return font ? plat::font::MeasureText(*font, text) : plat::font::Extent{};
}

void CTextLayout::Parse(const std::wstring& source, const plat::font::Font* font, uint16_t color,
                        uint16_t shadowColor) {
    words.clear();
    const std::wstring trimmed = plat::TrimRight(source);
    // An empty or all-space text leaves no words and keeps the previous maxWordWidth and
    // maxWordHeight.
    if (trimmed.empty()) return;

    STextWord first;
    first.color = color;
    first.shadowColor = shadowColor;
    words.push_back(first);
    for (wchar_t c : trimmed) {
        // A space starts a new word only once the last one has text, so leading and repeated
        // spaces make no empty words.
        if (c == L' ') {
            if (!words.back().text.empty()) words.emplace_back();
        } else {
            words.back().text.push_back(c);
        }
    }

    uint16_t current = color, currentShadow = shadowColor;
    for (STextWord& w : words) {
        w.forcedBreak = 0;
        // Codes may stack at the start of a word. Each removed code goes round again on what
        // remains, so "{:r}{:o}Hi" sets the colour, then the shadow, and leaves "Hi".
        for (;;) {
            std::wstring& t = w.text;
            if (t.size() >= 3 && t[0] == L'{') {
                // Only a word that is exactly "{n}" (in any case) breaks. Its text is emptied, so
                // it measures as nothing, and LayoutLines removes it.
                if (plat::EqualsNoCase(t, L"{n}")) {
                    t.clear();
                    w.color = current;
                    w.forcedBreak = 1;
                    break;
                }
                if (t[1] == L':') {
                    const auto& codes = g_TextColorCodes;
                    switch (t[2]) {
                    case L'h':
                    case L'H':
                    case L'1':
                        current = codes[0];
                        break;
                    case L'b':
                    case L'B':
                    case L'2':
                        current = codes[1];
                        break;
                    case L'y':
                    case L'Y':
                    case L'3':
                        current = codes[2];
                        break;
                    case L'r':
                    case L'R':
                    case L'4':
                        current = codes[3];
                        break;
                    case L'5':
                        current = codes[6];
                        break;
                    case L'6':
                        current = codes[7];
                        break;
                    case L'7':
                        current = codes[8];
                        break;
                    case L'o':
                    case L'O':
                        currentShadow = codes[5];
                        break;
                    default:
                        break;
                    }
                    t.erase(0, std::min<size_t>(4, t.size()));
                    continue;
                }
                // A six-character code: the four characters after "{" are lower-cased, and six
                // characters are removed.
                if (t.size() >= 6) {
                    const std::wstring code = plat::ToLower(t.substr(1, 4));
                    t.erase(0, 6);
                    if (code[0] == L'm') {
                        // Three decimal digits give 1024ths of the screen width, so "{m512}" with
                        // g_ScreenWidth 800 gives 400.
                        const int units =
                            100 * TabDigit(code[1]) + 10 * TabDigit(code[2]) + TabDigit(code[3]);
                        w.tabPosition = static_cast<int32_t>(static_cast<float>(units) * (1.0f / 1024.0f) *
                                                             static_cast<float>(g_ScreenWidth));
                        break;
                    }
                    // Four hex digits form the 16-bit colour: "{F80A}" becomes 0xF80A.
                    current = static_cast<uint16_t>((HexDigit(code[0]) << 12) | (HexDigit(code[1]) << 8) |
                                                    (HexDigit(code[2]) << 4) | HexDigit(code[3]));
                    continue;
                }
            }
            w.color = current;
            w.shadowColor = currentShadow;
            break;
        }
    }

    int maxW = 0, maxH = 0;
    for (STextWord& w : words) {
        MeasureWord(w, font);
        maxW = std::max(maxW, int(w.width));
        maxH = std::max(maxH, int(w.height));
    }
    maxWordWidth = maxW + 1;
    maxWordHeight = maxH + 1;
}

void CTextLayout::Spacing(const plat::font::Font* font, int extraWordGap, int extraLineGap) {
    const plat::font::Extent space = MeasureWithFont(font, L" ");
    // Both start from a space's size in the font plus the extra given; with no font they are just
    // the extra.
    wordGap = extraWordGap + space.cx;
    lineHeight = extraLineGap + space.cy;
}

void CTextLayout::SplitWord(size_t index, int startX, int width) {
    if (index >= words.size()) return;
    const std::wstring whole = words[index].text;
    std::wstring probe;
    size_t overflow = whole.size();
    // Grows a prefix one character at a time, measured from startX, until one passes width. With
    // 10-pixel characters, startX 0 and width 35, "abcdef" overflows at "abcd" (k = 3), and cut 2
    // gives "ab" and "cdef".
    for (size_t k = 0; k < whole.size(); ++k) {
        probe.push_back(whole[k]);
        if (startX + MeasureWithFont(font_, probe).cx > width) {
            overflow = k;
            break;
        }
    }
    if (overflow == whole.size()) return; // fits entirely
    // The first part keeps one character less than would fit, but never nothing: a piece that takes no
    // character would be split again forever.
    const size_t cut = std::max<size_t>(overflow >= 1 ? overflow - 1 : 0, 1);
    // A one-character word is left whole: overflow 0 gives cut 1, its full length.
    if (cut >= whole.size()) return;
    STextWord rest = words[index];
    words[index].text = whole.substr(0, cut);
    rest.text = whole.substr(cut);
    MeasureWord(words[index], font_);
    MeasureWord(rest, font_);
    words.insert(words.begin() + static_cast<ptrdiff_t>(index) + 1, std::move(rest));
}

void CTextLayout::LayoutLines(int firstLineX, int continuationX, int width, int lineGap, int alignment) {
    // Starts with one line record. Its low byte counts the line's words, stopping at 255, and
    // 0x100 marks a line ended by a forced break.
    lines.assign(1, 0);
    rightExtent = 0;
    int x = firstLineX, y = 0;
    size_t i = 0;
    auto place = [&](STextWord& w) {
        w.x = ToInt16(x);
        w.y = ToInt16(y);
        x += w.width + wordGap;
        CountWord(lines.back());
    };
    while (i < words.size()) {
        STextWord& w = words[i];
        // The break word is erased, so after layout no break words remain and the alignment pass
        // can count words line by line.
        if (w.forcedBreak) {
            x = continuationX;
            y += lineHeight + lineGap;
            lines.back() |= 0x100;
            lines.push_back(0);
            words.erase(words.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        // A tab word moves x and is neither placed nor counted in a line.
        if (w.tabPosition > 0) {
            x = continuationX + w.tabPosition;
            ++i;
            continue;
        }
        // Only the word's own width must fit; the gap after it does not count against width.
        if (x + w.width <= width) {
            place(w);
            ++i;
            continue;
        }
        x = continuationX;
        // A word too wide for an otherwise empty line is split. The first piece ends this line,
        // and the rest is taken up on the next.
        if (LineWordCount(lines.back()) == 0) {
            w.x = ToInt16(continuationX);
            w.y = ToInt16(y);
            SplitWord(i, continuationX, width);
            // words[i], not w, because the insert in SplitWord can move the vector's storage.
            y += words[i].height + lineGap;
            CountWord(lines.back());
            lines.push_back(0);
            ++i;
            continue;
        }
        // A wrapped line moves down by this word's height plus lineGap; a forced break moves down
        // by lineHeight plus lineGap.
        y += w.height + lineGap;
        lines.push_back(0);
        if (continuationX + w.width > width) continue; // split on the empty line
        place(w);
        ++i;
    }

    // Alignment, line by line. Tab words belong to no line, so they are passed over.
    size_t next = 0;
    for (size_t line = 0; line < lines.size(); ++line) {
        const int count = LineWordCount(lines[line]);
        if (count == 0) continue;
        std::vector<size_t> members;
        // Each line takes the next `count` non-tab words in order. This matches placement because
        // break words are gone and tab words are skipped.
        while (next < words.size() && static_cast<int>(members.size()) < count) {
            if (words[next].tabPosition <= 0) members.push_back(next);
            ++next;
        }
        if (members.empty()) break;
        const STextWord& last = words[members.back()];
        const int slack = width - (last.x + last.width);
        const bool lastLine = line + 1 == lines.size();
        // Right alignment shifts every word by the slack, and centre by half of it. Justify shifts
        // word j by j * slack / (m - 1): three words with slack 10 shift 0, 5 and 10, so the last
        // word ends at width. The last line, a forced-break line and a single-word line are not
        // justified.
        for (size_t j = 0; j < members.size(); ++j) {
            STextWord& w = words[members[j]];
            int shift = 0;
            if (alignment == kAlignRight)
                shift = slack;
            else if (alignment == kAlignCentre)
                shift = slack / 2;
            else if (alignment == kAlignJustify && !lastLine && !LineForced(lines[line]) &&
                     members.size() > 1)
                shift = static_cast<int>(static_cast<int64_t>(j) * slack /
                                         static_cast<int64_t>(members.size() - 1));
            w.x = ToInt16(w.x + shift);
            rightExtent = std::max(rightExtent, int32_t(w.x + w.width));
        }
    }
}

void CTextLayout::Layout(int width, int extraWordGap, int extraLineGap, int alignment,
                         const plat::font::Font* font, const std::wstring& source, uint16_t color,
                         uint16_t shadowColor) {
    font_ = font;
    mode = kLayoutPlain;
    text = source;
    label.clear();
    Parse(source, font, color, shadowColor);
    Spacing(font, extraWordGap, extraLineGap);
    LayoutLines(0, 0, width, extraLineGap, alignment);
    font_ = nullptr;
}

void CTextLayout::LayoutWithLabel(int width, int extraWordGap, int extraLineGap, int alignment,
                                  const plat::font::Font* font, bool indentAll) {
    font_ = font;
    Parse(text, font, 0xFFFF, 0xF000);
    Spacing(font, extraWordGap, extraLineGap);
    const plat::font::Extent e = MeasureWithFont(font, label);
    // The label takes its text width plus 10. Body text starts after it on the first line and,
    // with indentAll, on every line.
    const int labelWidth = e.cx + 10, labelHeight = e.cy;
    if (maxWordWidth < labelWidth) maxWordWidth = labelWidth;
    if (maxWordHeight < labelHeight + 1) maxWordHeight = labelHeight + 1;
    LayoutLines(labelWidth, indentAll ? labelWidth : 0, width, extraLineGap, alignment);
    STextWord w;
    w.text = label;
    w.width = ToInt16(labelWidth);
    w.height = ToInt16(labelHeight);
    // Inserted after LayoutLines, so in these modes words[0] is the label, belongs to no line
    // record and is not shifted by alignment.
    words.insert(words.begin(), std::move(w));
    font_ = nullptr;
}

void CTextLayout::LayoutLabelled(int width, int extraWordGap, int extraLineGap, int alignment,
                                 const plat::font::Font* font, const std::wstring& labelText,
                                 const std::wstring& source) {
    mode = kLayoutLabelled;
    text = source;
    label = labelText;
    LayoutWithLabel(width, extraWordGap, extraLineGap, alignment, font, false);
}

void CTextLayout::LayoutNumbered(int width, int extraWordGap, int extraLineGap, int alignment,
                                 const plat::font::Font* font, int number, const std::wstring& source) {
    mode = kLayoutNumbered;
    text = source;
    label = plat::Format(L"%d-", number);
    LayoutWithLabel(width, extraWordGap, extraLineGap, alignment, font, true);
}

int CTextLayout::CountWords(const std::wstring& source, bool strip) {
    CTextLayout layout;
    // With no font the words are parsed and their codes removed, but they measure as zero.
    layout.Parse(source, nullptr, 0xFFFF, 0xF000);
    int count = 0;
    for (STextWord& w : layout.words) {
        // Stripping drops words that are only a format code: "Score: %d points" counts 2 with
        // strip and 3 without. A break word or a bare tab code is empty and never counts.
        if (strip)
            for (const wchar_t* code : {L"%d", L"%s", L"%f", L"%i", L"%%"})
                plat::ReplaceAll(w.text, code, L"");
        plat::ReplaceAll(w.text, L" ", L"");
        if (!w.text.empty()) ++count;
    }
    return count;
}
