/*
 * Holds the catalogue of model records and their file format. LoadAll lists the model files and
 * reads each one through LoadByName into the record at the same catalogue index. GetModel and
 * SetModel copy whole records by that index, and Save replaces the catalogue record before writing
 * the file. The reader takes older versions by skipping or defaulting fields, while the writer
 * always produces the current layout.
 */
#include "game/world/ObjModel.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/Text.h"

CObjModelLibrary g_ObjModelLibrary;

std::array<float, 4> ColorToFloats(uint32_t argb, bool invert) {
    // This is 1/255, so a channel byte of 0x80 (128) becomes about 0.502.
    constexpr float k = 0.003921569f;
    // Channels come out in red, green, blue, alpha order, although alpha is the top byte of the
    // ARGB value.
    std::array<float, 4> c = {float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k,
                              float(argb & 0xFF) * k, float((argb >> 24) & 0xFF) * k};
    if (invert)
        for (float& f : c)
            f = 1.0f - f;
    return c;
}

void CObjModel::Reset() {
    for (auto& n : lodMeshNames)
        n.clear();
    lodDistances.fill(0.0f);
    faceCamera = inReflection = inRefraction = 0;
    spareTextA.clear();
    spareFlag = 0;
    leafValue1 = leafValue2 = 0.0f;
    leafTexture.clear();
    firstColor = 0xFF000000u;
    secondColor = thirdColor = 0xFFFFFFFFu;
    colorFactor = 0.1f;
    // The float copies must follow the new colours; without this they would keep whatever the
    // record held before.
    RefreshColorFloats();
    cylinderRadius = viewRadius = 0.0f;
    offsetX = offsetZ = 0.0f;
    offsetY = 1.0f;
    spareTextB.clear();
    spareTextC.clear();
    collisionKind = 1;
    walkable = 2;
    animated = 0;
    spareFloatA = 1.6f;
    spareFloatB = 1.8f;
    effectOverride = -1;
}

void CObjModel::RefreshColorFloats() {
    firstColorF = ColorToFloats(firstColor);
    secondColorF = ColorToFloats(secondColor);
    thirdColorF = ColorToFloats(thirdColor);
}

void CObjModel::Serialize(plat::BinaryWriter& ar) const {
    // The writer always stores the current version, and the reader at that version reads exactly
    // this order; fields that only older versions had are not written.
    ar.I32(kVersion);
    ar.String(spareTextB);
    ar.String(spareTextC);
    ar.I32(meshCollision);
    ar.U8(faceCamera);
    ar.U8(inReflection);
    ar.U8(inRefraction);
    ar.U8(spareFlag);
    ar.String(spareTextA);
    ar.F32(leafValue1);
    ar.F32(leafValue2);
    ar.String(leafTexture);
    ar.U32(firstColor);
    ar.U32(secondColor);
    ar.U32(thirdColor);
    ar.F32(colorFactor);
    ar.F32(cylinderRadius);
    ar.F32(offsetX);
    ar.F32(offsetZ);
    ar.I32(spareInt);
    for (int i = 0; i < kLodSlots; ++i) {
        ar.String(lodMeshNames[i]);
        ar.F32(lodDistances[i]);
    }
    ar.String(effectOverride < 0 ? std::wstring(L"Empty") : GetEffectShortName(effectOverride));
    ar.I32(animated);
    ar.I32(collisionKind);
    ar.I32(walkable);
    ar.F32(spareFloatA);
    ar.F32(spareFloatB);
    ar.F32(viewRadius);
    ar.F32(offsetY);
}

void CObjModel::Serialize(plat::BinaryReader& ar) {
    const int32_t v = ar.I32();
    if (v >= 16) {
        spareTextB = ar.String();
        spareTextC = ar.String();
        meshCollision = ar.I32();
    }
    // Values kept only by older versions are read and thrown away so the later fields line up; a
    // version 29 file skips every one of them.
    if (v <= 26) ar.U8();
    faceCamera = ar.U8();
    if (v >= 12 && v <= 25) ar.U8();
    inReflection = v >= 7 ? ar.U8() : 0;
    inRefraction = v >= 7 ? ar.U8() : 0;
    spareFlag = v >= 15 ? ar.U8() : 0;
    if (v <= 12) ar.I32();
    spareTextA = ar.String();
    leafValue1 = ar.F32();
    leafValue2 = ar.F32();
    leafTexture = ar.String();
    // Files before version 6 stored neither the first colour nor the factor, so white and 0.1 are
    // used here, not Reset's black.
    firstColor = v >= 6 ? ar.U32() : 0xFFFFFFFFu;
    secondColor = ar.U32();
    thirdColor = ar.U32();
    // The float copies are recomputed as soon as the three colours are known.
    RefreshColorFloats();
    colorFactor = v >= 6 ? ar.F32() : 0.1f;
    if (v >= 8 && v <= 28) {
        ar.I32();
        ar.I32();
    }
    cylinderRadius = v >= 9 ? ar.F32() : 0.0f;
    offsetX = v >= 10 ? ar.F32() : 0.0f;
    offsetZ = v >= 10 ? ar.F32() : 0.0f;
    spareInt = v >= 11 ? ar.I32() : 1;
    for (int i = 0; i < kLodSlots; ++i) {
        lodMeshNames[i] = ar.String();
        lodDistances[i] = ar.F32();
    }
    // Cleared first so that files older than version 14 end up with no override.
    effectOverride = -1;
    if (v >= 14) {
        const std::wstring name = ar.String();
        // The table lookup works on short names; "Empty" and unknown names find nothing.
        effectOverride = plat::EqualsNoCase(name, L"Empty") ? -1 : FindEffectByShortName(name);
    }
    if (v >= 17 && v <= 24) {
        ar.I32();
        ar.I32();
        ar.I32();
    }
    if (v >= 19 && v <= 24) ar.I32();
    if (v >= 18 && v <= 24) ar.U8();
    animated = v >= 20 ? ar.I32() : 0;
    bool kindSet = false;
    if (v >= 21) {
        collisionKind = ar.I32();
        kindSet = true;
    }
    walkable = v >= 22 ? ar.I32() : 2;
    // Files before version 21 derive the kind. A positive cylinder radius gives 1, otherwise any
    // mesh collision gives 2, otherwise 0; for example radius 0 with meshCollision 5 gives 2.
    if (!kindSet) collisionKind = cylinderRadius > 0.0f ? 1 : (meshCollision != 0 ? 2 : 0);
    // Older files leave these fields at the values the record already had, which in LoadByName are
    // Reset's.
    if (v >= 23) {
        spareFloatA = ar.F32();
        spareFloatB = ar.F32();
    }
    if (v >= 24) {
        viewRadius = ar.F32();
        offsetY = ar.F32();
    }
}

HRESULT CObjModel::LoadByName(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return E_FAIL;
    // Reading into a fresh record means a damaged file leaves this one unchanged, and fields an
    // old file lacks take Reset's values.
    CObjModel loaded;
    try {
        plat::BinaryReader ar(bytes);
        loaded.Serialize(ar);
    } catch (const plat::ReadError&) {
        LOG_ERROR(L"Damaged model file '" + path + L"'", E_FAIL);
        return E_FAIL;
    }
    // The drawn flag is per-frame state rather than file content, so it survives the assignment.
    const uint8_t drawn = drawnThisFrame;
    *this = loaded;
    drawnThisFrame = drawn;
    return 0;
}

HRESULT CObjModel::Save(const std::wstring& path) const {
    // The catalogue record is replaced before the write, whatever the write's result; a path the
    // catalogue does not list changes nothing there.
    g_ObjModelLibrary.SetModel(*this, path);
    plat::BinaryWriter ar;
    Serialize(ar);
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size())) return E_FAIL;
    return 0;
}

void CObjModelLibrary::LoadAll() {
    Unload();
    catalog.Build(L".obj_model");
    const int n = catalog.GetFileCount();
    // With no files listed, the records stay empty after Unload, so every lookup fails.
    if (n < 1) return;
    // Ten spare records follow the listed files. Record i belongs to catalogue file i, which
    // GetModel and SetModel rely on.
    records.assign(static_cast<size_t>(n) + 10, CObjModel());
    for (int i = 0; i < n; ++i)
        records[static_cast<size_t>(i)].LoadByName(catalog.GetPath(i));
}

void CObjModelLibrary::Unload() {
    records.clear();
    catalog.Clear();
}

bool CObjModelLibrary::GetModel(CObjModel* out, const std::wstring& path) const {
    const int i = catalog.FindFile(path);
    // A listed path whose index lies beyond the records, or a null output, fails without copying.
    if (i < 0 || !out || static_cast<size_t>(i) >= records.size()) return false;
    *out = records[static_cast<size_t>(i)];
    return true;
}

bool CObjModelLibrary::SetModel(const CObjModel& model, const std::wstring& path) {
    const int i = catalog.FindFile(path);
    if (i < 0 || static_cast<size_t>(i) >= records.size()) return false;
    records[static_cast<size_t>(i)] = model;
    return true;
}
