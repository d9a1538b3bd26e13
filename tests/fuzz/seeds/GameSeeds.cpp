// Seeds of the game-data targets: tables, item and person records, scene objects, terrain, global flags
// and the script host's saved machine, each written by the game's own writer.
#include "GameSeeds.h"

#include "FuzzSupport.h"
#include "SaveFuzzGame.h"

#include "engine/core/ImageFiles.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/persons/Alchemy.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/AnimSet.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonAI.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "game/persons/Persons.h"
#include "game/persons/ScaledValues.h"
#include "game/persons/TableIo.h"
#include "game/persons/TraderStock.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "game/world/GameObj.h"
#include "game/world/GameTime.h"
#include "game/world/ObjModel.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/SceneSettings.h"
#include "game/world/SplineList.h"
#include "game/world/Terrain.h"
#include "platform/Binary.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the input of a target that reads several formats: the selector byte first, then the body
// unchanged. Selector 2 with a five-byte body gives six bytes, 02 followed by the body.
std::vector<uint8_t> WithSelector(uint8_t selector, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out{selector};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads a file under the fuzz data folder. A failed read yields an empty vector, never a partial
// one, so the caller still writes a seed, just an empty one.
std::vector<uint8_t> SavedFile(const std::string& relative) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(fuzz::DataPath(relative), bytes)) bytes.clear();
    return bytes;
}

// Puts a few non-default values into the first records of the global definition tables. Each table
// is then saved with the game's own saver, read back and cut to three records. These tables are
// left changed for the seed functions that run later.
void GameTableSeeds(const SeedSink& seed) {
    g_PersonDefs[0].name = L"Wolf";
    g_PersonDefs[1].name = L"Bandit";
    g_AlchemyDefs[0].resultType = 12;
    g_AlchemyDefs[0].ingredientType[0] = 3;
    g_SpellDefs[0].name = L"Fire";
    g_SpellDefs[0].code = 4;
    g_ItemDefs[1].modelName = L"sword.x";
    g_ScaledValueDefs[0].name = L"Strength";
    g_ScaledValueDefs[0].base = 3;
    g_MissileDefs[0].name = L"Arrow";
    g_MissileDefs[0].speed = 20.0f;
    // Each table as its writer saves it, cut to its first three records (whole tables of 256 or 700
    // records would make every run slow): the header with the count set to 3, then the records.
    constexpr int kSeedRecords = 3;
    // Writes the first kSeedRecords entries of a table, one after another, with the given record
    // writer. The result is the body that goes after the cut header, so each table used here needs
    // at least three entries.
    auto records = [](auto& table, auto write) {
        plat::BinaryWriter w;
        for (int i = 0; i < kSeedRecords; ++i)
            write(table[size_t(i)], w);
        return w.Buffer();
    };
    // Record writer for every table whose records are written by the record's own Serialize.
    auto plain = [](const auto& d, plat::BinaryWriter& w) { d.Serialize(w); };
    // One row per table the GameTablesFuzz target reads. The rows run in order, each giving one
    // seed.
    struct {
        uint8_t selector; // as the target counts its tables
        // Writes the whole table to the given path and returns false on failure.
        bool (*save)(const std::wstring&);
        const char* file;
        // The file read back after the save. It can differ from the path given to the saver: the
        // item names are read from seed.names after saving to seed.items.
        const char* read;
        size_t countAt; // offset of the record count; 0: keep the file whole
        // The three records written above. They are appended after the header once its count has
        // been set to 3.
        std::vector<uint8_t> first;
    } tables[] = {
        {0, SavePersonTemplates, "seed.persons", "seed.persons", 4, records(g_PersonDefs, plain)},
        {1, SaveAlchemyTable, "seed.alchemy", "seed.alchemy", 4, records(g_AlchemyDefs, plain)},
        {2, SaveSpellTable, "seed.spells", "seed.spells", 4, records(g_SpellDefs, plain)},
        {3, SaveItemNames, "seed.items", "seed.names", 4,
         records(g_ItemDefs, [](const SItemDef& d, plat::BinaryWriter& w) { d.SerializeNames(w); })},
        {4, SaveItemTypes, "seed.items", "seed.items", 4, records(g_ItemDefs, plain)},
        {5, SaveScaledValueTable, "seed.values", "seed.values", 4, records(g_ScaledValueDefs, plain)},
        {6, SaveMissileTable, "seed.missiles", "seed.missiles", 8, records(g_MissileDefs, plain)},
        {7, SaveModifierTable, "seed.modif", "seed.modif", 0, {}},
    };
    // A table that fails to save is reported and skipped. The other tables still get their seeds.
    for (const auto& t : tables) {
        if (!t.save(fuzz::DataPath(t.file))) {
            std::fprintf(stderr, "vael-fuzz-seeds: %s cannot be saved\n", t.file);
            continue;
        }
        std::vector<uint8_t> bytes = SavedFile(t.read);
        // The cut needs the file to reach past its four-byte count. A file that is too short, or a
        // row with countAt 0, is seeded whole. For the missiles, countAt is 8: the first 12 bytes
        // are kept, bytes 8 to 11 become 03 00 00 00, and the three missile records follow.
        if (t.countAt > 0 && bytes.size() >= t.countAt + 4) {
            bytes.resize(t.countAt + 4);
            bytes[t.countAt] = kSeedRecords;
            bytes[t.countAt + 1] = bytes[t.countAt + 2] = bytes[t.countAt + 3] = 0;
            bytes.insert(bytes.end(), t.first.begin(), t.first.end());
        }
        // The seed name joins the selector and the file read, as in "3.seed.names". The same
        // selector is also the seed's first byte.
        seed("GameTablesFuzz", std::to_string(t.selector) + "." + t.read, WithSelector(t.selector, bytes));
    }
}

// Writes the person and item record seeds: an item tree, a trader stock, stats, skills, AI
// records, an animation set and its running state. Most carry a selector for ItemFuzz or
// PersonRecordFuzz. The two route seeds go to PersonRouteFuzz as bare records.
void RecordSeeds(const SeedSink& seed) {
    // The second child gets its own child, so the written bag nests items two levels deep.
    CItem bag(5, 1);
    bag.InsertNewChild(0, 1, 3, 40);
    bag.InsertNewChild(1, 2, 1, 50)->InsertNewChild(0, 3, 2, 50);
    plat::BinaryWriter item;
    bag.Serialize(item);
    seed("ItemFuzz", "bag.item", WithSelector(0, item.Buffer()));

    // Two stock entries plus one category flag, so the written lists and flags are not all
    // defaults.
    CTraderStock stock;
    stock.trades = true;
    stock.categoryFlags[3] = 1;
    stock.entries.push_back({1, 10, 4, 8, 24.0f, 0.5f, 0, 100});
    stock.entries.push_back({2, 5, 0, 3, 12.0f, 0.0f, 2, 100});
    plat::BinaryWriter trader;
    stock.Serialize(trader);
    seed("ItemFuzz", "trader.stock", WithSelector(1, trader.Buffer()));

    // Stats are written with their default values only.
    SPersonStats stats;
    plat::BinaryWriter statsOut;
    stats.Serialize(statsOut);
    seed("PersonRecordFuzz", "stats", WithSelector(0, statsOut.Buffer()));
    SPersonSkills skills;
    skills.timers[3] = 5;
    skills.shieldCapacity = 7;
    plat::BinaryWriter skillsOut;
    skills.Serialize(skillsOut);
    seed("PersonRecordFuzz", "skills", WithSelector(1, skillsOut.Buffer()));
    // Each of the AI lists is given content: two waypoints (one with a position, one with a script
    // function), a two-point path and a two-member group.
    CPersonAI ai;
    ai.dialogName = L"Greeting";
    ai.waypoints.resize(2);
    ai.waypoints[0].pos = {1, 0, 2};
    ai.waypoints[1].scriptFunction = L"OnArrive";
    ai.path = {{0.0f, 0.0f}, {3.0f, 4.0f}};
    ai.group = {101, 102};
    plat::BinaryWriter aiOut;
    ai.Serialize(aiOut);
    seed("PersonRecordFuzz", "ai", WithSelector(2, aiOut.Buffer()));
    // A looping square route with a pause, an action, a look and a partner wait, walked from its start.
    CPersonAI route;
    // The four corners of a 4 by 4 square at height 0, in walking order.
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f}, {0.0f, 4.0f}}) {
        route.waypoints.emplace_back();
        route.waypoints.back().pos = {x, 0.0f, z};
    }
    route.waypoints[1].pauseHere = 1;
    route.waypoints[1].actionAnim[0] = 3;
    route.waypoints[1].actionTime[0] = 500;
    route.waypoints[1].actionCount[0] = 2;
    route.waypoints[2].lookAt = true;
    route.waypoints[2].lookAtPos = {10.0f, 0.0f, 10.0f};
    route.waypoints[3].waitForId = 1;
    route.waypoints[3].waitForIndex = 0;
    // The route spans waypoints 0 to 3, all four corners, and routeLoop is set.
    route.routeFirst = 0;
    route.routeLast = 3;
    route.routeLoop = 1;
    route.mode = kAIWaypoint;
    route.group = {2};
    plat::BinaryWriter routeOut;
    route.Serialize(routeOut);
    // No selector byte here: PersonRouteFuzz takes the AI record alone.
    seed("PersonRouteFuzz", "square_route", routeOut.Buffer());
    // A follower of id 1 with a two-point path, in follow mode instead of waypoint mode.
    CPersonAI follower;
    follower.mode = kAIFollow;
    follower.followId = 1;
    follower.path = {{1.0f, 1.0f}, {2.0f, 2.0f}};
    plat::BinaryWriter followOut;
    follower.Serialize(followOut);
    seed("PersonRouteFuzz", "follower", followOut.Buffer());
    // Only the walk slot is filled (frames 0 to 12, 0.04 per frame, a sequence file), and one move
    // gets a hit frame at 4.
    CAnimSet set;
    set.slots[kAnimWalk].firstFrame = 0;
    set.slots[kAnimWalk].endFrame = 12;
    set.slots[kAnimWalk].frameTime = 0.04f;
    set.slots[kAnimWalk].sequenceFile = L"walk.anim";
    set.moves.emplace_back();
    set.moves.back().hitFrame[0] = 4;
    plat::BinaryWriter setOut;
    set.Serialize(setOut);
    seed("PersonRecordFuzz", "set.obj_model_anim", WithSelector(3, setOut.Buffer()));
    // The walk animation is set before the state is written, so the state seed holds it.
    set.SetAnimation(kAnimWalk, false);
    plat::BinaryWriter stateOut;
    set.SerializeState(stateOut);
    seed("PersonRecordFuzz", "anim.state", WithSelector(4, stateOut.Buffer()));
}

// Writes the scene seeds: an object model, a trees file, an items file, an emitters file and a
// names text, with selectors 0 to 4. It first stores an empty "tree" model among the data files,
// because the later objects are made from that path.
void SceneSeeds(const SeedSink& seed) {
    // The model the scene target registers, "tree", without meshes.
    CObjModel tree;
    plat::BinaryWriter treeOut;
    tree.Serialize(treeOut);
    // The model is stored before LoadAll and before the CreateGameObj calls below that name the
    // tree.
    fuzz::PutData("1ObjectsOnScene/tree.obj_model", treeOut.Buffer().data(), treeOut.Size());
    g_ObjModelLibrary.LoadAll();
    CObjModel model;
    model.lodMeshNames[0] = L"tree_lod0";
    model.lodDistances[0] = 50.0f;
    model.leafTexture = L"leaf.tga";
    plat::BinaryWriter modelOut;
    model.Serialize(modelOut);
    seed("SceneObjectsFuzz", "tree.obj_model", WithSelector(0, modelOut.Buffer()));

    // "00.Trees.bin" as the scene writer lays it out: version, a text, then kind, name, placement, size
    // and the object record of each object.
    plat::BinaryWriter trees;
    // The file header: the version, an empty text, then the count of 2 objects that follow.
    trees.I32(kSceneObjectsVersion);
    trees.String(L"");
    trees.I32(2);
    for (int i = 0; i < 2; ++i) {
        // Two trees, at x 0 and 1. If one cannot be made, the function returns at once, so no
        // items, emitters or names seeds are written either.
        CGameObj* o = CreateGameObj(L"..\\data\\1ObjectsOnScene\\tree", float(i), 0, 2, 0, 0.5f, 0, 1.5f,
                                    L"fuzz", kObjStatic);
        if (!o) {
            std::fprintf(stderr, "vael-fuzz-seeds: the tree object cannot be made\n");
            return;
        }
        trees.I32(kObjStatic);
        trees.String(L"1ObjectsOnScene\\tree");
        o->transform.Serialize(trees);
        trees.F32(o->size);
        o->Serialize(trees);
        // Each object is destroyed as soon as its record has been written.
        DestroyGameObj(o);
    }
    seed("SceneObjectsFuzz", "00.Trees.bin", WithSelector(1, trees.Buffer()));

    // Item type 1 gets the tree as its model, because the item objects below are made from
    // CItem(1, ...). This global change is kept.
    g_ItemDefs[1].modelName = L"..\\data\\1ObjectsOnScene\\tree.x";
    SSceneSlot slot;
    slot.name = L"fuzz";
    for (int i = 0; i < 2; ++i) {
        // An object that fails to be made is skipped, so the items file can hold fewer than two.
        CGameObj* o = CreateItemObject(float(i), 0, 1, 0, 0, 0, std::make_unique<CItem>(1, 2 + i), L"fuzz");
        if (o) slot.itemObjects.push_back(o);
    }
    plat::BinaryWriter items;
    slot.SerializeItemObjects(items);
    // The objects are destroyed and the list emptied, so the slot holds no pointers to destroyed
    // objects.
    for (CGameObj*& o : slot.itemObjects)
        DestroyGameObj(o);
    slot.itemObjects.clear();
    seed("SceneObjectsFuzz", "00.Items.bin", WithSelector(2, items.Buffer()));

    // "00.Emitters.bin" with one emitter: placement, size and the emitter's record.
    CParticleEmitter smoke;
    // An emitter named smoke with one particle. Its placement is written before its record, as the
    // file lays them out.
    smoke.paramFile = smoke.emitterName = L"smoke";
    smoke.params.defName = L"smoke";
    smoke.particles.resize(1);
    plat::BinaryWriter emitters;
    // The header: the version, then a count of 1. Placement, a size of 1.0 and the record follow.
    emitters.I32(kEmitterFileVersion);
    emitters.I32(1);
    smoke.transform.Serialize(emitters);
    emitters.F32(1.0f);
    smoke.Serialize(emitters);
    seed("SceneObjectsFuzz", "00.Emitters.bin", WithSelector(3, emitters.Buffer()));
    // A header row and two bracketed rows, with CRLF line ends, seeded as text under selector 4.
    const std::string names = "[Name] [Translation]\r\n[Wolf][Vlk]\r\n[Old Bandit][Stary bandita]\r\n";
    seed("SceneObjectsFuzz", "Persons.names",
         WithSelector(4, std::vector<uint8_t>(names.begin(), names.end())));
}

// Emitter parameters (selector 0) and emitter records (selector 1): a stream and a cycling emitter with
// running particles, written by the emitter's own writers.
void EmitterSeeds(const SeedSink& seed) {
    // A stream emitter with the frame settings filled in: frame mode 2, last frame 2, frame rate
    // 8.
    SEmitterParams stream;
    stream.mode = 1;
    stream.birthRate = 20.0f;
    stream.stepRate = 4.0f;
    stream.speedSpread = 1.0f;
    stream.widthBase = stream.heightBase = 0.2f;
    stream.spawnBox = {0.5f, 0.0f, 0.5f};
    stream.defName = L"fuzz";
    stream.frameMode = 2;
    stream.lastFrame = 2;
    stream.frameRate = 8.0f;
    seed("EmitterFuzz", "stream.t", WithSelector(0, EncodeEmitterParams(stream)));
    CParticleEmitter cycles;
    cycles.paramFile = L"fuzz";
    cycles.emitterName = L"cycles";
    cycles.params.defName = L"fuzz";
    cycles.params.cycleLength = 6;
    cycles.params.fadeLength = 2;
    cycles.params.fadeStep = 100;
    // The second particle gets a row, a key time and an origin, so the record holds a particle
    // that is not all defaults.
    cycles.particles.resize(2);
    cycles.particles[1].row = 1;
    cycles.particles[1].keyTime = 2.5f;
    cycles.particles[1].origin = {1, 0, -1};
    plat::BinaryWriter record;
    cycles.Serialize(record);
    seed("EmitterFuzz", "cycles.record", WithSelector(1, record.Buffer()));
}

// Makes a 64 by 64 terrain twice, with n set to 1 and then to 2, and seeds what each writes. A
// failed Create stops the whole function, so the edit seeds below are not written either.
void TerrainSeeds(const SeedSink& seed) {
    for (int32_t n : {1, 2}) {
        CTerrain terrain;
        if (Failed(terrain.Create(64.0f, 64.0f, n, 9, 1.0f, nullptr, CTerrain::kFileVersion))) {
            std::fprintf(stderr, "vael-fuzz-seeds: the terrain cannot be made\n");
            return;
        }
        plat::BinaryWriter out;
        terrain.Write(out);
        // The seed names are terrain1.bin and terrain2.bin.
        seed("TerrainFuzz", "terrain" + std::to_string(n) + ".bin", out.Buffer());
    }
    // The editor's height inputs: two points, and a 2 x 2 picture.
    plat::BinaryWriter points;
    // A count of 2, then six floats: two points of three floats each.
    points.I32(2);
    for (float f : {1.2f, 5.0f, -0.9f, -3.9f, -2.0f, 3.9f})
        points.F32(f);
    seed("TerrainEditFuzz", "points.bin", points.Buffer());
    const uint32_t pixels[4] = {0xFF840000u, 0xFF800000u, 0xFF7C0000u, 0xFF8A00FFu};
    // The 2 by 2 picture is encoded as TGA by the same writer the game uses.
    seed("TerrainEditFuzz", "height.tga", CTgaImage::Encode(pixels, 2, 2));
}

// Sets an int, a float and a string flag. It seeds the full Serialize output, then a hand-written
// section with only those three records.
void FlagSeeds(const SeedSink& seed) {
    auto flags = std::make_unique<CGlobalFlags>();
    flags->SetInt(L"quest", L"step", 3);
    flags->SetFloat(L"quest", L"weight", 1.5f);
    flags->SetString(L"story", L"name", L"Wolf");
    plat::BinaryWriter whole;
    flags->Serialize(whole);
    seed("GlobalFlagsFuzz", "flags", whole.Buffer());
    // The same section with only the three used records (a shorter list clears the rest).
    plat::BinaryWriter used;
    // Entries 0 to 2 are taken as the three flags set above. Each is written in the order group,
    // name, int, float, text, used.
    used.I32(CGlobalFlags::kSaveVersion);
    used.I32(3);
    for (int i = 0; i < 3; ++i) {
        const SGlobalFlag& f = flags->Entry(i);
        used.String(f.group);
        used.String(f.name);
        used.I32(f.intValue);
        used.F32(f.floatValue);
        used.String(f.textValue);
        used.I32(f.used);
    }
    seed("GlobalFlagsFuzz", "used", used.Buffer());
}

// Registers the host functions and compiles a loop script that calls them. It seeds the global
// machine's state twice: just after loading, and after Run(40). A failed registration or compile
// writes no seeds.
void HostStateSeeds(const SeedSink& seed) {
    if (!RegisterScriptHostFunctions()) {
        std::fprintf(stderr, "vael-fuzz-seeds: the script functions cannot be registered\n");
        return;
    }
    // The loop body calls flag, person, random, trigger and quest host functions. The saved
    // machine therefore holds calls of each kind in its code.
    const std::wstring body = L"var count;\r\n"
                              L"func _Main() {\r\n"
                              L"  var i; i = 0;\r\n"
                              L"  while (i < 1000) {\r\n"
                              L"    SetFlagInteger(\"quest\", \"step\", i);\r\n"
                              L"    i = GetFlagInteger(\"quest\", \"step\") + 1;\r\n"
                              L"    SetFlagString(\"quest\", \"text\", \"t\" + i);\r\n"
                              L"    count = PersonGetGold(i) + GetRandomInt(0, i);\r\n"
                              L"    PersonSetHITS(GetPersonByName(\"Wolf\"), 3);\r\n"
                              L"    DebugInt(TriggerGetIDByName(\"gate\"));\r\n"
                              L"    QuestInProgress(i);\r\n"
                              L"  }\r\n"
                              L"}\r\n";
    // The imports header is converted to wide text and goes in front of the body.
    const std::wstring text = plat::AnsiToWide(BuildScriptImportsHeader()) + body;
    // A negative result means the compile failed. The status text then explains why.
    const int32_t thread = g_ScriptVM.CompileStringAndLoad(text, 16, 4096);
    if (thread < 0) {
        std::fprintf(stderr, "vael-fuzz-seeds: the host script does not compile: %s\n",
                     plat::WideToAnsi(g_ScriptVM.GetStatusText()).c_str());
        return;
    }
    plat::BinaryWriter loaded;
    g_ScriptVM.SerializeVm(loaded);
    seed("ScriptHostStateFuzz", "loaded.state", loaded.Buffer());
    // The run happens between the two SerializeVm calls, so running.state differs from
    // loaded.state by what those 40 steps did.
    g_ScriptVM.Run(40);
    plat::BinaryWriter running;
    g_ScriptVM.SerializeVm(running);
    seed("ScriptHostStateFuzz", "running.state", running.Buffer());
    // Unloads the script, so the global machine no longer holds it when SaveGameSeeds runs.
    g_ScriptVM.UnloadAll();
}

// Saves of the save target's game in progress, in its own scene and after a move to another one.
void SaveGameSeeds(const SeedSink& seed) {
    fuzz::SetupSaveFuzzGame();
    const std::wstring path = fuzz::DataPath("seed.save");
    // Both saves go to the same seed.save, and each is read back right away, before the next save
    // overwrites it. A save that fails writes no seed.
    if (SaveGame(path, false)) seed("SaveGameFuzz", "game.save", SavedFile("seed.save"));
    SetCurrentScene(L"field");
    if (SaveGame(path, false)) seed("SaveGameFuzz", "field.save", SavedFile("seed.save"));
    // The function leaves the current scene set to town.
    SetCurrentScene(L"town");
}

} // namespace

// Writes the story seeds: a trigger list, a journal, a quest text file, a quest save section, and
// two dialog save sections.
void StorySeeds(const SeedSink& seed) {
    CTriggerList triggers;
    // One trigger of each shape (circle, box, triangle, fence) across two scenes. Only the circle
    // has a script.
    triggers.AddCircle(L"ludia05 town", L"well", 102, 1, -6, 0, -6, 4, L"func Event(id, a, b, c) { }");
    triggers.AddBox(L"ludia05 town", L"gate", 103, 0, 0, 0, 0, 2, 2, 2, L"");
    triggers.AddTriangle(L"tannery", L"corner", 104, 1, 0, 0, 10, 0, 0, -10, 0, 5, L"");
    // The fence's points are set on the reference AddFence returns.
    triggers.AddFence(L"tannery", L"fence", 105, 1, 0, 0, L"", 3).points = {{0, 0, 0}, {10, 0, 0}};
    plat::BinaryWriter list;
    triggers.Serialize(list);
    seed("TriggerListFuzz", "newgame_triggers.dat", list.Buffer());

    // A dialog record with one text and one choice, then OnOpen, then a journal note. All of it is
    // written into one section.
    auto journal = std::make_unique<CUI_JournalMenu>();
    journal->BeginDialogRecord(L"town_elder.dlg", 0, 40);
    journal->AddDialogText(40, L"Welcome, traveller.");
    journal->AddChoiceText(L"Is there work?", 1);
    journal->OnOpen();
    journal->AddJournal(L"Note", L"The well is dry.");
    plat::BinaryWriter section;
    journal->Serialize(section);
    seed("JournalFuzz", "journal", section.Buffer());

    // Texts 40 and 41 hold the status words that two of the quest rows use. Both are cleared again
    // once the seed is written.
    g_GameTexts[0][40] = L"in progress";
    g_GameTexts[0][41] = L"Finished";
    const char questFile[] = "1, 0, in progress, \"The dry well\", \"Find out why the well is dry.\";\r\n"
                             "2, 150, , \"Wolves\", \"Drive the wolves from the field.\";\r\n"
                             "3, 20, Finished, \"Letter\", \"Bring the letter to the elder.\";\r\n";
    // sizeof minus 1 drops the closing zero of the literal.
    seed("QuestFileFuzz", "Quests.ini", std::vector<uint8_t>(questFile, questFile + sizeof(questFile) - 1));
    g_GameTexts[0][40].clear();
    g_GameTexts[0][41].clear();

    // Two quests, both set in progress, then the first finished, plus two hints shown.
    auto quests = std::make_unique<CQuests>();
    quests->AddOrUpdate(1, 0, kQuestNotStarted, L"The dry well", L"Find out why the well is dry.");
    quests->AddOrUpdate(2, 150, kQuestNotStarted, L"Wolves", L"Drive the wolves from the field.");
    quests->SetInProgress(1);
    quests->SetInProgress(2);
    quests->SetFinished(1);
    quests->ShowHint(L"_hint_map", 0);
    quests->ShowHint(L"_hint_equip", 0);
    plat::BinaryWriter questSection;
    quests->Write(questSection);
    seed("QuestSaveFuzz", "quests", questSection.Buffer());

    auto dialogs = std::make_unique<CDialogs>();
    plat::BinaryWriter idle;
    dialogs->Write(idle);
    seed("DialogSaveFuzz", "idle", idle.Buffer());
    // A conversation that waits: thread 0, two speakers and a waiting person (what a save in the middle
    // of a conversation holds; written field by field, as the thread is not the writer's own here).
    plat::BinaryWriter talking;
    talking.I32(2);
    talking.I32(0);
    talking.U8(0);
    talking.I32(0);
    talking.I32(12);
    talking.I32(-1);
    talking.I32(1);
    talking.I32(12);
    talking.I32(3);
    talking.I32(5);
    // Six floats: 0, 0.5, 1.0, 1.5, 2.0, 2.5.
    for (int i = 0; i < 6; ++i)
        talking.F32(0.5f * float(i));
    talking.U8(1);
    talking.U8(1);
    seed("DialogSaveFuzz", "talking", talking.Buffer());
}

// Builds five eye points along x, at height 3 and z 4, with targets whose z alternates between 0
// and 1 (k % 2). These points feed a camera path, a closed spline and the camera sequence table.
void CameraSeeds(const SeedSink& seed) {
    std::vector<SVec3> eye, target;
    for (int k = 0; k < 5; ++k) {
        eye.emplace_back(float(k), 3.0f, 4.0f);
        target.emplace_back(float(k), 0.0f, float(k % 2));
    }
    seed("CameraPathFuzz", "move01.camera", EncodeCameraPath(2, 10, eye, target));
    CSplineList splines;
    CSpline& route = splines.AddNew();
    route.name = L"Route";
    route.closed = true;
    for (const SVec3& at : eye) {
        SSplinePoint& point = route.points.emplace_back();
        point.position = point.extraThird = at;
        point.second = SVec3(at.x, at.y + 1.0f, at.z);
        point.name = L"p";
    }
    // Lengths are computed after all five points are in.
    route.ComputeLengths();
    plat::BinaryWriter splineFile;
    splines.WriteTo(splineFile);
    seed("SplineListFuzz", "all_splines.splines", splineFile.Buffer());
    ResetCameraSequenceTable();
    // The sub-sequence is filled once and copied to slot 3 of the big boss sequence, so two
    // sequences are enabled.
    SCameraSubsequence& sub = g_CameraSequences[kSeqEnterBattle].subsequences[0];
    sub.enabled = true;
    sub.pathSlot = 0;
    sub.rate = 10.0f;
    sub.holdTime = 0.5f;
    sub.heightMode = 2;
    g_CameraSequences[kSeqEnterBattleBigBoss].subsequences[3] = sub;
    plat::BinaryWriter sequences;
    EncodeCameraSequences(sequences);
    // The second reset leaves the global table as reset made it, not holding this seed's edits.
    ResetCameraSequenceTable();
    seed("CameraSequencesFuzz", "camera.sequences", sequences.Buffer());
}

// Two locations, joined by one road from location 0 to 1. The road's four points start at the
// town's 300, 330 and end at the tannery's 560, 470. It carries one encounter and two trigger ids.
void WorldMapSeeds(const SeedSink& seed) {
    SMapPoints points;
    SMapLocation town, tannery;
    town.name = L"Ludia", town.scene = L"ludia05 town", town.x = 300, town.y = 330, town.node = 0;
    tannery.name = L"Tannery", tannery.scene = L"ludia07 garbiar", tannery.x = 560, tannery.y = 470;
    tannery.node = 1;
    points.locations = {town, tannery};
    SMapPath road;
    road.from = 0, road.to = 1;
    road.points = {{300, 330, 0}, {380, 360, 0}, {470, 440, 0}, {560, 470, 0}};
    road.encounters = {{L"wolves", 100.0f, 1, 2, L"pack", 32, 32}};
    road.triggerA = 101, road.triggerB = 201;
    points.paths = {road};
    plat::BinaryWriter file;
    WriteGlobalPoints(file, points);
    seed("GlobalPointsFuzz", "GlobalPoints.pts", file.Buffer());
}

// The small records of WorldRecordFuzz, each behind its selector byte.
void WorldRecordSeeds(const SeedSink& seed) {
    // A static tree object with a trigger id, an animation mode and speed, and an effect template
    // set before it is written.
    CGameObj object;
    object.InitFromName(L"..\\data\\1ObjectsOnScene\\tree", 4, 0, -2, 0, 1.0f, 0, 3.0f, kObjStatic);
    object.sceneName = L"town";
    object.triggerId = 102;
    object.anim.enabled = 1;
    object.anim.modes[1] = 1;
    object.anim.speeds[1] = 30.0f;
    object.SetEffectTemplate(12);
    plat::BinaryWriter objectOut;
    object.Serialize(objectOut);
    seed("WorldRecordFuzz", "object", WithSelector(0, objectOut.Buffer()));

    // The clock is set to hour 20. One script is set for hour 6 and one to run after time 3, so
    // both script lists are written.
    CGameTime clock;
    clock.hour = 20;
    clock.RunScriptInHour(6, L"Dawn");
    clock.RunScriptAfterTime(3, L"Rain");
    plat::BinaryWriter clockOut;
    clock.Serialize(clockOut);
    seed("WorldRecordFuzz", "clock", WithSelector(1, clockOut.Buffer()));

    // The map state is written field by field. Only the entry rule and note counts are marked.
    plat::BinaryWriter map;
    map.I32(4);
    map.I32(300);
    map.I32(330);
    map.I32(0);
    map.I32(2);
    map.String(L"Town");
    map.I32(1);
    map.String(L"Field");
    map.I32(0);
    map.I32(1); // one entry rule
    map.I32(2);
    map.String(L"Field");
    map.U8(0);
    map.U8(1);
    map.String(L"");
    map.String(L"no_entry");
    map.U8(1);
    map.String(L"cave");
    map.String(L"field");
    map.I32(1); // one note
    map.F32(1.0f);
    map.F32(0.0f);
    map.F32(2.0f);
    map.String(L"town");
    map.String(L"The well");
    seed("WorldRecordFuzz", "map.state", WithSelector(2, map.Buffer()));

    CAlchemy alchemy;
    alchemy.level = 2;
    alchemy.essence[1] = 30;
    alchemy.LearnRecipe(5);
    alchemy.bag.InsertNewChild(0, 2, 4, 100);
    plat::BinaryWriter alchemyOut;
    alchemy.Serialize(alchemyOut);
    seed("WorldRecordFuzz", "alchemy", WithSelector(3, alchemyOut.Buffer()));

    // The global settings are copied first and restored after writing, so later seed functions see
    // them unchanged.
    const SSceneSettings kept = g_SceneSettings;
    g_SceneSettings.music[0] = L"town.night";
    g_SceneSettings.music[1] = L"harbour";
    g_SceneSettings.footsteps[0] = L"step_grass";
    g_SceneSettings.residentBattles[0] = L"battle01 forest";
    g_SceneSettings.loadingPicture = L"loading town.jpg";
    plat::BinaryWriter settings;
    SerializeSceneSettings(settings);
    g_SceneSettings = kept;
    seed("WorldRecordFuzz", "00.Terrain.info", WithSelector(4, settings.Buffer()));
}

// Runs the seed groups in a fixed order. GameTableSeeds runs before SceneSeeds, so the item table
// seeds still hold sword.x for item type 1. SceneSeeds then points that item at the tree model.
// HostStateSeeds unloads its script before SaveGameSeeds.
void WriteGameSeeds(const SeedSink& seed) {
    CameraSeeds(seed);
    WorldMapSeeds(seed);
    StorySeeds(seed);
    GameTableSeeds(seed);
    RecordSeeds(seed);
    SceneSeeds(seed);
    EmitterSeeds(seed);
    TerrainSeeds(seed);
    FlagSeeds(seed);
    HostStateSeeds(seed);
    WorldRecordSeeds(seed);
    SaveGameSeeds(seed);
}
