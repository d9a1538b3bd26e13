/*
 * Reads whole text files as ANSI or as UTF-16 little-endian behind an FF FE mark, and writes them
 * back atomically; both readers cut the text at its first zero character and splice it into a
 * caller's string through InsertAt. GetFileExtension, FindString and StringContainsChar are
 * independent string helpers.
 */
#include "game/shell/TextFiles.h"

#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

// The position is clamped to the target: inserting into a 4-character target at 10 appends at 4,
// and at -3 inserts at 0.
void InsertAt(std::wstring& target, std::wstring text, int position) {
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    const size_t at = position < 0 ? 0 : std::min(size_t(position), target.size());
    target.insert(at, text);
}

} // namespace

int ReadAnsiTextFile(const std::wstring& path, std::wstring& target, int position) {
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes) || bytes.empty()) return 0; // an empty file cannot be mapped
    InsertAt(target,
             plat::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
             position);
    return 1;
}

int ReadUnicodeTextFile(const std::wstring& path, std::wstring& target, int position) {
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes) || bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return 0;
    // Up to the first zero character; an odd last byte is dropped.
    size_t units = (bytes.size() - 2) / 2;
    // A zero character needs both bytes of a unit zero: FF FE 41 00 00 00 42 00 gives 3 units,
    // stops at unit 1, and yields "A".
    for (size_t i = 0; i < units; ++i)
        if (bytes[2 + 2 * i] == 0 && bytes[3 + 2 * i] == 0) {
            units = i;
            break;
        }
    InsertAt(target, plat::Utf16LeToWide(bytes.data() + 2, units * 2), position);
    return 1;
}

int WriteAnsiTextFile(const std::wstring& path, const std::wstring& text) {
    const std::string bytes = plat::WideToAnsi(text);
    if (!plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size())) return 0;
    return bytes.empty() ? 0 : 1; // a mapping of size 0 cannot be made: the file stays empty
}

int WriteUnicodeTextFile(const std::wstring& path, const std::wstring& text) {
    // The mark is prepended so that ReadUnicodeTextFile accepts the file again.
    const std::string bytes = "\xFF\xFE" + plat::WideToUtf16Le(text);
    return plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size()) ? 1 : 0;
}

std::wstring GetFileExtension(std::wstring path) {
    // Quotes go first, so "\"a.txt\"" yields txt rather than txt followed by a quote.
    path.erase(std::remove(path.begin(), path.end(), L'"'), path.end());
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

int FindString(const std::vector<std::wstring>& list, const std::wstring& text, int* index, bool ignoreCase) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (ignoreCase ? plat::EqualsNoCase(list[i], text) : list[i] == text) {
            // Only the first match is reported; on a miss *index is left untouched.
            if (index) *index = int(i);
            return 1;
        }
    }
    return 0;
}

int StringContainsChar(const std::wstring& set, wchar_t c) {
    return c != 0 && set.find(c) != std::wstring::npos ? 1 : 0;
}
