// The conversation manager. So far it holds the intro film's subtitles.
#pragma once

#include <string>
#include <vector>

struct SSubtitle {
    std::wstring text;
    float start = 0.0f;
    float end = 0.0f;
};

class CDialogs {
public:
    // Reads "start,end,text" lines; a last line without a line break is not read.
    static bool LoadSubtitles(const std::wstring& path);
    // The first subtitle with start <= t < end, else an empty text.
    static std::wstring SubtitleAt(float seconds);
    static const std::vector<SSubtitle>& Subtitles();
};
