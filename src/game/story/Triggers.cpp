/*
 * Runs the trigger system each world frame. Update first handles hover and click on scripted scene
 * objects and releases a finished trigger script thread. It then rebuilds the active list when the
 * scene changes, tests the hero against that list and runs the entered trigger's script unless
 * arrival suppression holds it back. RunTriggerScript compiles a master record's script onto the
 * single trigger thread, and a stored slot generation keeps a reused slot from being treated as
 * ours. Camera flights store a target point, start a sequence and open the pending dialog when it
 * ends, while loads go through a save section that stages the read list and applies it only on
 * Commit.
 */
#include "game/story/Triggers.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/story/Dialogs.h"
#include "game/story/ScriptFunctions.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/GameObj.h"
#include "game/world/PersonLookup.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>

CTriggers g_Triggers;
CGameObj* g_TriggerHoverObject = nullptr;
uint8_t g_TriggerClickLatch = 0;
// Stays null until other code sets it; ScriptTriggerPlaceHero checks it before calling.
void (*g_pfnPersonToTrigger)(int32_t person, int32_t trigger) = nullptr;

namespace {

bool TriggerFlightActive() {
    return g_Triggers.flightRunning != 0;
}

// The flight's sequence looks at the point from the given shot.
void StartTriggerFlight(CTriggers& triggers, const SVec3& point, int32_t shot) {
    triggers.cameraTarget = point;
    // flightRunning is set only after the sequence starts, so UpdateCameraTarget drives it from
    // its next call on.
    StartCameraSequenceFromScript(kSeqMagic, kSeqPlayForcedOnce, shot);
    triggers.flightRunning = 1;
}

} // namespace

void CTriggers::Init() {
    g_pfnTriggerCameraFlight = TriggerFlightActive;
    RegisterSaveSection(kSaveSectionTriggers, &TriggerSaveSection());
}

void CTriggers::Done() {
    // Each hook is cleared only while it still points at this runtime, so a hook or section
    // installed by other code in the meantime is left in place.
    if (g_pfnTriggerCameraFlight == TriggerFlightActive) g_pfnTriggerCameraFlight = nullptr;
    if (GetSaveSection(kSaveSectionTriggers) == &TriggerSaveSection())
        RegisterSaveSection(kSaveSectionTriggers, nullptr);
}

bool CTriggers::TriggerThreadValid() const {
    // The index range and VM initialisation are checked before Vm().Thread is read.
    if (triggerThread < 0 || !g_ScriptVM.IsInitialised() || triggerThread >= script::kThreadCount)
        return false;
    const SScriptThread& t = g_ScriptVM.Vm().Thread(triggerThread);
    // A slot that was unloaded or reloaded since RunTriggerScript carries a different generation
    // and is not ours.
    return t.loaded && t.generation == threadGeneration_;
}

void CTriggers::ReleaseFinishedThread() {
    if (triggerThread < 0) return;
    if (!TriggerThreadValid()) {
        // Unloaded or taken over by another script: the index is no longer ours.
        triggerThread = -1;
        return;
    }
    const SScriptThread& t = g_ScriptVM.Vm().Thread(triggerThread);
    // A faulted thread, or one neither invoked nor started, is unloaded; a thread still running
    // keeps the index.
    if (t.faulted || (!t.invoked && !t.started)) {
        g_ScriptVM.UnloadThread(triggerThread);
        triggerThread = -1;
    }
}

void CTriggers::Update() {
    UpdateClickables();
    ReleaseFinishedThread();

    // A new scene name clears any suppression and rebuilds the active list, even while triggers
    // are off.
    if (g_CurrentSceneName != lastScene_) {
        lastScene_ = g_CurrentSceneName;
        locationChanged_ = true;
        arrivalSuppressed_ = false;
        ResetForLocation();
        LOG_BLACK(L"Location changed");
    } else {
        locationChanged_ = false;
    }
    if (g_TriggersOff) return;
    // Also rebuilds when the active list was built for another scene, for example one entered
    // while triggers were off.
    if (!plat::EqualsNoCase(g_CurrentSceneName, location)) {
        ResetForLocation();
        location = g_CurrentSceneName;
    }

    CPerson* player = FindPersonById(0);
    if (!player) return;
    // No trigger fires during camera sequences and flights.
    if (g_Camera.mode != CAM_PLAYER) return;

    const SVec3& at = player->transform.position;
    // Key 0 is the player's id; HitTest also updates occupancy, so it runs every frame even when
    // its result is held back.
    const int32_t index = active.HitTest(0, at.x, at.y, at.z);
    // A loaded game arrives like an entered location, also in the scene that was current before; it
    // waits for the first frame that tests the hero.
    const bool arriving = locationChanged_ || loadArrival_;
    loadArrival_ = false;
    // Example: a loaded game puts the hero inside the trigger at index 2, so this frame returns 2,
    // suppression is set and no script runs; the first later frame returning -1 clears it, and
    // only entries after that fire.
    if (arriving && index != -1) {
        arrivalSuppressed_ = true;
        return;
    }
    if (!arrivalSuppressed_) {
        // Event receives the trigger id, then 0, the player's objectId and 0.
        if (index != -1) RunTriggerScript(active[size_t(index)].id, 0, player->objectId, 0);
        return;
    }
    if (index == -1) arrivalSuppressed_ = false;
}

void CTriggers::ResetForLocation() {
    active.Clear();
    // Location names compare without regard to case; occupancy and activateOnEnter are reset in
    // every copy.
    for (const STrigger& t : g_TriggerList.items) {
        if (!plat::EqualsNoCase(t.location, g_CurrentSceneName)) continue;
        STrigger copy = t;
        copy.occupied = 0;
        copy.occupant = -1;
        copy.activateOnEnter = 0;
        active.items.push_back(std::move(copy));
    }
}

bool CTriggers::RunTriggerScript(int32_t id, int32_t a, int32_t b, int32_t c) {
    // Looks in the master list, so a clicked object can run a trigger of any location.
    const STrigger* trigger = FindTriggerById(id);
    if (!trigger || trigger->script.empty()) return false;
    runningTrigger = id;
    const std::wstring text = GetScriptImportsHeader() + trigger->script;
    // A new trigger script replaces the previous one, even while that one still runs.
    if (TriggerThreadValid()) g_ScriptVM.UnloadThread(triggerThread);
    triggerThread = g_ScriptVM.CompileStringAndLoad(text, 16, 4096);
    if (triggerThread < 0) {
        g_Html.Error(L"Cannot Set Event! " + g_ScriptVM.GetStatusText(), E_FAIL, "Triggers", __LINE__);
        return false;
    }
    // Recorded right after loading so TriggerThreadValid can recognise this thread later.
    threadGeneration_ = g_ScriptVM.Vm().Thread(triggerThread).generation;
    // Pushed in the order of Event(id, a, b, c).
    g_ScriptVM.PushIntParam(triggerThread, id);
    g_ScriptVM.PushIntParam(triggerThread, a);
    g_ScriptVM.PushIntParam(triggerThread, b);
    g_ScriptVM.PushIntParam(triggerThread, c);
    if (!g_ScriptVM.InvokeFunction(triggerThread, L"Event")) {
        g_Html.Error(L"Cannot Set Event! The trigger script has no function Event", E_FAIL, "Triggers",
                     __LINE__);
        // Without an Event function the thread is unloaded so no dead index lingers.
        g_ScriptVM.UnloadThread(triggerThread);
        triggerThread = -1;
        return false;
    }
    return true;
}

void CTriggers::UpdateClickables() {
    UpdateClickable(PickSceneObject(kPickScripted));
}

void CTriggers::UpdateClickable(CGameObj* object) {
    if (object) {
        // Moving straight from one clickable object to another unhighlights the old one.
        if (g_TriggerHoverObject && g_TriggerHoverObject != object) g_TriggerHoverObject->hovered = 0;
        object->hovered = 1;
        g_TriggerHoverObject = object;
        // Only the first release while hovering fires; clearing g_MouseReleased[0] keeps later
        // code from acting on the same click.
        if (g_MouseReleased[0] && !g_TriggerClickLatch) {
            g_TriggerClickLatch = 1;
            g_MouseReleased[0] = 0; // the click is taken
            RunTriggerScript(object->triggerId, 0, 0, 0);
        }
        return;
    }
    // One click per hover: the latch opens again once the cursor has left the object.
    g_TriggerClickLatch = 0;
    if (g_TriggerHoverObject) g_TriggerHoverObject->hovered = 0;
    g_TriggerHoverObject = nullptr;
}

bool CTriggers::UpdateCameraTarget() {
    // True on every frame a flight runs, including the one on which it finishes.
    if (!flightRunning) return false;
    UpdateCameraSequence(cameraTarget);
    if (IsCameraSequenceFinished()) {
        // A map camera keeps its mode; any other returns to the player.
        if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
        flightRunning = 0;
        if (!afterScript.empty()) {
            // Copied and cleared before opening, so a dialog that sets a new after-script keeps it
            // for the next flight.
            const std::wstring dialog = afterScript;
            afterScript.clear();
            g_Dialogs.OpenDialog(dialog, 0);
        }
    }
    return true;
}

void CTriggers::CameraToTrigger(int32_t shot, int32_t id) {
    const STrigger* t = FindTriggerById(id);
    if (!t) return;
    // Looks at point a, which is a box's minimum corner rather than its centre.
    StartTriggerFlight(*this, t->a, shot);
}

void CTriggers::CameraToPerson(int32_t shot, int32_t person) {
    const CPerson* p = FindPersonById(person);
    if (!p) return;
    StartTriggerFlight(*this, p->transform.position, shot);
}

void CTriggers::EnableTrigger(int32_t id) {
    // The active record serves this location's hit tests; the master record keeps the state for
    // saves and later rebuilds.
    active.SetEnabled(id, 1);
    g_TriggerList.SetEnabled(id, 1);
}

void CTriggers::DisableTrigger(int32_t id) {
    active.SetEnabled(id, 0);
    g_TriggerList.SetEnabled(id, 0);
}

int32_t CTriggers::SetInteger(int32_t id, int32_t value) {
    g_TriggerList.SetInteger(id, value);
    // Both records are set, but only the active record's old value is returned, so the result is 0
    // for a trigger of another location.
    return active.SetInteger(id, value);
}

int32_t CTriggers::GetInteger(int32_t id) const {
    return active.GetInteger(id);
}

void CTriggers::OnEnterScene() {
    // The object hovered in the scene before went with it: only the pointer is dropped.
    g_TriggerHoverObject = nullptr;
    g_TriggerClickLatch = 0;
    flightRunning = 0;
}

void CTriggers::ForgetScriptThread() {
    triggerThread = -1;
    threadGeneration_ = 0;
}

bool CTriggers::NewGame() {
    // Load empties the list first; the runtime is reset whether or not the file was read.
    const bool loaded = g_TriggerList.Load(kNewGameTriggersPath);
    ForgetScriptThread();
    runningTrigger = -1;
    afterScript.clear();
    OnEnterScene();
    // Built after Load so the active list reflects the new master data.
    ResetForLocation();
    location = g_CurrentSceneName;
    return loaded;
}

void CTriggers::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kSaveVersion);
    g_TriggerList.Serialize(ar);
}

void CTriggers::ReadSection(plat::BinaryReader& ar, CTriggerList& staged) {
    // Read and ignored.
    ar.I32(); // the section's version: every version so far has this layout
    // Cleared because the stream reader appends.
    staged.Clear();
    staged.Serialize(ar);
}

void CTriggers::CommitLoaded(CTriggerList&& staged) {
    g_TriggerList = std::move(staged);
    // The load unloaded every script thread: whatever slot the index names now belongs to a restored one.
    ForgetScriptThread();
    flightRunning = 0;
    ResetForLocation();
    location = g_CurrentSceneName;
    // The next Update treats the hero's position as an arrival, whichever scene was current
    // before.
    loadArrival_ = true;
    arrivalSuppressed_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Save section

namespace {

class CTriggerSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_Triggers.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t /*fileVersion*/) override {
        CTriggerList read;
        CTriggers::ReadSection(ar, read);
        // Read into a local first, so a throw from ReadSection leaves the staged list and flag as
        // they were.
        staged_ = std::move(read);
        hasStaged_ = true;
    }
    void Commit() override {
        if (hasStaged_) g_Triggers.CommitLoaded(std::move(staged_));
        // Discard afterwards clears the moved-from list and the flag, so a second Commit does
        // nothing.
        Discard();
    }
    void Discard() override {
        staged_.Clear();
        hasStaged_ = false;
    }

private:
    CTriggerList staged_;
    bool hasStaged_ = false;
};

CTriggerSaveSection g_TriggerSaveSection;

} // namespace

ISaveSection& TriggerSaveSection() {
    return g_TriggerSaveSection;
}

// ---------------------------------------------------------------------------------------------------
// Script functions

void ScriptTriggerEnable(int32_t thread) {
    g_Triggers.EnableTrigger(g_ScriptVM.GetParamInt(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptTriggerDisable(int32_t thread) {
    g_Triggers.DisableTrigger(g_ScriptVM.GetParamInt(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptTriggerSetInteger(int32_t thread) {
    const int32_t old =
        g_Triggers.SetInteger(g_ScriptVM.GetParamInt(thread, 0), g_ScriptVM.GetParamInt(thread, 1));
    g_ScriptVM.ReturnInt(thread, old);
}

void ScriptTriggerGetInteger(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, g_Triggers.GetInteger(g_ScriptVM.GetParamInt(thread, 0)));
}

void ScriptTriggerGetIDByName(int32_t thread) {
    g_ScriptVM.ReturnInt(thread, GetTriggerIdByName(g_ScriptVM.GetParamString(thread, 0)));
}

void ScriptTriggerPlaceHero(int32_t thread) {
    const int32_t id = g_ScriptVM.GetParamInt(thread, 0);
    // Person 0 is the hero; nothing happens for an unknown id or when no handler is set.
    if (FindTriggerById(id) && g_pfnPersonToTrigger) g_pfnPersonToTrigger(0, id);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptTriggerActivateOnEnter(int32_t thread) {
    // Only the master record changes; copies already in the active list keep their value.
    if (STrigger* t = FindTriggerById(g_ScriptVM.GetParamInt(thread, 0)))
        t->activateOnEnter = g_ScriptVM.GetParamInt(thread, 1);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCameraToTrigger(int32_t thread) {
    // Parameter 0 is the shot and parameter 1 the trigger id.
    g_Triggers.CameraToTrigger(g_ScriptVM.GetParamInt(thread, 0), g_ScriptVM.GetParamInt(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCameraToPerson(int32_t thread) {
    g_Triggers.CameraToPerson(g_ScriptVM.GetParamInt(thread, 0), g_ScriptVM.GetParamInt(thread, 1));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptCameraSetAfterScript(int32_t thread) {
    g_Triggers.SetAfterScript(g_ScriptVM.GetParamString(thread, 0));
    g_ScriptVM.ReturnVoid(thread);
}
