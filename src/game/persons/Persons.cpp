/*
 * Manages the persons as a group from outside a single person. A per-frame pass drains removals
 * queued by id and runs one queued script call. Party join and leave record and restore a person's
 * home scene, position and rotation. Person scripts are compiled from an imports header plus the
 * person's script text and run on the script machine, either as a lasting thread per person or as
 * a one-shot Event call. A leader's movement settings can be copied to its group. Init registers a
 * save section holding only a version number and an effect hook, and Shutdown takes both back.
 */
#include "game/persons/Persons.h"

#include "engine/core/Html.h"
#include "engine/effects/EffectList.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/world/Camera.h"
#include "game/world/PathQueue.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"

#include <algorithm>
#include <cmath>

uint8_t g_HeroPaused = 0;
CPersons g_Persons;

namespace {

// Both lasting person threads and one-shot event threads are compiled with this time slice and
// stack size.
constexpr int32_t kPersonScriptTimeSlice = 16;
constexpr int32_t kPersonScriptStackSize = 4096;

// The member's mode when its leader is in `leaderMode`: walks and runs stay, follows become the plain
// walk or run, waits become Idle; -1 keeps the member's own mode (route walking and walking to a route).
int32_t GroupModeOf(int32_t leaderMode) {
    switch (leaderMode) {
    case kAINone:
        return kAINone;
    case kAIIdle:
        return kAIIdle;
    case kAIWalk:
        return kAIWalk;
    case kAIRun:
        return kAIRun;
    case kAIFollow:
        return kAIWalk;
    case kAIFollowRun:
        return kAIRun;
    case kAIWait:
        return kAIIdle;
    case kAIWaitForEnemy:
        return kAIIdle;
    case kAIAnimation:
        return kAIAnimation;
    // Route modes and any unknown mode land here. CopyModeToGroup then keeps the member's own
    // mode.
    default:
        return -1;
    }
}

// scriptFile is appended as it stands to the shared imports header, and the whole string is
// compiled on each call.
std::wstring PersonScriptSource(const CPerson& person) {
    return GetScriptImportsHeader() + person.scriptFile;
}

// The manager's save-game section: only its version number. A loaded game starts without the queued
// call and removals of the running one.
class CPersonManagerSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_Persons.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        // Reading into a throwaway manager consumes the version from the stream without touching
        // the running one.
        CPersons staged;
        staged.Serialize(ar);
    }
    // Commit clears the queued call, the removals and the visited person. Discard has nothing
    // staged to drop.
    void Commit() override { g_Persons.ClearPending(); }
    void Discard() override {}
};

CPersonManagerSaveSection g_PersonManagerSaveSection;

} // namespace

namespace {

// Every person of the game is a CPerson; the rules only see their part of it.
void StartEffectAtPerson(const CPersonRules& rules, int effectTemplate) {
    // The cast holds because every rules object is part of a CPerson. The effect starts at the
    // person's world matrix.
    g_EffectInstances.Add(effectTemplate, static_cast<const CPerson&>(rules).transform.world);
}

} // namespace

void CPersons::Init() {
    RegisterSaveSection(kSaveSectionPersonManager, &g_PersonManagerSaveSection);
    g_pfnStartPersonEffect = StartEffectAtPerson;
}

void CPersons::Shutdown() {
    RegisterSaveSection(kSaveSectionPersonManager, nullptr);
    // The hook is cleared only while it still points at this file's function.
    if (g_pfnStartPersonEffect == StartEffectAtPerson) g_pfnStartPersonEffect = nullptr;
}

// ---- per-frame pass --------------------------------------------------------------------------------------

void CPersons::ProcessPending() {
    // The per-person event pass: each scene person in turn becomes the visited person. The game has no
    // event work for a single person, so only the visited person and its id change; the id keeps the
    // last person's afterwards.
    for (CPerson* p : g_ScenePersons) {
        visitedPerson = p;
        visitedPersonId = p->objectId;
    }
    visitedPerson = nullptr;

    if (!removalQueue.empty()) {
        const std::vector<int16_t> ids = std::move(removalQueue);
        // Cleared explicitly because a moved-from vector is only left valid, not guaranteed empty.
        removalQueue.clear();
        for (int16_t id : ids) {
            // Removal changes the scene list, so take a copy of the matching persons first.
            std::vector<CPerson*> doomed;
            for (CPerson* p : g_ScenePersons)
                if (p->objectId == id) doomed.push_back(p);
            for (CPerson* p : doomed)
                RemovePerson(p);
        }
    }

    // Only one call is kept. A second PersonRunScript before this pass replaces the first.
    if (queuedPersonId != -1 || !queuedFunction.empty()) {
        // Taken off the queue first: the script may queue the next call itself.
        const int32_t id = queuedPersonId;
        const std::wstring function = std::move(queuedFunction);
        queuedPersonId = -1;
        queuedFunction.clear();
        RunPersonScript(id, function);
    }
}

void CPersons::ClearPending() {
    queuedFunction.clear();
    queuedPersonId = -1;
    removalQueue.clear();
    visitedPerson = nullptr;
    visitedPersonId = -1;
}

void CPersons::QueueRemoval(int32_t id) {
    // Ids are narrowed to 16 bits here and compared with objectId when the queue is drained.
    removalQueue.push_back(static_cast<int16_t>(id));
}

void CPersons::RemovePerson(CPerson* person) {
    if (!person) return;
    // The person loses its thread id whether or not the thread is unloaded.
    const int32_t thread = person->ai.scriptThread;
    person->ai.scriptThread = -1;
    if (thread >= 0 && thread < script::kThreadCount) {
        const auto& slot = g_ScriptVM.Vm().Thread(thread);
        // The slot counts as the person's when it is loaded and its generation matches the one
        // recorded at start, or none was recorded (0). A slot reused by a later script therefore
        // keeps running.
        const bool ours = slot.loaded && (person->ai.scriptGeneration == 0 ||
                                          person->ai.scriptGeneration == slot.generation);
        // Another person still on the same slot keeps it loaded.
        const bool shared = std::any_of(g_AllPersons.begin(), g_AllPersons.end(), [&](const CPerson* p) {
            return p != person && p->ai.scriptThread == thread;
        });
        // Without this every removed person would keep one of the machine's slots for good.
        if (ours && !shared) g_ScriptVM.UnloadThread(thread);
    }
    RemoveObjectFromScene(person, false);
}

void CPersons::PersonRunScript(int32_t id, const std::wstring& function) {
    queuedPersonId = id;
    queuedFunction = function;
}

// ---- save game -------------------------------------------------------------------------------------------

void CPersons::Serialize(plat::BinaryWriter& ar) const {
    // The section holds only kSectionVersion. The reader reads it and drops it.
    ar.I32(kSectionVersion);
}

void CPersons::Serialize(plat::BinaryReader& ar) {
    (void)ar.I32();
}

// ---- party -----------------------------------------------------------------------------------------------

void CPersons::HeroTakePerson(int32_t id) {
    // Id 0 is never taken into the party.
    if (id == 0) return;
    CPerson* p = FindPersonById(id);
    if (!p || IsInParty(id)) return;
    // The newcomer gets the old party size as its slot before every slot is renumbered. The scene,
    // position and rotation recorded below are where HeroLeavePerson can send it home.
    p->partySlot = static_cast<int32_t>(g_Party.size());
    p->ai.joinScene = g_CurrentSceneName;
    p->ai.joinPos = p->transform.position;
    p->ai.joinRot = {p->transform.pitch, p->transform.yaw, p->transform.roll};
    g_Party.push_back(p);
    RenumberPartySlots();
}

void CPersons::HeroLeavePerson(int32_t id, bool goHome) {
    const auto it =
        std::find_if(g_Party.begin(), g_Party.end(), [id](CPerson* m) { return m->objectId == id; });
    if (it == g_Party.end()) return;
    CPerson* p = *it;
    g_Party.erase(it);
    p->partySlot = -1;
    // Taken out of every sector list before being placed again below, or left out for another
    // scene.
    RemoveObjectFromAllSectors(p);
    RenumberPartySlots();

    CPersonAI& ai = p->ai;
    // Going home to another scene sets position, rotation and scene name, but does not add the
    // person to the current grid. Going home in this scene puts it back into the grid at its join
    // spot.
    if (goHome && ai.joinScene != g_CurrentSceneName) {
        p->SetPosition(ai.joinPos.x, ai.joinPos.y, ai.joinPos.z);
        p->SetRotation(ai.joinRot.x, ai.joinRot.y, ai.joinRot.z);
        p->sceneName = ai.joinScene;
    } else if (goHome) {
        p->SetPosition(ai.joinPos.x, ai.joinPos.y, ai.joinPos.z);
        p->UpdateWorldMatrix();
        p->SetRotation(ai.joinRot.x, ai.joinRot.y, ai.joinRot.z);
        MoveObjectInSectorGrid(p, ai.joinPos.x, ai.joinPos.z);
    } else {
        // Not going home drops the person 3 units ahead of the camera along the view direction.
        SVec3 ahead = g_Camera.target - g_Camera.eye;
        const float length = std::sqrt(ahead.x * ahead.x + ahead.y * ahead.y + ahead.z * ahead.z);
        // A zero-length view leaves ahead at zero, so the person lands on the eye.
        if (length > 0.0f) ahead = ahead * (1.0f / length);
        const SVec3 at = g_Camera.eye + ahead * 3.0f;
        p->SetPosition(at.x, at.y, at.z);
        p->UpdateWorldMatrix();
        MoveObjectInSectorGrid(p, at.x, at.z);
        // A person on a route keeps its waypoint mode; any other mode becomes idle.
        if (ai.mode != kAIWaypoint) ai.mode = kAIIdle;
    }
    RenumberPartySlots();
}

int32_t CPersons::GetHeroIdByIndex(int32_t n) const {
    // n counts from 1: n = 1 is the first member, while 0 or more than the party size gives -1.
    if (n < 1 || n > static_cast<int32_t>(g_Party.size())) return -1;
    return g_Party[static_cast<size_t>(n - 1)]->objectId;
}

bool CPersons::IsInParty(int32_t id) const {
    return std::any_of(g_Party.begin(), g_Party.end(), [id](const CPerson* m) { return m->objectId == id; });
}

// ---- person scripts --------------------------------------------------------------------------------------

int32_t CPersons::StartPersonScript(CPerson* p, const std::wstring& function, const int32_t* arg) {
    // Any thread the person already runs is unloaded first, so each person holds at most one
    // lasting thread.
    if (p->ai.scriptThread != -1) g_ScriptVM.UnloadThread(p->ai.scriptThread);
    p->ai.scriptThread = g_ScriptVM.CompileStringAndLoad(PersonScriptSource(*p), kPersonScriptTimeSlice,
                                                         kPersonScriptStackSize);
    // The slot's generation is kept so RemovePerson can tell whether the slot still runs this
    // script.
    p->ai.scriptGeneration =
        p->ai.scriptThread >= 0 ? g_ScriptVM.Vm().Thread(p->ai.scriptThread).generation : 0;
    if (p->ai.scriptThread == -1) {
        LOG_ERROR(L"Unable load script for person", 0);
        LOG_ERROR(g_ScriptVM.GetStatusText(), 0);
        return 0;
    }
    // The event target is set to the person before the optional argument is pushed and the
    // function invoked.
    g_ScriptVM.SetEvent(p->objectId, 0);
    if (arg) g_ScriptVM.PushIntParam(p->ai.scriptThread, *arg);
    g_ScriptVM.InvokeFunction(p->ai.scriptThread, function);
    return 1;
}

int32_t CPersons::RunPersonScript(int32_t id, const std::wstring& function) {
    if (function.empty()) return 0;
    CPerson* p = FindPersonById(id);
    // Persons at 0 hits or below, or without a script, run nothing. RunPersonScriptWithArg has no
    // hits check.
    if (!p || p->scriptFile.empty() || p->stats.hits <= 0) return 0;
    return StartPersonScript(p, function, nullptr);
}

int32_t CPersons::RunPersonScriptWithArg(int32_t id, const std::wstring& function, int32_t value) {
    if (function.empty()) return 0;
    CPerson* p = FindPersonById(id);
    if (!p || p->scriptFile.empty()) return 0;
    return StartPersonScript(p, function, &value);
}

void CPersons::BlockPersonScript(CPerson* person) {
    if (!person || person->ai.scriptThread == -1) return;
    // Sets the event and runs a no-op on the thread before blocking it. UnblockScript resumes it.
    g_ScriptVM.SetEvent(person->objectId, 0);
    g_ScriptVM.Noop(person->ai.scriptThread);
    g_ScriptVM.BlockThread(person->ai.scriptThread);
}

void CPersons::UnblockPersonScript(CPerson* person) {
    if (person) person->UnblockScript();
}

void CPerson::UnblockScript() {
    if (ai.scriptThread != -1) g_ScriptVM.UnblockThread(ai.scriptThread);
}

// A one-shot call on a fresh thread, separate from the person's own. It pushes id, a, b and c in
// that order, calls Event and unloads the thread. The result is -1 for an unknown person and 1
// otherwise, even when compiling fails.
int32_t CPersons::CallPersonEvent(int32_t id, int32_t a, int32_t b, int32_t c) {
    CPerson* p = FindPersonById(id);
    if (!p) return -1;
    const int32_t thread = g_ScriptVM.CompileStringAndLoad(PersonScriptSource(*p), kPersonScriptTimeSlice,
                                                           kPersonScriptStackSize);
    if (thread == -1) {
        LOG_ERROR(L"Cannot Set Event! " + g_ScriptVM.GetStatusText(), E_FAIL);
        return 1;
    }
    g_ScriptVM.SetEvent(id, 0);
    for (int32_t value : {id, a, b, c})
        g_ScriptVM.PushIntParam(thread, value);
    g_ScriptVM.CallFunction(thread, L"Event");
    g_ScriptVM.UnloadThread(thread);
    return 1;
}

// The first scene person running that thread, or -1 when none.
int32_t CPersons::FindScenePersonIdByThread(int32_t thread) const {
    for (const CPerson* p : g_ScenePersons)
        if (p->ai.scriptThread == thread) return p->objectId;
    return -1;
}

// ---- group movement --------------------------------------------------------------------------------------

void CPersons::CopyModeToGroup(int32_t leaderId) {
    const CPerson* leader = FindPersonById(leaderId);
    if (!leader) return;
    const CPersonAI& from = leader->ai;
    // Members are looked up by id. A missing member, or the leader listed in its own group, is
    // skipped.
    for (int32_t memberId : from.group) {
        CPerson* member = FindPersonById(memberId);
        if (!member || member == leader) continue;
        CPersonAI& to = member->ai;
        // A leader in kAIFollowRun makes members kAIRun. A waypoint leader leaves members' modes
        // alone unless groupSync is set or it has a partner, when they take kAIWaypoint too.
        // Pause, animation and timing fields are copied in every case.
        const int32_t mode = GroupModeOf(from.mode);
        if (mode >= 0) to.mode = mode;
        to.paused = from.paused;
        to.animation = from.animation;
        to.arriveDistance = from.arriveDistance;
        to.elapsed = from.elapsed;
        to.timeout = from.timeout;
        if (from.mode == kAIWaypoint && (from.groupSync != 0 || from.partnerId >= 0)) to.mode = kAIWaypoint;
    }
}

void CPersons::CopyModeToGroupIfPresent(int32_t id) {
    if (FindPersonById(id)) CopyModeToGroup(id);
}

void CPersons::WalkToWaypoint(int32_t id, int32_t n) {
    CPerson* p = FindPersonById(id);
    if (!p || n < 0 || n >= static_cast<int32_t>(p->ai.waypoints.size())) return;
    const SVec3 wp = p->ai.waypoints[static_cast<size_t>(n)].pos;
    const SVec3 at = p->transform.position;
    const float dx = wp.x - at.x, dz = wp.z - at.z;
    // Nothing is queued when the person is closer than 0.5 on the ground plane, height ignored.
    // For example dx 0.3 and dz 0.3 give about 0.42.
    if (std::sqrt(dx * dx + dz * dz) < 0.5f) return;
    // The path request is queued, and the person switches to walking to the route with its
    // progress values restarted.
    g_PathQueue.Enqueue(p, 0, at.x, at.z, wp.x, wp.z);
    p->ai.mode = kAIWalkToRoute;
    p->ai.arriveDistance = 0.0f;
    p->ai.elapsed = 0.0f;
    p->ai.splineT = 0.0f;
}

// ---- developer -------------------------------------------------------------------------------------------

void CPersons::CameraEyeToTrigger(int32_t triggerId) {
    const STrigger* trigger = FindTriggerById(triggerId);
    if (!trigger) return;
    // Both the eye and the wanted eye are set, so the camera starts and stays at the trigger's
    // first point.
    g_Camera.eye = trigger->a;
    g_Camera.wantedEye = trigger->a;
}

void CPersons::CameraEyeToPerson(int32_t id) {
    const CPerson* p = FindPersonById(id);
    if (!p) return;
    g_Camera.eye = p->transform.position;
    g_Camera.wantedEye = p->transform.position;
}
