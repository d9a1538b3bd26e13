// The object files of a scene and what they refer to: object model records (".obj_model"), static objects
// ("00.Trees.bin"), items lying on the ground ("00.Items.bin", also a save game's scene body), emitters
// ("00.Emitters.bin") and the person-name table ("Persons.names"). The first byte picks the file. Every
// object a file makes must be whole (the leak checker sees what is not destroyed); item lists that read
// must save and read back the same.
#include "RecordFuzz.h"

#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/world/GameObj.h"
#include "game/world/ObjModel.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"

#include <vector>

namespace {

// One model, "tree", that scene files and item types can name; it has no meshes, so nothing else
// needs to be on disk.
void SetupSceneFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    CObjModel tree;
    tree.collisionKind = 1;
    plat::BinaryWriter w;
    tree.Serialize(w);
    fuzz::PutData("1ObjectsOnScene/tree.obj_model", w.Buffer().data(), w.Size());
    g_ObjModelLibrary.LoadAll();
    // Item types 1 and 2 lie on the ground as that tree.
    g_ItemDefs[1].modelName = L"..\\data\\1ObjectsOnScene\\tree.x";
    g_ItemDefs[2].modelName = L"..\\data\\1ObjectsOnScene\\tree.x";
}

void DestroySceneFuzzObjects(std::vector<CGameObj*>& objects) {
    for (CGameObj*& o : objects)
        DestroyGameObj(o);
    objects.clear();
}

void ItemObjectsRoundTrip(const uint8_t* data, size_t size) {
    SSceneSlot slot;
    slot.name = L"fuzz";
    plat::BinaryReader ar(data, size);
    try {
        slot.SerializeItemObjects(ar);
    } catch (const plat::ReadError&) {
        if (!slot.itemObjects.empty()) fuzz::Broken("a refused item list left objects");
        return;
    }
    plat::BinaryWriter out;
    slot.SerializeItemObjects(out);
    SSceneSlot again;
    again.name = L"fuzz";
    plat::BinaryReader back(out.Buffer());
    try {
        again.SerializeItemObjects(back);
    } catch (const plat::ReadError&) {
        fuzz::Broken("a saved item list does not read back");
    }
    if (!back.AtEnd()) fuzz::Broken("a saved item list is not read to its end");
    plat::BinaryWriter twice;
    again.SerializeItemObjects(twice);
    if (twice.Buffer() != out.Buffer()) fuzz::Broken("an item list changed on its round trip");
    DestroySceneFuzzObjects(slot.itemObjects);
    DestroySceneFuzzObjects(again.itemObjects);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupSceneFuzz();
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0:
        fuzz::RecordRoundTrip<CObjModel>(
            body, length,
            [](CObjModel& model, plat::BinaryReader& ar) {
                model.Serialize(ar);
                return true;
            },
            [](CObjModel& model, plat::BinaryWriter& ar) { model.Serialize(ar); });
        break;
    case 1: {
        plat::BinaryReader ar(body, length);
        std::vector<CGameObj*> objects;
        try {
            objects = ReadSceneObjects(ar);
        } catch (const plat::ReadError&) {
            return 0;
        }
        DestroySceneFuzzObjects(objects);
        break;
    }
    case 2:
        ItemObjectsRoundTrip(body, length);
        break;
    case 3: {
        fuzz::PutData("1Scenes/fuzz/00.Emitters.bin", body, length);
        SSceneSlot slot;
        slot.name = L"fuzz";
        slot.LoadEmitters(L"00.Emitters.bin");
        slot.ClearEmitters();
        break;
    }
    default:
        fuzz::PutData("AI/Persons.names", body, length);
        LoadPersonNames();
        if (g_PersonNames.size() != g_PersonTranslations.size())
            fuzz::Broken("person names and translations out of step");
        for (const std::wstring& name : g_PersonNames)
            TranslatePersonName(name);
        break;
    }
    return 0;
}
