// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/gfx/MeshAnim.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

// The one bone-name table that every model and sequence shares; a name's index here is how a
// model's bone finds the matching bone of a sequence.
CBoneTable g_BoneTable;
// Set by CBoneTable::FindOrAdd only when it newly enters "B01 Head", and reset to -1 by
// CBoneTable::Clear.
int32_t g_HeadBoneIndex = -1;

namespace {

// One matrix record in a sequence file: 12 floats of 4 bytes.
constexpr uint32_t kMatrixRecordSize = 48;

SMatrix ToMatrix(const Matrix4Array& a) {
    return SMatrix(a.data());
}

Matrix4Array FromMatrix(const SMatrix& m) {
    Matrix4Array a{};
    for (int i = 0; i < 16; ++i)
        a[static_cast<size_t>(i)] = m.Data()[i];
    return a;
}

} // namespace

// ---- bone-name table -----------------------------------------------------------------------------------

int32_t CBoneTable::FindOrAdd(const std::wstring& name) {
    // A linear, case-insensitive search, so "b01 head" and "B01 Head" share one index.
    for (size_t i = 0; i < names_.size(); ++i)
        if (plat::EqualsNoCase(names_[i], name)) return static_cast<int32_t>(i);
    // Once 300 names are held, every new name gets index 0 and so shares the first name's slot in
    // each sequence's boneMap.
    if (names_.size() >= static_cast<size_t>(kMaxBoneNames)) {
        LOG_ERROR(L"ERROR. Bone Index is Larger then maximul available value. Increase MAX_BONE_INDEX value!",
                  E_FAIL);
        return 0;
    }
    names_.push_back(name);
    const int32_t index = static_cast<int32_t>(names_.size()) - 1;
    // Checked only for a newly entered name; a head name already present keeps the index set when
    // it was added.
    if (plat::EqualsNoCase(name, L"B01 Head")) g_HeadBoneIndex = index;
    return index;
}

std::wstring CBoneTable::GetName(int32_t index) const {
    // For example, with 3 names, indices -1 and 3 both give an empty string.
    if (index < 0 || index >= Count()) return {};
    return names_[static_cast<size_t>(index)];
}

void CBoneTable::Clear() {
    names_.clear();
    g_HeadBoneIndex = -1;
}

// ---- sequences -----------------------------------------------------------------------------------------

CMeshAnim::CMeshAnim() {
    // Before any load no table index maps to a bone, so GetBoneMatrix answers identity and false.
    boneMap.fill(-1);
}

CMeshAnim::~CMeshAnim() {
    Clear();
}

void CMeshAnim::Clear() {
    frames.clear();
    rootMatrices.clear();
    parentNames.clear();
    boneNames.clear();
    parentIndices.clear();
    boneIndices.clear();
    for (auto& t : tracks)
        t.clear();
}

HRESULT CMeshAnim::Load(const std::wstring& fullPath) {
    // Reset before reading, so after any failed read no table index maps to a bone and every
    // lookup gives identity and false.
    boneMap.fill(-1);
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(fullPath, bytes)) return E_FAIL;

    // Everything is read into a scratch sequence first: a damaged file changes nothing here.
    CMeshAnim s;
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        if (version < 310)
            return LOG_ERROR(
                L"cannot read anim sequence (" + fullPath + L")  because of incorrect file version", 0);
        // Every frame holds at least its root matrix; every bone at least two terminating zeros.
        const uint32_t f = ar.ReadCount(kMatrixRecordSize);
        const uint32_t b = ar.ReadCount(2);
        ReadStringFromArchive(ar);
        // Checked by division rather than b * f * 48, so huge counts cannot overflow; for example,
        // f = 10 with 4800 bytes left allows at most 10 bones.
        if (f != 0 && b > ar.Remaining() / kMatrixRecordSize / f)
            ar.Fail("more bone matrices than the file holds");
        s.frameCount = static_cast<int32_t>(f);
        s.boneCount = static_cast<int32_t>(b);
        s.boneNames.resize(b);
        s.parentNames.resize(b);
        s.boneIndices.resize(b);
        s.parentIndices.resize(b);
        for (uint32_t i = 0; i < b; ++i) {
            s.boneNames[i] = ReadStringFromArchive(ar);
            s.parentNames[i] = ReadStringFromArchive(ar);
        }
        // The whole frame block must be there before any matrix is allocated.
        if (static_cast<uint64_t>(f) * (uint64_t(b) + 1) * kMatrixRecordSize > ar.Remaining())
            ar.Fail("frames beyond the end of the file");
        s.rootMatrices.resize(f);
        s.frames.assign(f, std::vector<SMatrix>(b));
        for (uint32_t fr = 0; fr < f; ++fr) {
            s.rootMatrices[fr] = ToMatrix(ReadMatrixFromArchive(ar));
            for (uint32_t i = 0; i < b; ++i)
                s.frames[fr][i] = ToMatrix(ReadMatrixFromArchive(ar));
        }
        // Versions 310 to 312 have no tracks, 313 has three and 314 or later has seven.
        const int trackCount = version >= 314 ? 7 : version >= 313 ? 3 : 0;
        for (int t = 0; t < trackCount; ++t) {
            // Any flag byte other than 1 means the track is absent; it stays empty and no records
            // are read for it.
            if (ar.U8() != 1) continue;
            if (static_cast<uint64_t>(f) * kMatrixRecordSize > ar.Remaining())
                ar.Fail("track beyond the end");
            auto& track = s.tracks[static_cast<size_t>(t)];
            track.resize(f);
            for (uint32_t fr = 0; fr < f; ++fr)
                track[fr] = ToMatrix(ReadMatrixFromArchive(ar));
        }
    } catch (const plat::ReadError& e) {
        return LOG_ERROR(L"cannot read anim sequence (" + fullPath + L"): damaged file (" +
                             plat::AnsiToWide(e.what()) + L")",
                         E_FAIL);
    }

    // Only a complete file enters its names in the shared table.
    Clear();
    frameCount = s.frameCount;
    boneCount = s.boneCount;
    boneNames = std::move(s.boneNames);
    parentNames = std::move(s.parentNames);
    boneIndices = std::move(s.boneIndices);
    parentIndices = std::move(s.parentIndices);
    frames = std::move(s.frames);
    rootMatrices = std::move(s.rootMatrices);
    tracks = std::move(s.tracks);
    // FindOrAdd gives 0..299, so the boneMap write stays in range. If a file names a bone twice,
    // the later bone wins that table index.
    for (size_t i = 0; i < boneNames.size(); ++i) {
        boneIndices[i] = g_BoneTable.FindOrAdd(boneNames[i]);
        parentIndices[i] = g_BoneTable.FindOrAdd(parentNames[i]);
        boneMap[static_cast<size_t>(boneIndices[i])] = static_cast<int32_t>(i);
    }
    path = fullPath;
    return 0;
}

bool CMeshAnim::GetBoneMatrix(SMatrix& out, int32_t frame, int32_t tableIndex) const {
    // A table index outside 0..299 counts as a bone the sequence does not have.
    const int32_t bone =
        tableIndex >= 0 && tableIndex < kMaxBoneNames ? boneMap[static_cast<size_t>(tableIndex)] : -1;
    // The frame is checked too: a caller's frame past the end would read outside the sequence.
    if (bone < 0 || frame < 0 || frame >= static_cast<int32_t>(frames.size()) ||
        bone >= static_cast<int32_t>(frames[static_cast<size_t>(frame)].size())) {
        out = MatrixIdentity();
        return false;
    }
    out = frames[static_cast<size_t>(frame)][static_cast<size_t>(bone)];
    return true;
}

void CMeshAnim::CopyBoneMatrices(SMatrix* out, int32_t frame, const int32_t* tableIndices) const {
    // The list ends at -1 or after 300 entries; `out` needs room for as many entries as that list
    // holds.
    for (int32_t i = 0; i < kMaxBoneNames && tableIndices[i] != -1; ++i) {
        SMatrix m;
        if (GetBoneMatrix(m, frame, tableIndices[i])) out[i] = m;
    }
}

void CMeshAnim::Write(plat::BinaryWriter& ar, const std::wstring& name) const {
    ar.I32(kMeshAnimVersion);
    // The counts written come from the array sizes, not from frameCount and boneCount.
    const int32_t f = static_cast<int32_t>(frames.size());
    const int32_t b = static_cast<int32_t>(boneNames.size());
    ar.I32(f);
    ar.I32(b);
    WriteStringToArchive(name, ar);
    for (int32_t i = 0; i < b; ++i) {
        WriteStringToArchive(boneNames[static_cast<size_t>(i)], ar);
        // A missing parent name is written as empty, so each bone still writes its pair of names.
        WriteStringToArchive(i < static_cast<int32_t>(parentNames.size())
                                 ? parentNames[static_cast<size_t>(i)]
                                 : std::wstring(),
                             ar);
    }
    for (int32_t fr = 0; fr < f; ++fr) {
        const size_t k = static_cast<size_t>(fr);
        // A missing root or bone matrix is written as identity, so every frame still holds b + 1
        // records, as Load expects.
        WriteMatrixToArchive(ar, FromMatrix(k < rootMatrices.size() ? rootMatrices[k] : MatrixIdentity()));
        for (int32_t i = 0; i < b; ++i) {
            const auto& frame = frames[k];
            const size_t j = static_cast<size_t>(i);
            WriteMatrixToArchive(ar, FromMatrix(j < frame.size() ? frame[j] : MatrixIdentity()));
        }
    }
    for (const auto& track : tracks) {
        // A track whose size is not f is written as absent (flag 0), since a present flag must be
        // followed by exactly f records.
        const bool present = !track.empty() && static_cast<int32_t>(track.size()) == f;
        ar.U8(present ? 1 : 0);
        if (present)
            for (const SMatrix& m : track)
                WriteMatrixToArchive(ar, FromMatrix(m));
    }
}

bool CMeshAnim::Save(const std::wstring& fullPath, const std::wstring& name) const {
    plat::BinaryWriter ar;
    Write(ar, name);
    // The whole file is built in memory first; the result is only whether the atomic write
    // succeeded.
    return plat::fs::WriteFileAtomic(fullPath, ar.Buffer().data(), ar.Size());
}
