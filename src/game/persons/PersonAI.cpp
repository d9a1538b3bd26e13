/*
 * Reads and writes a person's AI record and its routes record through field-order templates that
 * the reader and the writer share, so both visit the same fields in the same order. The AI record
 * ends with fields gated by version, then embeds the routes record: the waypoints, the (x, z) path
 * and the group ids. Every read or write of the routes recomputes each waypoint's segment length
 * along a Catmull-Rom curve over the route window. The route helpers pick the current, wrapped,
 * clamped and nearest waypoint, and keyword tables map mode and formation numbers to names.
 */
#include "game/persons/PersonAI.h"

#include "game/persons/AnimSet.h"
#include "game/persons/TableIo.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using tableio::Io;

// The smallest waypoint record: every number, two empty strings and the trailing byte.
constexpr size_t kMinWaypointBytes = 196;

// Writes or reads the components in x, y, z order; one template serves both the reader and the
// writer.
template <class Ar> void IoVec3(Ar& ar, SVec3& v) {
    Io(ar, v.x);
    Io(ar, v.y);
    Io(ar, v.z);
}

// The animation numbers go through SerializeAnimTypeNumber rather than plain Io; the two overloads
// pick the reader or the writer form.
void IoAnim(plat::BinaryReader& ar, int32_t& type) {
    SerializeAnimTypeNumber(ar, type);
}
void IoAnim(plat::BinaryWriter& ar, int32_t& type) {
    SerializeAnimTypeNumber(ar, type);
}

// The order here is the stored layout of a waypoint, and kMinWaypointBytes must agree with it.
// Reordering or inserting a field breaks every existing record. segmentLength is left out because
// it is recomputed after loading.
template <class Ar> void WaypointFields(Ar& ar, SWaypoint& w) {
    IoVec3(ar, w.pos);
    Io(ar, w.reserved1);
    Io(ar, w.pauseHere);
    Io(ar, w.moveKind);
    Io(ar, w.reserved2);
    IoAnim(ar, w.animation);
    Io(ar, w.triggerForce);
    Io(ar, w.scriptFunction);
    Io(ar, w.waypointEvent);
    Io(ar, w.text2);
    Io(ar, w.waitForId);
    Io(ar, w.waitForIndex);
    Io(ar, w.reserved3);
    Io(ar, w.lookAtId);
    IoVec3(ar, w.lookAtPos);
    Io(ar, w.lookAt);
    // All ten slots are stored, though NextActionSlot only looks at the first kPlayedActionSlots.
    for (int32_t& a : w.actionAnim)
        IoAnim(ar, a);
    for (int32_t& t : w.actionTime)
        Io(ar, t);
    for (int32_t& c : w.actionCount)
        Io(ar, c);
}

// The layout of the AI record up to its version-gated tail. A new field belongs after the tail,
// under a new version check in the reader, not here.
template <class Ar> void AIFields(Ar& ar, CPersonAI& a) {
    Io(ar, a.mode);
    Io(ar, a.formation);
    IoAnim(ar, a.animation);
    Io(ar, a.triggerRadius);
    Io(ar, a.routeFirst);
    Io(ar, a.routeLast);
    Io(ar, a.routeStep);
    Io(ar, a.routeLoop);
    Io(ar, a.paused);
    IoVec3(ar, a.homePos);
    IoVec3(ar, a.homeRot);
    Io(ar, a.actionStarted);
    Io(ar, a.remaining);
    Io(ar, a.reservedA);
    Io(ar, a.waitingForPath);
    Io(ar, a.hasPath);
    Io(ar, a.pathIndex);
    Io(ar, a.arriveDistance);
    Io(ar, a.timeout);
    Io(ar, a.elapsed);
    Io(ar, a.followId);
    Io(ar, a.repathTimer);
    Io(ar, a.reservedB);
    Io(ar, a.held);
    Io(ar, a.dialogName);
    Io(ar, a.waypointEvents);
    Io(ar, a.reservedC);
    Io(ar, a.reservedD);
    Io(ar, a.noSetOffCopy);
    Io(ar, a.triggerFunction);
    Io(ar, a.partnerId);
    Io(ar, a.syncWaiting);
    Io(ar, a.groupSync);
    Io(ar, a.heightOffsetOn);
    Io(ar, a.heightOffset);
    Io(ar, a.reservedE);
    Io(ar, a.splineT);
    Io(ar, a.homePosSet);
    Io(ar, a.battleFlag);
    Io(ar, a.joinScene);
    IoVec3(ar, a.joinPos);
    IoVec3(ar, a.joinRot);
    Io(ar, a.triggerOff);
    Io(ar, a.triggerInside);
    IoVec3(ar, a.storedPos);
    IoVec3(ar, a.storedRot);
    Io(ar, a.actionSlot);
}

// Ignores y: the points (0, 5, 0) and (3, -2, 4) are 5 apart.
float DistanceXZ(const SVec3& a, const SVec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The index is the AIMode value 0..9; kAIWalkToRoute (10) has no entry, so AIModeName gives "None"
// for it.
const wchar_t* const kModeNames[10] = {
    L"None",       L"Idle", L"Waypoint",        L"Walk",     L"Run", L"Follow",
    L"Follow run", L"Wait", L"Wait for enemie", L"Animation"};
// Index 0 is "Same", 1 "By pos", 2..5 the four table formations of FormationPoint.
const wchar_t* const kFormationNames[6] = {L"Same",        L"By pos",      L"Formation 1",
                                           L"Formation 2", L"Formation 3", L"Formation 4"};

} // namespace

// ---- waypoints

int32_t SWaypoint::NextActionSlot(int32_t after) const {
    // The running slot comes from saves as well: one past the played slots has none after it.
    if (after >= kPlayedActionSlots) return -1;
    // after = -1 starts at slot 0; after = 2 starts at slot 3.
    const int32_t start = after < 0 ? 0 : after + 1;
    for (int32_t i = start; i < kPlayedActionSlots; ++i)
        if (actionAnim[i] >= 0) return i;
    return -1;
}

// Counts all ten slots, including the ones that are not played; any value other than -1 counts.
int32_t SWaypoint::CountActionSlots() const {
    return static_cast<int32_t>(
        std::count_if(std::begin(actionAnim), std::end(actionAnim), [](int32_t a) { return a != -1; }));
}

void SWaypoint::Serialize(plat::BinaryReader& ar) {
    ar.I32(); // record version; every version holds every field
    WaypointFields(ar, *this);
    // Consumes the trailing byte, which the writer always stores as 0.
    ar.U8();
}

void SWaypoint::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kWaypointRecordVersion);
    // WaypointFields takes a non-const reference so that one template serves both directions; the
    // writer only reads the fields.
    WaypointFields(ar, const_cast<SWaypoint&>(*this));
    ar.U8(0);
}

// ---- the AI record

void CPersonAI::Serialize(plat::BinaryReader& ar) {
    // A field whose version check fails is not assigned and keeps its current value. A version-23
    // record, for example, sets placeAtStored and triggerEnabled but leaves scriptThread alone.
    const int32_t version = ar.I32();
    AIFields(ar, *this);
    if (version > 20) placeAtStored = ar.U8() != 0;
    if (version > 21) triggerEnabled = ar.U8() != 0;
    if (version > 22) scriptThread = ar.I32();
    if (version > 23) fightEnabled = ar.U8() != 0;
    if (version > 24) removeAfterGoto = ar.U8() != 0;
    if (version > 25) {
        returnAfterBattle = ar.U8() != 0;
        reservedId = ar.I32();
    }
    if (version > 26) dialogFlag = ar.U8() != 0;
    SerializeRoutes(ar);
}

void CPersonAI::Serialize(plat::BinaryWriter& ar) {
    ar.I32(kAIRecordVersion);
    AIFields(ar, *this);
    ar.U8(placeAtStored ? 1 : 0);
    ar.U8(triggerEnabled ? 1 : 0);
    ar.I32(scriptThread);
    ar.U8(fightEnabled ? 1 : 0);
    ar.U8(removeAfterGoto ? 1 : 0);
    ar.U8(returnAfterBattle ? 1 : 0);
    ar.I32(reservedId);
    ar.U8(dialogFlag ? 1 : 0);
    SerializeRoutes(ar);
}

void CPersonAI::SerializeRoutes(plat::BinaryReader& ar) {
    ar.I32(); // version, not consulted
    // Each count is read with the smallest size of one element: 196 bytes per waypoint, 8 per path
    // point, 4 per id.
    std::vector<SWaypoint> readWaypoints(ar.ReadCount(kMinWaypointBytes));
    for (SWaypoint& w : readWaypoints)
        w.Serialize(ar);
    std::vector<std::pair<float, float>> readPath(ar.ReadCount(8));
    for (auto& [x, z] : readPath) {
        x = ar.F32();
        z = ar.F32();
    }
    std::vector<int32_t> readGroup(ar.ReadCount(4));
    for (int32_t& id : readGroup)
        id = ar.I32();
    // The members are replaced together, and only after all three lists have been read.
    waypoints = std::move(readWaypoints);
    path = std::move(readPath);
    group = std::move(readGroup);
    // Relies on routeFirst, routeLast and routeLoop, which AIFields has already read, so this
    // record must come after them.
    ComputeSegmentLengths();
}

void CPersonAI::SerializeRoutes(plat::BinaryWriter& ar) {
    ar.I32(kRoutesRecordVersion);
    ar.I32(static_cast<int32_t>(waypoints.size()));
    for (const SWaypoint& w : waypoints)
        w.Serialize(ar);
    ar.I32(static_cast<int32_t>(path.size()));
    for (const auto& [x, z] : path) {
        ar.F32(x);
        ar.F32(z);
    }
    ar.I32(static_cast<int32_t>(group.size()));
    for (int32_t id : group)
        ar.I32(id);
    ComputeSegmentLengths();
}

// ---- routes

int32_t CPersonAI::CurrentWaypointIndex() {
    // Also shortens routeLast in place when it lies past the list: with 4 waypoints a routeLast of
    // 7 becomes 3, and an empty list makes it 0.
    const int32_t count = static_cast<int32_t>(waypoints.size());
    if (routeLast >= count) routeLast = std::max(count - 1, 0);
    const int64_t window = int64_t{routeLast} - routeFirst + 1;
    if (window <= 0) return routeFirst;
    // With first 2, last 5 and step 9, the window is 4 and (9 - 2) % 4 = 3, which gives waypoint
    // 5.
    return static_cast<int32_t>(routeFirst + (int64_t{routeStep} - routeFirst) % window);
}

// Without looping the index comes back unchanged. With looping it moves by one window at most: for
// first 0 and last 3, -1 gives 3, 4 gives 0 and 5 gives 1.
int32_t CPersonAI::WrapRouteIndex(int32_t i) const {
    if (!routeLoop) return i;
    // In 64 bits: the window ends come from files and may be anything.
    const int64_t window = int64_t{routeLast} - routeFirst + 1;
    int64_t wrapped = i;
    if (i < routeFirst)
        wrapped += window;
    else if (i > routeLast)
        wrapped -= window;
    return static_cast<int32_t>(std::clamp<int64_t>(wrapped, INT32_MIN, INT32_MAX));
}

// After wrapping, the index is clamped into the window and then into the list. For a non-looping
// window 0..3, -1 and 5 give points 0 and 3, so the ends repeat. An empty list gives -1 and thus
// the zero vector.
SVec3 CPersonAI::GetRoutePoint(int32_t i) const {
    i = WrapRouteIndex(i);
    i = std::max(i, routeFirst);
    i = std::min(i, routeLast);
    i = std::min(i, static_cast<int32_t>(waypoints.size()) - 1);
    if (i < 0) return SVec3{};
    return waypoints[static_cast<size_t>(i)].pos;
}

// Each waypoint k gets the curve from point k to point k + 1, shaped by points k - 1 and k + 2
// through GetRoutePoint, so a waypoint outside the window measures points clamped into it. The
// length is measured in XZ only.
void CPersonAI::ComputeSegmentLengths() {
    for (size_t k = 0; k < waypoints.size(); ++k) {
        const int32_t i = static_cast<int32_t>(k);
        const SVec3 p0 = GetRoutePoint(i - 1), p1 = GetRoutePoint(i), p2 = GetRoutePoint(i + 1),
                    p3 = GetRoutePoint(i + 2);
        float length = 0.0f;
        SVec3 previous = p1;
        // Steps of 0.01 up to 1.009 give about 101 samples, so the last one lands near t = 1
        // despite float rounding. The first sample is p1, which adds nothing.
        for (float t = 0.0f; t <= 1.009f; t += 0.01f) {
            const SVec3 p = CatmullRom(p0, p1, p2, p3, t);
            length += DistanceXZ(previous, p);
            previous = p;
        }
        waypoints[k].segmentLength = length;
    }
}

int32_t FindNearestWaypointInRange(const std::vector<SWaypoint>& list, const SVec3& point, const SVec3&,
                                   int32_t first, int32_t last) {
    const int32_t count = static_cast<int32_t>(list.size());
    // A reversed range (first > last) passes this check but runs no iterations, so it also gives
    // -1.
    if (first < 0 || first >= count || last < 0 || last >= count) return -1;
    float best = 100000000.0f;
    int32_t found = -1;
    for (int32_t i = first; i <= last; ++i) {
        const float d = DistanceXZ(list[static_cast<size_t>(i)].pos, point);
        // The strict comparison keeps the lowest index on ties. Waypoints 100000000 or more away
        // are never found.
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

int32_t CPersonAI::FindNearestWaypoint(const SVec3& point, const SVec3& second) const {
    return FindNearestWaypointInRange(waypoints, point, second, routeFirst, routeLast);
}

// ---- keywords and formations

std::wstring AIModeName(int32_t mode) {
    // Out-of-range values give "None", the same name as mode 0.
    return mode >= 1 && mode <= 9 ? kModeNames[mode] : L"None";
}

// Matches without regard to case; an unknown name gives 0 (None).
int32_t AIModeFromName(const std::wstring& name) {
    const std::wstring lower = plat::ToLower(name);
    for (int32_t i = 0; i < 10; ++i)
        if (lower == plat::ToLower(kModeNames[i])) return i;
    return 0;
}

std::wstring FormationName(int32_t formation) {
    return formation >= 0 && formation < 6 ? kFormationNames[formation] : L"Same";
}

// An unknown name gives formation 0 ("Same").
int32_t FormationFromName(const std::wstring& name) {
    const std::wstring lower = plat::ToLower(name);
    for (int32_t i = 0; i < 6; ++i)
        if (lower == plat::ToLower(kFormationNames[i])) return i;
    return 0;
}

void FillAIModeNames(std::vector<std::wstring>& out) {
    out.assign(std::begin(kModeNames), std::end(kModeNames));
    // AIModeFromName still matches this spelling, because it compares lowercase forms.
    out[6] = L"Follow Run"; // the list's own spelling
}

void FillFormationNames(std::vector<std::wstring>& out) {
    out.assign(std::begin(kFormationNames), std::end(kFormationNames));
}

SVec3 FormationPoint(int32_t formation, int32_t member, const SVec3& base, float leaderYaw,
                     const SVec3* leader, const SVec3* memberPos) {
    if (formation == 0 || !leader || !memberPos) return base;
    if (formation == 1)
        return SVec3{base.x + memberPos->x - leader->x, base.y, base.z + memberPos->z - leader->z};
    if (formation < 2 || formation > 5) return base;
    // One row per formation 2..5 with ten members. The last two entries of each row are zero, so
    // members 8 and 9 stand on the base point.
    static constexpr float kOffsets[4][10][2] = {
        {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}, {0, 0}, {0, 0}},
        {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0, 0}, {0, 0}},
        {{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {0, 0}, {0, 0}},
        {{1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {0, 0}, {0, 0}}};
    // A negative member takes the first offset; a member above 9 takes the last.
    const int m = std::clamp(member, 0, 9);
    const float* o = kOffsets[formation - 2][m];
    const SVec3 turned = TransformCoord(SVec3{o[0], 0.0f, o[1]}, MatrixRotationY(leaderYaw));
    // The result's y is 0, not base.y. Formation 2, member 0 at yaw 0 gives base + (1, 1) in XZ.
    return SVec3{base.x + turned.x, 0.0f, base.z + turned.z};
}
