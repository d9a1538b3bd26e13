/*
 * Tests how scene objects are stored and handled. This covers the "00.Trees.bin" object file in
 * versions 1 to 5, item-object and emitter files, destroying sector objects, the editor's mark,
 * move and remove functions, XML import and scene script functions. Before each test the fixture
 * writes house and well box models, points item definition 100 at the well mesh and builds a
 * scene. SceneObjects collects every object in the current terrain's sorted sector lists, which is
 * how the tests see what a load put into the world. OldTreeRecord and OldTrees write files in the
 * older layouts, so each version branch of the loader can be exercised against the same two
 * objects.
 */
#include "WorldFixture.h"

#include "engine/core/Html.h"
#include "engine/effects/EffectInstance.h"
#include "engine/script/ScriptHost.h"
#include "game/story/ScriptFunctions.h"
#include "game/world/SceneObjects.h"

#include <cmath>

namespace {

using namespace worldtest;

class SceneObjectsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        WriteBoxModel("demo/house", {-4, 0, -4}, {4, 6, 4});
        WriteBoxModel("demo/well", {-1, 0, -1}, {1, 1, 1});
        LoadCatalogues();
        // Item objects built from CItem(100) get the well as their model through this path.
        g_ItemDefs[100].modelName = g_DataRoot + L"1ObjectsOnScene\\demo\\well.mesh";
        MakeScene();
    }
    void WriteScene(const std::string& file, const std::vector<uint8_t>& bytes) {
        // Every scene file in these tests goes into the town scene folder, where LoadSceneObjects
        // and the slot loaders read it.
        Data("1Scenes/town/" + file, bytes);
    }
    static std::vector<CGameObj*> SceneObjects() {
        std::vector<CGameObj*> out;
        // The order follows the sector lists and is not the creation order, so tests pick objects
        // by kind or position, or sort them.
        for (CSectorObjects* l : g_CurrentTerrain->sortedLists)
            for (CGameObj* o : l->objects)
                out.push_back(o);
        return out;
    }
    // One record of "00.Trees.bin" in the given version's layout, with a version-14 object record.
    static void OldTreeRecord(plat::BinaryWriter& w, int32_t version, int32_t type, const std::wstring& path,
                              const SVec3& p, float yawDegrees, int32_t recordKind = 0) {
        // Each record starts with its type and model path, and the rest of the layout depends on
        // the version.
        w.I32(type);
        w.String(path);
        // Version 1 stores the position, three raw floats with the yaw in degrees in the middle, a
        // size of 2, and a trailing string the loader must step over.
        if (version == 1) {
            w.F32(p.x);
            w.F32(p.y);
            w.F32(p.z);
            w.F32(0);
            w.F32(yawDegrees);
            w.F32(0);
            w.F32(2.0f);
            w.String(L"ignored");
            return;
        }
        SMover m;
        m.position = p;
        // From version 2 the yaw is stored in radians through SMover. For example, 90 ×
        // 0.017453292 = 1.5707964, the yaw the version test expects.
        m.yaw = yawDegrees * 0.017453292f;
        // Versions 4 and 5 use the current mover layout, and versions 2 and 3 use the old one.
        if (version >= 4)
            m.Serialize(w);
        else
            m.SerializeOld(w);
        w.F32(2.0f);
        // From version 3 a full object record follows. Its kind is recordKind when one is given,
        // otherwise the record type. Its id of 7000 lets the tests check that stored ids survive
        // loading.
        if (version >= 3) {
            CGameObj o;
            o.InitFromName(L"..\\data\\" + path, p.x, p.y, p.z, 0, m.yaw, 0, 2.0f,
                           recordKind ? recordKind : type);
            o.objectId = 7000;
            o.Serialize(w);
        }
    }
    static std::vector<uint8_t> OldTrees(int32_t version, int32_t extraType = 0) {
        plat::BinaryWriter w;
        w.I32(version);
        // Only version 5 and later carry this header string after the version number.
        if (version >= 5) w.String(L"VERSION 5");
        // The record count is 3 when an extra record is placed between the house and the well.
        w.I32(extraType ? 3 : 2);
        // The house sits at x = 12, the optional extra record at x = 0 and the well at x = -6.
        // Sorting by x therefore separates them.
        OldTreeRecord(w, version, 5, L"1ObjectsOnScene\\demo\\house", {12, 0, -8}, 90.0f);
        if (extraType) OldTreeRecord(w, version, extraType, L"1ObjectsOnScene\\demo\\well", {0, 0, 0}, 0.0f);
        OldTreeRecord(w, version, 5, L"1ObjectsOnScene\\demo\\well", {-6, 0, -6}, 0.0f);
        return w.Buffer();
    }
};

TEST_F(SceneObjectsTest, TreesFileRoundTripsThroughItsWriter) {
    CGameObj* house =
        CreateGameObj(ObjName(L"demo\\house"), 12, 0, -8, 0, 1.0f, 0, 6.0f, L"town", kObjStatic);
    house->triggerId = 4;
    CGameObj* glow = CreateGameObj(ObjName(L"demo\\well"), -6, 0, -6, 0, 0, 0, 1.0f, L"town", kObjEffect);
    glow->SetEffectTemplate(12);
    g_ItemDefs[100].groundScale = 0.5f;
    CGameObj* item = CreateItemObject(1, 0, 1, 0, 0, 0, std::make_unique<CItem>(100), L"town");
    for (CGameObj* o : {house, glow, item}) {
        AddObjectToScene(o);
        o->Allocate();
    }
    g_SceneSlots[0].itemObjects.push_back(item);
    const std::string path = dir.Path() + "/data/1Scenes/town/00.Trees.bin";
    dir.Mkdir("data/1Scenes/town");
    // Saving takes a full path, while loading below takes a name inside the scene folder.
    ASSERT_TRUE(SaveSceneObjects(std::wstring(path.begin(), path.end())));

    LoadSceneObjects(L"00.Trees.bin");
    const auto objects = SceneObjects();
    ASSERT_EQ(objects.size(), 2u); // the item is out of the sectors, not destroyed
    EXPECT_EQ(g_SceneSlots[0].itemObjects.size(), 1u);
    // The sector order is not fixed, so the house is chosen by its static kind.
    const CGameObj* h = objects[0]->kind == kObjStatic ? objects[0] : objects[1];
    const CGameObj* g = objects[0]->kind == kObjStatic ? objects[1] : objects[0];
    EXPECT_EQ(h->name, ObjName(L"demo\\house"));
    EXPECT_FLOAT_EQ(h->transform.yaw, 1.0f);
    EXPECT_FLOAT_EQ(h->size, 6.0f);
    EXPECT_EQ(h->triggerId, 4);
    EXPECT_FALSE(g_CollOctree.Contains(h)); // the scene entry fills the grid once every mesh is loaded
    EXPECT_EQ(g->kind, kObjEffect);
    ASSERT_NE(g->effect, nullptr);
    EXPECT_EQ(g->effect->templateId, 12);
    // After the reload, the house's first LOD mesh holds one reference above kPinnedMeshCount.
    EXPECT_EQ(g_ManagedMeshes.counts[static_cast<size_t>(h->lodMeshes[0])], kPinnedMeshCount + 1);
}

TEST_F(SceneObjectsTest, OlderTreesFilesLoadTheSameObjects) {
    // Every version must load the same two objects. Sorting by descending x puts the house (x =
    // 12) before the well (x = -6).
    for (int32_t version : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        WriteScene("00.Trees.bin", OldTrees(version));
        LoadSceneObjects(L"00.Trees.bin");
        auto objects = SceneObjects();
        ASSERT_EQ(objects.size(), 2u);
        std::sort(objects.begin(), objects.end(),
                  [](CGameObj* a, CGameObj* b) { return a->transform.position.x > b->transform.position.x; });
        EXPECT_EQ(objects[0]->name, ObjName(L"demo\\house"));
        EXPECT_FLOAT_EQ(objects[0]->transform.position.z, -8.0f);
        EXPECT_NEAR(objects[0]->transform.yaw, 1.5707964f, 1e-5);
        // The size comes from the stored 2.0, not from the model's bounds.
        EXPECT_FLOAT_EQ(objects[0]->size, 2.0f);
        EXPECT_EQ(objects[1]->name, ObjName(L"demo\\well"));
        // Only versions with the object record keep the stored id of 7000.
        EXPECT_EQ(objects[0]->objectId >= 7000, version >= 3);
    }
    // After loading, the id counter has moved past the ids read from the files.
    EXPECT_GT(g_NextObjectId, 7000);
}

TEST_F(SceneObjectsTest, UnknownRecordTypesAreSkippedOrRefused) {
    // Versions 1 and 2 records have one layout for every type: the unknown one is skipped.
    for (int32_t version : {1, 2}) {
        WriteScene("00.Trees.bin", OldTrees(version, 7));
        LoadSceneObjects(L"00.Trees.bin");
        EXPECT_EQ(SceneObjects().size(), 2u) << version;
    }
    // Type 12 is read from version 2 on, but not from version 1.
    WriteScene("00.Trees.bin", OldTrees(1, 12));
    LoadSceneObjects(L"00.Trees.bin");
    EXPECT_EQ(SceneObjects().size(), 2u);
    // From version 3 an unknown record cannot be stepped over: the whole file is refused.
    WriteScene("00.Trees.bin", OldTrees(5, 7));
    LoadSceneObjects(L"00.Trees.bin");
    // Even the house record read before the unknown one is not kept.
    EXPECT_TRUE(SceneObjects().empty());
}

TEST_F(SceneObjectsTest, RecordOfAKindNoSceneObjectHasRefusesTheFile) {
    // Writes a version-5 file whose second record keeps type 5 but carries recordKind as the kind
    // of its object record.
    const auto file = [](int32_t recordKind) {
        plat::BinaryWriter w;
        w.I32(5);
        w.String(L"VERSION 5");
        w.I32(2);
        OldTreeRecord(w, 5, 5, L"1ObjectsOnScene\\demo\\house", {12, 0, -8}, 0.0f);
        OldTreeRecord(w, 5, 5, L"1ObjectsOnScene\\demo\\well", {-6, 0, -6}, 0.0f, recordKind);
        return w.Buffer();
    };
    // A person or an emitter would be taken for one by its kind; a sky or nothing is no scene object.
    for (int32_t kind : {int32_t(kObjPerson), int32_t(kObjEmitter), int32_t(kObjSky), 2, -5}) {
        WriteScene("00.Trees.bin", file(kind));
        LoadSceneObjects(L"00.Trees.bin");
        // Each of these kinds refuses the whole file, including the valid house record.
        EXPECT_TRUE(SceneObjects().empty()) << kind;
    }
    // The two kinds such a file holds load whatever type the entry names.
    WriteScene("00.Trees.bin", file(kObjEffect));
    LoadSceneObjects(L"00.Trees.bin");
    // An effect-kind object record is accepted under a record of type 5.
    EXPECT_EQ(SceneObjects().size(), 2u);
}

TEST_F(SceneObjectsTest, ModelsThatCannotBeMadeAreSkippedInStep) {
    plat::BinaryWriter w;
    w.I32(5);
    w.String(L"VERSION 5");
    w.I32(2);
    // No model exists for "gone", so that record is dropped while reading carries on to the well
    // at x = 3.
    OldTreeRecord(w, 5, 5, L"1ObjectsOnScene\\demo\\gone", {0, 0, 0}, 0.0f);
    OldTreeRecord(w, 5, 5, L"1ObjectsOnScene\\demo\\well", {3, 0, 3}, 0.0f);
    WriteScene("00.Trees.bin", w.Buffer());
    LoadSceneObjects(L"00.Trees.bin");
    const auto objects = SceneObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FLOAT_EQ(objects[0]->transform.position.x, 3.0f);
}

TEST_F(SceneObjectsTest, TruncatedTreesFileLeavesNoObjects) {
    const auto bytes = OldTrees(5);
    // Every seventh prefix length is tried, starting with the empty file. None of them may leave
    // any object, so loading is all-or-nothing.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        WriteScene("00.Trees.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        LoadSceneObjects(L"00.Trees.bin");
        EXPECT_TRUE(SceneObjects().empty()) << n;
    }
}

TEST_F(SceneObjectsTest, ItemObjectsRoundTripWithAnglesInDegrees) {
    SSceneSlot& slot = g_SceneSlots[0];
    // A stack of 3 of item 100, whose count must come back after the round trip.
    auto stack = std::make_unique<CItem>(100, 3);
    // A pitch of 0.5 radians, which the file stores in degrees.
    CGameObj* a = CreateItemObject(-3, 0, 12, 0.5f, 0, 0, std::move(stack), L"town");
    a->availability = 5;
    a->spareValue = -2;
    a->objectId = 9000;
    CGameObj* taken = CreateItemObject(2, 0, 14, 0, 0, 0, std::make_unique<CItem>(100), L"town");
    // With self cleared, the record is written without its item.
    taken->item->self = nullptr; // the item went elsewhere
    slot.itemObjects = {a, taken};
    plat::BinaryWriter w;
    slot.SerializeItemObjects(w);

    plat::BinaryReader peek(w.Buffer());
    // Skips the 8 bytes that come before the records.
    peek.Skip(8);
    SItemObjectRecord first;
    first.Serialize(peek);
    // For example, 0.5 rad × 57.2958 gives 28.6479 degrees on disk.
    EXPECT_NEAR(first.angles[0], 28.6479f, 1e-3);
    SItemObjectRecord second;
    second.Serialize(peek);
    EXPECT_EQ(second.item, nullptr); // stored without item: no object comes back for it
    EXPECT_TRUE(peek.AtEnd());

    plat::BinaryReader r(w.Buffer());
    SSceneSlot other;
    other.name = L"town";
    // The same member reads when given a reader. Only the record that still has an item becomes an
    // object.
    other.SerializeItemObjects(r);
    ASSERT_EQ(other.itemObjects.size(), 1u);
    const CGameObj* back = other.itemObjects[0];
    EXPECT_NEAR(back->transform.pitch, 0.5f, 1e-5);
    EXPECT_EQ(back->item->count, 3);
    EXPECT_EQ(back->availability, 5);
    EXPECT_EQ(back->spareValue, -2);
    EXPECT_EQ(back->objectId, 9000);
    EXPECT_EQ(back->sceneName, L"town");
    EXPECT_GT(g_NextObjectId, 9000);

    // Every truncation is refused and the slot keeps what it had.
    for (size_t n = 0; n < w.Buffer().size(); ++n) {
        plat::BinaryReader t(w.Buffer().data(), n);
        EXPECT_THROW(other.SerializeItemObjects(t), plat::ReadError) << n;
        EXPECT_EQ(other.itemObjects.size(), 1u);
    }
    // other is local to this test, so its object is destroyed here.
    for (CGameObj*& o : other.itemObjects)
        DestroyGameObj(o);
}

TEST_F(SceneObjectsTest, ItemsFileLoadsIntoTheSlotAndPlacesOnEntry) {
    SSceneSlot& slot = g_SceneSlots[0];
    slot.itemObjects = {CreateItemObject(-3, 0, 12, 0, 0, 0, std::make_unique<CItem>(100), L"town")};
    dir.Mkdir("data/1Scenes/town");
    // The scene folder must exist before saving.
    ASSERT_TRUE(slot.SaveItemObjects());
    ClearAllItemObjects();
    EXPECT_TRUE(slot.itemObjects.empty());
    // Loading fills only the slot's list. Objects enter the sectors on PlaceItemObjects and leave
    // them on TakeItemObjectsOutOfSectors, while the slot keeps them throughout.
    slot.LoadItemObjects();
    ASSERT_EQ(slot.itemObjects.size(), 1u);
    EXPECT_TRUE(SceneObjects().empty());
    slot.PlaceItemObjects();
    EXPECT_EQ(SceneObjects(), slot.itemObjects);
    TakeItemObjectsOutOfSectors();
    EXPECT_TRUE(SceneObjects().empty());
    EXPECT_EQ(slot.itemObjects.size(), 1u);
}

TEST_F(SceneObjectsTest, EmitterFiles) {
    SSceneSlot& slot = g_SceneSlots[0];
    EXPECT_FALSE(slot.LoadEmitters(L"00.Emitters.bin")); // missing
    dir.Mkdir("data/1Scenes/town");
    // Saving an empty slot gives a file that loads and leaves no emitters.
    ASSERT_TRUE(slot.SaveEmitters(L"00.Emitters.bin"));
    EXPECT_TRUE(slot.LoadEmitters(L"00.Emitters.bin"));
    EXPECT_TRUE(slot.emitters.empty());
    plat::BinaryWriter w;
    // The header declares one emitter but no record follows, so the load fails.
    w.I32(2);
    w.I32(1);
    WriteScene("00.Emitters.bin", w.Buffer());
    EXPECT_FALSE(slot.LoadEmitters(L"00.Emitters.bin"));
    // Three bytes are too short for the leading 32-bit value.
    WriteScene("00.Emitters.bin", {2, 0, 0});
    EXPECT_FALSE(slot.LoadEmitters(L"00.Emitters.bin"));
}

TEST_F(SceneObjectsTest, DestroyingObjectsKeepsPersons) {
    auto* p = new CPerson();
    p->InitFromName(ObjName(L"demo\\well"), 1, 0, 1, 0, 0, 0, 1, kObjPerson);
    g_AllPersons.push_back(p);
    AddObjectToScene(p);
    AddObjectToScene(CreateGameObj(ObjName(L"demo\\well"), 2, 0, 2, 0, 0, 0, 1, L"town", kObjStatic));
    AddObjectToScene(CreateGameObj(L"emitter", 2, 0, 2, 0, 0, 0, 1, L"town", kObjEmitter));
    g_SceneSlots[0].emitters.clear(); // owned by the sector pass below
    // Only the static well goes, leaving the person and the emitter. The sector pass then removes
    // the emitter too.
    DestroyStaticObjects();
    EXPECT_EQ(SceneObjects().size(), 2u);
    DestroySectorObjects();
    EXPECT_EQ(SceneObjects(), std::vector<CGameObj*>{p});
}

TEST_F(SceneObjectsTest, EditorMarksMovesAndRemovesObjects) {
    CGameObj* a = CreateGameObj(ObjName(L"demo\\well"), 2, 0, 3, 0, 0, 0, 1, L"town", kObjStatic);
    CGameObj* b = CreateGameObj(ObjName(L"demo\\well"), -5, 0, 3, 0, 0, 0, 1, L"town", kObjStatic);
    CGameObj* c = CreateGameObj(ObjName(L"demo\\house"), 4, 0, 8, 0, 0, 0, 1, L"town", kObjStatic);
    for (CGameObj* o : {a, b, c})
        ASSERT_TRUE(AddObjectToScene(o));
    b->marked = 1;                               // an old mark outside the rectangle goes
    // The rectangle's x and z run from 0 to 4 and 0 to 8. a at (2, 3) is inside, c at (4, 8) sits
    // on a corner, and b at x = -5 is outside.
    EXPECT_EQ(MarkObjectsInRect(4, 8, 0, 0), 2); // corners in either order, edges included
    EXPECT_EQ(a->marked, 1);
    EXPECT_EQ(b->marked, 0);
    EXPECT_EQ(c->marked, 1);

    // The offsets are added to every position. b goes from (-5, 0, 3) to (-4, 2, 0), and a's x
    // goes from 2 to 3 and its z from 3 to 0.
    MoveAllSceneObjects(1, 2, -3);
    EXPECT_EQ(b->transform.position, SVec3(-4, 2, 0));
    EXPECT_FLOAT_EQ(a->worldMatrix._41, 3.0f); // the matrices follow
    EXPECT_FLOAT_EQ(a->worldMatrix._43, 0.0f);
    EXPECT_EQ(SceneObjects().size(), 3u);

    // a and c are removed. A second call finds no marks, and a far rectangle marks nothing.
    EXPECT_EQ(RemoveMarkedObjects(), 2);
    EXPECT_EQ(SceneObjects(), std::vector<CGameObj*>{b});
    EXPECT_EQ(RemoveMarkedObjects(), 0);
    EXPECT_EQ(MarkObjectsInRect(100, 100, 200, 200), 0);
}

TEST_F(SceneObjectsTest, ImportedObjectsComeFromAnXmlList) {
    // The bare name "rock" in the XML resolves to this model, as the first object's name shows.
    WriteBoxModel("_Quorvel/d/rock", {-1, 0, -1}, {1, 2, 1});
    LoadCatalogues();
    dir.Write(
        "data/import.xml",
        "<scene>\n"
        "  <gameobj name=\"rock\" x=\"3\" y=\"1\" z=\"-4\" rotx=\"0\" roty=\"90\" rotz=\"0\" height=\"2\"/>\n"
        "  <group><gameobj name=\"rock\" x=\"-7\" z=\"6\"/></group>\n"
        "  <gameobj name=\"..\\..\\demo\\well\" x=\"1\" z=\"1\"/>\n"
        "</scene>\n");
    g_Html.enabled = false;
    // Of the three gameobj entries, one is inside a group. The missing file returns -1.
    EXPECT_EQ(ImportObjectsFromXml(L"..\\data\\import.xml"), 2); // the name leaving its folder is skipped
    EXPECT_EQ(ImportObjectsFromXml(L"..\\data\\missing.xml"), -1);
    g_Html.enabled = true;
    const std::vector<CGameObj*> objects = SceneObjects();
    ASSERT_EQ(objects.size(), 2u);
    const CGameObj* first = objects[0]->transform.position.x > 0 ? objects[0] : objects[1];
    const CGameObj* second = first == objects[0] ? objects[1] : objects[0];
    EXPECT_EQ(first->kind, kObjStatic);
    EXPECT_EQ(first->name, L"..\\data\\1ObjectsOnScene\\_Quorvel\\d\\rock");
    EXPECT_EQ(first->transform.position, SVec3(3, 1, -4));
    // roty of 90 degrees becomes a yaw of 1.5707964 radians, and height sets the size.
    EXPECT_NEAR(first->transform.yaw, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(first->size, 2.0f);
    EXPECT_EQ(second->transform.position, SVec3(-7, 0, 6));
    EXPECT_FLOAT_EQ(second->size, 1.0f); // no height given
}

TEST_F(SceneObjectsTest, SceneScriptFunctionsRunOnceAndUnload) {
    ASSERT_TRUE(RegisterScriptHostFunctions());
    g_ScriptDebugText.clear();
    // The script declares the host function DebugInt and defines Mark, which calls it with 7.
    const std::string text = "host DebugInt(a);\r\nfunc Mark() { DebugInt(7); }\r\n";
    WriteScene("tools.c", std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_TRUE(RunSceneScriptFunction(L"tools.c", L"Mark"));
    EXPECT_EQ(g_ScriptDebugText, L"Debug integer : 7\r\n");
    // A missing function, a missing file and a path leaving the scene folder all return false.
    EXPECT_FALSE(RunSceneScriptFunction(L"tools.c", L"Missing"));
    EXPECT_FALSE(RunSceneScriptFunction(L"none.c", L"Mark"));
    EXPECT_FALSE(RunSceneScriptFunction(L"..\\..\\tools.c", L"Mark"));
    g_ScriptDebugText.clear();
    // The VM is shut down so later tests start without this script loaded.
    g_ScriptVM.Shutdown();
}

} // namespace
