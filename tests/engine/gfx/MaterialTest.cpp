/*
 * Tests CMaterial. It covers how Apply and ApplyWithEffect turn a material and an effect from
 * g_Effects into device state, and how materials copy and compare. It also covers how SelectEffect
 * picks an effect from a model's folders and names, and how ReadRaw and Serialize load colours,
 * flags and texture slots. ReadRaw reads the raw model layout; Serialize both writes and reads the
 * archive layout. Colours are records in g_ManagedResources named by the material's color index,
 * and textures are slots in g_ManagedTextures. The fixture resets every effect and the glow
 * parameters before and after each test.
 */
#include "engine/gfx/Material.h"

#include "GfxFixture.h"
#include "platform/Text.h"

#include <limits>
#include <map>

namespace {

using namespace gfxtest;

// The model folder passed to ReadRaw and Serialize. Texture names in a record resolve against it,
// giving lowered paths such as ..\data\1objectsonscene\demo\leaf.tga.
const std::wstring kFolder = L"..\\data\\1ObjectsOnScene\\demo\\";

// A few effects that can be told apart at the draw by their lighting and stage operation.
class MaterialTest : public GfxTest {
protected:
    // Every effect is reset to its defaults, with its index set to its position in the array.
    void SetUp() override {
        GfxTest::SetUp();
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
        }
        // Effect 19 is the one a material without an effect draws with, so its lighting and
        // modulate operation show up in those draws.
        g_Effects[19].lighting = true;
        g_Effects[19].stageOperation = StageOpModulate;
        // Effect 1 is the one SetColor and the fade use; its diffuse stage operation shows up as
        // ColorArg1 Diffuse.
        g_Effects[1].stageOperation = StageOpDiffuse;
        g_GlowParams = SGlowParams();
    }
    void TearDown() override {
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
        }
        g_GlowParams = SGlowParams();
        GfxTest::TearDown();
    }
};

// ---- drawing -------------------------------------------------------------------------------------------

TEST_F(MaterialTest, ANewMaterialDrawsWithTheDefaultEffect) {
    // A new material has effect -1. Apply draws it with effect 19 and records 19 as
    // previousEffect, with no blending, no alpha test and counter-clockwise culling.
    CMaterial m;
    m.Apply();
    const DrawRecord& d = Draw();
    EXPECT_EQ(m.previousEffect, 19);
    EXPECT_EQ(m.effect, -1);
    EXPECT_EQ(d.state.Rs(RS::Lighting), 1u);
    EXPECT_EQ(d.state.Tss(0, TSS::ColorOp), top::Modulate);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::AlphaTestEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::CCW);
}

TEST_F(MaterialTest, MaterialStatesYieldToTheEffectsOwnKeys) {
    CMaterial m;
    // SetColor with alpha and two-sided set turns on blending and alpha testing at g_AlphaRef with
    // GreaterEqual, and turns culling off.
    m.SetColor(1, fvf::XYZRHW | fvf::Diffuse, nullptr, true, true);
    g_AlphaRef = 33;
    m.Apply();
    const DrawRecord& a = Draw();
    EXPECT_EQ(a.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(a.state.Rs(RS::AlphaRef), 33u);
    EXPECT_EQ(a.state.Rs(RS::AlphaFunc), cmp::GreaterEqual);
    EXPECT_EQ(a.state.Rs(RS::CullMode), cull::None);
    EXPECT_EQ(a.state.fvf, fvf::XYZRHW | fvf::Diffuse);
    EXPECT_EQ(a.state.Tss(0, TSS::ColorArg1), ta::Diffuse);

    // The effect's own cull mode and an alpha of 0 override what the material asked for.
    g_Effects[1].cullMode = cull::CW;
    g_Effects[1].alpha = 0;
    m.Apply();
    const DrawRecord& b = Draw();
    EXPECT_EQ(b.state.Rs(RS::CullMode), cull::CW);
    EXPECT_EQ(b.state.Rs(RS::AlphaBlendEnable), 0u);

    // In the mirrored water pass the material's own culling turns around too.
    g_Effects[1].cullMode = -1;
    // A cull mode of -1 leaves culling to the material. One-sided, it would cull
    // counter-clockwise, and pass 2 turns that into clockwise.
    m.twoSided = false;
    g_RenderPass = 2;
    m.Apply();
    EXPECT_EQ(Draw().state.Rs(RS::CullMode), cull::CW);
}

TEST_F(MaterialTest, SetColorConfiguresAndSharesTheWhiteRecord) {
    CMaterial a, b;
    // Both materials ask for the same colour, so they share one record instead of each adding one.
    a.SetColor(1, 0x44, nullptr, true, true);
    b.SetColor(1, 0x44, nullptr, true, true);
    EXPECT_EQ(a.effect, 1);
    EXPECT_EQ(a.fvf, 0x44u);
    EXPECT_EQ(a.textures[0], -1);
    EXPECT_TRUE(a.alpha);
    EXPECT_TRUE(a.twoSided);
    EXPECT_EQ(a.previousEffect, -1);
    EXPECT_EQ(a.color, b.color);
    // The shared record has diffuse red 1, emissive blue 1, diffuse alpha 0 and power 1.
    const Material* rec = g_ManagedResources.GetMaterial(a.color);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->diffuse.r, 1.0f);
    EXPECT_EQ(rec->emissive.b, 1.0f);
    EXPECT_EQ(rec->diffuse.a, 0.0f);
    EXPECT_EQ(rec->power, 1.0f);

    // A material with a colour keeps it; a name loads slot 0.
    Data("textures/256x256/icon.tga", MakeTga(4, 4));
    // SetColorId gives the material its own colour record, which the next SetColor leaves in
    // place.
    a.SetColorId(0.5f, 0.5f, 0.0f, 0.0f, 1.0f);
    const int32_t own = a.color;
    // A bare name goes through the texture search into slot 0, so icon.tga is found under
    // textures\256x256.
    a.SetColor(47, 0x144, L"icon.tga", false, false);
    EXPECT_EQ(a.color, own);
    ASSERT_NE(a.textures[0], -1);
    EXPECT_NE(a.GetTexture(0), nullptr);
    EXPECT_EQ(a.GetTextureNameShort(0), L"icon.tga");
    EXPECT_EQ(a.GetTexture(1), nullptr);
    EXPECT_EQ(a.GetTextureName(1), L"");
}

TEST_F(MaterialTest, GlowEffectsTakeTheirExtrasFromTheGlowParameters) {
    Data("textures/256x256/prechod1.dds", MakeDds(4, 4));
    // The pattern texture is loaded first, so the glow draw can be checked to bind this very
    // texture.
    const int32_t pattern = g_ManagedTextures.Load(L"prechod1.dds", TextureLoadPlain);
    ASSERT_NE(pattern, -1);
    g_Effects[55].alpha = 1;
    g_Effects[55].alphaMixingType = 9;
    // ResetShaderConstants marks the constants as unsent, so the first glow draw must send c58.
    ResetShaderConstants(); // a new frame: nothing sent yet

    CMaterial m;
    SGlowParams glow;
    // The glow parameters take effect for effect 55. Blend code 4 gives SrcColor with InvSrcAlpha,
    // the strength goes to the x of constant c58, address code 2 clamps U and W, and pattern code
    // 8 binds the loaded pattern at stage 0.
    glow.effect = 55;
    glow.blendCode = 4;
    glow.strength = 0.75f;
    glow.addressCode = 2;
    glow.patternCode = 8;
    SetGlowParams(glow);
    m.ApplyWithEffect(55);
    const DrawRecord& d = Draw();
    EXPECT_EQ(d.state.Rs(RS::SrcBlend), blend::SrcColor);
    EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::InvSrcAlpha);
    EXPECT_EQ(d.state.vsConstants[58], (std::array<float, 4>{0.75f, 0, 0, 0}));
    EXPECT_EQ(d.state.Ss(0, SS::AddressU), address::Clamp);
    EXPECT_EQ(d.state.Ss(0, SS::AddressW), address::Clamp);
    EXPECT_EQ(IdAt(d, 0), IdOf(g_ManagedTextures.GetTexture(pattern)));
    // Unlike Apply, ApplyWithEffect leaves previousEffect as it was.
    EXPECT_EQ(m.previousEffect, -1);

    // c58 is sent only when it changes, and again after the frame zeroed the constants.
    auto c58Sends = [&] {
        size_t n = 0;
        for (const CallRecord& c : dev->Calls())
            if (c.call == Call::SetVertexShaderConstantF && c.a == 58) ++n;
        return n;
    };
    // The strength is unchanged and already sent, so this draw sends c58 zero times. After the
    // frame reset it is sent once.
    dev->ClearRecording();
    m.ApplyWithEffect(55);
    EXPECT_EQ(c58Sends(), 0u);
    ResetShaderConstants();
    dev->ClearRecording();
    m.ApplyWithEffect(55);
    EXPECT_EQ(c58Sends(), 1u);
    EXPECT_EQ(dev->State().vsConstants[58][0], 0.75f);

    // Other codes leave the effect's blend pair and bind no pattern; unknown address codes wrap.
    glow.blendCode = 12;
    // These codes make no change of their own: the blend pair stays the effect's SrcAlpha with
    // InvSrcAlpha, no pattern is bound, and the unknown address code 9 leaves wrapping.
    glow.patternCode = 0;
    glow.addressCode = 9;
    SetGlowParams(glow);
    // Stage 0 is cleared in both the table and the device, so a 0 identifier means this draw bound
    // nothing there.
    g_ManagedTextures.ResetStages();
    dev->SetTexture(0, nullptr);
    m.ApplyWithEffect(55);
    const DrawRecord& e = Draw();
    EXPECT_EQ(e.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(e.state.Rs(RS::DestBlend), blend::InvSrcAlpha);
    EXPECT_EQ(e.state.Ss(0, SS::AddressU), address::Wrap);
    EXPECT_EQ(IdAt(e, 0), 0u);
}

TEST_F(MaterialTest, PlainGlowBlendsAndNoEffectMeansTheDefault) {
    CMaterial m;
    // Effect 53 blends even though the fixture gave it no alpha.
    m.ApplyWithEffect(53);
    EXPECT_EQ(Draw().state.Rs(RS::AlphaBlendEnable), 1u);
    // Effect -1 falls back to effect 19: lighting on, no blending. previousEffect still stays -1.
    m.ApplyWithEffect(-1);
    const DrawRecord& d = Draw();
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::Lighting), 1u); // effect 19
    EXPECT_EQ(m.previousEffect, -1);
}

TEST_F(MaterialTest, FadeDrawsWithItsMaterial) {
    // The fade draws one primitive with effect 1, pretransformed diffuse vertices, no culling,
    // blending on and a material whose diffuse red is 1.
    SetFade(1.0f, 0);
    DrawFade();
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.state.Tss(0, TSS::ColorArg1), ta::Diffuse); // effect 1
    EXPECT_EQ(d.state.fvf, fvf::XYZRHW | fvf::Diffuse);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.state.material.diffuse.r, 1.0f);
}

// ---- comparing and copying -----------------------------------------------------------------------------

TEST_F(MaterialTest, CopyKeepsTheEffectsAndEqualityComparesColoursByValue) {
    CMaterial a;
    a.effect = 5;
    a.previousEffect = 6;
    CMaterial b;
    b.effect = 9;
    b.alpha = true;
    b.textureCount = 2;
    b.textures[1] = 3;
    b.slotByte1[1] = 12;
    b.SetColorId(0.2f, 0.2f, 0.2f, 0.2f, 0.5f);
    // CopyFrom takes alpha, texture slots, slot bytes and the colour index from b, but a keeps its
    // own effect and previousEffect.
    a.CopyFrom(b);
    EXPECT_EQ(a.effect, 5);
    EXPECT_EQ(a.previousEffect, 6);
    EXPECT_TRUE(a.alpha);
    EXPECT_EQ(a.textures[1], 3);
    EXPECT_EQ(a.slotByte1[1], 12);
    EXPECT_EQ(a.color, b.color);

    // IsEqual compares effects, so equal colours and slots are not enough while the effects are 5
    // and 9.
    EXPECT_FALSE(a.IsEqual(b)); // effects differ
    a.effect = 9;
    EXPECT_TRUE(a.IsEqual(b));
    // Colours that differ only in alpha share one record; a material without a record equals only
    // another without one.
    CMaterial c = b;
    // Only the last argument changes here (0.5 to 0.9), and the colour index stays the same, so
    // the two share one record.
    c.SetColorId(0.2f, 0.2f, 0.2f, 0.2f, 0.9f);
    EXPECT_EQ(c.color, b.color);
    // A material with color -1 is unequal to one with a record, but two with -1 compare equal.
    c.color = -1;
    EXPECT_FALSE(c.IsEqual(b));
    CMaterial d = c;
    EXPECT_TRUE(c.IsEqual(d));
    // Texture slots count too: slot 1 holding 4 rather than 3 makes the materials differ.
    b.textures[1] = 4;
    EXPECT_FALSE(a.IsEqual(b));
}

// ---- selecting an effect -------------------------------------------------------------------------------

TEST(MaterialSelectEffect, ByDataFolder) {
    // In each case, a material with alpha set, effect before and textureCount count goes through
    // SelectEffect with the given names and limit, and must end with effect after. In
    // 1ObjectsOnScene, subfolder and file name decide, and count matters for demo: 1 gives 2, 3
    // gives 4 unless the limit is 2, 5 gives 2. 1Persons gives 19 or 20 by count. 1Scenes gives 10
    // or 11 and keeps a preset 5 but replaces 0. Only the demo case with count 3 and limit 8
    // clears alpha.
    const struct {
        const wchar_t *folder, *subfolder, *file;
        int32_t count, limit, before, after;
        bool alphaAfter;
    } cases[] = {
        {L"1ObjectsOnScene", L"", L"x.mesh", 1, 8, -1, 0, true},
        {L"1objectsonscene", L"zbrane", L"x.mesh", 1, 8, -1, 61, true},
        {L"1ObjectsOnScene", L"Voda", L"x.mesh", 1, 8, 0, 34, true},
        {L"1ObjectsOnScene", L"travy", L"x.mesh", 1, 8, -1, 46, true},
        {L"1ObjectsOnScene", L"crystal", L"Palace Crystal.mesh", 1, 8, -1, 58, true},
        {L"1ObjectsOnScene", L"crystal", L"other.mesh", 2, 8, -1, 3, true},
        {L"1ObjectsOnScene", L"demo", L"x.mesh", 1, 8, -1, 2, true},
        {L"1ObjectsOnScene", L"demo", L"x.mesh", 3, 8, -1, 4, false},
        {L"1ObjectsOnScene", L"demo", L"x.mesh", 3, 2, -1, 3, true},
        {L"1ObjectsOnScene", L"demo", L"x.mesh", 5, 8, -1, 2, true},
        {L"1Persons", L"demo", L"x.mesh", 1, 8, -1, 19, true},
        {L"1Persons", L"demo", L"x.mesh", 2, 8, -1, 20, true},
        {L"1Persons", L"demo", L"x.mesh", 3, 8, -1, -1, true},
        {L"1Scenes", L"town", L"x.mesh", 2, 8, 0, 10, true},
        {L"1Scenes", L"town", L"x.mesh", 3, 8, -1, 11, true},
        {L"1Scenes", L"town", L"x.mesh", 4, 8, -1, -1, true},
        {L"1Scenes", L"town", L"x.mesh", 2, 8, 5, 5, true},
        {L"Other", L"", L"x.mesh", 1, 8, -1, -1, true},
    };
    for (const auto& c : cases) {
        CMaterial m;
        m.alpha = true;
        m.effect = c.before;
        m.textureCount = c.count;
        m.SelectEffect(c.folder, c.subfolder, c.file, c.limit);
        EXPECT_EQ(m.effect, c.after) << plat::WideToUtf8(c.folder) << " " << plat::WideToUtf8(c.subfolder)
                                     << " " << c.count;
        EXPECT_EQ(m.alpha, c.alphaAfter);
    }
}

// ---- model files ---------------------------------------------------------------------------------------

// The raw layout: 13 colour floats, the two-sided value, then the slot bytes as given.
std::vector<uint8_t> RawMaterial(const std::array<float, 13>& colours, int32_t twoSided,
                                 const std::vector<uint8_t>& slots) {
    // The floats come first, then the two-sided value as a 32-bit integer, then the slot bytes
    // with no length in front. ReadRaw has to find the end of the slot list from the bytes
    // themselves.
    plat::BinaryWriter w;
    for (float f : colours)
        w.F32(f);
    w.I32(twoSided);
    w.WriteBytes(slots.data(), slots.size());
    return w.Buffer();
}

// One slot entry: its two bytes, then the name and a terminating zero byte.
void AddSlot(std::vector<uint8_t>& b, uint8_t first, uint8_t second, const std::string& name) {
    b.push_back(first);
    b.push_back(second);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
}

TEST_F(MaterialTest, RawLayoutReadsColoursFlagsAndSlots) {
    Data("1ObjectsOnScene/demo/wall.jpg", MakeTga(4, 4)); // the name only has to be found
    Data("1ObjectsOnScene/demo/leaf.tga", MakeTga(4, 4));
    // The list ends at the 255 byte, which is kept as slotByte1[2]. The 0x99 after it stays
    // unread.
    std::vector<uint8_t> slots = {160};
    // Wall.BMP only has to resolve. It is looked for as wall.jpg, and the file written above is
    // found under that name.
    AddSlot(slots, 7, 3, "Wall.BMP");
    AddSlot(slots, 5, 0, "leaf.TGA");
    slots.push_back(255);
    slots.push_back(0x99); // beyond the record
    // Colours are rounded through bytes and clamped. 0.5 becomes 128/255, 2.0 becomes 1, -1
    // becomes 0, and the fourth float, 0.1, becomes ambient red 26/255. The power 12.5 is kept as
    // a float.
    const auto bytes = RawMaterial({0.5f, 2.0f, -1.0f, 0.1f, 0.2f, 0.3f, 0, 0, 0, 1, 1, 1, 12.5f}, 1, slots);
    plat::BinaryReader r(bytes);
    CMaterial m;
    m.ReadRaw(r, kFolder);
    EXPECT_EQ(r.Remaining(), 1u);

    EXPECT_TRUE(m.twoSided);
    // The ".tga" name turns alpha on even though the material came in with alpha off.
    EXPECT_TRUE(m.alpha); // from the ".tga" name
    EXPECT_EQ(m.textureCount, 2);
    EXPECT_EQ(m.slotByte1[0], 7);
    EXPECT_EQ(m.slotByte2[0], 3);
    EXPECT_EQ(m.slotByte1[1], 5);
    EXPECT_EQ(m.slotByte1[2], 255);
    // The short name is the lowered ".jpg" form, while GetTextureName gives the full lowered path.
    EXPECT_EQ(m.GetTextureNameShort(0), L"wall.jpg");
    EXPECT_EQ(m.GetTextureName(1), L"..\\data\\1objectsonscene\\demo\\leaf.tga");
    EXPECT_NE(m.GetTexture(1), nullptr);
    EXPECT_EQ(m.textures[2], -1);
    EXPECT_EQ(m.effect, -1);

    const Material* rec = g_ManagedResources.GetMaterial(m.color);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->diffuse.r, 128.0f / 255.0f);
    EXPECT_EQ(rec->diffuse.g, 1.0f);
    EXPECT_EQ(rec->diffuse.b, 0.0f);
    EXPECT_EQ(rec->ambient.r, 26.0f / 255.0f);
    EXPECT_EQ(rec->diffuse.a, 0.0f);
    EXPECT_EQ(rec->power, 12.5f);

    // Two-sided only for exactly 1; ten slots end the list without a terminator.
    std::vector<uint8_t> ten;
    // Ten slots fill the record, so the reader stops without looking for a 255. The trailing 0x42
    // stays unread.
    for (int i = 0; i < 10; ++i)
        AddSlot(ten, 1, 2, "");
    ten.push_back(0x42);
    // A two-sided value of 2 reads as one-sided, and the colours are all zero.
    const auto full = RawMaterial({}, 2, ten);
    plat::BinaryReader r2(full);
    CMaterial n;
    n.ReadRaw(r2, kFolder);
    EXPECT_FALSE(n.twoSided);
    EXPECT_EQ(n.textureCount, 10);
    EXPECT_EQ(r2.Remaining(), 1u);
    EXPECT_EQ(n.textures[9], -1); // an empty name is no texture
}

TEST_F(MaterialTest, NotANumberColoursAndPowerReadAsZeroAndRoundTrip) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The tenth to twelfth floats are emissive red, green and blue, and the last is the power.
    // Every NaN among them comes out 0.
    const auto bytes = RawMaterial({1, 0, 0, 0, 1, 1, 0, 1, 0, nan, nan, 1, nan}, 0, {255});
    plat::BinaryReader r(bytes);
    CMaterial m;
    m.ReadRaw(r, kFolder);
    const Material* rec = g_ManagedResources.GetMaterial(m.color);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->emissive.r, 0.0f);
    EXPECT_EQ(rec->emissive.b, 1.0f);
    EXPECT_EQ(rec->power, 0.0f);
    // Written in the archive form and read again, it is the same material with the same record.
    plat::BinaryWriter w;
    m.Serialize(w, kFolder);
    plat::BinaryReader back(w.Buffer());
    CMaterial again;
    again.Serialize(back, kFolder);
    EXPECT_EQ(again.color, m.color);
    EXPECT_TRUE(again.IsEqual(m));
}

TEST_F(MaterialTest, DamagedRawRecordChangesNothing) {
    std::vector<uint8_t> slots;
    // Slot 0 is complete and names a.tga. The second slot's name runs to the end of the buffer.
    AddSlot(slots, 1, 0, "a.tga");
    slots.push_back(2);
    slots.push_back(0);
    slots.push_back('b'); // the name never ends
    const auto bytes = RawMaterial({1, 1, 1}, 1, slots);
    // A cut at 10 bytes fails inside the colour floats. The full buffer fails in the unterminated
    // name, after slot 0 was already read.
    for (size_t cut : {size_t(10), bytes.size()}) {
        plat::BinaryReader r(bytes.data(), cut);
        CMaterial m;
        // Both failures throw ReadError and leave every field of the material at its default.
        EXPECT_THROW(m.ReadRaw(r, kFolder), plat::ReadError);
        EXPECT_EQ(m.color, -1);
        EXPECT_FALSE(m.twoSided);
        EXPECT_EQ(m.textureCount, 0);
        EXPECT_EQ(m.textures[0], -1);
    }
    // Although slot 0 was read completely in the second case, no texture slot stays in use after
    // either failure.
    EXPECT_EQ(g_ManagedTextures.UsedSlots(), 0);
    // The resource table ends with 2 material records.
    EXPECT_EQ(g_ManagedResources.MaterialCount(), 2);
}

TEST_F(MaterialTest, TextureNamesStayInsideTheModelFolder) {
    // The file is real and outside the model folder, so a missing texture below can only come from
    // the name being refused.
    dir.Write("data/1ObjectsOnScene/secret.tga", MakeTga(4, 4));
    std::vector<uint8_t> slots;
    AddSlot(slots, 1, 0, "..\\secret.tga");
    slots.push_back(255);
    const auto bytes = RawMaterial({}, 0, slots);
    plat::BinaryReader r(bytes);
    CMaterial m;
    // The slot is counted, but a name that climbs out of the model folder loads no texture.
    m.ReadRaw(r, kFolder);
    EXPECT_EQ(m.textureCount, 1);
    EXPECT_EQ(m.textures[0], -1);
}

TEST_F(MaterialTest, ArchiveLayoutRoundTrips) {
    Data("1ObjectsOnScene/demo/bark.dds", MakeDds(4, 4));
    Data("1ObjectsOnScene/demo/leaves.tga", MakeTga(4, 4));
    CMaterial m;
    m.effect = 34;
    m.alpha = true;
    m.twoSided = true;
    m.hidden = true;
    m.keptFloat = 2.5f;
    m.textureCount = 2;
    m.fvf = 0x112;
    // Texture names go to slots 0 and 3, so slots 1 and 2 are written empty between them.
    m.SetTexture(0, kFolder + L"bark.dds");
    m.SetTexture(3, kFolder + L"leaves.tga");
    m.slotByte1[0] = 4;
    m.slotByte2[0] = 9;
    m.slotByte1[3] = 0;
    Material rec;
    rec.diffuse = {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f};
    rec.ambient = {50 / 255.0f, 60 / 255.0f, 70 / 255.0f, 0};
    rec.specular = {1, 0, 1, 1};
    rec.emissive = {0, 1, 0, 0};
    rec.power = 7.25f;
    // The record's colours are multiples of 1/255, so writing and reading them again gives the
    // same values and the same record.
    m.color = g_ManagedResources.AddMaterial(rec);

    plat::BinaryWriter w;
    m.Serialize(w, kFolder);
    {
        // The header is the version, which is 3, then three one-byte flags, a float and the count.
        // The first slot follows: its short name, two slot bytes, and the name of its effect.
        plat::BinaryReader head(w.Buffer());
        EXPECT_EQ(head.I32(), 3);
        head.Skip(3 + 4 + 4);
        EXPECT_EQ(head.String(), L"bark.dds");
        head.Skip(2);
        // Effect 34 is stored by name after each non-empty texture name, as Voda.
        EXPECT_EQ(head.String(), L"Voda");
        // Slot 1 has no texture, so its empty name is followed directly by its slot bytes with no
        // effect name.
        EXPECT_EQ(head.String(), L""); // slot 1: no name, no effect
    }

    plat::BinaryReader r(w.Buffer());
    CMaterial back;
    // Read back, the material equals the original field for field and uses the same record index.
    back.Serialize(r, kFolder);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(back.IsEqual(m));
    EXPECT_EQ(back.effect, 34);
    EXPECT_EQ(back.color, m.color);
    EXPECT_TRUE(back.alpha);
    EXPECT_TRUE(back.twoSided);
    EXPECT_TRUE(back.hidden);
    EXPECT_EQ(back.keptFloat, 2.5f);
    EXPECT_EQ(back.textureCount, 2);
    EXPECT_EQ(back.fvf, 0x112u);
    EXPECT_EQ(back.slotByte1, m.slotByte1);
    EXPECT_EQ(back.slotByte2, m.slotByte2);
    EXPECT_EQ(back.textures, m.textures);

    // Writing the read-back material again gives byte-for-byte the same buffer.
    plat::BinaryWriter again;
    back.Serialize(again, kFolder);
    EXPECT_EQ(again.Buffer(), w.Buffer());
}

// An archive record written by hand: version, flags, the given slot names with their effect names.
std::vector<uint8_t> ArchiveMaterial(int32_t version,
                                     const std::map<int, std::pair<std::wstring, std::wstring>>& names,
                                     int32_t count = 1, float colour = 0.5f) {
    plat::BinaryWriter w;
    w.I32(version);
    w.Bool(false);
    w.Bool(false);
    // Only version 3 writes the third flag, read as hidden. Versions 2 and 3 write the float read
    // as keptFloat.
    if (version > 2) w.Bool(true);
    if (version > 1) w.F32(9.0f);
    w.I32(count);
    // All ten slots are written whatever count says. Each has a name, slot bytes 255 and 0, and an
    // effect name only when the name is not empty.
    for (int i = 0; i < 10; ++i) {
        const auto it = names.find(i);
        w.String(it == names.end() ? L"" : it->second.first);
        w.U8(255);
        w.U8(0);
        if (it != names.end() && !it->second.first.empty()) w.String(it->second.second);
    }
    // 17 colour floats, then the fvf value.
    for (int i = 0; i < 17; ++i)
        w.F32(colour);
    w.I32(0x142);
    return w.Buffer();
}

TEST_F(MaterialTest, ArchiveVersionsNamesAndEffects) {
    const struct {
        int32_t version;
        bool hidden;
        float kept;
    } versions[] = {{1, false, 4.0f}, {2, false, 9.0f}, {3, true, 9.0f}};
    // Version 1 has no float in the stream, and keptFloat comes out 4. Versions 2 and 3 read the
    // written 9. Only version 3 sets hidden.
    for (const auto& v : versions) {
        const auto bytes = ArchiveMaterial(v.version, {});
        plat::BinaryReader r(bytes);
        CMaterial m;
        m.Serialize(r, kFolder);
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(m.hidden, v.hidden) << v.version;
        EXPECT_EQ(m.keptFloat, v.kept) << v.version;
        EXPECT_EQ(m.fvf, 0x142u);
    }

    // Without a texture name the effect is lost.
    CMaterial plain;
    // The effect is stored only next to a texture name, so a material with no texture reads back
    // with effect -1.
    plain.effect = 5;
    plain.SetColorId(1, 1, 1, 1, 0);
    plat::BinaryWriter w;
    plain.Serialize(w, kFolder);
    plat::BinaryReader r(w.Buffer());
    CMaterial back;
    back.Serialize(r, kFolder);
    EXPECT_EQ(back.effect, -1);

    // Effect names ignore case; unknown ones and empty ones give none; a ".bmp" loads as ".jpg"; a
    // ".TGA" name turns alpha on.
    const struct {
        // Names match whatever their case, so voda gives 34. Unknown names, the empty name and
        // Empty give -1.
        std::wstring effectName;
        int32_t effect;
    } effects[] = {{L"voda", 34}, {L"Nothing", -1}, {L"", -1}, {L"Empty", -1}};
    for (const auto& e : effects) {
        const auto bytes =
            ArchiveMaterial(3, {{2, {L"stone.BMP", e.effectName}}, {4, {L"glass.TGA", e.effectName}}});
        plat::BinaryReader rr(bytes);
        CMaterial m;
        m.Serialize(rr, kFolder);
        EXPECT_EQ(m.effect, e.effect) << plat::WideToUtf8(e.effectName);
        // stone.BMP is looked for as ".jpg", and glass.TGA turns alpha on.
        EXPECT_EQ(m.GetTextureNameShort(2), L"stone.jpg");
        EXPECT_TRUE(m.alpha);
        const Material* rec = g_ManagedResources.GetMaterial(m.color);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->diffuse.a, 128.0f / 255.0f); // alphas are reduced too
        // The power of 0.5 is not rounded, while every colour channel, alpha included, becomes
        // 128/255.
        EXPECT_EQ(rec->power, 0.5f);
    }
}

TEST_F(MaterialTest, DamagedArchiveRecordChangesNothing) {
    // Versions 0 and 4 and counts 11 and -1 all fail to read.
    const std::vector<std::vector<uint8_t>> damaged = {
        ArchiveMaterial(0, {}),
        ArchiveMaterial(4, {}),
        ArchiveMaterial(3, {}, 11),
        ArchiveMaterial(3, {}, -1),
    };
    for (const auto& bytes : damaged) {
        plat::BinaryReader r(bytes);
        CMaterial m;
        // Each failure throws ReadError, with no colour record set and hidden still false.
        EXPECT_THROW(m.Serialize(r, kFolder), plat::ReadError);
        EXPECT_EQ(m.color, -1);
        EXPECT_FALSE(m.hidden);
    }
    // The cut removes 3 of the 4 bytes of the final fvf value, after slot 0 with a.tga and Voda
    // was read.
    auto cut = ArchiveMaterial(3, {{0, {L"a.tga", L"Voda"}}});
    ASSERT_GT(cut.size(), 3u);
    cut.erase(cut.end() - 3, cut.end());
    plat::BinaryReader r(cut);
    CMaterial m;
    // Even with slot 0 read, the failed read keeps effect -1, loads no texture into slot 0 and
    // leaves no table slot used.
    EXPECT_THROW(m.Serialize(r, kFolder), plat::ReadError);
    EXPECT_EQ(m.effect, -1);
    EXPECT_EQ(m.textures[0], -1);
    EXPECT_EQ(g_ManagedTextures.UsedSlots(), 0);
}

TEST_F(MaterialTest, StoringWithoutAColourWritesTheWhiteRecord) {
    CMaterial m;
    plat::BinaryWriter w;
    // A material with color -1 is written with the built-in white record's colours, so reading it
    // back finds record 1.
    m.Serialize(w, kFolder);
    plat::BinaryReader r(w.Buffer());
    CMaterial back;
    back.Serialize(r, kFolder);
    EXPECT_EQ(back.color, 1); // the built-in white record
}

// ---- the editor's list, glow parameters ----------------------------------------------------------------

struct SRowRecorder : IMaterialListView {
    // Text given to each column, keeping only the last text per column. The row number is ignored.
    std::map<int, std::wstring> columns;
    void SetItemText(int, int column, const std::wstring& text) override { columns[column] = text; }
};

TEST_F(MaterialTest, ListRowShowsEffectColourFlagsAndTextures) {
    Data("1ObjectsOnScene/demo/bark.tga", MakeTga(4, 4));
    CMaterial m;
    m.effect = 34;
    m.alpha = true;
    m.twoSided = true;
    m.SetColorId(0.3f, 0.3f, 0.3f, 0.3f, 1);
    m.SetTexture(0, kFolder + L"bark.tga");
    // gone.tga exists nowhere, so slot 1 shows the missing form of the name.
    m.SetTexture(1, kFolder + L"gone.tga");
    SRowRecorder row;
    m.FillListRow(row, 0);
    // Column 0 holds the effect's name in capitals, and column 1 holds the colour index.
    EXPECT_EQ(row.columns[0], L"VODA");
    EXPECT_EQ(row.columns[1], std::to_wstring(m.color));
    // With both alpha and two-sided set, the flags column reads AD.
    EXPECT_EQ(row.columns[3], L"AD");
    // Texture columns start at 4, one per slot, and show the path below the data folder in lower
    // case.
    EXPECT_EQ(row.columns[4], L"1objectsonscene\\demo\\bark.tga");
    EXPECT_EQ(row.columns[5].rfind(L"(missing) ", 0), 0u);
    // Slot 2 has no texture, so column 6 is set to the empty string. Column 9 is never written.
    EXPECT_EQ(row.columns[6], L"");
    EXPECT_EQ(row.columns.count(9), 0u);
}

TEST(GlowParams, ArchiveFormRoundTrips) {
    SGlowParams p;
    p.effect = 56;
    p.addressCode = 3;
    p.patternCode = 14;
    p.strength = 0.4f;
    p.blendCode = 7;
    plat::BinaryWriter w;
    // The first byte written is 3. Reading it back with the same function restores all five fields
    // and uses every byte.
    SerializeGlowParams(w, p);
    EXPECT_EQ(w.Buffer()[0], 3);
    plat::BinaryReader r(w.Buffer());
    SGlowParams back;
    SerializeGlowParams(r, back);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back.effect, 56);
    EXPECT_EQ(back.addressCode, 3);
    EXPECT_EQ(back.patternCode, 14);
    EXPECT_EQ(back.strength, 0.4f);
    EXPECT_EQ(back.blendCode, 7);
}

} // namespace
