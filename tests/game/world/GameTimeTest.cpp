#include "game/world/GameTime.h"

#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/core/WorldEntry.h"
#include "game/persons/Person.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring>* g_ClockTestOpened = nullptr;
std::vector<std::wstring>* g_ClockTestHints = nullptr;

class GameTimeTest : public ::testing::Test {
protected:
    std::vector<std::wstring> opened, hints;
    std::vector<std::unique_ptr<CPerson>> persons;

    void SetUp() override {
        g_GameTime = CGameTime();
        g_GameTime.NewGame();
        g_ClockTestOpened = &opened;
        g_ClockTestHints = &hints;
        g_pfnOpenTimedDialog = [](const std::wstring& name) { g_ClockTestOpened->push_back(name); };
        g_pfnShowClockHint = [](const std::wstring& name) { g_ClockTestHints->push_back(name); };
        g_Party.clear();
    }
    void TearDown() override {
        g_pfnOpenTimedDialog = nullptr;
        g_pfnShowClockHint = nullptr;
        g_Party.clear();
        g_FrameTime = 0.0f;
        g_GameTime.NewGame();
        worldtest::ResetGameState();
    }
    SPersonStats& AddMember(int hits = 50, int maxHits = 80) {
        persons.push_back(std::make_unique<CPerson>());
        CPerson* p = persons.back().get();
        g_Party.push_back(p);
        SPersonStats& s = p->stats;
        s.hits = hits;
        s.maxHits = maxHits;
        s.mana = 5;
        s.maxMana = 20;
        s.food = 100;
        s.drink = 100;
        return s;
    }
    // Real seconds of world frames of 0.1 s.
    static void RunSeconds(float seconds) {
        g_FrameTime = 0.1f;
        for (int i = 0, n = int(seconds * 10.0f + 0.5f); i < n; ++i)
            g_GameTime.Tick();
        g_FrameTime = 0.0f;
    }
    // Game time from now to h:m (game seconds / 20 real seconds per frame run).
    static void RunGameMinutes(int minutes) { RunSeconds(float(minutes) * 3.0f); }
    static void SetClock(int h, int m, int day = 1, int month = 1) {
        g_GameTime.hour = h;
        g_GameTime.minute = m;
        g_GameTime.seconds = 0.0f;
        g_GameTime.day = day;
        g_GameTime.month = month;
    }
};

TEST_F(GameTimeTest, DefaultsAndTheHourlyWork) {
    EXPECT_EQ(g_GameTime.hour, 11);
    EXPECT_EQ(g_GameTime.minute, 10);
    EXPECT_EQ(g_GameTime.year, 376);
    SPersonStats& s = AddMember();
    s.skills.timers[3] = 1;
    RunSeconds(180.0f); // 3600 game seconds
    EXPECT_EQ(g_GameTime.hour, 12);
    EXPECT_EQ(g_GameTime.minute, 10);
    EXPECT_EQ(s.food, 99);
    EXPECT_EQ(s.drink, 99);
    EXPECT_EQ(s.skills.timers[3], 0);
    RunSeconds(180.0f);
    EXPECT_EQ(s.skills.timers[3], 0); // stays at 0
    EXPECT_EQ(s.food, 98);
    // A paused clock stands still.
    g_GameTime.paused = true;
    RunSeconds(180.0f);
    EXPECT_EQ(g_GameTime.hour, 13);
    EXPECT_EQ(g_GameTime.minute, 10);
    // The flags' time stamps come from the clock.
    ASSERT_NE(g_pfnGameHourStamp, nullptr);
    EXPECT_EQ(g_pfnGameHourStamp(), g_GameTime.GetHourStamp());
}

TEST_F(GameTimeTest, DayPhasesAndBlends) {
    struct Row {
        int h, m;
        int from, to;
        float blend;
    };
    const Row rows[] = {
        {5, 45, PHASE_DAWN, PHASE_DAWN, 1.0f},      {6, 0, PHASE_DAWN, PHASE_DAY, 0.0f},
        {6, 10, PHASE_DAWN, PHASE_DAY, 0.5f},       {12, 0, PHASE_DAY, PHASE_DAY, 1.0f},
        {19, 15, PHASE_DAY, PHASE_EVENING, 0.5f},   {19, 30, PHASE_EVENING, PHASE_EVENING, 1.0f},
        {20, 30, PHASE_EVENING, PHASE_NIGHT, 0.5f}, {21, 0, PHASE_NIGHT, PHASE_NIGHT, 1.0f},
        {0, 0, PHASE_NIGHT, PHASE_NIGHT, 1.0f},     {4, 59, PHASE_NIGHT, PHASE_NIGHT, 1.0f},
        {5, 0, PHASE_NIGHT, PHASE_DAWN, 0.0f},      {5, 30, PHASE_NIGHT, PHASE_DAWN, 2.0f / 3.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h << ":" << r.m);
        SetClock(r.h, r.m);
        int from = -1, to = -1;
        float blend = -1.0f;
        g_GameTime.GetDayPhase(from, to, blend);
        EXPECT_EQ(from, r.from);
        EXPECT_EQ(to, r.to);
        EXPECT_NEAR(blend, r.blend, 1e-5f);
    }
    EXPECT_TRUE((SetClock(6, 0), g_GameTime.IsDay()));
    EXPECT_FALSE(g_GameTime.IsNight());
    EXPECT_TRUE((SetClock(19, 0), g_GameTime.IsNight()));
    int hours = 0;
    SetClock(23, 0);
    EXPECT_EQ(g_GameTime.HoursUntilDawn(hours), 6);
    SetClock(19, 30);
    EXPECT_EQ(g_GameTime.HoursUntilEvening(hours), 24);
}

TEST_F(GameTimeTest, TimedEventsRunWhenDue) {
    SetClock(10, 30);
    g_GameTime.RunScriptAfterTime(2, L"delayed");
    g_GameTime.RunScriptInHour(7, L"seven a");
    g_GameTime.RunScriptInHour(7, L"seven b");
    RunGameMinutes(149); // to 12:59
    EXPECT_TRUE(opened.empty());
    RunGameMinutes(1); // passes 13:00: the work at the end of hour 12 sees stamp + 2
    EXPECT_EQ(opened, std::vector<std::wstring>{L"delayed"});
    EXPECT_EQ(g_GameTime.events.size(), 2u);
    opened.clear();
    RunGameMinutes(18 * 60); // to 7:00 next day: hour 7 not yet ended
    EXPECT_TRUE(opened.empty());
    RunGameMinutes(60); // passes 8:00
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"seven a", L"seven b"}));
    RunGameMinutes(23 * 60); // to 7:00 the day after
    RunGameMinutes(60);
    EXPECT_EQ(opened.size(), 4u); // once a day each
    EXPECT_EQ(g_GameTime.events.size(), 2u);
}

TEST_F(GameTimeTest, ANewGameKeepsNoEventOfThePreviousOne) {
    SetClock(3, 0, 9, 9);
    g_GameTime.RunScriptAfterTime(1, L"old");
    g_GameTime.RunScriptInHour(4, L"old daily");
    g_pWorldEntry->NewGame();
    EXPECT_TRUE(g_GameTime.events.empty());
    EXPECT_EQ(g_GameTime.hour, 11);
    EXPECT_EQ(g_GameTime.day, 1);
    RunGameMinutes(24 * 60);
    EXPECT_TRUE(opened.empty());
}

TEST_F(GameTimeTest, TheYearsEnd) {
    SetClock(23, 59, 31, 12);
    g_GameTime.seconds = 59.0f;
    EXPECT_EQ(g_GameTime.GetHourStamp(), 23 + 24 * 31 + 744 * 12);
    g_GameTime.RunScriptAfterTime(2, L"new year");
    RunSeconds(0.1f); // 2 game seconds
    EXPECT_EQ(g_GameTime.hour, 0);
    EXPECT_EQ(g_GameTime.day, 1);
    EXPECT_EQ(g_GameTime.month, 1);
    EXPECT_EQ(g_GameTime.year, 377);
    // The year is not part of the stamp: it starts again from the first month's.
    EXPECT_EQ(g_GameTime.GetHourStamp(), 0 + 24 * 1 + 744 * 1);
    RunGameMinutes(60);
    EXPECT_TRUE(opened.empty());
    RunGameMinutes(60); // two hours after scheduling, across the year's end
    EXPECT_EQ(opened, std::vector<std::wstring>{L"new year"});
}

TEST_F(GameTimeTest, CampRestAndTravel) {
    SPersonStats& a = AddMember(50, 80);
    SPersonStats& dead = AddMember(0, 80);
    dead.food = 0; // the dead do not keep the party from resting
    EXPECT_TRUE(g_GameTime.RestInCamp(0, 1, 2));
    EXPECT_TRUE(g_GameTime.resting);
    EXPECT_EQ(a.food, 100 - 78);
    EXPECT_EQ(a.hits, 76);
    EXPECT_EQ(a.mana, 20); // capped at its maximum
    EXPECT_EQ(dead.hits, 0);
    SetClock(11, 10);
    a.food = 100; // so the hourly work of the jump shows whole
    g_GameTime.FastForward(0, 1, 2);
    EXPECT_EQ(g_GameTime.hour, 13);
    EXPECT_EQ(g_GameTime.day, 2);
    EXPECT_EQ(a.food, 100 - 26);
    EXPECT_TRUE(g_TimeSkipped);

    // Until dawn (kind 1) from 23:00 lands at 5:45.
    SetClock(23, 0);
    g_GameTime.FastForward(1, 0, 0);
    EXPECT_EQ(g_GameTime.hour, 5);
    EXPECT_EQ(g_GameTime.minute, 45);

    // A member without food keeps the party from resting, with the hint.
    a.food = 0;
    EXPECT_FALSE(g_GameTime.RestInCamp(0, 0, 5));
    EXPECT_EQ(hints, std::vector<std::wstring>{L"_hint_lowfoodcamp"});
    a.food = 50;

    // Travel: 75 skips 7 hours and rests 3; no hourly work runs.
    SetClock(20, 5, 31, 12);
    g_GameTime.RunScriptAfterTime(1, L"later");
    const int year = g_GameTime.year;
    g_GameTime.SkipTime(75.0f);
    EXPECT_EQ(g_GameTime.hour, 3);
    EXPECT_EQ(g_GameTime.minute, 5);
    EXPECT_EQ(g_GameTime.day, 1);
    EXPECT_EQ(g_GameTime.month, 1);
    EXPECT_EQ(g_GameTime.year, year + 1);
    EXPECT_EQ(a.food, 50 - 9);
    EXPECT_TRUE(opened.empty());
    RunGameMinutes(55);
    EXPECT_EQ(opened, std::vector<std::wstring>{L"later"});

    int days = 0, hours = 0;
    a.hits = 10;
    g_Party.front()->ai.fightEnabled = true; // a fights; the dead member does not count either way
    GetLongestRecovery(days, hours);
    EXPECT_EQ(days, 2);
    EXPECT_EQ(hours, 22);
}

// The camp heals for the longest recovery of the living members that fight: those whose fight flag a
// person file or a script set, whatever their ids.
TEST_F(GameTimeTest, TheLongestRecoveryCountsTheMembersThatFight) {
    struct Case {
        const char* what;
        bool heroFights; // the first member, id 0, lacks 30 points
        int32_t id;      // the second member, lacking 70 points while it has hits
        bool fightEnabled;
        int hits;
        int days, hours;
    };
    const Case cases[] = {
        {"a companion that does not fight", true, 20, false, 10, 1, 6},
        {"a companion that fights", true, 20, true, 10, 2, 22},
        {"a fighting companion without hits", true, 20, true, 0, 1, 6},
        {"a second hero without the fight flag", true, 1, false, 10, 1, 6},
        {"a second hero that fights", true, 1, true, 10, 2, 22},
        {"a hero without the fight flag", false, 20, false, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Party.clear();
        AddMember(50, 80);
        g_Party.back()->ai.fightEnabled = c.heroFights;
        SPersonStats& s = AddMember(c.hits, 80);
        CPerson* member = g_Party.back();
        member->objectId = c.id;
        member->ai.fightEnabled = c.fightEnabled;
        ASSERT_EQ(&member->stats, &s);
        int32_t days = -1, hours = -1;
        GetLongestRecovery(days, hours);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(hours, c.hours);
    }
}

TEST_F(GameTimeTest, CampRestFadesToBlackJumpsOnceAndFadesBack) {
    // The jump's own tick takes the first brightening step; a clock held by a battle does not jump, and
    // its fade comes back all the same.
    AddMember();
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        SetClock(22, 0);
        ASSERT_TRUE(g_GameTime.RestInCamp(1, 0, 0)); // until dawn
        g_GameTime.paused = held;
        g_FrameTime = 0.0f; // only the jump moves the clock here
        g_ClockFrameTime = 0.125f;
        g_GameTime.Tick();
        EXPECT_EQ(g_RestFadeState, REST_FADE_DARKENING);
        EXPECT_FLOAT_EQ(g_FadeLevel, 0.0f);
        int ticks = 0;
        while (g_RestFadeState == REST_FADE_DARKENING && ticks++ < 20) {
            EXPECT_EQ(g_GameTime.hour, 22);
            g_GameTime.Tick();
        }
        EXPECT_EQ(ticks, 8); // eight steps of 0.125 to black
        ASSERT_EQ(g_RestFadeState, REST_FADE_BRIGHTENING);
        EXPECT_EQ(g_GameTime.hour, held ? 22 : 5);
        EXPECT_EQ(g_GameTime.minute, held ? 0 : 45);
        EXPECT_FLOAT_EQ(g_FadeLevel, 0.875f);
        while (g_GameTime.resting && ticks++ < 40)
            g_GameTime.Tick();
        EXPECT_EQ(ticks, 8 + 8); // seven more steps to clear, and one that finds it clear
        EXPECT_FALSE(g_GameTime.resting);
        EXPECT_EQ(g_RestFadeState, REST_FADE_IDLE);
        EXPECT_FLOAT_EQ(g_FadeLevel, 0.0f);
        EXPECT_EQ(g_GameTime.hour, held ? 22 : 5); // one jump only
        EXPECT_EQ(g_GameTime.minute, held ? 0 : 45);
    }
    g_GameTime.paused = false;
    g_ClockFrameTime = 0.0f;
    SetFade(0.0f, 0);
}

TEST_F(GameTimeTest, SaveSectionRoundTripAndOldSections) {
    SetClock(7, 42, 13, 11);
    g_GameTime.seconds = 12.5f;
    g_GameTime.year = 380;
    g_GameTime.paused = true;
    g_GameTime.RunScriptAfterTime(5, L"a");
    g_GameTime.RunScriptInHour(22, L"b");
    g_GameTime.events[1].fired = 1;
    plat::BinaryWriter w;
    g_GameTime.Serialize(w);
    const CGameTime saved = g_GameTime;

    g_GameTime.NewGame();
    EXPECT_TRUE(g_GameTime.events.empty());
    plat::BinaryReader r(w.Buffer());
    g_GameTime.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(g_GameTime.hour, 7);
    EXPECT_EQ(g_GameTime.minute, 42);
    EXPECT_EQ(g_GameTime.day, 13);
    EXPECT_EQ(g_GameTime.month, 11);
    EXPECT_EQ(g_GameTime.year, 380);
    EXPECT_FLOAT_EQ(g_GameTime.seconds, 12.5f);
    EXPECT_TRUE(g_GameTime.paused);
    EXPECT_EQ(g_GameTime.events, saved.events);

    // Version 1 has no events: none of the running game's survive.
    plat::BinaryWriter v1;
    v1.I32(1);
    for (int32_t v : {3, 4, 5, 6, 377})
        v1.I32(v);
    v1.F32(1.0f);
    v1.U8(0);
    plat::BinaryReader r1(v1.Buffer());
    g_GameTime.Serialize(r1);
    EXPECT_EQ(g_GameTime.hour, 3);
    EXPECT_TRUE(g_GameTime.events.empty());
    EXPECT_FALSE(g_GameTime.paused);

    // An old event record has no hour or fired flag.
    plat::BinaryWriter v2;
    v2.I32(2);
    for (int32_t v : {3, 4, 5, 6, 377})
        v2.I32(v);
    v2.F32(1.0f);
    v2.I32(1);
    v2.I32(1);
    v2.I32(100);
    v2.I32(3);
    v2.String(L"old");
    v2.U8(1);
    plat::BinaryReader r2(v2.Buffer());
    g_GameTime.Serialize(r2);
    ASSERT_EQ(g_GameTime.events.size(), 1u);
    EXPECT_EQ(g_GameTime.events[0], (STimedEvent{100, 3, L"old", -1, 0}));

    // Damaged sections change nothing: cut short, a huge event count, a clock out of range.
    const CGameTime before = g_GameTime;
    std::vector<uint8_t> cut = w.Buffer();
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> huge = w.Buffer();
    huge[31] = 0x7F; // the event count's high byte
    std::vector<uint8_t> badHour = w.Buffer();
    badHour[4] = 30;
    for (const auto* bytes : {&cut, &huge, &badHour}) {
        plat::BinaryReader bad(*bytes);
        EXPECT_THROW(g_GameTime.Serialize(bad), plat::ReadError);
        EXPECT_EQ(g_GameTime.hour, before.hour);
        EXPECT_EQ(g_GameTime.events, before.events);
    }
}

} // namespace
