// Text helpers shared by the whole program.
//
// Strings are std::wstring holding one character per element. Comparisons that the game makes on
// names (keys, file names, script names) fold letters of ASCII, Latin-1 and Latin Extended-A only.
// Numbers are always parsed and printed in the "C" locale, whatever the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

// ---- case and comparison -------------------------------------------------------------------

wchar_t ToLowerChar(wchar_t c); // letters only: ASCII, Latin-1 and Latin Extended-A
wchar_t ToUpperChar(wchar_t c);
std::wstring ToLower(std::wstring_view s);
std::wstring ToUpper(std::wstring_view s);
void MakeLower(std::wstring& s);
void MakeUpper(std::wstring& s);

// Three-way compare with the same letter folding as ToLower.
int CompareNoCase(std::wstring_view a, std::wstring_view b);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// Narrow text (script names, key names) compared with ASCII letters folded.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix);
bool EndsWithNoCase(std::wstring_view s, std::wstring_view suffix);

// Blank, tab, carriage return and line feed.
bool IsSpace(wchar_t c);
std::wstring Trim(std::wstring_view s);
std::wstring TrimLeft(std::wstring_view s);
std::wstring TrimRight(std::wstring_view s);

// Splits at every occurrence of the separator; empty pieces are kept.
std::vector<std::wstring> Split(std::wstring_view s, wchar_t separator);

// Replaces every occurrence of `from` (not empty) by `to`; returns the number of replacements.
int ReplaceAll(std::wstring& s, std::wstring_view from, std::wstring_view to);

// ---- numbers in the "C" locale ---------------------------------------------------------------

// As the C run time's atoi/wcstol: leading blanks, an optional sign, decimal digits; stops at the first
// other character; 0 when there are no digits. Out-of-range values saturate.
int32_t ParseInt(std::wstring_view s);
// As ParseInt but reports whether at least one digit was read and where parsing stopped.
bool ParseIntPrefix(std::wstring_view s, int32_t& value, size_t* end = nullptr);
// As atof/wcstod: leading blanks, sign, digits, "." decimal point, optional exponent. 0 without digits.
double ParseDouble(std::wstring_view s);
bool ParseDoublePrefix(std::wstring_view s, double& value, size_t* end = nullptr);

std::wstring IntToString(int64_t v);
// printf("%f")-style with the given number of decimals.
std::wstring DoubleToString(double v, int decimals = 6);

// ---- formatting ----------------------------------------------------------------------------

// One argument of Format. Every argument is captured by value with its kind, so the formatter can check
// it against its specifier.
struct FormatArg {
    using Value = std::variant<int64_t, uint64_t, double, std::wstring, std::string, const void*>;
    Value value;
    FormatArg(int v) : value(int64_t(v)) {}
    FormatArg(long v) : value(int64_t(v)) {}
    FormatArg(long long v) : value(int64_t(v)) {}
    FormatArg(unsigned v) : value(uint64_t(v)) {}
    FormatArg(unsigned long v) : value(uint64_t(v)) {}
    FormatArg(unsigned long long v) : value(uint64_t(v)) {}
    FormatArg(short v) : value(int64_t(v)) {}
    FormatArg(unsigned short v) : value(uint64_t(v)) {}
    FormatArg(char v) : value(int64_t(v)) {}
    FormatArg(unsigned char v) : value(uint64_t(v)) {}
    FormatArg(wchar_t v) : value(int64_t(v)) {}
    FormatArg(bool v) : value(int64_t(v)) {}
    FormatArg(float v) : value(double(v)) {}
    FormatArg(double v) : value(v) {}
    FormatArg(const wchar_t* v) : value(std::wstring(v ? v : L"(null)")) {}
    FormatArg(const std::wstring& v) : value(v) {}
    FormatArg(std::wstring_view v) : value(std::wstring(v)) {}
    FormatArg(const char* v) : value(std::string(v ? v : "(null)")) {}
    FormatArg(const std::string& v) : value(v) {}
    FormatArg(const void* v) : value(v) {}
};

// printf-style formatting with the class library's meaning: "%s" is a wide string, "%S" a narrow one
// (either kind of string argument is accepted for both; narrow text is read as UTF-8 when it is valid
// UTF-8, otherwise as Windows-1250). Flags "-+ #0", width, precision ("*" takes an
// int argument), length modifiers (h, l, ll, I64) and the conversions d i u o x X c s S f F e E g G p %
// are understood. A conversion whose argument is missing or of the wrong kind is converted sensibly
// (a number for %s is printed as a number, a string for %d prints as 0) and never reads out of bounds, so
// game texts can safely be used as formats. Unknown conversions are copied literally.
std::wstring FormatArgs(std::wstring_view format, const FormatArg* args, size_t count);

template <class... A> std::wstring Format(std::wstring_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatArgs(format, nullptr, 0);
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatArgs(format, list, sizeof...(A));
    }
}

// ---- code pages ----------------------------------------------------------------------------

// The "ANSI" code page of the data: Windows-1250. Bytes 0x81, 0x83, 0x88, 0x90, 0x98 are unassigned and
// map to the same code point value; characters without a byte become '?'.
std::wstring AnsiToWide(std::string_view bytes);
std::string WideToAnsi(std::wstring_view text);

// UTF-16 little-endian byte sequences (no byte-order mark); surrogate pairs are combined. An odd trailing
// byte is ignored; an unpaired surrogate becomes U+FFFD.
std::wstring Utf16LeToWide(const uint8_t* bytes, size_t size);
std::string WideToUtf16Le(std::wstring_view text);

std::wstring Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::wstring_view text);

} // namespace plat
