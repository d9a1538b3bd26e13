// The person manager: the one object that runs the per-frame person events (removals and the queued
// person-script call), keeps party membership (joining, leaving, slot numbers), compiles and runs the
// functions of a person's own script on a script thread, blocks that thread while the person carries
// out a scripted movement, copies a leader's AI state to its group, and writes its save-game section.
//
// Persons are named by object id everywhere in this interface (0 is the player character); an id that
// names no person makes an operation do nothing, or return its documented value.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <vector>

class CPerson;

// The hero-paused flag: while set, the player's own control is frozen (scripts set and clear it).
extern uint8_t g_HeroPaused;

class CPersons {
public:
    // Save-game section body: one int32, written as 1; read and ignored.
    static constexpr int32_t kSectionVersion = 1;

    CPersons() = default;
    virtual ~CPersons() = default;

    // Start-up and shut-down of the game: the manager's save-game section is installed and taken back.
    void Init();
    void Shutdown();

    // Once a frame from the world frame: the per-person event pass, then the queued removals, then the
    // queued person-script call (held for one frame at most).
    void ProcessPending();

    // ---- save game -----------------------------------------------------------------------------------
    void Serialize(plat::BinaryWriter& ar) const;
    // Throws plat::ReadError on a short section.
    void Serialize(plat::BinaryReader& ar);

    // ---- hero pause ----------------------------------------------------------------------------------
    static void HeroPause() { g_HeroPaused = 1; }
    static void HeroUnpause() { g_HeroPaused = 0; }
    static bool IsHeroPaused() { return g_HeroPaused != 0; }

    // ---- party ---------------------------------------------------------------------------------------
    // Appends the person to the party and remembers where it joined; nothing for id 0, an unknown id
    // or a member.
    void HeroTakePerson(int32_t id);
    // Takes the first member with that id out of the party. With goHome the person goes back to where
    // it joined (its own scene when that is another one); else it stands 3 units in front of the camera
    // eye and leaves a walking mode for Idle (a route walker keeps its route).
    void HeroLeavePerson(int32_t id, bool goHome);
    // The id of party member n counted from 1; -1 outside 1..party size.
    int32_t GetHeroIdByIndex(int32_t n) const;
    bool IsInParty(int32_t id) const;

    // ---- person scripts ------------------------------------------------------------------------------
    // Compiles the person's script afresh (imports header + script text) on a new thread that replaces
    // the person's previous one, and starts the function on it. 1 started; 0 for an empty name, an
    // unknown person, a person without script text or without hit points, or a failed compilation.
    int32_t RunPersonScript(int32_t id, const std::wstring& function);
    // As RunPersonScript with one int argument; also runs for a person without hit points.
    int32_t RunPersonScriptWithArg(int32_t id, const std::wstring& function, int32_t value);
    // Holds the person's script thread until the person's scripted movement ends (UnblockPersonScript).
    void BlockPersonScript(CPerson* person);
    static void UnblockPersonScript(CPerson* person);
    // Queues a person-script call for the next frame; a second call in the same frame replaces it.
    void PersonRunScript(int32_t id, const std::wstring& function);
    // Queues the person for removal from the scene on the next frame.
    void QueueRemoval(int32_t id);
    // Takes the person out of the game for good (a script's removal, the removal queue): its script thread
    // is unloaded unless another person runs it or the slot was loaded again for someone else.
    static void RemovePerson(CPerson* person);
    // Compiles the person script into a temporary thread and runs its "Event" function to its end with
    // (id, a, b, c). 1 when the person exists, -1 otherwise.
    int32_t CallPersonEvent(int32_t id, int32_t a, int32_t b, int32_t c);
    // The id of the first scene person whose script thread that is; -1 none.
    int32_t FindScenePersonIdByThread(int32_t thread) const;

    // ---- group movement ------------------------------------------------------------------------------
    // Every existing member of the leader's group takes over the leader's mode (walks and follows as
    // plain walks or runs, waits as Idle), pause, animation, distance and timers.
    void CopyModeToGroup(int32_t leaderId);
    void CopyModeToGroupIfPresent(int32_t id);
    // Sends the person towards waypoint n of its route (mode 10, a path request) unless it is already
    // within 0.5 of it in x and z, where the route simply starts.
    void WalkToWaypoint(int32_t id, int32_t n);

    // ---- developer ----------------------------------------------------------------------------------
    // The camera's eye (and its second stored eye) to the person's position.
    void CameraEyeToPerson(int32_t id);
    // The same with the point of the trigger of that id; nothing when there is none.
    void CameraEyeToTrigger(int32_t triggerId);

    // ---- state (public for the save game and tests) ----------------------------------------------------
    std::wstring queuedFunction;
    int32_t queuedPersonId = -1;
    int32_t visitedPersonId = -1;
    CPerson* visitedPerson = nullptr;
    std::vector<int16_t> removalQueue;

    // Forgets the queued call and removals (a new game or a loaded one starts without them).
    void ClearPending();

private:
    int32_t StartPersonScript(CPerson* person, const std::wstring& function, const int32_t* arg);
};

extern CPersons g_Persons;
