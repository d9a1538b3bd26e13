// The HTML log "gamelog.htm" and the error convention of the whole program.
//
// Every subsystem appends entries to one page; each entry is one "div" whose class gives its level.
// A failing operation returns what CHtml::Error returns for its message and code.
#pragma once

#include "platform/Result.h"

#include <string>
#include <string_view>
#include <vector>

class CHtml {
public:
    std::wstring title;
    std::wstring subtitle;
    std::wstring path;
    bool enabled = true;
    // The latest error entries (at most kRecentErrors, oldest first), kept even while logging is off so
    // that a failed start can name its cause on the terminal.
    static constexpr size_t kRecentErrors = 4;
    std::vector<std::wstring> recentErrors;

    HRESULT Create(std::wstring fileName, std::wstring title, std::wstring subtitle);
    HRESULT Close();
    HRESULT Error(std::wstring message, HRESULT hr, const char* sourceFile, int sourceLine);
    HRESULT Header(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Gray(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Black(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Red(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Yellow(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Purple(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Green(std::wstring message, const char* sourceFile, int sourceLine);
    HRESULT Append(const std::wstring& text);

private:
    HRESULT Entry(const wchar_t* cssClass, const std::wstring& message);
};

extern CHtml g_Html;

// Shortens a source path to its last folder and file name ("b\File.cpp"); "\" + name without a folder.
std::wstring ShortenSourcePath(std::string_view sourceFile);

// Callers pass their own source position.
#define LOG_ERROR(message, hr) g_Html.Error((message), (hr), __FILE__, __LINE__)
#define LOG_GRAY(message) g_Html.Gray((message), __FILE__, __LINE__)
#define LOG_BLACK(message) g_Html.Black((message), __FILE__, __LINE__)
#define LOG_RED(message) g_Html.Red((message), __FILE__, __LINE__)
#define LOG_YELLOW(message) g_Html.Yellow((message), __FILE__, __LINE__)
