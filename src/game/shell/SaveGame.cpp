#include "game/shell/SaveGame.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/core/Utils.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ScreenUtils.h"
#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptVm.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/WorldEntry.h"
#include "game/persons/Alchemy.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/persons/ScenePersons.h"
#include "game/screens/UI_Inventory.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <array>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The scene entry sets and clears the autosave flags.
uint8_t g_SkipNextAutosave = 0;
uint8_t g_AutosavePending = 0;
void (*g_SaveWriteProbe)(size_t bytesSoFar) = nullptr;
void (*g_pfnSaveEnterScene)(const std::wstring& name) = nullptr;

namespace {

constexpr wchar_t kSaveEndText[] = L"Cool";

// ---- the save game's own sections -------------------------------------------------------------------

// Section 1: every person, in the order of g_AllPersons.
class CPersonsSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override {
        ar.I32(int32_t(g_AllPersons.size()));
        for (CPerson* p : g_AllPersons)
            p->Store(ar);
    }
    void Read(plat::BinaryReader& ar, int32_t) override {
        const uint32_t count = ar.ReadCount(16);
        staged_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto person = std::make_unique<CPerson>();
            person->Load(ar, std::wstring());
            staged_.push_back(std::move(person));
        }
    }
    // The persons of the running game leave every list and are freed; the read ones take their place.
    void Commit() override {
        RemoveAllPersons();
        g_Party.clear();
        g_ActivePerson = nullptr;
        g_FollowedPerson = nullptr;
        for (auto& owned : staged_) {
            CPerson* p = owned.release();
            p->NotifyPartyChanged();
            g_AllPersons.push_back(p);
        }
        staged_.clear();
    }
    void Discard() override { staged_.clear(); }

private:
    std::vector<std::unique_ptr<CPerson>> staged_;
};

// Section 2: the items lying in every scene.
class CSceneItemsSaveSection final : public ISaveSection {
public:
    ~CSceneItemsSaveSection() override { Discard(); }
    void Write(plat::BinaryWriter& ar) override {
        ar.I32(1);
        for (const SSceneSlot& slot : g_SceneSlots) {
            if (slot.name.empty()) break;
            if (slot.itemObjects.empty()) continue;
            ar.String(slot.name);
            slot.SerializeItemObjects(ar);
        }
        ar.String(L"end");
    }
    void Read(plat::BinaryReader& ar, int32_t) override {
        ar.I32();
        for (;;) {
            const std::wstring name = ar.String();
            if (plat::EqualsNoCase(name, L"end")) break;
            // The objects are made in a scratch slot of the same name and join the real slot on commit.
            SSceneSlot scratch;
            scratch.name = name;
            scratch.SerializeItemObjects(ar);
            const int index = FindSceneSlot(name);
            if (index < 0) {
                // A scene the table no longer holds: its list had to be read to reach what follows.
                LOG_BLACK(L"Save game: items of unknown scene '" + name + L"' dropped");
                DestroyObjects(scratch.itemObjects);
                continue;
            }
            SStaged* same = nullptr;
            for (SStaged& s : staged_)
                if (s.slot == index) same = &s;
            if (same) {
                // A scene listed twice: the later list stands.
                DestroyObjects(same->objects);
                same->objects = std::move(scratch.itemObjects);
            } else {
                staged_.push_back({index, std::move(scratch.itemObjects)});
            }
            scratch.itemObjects.clear();
        }
    }
    void Commit() override {
        ClearAllItemObjects();
        for (SStaged& s : staged_)
            g_SceneSlots[size_t(s.slot)].itemObjects = std::move(s.objects);
        staged_.clear();
    }
    void Discard() override {
        for (SStaged& s : staged_)
            DestroyObjects(s.objects);
        staged_.clear();
    }

private:
    struct SStaged {
        int slot;
        std::vector<CGameObj*> objects;
    };
    static void DestroyObjects(std::vector<CGameObj*>& objects) {
        for (CGameObj*& o : objects)
            DestroyGameObj(o);
        objects.clear();
    }
    std::vector<SStaged> staged_;
};

// Section 4: the path finder keeps nothing.
class CEmptySaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter&) override {}
    void Read(plat::BinaryReader&, int32_t) override {}
    void Commit() override {}
    void Discard() override {}
};

// Section 6: the global flags.
class CFlagsSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_GlobalFlags.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        staged_ = std::make_unique<CGlobalFlags>();
        if (!staged_->Serialize(ar)) ar.Fail("global flags");
    }
    void Commit() override {
        if (staged_) g_GlobalFlags = *staged_;
        staged_.reset();
    }
    void Discard() override { staged_.reset(); }

private:
    std::unique_ptr<CGlobalFlags> staged_;
};

// Section 8: the script machine with its threads. The read is checked on a scratch machine; the commit
// reads the same bytes into the running one (which then cannot fail).
class CScriptVmSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_ScriptVM.SerializeVm(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        const size_t start = ar.Position();
        // One scratch machine for every load: making the thread table is the costly part.
        if (!scratch_) scratch_ = std::make_unique<CScriptVm>();
        const bool good = scratch_->Serialize(ar);
        scratch_->UnloadAll();
        if (!good) ar.Fail("script machine");
        staged_.assign(ar.Data() + start, ar.Data() + ar.Position());
        hasStaged_ = true;
    }
    void Commit() override {
        if (hasStaged_) {
            plat::BinaryReader ar(staged_);
            if (!g_ScriptVM.SerializeVm(ar)) LOG_ERROR(L"Save game: the script machine did not load", E_FAIL);
        }
        Discard();
    }
    void Discard() override {
        staged_.clear();
        hasStaged_ = false;
    }

private:
    std::unique_ptr<CScriptVm> scratch_;
    std::vector<uint8_t> staged_;
    bool hasStaged_ = false;
};

// Section 9: the camera's eye, target and mode.
class CCameraSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override {
        for (const SVec3* v : {&g_Camera.eye, &g_Camera.target}) {
            ar.F32(v->x);
            ar.F32(v->y);
            ar.F32(v->z);
        }
        ar.I32(g_Camera.mode);
    }
    void Read(plat::BinaryReader& ar, int32_t) override {
        for (SVec3* v : {&eye_, &target_}) {
            v->x = ar.F32();
            v->y = ar.F32();
            v->z = ar.F32();
        }
        mode_ = ar.I32();
        hasStaged_ = true;
    }
    void Commit() override {
        if (!hasStaged_) return;
        g_Camera.eye = g_Camera.wantedEye = eye_;
        g_Camera.target = g_Camera.wantedTarget = target_;
        // The map view is left only by the player.
        if (g_Camera.mode != CAM_MAP) g_Camera.mode = mode_;
        hasStaged_ = false;
    }
    void Discard() override { hasStaged_ = false; }

private:
    SVec3 eye_{0.0f, 0.0f, 0.0f}, target_{0.0f, 0.0f, 0.0f};
    int32_t mode_ = 0;
    bool hasStaged_ = false;
};

// Section 10: persons waiting to come back. Nothing waits any more: written empty, and persons of older
// saves are read (to stay in step) and freed.
class CRespawnSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override {
        ar.I32(1);
        ar.I32(0);
    }
    void Read(plat::BinaryReader& ar, int32_t) override {
        ar.I32();
        const uint32_t count = ar.ReadCount(16);
        for (uint32_t i = 0; i < count; ++i) {
            CPerson dropped;
            dropped.Load(ar, std::wstring());
        }
    }
    void Commit() override {}
    void Discard() override {}
};

// Section 12: the game clock.
class CClockSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_GameTime.Serialize(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        staged_ = std::make_unique<CGameTime>(g_GameTime);
        staged_->Serialize(ar);
    }
    void Commit() override {
        if (staged_) g_GameTime = *staged_;
        staged_.reset();
    }
    void Discard() override { staged_.reset(); }

private:
    std::unique_ptr<CGameTime> staged_;
};

// Section 13: the HUD's three notice flags (new points, new quest, new location).
class CNoticeSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { g_InGameMenu.WriteIndicators(ar); }
    void Read(plat::BinaryReader& ar, int32_t) override {
        staged_.Buffer().clear();
        staged_.U8(ar.U8() ? 1 : 0);
        staged_.U8(ar.U8() ? 1 : 0);
        staged_.U8(ar.U8() ? 1 : 0);
    }
    void Commit() override {
        if (staged_.Size() == 3) {
            plat::BinaryReader ar(staged_.Buffer());
            g_InGameMenu.ReadIndicators(ar);
        }
        Discard();
    }
    void Discard() override { staged_.Buffer().clear(); }

private:
    plat::BinaryWriter staged_;
};

// Section 15: the hero-paused flag (a load clears it again afterwards).
class CHeroPausedSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { ar.U8(g_HeroPaused ? 1 : 0); }
    void Read(plat::BinaryReader& ar, int32_t) override { staged_ = ar.U8() ? 1 : 0; }
    void Commit() override {
        if (staged_ >= 0) g_HeroPaused = uint8_t(staged_);
        staged_ = -1;
    }
    void Discard() override { staged_ = -1; }

private:
    int staged_ = -1;
};

// Section 18: the end text, only logged.
class CEndTextSaveSection final : public ISaveSection {
public:
    void Write(plat::BinaryWriter& ar) override { ar.String(kSaveEndText); }
    void Read(plat::BinaryReader& ar, int32_t) override { text_ = ar.String(); }
    void Commit() override { LOG_BLACK(text_); }
    void Discard() override { text_.clear(); }

private:
    std::wstring text_;
};

// ---- the section table ---------------------------------------------------------------------------------

struct SSaveSectionTable {
    CPersonsSaveSection persons;
    CSceneItemsSaveSection items;
    CEmptySaveSection pathFinder;
    CFlagsSaveSection flags;
    CScriptVmSaveSection vm;
    CCameraSaveSection camera;
    CRespawnSaveSection respawn;
    CClockSaveSection clock;
    CNoticeSaveSection notices;
    CHeroPausedSaveSection heroPaused;
    CEndTextSaveSection endText;

    // The save game's own sections by number; null for the sections other modules own.
    std::array<ISaveSection*, kSaveSectionCount + 1> own{};

    SSaveSectionTable() {
        own = {nullptr, &persons,    &items,  nullptr,  &pathFinder, nullptr, &flags,
               nullptr, &vm,         &camera, &respawn, nullptr,     &clock,  &notices,
               nullptr, &heroPaused, nullptr, nullptr,  &endText};
    }
};

SSaveSectionTable& SaveSections() {
    static SSaveSectionTable table;
    return table;
}

// The section in use for a number: the save game's own, else the registered one or its placeholder.
ISaveSection* ActiveSection(int32_t number) {
    ISaveSection* own = SaveSections().own[size_t(number)];
    return own ? own : GetSaveSection(number);
}

// Sets a value for the lifetime of a scope and puts the old one back.
template <typename T> class CSaveScopedValue {
public:
    CSaveScopedValue(T& target, T value) : target_(target), old_(target) { target_ = value; }
    ~CSaveScopedValue() { target_ = old_; }
    CSaveScopedValue(const CSaveScopedValue&) = delete;
    CSaveScopedValue& operator=(const CSaveScopedValue&) = delete;

private:
    T& target_;
    T old_;
};

// While the save is built, a running trade's partner holds its own items (and back again after, also when
// the save fails half way).
class CSaveTradeSwap {
public:
    CSaveTradeSwap() {
        if (g_pfnSaveDuringTrade) g_pfnSaveDuringTrade(true);
    }
    ~CSaveTradeSwap() {
        if (g_pfnSaveDuringTrade) g_pfnSaveDuringTrade(false);
    }
    CSaveTradeSwap(const CSaveTradeSwap&) = delete;
    CSaveTradeSwap& operator=(const CSaveTradeSwap&) = delete;
};

// The save file's bytes for the running game.
void BuildSaveImage(plat::BinaryWriter& ar) {
    ar.I32(kSaveFileVersion);
    ar.String(g_CurrentSceneName);
    for (int32_t n = 1; n <= kSaveSectionCount; ++n) {
        ActiveSection(n)->Write(ar);
        if (SaveSectionInfo(n).marker) ar.I32(kSaveSectionMarker);
        if (g_SaveWriteProbe) g_SaveWriteProbe(ar.Size());
    }
}

void DiscardAllSections() {
    for (int32_t n = 1; n <= kSaveSectionCount; ++n)
        ActiveSection(n)->Discard();
}

} // namespace

HRESULT SaveScreenPreview(const std::wstring& savePath) {
    CreateDirectoryTree(savePath);
    return GrabScreenPreview(SavePreviewPath(savePath), 256, 256);
}

int32_t SaveGame(const std::wstring& path, bool withPreview) {
    if (path.empty()) return 0;
    // An item on the mouse goes back into the pack first, so that the file holds the game as it goes on.
    g_Inventory.EndDragWithoutDrop();
    CreateDirectoryTree(path);
    plat::BinaryWriter ar;
    try {
        CSaveScopedValue<int32_t> mode(g_SaveLoadMode, 2);
        const CSaveTradeSwap trade;
        BuildSaveImage(ar);
    } catch (const std::exception& e) {
        LOG_ERROR(L"Save game '" + path + L"' not written: " + plat::AnsiToWide(e.what()), E_FAIL);
        return 0;
    }
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size())) {
        LOG_ERROR(L"Save game '" + path + L"' cannot be written", E_FAIL);
        return 0;
    }
    if (withPreview) GrabScreenPreview(SavePreviewPath(path), 256, 256);
    for (CPerson* p : g_AllPersons)
        p->animSet.RandomizeFrame();
    return 1;
}

std::wstring AutosavePath() {
    return SaveGamePathForName(GameText(524));
}

int32_t LoadGame(const std::wstring& path) {
    // Before the first new game the scene table is empty: a new game fills it. Should the load fail, the
    // game goes back to the state it was in (the main menu).
    const int stateBefore = GetGameState();
    bool startedNewGame = false;
    if (!g_pWorldEntry->initialised) {
        g_pWorldEntry->NewGame();
        startedNewGame = true;
    }
    const auto refuse = [&]() {
        if (startedNewGame) SetGameState(stateBefore);
        return 0;
    };

    LOG_GRAY(L"Loading " + path);
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) {
        LOG_ERROR(L"Save game '" + path + L"' cannot be opened", E_FAIL);
        return refuse();
    }

    // Everything is read into staged state first; the running game changes only after the whole file
    // read cleanly.
    std::wstring sceneName;
    int32_t version = 0;
    try {
        CSaveScopedValue<int32_t> mode(g_SaveLoadMode, 1);
        plat::BinaryReader ar(bytes);
        version = ar.I32();
        if (version < 1 || version > kSaveFileVersion) ar.Fail("file version");
        sceneName = ar.String();
        if (!IsValidSceneName(sceneName)) {
            LOG_ERROR(L"Save game '" + path + L"' names an unknown scene '" + sceneName + L"'", E_FAIL);
            DiscardAllSections();
            return refuse();
        }
        for (int32_t n = 1; n <= kSaveSectionCount; ++n) {
            const SSaveSectionInfo& info = SaveSectionInfo(n);
            if (version < info.minFileVersion) continue;
            ActiveSection(n)->Read(ar, version);
            if (info.marker && ar.I32() != kSaveSectionMarker) {
                LOG_BLACK(info.failText);
                ar.Fail("section marker");
            }
        }
    } catch (const std::exception& e) {
        DiscardAllSections();
        LOG_ERROR(L"Save game '" + path + L"' is damaged (" + plat::AnsiToWide(e.what()) + L"); not loaded",
                  E_FAIL);
        return refuse();
    }

    // The file is good: enter its scene, then let every section take over. An item on the mouse belongs
    // to the game being left; it goes home there first.
    g_Inventory.EndDragWithoutDrop();
    {
        CSaveScopedValue<int32_t> mode(g_SaveLoadMode, 1);
        g_ScriptVM.UnloadAll();
        g_SkipNextAutosave = 1;
        if (g_pfnSaveEnterScene)
            g_pfnSaveEnterScene(sceneName);
        else if (Failed(g_pWorldEntry->EnterScene(sceneName)))
            LOG_ERROR(L"Save game '" + path + L"': the scene '" + sceneName + L"' did not load", E_FAIL);
        g_SkipNextAutosave = 0;

        ActiveSection(1)->Commit();
        BuildPartyList();
        PlaceScenePersons();
        g_ManagedMeshes.LoadAll();
        ApplyModelEffectOverrides();
        BuildAnimatedObjectList();
        // Sections the file is too old to hold keep their current state.
        for (int32_t n = 2; n <= kSaveSectionCount; ++n)
            if (version >= SaveSectionInfo(n).minFileVersion) ActiveSection(n)->Commit();
    }

    g_ActivePerson = nullptr;
    g_FollowedPerson = nullptr;
    if (SSceneSlot* slot = CurrentSceneSlot()) slot->PlaceItemObjects();
    g_GlobalMap.SetLocationShownByScene(g_CurrentSceneName, 1);
    RandomizeScenePersonFrames();
    CloseOtherWindows(nullptr);
    SetGameState(GS_WORLD);
    // A saved pause never outlives the load.
    g_HeroPaused = 0;
    // The autosave was written right after a scene entry: its scene's dialog script starts again. Only
    // the file the world frame writes is the autosave; a player's save whose name (or folder) holds the
    // word is an ordinary save, and its load must not replay the arrival.
    if (!g_TriggersOff && plat::fs::SameFile(path, AutosavePath()))
        g_Dialogs.OpenDialog(g_CurrentSceneName, 0);
    // A dialog a battle left for its end belongs to the game that was running, not to the loaded one.
    g_pBattleStatus->endDialog.clear();
    CloseAllWindowsExcept(nullptr);
    g_pGameShell->MarkViewChanged();
    return 1;
}
