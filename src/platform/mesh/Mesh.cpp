/*
 * Holds a triangle mesh in CPU memory (vertex bytes laid out by a declaration, 16-bit indices, one
 * attribute per face) and mirrors it into device buffers when a device is given. Edits go through
 * Vertices, Indices or the Lock calls, which set dirty flags; DrawSubset calls Upload, which
 * copies dirty data into the device buffers before drawing. GenerateAdjacency, ComputeNormals,
 * ComputeTangents and OptimizeInplace work on the CPU copies and share a per-face neighbour array
 * of three entries, kNoNeighbour for an open edge. SkinInfo keeps per-bone vertex lists and
 * weights and blends positions and directions from a source vertex array into a destination one.
 */
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>

namespace plat::mesh {

using namespace plat::gfx;

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a) {
    return std::sqrt(Dot(a, a));
}
V3 Normalize(V3 a) {
    const float l = Length(a);
    // A zero-length vector becomes zero rather than NaN, which ComputeTangents tests for.
    return l > 1e-20f ? a * (1.0f / l) : V3{};
}

// memcpy reads the three floats without needing the vertex bytes to be aligned.
V3 ReadV3(const uint8_t* p) {
    V3 v;
    std::memcpy(&v, p, 12);
    return v;
}
void WriteV3(uint8_t* p, V3 v) {
    std::memcpy(p, &v, 12);
}

// Element of a float type with at least `minFloats` components.
const VertexElement* FloatElement(std::span<const VertexElement> decl, uint8_t usage, uint8_t index,
                                  uint32_t minFloats) {
    const VertexElement* e = FindElement(decl, usage, index);
    if (!e) return nullptr;
    // Treats the type codes up to Float4 as Float1..Float4 counted from 0, so type + 1 is the
    // component count: Float2 passes for minFloats 2 but not 3.
    if (e->type > decltype_::Float4 || e->type + 1u < minFloats) return nullptr;
    return e;
}

const VertexElement* PositionElement(std::span<const VertexElement> decl) {
    const VertexElement* e = FloatElement(decl, declusage::Position, 0, 3);
    // A pre-transformed position is accepted when the declaration has no plain one.
    return e ? e : FloatElement(decl, declusage::PositionT, 0, 3);
}

// Managed wins when both pool flags are set; neither gives the default pool.
Pool VbPool(uint32_t options) {
    if (options & option::VbManaged) return Pool::Managed;
    if (options & option::VbSystemMem) return Pool::SystemMem;
    return Pool::Default;
}
Pool IbPool(uint32_t options) {
    if (options & option::IbManaged) return Pool::Managed;
    if (options & option::IbSystemMem) return Pool::SystemMem;
    return Pool::Default;
}

} // namespace

HRESULT ComputeBoundingBox(const void* first, uint32_t count, uint32_t stride, float mn[3], float mx[3]) {
    if (!first || count == 0 || stride < 12 || !mn || !mx) return D3DERR_INVALIDCALL;
    const auto* p = static_cast<const uint8_t*>(first);
    // Only the first 12 bytes of each vertex are read, so the position must start each stride; the
    // first vertex overwrites these zeros.
    for (int k = 0; k < 3; ++k)
        mn[k] = mx[k] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float v[3];
        std::memcpy(v, p + size_t(i) * stride, 12);
        for (int k = 0; k < 3; ++k) {
            if (i == 0 || v[k] < mn[k]) mn[k] = v[k];
            if (i == 0 || v[k] > mx[k]) mx[k] = v[k];
        }
    }
    return D3D_OK;
}

// A 60-byte vertex in one stream; the tangent and binormal sit at usage indices 2 and 3, which are
// the indices ComputeTangents must be given for them.
std::vector<VertexElement> TangentDeclaration() {
    return {
        {0, 0, decltype_::Float3, 0, declusage::Position, 0},
        {0, 12, decltype_::Float3, 0, declusage::Normal, 0},
        {0, 24, decltype_::Float2, 0, declusage::TexCoord, 0},
        {0, 32, decltype_::Float2, 0, declusage::TexCoord, 1},
        {0, 40, decltype_::Float3, 0, declusage::Tangent, 2},
        {0, 52, decltype_::Float3, 0, declusage::Binormal, 3},
    };
}

// ---------------------------------------------------------------------------------------------------------
// Creation and access

HRESULT Mesh::Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf, gfx::Device* device,
                     std::shared_ptr<Mesh>& out) {
    // An FVF that converts to no elements is refused before anything is allocated.
    const auto decl = FvfToDeclaration(fvf);
    if (decl.empty()) return D3DERR_INVALIDCALL;
    return Create(faces, vertices, options, decl, device, out);
}

HRESULT Mesh::Create(uint32_t faces, uint32_t vertices, uint32_t options, std::span<const VertexElement> decl,
                     gfx::Device* device, std::shared_ptr<Mesh>& out) {
    std::shared_ptr<Mesh> m(new Mesh());
    // On failure out is not written, so the caller's pointer keeps its old value.
    const HRESULT hr = m->Init(faces, vertices, options, decl, device);
    if (Failed(hr)) return hr;
    out = std::move(m);
    return D3D_OK;
}

// More faces than this is damage, not a model; it also keeps the buffers' byte sizes in 32 bits.
constexpr uint32_t kMaxFaces = 0xFFFFFF;

HRESULT Mesh::Init(uint32_t faces, uint32_t vertices, uint32_t options, std::span<const VertexElement> decl,
                   gfx::Device* device) {
    // Only 16-bit indices exist here, so at most 65535 vertices can be addressed.
    if (faces == 0 || vertices == 0 || vertices > 0xFFFF || (options & option::Use32Bit) ||
        faces > kMaxFaces)
        return D3DERR_INVALIDCALL;
    // Every element lives in stream 0 and has a known size, so one vertex is one contiguous
    // stride.
    for (const auto& e : decl)
        if (e.stream != 0 || DeclTypeSize(e.type) == 0) return D3DERR_INVALIDCALL;
    if (!PositionElement(decl)) return D3DERR_INVALIDCALL;
    decl_.assign(decl.begin(), decl.end());
    stride_ = DeclarationVertexSize(decl_);
    // A declaration with no FVF equivalent gives 0, which makes Init create a device declaration
    // and DrawSubset bind it instead of an FVF.
    fvf_ = DeclarationToFvf(decl_);
    numFaces_ = faces;
    numVertices_ = vertices;
    options_ = options;
    // The CPU copies start zeroed: every index is 0 and every face is in attribute 0.
    vertices_.assign(size_t(vertices) * stride_, 0);
    indices_.assign(size_t(faces) * 3, 0);
    attributes_.assign(faces, 0);
    device_ = device;
    if (device_) {
        uint32_t vbUsage = 0, ibUsage = 0;
        if (options & option::VbWriteOnly) vbUsage |= usage::WriteOnly;
        if (options & option::VbDynamic) vbUsage |= usage::Dynamic;
        if (options & option::IbWriteOnly) ibUsage |= usage::WriteOnly;
        if (options & option::IbDynamic) ibUsage |= usage::Dynamic;
        HRESULT hr =
            device_->CreateVertexBuffer(uint32_t(vertices_.size()), vbUsage, fvf_, VbPool(options), vb_);
        if (Failed(hr)) return hr;
        hr = device_->CreateIndexBuffer(uint32_t(indices_.size() * 2), ibUsage, Format::Index16,
                                        IbPool(options), ib_);
        if (Failed(hr)) return hr;
        if (fvf_ == 0) {
            hr = device_->CreateVertexDeclaration(decl_, deviceDecl_);
            if (Failed(hr)) return hr;
        }
    }
    return D3D_OK;
}

// Handing out a writable view marks the data dirty even if the caller only reads it, so the next
// Upload copies it.
std::span<uint8_t> Mesh::Vertices() {
    vbDirty_ = true;
    return vertices_;
}

std::span<uint16_t> Mesh::Indices() {
    ibDirty_ = true;
    return indices_;
}

// The lock only refuses a second lock; the pointer is into the CPU copy and stays valid until the
// vector is replaced, as OptimizeInplace does. A ReadOnly lock leaves the dirty flag alone.
HRESULT Mesh::LockVertexBuffer(uint32_t flags, void** out) {
    if (!out || vbLocked_) return D3DERR_INVALIDCALL;
    vbLocked_ = true;
    if (!(flags & lock::ReadOnly)) vbDirty_ = true;
    *out = vertices_.data();
    return D3D_OK;
}
HRESULT Mesh::UnlockVertexBuffer() {
    if (!vbLocked_) return D3DERR_INVALIDCALL;
    vbLocked_ = false;
    return D3D_OK;
}
HRESULT Mesh::LockIndexBuffer(uint32_t flags, void** out) {
    if (!out || ibLocked_) return D3DERR_INVALIDCALL;
    ibLocked_ = true;
    if (!(flags & lock::ReadOnly)) ibDirty_ = true;
    *out = indices_.data();
    return D3D_OK;
}
HRESULT Mesh::UnlockIndexBuffer() {
    if (!ibLocked_) return D3DERR_INVALIDCALL;
    ibLocked_ = false;
    return D3D_OK;
}
// Attributes have no device copy, so there is no dirty flag and the flags are ignored.
HRESULT Mesh::LockAttributeBuffer(uint32_t, uint32_t** out) {
    if (!out || attrLocked_) return D3DERR_INVALIDCALL;
    attrLocked_ = true;
    *out = attributes_.data();
    return D3D_OK;
}
HRESULT Mesh::UnlockAttributeBuffer() {
    if (!attrLocked_) return D3DERR_INVALIDCALL;
    attrLocked_ = false;
    return D3D_OK;
}

// Each range is checked in 64 bits so start plus count cannot wrap; an empty table is accepted and
// makes DrawSubset scan the attributes instead.
HRESULT Mesh::SetAttributeTable(std::span<const AttributeRange> table) {
    for (const auto& r : table)
        if (uint64_t(r.faceStart) + r.faceCount > numFaces_ ||
            uint64_t(r.vertexStart) + r.vertexCount > numVertices_)
            return D3DERR_INVALIDCALL;
    attributeTable_.assign(table.begin(), table.end());
    return D3D_OK;
}

// No bounds check on vertex; a position element always exists because Init refused declarations
// without one.
const float* Mesh::Position(uint32_t vertex) const {
    const VertexElement* e = PositionElement(decl_);
    return reinterpret_cast<const float*>(vertices_.data() + size_t(vertex) * stride_ + e->offset);
}

// ---------------------------------------------------------------------------------------------------------
// Adjacency, normals, tangents

HRESULT Mesh::GenerateAdjacency(float epsilon, std::vector<uint32_t>& adjacency) const {
    // Every index must name an existing vertex, since Position is read unchecked for each.
    if (epsilon < 0) return D3DERR_INVALIDCALL;
    for (uint16_t i : indices_)
        if (i >= numVertices_) return D3DERR_INVALIDCALL;
    // Point representatives: each vertex maps to the lowest-numbered vertex at the same place.
    std::vector<uint32_t> rep(numVertices_);
    std::iota(rep.begin(), rep.end(), 0u);
    if (epsilon == 0.0f) {
        // Exact matches: a hash of the position (with -0 read as 0), so flat walls of many vertices
        // sharing one coordinate cost no more than any other mesh.
        struct Key {
            float p[3];
            bool operator==(const Key& o) const { return p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2]; }
        };
        struct Hash {
            size_t operator()(const Key& k) const {
                size_t h = 0;
                for (float f : k.p) {
                    uint32_t u;
                    // Adding 0.0f turns -0 into +0 so both hash alike, matching operator==, which
                    // treats them as equal.
                    f += 0.0f;
                    std::memcpy(&u, &f, 4);
                    h = h * 0x9E3779B97F4A7C15ull + u;
                }
                return h;
            }
        };
        std::unordered_map<Key, uint32_t, Hash> first;
        first.reserve(numVertices_);
        for (uint32_t v = 0; v < numVertices_; ++v) {
            const float* p = Position(v);
            // emplace keeps the first vertex stored at a position, and vertices are visited in
            // increasing order, so rep is the lowest one.
            rep[v] = first.emplace(Key{{p[0], p[1], p[2]}}, v).first->second;
        }
    } else {
        std::vector<uint32_t> order(numVertices_);
        std::iota(order.begin(), order.end(), 0u);
        // After sorting by x, each vertex is compared only forward until x differs by more than
        // epsilon. Matching pairs take the smaller of their two representatives: with vertices 0,
        // 3 and 5 all within epsilon, 3 and 5 both end up at 0.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return Position(a)[0] < Position(b)[0]; });
        for (size_t i = 0; i < order.size(); ++i) {
            const float* p = Position(order[i]);
            for (size_t k = i + 1; k < order.size(); ++k) {
                const float* q = Position(order[k]);
                if (q[0] - p[0] > epsilon) break;
                if (std::fabs(q[1] - p[1]) <= epsilon && std::fabs(q[2] - p[2]) <= epsilon) {
                    const uint32_t a = rep[order[i]], b = rep[order[k]];
                    rep[order[k]] = rep[order[i]] = std::min(a, b);
                }
            }
        }
    }
    // Edges by their representative ends; the first two faces on an edge become neighbours.
    struct Use {
        uint32_t face, edge;
    };
    // An ordered map keyed by the sorted ends makes pairing run in a fixed order, so the result is
    // deterministic.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<Use>> edges;
    for (uint32_t f = 0; f < numFaces_; ++f)
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t a = rep[indices_[f * 3 + e]], b = rep[indices_[f * 3 + (e + 1) % 3]];
            if (a == b) continue; // a collapsed edge has no neighbour
            edges[{std::min(a, b), std::max(a, b)}].push_back({f, e});
        }
    adjacency.assign(size_t(numFaces_) * 3, kNoNeighbour);
    for (const auto& [key, uses] : edges) {
        for (size_t i = 0; i < uses.size(); ++i) {
            // Each edge slot gets at most one neighbour and two edges of one face are never
            // paired; a third face on an edge stays kNoNeighbour unless a later unpaired use
            // remains.
            if (adjacency[uses[i].face * 3 + uses[i].edge] != kNoNeighbour) continue;
            for (size_t k = i + 1; k < uses.size(); ++k) {
                if (uses[k].face == uses[i].face ||
                    adjacency[uses[k].face * 3 + uses[k].edge] != kNoNeighbour)
                    continue;
                adjacency[uses[i].face * 3 + uses[i].edge] = uses[k].face;
                adjacency[uses[k].face * 3 + uses[k].edge] = uses[i].face;
                break;
            }
        }
    }
    return D3D_OK;
}

// Groups vertices that are split copies of one corner: across every adjacent edge whose ends match
// bit for bit in position, the end vertices are joined with union-find. Without adjacency each
// vertex is its own group. The result maps each vertex to the lowest vertex of its group.
std::vector<uint32_t> Mesh::CornerGroups(const uint32_t* adjacency) const {
    std::vector<uint32_t> parent(numVertices_);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t v) {
        // Path halving keeps the trees shallow.
        while (parent[v] != v)
            v = parent[v] = parent[parent[v]];
        return v;
    };
    auto unite = [&](uint32_t a, uint32_t b) {
        a = find(a), b = find(b);
        // The lower index always becomes the root, so the final labels are group minima.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    if (!adjacency) return parent;
    for (uint32_t f = 0; f < numFaces_; ++f)
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t g = adjacency[f * 3 + e];
            // Neighbour numbers out of range count as open edges.
            if (g == kNoNeighbour || g >= numFaces_) continue;
            const uint32_t a = indices_[f * 3 + e], b = indices_[f * 3 + (e + 1) % 3];
            // The shared edge seen from the neighbour; its ends are matched by position.
            for (uint32_t k = 0; k < 3; ++k) {
                // Every edge of g that lists f is tried; ends may match in either winding, and
                // ends at different positions join nothing.
                if (adjacency[g * 3 + k] != f) continue;
                const uint32_t c = indices_[g * 3 + k], d = indices_[g * 3 + (k + 1) % 3];
                auto same = [&](uint32_t x, uint32_t y) {
                    return std::memcmp(Position(x), Position(y), 12) == 0;
                };
                if (same(a, d) && same(b, c)) {
                    unite(a, d);
                    unite(b, c);
                } else if (same(a, c) && same(b, d)) {
                    unite(a, c);
                    unite(b, d);
                }
            }
        }
    for (uint32_t v = 0; v < numVertices_; ++v)
        parent[v] = find(v);
    return parent;
}

HRESULT Mesh::ComputeNormals(const uint32_t* adjacency) {
    const VertexElement* ne = FloatElement(decl_, declusage::Normal, 0, 3);
    const VertexElement* pe = PositionElement(decl_);
    if (!ne) return D3DERR_INVALIDCALL;
    for (uint16_t i : indices_)
        if (i >= numVertices_) return D3DERR_INVALIDCALL;
    // Normals are summed per group, so vertices split only by texture coordinates share one smooth
    // normal while edges without adjacency stay hard.
    const auto group = CornerGroups(adjacency);
    std::vector<V3> sum(numVertices_);
    for (uint32_t f = 0; f < numFaces_; ++f) {
        const uint32_t idx[3] = {indices_[f * 3], indices_[f * 3 + 1], indices_[f * 3 + 2]};
        V3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = ReadV3(vertices_.data() + size_t(idx[k]) * stride_ + pe->offset);
        // Each face's unit normal is weighted by its angle at the corner, so a right-angled corner
        // adds the normal times pi/2; a degenerate face has a zero normal and adds nothing.
        const V3 n = Normalize(Cross(p[1] - p[0], p[2] - p[0]));
        for (int k = 0; k < 3; ++k) {
            const V3 e1 = Normalize(p[(k + 1) % 3] - p[k]), e2 = Normalize(p[(k + 2) % 3] - p[k]);
            // Clamping keeps a rounded dot product above 1 from making acos return NaN.
            const float angle = std::acos(std::clamp(Dot(e1, e2), -1.0f, 1.0f));
            sum[group[idx[k]]] = sum[group[idx[k]]] + n * angle;
        }
    }
    for (uint32_t v = 0; v < numVertices_; ++v)
        WriteV3(vertices_.data() + size_t(v) * stride_ + ne->offset, Normalize(sum[group[v]]));
    vbDirty_ = true;
    return D3D_OK;
}

HRESULT Mesh::ComputeTangents(uint32_t texStage, uint32_t tangentIndex, uint32_t binormalIndex, bool wrap) {
    const VertexElement* pe = PositionElement(decl_);
    const VertexElement* te = FloatElement(decl_, declusage::TexCoord, uint8_t(texStage), 2);
    const VertexElement* ne = FloatElement(decl_, declusage::Normal, 0, 3);
    const VertexElement* tan = FloatElement(decl_, declusage::Tangent, uint8_t(tangentIndex), 3);
    const VertexElement* bin = FloatElement(decl_, declusage::Binormal, uint8_t(binormalIndex), 3);
    // Needs a texture set of at least two floats and a tangent or a binormal; normals are optional
    // and replaced by summed face normals.
    if (!te || (!tan && !bin) || texStage > 255 || tangentIndex > 255 || binormalIndex > 255)
        return D3DERR_INVALIDCALL;
    for (uint16_t i : indices_)
        if (i >= numVertices_) return D3DERR_INVALIDCALL;
    // faceN is used only when the declaration has no normal.
    std::vector<V3> t(numVertices_), b(numVertices_), faceN(numVertices_);
    for (uint32_t f = 0; f < numFaces_; ++f) {
        const uint32_t idx[3] = {indices_[f * 3], indices_[f * 3 + 1], indices_[f * 3 + 2]};
        V3 p[3];
        float uv[3][2];
        for (int k = 0; k < 3; ++k) {
            const uint8_t* v = vertices_.data() + size_t(idx[k]) * stride_;
            p[k] = ReadV3(v + pe->offset);
            std::memcpy(uv[k], v + te->offset, 8);
        }
        const V3 e1 = p[1] - p[0], e2 = p[2] - p[0];
        const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
        const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
        // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B by Cramer's rule. A near-zero
        // determinant, texture coordinates in a line, leaves ft and fb untouched and returns
        // false.
        auto derivatives = [&](float a1, float b1, float a2, float b2, V3& ft, V3& fb) {
            const float det = a1 * b2 - a2 * b1;
            if (std::fabs(det) <= 1e-12f) return false;
            const float r = 1.0f / det;
            ft = (e1 * b2 - e2 * b1) * r;
            fb = (e2 * a1 - e1 * a2) * r;
            return true;
        };
        V3 ft, fb;
        bool done = false;
        if (wrap) {
            // Wrapped coordinates take the short way round the seam. A triangle that spans whole
            // repeats of the texture would collapse that way; it keeps its plain coordinates.
            auto w = [](float d) { return d - std::round(d); };
            done = derivatives(w(du1), w(dv1), w(du2), w(dv2), ft, fb);
        }
        // If both attempts fail, ft and fb stay zero from V3's defaults and the face adds nothing
        // to t and b.
        if (!done) derivatives(du1, dv1, du2, dv2, ft, fb);
        // The unnormalised cross product weights each face normal by its area.
        const V3 fn = Cross(e1, e2);
        for (int k = 0; k < 3; ++k) {
            t[idx[k]] = t[idx[k]] + ft;
            b[idx[k]] = b[idx[k]] + fb;
            faceN[idx[k]] = faceN[idx[k]] + fn;
        }
    }
    for (uint32_t v = 0; v < numVertices_; ++v) {
        uint8_t* p = vertices_.data() + size_t(v) * stride_;
        const V3 n = ne ? Normalize(ReadV3(p + ne->offset)) : Normalize(faceN[v]);
        // Gram-Schmidt: the tangent loses its part along n, and the binormal then loses its parts
        // along n and the tangent.
        V3 tv = Normalize(t[v] - n * Dot(n, t[v]));
        if (Length(tv) == 0) {
            // No usable texture mapping: any direction across the surface.
            tv = Normalize(Cross(std::fabs(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0}, n));
            tv = Normalize(Cross(n, tv));
        }
        V3 bv = b[v] - n * Dot(n, b[v]) - tv * Dot(tv, b[v]);
        // A binormal with nothing left falls back to n cross the tangent.
        bv = Length(bv) > 0 ? Normalize(bv) : Normalize(Cross(n, tv));
        if (tan) WriteV3(p + tan->offset, tv);
        if (bin) WriteV3(p + bin->offset, bv);
    }
    vbDirty_ = true;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Optimisation

namespace {

// Face order for the vertex cache (the linear-speed scoring method: recently used vertices and vertices
// with few remaining faces score high). Deterministic: ties go to the lower face.
std::vector<uint32_t> CacheOrder(const std::vector<uint32_t>& faces, const std::vector<uint16_t>& indices,
                                 uint32_t numVertices) {
    // A cache of the 32 most recent vertices with the newest at the front; the three newest get a
    // flat 0.75.
    constexpr int kCache = 32;
    const size_t n = faces.size();
    std::vector<std::vector<uint32_t>> vertexFaces(numVertices); // local face numbers
    // Faces are numbered 0..n-1 within this group; faces[] maps back to mesh face numbers.
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            vertexFaces[indices[faces[i] * 3 + k]].push_back(uint32_t(i));
    std::vector<uint32_t> remaining(numVertices);
    for (uint32_t v = 0; v < numVertices; ++v)
        remaining[v] = uint32_t(vertexFaces[v].size());
    std::vector<int> cachePos(numVertices, -1);
    auto vertexScore = [&](uint32_t v) -> float {
        // A vertex with no faces left scores -1.
        if (remaining[v] == 0) return -1.0f;
        float s = 0;
        const int pos = cachePos[v];
        // Slot 3 scores 1 and later slots fall toward 0 at slot 32; the valence term adds
        // 2/sqrt(remaining), so a vertex with 4 faces left adds 1.
        if (pos >= 0) s = pos < 3 ? 0.75f : std::pow(1.0f - float(pos - 3) / float(kCache - 3), 1.5f);
        return s + 2.0f / std::sqrt(float(remaining[v]));
    };
    std::vector<char> added(n, 0);
    auto faceScore = [&](uint32_t i) {
        float s = 0;
        for (int k = 0; k < 3; ++k)
            s += vertexScore(indices[faces[i] * 3 + k]);
        return s;
    };
    std::vector<uint32_t> cache, out;
    out.reserve(n);
    size_t cursor = 0;
    while (out.size() < n) {
        // Best face among those touching cached vertices; otherwise the next face not yet added.
        int64_t best = -1;
        float bestScore = -1e30f;
        // Only faces around cached vertices are scored each step; a face reached through several
        // cached vertices is simply scored again.
        for (uint32_t v : cache)
            for (uint32_t f : vertexFaces[v]) {
                if (added[f]) continue;
                const float s = faceScore(f);
                // Ties go to the lower local face number.
                if (s > bestScore || (s == bestScore && int64_t(f) < best)) bestScore = s, best = f;
            }
        if (best < 0) {
            // cursor only moves forward because every face before it has been added.
            while (added[cursor])
                ++cursor;
            best = int64_t(cursor);
        }
        const uint32_t f = uint32_t(best);
        added[f] = 1;
        out.push_back(faces[f]);
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = indices[faces[f] * 3 + k];
            --remaining[v];
            // A used vertex moves to the front; anything pushed past the 32nd slot drops out and
            // loses its position.
            cache.erase(std::remove(cache.begin(), cache.end(), v), cache.end());
            cache.insert(cache.begin(), v);
        }
        while (cache.size() > size_t(kCache)) {
            cachePos[cache.back()] = -1;
            cache.pop_back();
        }
        for (size_t i = 0; i < cache.size(); ++i)
            cachePos[cache[i]] = int(i);
    }
    return out;
}

} // namespace

HRESULT Mesh::OptimizeInplace(uint32_t flags, const uint32_t* adjacencyIn,
                              std::vector<uint32_t>* adjacencyOut, std::vector<uint32_t>* faceRemapOut,
                              std::vector<uint32_t>* vertexRemapOut) {
    for (uint16_t i : indices_)
        if (i >= numVertices_) return D3DERR_INVALIDCALL;
    // Strip reordering is served by the same cache ordering.
    const bool cache = (flags & (optimize::VertexCache | optimize::StripReorder)) != 0;
    const bool sort = cache || (flags & optimize::AttrSort);

    // Faces: stable sort by attribute, then cache order within each attribute.
    std::vector<uint32_t> faceOrder(numFaces_);
    std::iota(faceOrder.begin(), faceOrder.end(), 0u);
    if (sort)
        std::stable_sort(faceOrder.begin(), faceOrder.end(),
                         [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
    if (cache) {
        std::vector<uint32_t> result;
        // Runs of equal attribute after the sort are cache-ordered separately, so each subset
        // stays contiguous.
        for (size_t i = 0; i < faceOrder.size();) {
            size_t e = i;
            while (e < faceOrder.size() && attributes_[faceOrder[e]] == attributes_[faceOrder[i]])
                ++e;
            const std::vector<uint32_t> group(faceOrder.begin() + i, faceOrder.begin() + e);
            const auto ordered = CacheOrder(group, indices_, numVertices_);
            result.insert(result.end(), ordered.begin(), ordered.end());
            i = e;
        }
        faceOrder = std::move(result);
    }

    // Vertices: in order of first use, unless they are to stay put.
    std::vector<uint32_t> vertexOrder; // new -> old
    std::vector<uint32_t> oldToNew(numVertices_, kNoNeighbour);
    if (flags & optimize::IgnoreVerts) {
        vertexOrder.resize(numVertices_);
        std::iota(vertexOrder.begin(), vertexOrder.end(), 0u);
    } else if (sort || (flags & optimize::Compact)) {
        for (uint32_t f : faceOrder)
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = indices_[f * 3 + k];
                if (oldToNew[v] == kNoNeighbour) {
                    oldToNew[v] = uint32_t(vertexOrder.size());
                    vertexOrder.push_back(v);
                }
            }
        if (!sort) {
            // Compaction alone keeps the original order of the vertices that stay.
            vertexOrder.clear();
            for (uint32_t v = 0; v < numVertices_; ++v)
                if (oldToNew[v] != kNoNeighbour) vertexOrder.push_back(v);
        }
        if (!(flags & optimize::Compact))
            for (uint32_t v = 0; v < numVertices_; ++v)
                if (oldToNew[v] == kNoNeighbour) vertexOrder.push_back(v);
        if (vertexOrder.empty()) return D3DERR_INVALIDCALL;
    } else {
        vertexOrder.resize(numVertices_);
        std::iota(vertexOrder.begin(), vertexOrder.end(), 0u);
    }
    // Rebuilt from the final order; a dropped vertex stays kNoNeighbour, and no index refers to
    // it.
    std::fill(oldToNew.begin(), oldToNew.end(), kNoNeighbour);
    for (uint32_t i = 0; i < vertexOrder.size(); ++i)
        oldToNew[vertexOrder[i]] = i;

    std::vector<uint8_t> newVertices(vertexOrder.size() * stride_);
    for (size_t i = 0; i < vertexOrder.size(); ++i)
        std::memcpy(newVertices.data() + i * stride_, vertices_.data() + size_t(vertexOrder[i]) * stride_,
                    stride_);
    std::vector<uint16_t> newIndices(indices_.size());
    std::vector<uint32_t> newAttributes(numFaces_);
    std::vector<uint32_t> faceOldToNew(numFaces_);
    for (uint32_t i = 0; i < numFaces_; ++i) {
        const uint32_t f = faceOrder[i];
        faceOldToNew[f] = i;
        newAttributes[i] = attributes_[f];
        // The new number fits uint16_t because the count never grows past the old one, which Init
        // capped at 65535.
        for (int k = 0; k < 3; ++k)
            newIndices[i * 3 + k] = uint16_t(oldToNew[indices_[f * 3 + k]]);
    }
    if (adjacencyOut) {
        std::vector<uint32_t> adj(size_t(numFaces_) * 3, kNoNeighbour);
        // Without input adjacency the output is all kNoNeighbour.
        if (adjacencyIn)
            for (uint32_t i = 0; i < numFaces_; ++i)
                for (int k = 0; k < 3; ++k) {
                    const uint32_t g = adjacencyIn[faceOrder[i] * 3 + k];
                    // Input neighbours are old face numbers and are renumbered; out-of-range ones
                    // become open.
                    adj[i * 3 + k] = g < numFaces_ ? faceOldToNew[g] : kNoNeighbour;
                }
        *adjacencyOut = std::move(adj);
    }
    // Both remaps list, for each new position, the old face or vertex number.
    if (faceRemapOut) *faceRemapOut = faceOrder;
    if (vertexRemapOut) *vertexRemapOut = vertexOrder;

    const bool sizeChanged = vertexOrder.size() != numVertices_;
    vertices_ = std::move(newVertices);
    indices_ = std::move(newIndices);
    attributes_ = std::move(newAttributes);
    numVertices_ = uint32_t(vertexOrder.size());
    vbDirty_ = ibDirty_ = true;
    // After sorting, faces of equal attribute are contiguous, which BuildAttributeTable relies on.
    if (sort) BuildAttributeTable();
    if (sizeChanged && device_) {
        // The device buffer must match the new vertex count.
        std::shared_ptr<VertexBuffer> vb;
        // The replacement copies usage and pool from the old buffer; the index buffer keeps its
        // size because the face count is unchanged.
        const auto desc = vb_->GetDesc();
        const HRESULT hr =
            device_->CreateVertexBuffer(uint32_t(vertices_.size()), desc.usage, fvf_, desc.pool, vb);
        if (Failed(hr)) return hr;
        vb_ = std::move(vb);
    }
    return D3D_OK;
}

// One range per run of equal attributes, with the vertex range from the lowest to the highest
// index used: faces using vertices 4..9 give vertexStart 4 and vertexCount 6. An attribute split
// over two runs gets two ranges.
void Mesh::BuildAttributeTable() {
    attributeTable_.clear();
    for (uint32_t i = 0; i < numFaces_;) {
        uint32_t e = i;
        uint32_t lo = 0xFFFFFFFFu, hi = 0;
        while (e < numFaces_ && attributes_[e] == attributes_[i]) {
            for (int k = 0; k < 3; ++k) {
                lo = std::min<uint32_t>(lo, indices_[e * 3 + k]);
                hi = std::max<uint32_t>(hi, indices_[e * 3 + k]);
            }
            ++e;
        }
        attributeTable_.push_back(AttributeRange{attributes_[i], i, e - i, lo, hi - lo + 1});
        i = e;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Clone and draw

HRESULT Mesh::CloneMesh(uint32_t options, std::span<const VertexElement> decl, gfx::Device* device,
                        std::shared_ptr<Mesh>& out) const {
    std::shared_ptr<Mesh> m;
    // The clone starts zeroed in the new layout; vertex data is then copied element by element,
    // matched on usage and usage index.
    HRESULT hr = Create(numFaces_, numVertices_, options, decl, device, m);
    if (Failed(hr)) return hr;
    for (const auto& de : m->decl_) {
        const VertexElement* se = FindElement(decl_, de.usage, de.usageIndex);
        if (!se) continue;
        // Float types of different widths copy the shorter size: Float3 into Float4 fills x, y and
        // z and leaves w at 0; Float4 into Float2 keeps x and y. Elements with no source stay
        // zero.
        const bool bothFloat = se->type <= decltype_::Float4 && de.type <= decltype_::Float4;
        if (se->type != de.type && !bothFloat) continue;
        const uint32_t bytes = std::min(DeclTypeSize(se->type), DeclTypeSize(de.type));
        for (uint32_t v = 0; v < numVertices_; ++v)
            std::memcpy(m->vertices_.data() + size_t(v) * m->stride_ + de.offset,
                        vertices_.data() + size_t(v) * stride_ + se->offset, bytes);
    }
    m->indices_ = indices_;
    m->attributes_ = attributes_;
    m->attributeTable_ = attributeTable_;
    out = std::move(m);
    return D3D_OK;
}

HRESULT Mesh::CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                           std::shared_ptr<Mesh>& out) const {
    const auto decl = FvfToDeclaration(fvf);
    if (decl.empty()) return D3DERR_INVALIDCALL;
    return CloneMesh(options, decl, device, out);
}

HRESULT Mesh::Upload() {
    // Dynamic buffers are locked with Discard; others are overwritten in place.
    if (vbDirty_) {
        void* p = nullptr;
        const bool dynamic = (vb_->GetDesc().usage & usage::Dynamic) != 0;
        HRESULT hr = vb_->Lock(0, 0, &p, dynamic ? lock::Discard : 0);
        if (Failed(hr)) return hr;
        std::memcpy(p, vertices_.data(), vertices_.size());
        vb_->Unlock();
        vbDirty_ = false;
    }
    if (ibDirty_) {
        void* p = nullptr;
        const bool dynamic = (ib_->GetDesc().usage & usage::Dynamic) != 0;
        HRESULT hr = ib_->Lock(0, 0, &p, dynamic ? lock::Discard : 0);
        if (Failed(hr)) return hr;
        std::memcpy(p, indices_.data(), indices_.size() * 2);
        ib_->Unlock();
        ibDirty_ = false;
    }
    return D3D_OK;
}

// Uploads pending changes, binds the FVF or the device declaration and the buffers, then draws the
// faces of attribId.
HRESULT Mesh::DrawSubset(uint32_t attribId) {
    if (!device_ || !vb_ || !ib_) return D3DERR_INVALIDCALL;
    HRESULT hr = Upload();
    if (Failed(hr)) return hr;
    if (fvf_)
        device_->SetFVF(fvf_);
    else
        device_->SetVertexDeclaration(deviceDecl_);
    device_->SetStreamSource(0, vb_, 0, stride_);
    device_->SetIndices(ib_);
    if (!attributeTable_.empty()) {
        for (const auto& r : attributeTable_) {
            // With a table only its ranges are drawn; a face start becomes an index offset of
            // three per face.
            if (r.attribId != attribId || r.faceCount == 0) continue;
            hr = device_->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, r.vertexStart, r.vertexCount,
                                               r.faceStart * 3, r.faceCount);
            if (Failed(hr)) return hr;
        }
        return D3D_OK;
    }
    // Without a table each run of faces with attribId becomes one draw, its vertex range taken
    // from the indices the run uses.
    for (uint32_t i = 0; i < numFaces_;) {
        if (attributes_[i] != attribId) {
            ++i;
            continue;
        }
        uint32_t e = i, lo = 0xFFFFFFFFu, hi = 0;
        while (e < numFaces_ && attributes_[e] == attribId) {
            for (int k = 0; k < 3; ++k) {
                lo = std::min<uint32_t>(lo, indices_[e * 3 + k]);
                hi = std::max<uint32_t>(hi, indices_[e * 3 + k]);
            }
            ++e;
        }
        hr = device_->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, lo, hi - lo + 1, i * 3, e - i);
        if (Failed(hr)) return hr;
        i = e;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Skin

HRESULT SkinInfo::Create(uint32_t numVertices, std::span<const VertexElement> decl, uint32_t numBones,
                         std::shared_ptr<SkinInfo>& out) {
    // numBones may be 0; a declaration without a position is refused.
    if (numVertices == 0 || !PositionElement(decl)) return D3DERR_INVALIDCALL;
    auto s = std::make_shared<SkinInfo>();
    s->numVertices_ = numVertices;
    s->decl_.assign(decl.begin(), decl.end());
    s->stride_ = DeclarationVertexSize(s->decl_);
    s->bones_.resize(numBones);
    out = std::move(s);
    return D3D_OK;
}

HRESULT SkinInfo::CreateFVF(uint32_t numVertices, uint32_t fvf, uint32_t numBones,
                            std::shared_ptr<SkinInfo>& out) {
    const auto decl = FvfToDeclaration(fvf);
    if (decl.empty()) return D3DERR_INVALIDCALL;
    return Create(numVertices, decl, numBones, out);
}

HRESULT SkinInfo::SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices,
                                   const float* weights) {
    // Replaces the bone's whole influence list; count 0 clears it and lets null arrays through.
    if (bone >= bones_.size() || (count && (!vertices || !weights))) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i)
        if (vertices[i] >= numVertices_) return D3DERR_INVALIDCALL;
    bones_[bone].vertices.assign(vertices, vertices + count);
    bones_[bone].weights.assign(weights, weights + count);
    return D3D_OK;
}

uint32_t SkinInfo::GetNumBoneInfluences(uint32_t bone) const {
    return bone < bones_.size() ? uint32_t(bones_[bone].vertices.size()) : 0;
}

// Writes exactly GetNumBoneInfluences(bone) entries into each array, which the caller must size.
HRESULT SkinInfo::GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const {
    if (bone >= bones_.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
    std::copy(bones_[bone].vertices.begin(), bones_[bone].vertices.end(), vertices);
    std::copy(bones_[bone].weights.begin(), bones_[bone].weights.end(), weights);
    return D3D_OK;
}

// Counts entries per vertex across all bones; a vertex listed twice by one bone counts twice.
uint32_t SkinInfo::GetMaxVertexInfluences() const {
    std::vector<uint32_t> count(numVertices_, 0);
    for (const auto& b : bones_)
        for (uint32_t v : b.vertices)
            ++count[v];
    return count.empty() ? 0 : *std::max_element(count.begin(), count.end());
}

// remap gives, for each new vertex, the old vertex it came from, or kNoNeighbour for none. Each
// influence is copied to every new vertex made from its old one; influences on old vertices no new
// vertex uses are dropped.
HRESULT SkinInfo::Remap(uint32_t numVertices, const uint32_t* remap) {
    if (numVertices == 0 || !remap) return D3DERR_INVALIDCALL;
    // Old vertex -> the new vertices made from it (an old vertex may appear more than once).
    std::vector<std::vector<uint32_t>> newOf(numVertices_);
    for (uint32_t i = 0; i < numVertices; ++i) {
        if (remap[i] == kNoNeighbour) continue;
        if (remap[i] >= numVertices_) return D3DERR_INVALIDCALL;
        newOf[remap[i]].push_back(i);
    }
    for (auto& b : bones_) {
        BoneInfluences n;
        for (size_t k = 0; k < b.vertices.size(); ++k)
            for (uint32_t nv : newOf[b.vertices[k]]) {
                n.vertices.push_back(nv);
                n.weights.push_back(b.weights[k]);
            }
        b = std::move(n);
    }
    numVertices_ = numVertices;
    return D3D_OK;
}

HRESULT SkinInfo::UpdateSkinnedMesh(const Matrix* bonesM, const Matrix* invTransposes, const void* src,
                                    void* dst) const {
    // src and dst both use this skin's stride and vertex count; bone matrices are required only
    // when there are bones.
    if (!src || !dst || (!bonesM && !bones_.empty())) return D3DERR_INVALIDCALL;
    const VertexElement* pe = PositionElement(decl_);
    const VertexElement* dirs[3] = {FloatElement(decl_, declusage::Normal, 0, 3), nullptr, nullptr};
    for (const auto& e : decl_) {
        // Only the first Float3 tangent and binormal are blended; the normal comes through
        // FloatElement, so Float3 or Float4 will do.
        if (e.usage == declusage::Tangent && e.type == decltype_::Float3 && !dirs[1]) dirs[1] = &e;
        if (e.usage == declusage::Binormal && e.type == decltype_::Float3 && !dirs[2]) dirs[2] = &e;
    }
    struct Acc {
        V3 p, d[3];
        float w = 0;
        bool any = false;
    };
    std::vector<Acc> acc(numVertices_);
    // Row-vector convention: v times the matrix with the translation in row 3; directions skip the
    // translation.
    auto point = [](V3 v, const Matrix& m) {
        return V3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                  v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                  v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
    };
    auto direction = [](V3 v, const Matrix& m) {
        return V3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                  v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                  v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
    };
    const auto* s = static_cast<const uint8_t*>(src);
    for (size_t b = 0; b < bones_.size(); ++b) {
        const Matrix& m = bonesM[b];
        // Directions use the inverse transposes when given, else the bone matrices themselves.
        const Matrix& nm = invTransposes ? invTransposes[b] : m;
        for (size_t k = 0; k < bones_[b].vertices.size(); ++k) {
            const uint32_t v = bones_[b].vertices[k];
            const float w = bones_[b].weights[k];
            const uint8_t* sv = s + size_t(v) * stride_;
            Acc& a = acc[v];
            a.any = true;
            // Results are plain weighted sums: weights 0.5 and 0.5 average the two bones'
            // transforms.
            a.w += w;
            a.p = a.p + point(ReadV3(sv + pe->offset), m) * w;
            for (int d = 0; d < 3; ++d)
                if (dirs[d]) a.d[d] = a.d[d] + direction(ReadV3(sv + dirs[d]->offset), nm) * w;
        }
    }
    auto* o = static_cast<uint8_t*>(dst);
    for (uint32_t v = 0; v < numVertices_; ++v) {
        const uint8_t* sv = s + size_t(v) * stride_;
        uint8_t* dv = o + size_t(v) * stride_;
        const Acc& a = acc[v];
        // A vertex no bone moves stays where it was rather than collapsing to the origin.
        WriteV3(dv + pe->offset, a.any ? a.p : ReadV3(sv + pe->offset));
        // Elements other than position, normal, tangent and binormal are not written to dst.
        for (int d = 0; d < 3; ++d)
            if (dirs[d]) WriteV3(dv + dirs[d]->offset, a.any ? a.d[d] : ReadV3(sv + dirs[d]->offset));
    }
    return D3D_OK;
}

} // namespace plat::mesh
