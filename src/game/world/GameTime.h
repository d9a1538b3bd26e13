// The world's clock and calendar: 20 game seconds per real second, four day phases with blends between
// them, the party's hourly needs, timed script events, camp rests and the time skipped by travel.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <vector>

class CPerson;
struct SPersonStats;

enum EDayPhase : int32_t { PHASE_DAWN = 0, PHASE_DAY = 1, PHASE_EVENING = 2, PHASE_NIGHT = 3 };

// A scheduled script: a delayed one (stamp and delay set, hour -1) or a daily one at a fixed hour (stamp
// and delay -1).
struct STimedEvent {
    int32_t stamp = -1;
    int32_t delay = -1;
    std::wstring scriptName;
    int32_t hour = -1;
    int32_t fired = 0;
    bool operator==(const STimedEvent&) const = default;
};

// The rest fade: idle, darkening to black, brightening again.
enum ERestFade : int32_t { REST_FADE_IDLE = 0, REST_FADE_DARKENING = 1, REST_FADE_BRIGHTENING = 2 };

class CGameTime {
public:
    static constexpr int32_t kSaveVersion = 2;
    static constexpr int32_t kEventVersion = 2;

    float seconds = 0.0f;
    int32_t hour = 11, minute = 10, day = 1, month = 1, year = 376;
    bool paused = false;
    float phaseStart[4] = {20700.0f, 22800.0f, 70200.0f, 75600.0f};
    float phaseEnd[4] = {21600.0f, 68400.0f, 72000.0f, 18000.0f};
    std::vector<STimedEvent> events;
    int32_t restKind = 0, restDays = 0, restHours = 0;
    bool resting = false;

    // The defaults: 11:10:00 on day 1, month 1, year 376, not paused, the standard phase times. Events
    // and the rest are left as they are.
    void Reset();
    // A new game: the defaults, and no event or rest of the previous game.
    void NewGame();

    void Tick();
    void HourlyTick();
    void GetDayPhase(int32_t& from, int32_t& to, float& blend) const;
    int32_t HoursUntilDawn(int32_t& hours) const;
    int32_t HoursUntilEvening(int32_t& hours) const;
    // False (with the hint) when some living party member has no food or drink.
    bool RestInCamp(int32_t kind, int32_t days, int32_t hours);
    void ApplyRest(int32_t hours);
    void FastForward(int32_t kind, int32_t days, int32_t hours);
    void SkipTime(float amount);
    void RunScriptAfterTime(int32_t hours, const std::wstring& name);
    void RunScriptInHour(int32_t hour, const std::wstring& name);

    bool IsDay() const { return hour >= 6 && hour <= 18; }
    bool IsNight() const { return hour >= 19 || hour <= 5; }
    // hour + 24 day + 744 month: one step per game hour; the year is not part of it, so at the year's
    // end the stamps start again from those of the first month.
    int32_t GetHourStamp() const;
    std::wstring FormatTime() const;
    void SetTimeOfDay(float secondsSinceMidnight);
    float SecondsSinceMidnight() const { return float(hour) * 3600.0f + float(minute) * 60.0f + seconds; }

    // The save-game section. Reading replaces the events (a section without them leaves none); a damaged
    // section throws plat::ReadError and leaves the clock as it was.
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);

private:
    void DriveRestFade();
    void AdvanceCalendarHours(int32_t hours);
};

extern CGameTime g_GameTime;
extern int32_t g_RestFadeState;
// Set when the clock jumped forward (a rest); the traders' restock check clears it.
extern bool g_TimeSkipped;

// The longest time to heal of the living, fighting party members (one hit point per hour of rest).
void GetLongestRecovery(int32_t& days, int32_t& hours);

// Connections to the modules the clock drives, which set them at start-up; each may be left empty (a
// test): an event's script is then only logged.
// Opens a dialog script by name (the dialog manager).
extern void (*g_pfnOpenTimedDialog)(const std::wstring& name);
// Queues a hint by name.
extern void (*g_pfnShowClockHint)(const std::wstring& name);
// Rebuilds the inventory window's statistics page when that window is shown; the inventory sets it.
extern void (*g_pfnRefreshInventoryStatistics)();

// The clock's script functions.
void ScriptGetHour(int32_t thread);
void ScriptGetCurrentTime(int32_t thread);
void ScriptIsDay(int32_t thread);
void ScriptIsNight(int32_t thread);
void ScriptRunScriptAfterTime(int32_t thread);
void ScriptRunScriptInHour(int32_t thread);

// The game clock's hour stamp for the story flags' SetTime; the clock puts its own in before the program's
// first line runs. Left empty (a test), flag times are 0.
extern int32_t (*g_pfnGameHourStamp)();
