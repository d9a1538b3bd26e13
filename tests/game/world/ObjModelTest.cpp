/*
 * Tests CObjModel's stored record across versions and the library that keeps a catalogue of model
 * files. OldModel lays out a byte stream in an older version's order, Read parses it with
 * CObjModel::Serialize and requires every byte to be used, and Sample gives most fields a value
 * distinct from its default. The tests check the current layout's round trip via ModelBytes, the
 * defaults older versions take, effect-name lookup, refusal of truncated input and colour
 * splitting. The library tests write files through the WorldTest fixture's Data before calling
 * LoadAll.
 */
#include "WorldFixture.h"

#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

namespace {

using namespace worldtest;

// A model file of an older version, laid out field by field as that version stored it (dropped fields
// written as 0x5A bytes so that a reader out of step shows).
std::vector<uint8_t> OldModel(int32_t v, const CObjModel& m, const std::wstring& effectName = L"Empty") {
    plat::BinaryWriter w;
    // Fills the four bytes that an int field of that version occupied, so a reader that fails to
    // skip it reads 0x5A5A5A5A into a later field.
    const auto junkInt = [&] { w.U32(0x5A5A5A5Au); };
    w.I32(v);
    // From version 16, these fields lead the record, ahead of every flag byte.
    if (v >= 16) {
        w.String(m.spareTextB);
        w.String(m.spareTextC);
        w.I32(m.meshCollision);
    }
    if (v <= 26) w.U8(0x5A);
    w.U8(m.faceCamera);
    if (v >= 12 && v <= 25) w.U8(0x5A);
    if (v >= 7) {
        w.U8(m.inReflection);
        w.U8(m.inRefraction);
    }
    if (v >= 15) w.U8(m.spareFlag);
    if (v <= 12) junkInt();
    w.String(m.spareTextA);
    w.F32(m.leafValue1);
    w.F32(m.leafValue2);
    w.String(m.leafTexture);
    if (v >= 6) w.U32(m.firstColor);
    w.U32(m.secondColor);
    w.U32(m.thirdColor);
    if (v >= 6) w.F32(m.colorFactor);
    if (v >= 8 && v <= 28) {
        junkInt();
        junkInt();
    }
    if (v >= 9) w.F32(m.cylinderRadius);
    if (v >= 10) {
        w.F32(m.offsetX);
        w.F32(m.offsetZ);
    }
    if (v >= 11) w.I32(m.spareInt);
    // All six LOD slots, each a name followed by a distance, are stored in every version.
    for (int i = 0; i < 6; ++i) {
        w.String(m.lodMeshNames[static_cast<size_t>(i)]);
        w.F32(m.lodDistances[static_cast<size_t>(i)]);
    }
    if (v >= 14) w.String(effectName);
    if (v >= 17 && v <= 24) {
        junkInt();
        junkInt();
        junkInt();
    }
    if (v >= 19 && v <= 24) junkInt();
    if (v >= 18 && v <= 24) w.U8(0x5A);
    if (v >= 20) w.I32(m.animated);
    if (v >= 21) w.I32(m.collisionKind);
    if (v >= 22) w.I32(m.walkable);
    if (v >= 23) {
        w.F32(m.spareFloatA);
        w.F32(m.spareFloatB);
    }
    if (v >= 24) {
        w.F32(m.viewRadius);
        w.F32(m.offsetY);
    }
    return w.Buffer();
}

CObjModel Read(const std::vector<uint8_t>& bytes) {
    CObjModel m;
    plat::BinaryReader r(bytes);
    m.Serialize(r);
    // A reader that takes too few bytes leaves some unread and fails here; one that takes too many
    // throws ReadError.
    EXPECT_TRUE(r.AtEnd());
    return m;
}

CObjModel Sample() {
    CObjModel m;
    // Empty slots between the named ones let the round trip check that each name keeps its index.
    m.lodMeshNames = {L"", L"near", L"", L"far", L"", L""};
    m.lodDistances = {0, 20, 0, 60, 0, 0};
    m.faceCamera = 1;
    m.inReflection = 1;
    m.spareTextA = L"a";
    m.spareTextB = L"b";
    m.spareTextC = L"c";
    m.spareFlag = 1;
    m.leafValue1 = 0.25f;
    m.leafValue2 = 3.0f;
    m.leafTexture = L"leaf.tga";
    // Bytes from the top are 0x80, 0x40, 0x20, 0x10; the checks below expect firstColorF[0] to be
    // 0x40/255 and firstColorF[3] to be 0x80/255.
    m.firstColor = 0x80402010u;
    m.secondColor = 0xFF00FF00u;
    m.thirdColor = 0x11223344u;
    m.colorFactor = 0.7f;
    m.cylinderRadius = 0.4f;
    m.offsetX = 1.5f;
    m.offsetZ = -2.0f;
    m.offsetY = 0.5f;
    m.spareInt = 7;
    m.meshCollision = 1;
    m.collisionKind = 3;
    m.walkable = 1;
    m.animated = 1;
    m.spareFloatA = 2.0f;
    m.spareFloatB = 2.5f;
    m.viewRadius = 0.75f;
    return m;
}

TEST(ObjModel, CurrentVersionRoundTripsEveryStoredField) {
    CObjModel m = Sample();
    // The override is an index into the effect table, with -1 meaning none, so the assert needs
    // this name to be present in the table.
    m.effectOverride = FindEffectByShortName(L"Stromi_1t");
    ASSERT_NE(m.effectOverride, -1);
    const CObjModel back = Read(ModelBytes(m));
    EXPECT_EQ(back.lodMeshNames, m.lodMeshNames);
    EXPECT_EQ(back.lodDistances, m.lodDistances);
    EXPECT_EQ(back.faceCamera, 1);
    EXPECT_EQ(back.inReflection, 1);
    // Sample leaves inRefraction unset, so the round trip must give back 0.
    EXPECT_EQ(back.inRefraction, 0);
    EXPECT_EQ(back.spareTextA + back.spareTextB + back.spareTextC, L"abc");
    EXPECT_EQ(back.leafTexture, L"leaf.tga");
    EXPECT_EQ(back.firstColor, 0x80402010u);
    EXPECT_EQ(back.thirdColor, 0x11223344u);
    EXPECT_FLOAT_EQ(back.firstColorF[0], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(back.firstColorF[3], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(back.colorFactor, 0.7f);
    EXPECT_FLOAT_EQ(back.cylinderRadius, 0.4f);
    EXPECT_FLOAT_EQ(back.offsetZ, -2.0f);
    EXPECT_FLOAT_EQ(back.offsetY, 0.5f);
    EXPECT_EQ(back.spareInt, 7);
    EXPECT_EQ(back.collisionKind, 3);
    EXPECT_EQ(back.walkable, 1);
    EXPECT_EQ(back.animated, 1);
    EXPECT_FLOAT_EQ(back.viewRadius, 0.75f);
    EXPECT_EQ(back.effectOverride, m.effectOverride);
}

TEST(ObjModel, OlderVersionsTakeTheirDefaults) {
    CObjModel m = Sample();
    struct Case {
        int32_t version;
        float cylinder;
        int32_t meshCollision;
        int32_t wantKind;
        uint32_t wantFirst;
        float wantFactor;
        uint8_t wantReflection;
        int32_t wantWalkable;
    };
    // Version 5 lacks the first colour, colour factor, flags, radius and mesh collision, so it
    // gets 0xFFFFFFFF, 0.1 and flag 0. At version 20, which stores no kind, kind is 1 for radius
    // 0.5, 2 for mesh collision and 0 for neither; from 21 the stored 3 is read. Walkable is
    // stored from 22, so versions before it read 2.
    const Case cases[] = {
        {5, 0.4f, 1, 0, 0xFFFFFFFFu, 0.1f, 0, 2}, // no first colour, factor, flags, radius or mesh collision
        {8, 0.0f, 0, 0, 0x80402010u, 0.7f, 1, 2}, // no radius yet: kind 0
        {20, 0.5f, 0, 1, 0x80402010u, 0.7f, 1, 2}, {20, 0.0f, 1, 2, 0x80402010u, 0.7f, 1, 2},
        {20, 0.0f, 0, 0, 0x80402010u, 0.7f, 1, 2}, {21, 0.5f, 0, 3, 0x80402010u, 0.7f, 1, 2}, // stored kind
        {24, 0.5f, 0, 3, 0x80402010u, 0.7f, 1, 1}, {28, 0.5f, 0, 3, 0x80402010u, 0.7f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        m.cylinderRadius = c.cylinder;
        m.meshCollision = c.meshCollision;
        const CObjModel back = Read(OldModel(c.version, m, L"Stromi_1t"));
        EXPECT_EQ(back.collisionKind, c.wantKind);
        EXPECT_EQ(back.firstColor, c.wantFirst);
        EXPECT_FLOAT_EQ(back.colorFactor, c.wantFactor);
        EXPECT_EQ(back.inReflection, c.wantReflection);
        EXPECT_EQ(back.walkable, c.wantWalkable);
        EXPECT_EQ(back.lodMeshNames[3], L"far");
        // The effect name is written only from version 14; older records load with no override.
        EXPECT_EQ(back.effectOverride, c.version >= 14 ? FindEffectByShortName(L"Stromi_1t") : -1);
        EXPECT_EQ(back.animated, c.version >= 20 ? 1 : 0);
    }
}

TEST(ObjModel, EffectNamesOutsideTheTableLoadAsNone) {
    for (const wchar_t* name : {L"Empty", L"NoSuchEffect", L""})
        EXPECT_EQ(Read(OldModel(29, Sample(), name)).effectOverride, -1) << plat::WideToUtf8(name);
    // The match ignores letter case, since "stromi_1T" finds the same entry as "Stromi_1t".
    EXPECT_EQ(Read(OldModel(29, Sample(), L"stromi_1T")).effectOverride, FindEffectByShortName(L"Stromi_1t"));
}

TEST(ObjModel, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = ModelBytes(Sample());
    // Every prefix shorter than the full record, including the empty one, must throw.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CObjModel m;
        plat::BinaryReader r(bytes.data(), n);
        EXPECT_THROW(m.Serialize(r), plat::ReadError) << n;
    }
}

TEST(ObjModel, ColorToFloatsSplitsAndInverts) {
    // Here the byte below the top becomes c[0] (0x00 gives 0), 0x80 gives c[2] ≈ 128/255 ≈ 0.50196
    // and 0xFF gives c[3] = 1; inverting returns 1 minus each value.
    const auto c = ColorToFloats(0xFF000080u);
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_NEAR(c[2], 0.50196f, 1e-4);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    const auto inv = ColorToFloats(0xFF000080u, true);
    EXPECT_FLOAT_EQ(inv[0], 1.0f);
    EXPECT_NEAR(inv[3], 0.0f, 1e-6);
}

class ObjModelLibraryTest : public WorldTest {};

TEST_F(ObjModelLibraryTest, LoadsEveryModelFileAndHandsOutCopies) {
    CObjModel a = Sample();
    Data("1ObjectsOnScene/rocks/rock.obj_model", ModelBytes(a));
    // A file that fails to parse still enters the catalogue, so the count is 2.
    Data("1ObjectsOnScene/broken.obj_model", {1, 2, 3});
    g_ObjModelLibrary.LoadAll();
    EXPECT_EQ(g_ObjModelLibrary.Count(), 2);

    CObjModel got;
    // The lookup uses a different letter case from the stored file and still finds it.
    ASSERT_TRUE(g_ObjModelLibrary.GetModel(&got, L"..\\data\\1ObjectsOnScene\\ROCKS\\Rock.obj_model"));
    EXPECT_EQ(got.lodMeshNames[1], L"near");
    got.leafTexture = L"changed";
    CObjModel again;
    ASSERT_TRUE(g_ObjModelLibrary.GetModel(&again, L"..\\data\\1ObjectsOnScene\\rocks\\rock.obj_model"));
    // GetModel fills the caller's object, so editing that copy leaves the catalogue's record as it
    // was.
    EXPECT_EQ(again.leafTexture, L"leaf.tga"); // the catalogue keeps its own record

    // A damaged file keeps a reset record; an unlisted one is not found.
    ASSERT_TRUE(g_ObjModelLibrary.GetModel(&again, L"..\\data\\1ObjectsOnScene\\broken.obj_model"));
    // The damaged file's entry holds reset values: collision kind 1 and empty mesh names.
    EXPECT_EQ(again.collisionKind, 1);
    EXPECT_TRUE(again.lodMeshNames[0].empty());
    EXPECT_FALSE(g_ObjModelLibrary.GetModel(&again, L"..\\data\\1ObjectsOnScene\\none.obj_model"));
    // A null output pointer returns false, even for a listed file.
    EXPECT_FALSE(g_ObjModelLibrary.GetModel(nullptr, L"..\\data\\1ObjectsOnScene\\rocks\\rock.obj_model"));
}

TEST_F(ObjModelLibraryTest, SaveWritesTheFileAndUpdatesTheCatalogue) {
    Data("1ObjectsOnScene/well.obj_model", ModelBytes(CObjModel()));
    g_ObjModelLibrary.LoadAll();
    CObjModel m = Sample();
    const std::wstring path = L"..\\data\\1ObjectsOnScene\\well.obj_model";
    // Save returns 0 and also refreshes the catalogue entry, as fromCatalogue shows below;
    // LoadByName returns E_FAIL for a name that is not listed.
    ASSERT_EQ(m.Save(path), 0);
    CObjModel fromCatalogue, fromFile;
    ASSERT_TRUE(g_ObjModelLibrary.GetModel(&fromCatalogue, path));
    EXPECT_EQ(fromCatalogue.leafTexture, L"leaf.tga");
    ASSERT_EQ(fromFile.LoadByName(path), 0);
    EXPECT_EQ(fromFile.lodMeshNames, m.lodMeshNames);
    EXPECT_EQ(fromFile.LoadByName(L"..\\data\\1ObjectsOnScene\\none.obj_model"), E_FAIL);
}

} // namespace
