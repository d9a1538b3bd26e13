/*
 * Runs the game clock. Tick turns frame time into game seconds and carries them through minutes,
 * hours, 31-day months and 12-month years, calling HourlyTick once for each hour passed;
 * HourlyTick wears down the party's needs and runs due timed scripts. A camp rest changes the
 * stats at once, then Tick drives a fade whose darkening end calls FastForward, which jumps the
 * clock with one stretched Tick. Day phases, save-game reading and writing and the script
 * functions all use the one global clock, g_GameTime.
 */
#include "game/world/GameTime.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

CGameTime g_GameTime;
int32_t g_RestFadeState = REST_FADE_IDLE;
bool g_TimeSkipped = false;

void (*g_pfnOpenTimedDialog)(const std::wstring& name) = nullptr;
void (*g_pfnShowClockHint)(const std::wstring& name) = nullptr;
void (*g_pfnRefreshInventoryStatistics)() = nullptr;

int32_t (*g_pfnGameHourStamp)() = nullptr;

namespace {

constexpr float kClockSecondsPerDay = 86400.0f;
constexpr int64_t kHourStampsPerYear = 12 * 744;
constexpr float kClockGameSecondsPerSecond = 20.0f; // game seconds per real second

int32_t ClockHourStamp() {
    return g_GameTime.GetHourStamp();
}

// Flag time stamps come from the clock from the start of the run.
struct SClockHookInstaller {
    // Runs during static initialisation. g_pfnGameHourStamp is constant-initialised to null before
    // any such code runs, so this assignment is never overwritten by that initialiser.
    SClockHookInstaller() { g_pfnGameHourStamp = ClockHourStamp; }
} g_ClockHookInstaller;

SPersonStats* ClockStatsOf(CPerson* p) {
    return p ? &p->stats : nullptr;
}

void RunTimedEvent(const std::wstring& name) {
    if (g_pfnOpenTimedDialog)
        g_pfnOpenTimedDialog(name);
    else
        LOG_GRAY(L"Timed script '" + name + L"' due, but no dialog manager runs it");
}

// Seconds from now to a phase start, wrapping into the next day when it has passed.
float ClockSecondsUntil(float start, float now) {
    float d = start - now;
    // A difference of exactly 0 also wraps, so a phase starting right now is a whole day away.
    // Example: start 20700, now 30000 gives 20700 + 86400 - 30000 = 77100.
    if (d <= 0.0f) d = start + kClockSecondsPerDay - now;
    return d;
}

} // namespace

void CGameTime::Reset() {
    seconds = 0.0f;
    hour = 11;
    minute = 10;
    day = 1;
    month = 1;
    year = 376;
    paused = false;
    // Seconds since midnight: dawn 5:45 to 6:00, day 6:20 to 19:00, evening 19:30 to 20:00, night
    // 21:00 to 5:00 the next morning. The gaps between them are GetDayPhase's blends.
    const float starts[4] = {20700.0f, 22800.0f, 70200.0f, 75600.0f};
    const float ends[4] = {21600.0f, 68400.0f, 72000.0f, 18000.0f};
    std::copy(starts, starts + 4, phaseStart);
    std::copy(ends, ends + 4, phaseEnd);
}

void CGameTime::NewGame() {
    Reset();
    events.clear();
    restKind = restDays = restHours = 0;
    resting = false;
    g_RestFadeState = REST_FADE_IDLE;
}

int32_t CGameTime::GetHourStamp() const {
    // Unsigned arithmetic: a hostile save's values wrap instead of overflowing.
    const uint32_t s = uint32_t(hour) + 24u * uint32_t(day) + 744u * uint32_t(month);
    // The defaults give 11 + 24 + 744 = 779. The largest valid stamp is 23 + 24 * 31 + 744 * 12 =
    // 9695.
    return int32_t(s);
}

void CGameTime::Tick() {
    if (!paused) seconds += g_FrameTime * kClockGameSecondsPerSecond;
    // A loop rather than a single carry, so one large step (FastForward's) passes through every
    // minute and hour in between.
    while (seconds >= 60.0f) {
        seconds -= 60.0f;
        if (++minute < 60) continue;
        minute = 0;
        // HourlyTick runs after the minute resets but before the hour moves on, so it sees the
        // hour that has just ended. A daily event for hour 11 runs as the clock reaches 12:00.
        HourlyTick();
        if (++hour < 24) continue;
        hour = 0;
        // Every month has 31 days. Day 31 of month 12 rolls to day 1 of month 1, and the year goes
        // up.
        if (++day < 32) continue;
        day = 1;
        if (++month < 13) continue;
        month = 1;
        ++year;
    }
    // The fade is driven even while the clock is paused, and it can re-enter Tick through
    // FastForward.
    if (resting) DriveRestFade();
}

void CGameTime::HourlyTick() {
    // The timer counts down one per game hour and stops at 0.
    for (CPerson* p : g_Party)
        if (SPersonStats* s = ClockStatsOf(p))
            if (s->skills.timers[3] != 0) --s->skills.timers[3];
    for (CPerson* p : g_Party) {
        if (SPersonStats* s = ClockStatsOf(p)) {
            // Needs drop one point per hour and never go below 0. RestInCamp refuses once either
            // one reaches 0 for a living member.
            s->food = std::max(s->food - 1, 0);
            s->drink = std::max(s->drink - 1, 0);
        }
        if (g_pfnRefreshInventoryStatistics) g_pfnRefreshInventoryStatistics();
    }
    const int32_t stamp = GetHourStamp();
    // Only the events that existed when the hour began are looked at; a script scheduled by one of them
    // waits for the next hour.
    size_t count = events.size();
    for (size_t i = 0; i < count && i < events.size();) {
        STimedEvent& e = events[i];
        if (e.hour == -1) {
            // The stamps start again at the year's end: a stamp below the event's lies in the next
            // year, so a script asked for before the year's end still runs when its hours have passed.
            int64_t now = stamp;
            // Example: an event at stamp 9694 (hour 22, day 31, month 12) with delay 5 is checked
            // at stamp 770 (hour 2, day 1, month 1). There now becomes 9698, below 9694 + 5 =
            // 9699, so it waits. At 771, now is 9699 and it runs.
            if (now < e.stamp) now += kHourStampsPerYear;
            if (int64_t(e.stamp) + int64_t(e.delay) <= now) {
                const std::wstring name = e.scriptName;
                // The name is copied first because the erase moves the elements and the script may
                // add more. i is not advanced, since the next event now sits at i, and count
                // shrinks along with the list.
                events.erase(events.begin() + std::ptrdiff_t(i));
                --count;
                RunTimedEvent(name);
                continue;
            }
        } else if (e.hour == hour) {
            // fired limits a daily event to one run per matching hour. Any other hour clears it,
            // so the event runs again the next day.
            if (!e.fired) {
                e.fired = 1;
                const std::wstring name = e.scriptName;
                // The copy keeps the name valid if the script's own scheduling reallocates the
                // list under e.
                RunTimedEvent(name);
            }
        } else {
            e.fired = 0;
        }
        ++i;
    }
}

void CGameTime::GetDayPhase(int32_t& from, int32_t& to, float& blend) const {
    const float s = SecondsSinceMidnight();
    const float* T = phaseStart;
    const float* E = phaseEnd;
    blend = 1.0f;
    // Checks go in this order: day, evening, night, dawn, then the gaps. Night's test uses "or"
    // because it spans midnight (it starts at 75600 and ends at 18000).
    if (s >= T[PHASE_DAY] && s < E[PHASE_DAY]) {
        from = to = PHASE_DAY;
    } else if (s >= T[PHASE_EVENING] && s < E[PHASE_EVENING]) {
        from = to = PHASE_EVENING;
    } else if (s >= T[PHASE_NIGHT] || s < E[PHASE_NIGHT]) {
        from = to = PHASE_NIGHT;
    } else if (s >= T[PHASE_DAWN] && s < E[PHASE_DAWN]) {
        from = to = PHASE_DAWN;
    } else if (s >= E[PHASE_DAWN] && s < T[PHASE_DAY]) {
        from = PHASE_DAWN, to = PHASE_DAY;
        // The blend is linear, from 0 at the earlier phase's end to 1 at the next phase's start.
        // At 6:10 (22200 s) it is (22200 - 21600) / (22800 - 21600) = 0.5 of the way from dawn to
        // day.
        blend = (s - E[PHASE_DAWN]) / (T[PHASE_DAY] - E[PHASE_DAWN]);
    } else if (s >= E[PHASE_DAY] && s < T[PHASE_EVENING]) {
        from = PHASE_DAY, to = PHASE_EVENING;
        blend = (s - E[PHASE_DAY]) / (T[PHASE_EVENING] - E[PHASE_DAY]);
    } else if (s >= E[PHASE_EVENING] && s < T[PHASE_NIGHT]) {
        from = PHASE_EVENING, to = PHASE_NIGHT;
        blend = (s - E[PHASE_EVENING]) / (T[PHASE_NIGHT] - E[PHASE_EVENING]);
    } else if (s >= E[PHASE_NIGHT] && s < T[PHASE_DAWN]) {
        from = PHASE_NIGHT, to = PHASE_DAWN;
        blend = (s - E[PHASE_NIGHT]) / (T[PHASE_DAWN] - E[PHASE_NIGHT]);
    } else {
        from = to = PHASE_DAY;
    }
}

int32_t CGameTime::HoursUntilDawn(int32_t& hours) const {
    // Hours are truncated. At 12:00 (43200 s), dawn is 20700 + 86400 - 43200 = 63900 s away, which
    // is 17.75 hours, reported as 17.
    hours = int32_t(ClockSecondsUntil(phaseStart[PHASE_DAWN], SecondsSinceMidnight()) / 3600.0f);
    return hours;
}

int32_t CGameTime::HoursUntilEvening(int32_t& hours) const {
    hours = int32_t(ClockSecondsUntil(phaseStart[PHASE_EVENING], SecondsSinceMidnight()) / 3600.0f);
    return hours;
}

void GetLongestRecovery(int32_t& days, int32_t& hours) {
    int32_t longest = 0;
    for (CPerson* p : g_Party) {
        const SPersonStats* s = ClockStatsOf(p);
        // Only the living members that fight: the flag comes with the person file or from a script.
        if (!s || s->hits <= 0 || !p->ai.fightEnabled) continue;
        // Hits already above the maximum count as 0 missing. Example: 50 missing hits give 2 days
        // and 2 hours, matching ApplyRest's one hit point per hour.
        longest = std::max(longest, std::max(s->maxHits - s->hits, 0));
    }
    days = longest / 24;
    hours = longest % 24;
}

bool CGameTime::RestInCamp(int32_t kind, int32_t days, int32_t hours) {
    for (CPerson* p : g_Party) {
        const SPersonStats* s = ClockStatsOf(p);
        if (s && s->hits > 0 && (s->food == 0 || s->drink == 0)) {
            if (g_pfnShowClockHint) g_pfnShowClockHint(L"_hint_lowfoodcamp");
            return false;
        }
    }
    // The stats change right here. The clock itself moves only later, when Tick's fade reaches
    // full black and calls FastForward with these stored values.
    restKind = kind;
    restDays = days;
    restHours = hours;
    resting = true;
    ApplyRest(days * 24 + hours);
    return true;
}

void CGameTime::ApplyRest(int32_t hours) {
    for (CPerson* p : g_Party) {
        SPersonStats* s = ClockStatsOf(p);
        if (!s || s->hits <= 0) continue;
        // Hits and mana rise one per hour up to their maximum, or keep a value already above it.
        // Food and drink fall three per hour within 0 to 100, so 8 hours take 50 food down to 26.
        s->skills.timers[3] = int16_t(std::max(int32_t(s->skills.timers[3]) - hours, 0));
        s->hits = std::min(s->hits + hours, std::max(s->maxHits, s->hits));
        s->mana = std::min(s->mana + hours, std::max(s->maxMana, s->mana));
        s->food = std::clamp(s->food - 3 * hours, 0, 100);
        s->drink = std::clamp(s->drink - 3 * hours, 0, 100);
    }
}

void CGameTime::FastForward(int32_t kind, int32_t days, int32_t hours) {
    const float now = SecondsSinceMidnight();
    float skip = 0.0f;
    // Kind 1 rests until dawn, kinds 2 and 3 until evening, and any other kind for the given days
    // and hours.
    if (kind == 1)
        skip = ClockSecondsUntil(phaseStart[PHASE_DAWN], now);
    else if (kind == 2 || kind == 3)
        skip = ClockSecondsUntil(phaseStart[PHASE_EVENING], now);
    else
        skip = float(days * 24 + hours) * 3600.0f;
    const float saved = g_FrameTime;
    // Dividing by 20 makes Tick's seconds += g_FrameTime * 20 add exactly skip. The real frame
    // time is restored afterwards for the rest of the frame.
    g_FrameTime = skip / kClockGameSecondsPerSecond;
    // One tick makes the jump (a paused clock stays where it is), running the hourly work of every hour
    // passed; during a rest it also drives the fade, whose first brightening step it takes.
    Tick();
    g_TimeSkipped = true;
    g_FrameTime = saved;
}

void CGameTime::DriveRestFade() {
    constexpr uint32_t kBlack = 0xFF000000u;
    switch (g_RestFadeState) {
    case REST_FADE_IDLE:
        SetFade(0.0f, kBlack);
        g_RestFadeState = REST_FADE_DARKENING;
        break;
    case REST_FADE_DARKENING:
        // The fade steps use g_ClockFrameTime, not g_FrameTime, which FastForward stretches over
        // the whole skip.
        if (FadeOutStep(g_ClockFrameTime, kBlack)) {
            // The state moves on before FastForward because FastForward's Tick calls DriveRestFade
            // again while resting. Left at darkening, that nested call could fade out and jump the
            // clock a second time.
            g_RestFadeState = REST_FADE_BRIGHTENING;
            FastForward(restKind, restDays, restHours);
        }
        break;
    default:
        // Each brightening step takes at most 0.2 of frame time. Reaching full brightness ends the
        // rest.
        if (FadeInStep(std::min(g_ClockFrameTime, 0.2f), kBlack)) {
            g_RestFadeState = REST_FADE_IDLE;
            resting = false;
        }
        break;
    }
}

void CGameTime::AdvanceCalendarHours(int32_t h) {
    // Hours carry into days and 31-day months without HourlyTick, so no needs drop and no event
    // runs; minutes and seconds stay as they are. Example: hour 20 plus 30 gives day + 1 and hour
    // 2.
    const int32_t total = hour + h;
    day += total / 24;
    hour = total % 24;
    while (day > 31) {
        day -= 31;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

void CGameTime::SkipTime(float amount) {
    // The amount is scaled by a tenth and truncated. 35 gives 3 hours and 1 hour of rest (3 >> 1);
    // anything under 10 does nothing. g_TimeSkipped is not set here.
    const int32_t h = int32_t(amount * 0.1f);
    if (h <= 0) return;
    AdvanceCalendarHours(h);
    ApplyRest(h >> 1);
}

void CGameTime::RunScriptAfterTime(int32_t hours, const std::wstring& name) {
    // The stamp is taken now. HourlyTick runs the script, then removes it, once the stamp has
    // grown by the given hours.
    events.push_back({GetHourStamp(), hours, name, -1, 0});
}

void CGameTime::RunScriptInHour(int32_t h, const std::wstring& name) {
    // The script runs each day in the hour HourlyTick sees matching. An hour outside 0 to 23 never
    // matches.
    events.push_back({-1, -1, name, h, 0});
}

std::wstring CGameTime::FormatTime() const {
    return plat::Format(L"%d:%2d:%2d", hour, minute, int32_t(seconds));
}

void CGameTime::SetTimeOfDay(float s) {
    hour = int32_t(s / 3600.0f);
    minute = int32_t((s - float(hour) * 3600.0f) / 60.0f);
    // Example: 45296.5 gives 12 hours, 34 minutes and 56.5 seconds. There is no range check, so
    // 86400 or more yields hour 24 or more.
    seconds = s - float(hour) * 3600.0f - float(minute) * 60.0f;
}

void CGameTime::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kSaveVersion);
    ar.I32(hour);
    ar.I32(minute);
    ar.I32(day);
    ar.I32(month);
    ar.I32(year);
    ar.F32(seconds);
    ar.I32(int32_t(events.size()));
    for (const STimedEvent& e : events) {
        ar.I32(kEventVersion);
        ar.I32(e.stamp);
        ar.I32(e.delay);
        ar.String(e.scriptName);
        ar.I32(e.hour);
        ar.I32(e.fired);
    }
    ar.Bool(paused);
}

void CGameTime::Serialize(plat::BinaryReader& ar) {
    // t starts as a copy, so the phase times and rest state, which the section does not carry,
    // survive the assignment at the end.
    CGameTime t = *this;
    const int32_t version = ar.I32();
    t.hour = ar.I32();
    t.minute = ar.I32();
    t.day = ar.I32();
    t.month = ar.I32();
    t.year = ar.I32();
    t.seconds = ar.F32();
    // A section of either version replaces the events: a game loaded from an old save must not run the
    // scripts the previous game scheduled.
    t.events.clear();
    if (version > 1) {
        // An event takes at least 4 int32 and an empty string's length byte.
        const uint32_t count = ar.ReadCount(17);
        t.events.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            STimedEvent e;
            const int32_t ev = ar.I32();
            e.stamp = ar.I32();
            e.delay = ar.I32();
            e.scriptName = ar.String();
            // An event of version 1 has no hour or fired value. It keeps the defaults of -1 and 0
            // and so loads as a delayed event.
            if (ev > 1) {
                e.hour = ar.I32();
                e.fired = ar.I32();
            }
            t.events.push_back(std::move(e));
        }
    }
    // Written with Bool, read back as a byte; any nonzero value is true.
    t.paused = ar.U8() != 0;
    // The negated seconds test also rejects NaN. The year and the events' fields are not checked.
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.day < 1 || t.day > 31 ||
        t.month < 1 || t.month > 12 || !(t.seconds >= 0.0f && t.seconds < 60.0f))
        ar.Fail("clock values out of range");
    *this = std::move(t);
}

// ---- script functions ----------------------------------------------------------------------------------

void ScriptGetHour(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_GameTime.hour);
}
void ScriptGetCurrentTime(int32_t thread) {
    // The hour stamp, in the same units as the delay given to RunScriptAfterTime.
    g_ScriptVM.ReturnInt(thread, g_GameTime.GetHourStamp());
}
void ScriptIsDay(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_GameTime.IsDay() ? 1 : 0);
}
void ScriptIsNight(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_GameTime.IsNight() ? 1 : 0);
}

void ScriptRunScriptAfterTime(int32_t thread) {
    // Parameter 0 is the number of hours and parameter 1 the script's name.
    g_GameTime.RunScriptAfterTime(g_ScriptVM.GetParamInt(thread, 0), g_ScriptVM.GetParamString(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunScriptInHour(int32_t thread) {
    // Parameter 0 is the hour of the day and parameter 1 the script's name.
    g_GameTime.RunScriptInHour(g_ScriptVM.GetParamInt(thread, 0), g_ScriptVM.GetParamString(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}
