/*
 * Builds one JSON line per frame from the game's globals and appends it through a tape writer that
 * is opened from the environment on the first call. WriteGameTapeFrame formats the base object
 * with FormatGameTapeLine and lets WithGameTapeStory insert the story fields before its closing
 * brace. It then inserts the inventory, world-map, sound and film fields before that same brace,
 * so each part must return text that starts with a comma or is empty. A file-local frame record
 * carries the frame counter and summed time from one call to the next.
 */
#include "game/shell/GameTape.h"

#include "engine/core/Audio.h"
#include "engine/gfx/VideoTexture.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/shell/CentreMessage.h"
#include "game/shell/Game.h"
#include "game/shell/PlayerControl.h"
#include "game/shell/World.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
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

// Four decimals each, so (1, 0, 2.5) gives [1.0000,0.0000,2.5000].
std::string JsonPoint(const SVec3& p) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "[%.4f,%.4f,%.4f]", double(p.x), double(p.y), double(p.z));
    return buffer;
}

} // namespace

std::string GameTapeJsonString(const std::wstring& text) {
    return JsonString(text);
}

namespace {

plat::TapeWriter g_TapeWriter;
// Set before the first open attempt, so OpenFromEnvironment runs at most once even when no tape
// opens.
bool g_TapeTried = false;
// Frame number and time carried between calls; they advance only after a line is written.
SGameTapeFrame g_TapeClock;

} // namespace

std::string FormatGameTapeLine(const SGameTapeFrame& frame) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "{\"frame\":%ld,\"time\":%.4f,\"state\":%d,\"windows\":[",
                  frame.frame, frame.time, frame.state);
    std::string line = numbers;
    bool first = true;
    // Only loaded and visible windows are listed, each by its layout name, or by its type name
    // when the layout name is empty.
    for (const CUI_Window* w : g_WindowList) {
        if (!w->loaded || !w->visible) continue;
        if (!first) line += ',';
        first = false;
        line += JsonString(w->layoutName.empty() ? w->typeName : w->layoutName);
    }
    line += "],\"message\":" + JsonString(frame.message);
    line += ",\"scene\":" + JsonString(frame.scene);
    // The active person if one is set, else the player character.
    const CPerson* hero = g_ActivePerson ? g_ActivePerson : GetPlayerCharacter();
    // With no hero or no scene the object closes right here, still ending in a brace so the later
    // fields can be inserted.
    if (!hero || frame.scene.empty()) {
        line += ",\"hero\":null}";
        return line;
    }
    char numbers2[160];
    line += ",\"hero\":" + JsonPoint(hero->transform.position);
    std::snprintf(numbers2, sizeof numbers2, ",\"heading\":%.4f,\"walking\":%d,\"anim\":%d",
                  double(hero->transform.yaw), int(g_PlayerControl.walking), int(hero->animSet.currentType));
    line += numbers2;
    line += ",\"persons\":[";
    bool firstPerson = true;
    // Null entries and the hero himself are left out of the persons list.
    for (const CPerson* p : g_ScenePersons) {
        if (!p || p == hero) continue;
        std::snprintf(numbers2, sizeof numbers2, "%s{\"id\":%d,\"at\":", firstPerson ? "" : ",",
                      int(p->objectId));
        line += numbers2 + JsonPoint(p->transform.position) + "}";
        firstPerson = false;
    }
    line += "]";
    line += ",\"camera\":{\"eye\":" + JsonPoint(g_Camera.eye) + ",\"target\":" + JsonPoint(g_Camera.target);
    // The first brace closes the camera object and the second closes the line's object.
    std::snprintf(numbers2, sizeof numbers2, ",\"mode\":%d}}", int(g_Camera.mode));
    line += numbers2;
    return line;
}

std::string FormatGameTapeSound(const std::wstring& music, const std::vector<std::wstring>& sounds) {
    std::string fields = ",\"music\":" + JsonString(music) + ",\"sounds\":[";
    for (size_t i = 0; i < sounds.size(); ++i)
        fields += (i ? "," : "") + JsonString(sounds[i]);
    return fields + "]";
}

std::string FormatGameTapeFilm() {
    if (!g_VideoPlayer.Renderer()) return ",\"film\":null";
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ",\"film\":{\"at\":%.4f,\"sound\":%.4f}",
                  g_VideoPlayer.GetPosition(), g_VideoPlayer.SoundPosition());
    return numbers;
}

std::string FormatGameTapeWorldMap(int state) {
    // Any other state yields an empty string, so the insertion adds nothing.
    if (state != GS_WORLD_MAP) return {};
    const CUI_GlobalMap& map = g_GlobalMap;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, ",\"worldmap\":{\"scroll\":[%d,%d],\"limits\":[%d,%d,%d,%d]}",
                  int(map.scrollX), int(map.scrollY), int(map.limitLeft), int(map.limitTop),
                  int(map.limitRight), int(map.limitBottom));
    return numbers;
}

void WriteGameTapeFrame(double frameTime, int state) {
    if (!g_TapeTried) {
        g_TapeTried = true;
        g_TapeWriter.OpenFromEnvironment();
    }
    // Taken every frame, tape or not, so that the list never grows.
    const std::vector<std::wstring> sounds = g_Audio.TakeStartedSounds();
    if (!g_TapeWriter.IsOpen()) return;
    g_TapeClock.state = state;
    g_TapeClock.scene = g_World.currentScene;
    // The centre message is drawn by the world frame alone: frames that ran none (the menus, the film)
    // show no message, whatever phase it was left in.
    static uint32_t s_lastWorldFrame = g_WorldFrameCounter;
    g_TapeClock.message = g_WorldFrameCounter != s_lastWorldFrame ? CentreMessageOnScreen() : std::wstring();
    s_lastWorldFrame = g_WorldFrameCounter;
    std::string line = WithGameTapeStory(FormatGameTapeLine(g_TapeClock));
    // The extra fields go in only when the line still ends in a closing brace.
    if (!line.empty() && line.back() == '}')
        line.insert(line.size() - 1, FormatGameTapeInventory() + FormatGameTapeWorldMap(state) +
                                         FormatGameTapeSound(g_Audio.PlayingMusicFile(), sounds) +
                                         FormatGameTapeFilm());
    g_TapeWriter.WriteLine(line);
    // Counting happens after the write, so the first written line is frame 0 with time 0.
    ++g_TapeClock.frame;
    g_TapeClock.time += frameTime;
}
