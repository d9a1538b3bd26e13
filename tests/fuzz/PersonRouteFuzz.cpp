// A person's AI record (mode, route window, waypoints with their actions, path, group) as a save game
// or a scene file gives it, run by the AI program for a few seconds beside a partner and a group
// member. Whatever reads must not take the program outside the waypoints, path or action slots.
#include "FuzzSupport.h"

#include "engine/core/Mover.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/PersonAI.h"
#include "game/persons/Persons.h"
#include "game/shell/World.h"
#include "game/world/Camera.h"
#include "game/world/PathQueue.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"

#include <cstdlib>

namespace {

void SetupRouteFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    g_ScriptVM.Init();
    g_Camera.mode = CAM_PLAYER;
    std::atexit([] {
        RemoveAllPersons();
        g_PathQueue.Clear();
        g_ScriptVM.UnloadAll();
    });
}

CPerson* AddRoutePerson(int32_t id, float x, float z) {
    auto* p = new CPerson();
    p->objectId = id;
    p->kind = kObjPerson;
    p->stats.hits = 10;
    p->SetPosition(x, 0.0f, z);
    g_AllPersons.push_back(p);
    g_ScenePersons.push_back(p);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupRouteFuzz();
    CPersonAI ai;
    plat::BinaryReader ar(data, size);
    try {
        ai.Serialize(ar);
    } catch (const plat::ReadError&) {
        return 0;
    }
    // The record's own ids name these persons often enough: 0, 1 and 2 stand in the scene beside it.
    AddRoutePerson(0, 0.0f, 0.0f);
    AddRoutePerson(1, 3.0f, 0.0f);
    AddRoutePerson(2, 0.0f, 3.0f);
    CPerson* walker = AddRoutePerson(10, 1.0f, 1.0f);
    walker->ai = std::move(ai);
    g_FrameTime = 0.1f;
    g_HeroPaused = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (size_t k = 0; k < g_ScenePersons.size(); ++k)
            g_ScenePersons[k]->UpdateAI();
        g_Persons.ProcessPending();
        g_ScriptVM.Run(500);
    }
    g_Persons.ClearPending();
    g_PathQueue.Clear();
    RemoveAllPersons();
    return 0;
}
