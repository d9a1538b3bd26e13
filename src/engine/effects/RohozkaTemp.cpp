/*
 * Reads and writes the effect-template library and single-template files. Each node record is a
 * tree of child nodes plus typed tracks. Writers always emit the newest node and track versions,
 * while readers accept every version from 0 up to those, filling only the fields each version
 * carries. Every load parses into staging objects first and copies into g_EffectTemplates only
 * after the whole input has parsed, so a ReadError leaves the table as it was.
 */
#include "engine/effects/RohozkaTemp.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>

#include <memory>

namespace {
// Deeper trees than this are taken for damage: no authored template comes near it.
constexpr int kRohozkaMaxDepth = 32;

// Recursive reader for one node and its subtree. depth counts the levels below the root being
// read, and any damage throws through plat::ReadError.
void ReadRohozkaNode(plat::BinaryReader& ar, CRohozka& node, int depth) {
    if (depth > kRohozkaMaxDepth) ar.Fail("effect template nested too deeply");
    // The node is emptied before reading. This way AddChild and AddTrack append to a clean node,
    // and a reused node keeps no stale parts.
    node.RemoveAllChildren();
    node.RemoveAllTracks();
    const int32_t version = ar.I32();
    if (version < 0 || version > kRohozkaNodeVersion) ar.Fail("unknown effect template version");
    if (version >= 4) {
        // Children were added in version 4. Older records have none and keep the default speed.
        const int16_t childCount = ar.I16();
        if (childCount < 0) ar.Fail("negative child count");
        // Checks the claimed child count against the bytes left, at 4 bytes minimum per child (its
        // int32 version), before any recursion allocates nodes.
        ar.Count(static_cast<uint32_t>(childCount), 4);
        for (int16_t i = 0; i < childCount; ++i)
            ReadRohozkaNode(ar, *node.AddChild(), depth + 1);
        node.speed = ar.F32();
    }
    // Each track needs at least 8 bytes (its int32 type and int32 record version), which bounds
    // the count against the remaining input.
    const uint32_t trackCount = ar.ReadCount(8);
    for (uint32_t i = 0; i < trackCount; ++i) {
        const int32_t type = ar.I32();
        // The track is created for its type before its record is read. The track reader depends on
        // this, since t.type decides whether a name follows.
        SerializeRohozkaTrack(ar, *node.AddTrack(type));
    }
    node.hidden = ar.U8() != 0;
    node.name = ar.String();
    node.meshSource = ar.U8();
    node.primitive = ar.U8();
    node.meshName = ar.String();
    node.meshSlot = ar.I16();
    node.drawMesh = ar.Bool();
    node.depthTest = ar.Bool();
    node.depthWrite = ar.Bool();
    node.texture = ar.String();
    node.flag1 = ar.U8();
    node.flag2 = ar.U8();
    node.shaderParam1 = ar.F32();
    node.shaderParam2 = ar.F32();
    node.reservedFloat = ar.F32();
    node.reservedInt = ar.I32();
    node.blendMode = ar.U8();
    // Fields added in later node versions are read only when present. An older record leaves them
    // at their defaults.
    if (version >= 5) node.sound = ar.String();
    SerializeEffectName(ar, node.renderEffect);
    if (version >= 6) node.cameraAttached = ar.Bool();
}

// Logs the path that could not be opened or written. It always returns false, so callers can
// return its result directly.
bool RohozkaFail(const std::wstring& path) {
    g_Html.Error(L"UnableToOpenFile '" + path + L"'\n", E_FAIL, "RohozkaTemp", __LINE__);
    return false;
}
} // namespace

// Writes the newest track layout. Values 9 to 11 come after the bytes and ranges, matching the
// order in which versions 6 and 8 appended them.
void SerializeRohozkaTrack(plat::BinaryWriter& ar, const CRohozkaTrack& t) {
    ar.I32(kRohozkaTrackVersion);
    ar.F32(t.start);
    ar.F32(t.end);
    ar.F32(t.reserved);
    // From version 9 on, the repeat mode is stored as one byte, so a value above 255 loses its
    // high bits.
    ar.U8(static_cast<uint8_t>(t.repeatMode));
    ar.F32(t.period);
    ar.I32(t.intA);
    ar.I32(t.intB);
    ar.I32(t.intC);
    for (int i = 0; i < 9; ++i)
        ar.F32(t.values[static_cast<size_t>(i)]);
    for (uint8_t b : t.bytes)
        ar.U8(b);
    for (float r : t.ranges)
        ar.F32(r);
    ar.F32(t.values[9]);
    ar.F32(t.values[10]);
    ar.F32(t.values[11]);
    ar.Bool(t.disabled);
    if (t.type == TrackGlow) SerializeEffectName(ar, t.effect);
    if (t.type == TrackEmitter) ar.String(t.text);
}

void SerializeRohozkaTrack(plat::BinaryReader& ar, CRohozkaTrack& t) {
    const int32_t version = ar.I32();
    if (version < 0 || version > kRohozkaTrackVersion) ar.Fail("unknown effect track version");
    t.start = ar.F32();
    t.end = ar.F32();
    t.reserved = ar.F32();
    // Before version 9 the repeat mode was a full int32; both forms land in the same field.
    t.repeatMode = version >= 9 ? ar.U8() : ar.I32();
    t.period = ar.F32();
    t.intA = ar.I32();
    t.intB = ar.I32();
    t.intC = ar.I32();
    for (int i = 0; i < 9; ++i)
        t.values[static_cast<size_t>(i)] = ar.F32();
    for (uint8_t& b : t.bytes)
        b = ar.U8();
    for (float& r : t.ranges)
        r = ar.F32();
    if (version >= 6) {
        t.values[9] = ar.F32();
        t.values[10] = ar.F32();
    }
    if (version >= 8) t.values[11] = ar.F32();
    t.disabled = ar.Bool();
    if (t.type == TrackGlow) SerializeEffectName(ar, t.effect);
    if (t.type == TrackEmitter) t.text = ar.String();
    // Any editor handle the track held is cleared, because a loaded track has none yet.
    t.editorHandle = 0;
}

// The write order must match ReadRohozkaNode exactly. The child count is written as int16, and the
// tracks follow with each one's type written ahead of its record.
void SerializeRohozka(plat::BinaryWriter& ar, const CRohozka& n) {
    ar.I32(kRohozkaNodeVersion);
    ar.I16(static_cast<int16_t>(n.children.size()));
    for (const auto& child : n.children)
        SerializeRohozka(ar, *child);
    ar.F32(n.speed);
    ar.I32(static_cast<int32_t>(n.tracks.size()));
    for (const auto& track : n.tracks) {
        ar.I32(track->type);
        SerializeRohozkaTrack(ar, *track);
    }
    ar.Bool(n.hidden);
    ar.String(n.name);
    ar.U8(n.meshSource);
    ar.U8(n.primitive);
    ar.String(n.meshName);
    ar.I16(n.meshSlot);
    ar.Bool(n.drawMesh);
    ar.Bool(n.depthTest);
    ar.Bool(n.depthWrite);
    ar.String(n.texture);
    ar.U8(n.flag1);
    ar.U8(n.flag2);
    ar.F32(n.shaderParam1);
    ar.F32(n.shaderParam2);
    ar.F32(n.reservedFloat);
    ar.I32(n.reservedInt);
    ar.U8(n.blendMode);
    ar.String(n.sound);
    SerializeEffectName(ar, n.renderEffect);
    ar.Bool(n.cameraAttached);
}

void SerializeRohozka(plat::BinaryReader& ar, CRohozka& node) {
    ReadRohozkaNode(ar, node, 0);
}

std::vector<uint8_t> EncodeEffectTemplates() {
    plat::BinaryWriter ar;
    ar.I32(kRohozkaLibraryVersion);
    ar.I32(kRohozkaTemplateCount);
    for (const CRohozka& root : g_EffectTemplates)
        SerializeRohozka(ar, root);
    return ar.Buffer();
}

// The library version is read and ignored. The templates go into heap-owned staging nodes, and
// only ReadError is caught; any other exception still propagates.
bool DecodeEffectTemplates(const std::vector<uint8_t>& bytes) {
    std::vector<std::unique_ptr<CRohozka>> staged;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // version, not checked
        const int32_t count = ar.I32();
        // The count is clamped to 0..kRohozkaTemplateCount. A count of 5 replaces only templates 0
        // to 4 and keeps the rest. A count of 300 reads as many as the table holds and ignores the
        // bytes after them.
        const int32_t take = std::min(std::max(count, 0), kRohozkaTemplateCount);
        for (int32_t i = 0; i < take; ++i) {
            staged.push_back(std::make_unique<CRohozka>());
            SerializeRohozka(ar, *staged.back());
        }
    } catch (const plat::ReadError& e) {
        g_Html.Error(L"Damaged effect-template library: " + plat::Utf8ToWide(e.what()), E_FAIL, "RohozkaTemp",
                     __LINE__);
        return false;
    }
    // Reached only when every staged template parsed, so the table is never left half-updated.
    for (size_t i = 0; i < staged.size(); ++i)
        g_EffectTemplates[i].CopyFrom(*staged[i]);
    return true;
}

bool LoadEffectTemplates(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) {
        RohozkaFail(path);
        return false;
    }
    return DecodeEffectTemplates(bytes);
}

bool SaveEffectTemplates(const std::wstring& path) {
    const std::vector<uint8_t> bytes = EncodeEffectTemplates();
    if (!plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size())) return RohozkaFail(path);
    return true;
}

// Writes the library version followed by one node record, the same layout ImportEffectTemplate
// reads.
bool ExportEffectTemplate(int32_t index, const std::wstring& path) {
    if (index < 0 || index >= kRohozkaTemplateCount) return false;
    plat::BinaryWriter ar;
    ar.I32(kRohozkaLibraryVersion);
    SerializeRohozka(ar, g_EffectTemplates[static_cast<size_t>(index)]);
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size())) return RohozkaFail(path);
    return true;
}

// An unreadable file returns false without a log entry. A damaged one is logged, and in both cases
// the slot keeps its template.
bool ImportEffectTemplate(int32_t index, const std::wstring& path) {
    if (index < 0 || index >= kRohozkaTemplateCount) return false;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return false;
    CRohozka staged;
    try {
        plat::BinaryReader ar(bytes);
        ar.I32();
        SerializeRohozka(ar, staged);
    } catch (const plat::ReadError& e) {
        g_Html.Error(L"Damaged effect template: " + plat::Utf8ToWide(e.what()), E_FAIL, "RohozkaTemp",
                     __LINE__);
        return false;
    }
    g_EffectTemplates[static_cast<size_t>(index)].CopyFrom(staged);
    return true;
}
