#include "game/story/Dialogs.h"

#include "engine/core/GMegaFile.h"
#include "platform/Text.h"


namespace {
std::vector<SSubtitle> g_Subtitles;
}

bool CDialogs::LoadSubtitles(const std::wstring& path) {
    g_Subtitles.clear();
    std::wstring text;
    if (!LoadTextFile(path, text)) return false;
    size_t i = 0;
    for (;;) {
        const size_t nl = text.find(L'\n', i);
        if (nl == std::wstring::npos) break;
        const size_t c1 = text.find(L',', i);
        if (c1 == std::wstring::npos) break;
        const size_t c2 = text.find(L',', c1 + 1);
        if (c2 == std::wstring::npos) break;
        SSubtitle s;
        s.start = static_cast<float>(plat::ParseInt(std::wstring_view(text).substr(i, c1 - i)));
        s.end = static_cast<float>(plat::ParseInt(std::wstring_view(text).substr(c1 + 1, c2 - c1 - 1)));
        // Commas found beyond the line break leave this line's text empty.
        if (c2 < nl) s.text = text.substr(c2 + 1, nl - c2 - 1);
        std::erase_if(s.text, [](wchar_t c) { return c == L'\n' || c == L'\r' || c == L'"'; });
        g_Subtitles.push_back(std::move(s));
        i = nl + 1;
    }
    return true;
}

std::wstring CDialogs::SubtitleAt(float seconds) {
    for (const auto& s : g_Subtitles)
        if (s.start <= seconds && seconds < s.end) return s.text;
    return {};
}

const std::vector<SSubtitle>& CDialogs::Subtitles() { return g_Subtitles; }
