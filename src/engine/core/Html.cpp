/*
 * Writes the HTML log page. Create deletes any old file, then appends the page head with an inline
 * style sheet and a title line. Each level method wraps an escaped message in a div of its class,
 * and Close appends the closing tags. Every write goes through Append, which opens the file for
 * appending, writes the text as UTF-8 and closes it again, so each entry is on disk when the call
 * returns. A failed open turns logging off for the rest of the run. Error also keeps the last few
 * error texts whether logging is on or not.
 */
#include "engine/core/Html.h"

#include "platform/Fs.h"
#include "platform/Text.h"

#include <ctime>

CHtml g_Html;

namespace {

// The page is UTF-8 and says so, so that any browser shows accented texts right.
const wchar_t kStyle[] =
    L".head {\n  font-size:14pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#000000;\n  line-height:160%;\n  text-decoration:underline;\n"
    L"  text-align:left;\n}\n"
    L".text_gray {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#009900;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n}\n"
    L".text_black {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#000000;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n  margin-left:5;\n}\n"
    L".text_red {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#FF0000;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n}\n"
    L".text_yellow {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#FFFF00;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n}\n"
    L".text_purple {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#FF00FF;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n}\n"
    L".text_green {\n  font-size:8pt;\n  font-family:tahoma,sans-serif;\n  font-weight:normal;\n"
    L"  font-style:normal;\n  color:#0000FF;\n  line-height:140%;\n  text-decoration:none;\n"
    L"  text-align:left;\n}\n";

// Messages are text, not markup: a file name or a script line with "<" must not break the page.
std::wstring EscapeHtml(const std::wstring& s) {
    std::wstring out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        // Only the characters that can open a tag or an entity are replaced. Quotes stay, since
        // messages only ever go into element content, never into attribute values.
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool IsAbsoluteName(const std::wstring& name) {
    // A drive-letter path such as "C:\logs\a.htm", or one starting with "/", counts as absolute.
    // Anything else gets "..\" in front in Create, so "gamelog.htm" becomes "..\gamelog.htm".
    if (name.size() >= 3 && name[1] == L':' && name[2] == L'\\') return true;
    return !name.empty() && name[0] == L'/';
}

} // namespace

std::wstring ShortenSourcePath(std::string_view sourceFile) {
    const std::wstring path = plat::Utf8ToWide(sourceFile);
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return L"\\" + path;
    const std::wstring file = path.substr(last + 1);
    const std::wstring dir = path.substr(0, last);
    // Example: "src/engine/core/Html.cpp" splits into "src/engine/core" and "Html.cpp", and the
    // folder's last separator leaves "core", giving "core\Html.cpp". For "/Html.cpp" the folder
    // part is empty, giving "\Html.cpp".
    const size_t prev = dir.find_last_of(L"\\/");
    const std::wstring folder = prev == std::wstring::npos ? dir : dir.substr(prev + 1);
    return folder + L"\\" + file;
}

HRESULT CHtml::Create(std::wstring fileName, std::wstring newTitle, std::wstring newSubtitle) {
    // While logging is off, Create stores nothing, not even the title, and still reports success.
    if (!enabled) return 0;
    title = std::move(newTitle);
    subtitle = std::move(newSubtitle);
    path = IsAbsoluteName(fileName) ? fileName : L"..\\" + fileName;
    // The old page is removed first because Append only ever adds to the end of the file.
    plat::fs::RemoveFile(path);

    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    wchar_t stamp[32];
    std::wcsftime(stamp, 32, L"%m/%d/%y %H:%M:%S", &local);

    std::wstring text = L"<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n";
    text += kStyle;
    text += L"</style>\n<title>gamelog</title>\n</head>\n<body>\n";
    text += L"<div class=\"head\"><b>" + EscapeHtml(title) + L" " + EscapeHtml(subtitle) +
            L"</b>, logfile created: " + stamp + L"</div>\n";
    return Append(text);
}

HRESULT CHtml::Close() { return Append(L"</body>\n</html>"); }

HRESULT CHtml::Entry(const wchar_t* cssClass, const std::wstring& message) {
    if (!enabled) return 0;
    return Append(std::wstring(L"<div class=\"") + cssClass + L"\">" + EscapeHtml(message) + L"</div>\n");
}

// The level methods drop the source position; only Error puts it into the text.
HRESULT CHtml::Header(std::wstring m, const char*, int) { return Entry(L"text_header", m); }
HRESULT CHtml::Gray(std::wstring m, const char*, int) { return Entry(L"text_gray", m); }
HRESULT CHtml::Black(std::wstring m, const char*, int) { return Entry(L"text_black", m); }
HRESULT CHtml::Red(std::wstring m, const char*, int) { return Entry(L"text_red", m); }
HRESULT CHtml::Yellow(std::wstring m, const char*, int) { return Entry(L"text_yellow", m); }
HRESULT CHtml::Purple(std::wstring m, const char*, int) { return Entry(L"text_purple", m); }
HRESULT CHtml::Green(std::wstring m, const char*, int) { return Entry(L"text_green", m); }

HRESULT CHtml::Error(std::wstring message, HRESULT hr, const char* sourceFile, int sourceLine) {
    // A code of 0 still reports failure to the caller, as E_FAIL.
    const HRESULT result = hr == 0 ? E_FAIL : hr;
    // The oldest entry is dropped before the new one is added, so the list never holds more than
    // kRecentErrors. This runs before the enabled check.
    if (recentErrors.size() == kRecentErrors) recentErrors.erase(recentErrors.begin());
    recentErrors.push_back(hr != 0 && hr != E_FAIL ? plat::Format(L"%s (%s)", message, plat::ResultName(hr))
                                                   : message);
    if (!enabled) return result;
    // Only a specific code gets the expanded text with the source line, the shortened file name,
    // and the code's name and description. For 0 and E_FAIL the bare message is logged.
    if (hr != 0 && hr != E_FAIL) {
        const std::wstring file = ShortenSourcePath(sourceFile ? sourceFile : "");
        std::wstring expanded =
            plat::Format(L"Error: (Line:%d,   File %s)\n   >>%s<< ", sourceLine, file, message);
        message = plat::Format(L"%s\n (%s %s.)", expanded, plat::ResultName(hr), plat::ResultDescription(hr));
    }
    Red(std::move(message), sourceFile, sourceLine);
    return result;
}

HRESULT CHtml::Append(const std::wstring& text) {
    if (!enabled) return 0;
    plat::fs::File file;
    // An empty path means Create never ran with logging on. Like a failed open, it switches
    // logging off, so later calls return at once without trying the file again.
    if (path.empty() || !file.Open(path, plat::fs::File::Mode::WriteAppend)) {
        enabled = false;
        return E_FAIL;
    }
    const std::string bytes = plat::WideToUtf8(text);
    file.Write(bytes.data(), bytes.size());
    file.Close();
    return 0;
}
