// A world with bare persons (no model, no template: walk 1, run 2, turn 25 units and degrees a second)
// and a script host with two test functions: Record(v) appends v to recorded(), Wait() holds the thread.
#pragma once

#include "engine/core/Html.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/ScriptFunctions.h"
#include "game/world/PathQueue.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace personstest {

inline std::vector<int32_t>& Recorded() {
    static std::vector<int32_t> values;
    return values;
}

// The person-script prelude of the test functions.
inline const wchar_t* const kTestScriptHeader = L"host Record(v);\r\nhost Wait();\r\n";

class PersonsWorldTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ClearScriptImportsHeaderCache();
        g_ScriptVM.Init();
        ASSERT_EQ(g_ScriptVM.RegisterHostFunction(L"Record",
                                                  [](int32_t t) {
                                                      Recorded().push_back(g_ScriptVM.GetParamInt(t, 0));
                                                      g_ScriptVM.ReturnVoid(t);
                                                  }),
                  1);
        ASSERT_EQ(g_ScriptVM.RegisterHostFunction(L"Wait",
                                                  [](int32_t t) {
                                                      g_ScriptVM.Noop(t);
                                                      g_ScriptVM.BlockThread(t);
                                                      g_ScriptVM.ReturnVoid(t);
                                                  }),
                  1);
        Recorded().clear();
        g_FrameTime = 0.1f;
        g_Camera.mode = CAM_PLAYER;
        g_TriggersOff = 0;
        g_HeroPaused = 0;
        g_PathQueue.Clear();
        g_Persons.ClearPending();
    }

    void TearDown() override {
        g_PathQueue.Clear();
        g_Persons.ClearPending();
        g_ScriptVM.Shutdown();
        g_TriggersOff = 0;
        WorldTest::TearDown();
    }

    // A live person of the scene at (x, 0, z) facing +x.
    static CPerson* AddPerson(int32_t id, float x, float z, const std::wstring& script = L"") {
        auto* p = new CPerson();
        p->objectId = id;
        p->kind = kObjPerson;
        p->stats.hits = 10;
        p->SetPosition(x, 0.0f, z);
        if (!script.empty()) p->scriptFile = kTestScriptHeader + script;
        g_AllPersons.push_back(p);
        g_ScenePersons.push_back(p);
        return p;
    }

    // World frames: every scene person's AI, then the script scheduler.
    static void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            for (size_t k = 0; k < g_ScenePersons.size(); ++k)
                g_ScenePersons[k]->UpdateAI();
            g_ScriptVM.Run(500);
        }
    }

    static void RunScripts() {
        for (int i = 0; i < 10; ++i)
            g_ScriptVM.Run(500);
    }

    static bool ThreadBlocked(const CPerson* p) {
        return p->ai.scriptThread >= 0 && g_ScriptVM.Vm().Thread(p->ai.scriptThread).blocked;
    }
};

} // namespace personstest
