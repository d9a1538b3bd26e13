/*
 * Implements the person operations that scripts can call, together with the thread wrappers that
 * expose them to the VM. Each Script* function reads its arguments by position from the VM thread
 * and calls the matching PersonOps function. It then finishes with either a void return or an int
 * result. PersonOps functions find persons through FindPersonById or the player character, and
 * return without change when a person or trigger is missing. Movement functions set the AI fields,
 * queue a path and block the person's script through g_Persons, and several of them copy the new
 * mode to the person's group. Spline lookup, free-cell search, dropping and trading go through the
 * global function pointers; only the spline lookup has a default, and a null pointer makes its
 * step fail or fall back.
 */
#include "game/persons/PersonScriptFunctions.h"

#include "engine/core/Html.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/Quests.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/world/Camera.h"
#include "game/world/PathQueue.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/SplineList.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Defaults to FindSplineListPoints and can be replaced; PersonCopyWayPointsFromSpline treats a
// null pointer or a false result as no spline and leaves the route alone.
bool (*g_pfnFindSplinePoints)(const std::wstring& name,
                              std::vector<SSplineControlPoint>& points) = FindSplineListPoints;
// GiveStackTo reads a negative result as no free cell; while this pointer is null no search runs
// and the stack is added with cell -1.
int32_t (*g_pfnFindFreeBackpackCell)(const CPerson& receiver, const CItem& stack) = nullptr;
// Takes ownership of a stack that found no cell; while it is null such a stack is still added to
// the receiver's inventory.
void (*g_pfnDropItemOnGround)(std::unique_ptr<CItem> stack) = nullptr;
// A false result means no window was shown, and then neither g_Dialogs.trading nor the waiting
// person's script is touched.
bool (*g_pfnOpenTradeWindow)(CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting) = nullptr;

namespace {

// Added to the ground height for both the player's position and the camera eye in HeroPlace.
constexpr float kPersonFnHeroEyeHeight = 1.6f;
// Height above the ground of the point the camera turns to in HeroRotateToPerson.
constexpr float kPersonFnHeroLookHeight = 1.7f;
// Start height for the ground search in HeroToPos, where the script gives no height.
constexpr float kPersonFnHeroSearchStart = 1000.0f;
// A person moved to a trigger is placed this far above the trigger point rather than on the
// ground.
constexpr float kPersonFnTriggerDropHeight = 3.0f;
// Follow distances below this are raised to it.
constexpr float kPersonFnMinFollowDistance = 1.0f;
// Arrival distance for every walk or run to a trigger.
constexpr float kPersonFnTriggerArriveDistance = 1.0f;
// Turns the script's degrees into the radians CreatePerson takes: 90 becomes about 1.5708.
constexpr float kPersonFnDegreesToRadians = 0.017453292f;
// Ids below this name the player character in the gold functions.
constexpr int32_t kPersonFnHeroIdLimit = 10;

// The ground under (x, z), the search started from `start`; `start` itself when nothing is hit.
float PersonFnGround(float x, float z, float start) {
    // With no terrain the start height stands in as the ground.
    if (!g_CurrentTerrain) return start;
    float height = start;
    int32_t cellX = 0, cellZ = 0;
    // GetHeight writes the hit height and cell through its out arguments; only the height is kept,
    // and a miss returns the start unchanged.
    return g_CurrentTerrain->GetHeight(x, z, height, cellX, cellZ) ? height : start;
}

// The point of the first trigger with that id, and its location.
bool PersonFnTrigger(int32_t id, SVec3& point, std::wstring* location = nullptr) {
    // Only the trigger's first point `a` is used; its location is the scene name that
    // PersonToTrigger compares with the current scene.
    const STrigger* t = FindTriggerById(id);
    if (!t) return false;
    point = t->a;
    if (location) *location = t->location;
    return true;
}

// The hints of these functions come again once shown.
void PersonFnHint(const wchar_t* name) {
    g_Quests.ShowHint(name, 0);
}

void PersonFnFace(CPerson& p, float x, float z) {
    // Only x and z of the target matter; y is passed as 0 for every caller.
    p.transform.FacePoint(x, 0.0f, z);
}

// The path request, the AI fields of a walk or run, the held script and the group's copy.
void PersonFnStartWalk(CPerson& p, float x, float z, float distance, int32_t mode) {
    // The path runs from the person's current (x, z); its height plays no part in the request.
    const SVec3 at = p.transform.position;
    // The second argument is 0 for every path request in this file.
    g_PathQueue.Enqueue(&p, 0, at.x, at.z, x, z);
    p.ai.arriveDistance = distance;
    p.ai.mode = mode;
    // elapsed restarts at 0 for each new move, as in PersonSetMoveTimeOut and PersonWait.
    p.ai.elapsed = 0.0f;
    g_Persons.BlockPersonScript(&p);
    // The group takes the mode only when the person has one; stop and pause use CopyModeToGroup
    // instead.
    g_Persons.CopyModeToGroupIfPresent(p.objectId);
}

void PersonFnStartFollow(int32_t id, int32_t targetId, float distance, int32_t mode) {
    CPerson* p = FindPersonById(id);
    const CPerson* target = FindPersonById(targetId);
    if (!p || !target) return;
    CPersonAI& ai = p->ai;
    // Only the target's id is kept; the path queued below runs to where the target stands at this
    // call.
    ai.followId = targetId;
    ai.mode = mode;
    // Example: a distance of 0.5 becomes 1.0, while 3 stays 3.
    ai.arriveDistance = std::max(distance, kPersonFnMinFollowDistance);
    ai.elapsed = 0.0f;
    ai.repathTimer = 0.0f;
    const SVec3 from = p->transform.position, to = target->transform.position;
    g_PathQueue.Enqueue(p, 0, from.x, from.z, to.x, to.z);
    g_Persons.BlockPersonScript(p);
    g_Persons.CopyModeToGroupIfPresent(id);
}

// The person the gold functions read and write: the player character for the hero ids.
CPerson* PersonFnGoldHolder(int32_t id) {
    // Example: ids 0 to 9, and any negative id, all give the player character; id 10 looks up
    // person 10.
    return id < kPersonFnHeroIdLimit ? GetPlayerCharacter() : FindPersonById(id);
}

// Keeps a 64-bit sum inside int32: 2147483000 plus 1000 gives 2147483647 instead of wrapping.
int32_t PersonFnClampGold(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The profession level as its two parts add up in a byte; 0 without a template.
int32_t PersonFnProfessionLevel(const CPerson& p, int32_t profession) {
    const SPersonDef* def = p.GetTemplate();
    if (!def) return 0;
    // The profession index is not range-checked here; both callers check it first.
    const size_t i = static_cast<size_t>(profession);
    // The uint8_t cast keeps the sum modulo 256: a template level of 200 plus 100 gives 44.
    return static_cast<uint8_t>(def->professionLevel[i] + p.stats.professionLevels[i]);
}

// Takes up to `wanted` items of the type out of the person's top-level stacks in order (only the first
// matching stack when `firstOnly`); emptied stacks go. `copy` receives a copy of the first stack used,
// made before anything was taken from it. Returns the number taken.
int32_t PersonFnTakeFromStacks(CPerson& p, int32_t itemType, int32_t wanted, bool firstOnly,
                               std::unique_ptr<CItem>& copy) {
    // taken counts across all stacks; touched records that a matching stack was reached, even one
    // with count 0.
    int32_t taken = 0;
    bool touched = false;
    auto& items = p.inventory.children;
    // i advances only when the current stack stays, because erase shifts the next stack into slot
    // i.
    for (size_t i = 0; i < items.size() && taken < wanted;) {
        CItem& stack = *items[i];
        if (static_cast<int32_t>(stack.TypeIndex()) != itemType) {
            ++i;
            continue;
        }
        // The copy is made once, from the first matching stack, and only while the caller's
        // pointer is empty; a later call with the same pointer keeps it.
        if (!copy) copy = std::make_unique<CItem>(stack);
        touched = true;
        // Example: wanted 10, taken 4, stack count 3 gives use 3; a negative count gives 0 and the
        // stack is erased.
        const int32_t use = std::clamp<int32_t>(wanted - taken, 0, std::max<int32_t>(stack.count, 0));
        taken += use;
        stack.count = static_cast<int16_t>(stack.count - use);
        if (stack.count <= 0)
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
        // firstOnly stops after the first matching stack even when it held fewer items than asked.
        if (firstOnly) break;
    }
    // A stack taken from may have been worn: the holder's equipment is rebuilt.
    if (touched) p.NotifyPartyChanged();
    return taken;
}

} // namespace

namespace PersonOps {

// ---- player control and camera ------------------------------------------------------------------------

void HeroPlace(float x, float z, float startHeight) {
    CPerson* hero = GetPlayerCharacter();
    if (!hero) return;
    // Example: ground found at 12.0 gives y 13.6; with no hit the start height plus 1.6 is used.
    const float y = PersonFnGround(x, z, startHeight) + kPersonFnHeroEyeHeight;
    hero->SetPosition(x, y, z);
    g_Camera.SetEye(x, y, z);
}

void HeroToPos(float x, float z) {
    // Only this entry sets snapToGround; HeroToTrigger leaves the camera flag as it is.
    g_Camera.snapToGround = true;
    HeroPlace(x, z, kPersonFnHeroSearchStart);
}

void HeroToTrigger(int32_t triggerId) {
    SVec3 a;
    // The trigger's own height starts the ground search; a missing trigger moves nothing.
    if (PersonFnTrigger(triggerId, a)) HeroPlace(a.x, a.z, a.y);
}

void HeroRotateToPerson(int32_t id) {
    const CPerson* p = FindPersonById(id);
    if (!p) return;
    const SVec3 at = p->transform.position;
    // The camera turns to a point 1.7 above the ground under the person, the search starting at
    // the person's height.
    g_Camera.BeginTransition(at.x, PersonFnGround(at.x, at.z, at.y) + kPersonFnHeroLookHeight, at.z);
}

// ---- placing and turning --------------------------------------------------------------------------------

void PersonToPos(int32_t id, float x, float z) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    // The current height starts the ground search, so when no ground is hit the old height is
    // kept.
    p->SetPosition(x, PersonFnGround(x, z, p->transform.position.y), z);
}

void PersonToTrigger(int32_t id, int32_t triggerId) {
    CPerson* p = FindPersonById(id);
    SVec3 a;
    std::wstring location;
    // A missing person or trigger returns before anything changes.
    if (!p || !PersonFnTrigger(triggerId, a, &location)) return;
    // std::erase returns how many entries it removed; the slot is cleared for a list member and
    // also for a person with a slot but no list entry.
    if (std::erase(g_Party, p) > 0 || p->partySlot >= 0) p->partySlot = -1;
    // The person leaves every sector before its scene name and position change.
    RemoveObjectFromAllSectors(p);
    p->ai.mode = kAIIdle;
    p->sceneName = location;
    p->SetPosition(a.x, a.y + kPersonFnTriggerDropHeight, a.z);
    // Only a move into the scene being shown adds the person to it and loads meshes; otherwise
    // only its scene name, mode and position change.
    if (plat::EqualsNoCase(location, g_CurrentSceneName)) {
        AddObjectToScene(p);
        p->Allocate();
        g_ManagedMeshes.LoadAll();
    }
    // Slots are renumbered whether or not the person was in the party.
    RenumberPartySlots();
}

void PersonToInitPos(int32_t id) {
    CPerson* p = FindPersonById(id);
    // homePosSet 0 means no home is stored, and the person stays where it is.
    if (!p || p->ai.homePosSet == 0) return;
    const SVec3 home = p->ai.homePos, rot = p->ai.homeRot;
    p->SetPosition(home.x, home.y, home.z);
    p->SetRotation(rot.x, rot.y, rot.z);
}

void PersonToWP(int32_t id, int32_t n) {
    CPerson* p = FindPersonById(id);
    // n is checked against this person's own waypoint list; an index out of range does nothing.
    if (!p || n < 0 || n >= static_cast<int32_t>(p->ai.waypoints.size())) return;
    const SVec3 wp = p->ai.waypoints[static_cast<size_t>(n)].pos;
    p->SetPosition(wp.x, 0.0f, wp.z);
}

void PersonStorePos(int32_t id) {
    CPerson* p = FindPersonById(id);
    // A walking person's position is not stored, so a store during a walk keeps the earlier value.
    if (!p || p->ai.mode == kAIWalk) return;
    p->ai.storedPos = p->transform.position;
    // The rotation is kept as pitch, yaw, roll, the order in which PersonPlacetoStoredPos hands it
    // to SetRotation.
    p->ai.storedRot = {p->transform.pitch, p->transform.yaw, p->transform.roll};
}

void PersonPlacetoStoredPos(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    const SVec3 at = p->ai.storedPos, rot = p->ai.storedRot;
    p->SetPosition(at.x, at.y, at.z);
    p->SetRotation(rot.x, rot.y, rot.z);
}

void PersonRemove(int32_t id) {
    if (CPerson* p = FindPersonById(id)) CPersons::RemovePerson(p);
}

void PersonRotateto(int32_t id, float x, float z) {
    if (CPerson* p = FindPersonById(id)) PersonFnFace(*p, x, z);
}

void PersonRotatetoPerson(int32_t id, int32_t targetId) {
    // Turning toward itself returns before any lookup.
    if (id == targetId) return;
    CPerson* p = FindPersonById(id);
    const CPerson* target = FindPersonById(targetId);
    if (p && target) PersonFnFace(*p, target->transform.position.x, target->transform.position.z);
}

void PersonRotatetoTrigger(int32_t id, int32_t triggerId) {
    CPerson* p = FindPersonById(id);
    SVec3 a;
    if (!p || !PersonFnTrigger(triggerId, a)) return;
    // Only id 0 turns the camera; any other id turns the person itself.
    if (id == 0) {
        // The player looks through the camera: it is the camera that turns.
        g_Camera.target = a;
        g_Camera.wantedTarget = a;
    } else {
        PersonFnFace(*p, a.x, a.z);
    }
}

// ---- scripted movement ----------------------------------------------------------------------------------

void PersonGoto(int32_t id, float x, float z, float distance) {
    if (CPerson* p = FindPersonById(id)) PersonFnStartWalk(*p, x, z, distance, kAIWalk);
}

void PersonRunto(int32_t id, float x, float z, float distance) {
    if (CPerson* p = FindPersonById(id)) PersonFnStartWalk(*p, x, z, distance, kAIRun);
}

void PersonGotoPerson(int32_t id, int32_t targetId, float distance) {
    // The target's position is read once at this call; the walk does not track it if it moves
    // afterwards.
    if (const CPerson* t = FindPersonById(targetId))
        PersonGoto(id, t->transform.position.x, t->transform.position.z, distance);
}

void PersonRuntoPerson(int32_t id, int32_t targetId, float distance) {
    if (const CPerson* t = FindPersonById(targetId))
        PersonRunto(id, t->transform.position.x, t->transform.position.z, distance);
}

void PersonGotoTrigger(int32_t id, int32_t triggerId) {
    SVec3 a;
    // A missing trigger leaves the person's AI untouched.
    if (PersonFnTrigger(triggerId, a)) PersonGoto(id, a.x, a.z, kPersonFnTriggerArriveDistance);
}

void PersonRuntoTrigger(int32_t id, int32_t triggerId) {
    SVec3 a;
    if (PersonFnTrigger(triggerId, a)) PersonRunto(id, a.x, a.z, kPersonFnTriggerArriveDistance);
}

void PersonGotoStoredPos(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    // placeAtStored is set before the walk starts, and the arrival distance is 0.
    p->ai.placeAtStored = true;
    PersonFnStartWalk(*p, p->ai.storedPos.x, p->ai.storedPos.z, 0.0f, kAIWalk);
}

void PersonRuntoStoredPos(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.placeAtStored = true;
    PersonFnStartWalk(*p, p->ai.storedPos.x, p->ai.storedPos.z, 0.0f, kAIRun);
}

void PersonFollow(int32_t id, int32_t targetId, float distance) {
    PersonFnStartFollow(id, targetId, distance, kAIFollow);
}

void PersonFollowRun(int32_t id, int32_t targetId, float distance) {
    PersonFnStartFollow(id, targetId, distance, kAIFollowRun);
}

void PersonWait(int32_t id, int32_t milliseconds) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.mode = kAIWait;
    p->ai.elapsed = 0.0f;
    // The script's milliseconds are kept as a float count-down in `remaining`.
    p->ai.remaining = static_cast<float>(milliseconds);
    g_Persons.BlockPersonScript(p);
}

void PersonWaitForEnemy(int32_t id, int32_t radius) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.mode = kAIWaitForEnemy;
    // The enemy radius goes into triggerRadius, the same field that PersonSetTriggerRadius writes.
    p->ai.triggerRadius = static_cast<float>(radius);
    g_Persons.BlockPersonScript(p);
}

void PersonSetMoveTimeOut(int32_t id, float milliseconds) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    // Clearing elapsed makes the timeout count from this call; the mode and the script are left as
    // they are.
    p->ai.elapsed = 0.0f;
    p->ai.timeout = milliseconds;
}

void PersonRemoveAfterGoto(int32_t id) {
    if (CPerson* p = FindPersonById(id)) p->ai.removeAfterGoto = true;
}

void PersonClearRemoveAfterGoto(int32_t id) {
    if (CPerson* p = FindPersonById(id)) p->ai.removeAfterGoto = false;
}

// ---- routes ---------------------------------------------------------------------------------------------

void PersonGoWayPoints(int32_t id, int32_t first, int32_t last, int32_t loop) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    CPersonAI& ai = p->ai;
    const int32_t count = static_cast<int32_t>(ai.waypoints.size());
    // last is cut to the final waypoint first, so a last that is too large still runs to the end:
    // with 5 waypoints, 2..9 becomes 2..4.
    last = std::min(last, count - 1);
    // An empty list gives last -1, so nothing starts; first past last, or a negative first, also
    // does nothing.
    if (first < 0 || first >= count || last < 0 || last < first) return;
    ai.routeLast = last;
    ai.routeFirst = first;
    ai.routeStep = first;
    ai.mode = kAIWaypoint;
    ai.routeLoop = loop;
    // splineT restarts at 0 for the new route.
    ai.splineT = 0.0f;
    // The walk starts only after all route fields are set.
    g_Persons.WalkToWaypoint(id, first);
}

void PersonResumeWP(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    const SVec3 at = p->transform.position;
    // The current position is passed for both arguments; a negative result means no waypoint was
    // chosen, and the person keeps its mode.
    const int32_t n = p->ai.FindNearestWaypoint(at, at);
    if (n < 0) return;
    p->ai.mode = kAIWaypoint;
    // routeFirst, routeLast and routeLoop keep the values set by the last PersonGoWayPoints.
    p->ai.routeStep = n;
    g_Persons.WalkToWaypoint(id, n);
}

void PersonCopyWaypoints(int32_t fromId, int32_t toId) {
    const CPerson* from = FindPersonById(fromId);
    CPerson* to = FindPersonById(toId);
    if (!from || !to) return;
    // The target's list is replaced as a whole, not appended to.
    std::vector<SWaypoint> copies;
    copies.reserve(from->ai.waypoints.size());
    for (const SWaypoint& w : from->ai.waypoints) {
        // Waiting for another person and the actions stay with the source's route.
        SWaypoint c;
        c.pos = w.pos;
        c.reserved1 = w.reserved1;
        c.reserved3 = w.reserved3;
        c.pauseHere = w.pauseHere;
        c.moveKind = w.moveKind;
        c.reserved2 = w.reserved2;
        c.animation = w.animation;
        c.triggerForce = w.triggerForce;
        c.scriptFunction = w.scriptFunction;
        c.waypointEvent = w.waypointEvent;
        c.text2 = w.text2;
        c.lookAtId = w.lookAtId;
        c.lookAtPos = w.lookAtPos;
        c.lookAt = w.lookAt;
        copies.push_back(std::move(c));
    }
    to->ai.waypoints = std::move(copies);
}

void CopyWaypointsFromSpline(CPerson& person, const std::vector<SSplineControlPoint>& points) {
    std::vector<SWaypoint> route;
    route.reserve(points.size());
    // lookAt and lookAtPos carry over from point to point: with points A (a equals b), B (second
    // point P) and C (a equals b), A has no look point while B and C look at P.
    bool lookAt = false;
    SVec3 lookAtPos{};
    for (const SSplineControlPoint& point : points) {
        const SVec3& a = point.position;
        const SVec3& b = point.second;
        // A look point of its own, or the last one given.
        if (a.x != b.x || a.y != b.y || a.z != b.z) {
            lookAt = true;
            lookAtPos = b;
        }
        SWaypoint w;
        w.pos = a;
        w.lookAt = lookAt;
        w.lookAtPos = lookAtPos;
        route.push_back(std::move(w));
    }
    person.ai.waypoints = std::move(route);
    // Segment lengths are computed from the new list, after it is in place.
    person.ai.ComputeSegmentLengths();
}

void PersonCopyWayPointsFromSpline(int32_t id, const std::wstring& splineName) {
    CPerson* p = FindPersonById(id);
    std::vector<SSplineControlPoint> points;
    if (!p || !g_pfnFindSplinePoints || !g_pfnFindSplinePoints(splineName, points)) return;
    CopyWaypointsFromSpline(*p, points);
}

// ---- AI state -------------------------------------------------------------------------------------------

void PersonStop(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.mode = kAINone;
    // The mode goes to the group whether or not the person has one, unlike the moves, which use
    // CopyModeToGroupIfPresent.
    g_Persons.CopyModeToGroup(id);
}

void PersonPause(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    // paused is an int flag, 1 or 0, that is copied to the group like the mode.
    p->ai.paused = 1;
    g_Persons.CopyModeToGroup(id);
}

void PersonUnpause(int32_t id) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.paused = 0;
    g_Persons.CopyModeToGroup(id);
}

void PersonSetAnim(int32_t id, int32_t fileAnimation) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.mode = kAIAnimation;
    // The script's animation number is mapped through AnimTypeFromFile before it is stored, and
    // held is cleared for the new animation.
    p->ai.animation = AnimTypeFromFile(fileAnimation);
    p->ai.held = 0;
}

void PersonSetAnimFrame(int32_t id, int32_t fileAnimation, int32_t frame) {
    CPerson* p = FindPersonById(id);
    if (!p) return;
    p->ai.mode = kAIAnimation;
    p->ai.animation = AnimTypeFromFile(fileAnimation);
    // The frame is set on the mapped type after that type is stored.
    p->animSet.SetAnimationAtFrame(p->ai.animation, frame);
    p->ai.held = 0;
}

void PersonEnableTrigger(int32_t id, int32_t on) {
    // Any nonzero value enables the trigger.
    if (CPerson* p = FindPersonById(id)) p->ai.triggerEnabled = on != 0;
}

void PersonSetTriggerRadius(int32_t id, float radius) {
    if (CPerson* p = FindPersonById(id)) p->ai.triggerRadius = radius;
}

void PersonSetTriggerFunc(int32_t id, const std::wstring& function) {
    if (CPerson* p = FindPersonById(id)) p->ai.triggerFunction = function;
}

void PersonSetDialog(int32_t id, const std::wstring& dialog) {
    if (CPerson* p = FindPersonById(id)) p->ai.dialogName = dialog;
}

void PersonEnableFight(int32_t id, int32_t on) {
    if (CPerson* p = FindPersonById(id)) p->ai.fightEnabled = on != 0;
}

// ---- statistics -----------------------------------------------------------------------------------------

void PersonSetHITS(int32_t id, int32_t value) {
    auto set = [value](CPerson& p) {
        p.stats.hits = std::min(value, p.ComputeMaxHits());
        p.stats.mana = std::min(value, p.ComputeMaxMana());
    };
    CPerson* p = FindPersonById(id);
    if (!p) return;
    set(*p);
    // For id 0 each party member also gets the value, each one capped by its own maxima.
    if (id == 0)
        for (CPerson* member : g_Party)
            set(*member);
}

int32_t PersonGetHITS(int32_t id) {
    const CPerson* p = FindPersonById(id);
    // An unknown id gives 0 here, not -1 as most of the other getters give.
    return p ? p->stats.hits : 0;
}

int32_t PersonGetMana(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->stats.hits : -1;
}

int32_t PersonGetHealth(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->stats.mana : -1;
}

int32_t PersonGetThirdPool(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->stats.thirdPool : -1;
}

int32_t PersonGetLevel(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->Level() : -1;
}

int32_t PersonGetExperience(int32_t id) {
    const CPerson* p = FindPersonById(id);
    return p ? p->stats.experience : -1;
}

void PersonSetProfession(int32_t id, int32_t profession, int32_t level) {
    CPerson* p = FindPersonById(id);
    // A profession outside 0..kProfessionCount-1 does nothing.
    if (!p || profession < 0 || profession >= kProfessionCount) return;
    // Only a raise counts: a level at or below the current one changes nothing and shows no hint.
    if (PersonFnProfessionLevel(*p, profession) >= level) return;
    // Only the person's own part is stored: level 5 over a template level of 2 stores 3. Without a
    // template nothing is stored, but the hint still shows.
    if (const SPersonDef* def = p->GetTemplate()) {
        const size_t i = static_cast<size_t>(profession);
        p->stats.professionLevels[i] = static_cast<uint8_t>(level - def->professionLevel[i]);
    }
    // Profession 0 has a hint of its own.
    PersonFnHint(profession == 0 ? L"_hint_newmagejob" : L"_hint_newjob");
}

int32_t PersonGetProfession(int32_t id, int32_t profession) {
    const CPerson* p = FindPersonById(id);
    if (!p || profession < 0 || profession >= kProfessionCount) return 0;
    return PersonFnProfessionLevel(*p, profession);
}

int32_t PersonIsDead(int32_t id) {
    const CPerson* p = FindPersonById(id);
    // Any hits at or below 0 count as dead.
    return p && p->stats.hits <= 0 ? 1 : 0;
}

void PersonKill(int32_t id) {
    if (CPerson* p = FindPersonById(id)) p->stats.hits = 1;
}

int32_t KillAllInGroup(int32_t id) {
    const CPerson* p = FindPersonById(id);
    // A living person or an unknown id gives 0.
    if (!p || p->stats.hits > 0) return 0;
    // Every group member must be dead too; a member id that finds no person is skipped.
    for (int32_t memberId : p->ai.group) {
        const CPerson* member = FindPersonById(memberId);
        if (member && member->stats.hits > 0) return 0;
    }
    return 1;
}

int32_t GetLivePersonsCount(int32_t templateIndex) {
    return static_cast<int32_t>(
        std::count_if(g_ScenePersons.begin(), g_ScenePersons.end(), [&](const CPerson* p) {
            return p->stats.hits > 0 && p->templateIndex == templateIndex;
        }));
}

void PersonSetProvision(int32_t id, float value) {
    if (CPerson* p = FindPersonById(id)) p->SetProvision(value);
}

// ---- gold and items -------------------------------------------------------------------------------------

void PersonAddGold(int32_t, int32_t amount) {
    // The id argument is ignored, and the amount always goes to the player character; a negative
    // amount takes gold, clamped to the int32 limits.
    if (CPerson* hero = GetPlayerCharacter())
        hero->stats.gold = PersonFnClampGold(int64_t{hero->stats.gold} + amount);
    // The hint shows for any positive amount, even when there is no player character.
    if (amount > 0) PersonFnHint(L"_hint_reward");
}

int32_t PersonGetGold(int32_t id) {
    const CPerson* p = PersonFnGoldHolder(id);
    return p ? p->stats.gold : 0;
}

int32_t PersonSetGold(int32_t id, int32_t amount) {
    CPerson* p = PersonFnGoldHolder(id);
    if (!p) return 0;
    // The amount is stored as given, with no clamp.
    p->stats.gold = amount;
    return p->stats.gold;
}

int32_t PersonGetItemQuantity(int32_t id, int32_t itemType) {
    const CPerson* p = FindPersonById(id);
    if (!p) return 0;
    auto countIn = [itemType](const CPerson& holder) {
        int32_t n = 0;
        for (const auto& stack : holder.inventory.children)
            if (static_cast<int32_t>(stack->TypeIndex()) == itemType) n += stack->count;
        return n;
    };
    // For id 0 the total covers every party member instead of the person found.
    if (id != 0) return countIn(*p);
    int32_t total = 0;
    for (const CPerson* member : g_Party)
        total += countIn(*member);
    return total;
}

void GiveStackTo(CPerson& receiver, std::unique_ptr<CItem> stack) {
    // The receiver is set as the inventory hero before the free-cell search.
    if (g_pfnInventorySetHero) g_pfnInventorySetHero(&receiver);
    int32_t cell = -1;
    if (g_pfnFindFreeBackpackCell) {
        cell = g_pfnFindFreeBackpackCell(receiver, *stack);
        // Example: with no free cell and a drop function present, the stack goes to the ground and
        // the receiver gets nothing.
        if (cell < 0 && g_pfnDropItemOnGround) {
            g_pfnDropItemOnGround(std::move(stack));
            return;
        }
    }
    // Without a window to place it the stack goes in unplaced rather than being lost.
    stack->slot = -1;
    // cell is -1 when no search ran, or when the search failed and there is no drop function.
    stack->cell = static_cast<int16_t>(cell);
    receiver.inventory.children.push_back(std::move(stack));
    // Only receiver id 0 shows the equip hint.
    if (receiver.objectId == 0) PersonFnHint(L"_hint_equip");
}

void PersonEquipPerson(int32_t fromId, int32_t toId, int32_t itemType) {
    CPerson* giver = FindPersonById(fromId);
    CPerson* receiver = FindPersonById(toId);
    // A person cannot give to itself, and a negative type does nothing.
    if (!giver || !receiver || giver == receiver || itemType < 0) return;
    const auto type = static_cast<uint32_t>(itemType);
    CPerson* source = giver;
    // DetachType takes a whole stack of the type from the giver.
    std::unique_ptr<CItem> stack = giver->inventory.DetachType(type);
    // Party members are searched only when the giver had none and is itself in the party; the
    // first member holding a stack gives it.
    if (!stack && giver->IsPartyMember()) {
        for (CPerson* member : g_Party) {
            if (member == giver) continue;
            stack = member->inventory.DetachType(type);
            if (stack) {
                source = member;
                break;
            }
        }
    }
    // The stack may have been worn: the holder's equipment must not keep pointing at it.
    giver->NotifyPartyChanged();
    // The member the stack came from is notified as well.
    if (source != giver) source->NotifyPartyChanged();
    // When no stack is found nothing is given, though the notifications above have already run.
    if (stack) GiveStackTo(*receiver, std::move(stack));
}

void PersonEquipPerson2(int32_t fromId, int32_t toId, int32_t itemType, int32_t count) {
    CPerson* giver = FindPersonById(fromId);
    CPerson* receiver = FindPersonById(toId);
    // A count of 0 or less returns before any lookup.
    if (count <= 0 || !giver || !receiver) return;
    std::unique_ptr<CItem> stack;
    // The giver gives from all its stacks of the type in order, up to count.
    int32_t taken = PersonFnTakeFromStacks(*giver, itemType, count, false, stack);
    // Party members are tried only when the giver had no matching stack at all; each one gives
    // from its first matching stack only.
    if (!stack && giver->IsPartyMember()) {
        for (CPerson* member : g_Party) {
            // Once the count is met the remaining members are skipped.
            if (member == giver || taken >= count) continue;
            taken += PersonFnTakeFromStacks(*member, itemType, count - taken, true, stack);
        }
    }
    // stack holds the copy made from the first stack used, and the originals were reduced in
    // place; no copy means nothing matched and nothing is given.
    if (!stack) return;
    // The new stack holds the number asked for, whatever was found.
    stack->count = static_cast<int16_t>(std::min<int32_t>(count, std::numeric_limits<int16_t>::max()));
    GiveStackTo(*receiver, std::move(stack));
}

void MoveRareItemsToRidado() {
    // Without a player character nothing moves.
    CPerson* hero = GetPlayerCharacter();
    if (!hero) return;
    for (CPerson* member : g_Party) {
        if (member == hero) continue;
        auto& items = member->inventory.children;
        bool moved = false;
        // i advances only when the stack stays, since erase shifts the next stack into slot i.
        for (size_t i = 0; i < items.size();) {
            // The rare flag comes from the type definition, indexed by TypeIndex.
            if (g_ItemDefs[items[i]->TypeIndex()].rare) {
                // The stack is appended to the player's list as it is; its slot and cell are not
                // touched.
                hero->inventory.children.push_back(std::move(items[i]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                moved = true;
            } else {
                ++i;
            }
        }
        // The member must not keep pointing at stacks it no longer holds.
        if (moved) member->RefreshEquipSlots();
    }
}

// ---- trading --------------------------------------------------------------------------------------------

namespace {

bool PersonFnOpenTrade(CPerson* trader, CPerson* hero, int32_t mode, CPerson* waiting) {
    // A null pointer counts as a failed open.
    if (!g_pfnOpenTradeWindow || !g_pfnOpenTradeWindow(trader, hero, mode, waiting)) return false;
    // The running conversation leaves its speakers where they stand until the trade closes.
    g_Dialogs.trading = 1;
    return true;
}

} // namespace

bool Trade(int32_t traderId, int32_t heroId, int32_t mode) {
    CPerson* trader = FindPersonById(traderId);
    CPerson* hero = FindPersonById(heroId);
    // A person cannot trade with itself.
    if (!trader || !hero || trader == hero) return false;
    return PersonFnOpenTrade(trader, hero, mode, nullptr);
}

void TradeAsync(int32_t heroId, int32_t traderId, int32_t waitingId, int32_t mode) {
    CPerson* hero = FindPersonById(heroId);
    CPerson* trader = FindPersonById(traderId);
    CPerson* waiting = FindPersonById(waitingId);
    // All three persons must exist.
    if (!hero || !trader || !waiting || trader == hero) return;
    // Only a trade that is shown can release the waiting script when it closes.
    if (PersonFnOpenTrade(trader, hero, mode, waiting)) g_Persons.BlockPersonScript(waiting);
}

// ---- queries --------------------------------------------------------------------------------------------

int32_t GetPersonByName(const std::wstring& name) {
    // The name goes through TranslatePersonName and is compared, ignoring case, with each scene
    // person's name; the first match wins.
    const std::wstring shown = TranslatePersonName(name);
    for (const CPerson* p : g_ScenePersons)
        if (plat::EqualsNoCase(p->GetName(), shown)) return p->objectId;
    return -1;
}

int32_t GetPersonsDistance(int32_t id, int32_t otherId) {
    const CPerson* a = FindPersonById(id);
    const CPerson* b = FindPersonById(otherId);
    // kNoDistance when either person is missing.
    if (!a || !b) return kNoDistance;
    const SVec3 d = a->transform.position - b->transform.position;
    // The 3D distance is cut toward zero: 2.9 gives 2.
    return static_cast<int32_t>(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

int32_t IsFemale(int32_t id) {
    const CPerson* p = FindPersonById(id);
    const SPersonDef* def = p ? p->GetTemplate() : nullptr;
    // gender 1 reads as female; no person or no template gives 0.
    return def && def->gender == 1 ? 1 : 0;
}

// ---- creation -------------------------------------------------------------------------------------------

int32_t CreateGamePerson(int32_t templateId, int32_t objectId, float x, float z, float angleDegrees,
                         const std::wstring& scene) {
    CPerson* p = CreatePerson(templateId, objectId, x, z, angleDegrees * kPersonFnDegreesToRadians, scene);
    if (!p) {
        // The template name is looked up only for an index in range; otherwise the error shows an
        // empty name.
        const std::wstring templateName = templateId >= 0 && templateId < kPersonTemplateCount
                                              ? g_PersonDefs[static_cast<size_t>(templateId)].name
                                              : std::wstring();
        g_Html.Error(L"VM ERROR:Can't create person named " + g_CurrentSceneName + L"\\" + templateName,
                     E_FAIL, "ScriptEngine", __LINE__);
        // Cleared on failure, so it never still names the person made before.
        g_LastCreatedPerson = 0;
        return 0;
    }
    // A person made here runs the same script functions as one read from the scene files, so its
    // script gets its own and the player's id the same way.
    CPerson::ExpandScriptIds(p->scriptFile, p);
    // The script receives the handle from PersonScriptHandle, not the object id.
    g_LastCreatedPerson = PersonScriptHandle(p);
    return g_LastCreatedPerson;
}

} // namespace PersonOps

// ---- script functions -----------------------------------------------------------------------------------

namespace {

// Each Script* function below reads its arguments by position from 0 and ends with exactly one of
// PersonFnDone or PersonFnResult.
int32_t PersonFnInt(int32_t thread, int32_t position) {
    return g_ScriptVM.GetParamInt(thread, position);
}
float PersonFnFloat(int32_t thread, int32_t position) {
    return g_ScriptVM.GetParamFloat(thread, position);
}
std::wstring PersonFnText(int32_t thread, int32_t position) {
    return g_ScriptVM.GetParamString(thread, position);
}
void PersonFnDone(int32_t thread) {
    g_ScriptVM.ReturnVoid(thread);
}
void PersonFnResult(int32_t thread, int32_t value) {
    g_ScriptVM.ReturnInt(thread, value);
}

} // namespace

void ScriptCreateGamePerson(int32_t thread) {
    // Parameters are template, object id, x, z, angle in degrees and scene name; the result is the
    // handle, or 0 on failure.
    PersonFnResult(thread, PersonOps::CreateGamePerson(PersonFnInt(thread, 0), PersonFnInt(thread, 1),
                                                       PersonFnFloat(thread, 2), PersonFnFloat(thread, 3),
                                                       PersonFnFloat(thread, 4), PersonFnText(thread, 5)));
}

void ScriptHeroToTrigger(int32_t thread) {
    PersonOps::HeroToTrigger(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptHeroToPos(int32_t thread) {
    PersonOps::HeroToPos(PersonFnFloat(thread, 0), PersonFnFloat(thread, 1));
    PersonFnDone(thread);
}

void ScriptHeroPause(int32_t thread) {
    // HeroPause and HeroUnpause are static and take no arguments from the script.
    CPersons::HeroPause();
    PersonFnDone(thread);
}

void ScriptHeroUnpause(int32_t thread) {
    CPersons::HeroUnpause();
    PersonFnDone(thread);
}

void ScriptHeroRotateToPerson(int32_t thread) {
    PersonOps::HeroRotateToPerson(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptHeroTakePerson(int32_t thread) {
    g_Persons.HeroTakePerson(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptHeroLeavePerson(int32_t thread) {
    // Scripts always pass false as the second argument of HeroLeavePerson.
    g_Persons.HeroLeavePerson(PersonFnInt(thread, 0), false);
    PersonFnDone(thread);
}

void ScriptPersonCopyWaypoints(int32_t thread) {
    PersonOps::PersonCopyWaypoints(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonToTrigger(int32_t thread) {
    PersonOps::PersonToTrigger(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonEnableTrigger(int32_t thread) {
    PersonOps::PersonEnableTrigger(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonToPos(int32_t thread) {
    PersonOps::PersonToPos(PersonFnInt(thread, 0), PersonFnFloat(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonToInitPos(int32_t thread) {
    PersonOps::PersonToInitPos(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonToWP(int32_t thread) {
    PersonOps::PersonToWP(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGoto(int32_t thread) {
    PersonOps::PersonGoto(PersonFnInt(thread, 0), PersonFnFloat(thread, 1), PersonFnFloat(thread, 2),
                          PersonFnFloat(thread, 3));
    PersonFnDone(thread);
}

void ScriptPersonGotoTrigger(int32_t thread) {
    PersonOps::PersonGotoTrigger(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonRunto(int32_t thread) {
    PersonOps::PersonRunto(PersonFnInt(thread, 0), PersonFnFloat(thread, 1), PersonFnFloat(thread, 2),
                           PersonFnFloat(thread, 3));
    PersonFnDone(thread);
}

void ScriptPersonRuntoTrigger(int32_t thread) {
    PersonOps::PersonRuntoTrigger(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGotoPerson(int32_t thread) {
    PersonOps::PersonGotoPerson(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonRuntoPerson(int32_t thread) {
    PersonOps::PersonRuntoPerson(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonGoWayPoints(int32_t thread) {
    PersonOps::PersonGoWayPoints(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnInt(thread, 2),
                                 PersonFnInt(thread, 3));
    PersonFnDone(thread);
}

void ScriptGetLivePersonsCount(int32_t thread) {
    // Parameter 0 is the template index that is counted.
    PersonFnResult(thread, PersonOps::GetLivePersonsCount(PersonFnInt(thread, 0)));
}

void ScriptPersonRemoveAfterGoto(int32_t thread) {
    PersonOps::PersonRemoveAfterGoto(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonClearRemoveAfterGoto(int32_t thread) {
    PersonOps::PersonClearRemoveAfterGoto(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonSetMoveTimeOut(int32_t thread) {
    PersonOps::PersonSetMoveTimeOut(PersonFnInt(thread, 0), PersonFnFloat(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonFollow(int32_t thread) {
    PersonOps::PersonFollow(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonFollowRun(int32_t thread) {
    PersonOps::PersonFollowRun(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonRotatetoPerson(int32_t thread) {
    PersonOps::PersonRotatetoPerson(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonRotateto(int32_t thread) {
    PersonOps::PersonRotateto(PersonFnInt(thread, 0), PersonFnFloat(thread, 1), PersonFnFloat(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonRotatetoTrigger(int32_t thread) {
    PersonOps::PersonRotatetoTrigger(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonSetAnim(int32_t thread) {
    PersonOps::PersonSetAnim(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonSetAnimFrame(int32_t thread) {
    PersonOps::PersonSetAnimFrame(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnInt(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonSetTriggerRadius(int32_t thread) {
    PersonOps::PersonSetTriggerRadius(PersonFnInt(thread, 0), PersonFnFloat(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonSetTriggerFunc(int32_t thread) {
    PersonOps::PersonSetTriggerFunc(PersonFnInt(thread, 0), PersonFnText(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonSetDialog(int32_t thread) {
    PersonOps::PersonSetDialog(PersonFnInt(thread, 0), PersonFnText(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonKill(int32_t thread) {
    PersonOps::PersonKill(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonStop(int32_t thread) {
    PersonOps::PersonStop(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonResumeWP(int32_t thread) {
    PersonOps::PersonResumeWP(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonPause(int32_t thread) {
    PersonOps::PersonPause(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonUnpause(int32_t thread) {
    PersonOps::PersonUnpause(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonRunScript(int32_t thread) {
    // Parameter 1 is passed to PersonRunScript as text.
    g_Persons.PersonRunScript(PersonFnInt(thread, 0), PersonFnText(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonWait(int32_t thread) {
    PersonOps::PersonWait(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonWaitForEnemy(int32_t thread) {
    PersonOps::PersonWaitForEnemy(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonRemove(int32_t thread) {
    PersonOps::PersonRemove(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonEquipPerson(int32_t thread) {
    PersonOps::PersonEquipPerson(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnInt(thread, 2));
    PersonFnDone(thread);
}

void ScriptPersonAddGold(int32_t thread) {
    PersonOps::PersonAddGold(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGetGold(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetGold(PersonFnInt(thread, 0)));
}

void ScriptPersonSetGold(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonSetGold(PersonFnInt(thread, 0), PersonFnInt(thread, 1)));
}

void ScriptPersonSetHITS(int32_t thread) {
    PersonOps::PersonSetHITS(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGetHITS(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetHITS(PersonFnInt(thread, 0)));
}

void ScriptPersonSetAL(int32_t thread) {
    // Profession slot 2 with the level from parameter 1; FL uses slot 1 and MJ slot 0.
    PersonOps::PersonSetProfession(PersonFnInt(thread, 0), 2, PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGetAL(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetProfession(PersonFnInt(thread, 0), 2));
}

void ScriptPersonSetFL(int32_t thread) {
    PersonOps::PersonSetProfession(PersonFnInt(thread, 0), 1, PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGetFL(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetProfession(PersonFnInt(thread, 0), 1));
}

void ScriptPersonSetMJ(int32_t thread) {
    PersonOps::PersonSetProfession(PersonFnInt(thread, 0), 0, PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonGetMJ(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetProfession(PersonFnInt(thread, 0), 0));
}

void ScriptPersonIsDead(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonIsDead(PersonFnInt(thread, 0)));
}

void ScriptGetHeroIdByIndex(int32_t thread) {
    PersonFnResult(thread, g_Persons.GetHeroIdByIndex(PersonFnInt(thread, 0)));
}

void ScriptPersonGetLevel(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetLevel(PersonFnInt(thread, 0)));
}

void ScriptPersonGetExperience(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetExperience(PersonFnInt(thread, 0)));
}

void ScriptPersonGetMana(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetMana(PersonFnInt(thread, 0)));
}

void ScriptPersonGetHealth(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetHealth(PersonFnInt(thread, 0)));
}

void ScriptPersonGetStamina(int32_t thread) {
    // Stamina is read from the third pool.
    PersonFnResult(thread, PersonOps::PersonGetThirdPool(PersonFnInt(thread, 0)));
}

void ScriptGetPCID(int32_t thread) {
    const CPerson* hero = GetPlayerCharacter();
    // -1 when there is no player character.
    PersonFnResult(thread, hero ? hero->objectId : -1);
}

void ScriptGetPersonByName(int32_t thread) {
    PersonFnResult(thread, PersonOps::GetPersonByName(PersonFnText(thread, 0)));
}

void ScriptGetPersonsDistance(int32_t thread) {
    PersonFnResult(thread, PersonOps::GetPersonsDistance(PersonFnInt(thread, 0), PersonFnInt(thread, 1)));
}

void ScriptPersonStorePos(int32_t thread) {
    PersonOps::PersonStorePos(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonGotoStoredPos(int32_t thread) {
    PersonOps::PersonGotoStoredPos(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonRuntoStoredPos(int32_t thread) {
    PersonOps::PersonRuntoStoredPos(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptPersonPlacetoStoredPos(int32_t thread) {
    PersonOps::PersonPlacetoStoredPos(PersonFnInt(thread, 0));
    PersonFnDone(thread);
}

void ScriptMoveRareItemsToRidado(int32_t thread) {
    PersonOps::MoveRareItemsToRidado();
    PersonFnDone(thread);
}

void ScriptPersonGetItemQuantity(int32_t thread) {
    PersonFnResult(thread, PersonOps::PersonGetItemQuantity(PersonFnInt(thread, 0), PersonFnInt(thread, 1)));
}

void ScriptPersonEquipPerson2(int32_t thread) {
    PersonOps::PersonEquipPerson2(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnInt(thread, 2),
                                  PersonFnInt(thread, 3));
    PersonFnDone(thread);
}

void ScriptPersonCopyWayPointsFromSpline(int32_t thread) {
    PersonOps::PersonCopyWayPointsFromSpline(PersonFnInt(thread, 0), PersonFnText(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonEnableFight(int32_t thread) {
    PersonOps::PersonEnableFight(PersonFnInt(thread, 0), PersonFnInt(thread, 1));
    PersonFnDone(thread);
}

void ScriptPersonSetProvision(int32_t thread) {
    PersonOps::PersonSetProvision(PersonFnInt(thread, 0), PersonFnFloat(thread, 1));
    PersonFnDone(thread);
}

void ScriptTradeBuy(int32_t thread) {
    // The mode constant is the only difference between TradeBuy, TradeSell and Trade; Trade's bool
    // result is dropped.
    PersonOps::Trade(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonOps::kTradeBuyOnly);
    PersonFnDone(thread);
}

void ScriptTradeSell(int32_t thread) {
    PersonOps::Trade(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonOps::kTradeSellOnly);
    PersonFnDone(thread);
}

void ScriptTrade(int32_t thread) {
    PersonOps::Trade(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonOps::kTradeBoth);
    PersonFnDone(thread);
}

void ScriptTradeAsync(int32_t thread) {
    PersonOps::TradeAsync(PersonFnInt(thread, 0), PersonFnInt(thread, 1), PersonFnInt(thread, 2));
    PersonFnDone(thread);
}

void ScriptIsFemale(int32_t thread) {
    PersonFnResult(thread, PersonOps::IsFemale(PersonFnInt(thread, 0)));
}

void ScriptKillAllInGroup(int32_t thread) {
    // 1 only when the person and every member of its group that is found are dead.
    PersonFnResult(thread, PersonOps::KillAllInGroup(PersonFnInt(thread, 0)));
}
