// Save games read by LoadGame, with every section read by its real owner, over a game in progress
// (SaveFuzzGame.h) that each input starts from. A refused file must leave the running game exactly as it
// was (the game saved before and after gives the same bytes, and the same person objects stand in the
// lists); an accepted one must save into a file that loads and saves the same bytes again, and the game
// must go on from it (a conversation's frames, and a later load that replaces everything it brought).
#include "FuzzSupport.h"
#include "SaveFuzzGame.h"

#include "engine/core/Mover.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Alchemy.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/persons/TraderStock.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/Dialogs.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "platform/Fs.h"

#include <vector>

namespace {

std::vector<uint8_t> SavedGame(const std::wstring& path) {
    if (!SaveGame(path, false)) fuzz::Broken("the running game cannot be saved");
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes)) fuzz::Broken("a written save cannot be read");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetupSaveFuzzGame();
    static const std::wstring base = fuzz::DataPath("base.save");
    static const bool baseWritten = SaveGame(base, false) != 0;
    if (!baseWritten) fuzz::Broken("the game in progress cannot be saved");
    // Every input meets the same game in progress.
    if (!LoadGame(base)) fuzz::Broken("the game in progress does not load");

    const std::wstring input = fuzz::PutData("input.save", data, size);
    const std::wstring again = fuzz::DataPath("again.save");
    const std::vector<uint8_t> before = SavedGame(again);
    const std::vector<CPerson*> personsBefore = g_AllPersons;
    if (!LoadGame(input)) {
        if (g_AllPersons != personsBefore) fuzz::Broken("a refused save changed the persons");
        if (SavedGame(again) != before) fuzz::Broken("a refused save changed the game");
        return 0;
    }
    // What a load makes of a file, a save keeps: saved, loaded and saved again it is the same.
    const std::vector<uint8_t> first = SavedGame(again);
    if (!LoadGame(again)) fuzz::Broken("a game loaded from a save does not load once saved again");
    if (SavedGame(again) != first) fuzz::Broken("a loaded game changed on its way through a save");
    // What the windows and rules ask of the loaded state: every person's rules, equipment and wares,
    // the party's alchemy, the world map's entry rules and routes.
    for (CPerson* p : g_AllPersons) {
        p->RecomputeStats();
        p->RefreshEquipSlots();
        (void)p->LoadClass();
        (void)p->WalkSpeed();
        (void)p->ExperienceProgress();
        int defences[7] = {};
        p->GetDefences(defences);
        for (const auto& item : p->inventory.children) {
            (void)p->CanEquip(item.get());
            SAttackInfo attack;
            p->GetAttackInfo(item.get(), attack);
        }
        p->trader.Restock(g_GameTime.GetHourStamp());
        (void)TradeInfoText(p->trader, p->GetName());
    }
    for (int recipe = 0; recipe < kKnownRecipeCount; ++recipe)
        (void)g_Alchemy.GetCraftableCount(recipe);
    (void)g_GlobalMap.GetCurrentLocationName();
    for (const SMapLocation& location : std::vector<SMapLocation>(g_GlobalMap.locations)) {
        std::wstring dialog;
        (void)g_GlobalMap.CanEnter(location.name, dialog);
        std::vector<uint16_t> route;
        (void)g_GlobalMap.FindRoute(0, location.node, route);
    }

    // The game goes on from what it loaded: a few world frames' updates of persons, conversation and
    // scripts (the next input's load then replaces all of it).
    g_FrameTime = 0.05f;
    g_Triggers.ResetForLocation();
    for (int frame = 0; frame < 3; ++frame) {
        UpdateSceneObjects();
        g_Dialogs.Update();
        g_Persons.ProcessPending();
        g_ScriptVM.Run(200);
    }
    return 0;
}
