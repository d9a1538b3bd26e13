/*
 * Provides the program's text toolkit on wide strings. It has case mapping limited to ASCII,
 * Latin-1 and Latin Extended-A, with no-case comparison, trimming, splitting and replacing built
 * on it. It parses numbers in the manner of the C locale and has a printf-style formatter that
 * reads typed FormatArg values. It also converts between wide strings and Windows-1250 bytes,
 * UTF-16LE and UTF-8. The formatter pulls arguments left to right, and the conversion helpers for
 * each kind of value turn a missing argument into 0 or empty text. Narrow text is decoded as UTF-8
 * when it is valid UTF-8 and through the Windows-1250 table otherwise.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plat {

// ---- case and comparison -------------------------------------------------------------------

wchar_t ToLowerChar(wchar_t c) {
    // The mapping is chosen by range. Code points outside ASCII, Latin-1 and Latin Extended-A come
    // back unchanged, so Greek or Cyrillic letters are never folded.
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        return (u >= 'A' && u <= 'Z') ? wchar_t(u + 32) : c;
    }
    // The Latin-1 capitals U+00C0..U+00DE move up by 0x20 to their small letters. U+00D7, the
    // multiplication sign, is skipped because it is not a letter.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) {
        return wchar_t(u + 0x20);
    }
    if (u < 0x100 || u > 0x17F) {
        return c;
    }
    // Latin Extended-A: pairs start on even code points, except two runs that start on odd ones.
    // U+0130/U+0131 (dotted/dotless I), U+0138, U+0149 and U+017F have no partner in the block.
    if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177)) {
        // In the even-start runs a capital is even and its small letter is the next odd code
        // point. For example U+0100 becomes U+0101, and U+0101 is already small so it is returned
        // as is.
        return (u % 2 == 0) ? wchar_t(u + 1) : c;
    }
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) {
        // In the odd-start runs the capital is odd. For example U+0139 becomes U+013A.
        return (u % 2 == 1) ? wchar_t(u + 1) : c;
    }
    // U+0178 is the one pair that crosses blocks: its small letter is U+00FF in Latin-1.
    if (u == 0x178) {
        return wchar_t(0xFF);
    }
    return c;
}

// This is the exact inverse of ToLowerChar, range by range. U+00DF lies below 0xE0 and is left as
// is, since it has no single-character capital here.
wchar_t ToUpperChar(wchar_t c) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        return (u >= 'a' && u <= 'z') ? wchar_t(u - 32) : c;
    }
    // The Latin-1 small letters U+00E0..U+00FE move down by 0x20. U+00F7, the division sign, is
    // skipped.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
        return wchar_t(u - 0x20);
    }
    if (u == 0xFF) {
        return wchar_t(0x178);
    }
    if (u < 0x100 || u > 0x17F) {
        return c;
    }
    if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177)) {
        // A small letter in an even-start run is odd and steps down one. For example U+0101
        // becomes U+0100.
        return (u % 2 == 1) ? wchar_t(u - 1) : c;
    }
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) {
        // A small letter in an odd-start run is even and steps down one. For example U+013A
        // becomes U+0139.
        return (u % 2 == 0) ? wchar_t(u - 1) : c;
    }
    return c;
}

// Each character maps to exactly one character, so the result always has the same length as the
// input.
std::wstring ToLower(std::wstring_view s) {
    std::wstring r(s);
    MakeLower(r);
    return r;
}

std::wstring ToUpper(std::wstring_view s) {
    std::wstring r(s);
    MakeUpper(r);
    return r;
}

void MakeLower(std::wstring& s) {
    for (wchar_t& c : s) {
        c = ToLowerChar(c);
    }
}

void MakeUpper(std::wstring& s) {
    for (wchar_t& c : s) {
        c = ToUpperChar(c);
    }
}

// The lowered code units are compared numerically; this is not locale collation. For example "abc"
// against "ABD" meets 'c' (0x63) against 'd' (0x64) and returns -1. When one string is a prefix of
// the other, the shorter one sorts first, so "ab" against "abc" also returns -1.
int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = static_cast<uint32_t>(ToLowerChar(a[i]));
        const uint32_t y = static_cast<uint32_t>(ToLowerChar(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // The size test short-circuits, so strings of different lengths are never scanned.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
    // Only the first prefix.size() characters of s are compared. A prefix longer than s fails
    // before substr is reached.
    return s.size() >= prefix.size() && CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWithNoCase(std::wstring_view s, std::wstring_view suffix) {
    // The size test comes first, so s.size() - suffix.size() cannot wrap around.
    return s.size() >= suffix.size() && CompareNoCase(s.substr(s.size() - suffix.size()), suffix) == 0;
}

bool IsSpace(wchar_t c) {
    // Only space, tab, CR and LF count here. The number parsers use IsNumberSpace, which also
    // accepts vertical tab and form feed.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring TrimLeft(std::wstring_view s) {
    size_t b = 0;
    while (b < s.size() && IsSpace(s[b])) {
        ++b;
    }
    return std::wstring(s.substr(b));
}

std::wstring TrimRight(std::wstring_view s) {
    size_t e = s.size();
    while (e > 0 && IsSpace(s[e - 1])) {
        --e;
    }
    return std::wstring(s.substr(0, e));
}

// The e > b bound means an all-blank string ends with b == e and returns empty, without the two
// scans crossing.
std::wstring Trim(std::wstring_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsSpace(s[b])) {
        ++b;
    }
    while (e > b && IsSpace(s[e - 1])) {
        --e;
    }
    return std::wstring(s.substr(b, e - b));
}

// The result always has at least one element, and empty fields are kept. An empty input gives one
// empty string, and "a,,b" with ',' gives "a", "", "b". A trailing separator gives a trailing
// empty field.
std::vector<std::wstring> Split(std::wstring_view s, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(separator, start);
        if (pos == std::wstring_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

int ReplaceAll(std::wstring& s, std::wstring_view from, std::wstring_view to) {
    // An empty pattern would match at every position without advancing. It is rejected, and s is
    // left unchanged.
    if (from.empty()) {
        return 0;
    }
    std::wstring out;
    int count = 0;
    size_t start = 0;
    for (;;) {
        // Matches are found left to right and never overlap. The search continues in s rather than
        // in out, so inserted text is never rescanned. For example "aaa" with "aa" replaced gives
        // one replacement and leaves the last 'a'.
        const size_t pos = s.find(from, start);
        if (pos == std::wstring::npos) {
            break;
        }
        out.append(s, start, pos - start);
        out.append(to);
        start = pos + from.size();
        ++count;
    }
    // s is rebuilt only when something matched. Without a match it is left untouched and 0 is
    // returned.
    if (count > 0) {
        out.append(s, start, std::wstring::npos);
        s.swap(out);
    }
    return count;
}

// ---- numbers in the "C" locale ---------------------------------------------------------------

namespace {

// What the C run time skips before a number (isspace in the "C" locale).
bool IsNumberSpace(wchar_t c) {
    // The range from '\t' to '\r' takes in tab, LF, vertical tab, form feed and CR, matching
    // isspace in the "C" locale.
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

} // namespace

// The parse works like strtol in base 10: leading space, an optional sign, then digits. Trailing
// text is ignored. On success *end is the index just past the last digit. Without any digit,
// including a bare sign such as "-x", value and *end are 0 and the result is false.
bool ParseIntPrefix(std::wstring_view s, int32_t& value, size_t* end) {
    size_t i = 0;
    while (i < s.size() && IsNumberSpace(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
        negative = s[i] == L'-';
        ++i;
    }
    // Accumulate the magnitude with room for INT32_MIN and saturate beyond it.
    const int64_t limit = negative ? int64_t(std::numeric_limits<int32_t>::max()) + 1
                                   : int64_t(std::numeric_limits<int32_t>::max());
    // The magnitude is clamped at every step, so magnitude * 10 stays far inside int64_t. For
    // example "-2147483648" uses the limit 2147483648 and negation gives exactly INT32_MIN, while
    // "99999999999" saturates to 2147483647.
    int64_t magnitude = 0;
    const size_t firstDigit = i;
    while (i < s.size() && IsDigit(s[i])) {
        magnitude = std::min(limit, magnitude * 10 + (s[i] - L'0'));
        ++i;
    }
    if (i == firstDigit) {
        value = 0;
        if (end) {
            *end = 0;
        }
        return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    if (end) {
        *end = i;
    }
    return true;
}

// The success flag is dropped. Unparsable text gives 0, and "12abc" gives 12.
int32_t ParseInt(std::wstring_view s) {
    int32_t v = 0;
    ParseIntPrefix(s, v);
    return v;
}

// The accepted grammar is: space, sign, digits, an optional '.' with digits, and an optional
// exponent. There is no hex, inf or nan. The matched digits are rebuilt as ASCII "int.frac" + "e"
// + exponent for from_chars, and the sign is applied afterwards because from_chars rejects a
// leading '+'.
bool ParseDoublePrefix(std::wstring_view s, double& value, size_t* end) {
    size_t i = 0;
    while (i < s.size() && IsNumberSpace(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
        negative = s[i] == L'-';
        ++i;
    }
    // Collect the mantissa digits as plain ASCII; from_chars does the correctly rounded conversion.
    std::string text;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        text.push_back(char(s[i]));
        ++i;
        ++digits;
    }
    const size_t intDigits = digits;
    // A point is consumed only when a digit stands on at least one side of it. So "5." and ".5"
    // parse, while a lone "." leaves i before it and fails below.
    if (i < s.size() && s[i] == L'.') {
        size_t j = i + 1;
        std::string fraction;
        while (j < s.size() && IsDigit(s[j])) {
            fraction.push_back(char(s[j]));
            ++j;
        }
        if (digits > 0 || !fraction.empty()) {
            text.push_back('.');
            text += fraction;
            digits += fraction.size();
            i = j;
        }
    }
    // With no mantissa digit at all, the function fails with value 0 and *end 0, whatever sign or
    // point came before.
    if (digits == 0) {
        value = 0.0;
        if (end) {
            *end = 0;
        }
        return false;
    }
    // The exponent is taken only when at least one digit follows; it is clamped so that absurdly
    // long exponents cannot overflow anything (the result is 0 or infinity long before the clamp).
    int64_t exponent = 0;
    // An 'e' with no digit after it, as in "1e" or "1e+", is not consumed. *end then points at the
    // 'e' and the exponent stays 0.
    if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < s.size() && (s[j] == L'+' || s[j] == L'-')) {
            expNegative = s[j] == L'-';
            ++j;
        }
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) {
                exponent = std::min<int64_t>(100000, exponent * 10 + (s[j] - L'0'));
                ++j;
            }
            if (expNegative) {
                exponent = -exponent;
            }
            i = j;
        }
    }
    // An exponent is always appended, so "12.5" becomes "12.5e0". from_chars in its general format
    // accepts that.
    text += 'e';
    text += std::to_string(exponent);

    double result = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    // On result_out_of_range, from_chars leaves result unmodified. The outcome is therefore
    // decided from the decimal position of the leading non-zero digit plus the exponent.
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude of the first non-zero digit.
        int64_t magnitude = 0;
        const size_t firstNonZero = text.find_first_of("123456789");
        if (firstNonZero == std::string::npos) {
            result = 0.0;
        } else {
            // The '.' sits at index intDigits, which is why one is subtracted for digits after it.
            // "123e400": the first non-zero is at 0 with intDigits 3, giving magnitude 3, and 3 +
            // 400 > 0 gives HUGE_VAL. "0.001e-400": the first non-zero is at index 4 with
            // intDigits 1, giving -(4 - 1 - 1) = -2, and -402 gives 0.
            magnitude = firstNonZero < intDigits ? int64_t(intDigits - firstNonZero)
                                                 : -int64_t(firstNonZero - intDigits - 1);
            result = (magnitude + exponent > 0) ? HUGE_VAL : 0.0;
        }
    } else if (ec != std::errc()) {
        result = 0.0;
    }
    // The sign is applied last, so "-0" and any negative underflow yield -0.0.
    value = negative ? -result : result;
    if (end) {
        *end = i;
    }
    return true;
}

double ParseDouble(std::wstring_view s) {
    double v = 0.0;
    ParseDoublePrefix(s, v);
    return v;
}

// The 32 chars hold any int64_t; the longest, with its minus sign, is 20 chars.
std::wstring IntToString(int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::wstring(buf, r.ptr);
}

namespace {

// These caps bound the widths and precisions taken from the format, and so the buffers and padding
// they size.
constexpr int kMaxPrecision = 4096;
constexpr int kMaxWidth = 4096;

// Fixed or scientific notation of a finite, non-negative value, as printf's %f / %e with the given
// precision (to_chars follows the same rules, including at least two exponent digits).
std::string ToChars(double v, std::chars_format fmt, int precision) {
    // Fixed notation of the largest double has 309 integer digits. precision plus 400 therefore
    // always leaves room for the digits, point and exponent. If to_chars still fails, the result
    // is empty.
    std::string buf(static_cast<size_t>(precision) + 400, '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    buf.resize(r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf.data()) : 0);
    return buf;
}

// The body of a %f %e %g conversion of |v| (finite), without sign or padding.
std::string FloatBody(double v, char conv, int precision, bool alternate) {
    // The sign is dropped here; FormatFloat emits it as the prefix.
    v = std::fabs(v);
    std::string s;
    // OR-ing with 0x20 lowercases an ASCII letter, so 'F', 'E' and 'G' take the same branches as
    // their small forms.
    const char lower = char(conv | 0x20);
    if (lower == 'f') {
        s = ToChars(v, std::chars_format::fixed, precision);
        // With '#' and precision 0 the point is kept: 3.0 gives "3." in %f and "3.e+00" in %e.
        if (alternate && precision == 0) {
            s += '.';
        }
    } else if (lower == 'e') {
        s = ToChars(v, std::chars_format::scientific, precision);
        if (alternate && precision == 0) {
            s.insert(s.find('e'), 1, '.');
        }
    } else {
        // For %g a precision of 0 means one significant digit, as in C.
        const int p = precision == 0 ? 1 : precision;
        // The exponent the value has once rounded to p significant digits decides the notation.
        const std::string sci = ToChars(v, std::chars_format::scientific, p - 1);
        const size_t epos = sci.find('e');
        const int x = epos == std::string::npos ? 0 : std::atoi(sci.c_str() + epos + 1);
        if (x < p && x >= -4) {
            s = ToChars(v, std::chars_format::fixed, p - 1 - x);
        } else {
            s = sci;
        }
        const size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        const std::string expPart = e == std::string::npos ? std::string() : s.substr(e);
        // Without '#', trailing zeros and then a bare point are stripped. This happens only when
        // the mantissa has a point, so "100" keeps its zeros.
        if (!alternate) {
            if (mantissa.find('.') != std::string::npos) {
                while (!mantissa.empty() && mantissa.back() == '0') {
                    mantissa.pop_back();
                }
                if (!mantissa.empty() && mantissa.back() == '.') {
                    mantissa.pop_back();
                }
            }
        } else if (mantissa.find('.') == std::string::npos) {
            mantissa += '.';
        }
        s = mantissa + expPart;
    }
    // Upper-case conversions raise every letter, including the exponent 'e'.
    if (conv >= 'A' && conv <= 'Z') {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z') {
                c = char(c - 32);
            }
        }
    }
    return s;
}

// Holds one conversion's flags, width, precision and integer size as FormatArgs parsed them.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: not given
    bool wide64 = false; // ll, I64, j, z, t: integers are taken at 64 bits
};

// Each byte becomes the code unit of the same value. The callers pass only ASCII signs, prefixes
// and digits.
void AppendWidened(std::wstring& out, std::string_view s) {
    for (char c : s) {
        out.push_back(wchar_t(static_cast<unsigned char>(c)));
    }
}

// Places sign/prefix, zero padding and blank padding around a body as printf does.
void AppendPadded(std::wstring& out, const Spec& spec, std::string_view prefix, std::string_view body,
                  bool zeroPadAllowed) {
    // Example with width 8, prefix "-" and body "42": pad is 5. This gives "     -42" by default,
    // "-0000042" with '0', and "-42     " with '-'. A width no larger than the text adds nothing.
    const size_t len = prefix.size() + body.size();
    const size_t pad = spec.width > 0 && size_t(spec.width) > len ? size_t(spec.width) - len : 0;
    if (spec.left) {
        AppendWidened(out, prefix);
        AppendWidened(out, body);
        out.append(pad, L' ');
    } else if (spec.zero && zeroPadAllowed) {
        AppendWidened(out, prefix);
        out.append(pad, L'0');
        AppendWidened(out, body);
    } else {
        out.append(pad, L' ');
        AppendWidened(out, prefix);
        AppendWidened(out, body);
    }
}

// For text the precision is a maximum length, and padding is always blanks, never zeros.
void AppendTextPadded(std::wstring& out, const Spec& spec, std::wstring_view text) {
    if (spec.precision >= 0 && text.size() > size_t(spec.precision)) {
        text = text.substr(0, size_t(spec.precision));
    }
    const size_t pad =
        spec.width > 0 && size_t(spec.width) > text.size() ? size_t(spec.width) - text.size() : 0;
    if (!spec.left) {
        out.append(pad, L' ');
    }
    out.append(text);
    if (spec.left) {
        out.append(pad, L' ');
    }
}

// This is declared here because the definition comes in the later anonymous-namespace block of the
// same file.
bool IsValidUtf8(std::string_view s);

// Narrow strings are UTF-8 when they are valid UTF-8 (text from the system and from our own sources),
// otherwise bytes of the data's code page.
std::wstring NarrowToWide(std::string_view s) {
    // Pure ASCII is valid UTF-8, and both decoders map it the same way, so it comes out identical
    // on either path.
    return IsValidUtf8(s) ? Utf8ToWide(s) : AnsiToWide(s);
}

// Integer view of an argument for the integer conversions. Strings and missing arguments are 0.
struct IntValue {
    bool negative = false;
    // For a negative signed value the magnitude is its absolute value. negative carries the sign
    // separately, so INT64_MIN needs no signed negation.
    uint64_t magnitude = 0; // absolute value when signed, raw value when unsigned
};

// Variant indices: 0 is int64_t, 1 is uint64_t, 2 is double and 5 is a pointer. Strings and
// anything else read as 0.
IntValue SignedValue(const FormatArg* arg, bool wide64) {
    int64_t v = 0;
    bool isUnsignedBig = false;
    uint64_t big = 0;
    if (arg) {
        switch (arg->value.index()) {
        case 0:
            v = std::get<0>(arg->value);
            break;
        case 1: {
            const uint64_t u = std::get<1>(arg->value);
            // Without a 64-bit modifier, a uint64 that fits 32 bits is read as int32. So
            // 0xFFFFFFFF prints as -1 with %d.
            if (!wide64 && u <= 0xFFFFFFFFull) {
                v = static_cast<int32_t>(static_cast<uint32_t>(u)); // as C reads an unsigned int with %d
            } else if (wide64) {
                v = static_cast<int64_t>(u);
            } else {
                // A value above 32 bits without a 64-bit modifier is printed as its full unsigned
                // value.
                isUnsignedBig = true;
                big = u;
            }
            break;
        }
        case 2: {
            const double d = std::get<2>(arg->value);
            // NaN reads as 0. Values at or beyond the int64_t range saturate, and everything else
            // truncates toward zero, so -2.7 gives -2.
            if (std::isnan(d)) {
                v = 0;
            } else if (d >= 9.2233720368547758e18) {
                v = std::numeric_limits<int64_t>::max();
            } else if (d <= -9.2233720368547758e18) {
                v = std::numeric_limits<int64_t>::min();
            } else {
                v = static_cast<int64_t>(d);
            }
            break;
        }
        case 5:
            v = static_cast<int64_t>(reinterpret_cast<uintptr_t>(std::get<5>(arg->value)));
            break;
        default:
            break;
        }
    }
    if (isUnsignedBig) {
        return {false, big};
    }
    if (v < 0) {
        // Subtracting in unsigned arithmetic gives the magnitude even for INT64_MIN, where it is
        // 9223372036854775808.
        return {true, uint64_t(0) - static_cast<uint64_t>(v)};
    }
    return {false, static_cast<uint64_t>(v)};
}

uint64_t UnsignedValue(const FormatArg* arg, bool wide64) {
    if (!arg) {
        return 0;
    }
    switch (arg->value.index()) {
    case 0: {
        const int64_t v = std::get<0>(arg->value);
        // A negative int read with %u/%x is its 32-bit two's complement, as in C.
        if (!wide64 && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
            return static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        return static_cast<uint64_t>(v);
    }
    case 1:
        return std::get<1>(arg->value);
    case 2: {
        const double d = std::get<2>(arg->value);
        // A double at or above the uint64_t range saturates. Non-negative doubles truncate.
        if (d >= 1.8446744073709552e19) {
            return std::numeric_limits<uint64_t>::max();
        }
        if (d >= 0) {
            return static_cast<uint64_t>(d);
        }
        // A negative double is first truncated through SignedValue and then taken in two's
        // complement. The result is 32 bits wide when it fits int32's negative range without a
        // 64-bit modifier, so -1.5 gives 4294967295.
        const IntValue iv = SignedValue(arg, wide64);
        const uint64_t bits = uint64_t(0) - iv.magnitude;
        return (!wide64 && iv.magnitude <= 0x80000000ull) ? uint64_t(uint32_t(bits)) : bits;
    }
    case 5:
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(std::get<5>(arg->value)));
    default:
        return 0;
    }
}

// Integers are converted to double, and a large uint64 may round. Strings, pointers and a missing
// argument give 0.0.
double DoubleValue(const FormatArg* arg) {
    if (!arg) {
        return 0.0;
    }
    switch (arg->value.index()) {
    case 0:
        return double(std::get<0>(arg->value));
    case 1:
        return double(std::get<1>(arg->value));
    case 2:
        return std::get<2>(arg->value);
    default:
        return 0.0;
    }
}

std::string DigitsOf(uint64_t v, int base, bool upper) {
    char buf[72];
    // The 72 chars cover the longest case, 64 binary digits. The upper flag raises only the hex
    // letters a to f.
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string s(buf, r.ptr);
    if (upper) {
        for (char& c : s) {
            if (c >= 'a' && c <= 'f') {
                c = char(c - 32);
            }
        }
    }
    return s;
}

void FormatInteger(std::wstring& out, const Spec& spec, char conv, const FormatArg* arg) {
    std::string prefix;
    std::string digits;
    if (conv == 'd' || conv == 'i') {
        const IntValue iv = SignedValue(arg, spec.wide64);
        digits = DigitsOf(iv.magnitude, 10, false);
        if (iv.negative) {
            prefix = "-";
        } else if (spec.plus) {
            prefix = "+";
        } else if (spec.space) {
            prefix = " ";
        }
    } else {
        const uint64_t v = UnsignedValue(arg, spec.wide64);
        // The base is 8 for 'o', 10 for 'u', and 16 for 'x' and 'X'.
        const int base = conv == 'o' ? 8 : (conv == 'u' ? 10 : 16);
        digits = DigitsOf(v, base, conv == 'X');
        // As in C, "0x" is added only for a non-zero value, so %#x of 0 prints "0".
        if (spec.alternate && v != 0 && base == 16) {
            prefix = conv == 'X' ? "0X" : "0x";
        }
    }
    // A precision of 0 with the value 0 prints no digits: "%.0d" gives "", though the width still
    // pads.
    if (spec.precision == 0 && digits == "0") {
        digits.clear();
    }
    // The precision is a minimum digit count: "%.5d" of 42 gives "00042".
    if (spec.precision > 0 && digits.size() < size_t(spec.precision)) {
        digits.insert(0, size_t(spec.precision) - digits.size(), '0');
    }
    // '#' with octal makes the first digit a 0. It runs after the precision step, so "%#.3o" of 8
    // is already "010" and gets no second 0.
    if (conv == 'o' && spec.alternate && (digits.empty() || digits[0] != '0')) {
        digits.insert(0, 1, '0');
    }
    // The '0' flag applies to integers only when no precision was given.
    AppendPadded(out, spec, prefix, digits, spec.precision < 0);
}

void FormatFloat(std::wstring& out, const Spec& spec, char conv, const FormatArg* arg) {
    const double v = DoubleValue(arg);
    std::string prefix;
    // signbit rather than v < 0, so -0.0 prints as "-0.000000" and a NaN with its sign bit set
    // gets '-'.
    if (std::signbit(v)) {
        prefix = "-";
    } else if (spec.plus) {
        prefix = "+";
    } else if (spec.space) {
        prefix = " ";
    }
    const bool upper = conv >= 'A' && conv <= 'Z';
    // inf and nan ignore the '0' flag and never get a point or precision.
    if (!std::isfinite(v)) {
        const char* body = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        AppendPadded(out, spec, prefix, body, false);
        return;
    }
    // As in printf, an absent precision means 6.
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    AppendPadded(out, spec, prefix, FloatBody(v, conv, precision, spec.alternate), true);
}

// The value is always read at 64 bits and the '0' flag is dropped. A null prints as "(nil)",
// anything else as "0x" plus lowercase hex without leading zeros.
void FormatPointer(std::wstring& out, const Spec& spec, const FormatArg* arg) {
    const uint64_t v = UnsignedValue(arg, true);
    Spec s = spec;
    s.zero = false;
    if (v == 0) {
        AppendPadded(out, s, "", "(nil)", false);
        return;
    }
    AppendPadded(out, s, "0x", DigitsOf(v, 16, false), false);
}

std::wstring DoubleToText(double d) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, so 0.1
    // gives "0.1". 64 chars always hold it.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::wstring w;
    AppendWidened(w, std::string_view(buf, size_t(r.ptr - buf)));
    return w;
}

// Every kind of argument is turned into text first, and then precision and width apply. A missing
// argument prints as empty padding.
void FormatString(std::wstring& out, const Spec& spec, const FormatArg* arg) {
    if (!arg) {
        AppendTextPadded(out, spec, L"");
        return;
    }
    switch (arg->value.index()) {
    case 0:
        AppendTextPadded(out, spec, IntToString(std::get<0>(arg->value)));
        break;
    case 1: {
        std::wstring w;
        AppendWidened(w, DigitsOf(std::get<1>(arg->value), 10, false));
        AppendTextPadded(out, spec, w);
        break;
    }
    case 2:
        AppendTextPadded(out, spec, DoubleToText(std::get<2>(arg->value)));
        break;
    case 3:
        AppendTextPadded(out, spec, std::get<3>(arg->value));
        break;
    case 4:
        AppendTextPadded(out, spec, NarrowToWide(std::get<4>(arg->value)));
        break;
    // A pointer is rendered with a default Spec, so the caller's width and precision act on the
    // whole "0x..." text.
    default: {
        std::wstring w;
        FormatPointer(w, Spec{}, arg);
        AppendTextPadded(out, spec, w);
        break;
    }
    }
}

bool IsValidCodePoint(int64_t v) {
    // Zero is excluded, so a NUL argument is not treated as a character to print. Surrogate halves
    // and values above U+10FFFF are excluded as well.
    return v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

void FormatChar(std::wstring& out, const Spec& spec, char conv, const FormatArg* arg) {
    std::wstring text;
    if (arg) {
        switch (arg->value.index()) {
        case 0:
        case 1: {
            const int64_t v = arg->value.index() == 0 ? std::get<0>(arg->value)
                                                      : static_cast<int64_t>(std::get<1>(arg->value));
            // With %C, a value 0..0xFF is one Windows-1250 byte, so 0x41 gives 'A'. Larger values
            // fall through to being code points.
            if (conv == 'C' && v >= 0 && v <= 0xFF) {
                const char byte = static_cast<char>(v);
                text = AnsiToWide(std::string_view(&byte, 1)); // %C is a single narrow character
            } else if (IsValidCodePoint(v)) {
                text.push_back(wchar_t(v));
            } else if (v != 0) {
                text.push_back(wchar_t(0xFFFD));
            }
            break;
        }
        case 3:
            // A string argument contributes only its first code unit; an empty string contributes
            // nothing.
            text = std::get<3>(arg->value).substr(0, 1);
            break;
        case 4:
            text = NarrowToWide(std::get<4>(arg->value)).substr(0, 1);
            break;
        default:
            break;
        }
    }
    Spec s = spec;
    // Precision has no meaning for %c. Clearing it keeps a one-character text from being cut to
    // nothing by ".0".
    s.precision = -1;
    // A NUL character would cut the text short wherever it is used as a C string; it prints nothing.
    if (!text.empty() && text[0] == 0) {
        text.clear();
    }
    AppendTextPadded(out, s, text);
}

} // namespace

// A negative decimals means 6, and larger values are capped. Example: (3.14159, 2) gives "3.14",
// with to_chars rounding.
std::wstring DoubleToString(double v, int decimals) {
    Spec spec;
    spec.precision = decimals < 0 ? 6 : std::min(decimals, kMaxPrecision);
    const FormatArg arg(v);
    std::wstring out;
    FormatFloat(out, spec, 'f', &arg);
    return out;
}

std::wstring FormatArgs(std::wstring_view format, const FormatArg* args, size_t count) {
    std::wstring out;
    // The reservation only estimates the size; out still grows as needed.
    out.reserve(format.size() + 16 * count);
    size_t nextArg = 0;
    // Arguments are used strictly in order. Once they run out, nullptr comes back and every
    // formatter prints 0 or empty text. Surplus arguments are ignored.
    auto takeArg = [&]() -> const FormatArg* {
        if (args == nullptr || nextArg >= count) {
            return nullptr;
        }
        return &args[nextArg++];
    };
    // A "*" width or precision: an integer argument, 0 when missing or not a number.
    auto takeStar = [&]() -> int64_t {
        const FormatArg* a = takeArg();
        if (!a) {
            return 0;
        }
        const IntValue iv = SignedValue(a, false);
        // The value is clamped to kMaxWidth + 1 so it fits int64_t. The sign is kept, because a
        // negative width means left-justify.
        const int64_t m = int64_t(std::min<uint64_t>(iv.magnitude, uint64_t(kMaxWidth) + 1));
        return iv.negative ? -m : m;
    };
    // Digits are clamped during accumulation, so a very long digit run cannot overflow. A "." with
    // no digits gives 0.
    auto readNumber = [&](size_t& i) {
        int64_t n = 0;
        while (i < format.size() && IsDigit(format[i])) {
            n = std::min<int64_t>(n * 10 + (format[i] - L'0'), kMaxWidth + 1);
            ++i;
        }
        return int(n);
    };

    const size_t n = format.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = format[i];
        if (c != L'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t specStart = i;
        ++i;
        // "%%" prints a single '%' and uses no argument.
        if (i < n && format[i] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        Spec spec;
        // Flags may come in any order and repeat; each just sets its field.
        for (; i < n; ++i) {
            const wchar_t f = format[i];
            if (f == L'-') {
                spec.left = true;
            } else if (f == L'+') {
                spec.plus = true;
            } else if (f == L' ') {
                spec.space = true;
            } else if (f == L'#') {
                spec.alternate = true;
            } else if (f == L'0') {
                spec.zero = true;
            } else {
                break;
            }
        }
        if (i < n && format[i] == L'*') {
            ++i;
            const int64_t w = takeStar();
            // A negative "*" width turns on '-' and uses the absolute value, as C does.
            if (w < 0) {
                spec.left = true;
            }
            spec.width = int(std::min<int64_t>(w < 0 ? -w : w, kMaxWidth));
        } else {
            spec.width = std::min(readNumber(i), kMaxWidth);
        }
        if (i < n && format[i] == L'.') {
            ++i;
            if (i < n && format[i] == L'*') {
                ++i;
                const int64_t p = takeStar();
                // A negative "*" precision counts as not given, as C does.
                spec.precision = p < 0 ? -1 : int(std::min<int64_t>(p, kMaxPrecision));
            } else {
                spec.precision = std::min(readNumber(i), kMaxPrecision);
            }
        }
        // Length modifiers: only "64-bit" matters, for how an out-of-int-range value is reinterpreted.
        while (i < n) {
            // 'h', 'L', 'w' and a single 'l' are skipped. "ll", 'j', 'z', 't', 'q', "I64" and a
            // bare 'I' set wide64, and "I32" is skipped.
            const wchar_t m = format[i];
            if (m == L'h' || m == L'L' || m == L'w') {
                ++i;
            } else if (m == L'l') {
                ++i;
                if (i < n && format[i] == L'l') {
                    spec.wide64 = true;
                    ++i;
                }
            } else if (m == L'j' || m == L'z' || m == L't' || m == L'q') {
                spec.wide64 = true;
                ++i;
            } else if (m == L'I') {
                ++i;
                if (i + 1 < n && format[i] == L'6' && format[i + 1] == L'4') {
                    spec.wide64 = true;
                    i += 2;
                } else if (i + 1 < n && format[i] == L'3' && format[i + 1] == L'2') {
                    i += 2;
                } else {
                    spec.wide64 = true; // plain "I" is pointer-sized
                }
            } else {
                break;
            }
        }
        // A format such as "50%" or "%-5" stops inside the specification, so its text is copied
        // verbatim.
        if (i >= n) {
            // The format ends inside a specification: keep its text as it was written.
            out.append(format.substr(specStart));
            break;
        }
        const wchar_t conv = format[i];
        ++i;
        // 'F' reaches FloatBody and is upper-cased there. 'S' is treated the same as 's'.
        switch (conv) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            FormatInteger(out, spec, char(conv), takeArg());
            break;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
            FormatFloat(out, spec, char(conv), takeArg());
            break;
        case L'c':
        case L'C':
            FormatChar(out, spec, char(conv), takeArg());
            break;
        case L's':
        case L'S':
            FormatString(out, spec, takeArg());
            break;
        case L'p':
            FormatPointer(out, spec, takeArg());
            break;
        case L'n':
            // Never writes through an argument; it only uses up its slot as printf would.
            takeArg();
            break;
        // An unknown conversion uses no argument and is copied verbatim together with its flags.
        // For example "%5k" prints "%5k".
        default:
            out.append(format.substr(specStart, i - specStart));
            break;
        }
    }
    return out;
}

// ---- code pages ----------------------------------------------------------------------------

namespace {

// Windows-1250, bytes 0x80-0xFF. Unassigned bytes map to the code point of the same value.
constexpr std::array<uint16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

// Pairs a code point with the byte that represents it in the code page.
struct ReverseEntry {
    uint16_t codePoint;
    uint8_t byte;
};

// The entries are sorted by code point, so WideCharToAnsi can binary-search them. The sort runs
// once, at compile time.
constexpr std::array<ReverseEntry, 128> MakeReverseTable() {
    std::array<ReverseEntry, 128> table{};
    for (size_t k = 0; k < 128; ++k) {
        table[k] = {kCp1250High[k], uint8_t(0x80 + k)};
    }
    // Insertion sort: usable in a constant expression and only 128 entries.
    for (size_t a = 1; a < table.size(); ++a) {
        const ReverseEntry e = table[a];
        size_t b = a;
        while (b > 0 && table[b - 1].codePoint > e.codePoint) {
            table[b] = table[b - 1];
            --b;
        }
        table[b] = e;
    }
    return table;
}

constexpr std::array<ReverseEntry, 128> kCp1250Reverse = MakeReverseTable();

// ASCII passes straight through. A code unit above 0xFFFF, or one absent from the table, becomes
// '?'.
char WideCharToAnsi(wchar_t c) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        return char(u);
    }
    if (u > 0xFFFF) {
        return '?';
    }
    // lower_bound finds the first entry whose codePoint is not below u. The check after it
    // confirms an exact hit.
    const auto it = std::lower_bound(kCp1250Reverse.begin(), kCp1250Reverse.end(), uint16_t(u),
                                     [](const ReverseEntry& e, uint16_t v) { return e.codePoint < v; });
    if (it != kCp1250Reverse.end() && it->codePoint == u) {
        return char(it->byte);
    }
    return '?';
}

constexpr wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks UTF-8, calling emit(code point) for each character and emit(U+FFFD) for each maximal invalid
// subsequence. Returns false when anything was invalid.
template <class Emit> bool DecodeUtf8(std::string_view s, Emit&& emit) {
    // valid becomes false at the first bad sequence, but decoding continues to the end of s.
    bool valid = true;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            emit(uint32_t(b));
            ++i;
            continue;
        }
        int need = 0;
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;
        uint32_t cp = 0;
        // The lead bytes 0xC0, 0xC1 and 0xF5..0xFF would only start overlong forms or values above
        // U+10FFFF. They fall into the final else, together with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) {
                lo = 0xA0; // no overlong forms
            } else if (b == 0xED) {
                hi = 0x9F; // no surrogates
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) {
                lo = 0x90;
            } else if (b == 0xF4) {
                hi = 0x8F; // nothing above U+10FFFF
            }
        } else {
            emit(uint32_t(kReplacement));
            valid = false;
            ++i;
            continue;
        }
        ++i;
        bool ok = true;
        for (int k = 0; k < need; ++k) {
            // When no byte is left, the range test fails, so a sequence cut off at the end of s
            // emits U+FFFD.
            const uint8_t cb = i < n ? static_cast<uint8_t>(s[i]) : 0;
            // On failure i is not moved past the offending byte, so it is read again as a possible
            // lead. E2 82 followed by 'A' gives one U+FFFD and then 'A'.
            if (i >= n || cb < lo || cb > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
            ++i;
            // Only the first continuation byte has the narrowed range; the others accept
            // 0x80..0xBF.
            lo = 0x80;
            hi = 0xBF;
        }
        if (ok) {
            emit(cp);
        } else {
            emit(uint32_t(kReplacement));
            valid = false;
        }
    }
    return valid;
}

bool IsValidUtf8(std::string_view s) {
    // The lambda discards the code points, so only DecodeUtf8's validity result is kept.
    return DecodeUtf8(s, [](uint32_t) {});
}

// Code points of a wide string: surrogate pairs that slipped into it are combined, anything else that
// is not a Unicode scalar value becomes U+FFFD.
template <class Emit> void ForEachCodePoint(std::wstring_view text, Emit&& emit) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = static_cast<uint32_t>(text[i]);
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
            const uint32_t low = static_cast<uint32_t>(text[i + 1]);
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            emit(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
            emit(uint32_t(kReplacement));
        } else {
            emit(u);
        }
    }
}

} // namespace

// Every byte maps to a character, so this never fails and the output has exactly one code unit per
// byte.
std::wstring AnsiToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const uint8_t b = static_cast<uint8_t>(ch);
        out.push_back(b < 0x80 ? wchar_t(b) : wchar_t(kCp1250High[b - 0x80]));
    }
    return out;
}

// One byte per code unit. A surrogate pair therefore becomes two '?'.
std::string WideToAnsi(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out.push_back(WideCharToAnsi(c));
    }
    return out;
}

std::wstring Utf16LeToWide(const uint8_t* bytes, size_t size) {
    std::wstring out;
    if (!bytes) {
        return out;
    }
    // A trailing odd byte is ignored. Each unit is read low byte first.
    const size_t units = size / 2;
    out.reserve(units);
    auto unitAt = [&](size_t k) { return uint32_t(bytes[2 * k]) | (uint32_t(bytes[2 * k + 1]) << 8); };
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unitAt(k);
        if (IsHighSurrogate(u) && k + 1 < units && IsLowSurrogate(unitAt(k + 1))) {
            out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00)));
            ++k;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            out.push_back(kReplacement);
        } else {
            out.push_back(wchar_t(u));
        }
    }
    return out;
}

std::string WideToUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&](uint32_t u) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    };
    ForEachCodePoint(text, [&](uint32_t cp) {
        // Code points above the BMP are split into a surrogate pair. 0x1F600 becomes D83D DE00,
        // each unit written low byte first.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    });
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // Invalid sequences become U+FFFD, so this never fails.
    DecodeUtf8(bytes, [&](uint32_t cp) { out.push_back(wchar_t(cp)); });
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](uint32_t cp) {
        // Example: U+00E9 needs two bytes, 0xC0 | (0xE9 >> 6) = C3 and 0x80 | 0x29 = A9, giving C3
        // A9.
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    });
    return out;
}

// Only ASCII letters are folded. Bytes of 0x80 and above, including UTF-8 sequences, must match
// exactly.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace plat
