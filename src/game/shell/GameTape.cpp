#include "game/shell/GameTape.h"

#include "game/ui/UI_Window.h"
#include "game/world/World.h"
#include "platform/Tape.h"
#include "platform/Text.h"

#include <cstdio>

namespace {

std::string JsonString(const std::wstring& text) {
    const std::string utf8 = plat::WideToUtf8(text);
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

plat::TapeWriter g_TapeWriter;
bool g_TapeTried = false;
SGameTapeFrame g_TapeClock;

} // namespace

std::string FormatGameTapeLine(const SGameTapeFrame& frame) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "{\"frame\":%ld,\"time\":%.4f,\"state\":%d,\"windows\":[",
                  frame.frame, frame.time, frame.state);
    std::string line = numbers;
    bool first = true;
    for (const CUI_Window* w : g_WindowList) {
        if (!w->loaded || !w->visible) continue;
        if (!first) line += ',';
        first = false;
        line += JsonString(w->layoutName.empty() ? w->typeName : w->layoutName);
    }
    line += "],\"scene\":" + JsonString(frame.scene);
    // Not built yet: the active person's position (persons); until persons exist there is no hero.
    line += ",\"hero\":null}";
    return line;
}

void WriteGameTapeFrame(double frameTime, int state) {
    if (!g_TapeTried) {
        g_TapeTried = true;
        g_TapeWriter.OpenFromEnvironment();
    }
    if (!g_TapeWriter.IsOpen()) return;
    g_TapeClock.state = state;
    g_TapeClock.scene = g_World.currentScene;
    g_TapeWriter.WriteLine(WithGameTapeStory(FormatGameTapeLine(g_TapeClock)));
    ++g_TapeClock.frame;
    g_TapeClock.time += frameTime;
}
