/*
 * Tests the platform text helpers against fixed tables and, where it can, against the C library:
 * case folding for Latin characters below U+0180, case-insensitive compares, trimming, splitting
 * and replacing, number parsing and printing that ignore the locale, a printf-style formatter with
 * limits on hostile formats, and Windows-1250, UTF-8 and UTF-16LE conversions. CheckNumberParsing
 * runs twice, once in the default locale and once under CommaLocale, to show the decimal point
 * stays "." either way. Fmt passes a vector of FormatArg to FormatArgs as a pointer and a count.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Copies each char into a wchar_t, which is only right for ASCII; the snprintf formats and results
// it widens here are ASCII.
std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::wstring Fmt(std::wstring_view format, const std::vector<FormatArg>& args) {
    return FormatArgs(format, args.data(), args.size());
}

// Switches the whole process to a locale whose decimal point is a comma, when the machine has one.
class CommaLocale {
public:
    // Saves the current locale name, then keeps the first candidate whose decimal point really is
    // a comma.
    CommaLocale() {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        // Falls back to "C" when the query returns null, so the destructor always has a name to
        // restore.
        saved_ = previous ? previous : "C";
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "cs_CZ.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = std::localeconv()->decimal_point[0] == ',';
                if (active_) {
                    return;
                }
            }
        }
        // No candidate matched, so the process goes back to its starting locale and Active stays
        // false.
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

} // namespace

// ---- case folding ------------------------------------------------------------------------------

TEST(TextCase, FoldsLetterPairs) {
    const struct {
        wchar_t upper, lower;
    } pairs[] = {
        {L'A', L'a'},     {L'Z', L'z'},     {0x00C0, 0x00E0}, {0x00D6, 0x00F6}, {0x00D8, 0x00F8},
        {0x00DE, 0x00FE}, {0x0178, 0x00FF}, {0x0100, 0x0101}, {0x010C, 0x010D}, {0x0132, 0x0133},
        {0x0136, 0x0137}, {0x0139, 0x013A}, {0x013D, 0x013E}, {0x0147, 0x0148}, {0x014A, 0x014B},
        {0x0160, 0x0161}, {0x0176, 0x0177}, {0x0179, 0x017A}, {0x017D, 0x017E},
    };
    // Each pair is checked in both directions, and a character already in the target case must
    // come back unchanged.
    for (const auto& p : pairs) {
        EXPECT_EQ(ToLowerChar(p.upper), p.lower) << std::hex << int(p.upper);
        EXPECT_EQ(ToUpperChar(p.lower), p.upper) << std::hex << int(p.lower);
        EXPECT_EQ(ToLowerChar(p.lower), p.lower) << std::hex << int(p.lower);
        EXPECT_EQ(ToUpperChar(p.upper), p.upper) << std::hex << int(p.upper);
    }
    // Not letters, or letters without a partner in these blocks.
    for (wchar_t c : {L'@', L'[', L'`', L'{', L'0', wchar_t(0x00D7), wchar_t(0x00F7), wchar_t(0x00DF),
                      wchar_t(0x00B5), wchar_t(0x0130), wchar_t(0x0131), wchar_t(0x0138), wchar_t(0x0149),
                      wchar_t(0x017F), wchar_t(0x0180), wchar_t(0x0391), wchar_t(0x0410), wchar_t(-1)}) {
        // Symbols next to the ASCII letter ranges, letters without a simple partner inside the
        // folded blocks, letters outside them, and an out-of-range value must all pass through
        // unchanged.
        EXPECT_EQ(ToLowerChar(c), c) << std::hex << int(c);
        EXPECT_EQ(ToUpperChar(c), c) << std::hex << int(c);
    }
    // Whole strings fold character by character, with ASCII and the accented letters mixed.
    EXPECT_EQ(ToLower(L"ŽLUŤOUČKÝ Kůň ĽŔ"), L"žluťoučký kůň ľŕ");
    EXPECT_EQ(ToUpper(L"žluťoučký kůň ÿ"), L"ŽLUŤOUČKÝ KŮŇ Ÿ");
}

// glibc's Unicode tables are an independent reference for every character of the folded blocks.
TEST(TextCase, AgreesWithUnicodeSimpleMappings) {
    // The C.UTF-8 locale serves as the reference; without it the test is skipped rather than
    // failed.
    locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    for (wint_t c = 0; c < 0x180; ++c) {
        const wint_t lower = towlower_l(c, utf8);
        const wint_t upper = towupper_l(c, utf8);
        // Mappings that leave the blocks (or turn İ/ı/ſ into ASCII) are deliberately not applied.
        if (lower < 0x180 && c != 0x130) {
            EXPECT_EQ(wint_t(ToLowerChar(wchar_t(c))), lower) << std::hex << c;
        }
        if (upper < 0x180 && c != 0x131 && c != 0x17F) {
            EXPECT_EQ(wint_t(ToUpperChar(wchar_t(c))), upper) << std::hex << c;
        }
    }
    freelocale(utf8);
}

TEST(TextCase, CompareNoCase) {
    const struct {
        const wchar_t *a, *b;
        int sign;
    } cases[] = {
        {L"abc", L"ABC", 0}, {L"ÀBČ", L"àbč", 0}, {L"Ÿ", L"ÿ", 0},    {L"a", L"b", -1},
        {L"B", L"a", 1},     {L"ab", L"abc", -1}, {L"abc", L"ab", 1}, {L"", L"", 0},
        {L"", L"a", -1},     {L"_", L"A", -1}, // folds to lower case, as the C run time's case-insensitive
                                               // compare does
        {L"é", L"z", 1},
    };
    // Only the sign of the result matters: (r > 0) - (r < 0) maps r = -32 to 0 - 1 = -1.
    for (const auto& c : cases) {
        const int r = CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << WideToUtf8(c.a) << "' vs '" << WideToUtf8(c.b) << "'";
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0);
    }
    EXPECT_TRUE(StartsWithNoCase(L"Data\\Maps\\X.map", L"data\\MAPS"));
    EXPECT_TRUE(StartsWithNoCase(L"abc", L""));
    EXPECT_FALSE(StartsWithNoCase(L"ab", L"abc"));
    EXPECT_TRUE(EndsWithNoCase(L"Stone.DDS", L".dds"));
    // The text must be longer than the suffix; "dds" is one character short of ".dds".
    EXPECT_FALSE(EndsWithNoCase(L"dds", L".dds"));
    EXPECT_FALSE(EndsWithNoCase(L"a.ddsx", L".dds"));
}

// ---- trimming, splitting, replacing ------------------------------------------------------------

TEST(TextStrings, TrimSplitReplace) {
    EXPECT_EQ(Trim(L" \t\r\n a b \n"), L"a b");
    EXPECT_EQ(Trim(L" \t "), L"");
    // Vertical tab and form feed are not trimmed.
    EXPECT_EQ(Trim(L"\va\f"), L"\va\f"); // only blank, tab, CR and LF
    EXPECT_EQ(TrimLeft(L"  a  "), L"a  ");
    EXPECT_EQ(TrimRight(L"  a  "), L"  a");

    // n separators always give n + 1 parts, so the empty string gives one empty part.
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> parts;
    } splits[] = {
        {L"a,b,c", {L"a", L"b", L"c"}},
        {L",a,,b,", {L"", L"a", L"", L"b", L""}},
        {L"abc", {L"abc"}},
        {L"", {L""}},
    };
    for (const auto& s : splits) {
        EXPECT_EQ(Split(s.text, L','), s.parts) << WideToUtf8(s.text);
    }

    std::wstring s = L"aaa";
    // "aaa" holds one non-overlapping "aa" from the left, which leaves "ba" and a count of 1.
    EXPECT_EQ(ReplaceAll(s, L"aa", L"b"), 1); // non-overlapping, left to right
    EXPECT_EQ(s, L"ba");
    s = L"x.y.z";
    EXPECT_EQ(ReplaceAll(s, L".", L".."), 2); // the replacement is not searched again
    EXPECT_EQ(s, L"x..y..z");
    s = L"abc";
    // An empty pattern replaces nothing and reports 0.
    EXPECT_EQ(ReplaceAll(s, L"", L"x"), 0);
    EXPECT_EQ(ReplaceAll(s, L"b", L""), 1);
    EXPECT_EQ(s, L"ac");
}

// ---- numbers -----------------------------------------------------------------------------------

namespace {

// Kept in one function so the same expectations can run under each locale.
void CheckNumberParsing() {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // end is the index just past the last character read. Out-of-range values clamp to the int32
    // limits yet still succeed and read every digit: "2147483648" gives kMax with end 10. "0x10"
    // reads only the "0".
    const struct {
        const wchar_t* text;
        int32_t value;
        bool ok;
        size_t end;
    } ints[] = {
        {L"42", 42, true, 2},
        {L"  -17xyz", -17, true, 5},
        {L"\t\n\v\f\r+5", 5, true, 7},
        {L"007", 7, true, 3},
        {L"1 2", 1, true, 1},
        {L"1.9", 1, true, 1},
        {L"0x10", 0, true, 1},
        {L"", 0, false, 0},
        {L"abc", 0, false, 0},
        {L"-", 0, false, 0},
        {L"- 5", 0, false, 0},
        {L"+-5", 0, false, 0},
        {L"2147483647", kMax, true, 10},
        {L"2147483648", kMax, true, 10},
        {L"-2147483648", kMin, true, 11},
        {L"-2147483649", kMin, true, 11},
        {L"99999999999999999999999", kMax, true, 23},
        {L"-99999999999999999999999", kMin, true, 24},
    };
    for (const auto& c : ints) {
        // Seeded so the checks show a failed parse still sets the value to 0 and the end to 0.
        int32_t v = 12345;
        size_t end = 999;
        EXPECT_EQ(ParseIntPrefix(c.text, v, &end), c.ok) << WideToUtf8(c.text);
        EXPECT_EQ(v, c.value) << WideToUtf8(c.text);
        EXPECT_EQ(end, c.end) << WideToUtf8(c.text);
        EXPECT_EQ(ParseInt(c.text), c.value) << WideToUtf8(c.text);
    }

    const double inf = std::numeric_limits<double>::infinity();
    // An exponent is taken only when digits follow it, so "1e+" stops before the "e" with end 1.
    // Overflow gives infinity and underflow gives 0. A zero mantissa with a huge exponent stays 0.
    // The smallest subnormal survives.
    const struct {
        const wchar_t* text;
        double value;
        bool ok;
        size_t end;
    } doubles[] = {
        {L"3.5", 3.5, true, 3},
        {L"  -2.25e2x", -225.0, true, 9},
        {L"0.1", 0.1, true, 3},
        {L"1,5", 1.0, true, 1}, // the decimal point is always "."
        {L".5", 0.5, true, 2},
        {L"+.5E1", 5.0, true, 5},
        {L"5.", 5.0, true, 2},
        {L"1e", 1.0, true, 1},
        {L"1e+", 1.0, true, 1},
        {L"1e-x", 1.0, true, 1},
        {L"2E-3", 0.002, true, 4},
        {L".", 0.0, false, 0},
        {L"-.e5", 0.0, false, 0},
        {L"", 0.0, false, 0},
        {L"x1", 0.0, false, 0},
        {L"inf", 0.0, false, 0}, // only decimal notation is read
        {L"123456789012345678901234567890", 1.2345678901234568e29, true, 30},
        {L"1e400", inf, true, 5},
        {L"-1e400", -inf, true, 6},
        {L"1e-400", 0.0, true, 6},
        {L"0.000001e-999999999999999999999", 0.0, true, 31},
        {L"0e99999999999999999999", 0.0, true, 22},
        {L"4.9406564584124654e-324", 4.9406564584124654e-324, true, 23},
    };
    for (const auto& c : doubles) {
        double v = 12345.0;
        size_t end = 999;
        EXPECT_EQ(ParseDoublePrefix(c.text, v, &end), c.ok) << WideToUtf8(c.text);
        EXPECT_EQ(v, c.value) << WideToUtf8(c.text);
        EXPECT_EQ(end, c.end) << WideToUtf8(c.text);
        EXPECT_EQ(ParseDouble(c.text), c.value) << WideToUtf8(c.text);
    }
    // The sign of negative zero is kept.
    EXPECT_TRUE(std::signbit(ParseDouble(L"-0.0")));

    EXPECT_EQ(DoubleToString(3.14159, 2), L"3.14");
    // No precision, or a negative one, means six digits.
    EXPECT_EQ(DoubleToString(1.5), L"1.500000");
    // 2.5 and 0.125 are exact in binary, so both are ties and round to the even digit.
    EXPECT_EQ(DoubleToString(2.5, 0), L"2"); // exact ties round to even, as printf does
    EXPECT_EQ(DoubleToString(0.125, 2), L"0.12");
    EXPECT_EQ(DoubleToString(-0.0, 1), L"-0.0");
    EXPECT_EQ(DoubleToString(1e20, 1), L"100000000000000000000.0");
    EXPECT_EQ(DoubleToString(-7.0, -3), L"-7.000000");
    EXPECT_EQ(IntToString(std::numeric_limits<int64_t>::min()), L"-9223372036854775808");
    EXPECT_EQ(Format(L"%.2f|%g|%e", 1.5, 0.25, 1.5), L"1.50|0.25|1.500000e+00");
}

} // namespace

TEST(TextNumbers, ParseAndPrintInCLocale) {
    CheckNumberParsing();
}

TEST(TextNumbers, ParseAndPrintUnderCommaDecimalLocale) {
    CommaLocale locale;
    if (!locale.Active()) {
        // CI installs one (scripts/setup) and insists on it; elsewhere the test steps aside.
        const char* required = std::getenv("VAEL_REQUIRE_COMMA_LOCALE");
        ASSERT_FALSE(required && std::string(required) == "1") << "no locale with a comma decimal point";
        GTEST_SKIP() << "no locale with a comma decimal point installed";
    }
    CheckNumberParsing();
}

// ---- formatting --------------------------------------------------------------------------------

TEST(TextFormat, MatchesPrintf) {
    const void* const nullPointer = nullptr;
    // A few results worth tracing: "%d" of 4294967295u reads the bits as signed, giving -1; "%#X"
    // of 0 prints no prefix; "%.0d" of 0 prints nothing.
    const struct {
        const wchar_t* format;
        std::vector<FormatArg> args;
        const wchar_t* expected;
    } cases[] = {
        {L"%03i", {7}, L"007"},
        {L"%.3d", {7}, L"007"},
        {L"%.4f", {3.14159265}, L"3.1416"},
        {L"%5.2f", {3.14159}, L" 3.14"},
        {L"%08.3f", {-3.14159}, L"-003.142"},
        {L"%x %X %#x %#X", {255, 255, 255, 0}, L"ff FF 0xff 0"},
        {L"%x", {-1}, L"ffffffff"},
        {L"%llx", {-1LL}, L"ffffffffffffffff"},
        {L"%u", {4000000000u}, L"4000000000"},
        {L"%d", {4294967295u}, L"-1"},
        {L"%lld %I64d",
         {std::numeric_limits<long long>::min(), 1LL << 40},
         L"-9223372036854775808 1099511627776"},
        {L"%o %#o %#o", {8, 8, 0}, L"10 010 0"},
        {L"%-8s|", {L"ab"}, L"ab      |"},
        {L"%8s|", {L"ab"}, L"      ab|"},
        {L"%+d % d %+d", {5, 5, -5}, L"+5  5 -5"},
        {L"%05d|%-05d|%5.3d", {-42, 42, 7}, L"-0042|42   |  007"},
        {L"%.0d|%.0f|%#.0f", {0, 2.5, 2.0}, L"|2|2."},
        {L"%e|%E", {12345.678, 0.0}, L"1.234568e+04|0.000000E+00"},
        {L"%g|%g|%g|%g|%G", {0.0001, 100000.0, 1e6, 1.5, 1e-5}, L"0.0001|100000|1e+06|1.5|1E-05"},
        {L"%#g|%.3g|%.0g", {1.5, 1234.5, 0.5}, L"1.50000|1.23e+03|0.5"},
        {L"%f|%F|%5.1f|%05f|%+f",
         {-HUGE_VAL, HUGE_VAL, NAN, HUGE_VAL, 1.0},
         L"-inf|INF|  nan|  inf|+1.000000"},
        {L"%c%c%c", {L'A', wchar_t(0x17D), 'z'}, L"AŽz"},
        {L"[%3c]", {L'x'}, L"[  x]"},
        {L"%s|%S|%s|%S", {L"wide", "narrow", "narrow", std::wstring(L"wide")}, L"wide|narrow|narrow|wide"},
        {L"%s|%s", {"\xC5\xBD", "\x8E"}, L"Ž|Ž"}, // narrow text: UTF-8 when valid, else Windows-1250
        {L"%.2s|%-4.1s|", {L"abcdef", L"xyz"}, L"ab|x   |"},
        {L"%*d|%-*d|%*d|%.*f", {5, 42, 5, 42, -5, 42, 2, 3.14159}, L"   42|42   |42   |3.14"},
        {L"%.*f", {-1, 1.0}, L"1.000000"}, // a negative precision counts as none
        {L"100%% %%d", {}, L"100% %d"},
        {L"%hd %ld %ls %hs %ws %lu", {5, 6, L"x", "y", L"z", 7u}, L"5 6 x y z 7"},
        {L"%p", {nullPointer}, L"(nil)"},
        // Arguments of the wrong kind are converted sensibly.
        {L"%s|%s|%d|%f|%d|%u", {42, 2.5, L"abc", "x", 3.9, -2.0}, L"42|2.5|0|0.000000|3|4294967294"},
        // Unknown conversions and a format cut short stay as written.
        {L"%y|%5k|%", {1}, L"%y|%5k|%"},
        {L"abc%-5", {1}, L"abc%-5"},
        // Missing arguments print as empty / zero, never read past the list.
        {L"%d %s %f %c|", {}, L"0  0.000000 |"},
        {L"%s and %s", {L"one"}, L"one and "},
        {L"[%n]", {5}, L"[]"},
    };
    // Fmt is used here because the argument lists come from the table at run time.
    for (const auto& c : cases) {
        EXPECT_EQ(Fmt(c.format, c.args), c.expected) << WideToUtf8(c.format);
    }
    EXPECT_EQ(Format(L"no args"), L"no args");
    EXPECT_EQ(Format(L"%s=%d", std::wstring(L"hp"), 10), L"hp=10");
    const wchar_t* nullText = nullptr;
    // A null wide string prints as "(null)" instead of being read.
    EXPECT_EQ(Format(L"%s", nullText), L"(null)");
}

TEST(TextFormat, HostileFormatsAreBounded) {
    // Everything missing: %s prints nothing, %n nothing, and the huge width is capped.
    const std::wstring hostile = Format(L"%s%s%s%n%999999999d");
    // The three %s and the %n have no arguments and print nothing, and the missing int prints as
    // 0, right-aligned in a width capped at 4096. That gives exactly 4096 characters ending in
    // '0'.
    ASSERT_EQ(hostile.size(), 4096u);
    EXPECT_EQ(hostile.back(), L'0');
    // Precision is capped the same way: "1." plus 4096 zeros is 2 + 4096 characters.
    EXPECT_EQ(Format(L"%.999999999f", 1.0).size(), 2u + 4096u);
    // A width of INT_MIN still ends up at the 4096 cap.
    EXPECT_EQ(Format(L"%*d", std::numeric_limits<int>::min(), 1).size(), 4096u);
    // A precision above the string length prints the whole string.
    EXPECT_EQ(Format(L"%.*s", std::numeric_limits<int>::max(), L"abc"), L"abc");
    // With precision capped at 4096 the result is "1.", 4096 digits and "e+00", which is 2 + 4096
    // + 4; the capped width adds no padding because the text is already that long.
    EXPECT_EQ(Format(L"%99999999999999999999999999.99999999999999999999e", 1.0).size(), 4096u + 2u + 4u);
    // A %n with an argument in its slot still writes nothing through it.
    int target = 17;
    // target still holding 17 afterwards shows nothing was written through the pointer.
    EXPECT_EQ(Format(L"a%nb", static_cast<const void*>(&target)), L"ab");
    EXPECT_EQ(target, 17);
    // Format text taken straight from game data with stray specifiers.
    // "% o" is an octal conversion that takes the string (as 0); the %s then finds nothing.
    EXPECT_EQ(Format(L"50% off %s!", L"today"), L"500ff !");
}

// Every flag/width/precision combination against the C library itself (this process runs in "C").
TEST(TextFormat, SweepAgainstSnprintf) {
    // Each combination is built with snprintf and rendered twice, by snprintf and by Format;
    // ASSERT stops at the first mismatch instead of flooding the log.
    const char* flags[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#"};
    const char* widths[] = {"", "1", "9"};
    const char* precisions[] = {"", ".0", ".1", ".3", ".12"};
    const int ints[] = {
        0, 1, -1, 42, -42, 255, 1000000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    const double doubles[] = {0.0,   -0.0,        1.0,    0.5,      2.5,       3.14159, -1234.5678, 1e-5,
                              1e300, 123456789.0, 0.0001, 99999.95, 9.9999e-5, 0.95,    1e15,       5e-324};
    // 512 bytes holds the longest case, 1e300 printed with %.12f, at about 315 characters.
    char format[32];
    char expected[512];
    for (const char* f : flags) {
        for (const char* w : widths) {
            for (const char* p : precisions) {
                for (char conv : {'d', 'i', 'u', 'o', 'x', 'X'}) {
                    std::snprintf(format, sizeof format, "%%%s%s%s%c", f, w, p, conv);
                    for (int v : ints) {
                        std::snprintf(expected, sizeof expected, format, v);
                        ASSERT_EQ(Format(Widen(format), v), Widen(expected)) << format << " " << v;
                    }
                }
                for (char conv : {'f', 'F', 'e', 'E', 'g', 'G'}) {
                    std::snprintf(format, sizeof format, "%%%s%s%s%c", f, w, p, conv);
                    for (double v : doubles) {
                        std::snprintf(expected, sizeof expected, format, v);
                        ASSERT_EQ(Format(Widen(format), v), Widen(expected)) << format << " " << v;
                    }
                }
            }
        }
    }
}

// ---- code pages ----------------------------------------------------------------------------------

TEST(TextCodePage, Windows1250RoundTrip) {
    std::string all;
    // All 256 byte values must decode to 256 wide characters and encode back to the same bytes.
    for (int b = 0; b < 256; ++b) {
        all.push_back(char(b));
    }
    const std::wstring wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(WideToAnsi(wide), all);
    for (int b = 0; b < 0x80; ++b) {
        EXPECT_EQ(wide[b], wchar_t(b));
    }
    // These bytes map to the wide character of the same value, which keeps the round trip
    // lossless.
    for (int b : {0x81, 0x83, 0x88, 0x90, 0x98}) {
        EXPECT_EQ(wide[b], wchar_t(b)) << std::hex << b;
    }
    // Fixed byte-to-character pairs, checked one by one.
    const struct {
        uint8_t byte;
        wchar_t wide;
    } known[] = {
        {0x80, 0x20AC}, {0x82, 0x201A}, {0x8A, 0x0160}, {0x8C, 0x015A}, {0x8D, 0x0164}, {0x8E, 0x017D},
        {0x8F, 0x0179}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9C, 0x015B}, {0x9D, 0x0165},
        {0x9E, 0x017E}, {0x9F, 0x017A}, {0xA1, 0x02C7}, {0xA3, 0x0141}, {0xA5, 0x0104}, {0xB9, 0x0105},
        {0xBC, 0x013D}, {0xC0, 0x0154}, {0xC8, 0x010C}, {0xD7, 0x00D7}, {0xD9, 0x016E}, {0xDE, 0x0162},
        {0xE8, 0x010D}, {0xF0, 0x0111}, {0xF5, 0x0151}, {0xFF, 0x02D9},
    };
    for (const auto& k : known) {
        EXPECT_EQ(wide[k.byte], k.wide) << std::hex << int(k.byte);
    }
    // Characters the code page lacks, including C1 controls whose byte means something else.
    EXPECT_EQ(WideToAnsi(std::wstring{L'A', wchar_t(0x20AC), wchar_t(0x03A9), wchar_t(0x0082),
                                      wchar_t(0x1F600), wchar_t(0xFFFD), wchar_t(-5)}),
              "A\x80?????");
}

// ---- Unicode encodings -------------------------------------------------------------------------

TEST(TextUnicode, Utf8) {
    // The four characters take one, two, three and four UTF-8 bytes.
    const std::wstring text = L"aŽ€\U0001F600";
    const std::string utf8 = "a\xC5\xBD\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(WideToUtf8(text), utf8);
    EXPECT_EQ(Utf8ToWide(utf8), text);

    const std::wstring bad(1, wchar_t(0xFFFD));
    const struct {
        std::string bytes;
        std::wstring wide;
    } invalid[] = {
        {"\x80", bad},
        {"a\xC3", L"a" + bad},
        {"\xC0\xAF", bad + bad},                     // overlong
        {"\xE0\x80\xAF", bad + bad + bad},           // overlong
        {"\xED\xA0\x80", bad + bad + bad},           // encoded surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad}, // above U+10FFFF
        {"\xE2\x82"
         "A",
         bad + L"A"}, // truncated sequence: one replacement
        {"\xF0\x9F\x98", bad},
        {"\xFF\xFE", bad + bad},
    };
    // A truncated but otherwise valid start of a sequence gives one U+FFFD, while each byte that
    // cannot belong to a valid sequence gives its own.
    for (const auto& c : invalid) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.wide);
    }
    // Values that are not Unicode scalar values are written as U+FFFD; stray pairs are combined.
    EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD800), L'x', wchar_t(0x110000)}),
              "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // A high and low surrogate next to each other combine into one four-byte sequence.
    EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
}

TEST(TextUnicode, Utf16Le) {
    // "A" and "Ž" take one unit each and the emoji takes a surrogate pair: 4 units, 8 bytes, low
    // byte first.
    const std::wstring text = L"AŽ\U0001F600";
    const std::string bytes("A\0\x7D\x01\x3D\xD8\x00\xDE", 8);
    EXPECT_EQ(WideToUtf16Le(text), bytes);
    auto decode = [](const std::string& b) {
        return Utf16LeToWide(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    EXPECT_EQ(decode(bytes), text);
    // A trailing odd byte cannot form a unit and is dropped.
    EXPECT_EQ(decode(bytes + "Z"), text); // odd trailing byte ignored

    const wchar_t bad = 0xFFFD;
    EXPECT_EQ(decode(std::string("\x3D\xD8"
                                 "A\0",
                                 4)),
              (std::wstring{bad, L'A'})); // lone high surrogate
    EXPECT_EQ(decode(std::string("\x00\xDE"
                                 "A\0",
                                 4)),
              (std::wstring{bad, L'A'}));                                        // lone low surrogate
    EXPECT_EQ(decode(std::string("A\0\x3D\xD8", 4)), (std::wstring{L'A', bad})); // high at the end
    EXPECT_EQ(decode(std::string()), L"");
    // A null pointer with a nonzero length yields the empty string.
    EXPECT_EQ(Utf16LeToWide(nullptr, 4), L"");
    // A lone low surrogate is written as U+FFFD, low byte first.
    EXPECT_EQ(WideToUtf16Le(std::wstring{wchar_t(0xDC00)}), "\xFD\xFF");
}
