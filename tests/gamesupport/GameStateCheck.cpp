/*
 * After each test, checks many pieces of the game's global state against the values they had when
 * the listener was made at start-up, reports every difference as a failure of that test, and puts
 * the state back. Each SCheckedState holds three closures that share one start value through a
 * shared pointer: note records the value, differs compares the current value with it and describes
 * the difference, and restore puts it back. Value and Global watch single values, List and
 * PersonList watch lengths, and LiveRegistry watches the set of live objects. MakeCheckedState
 * builds the entries once, in the order they are restored. A namespace-scope initialiser registers
 * MakeStateListener, which notes every start value before it hands out the listener.
 */
#include "gamesupport/GameStateCheck.h"

#include "engine/effects/EffectList.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptImage.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/GameState.h"
#include "game/persons/Item.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/persons/ScenePersons.h"
#include "game/screens/UI_AlchemyBook.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/Dialogs.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_CampMenu.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/CollOctree.h"
#include "game/world/GameTime.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "main/TestMain.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One piece of global state: what it is called in a failure, where to look and how a test ends it, how
// its start-up form is noted, how it differs now (nothing when it does not), and how it is put back.
struct SCheckedState {
    // Appears in the failure text ahead of the difference.
    std::string name;
    // The variable to look at and what a test does to end it; printed after "look at".
    std::string where;
    std::function<void()> note;
    // Returns nullopt when the current value matches the noted one, or otherwise text such as "3,
    // expected 0".
    std::function<std::optional<std::string>()> differs;
    // Ignores whatever change another entry's restore has made; the second pass in
    // CheckGameStateAsAtStart catches such changes.
    std::function<void()> restore;
};

// ---- how values are shown -------------------------------------------------------------------------

std::string Show(int32_t v) {
    return std::to_string(v);
}
std::string Show(uint8_t v) {
    return std::to_string(int(v));
}
std::string Show(bool v) {
    return v ? "true" : "false";
}
std::string Show(float v) {
    char text[32];
    // %g keeps the text short, so 0.5 shows as "0.5" and 1000 as "1000".
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}
std::string Show(const std::wstring& v) {
    // Wide names are converted to UTF-8 and quoted, so an empty name shows as "".
    return "\"" + plat::WideToUtf8(v) + "\"";
}
std::string Show(const SVec3& v) {
    return "(" + Show(v.x) + ", " + Show(v.y) + ", " + Show(v.z) + ")";
}
// A pointer held across tests is shown by whether it is set only: what it points at may be gone.
template <class T> std::string Show(T* v) {
    return v ? "set" : "none";
}

// Any value without an overload here is compared with ==.
template <class T> bool Same(const T& a, const T& b) {
    return a == b;
}
// Compares the three components exactly, with no tolerance.
bool Same(const SVec3& a, const SVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A value read by `get` and written by `set`: its start-up value is noted and put back.
template <class Get, class Set> SCheckedState Value(std::string name, std::string where, Get get, Set set) {
    using T = std::decay_t<decltype(get())>;
    // The three closures copy this pointer, so note, differs and restore all share one start
    // value. It stays default-constructed until note runs.
    auto start = std::make_shared<T>();
    return {std::move(name), std::move(where), [=] { *start = get(); },
            [=]() -> std::optional<std::string> {
                const T now = get();
                if (Same(now, *start)) return std::nullopt;
                // The current value comes first, followed by the start value, both in Show's form.
                return Show(now) + ", expected " + Show(*start);
            },
            [=] { set(*start); }};
}
// Holds the global by reference, so the watched object has to live as long as the process, which
// is true of namespace-scope globals.
template <class T> SCheckedState Global(std::string name, std::string where, T& global) {
    return Value(
        std::move(name), std::move(where), [&global] { return global; },
        [&global](const T& v) { global = v; });
}

// A list whose start-up length is noted; `describe` names its entries (entries that may have been freed
// are not read), `clear` empties it the way the game would.
SCheckedState List(std::string name, std::string where, std::function<size_t()> count,
                   std::function<std::string()> describe, std::function<void()> clear) {
    auto start = std::make_shared<size_t>();
    return {std::move(name), std::move(where), [=] { *start = count(); },
            [=]() -> std::optional<std::string> {
                const size_t now = count();
                if (now == *start) return std::nullopt;
                // For example, a list that grew from 0 to 1 reads "1 entry, expected 0".
                std::string text = std::to_string(now) + (now == 1 ? " entry" : " entries");
                // describe may be null; in that case only the counts appear.
                if (describe) text += " (" + describe() + ")";
                return text + ", expected " + std::to_string(*start);
            },
            clear};
}
// Gives no description, because the entries of a person list may already have been freed.
template <class V> SCheckedState PersonList(std::string name, std::string where, V& list) {
    return List(
        std::move(name), std::move(where), [&list] { return list.size(); }, nullptr,
        [&list] { list.clear(); });
}

// A list of every object of a kind alive, wherever it is held: the objects there at start-up are noted,
// the ones come since are named by `describe` (they are alive, being in the list) and destroyed the way
// the game destroys an object when the state is put back, which also takes them out of the list.
template <class T>
SCheckedState LiveRegistry(std::string name, std::string where, const std::vector<T*>& (*live)(),
                           std::string (*describe)(const T&)) {
    auto start = std::make_shared<std::vector<T*>>();
    // Collects the objects now alive that were not alive at start-up, in the order live() lists
    // them; the lookup is linear in the start list for every object.
    const auto arrived = [=] {
        std::vector<T*> since;
        for (T* object : live())
            if (std::find(start->begin(), start->end(), object) == start->end()) since.push_back(object);
        return since;
    };
    return {std::move(name), std::move(where), [=] { *start = live(); },
            [=]() -> std::optional<std::string> {
                const std::vector<T*> since = arrived();
                // The size check also reports objects that were present at start-up and have since
                // gone, even though nothing new arrived.
                if (since.empty() && live().size() == start->size()) return std::nullopt;
                std::string text = std::to_string(live().size()) + " alive";
                int shown = 0;
                for (const T* object : since) {
                    // At most four new objects are named. With six arrivals the text reads "N
                    // alive (a, b, c, d, ...), expected M".
                    if (++shown > 4) {
                        text += ", ...";
                        break;
                    }
                    text += (shown == 1 ? " (" : ", ") + describe(*object);
                }
                return text + (since.empty() ? "" : ")") + ", expected " + std::to_string(start->size());
            },
            [=] {
                // Only objects that arrived since start-up are destroyed; objects that went away
                // are not brought back.
                for (T* object : arrived()) {
                    // The copy into a CGameObj pointer requires T to derive from CGameObj.
                    CGameObj* slot = object;
                    DestroyGameObj(slot);
                }
            }};
}

// ---- the windows ------------------------------------------------------------------------------------

struct SWindowEntry {
    const char* name;
    CUI_Window* window;
};
template <class W> SWindowEntry Window(const char* name, W& window) {
    // Restricts the table to window types, so that every entry's visible flag belongs to a
    // CUI_Window.
    static_assert(std::is_base_of_v<CUI_Window, W>);
    return {name, &window};
}

// Every window object of the game that joins the stack: a visible one is an open window, in the stack
// or not.
const std::vector<SWindowEntry>& GameWindows() {
    // Built on the first call and kept; each name is the one printed as "open window <name>".
    static const std::vector<SWindowEntry> windows = {
        Window("g_AddNote", g_AddNote),
        Window("g_AlchemyBook", g_AlchemyBook),
        Window("g_Camp", g_Camp),
        Window("g_DialogMenu", g_DialogMenu),
        Window("g_FormationMenu", g_FormationMenu),
        Window("g_InGameOptions", g_InGameOptions),
        Window("g_Inventory", g_Inventory),
        Window("g_JournalMenu", g_JournalMenu),
        Window("g_LoadSaveMenu", g_LoadSaveMenu),
        Window("g_MessageBox", g_MessageBox),
        Window("g_Options", g_Options),
        Window("g_Quantity", g_Quantity),
        Window("g_QuestMenu", g_QuestMenu),
    };
    return windows;
}

std::string StackNames() {
    std::string text;
    // Lists each stacked window by its type name, separated by commas.
    for (const CUI_Window* w : g_WindowList)
        text += (text.empty() ? "" : ", ") + plat::WideToUtf8(w->GetTypeName());
    return text;
}

// ---- the scene slots --------------------------------------------------------------------------------

bool SlotInUse(const SSceneSlot& slot) {
    // A slot counts as in use when it has a name, a terrain with sectors, a sky, emitters or item
    // objects.
    return !slot.name.empty() || (slot.terrain && slot.terrain->HasSectors()) || slot.sky ||
           !slot.emitters.empty() || !slot.itemObjects.empty();
}
size_t SlotsInUse() {
    size_t n = 0;
    for (const SSceneSlot& slot : g_SceneSlots)
        n += SlotInUse(slot) ? 1 : 0;
    return n;
}
std::string SlotNames() {
    std::string text;
    int shown = 0;
    for (const SSceneSlot& slot : g_SceneSlots) {
        if (!SlotInUse(slot)) continue;
        // Describes at most four slots; a fifth slot in use ends the text with ", ...".
        if (++shown > 4) return text + ", ...";
        text += (text.empty() ? "" : ", ") + Show(slot.name);
        if (slot.terrain && slot.terrain->HasSectors()) text += " loaded";
        if (!slot.itemObjects.empty()) text += " with " + std::to_string(slot.itemObjects.size()) + " items";
    }
    return text;
}
void EmptySlots() {
    g_World.UnloadAllScenes();
    // Every slot's objects first: their removal reads the current terrain, which stays until the end.
    for (SSceneSlot& slot : g_SceneSlots) {
        slot.ReleaseSky();
        slot.ClearEmitters();
        slot.ClearItemObjects();
    }
    // Runs only after every slot's objects are gone, because their removal needs the current
    // terrain.
    SetCurrentScene(L"");
    for (SSceneSlot& slot : g_SceneSlots) {
        // A new empty terrain takes the place of the old one rather than leaving the slot without
        // a terrain.
        slot.terrain = std::make_unique<CTerrain>();
        slot.name.clear();
    }
}

// ---- the script threads -----------------------------------------------------------------------------

size_t LoadedThreads() {
    // With the machine not started, the count is zero and the threads are not touched.
    if (!g_ScriptVM.IsInitialised()) return 0;
    size_t n = 0;
    for (int32_t i = 0; i < script::kThreadCount; ++i)
        n += g_ScriptVM.Vm().Thread(i).loaded ? 1 : 0;
    return n;
}

// ---- what is checked, in one place ------------------------------------------------------------------

// In the order they are put back: the scenes, the persons and the script threads first, as ending them
// is also what lets go of the battle's lists and the holders' pointers.
std::vector<SCheckedState> MakeCheckedState() {
    std::vector<SCheckedState> all;
    // Comes first in restore order; EmptySlots unloads the scenes before anything below is put
    // back.
    all.push_back(List("scene slots",
                       "g_SceneSlots (game/world/Scene.h): a test that names or loads scenes empties them",
                       SlotsInUse, SlotNames, EmptySlots));

    const std::string persons = " (game/world/Scene.h): a test that adds persons removes them";
    all.push_back(List(
        "all persons", "g_AllPersons" + persons + " (RemoveAllPersons())", [] { return g_AllPersons.size(); },
        nullptr,
        [] {
            // The list is cleared after the call, so its length is zero whatever RemoveAllPersons
            // leaves in it.
            RemoveAllPersons();
            g_AllPersons.clear();
        }));
    all.push_back(PersonList("scene persons", "g_ScenePersons" + persons, g_ScenePersons));
    all.push_back(PersonList("party", "g_Party" + persons, g_Party));
    all.push_back(PersonList("animated objects", "g_AnimatedObjects" + persons, g_AnimatedObjects));
    all.push_back(
        Global("followed person", "g_FollowedPerson (game/world/SectorObjects.h)", g_FollowedPerson));
    all.push_back(Global("hover object", "g_HoverObject (game/world/SectorObjects.h)", g_HoverObject));
    all.push_back(Global("visited person", "g_Persons.visitedPerson (game/persons/Persons.h)",
                         g_Persons.visitedPerson));
    all.push_back(PersonList("person removal queue", "g_Persons.removalQueue (game/persons/Persons.h)",
                             g_Persons.removalQueue));
    all.push_back(Global("hero paused", "g_HeroPaused (game/persons/Persons.h)", g_HeroPaused));

    const std::string scripts =
        "g_ScriptVM (engine/script/ScriptHost.h): a test that starts the machine shuts it down";
    // Restore can only shut the machine down; when the start value is true it does nothing.
    all.push_back(Value(
        "script machine started", scripts, [] { return g_ScriptVM.IsInitialised(); },
        [](bool on) {
            if (!on) g_ScriptVM.Shutdown();
        }));
    all.push_back(List("script threads", scripts, LoadedThreads, nullptr, [] {
        // Runs only with the machine started, so a machine that is already shut down is left
        // alone.
        if (g_ScriptVM.IsInitialised()) g_ScriptVM.UnloadAll();
    }));
    all.push_back(
        Global("dialog thread", "g_Dialogs.dialogThread (game/story/Dialogs.h)", g_Dialogs.dialogThread));

    const std::string battle = "g_Battle (game/battle/Battle.h): a test that starts a battle ends it";
    // These entries are appended in this order; the battle state comes first, so its Reset runs
    // before the single fields after it are set back.
    for (SCheckedState& s : std::vector<SCheckedState>{
             Value(
                 "battle state", battle + " (g_Battle.Reset() or the battle's own end)",
                 [] { return g_Battle.state; },
                 [](int32_t start) {
                     g_Battle.Reset(); // with what the battle's end puts back beside its state
                     g_Battle.state = start;
                 }),
             Global("battle fight state", battle, g_Battle.fightState),
             Global("battle result", battle, g_Battle.result),
             Global("battle count", battle, g_Battle.battleCounter),
             Global("battle request", battle + " (requestedGroup)", g_Battle.requestedGroup),
             Global("battle attacker", battle, g_Battle.attacker),
             Global("battle target", battle, g_Battle.target),
             Global("battle summoned person", battle, g_Battle.summonedPerson),
             Global("battle spawned objects", battle, g_Battle.spawnedCount),
             Global("battle active", "g_BattleActive (game/battle/Battle.h)", g_BattleActive),
         })
        all.push_back(std::move(s));
    all.push_back(Global("battle command item", battle + " (commandItem)", g_Battle.commandItem));
    // Member pointers let one table add a PersonList entry, named "battle list <name>", for each
    // of g_Battle's person lists.
    const std::pair<const char*, BattleList CBattle::*> battleLists[] = {
        {"movedPersons", &CBattle::movedPersons}, {"dead", &CBattle::dead},
        {"summoned", &CBattle::summoned},         {"battlePersons", &CBattle::battlePersons},
        {"enemies", &CBattle::enemies},           {"heroes", &CBattle::heroes},
        {"targets", &CBattle::targets},           {"defeated", &CBattle::defeated},
        {"bystanders", &CBattle::bystanders},     {"encounterPersons", &CBattle::encounterPersons},
        {"roundQueue", &CBattle::roundQueue},     {"encounterList", &CBattle::encounterList},
    };
    for (const auto& [listName, list] : battleLists)
        all.push_back(PersonList(std::string("battle list ") + listName, battle, g_Battle.*list));
    all.push_back(PersonList("battle saved places", battle, g_Battle.savedTransforms));

    const std::string state =
        " (game/core/GameState.h): a test that runs the game sets it back (testsupport::ResetGameState())";
    // Setting the state raises the change flag, so restore takes the flag at once, matching
    // start-up with no change waiting.
    all.push_back(Value("game state", "GetGameState()" + state, GetGameState, [](int v) {
        SetGameState(v);
        TakeGameStateChanged(); // no change waits to be seen at start-up
    }));
    all.push_back(Value("return state", "GetReturnState()" + state, GetReturnState, SetReturnState));
    // What the next frame of the game reads as left over from the one before: a state change not yet
    // taken runs the world's entry work on the next world frame, and a view marked changed holds back a
    // waiting autosave and shows that frame black.
    all.push_back(Value(
        "world entry waiting", "TakeGameStateChanged()" + state,
        [] {
            // Read without taking it: a change taken here is made again, to the same state.
            const bool waiting = TakeGameStateChanged();
            // Taking the flag cleared it, so setting the same state again raises it once more and
            // leaves the game as it was before the check.
            if (waiting) SetGameState(GetGameState());
            return waiting;
        },
        [](bool waiting) {
            // With a change waiting at start-up, restore raises the flag again; without one,
            // taking the flag clears any that is waiting.
            if (waiting)
                SetGameState(GetGameState());
            else
                TakeGameStateChanged();
        }));
    all.push_back(
        Global("view changed",
               "g_Game.viewChanged (game/shell/Game.h): a scene entry, a loaded save or the credits "
               "set it and the next world or main-menu frame clears it; a test that sets it without "
               "such a frame ends with testsupport::ResetGameState()",
               g_Game.viewChanged));
    all.push_back(
        Global("autosave request",
               "g_AutosavePending (game/shell/SaveGame.h): a scene entry asks for it and the world "
               "frame after the black one takes it; a test that asks without such a frame ends with "
               "testsupport::ResetGameState()",
               g_AutosavePending));
    all.push_back(Global("console shown",
                         "g_Console.visible (game/shell/Console.h): a test that opens the console closes it",
                         g_Console.visible));
    all.push_back(Global("console input",
                         "g_Console.inputLength (game/shell/Console.h): a test that types into the console "
                         "leaves no line half typed",
                         g_Console.inputLength));
    all.push_back(Global("active person", "g_ActivePerson" + state, g_ActivePerson));
    const std::string current = " (game/world/Scene.h): a test that makes a scene current ends with "
                                "SetCurrentScene(L\"\")";
    all.push_back(Global("current scene", "g_CurrentSceneName" + current, g_CurrentSceneName));
    all.push_back(Global("current scene slot", "g_CurrentSceneIndex" + current, g_CurrentSceneIndex));
    all.push_back(Global("current terrain", "g_CurrentTerrain" + current, g_CurrentTerrain));
    all.push_back(Global("world's scene", "g_World.currentScene (game/shell/World.h)", g_World.currentScene));
    all.push_back(PersonList("world's resident scenes", "g_World.residentScenes (game/shell/World.h)",
                             g_World.residentScenes));

    // Described by the type names of the stacked windows.
    all.push_back(List(
        "window stack",
        "g_WindowList (game/ui/UI_Window.h): a test that loads windows ends with ResetWindowSystem() (after "
        "a run of the whole game: testsupport::EndGameRun())",
        [] { return g_WindowList.size(); }, StackNames, ResetWindowSystem));
    // One entry for each window object, which watches its visible flag.
    for (const SWindowEntry& w : GameWindows())
        all.push_back(
            Global(std::string("open window ") + w.name,
                   "its visible flag (game/ui, game/screens, game/battle): a test closes what it opens",
                   w.window->visible));
    all.push_back(
        Global("attack menu", "g_AttackMenu.active (game/battle/UI_AttackMenu.h)", g_AttackMenu.active));
    all.push_back(List(
        "attack menu entries",
        "g_AttackMenu.root.children (game/battle/UI_AttackMenu.h): the battle's end clears them "
        "(g_Battle.Reset())",
        [] { return g_AttackMenu.root.children.size(); }, nullptr, [] { g_AttackMenu.Clear(); }));
    all.push_back(Global("item drag", "g_ItemDrag.dragging (game/ui/UI_Window.h)", g_ItemDrag.dragging));
    all.push_back(Value(
        "item kept on the mouse",
        "g_Inventory.DetachedItem() (game/screens/UI_Inventory.h): the inventory closed with an item on the "
        "mouse; a drop or the end of the drag without one (g_Inventory.EndDragWithoutDrop()) puts it down",
        [] { return g_Inventory.DetachedItem() != nullptr; },
        [](bool) { g_Inventory.EndDragWithoutDrop(); }));

    const std::string camera =
        "g_Camera (game/world/Camera.h): a test that moves it puts it back (testsupport::ResetSceneView())";
    all.push_back(Global("camera mode", camera, g_Camera.mode));
    all.push_back(
        Global("camera saved mode", camera + " (the mode the map view returns to)", g_Camera.savedMode));
    all.push_back(Global("camera map toggle request", camera, g_Camera.mapToggleRequest));
    all.push_back(Global("camera move", camera + " (moveActive)", g_Camera.moveActive));
    all.push_back(Global("camera preset", camera, g_Camera.preset));
    all.push_back(Global("camera eye", camera, g_Camera.eye));
    all.push_back(Global("camera target", camera, g_Camera.target));
    // camera.substr(8) drops "g_Camera" (eight characters), so the text keeps the header and the
    // remedy after another variable's name.
    all.push_back(Global("camera eye height", "g_CameraEyeHeight" + camera.substr(8), g_CameraEyeHeight));
    all.push_back(Global("map zoom", "g_MapZoom" + camera.substr(8), g_MapZoom));
    const std::string sequence = " (game/world/CameraSequences.h): the battle's end stops the sequence and "
                                 "takes its adjustments back; a test that plays one ends with "
                                 "testsupport::ResetSceneView()";
    all.push_back(Global("camera sequence", "g_CurrentSequence" + sequence, g_CurrentSequence));
    all.push_back(Global("camera sequence play mode", "g_SequencePlayMode" + sequence, g_SequencePlayMode));
    all.push_back(Global("camera sequence finished", "g_SequenceFinished" + sequence, g_SequenceFinished));
    all.push_back(
        Global("camera sequence hold timer", "g_SequenceHoldTimer" + sequence, g_SequenceHoldTimer));
    all.push_back(Global("camera sequence zoom", "g_SequenceZoom" + sequence, g_SequenceZoom));
    all.push_back(Global("camera sequence yaw", "g_SequenceYaw" + sequence, g_SequenceYaw));
    all.push_back(Global("camera sequence elevation", "g_SequenceElevation" + sequence, g_SequenceElevation));
    all.push_back(Global("camera sequence height", "g_SequenceHeight" + sequence, g_SequenceHeight));
    const std::string sectors =
        " (game/world/SceneSettings.h): the battle's end puts back what its start changed; a test that reads "
        "scene settings ends with testsupport::ResetSceneView()";
    all.push_back(Global("near sector count", "g_NearSectorCount" + sectors, g_NearSectorCount));
    all.push_back(Global("detail sector count", "g_DetailSectorCount" + sectors, g_DetailSectorCount));
    all.push_back(Global("billboard sector end", "g_BillboardSectorEnd" + sectors, g_BillboardSectorEnd));
    all.push_back(
        Global("collision grid enabled",
               "g_CollOctree.enabled (game/world/CollOctree.h): cleared by a battle scene's entry, set "
               "again by its leaving or the battle's end (g_Battle.Reset())",
               g_CollOctree.enabled));
    all.push_back(
        Global("clock paused",
               "g_GameTime.paused (game/world/GameTime.h): the world frame pauses it while a battle "
               "runs; the battle's end (g_Battle.Reset()) or the next world frame lets it run",
               g_GameTime.paused));

    // The count is converted to size_t to fit List's counter.
    all.push_back(List(
        "missiles",
        "g_Missiles (game/persons/Missile.h): a scene's unload lets go of them; a world test ends with "
        "worldtest::DestroyWorld()",
        [] { return size_t(g_Missiles.Count()); }, nullptr, [] { g_Missiles.Clear(); }));
    all.push_back(List(
        "effect instances",
        "g_EffectInstances (engine/effects/EffectList.h): each plays once and leaves; a test whose frames "
        "start one ends with worldtest::DestroyWorld() (or g_EffectInstances.Clear())",
        [] { return size_t(g_EffectInstances.Count()); }, nullptr, [] { g_EffectInstances.Clear(); }));

    const std::string holders =
        " (game/world/SectorObjects.h): the game sets it at start-up and takes it back at shut-down";
    // A hook is compared as a pointer and shown only as "set" or "none".
    all.push_back(Global("object-holder hook", "g_pfnForgetObject" + holders, g_pfnForgetObject));
    all.push_back(Global("path-request hook", "g_pfnDropPathRequests" + holders, g_pfnDropPathRequests));
    all.push_back(
        Global("item-destroyed hook",
               "g_pfnItemDestroyed (game/persons/Item.h): the game sets it at start-up and takes it "
               "back at shut-down",
               g_pfnItemDestroyed));
    const std::string emitterHooks =
        " (engine/effects/EffectTemplate.h): the game sets it at start-up and takes it back at shut-down "
        "(InstallWorldFrameHooks() and RemoveWorldFrameHooks(), game/shell/Game.h)";
    all.push_back(Global("attached-emitter hook", "g_pfnCreateAttachedEmitter" + emitterHooks,
                         g_pfnCreateAttachedEmitter));
    all.push_back(Global("attached-object release hook", "g_pfnDestroyAttachedObject" + emitterHooks,
                         g_pfnDestroyAttachedObject));

    // Last, as whatever is put back above may let go of some of them.
    all.push_back(LiveRegistry<CPerson>(
        "live persons",
        "EveryLivePerson() (game/persons/Person.h): every person made is destroyed by what holds it (a "
        "summoned creature is in no list of persons: the battle's end destroys it)",
        EveryLivePerson, [](const CPerson& p) { return Show(p.GetName()); }));
    all.push_back(LiveRegistry<CParticleEmitter>(
        "live emitters",
        "EveryLiveEmitter() (game/world/ParticleEmitter.h): every emitter made is destroyed by what holds it "
        "(a scene's list, a missile, an effect's track)",
        EveryLiveEmitter, [](const CParticleEmitter& e) { return Show(e.emitterName); }));
    // This order is the order of the report and of the restore passes.
    return all;
}

std::vector<SCheckedState>& CheckedState() {
    // Built on the first call. The closures keep references to the globals and the shared start
    // values for the life of the process.
    static std::vector<SCheckedState> all = MakeCheckedState();
    return all;
}

class CStateListener : public testing::EmptyTestEventListener {
public:
    // Runs while the test that ended is still the current one: a failure reported here is that test's.
    void OnTestEnd(const testing::TestInfo&) override { testsupport::CheckGameStateAsAtStart(); }
};

// Runs while the listener is added, before any test, so "start-up" means the state at that moment.
testing::TestEventListener* MakeStateListener() {
    for (SCheckedState& s : CheckedState())
        s.note();
    return new CStateListener;
}

// The namespace-scope initialiser makes the registration run when the program starts; the value
// itself is not read.
const bool registered = testsupport::AddTestListener(MakeStateListener);

} // namespace

void testsupport::CheckGameStateAsAtStart() {
    std::string report;
    std::vector<SCheckedState*> left;
    // Every entry is compared before any entry is restored, so the report shows the state exactly
    // as the test left it.
    for (SCheckedState& s : CheckedState()) {
        if (const std::optional<std::string> difference = s.differs()) {
            report += "\n  " + s.name + " " + *difference + "\n      look at " + s.where;
            left.push_back(&s);
        }
    }
    // Nothing differs: no failure is added and nothing is restored.
    if (left.empty()) return;
    ADD_FAILURE() << "This test (its body, SetUp or TearDown) left the game's global state otherwise than it "
                     "was when the program started, and the next test would start from it. The check after "
                     "every test (tests/gamesupport/GameStateCheck.cpp) found:"
                  << report
                  << "\n  It has put that state back for the tests after this one; the test's fixture should "
                     "end what it starts.";
    // Only the entries that differed are restored, in list order, so scenes, persons and script
    // threads go first.
    for (SCheckedState* s : left)
        s->restore();
    // Putting one back may have changed another (an unloaded scene forgets the active person): once more.
    for (SCheckedState& s : CheckedState())
        if (s.differs()) s.restore();
}
