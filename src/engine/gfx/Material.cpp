/*
 * Configures materials in code, reads and writes the two model-file layouts, and sets the device
 * state that draws a material. Each reader first parses a whole record into a plain struct
 * (SRawRecord or SArchiveRecord) and only then changes the material. It then adds the quantized
 * colour record to the resource cache and loads each named slot through the global texture cache,
 * which adds one reference per slot. The path readers run the same parse and name rules without
 * touching anything, so a caller can learn a record's texture files beforehand. Apply and
 * ApplyWithEffect push the colour, alpha and cull states and then hand the texture slots to the
 * chosen effect; the glow effects 54..57 then take blending, addressing and stage 0 from
 * g_GlowParams.
 */
#include "engine/gfx/Material.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

using namespace plat::gfx;

SGlowParams g_GlowParams;

void SetGlowParams(const SGlowParams& params) {
    g_GlowParams = params;
}

void SerializeGlowParams(plat::BinaryWriter& ar, const SGlowParams& params) {
    ar.U8(3);
    SerializeEffectName(ar, params.effect);
    ar.U8(params.addressCode);
    ar.U8(params.patternCode);
    ar.F32(params.strength);
    ar.U8(params.blendCode);
}

void SerializeGlowParams(plat::BinaryReader& ar, SGlowParams& params) {
    SGlowParams p;
    ar.U8(); // version; there has only ever been one layout
    SerializeEffectName(ar, p.effect);
    p.addressCode = ar.U8();
    p.patternCode = ar.U8();
    p.strength = ar.F32();
    p.blendCode = ar.U8();
    params = p;
}

// Each channel is clamped to 0..1 and rounded to the nearest of 256 steps. For example, 0.5 gives
// lround(127.5) = 128 and then 128/255 ≈ 0.502, while 1.3 clamps to 1 and stays 1.0.
ColorValue QuantizeColor(const ColorValue& c) {
    // A damaged file may hold NaN, which clamping lets through: it reads as 0.
    auto q = [](float v) {
        if (std::isnan(v)) v = 0.0f;
        return static_cast<float>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) / 255.0f;
    };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

namespace {

bool ValidEffect(int32_t e) {
    return e >= 0 && e < kEffectCount;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kMaterialTextures;
}

void SetAlphaStates(Device& d, bool on) {
    if (on) {
        d.SetRenderState(RS::AlphaBlendEnable, 1);
        d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        d.SetRenderState(RS::AlphaTestEnable, 1);
        d.SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
        d.SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    } else {
        d.SetRenderState(RS::AlphaBlendEnable, 0);
        d.SetRenderState(RS::AlphaTestEnable, 0);
    }
}

// The pattern textures of the glow effects, by pattern code 1..15. Start-up keeps them loaded.
const wchar_t* const kGlowPatterns[16] = {
    nullptr,         L"aniso2.dds",  L"aniso4.dds",   L"aniso5.dds",   L"aniso6.dds",   L"aniso7.dds",
    L"aniso8.dds",   L"aniso9.dds",  L"prechod1.dds", L"prechod2.dds", L"prechod3.dds", L"prechod4.dds",
    L"prechod4.dds", L"cyklus1.dds", L"cyklus2.dds",  L"cyklus3.dds",
};

// The glow strength goes to the shaders in c58.
SVSConstantCopy g_GlowStrengthConstant{58};

// Runs after ApplyEffect, so what it sets overrides the effect's own states for stage 0. The blend
// factors change only when GetAlphaMixingFactors accepts the blend code; otherwise the factors set
// before stay.
void ApplyGlowExtras(Device& d) {
    const SGlowParams& g = g_GlowParams;
    uint32_t src = 0, dest = 0;
    if (GetAlphaMixingFactors(g.blendCode, src, dest)) {
        d.SetRenderState(RS::SrcBlend, src);
        d.SetRenderState(RS::DestBlend, dest);
    }
    g_GlowStrengthConstant.Send({g.strength, 0.0f, 0.0f, 0.0f});

    // Address codes 1..4 pick mirror, clamp, border and mirror-once, and code 0 or any other code
    // wraps. W is clamped whatever the code.
    uint32_t mode = address::Wrap;
    switch (g.addressCode) {
    case 1:
        mode = address::Mirror;
        break;
    case 2:
        mode = address::Clamp;
        break;
    case 3:
        mode = address::Border;
        break;
    case 4:
        mode = address::MirrorOnce;
        break;
    default:
        break;
    }
    d.SetSamplerState(0, SS::AddressU, mode);
    d.SetSamplerState(0, SS::AddressV, mode);
    d.SetSamplerState(0, SS::AddressW, address::Clamp);

    // FindOrAdd only looks the name up and loads nothing, so this relies on start-up having loaded
    // the patterns. A pattern code of 0 or above 15 leaves stage 0 as the effect bound it.
    if (g.patternCode >= 1 && g.patternCode <= 15) {
        const int32_t slot = g_ManagedTextures.FindOrAdd(kGlowPatterns[g.patternCode]);
        if (slot != -1) g_ManagedTextures.SetTexture(slot, 0);
    }
}

// A name from a model file below the model's texture folder; "" (no texture) for an empty name or one
// that would leave the folder.
std::wstring TexturePathInside(const std::wstring& folder, const std::wstring& name, bool quiet = false) {
    // JoinInside gives no value when the joined path would leave `folder`, for a name such as
    // "..\other\x.dds". Such a name then counts as no texture and is logged unless `quiet` is set.
    if (name.empty()) return {};
    const auto path = plat::fs::JoinInside(folder, name);
    if (!path) {
        if (!quiet) LOG_ERROR(L"Texture name leaves its folder: " + name, E_FAIL);
        return {};
    }
    return *path;
}

// Old models name bitmaps that ship as JPEG; a TGA texture has an alpha channel worth blending.
void FixTextureName(std::wstring& name, bool& alpha) {
    // For example, "rock.bmp" becomes "rock.jpg". `alpha` is only ever set here, never cleared, so
    // across a record's slots a single TGA name turns blending on for the whole material.
    if (plat::EndsWithNoCase(name, L".bmp")) SetExtension(name, L".jpg");
    if (plat::EndsWithNoCase(name, L".tga")) alpha = true;
}

std::wstring AfterLastBackslash(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Quantizing before AddMaterial lets IsEqual compare two records by their stored values.
Material QuantizeRecord(Material m) {
    m.diffuse = QuantizeColor(m.diffuse);
    m.ambient = QuantizeColor(m.ambient);
    m.specular = QuantizeColor(m.specular);
    m.emissive = QuantizeColor(m.emissive);
    // A NaN power would equal no record, not even its own copy.
    if (std::isnan(m.power)) m.power = 0.0f;
    return m;
}

// The 17 values in stored order: the four alphas, the four colours' red, green, blue, the power.
std::array<float, 17> StoredColorValues(const Material& m) {
    // For example, v[0] is the diffuse alpha and v[4..6] are its red, green and blue;
    // FromStoredColorValues reads the same order back.
    return {m.diffuse.a,  m.ambient.a,  m.specular.a, m.emissive.a, m.diffuse.r,  m.diffuse.g,
            m.diffuse.b,  m.ambient.r,  m.ambient.g,  m.ambient.b,  m.specular.r, m.specular.g,
            m.specular.b, m.emissive.r, m.emissive.g, m.emissive.b, m.power};
}

Material FromStoredColorValues(const std::array<float, 17>& v) {
    Material m;
    m.diffuse = {v[4], v[5], v[6], v[0]};
    m.ambient = {v[7], v[8], v[9], v[1]};
    m.specular = {v[10], v[11], v[12], v[2]};
    m.emissive = {v[13], v[14], v[15], v[3]};
    m.power = v[16];
    return m;
}

struct SReadSlot {
    // These defaults match what CMaterial's constructor leaves in an empty slot.
    uint8_t byte1 = 255, byte2 = 0;
    std::wstring name;
    std::wstring effectName; // archive layout, after a non-empty name
};

// A raw record as stored, read whole before anything of it is used.
struct SRawRecord {
    std::array<float, 13> colors{};
    int32_t twoSided = 0;
    std::vector<SReadSlot> slots;
};

// Reads at most kMaterialTextures slots, and a filler byte 160 does not count toward them. A
// record with ten slots has no 255 after the tenth, because the loop stops by count. A read past
// the data fails here, before the material is touched.
SRawRecord ReadRawRecord(plat::BinaryReader& ar) {
    SRawRecord r;
    for (float& v : r.colors)
        v = ar.F32();
    r.twoSided = ar.I32();
    while (r.slots.size() < static_cast<size_t>(kMaterialTextures)) {
        const uint8_t first = ar.U8();
        if (first == 255) break;
        if (first == 160) continue; // a filler byte: the next one is the slot's first byte
        SReadSlot s;
        s.byte1 = first;
        s.byte2 = ar.U8();
        s.name = ReadStringFromArchive(ar);
        r.slots.push_back(std::move(s));
    }
    return r;
}

// An archive record as stored; the fields a version lacks keep the given values.
struct SArchiveRecord {
    bool alpha = false, twoSided = false, hidden = false;
    float kept = 0.0f;
    int32_t count = 0;
    std::array<SReadSlot, kMaterialTextures> slots;
    std::array<float, 17> values{};
    uint32_t fvf = 0;
};

// `hidden` and `kept` are the values a version lacks: version 1 keeps both, and version 2 reads
// the kept float but keeps `hidden`. All ten slots are read whatever the count says. A version or
// count out of range stops the read through Fail.
SArchiveRecord ReadArchiveRecord(plat::BinaryReader& ar, bool hidden, float kept) {
    SArchiveRecord r;
    const int32_t version = ar.I32();
    if (version < 1 || version > kMaterialVersion) ar.Fail("unknown material version");
    r.alpha = ar.Bool();
    r.twoSided = ar.Bool();
    r.hidden = version > 2 ? ar.Bool() : hidden;
    r.kept = version > 1 ? ar.F32() : kept;
    r.count = ar.I32();
    if (r.count < 0 || r.count > kMaterialTextures) ar.Fail("material texture count out of range");
    for (SReadSlot& slot : r.slots) {
        slot.name = ar.String();
        slot.byte1 = ar.U8();
        slot.byte2 = ar.U8();
        if (!slot.name.empty()) slot.effectName = ar.String();
    }
    for (float& v : r.values)
        v = ar.F32();
    r.fvf = ar.U32();
    return r;
}

// The texture files of the record's named slots, as loading the record asks the texture cache for them.
template <class Slots>
void AppendTexturePaths(const Slots& slots, const std::wstring& folder, std::vector<std::wstring>& out) {
    // Skips names by the same rules loading uses: empty names, and names that would leave the
    // folder (without logging). The list therefore holds the paths a later read would pass to the
    // texture cache.
    for (const SReadSlot& slot : slots) {
        if (slot.name.empty()) continue;
        std::wstring name = slot.name;
        bool alpha = false;
        FixTextureName(name, alpha);
        std::wstring path = TexturePathInside(folder, name, true);
        if (!path.empty()) out.push_back(std::move(path));
    }
}

} // namespace

// -1 in a texture slot means none. The slot bytes 255 and 0 are what a raw record without that
// slot leaves.
CMaterial::CMaterial() {
    textures.fill(-1);
    slotByte1.fill(255);
    slotByte2.fill(0);
}

// ---- drawing -------------------------------------------------------------------------------------------

void CMaterial::Apply() {
    // Without an effect, the default effect draws and is recorded in previousEffect, while
    // `effect` itself stays -1.
    int32_t e = effect;
    if (e == -1) {
        previousEffect = kDefaultMaterialEffect;
        e = kDefaultMaterialEffect;
    }
    g_ManagedResources.SetMaterial(color);
    if (g_pDevice) {
        SetAlphaStates(*g_pDevice, alpha);
        g_pDevice->SetRenderState(RS::CullMode, twoSided ? cull::None : cull::CCW);
    }
    // A number outside the table (never read from a file) draws as a material without an effect.
    ApplyEffect(g_Effects[static_cast<size_t>(ValidEffect(e) ? e : kDefaultMaterialEffect)], fvf, textures);
}

void CMaterial::ApplyWithEffect(int32_t e) {
    g_ManagedResources.SetMaterial(color);
    if (g_pDevice) {
        // The plain glow effect blends whatever the material says.
        SetAlphaStates(*g_pDevice, alpha || e == 53);
        g_pDevice->SetRenderState(RS::CullMode, twoSided ? cull::None : cull::CCW);
    }
    ApplyEffect(g_Effects[static_cast<size_t>(ValidEffect(e) ? e : kDefaultMaterialEffect)], fvf, textures);
    // Comes after ApplyEffect, so the glow extras override the blend factors, addressing and
    // stage-0 texture the effect set.
    if (e >= 54 && e <= 57 && g_pDevice) ApplyGlowExtras(*g_pDevice);
}

// ---- configuration -------------------------------------------------------------------------------------

void CMaterial::SetColor(int32_t newEffect, uint32_t newFvf, const wchar_t* textureName, bool newAlpha,
                         bool newTwoSided) {
    // Only a material with no colour record gets the white one, so a colour set earlier through
    // SetColorId is kept. A texture name loads into slot 0 with a reference, and the other slots
    // are untouched.
    if (color == -1) color = SetColorId(1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    if (textureName) textures[0] = g_ManagedTextures.Load(textureName, TextureLoadPlain);
    fvf = newFvf;
    effect = newEffect;
    alpha = newAlpha;
    twoSided = newTwoSided;
}

int32_t CMaterial::SetColorId(float diffuse, float ambient, float specular, float emissive,
                              float alphaValue) {
    color = AddColorMaterial(diffuse, ambient, specular, emissive, alphaValue);
    return color;
}

void CMaterial::SetTexture(int slot, const std::wstring& name) {
    if (!ValidSlot(slot)) return;
    // An empty name gets -1 from Load, so the slot then reads as none; a non-empty name adds a
    // reference.
    textures[static_cast<size_t>(slot)] = g_ManagedTextures.Load(name, TextureLoadPlain);
}

std::shared_ptr<BaseTexture> CMaterial::GetTexture(int slot) const {
    if (!ValidSlot(slot) || textures[static_cast<size_t>(slot)] == -1) return nullptr;
    return g_ManagedTextures.GetTexture(textures[static_cast<size_t>(slot)]);
}

std::wstring CMaterial::GetTextureName(int slot) const {
    if (!ValidSlot(slot) || textures[static_cast<size_t>(slot)] == -1) return {};
    return g_ManagedTextures.GetName(textures[static_cast<size_t>(slot)]);
}

std::wstring CMaterial::GetTextureNameShort(int slot) const {
    // For example, "a\b\x.dds" gives "x.dds", and a name without a backslash is returned whole;
    // Serialize writes this short form.
    return AfterLastBackslash(GetTextureName(slot));
}

void CMaterial::ReleaseTextures() {
    // Passes every one of the ten slots, -1 included, to Release; the slot numbers stay in the
    // array.
    for (int32_t slot : textures)
        g_ManagedTextures.Release(slot);
}

void CMaterial::ReleaseTexture(int slot) {
    if (ValidSlot(slot)) g_ManagedTextures.Release(textures[static_cast<size_t>(slot)]);
}

void CMaterial::UnloadTexture(int slot) {
    if (ValidSlot(slot)) g_ManagedTextures.Unload(textures[static_cast<size_t>(slot)]);
}

void CMaterial::CopyFrom(const CMaterial& other) {
    // Plain assignment copies the texture slot numbers without adding references; this material's
    // own effect and previous effect are then put back.
    const int32_t keepEffect = effect, keepPrevious = previousEffect;
    *this = other;
    effect = keepEffect;
    previousEffect = keepPrevious;
}

bool CMaterial::IsEqual(const CMaterial& other) const {
    // Texture slots compare by number, because the cache never gives a slot to another name.
    // Colours are equal by id or by their 17 stored values, and a missing record on either side
    // counts as unequal.
    if (textures != other.textures || effect != other.effect) return false;
    if (color == other.color) return true;
    const Material* a = g_ManagedResources.GetMaterial(color);
    const Material* b = g_ManagedResources.GetMaterial(other.color);
    return a && b && StoredColorValues(*a) == StoredColorValues(*b);
}

// ---- model files ---------------------------------------------------------------------------------------

void CMaterial::ReadRaw(plat::BinaryReader& ar, const std::wstring& folder) {
    // The stored colours carry no alpha, so all four alphas are set to 0, and twoSided is true
    // only for the value 1. For example, a record "byte, byte, name, byte, byte, name, 255" gives
    // a textureCount of 2.
    const SRawRecord r = ReadRawRecord(ar);
    const std::array<float, 13>& c = r.colors;

    // The whole record is read: only now does anything change.
    Material m;
    m.diffuse = {c[0], c[1], c[2], 0.0f};
    m.ambient = {c[3], c[4], c[5], 0.0f};
    m.specular = {c[6], c[7], c[8], 0.0f};
    m.emissive = {c[9], c[10], c[11], 0.0f};
    m.power = c[12];
    color = g_ManagedResources.AddMaterial(QuantizeRecord(m));
    twoSided = r.twoSided == 1;
    // Slots past those read keep their old bytes and textures. `alpha` is not reset first, so a
    // TGA name can only turn it on.
    for (size_t i = 0; i < r.slots.size(); ++i) {
        slotByte1[i] = r.slots[i].byte1;
        slotByte2[i] = r.slots[i].byte2;
        std::wstring name = r.slots[i].name;
        FixTextureName(name, alpha);
        SetTexture(static_cast<int>(i), TexturePathInside(folder, name));
    }
    textureCount = static_cast<int32_t>(r.slots.size());
}

void CMaterial::ReadRawTexturePaths(plat::BinaryReader& ar, const std::wstring& folder,
                                    std::vector<std::wstring>& out) {
    AppendTexturePaths(ReadRawRecord(ar).slots, folder, out);
}

void CMaterial::Serialize(plat::BinaryWriter& ar, const std::wstring&) const {
    ar.I32(kMaterialVersion);
    ar.Bool(alpha);
    ar.Bool(twoSided);
    ar.Bool(hidden);
    ar.F32(keptFloat);
    ar.I32(textureCount);
    for (int i = 0; i < kMaterialTextures; ++i) {
        // Names are written without their folder; reading joins them back below the model's
        // texture folder.
        const std::wstring name = GetTextureNameShort(i);
        ar.String(name);
        ar.U8(slotByte1[static_cast<size_t>(i)]);
        ar.U8(slotByte2[static_cast<size_t>(i)]);
        // The material's single effect name is repeated after every named slot.
        if (!name.empty()) ar.String(GetEffectShortName(effect));
    }
    // A material configured without a colour record stores the white record it would get in code.
    Material white;
    white.diffuse = white.ambient = white.specular = white.emissive = {1.0f, 1.0f, 1.0f, 0.0f};
    white.power = 1.0f;
    const Material* record = g_ManagedResources.GetMaterial(color);
    for (float v : StoredColorValues(record ? *record : white))
        ar.F32(v);
    ar.I32(static_cast<int32_t>(fvf));
}

void CMaterial::Serialize(plat::BinaryReader& ar, const std::wstring& folder) {
    // Passing the current hidden and keptFloat lets older versions leave them unchanged.
    const SArchiveRecord r = ReadArchiveRecord(ar, hidden, keptFloat);

    // The whole record is read: only now does anything change.
    alpha = r.alpha;
    twoSided = r.twoSided;
    hidden = r.hidden;
    keptFloat = r.kept;
    textureCount = r.count;
    for (size_t i = 0; i < r.slots.size(); ++i) {
        slotByte1[i] = r.slots[i].byte1;
        slotByte2[i] = r.slots[i].byte2;
        // An unnamed slot keeps its old texture, and the effect changes only when some slot is
        // named.
        if (r.slots[i].name.empty()) continue;
        // Each named slot sets the effect again, so the last named slot decides; a named slot
        // without an effect name sets -1.
        effect = r.slots[i].effectName.empty() ? -1 : FindEffectByShortName(r.slots[i].effectName);
        std::wstring name = r.slots[i].name;
        FixTextureName(name, alpha);
        SetTexture(static_cast<int>(i), TexturePathInside(folder, name));
    }
    color = g_ManagedResources.AddMaterial(QuantizeRecord(FromStoredColorValues(r.values)));
    fvf = r.fvf;
}

void CMaterial::ReadArchiveTexturePaths(plat::BinaryReader& ar, const std::wstring& folder,
                                        std::vector<std::wstring>& out) {
    AppendTexturePaths(ReadArchiveRecord(ar, false, 0.0f).slots, folder, out);
}

void CMaterial::SelectEffect(const std::wstring& folder, const std::wstring& subfolder,
                             const std::wstring& file, int32_t limit) {
    // Only -1 and 0 count as no effect. A 0 chosen below (1ObjectsOnScene without a subfolder) can
    // therefore be replaced by a later call.
    if (effect != -1 && effect != 0) return;
    // For example, a textureCount of 3 with a limit of 2 chooses as for two textures.
    const int32_t n = std::min(textureCount, limit);
    using plat::EqualsNoCase;
    if (EqualsNoCase(folder, L"1ObjectsOnScene")) {
        if (subfolder.empty())
            effect = 0;
        else if (EqualsNoCase(subfolder, L"Zbrane"))
            effect = 61;
        else if (EqualsNoCase(subfolder, L"voda"))
            effect = kWaterEffect;
        else if (EqualsNoCase(subfolder, L"travy"))
            effect = 46;
        else if (EqualsNoCase(subfolder, L"crystal") && EqualsNoCase(file, L"palace crystal.mesh"))
            effect = 58;
        else if (n == 2)
            effect = 3;
        else if (n == 3) {
            effect = 4;
            // Choosing effect 4 also turns blending off.
            alpha = false;
        } else
            effect = 2;
    } else if (EqualsNoCase(folder, L"1Persons")) {
        // In 1Persons and 1Scenes, a count without a listed effect leaves the effect as it was.
        if (n == 1) effect = 19;
        if (n == 2) effect = 20;
    } else if (EqualsNoCase(folder, L"1Scenes")) {
        if (n == 1) effect = 9;
        if (n == 2) effect = 10;
        if (n == 3) effect = 11;
    }
}

void CMaterial::FillListRow(IMaterialListView& list, int row) const {
    // Column 2 is not written.
    list.SetItemText(row, 0, plat::ToUpper(GetEffectShortName(effect)));
    list.SetItemText(row, 1, std::to_wstring(color));
    list.SetItemText(row, 3, std::wstring(alpha ? L"A" : L"") + (twoSided ? L"D" : L""));
    for (int i = 0; i < 5; ++i) {
        std::wstring name = GetTextureName(i);
        if (plat::StartsWithNoCase(name, g_DataRoot)) name.erase(0, g_DataRoot.size());
        // GetTexture makes a texture that waits for its first use, so listing a row can load it.
        // The prefix marks a named slot that still has no texture.
        if (!name.empty() && !GetTexture(i)) name = L"(missing) " + name;
        list.SetItemText(row, 4 + i, name);
    }
}
