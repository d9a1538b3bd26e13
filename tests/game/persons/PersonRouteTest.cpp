// The AI program: walking the route (looping and not), the waypoint actions, pauses and partner waits,
// walking and following found paths with their ends and timeouts, the waits, the person's trigger and
// the group's copy of the leader's mode.
#include "PersonsFixture.h"

#include "game/core/BattleStatus.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/PersonLookup.h"

#include <cmath>
#include <limits>

namespace {

using personstest::PersonsWorldTest;
using personstest::Recorded;

// Each test builds persons on the world fixture, runs the AI with Frames, and then checks the
// mode, position, animation and the values its scripts recorded.
class PersonRouteTest : public PersonsWorldTest {
protected:
    // Only x and z are set; y stays 0 and every other waypoint field keeps its default, so no
    // waypoint has actions, waits, pauses or triggers unless a test sets them.
    static SWaypoint Waypoint(float x, float z) {
        SWaypoint w;
        w.pos = {x, 0.0f, z};
        return w;
    }
    // A square route of side 4 from (0, 0), window 0..3, the person standing on waypoint 0.
    static CPerson* RouteWalker(int32_t id, bool loop) {
        // The person starts on the first corner, so its first frame finds it already on waypoint 0
        // and it heads for waypoint 1.
        CPerson* p = AddPerson(id, 0.0f, 0.0f);
        for (auto [x, z] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f}, {0.0f, 4.0f}})
            p->ai.waypoints.push_back(Waypoint(x, z));
        // routeFirst..routeLast is the window the step counter cycles through; the test at the
        // largest int expects index 1 in a window of 3, which matches 2147483647 % 3 = 1.
        p->ai.routeFirst = 0;
        p->ai.routeLast = 3;
        p->ai.routeStep = 0;
        // routeLoop is an int flag: 1 goes round again after routeLast, 0 stops there.
        p->ai.routeLoop = loop ? 1 : 0;
        p->ai.mode = kAIWaypoint;
        return p;
    }
    // Distance on the ground plane only, so a stored height such as y 1.0 never counts against an
    // arrival check.
    static float DistXZ(const CPerson* p, float x, float z) {
        return std::hypot(p->transform.position.x - x, p->transform.position.z - z);
    }
};

TEST_F(PersonRouteTest, ALoopingRouteIsWalkedThroughItsWaypointsOverAndOverAlongTheCurve) {
    CPerson* p = RouteWalker(10, true);
    std::vector<int32_t> reached;
    // 300 frames of 100 ms give 30 seconds of walking.
    for (int frame = 0; frame < 300; ++frame) {
        // The counter moves only on the frame of an arrival, so comparing it before and after each
        // frame finds the arrivals.
        const int32_t before = p->ai.routeStep;
        Frames(1);
        // Stays near the square: the curve swings a little outside the corners, never far.
        const SVec3& at = p->transform.position;
        EXPECT_GT(at.x, -1.0f) << frame;
        EXPECT_LT(at.x, 5.0f) << frame;
        EXPECT_GT(at.z, -1.0f) << frame;
        EXPECT_LT(at.z, 5.0f) << frame;
        if (p->ai.routeStep != before) {
            // After the counter moves, the index names the waypoint just reached, and the person
            // must stand within 0.15 of it.
            const int32_t i = p->ai.CurrentWaypointIndex();
            reached.push_back(i);
            const SVec3 w = p->ai.waypoints[static_cast<size_t>(i)].pos;
            EXPECT_LT(DistXZ(p, w.x, w.z), 0.15f) << "waypoint " << i << " at frame " << frame;
        }
    }
    // 30 seconds at 1 unit a second round a 16-unit square (the curve is a little longer).
    ASSERT_GE(reached.size(), 6u);
    // Starting on waypoint 0, the first arrival is at 1, then 2, 3 and 0 again, so arrival k is at
    // (k + 1) % 4.
    for (size_t k = 0; k < reached.size(); ++k)
        EXPECT_EQ(reached[k], static_cast<int32_t>((k + 1) % 4)) << k;
    // After 30 seconds a looping route is still being walked: the mode and the walk animation are
    // unchanged.
    EXPECT_EQ(p->ai.mode, kAIWaypoint);
    EXPECT_EQ(p->animSet.currentType, kAnimWalk);
}

TEST_F(PersonRouteTest, AStepCounterAtItsLargestValueGoesOnToTheNextWaypoint) {
    // A three-waypoint loop whose counter (from a save or a script) names waypoint 1 at the largest int.
    CPerson* p = RouteWalker(10, true);
    p->ai.waypoints.pop_back();
    p->ai.routeLast = 2;
    // From the largest int32, the expected arrivals 2, 0, 1 show that the counter keeps cycling
    // through the window instead of turning negative.
    p->ai.routeStep = std::numeric_limits<int32_t>::max();
    ASSERT_EQ(p->ai.CurrentWaypointIndex(), 1);
    // The person is moved onto waypoint 1, the one its counter names, so its first walk goes to
    // waypoint 2.
    p->SetPosition(4.0f, 0.0f, 0.0f);
    std::vector<int32_t> reached;
    // The loop stops after three arrivals or 200 frames, so a walker that never arrives fails the
    // comparison instead of running on.
    for (int frame = 0; frame < 200 && reached.size() < 3; ++frame) {
        const int32_t before = p->ai.routeStep;
        Frames(1);
        if (p->ai.routeStep != before) reached.push_back(p->ai.CurrentWaypointIndex());
    }
    EXPECT_EQ(reached, (std::vector<int32_t>{2, 0, 1}));
}

TEST_F(PersonRouteTest, ARouteThatDoesNotLoopStopsAtItsLastWaypointFacingItsLookTarget) {
    CPerson* p = RouteWalker(10, false);
    p->ai.waypoints[3].lookAt = true;
    p->ai.waypoints[3].lookAtPos = {0.0f, 0.0f, 10.0f}; // straight ahead along +z from (0, 4)
    p->ai.removeAfterGoto = true;
    p->sceneName = L"town";
    // Three sides of 4 units at 1 unit a second take 12 seconds, about 120 frames; 300 leave
    // plenty for the turn at the end.
    Frames(300);
    EXPECT_EQ(p->ai.mode, kAIIdle);
    EXPECT_EQ(p->ai.routeStep, 0); // back at the window's first waypoint
    EXPECT_LT(DistXZ(p, 0.0f, 4.0f), 0.15f);
    // The expected yaw is minus atan2 of the look target's z offset over the negated x offset from
    // where the person stopped; both angles are wrapped before they are compared.
    EXPECT_NEAR(WrapAngle(p->transform.yaw),
                WrapAngle(-std::atan2(10.0f - p->transform.position.z, -p->transform.position.x)), 1e-4f);
    // Ending a route that does not loop, with removeAfterGoto set, clears that flag and empties
    // the scene name.
    EXPECT_FALSE(p->ai.removeAfterGoto);
    EXPECT_EQ(p->sceneName, L"");
}

TEST_F(PersonRouteTest, WaypointActionsPlayTheirTimeThenTheirCyclesBeforeSettingOff) {
    CPerson* p = RouteWalker(10, true);
    SWaypoint& w = p->ai.waypoints[0];
    w.actionAnim[0] = kAnimTalk;
    w.actionTime[0] = 2000;
    w.actionAnim[1] = kAnimSleep;
    w.actionCount[1] = 3;
    w.actionAnim[6] = kAnimRun; // slots past the fifth never play
    w.actionTime[6] = 5000;

    // The first frame on waypoint 0 starts slot 0's talk animation.
    Frames(1);
    EXPECT_EQ(p->animSet.currentType, kAnimTalk);
    Frames(19); // 2000 ms at 100 ms a frame
    EXPECT_EQ(p->animSet.currentType, kAnimTalk);
    Frames(1);
    // The 21st frame passes the 2000 ms, and slot 1 starts. It is counted in cycles, not in time.
    EXPECT_EQ(p->animSet.currentType, kAnimSleep);
    // The controller reports the end of each cycle; three of them end the slot.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // The person stays exactly on the waypoint while the cycles play.
        EXPECT_EQ(DistXZ(p, 0.0f, 0.0f), 0.0f) << cycle;
        Frames(4);
        // The test sets finished itself to mark the end of a cycle; the frame after it counts that
        // cycle.
        p->animSet.finished = true;
        Frames(1);
    }
    Frames(2);
    EXPECT_EQ(p->animSet.currentType, kAnimWalk);
    EXPECT_GT(DistXZ(p, 0.0f, 0.0f), 0.05f);
    // Once on its way the person does not go back to the waypoint's actions.
    Frames(10);
    EXPECT_EQ(p->animSet.currentType, kAnimWalk);
    // The counter is still 0: the walker has left waypoint 0 but has not reached waypoint 1.
    EXPECT_EQ(p->ai.routeStep, 0);
    EXPECT_GT(DistXZ(p, 0.0f, 0.0f), 0.8f);
}

TEST_F(PersonRouteTest, ATimeLeftOverFromAWaitDoesNotHoldTheRouteForGood) {
    CPerson* p = RouteWalker(10, true);
    p->ai.mode = kAIWait;
    // 300 ms ends after three frames of 100 ms, so four frames leave the person idle with any
    // leftover time still stored.
    p->ai.remaining = 300.0f;
    Frames(4);
    ASSERT_EQ(p->ai.mode, kAIIdle);
    // The mode is set back to waypoint by hand. Within ten frames the walker must be more than
    // half a unit from its start.
    p->ai.mode = kAIWaypoint;
    Frames(10);
    EXPECT_GT(DistXZ(p, 0.0f, 0.0f), 0.5f);
}

TEST_F(PersonRouteTest, APauseHoldsTheWalkerPlayingTheFirstActionOfItsWaypoint) {
    CPerson* p = RouteWalker(10, true);
    p->ai.waypoints[1].actionAnim[0] = kAnimTalk;
    Frames(20); // past waypoint 0, on the way to 1
    ASSERT_EQ(p->ai.CurrentWaypointIndex(), 0);
    // The walker is paused between waypoints. Its position must not change by even a bit.
    p->ai.paused = 1;
    const SVec3 at = p->transform.position;
    Frames(20);
    EXPECT_EQ(p->transform.position, at);
    // Waypoint 0 has no action: the animation index -1 plays nothing new.
    EXPECT_EQ(p->animSet.currentType, kAnimWalk);
    p->ai.paused = 0;
    // The loop runs frames until the walker reaches waypoint 1, with at most 100 frames.
    for (int i = 0; i < 100 && p->ai.CurrentWaypointIndex() == 0; ++i)
        Frames(1);
    ASSERT_EQ(p->ai.CurrentWaypointIndex(), 1);
    // When paused on waypoint 1, the walker plays that waypoint's slot 0, the talk animation.
    p->ai.paused = 1;
    Frames(1);
    EXPECT_EQ(p->animSet.currentType, kAnimTalk);

    // A pause waypoint pauses the walker on arrival.
    CPerson* q = RouteWalker(11, true);
    q->ai.waypoints[1].pauseHere = 1;
    // 80 frames are 8 seconds, twice the 4 units to waypoint 1, so the pause has been reached well
    // before the checks.
    Frames(80);
    EXPECT_EQ(q->ai.paused, 1);
    EXPECT_EQ(q->ai.CurrentWaypointIndex(), 1);
    EXPECT_LT(DistXZ(q, 4.0f, 0.0f), 0.3f); // the frame of arrival still sets off one step
}

TEST_F(PersonRouteTest, ArrivalCallsRunOncePerWaypointWithTheWaypointIndex) {
    CPerson* p = RouteWalker(10, true);
    // WP records the index it is given; Greet records 100, so the two kinds of call can be told
    // apart.
    p->scriptFile = std::wstring(personstest::kTestScriptHeader) +
                    L"func WP(i) { Record(i); }\r\nfunc Greet() { Record(100); }\r\n";
    // With waypointEvents on, each arrival calls WP with the waypoint's index. This includes the
    // first waypoint, where the person starts, which gives the leading 0.
    p->ai.waypointEvents = 1;
    p->ai.waypoints[2].actionAnim[0] = kAnimTalk;
    p->ai.waypoints[2].actionTime[0] = 1000; // stays ten frames: still one call
    p->ai.waypoints[3].scriptFunction = L"Greet";
    // 200 frames, 20 seconds, are more than a lap of 16 units, so waypoints 0 to 3 are all
    // reached.
    Frames(200);
    // The function of waypoint 3 starts right after "WP" and replaces its thread: only Greet records.
    ASSERT_GE(Recorded().size(), 4u);
    EXPECT_EQ((std::vector<int32_t>(Recorded().begin(), Recorded().begin() + 4)),
              (std::vector<int32_t>{0, 1, 2, 100}));
}

TEST_F(PersonRouteTest, PartnersAndGroupsWaitForTheOneBehind) {
    CPerson* a = RouteWalker(10, true);
    CPerson* b = RouteWalker(11, true);
    // Only a names a partner, so only a waits; b never checks a.
    a->ai.partnerId = 11;
    b->ai.routeStep = 0;
    a->ai.routeStep = 1; // a is one waypoint ahead
    // b is idle, so it never catches up unless its counter is set by hand.
    b->ai.mode = kAIIdle;
    Frames(5);
    EXPECT_EQ(a->ai.syncWaiting, 1);
    EXPECT_EQ(a->animSet.currentType, kAnimStand);
    // Once b's counter equals a's, a stops waiting on the next frame.
    b->ai.routeStep = 1;
    Frames(1);
    EXPECT_EQ(a->ai.syncWaiting, 0);

    CPerson* lead = RouteWalker(12, true);
    CPerson* m1 = RouteWalker(13, true);
    CPerson* m2 = RouteWalker(14, true);
    // With groupSync on, the leader compares its counter with each member's counter.
    lead->ai.groupSync = 1;
    lead->ai.group = {13, 14, 99}; // 99 does not exist
    // The leader is at 2, m1 is behind at 1 and m2 is ahead at 3.
    lead->ai.routeStep = 2;
    m1->ai.routeStep = 1;
    m2->ai.routeStep = 3;
    m1->ai.mode = m2->ai.mode = kAIIdle;
    // One direct UpdateAI call, with no frames, is enough to set the wait flags.
    lead->UpdateAI();
    // The leader waits for m1, which is behind it. m2, which is ahead, is made to wait. m1 keeps
    // going. The missing id 99 changes none of these.
    EXPECT_EQ(lead->ai.syncWaiting, 1);
    EXPECT_EQ(m1->ai.syncWaiting, 0);
    EXPECT_EQ(m2->ai.syncWaiting, 1);
}

TEST_F(PersonRouteTest, WaitingForAnotherWalkerToReachItsWaypoint) {
    CPerson* a = RouteWalker(10, true);
    CPerson* b = RouteWalker(11, true);
    // a stays on waypoint 0 until the counter of person 11 reaches 1.
    a->ai.waypoints[0].waitForId = 11;
    a->ai.waypoints[0].waitForIndex = 1;
    a->ai.waypoints[0].lookAt = true;
    a->ai.waypoints[0].lookAtId = 11;
    b->ai.mode = kAIIdle;
    // b stands 3 units along -z, behind a, so a has to turn to face it.
    b->SetPosition(0.0f, 0.0f, -3.0f);
    Frames(10);
    EXPECT_EQ(a->transform.position, (SVec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(a->animSet.currentType, kAnimWalk); // turning towards b while it waits
    // The expected yaw is ten frames of 0.1 s at a turn of 25 a second, times the
    // degrees-to-radians factor.
    EXPECT_NEAR(a->transform.yaw, 10 * 0.1f * 25.0f * 0.017453292f, 1e-3f);
    // Once b's counter reaches 1, a sets off along its route.
    b->ai.routeStep = 1;
    Frames(10);
    EXPECT_GT(DistXZ(a, 0.0f, 0.0f), 0.3f);
}

TEST_F(PersonRouteTest, WalkingAFoundPathEndsInIdleAndReleasesTheScript) {
    struct Case {
        const char* name;
        float timeout, arriveDistance;
        int frames;
        int32_t mode;
        float x; // where the person ends in x
    };
    // The path runs (2, 0) -> (6, 0); walking speed 1, frames of 100 ms.
    const Case cases[] = {
        {"walks to the end", 0.0f, 0.0f, 80, kAIIdle, 5.0f}, // the last point counts within 1 unit
        {"timeout 1.0 never times out", 1.0f, 0.0f, 80, kAIIdle, 5.0f},
        {"timeout 1500 ms", 1500.0f, 0.0f, 80, kAIIdle, 1.4f},
        {"arrives within the distance", 0.0f, 2.5f, 80, kAIIdle, 3.6f},
        {"still walking", 0.0f, 0.0f, 30, kAIWalk, 2.9f},
    };
    // Worked numbers: 1500 ms at 1 unit a second stops near x 1.5. An arrive distance of 2.5 ends
    // near 6 - 2.5 = 3.5. Thirty frames give 3 units, near x 3.
    for (const Case& c : cases) {
        // Each case starts from an empty path queue and a new world, so nothing is left over from
        // the case before.
        g_PathQueue.Clear();
        worldtest::DestroyWorld();
        // Go blocks in Wait() and records 7 only after the walk releases it.
        CPerson* p = AddPerson(10, 0.0f, 0.0f, L"func Go() { Wait(); Record(7); }\r\n");
        ASSERT_EQ(g_Persons.RunPersonScript(10, L"Go"), 1);
        RunScripts();
        ASSERT_TRUE(ThreadBlocked(p)) << c.name;
        // The path is set directly, not through the queue, so the walk starts on the next frame.
        p->ai.mode = kAIWalk;
        p->ai.hasPath = 1;
        p->ai.path = {{2.0f, 0.0f}, {6.0f, 0.0f}};
        p->ai.timeout = c.timeout;
        p->ai.arriveDistance = c.arriveDistance;
        Frames(c.frames);
        EXPECT_EQ(p->ai.mode, c.mode) << c.name;
        EXPECT_NEAR(p->transform.position.x, c.x, 0.25f) << c.name;
        // Only a walk that ends in idle releases the script, which then records 7; Recorded is
        // cleared for the next case.
        EXPECT_EQ(ThreadBlocked(p), c.mode != kAIIdle) << c.name;
        EXPECT_EQ(Recorded().empty(), c.mode != kAIIdle) << c.name;
        Recorded().clear();
    }
}

TEST_F(PersonRouteTest, AFinishedWalkPlacesAtTheStoredSpotAndLeavesTheSceneWhenAsked) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f);
    p->ai.mode = kAIRun;
    p->ai.hasPath = 1;
    p->ai.path = {{3.0f, 0.0f}};
    p->ai.placeAtStored = true;
    p->ai.storedPos = {3.0f, 1.0f, 0.5f};
    p->ai.storedRot = {0.0f, 2.0f, 0.0f};
    p->ai.removeAfterGoto = true;
    p->sceneName = L"town";
    // A path walked in the run mode plays the run animation.
    Frames(5);
    EXPECT_EQ(p->animSet.currentType, kAnimRun);
    Frames(20);
    EXPECT_EQ(p->ai.mode, kAIIdle);
    // At the end the person is put at storedPos rather than at the path's end, and takes
    // storedRot's y as its yaw; placeAtStored is then cleared.
    EXPECT_EQ(p->transform.position, (SVec3{3.0f, 1.0f, 0.5f}));
    EXPECT_FLOAT_EQ(p->transform.yaw, 2.0f);
    EXPECT_FALSE(p->ai.placeAtStored);
    EXPECT_EQ(p->sceneName, L"");
}

TEST_F(PersonRouteTest, WalkingAPathIsNotCutShortByTurningCorners) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f);
    g_PersonDefs[0].smoothTurn = 1; // turns gradually instead of facing each point at once
    g_PersonDefs[0].turnSpeed = 25.0f;
    // The person must use template 0 for the smooth turn settings to apply to it.
    p->templateIndex = 0;
    p->ai.mode = kAIWalk;
    p->ai.hasPath = 1;
    p->ai.path = {{0.0f, 3.0f}, {-3.0f, 3.0f}}; // both corners sharper than 45 degrees
    // The loop ends as soon as the mode leaves walk; the 2000 frames only bound it.
    for (int i = 0; i < 2000 && p->ai.mode == kAIWalk; ++i)
        Frames(1);
    // Templates are reset before the checks so that later tests see the default turning.
    ResetPersonTemplates();
    EXPECT_EQ(p->ai.mode, kAIIdle);
    // Within 1.1 of the last point: the last point counts within 1 unit, as in the path test.
    EXPECT_LT(DistXZ(p, -3.0f, 3.0f), 1.1f);
}

TEST_F(PersonRouteTest, FollowingEndsNearTheFollowedPersonOrWhenItIsGoneOrTimedOut) {
    struct Case {
        const char* name;
        bool followedExists;
        float timeout;
        float followedX;
        int frames;
        int32_t mode;
    };
    const Case cases[] = {
        {"catches up", true, 0.0f, 3.0f, 40, kAIIdle}, // within 1.5 before the path point is reached
        {"followed person gone", false, 0.0f, 3.0f, 1, kAIIdle},
        {"timeout 0.5 ms times out", true, 0.5f, 30.0f, 1, kAIIdle},
        {"far away, still following", true, 0.0f, 30.0f, 40, kAIFollow},
    };
    for (const Case& c : cases) {
        g_PathQueue.Clear();
        worldtest::DestroyWorld();
        CPerson* p = AddPerson(10, 0.0f, 0.0f);
        // The member's wait of 1e9 ms never ends on its own, so only the leader's hand-off can
        // make it idle.
        CPerson* member = AddPerson(12, -1.0f, 0.0f);
        member->ai.mode = kAIWait;
        member->ai.remaining = 1e9f;
        p->ai.group = {12};
        // Mode none keeps the followed person standing at followedX; in the "gone" case there is
        // no person 11 at all.
        if (c.followedExists) AddPerson(11, c.followedX, 0.0f)->ai.mode = kAINone;
        p->ai.mode = kAIFollow;
        p->ai.followId = 11;
        p->ai.arriveDistance = 1.5f;
        p->ai.timeout = c.timeout;
        p->ai.hasPath = 1;
        p->ai.path = {{c.followedX, 0.0f}};
        Frames(c.frames);
        // A timeout of 0.5 ms is used up by the first 100 ms frame, so that case ends at once.
        EXPECT_EQ(p->ai.mode, c.mode) << c.name;
        // The end of a follow hands the leader's Idle to its group.
        EXPECT_EQ(member->ai.mode, c.mode == kAIIdle ? kAIIdle : kAIWait) << c.name;
    }
}

TEST_F(PersonRouteTest, AFollowAsksForAFreshPathEveryFiveSeconds) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f);
    AddPerson(11, 200.0f, 0.0f)->ai.mode = kAINone;
    p->ai.mode = kAIFollowRun;
    p->ai.followId = 11;
    p->ai.arriveDistance = 1.0f;
    p->ai.hasPath = 1;
    p->ai.path = {{200.0f, 0.0f}};
    // 50 frames are exactly five seconds: no fresh path has been asked for yet.
    Frames(50);
    EXPECT_EQ(g_PathQueue.Waiting(), 0u);
    EXPECT_NEAR(p->transform.position.x, 10.0f, 0.5f); // runs at 2 units a second, but walks' animation
    EXPECT_EQ(p->animSet.currentType, kAnimWalk);
    // The 51st frame passes the five seconds and queues exactly one request.
    Frames(1);
    EXPECT_EQ(g_PathQueue.Waiting(), 1u);
    EXPECT_EQ(p->ai.waitingForPath, 1);
}

TEST_F(PersonRouteTest, WaitsEndAfterTheirTimeOrWhenThePlayerComesNear) {
    CPerson* player = AddPerson(0, 20.0f, 0.0f);
    player->partySlot = 0;
    CPerson* waiter = AddPerson(10, 0.0f, 0.0f);
    waiter->ai.mode = kAIWait;
    // 350 ms is still running after three frames, 300 ms, and is over after the fourth, 400 ms.
    waiter->ai.remaining = 350.0f;
    CPerson* guard = AddPerson(11, 0.0f, 0.0f);
    guard->ai.mode = kAIWaitForEnemy;
    guard->ai.triggerRadius = 5.0f;
    Frames(3);
    EXPECT_EQ(waiter->ai.mode, kAIWait);
    Frames(1);
    EXPECT_EQ(waiter->ai.mode, kAIIdle);
    EXPECT_EQ(guard->ai.mode, kAIWaitForEnemy);
    // The player comes 4 units from the guard, inside its 5-unit radius, and the guard's wait ends
    // on the next frame.
    player->SetPosition(4.0f, 0.0f, 0.0f);
    Frames(1);
    EXPECT_EQ(guard->ai.mode, kAIIdle);
}

TEST_F(PersonRouteTest, ThePersonsTriggerFiresOnEnteringAndAgainOnlyAfterLeaving) {
    CPerson* player = AddPerson(0, 20.0f, 0.0f);
    player->partySlot = 0;
    CPerson* p = AddPerson(10, 0.0f, 0.0f, L"func Near() { Record(1); }\r\n");
    p->ai.mode = kAIIdle;
    p->ai.triggerRadius = 3.0f;
    p->ai.triggerFunction = L"Near";
    // Each visit moves the player and runs three frames, long enough for the trigger to be
    // checked.
    auto visit = [&](float x) {
        player->SetPosition(x, 0.0f, 0.0f);
        Frames(3);
    };
    // Entering at 2 fires once. Staying inside at 1 does not fire again.
    visit(2.0f);
    visit(1.0f);
    EXPECT_EQ(Recorded(), (std::vector<int32_t>{1}));
    // Leaving to 10 and coming back to 2 fires once more.
    visit(10.0f);
    visit(2.0f);
    EXPECT_EQ(Recorded(), (std::vector<int32_t>{1, 1}));

    visit(10.0f);
    // While g_TriggersOff is set, entering fires nothing.
    g_TriggersOff = 1;
    visit(2.0f);
    EXPECT_EQ(Recorded().size(), 2u);
    g_TriggersOff = 0;
    visit(10.0f);
    g_Camera.mode = CAM_FREE; // only the player's own camera lets triggers fire
    visit(2.0f);
    EXPECT_EQ(Recorded().size(), 2u);
    g_Camera.mode = CAM_PLAYER;
    visit(10.0f);
    // A disabled trigger does not fire on entry.
    p->ai.triggerEnabled = false;
    visit(2.0f);
    EXPECT_EQ(Recorded().size(), 2u);
}

TEST_F(PersonRouteTest, AForcedWaypointTriggerFiresWithTheTriggerDisabledButOnlyWithinItsRadius) {
    // The player starts about 1.4 from waypoint 0, inside the 3-unit radius.
    CPerson* player = AddPerson(0, 1.0f, 1.0f);
    player->partySlot = 0;
    CPerson* p = RouteWalker(10, true);
    p->scriptFile = std::wstring(personstest::kTestScriptHeader) + L"func Near() { Record(5); }\r\n";
    p->ai.triggerFunction = L"Near";
    p->ai.triggerEnabled = false;
    p->ai.triggerRadius = 3.0f;
    // triggerForce on the walker's current waypoint makes the trigger fire even though
    // triggerEnabled is false.
    p->ai.waypoints[0].triggerForce = 1.0f;
    Frames(2);
    EXPECT_EQ(Recorded(), (std::vector<int32_t>{5}));
    p->ai.triggerRadius = 0.0f; // forced, but no radius: nothing is ever near enough
    // triggerInside is cleared so that a new entry is possible; with radius 0 the player is still
    // never inside.
    p->ai.triggerInside = false;
    Frames(2);
    EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(PersonRouteTest, TheAIDoesNothingForTheDeadTheHeldAndPartyMembers) {
    const int32_t modes[] = {kAIIdle, kAIWaypoint, kAIWalk, kAIFollow, kAIWait, kAIAnimation, kAIWalkToRoute};
    for (int32_t mode : modes)
        for (int kind = 0; kind < 3; ++kind) {
            g_PathQueue.Clear();
            worldtest::DestroyWorld();
            CPerson* p = RouteWalker(10, true);
            AddPerson(11, 5.0f, 0.0f);
            p->ai.mode = mode;
            p->ai.animation = kAnimTalk;
            p->ai.remaining = 10.0f;
            p->ai.followId = 11;
            p->ai.hasPath = 1;
            p->ai.path = {{5.0f, 0.0f}};
            // The three kinds are a fallen person, a held person and a party member; each must
            // keep its mode, position and empty animation.
            if (kind == 0) p->stats.hits = 0;
            if (kind == 1) p->ai.held = 1;
            if (kind == 2) p->partySlot = 1;
            Frames(20);
            EXPECT_EQ(p->ai.mode, mode) << mode << " " << kind;
            EXPECT_EQ(p->transform.position, (SVec3{0.0f, 0.0f, 0.0f})) << mode << " " << kind;
            EXPECT_EQ(p->animSet.currentType, kAnimNone) << mode << " " << kind;
            EXPECT_TRUE(p->ai.randomStart) << mode << " " << kind;
        }
}

TEST_F(PersonRouteTest, TheAnimationModeRestsWhileABattleRuns) {
    CPerson* p = AddPerson(10, 0.0f, 0.0f);
    p->ai.mode = kAIAnimation;
    p->ai.animation = kAnimTalk;
    // Any battle state other than 0 keeps the animation mode from starting its animation.
    g_pBattleStatus->state = 5;
    Frames(1);
    EXPECT_EQ(p->animSet.currentType, kAnimNone);
    g_pBattleStatus->state = 0;
    Frames(1);
    EXPECT_EQ(p->animSet.currentType, kAnimTalk);
    EXPECT_FALSE(p->ai.randomStart); // only the first animation starts at a random frame
}

TEST_F(PersonRouteTest, WalkingToTheRouteStartThenWalkingTheRoute) {
    CPerson* p = RouteWalker(10, true);
    p->SetPosition(-3.0f, 0.0f, 0.0f);
    // From 3 units away, WalkToWaypoint switches to the walk-to-route mode and waits for a path
    // from the queue.
    g_Persons.WalkToWaypoint(10, 0);
    EXPECT_EQ(p->ai.mode, kAIWalkToRoute);
    EXPECT_EQ(p->ai.waitingForPath, 1);
    Frames(3);
    EXPECT_EQ(p->animSet.currentType, kAnimStand); // no path yet
    // The queue's answer.
    p->ai.waitingForPath = 0;
    p->ai.hasPath = 1;
    p->ai.pathIndex = 0;
    p->ai.path = {{0.0f, 0.0f}};
    Frames(40);
    // Reaching the single path point at waypoint 0 switches to the route, with pathIndex past the
    // path's end.
    EXPECT_EQ(p->ai.mode, kAIWaypoint);
    EXPECT_EQ(p->ai.pathIndex, 1);
    EXPECT_GT(p->transform.position.x, 0.3f); // on along the route towards waypoint 1

    // Within half a unit of the waypoint the route simply starts there.
    CPerson* q = RouteWalker(11, true);
    // (0.3, 0.2) is about 0.36 from waypoint 0, inside half a unit, so no path is asked for.
    q->SetPosition(0.3f, 0.0f, 0.2f);
    g_Persons.WalkToWaypoint(11, 0);
    EXPECT_EQ(q->ai.mode, kAIWaypoint);
    EXPECT_EQ(q->ai.waitingForPath, 0);
}

TEST_F(PersonRouteTest, TheGroupTakesTheLeadersMode) {
    struct Case {
        int32_t leader, member;
    };
    // Follow modes give the member the matching walk or run, waits give idle, and route modes
    // without groupSync or a partner give wait.
    const Case cases[] = {{kAINone, kAINone},     {kAIIdle, kAIIdle},         {kAIWalk, kAIWalk},
                          {kAIRun, kAIRun},       {kAIFollow, kAIWalk},       {kAIFollowRun, kAIRun},
                          {kAIWait, kAIIdle},     {kAIWaitForEnemy, kAIIdle}, {kAIAnimation, kAIAnimation},
                          {kAIWaypoint, kAIWait}, {kAIWalkToRoute, kAIWait}};
    for (const Case& c : cases) {
        g_PathQueue.Clear();
        worldtest::DestroyWorld();
        CPerson* lead = AddPerson(10, 0.0f, 0.0f);
        CPerson* member = AddPerson(11, 0.0f, 0.0f);
        // Id 12 names no person; copying to the group must pass over it.
        lead->ai.group = {11, 12};
        lead->ai.mode = c.leader;
        lead->ai.paused = 1;
        lead->ai.arriveDistance = 2.5f;
        lead->ai.timeout = 900.0f;
        // partnerId -1 means no partner, so the route cases fall under the wait rule.
        lead->ai.partnerId = -1;
        member->ai.mode = kAIWait;
        g_Persons.CopyModeToGroup(10);
        EXPECT_EQ(member->ai.mode, c.member) << c.leader;
        EXPECT_EQ(member->ai.paused, 1) << c.leader;
        EXPECT_EQ(member->ai.arriveDistance, 2.5f) << c.leader;
        EXPECT_EQ(member->ai.timeout, 900.0f) << c.leader;
    }
    // A route walker takes its group along when it walks in step with it or has a partner.
    CPerson* lead = FindPersonById(10);
    CPerson* member = FindPersonById(11);
    lead->ai.mode = kAIWaypoint;
    // With groupSync on, the member is given the leader's waypoint mode.
    lead->ai.groupSync = 1;
    g_Persons.CopyModeToGroup(10);
    EXPECT_EQ(member->ai.mode, kAIWaypoint);
}

} // namespace
