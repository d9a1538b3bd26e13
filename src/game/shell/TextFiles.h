// Whole-file text input and output in the ANSI code page and in UTF-16 little-endian with a byte-order
// mark, and three small string utilities. Plain files only (not the data archives).
#pragma once

#include <string>
#include <vector>

// 1 after the file's text (up to its first zero character) was inserted into `target` at `position`
// (a negative position counts as 0, one past the end appends); 0 when the file is missing or empty.
int ReadAnsiTextFile(const std::wstring& path, std::wstring& target, int position);
// As ReadAnsiTextFile for a file that starts with FF FE; 0 when it does not or is shorter than 2 bytes.
int ReadUnicodeTextFile(const std::wstring& path, std::wstring& target, int position);
// 1 after the file was written (replaced atomically); 0 when it cannot be written. An empty text gives
// 0 and leaves an empty file.
int WriteAnsiTextFile(const std::wstring& path, const std::wstring& text);
int WriteUnicodeTextFile(const std::wstring& path, const std::wstring& text);

// The text after the last '.' once every double quote is removed; empty without a '.'.
std::wstring GetFileExtension(std::wstring path);
// 1 and the index of the first element equal to `text` (ignoring case when asked); 0 when none is.
int FindString(const std::vector<std::wstring>& list, const std::wstring& text, int* index = nullptr,
               bool ignoreCase = false);
// 1 when `c` is one of the characters of `set` (the character 0 never is), else 0.
int StringContainsChar(const std::wstring& set, wchar_t c);
