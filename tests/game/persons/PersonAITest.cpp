// The AI block: its records, the route window and route points, and the keyword tables.
#include "game/persons/PersonAI.h"
#include "game/persons/AnimSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds a waypoint on the ground plane at (x, 0, z); every other field keeps its SWaypoint
// default.
SWaypoint Point(float x, float z) {
    SWaypoint w;
    w.pos = {x, 0.0f, z};
    return w;
}

// Gives nearly every field a value other than its default, so a field the reader skipped or
// misread shows up as a mismatch; the four waypoints lie at x = 0, 10, 20 and 30.
CPersonAI SampleAI() {
    CPersonAI a;
    a.mode = kAIWaypoint;
    a.animation = kAnimTalk;
    a.triggerRadius = 4.0f;
    a.routeFirst = 0, a.routeLast = 3, a.routeStep = 5, a.routeLoop = 1;
    a.homePos = {1, 2, 3};
    a.dialogName = L"town_elder";
    a.triggerFunction = L"OnNear";
    a.heightOffset = -20.0f;
    a.battleFlag = true;
    a.joinScene = L"ludia05 town";
    a.storedRot = {0, 1.5f, 0};
    a.actionSlot = 2;
    a.placeAtStored = true;
    a.triggerEnabled = false;
    a.scriptThread = 7;
    a.fightEnabled = a.removeAfterGoto = a.returnAfterBattle = a.dialogFlag = true;
    a.reservedId = 12;
    for (int i = 0; i < 4; ++i)
        a.waypoints.push_back(Point(static_cast<float>(i * 10), 0.0f));
    a.waypoints[1].scriptFunction = L"Arrive";
    a.waypoints[1].actionAnim[0] = kAnimSleep;
    a.waypoints[1].actionAnim[7] = 25; // stored as 0
    a.waypoints[1].actionTime[0] = 2000;
    a.waypoints[1].lookAt = true;
    a.path = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    a.group = {11, 12};
    return a;
}

// Writes the sample, reads it into a default object and checks that the reader stops exactly at
// the end of the buffer, so reading consumed every written byte and no more.
TEST(PersonAIRecord, RoundTripAndAnimationNumbers) {
    CPersonAI a = SampleAI();
    plat::BinaryWriter w;
    a.Serialize(w);
    CPersonAI read;
    plat::BinaryReader r(w.Buffer());
    read.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(read.dialogName, L"town_elder");
    EXPECT_EQ(read.animation, kAnimTalk);
    EXPECT_EQ(read.reservedId, 12);
    EXPECT_TRUE(read.dialogFlag);
    EXPECT_FALSE(read.triggerEnabled);
    ASSERT_EQ(read.waypoints.size(), 4u);
    EXPECT_EQ(read.waypoints[1].scriptFunction, L"Arrive");
    EXPECT_EQ(read.waypoints[1].actionAnim[0], kAnimSleep);
    // Slot 7 held 25 and comes back as 0; slot 8 was never set in the sample and comes back as -1.
    EXPECT_EQ(read.waypoints[1].actionAnim[7], 0);
    EXPECT_EQ(read.waypoints[1].actionAnim[8], -1);
    EXPECT_EQ(read.path, a.path);
    EXPECT_EQ(read.group, a.group);
    // Writing the read object again must give the same bytes, so the read copy holds everything
    // the writer stores.
    plat::BinaryWriter again;
    read.Serialize(again);
    EXPECT_EQ(again.Buffer(), w.Buffer());
}

TEST(PersonAIRecord, OlderVersionsKeepTheDefaultsOfWhatTheyLack) {
    CPersonAI a = SampleAI();
    plat::BinaryWriter w;
    a.Serialize(w);
    // The version 27 record with its eight trailing values cut: a version 20 record.
    plat::BinaryWriter routes;
    a.SerializeRoutes(routes);
    std::vector<uint8_t> bytes = w.Buffer();
    // The cut spans eight values of 1, 1, 4, 1, 1, 1, 4 and 1 bytes, 14 in all, just before the
    // route block; erasing from end - (routes + 14) to end - routes leaves the route block as the
    // record's tail.
    const size_t tail = routes.Size() + 1 + 1 + 4 + 1 + 1 + 1 + 4 + 1;
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(tail),
                bytes.end() - static_cast<std::ptrdiff_t>(routes.Size()));
    // With the version at the front set to 20, the reader expects no trailing values, and AtEnd
    // shows it went straight from the older fields to the route block.
    bytes[0] = 20;
    CPersonAI read;
    plat::BinaryReader r(bytes);
    read.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    // Each value the version 20 record lacks keeps its CPersonAI default: false, true, -1, four
    // false flags and -1.
    EXPECT_FALSE(read.placeAtStored);
    EXPECT_TRUE(read.triggerEnabled);
    EXPECT_EQ(read.scriptThread, -1);
    EXPECT_FALSE(read.fightEnabled || read.removeAfterGoto || read.returnAfterBattle || read.dialogFlag);
    EXPECT_EQ(read.reservedId, -1);
    // actionSlot is read from the older part of the record, so the sample's 2 survives.
    EXPECT_EQ(read.actionSlot, 2);
    EXPECT_EQ(read.waypoints.size(), 4u);

    // A waypoint count the data cannot hold is refused.
    std::vector<uint8_t> bad = w.Buffer();
    // Offset 4 + 3 into the route block is treated here as the top byte of the waypoint count;
    // 0x40 there asks for at least 0x40000000 waypoints, more than the remaining bytes can hold,
    // so Serialize throws plat::ReadError.
    bad[bad.size() - routes.Size() + 4 + 3] = 0x40;
    CPersonAI refused;
    plat::BinaryReader rb(bad);
    EXPECT_THROW(refused.Serialize(rb), plat::ReadError);
}

// Six waypoints with window 2..4, three wide: steps 5, 6 and 7 fold back by 3 to 2, 3 and 4, while
// steps 1 and 2 come back unchanged.
TEST(PersonAIRoute, CurrentWaypointInTheWindow) {
    CPersonAI a;
    for (int i = 0; i < 6; ++i)
        a.waypoints.push_back(Point(static_cast<float>(i), 0.0f));
    a.routeFirst = 2, a.routeLast = 4;
    struct Case {
        int32_t step, index;
    };
    for (const Case& c : {Case{7, 4}, Case{5, 2}, Case{6, 3}, Case{2, 2}, Case{1, 1}}) {
        a.routeStep = c.step;
        EXPECT_EQ(a.CurrentWaypointIndex(), c.index) << c.step;
    }
    // With routeLast 9 past the six points, the call cuts it to 5, the last index; window 2..5 is
    // then four wide and step 8 folds to 8 - 4 = 4.
    a.routeLast = 9; // cut to the list
    a.routeStep = 8;
    EXPECT_EQ(a.CurrentWaypointIndex(), 4);
    EXPECT_EQ(a.routeLast, 5);

    // Windows with no room (a reversed window, an empty route after copying points) divide by nothing.
    a.routeFirst = 5, a.routeLast = 1;
    EXPECT_EQ(a.CurrentWaypointIndex(), 5);
    CPersonAI empty;
    empty.routeFirst = 3;
    empty.routeStep = -7;
    EXPECT_EQ(empty.CurrentWaypointIndex(), 3);
    EXPECT_EQ(empty.routeLast, 0);
}

// Window ends come from files: a looped window as wide as the whole number range wraps in range.
TEST(PersonAIRoute, LoopedWindowsFromFilesWrapWithoutOverflow) {
    CPersonAI a;
    for (int i = 0; i < 3; ++i)
        a.waypoints.push_back(Point(static_cast<float>(i * 10), 0.0f));
    a.routeLoop = 1;
    // The width is (INT32_MAX - 5) - (INT32_MIN + 5) + 1; folding INT32_MAX down by it gives
    // INT32_MIN + 9 and folding INT32_MIN up gives INT32_MAX - 9, each staying in int32 range,
    // while 7 lies inside and stays.
    a.routeFirst = INT32_MIN + 5, a.routeLast = INT32_MAX - 5;
    EXPECT_EQ(a.WrapRouteIndex(INT32_MAX), INT32_MIN + 9); // the window is 2^32 - 10 wide
    EXPECT_EQ(a.WrapRouteIndex(INT32_MIN), INT32_MAX - 9);
    EXPECT_EQ(a.WrapRouteIndex(7), 7);
    a.routeFirst = INT32_MAX, a.routeLast = INT32_MIN; // reversed: the wrap leaves the range and is cut
    EXPECT_EQ(a.WrapRouteIndex(0), INT32_MIN);
    // The segment lengths are computed with the reversed, range-wide window still set; the test
    // only requires the call to return.
    a.ComputeSegmentLengths();
}

// Four points 10 apart on the x axis, window 0..3: without a loop an index outside the window
// gives the nearer end point; with a loop, -1 wraps to 30 and 4 wraps to 0.
TEST(PersonAIRoute, RoutePointsSegmentsAndNearestWaypoint) {
    CPersonAI a;
    for (int i = 0; i < 4; ++i)
        a.waypoints.push_back(Point(static_cast<float>(i * 10), 0.0f));
    a.routeFirst = 0, a.routeLast = 3;
    EXPECT_EQ(a.GetRoutePoint(-1).x, 0.0f);
    EXPECT_EQ(a.GetRoutePoint(7).x, 30.0f);
    a.routeLoop = 1;
    EXPECT_EQ(a.GetRoutePoint(-1).x, 30.0f);
    EXPECT_EQ(a.GetRoutePoint(4).x, 0.0f);
    a.routeLoop = 0;
    a.ComputeSegmentLengths();
    EXPECT_NEAR(a.waypoints[1].segmentLength, 10.0f, 0.05f); // a straight line

    // A lone point has no segment to measure and gets length 0; an AI without waypoints still
    // answers GetRoutePoint(0), with x 0.
    CPersonAI single;
    single.waypoints.push_back(Point(5.0f, 5.0f));
    single.ComputeSegmentLengths();
    EXPECT_EQ(single.waypoints[0].segmentLength, 0.0f);
    EXPECT_EQ(CPersonAI().GetRoutePoint(0).x, 0.0f);

    // All waypoints sit at y 0 and z 0, so distances differ only in x and the point at x 10 is
    // nearest to x 11; the ranges are inclusive, and an end of 4, past the last index, or a start
    // after the end gives -1.
    const SVec3 near{11.0f, 50.0f, 1.0f};
    EXPECT_EQ(a.FindNearestWaypoint(near, near), 1);
    a.waypoints[2].pos = a.waypoints[1].pos; // equally near: the first wins
    EXPECT_EQ(FindNearestWaypointInRange(a.waypoints, near, near, 0, 3), 1);
    EXPECT_EQ(FindNearestWaypointInRange(a.waypoints, near, near, 2, 3), 2);
    EXPECT_EQ(FindNearestWaypointInRange(a.waypoints, near, near, 0, 4), -1);
    EXPECT_EQ(FindNearestWaypointInRange(a.waypoints, near, near, 3, 2), -1);
}

// Slots 1, 4 and 6 are set: the search after -1 finds 1, after 1 finds 4, and after 4 stops at -1
// because slot 6 lies past the fifth; CountActionSlots still counts all three.
TEST(PersonAIRoute, ActionSlotsBeyondTheFifthNeverPlay) {
    SWaypoint w;
    w.actionAnim[1] = kAnimTalk;
    w.actionAnim[4] = kAnimSleep;
    w.actionAnim[6] = kAnimStand;
    EXPECT_EQ(w.NextActionSlot(-1), 1);
    EXPECT_EQ(w.NextActionSlot(1), 4);
    EXPECT_EQ(w.NextActionSlot(4), -1);
    EXPECT_EQ(w.NextActionSlot(9), -1);
    // A running slot read from a damaged save.
    EXPECT_EQ(w.NextActionSlot(std::numeric_limits<int32_t>::max()), -1);
    EXPECT_EQ(w.CountActionSlots(), 3);
}

// The name by number and the filled list differ in case at index 6; lookup by name ignores case,
// unknown names give 0 and number 10 gives None; filling the formation list replaces the ten mode
// names with six entries.
TEST(PersonAIKeywords, ModesAndFormations) {
    EXPECT_EQ(AIModeName(6), L"Follow run");
    EXPECT_EQ(AIModeName(10), L"None");
    EXPECT_EQ(AIModeFromName(L"WAIT FOR ENEMIE"), 8);
    EXPECT_EQ(AIModeFromName(L"dance"), 0);
    std::vector<std::wstring> names;
    FillAIModeNames(names);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[6], L"Follow Run");
    EXPECT_EQ(FormationFromName(L"formation 3"), 4);
    EXPECT_EQ(FormationName(9), L"Same");
    FillFormationNames(names);
    EXPECT_EQ(names.size(), 6u);

    // Formation 0, and formation 3 without a leader, return the base; for formation 1, the base
    // (10, 5, 10) plus the member's offset from the leader, (2, 0, -1), gives (12, 5, 9).
    const SVec3 base{10, 5, 10}, leader{0, 0, 0}, member{2, 0, -1};
    EXPECT_EQ(FormationPoint(0, 0, base, 0, &leader, &member).x, 10.0f);
    EXPECT_EQ(FormationPoint(3, 0, base, 0, nullptr, &member).x, 10.0f);
    const SVec3 byPos = FormationPoint(1, 0, base, 0, &leader, &member);
    EXPECT_EQ(byPos.x, 12.0f);
    EXPECT_EQ(byPos.y, 5.0f);
    EXPECT_EQ(byPos.z, 9.0f);
    const SVec3 f3 = FormationPoint(4, 12, base, 0, &leader, &member); // member 9: no offset
    EXPECT_EQ(f3.x, 10.0f);
    EXPECT_EQ(f3.y, 0.0f);
    // Formation 5 under a quarter turn; the tolerance covers the sine and cosine of a float π/2.
    const SVec3 turned = FormationPoint(5, 0, base, 3.14159265f / 2, &leader, &member);
    EXPECT_NEAR(turned.x, 10.0f, 1e-5f);
    EXPECT_NEAR(turned.z, 9.0f, 1e-5f);
}

} // namespace
