// The AI program a person outside the party runs each frame: standing, walking or running a found path,
// following another person, waiting, playing one animation, walking to its route and walking the route
// itself with its pauses, looks, actions, script calls and the synchronisation with a partner or group.
// Every timer counts milliseconds; movement goes through the person's placement record.
#include "engine/core/Mover.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/world/Camera.h"
#include "game/world/PathQueue.h"
#include "game/world/PersonLookup.h"
#include "game/world/SectorObjects.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kRouteTurnSpeed = 100.0f;         // degrees a second while walking a route
constexpr float kRouteMaxStepAngle = 0.78539816f; // no step while more than this still to turn
constexpr float kRouteSampleStep = 0.25f;         // curve parameter between two sample points

struct SRouteMoveValues {
    float walkSpeed = 1.0f, runSpeed = 2.0f, turnSpeed = 25.0f;
    int32_t smoothTurn = 0;
};

SRouteMoveValues MoveValuesOf(const CPerson& p) {
    SRouteMoveValues v;
    if (const SPersonDef* def = p.GetTemplate()) {
        v.walkSpeed = def->walkSpeed;
        v.runSpeed = def->runSpeed;
        v.turnSpeed = def->turnSpeed;
        v.smoothTurn = def->smoothTurn;
    }
    return v;
}

float RouteDistanceXZ(const SVec3& a, float x, float z) {
    const float dx = a.x - x, dz = a.z - z;
    return std::sqrt(dx * dx + dz * dz);
}

float RouteDistance3D(const SVec3& a, const SVec3& b) {
    const SVec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// One walking step toward (x, 0, z) that reports only a real arrival. The placement record's step also
// answers true when it only turned (target still more than 45 degrees off); treating that as arriving
// would skip path points at every sharp corner, so the arrival tests are made here first.
bool StepTowardPathPoint(SMover& m, float x, float z, float radius, int32_t turnMode, float step,
                         float turn) {
    const SVec3 target{x, 0.0f, z};
    bool arrives = m.position == target;
    if (!arrives) {
        const float dist = RouteDistance3D(target, m.position);
        if (target == m.lastTarget && m.lastDistance > 0.0f && dist > m.lastDistance) arrives = true;
    }
    if (!arrives) {
        const float h = std::atan2(z - m.position.z, x - m.position.x);
        const float nx = m.position.x + step * std::cos(h), nz = m.position.z + step * std::sin(h);
        const float ox = m.position.x - x, oz = m.position.z - z, qx = nx - x, qz = nz - z;
        if (radius == 0.0f)
            arrives = (ox > 0.0f && qx < 0.0f) || (ox < 0.0f && qx > 0.0f) || (oz > 0.0f && qz < 0.0f) ||
                      (oz < 0.0f && qz > 0.0f);
        else
            arrives = (x - nx) * (x - nx) + (z - nz) * (z - nz) <= radius * radius;
    }
    const bool stopped = m.MoveToward(x, 0.0f, z, radius, turnMode, step, turn, false);
    return stopped && arrives;
}

// The person's trigger: fires once when the player comes within the radius, and again only after the
// player has left it. True when it fired.
bool RunPersonTrigger(CPerson& p) {
    const CPerson* player = GetPlayerCharacter();
    if (!player || g_Camera.mode != CAM_PLAYER) return false;
    CPersonAI& ai = p.ai;
    const float d = RouteDistance3D(p.transform.position, player->transform.position);
    if (!(d < ai.triggerRadius)) {
        ai.triggerInside = false;
        return false;
    }
    if (ai.triggerInside || g_TriggersOff) return false;
    ai.triggerInside = true;
    g_Persons.RunPersonScript(p.objectId, ai.triggerFunction);
    return true;
}

bool WaypointIndexValid(const CPersonAI& ai, int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(ai.waypoints.size());
}

// The current waypoint index of another person, -1 when it has none.
int32_t CurrentWaypointOf(CPerson& other) {
    const int32_t i = other.ai.CurrentWaypointIndex();
    return WaypointIndexValid(other.ai, i) ? i : -1;
}

// The waypoint's action slots while the person stands at it: starts the first slot, turns towards the
// look target while acting, counts the running slot down (milliseconds or animation cycles) and moves on
// to the next slot. False while the person stays at the waypoint this frame.
bool PlayWaypointActions(CPerson& p, const SWaypoint& w, float turnSpeed) {
    const bool rnd = p.ai.randomStart;
    const int32_t first = w.NextActionSlot(-1);
    if (!p.ai.actionStarted && first >= 0) {
        const int32_t* amount = w.actionTime[first] > 0    ? &w.actionTime[first]
                                : w.actionCount[first] > 0 ? &w.actionCount[first]
                                                           : nullptr;
        if (amount) {
            p.ai.actionStarted = 1;
            p.ai.actionSlot = first;
            p.ai.remaining = static_cast<float>(*amount);
        }
    }

    bool turning = false;
    if (p.ai.remaining > 0.0f && w.lookAt) {
        CPerson* look = nullptr;
        SVec3 target = w.lookAtPos;
        bool hasTarget = true;
        if (w.lookAtId >= 0) {
            look = FindPersonById(w.lookAtId);
            hasTarget = look != nullptr;
            if (look) target = look->transform.position;
        }
        if (hasTarget) {
            turning = !p.transform.TurnToward(target.x, target.y, target.z, turnSpeed);
            if (look) {
                const int32_t theirs = CurrentWaypointOf(*look);
                if (theirs >= 0 && look->ai.waypoints[static_cast<size_t>(theirs)].waitForId == p.objectId)
                    turning = false;
            }
        }
        if (turning) p.animSet.SetAnimation(kAnimWalk, rnd);
    }

    const bool slotValid = p.ai.actionSlot >= 0 && p.ai.actionSlot < kWaypointActionSlots;
    if (p.ai.remaining > 0.0f) {
        const auto s = static_cast<size_t>(slotValid ? p.ai.actionSlot : 0);
        if (slotValid && w.actionTime[s] > 0) {
            if (!turning) {
                p.ai.remaining -= g_FrameTime * 1000.0f;
                p.animSet.SetAnimation(w.actionAnim[s], rnd);
            }
        } else if (slotValid && w.actionCount[s] > 0) {
            if (!turning) {
                p.animSet.SetAnimation(w.actionAnim[s], rnd);
                if (p.animSet.finished) {
                    p.ai.remaining -= 1.0f;
                    p.animSet.finished = false;
                }
            }
        } else {
            // Left over from a wait or an earlier waypoint with nothing here to count it down: it would
            // hold the person at this waypoint for good.
            p.ai.remaining = 0.0f;
        }
    }
    if (p.ai.remaining <= 0.0f) {
        p.ai.actionSlot = w.NextActionSlot(p.ai.actionSlot);
        if (p.ai.actionSlot >= 0) {
            const auto s = static_cast<size_t>(p.ai.actionSlot);
            if (w.actionCount[s] > 0)
                p.ai.remaining = static_cast<float>(w.actionCount[s]);
            else if (w.actionTime[s] > 0)
                p.ai.remaining = static_cast<float>(w.actionTime[s]);
            return false;
        }
    }
    if (p.ai.remaining > 0.0f) return false;
    return true;
}

} // namespace

void CPerson::UpdateAI() {
    if (IsPartyMember() || stats.hits < 1 || ai.held) return;
    if (ai.mode != kAIWaypoint && ai.paused) return;
    bool triggerTest = false;
    switch (ai.mode) {
    case kAINone:
    case kAIIdle:
        animSet.SetAnimation(kAnimStand, ai.randomStart);
        triggerTest = true;
        break;
    case kAIWaypoint:
        AIRoute();
        break;
    case kAIWalk:
        AIWalk();
        triggerTest = true;
        break;
    case kAIRun:
        AIRun();
        triggerTest = true;
        break;
    case kAIFollow:
        AIFollow();
        break;
    case kAIFollowRun:
        AIFollowRun();
        break;
    case kAIWait:
        AIWait();
        break;
    case kAIWaitForEnemy:
        AIWaitForEnemy();
        break;
    case kAIWalkToRoute:
        AIGoToRouteStart();
        break;
    case kAIAnimation:
        if (g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18) break;
        animSet.SetAnimation(ai.animation, ai.randomStart);
        triggerTest = true;
        break;
    default:
        break;
    }
    if (triggerTest && !ai.triggerOff && ai.triggerRadius > 0.0f && ai.triggerEnabled &&
        RunPersonTrigger(*this))
        return;
    ai.randomStart = false;
}

// ---- walking and running a found path --------------------------------------------------------------------

namespace {

void WalkFoundPath(CPerson& p, int32_t animation, float speed) {
    CPersonAI& ai = p.ai;
    ai.elapsed += g_FrameTime * 1000.0f;
    if (ai.timeout > 1.0f && ai.elapsed > ai.timeout) {
        ai.mode = kAIIdle;
        ai.timeout = 0.0f;
        ai.elapsed = 0.0f;
        p.UnblockScript();
        return;
    }
    if (ai.waitingForPath || !ai.hasPath) {
        p.animSet.SetAnimation(kAnimStand, ai.randomStart);
        return;
    }
    const auto count = static_cast<int32_t>(ai.path.size());
    if (count == 0) {
        p.UnblockScript();
        return;
    }
    p.animSet.SetAnimation(animation, ai.randomStart);
    const auto& last = ai.path.back();
    if (ai.pathIndex >= count - 1 &&
        RouteDistanceXZ(p.transform.position, last.first, last.second) < ai.arriveDistance) {
        ai.mode = kAIIdle;
        p.UnblockScript();
        return;
    }
    if (ai.pathIndex >= count || ai.pathIndex < 0) {
        ai.mode = kAIIdle;
        p.UnblockScript();
        return;
    }
    const SRouteMoveValues mv = MoveValuesOf(p);
    const auto& point = ai.path[static_cast<size_t>(ai.pathIndex)];
    if (!StepTowardPathPoint(p.transform, point.first, point.second, 1.0f, mv.smoothTurn, g_FrameTime * speed,
                             g_FrameTime * mv.turnSpeed))
        return;
    if (++ai.pathIndex <= count - 1) return;
    // The walk has ended.
    ai.mode = kAIIdle;
    if (ai.placeAtStored) {
        p.SetPosition(ai.storedPos.x, ai.storedPos.y, ai.storedPos.z);
        p.UpdateWorldMatrix();
        p.SetRotation(ai.storedRot.x, ai.storedRot.y, ai.storedRot.z);
        p.UpdateWorldMatrix();
        ai.placeAtStored = false;
    }
    if (ai.removeAfterGoto) {
        ai.removeAfterGoto = false;
        RemoveObjectFromAllSectors(&p);
        p.sceneName.clear();
    }
    p.UnblockScript();
}

void FollowPerson(CPerson& p, bool run) {
    CPersonAI& ai = p.ai;
    p.animSet.SetAnimation(kAnimWalk, ai.randomStart);
    if (ai.waitingForPath || !ai.hasPath) return;
    auto end = [&] {
        ai.timeout = 0.0f;
        ai.elapsed = 0.0f;
        ai.mode = kAIIdle;
        p.UnblockScript();
        g_Persons.CopyModeToGroup(p.objectId);
    };
    ai.elapsed += g_FrameTime * 1000.0f;
    if (ai.timeout > 0.0f && ai.elapsed > ai.timeout) return end();
    CPerson* followed = FindPersonById(ai.followId);
    if (!followed) return end();
    const SVec3 goal = followed->transform.position;
    ai.repathTimer += g_FrameTime * 1000.0f;
    if (ai.repathTimer > 5000.0f) {
        ai.repathTimer = 0.0f;
        g_PathQueue.Enqueue(&p, 0, p.transform.position.x, p.transform.position.z, goal.x, goal.z);
        g_Persons.CopyModeToGroupIfPresent(p.objectId);
        return;
    }
    if (RouteDistanceXZ(p.transform.position, goal.x, goal.z) < ai.arriveDistance) return end();
    const auto count = static_cast<int32_t>(ai.path.size());
    bool usedUp = ai.pathIndex < 0 || ai.pathIndex >= count;
    if (!usedUp) {
        const SRouteMoveValues mv = MoveValuesOf(p);
        const float step = g_FrameTime * (run ? mv.runSpeed : mv.walkSpeed);
        const float turn = (run ? 2.0f : 1.0f) * g_FrameTime * mv.turnSpeed;
        const auto& point = ai.path[static_cast<size_t>(ai.pathIndex)];
        if (StepTowardPathPoint(p.transform, point.first, point.second, 1.0f, mv.smoothTurn, step, turn))
            usedUp = ++ai.pathIndex >= count;
    }
    if (usedUp) {
        g_PathQueue.Enqueue(&p, 0, p.transform.position.x, p.transform.position.z, goal.x, goal.z);
        g_Persons.CopyModeToGroupIfPresent(p.objectId);
    }
}

} // namespace

void CPerson::AIWalk() {
    WalkFoundPath(*this, kAnimWalk, MoveValuesOf(*this).walkSpeed);
}

void CPerson::AIRun() {
    WalkFoundPath(*this, kAnimRun, MoveValuesOf(*this).runSpeed);
}

void CPerson::AIFollow() {
    FollowPerson(*this, false);
}

void CPerson::AIFollowRun() {
    FollowPerson(*this, true);
}

void CPerson::AIWait() {
    ai.elapsed += g_FrameTime * 1000.0f;
    if (ai.elapsed > ai.remaining) {
        ai.elapsed = 0.0f;
        ai.mode = kAIIdle;
        UnblockScript();
    }
}

void CPerson::AIWaitForEnemy() {
    const CPerson* player = GetPlayerCharacter();
    if (!player) return;
    const SVec3& q = player->transform.position;
    if (RouteDistanceXZ(transform.position, q.x, q.z) < ai.triggerRadius) {
        ai.mode = kAIIdle;
        UnblockScript();
    }
}

void CPerson::AIGoToRouteStart() {
    if (ai.waitingForPath) {
        animSet.SetAnimation(kAnimStand, ai.randomStart);
        return;
    }
    const auto count = static_cast<int32_t>(ai.path.size());
    if (!ai.hasPath || count == 0 || ai.pathIndex >= count || ai.pathIndex < 0) {
        if (!ai.hasPath) animSet.SetAnimation(kAnimStand, ai.randomStart);
        ai.mode = kAIWaypoint;
        return;
    }
    const SRouteMoveValues mv = MoveValuesOf(*this);
    const bool run = !ai.waypoints.empty() && ai.waypoints[0].moveKind == 4;
    animSet.SetAnimation(run ? kAnimRun : kAnimWalk, ai.randomStart);
    const auto& point = ai.path[static_cast<size_t>(ai.pathIndex)];
    if (StepTowardPathPoint(transform, point.first, point.second, 0.0f, mv.smoothTurn,
                            g_FrameTime * (run ? mv.runSpeed : mv.walkSpeed), g_FrameTime * mv.turnSpeed) &&
        ++ai.pathIndex >= count)
        ai.mode = kAIWaypoint;
}

// ---- the route -------------------------------------------------------------------------------------------

void CPerson::AIRoute() {
    const int32_t i = ai.CurrentWaypointIndex();
    if (!WaypointIndexValid(ai, i)) return;
    const SWaypoint& w = ai.waypoints[static_cast<size_t>(i)];
    const bool rnd = ai.randomStart;
    if (ai.paused) {
        animSet.SetAnimation(w.actionAnim[0], rnd);
        return;
    }
    if (w.pauseHere && arrivedAtWaypoint) ai.paused = 1;

    if ((w.triggerForce > 0.0f || (ai.triggerRadius > 0.0f && ai.triggerEnabled)) && RunPersonTrigger(*this))
        return;

    const SRouteMoveValues mv = MoveValuesOf(*this);
    if (w.waitForId > 0 && arrivedAtWaypoint) {
        CPerson* awaited = FindPersonById(w.waitForId);
        if (awaited && awaited->ai.CurrentWaypointIndex() != w.waitForIndex) {
            CPerson* look = w.lookAt && w.lookAtId != 0 ? FindPersonById(w.lookAtId) : nullptr;
            if (look) {
                const SVec3& at = look->transform.position;
                transform.TurnToward(at.x, at.y, at.z, mv.turnSpeed);
                animSet.SetAnimation(kAnimWalk, rnd);
            } else {
                animSet.SetAnimation(kAnimStand, rnd);
            }
            return;
        }
    }

    if (ai.partnerId > 0) {
        if (CPerson* partner = FindPersonById(ai.partnerId)) {
            const int32_t mine = ai.routeStep, theirs = partner->ai.routeStep;
            ai.syncWaiting = mine > theirs ? 1 : 0;
            partner->ai.syncWaiting = theirs > mine ? 1 : 0;
        }
    }
    if (ai.groupSync) {
        ai.syncWaiting = 0;
        int32_t least = ai.routeStep;
        for (int32_t id : ai.group)
            if (CPerson* member = FindPersonById(id)) {
                member->ai.syncWaiting = 0;
                least = std::min(least, member->ai.routeStep);
            }
        for (int32_t id : ai.group)
            if (CPerson* member = FindPersonById(id))
                if (member->ai.routeStep > least) member->ai.syncWaiting = 1;
        if (ai.routeStep > least) ai.syncWaiting = 1;
    }
    if (ai.syncWaiting) {
        animSet.SetAnimation(kAnimStand, rnd);
        return;
    }

    // The arrival calls are made once per arrival, not on every frame the person acts at the waypoint:
    // each call replaces the person's script thread, so repeating it would restart the function forever.
    if (arrivedAtWaypoint && !ai.arrivalCalled) {
        ai.arrivalCalled = true;
        const std::wstring function = w.scriptFunction;
        if (w.waypointEvent || ai.waypointEvents) g_Persons.RunPersonScriptWithArg(objectId, L"WP", i);
        if (!function.empty()) g_Persons.RunPersonScript(objectId, function);
    }

    // The actions belong to the stay at the waypoint; once the person has set off they are over (the
    // slot sequence would otherwise start again from the first slot after the first step).
    if (arrivedAtWaypoint && !PlayWaypointActions(*this, w, mv.turnSpeed)) return;

    float speed = mv.walkSpeed;
    if (w.moveKind == 4) {
        speed = mv.runSpeed;
        animSet.SetAnimation(kAnimRun, rnd);
    } else if (w.moveKind == 3 || ai.waypoints.size() > 1) {
        animSet.SetAnimation(kAnimWalk, rnd);
    }
    if (arrivedAtWaypoint && !ai.noSetOffCopy) g_Persons.CopyModeToGroupIfPresent(objectId);
    arrivedAtWaypoint = 0;
    ai.arrivalCalled = false;

    if (!AIMoveAlongRoute(i, speed)) return;

    // The counter may come from a save or a script at its largest value: it goes on from the waypoint it
    // names instead of overflowing.
    if (ai.routeStep == std::numeric_limits<int32_t>::max()) ai.routeStep = i;
    ++ai.routeStep;
    arrivedAtWaypoint = 1;
    ai.actionStarted = 0;
    ai.remaining = 0.0f;
    const int32_t j = ai.CurrentWaypointIndex();
    if (j < ai.routeLast || ai.routeLoop) return;
    // The end of a route that does not loop.
    if (ai.removeAfterGoto) {
        ai.removeAfterGoto = false;
        RemoveObjectFromAllSectors(this);
        sceneName.clear();
    }
    ai.routeStep = ai.routeFirst;
    ai.mode = kAIIdle;
    if (WaypointIndexValid(ai, j)) {
        const SWaypoint& last = ai.waypoints[static_cast<size_t>(j)];
        if (last.lookAt) {
            SVec3 target = last.lookAtPos;
            if (last.lookAtId >= 0)
                if (const CPerson* look = FindPersonById(last.lookAtId)) target = look->transform.position;
            transform.FacePoint(target.x, target.y, target.z);
        }
    }
}

bool CPerson::AIMoveAlongRoute(int32_t i, float speed) {
    if (ai.waypoints.size() <= 1) return true;
    const SVec3 target = CatmullRom(ai.GetRoutePoint(i - 1), ai.GetRoutePoint(i), ai.GetRoutePoint(i + 1),
                                    ai.GetRoutePoint(i + 2), ai.splineT);
    float angle = 0.0f;
    transform.TurnToward(target.x, target.y, target.z, kRouteTurnSpeed, &angle);
    if (angle > kRouteMaxStepAngle) return false;
    if (!transform.Step(target.x, target.y, target.z, g_FrameTime * speed)) return false;
    ai.splineT += kRouteSampleStep;
    if (ai.splineT <= 1.0f) return false;
    ai.splineT -= 1.0f;
    return true;
}
