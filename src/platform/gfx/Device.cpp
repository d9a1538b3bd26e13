/*
 * Converts between a vertex-format bitfield and lists of vertex elements, sizes texture levels by
 * format, fills a device state with its defaults, and records and replays state blocks.
 * FvfToDeclaration is the hub of the format code: FvfVertexSize, the round-trip check in
 * DeclarationToFvf, SetFVF's validation and DeviceState::VertexLayout all go through it. The
 * StateShadow setters check their arguments, write into Target() and, when Mask() yields a mask,
 * flag the entry they touched; the getters read `current`. A StateBlock copies its masked entries
 * out of a device with Capture and pushes them back through the Device setters with Apply.
 * BeginRecording and EndRecording bracket one recording at a time.
 */
#include "platform/gfx/Device.h"

#include <algorithm>
#include <cstring>

namespace plat::gfx {

namespace {
// Render states hold floats as 32-bit words, so the bit pattern is copied out with memcpy rather
// than by a pointer cast.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

// Bytes one element of each type takes. Unlisted types, Unused among them, give 0 and so add no
// room to a vertex.
uint32_t DeclTypeSize(uint8_t type) {
    switch (type) {
    case decltype_::Float1:
        return 4;
    case decltype_::Float2:
        return 8;
    case decltype_::Float3:
        return 12;
    case decltype_::Float4:
        return 16;
    case decltype_::Color:
        return 4;
    case decltype_::UByte4:
        return 4;
    case decltype_::Short2:
        return 4;
    case decltype_::Short4:
        return 8;
    case decltype_::UByte4N:
        return 4;
    default:
        return 0;
    }
}

// Elements always come in one fixed order: position with its blend weights and indices, then
// normal, point size, diffuse, specular and the texture sets. All are in stream 0, packed back to
// back. An empty result means the format is invalid, but f == 0 also gives an empty list, which is
// why SetFVF accepts 0 on its own.
std::vector<VertexElement> FvfToDeclaration(uint32_t f) {
    std::vector<VertexElement> out;
    uint16_t offset = 0;
    // Appends an element at the running offset and moves the offset past it. For XYZ | Diffuse
    // with one 2D set: position at 0 (12 bytes), colour at 12 (4 bytes), texcoord at 16 (8 bytes),
    // so the vertex is 24 bytes.
    auto add = [&](uint8_t type, uint8_t use, uint8_t index) {
        out.push_back(VertexElement{0, offset, type, 0, use, index});
        offset = static_cast<uint16_t>(offset + DeclTypeSize(type));
    };
    // Bits that no vertex format defines make the whole format invalid.
    const uint32_t known = fvf::PositionMask | fvf::Normal | fvf::PSize | fvf::Diffuse | fvf::Specular |
                           fvf::TexCountMask | fvf::LastBetaUByte4 | fvf::LastBetaColor | 0xFFFF0000u;
    // The whole upper half is allowed because it holds the 2-bit texture-coordinate size codes.
    if (f & ~known) return {};
    const uint32_t pos = f & fvf::PositionMask;
    uint32_t betas = 0;
    switch (pos) {
    case 0:
        break;
    case fvf::XYZ:
        add(decltype_::Float3, declusage::Position, 0);
        break;
    case fvf::XYZRHW:
        add(decltype_::Float4, declusage::PositionT, 0);
        break;
    case fvf::XYZW:
        add(decltype_::Float4, declusage::Position, 0);
        break;
    // The blended position kinds only count betas here; their position and blend elements are
    // added together below.
    case fvf::XYZB1:
        betas = 1;
        break;
    case fvf::XYZB2:
        betas = 2;
        break;
    case fvf::XYZB3:
        betas = 3;
        break;
    case fvf::XYZB4:
        betas = 4;
        break;
    case fvf::XYZB5:
        betas = 5;
        break;
    // Any other position pattern makes the format invalid.
    default:
        return {};
    }
    if (betas) {
        add(decltype_::Float3, declusage::Position, 0);
        const bool lastIsIndices = (f & (fvf::LastBetaUByte4 | fvf::LastBetaColor)) != 0;
        // When a last-beta flag is set, the last beta holds blend indices rather than a weight.
        // For example, XYZB3 with LastBetaUByte4 gives two weights (Float2) followed by UByte4
        // indices.
        const uint32_t weights = lastIsIndices ? betas - 1 : betas;
        // The weight type is found by adding to Float1, which relies on Float1 to Float4 being
        // consecutive codes.
        if (weights > 0)
            add(static_cast<uint8_t>(decltype_::Float1 + std::min(weights, 4u) - 1), declusage::BlendWeight,
                0);
        if (lastIsIndices)
            add((f & fvf::LastBetaColor) ? decltype_::Color : decltype_::UByte4, declusage::BlendIndices, 0);
    }
    if (f & fvf::Normal) add(decltype_::Float3, declusage::Normal, 0);
    if (f & fvf::PSize) add(decltype_::Float1, declusage::PSize, 0);
    if (f & fvf::Diffuse) add(decltype_::Color, declusage::Color, 0);
    if (f & fvf::Specular) add(decltype_::Color, declusage::Color, 1);
    const uint32_t tex = FvfTexCount(f);
    // More than eight texture sets is invalid.
    if (tex > 8) return {};
    for (uint32_t i = 0; i < tex; ++i) {
        // Set i's 2-bit code sits at bit 16 + 2i: code 0 is two floats, 1 three, 2 four, 3 one. A
        // code of 1 in bits 18-19 makes set 1 a Float3.
        static const uint8_t kTypes[4] = {decltype_::Float2, decltype_::Float3, decltype_::Float4,
                                          decltype_::Float1};
        add(kTypes[(f >> (16 + 2 * i)) & 3], declusage::TexCoord, static_cast<uint8_t>(i));
    }
    return out;
}

// 0 for an invalid format and for f == 0.
uint32_t FvfVertexSize(uint32_t f) {
    const auto decl = FvfToDeclaration(f);
    if (decl.empty()) return 0;
    return DeclarationVertexSize(decl);
}

// The size is the farthest element end in the stream, not a sum of sizes, so gaps and unsorted
// offsets still give the right stride. Elements of other streams are ignored.
uint32_t DeclarationVertexSize(std::span<const VertexElement> decl, uint16_t stream) {
    uint32_t size = 0;
    for (const auto& e : decl)
        if (e.stream == stream) size = std::max(size, uint32_t(e.offset) + DeclTypeSize(e.type));
    return size;
}

// Returns 0 whenever the elements cannot be expressed as a format bitfield.
uint32_t DeclarationToFvf(std::span<const VertexElement> decl) {
    // Try the formats that could produce the same elements: position kinds, optional parts and
    // texture sets of the sizes the elements have. An exact element-by-element match is required.
    uint32_t f = 0;
    // One more than the highest set index used. Sets below it that the declaration lacks get code
    // 0 (Float2) in the rebuilt list, so the comparison at the end rejects the declaration.
    uint32_t texSets = 0;
    for (const auto& e : decl) {
        if (e.stream != 0) return 0;
        switch (e.usage) {
        case declusage::Position:
            if (e.usageIndex != 0) return 0;
            // A Float4 position is XYZW; every other type is taken as XYZ and left for the round
            // trip to confirm.
            f |= e.type == decltype_::Float4 ? fvf::XYZW : fvf::XYZ;
            break;
        case declusage::PositionT:
            f |= fvf::XYZRHW;
            break;
        case declusage::Normal:
            f |= fvf::Normal;
            break;
        case declusage::PSize:
            f |= fvf::PSize;
            break;
        case declusage::Color:
            // Index 0 is diffuse and any other index specular. Indices above 1 are then rejected
            // by the round trip, because FvfToDeclaration only emits index 1.
            f |= e.usageIndex == 0 ? fvf::Diffuse : fvf::Specular;
            break;
        case declusage::TexCoord: {
            if (e.usageIndex >= 8) return 0;
            texSets = std::max<uint32_t>(texSets, e.usageIndex + 1u);
            uint32_t code = 0;
            switch (e.type) {
            case decltype_::Float2:
                code = 0;
                break;
            case decltype_::Float3:
                code = 1;
                break;
            case decltype_::Float4:
                code = 2;
                break;
            case decltype_::Float1:
                code = 3;
                break;
            default:
                return 0;
            }
            // The inverse of the kTypes table in FvfToDeclaration.
            f |= code << (16 + 2 * e.usageIndex);
            break;
        }
        default:
            return 0; // tangents, blend weights: not expressible here
        }
    }
    f |= fvf::Tex(texSets);
    const auto back = FvfToDeclaration(f);
    // The list rebuilt from f must equal the input element by element, offsets and order included.
    // This also rejects duplicates: two Position elements set the same bit, so the lengths differ.
    if (back.size() != decl.size() || !std::equal(back.begin(), back.end(), decl.begin())) return 0;
    return f;
}

// Returns the first element with this usage and index, skipping Unused ones. Null when there is
// none.
const VertexElement* FindElement(std::span<const VertexElement> decl, uint8_t use, uint8_t usageIndex) {
    for (const auto& e : decl)
        if (e.usage == use && e.usageIndex == usageIndex && e.type != decltype_::Unused) return &e;
    return nullptr;
}

// Vertices needed for n primitives. Ten triangles need 30 as a list but 12 as a strip or fan; n ==
// 0 or an unknown type gives 0.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t n) {
    if (n == 0) return 0;
    switch (type) {
    case PrimitiveType::PointList:
        return n;
    case PrimitiveType::LineList:
        return n * 2;
    case PrimitiveType::LineStrip:
        return n + 1;
    case PrimitiveType::TriangleList:
        return n * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return n + 2;
    }
    return 0;
}

bool IsCompressed(Format f) {
    return f == Format::Dxt1 || f == Format::Dxt2 || f == Format::Dxt3 || f == Format::Dxt4 ||
           f == Format::Dxt5;
}

bool IsDepthFormat(Format f) {
    switch (f) {
    case Format::D16Lockable:
    case Format::D32:
    case Format::D15S1:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D16:
        return true;
    default:
        return false;
    }
}

// For DXT formats this is the average bits per texel: a DXT1 block packs 16 texels into 8 bytes (4
// bits each), and the others use 16 bytes (8 bits each). Unknown formats give 0, so their pitch is
// 0 too.
uint32_t FormatBits(Format f) {
    switch (f) {
    case Format::R8G8B8:
        return 24;
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A8B8G8R8:
    case Format::X8B8G8R8:
    case Format::D32:
    case Format::D24S8:
    case Format::D24X8:
        return 32;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
    case Format::A8L8:
    case Format::D16Lockable:
    case Format::D15S1:
    case Format::D16:
    case Format::Index16:
        return 16;
    case Format::Index32:
        return 32;
    case Format::A8:
    case Format::L8:
        return 8;
    case Format::Dxt1:
        return 4;
    case Format::Dxt2:
    case Format::Dxt3:
    case Format::Dxt4:
    case Format::Dxt5:
        return 8;
    default:
        return 0;
    }
}

// Compressed pitch counts 4x4 block columns: a 10-pixel-wide DXT1 level is 3 blocks of 8 bytes, 24
// bytes. Uncompressed pitch is width times whole bytes per pixel, so R8G8B8 gives 3 bytes per
// pixel.
uint32_t LevelPitch(Format f, uint32_t width) {
    if (IsCompressed(f)) return ((width + 3) / 4) * (f == Format::Dxt1 ? 8 : 16);
    return width * (FormatBits(f) / 8);
}

// Compressed levels count rows of blocks: a height of 10 is 3 block rows.
uint32_t LevelRows(Format f, uint32_t height) {
    return IsCompressed(f) ? (height + 3) / 4 : height;
}

// A 64x64 DXT5 level has a 256-byte pitch and 16 block rows, 4096 bytes in all.
size_t LevelSize(Format f, uint32_t width, uint32_t height) {
    return size_t(LevelPitch(f, width)) * LevelRows(f, height);
}

// Counts halvings of the larger side down to 1, plus one: 256x64 gives 256, 128, ... , 1, which is
// 9 levels. Sizes 0 and 1 give 1.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
    uint32_t n = 1;
    uint32_t s = std::max(width, height);
    while (s > 1) {
        s >>= 1;
        ++n;
    }
    return n;
}

// Index into the transforms array: World 0, View 1, Projection 2, and states 16 to 23 map to 3 to
// 10. Anything else is -1. TransformOfSlot is the inverse.
int TransformSlot(TransformState state) {
    const uint32_t s = static_cast<uint32_t>(state);
    if (s == static_cast<uint32_t>(TransformState::World)) return 0;
    if (s == static_cast<uint32_t>(TransformState::View)) return 1;
    if (s == static_cast<uint32_t>(TransformState::Projection)) return 2;
    if (s >= 16 && s <= 23) return int(3 + s - 16);
    return -1;
}

// Resets every member first, so anything not set below keeps its value-initialised default. Float
// states are stored as bit patterns through FloatBits.
void DeviceState::SetDefaults(bool zEnable, uint32_t width, uint32_t height) {
    *this = DeviceState{};
    auto rs = [&](RS s, uint32_t v) { renderStates[static_cast<uint32_t>(s)] = v; };
    rs(RS::ZEnable, zEnable ? zb::True : zb::False);
    rs(RS::FillMode, fill::Solid);
    rs(RS::ShadeMode, shade::Gouraud);
    rs(RS::ZWriteEnable, 1);
    rs(RS::LastPixel, 1);
    rs(RS::SrcBlend, blend::One);
    rs(RS::DestBlend, blend::Zero);
    rs(RS::CullMode, cull::CCW);
    rs(RS::ZFunc, cmp::LessEqual);
    rs(RS::AlphaFunc, cmp::Always);
    rs(RS::FogEnd, FloatBits(1.0f));
    rs(RS::FogDensity, FloatBits(1.0f));
    rs(RS::StencilFail, stencilop::Keep);
    rs(RS::StencilZFail, stencilop::Keep);
    rs(RS::StencilPass, stencilop::Keep);
    rs(RS::StencilFunc, cmp::Always);
    rs(RS::StencilMask, 0xFFFFFFFFu);
    rs(RS::StencilWriteMask, 0xFFFFFFFFu);
    rs(RS::TextureFactor, 0xFFFFFFFFu);
    rs(RS::Clipping, 1);
    rs(RS::Lighting, 1);
    rs(RS::ColorVertex, 1);
    rs(RS::LocalViewer, 1);
    rs(RS::DiffuseMaterialSource, mcs::Color1);
    rs(RS::SpecularMaterialSource, mcs::Color2);
    rs(RS::AmbientMaterialSource, mcs::Material);
    rs(RS::EmissiveMaterialSource, mcs::Material);
    rs(RS::PointSize, FloatBits(1.0f));
    rs(RS::PointSizeMin, FloatBits(1.0f));
    rs(RS::PointScaleA, FloatBits(1.0f));
    rs(RS::MultisampleAntialias, 1);
    rs(RS::MultisampleMask, 0xFFFFFFFFu);
    rs(RS::PointSizeMax, FloatBits(64.0f));
    rs(RS::ColorWriteEnable, 0xF);
    rs(RS::ColorWriteEnable1, 0xF);
    rs(RS::ColorWriteEnable2, 0xF);
    rs(RS::ColorWriteEnable3, 0xF);
    rs(RS::BlendOp, blendop::Add);
    rs(RS::BlendFactor, 0xFFFFFFFFu);
    rs(RS::SrcBlendAlpha, blend::One);
    rs(RS::DestBlendAlpha, blend::Zero);
    rs(RS::BlendOpAlpha, blendop::Add);

    // Stage 0 multiplies the texture colour with the current colour and takes alpha from the
    // texture. Every later stage is disabled, and stage i reads texture-coordinate set i.
    for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
        auto& st = stageStates[i];
        auto set = [&](TSS s, uint32_t v) { st[static_cast<uint32_t>(s)] = v; };
        set(TSS::ColorOp, i == 0 ? top::Modulate : top::Disable);
        set(TSS::ColorArg1, ta::Texture);
        set(TSS::ColorArg2, ta::Current);
        set(TSS::AlphaOp, i == 0 ? top::SelectArg1 : top::Disable);
        set(TSS::AlphaArg1, ta::Texture);
        set(TSS::AlphaArg2, ta::Current);
        set(TSS::TexCoordIndex, i);
        set(TSS::ColorArg0, ta::Current);
        set(TSS::AlphaArg0, ta::Current);
        set(TSS::ResultArg, ta::Current);
    }
    // Every sampler wraps on all three axes with point filtering and no mipmap filtering.
    for (auto& s : samplerStates) {
        s[static_cast<uint32_t>(SS::AddressU)] = address::Wrap;
        s[static_cast<uint32_t>(SS::AddressV)] = address::Wrap;
        s[static_cast<uint32_t>(SS::AddressW)] = address::Wrap;
        s[static_cast<uint32_t>(SS::MagFilter)] = filter::Point;
        s[static_cast<uint32_t>(SS::MinFilter)] = filter::Point;
        s[static_cast<uint32_t>(SS::MipFilter)] = filter::None;
        s[static_cast<uint32_t>(SS::MaxAnisotropy)] = 1;
    }
    for (auto& m : transforms)
        m = Matrix::Identity();
    // The viewport covers the whole width x height target with depth 0 to 1.
    viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
}

// The inverse of FloatBits, for render states that hold a float.
float DeviceState::RsFloat(RS s) const {
    float f;
    const uint32_t u = Rs(s);
    std::memcpy(&f, &u, 4);
    return f;
}

const Matrix& DeviceState::Transform(TransformState s) const {
    const int slot = TransformSlot(s);
    // An invalid transform state reads slot 0 (world) instead of indexing with -1.
    return transforms[slot < 0 ? 0 : slot];
}

// A set declaration takes precedence over the bitfield.
std::vector<VertexElement> DeviceState::VertexLayout() const {
    if (declaration) return declaration->Elements();
    return FvfToDeclaration(fvf);
}

// Marks every state as part of the block; CreateBlock uses this for a full capture.
void StateMask::SetAll() {
    renderStates.set();
    for (auto& s : stageStates)
        s.set();
    for (auto& s : samplerStates)
        s.set();
    textures.set();
    transforms.set();
    clipPlanes.set();
    vsConstants.set();
    psConstants.set();
    streams.set();
    material = viewport = vertexFormat = vertexShader = pixelShader = indices = true;
}

namespace {
TransformState TransformOfSlot(uint32_t slot) {
    if (slot == 0) return TransformState::World;
    if (slot == 1) return TransformState::View;
    if (slot == 2) return TransformState::Projection;
    // Slots from 3 up map back to 16 + slot - 3, so slot 4 is state 17.
    return static_cast<TransformState>(16 + slot - 3);
}
} // namespace

// Copies only the masked entries from the device's state; every other entry in values is left as
// it was.
void StateBlock::Capture(const Device& device) {
    const DeviceState& cur = device.State();
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        if (mask.renderStates[i]) values.renderStates[i] = cur.renderStates[i];
    for (uint32_t s = 0; s < kMaxTextureStages; ++s)
        for (uint32_t i = 0; i < kStageStateCount; ++i)
            if (mask.stageStates[s][i]) values.stageStates[s][i] = cur.stageStates[s][i];
    for (uint32_t s = 0; s < kMaxSamplers; ++s)
        for (uint32_t i = 0; i < kSamplerStateCount; ++i)
            if (mask.samplerStates[s][i]) values.samplerStates[s][i] = cur.samplerStates[s][i];
    for (uint32_t s = 0; s < kMaxSamplers; ++s)
        if (mask.textures[s]) values.textures[s] = cur.textures[s];
    for (uint32_t s = 0; s < kTransformSlots; ++s)
        if (mask.transforms[s]) values.transforms[s] = cur.transforms[s];
    for (uint32_t s = 0; s < kMaxClipPlanes; ++s)
        if (mask.clipPlanes[s]) values.clipPlanes[s] = cur.clipPlanes[s];
    for (uint32_t s = 0; s < kMaxVsConstants; ++s)
        if (mask.vsConstants[s]) values.vsConstants[s] = cur.vsConstants[s];
    for (uint32_t s = 0; s < kMaxPsConstants; ++s)
        if (mask.psConstants[s]) values.psConstants[s] = cur.psConstants[s];
    for (uint32_t s = 0; s < kMaxStreams; ++s)
        if (mask.streams[s]) values.streams[s] = cur.streams[s];
    if (mask.material) values.material = cur.material;
    if (mask.viewport) values.viewport = cur.viewport;
    // The bitfield and the declaration travel together under the one vertexFormat flag.
    if (mask.vertexFormat) {
        values.fvf = cur.fvf;
        values.declaration = cur.declaration;
    }
    if (mask.vertexShader) values.vertexShader = cur.vertexShader;
    if (mask.pixelShader) values.pixelShader = cur.pixelShader;
    if (mask.indices) values.indices = cur.indices;
}

// Replays only the masked entries, through the device's own setters, in a fixed order: render,
// stage and sampler states first; the vertex format, shaders and indices last.
void StateBlock::Apply(Device& device) const {
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        if (mask.renderStates[i]) device.SetRenderState(static_cast<RS>(i), values.renderStates[i]);
    for (uint32_t s = 0; s < kMaxTextureStages; ++s)
        for (uint32_t i = 0; i < kStageStateCount; ++i)
            if (mask.stageStates[s][i])
                device.SetTextureStageState(s, static_cast<TSS>(i), values.stageStates[s][i]);
    for (uint32_t s = 0; s < kMaxSamplers; ++s)
        for (uint32_t i = 0; i < kSamplerStateCount; ++i)
            if (mask.samplerStates[s][i])
                device.SetSamplerState(s, static_cast<SS>(i), values.samplerStates[s][i]);
    for (uint32_t s = 0; s < kMaxSamplers; ++s)
        if (mask.textures[s]) device.SetTexture(s, values.textures[s]);
    for (uint32_t s = 0; s < kTransformSlots; ++s)
        if (mask.transforms[s]) device.SetTransform(TransformOfSlot(s), values.transforms[s]);
    for (uint32_t s = 0; s < kMaxClipPlanes; ++s)
        if (mask.clipPlanes[s]) device.SetClipPlane(s, values.clipPlanes[s].data());
    // Constants go in runs so that one block apply is not hundreds of calls.
    for (uint32_t s = 0; s < kMaxVsConstants;) {
        if (!mask.vsConstants[s]) {
            ++s;
            continue;
        }
        // Extends the run over consecutive flagged registers: flags 4 to 7 become one call with
        // start 4 and count 4.
        uint32_t e = s;
        while (e < kMaxVsConstants && mask.vsConstants[e])
            ++e;
        device.SetVertexShaderConstantF(s, values.vsConstants[s].data(), e - s);
        s = e;
    }
    for (uint32_t s = 0; s < kMaxPsConstants;) {
        if (!mask.psConstants[s]) {
            ++s;
            continue;
        }
        uint32_t e = s;
        while (e < kMaxPsConstants && mask.psConstants[e])
            ++e;
        device.SetPixelShaderConstantF(s, values.psConstants[s].data(), e - s);
        s = e;
    }
    for (uint32_t s = 0; s < kMaxStreams; ++s)
        if (mask.streams[s])
            device.SetStreamSource(s, values.streams[s].buffer, values.streams[s].offset,
                                   values.streams[s].stride);
    if (mask.material) device.SetMaterial(values.material);
    if (mask.viewport) device.SetViewport(values.viewport);
    if (mask.vertexFormat) {
        // A saved declaration is restored in preference to the bitfield, matching VertexLayout.
        if (values.declaration)
            device.SetVertexDeclaration(values.declaration);
        else
            device.SetFVF(values.fvf);
    }
    if (mask.vertexShader) device.SetVertexShader(values.vertexShader);
    if (mask.pixelShader) device.SetPixelShader(values.pixelShader);
    if (mask.indices) device.SetIndices(values.indices);
}

// ---------------------------------------------------------------------------------------------------------
// StateShadow

namespace {
// Index 0 is rejected, and each index must be below its table's count.
bool ValidRenderState(uint32_t s) {
    return s > 0 && s < kRenderStateCount;
}
bool ValidStageState(uint32_t s) {
    return s > 0 && s < kStageStateCount;
}
bool ValidSamplerState(uint32_t s) {
    return s > 0 && s < kSamplerStateCount;
}
} // namespace

// Every setter follows one pattern: validate, store into Target(), and flag the entry in Mask()
// when there is one, so a recording block later applies exactly what was set.
HRESULT StateShadow::SetRenderState(RS state, uint32_t value) {
    const uint32_t s = static_cast<uint32_t>(state);
    if (!ValidRenderState(s)) return D3DERR_INVALIDCALL;
    Target().renderStates[s] = value;
    if (auto* m = Mask()) m->renderStates.set(s);
    return D3D_OK;
}

HRESULT StateShadow::SetTextureStageState(uint32_t stage, TSS state, uint32_t value) {
    const uint32_t s = static_cast<uint32_t>(state);
    if (stage >= kMaxTextureStages || !ValidStageState(s)) return D3DERR_INVALIDCALL;
    Target().stageStates[stage][s] = value;
    if (auto* m = Mask()) m->stageStates[stage].set(s);
    return D3D_OK;
}

HRESULT StateShadow::SetSamplerState(uint32_t sampler, SS state, uint32_t value) {
    const uint32_t s = static_cast<uint32_t>(state);
    if (sampler >= kMaxSamplers || !ValidSamplerState(s)) return D3DERR_INVALIDCALL;
    Target().samplerStates[sampler][s] = value;
    if (auto* m = Mask()) m->samplerStates[sampler].set(s);
    return D3D_OK;
}

HRESULT StateShadow::SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) {
    if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
    Target().textures[stage] = std::move(texture);
    if (auto* m = Mask()) m->textures.set(stage);
    return D3D_OK;
}

HRESULT StateShadow::SetTransform(TransformState state, const Matrix& mat) {
    const int slot = TransformSlot(state);
    if (slot < 0) return D3DERR_INVALIDCALL;
    Target().transforms[slot] = mat;
    if (auto* m = Mask()) m->transforms.set(slot);
    return D3D_OK;
}

HRESULT StateShadow::SetMaterial(const Material& mat) {
    Target().material = mat;
    if (auto* m = Mask()) m->material = true;
    return D3D_OK;
}

HRESULT StateShadow::SetViewport(const Viewport& vp) {
    // Rejects an empty viewport and any depth range outside 0 to 1 or inverted; minZ 0.5 with maxZ
    // 0.2 fails.
    if (vp.width == 0 || vp.height == 0 || vp.minZ < 0 || vp.maxZ > 1 || vp.minZ > vp.maxZ)
        return D3DERR_INVALIDCALL;
    Target().viewport = vp;
    if (auto* m = Mask()) m->viewport = true;
    return D3D_OK;
}

HRESULT StateShadow::SetClipPlane(uint32_t index, const float plane[4]) {
    if (index >= kMaxClipPlanes || !plane) return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, Target().clipPlanes[index].begin());
    if (auto* m = Mask()) m->clipPlanes.set(index);
    return D3D_OK;
}

HRESULT StateShadow::SetFVF(uint32_t f) {
    // 0 is accepted explicitly because FvfToDeclaration returns empty for it. Clearing the
    // declaration makes VertexLayout use the bitfield.
    if (f != 0 && FvfToDeclaration(f).empty()) return D3DERR_INVALIDCALL;
    Target().fvf = f;
    Target().declaration.reset();
    if (auto* m = Mask()) m->vertexFormat = true;
    return D3D_OK;
}

HRESULT StateShadow::SetVertexDeclaration(std::shared_ptr<VertexDeclaration> decl) {
    // The bitfield is derived from the elements; it is 0 when they have no bitfield form or decl
    // is null.
    Target().fvf = decl ? DeclarationToFvf(decl->Elements()) : 0;
    Target().declaration = std::move(decl);
    if (auto* m = Mask()) m->vertexFormat = true;
    return D3D_OK;
}

HRESULT StateShadow::SetVertexShader(std::shared_ptr<VertexShader> shader) {
    Target().vertexShader = std::move(shader);
    if (auto* m = Mask()) m->vertexShader = true;
    return D3D_OK;
}

HRESULT StateShadow::SetPixelShader(std::shared_ptr<PixelShader> shader) {
    Target().pixelShader = std::move(shader);
    if (auto* m = Mask()) m->pixelShader = true;
    return D3D_OK;
}

HRESULT StateShadow::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    // Each register is four floats, so data must hold count * 4 of them. The range is checked as
    // count > max - start so start + count cannot overflow; start == max passes only with count 0.
    if (!data || start > kMaxVsConstants || count > kMaxVsConstants - start) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i) {
        std::copy(data + i * 4, data + i * 4 + 4, Target().vsConstants[start + i].begin());
        if (auto* m = Mask()) m->vsConstants.set(start + i);
    }
    return D3D_OK;
}

HRESULT StateShadow::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    if (!data || start > kMaxPsConstants || count > kMaxPsConstants - start) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i) {
        std::copy(data + i * 4, data + i * 4 + 4, Target().psConstants[start + i].begin());
        if (auto* m = Mask()) m->psConstants.set(start + i);
    }
    return D3D_OK;
}

HRESULT StateShadow::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                                     uint32_t stride) {
    if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
    Target().streams[stream] = StreamSource{std::move(buffer), offset, stride};
    if (auto* m = Mask()) m->streams.set(stream);
    return D3D_OK;
}

HRESULT StateShadow::SetIndices(std::shared_ptr<IndexBuffer> buffer) {
    Target().indices = std::move(buffer);
    if (auto* m = Mask()) m->indices = true;
    return D3D_OK;
}

HRESULT StateShadow::GetRenderState(RS state, uint32_t& out) const {
    const uint32_t s = static_cast<uint32_t>(state);
    if (!ValidRenderState(s)) return D3DERR_INVALIDCALL;
    // Getters read `current`.
    out = current.renderStates[s];
    return D3D_OK;
}

HRESULT StateShadow::GetTextureStageState(uint32_t stage, TSS state, uint32_t& out) const {
    const uint32_t s = static_cast<uint32_t>(state);
    if (stage >= kMaxTextureStages || !ValidStageState(s)) return D3DERR_INVALIDCALL;
    out = current.stageStates[stage][s];
    return D3D_OK;
}

HRESULT StateShadow::GetSamplerState(uint32_t sampler, SS state, uint32_t& out) const {
    const uint32_t s = static_cast<uint32_t>(state);
    if (sampler >= kMaxSamplers || !ValidSamplerState(s)) return D3DERR_INVALIDCALL;
    out = current.samplerStates[sampler][s];
    return D3D_OK;
}

HRESULT StateShadow::GetTransform(TransformState state, Matrix& out) const {
    const int slot = TransformSlot(state);
    if (slot < 0) return D3DERR_INVALIDCALL;
    out = current.transforms[slot];
    return D3D_OK;
}

HRESULT StateShadow::GetClipPlane(uint32_t index, float out[4]) const {
    if (index >= kMaxClipPlanes || !out) return D3DERR_INVALIDCALL;
    std::copy(current.clipPlanes[index].begin(), current.clipPlanes[index].end(), out);
    return D3D_OK;
}

HRESULT StateShadow::GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const {
    if (!out || start > kMaxVsConstants || count > kMaxVsConstants - start) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i)
        std::copy(current.vsConstants[start + i].begin(), current.vsConstants[start + i].end(), out + i * 4);
    return D3D_OK;
}

HRESULT StateShadow::GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const {
    if (!out || start > kMaxPsConstants || count > kMaxPsConstants - start) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i)
        std::copy(current.psConstants[start + i].begin(), current.psConstants[start + i].end(), out + i * 4);
    return D3D_OK;
}

HRESULT StateShadow::BeginRecording() {
    // Only one recording may be open at a time.
    if (recording_) return D3DERR_INVALIDCALL;
    recording_ = std::make_shared<StateBlock>();
    // Unset parts of a recorded block are never applied; start them from the current state so that a
    // later Capture has sensible neighbours.
    recording_->values = current;
    return D3D_OK;
}

HRESULT StateShadow::EndRecording(std::shared_ptr<StateBlock>& out) {
    if (!recording_) return D3DERR_INVALIDCALL;
    // Hands the block to the caller and leaves the shadow not recording, so BeginRecording may be
    // called again.
    out = std::move(recording_);
    recording_.reset();
    return D3D_OK;
}

HRESULT StateShadow::CreateBlock(StateBlockType type, const Device& device,
                                 std::shared_ptr<StateBlock>& out) const {
    // Only full blocks are supported; any other type fails without touching out.
    if (type != StateBlockType::All) return D3DERR_INVALIDCALL;
    auto block = std::make_shared<StateBlock>();
    block->mask.SetAll();
    block->Capture(device);
    out = std::move(block);
    return D3D_OK;
}

} // namespace plat::gfx
