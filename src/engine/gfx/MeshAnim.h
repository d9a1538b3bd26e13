// Skeletal animation sequences and the bone-name table that lets models and sequences share bones.
//
// Models and sequences number their bones independently; both name them, and every name is entered
// once in the global bone-name table. A model keeps, per bone, the table index of its name; a sequence
// keeps a map from table index to its own bone, so one sequence drives every model whose bone names it
// shares.
//
// Sequence file (little-endian): version (dword, 310 or more), frame count F, bone count B, a name
// (zero-terminated, not kept), B pairs of bone name and parent name (zero-terminated), then F frames of
// a root matrix record and B bone matrix records (12 floats each, fourth column 0, 0, 0, 1). From version
// 313 three optional tracks and from version 314 four more follow: a byte flag, and F matrix records
// when it is 1.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kMaxBoneNames = 300;
inline constexpr int32_t kMeshAnimTracks = 7;
inline constexpr int32_t kMeshAnimVersion = 314;

class CBoneTable {
public:
    // Index of the name (case-insensitive), entering it when new. A full table reports the name and
    // gives 0.
    int32_t FindOrAdd(const std::wstring& name);
    // The name at the index; empty outside the table.
    std::wstring GetName(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(names_.size()); }
    void Clear();

private:
    std::vector<std::wstring> names_;
};

extern CBoneTable g_BoneTable;
// Table index of "B01 Head" once that name has been entered, else -1.
extern int32_t g_HeadBoneIndex;

class CMeshAnim {
public:
    int32_t frameCount = 0;
    int32_t boneCount = 0;
    std::vector<std::wstring> parentNames;
    std::vector<std::wstring> boneNames;
    std::vector<std::vector<SMatrix>> frames; // frames[f][bone]: the bone's local transform
    std::vector<SMatrix> rootMatrices;
    std::wstring path;
    std::vector<int32_t> parentIndices;
    std::vector<int32_t> boneIndices;
    std::array<int32_t, kMaxBoneNames> boneMap; // table index -> own bone, or -1
    // Optional per-frame transforms: tracks 1 and 2 are the held items. Empty or one matrix per frame.
    std::array<std::vector<SMatrix>, kMeshAnimTracks> tracks;

    CMeshAnim();
    ~CMeshAnim();
    CMeshAnim(const CMeshAnim&) = delete;
    CMeshAnim& operator=(const CMeshAnim&) = delete;
    CMeshAnim(CMeshAnim&&) = default;
    CMeshAnim& operator=(CMeshAnim&&) = default;

    // Reads the file; 0, or E_FAIL for a missing, outdated or damaged file (the sequence stays empty).
    HRESULT Load(const std::wstring& fullPath);
    // Frees the frames, root matrices, tracks and the name and index arrays; the counts keep their values.
    void Clear();
    // The matrix of the sequence's bone with that table index at that frame; identity and false when the
    // sequence has no such bone or the frame is outside the sequence.
    bool GetBoneMatrix(SMatrix& out, int32_t frame, int32_t tableIndex) const;
    // For each entry i of the -1-ended list (at most 300): out[i] := the matching bone's matrix at that
    // frame; entries without a matching bone keep their value.
    void CopyBoneMatrices(SMatrix* out, int32_t frame, const int32_t* tableIndices) const;
    const std::wstring& GetName() const { return path; }

    // The file in the layout above, version 314 (with the seven track flags).
    void Write(plat::BinaryWriter& ar, const std::wstring& name) const;
    // Writes the file to a path on disk (atomically). False when it cannot be written.
    bool Save(const std::wstring& fullPath, const std::wstring& name) const;
};
