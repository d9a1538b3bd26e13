// The AI block of a person: its mode and the mode's targets and timers, its trigger, the path from the
// path service, its route of waypoints with their actions, its group, stored positions and script
// thread; the records the person record embeds, the route operations and the keyword tables.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kAIRecordVersion = 27;
inline constexpr int32_t kRoutesRecordVersion = 2;
inline constexpr int32_t kWaypointRecordVersion = 6;
inline constexpr int kWaypointActionSlots = 10;
inline constexpr int kPlayedActionSlots = 5;

enum AIMode : int32_t {
    kAINone = 0,
    kAIIdle,
    kAIWaypoint,
    kAIWalk,
    kAIRun,
    kAIFollow,
    kAIFollowRun,
    kAIWait,
    kAIWaitForEnemy,
    kAIAnimation,
    kAIWalkToRoute,
};

struct SWaypoint {
    SVec3 pos{};
    int32_t reserved1 = 0;
    int32_t pauseHere = 0;
    int32_t moveKind = 0; // 3 walk, 4 run
    int32_t reserved2 = 0;
    int32_t animation = 0;
    float triggerForce = 0.0f;
    std::wstring scriptFunction;
    int32_t waypointEvent = 0;
    std::wstring text2;
    int32_t waitForId = 0;
    int32_t waitForIndex = 0;
    int32_t reserved3 = 0;
    float segmentLength = 0.0f; // not stored
    int32_t lookAtId = -1;
    SVec3 lookAtPos{};
    bool lookAt = false;
    int32_t actionAnim[kWaypointActionSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t actionTime[kWaypointActionSlots] = {};
    int32_t actionCount[kWaypointActionSlots] = {};

    // The first played slot (0..4) after `after` (from 0 when negative) with an animation; -1 none.
    int32_t NextActionSlot(int32_t after) const;
    int32_t CountActionSlots() const;
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

class CPersonAI {
public:
    int32_t mode = kAINone;
    int32_t formation = 0;
    int32_t animation = 0;
    float triggerRadius = 0.0f;
    int32_t routeFirst = 0, routeLast = 0;
    int32_t routeStep = 0;
    int32_t routeLoop = 0;
    int32_t paused = 0;
    SVec3 homePos{}, homeRot{};
    int32_t actionStarted = 0;
    float remaining = 0.0f;
    int32_t reservedA = 0;
    int32_t waitingForPath = 0;
    int32_t hasPath = 0;
    int32_t pathIndex = 0;
    float arriveDistance = 0.0f;
    float timeout = 0.0f;
    float elapsed = 0.0f;
    int32_t followId = -1;
    float repathTimer = 0.0f;
    int32_t reservedB = 0;
    int32_t held = 0;
    std::wstring dialogName = L"None";
    int32_t waypointEvents = 0;
    int32_t reservedC = 0, reservedD = 0;
    int32_t noSetOffCopy = 0;
    std::wstring triggerFunction;
    int32_t partnerId = -1;
    int32_t syncWaiting = 0;
    int32_t groupSync = 0;
    int32_t heightOffsetOn = 0;
    float heightOffset = 5.0f;
    float reservedE = 6.0f;
    float splineT = 0.0f;
    int32_t homePosSet = 0;
    bool battleFlag = false;
    std::wstring joinScene;
    SVec3 joinPos{}, joinRot{};
    bool triggerOff = false;
    bool triggerInside = false;
    SVec3 storedPos{}, storedRot{};
    int32_t actionSlot = 0;
    bool placeAtStored = false;
    bool triggerEnabled = true;
    int32_t scriptThread = -1;
    // The machine's load count of the slot when the person's script was loaded into it (not saved; 0
    // for a thread taken over from a save): a slot loaded again since then is no longer the person's.
    uint32_t scriptGeneration = 0;
    bool fightEnabled = false;
    bool removeAfterGoto = false;
    bool returnAfterBattle = false;
    int32_t reservedId = -1;
    bool dialogFlag = false;
    std::vector<SWaypoint> waypoints;
    std::vector<std::pair<float, float>> path; // (x, z)
    std::vector<int32_t> group;
    bool randomStart = true; // not stored
    // Not stored: the arrival calls of the waypoint the person stands at have been made.
    bool arrivalCalled = false;

    // The AI record (version 27; older versions lack the trailing bytes), then the routes record; the
    // segment lengths are recomputed afterwards.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar);
    void SerializeRoutes(plat::BinaryReader& ar);
    void SerializeRoutes(plat::BinaryWriter& ar);

    // The waypoint of the route position counter within the route window (cut to the waypoints first).
    // An empty or reversed window gives routeFirst; the caller checks the index against the list.
    int32_t CurrentWaypointIndex();
    int32_t WrapRouteIndex(int32_t i) const;
    SVec3 GetRoutePoint(int32_t i) const;
    void ComputeSegmentLengths();
    int32_t FindNearestWaypoint(const SVec3& point, const SVec3& second) const;
};

int32_t FindNearestWaypointInRange(const std::vector<SWaypoint>& list, const SVec3& point,
                                   const SVec3& second, int32_t first, int32_t last);

std::wstring AIModeName(int32_t mode);
int32_t AIModeFromName(const std::wstring& name);
std::wstring FormationName(int32_t formation);
int32_t FormationFromName(const std::wstring& name);
void FillAIModeNames(std::vector<std::wstring>& out);
void FillFormationNames(std::vector<std::wstring>& out);
// Where a group member stands in a formation around the base point: "Same" (or no leader or member)
// the base point, "By pos" the member's offset from the leader, formations 1..4 the table offsets
// turned by the leader's yaw.
SVec3 FormationPoint(int32_t formation, int32_t member, const SVec3& base, float leaderYaw,
                     const SVec3* leader, const SVec3* memberPos);
