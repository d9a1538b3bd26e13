// Save games read by LoadGame. A refused file must leave the running game exactly as it was (the game
// saved before and after gives the same bytes, and the same person objects stand in the lists); an
// accepted one must save again into a file that loads.
#include "FuzzSupport.h"

#include "engine/script/ScriptHost.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/world/SaveGame.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/World.h"
#include "platform/Fs.h"

#include <cstdlib>
#include <vector>

namespace {

void SetupSaveFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    g_ScriptVM.Init();
    // The sections other modules own are read by those modules, as in the game.
    g_Dialogs.Init();
    InitQuests();
    g_Persons.Init();
    g_Triggers.Init();
    CUI_JournalMenu::InstallHooks();
    g_SceneSlots[0].name = L"town";
    g_SceneSlots[1].name = L"field";
    SetCurrentScene(L"town");
    g_World.initialised = 1;
    // A load enters its scene by making it current; the scene files are not what is fuzzed here.
    g_pfnSaveEnterScene = [](const std::wstring& name) { SetCurrentScene(name); };
    g_GlobalFlags.SetInt(L"fuzz", L"before", 1);
    // What the last accepted save brought in is the game's until the process ends: freed before the
    // leak check runs.
    std::atexit([] {
        RemoveAllPersons();
        ClearAllItemObjects();
        g_ScriptVM.UnloadAll();
    });
}

std::vector<uint8_t> SavedGame(const std::wstring& path) {
    if (!SaveGame(path, false)) fuzz::Broken("the running game cannot be saved");
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes)) fuzz::Broken("a written save cannot be read");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupSaveFuzz();
    const std::wstring input = fuzz::PutData("input.save", data, size);
    const std::wstring again = fuzz::DataPath("again.save");
    const std::vector<uint8_t> before = SavedGame(again);
    const std::vector<CPerson*> personsBefore = g_AllPersons;
    if (!LoadGame(input)) {
        if (g_AllPersons != personsBefore) fuzz::Broken("a refused save changed the persons");
        if (SavedGame(again) != before) fuzz::Broken("a refused save changed the game");
        return 0;
    }
    SavedGame(again);
    if (!LoadGame(again)) fuzz::Broken("a game loaded from a save does not load once saved again");
    return 0;
}
