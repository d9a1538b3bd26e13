// The trigger runtime: once a world frame it keeps the active list of the current location's triggers,
// tests the hero against it and runs the script of a trigger just entered (compiled on the spot, its
// function "Event(id, a, b, c)" started on the one trigger script thread). Clicking a clickable scene
// object (trigger id > 0) runs that trigger the same way. Scripts can fly the camera to a trigger or a
// person and name a dialog to run when the flight ends. The master trigger list is the save game's
// trigger section.
#pragma once

#include "game/story/TriggerList.h"

#include <cstdint>
#include <string>

class CGameObj;

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

class CTriggers {
public:
    static constexpr int32_t kSaveVersion = 1;

    CTriggers() = default;
    virtual ~CTriggers() = default;

    CTriggerList active; // copies of the master records of the current location
    SVec3 cameraTarget;  // the point a camera flight looks at
    uint8_t flightRunning = 0;
    std::wstring afterScript;    // dialog run when the flight ends; empty: none
    std::wstring location;       // the location the active list was built for
    int32_t triggerThread = -1;  // thread of the running trigger script, -1 when none
    int32_t runningTrigger = -1; // id of the trigger started last (the world map reads it)

    // Start-up: the camera asks the runtime whether a flight drives it, and the save game writes and
    // reads the trigger section through it. Done undoes both.
    void Init();
    void Done();

    // Once a world frame, after the dialog manager.
    void Update();
    // Rebuilds the active list from the master list for the current scene (no trigger occupied).
    void ResetForLocation();
    // Compiles the trigger's script and starts its "Event(id, a, b, c)"; false when the trigger does not
    // exist, has no script or the script does not compile.
    bool RunTriggerScript(int32_t id, int32_t a, int32_t b, int32_t c);
    // The clickable object (trigger id > 0) under the cursor: highlighted, and a click runs its trigger.
    void UpdateClickables();
    // The same for a given object under the cursor (none: the cursor is over no clickable object).
    void UpdateClickable(CGameObj* object);
    // Each frame from the camera code: false when no flight runs; else advances the flight and true.
    bool UpdateCameraTarget();
    void CameraToTrigger(int32_t shot, int32_t id);
    void CameraToPerson(int32_t shot, int32_t person);
    void SetAfterScript(const std::wstring& dialog) { afterScript = dialog; }

    void EnableTrigger(int32_t id);
    void DisableTrigger(int32_t id);
    // Sets the master record, then the active one; the active record's old value (0 when absent).
    int32_t SetInteger(int32_t id, int32_t value);
    // The active record's value; 0 when the trigger is not in the current location.
    int32_t GetInteger(int32_t id) const;

    // Scene entry: forget the hovered clickable object and the click latch, end a running flight.
    void OnEnterScene();
    // Every script thread was unloaded (new game, load): the trigger thread index no longer names ours.
    void ForgetScriptThread();
    // New game: the master list from "newgame_triggers.dat" (empty when missing), the runtime reset.
    bool NewGame();

    // The save-game section: version 1, then the master list's stream.
    void Serialize(plat::BinaryWriter& ar) const;
    // Reads the master list into `staged` (not the live list); throws plat::ReadError on damage.
    static void ReadSection(plat::BinaryReader& ar, CTriggerList& staged);
    // A load succeeded: the staged list becomes the master list, the active list is rebuilt, and the
    // trigger the hero stands in is held back as at an arrival.
    void CommitLoaded(CTriggerList&& staged);

private:
    // The trigger thread index still names the script this runtime loaded.
    bool TriggerThreadValid() const;
    // Unloads the trigger thread once its script has ended (or stopped on a fault), and drops an index
    // whose slot now belongs to another script.
    void ReleaseFinishedThread();

    // The scene name seen in the previous frame, whether it changed this frame, and the arrival
    // suppression: a location entered with the hero inside a trigger does not fire it. A loaded game
    // counts as such an arrival at the next test of the hero, whichever scene was current before.
    std::wstring lastScene_;
    bool locationChanged_ = false;
    bool loadArrival_ = false;
    bool arrivalSuppressed_ = false;
    // The slot generation of the trigger thread when it was loaded: a slot that has been unloaded or
    // reloaded since no longer holds our script.
    uint32_t threadGeneration_ = 0;
};

extern CTriggers g_Triggers;

// The hovered clickable object (highlighted) and the click latch: one click per hover.
extern CGameObj* g_TriggerHoverObject;
extern uint8_t g_TriggerClickLatch;

// Places a person at a trigger (the person manager's PersonToTrigger); none: TriggerPlaceHero does
// nothing.
extern void (*g_pfnPersonToTrigger)(int32_t person, int32_t trigger);

// The save game's trigger section (number 3): writes the master list, reads into a staged list that
// becomes the master list only when the whole load succeeds.
struct ISaveSection;
ISaveSection& TriggerSaveSection();

// The script functions of the triggers and camera flights.
void ScriptTriggerEnable(int32_t thread);
void ScriptTriggerDisable(int32_t thread);
void ScriptTriggerSetInteger(int32_t thread);
void ScriptTriggerGetInteger(int32_t thread);
void ScriptTriggerGetIDByName(int32_t thread);
void ScriptTriggerPlaceHero(int32_t thread);
void ScriptTriggerActivateOnEnter(int32_t thread);
void ScriptCameraToTrigger(int32_t thread);
void ScriptCameraToPerson(int32_t thread);
void ScriptCameraSetAfterScript(int32_t thread);
