// A fixture that runs dialog scripts through the real conversation manager and dialog window: the script
// host with its imports header in a scratch data folder, the manager and window cleared before and after,
// persons the scripts can name, and one world frame at a time.
#pragma once

#include "../ui/UiFixture.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dialogtest {

class DialogScriptTest : public uitest::UiTest {
protected:
    std::vector<std::unique_ptr<CPerson>> persons;
    std::wstring savedContinue;

    void SetUp() override {
        UiTest::SetUp();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        ClearScriptImportsHeaderCache();
        dir.Write("data/AI/AI_Imports.h", BuildScriptImportsHeader());
        g_GlobalFlags.Clear();
        g_Dialogs = CDialogs();
        g_Dialogs.Init();
        g_DialogHooks = SDialogHooks();
        g_DialogMenu.Clear();
        g_DialogMenu.Show(false);
        savedContinue = g_GameTexts[0][491];
        g_GameTexts[0][491] = L"Continue";
    }
    void TearDown() override {
        g_GameTexts[0][491] = savedContinue;
        g_DialogMenu.Clear();
        g_DialogMenu.Show(false);
        g_Dialogs.Shutdown();
        RegisterSaveSection(kSaveSectionDialogs, nullptr);
        g_Dialogs = CDialogs();
        g_DialogHooks = SDialogHooks();
        g_HeroPaused = 0;
        g_AllPersons.clear();
        persons.clear();
        g_GlobalFlags.Clear();
        ClearScriptImportsHeaderCache();
        g_ScriptVM.Shutdown();
        UiTest::TearDown();
    }
    CPerson* AddPerson(int32_t id) {
        persons.push_back(std::make_unique<CPerson>());
        CPerson* p = persons.back().get();
        p->objectId = id;
        g_AllPersons.push_back(p);
        return p;
    }
    // Copies one of the demo's dialog scripts into the scratch data folder; false when it cannot be read.
    bool WriteDemoDialog(const std::string& name) {
        const char* source = std::getenv("VAEL_SOURCE_DIR");
        if (source == nullptr) return false;
        std::ifstream in(std::string(source) + "/demo/ai/dialogs/" + name + ".dlg", std::ios::binary);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        dir.Write("data/AI/" + name + ".dlg", text.str());
        return true;
    }
    // One world frame: the manager, the scripts, the window.
    void Frame(int key = -1) {
        ClearInput();
        MouseAt(1000, 760);
        if (key >= 0) g_KeyState[key] = KEY_RELEASED;
        if (g_DialogMenu.IsVisible()) g_DialogMenu.Update();
        g_Dialogs.Update();
        g_ScriptVM.Run(100000);
    }
};

} // namespace dialogtest
