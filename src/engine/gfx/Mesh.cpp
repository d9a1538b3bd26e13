/*
 * Loads, builds, saves, poses and draws a skinned triangle model. A model comes from a raw file
 * (versions from 210 up to kMeshArchiveVersion), from the archive form, or from arrays given to
 * Build. Each of these fills the materials, a system-memory mesh of the standard position, normal
 * and texture layout, and optional bones. A successful load or build ends in Finish, which
 * optimises the system mesh and clones it into the managed draw mesh. Bone names are registered in
 * the global bone table and linked into a tree by parent name; posing fills the shared global
 * arrays g_PoseMatrices and g_SkinMatrices from managed animations and lets the skin write
 * deformed vertices from the system mesh into the draw mesh. Face attributes index the materials,
 * so material editing renumbers attributes in both meshes, and a stand-alone block reader and
 * writer stores a bare mesh in the same vertex record layout.
 */
#include "engine/gfx/Mesh.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Mesh_GLOBALS.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace fvf = plat::gfx::fvf;
using plat::mesh::Mesh;

namespace {

// Degrees to radians (pi / 180): a head angle of 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;
// The most texture coordinate sets a vertex may carry. It also bounds the usage indices FindParts
// records and the set counts the readers accept.
constexpr uint32_t kMaxTextureSets = 8;

SMatrix ToMatrix(const Matrix4Array& a) {
    return SMatrix(a.data());
}
// Copies the 16 floats in storage order into the array form that the archive matrix helpers take.
Matrix4Array FromMatrix(const SMatrix& m) {
    Matrix4Array a{};
    std::memcpy(a.data(), m.Data(), sizeof(float) * 16);
    return a;
}

// Every loaded or built model uses this layout: position, normal, and the given number of texture
// sets, which is the count after ReduceTextureSets.
uint32_t StandardFvf(uint32_t textureSets) {
    return fvf::XYZ | fvf::Normal | fvf::Tex(textureSets);
}

// Where a layout keeps the parts a mesh file stores; -1 for a part it lacks.
struct SVertexParts {
    // Byte offsets inside one vertex.
    int position = -1, normal = -1;
    std::array<int, kMaxTextureSets> tex;
    SVertexParts() { tex.fill(-1); }
};
// Only stream 0 is searched. Position and normal count only at usage index 0, and a texture usage
// index of 8 or more is ignored.
SVertexParts FindParts(const std::vector<plat::gfx::VertexElement>& decl) {
    namespace du = plat::gfx::declusage;
    SVertexParts p;
    for (const auto& e : decl) {
        if (e.stream != 0) continue;
        if (e.usage == du::Position && e.usageIndex == 0) p.position = e.offset;
        if (e.usage == du::Normal && e.usageIndex == 0) p.normal = e.offset;
        if (e.usage == du::TexCoord && e.usageIndex < kMaxTextureSets) p.tex[e.usageIndex] = e.offset;
    }
    return p;
}

// Uses memcpy because vertex bytes need not be aligned for float access.
void PutFloats(uint8_t* at, const float* v, int n) {
    std::memcpy(at, v, sizeof(float) * static_cast<size_t>(n));
}

// Bytes one vertex record takes in a file.
uint64_t VertexRecordSize(bool normals, uint32_t sets) {
    // Position, then the optional normal, then two floats per set. With normals and 2 sets a
    // record is 12 + 12 + 16 = 40 bytes.
    return 12u + (normals ? 12u : 0u) + 8ull * sets;
}

// Reads V vertex records into a mesh of the standard layout with `kept` texture sets.
void ReadVertexRecords(plat::BinaryReader& ar, Mesh& mesh, bool normals, uint32_t fileSets, uint32_t kept) {
    // Positions are written at parts.position without a check, so the layout is assumed to have
    // one. Every set the file holds is read so the next record stays in step, but only the first
    // `kept` sets are stored in the vertex.
    const SVertexParts parts = FindParts(mesh.Declaration());
    auto verts = mesh.Vertices();
    const uint32_t stride = mesh.NumBytesPerVertex();
    for (uint32_t i = 0; i < mesh.NumVertices(); ++i) {
        uint8_t* v = verts.data() + size_t(i) * stride;
        float p[3] = {ar.F32(), ar.F32(), ar.F32()};
        PutFloats(v + parts.position, p, 3);
        if (normals) {
            float n[3] = {ar.F32(), ar.F32(), ar.F32()};
            if (parts.normal >= 0) PutFloats(v + parts.normal, n, 3);
        }
        for (uint32_t t = 0; t < fileSets; ++t) {
            float uv[2] = {ar.F32(), 0.0f};
            // The second coordinate is stored flipped. A file value of 0.25 becomes 0.75, and
            // WriteVertexRecords flips it back on writing.
            uv[1] = 1.0f - ar.F32();
            if (t < kept && parts.tex[t] >= 0) PutFloats(v + parts.tex[t], uv, 2);
        }
    }
}

// Writes the record layout that ReadVertexRecords reads. A part the vertex layout lacks is written
// as zeros, so a missing texture set comes out as (0, 1) after the flip.
void WriteVertexRecords(plat::BinaryWriter& ar, const Mesh& mesh, bool normals, uint32_t sets) {
    const SVertexParts parts = FindParts(mesh.Declaration());
    const auto verts = mesh.Vertices();
    const uint32_t stride = mesh.NumBytesPerVertex();
    auto floatAt = [&](const uint8_t* v, int offset, int k) {
        if (offset < 0) return 0.0f;
        float f;
        std::memcpy(&f, v + offset + 4 * k, 4);
        return f;
    };
    for (uint32_t i = 0; i < mesh.NumVertices(); ++i) {
        const uint8_t* v = verts.data() + size_t(i) * stride;
        for (int k = 0; k < 3; ++k)
            ar.F32(floatAt(v, parts.position, k));
        if (normals)
            for (int k = 0; k < 3; ++k)
                ar.F32(floatAt(v, parts.normal, k));
        for (uint32_t t = 0; t < sets; ++t) {
            ar.F32(floatAt(v, parts.tex[t], 0));
            ar.F32(1.0f - floatAt(v, parts.tex[t], 1));
        }
    }
}

// Splits "a\b\c.mesh" into "a\b\" and "c.mesh".
std::wstring PathDirectory(const std::wstring& path) {
    // Keeps the trailing backslash so a file name can be appended directly. A path with no
    // backslash has an empty folder and is wholly the file name.
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}
std::wstring PathFileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A bone name of skin version 2 and below (an archive string). The model is written back with
// zero-terminated single-byte names, so a name that form cannot hold is refused here rather than
// turned into a file that no longer reads.
std::wstring ReadOldBoneName(plat::BinaryReader& ar) {
    std::wstring name = ar.String();
    // Converting to single-byte text and back must give the same name. An embedded zero would cut
    // the name short when it is written back.
    if (name.find(L'\0') != std::wstring::npos || plat::AnsiToWide(plat::WideToAnsi(name)) != name)
        ar.Fail("bone name that the archive form cannot hold");
    return name;
}

} // namespace

namespace {

// The raw form after its version: a matrix, a name and the material count (a raw material record takes
// at least its 13 colours, the two-sided flag and the list end).
int32_t ReadRawMaterialCount(plat::BinaryReader& ar) {
    // The matrix and name are read only to get past them.
    ReadMatrixFromArchive(ar);
    ReadStringFromArchive(ar);
    const int32_t m = ar.I32();
    // Passes 13 × 4 + 4 + 1 = 57 bytes as the least each raw material record takes, so the count
    // is checked against the bytes left.
    if (m > 0) ar.Count(static_cast<uint32_t>(m), 13 * 4 + 4 + 1);
    return m;
}

// The archive form after its version and layout byte, up to the first material record.
struct SArchiveHead {
    // Counts and flags of the archive header, in file order.
    int32_t vertices = 0, faces = 0, bones = 0;
    uint8_t normals = 0;
    uint32_t textureSets = 0;
    int32_t materials = 0;
};

SArchiveHead ReadArchiveHead(plat::BinaryReader& ar) {
    SArchiveHead h;
    // A vertex record takes at least the 12 bytes of its position. A face takes 6 bytes of 16-bit
    // indices plus a 4-byte attribute, hence 10.
    h.vertices = static_cast<int32_t>(ar.ReadCount(12, 65535));
    h.faces = static_cast<int32_t>(ar.ReadCount(10, 65535));
    h.bones = static_cast<int32_t>(ar.ReadCount(4, kMaxMeshBones));
    h.normals = ar.U8();
    // Each texture set adds 8 bytes to every vertex record, so 8 × vertices is its size. With no
    // vertices a set costs nothing in the records, so 1 is passed as its size.
    h.textureSets = ar.ReadCount(h.vertices ? 8u * uint32_t(h.vertices) : 1u);
    ar.I32(); // material block version
    // Material records follow this count. Each takes at least 4 + 3 + 4 + 4 + 30 + 68 + 4 = 117
    // bytes.
    h.materials = ar.I32();
    // An archive material record takes at least its version, flags, counts and 17 colours.
    if (h.materials > 0) ar.Count(static_cast<uint32_t>(h.materials), 4 + 3 + 4 + 4 + 10 * 3 + 17 * 4 + 4);
    return h;
}

} // namespace

// The folder that holds the built-in primitive files, under the data root.
std::wstring ObjectMeshFolder() {
    return g_DataRoot + L"1ObjectsOnScene\\";
}

CMesh::CMesh() {
    // The box stays reset until Finish sets its extents from bounds.
    box.Reset();
}

CMesh::~CMesh() {
    Destroy();
}

std::wstring CMesh::Folder() const {
    return PathDirectory(path);
}

// Releases textures before the material records go. fileVersion, tangentLayout, bounds, fvf,
// textureSets and the counts other than boneCount are left as they were.
void CMesh::Destroy() {
    for (CMaterial& m : materials)
        m.ReleaseTextures();
    materials.clear();
    boneTree.reset();
    systemMesh.reset();
    drawMesh.reset();
    skin.reset();
    offsetMatrices.clear();
    boneNames.clear();
    parentNames.clear();
    boneTableIndices.clear();
    parentTableIndices.clear();
    boneCount = 0;
}

// ---- reading ------------------------------------------------------------------------------------------

HRESULT CMesh::Load(bool materialsOnly) {
    // Without a path there is nothing to read. An empty path gives E_FAIL.
    if (path.empty()) return E_FAIL;
    LOG_BLACK(L"File opened " + path);
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return 0;
    plat::BinaryReader ar(bytes);
    try {
        // The first 32-bit value picks the form: below 210 is refused, from kMeshArchiveVersion
        // the file is the archive form, and anything between is the raw form.
        const int32_t version = ar.I32();
        if (version < 210) return LOG_ERROR(L"Incorrect File Version. (old file format?) " + path, 0);
        if (version >= kMeshArchiveVersion) {
            // The archive form reads from the start of the bytes already in memory.
            plat::BinaryReader archive(bytes);
            // Serialize reads the version again itself, so the archive is read by a fresh reader
            // from byte 0.
            return Serialize(archive);
        }
        // The raw reader continues with `ar`, just past the version.
        return LoadRaw(ar, version, materialsOnly);
    } catch (const plat::ReadError& e) {
        // Nothing of a damaged file stays: the model is as empty as a missing file leaves it.
        Destroy();
        return LOG_ERROR(L"Damaged mesh file " + path + L" (" + plat::AnsiToWide(e.what()) + L")", E_FAIL);
    }
}

// Collects texture paths without building a mesh. It uses the same header readers as the loaders
// and stops after the material records, so no geometry is touched.
void CMesh::ReadTexturePaths(const std::wstring& path, std::vector<std::wstring>& out) {
    std::vector<uint8_t> bytes;
    if (!ReadDataFileQuietly(path, bytes)) return;
    const std::wstring folder = PathDirectory(path);
    plat::BinaryReader ar(bytes);
    try {
        const int32_t version = ar.I32();
        // A file older than 210 contributes no paths.
        if (version < 210) return;
        if (version >= kMeshArchiveVersion) {
            // This byte is the one Serialize reads into tangentLayout.
            ar.U8(); // the layout byte
            const int32_t m = ReadArchiveHead(ar).materials;
            for (int32_t i = 0; i < m; ++i)
                CMaterial::ReadArchiveTexturePaths(ar, folder, out);
        } else {
            const int32_t m = ReadRawMaterialCount(ar);
            for (int32_t i = 0; i < m; ++i)
                CMaterial::ReadRawTexturePaths(ar, folder, out);
        }
    } catch (const plat::ReadError&) {
        // The records before the damage are loaded before the load finds it; the load reports it.
    }
}

// Used when a file or source names no materials, so the model still has exactly one material to
// draw with.
void CMesh::DefaultMaterial() {
    materials.emplace_back();
    materials.back().SetColorId(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Takes the folder relative to the data root by cutting off the root's length, then splits it at
// backslashes. Example: root + "Cars\_old\Red\" gives parts "Cars", "_old", "Red", "". The data
// folder is "Cars" and the subfolder is "Red", because "_old" starts with an underscore.
void CMesh::SelectMaterialEffects(const std::wstring& folder, const std::wstring& file) {
    std::wstring rest =
        folder.size() >= g_DataRoot.size() ? folder.substr(g_DataRoot.size()) : std::wstring();
    std::vector<std::wstring> parts;
    size_t start = 0;
    // The `<=` keeps an empty last part. An empty rest yields one empty part, so part(0) is "".
    while (start <= rest.size()) {
        const size_t slash = rest.find(L'\\', start);
        if (slash == std::wstring::npos) {
            parts.push_back(rest.substr(start));
            break;
        }
        parts.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::wstring(); };
    const std::wstring dataFolder = part(0);
    std::wstring subfolder = part(1);
    if (!subfolder.empty() && subfolder[0] == L'_') subfolder = part(2);
    for (CMaterial& m : materials) {
        m.SelectEffect(dataFolder, subfolder, file, textureSets);
        // One material choosing the water effect switches the whole model to the tangent layout.
        // CreateSkin and Finish then follow that layout.
        if (m.effect == kWaterEffect) tangentLayout = true;
    }
}

// Keeps no more sets than the file has and no more than any material uses. A file with 3 sets
// whose materials use at most 2 gives 2, and a file with 1 set and a material using 4 gives 1.
void CMesh::ReduceTextureSets(uint32_t fileT) {
    int32_t largest = 0;
    for (const CMaterial& m : materials)
        largest = std::max(largest, m.textureCount);
    textureSets = std::min(static_cast<int32_t>(fileT), largest);
}

void CMesh::SetMaterialVertexFormat(uint32_t format) {
    for (CMaterial& m : materials)
        m.fvf = format;
}

// Names and table indices are sized to the fixed kBoneArraySize, filled with empty names and -1.
// Offset matrices get one identity per bone, and identity is what archive skin versions below 2
// keep.
void CMesh::MakeBoneArrays() {
    boneNames.assign(kBoneArraySize, std::wstring());
    parentNames.assign(kBoneArraySize, std::wstring());
    boneTableIndices.assign(kBoneArraySize, -1);
    parentTableIndices.assign(kBoneArraySize, -1);
    offsetMatrices.assign(static_cast<size_t>(boneCount), MatrixIdentity());
}

// Takes its vertex count from systemMesh, so it must run after ReadGeometry. With the tangent
// layout the skin is made for the tangent declaration even though the system mesh only switches to
// it in Finish.
HRESULT CMesh::CreateSkin() {
    const uint32_t v = systemMesh ? systemMesh->NumVertices() : 0;
    HRESULT hr = tangentLayout
                     ? plat::mesh::SkinInfo::Create(v, TangentVertexDeclaration(), uint32_t(boneCount), skin)
                     : plat::mesh::SkinInfo::CreateFVF(v, fvf, uint32_t(boneCount), skin);
    if (Failed(hr)) return LOG_ERROR(L"cannot create skin info [" + path, hr);
    return 0;
}

// Indices, vertices and attributes of either form into a new system mesh of the model's layout.
HRESULT CMesh::ReadGeometry(plat::BinaryReader& ar, bool rawForm, uint32_t fileT,
                            const char* vertexLockText) {
    (void)vertexLockText;
    // Raw faces store three 32-bit indices (12 bytes) and archive faces three 16-bit ones (6
    // bytes); each face also adds a 4-byte attribute. Example: an archive model with 100 faces and
    // 50 vertices, normals and 1 set needs 600 + 50 × 32 + 400 = 2600 bytes.
    const uint32_t v = static_cast<uint32_t>(vertexCount), f = static_cast<uint32_t>(faceCount);
    const bool normals = normalsFlag == 1;
    // The whole geometry must be in the file before anything is made from it.
    const uint64_t need = uint64_t(f) * (rawForm ? 12u : 6u) +
                          uint64_t(v) * VertexRecordSize(normals, fileT) + uint64_t(f) * 4u;
    // A short file is reported through Fail before any mesh is created.
    if (need > ar.Remaining()) ar.Fail("geometry beyond the end of the file");

    HRESULT hr = Mesh::Create(f, v, plat::mesh::option::SystemMem, fvf, g_pDevice, systemMesh);
    if (Failed(hr)) return LOG_ERROR(L"cannot create mesh from file " + path, hr);
    auto indices = systemMesh->Indices();
    for (uint32_t i = 0; i < 3 * f; ++i)
        indices[i] = rawForm ? static_cast<uint16_t>(ar.U32() & 0xFFFFu) : ar.U16();
    ReadVertexRecords(ar, *systemMesh, normals, fileT, static_cast<uint32_t>(textureSets));
    // For raw files before 215, the bounds read from the file are replaced by a box computed from
    // the vertices.
    if (rawForm && fileVersion < 215) {
        float mn[3], mx[3];
        hr = plat::mesh::ComputeBoundingBox(systemMesh->Vertices().data(), v, systemMesh->NumBytesPerVertex(),
                                            mn, mx);
        if (Failed(hr)) return LOG_ERROR(L"Cannot compute bounding box [" + path, hr);
        bounds = {mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]};
    }
    // One attribute per face, which is the index of the material and subset the face is drawn
    // with.
    auto attributes = systemMesh->Attributes();
    for (uint32_t i = 0; i < f; ++i)
        attributes[i] = ar.U32();
    return 0;
}

HRESULT CMesh::LoadRaw(plat::BinaryReader& ar, int32_t version, bool materialsOnly) {
    // Raw files carry no skin version, so it is 0 here.
    fileVersion = version;
    skinVersion = 0;
    materials.clear();
    const int32_t m = ReadRawMaterialCount(ar);
    if (m > 0) {
        const std::wstring folder = Folder();
        for (int32_t i = 0; i < m; ++i) {
            materials.emplace_back();
            materials.back().ReadRaw(ar, folder);
        }
        materialCount = m;
    } else {
        DefaultMaterial();
        materialCount = 1;
    }
    // A materials-only load stops here, leaving geometry and bones untouched.
    if (materialsOnly) return 0;

    // Per-item sizes: a vertex takes at least 12 bytes, and a raw face takes 12 index bytes plus a
    // 4-byte attribute, so 16.
    vertexCount = static_cast<int32_t>(ar.ReadCount(12, 65535));
    faceCount = static_cast<int32_t>(ar.ReadCount(16, 65535));
    boneCount = static_cast<int32_t>(ar.ReadCount(10, kMaxMeshBones));
    const uint32_t fileT = ar.ReadCount(vertexCount ? 8u * uint32_t(vertexCount) : 1u);
    normalsFlag = ar.U8();
    SelectMaterialEffects(Folder(), PathFileName(path));
    // Uses the texture counts of the materials just read, so it follows the material records.
    ReduceTextureSets(fileT);
    if (textureSets > static_cast<int32_t>(kMaxTextureSets))
        ar.Fail("more texture sets than a vertex can hold");
    float b[6];
    for (float& x : b)
        x = ar.F32();
    // The second and third values of each triple trade places. File values 1, 2, 3, 4, 5, 6 become
    // bounds 1, 3, 2, 4, 6, 5.
    bounds = {b[0], b[2], b[1], b[3], b[5], b[4]};
    if (normalsFlag != 1) LOG_ERROR(L"Objekt Nema normaly!!!!! :" + path, E_FAIL);

    // The layout is fixed after the texture sets are reduced, and every material is given the same
    // format.
    fvf = StandardFvf(static_cast<uint32_t>(textureSets));
    SetMaterialVertexFormat(fvf);
    HRESULT hr = ReadGeometry(ar, true, fileT, "Failed to Lock Vertex Buffer in mesh name ");
    if (Failed(hr)) return hr;

    if (boneCount > 0) {
        MakeBoneArrays();
        hr = CreateSkin();
        if (Failed(hr)) return hr;
        for (int32_t i = 0; i < boneCount; ++i) {
            const size_t k = static_cast<size_t>(i);
            boneNames[k] = ReadStringFromArchive(ar);
            parentNames[k] = ReadStringFromArchive(ar);
            // Each bone and parent name is found in or added to the global bone table. Animations
            // are later looked up by these table indices.
            boneTableIndices[k] = g_BoneTable.FindOrAdd(boneNames[k]);
            parentTableIndices[k] = g_BoneTable.FindOrAdd(parentNames[k]);
            // The raw form names the skin bone each record fills; the archive form uses the
            // record's position instead.
            const uint32_t skinBone = ar.U32();
            // At most kMaxInfluences pairs are read into shared global buffers, which are reused
            // for every bone.
            const uint32_t n = ar.ReadCount(8, kMaxInfluences);
            for (uint32_t j = 0; j < n; ++j) {
                g_InfluenceVertices[j] = ar.U32();
                g_InfluenceWeights[j] = ar.F32();
            }
            if (Failed(skin->SetBoneInfluence(skinBone, n, g_InfluenceVertices, g_InfluenceWeights)))
                ar.Fail("influence of a bone or vertex outside the model");
        }
        // BuildSkeleton returns a fault text, or null when the tree is fine or no root was found.
        if (const char* fault = BuildSkeleton()) ar.Fail(fault);
    }
    // A wrong end marker is only logged; the model is still finished.
    if (ar.U32() != kMeshEndMarker) LOG_ERROR(L"vadny chcecksum suboru " + path, 0);
    return Finish(fvf);
}

// Reads the whole file as the archive form without first checking its version.
HRESULT CMesh::LoadArchive() {
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return E_FAIL;
    plat::BinaryReader ar(bytes);
    try {
        return Serialize(ar);
    } catch (const plat::ReadError& e) {
        Destroy();
        return LOG_ERROR(L"Damaged mesh file " + path + L" (" + plat::AnsiToWide(e.what()) + L")", E_FAIL);
    }
}

HRESULT CMesh::Serialize(plat::BinaryReader& ar) {
    // The version and layout byte are read before Destroy, which leaves both fields as they are.
    fileVersion = ar.I32();
    tangentLayout = ar.U8() != 0;
    Destroy();
    const SArchiveHead head = ReadArchiveHead(ar);
    vertexCount = head.vertices;
    faceCount = head.faces;
    boneCount = head.bones;
    normalsFlag = head.normals;
    const uint32_t fileT = head.textureSets;
    const int32_t m = head.materials;
    if (m > 0) {
        const std::wstring folder = Folder();
        for (int32_t i = 0; i < m; ++i) {
            materials.emplace_back();
            materials.back().Serialize(ar, folder);
        }
        materialCount = m;
    } else {
        DefaultMaterial();
        materialCount = 1;
    }
    SelectMaterialEffects(Folder(), PathFileName(path));
    ReduceTextureSets(fileT);
    if (textureSets > static_cast<int32_t>(kMaxTextureSets))
        ar.Fail("more texture sets than a vertex can hold");
    // Archive bounds are stored as read, with none of the reordering the raw form applies.
    for (float& x : bounds)
        x = ar.F32();
    fvf = StandardFvf(static_cast<uint32_t>(textureSets));
    SetMaterialVertexFormat(fvf);
    if (normalsFlag == 0) LOG_ERROR(L"Objekt Nema normaly!!!!! :" + path, E_FAIL);
    HRESULT hr = ReadGeometry(ar, false, fileT, "Failed to Lock Vertex Buffer in mesh name ");
    if (Failed(hr)) return hr;

    // The skin version is present even when there are no bones.
    skinVersion = ar.I32();
    if (boneCount > 0) {
        MakeBoneArrays();
        hr = CreateSkin();
        if (Failed(hr)) return hr;
        for (int32_t i = 0; i < boneCount; ++i) {
            const size_t k = static_cast<size_t>(i);
            // Skin versions 2 and below store names in the form ReadOldBoneName checks.
            boneNames[k] = skinVersion > 2 ? ReadStringFromArchive(ar) : ReadOldBoneName(ar);
            parentNames[k] = skinVersion > 2 ? ReadStringFromArchive(ar) : ReadOldBoneName(ar);
            boneTableIndices[k] = g_BoneTable.FindOrAdd(boneNames[k]);
            parentTableIndices[k] = g_BoneTable.FindOrAdd(parentNames[k]);
            // Offset matrices exist only from skin version 2. Older files keep the identities from
            // MakeBoneArrays.
            if (skinVersion >= 2) offsetMatrices[k] = ToMatrix(ReadMatrixFromArchive(ar));
            const uint32_t n = ar.ReadCount(8, kMaxInfluences);
            for (uint32_t j = 0; j < n; ++j) {
                g_InfluenceVertices[j] = ar.U32();
                g_InfluenceWeights[j] = ar.F32();
            }
            if (Failed(skin->SetBoneInfluence(static_cast<uint32_t>(i), n, g_InfluenceVertices,
                                              g_InfluenceWeights)))
                ar.Fail("influence of a vertex outside the model");
        }
        if (const char* fault = BuildSkeleton()) ar.Fail(fault);
    }
    Finish(fvf);
    return 0;
}

// ---- writing ------------------------------------------------------------------------------------------

HRESULT CMesh::Serialize(plat::BinaryWriter& ar) const {
    // Writes fields in the order Serialize(BinaryReader&) reads them, always at the current
    // archive and skin versions.
    ar.I32(kMeshArchiveVersion);
    ar.U8(tangentLayout ? 1 : 0);
    const uint32_t v = systemMesh ? systemMesh->NumVertices() : 0;
    const uint32_t f = systemMesh ? systemMesh->NumFaces() : 0;
    // Bones are written only when a skin exists, so the bone count and bone records stay
    // consistent.
    const int32_t b = skin ? boneCount : 0;
    ar.U32(v);
    ar.U32(f);
    ar.I32(b);
    ar.U8(normalsFlag);
    // Clamps the set count to 0..8, the range the reader accepts.
    const uint32_t sets = static_cast<uint32_t>(std::clamp(textureSets, 0, int32_t(kMaxTextureSets)));
    ar.U32(sets);
    // The material block version, which the reader skips over.
    ar.I32(1);
    ar.I32(static_cast<int32_t>(materials.size()));
    const std::wstring folder = Folder();
    for (const CMaterial& m : materials)
        m.Serialize(ar, folder);
    for (float x : bounds)
        ar.F32(x);
    // Without a system mesh the counts above are zero, so the reader expects no geometry.
    if (systemMesh) {
        const Mesh& mesh = *systemMesh;
        for (uint16_t i : mesh.Indices())
            ar.U16(i);
        // Normals are written only when the flag is exactly 1, as ReadGeometry expects.
        WriteVertexRecords(ar, mesh, normalsFlag == 1, sets);
        for (uint32_t a : mesh.Attributes())
            ar.U32(a);
    }
    ar.I32(kMeshSkinVersion);
    for (int32_t i = 0; i < b; ++i) {
        const size_t k = static_cast<size_t>(i);
        // A bone beyond the name or matrix arrays is written with an empty name and an identity
        // matrix.
        WriteStringToArchive(k < boneNames.size() ? boneNames[k] : std::wstring(), ar);
        WriteStringToArchive(k < parentNames.size() ? parentNames[k] : std::wstring(), ar);
        WriteMatrixToArchive(ar,
                             FromMatrix(k < offsetMatrices.size() ? offsetMatrices[k] : MatrixIdentity()));
        // Each bone's influences are copied out of the skin, then written as vertex and weight
        // pairs.
        const uint32_t n = skin->GetNumBoneInfluences(uint32_t(i));
        std::vector<uint32_t> verts(n);
        std::vector<float> weights(n);
        if (n) skin->GetBoneInfluence(uint32_t(i), verts.data(), weights.data());
        ar.U32(n);
        for (uint32_t j = 0; j < n; ++j) {
            ar.U32(verts[j]);
            ar.F32(weights[j]);
        }
    }
    return 0;
}

// The whole model is built in memory and then written in a single atomic file write.
HRESULT CMesh::SaveArchive() const {
    plat::BinaryWriter ar;
    Serialize(ar);
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size()))
        return LOG_ERROR(L"Cannot write mesh file " + path, E_FAIL);
    return 0;
}

HRESULT CMesh::LoadPrimitive(int32_t primitive) {
    static const wchar_t* const kNames[] = {L"sphere.mesh", L"cylinder.mesh", L"box.mesh", L"plane.mesh",
                                            L"torus.mesh"};
    // Values 0 to 4 pick a built-in primitive file. Any other value keeps the current path.
    if (primitive >= 0 && primitive < 5) path = ObjectMeshFolder() + kNames[primitive];
    // The check ignores case, so "X.MESH" keeps its name unchanged.
    if (!plat::EndsWithNoCase(path, L".mesh")) path += L".mesh";
    return Load(false);
}

// Builds a model from arrays, with the same layout and finishing steps as a file load.
HRESULT CMesh::Build(SMeshSource s) {
    Destroy();
    const size_t v = s.positions.size();
    const size_t f = s.indices.size() / 3;
    // Rejects input a mesh cannot hold: no vertices, more than 65535 vertices or faces, an index
    // count not divisible by 3, normal or attribute arrays of the wrong length, or too many bones
    // or texture sets.
    if (v == 0 || v > 65535 || f > 65535 || s.indices.size() % 3 != 0 ||
        s.bones.size() > size_t(kMaxMeshBones) || (!s.normals.empty() && s.normals.size() != v) ||
        (!s.attributes.empty() && s.attributes.size() != f) || s.texSets.size() > kMaxTextureSets)
        return LOG_ERROR(L"cannot create mesh from arrays " + path, E_INVALIDARG);
    for (const auto& set : s.texSets)
        if (set.size() != v) return LOG_ERROR(L"cannot create mesh from arrays " + path, E_INVALIDARG);

    fileVersion = kMeshArchiveVersion;
    skinVersion = kMeshSkinVersion;
    tangentLayout = s.tangentLayout;
    normalsFlag = 1;
    // The source's materials are moved in, and a single default material is added when there are
    // none.
    materials = std::move(s.materials);
    if (materials.empty()) DefaultMaterial();
    materialCount = static_cast<int32_t>(materials.size());
    // Starts from the source's set count so SelectMaterialEffects sees it, then lowers it to what
    // the materials use.
    textureSets = static_cast<int32_t>(s.texSets.size());
    SelectMaterialEffects(Folder(), PathFileName(path));
    ReduceTextureSets(static_cast<uint32_t>(s.texSets.size()));
    vertexCount = static_cast<int32_t>(v);
    faceCount = static_cast<int32_t>(f);
    boneCount = static_cast<int32_t>(s.bones.size());
    fvf = StandardFvf(static_cast<uint32_t>(textureSets));
    SetMaterialVertexFormat(fvf);
    HRESULT hr =
        Mesh::Create(uint32_t(f), uint32_t(v), plat::mesh::option::SystemMem, fvf, g_pDevice, systemMesh);
    if (Failed(hr)) return LOG_ERROR(L"cannot create mesh from arrays " + path, hr);
    const SVertexParts parts = FindParts(systemMesh->Declaration());
    auto verts = systemMesh->Vertices();
    const uint32_t stride = systemMesh->NumBytesPerVertex();
    for (size_t i = 0; i < v; ++i) {
        uint8_t* at = verts.data() + i * stride;
        PutFloats(at + parts.position, &s.positions[i].x, 3);
        // Without source normals, the normal bytes are left as Mesh::Create made them. Finish then
        // computes normals because the layout has them.
        if (!s.normals.empty()) PutFloats(at + parts.normal, &s.normals[i].x, 3);
        for (int32_t t = 0; t < textureSets; ++t)
            PutFloats(at + parts.tex[size_t(t)], &s.texSets[size_t(t)][i].x, 2);
    }
    std::copy(s.indices.begin(), s.indices.end(), systemMesh->Indices().begin());
    if (!s.attributes.empty())
        std::copy(s.attributes.begin(), s.attributes.end(), systemMesh->Attributes().begin());
    float mn[3], mx[3];
    // Bounds come from the positions just written, in min-then-max order.
    plat::mesh::ComputeBoundingBox(verts.data(), uint32_t(v), stride, mn, mx);
    bounds = {mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]};

    if (boneCount > 0) {
        MakeBoneArrays();
        hr = CreateSkin();
        if (Failed(hr)) return hr;
        for (int32_t i = 0; i < boneCount; ++i) {
            const size_t k = static_cast<size_t>(i);
            const SMeshSourceBone& bone = s.bones[k];
            boneNames[k] = bone.name;
            parentNames[k] = bone.parentName;
            boneTableIndices[k] = g_BoneTable.FindOrAdd(bone.name);
            parentTableIndices[k] = g_BoneTable.FindOrAdd(bone.parentName);
            offsetMatrices[k] = bone.offset;
            // Each bone needs one weight per vertex and at most kMaxInfluences of them.
            if (bone.vertices.size() != bone.weights.size() || bone.vertices.size() > size_t(kMaxInfluences))
                return LOG_ERROR(L"cannot create skin info [" + path, E_INVALIDARG);
            hr = skin->SetBoneInfluence(uint32_t(i), uint32_t(bone.vertices.size()), bone.vertices.data(),
                                        bone.weights.data());
            if (Failed(hr)) return LOG_ERROR(L"cannot create skin info [" + path, hr);
        }
        // A skeleton fault drops the whole model, leaving it as empty as a failed load.
        if (BuildSkeleton()) {
            Destroy();
            return E_INVALIDARG;
        }
    }
    return Finish(fvf);
}

// ---- finishing ----------------------------------------------------------------------------------------

HRESULT CMesh::Finish(uint32_t format) {
    // Box and height are set from bounds even when there is no mesh to finish.
    fvf = format;
    box.SetExtents(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]);
    // Sums the sizes of the second coordinate of min and max. A min of -1 and a max of 2 give a
    // height of 3.
    height = std::fabs(bounds[1]) + std::fabs(bounds[4]);
    if (!systemMesh) return E_FAIL;

    std::vector<uint32_t> adjacency;
    // The adjacency from the unoptimised mesh feeds both the normal computation and the
    // optimisation.
    HRESULT hr = systemMesh->GenerateAdjacency(0.0f, adjacency);
    if (Failed(hr)) return LOG_ERROR(L"Failed to create adjacency buffer [" + path, hr);
    // The tangent copy replaces systemMesh before normals are computed, so the normals land in the
    // final layout.
    if (tangentLayout) BuildTangentMesh();
    if (fvf & fvf::Normal) {
        hr = systemMesh->ComputeNormals(adjacency.data());
        if (Failed(hr)) LOG_ERROR(L"FAILED TO COMPUTE NORMALS FIRST PASS [" + path, hr);
    } else {
        LOG_ERROR(L"VISUALISATION ERROR:FAILED TO COMPUTE NORMALS [" + path, E_FAIL);
    }
    namespace opt = plat::mesh::optimize;
    std::vector<uint32_t> remap;
    // Faces are sorted by attribute for subset drawing and vertices are ordered for the cache.
    // Unused vertices are compacted away only when there are no bones.
    const uint32_t flags = opt::AttrSort | opt::VertexCache | (boneCount == 0 ? opt::Compact : 0u);
    hr = systemMesh->OptimizeInplace(flags, adjacency.data(), nullptr, nullptr, &remap);
    if (Failed(hr)) return LOG_ERROR(L"Failed to Optimize in place [" + path, hr);
    drawMesh.reset();
    // The draw mesh is cloned after optimisation, so it has the same vertex order and attributes
    // as the system mesh.
    hr = systemMesh->CloneMesh(plat::mesh::option::Managed | plat::mesh::option::WriteOnly,
                               systemMesh->Declaration(), g_pDevice, drawMesh);
    if (Failed(hr)) {
        drawMesh.reset();
        return LOG_ERROR(L"Failed to Clone mesh [" + path, hr);
    }
    // The skin's influences follow the vertices through the same remap the optimisation produced.
    if (boneCount > 0 && skin) skin->Remap(systemMesh->NumVertices(), remap.data());
    if (boneCount > 0) LOG_GRAY(L" Object: " + path + L" successfuly initialized. (with bones)");
    return 0;
}

void CMesh::BuildTangentMesh() {
    // A model with more than 2 texture sets, or with no mesh, keeps the standard layout.
    if (textureSets > 2 || !systemMesh) return;
    std::shared_ptr<Mesh> clone;
    HRESULT hr =
        systemMesh->CloneMesh(plat::mesh::option::Managed, TangentVertexDeclaration(), g_pDevice, clone);
    if (Failed(hr)) {
        LOG_ERROR(L"Can't create bump map mesh", hr);
        return;
    }
    hr = clone->ComputeTangents(0, 2, 3, true);
    if (Failed(hr)) {
        LOG_ERROR(L"Can't compute bump mam object's Tangnent", hr);
        return;
    }
    // On either failure above, the standard-layout mesh stays in place.
    systemMesh = std::move(clone);
}

// Builds a node and, depth first, all bones that name it as their parent. `placed` marks bones
// already in the tree, and a bone seen twice sets `cycle` and is not added again.
std::unique_ptr<SBoneNode> CMesh::CreateBoneNode(int32_t bone, SBoneNode* parent,
                                                 const std::vector<std::vector<int32_t>>& children,
                                                 std::vector<bool>& placed, bool& cycle) {
    auto node = std::make_unique<SBoneNode>();
    node->bone = bone;
    node->parent = parent;
    node->name = boneNames[static_cast<size_t>(bone)];
    node->parentName = parentNames[static_cast<size_t>(bone)];
    placed[static_cast<size_t>(bone)] = true;
    for (int32_t j : children[static_cast<size_t>(bone)]) {
        // Names are unique, so every bone has at most one parent bone and only the root can come
        // round again: the root is then its own descendant.
        if (placed[static_cast<size_t>(j)]) {
            cycle = true;
            continue;
        }
        node->children.push_back(CreateBoneNode(j, node.get(), children, placed, cycle));
    }
    return node;
}

// Returns a fault text, or null. Bones that are not reachable from the chosen root stay out of the
// tree.
const char* CMesh::BuildSkeleton() {
    if (boneCount <= 0) return nullptr;
    const size_t count = static_cast<size_t>(boneCount);
    // Each name once: a node's children are the bones naming it as their parent, in bone order.
    std::unordered_map<std::wstring, int32_t> byName;
    byName.reserve(count);
    for (size_t j = 0; j < count; ++j) {
        // Names must be unique so a parent name leads to exactly one bone.
        if (!byName.emplace(boneNames[j], int32_t(j)).second) {
            LOG_ERROR(L"bone name \"" + boneNames[j] + L"\" used twice [" + path, E_FAIL);
            return "bone name used twice";
        }
    }
    std::vector<std::vector<int32_t>> children(count);
    for (size_t j = 0; j < count; ++j) {
        const auto parent = byName.find(parentNames[j]);
        // A parent name that is no bone's name gives no link. Such bones are the ones that can
        // start the tree.
        if (parent != byName.end()) children[static_cast<size_t>(parent->second)].push_back(int32_t(j));
    }
    // Root parent names are tried in this order, compared without case. The first bone whose
    // parent matches becomes the root.
    static const wchar_t* const kRoots[] = {L"Scene Root", L"B01", L"B02", L"B03"};
    for (const wchar_t* root : kRoots) {
        for (int32_t j = 0; j < boneCount; ++j) {
            if (!plat::EqualsNoCase(parentNames[static_cast<size_t>(j)], root)) continue;
            // After a tree is found, every later match only logs a warning. The return below means
            // this branch does not run within one call.
            if (boneTree) {
                LOG_ERROR(L"non fatal error while building skeleton hierarchy", E_FAIL);
                continue;
            }
            std::vector<bool> placed(count, false);
            bool cycle = false;
            boneTree = CreateBoneNode(j, nullptr, children, placed, cycle);
            if (cycle) {
                boneTree.reset();
                LOG_ERROR(L"bone \"" + boneNames[static_cast<size_t>(j)] + L"\" is its own ancestor [" + path,
                          E_FAIL);
                return "bone tree with a cycle";
            }
            return nullptr;
        }
    }
    return nullptr;
}

// Each bone's matrix is multiplied on the right by its parent's already-combined matrix, so after
// a parent with T and a child with C, the child holds C × T. Children are visited after their
// parent, and bones outside the tree keep their own matrix.
void CMesh::ApplyHierarchy(const SBoneNode* node, SMatrix* matrices, const SMatrix& parent) const {
    SMatrix& m = matrices[node->bone];
    m = m * parent;
    for (const auto& child : node->children)
        ApplyHierarchy(child.get(), matrices, m);
}

// ---- posing -------------------------------------------------------------------------------------------

namespace {

// The bones' matrices of one frame of a sequence slot; identity when the slot or frame gives none.
void FillFrame(SMatrix* out, int32_t slot, int32_t frame, const std::vector<int32_t>& tableIndices,
               int32_t bones) {
    // Fills identity for every bone when the slot is empty or the frame is outside both the frame
    // count and the stored frames.
    const CMeshAnim* seq = g_ManagedAnims.Get(slot);
    const bool valid = seq && frame >= 0 && frame < seq->frameCount && frame < int32_t(seq->frames.size());
    for (int32_t j = 0; j < bones; ++j) {
        if (valid)
            seq->GetBoneMatrix(out[j], frame, tableIndices[static_cast<size_t>(j)]);
        else
            out[j] = MatrixIdentity();
    }
}

// Element-wise linear blend. t = 0 gives a, t = 1 gives b, and t = 0.5 gives the average of each
// of the 16 elements.
SMatrix Blend(const SMatrix& a, const SMatrix& b, float t) {
    SMatrix r;
    for (int i = 0; i < 16; ++i)
        r.Data()[i] = a.Data()[i] + (b.Data()[i] - a.Data()[i]) * t;
    return r;
}

// Angles are in degrees: [1] is the yaw, [0] the pitch and [2] the roll. A null pointer gives
// identity.
SMatrix HeadRotation(const float* angles) {
    if (!angles) return MatrixIdentity();
    return MatrixRotationYawPitchRoll(angles[1] * kDegToRad, angles[0] * kDegToRad, angles[2] * kDegToRad);
}

} // namespace

void CMesh::UpdateSkin(int32_t frameA, int32_t slotA, int32_t frameB, int32_t slotB, float blend,
                       const float* angles, bool updateVertices) {
    if (!drawMesh || boneCount < 0 || !skin) return;
    // g_PoseMatrices holds frame A only as scratch here; the blended result goes to
    // g_SkinMatrices.
    FillFrame(g_PoseMatrices, slotA, frameA, boneTableIndices, boneCount);
    FillFrame(g_SkinMatrices, slotB, frameB, boneTableIndices, boneCount);
    for (int32_t j = 0; j < boneCount; ++j)
        g_SkinMatrices[j] = Blend(g_PoseMatrices[j], g_SkinMatrices[j], blend);
    // Every bone whose table index is the head bone gets the head rotation multiplied on its
    // right.
    if (g_HeadBoneIndex >= 0) {
        const SMatrix r = HeadRotation(angles);
        for (int32_t j = 0; j < boneCount; ++j)
            if (boneTableIndices[static_cast<size_t>(j)] == g_HeadBoneIndex)
                g_SkinMatrices[j] = g_SkinMatrices[j] * r;
    }
    // No offset matrices are applied on this path; the skin matrices are the combined poses.
    if (boneTree) ApplyHierarchy(boneTree.get(), g_SkinMatrices, MatrixIdentity());
    if (updateVertices) UpdateSkinnedVertices();
}

void CMesh::UpdateSkinOffsets(int32_t frameA, int32_t slotA, int32_t frameB, int32_t slotB, float blend,
                              const float* angles, int32_t rotatedBone, SMatrix parent, bool updateVertices) {
    if (!drawMesh || boneCount < 0 || !skin) return;
    // Frame A goes to g_SkinMatrices as scratch, and the blend lands in g_PoseMatrices, which
    // keeps the combined poses afterwards.
    const SMatrix r = HeadRotation(angles);
    FillFrame(g_SkinMatrices, slotA, frameA, boneTableIndices, boneCount);
    FillFrame(g_PoseMatrices, slotB, frameB, boneTableIndices, boneCount);
    for (int32_t j = 0; j < boneCount; ++j)
        g_PoseMatrices[j] = Blend(g_SkinMatrices[j], g_PoseMatrices[j], blend);
    // The rotation is multiplied on the left of the rotated bone's local pose, before the
    // hierarchy is applied.
    if (IsBoneIndexValid(rotatedBone)) g_PoseMatrices[rotatedBone] = r * g_PoseMatrices[rotatedBone];
    // The hierarchy starts from `parent` instead of identity.
    if (boneTree) ApplyHierarchy(boneTree.get(), g_PoseMatrices, parent);
    for (int32_t j = 0; j < boneCount; ++j)
        g_SkinMatrices[j] = offsetMatrices[static_cast<size_t>(j)] * g_PoseMatrices[j];
    if (updateVertices) UpdateSkinnedVertices();
}

// The skin reads the source vertices from systemMesh and writes the deformed ones into drawMesh.
void CMesh::UpdateSkinnedVertices() {
    if (!drawMesh || !systemMesh || !skin) return;
    // A water model whose tangent copy could not be made keeps the standard layout while its skin was
    // made for the tangent one; posing it would read past the vertices.
    if (skin->Declaration() != systemMesh->Declaration() ||
        drawMesh->NumVertices() != systemMesh->NumVertices() ||
        skin->NumVertices() != systemMesh->NumVertices())
        return;
    static_assert(sizeof(SMatrix) == sizeof(plat::gfx::Matrix));
    // Passes the g_SkinMatrices array as the skin's bone matrices; the static_assert above checks
    // that both matrix types are the same size.
    HRESULT hr = skin->UpdateSkinnedMesh(reinterpret_cast<const plat::gfx::Matrix*>(g_SkinMatrices), nullptr,
                                         systemMesh->Vertices().data(), drawMesh->Vertices().data());
    if (Failed(hr)) LOG_ERROR(L"Update Skinned Mesh", hr);
}

// Returns each bone's origin, moved through the bone's pose in g_PoseMatrices and then `matrix`.
// The poses are whatever the last posing call left. Bones outside the tree stay at (0, 0, 0).
std::vector<SVec3> CMesh::TransformBones(const SMatrix& matrix) const {
    std::vector<SVec3> origins;
    if (!boneTree || boneCount <= 0) return origins;
    origins.resize(static_cast<size_t>(boneCount));
    std::vector<const SBoneNode*> open{boneTree.get()};
    while (!open.empty()) {
        const SBoneNode* node = open.back();
        open.pop_back();
        if (IsBoneIndexValid(node->bone))
            origins[static_cast<size_t>(node->bone)] =
                TransformCoord({0, 0, 0}, g_PoseMatrices[node->bone] * matrix);
        for (const auto& child : node->children)
            open.push_back(child.get());
    }
    return origins;
}

// Reads the shared pose array, so the result depends on the last posing call, not only on this
// model.
bool CMesh::GetBoneMatrix(SMatrix& out, int32_t bone) const {
    if (!IsBoneIndexValid(bone)) return false;
    out = g_PoseMatrices[bone];
    return true;
}

// Returns boneCount even when fewer names were copied.
int32_t CMesh::GetBoneNames(std::vector<std::wstring>& out) const {
    out.clear();
    for (int32_t j = 0; j < boneCount && j < int32_t(boneNames.size()); ++j)
        out.push_back(boneNames[static_cast<size_t>(j)]);
    return boneCount;
}

// The pointers point into the system mesh's memory. They are good only until that mesh is replaced
// or released.
SMeshView CMesh::GetMeshView() const {
    SMeshView view;
    if (!systemMesh) return view;
    view.faceCount = systemMesh->NumFaces();
    view.vertexCount = systemMesh->NumVertices();
    view.vertexStride = systemMesh->NumBytesPerVertex();
    view.indices = systemMesh->Indices().data();
    view.vertices = systemMesh->Vertices().data();
    return view;
}

// ---- drawing ------------------------------------------------------------------------------------------

HRESULT CMesh::Draw(int32_t mode) {
    if (!drawMesh || !g_pDevice) return E_FAIL;
    const SMatrix world = g_matWorld;
    SMatrix inverse;
    // A world matrix without an inverse leaves identity in register 12.
    if (!MatrixInverse(inverse, world)) inverse = MatrixIdentity();
    const SMatrix transposed = MatrixTranspose(world);
    // Registers: 0 world-view-projection, 4 that product times g_ClipToTexture, 8 world, 12 its
    // inverse, 16 its transpose. Registers 0, 4 and 16 are transposed; 8 and 12 are stored as they
    // are.
    const SMatrix projected = MatrixTranspose(world * g_matView * g_matProj * g_ClipToTexture);
    // c0..c3 follow the world matrix for the vertex shaders of the model's effects, whoever set it.
    const SMatrix wvp = MatrixTranspose(world * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, wvp.Data(), 4);
    g_pDevice->SetVertexShaderConstantF(8, world.Data(), 4);
    g_pDevice->SetVertexShaderConstantF(12, inverse.Data(), 4);
    g_pDevice->SetVertexShaderConstantF(16, transposed.Data(), 4);
    g_pDevice->SetVertexShaderConstantF(4, projected.Data(), 4);
    // Draws no more subsets than there are material records.
    const int32_t count = std::min(materialCount, static_cast<int32_t>(materials.size()));
    for (int32_t i = 0; i < count; ++i) {
        CMaterial& m = materials[static_cast<size_t>(i)];
        if (m.hidden) continue;
        // Mode 0 draws opaque materials, 1 alpha materials, 2 every material with the shadow
        // effect, and 3 opaque materials with the glow effect.
        switch (mode) {
        case 0:
            if (m.alpha) continue;
            m.Apply();
            break;
        case 1:
            if (!m.alpha) continue;
            m.Apply();
            break;
        case 2:
            m.ApplyWithEffect(kShadowEffect);
            break;
        case 3:
            if (m.alpha) continue;
            m.ApplyWithEffect(g_GlowParams.effect);
            // Glow resets the alpha reference to its base value for each material drawn.
            g_AlphaRef = g_AlphaRefBase;
            g_pDevice->SetRenderState(plat::gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
            break;
        // Any other mode returns before drawing anything.
        default:
            return 0;
        }
        // Subset i holds the faces whose attribute is i, drawn with material i.
        drawMesh->DrawSubset(static_cast<uint32_t>(i));
    }
    return 0;
}

// Saves each material's effect before overriding it. A second override before RestoreEffect
// overwrites the saved effects.
int32_t CMesh::OverrideEffect(int32_t effect) {
    for (CMaterial& m : materials) {
        m.previousEffect = m.effect;
        m.effect = effect;
    }
    return materialCount;
}

void CMesh::RestoreEffect() {
    for (CMaterial& m : materials)
        m.effect = m.previousEffect;
}

// ---- material editing ---------------------------------------------------------------------------------

namespace {
// Counts the faces whose attribute equals the given material index.
int CountFaces(const std::shared_ptr<Mesh>& mesh, uint32_t attribute) {
    if (!mesh) return 0;
    const auto a = std::as_const(*mesh).Attributes();
    return static_cast<int>(std::count(a.begin(), a.end(), attribute));
}
} // namespace

int32_t CMesh::FillMaterialUsageList(IMaterialListView& list) const {
    for (size_t i = 0; i < materials.size(); ++i) {
        materials[i].FillListRow(list, static_cast<int>(i));
        // Only the first 100 materials get face counts; the rest show 0/0.
        const int sys = i < 100 ? CountFaces(systemMesh, uint32_t(i)) : 0;
        const int drw = i < 100 ? CountFaces(drawMesh, uint32_t(i)) : 0;
        // Column 2 shows the face count in the system mesh and in the draw mesh, as "system/draw".
        list.SetItemText(static_cast<int>(i), 2, std::to_wstring(sys) + L"/" + std::to_wstring(drw));
    }
    return materialCount;
}

bool CMesh::RemoveMaterial(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(materials.size())) return false;
    // A material still used by a face of the system mesh is kept.
    if (CountFaces(systemMesh, uint32_t(index)) > 0) return false;
    materials[static_cast<size_t>(index)].ReleaseTextures();
    materials.erase(materials.begin() + index);
    --materialCount;
    // Higher attributes move down by one so faces keep their material. After removing 1 of 3
    // materials, faces with attribute 2 become 1.
    for (auto* mesh : {systemMesh.get(), drawMesh.get()}) {
        if (!mesh) continue;
        for (uint32_t& a : mesh->Attributes())
            if (a > uint32_t(index)) --a;
    }
    return true;
}

// Faces of material `from` are moved to `to` in both meshes. The material record itself stays.
void CMesh::RetargetMaterial(int32_t to, int32_t from) {
    for (auto* mesh : {systemMesh.get(), drawMesh.get()}) {
        if (!mesh) continue;
        for (uint32_t& a : mesh->Attributes())
            if (a == uint32_t(from)) a = uint32_t(to);
    }
}

// Removes unused materials, merges equal ones into the first of each group, then removes the ones
// emptied by the merge. Materials A, B, A' with A' equal to A end as A and B.
int32_t CMesh::CompactMaterials() {
    auto removeUnused = [&] {
        // Runs from the last index down so that removals do not shift the indices still to be
        // visited.
        for (int32_t i = static_cast<int32_t>(materials.size()) - 1; i >= 0; --i)
            RemoveMaterial(i);
    };
    removeUnused();
    for (size_t i = 0; i < materials.size(); ++i)
        for (size_t k = i + 1; k < materials.size(); ++k)
            if (materials[i].IsEqual(materials[k])) RetargetMaterial(int32_t(i), int32_t(k));
    removeUnused();
    return materialCount;
}

// Both meshes become the same object, so attribute edits and vertex writes to one show in the
// other.
void CMesh::ReplaceMesh(std::shared_ptr<Mesh> mesh) {
    systemMesh = mesh;
    drawMesh = std::move(mesh);
}

// Logs each bone name indented by "...|" per level, parents before children.
void CMesh::DumpBoneTree(const SBoneNode* node, int32_t depth) const {
    if (!node) return;
    std::wstring line;
    for (int32_t i = 0; i < depth; ++i)
        line += L"...|";
    LOG_BLACK(line + node->name);
    for (const auto& child : node->children)
        DumpBoneTree(child.get(), depth + 1);
}

// ---- stand-alone block --------------------------------------------------------------------------------

HRESULT SerializeD3DXMesh(plat::BinaryReader& ar, std::shared_ptr<Mesh>& mesh) {
    // The block's version is read only to get past it.
    ar.I32(); // version
    mesh.reset();
    // A zero flag means the block holds no mesh; `mesh` is left null and 0 is returned.
    if (ar.U32() == 0) return 0;
    const uint32_t v = ar.ReadCount(12, 65535);
    const uint32_t f = ar.ReadCount(10, 65535);
    // The set count may be 0, in which case the records hold no texture coordinates.
    const uint32_t t = ar.ReadCount(0, kMaxTextureSets);
    const bool normals = ar.U32() == 1;
    // Each face takes 6 index bytes and a 4-byte attribute (10 bytes), and each vertex one record.
    // A short block is reported before any mesh is created.
    if (uint64_t(f) * 10u + uint64_t(v) * VertexRecordSize(normals, t) > ar.Remaining())
        ar.Fail("mesh block beyond the end of the file");
    // Unlike StandardFvf, the normal is part of the layout only when the block stores normals.
    const uint32_t format = fvf::XYZ | (normals ? fvf::Normal : 0u) | fvf::Tex(t);
    std::shared_ptr<Mesh> made;
    HRESULT hr = Mesh::Create(f, v, plat::mesh::option::SystemMem, format, g_pDevice, made);
    if (Failed(hr)) return LOG_ERROR(L"cannot create mesh ", hr);
    for (uint16_t& i : made->Indices())
        i = ar.U16();
    // Every stored set is kept, since the layout was made for exactly t sets.
    ReadVertexRecords(ar, *made, normals, t, t);
    for (uint32_t& a : made->Attributes())
        a = ar.U32();
    mesh = std::move(made);
    return 0;
}

HRESULT SerializeD3DXMesh(plat::BinaryWriter& ar, const std::shared_ptr<Mesh>& mesh) {
    ar.I32(kMeshBlockVersion);
    if (!mesh) {
        ar.U32(0);
        // A null mesh is written as a zero flag, which the reader turns back into a null mesh, and
        // E_FAIL is returned.
        return E_FAIL;
    }
    ar.U32(1);
    const uint32_t format = mesh->Fvf();
    // At most 8 sets are written, the most the reader accepts.
    const uint32_t t = std::min(plat::gfx::FvfTexCount(format), kMaxTextureSets);
    const bool normals = (format & fvf::Normal) != 0;
    ar.U32(mesh->NumVertices());
    ar.U32(mesh->NumFaces());
    ar.U32(t);
    ar.U32(normals ? 1 : 0);
    for (uint16_t i : std::as_const(*mesh).Indices())
        ar.U16(i);
    WriteVertexRecords(ar, *mesh, normals, t);
    for (uint32_t a : std::as_const(*mesh).Attributes())
        ar.U32(a);
    return 0;
}
