// Triangle meshes on the processor, drawn through the graphics device, and skin information.
//
// A Mesh holds vertex bytes in a vertex layout (a flexible vertex format or a declaration), 16-bit
// indices (three per face), one attribute (material number) per face and an attribute table. It offers
// what the model code needs: bounding box, adjacency, normals, tangents, optimisation (stable sort by
// attribute, vertex-cache order, a vertex remap), cloning into another layout, and drawing the faces of
// one attribute. When the mesh was made for a device it keeps a vertex and an index buffer there, made
// at creation in the pools the options ask for and refilled before a draw after the data changed.
//
// SkinInfo holds bone influences per vertex and poses vertices on the processor from bone matrices.
#pragma once

#include "platform/gfx/Device.h"

#include <memory>
#include <span>
#include <vector>

namespace plat::mesh {

using gfx::Matrix;
using gfx::VertexElement;

// Creation and clone options (the numbers the model code passes).
namespace option {
inline constexpr uint32_t Use32Bit = 0x001, DoNotClip = 0x002, Points = 0x004, VbSystemMem = 0x010,
                          VbManaged = 0x020, VbWriteOnly = 0x040, VbDynamic = 0x080, IbSystemMem = 0x100,
                          IbManaged = 0x200, IbWriteOnly = 0x400, IbDynamic = 0x800, SystemMem = 0x110,
                          Managed = 0x220, WriteOnly = 0x440, Dynamic = 0x880;
}
// Optimisation flags.
namespace optimize {
inline constexpr uint32_t Compact = 0x01000000, AttrSort = 0x02000000, VertexCache = 0x04000000,
                          StripReorder = 0x08000000, IgnoreVerts = 0x10000000, DoNotSplit = 0x20000000;
}

inline constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;

struct AttributeRange {
    uint32_t attribId = 0;
    uint32_t faceStart = 0, faceCount = 0;
    uint32_t vertexStart = 0, vertexCount = 0;
    bool operator==(const AttributeRange&) const = default;
};

// Minimum and maximum of `count` positions (three floats each) `stride` bytes apart.
HRESULT ComputeBoundingBox(const void* firstPosition, uint32_t count, uint32_t stride, float min[3],
                           float max[3]);

// The 64-byte layout of water models: position, normal, two texture sets, tangent (usage index 2) and
// binormal (usage index 3).
std::vector<VertexElement> TangentDeclaration();

class Mesh {
public:
    // A mesh of `faces` triangles and `vertices` vertices, all zero. 32-bit indices are refused, as are
    // more than 65535 vertices. `device` may be null for a mesh that is never drawn.
    static HRESULT Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf,
                          gfx::Device* device, std::shared_ptr<Mesh>& out);
    static HRESULT Create(uint32_t faces, uint32_t vertices, uint32_t options,
                          std::span<const VertexElement> decl, gfx::Device* device,
                          std::shared_ptr<Mesh>& out);

    uint32_t NumFaces() const { return numFaces_; }
    uint32_t NumVertices() const { return numVertices_; }
    uint32_t Options() const { return options_; }
    // The FVF of the layout, or 0 when the layout has no FVF form (the tangent layout).
    uint32_t Fvf() const { return fvf_; }
    const std::vector<VertexElement>& Declaration() const { return decl_; }
    uint32_t NumBytesPerVertex() const { return stride_; }
    gfx::Device* GetDevice() const { return device_; }

    // Data access. The mutable forms mark the data as changed, so the next draw refills the device buffer.
    std::span<uint8_t> Vertices();
    std::span<const uint8_t> Vertices() const { return vertices_; }
    std::span<uint16_t> Indices();
    std::span<const uint16_t> Indices() const { return indices_; }
    std::span<uint32_t> Attributes() { return attributes_; }
    std::span<const uint32_t> Attributes() const { return attributes_; }
    // Lock-style access for code written that way: checks that locks pair up.
    HRESULT LockVertexBuffer(uint32_t flags, void** out);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(uint32_t flags, void** out);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(uint32_t flags, uint32_t** out);
    HRESULT UnlockAttributeBuffer();

    const std::vector<AttributeRange>& AttributeTable() const { return attributeTable_; }
    HRESULT SetAttributeTable(std::span<const AttributeRange> table);

    // Position of vertex i (the first three floats of the position element).
    const float* Position(uint32_t vertex) const;

    // Three entries per face: the neighbouring face across edges (0,1), (1,2), (2,0), or kNoNeighbour.
    // Vertices whose positions lie within `epsilon` on every axis count as the same point.
    HRESULT GenerateAdjacency(float epsilon, std::vector<uint32_t>& adjacency) const;
    // Vertex normals: the angle-weighted mean of the normals of the faces using each vertex. With
    // adjacency, vertices that are the same corner of adjacent faces share one normal, so split vertices
    // are smoothed over; without it only faces that reference a vertex contribute.
    HRESULT ComputeNormals(const uint32_t* adjacency = nullptr);
    // Tangents and binormals from texture set `texStage` into the TANGENT element of usage index
    // `tangentIndex` and the BINORMAL element of index `binormalIndex`, orthonormal to the normal.
    // `wrap` treats texture coordinate steps above one half as wrapped.
    HRESULT ComputeTangents(uint32_t texStage, uint32_t tangentIndex, uint32_t binormalIndex, bool wrap);
    // Reorders faces and vertices in place. Faces keep their order within an attribute (stable sort);
    // with VertexCache they are reordered for the vertex cache within each attribute. Vertices follow
    // first use; Compact drops vertices no face uses, otherwise they follow at the end. Each remap
    // lists, for each new face or vertex, its old number. The attribute table is rebuilt.
    HRESULT OptimizeInplace(uint32_t flags, const uint32_t* adjacencyIn, std::vector<uint32_t>* adjacencyOut,
                            std::vector<uint32_t>* faceRemap, std::vector<uint32_t>* vertexRemap);
    // A copy in another layout: elements both layouts have (same usage and index) are copied, float
    // elements of different sizes are cut or padded with zeros, the rest is zero.
    HRESULT CloneMesh(uint32_t options, std::span<const VertexElement> decl, gfx::Device* device,
                      std::shared_ptr<Mesh>& out) const;
    HRESULT CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                         std::shared_ptr<Mesh>& out) const;
    // Sets the mesh's layout, stream and indices on the device and draws the faces of one attribute
    // (through the attribute table when there is one, else each run of faces with that attribute).
    HRESULT DrawSubset(uint32_t attribId);

    // The device buffers (null without a device).
    const std::shared_ptr<gfx::VertexBuffer>& DeviceVertexBuffer() const { return vb_; }
    const std::shared_ptr<gfx::IndexBuffer>& DeviceIndexBuffer() const { return ib_; }
    // Copies the mesh's own vertices and indices into the device buffers when they changed since the last
    // copy. DrawSubset does it itself; callers that draw from the device buffers directly call it first.
    HRESULT Upload();

private:
    Mesh() = default;
    HRESULT Init(uint32_t faces, uint32_t vertices, uint32_t options, std::span<const VertexElement> decl,
                 gfx::Device* device);
    void BuildAttributeTable();
    // Representative of each vertex: vertices at the same corner of faces linked by adjacency.
    std::vector<uint32_t> CornerGroups(const uint32_t* adjacency) const;

    uint32_t numFaces_ = 0, numVertices_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
    std::vector<VertexElement> decl_;
    std::vector<uint8_t> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<uint32_t> attributes_;
    std::vector<AttributeRange> attributeTable_;
    gfx::Device* device_ = nullptr;
    std::shared_ptr<gfx::VertexBuffer> vb_;
    std::shared_ptr<gfx::IndexBuffer> ib_;
    std::shared_ptr<gfx::VertexDeclaration> deviceDecl_;
    bool vbDirty_ = true, ibDirty_ = true;
    bool vbLocked_ = false, ibLocked_ = false, attrLocked_ = false;
};

// One bone's influences.
struct BoneInfluences {
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
};

class SkinInfo {
public:
    static HRESULT Create(uint32_t numVertices, std::span<const VertexElement> decl, uint32_t numBones,
                          std::shared_ptr<SkinInfo>& out);
    static HRESULT CreateFVF(uint32_t numVertices, uint32_t fvf, uint32_t numBones,
                             std::shared_ptr<SkinInfo>& out);

    uint32_t NumBones() const { return uint32_t(bones_.size()); }
    uint32_t NumVertices() const { return numVertices_; }
    const std::vector<VertexElement>& Declaration() const { return decl_; }

    // Replaces the influences of one bone. Vertices outside the mesh are refused.
    HRESULT SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices, const float* weights);
    uint32_t GetNumBoneInfluences(uint32_t bone) const;
    HRESULT GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const;
    // The largest number of bones influencing one vertex.
    uint32_t GetMaxVertexInfluences() const;
    // Renumbers vertices after an optimisation: new vertex i takes the influences of old vertex remap[i].
    HRESULT Remap(uint32_t numVertices, const uint32_t* remap);
    // dst vertex = sum over the vertex's bones of weight x (src vertex x bone matrix): positions as points,
    // normals, tangents and binormals as directions (with `boneInvTransposes` when given). Vertices no
    // bone influences keep their source values. Other elements of dst are not written.
    HRESULT UpdateSkinnedMesh(const Matrix* boneTransforms, const Matrix* boneInvTransposes, const void* src,
                              void* dst) const;

private:
    uint32_t numVertices_ = 0;
    std::vector<VertexElement> decl_;
    uint32_t stride_ = 0;
    std::vector<BoneInfluences> bones_;
};

} // namespace plat::mesh
