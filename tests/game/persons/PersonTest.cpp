// The person: creation, ids, resources, the person record and its older versions, the persons files,
// equipment and ammunition, socketed crystals and the person script.
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedAnims.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/PersonLookup.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using worldtest::WorldTest;

// Item types used below. SetUp in PersonEquipTest gives the sword category 8 and the arrow
// category 16. The socket test gives the crystal and the modifier category 17, and the modifier
// socket mode 1.
constexpr int kSword = 40;
constexpr int kArrow = 50;
constexpr int kCrystal = 60;
constexpr int kModifier = 61;

// A fixture with templates 0, 1 and 3 sharing one figure model on disk. SetUp resets every global
// the person code reads or counts, so no test sees another's state. Template 0 wields, has a
// script and has two skin textures. Template 3 has its own size range.
class PersonTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        // Releases count only on machines that started with little free memory.
        g_StartupMemoryStatus.availPhys = 0;
        g_SaveLoadMode = 0;
        g_AllocatedPersons = 0;
        for (auto& text : g_GameTexts[0])
            text.clear();

        // The shared figure: a model record, its box mesh, an animation set and one skin texture name.
        Data("1Persons/demo/figure.mesh", worldtest::BoxMeshBytes({-0.3f, 0, -0.3f}, {0.3f, 1.8f, 0.3f}));
        CObjModel model = worldtest::OneLodModel(L"figure", 1000.0f);
        // These two model values bound the random size of a template without a range of its own,
        // as the Elder case in CreatePersonPlacesAndSizesANewPerson shows.
        model.spareFloatA = 1.5f;
        model.spareFloatB = 1.9f;
        Data("1Persons/demo/figure.obj_model", worldtest::ModelBytes(model));
        CAnimSet set;
        set.slots[kAnimStand].sequenceFile = L"stand.anim";
        set.slots[kAnimStand].endFrame = 2;
        set.slots[kAnimStand].frameTime = 0.1f;
        set.slots[kAnimWalk].sequenceFile = L"walk.anim";
        set.slots[kAnimWalk].endFrame = 16;
        set.slots[kAnimWalk].frameTime = 0.05f;
        dir.Mkdir("data/1Persons/demo");
        // The animation set is saved beside the model under the model's name plus "_anim". It must
        // exist before LoadCatalogues runs.
        ASSERT_EQ(set.SaveFile(L"..\\data\\1Persons\\demo\\figure.obj_model_anim"), S_OK);
        LoadCatalogues();

        for (int t : {0, 1, 3}) {
            SPersonDef& d = g_PersonDefs[static_cast<size_t>(t)];
            // The name carries the ".mesh" ending; the person created from it gets the name
            // without the extension.
            d.modelName = L"demo\\figure.mesh";
            d.level = 1;
            for (int32_t& a : d.attribute)
                a = 10;
        }
        g_PersonDefs[0].name = L"Hero";
        g_PersonDefs[0].scriptText = L"func Hello() { Say($pid); }";
        g_PersonDefs[0].skinTexture[0] = L"skin.tga";
        g_PersonDefs[0].skinTexture[4] = L"face.tga";
        g_PersonDefs[0].canWield = true;
        g_PersonDefs[1].name = L"Elder";
        g_PersonDefs[3].name = L"Townsman";
        g_PersonDefs[3].scaleMin = 1.6f;
        g_PersonDefs[3].scaleMax = 1.8f;
    }

    // Undoes what SetUp set in the globals, so tests that run later start from defaults.
    void TearDown() override {
        for (auto& text : g_GameTexts[0])
            text.clear();
        ResetPersonTemplates();
        g_ManagedAnims.Clear();
        g_SaveLoadMode = 0;
        WorldTest::TearDown();
    }

    // Creates a person at x 1, y 0, z 2 with yaw 0.5, as the checks in
    // CreateSetsEverythingFromTheTemplate show. Create must return 0.
    static std::unique_ptr<CPerson> Made(int32_t templateId, int32_t id) {
        auto p = std::make_unique<CPerson>();
        EXPECT_EQ(p->Create(templateId, 1.0f, 0.0f, 2.0f, 0.5f, 1.7f), 0);
        p->objectId = id;
        return p;
    }

    // Store reloads the animation set as it writes, so the person's current frame and time start
    // over.
    static std::vector<uint8_t> Stored(CPerson& p) {
        plat::BinaryWriter w;
        p.Store(w);
        return w.Buffer();
    }

    // True if any recent error message contains the text.
    static bool LogHas(const std::wstring& text) {
        for (const std::wstring& e : g_Html.recentErrors)
            if (e.find(text) != std::wstring::npos) return true;
        return false;
    }
};

// ---- creation and ids

TEST_F(PersonTest, CreateSetsEverythingFromTheTemplate) {
    // A person constructed without Create has -1 in its party, formation and sector fields, no
    // skin texture slots and these fixed animation and head values.
    CPerson fresh;
    EXPECT_EQ(fresh.partySlot, -1);
    EXPECT_EQ(fresh.formationRow, -1);
    EXPECT_EQ(fresh.formationColumn, -1);
    EXPECT_EQ(fresh.sectorIndex, -1);
    EXPECT_EQ(fresh.poseRefresh, 255);
    EXPECT_EQ(fresh.arrivedAtWaypoint, 1);
    EXPECT_EQ(fresh.skinTextures[14], -1);
    EXPECT_FLOAT_EQ(fresh.animSet.shadowSize, 1.0f);
    EXPECT_FLOAT_EQ(fresh.headLook[kLookTurnSpeed], 5000.0f);

    auto p = Made(0, 7);
    EXPECT_EQ(p->templateIndex, 0);
    EXPECT_EQ(p->kind, kObjPerson);
    // The name is the model path under "..\data\1Persons" with its extension removed.
    EXPECT_EQ(p->name, L"..\\data\\1Persons\\demo\\figure");
    EXPECT_EQ(p->scriptFile, L"func Hello() { Say($pid); }"); // not expanded by creation
    EXPECT_EQ(p->lodCount, 1);
    EXPECT_EQ(p->animSet.currentType, kAnimStand);
    EXPECT_EQ(p->animSet.frame, 0);
    EXPECT_EQ(p->animSet.slots[kAnimWalk].endFrame, 16);
    EXPECT_FLOAT_EQ(p->initialTransform.position.z, 2.0f);
    EXPECT_FLOAT_EQ(p->initialTransform.yaw, 0.5f);
    EXPECT_EQ(p->stats.attributeTotal[0], 10);
    EXPECT_EQ(p->GetName(), L"Hero");
    p->customName = L"Ondra";
    EXPECT_EQ(p->GetName(), L"Ondra");
    EXPECT_FALSE(p->HoldsResources()); // creation takes no resources
}

TEST_F(PersonTest, CreatePersonPlacesAndSizesANewPerson) {
    // CreatePerson registers the person in g_AllPersons and draws its size from template 3's range
    // of 1.6 to 1.8.
    CPerson* p = CreatePerson(3, 25, 4.0f, -6.0f, 1.0f, L"town");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_AllPersons, std::vector<CPerson*>{p});
    EXPECT_EQ(p->objectId, 25);
    EXPECT_EQ(p->sceneName, L"town");
    EXPECT_FLOAT_EQ(p->transform.position.x, 4.0f);
    EXPECT_FLOAT_EQ(p->transform.position.y, 0.0f);
    EXPECT_GE(p->size, 1.6f);
    EXPECT_LE(p->size, 1.8f);

    // Without a size range of its own the model record's two sizes bound it.
    CPerson* elder = CreatePerson(1, 26, 0, 0, 0, L"town");
    ASSERT_NE(elder, nullptr);
    EXPECT_GE(elder->size, 1.5f);
    EXPECT_LE(elder->size, 1.9f);

    // A template without a model is logged and replaced by template 0.
    CPerson* odd = CreatePerson(200, 27, 0, 0, 0, L"town");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->templateIndex, 0);
    EXPECT_TRUE(LogHas(L"Can't create person. It have wrong template_id"));
}

// Ids below 20 are ignored, and gaps are filled. {20, 22} gives 21, {20, 21, 22} gives 23, and
// {23, 21, 20, 24} finds the gap at 22 despite the order.
TEST_F(PersonTest, FindFreePersonIdGivesAFreeIdFromTwentyOn) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, 21},       // an empty list starts above 20, as it always has
        {{21, 20}, 23}, // ids out of order take a walk each, and every walk raised: one more
        {{20, 20}, 21},
        {{20, 22}, 21},
        {{20, 21, 22}, 23},
        {{5, 10, 19}, 20}, // heroes and scene persons do not count
        {{23, 21, 20, 24}, 22},
    };
    for (const Case& c : cases) {
        // Each case starts with no persons in the list.
        worldtest::DestroyWorld();
        for (int32_t id : c.ids) {
            auto* p = new CPerson();
            p->objectId = id;
            g_AllPersons.push_back(p);
        }
        EXPECT_EQ(FindFreePersonId(), c.expected) << c.ids.size() << " persons";
    }
}

// ---- resources

TEST_F(PersonTest, AllocateAndFreeLeaveEveryCacheAsItWas) {
    // Another holder of the same textures and meshes: its references must survive.
    auto other = Made(0, 8);
    // The other person holds references to the same textures, mesh and animations, so Free must
    // return only the person's own.
    other->Allocate();
    auto p = Made(0, 7);
    // Creation already looks up the mesh and animation cache slots without counting a reference;
    // Allocate takes the references.
    const int32_t mesh = p->lodMeshes[0];
    const int32_t stand = p->animSet.slots[kAnimStand].cacheSlot;
    const int32_t walk = p->animSet.slots[kAnimWalk].cacheSlot;
    ASSERT_GE(mesh, 0);
    ASSERT_GE(stand, 0);
    ASSERT_GE(walk, 0);
    const int32_t skin = other->skinTextures[0], face = other->skinTextures[4];
    ASSERT_GE(skin, 0);
    ASSERT_GE(face, 0);
    // Template 0 names skin textures only for parts 0 and 4.
    EXPECT_EQ(other->skinTextures[1], -1);

    // One Allocate should take exactly one reference of each resource, and raise the allocated
    // person count by one. Plus(1) is that expectation.
    struct Counts {
        int32_t skin, face, mesh, stand, walk, persons;
        bool operator==(const Counts&) const = default;
        Counts Plus(int32_t n) const {
            return {skin + n, face + n, mesh + n, stand + n, walk + n, persons + n};
        }
    };
    const auto counts = [&] {
        return Counts{g_ManagedTextures.GetCount(skin),
                      g_ManagedTextures.GetCount(face),
                      g_ManagedMeshes.counts[static_cast<size_t>(mesh)],
                      g_ManagedAnims.GetCount(stand),
                      g_ManagedAnims.GetCount(walk),
                      g_AllocatedPersons};
    };
    const Counts before = counts();
    // A count of 1 means the person's creation took nothing.
    EXPECT_EQ(before.stand, 1); // the other person's
    EXPECT_EQ(before.persons, 1);

    // Free on a person that never allocated releases nothing.
    p->Free();
    EXPECT_EQ(counts(), before);

    // Two rounds show that Allocate after Free takes the references again, and that Free returns
    // them again.
    for (int round = 0; round < 2; ++round) {
        p->Allocate();
        EXPECT_EQ(counts(), before.Plus(1));
        EXPECT_EQ(p->skinTextures[0], skin); // the same slots again
        EXPECT_NE(p->trail1, nullptr);
        EXPECT_NE(p->trail2, nullptr); // the template wields
        EXPECT_FLOAT_EQ(p->shadowPosition.y, 10000.0f);
        p->Allocate(); // a second allocation takes nothing more
        EXPECT_EQ(counts(), before.Plus(1));
        p->Free();
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(p->trail1, nullptr);
        EXPECT_EQ(p->skinTextures[0], skin); // slot numbers stay
    }
    // The record reloads the animation set; the references taken still go back.
    p->Allocate();
    Stored(*p);
    p->Free();
    EXPECT_EQ(counts(), before);
    other->Free();
}

// Allocate fills the equipment array from the inventory items' slot numbers, and Free empties it
// again.
TEST_F(PersonTest, AllocateRebuildsTheEquipmentPointers) {
    auto p = Made(3, 12);
    CItem* sword = p->inventory.InsertNewChild(1000, kSword, 1, 50);
    sword->slot = kMainHandSlot;
    EXPECT_EQ(p->equipment[kMainHandSlot], nullptr);
    p->Allocate();
    EXPECT_EQ(p->equipment[kMainHandSlot], sword);
    EXPECT_EQ(p->trail2, nullptr); // the townsman does not wield
    p->Free();
    EXPECT_EQ(p->equipment[kMainHandSlot], nullptr);
}

// ApplyTemplate while allocated switches to template 3 and keeps the person allocated. Template 3
// neither wields nor names skins, so the weapon trail and skin slot go. After Free, the animation,
// mesh and person counts must all be back to their values before Allocate.
TEST_F(PersonTest, ApplyTemplateSwapsTheTemplateAndKeepsTheCachesBalanced) {
    auto p = Made(0, 7);
    const int32_t stand = p->animSet.slots[kAnimStand].cacheSlot;
    const int32_t mesh = p->lodMeshes[0];
    const int16_t meshBefore = g_ManagedMeshes.counts[static_cast<size_t>(mesh)];
    p->Allocate();
    p->ApplyTemplate(3);
    EXPECT_EQ(p->templateIndex, 3);
    EXPECT_EQ(p->GetName(), L"Townsman");
    EXPECT_TRUE(p->HoldsResources());
    EXPECT_EQ(p->trail2, nullptr); // the townsman does not wield
    EXPECT_EQ(p->skinTextures[0], -1);
    EXPECT_EQ(g_ManagedAnims.GetCount(stand), 1);
    p->Free();
    EXPECT_EQ(g_ManagedAnims.GetCount(stand), 0);
    EXPECT_EQ(g_AllocatedPersons, 0);
    EXPECT_EQ(g_ManagedMeshes.counts[static_cast<size_t>(mesh)], meshBefore);
}

// ---- the person record

class PersonRecordTest : public PersonTest {
protected:
    // A person with something in every part of its record.
    std::unique_ptr<CPerson> Full() {
        auto p = Made(0, 7);
        p->partySlot = 2;
        p->customName = L"Ondra";
        p->provision = 42.5f;
        p->formationRow = 1;
        p->formationColumn = 1;
        CItem* sword = p->inventory.InsertNewChild(1000, kSword, 1, 40);
        sword->slot = kMainHandSlot;
        // The arrow stack lies in backpack cell 4 with no slot.
        p->inventory.InsertNewChild(1000, kArrow, 12, 50)->cell = 4;
        p->stats.gold = 321;
        p->stats.gainedLevels = 2;
        p->SetPosition(3.0f, 0.5f, -4.0f);
        p->sceneName = L"town";
        p->animSet.SetAnimation(kAnimWalk, false);
        p->animSet.frame = 5;
        p->animSet.time = 0.02f;
        p->trader.trades = true;
        p->trader.entries.push_back(SStockEntry{kArrow, 0, 10, 20, 24.0f, 0.0f, 0, 0});
        p->scriptFile = L"func Hello() { }";
        p->ai.mode = kAIIdle;
        p->ai.dialogName = L"town_elder";
        p->ai.triggerFunction = L"OnTrigger";
        p->ai.waypoints.resize(2);
        p->ai.waypoints[1].pos = {9.0f, 1.0f, 9.0f};
        return p;
    }

    // Records before version 33 carry no formation column, so withColumn is false for them.
    static void ExpectSame(const CPerson& a, const CPerson& b, bool withColumn = true) {
        EXPECT_EQ(b.templateIndex, a.templateIndex);
        EXPECT_EQ(b.objectId, a.objectId);
        EXPECT_EQ(b.partySlot, a.partySlot);
        EXPECT_EQ(b.customName, a.customName);
        EXPECT_FLOAT_EQ(b.provision, a.provision);
        EXPECT_EQ(b.formationRow, a.formationRow);
        if (withColumn) {
            EXPECT_EQ(b.formationColumn, a.formationColumn);
        }
        ASSERT_EQ(b.inventory.children.size(), a.inventory.children.size());
        EXPECT_EQ(b.inventory.children[1]->count, 12);
        // The equipment pointer must point at the new person's own first item, so reading rebuilds
        // the pointers.
        EXPECT_EQ(b.equipment[kMainHandSlot], b.inventory.children[0].get());
        EXPECT_EQ(b.stats.gold, 321);
        EXPECT_EQ(b.stats.gainedLevels, 2);
        EXPECT_FLOAT_EQ(b.transform.position.x, 3.0f);
        EXPECT_FLOAT_EQ(b.transform.position.z, -4.0f);
        EXPECT_EQ(b.sceneName, L"town");
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.animSet.currentType, kAnimWalk);
        EXPECT_EQ(b.trader.entries.size(), 1u);
        EXPECT_TRUE(b.trader.trades);
        EXPECT_EQ(b.scriptFile, a.scriptFile);
        EXPECT_EQ(b.ai.dialogName, L"town_elder");
        EXPECT_EQ(b.ai.waypoints.size(), 2u);
    }

    // A record in an older version, written field by field as those versions did.
    static std::vector<uint8_t> OldRecord(CPerson& p, int32_t version) {
        plat::BinaryWriter w;
        w.I32(version);
        w.I32(p.templateIndex);
        if (version >= 34) w.I32(p.objectId);
        w.I32(p.partySlot);
        w.String(p.customName);
        w.F32(p.provision);
        w.I32(p.formationRow);
        if (version >= 33) w.I32(p.formationColumn);
        // The reader must step over these four bytes in version 31 only.
        if (version == 31) w.I32(12345);
        p.inventory.Serialize(w);
        p.stats.Serialize(w);
        static_cast<const CGameObj&>(p).Serialize(w);
        if (version >= 36) {
            p.animSet.SerializeState(w);
        } else {
            // The old state: its version, the type, the finished flag, then per type a frame and a time.
            w.I32(1);
            w.I32(p.animSet.currentType);
            w.U8(0);
            for (int t = 0; t < kAnimTypeCount; ++t) {
                w.I32(t == p.animSet.currentType ? p.animSet.frame : 0);
                w.I32(0);
            }
        }
        p.trader.Serialize(w);
        w.String(p.scriptFile);
        p.ai.Serialize(w);
        return w.Buffer();
    }

    // Where the base object's kind lies in a stored record (after its name and size, before its id).
    static size_t BaseKindOffset(const CPerson& p, const std::vector<uint8_t>& bytes) {
        plat::BinaryWriter w;
        w.String(p.name);
        w.F32(p.size);
        w.I32(p.kind);
        w.I32(p.objectId);
        const auto& seq = w.Buffer();
        const auto found = std::search(bytes.begin(), bytes.end(), seq.begin(), seq.end());
        if (found == bytes.end()) return 0;
        return size_t(found - bytes.begin()) + seq.size() - 8;
    }

    std::unique_ptr<CPerson> Read(const std::vector<uint8_t>& bytes, const std::wstring& scene = L"") {
        auto p = std::make_unique<CPerson>();
        plat::BinaryReader r(bytes);
        p->Load(r, scene);
        // Every byte of the record must be consumed.
        EXPECT_TRUE(r.AtEnd());
        return p;
    }
};

TEST_F(PersonRecordTest, RoundTripStoresFrameZero) {
    auto p = Full();
    const std::vector<uint8_t> bytes = Stored(*p);
    // Writing reloads the animation set: what plays starts over.
    EXPECT_EQ(p->animSet.frame, 0);
    EXPECT_FLOAT_EQ(p->animSet.time, 0.0f);
    auto q = Read(bytes);
    ExpectSame(*p, *q);
    // Without a home of its own the AI's home is where the person stood when it was written.
    EXPECT_FLOAT_EQ(q->ai.homePos.x, 3.0f);
    EXPECT_EQ(q->animSet.frame, 0);
    EXPECT_FLOAT_EQ(q->animSet.time, 0.0f);
    // Writing the read person again yields the same bytes, so nothing drifts over repeated saves.
    EXPECT_EQ(Stored(*q), bytes);
    // A scene name given to the reader wins over the stored one.
    EXPECT_EQ(Read(bytes, L"harbour")->sceneName, L"harbour");
}

TEST_F(PersonRecordTest, OlderVersionsRead) {
    // Versions from 36 down to 30, each written with its own field layout.
    for (int32_t version : {36, 35, 34, 33, 32, 31, 30}) {
        SCOPED_TRACE(version);
        auto p = Full();
        p->animSet.SetAnimation(kAnimWalk, false);
        p->animSet.frame = 5;
        const std::vector<uint8_t> bytes = OldRecord(*p, version);
        auto q = Read(bytes);
        ExpectSame(*p, *q, version >= 33);
        // Without an id of its own the record takes the base object's id, which is the same here.
        if (version < 33) {
            // Records without a column keep the constructor's -1.
            EXPECT_EQ(q->formationColumn, -1);
        }
        // The old state form keeps the frame it stored; the new one keeps it too.
        EXPECT_EQ(q->animSet.frame, 5);
    }
    // Version 33 carries no id before the base object: a different leading id cannot sneak in.
    auto p = Full();
    std::vector<uint8_t> bytes = OldRecord(*p, 33);
    EXPECT_EQ(Read(bytes)->objectId, 7);
}

TEST_F(PersonRecordTest, DamagedRecordsAreRefused) {
    auto p = Full();
    const std::vector<uint8_t> good = Stored(*p);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // Version 29 is below the oldest readable form; reading it must throw and log its version.
        std::vector<uint8_t> b = OldRecord(*p, 29);
        cases.push_back({"version 29", b});
        b = good;
        b[0] = 37;
        cases.push_back({"version 37", b});
        b = good;
        b[4] = 0;
        b[5] = 1; // template 256
        cases.push_back({"template past the table", b});
        b = good;
        // Cutting the last three bytes leaves the final count unreadable.
        b.resize(b.size() - 3);
        cases.push_back({"cut short", b});
        // The base object's kind: a person record that says "static object" (or anything else).
        for (int32_t kind : {0, 3, 5, 6, 12, -1}) {
            b = good;
            const size_t at = BaseKindOffset(*p, b);
            ASSERT_NE(at, 0u);
            std::memcpy(&b[at], &kind, 4);
            cases.push_back({"base object of another kind", b});
        }
        // A waypoint count no record could hold (the routes record's count sits at the end).
        CPerson& q = *p;
        q.ai.waypoints.clear();
        q.ai.path.clear();
        q.ai.group.clear();
        b = Stored(q);
        const size_t countAt = b.size() - 12; // the waypoint count, then the path and group counts
        // 0x0FFFFFFF, low byte first, is 268435455 waypoints.
        b[countAt] = 0xFF;
        b[countAt + 1] = 0xFF;
        b[countAt + 2] = 0xFF;
        b[countAt + 3] = 0x0F;
        cases.push_back({"waypoint count", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPerson fresh;
        plat::BinaryReader r(c.bytes);
        // Every damaged record must end in plat::ReadError rather than a partly read person.
        EXPECT_THROW(fresh.Load(r, L""), plat::ReadError);
    }
    EXPECT_TRUE(LogHas(L"Person record version 29"));
}

// Outside a save game, a person in waypoint mode is moved to its first route waypoint, index 1 at
// (9, 1, 9). Its height is set to 0 and marked as changed, and its route step is read as 1.
TEST_F(PersonRecordTest, WaypointPersonsStandOnTheirStartOutsideSaveGames) {
    auto p = Full();
    p->ai.mode = kAIWaypoint;
    p->ai.routeFirst = 1;
    p->ai.routeLast = 1;
    p->ai.routeStep = 7;
    p->ai.homePosSet = 1;
    const std::vector<uint8_t> bytes = OldRecord(*p, 36);

    auto q = Read(bytes);
    EXPECT_FLOAT_EQ(q->transform.position.x, 9.0f);
    EXPECT_FLOAT_EQ(q->transform.position.y, 0.0f); // the terrain pass lifts it later
    EXPECT_FLOAT_EQ(q->transform.position.z, 9.0f);
    EXPECT_EQ(q->transform.changed, 1);
    EXPECT_EQ(q->ai.routeStep, 1);

    // A save game keeps where the person stood.
    g_SaveLoadMode = 1;
    auto s = Read(bytes);
    EXPECT_FLOAT_EQ(s->transform.position.x, 3.0f);
    EXPECT_EQ(s->ai.routeStep, 7);
}

// ---- persons files

class PersonFilesTest : public PersonRecordTest {
protected:
    // The list takes the raw pointer; DestroyWorld empties the list between steps.
    CPerson* Add(int32_t templateId, int32_t id, const std::wstring& customName = L"") {
        CPerson* p = Made(templateId, id).release();
        p->customName = customName;
        g_AllPersons.push_back(p);
        return p;
    }
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (const CPerson* p : g_AllPersons)
            ids.push_back(p->objectId);
        return ids;
    }
};

TEST_F(PersonFilesTest, HeroesWrittenAndReadBackInOrder) {
    Add(0, 1, L"Second");
    Add(3, 12);
    Add(0, 0, L"First");
    dir.Mkdir("data/1Scenes");
    // The heroes file takes ids 0 and 1 in list order and leaves out id 12.
    ASSERT_TRUE(SavePersons(HeroesFilePath(), true));
    worldtest::DestroyWorld();

    LoadPersons(HeroesFilePath());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(g_AllPersons[0]->GetName(), L"Second");
    EXPECT_EQ(g_AllPersons[0]->sceneName, L""); // heroes belong to no scene

    // The scene's persons: the scene list's persons above 9, named after the scene folder on reading.
    worldtest::DestroyWorld();
    CPerson* townsman = Add(3, 12);
    // Of the scene list, only id 12 is above 9; id 3 is left out of the scene file.
    g_ScenePersons = {Add(0, 3), townsman};
    dir.Mkdir("data/1Scenes/town");
    ASSERT_TRUE(SavePersons(ScenePersonsFilePath(L"town"), false));
    worldtest::DestroyWorld();
    LoadPersons(ScenePersonsFilePath(L"town"), L"town");
    ASSERT_EQ(Ids(), std::vector<int32_t>{12});
    EXPECT_EQ(g_AllPersons[0]->sceneName, L"town");
}

TEST_F(PersonFilesTest, NamesAreTranslatedAgainstTheTemplate) {
    Add(0, 0, L"Hrdina"); // translates to the template's own name: cleared
    Add(0, 1, L"Ondra");  // translates to another name: kept as the translation
    Add(3, 2);            // the template name translated becomes a custom name
    dir.Mkdir("data/1Scenes");
    ASSERT_TRUE(SavePersons(HeroesFilePath(), true));
    worldtest::DestroyWorld();
    // The names table is parsed after saving and before reading, so the translations act only on
    // the way in.
    ParsePersonNames(L"[Name] [Translation]\r\n[Hrdina][hero]\r\n[Ondra][Andrew]\r\n[Townsman][Mestan]\r\n");
    LoadPersons(HeroesFilePath());
    ASSERT_EQ(g_AllPersons.size(), 3u);
    EXPECT_EQ(g_AllPersons[0]->customName, L"");
    EXPECT_EQ(g_AllPersons[0]->GetName(), L"Hero");
    EXPECT_EQ(g_AllPersons[1]->customName, L"Andrew");
    EXPECT_EQ(g_AllPersons[2]->customName, L"Mestan");
}

TEST_F(PersonFilesTest, OddAndDamagedFiles) {
    auto p = Made(3, 12);
    const std::vector<uint8_t> record = Stored(*p);
    // Builds a persons file: each record preceded by a marker, an optional end marker, and then
    // cut bytes removed from the end.
    const auto file = [&](int records, bool endMarker, size_t cut = 0) {
        plat::BinaryWriter w;
        for (int i = 0; i < records; ++i) {
            w.I32(i == 0 ? 10 : 99); // any marker but the end marker starts a record
            w.WriteBytes(record.data(), record.size());
        }
        if (endMarker) w.I32(kPersonsEndMarker);
        std::vector<uint8_t> b = w.Buffer();
        b.resize(b.size() - cut);
        return b;
    };
    plat::BinaryWriter old;
    old.I32(kPersonsRecordMarker);
    const std::vector<uint8_t> oldRecord = OldRecord(*p, 29);
    old.WriteBytes(oldRecord.data(), oldRecord.size());
    old.I32(kPersonsEndMarker);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t persons;
    };
    const Case cases[] = {
        {"only the end marker", file(0, true), 0},
        {"two records", file(2, true), 2},
        {"no end marker after whole records", file(2, false), 2},
        {"the second record cut short", file(2, false, 5), 0},
        {"a record too old to read", old.Buffer(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        worldtest::DestroyWorld();
        Data("1Scenes/town/00.Persons2.bin", c.bytes);
        LoadPersons(ScenePersonsFilePath(L"town"), L"town");
        EXPECT_EQ(g_AllPersons.size(), c.persons);
        for (const CPerson* q : g_AllPersons)
            EXPECT_EQ(q->templateIndex, 3);
    }
    // A missing file adds nobody.
    worldtest::DestroyWorld();
    LoadPersons(ScenePersonsFilePath(L"nowhere"), L"nowhere");
    EXPECT_TRUE(g_AllPersons.empty());
}

TEST_F(PersonFilesTest, ReadingClearsTheConversationFlagAndBuildsTheEquipment) {
    CPerson* hero = Add(0, 0);
    hero->ai.dialogFlag = true;
    hero->inventory.InsertNewChild(1000, kSword, 1, 50)->slot = kMainHandSlot;
    dir.Mkdir("data/1Scenes");
    ASSERT_TRUE(SavePersons(HeroesFilePath(), true));
    worldtest::DestroyWorld();
    int handed = 0;
    // The lambda captures nothing, so it reaches the counter through a static pointer.
    static int* s_handed = nullptr;
    s_handed = &handed;
    g_pfnInventorySetHero = [](CPerson* person) {
        ++*s_handed;
        person->RefreshEquipSlots();
    };
    LoadPersons(HeroesFilePath());
    // Cleared so no later reading calls into this test's counter.
    g_pfnInventorySetHero = nullptr;
    ASSERT_EQ(g_AllPersons.size(), 1u);
    // The callback runs once per hero read, and here it builds the equipment.
    EXPECT_EQ(handed, 1);
    EXPECT_FALSE(g_AllPersons[0]->ai.dialogFlag);
    EXPECT_NE(g_AllPersons[0]->equipment[kMainHandSlot], nullptr);
}

// ---- equipment

class PersonEquipTest : public PersonTest {
protected:
    void SetUp() override {
        PersonTest::SetUp();
        // The needs text is built from these text ids. 415 to 419 are level and the four
        // attributes, and 65 + category is a category name. Each profession's name sits at
        // ProfessionTextId, with its level title that many ids further: profession 1 at 231, level
        // 2 at 233.
        auto text = [](int id, const wchar_t* t) { g_GameTexts[0][static_cast<size_t>(id)] = t; };
        text(180, L"Needs: ");
        text(415, L"level %d");
        text(416, L"strength %d");
        text(417, L"intellect %d");
        text(418, L"agility %d");
        text(419, L"vitality %d");
        text(198, L" or");
        text(206, L" Women only.");
        text(207, L" Men only.");
        text(578, L" No %s.");
        text(65 + 8, L"swords");
        text(231, L"Fighter");
        text(233, L"Adept");
        text(242, L"Alchemist");
        text(243, L"Novice");
        ItemDefRef(kSword).category = 8;
        ItemDefRef(kArrow).category = 16;
        person = Made(0, 5);
        // Template level 3, plus the person's gained levels, is compared with needLevel.
        // Profession 1 starts at level 1 from the template.
        g_PersonDefs[0].level = 3;
        g_PersonDefs[0].professionLevel[1] = 1;
        for (int a = 0; a < 5; ++a)
            person->stats.attributeTotal[a] = 20;
        // needAttr2 is checked against attributeTotal[1] (29), needAttr3 against attributeTotal[2]
        // (40), and needAttr1 and needAttr4 against 20.
        person->stats.attributeTotal[1] = 29;
        person->stats.attributeTotal[2] = 40;
    }
    static SItemDef& ItemDefRef(int type) { return g_ItemDefs[static_cast<size_t>(type)]; }
    std::unique_ptr<CPerson> person;
};

TEST_F(PersonEquipTest, EquipTestAndItsTexts) {
    struct Case {
        const char* what;
        void (*setup)(SItemDef& d, CPerson& p);
        bool can;
        const wchar_t* block;
    };
    const Case cases[] = {
        {"no requirement", [](SItemDef&, CPerson&) {}, true, L""},
        {"level above", [](SItemDef& d, CPerson&) { d.needLevel = 4; }, false, L"Needs: level 4"},
        {"level reached", [](SItemDef& d, CPerson&) { d.needLevel = 3; }, true, L""},
        {"gained levels count", [](SItemDef& d, CPerson& p) { d.needLevel = 5, p.stats.gainedLevels = 2; },
         true, L""},
        {"attribute 2 of 30 against 29", [](SItemDef& d, CPerson&) { d.needAttr2 = 30; }, false,
         L"Needs: agility 30"},
        {"attribute 2 of 29", [](SItemDef& d, CPerson&) { d.needAttr2 = 29; }, true, L""},
        {"attributes listed in text order",
         [](SItemDef& d, CPerson&) { d.needAttr1 = 21, d.needAttr3 = 41, d.needAttr4 = 25, d.needLevel = 9; },
         false, L"Needs: level 9, strength 21, intellect 41, vitality 25"},
        {"profession not reached", [](SItemDef& d, CPerson&) { d.needProfession[1] = 2; }, false,
         L"Needs:  {n} Fighter Adept"},
        {"profession reached with own levels",
         [](SItemDef& d, CPerson& p) { d.needProfession[1] = 2, p.stats.professionLevels[1] = 1; }, true,
         L""},
        {"one of two professions is enough",
         [](SItemDef& d, CPerson&) { d.needProfession[1] = 1, d.needProfession[2] = 1; }, true, L""},
        {"neither profession",
         [](SItemDef& d, CPerson&) { d.needProfession[1] = 2, d.needProfession[2] = 1; }, false,
         L"Needs:  {n} Fighter Adept or{n} Alchemist Novice"},
        {"profession 7 is never tested", [](SItemDef& d, CPerson&) { d.needProfession[7] = 5; }, true, L""},
        {"hero 1 may not", [](SItemDef& d, CPerson& p) { d.usableByHero[1] = false, p.objectId = 1; }, false,
         L"Needs: "},
        {"others are not bound by the hero flags", [](SItemDef& d, CPerson&) { d.usableByHero[1] = false; },
         true, L""},
        {"women only", [](SItemDef& d, CPerson&) { d.genderOnly = 2; }, false, L"Needs:  Women only."},
        {"men only for a woman", [](SItemDef& d, CPerson&) { d.genderOnly = 1, g_PersonDefs[0].gender = 1; },
         false, L"Needs:  Men only."},
        {"men only for a man", [](SItemDef& d, CPerson&) { d.genderOnly = 1; }, true, L""},
        {"category not for the template", [](SItemDef&, CPerson&) { g_PersonDefs[0].canUseCategory[8] = 0; },
         false, L"Needs:  No swords."},
        {"category past the flags", [](SItemDef& d, CPerson&) { d.category = 60; }, false, L"Needs:  No ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restores the sword definition, the template flags, the person's id and its
        // gained levels, so the setup of one case does not carry over.
        ItemDefRef(kSword) = SItemDef();
        ItemDefRef(kSword).category = 8;
        g_PersonDefs[0].canUseCategory[8] = 1;
        g_PersonDefs[0].gender = 0;
        person->objectId = 5;
        person->stats.gainedLevels = 0;
        person->stats.professionLevels[1] = 0;
        c.setup(ItemDefRef(kSword), *person);
        const CItem sword(kSword);
        EXPECT_EQ(person->CanEquip(&sword), c.can);
        EXPECT_EQ(person->GetEquipBlockText(&sword), c.block);
    }
    EXPECT_FALSE(person->CanEquip(nullptr));
    EXPECT_EQ(person->GetEquipBlockText(nullptr), L"");
    // Skill requirement indexes outside the table give false.
    EXPECT_FALSE(person->MeetsSkillRequirement(700));
    EXPECT_FALSE(person->MeetsSkillRequirement(-1));
}

TEST_F(PersonEquipTest, RequirementsTextListsEverythingAboveZero) {
    SItemDef& d = ItemDefRef(kSword);
    d.needLevel = 2;
    d.needAttr1 = 10;
    d.needAttr2 = 5;
    d.needProfession[1] = 2;
    // Requirements the person meets are listed too: this text describes the item.
    EXPECT_EQ(person->GetItemRequirementsText(kSword), L"level 2, strength 10, agility 5 {n} Fighter Adept");
    EXPECT_EQ(person->GetItemRequirementsText(0), L"");
    EXPECT_EQ(ProfessionTextId(0), 220);
    EXPECT_EQ(ProfessionTextId(6), 286);
    EXPECT_EQ(ProfessionTextId(7), 0);
    EXPECT_EQ(ProfessionTextId(-1), 0);
    // A label that is no format, and one with a hostile specifier, are used safely.
    std::wstring text;
    AppendRequirement(text, L"plain", 3, 1);
    AppendRequirement(text, L"%s%s%n", 3, 1);
    AppendRequirement(text, L"met", 3, 3);
    EXPECT_EQ(text.substr(0, 7), L"plain, ");
    EXPECT_EQ(text.find(L"met"), std::wstring::npos);
}

// Both main-hand items claim the slot, and the one later in the inventory is kept. The off-hand
// item lies in backpack cell 3, so it counts as not worn. Slot 13 is outside the equipment array.
TEST_F(PersonEquipTest, RefreshTakesWornStacksAndTheLastOfASlotWins) {
    CItem& inv = person->inventory;
    CItem* first = inv.InsertNewChild(1000, kSword, 1, 50);
    first->slot = kMainHandSlot;
    CItem* second = inv.InsertNewChild(1000, kSword, 1, 50);
    second->slot = kMainHandSlot;
    CItem* inBackpack = inv.InsertNewChild(1000, kSword, 1, 50);
    inBackpack->slot = kOffHandSlot;
    inBackpack->cell = 3;
    inv.InsertNewChild(1000, kSword, 1, 50)->slot = 13; // past the slots
    person->RefreshEquipSlots();
    EXPECT_EQ(person->equipment[kMainHandSlot], second);
    EXPECT_EQ(person->equipment[kOffHandSlot], nullptr);
    person->ClearEquipSlots();
    EXPECT_EQ(person->equipment[kMainHandSlot], nullptr);
}

TEST_F(PersonEquipTest, AmmunitionRunsOutAndTheNextStackTakesOver) {
    // Party slot 0 makes this person a party member, which uses its own stacks.
    person->partySlot = 0;
    CItem* active = person->inventory.InsertNewChild(1000, kArrow, 40, 50);
    CItem* spare = person->inventory.InsertNewChild(1000, kArrow, 10, 50);
    spare->cell = 7;
    EXPECT_EQ(person->GetAmmoType(), 0);
    EXPECT_EQ(person->GetAmmoCount(), 0);
    // Without active ammunition nothing is used up, not even a stack of the empty type 0.
    CItem* nothing = person->inventory.InsertNewChild(1000, 0, 3, 50);
    person->ConsumeAmmo();
    EXPECT_EQ(nothing->count, 3);
    person->inventory.RemoveChild(nothing);
    person->SetActiveAmmo(active);
    EXPECT_EQ(active->slot, kAmmoSlot);
    EXPECT_EQ(person->GetAmmoType(), kArrow);
    // The count sums every arrow stack of the active type: 40 + 10.
    EXPECT_EQ(person->GetAmmoCount(), 50);
    for (int i = 0; i < 40; ++i)
        person->ConsumeAmmo();
    // Once the active stack runs out, it is removed, and the spare stack moves from its cell into
    // the ammo slot.
    ASSERT_EQ(person->inventory.children.size(), 1u);
    EXPECT_EQ(person->equipment[kAmmoSlot], spare);
    EXPECT_EQ(spare->slot, kAmmoSlot);
    EXPECT_EQ(spare->cell, -1);
    EXPECT_EQ(person->GetAmmoCount(), 10);

    // Switching the active stack puts the old one into the new one's cell.
    CItem* other = person->inventory.InsertNewChild(1000, kArrow, 5, 50);
    other->cell = 9;
    // The previously active stack takes over cell 9, which the new active stack left.
    person->SetActiveAmmo(other);
    EXPECT_EQ(spare->slot, -1);
    EXPECT_EQ(spare->cell, 9);

    // Persons outside the party shoot their template's ammunition without end.
    auto monster = Made(3, 30);
    g_PersonDefs[3].defaultItem1 = kArrow;
    EXPECT_EQ(monster->GetAmmoType(), kArrow);
    EXPECT_EQ(monster->GetAmmoCount(), kUnlimitedAmmo);
    CItem* own = monster->inventory.InsertNewChild(1000, kArrow, 2, 50);
    monster->ConsumeAmmo();
    EXPECT_EQ(own->count, 2);
    g_PersonDefs[3].defaultItem1 = kSword; // not ammunition
    EXPECT_EQ(monster->GetAmmoType(), 0);
}

TEST_F(PersonEquipTest, SocketedCrystalsPairAndLink) {
    ItemDefRef(kCrystal).category = 17;
    ItemDefRef(kModifier).category = 17;
    ItemDefRef(kModifier).socketMode = 1;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> crystals; // socket, type
        int links;
        std::vector<int> listed; // sockets of the listed crystals, in order
        int attachedTo;          // socket of the first listed crystal's attachment, -1 none
    };
    // Sockets pair as 2k and 2k + 1. In these cases, pair k is linked when links is at least k.
    // Only crystals are listed, and a linked crystal's attachment is the modifier in the other
    // socket of its pair.
    const Case cases[] = {
        {"linked pair 0-1", {{0, kCrystal}, {1, kModifier}}, 0, {0}, 1},
        {"pair 2-3 not linked with 0 links", {{2, kCrystal}, {3, kModifier}}, 0, {2}, -1},
        {"pair 2-3 linked with 1 link", {{3, kCrystal}, {2, kModifier}}, 1, {3}, 2},
        {"two plain crystals", {{4, kCrystal}, {5, kCrystal}}, 0, {4, 5}, -1},
        {"two modifiers act alone never", {{0, kModifier}, {1, kModifier}}, 5, {}, -1},
        {"a lone modifier", {{6, kModifier}}, 5, {}, -1},
        {"sockets 38 and 39 are not examined", {{38, kCrystal}, {39, kCrystal}}, 20, {}, -1},
        {"sockets outside the table", {{-1, kCrystal}, {40, kCrystal}}, 20, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        person->inventory.RemoveAllChildren();
        CItem* sword = person->inventory.InsertNewChild(1000, kSword, 1, 50);
        sword->slot = kMainHandSlot;
        ItemDefRef(kSword).socketLinks = static_cast<uint8_t>(c.links);
        for (const auto& [socket, type] : c.crystals) {
            CItem* crystal = sword->InsertNewChild(1000, static_cast<uint32_t>(type), 1, 50);
            crystal->slot = static_cast<int16_t>(socket);
            crystal->attachment = sword; // stale links are cleared
        }
        person->RefreshEquipSlots();
        // out is seeded with the sword; the listed sockets show that the call replaces the
        // contents.
        std::vector<CItem*> out{sword};
        person->GetSocketedCrystals(-1, out);
        std::vector<int> listed;
        for (const CItem* item : out)
            listed.push_back(item->slot);
        EXPECT_EQ(listed, c.listed);
        if (!out.empty()) {
            EXPECT_EQ(out[0]->attachment ? out[0]->attachment->slot : -1, c.attachedTo);
        }
        person->GetSocketedCrystals(kOffHandSlot, out);
        EXPECT_TRUE(out.empty());
        person->GetSocketedCrystals(13, out);
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(PersonEquipTest, RestoreStoredPosStandsAtTheEye) {
    g_Camera.eye = {5.0f, 1.6f, 5.0f};
    g_Camera.target = {5.0f, 1.6f, 10.0f};
    person->RestoreStoredPos();
    EXPECT_FLOAT_EQ(person->transform.position.x, 5.0f);
    EXPECT_FLOAT_EQ(person->transform.position.y, 1.6f);
    // worldMatrix row 3 holds the translation, so m[3][2] is z = 5.
    EXPECT_FLOAT_EQ(person->worldMatrix.m[3][2], 5.0f);
    // Facing +z: the object's +x axis turned onto +z.
    EXPECT_NEAR(std::sin(person->transform.yaw), -1.0f, 1e-4f);
    // With battle state 1, the call leaves the position unchanged even though the eye has moved to
    // the origin.
    g_BattleStateForRules = 1;
    g_Camera.eye = {0.0f, 0.0f, 0.0f};
    person->RestoreStoredPos();
    g_BattleStateForRules = 0;
    EXPECT_FLOAT_EQ(person->transform.position.x, 5.0f);
}

// ---- person script

class PersonScriptTest : public PersonRecordTest {
protected:
    // Writes the shared script that the trigger functions are taken from.
    void SharedScript(const std::string& text) {
        Data("AI/Person.script", std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The person goes through a store and a read, because the script rewrite happens while
    // reading.
    std::unique_ptr<CPerson> ReadWith(const std::wstring& dialog, const std::wstring& trigger,
                                      const std::wstring& script, int32_t id) {
        auto p = Made(3, id);
        p->ai.dialogName = dialog;
        p->ai.triggerFunction = trigger;
        p->scriptFile = script;
        return Read(Stored(*p));
    }
};

TEST_F(PersonScriptTest, PlaceholdersAndTheSharedTriggerFunction) {
    SharedScript("func OnMeet() { Talk($pid, $pcid); }\r\nfunc Other() { }\r\n");

    // No dialog of its own: the trigger function comes in and the ids go in.
    auto p = ReadWith(L"", L"OnMeet", L"func Idle() { Wave($pid); Nod($pid); }", 57);
    // $pid becomes 57. $pcid becomes -1 because no person with id 0 is in the list yet. The shared
    // function is appended as "\r\nfunc OnMeet() ...\r\n".
    EXPECT_EQ(p->scriptFile, L"func Idle() { Wave(57); Nod(57); }\r\nfunc OnMeet() { Talk(57, -1); }\r\n");

    // A function of that name already there is replaced, not doubled; the player's id goes in once
    // the player character is in the list.
    auto* player = Made(0, 0).release();
    g_AllPersons.push_back(player);
    auto q = ReadWith(L"", L"OnMeet", L"func OnMeet() { Old(); }\r\nfunc Idle() { }", 58);
    // The old OnMeet text is replaced in place by the same inserted block, and the rest of the
    // script follows it.
    EXPECT_EQ(q->scriptFile, L"\r\nfunc OnMeet() { Talk(58, 0); }\r\n\r\nfunc Idle() { }");

    // With a dialog (also the default "None") the text stays as it is, placeholders included.
    EXPECT_EQ(ReadWith(L"town_elder", L"OnMeet", L"Say($pid);", 59)->scriptFile, L"Say($pid);");
    EXPECT_EQ(ReadWith(L"None", L"OnMeet", L"Say($pid);", 59)->scriptFile, L"Say($pid);");

    // An unknown trigger function only expands the placeholders.
    EXPECT_EQ(ReadWith(L"", L"Nowhere", L"Say($pid);", 60)->scriptFile, L"Say(60);");

    std::wstring text = L"$pid $pcid";
    CPerson::ExpandScriptIds(text, nullptr);
    // With no person, $pid is -1; $pcid is 0 because the player added above is still in the list.
    EXPECT_EQ(text, L"-1 0");
}

TEST_F(PersonScriptTest, MissingSharedScriptExpandsOnlyThePlaceholders) {
    auto p = ReadWith(L"", L"OnMeet", L"func A() { X($pid, $pcid); }", 61);
    // With no shared file and no player in the list, $pid becomes 61 and $pcid becomes -1.
    EXPECT_EQ(p->scriptFile, L"func A() { X(61, -1); }");
}

} // namespace
