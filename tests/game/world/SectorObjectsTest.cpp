/*
 * The tests exercise placing, moving and removing objects in the current terrain's sector lists
 * and the per-kind lists that follow them (scene persons, party, emitters, items, animated
 * objects). They also check switching the active person, the view-ordered draw tree and the tree
 * batches. The fixture writes a box model and several tree-named models, then builds a 2x2
 * terrain. Box makes a static object, and Person makes a person that is already in g_AllPersons
 * but not yet in the scene.
 */
#include "WorldFixture.h"

#include "game/core/GameState.h"
#include "game/world/SectorObjects.h"

namespace {

using namespace worldtest;

class SectorObjectsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        WriteBoxModel("box", {-1, 0, -1}, {1, 2, 1});
        for (const char* tree : {"Strom1", "strom12", "strom5a", "STROM6", "stro", "oak"})
            WriteBoxModel(std::string("trees/") + tree, {-1, 0, -1}, {1, 2, 1});
        LoadCatalogues();
        terrain = &MakeScene(64.0f, 2); // sectors 32 units wide, x and z from -32 to 32
    }
    CGameObj* Box(float x, float z, int32_t kind = kObjStatic) {
        return CreateGameObj(ObjName(L"box"), x, 0, z, 0, 0, 0, 1.0f, L"town", kind);
    }
    CPerson* Person(int32_t id, float x, float z) {
        auto* p = new CPerson();
        p->InitFromName(ObjName(L"box"), x, 0, z, 0, 0, 0, 1.0f, kObjPerson);
        p->objectId = id;
        g_AllPersons.push_back(p);
        return p;
    }
    // FindSectorListAt reports the list's place in sortedLists through pos; off the terrain it
    // fails and ListAt returns null.
    CSectorObjects* ListAt(float x, float z) const {
        int32_t pos = -1;
        return terrain->FindSectorListAt(x, z, pos) ? terrain->sortedLists[static_cast<size_t>(pos)]
                                                    : nullptr;
    }
    CTerrain* terrain = nullptr;
};

// A placed object lands in the list of its sector. A person also joins g_ScenePersons and records
// its sector index, and an emitter joins slot 0's emitter list. A null object, or any object when
// there is no current terrain, is refused. The refused object is still the test's to destroy.
TEST_F(SectorObjectsTest, AddPutsObjectsIntoTheirSectorAndTheKindsLists) {
    CGameObj* a = Box(10, 10);
    ASSERT_TRUE(AddObjectToScene(a));
    ASSERT_NE(ListAt(10, 10), nullptr);
    EXPECT_EQ(ListAt(10, 10)->objects, std::vector<CGameObj*>{a});
    // Off the terrain: the first list of the sorted order.
    CGameObj* far = Box(500, 500);
    ASSERT_TRUE(AddObjectToScene(far));
    EXPECT_EQ(terrain->sortedLists[0]->objects.back(), far);

    CPerson* p = Person(12, -10, -10);
    ASSERT_TRUE(AddObjectToScene(p));
    EXPECT_EQ(g_ScenePersons, std::vector<CPerson*>{p});
    int32_t index = -1;
    terrain->FindSectorIndexAt(-10, -10, index);
    EXPECT_EQ(p->sectorIndex, index);

    CGameObj* e = CreateGameObj(L"emitter", 5, 0, 5, 0, 0, 0, 1, L"town", kObjEmitter);
    ASSERT_TRUE(AddObjectToScene(e));
    EXPECT_EQ(g_SceneSlots[0].emitters, std::vector<CGameObj*>{e});

    EXPECT_FALSE(AddObjectToScene(nullptr));
    g_CurrentTerrain = nullptr;
    CGameObj* none = Box(0, 0);
    EXPECT_FALSE(AddObjectToScene(none));
    DestroyGameObj(none);
}

// Making a person active clears the hover flag on that person only; p2 keeps its flag. Switching
// to none touches no flags.
TEST_F(SectorObjectsTest, TheActivePersonLosesItsHoverHighlight) {
    CPerson* p1 = Person(12, 10, 10);
    CPerson* p2 = Person(13, -10, 10);
    AddObjectToScene(p1);
    AddObjectToScene(p2);
    g_HoverObject = p1;
    p1->hovered = p2->hovered = 1;
    SetActivePerson(p1);
    EXPECT_EQ(g_ActivePerson, p1);
    EXPECT_EQ(p1->hovered, 0);
    EXPECT_EQ(p2->hovered, 1);
    // None afterwards leaves the person that was active as it is.
    p1->hovered = 1;
    SetActivePerson(nullptr);
    EXPECT_EQ(g_ActivePerson, nullptr);
    EXPECT_EQ(p1->hovered, 1);
    SetActivePerson(nullptr); // none while none is active
    EXPECT_EQ(g_ActivePerson, nullptr);
    g_HoverObject = nullptr;
}

// Removal takes the person out of its sector list, g_AllPersons, g_ScenePersons and the party, and
// clears g_ActivePerson. A followed pointer that named the removed person moves to the first scene
// person still left, here p2. A followed pointer that was already null stays null.
TEST_F(SectorObjectsTest, RemoveTakesTheObjectOutOfEveryListAndDestroysIt) {
    CPerson* p1 = Person(12, 10, 10);
    CPerson* p2 = Person(13, -10, 10);
    AddObjectToScene(p1);
    AddObjectToScene(p2);
    g_Party = {p1};
    g_FollowedPerson = p1;
    g_ActivePerson = p1;
    RemoveObjectFromScene(p1, false);
    EXPECT_TRUE(ListAt(10, 10)->objects.empty());
    EXPECT_EQ(g_AllPersons, std::vector<CPerson*>{p2});
    EXPECT_EQ(g_ScenePersons, std::vector<CPerson*>{p2});
    EXPECT_TRUE(g_Party.empty());
    EXPECT_EQ(g_ActivePerson, nullptr);
    EXPECT_EQ(g_FollowedPerson, p2); // the first remaining scene person

    // The last scene person: the followed person is cleared only because it pointed at it.
    g_FollowedPerson = nullptr;
    RemoveObjectFromScene(p2, false);
    EXPECT_EQ(g_FollowedPerson, nullptr);
    EXPECT_TRUE(g_ScenePersons.empty());

    // Items lying on the ground leave the slot's list and the collision grid; objects absent from the
    // sectors are removed from the other lists all the same.
    g_ItemDefs[3].modelName = g_DataRoot + L"1ObjectsOnScene\\box.mesh";
    CGameObj* item = CreateItemObject(1, 0, 1, 0, 0, 0, std::make_unique<CItem>(3), L"town");
    ASSERT_NE(item, nullptr);
    g_SceneSlots[0].itemObjects.push_back(item);
    // The collision grid must be built from the terrain before the item can be added to it.
    ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
    item->model.collisionKind = 2;
    ASSERT_TRUE(g_CollOctree.AddObject(item));
    ASSERT_TRUE(g_CollOctree.Contains(item));
    g_AnimatedObjects.push_back(item);
    g_HoverObject = item;
    // The item was never put into a sector list, yet removal still clears it from the slot's item
    // list, the collision grid, the animated list and the hover pointer.
    RemoveObjectFromScene(item, false);
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    EXPECT_FALSE(g_CollOctree.Contains(item));
    EXPECT_TRUE(g_AnimatedObjects.empty());
    EXPECT_EQ(g_HoverObject, nullptr);
}

TEST_F(SectorObjectsTest, RemovingAnObjectDropsItsPathRequests) {
    // Statics let a capture-free lambda record the object and marker it was given.
    static CGameObj* seen = nullptr;
    static uint32_t seenMarker = 0;
    g_pfnDropPathRequests = [](CGameObj* o) {
        seen = o;
        seenMarker = o->liveMarker; // still alive when its requests go
    };
    CGameObj* a = Box(10, 10);
    AddObjectToScene(a);
    RemoveObjectFromScene(a, false);
    EXPECT_EQ(seen, a);
    EXPECT_EQ(seenMarker, kLiveMarker);
}

// A person not yet in the scene is placed at the given x and z. Both its position and the
// translation row of its world matrix are set. Moving a person already in the scene returns true
// and changes nothing. A different person with the same id is still added beside it.
TEST_F(SectorObjectsTest, MoveAndRemoveFromAllSectorsKeepThePersonAlive) {
    CPerson* p = Person(20, 0, 0);
    ASSERT_TRUE(MoveObjectInSectorGrid(p, 12, -12));
    EXPECT_FLOAT_EQ(p->transform.position.x, 12.0f);
    EXPECT_FLOAT_EQ(p->transform.world.m[3][2], -12.0f);
    EXPECT_EQ(ListAt(12, -12)->objects, std::vector<CGameObj*>{p});
    // Already in the scene: nothing changes.
    EXPECT_TRUE(MoveObjectInSectorGrid(p, -12, 12));
    EXPECT_FLOAT_EQ(p->transform.position.x, 12.0f);
    EXPECT_EQ(g_ScenePersons.size(), 1u);
    // Another person of the same id comes in beside it.
    CPerson* namesake = Person(20, 0, 0);
    ASSERT_TRUE(MoveObjectInSectorGrid(namesake, 12, -12));
    EXPECT_EQ(g_ScenePersons, (std::vector<CPerson*>{p, namesake}));
    EXPECT_EQ(ListAt(12, -12)->objects, (std::vector<CGameObj*>{p, namesake}));
    // Removing from all sectors takes the person out of every list and g_ScenePersons but leaves
    // it in g_AllPersons. It returns false once the person is in no list.
    EXPECT_TRUE(RemoveObjectFromAllSectors(namesake));

    // Listed twice by mistake: both occurrences go.
    ListAt(-12, 12)->objects.push_back(p);
    EXPECT_TRUE(RemoveObjectFromAllSectors(p));
    EXPECT_TRUE(ListAt(12, -12)->objects.empty());
    EXPECT_TRUE(ListAt(-12, 12)->objects.empty());
    EXPECT_TRUE(g_ScenePersons.empty());
    EXPECT_EQ(g_AllPersons, (std::vector<CPerson*>{p, namesake}));
    EXPECT_FALSE(RemoveObjectFromAllSectors(p));
    g_CurrentTerrain = nullptr;
    // With no current terrain the move fails.
    EXPECT_FALSE(MoveObjectInSectorGrid(p, 0, 0));
}

// The camera sits at z -30 and looks along +z. The first live object becomes the root. A nearer
// object goes to link 0, and one at an equal or greater distance along the view goes to link 1:
// sameAsFar is 5 units to the side but has the same depth. The object with a cleared live marker
// is left out of the tree.
TEST_F(SectorObjectsTest, DrawTreeOrdersByDistanceAlongTheView) {
    LookFrom({0, 2, -30}, {0, 2, 0});
    CSectorObjects list;
    CGameObj* nearObj = Box(0, -10);
    CGameObj* farObj = Box(0, 10);
    CGameObj* sameAsFar = Box(5, 10);
    CGameObj* dead = Box(0, 0);
    for (CGameObj* o : {farObj, nearObj, sameAsFar, dead}) {
        o->visible = 1;
        list.objects.push_back(o);
    }
    dead->liveMarker = 0;
    list.BuildDrawTree();
    ASSERT_EQ(list.drawRoot, farObj);
    EXPECT_EQ(farObj->drawLinks[0], nearObj);   // nearer to the camera
    EXPECT_EQ(farObj->drawLinks[1], sameAsFar); // the same distance goes to the second link
    EXPECT_EQ(dead->drawLinks[0], nullptr);

    // Front to back draws the near object first; back to front the far ones first.
    const auto order = [&](bool front) {
        std::vector<float> zs;
        const size_t before = dev->Draws().size();
        if (front)
            list.DrawFrontToBack(list.drawRoot);
        else
            list.DrawBackToFront(list.drawRoot);
        for (size_t i = before; i < dev->Draws().size(); ++i)
            zs.push_back(dev->Draws()[i].state.transforms[0].m[3][2]);
        return zs;
    };
    // The draws read each object's world matrix, so the matrices are updated first.
    for (CGameObj* o : list.objects)
        o->UpdateWorldMatrix();
    const auto f = order(true);
    // Only the three live objects are drawn, and front to back starts with the one at z -10.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_FLOAT_EQ(f.front(), -10.0f);
    // The marker is restored first so all four objects are destroyed alike.
    dead->liveMarker = kLiveMarker;
    for (CGameObj*& o : list.objects)
        DestroyGameObj(o);
}

// Only names starting with "strom" in any case are batched, so "stro" and "oak" are left out.
// Strom1 and strom12 get picture 1, strom5a and STROM6 get picture 0. Each entry's value is the
// object's size, 3.0.
TEST_F(SectorObjectsTest, TreeBatchTakesStromNamesWithTheirPictureHalf) {
    CSectorObjects list;
    for (const wchar_t* n : {L"Strom1", L"strom12", L"strom5a", L"STROM6", L"stro", L"oak"})
        list.objects.push_back(
            CreateGameObj(ObjName(L"trees\\") + n, 0, 0, 0, 0, 0, 0, 3.0f, L"town", kObjStatic));
    list.BuildTreeBatch();
    const auto& trees = list.trees.Trees();
    ASSERT_EQ(trees.size(), 4u);
    EXPECT_EQ(trees[0].picture, 1);
    EXPECT_EQ(trees[1].picture, 1);
    EXPECT_EQ(trees[2].picture, 0);
    EXPECT_EQ(trees[3].picture, 0);
    EXPECT_FLOAT_EQ(trees[0].value, 3.0f);
    EXPECT_EQ(list.trees.TreeCount(), 4);
    for (CGameObj*& o : list.objects)
        DestroyGameObj(o);
}

} // namespace
