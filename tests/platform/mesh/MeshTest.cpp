/*
 * Tests a mesh type and its skin info: limits on creation, bounding box and adjacency, flat and
 * smoothed normals, tangents with and without texture wrapping, optimisation with its remaps,
 * cloning between layouts, and drawing through a device that records its calls. Most tests start
 * from MakeBox, a cube from -1 to 1 with four vertices of its own per face, so that known normals,
 * tangents and face counts can be checked exactly. ReadVec reads three floats through the mesh's
 * declaration, and FaceContents turns each face into its attribute plus its vertex bytes, so
 * meshes can be compared after faces and vertices are reordered. The skin tests weight vertices by
 * bone matrices and check a vertex remap.
 */
#include "platform/mesh/Mesh.h"

#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

using namespace plat::mesh;
using namespace plat::gfx;

namespace {

// Position, normal and one texture set: 12 + 12 + 8 = 32 bytes a vertex, the stride BoxVertex and
// the checks below assume.
constexpr uint32_t kBoxFvf = fvf::XYZ | fvf::Normal | fvf::Tex(1);

struct BoxVertex {
    float p[3], n[3], uv[2];
};

using Vec = std::array<float, 3>;
// Cross product a × b: for face 0, n = (1, 0, 0) and u = (0, 0, 1) give w = (0, -1, 0).
Vec CrossV(Vec a, Vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The six faces of the box from -1 to 1: normal, and the direction texture u runs along.
const Vec kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// Each entry lies perpendicular to the normal with the same index.
const Vec kUDirs[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}};

// 24 vertices (four per face, nothing shared between faces), 12 faces, attribute = face index % 2.
std::shared_ptr<Mesh> MakeBox(Device* device, uint32_t options = option::SystemMem) {
    std::shared_ptr<Mesh> m;
    EXPECT_EQ(Mesh::Create(12, 24, options, kBoxFvf, device, m), D3D_OK);
    // The buffer is reinterpreted as BoxVertex, which relies on kBoxFvf laying out 32 bytes in the
    // order position, normal, uv.
    auto* v = reinterpret_cast<BoxVertex*>(m->Vertices().data());
    auto idx = m->Indices();
    for (int f = 0; f < 6; ++f) {
        const Vec n = kNormals[f], u = kUDirs[f], w = CrossV(n, u); // u x w = n
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k picks the corner's side along u and bit 1 its side along w; the same 0 or
            // 1 becomes its uv.
            const float a = (k & 1) ? 1.0f : 0.0f, b = (k & 2) ? 1.0f : 0.0f;
            BoxVertex& bv = v[f * 4 + k];
            for (int c = 0; c < 3; ++c) {
                // Corner = n ± u ± w: for face 0, k = 0 gives (1, 0, 0) - (0, 0, 1) - (0, -1, 0) =
                // (1, 1, -1).
                bv.p[c] = n[c] + (2 * a - 1) * u[c] + (2 * b - 1) * w[c];
                // Normals start at zero, so only ComputeNormals can fill them.
                bv.n[c] = 0;
            }
            bv.uv[0] = a;
            bv.uv[1] = b;
        }
        const uint16_t base = uint16_t(f * 4);
        // Two triangles, (0, 1, 2) and (2, 1, 3), that share the diagonal from corner 1 to corner
        // 2.
        const uint16_t tris[6] = {base,
                                  uint16_t(base + 1),
                                  uint16_t(base + 2),
                                  uint16_t(base + 2),
                                  uint16_t(base + 1),
                                  uint16_t(base + 3)};
        std::copy(tris, tris + 6, idx.begin() + f * 6);
    }
    // Attributes alternate 0, 1, 0, …, so each attribute has six faces, none of them next to
    // another of the same attribute.
    for (uint32_t f = 0; f < 12; ++f)
        m->Attributes()[f] = f % 2;
    return m;
}

Vec ReadVec(const Mesh& m, uint32_t vertex, uint8_t usage, uint8_t index) {
    const VertexElement* e = FindElement(m.Declaration(), usage, index);
    Vec v{};
    // Reads 12 bytes, three floats, at the element's offset inside the vertex's stride.
    std::memcpy(v.data(), m.Vertices().data() + size_t(vertex) * m.NumBytesPerVertex() + e->offset, 12);
    return v;
}

void ExpectVecNear(Vec a, Vec b, const std::string& what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], 1e-5f) << what << " component " << c;
}

// Each face as its three vertices' bytes, with its attribute: a face keeps its identity through
// reordering when this set is unchanged.
std::multiset<std::vector<uint8_t>> FaceContents(const Mesh& m) {
    std::multiset<std::vector<uint8_t>> out;
    const uint32_t stride = m.NumBytesPerVertex();
    for (uint32_t f = 0; f < m.NumFaces(); ++f) {
        // The key starts with the four bytes of the face's attribute and then gets each of its
        // three vertices' bytes appended.
        std::vector<uint8_t> key(4);
        std::memcpy(key.data(), &m.Attributes()[f], 4);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* v = m.Vertices().data() + size_t(m.Indices()[f * 3 + k]) * stride;
            key.insert(key.end(), v, v + stride);
        }
        out.insert(key);
    }
    return out;
}

} // namespace

TEST(Mesh, CreationChecksItsLimits) {
    std::shared_ptr<Mesh> m;
    // Use32Bit is refused along with SystemMem; 70000 vertices are more than a 16-bit index can
    // hold; zero faces and a layout without a position are refused as well.
    EXPECT_EQ(Mesh::Create(1, 3, option::Use32Bit | option::SystemMem, kBoxFvf, nullptr, m),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(Mesh::Create(1, 70000, option::SystemMem, kBoxFvf, nullptr, m), D3DERR_INVALIDCALL);
    EXPECT_EQ(Mesh::Create(0, 3, option::SystemMem, kBoxFvf, nullptr, m), D3DERR_INVALIDCALL);
    EXPECT_EQ(Mesh::Create(1, 3, option::SystemMem, fvf::Normal, nullptr, m),
              D3DERR_INVALIDCALL); // no position
    ASSERT_EQ(Mesh::Create(1, 3, option::SystemMem, TangentDeclaration(), nullptr, m), D3D_OK);
    // 64 bytes, with a position at 0, a normal at 12, a texture set at 24 and a second at 32, as
    // the tests below read them.
    EXPECT_EQ(m->NumBytesPerVertex(), 64u);
    EXPECT_EQ(m->Fvf(), 0u); // the tangent layout has no FVF form
    ASSERT_EQ(Mesh::Create(2, 4, option::SystemMem, kBoxFvf, nullptr, m), D3D_OK);
    EXPECT_EQ(m->NumBytesPerVertex(), 32u);
    EXPECT_EQ(m->Fvf(), kBoxFvf);
    void* p;
    ASSERT_EQ(m->LockVertexBuffer(0, &p), D3D_OK);
    // A second lock while locked is refused, and so is an unlock with no lock held.
    EXPECT_EQ(m->LockVertexBuffer(0, &p), D3DERR_INVALIDCALL);
    EXPECT_EQ(m->UnlockVertexBuffer(), D3D_OK);
    EXPECT_EQ(m->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
}

TEST(Mesh, BoundingBoxAndAdjacencyOfTheBox) {
    auto box = MakeBox(nullptr);
    float mn[3], mx[3];
    ASSERT_EQ(ComputeBoundingBox(box->Vertices().data(), 24, 32, mn, mx), D3D_OK);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(mn[c], -1.0f);
        EXPECT_EQ(mx[c], 1.0f);
    }
    std::vector<uint32_t> adj;
    ASSERT_EQ(box->GenerateAdjacency(0.0f, adj), D3D_OK);
    // Three neighbours a face, one for each edge: 12 × 3 = 36.
    ASSERT_EQ(adj.size(), 36u);
    // A closed box: every edge has a neighbour, and the relation is symmetric.
    for (uint32_t f = 0; f < 12; ++f)
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t g = adj[f * 3 + e];
            ASSERT_LT(g, 12u) << "face " << f << " edge " << e;
            EXPECT_NE(g, f);
            // Face g must list f among its own three neighbours.
            EXPECT_NE(std::find(adj.begin() + g * 3, adj.begin() + g * 3 + 3, f), adj.begin() + g * 3 + 3);
        }
    // Apart from the corners (exactly, no epsilon), the faces share nothing: shrinking one face apart
    // with a small epsilon still links it, a large gap does not.
    auto* v = reinterpret_cast<BoxVertex*>(box->Vertices().data());
    // Moves face 0 out by 0.001 along x; edge 0 of face 0 is then unlinked at epsilon 0 and linked
    // again at 0.01.
    for (int k = 0; k < 4; ++k)
        v[k].p[0] += 0.001f;
    box->GenerateAdjacency(0.0f, adj);
    EXPECT_EQ(adj[0 * 3 + 0], kNoNeighbour);
    box->GenerateAdjacency(0.01f, adj);
    EXPECT_NE(adj[0 * 3 + 0], kNoNeighbour);
}

TEST(Mesh, NormalsOfTheBoxWithAndWithoutAdjacency) {
    auto box = MakeBox(nullptr);
    ASSERT_EQ(box->ComputeNormals(nullptr), D3D_OK);
    for (uint32_t v = 0; v < 24; ++v)
        ExpectVecNear(ReadVec(*box, v, declusage::Normal, 0), kNormals[v / 4],
                      "flat normal " + std::to_string(v));

    // With adjacency the split corners are smoothed over: each corner points out diagonally.
    std::vector<uint32_t> adj;
    box->GenerateAdjacency(0.0f, adj);
    ASSERT_EQ(box->ComputeNormals(adj.data()), D3D_OK);
    // With adjacency the three faces meeting at a corner average to (±1, ±1, ±1) / √3, which is
    // the corner's position p scaled by d.
    const float d = 1.0f / std::sqrt(3.0f);
    for (uint32_t v = 0; v < 24; ++v) {
        const Vec p = ReadVec(*box, v, declusage::Position, 0);
        ExpectVecNear(ReadVec(*box, v, declusage::Normal, 0), {p[0] * d, p[1] * d, p[2] * d},
                      "smooth normal " + std::to_string(v));
    }
}

TEST(Mesh, TangentsOfTheBoxFollowTheTextureDirections) {
    auto box = MakeBox(nullptr);
    box->ComputeNormals(nullptr);
    std::shared_ptr<Mesh> t;
    // The clone into the tangent layout carries the computed normals, which ComputeTangents uses.
    ASSERT_EQ(box->CloneMesh(option::Managed, TangentDeclaration(), nullptr, t), D3D_OK);
    // Texture set 0 feeds the tangent at usage index 2 and the binormal at index 3, the indexes
    // ReadVec reads back; the final true turns wrapping on.
    ASSERT_EQ(t->ComputeTangents(0, 2, 3, true), D3D_OK);
    for (uint32_t v = 0; v < 24; ++v) {
        const int f = int(v / 4);
        // The tangent runs along u, and the binormal along w = n × u, the direction in which uv[1]
        // grows.
        ExpectVecNear(ReadVec(*t, v, declusage::Tangent, 2), kUDirs[f], "tangent " + std::to_string(v));
        ExpectVecNear(ReadVec(*t, v, declusage::Binormal, 3), CrossV(kNormals[f], kUDirs[f]),
                      "binormal " + std::to_string(v));
        ExpectVecNear(ReadVec(*t, v, declusage::Normal, 0), kNormals[f], "cloned normal");
    }
    // Wrapping: a triangle from u 0.9 to u 0.1 crosses the seam going forward along +x.
    std::shared_ptr<Mesh> seam;
    ASSERT_EQ(Mesh::Create(1, 3, option::SystemMem, TangentDeclaration(), nullptr, seam), D3D_OK);
    // From vertex 0 to vertex 1 u goes from 0.9 to 0.1: wrapped, that is +0.2 along +x, unwrapped
    // it is -0.8. v drops from 0.5 to 0.4 towards vertex 2 at +y, which gives the binormal of -y.
    const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                uvs[3][2] = {{0.9f, 0.5f}, {0.1f, 0.5f}, {0.9f, 0.4f}};
    for (int k = 0; k < 3; ++k) {
        // 64-byte stride: position at 0, normal at 12, first texture set at 24.
        std::memcpy(seam->Vertices().data() + k * 64, pos[k], 12);
        const float n[3] = {0, 0, -1};
        std::memcpy(seam->Vertices().data() + k * 64 + 12, n, 12);
        std::memcpy(seam->Vertices().data() + k * 64 + 24, uvs[k], 8);
        seam->Indices()[k] = uint16_t(k);
    }
    ASSERT_EQ(seam->ComputeTangents(0, 2, 3, true), D3D_OK);
    ExpectVecNear(ReadVec(*seam, 0, declusage::Tangent, 2), {1, 0, 0}, "wrapped tangent");
    ExpectVecNear(ReadVec(*seam, 0, declusage::Binormal, 3), {0, -1, 0}, "wrapped binormal");
    ASSERT_EQ(seam->ComputeTangents(0, 2, 3, false), D3D_OK);
    ExpectVecNear(ReadVec(*seam, 0, declusage::Tangent, 2), {-1, 0, 0}, "unwrapped tangent");

    // The standard layout has nowhere to put them.
    EXPECT_EQ(box->ComputeTangents(0, 2, 3, true), D3DERR_INVALIDCALL);
}

TEST(Mesh, OptimiseKeepsEveryTriangleAndAttribute) {
    // One vertex more than the faces use: compaction drops it, otherwise it goes last.
    std::shared_ptr<Mesh> m;
    auto box = MakeBox(nullptr);
    // 25 vertices for the box's 24, so vertex 24 is left unused.
    ASSERT_EQ(Mesh::Create(12, 25, option::SystemMem, kBoxFvf, nullptr, m), D3D_OK);
    std::copy(box->Vertices().begin(), box->Vertices().end(), m->Vertices().begin());
    std::copy(box->Indices().begin(), box->Indices().end(), m->Indices().begin());
    // Each of the attributes 0, 1 and 2 appears four times, so the attribute table below must have
    // three ranges.
    const uint32_t attrs[12] = {2, 0, 1, 0, 2, 1, 1, 0, 2, 2, 0, 1};
    std::copy(attrs, attrs + 12, m->Attributes().begin());
    // 42 makes the unused vertex's bytes unlike any box vertex.
    reinterpret_cast<BoxVertex*>(m->Vertices().data())[24].p[0] = 42.0f; // the unused vertex
    std::vector<uint32_t> adjIn;
    m->GenerateAdjacency(0.0f, adjIn);
    const auto before = FaceContents(*m);
    const std::vector<uint8_t> oldVertices(m->Vertices().begin(), m->Vertices().end());

    for (uint32_t flags : {optimize::AttrSort, optimize::AttrSort | optimize::VertexCache,
                           optimize::AttrSort | optimize::VertexCache | optimize::Compact}) {
        std::shared_ptr<Mesh> c;
        // Each set of flags works on a fresh clone, so no optimisation sees the results of
        // another.
        ASSERT_EQ(m->CloneMeshFVF(option::SystemMem, kBoxFvf, nullptr, c), D3D_OK);
        std::vector<uint32_t> adjOut, faceRemap, vertexRemap;
        ASSERT_EQ(c->OptimizeInplace(flags, adjIn.data(), &adjOut, &faceRemap, &vertexRemap), D3D_OK);
        EXPECT_EQ(FaceContents(*c), before) << std::hex << flags;
        EXPECT_TRUE(std::is_sorted(c->Attributes().begin(), c->Attributes().end()));
        // Remaps: new face i is old face faceRemap[i]; new vertex j is old vertex vertexRemap[j].
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(c->Attributes()[i], attrs[faceRemap[i]]);
        ASSERT_EQ(vertexRemap.size(), c->NumVertices());
        for (uint32_t j = 0; j < c->NumVertices(); ++j)
            EXPECT_EQ(
                0, std::memcmp(c->Vertices().data() + j * 32, oldVertices.data() + vertexRemap[j] * 32, 32));
        // Adjacency follows the faces.
        std::vector<uint32_t> oldToNew(12);
        for (uint32_t i = 0; i < 12; ++i)
            oldToNew[faceRemap[i]] = i;
        for (uint32_t i = 0; i < 12; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(adjOut[i * 3 + k], oldToNew[adjIn[faceRemap[i] * 3 + k]]);
        // The attribute table covers each attribute's faces and vertices.
        ASSERT_EQ(c->AttributeTable().size(), 3u);
        // Ranges must follow one another from face 0 and cover all 12 faces.
        uint32_t start = 0;
        for (const auto& r : c->AttributeTable()) {
            EXPECT_EQ(r.faceStart, start);
            start += r.faceCount;
            for (uint32_t f = r.faceStart; f < r.faceStart + r.faceCount; ++f) {
                EXPECT_EQ(c->Attributes()[f], r.attribId);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(c->Indices()[f * 3 + k], r.vertexStart);
                    EXPECT_LT(c->Indices()[f * 3 + k], r.vertexStart + r.vertexCount);
                }
            }
        }
        EXPECT_EQ(start, 12u);
        if (flags & optimize::Compact) {
            EXPECT_EQ(c->NumVertices(), 24u);
        } else {
            EXPECT_EQ(c->NumVertices(), 25u);
            // Without compaction the unused vertex is placed last, so new vertex 24 comes from old
            // vertex 24.
            EXPECT_EQ(vertexRemap.back(), 24u);
        }
        if (!(flags & optimize::VertexCache)) {
            // The sort is stable: within an attribute the faces keep their order.
            for (uint32_t i = 1; i < 12; ++i)
                if (c->Attributes()[i] == c->Attributes()[i - 1]) {
                    EXPECT_LT(faceRemap[i - 1], faceRemap[i]);
                }
        }
    }
}

TEST(Mesh, CloneCopiesSharedElementsOnly) {
    auto box = MakeBox(nullptr);
    box->ComputeNormals(nullptr);
    std::shared_ptr<Mesh> t, back, bare;
    ASSERT_EQ(box->CloneMesh(option::Managed, TangentDeclaration(), nullptr, t), D3D_OK);
    EXPECT_EQ(t->NumBytesPerVertex(), 64u);
    EXPECT_EQ(FindElement(t->Declaration(), declusage::TexCoord, 1)->offset, 32);
    float uv1[2];
    std::memcpy(uv1, t->Vertices().data() + 3 * 64 + 32, 8);
    EXPECT_EQ(uv1[0], 0.0f); // no source for the second set
    ASSERT_EQ(t->CloneMeshFVF(option::SystemMem, kBoxFvf, nullptr, back), D3D_OK);
    EXPECT_TRUE(std::equal(back->Vertices().begin(), back->Vertices().end(), box->Vertices().begin()));
    EXPECT_EQ(FaceContents(*back), FaceContents(*box));
    ASSERT_EQ(box->CloneMeshFVF(option::SystemMem, fvf::XYZ, nullptr, bare), D3D_OK);
    EXPECT_EQ(bare->NumBytesPerVertex(), 12u);
    EXPECT_EQ(0, std::memcmp(bare->Vertices().data() + 12 * 5, box->Vertices().data() + 32 * 5, 12));
}

TEST(Mesh, DrawSubsetSetsItsLayoutAndDrawsOneAttribute) {
    RecordingDevice dev;
    // With a device and Managed, the vertex data also goes into a device buffer.
    auto box = MakeBox(&dev, option::Managed | option::WriteOnly);
    ASSERT_NE(box->DeviceVertexBuffer(), nullptr);
    const auto* vbRec = dev.FindResource(box->DeviceVertexBuffer()->Id());
    EXPECT_EQ(vbRec->pool, Pool::Managed);
    EXPECT_EQ(vbRec->usage & usage::WriteOnly, usage::WriteOnly);
    // 24 vertices × 32 bytes = 768.
    EXPECT_EQ(vbRec->size, 24u * 32u);

    // Without a table: one draw per run of faces with the attribute (attributes alternate).
    dev.SetFVF(fvf::XYZ);
    ASSERT_EQ(box->DrawSubset(1), D3D_OK);
    // Attribute 1 falls on faces 1, 3, 5, 7, 9 and 11, each run one face long, so six draws of one
    // triangle each.
    EXPECT_EQ(dev.Draws().size(), 6u);
    for (const auto& d : dev.Draws()) {
        EXPECT_EQ(d.state.fvf, kBoxFvf);
        EXPECT_EQ(d.primitiveCount, 1u);
    }

    ASSERT_EQ(
        box->OptimizeInplace(optimize::AttrSort | optimize::VertexCache, nullptr, nullptr, nullptr, nullptr),
        D3D_OK);
    dev.ClearRecording();
    ASSERT_EQ(box->DrawSubset(1), D3D_OK);
    ASSERT_EQ(dev.Draws().size(), 1u);
    const DrawRecord& d = dev.Draws()[0];
    EXPECT_EQ(d.type, PrimitiveType::TriangleList);
    EXPECT_EQ(d.primitiveCount, 6u);
    // After sorting, attribute 0 takes faces 0 to 5, so attribute 1 starts at 6 × 3 = index 18.
    EXPECT_EQ(d.startIndex, 18u); // after the six faces of attribute 0
    EXPECT_EQ(d.streamIds[0], box->DeviceVertexBuffer()->Id());
    EXPECT_EQ(d.stride, 32u);
    // The draw reads the optimised data: the re-upload happened before it.
    ASSERT_FALSE(dev.Locks().empty());
    // The indices recorded with the draw equal the mesh's indices after optimising.
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_EQ(d.indices[i], box->Indices()[18 + i]);
    EXPECT_EQ(box->DrawSubset(7), D3D_OK); // nothing has attribute 7
    EXPECT_EQ(dev.Draws().size(), 1u);

    // Unchanged data is not uploaded again; changed vertices are.
    const size_t locks = dev.Locks().size();
    box->DrawSubset(0);
    EXPECT_EQ(dev.Locks().size(), locks);
    box->Vertices()[0] ^= 1;
    box->DrawSubset(0);
    EXPECT_EQ(dev.Locks().size(), locks + 1);

    // A layout without FVF form is set as a declaration.
    std::shared_ptr<Mesh> t;
    // The tangent layout has no FVF, so the draw must carry a declaration, FVF 0 and its 64-byte
    // stride.
    ASSERT_EQ(box->CloneMesh(option::Managed, TangentDeclaration(), &dev, t), D3D_OK);
    ASSERT_EQ(t->DrawSubset(0), D3D_OK);
    EXPECT_NE(dev.Draws().back().declarationId, 0u);
    EXPECT_EQ(dev.Draws().back().state.fvf, 0u);
    EXPECT_EQ(dev.Draws().back().stride, 64u);

    std::shared_ptr<Mesh> cpu = MakeBox(nullptr);
    // A mesh made without a device cannot draw.
    EXPECT_EQ(cpu->DrawSubset(0), D3DERR_INVALIDCALL);
}

TEST(Mesh, FailedDeviceBufferFailsTheCreation) {
    RecordingDevice dev;
    // Only the next vertex buffer creation fails, and the failed Create leaves m null.
    dev.FailNext(Fail::CreateVertexBuffer);
    std::shared_ptr<Mesh> m;
    EXPECT_TRUE(Failed(Mesh::Create(1, 3, option::Managed, kBoxFvf, &dev, m)));
    EXPECT_EQ(m, nullptr);
}

TEST(Skin, OneVertexUnderTwoWeightedBones) {
    std::shared_ptr<SkinInfo> skin;
    // Two vertices, each a position and a normal, under two bones.
    ASSERT_EQ(SkinInfo::CreateFVF(2, fvf::XYZ | fvf::Normal, 2, skin), D3D_OK);
    const uint32_t v0 = 0;
    const float w0 = 0.25f, w1 = 0.75f;
    ASSERT_EQ(skin->SetBoneInfluence(0, 1, &v0, &w0), D3D_OK);
    ASSERT_EQ(skin->SetBoneInfluence(1, 1, &v0, &w1), D3D_OK);
    EXPECT_EQ(skin->GetMaxVertexInfluences(), 2u);

    // Bone 0 moves up by 2; bone 1 turns 90 degrees about z (x goes to y, row vectors).
    Matrix bones[2] = {Matrix::Identity(), Matrix::Identity()};
    // Row vectors put the translation in row 3.
    bones[0].m[3][1] = 2.0f;
    // Row 0 becomes (0, 1) so x maps to y, and row 1 becomes (-1, 0) so y maps to -x.
    bones[1].m[0][0] = 0, bones[1].m[0][1] = 1, bones[1].m[1][0] = -1, bones[1].m[1][1] = 0;
    // Six floats a vertex, the position and then the normal; vertex 1 has no influence and must
    // come out unchanged.
    const float src[12] = {1, 0, 0, 0, 1, 0, /* vertex 1, no bones: */ 5, 6, 7, 0, 0, 1};
    float dst[12] = {};
    ASSERT_EQ(skin->UpdateSkinnedMesh(bones, nullptr, src, dst), D3D_OK);
    // position 0.25 (1, 2, 0) + 0.75 (0, 1, 0); normal 0.25 (0, 1, 0) + 0.75 (-1, 0, 0)
    const float expect[6] = {0.25f, 1.25f, 0.0f, -0.75f, 0.25f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(dst[i], expect[i], 1e-6f) << i;
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(dst[i], src[i]) << i;
}

TEST(Skin, InfluencesAndRemap) {
    std::shared_ptr<SkinInfo> skin;
    // Three vertices in the tangent layout under a single bone.
    ASSERT_EQ(SkinInfo::Create(3, TangentDeclaration(), 1, skin), D3D_OK);
    const uint32_t verts[2] = {0, 2};
    const float weights[2] = {1.0f, 0.5f};
    ASSERT_EQ(skin->SetBoneInfluence(0, 2, verts, weights), D3D_OK);
    const uint32_t outside = 3;
    // Vertex 3 lies outside the three vertices, and bone 1 outside the one bone.
    EXPECT_EQ(skin->SetBoneInfluence(0, 1, &outside, weights), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->SetBoneInfluence(1, 1, verts, weights), D3DERR_INVALIDCALL);
    ASSERT_EQ(skin->GetNumBoneInfluences(0), 2u); // the refused call changed nothing

    // New order: old 2, old 0, old 1.
    const uint32_t remap[3] = {2, 0, 1};
    // remap[new] = old: old vertex 2 (weight 0.5) becomes 0 and old vertex 0 (weight 1.0) becomes
    // 1.
    ASSERT_EQ(skin->Remap(3, remap), D3D_OK);
    uint32_t v[2];
    float w[2];
    ASSERT_EQ(skin->GetBoneInfluence(0, v, w), D3D_OK);
    std::vector<std::pair<uint32_t, float>> got = {{v[0], w[0]}, {v[1], w[1]}};
    // Sorting makes the check independent of the order in which influences come back.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0], std::make_pair(0u, 0.5f));
    EXPECT_EQ(got[1], std::make_pair(1u, 1.0f));
    const uint32_t bad[3] = {0, 1, 9};
    // 9 lies outside the three vertices.
    EXPECT_EQ(skin->Remap(3, bad), D3DERR_INVALIDCALL);
}
