// One model in memory: the meshes built from a ".mesh" file, its materials, bounds and, for skinned
// models, the skin, the bone arrays and the bone tree.
//
// File forms (little-endian). Texture coordinate v is stored as 1 - v in both.
//   Raw form, versions 210..299: version, header matrix record and model name (dropped), material
//   count and raw material records, V, F, B, T (dwords), normals flag (byte), bounds as min x, min z,
//   min y, max x, max z, max y, 3F dword indices (low 16 bits kept), V vertices (position, normal when
//   the flag is 1, T texture pairs), F dword attributes, B skin records (bone name, parent name, skin
//   bone, influence count, influences of dword vertex and float weight), end marker 123123123.
//   Versions below 215 recompute the bounds from the vertices.
//   Archive form, version 300: version, tangent-layout flag (byte), V, F, B (dwords), normals flag
//   (byte), T, the material block (version 1, count, archive material records), bounds in memory order
//   (min x, y, z, max x, y, z), 3F word indices, vertices as above, F dword attributes, the skin block
//   (skin version, then per bone: name and parent name - zero-terminated from skin version 3, archive
//   strings before - the offset matrix record from skin version 2, the influence count and influences).
//   Stand-alone mesh block, version 330: version, present flag, V, F, T, normals (dwords), 3F word
//   indices, vertices, F dword attributes.
//
// After parsing, the model is finished: normals recomputed, faces sorted by material and reordered for
// the vertex cache, a tangent layout made for water models, and a copy cloned for drawing (skinning
// writes its posed vertices there; the loaded mesh is never changed afterwards).
#pragma once

#include "engine/core/BoundingBox.h"
#include "engine/core/Collision.h"
#include "engine/core/Math.h"
#include "engine/gfx/Material.h"
#include "platform/Binary.h"
#include "platform/Result.h"
#include "platform/mesh/Mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kMeshArchiveVersion = 300;
inline constexpr int32_t kMeshSkinVersion = 3;
inline constexpr int32_t kMeshBlockVersion = 330;
inline constexpr uint32_t kMeshEndMarker = 123123123;
inline constexpr int32_t kMaxMeshBones = 299;
inline constexpr int32_t kBoneArraySize = 300;
// Effect numbers mesh drawing uses.
inline constexpr int32_t kShadowEffect = 51;

// Primitive numbers of CMesh::LoadPrimitive.
enum EMeshPrimitive : int32_t {
    PrimitiveSphere = 0,
    PrimitiveCylinder = 1,
    PrimitiveBox = 2,
    PrimitivePlane = 3,
    PrimitiveTorus = 4,
};

// "..\data\1ObjectsOnScene\" below the data root: the object models and the primitives.
std::wstring ObjectMeshFolder();

struct SBoneNode {
    int32_t bone = -1;
    SBoneNode* parent = nullptr;
    std::vector<std::unique_ptr<SBoneNode>> children;
    std::wstring name;
    std::wstring parentName;
    int32_t ChildCount() const { return static_cast<int32_t>(children.size()); }
};

// A model given in arrays, for tools that make models in code (and write them with CMesh::SaveArchive).
struct SMeshSourceBone {
    std::wstring name;
    std::wstring parentName;
    SMatrix offset = MatrixIdentity(); // inverse bind pose
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
};
struct SMeshSource {
    std::vector<SVec3> positions;
    std::vector<SVec3> normals;              // empty: computed
    std::vector<std::vector<SVec2>> texSets; // each one (u, v) per vertex
    std::vector<uint16_t> indices;           // three per face
    std::vector<uint32_t> attributes;        // one material number per face; empty: all 0
    CMaterialArray materials;                // empty: one default material
    std::vector<SMeshSourceBone> bones;
    bool tangentLayout = false;
};

// The model editor's material list.
class IMaterialListView;

class CMesh {
public:
    std::wstring path;
    int32_t materialCount = 0;
    CMaterialArray materials;
    uint32_t fvf = 0;
    std::shared_ptr<plat::mesh::SkinInfo> skin;
    int32_t boneCount = 0;
    std::vector<SMatrix> offsetMatrices;
    std::unique_ptr<SBoneNode> boneTree;
    // 300 entries each while the model has bones; the table indices end with -1 after the last bone.
    std::vector<std::wstring> boneNames;
    std::vector<std::wstring> parentNames;
    std::vector<int32_t> boneTableIndices;
    std::vector<int32_t> parentTableIndices;
    std::shared_ptr<plat::mesh::Mesh> systemMesh;
    std::shared_ptr<plat::mesh::Mesh> drawMesh;
    float height = 0.0f;
    bool tangentLayout = false;
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    int32_t fileVersion = 0;
    int32_t skinVersion = 0;
    uint8_t normalsFlag = 0;
    int32_t textureSets = 0;
    std::array<float, 6> bounds{}; // min x, y, z, max x, y, z
    CBoundingBox box;

    CMesh();
    ~CMesh();
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // Reads the model at `path` (either form). 0, or the code of the failing step. A missing file gives
    // 0 and an empty model; a damaged file gives E_FAIL and an empty model.
    HRESULT Load(bool materialsOnly = false);
    HRESULT LoadArchive();
    // The texture files loading the model file at `path` asks the texture cache for, in that order, by
    // the same reading rules; appended to `out`. Reads without the loading screen or the log and changes
    // nothing; a damaged file gives the names before the damage.
    static void ReadTexturePaths(const std::wstring& path, std::vector<std::wstring>& out);
    // The archive form. Reading releases the previous content first; storing writes version 300 with
    // skin version 3.
    HRESULT Serialize(plat::BinaryReader& ar);
    HRESULT Serialize(plat::BinaryWriter& ar) const;
    // Writes the archive form to `path` on disk. 0 or E_FAIL.
    HRESULT SaveArchive() const;
    HRESULT LoadPrimitive(int32_t primitive);
    // Builds and finishes a model from arrays (path set first, for the log and for saving).
    HRESULT Build(SMeshSource source);
    void Destroy();

    // 0 opaque materials, 1 alpha materials, 2 shadow (every material with the shadow effect), 3 glow;
    // other modes draw nothing. E_FAIL without a drawing mesh.
    HRESULT Draw(int32_t mode);
    int32_t OverrideEffect(int32_t effect);
    void RestoreEffect();

    // Poses a model of skin version 1 or less from frame A of sequence slot A blended toward frame B of
    // slot B; angles (degrees: x pitch, y yaw, z roll) turn the head bone. The vertices are updated when
    // the flag is set; the bones are posed either way, so GetBoneMatrix answers for this model.
    void UpdateSkin(int32_t frameA, int32_t slotA, int32_t frameB, int32_t slotB, float blend,
                    const float* angles, bool updateVertices = true);
    // Poses a model of skin version 2 or more: the rotated bone turned by the angles, the tree under
    // `parent`, the offset matrices applied; the vertices are updated when the flag is set.
    void UpdateSkinOffsets(int32_t frameA, int32_t slotA, int32_t frameB, int32_t slotB, float blend,
                           const float* angles, int32_t rotatedBone, SMatrix parent, bool updateVertices);
    void UpdateSkinnedVertices();
    // The pose of the bone from the last posing (g_PoseMatrices); false, out unchanged, outside 0..B-1.
    bool GetBoneMatrix(SMatrix& out, int32_t bone) const;
    bool IsBoneIndexValid(int32_t bone) const { return bone >= 0 && bone < boneCount; }
    // Every bone's origin under the last pose (g_PoseMatrices) and the matrix, walking the bone tree;
    // indexed by bone, empty without a tree. Nothing is stored.
    std::vector<SVec3> TransformBones(const SMatrix& matrix) const;
    int32_t GetBoneNames(std::vector<std::wstring>& out) const;

    // The loaded geometry for collision and picking (empty view without a mesh).
    SMeshView GetMeshView() const;

    // Material editing and a debug dump.
    int32_t FillMaterialUsageList(IMaterialListView& list) const;
    bool RemoveMaterial(int32_t index);
    void RetargetMaterial(int32_t to, int32_t from);
    int32_t CompactMaterials();
    void ReplaceMesh(std::shared_ptr<plat::mesh::Mesh> mesh);
    void DumpBoneTree(const SBoneNode* node, int32_t depth) const;

    // Loading steps.
    void SelectMaterialEffects(const std::wstring& folder, const std::wstring& file);
    void SetMaterialVertexFormat(uint32_t format);
    HRESULT Finish(uint32_t format);
    void BuildTangentMesh();
    // Builds the bone tree; gives why the bones cannot make one (a name used twice, a root that is its
    // own descendant), or null.
    const char* BuildSkeleton();

private:
    HRESULT LoadRaw(plat::BinaryReader& ar, int32_t version, bool materialsOnly);
    HRESULT ReadGeometry(plat::BinaryReader& ar, bool rawForm, uint32_t fileT, const char* vertexLockText);
    void MakeBoneArrays();
    HRESULT CreateSkin();
    std::unique_ptr<SBoneNode> CreateBoneNode(int32_t bone, SBoneNode* parent,
                                              const std::vector<std::vector<int32_t>>& children,
                                              std::vector<bool>& placed, bool& cycle);
    void ApplyHierarchy(const SBoneNode* node, SMatrix* matrices, const SMatrix& parent) const;
    void ReduceTextureSets(uint32_t fileT);
    void DefaultMaterial();
    std::wstring Folder() const;
};

// The stand-alone mesh block (version 330) of other archive files. Reading releases what `mesh` held
// (a damaged block throws plat::ReadError and leaves `mesh` null);
// a block without a mesh gives null and 0. Writing a null mesh writes the empty block and gives E_FAIL.
HRESULT SerializeD3DXMesh(plat::BinaryReader& ar, std::shared_ptr<plat::mesh::Mesh>& mesh);
HRESULT SerializeD3DXMesh(plat::BinaryWriter& ar, const std::shared_ptr<plat::mesh::Mesh>& mesh);
