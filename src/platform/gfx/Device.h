// The graphics device the engine draws through.
//
// The engine was written against a fixed-function-plus-shader-model-1 device: render states, texture
// stages, samplers, flexible vertex formats, resources in pools with Lock/Unlock, device loss and reset.
// This interface keeps that shape so the drawing code reads naturally, but it is our own plain C++:
// resources are shared_ptr-owned objects, no reference counting by hand. Every numeric value below (state
// numbers, blend factors, address modes, formats, vertex-format bits, usages, lock flags) is the number
// the game's data files and code use, so values read from data can be passed straight through.
//
// Conventions a back end must keep: matrices are row-major with row vectors (v' = v * M), the space is
// left-handed, clip-space depth runs 0..1, front faces are clockwise, pixel centres sit on integers, and
// pre-transformed (XYZRHW) vertices are in pixels.
//
// Every back end keeps the full state in a DeviceState (defaults as a freshly created device has them)
// and reads it when a draw happens; StateBlock works over any back end through the public calls.
#pragma once

#include "platform/Result.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plat::gfx {

// ---------------------------------------------------------------------------------------------------------
// Plain value types

// 4 x 4 float matrix, row-major, row-vector convention; layout-compatible with the engine's math matrix.
struct Matrix {
    float m[4][4];
    static Matrix Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
    bool operator==(const Matrix&) const = default;
};

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorValue&) const = default;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
    bool operator==(const Material&) const = default;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
    bool operator==(const Viewport&) const = default;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct GammaRamp {
    uint16_t red[256], green[256], blue[256];
    bool operator==(const GammaRamp&) const = default;
};

// ---------------------------------------------------------------------------------------------------------
// Enumerations with the numbers the data and the drawing code use

enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    X4R4G4B4 = 30,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    L8 = 50,
    A8L8 = 51,
    D16Lockable = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D16 = 80,
    VertexData = 100,
    Index16 = 101,
    Index32 = 102,
    Dxt1 = 0x31545844, // four-character codes "DXT1".."DXT5"
    Dxt2 = 0x32545844,
    Dxt3 = 0x33545844,
    Dxt4 = 0x34545844,
    Dxt5 = 0x35545844,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
    // Not resources on the original device, but objects the device creates all the same.
    VertexShader = 100,
    PixelShader = 101,
    VertexDeclaration = 102,
};

enum class TransformState : uint32_t {
    View = 2,
    Projection = 3,
    Texture0 = 16, // .. Texture7 = 23
    World = 256,
};

enum class CubeFace : uint32_t {
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5
};

// Render states (the state number is the index into DeviceState::renderStates).
enum class RS : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36, // float bits
    FogEnd = 37,   // float bits
    FogDensity = 38,
    RangeFogEnable = 48,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Wrap0 = 128,
    Clipping = 136,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    VertexBlend = 151,
    ClipPlaneEnable = 152,
    PointSize = 154,
    PointSizeMin = 155,
    PointSpriteEnable = 156,
    PointScaleEnable = 157,
    PointScaleA = 158,
    PointScaleB = 159,
    PointScaleC = 160,
    MultisampleAntialias = 161,
    MultisampleMask = 162,
    PointSizeMax = 166,
    IndexedVertexBlendEnable = 167,
    ColorWriteEnable = 168,
    TweenFactor = 170,
    BlendOp = 171,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175,
    AntialiasedLineEnable = 176,
    TwoSidedStencilMode = 185,
    ColorWriteEnable1 = 190,
    ColorWriteEnable2 = 191,
    ColorWriteEnable3 = 192,
    BlendFactor = 193,
    SrgbWriteEnable = 194,
    DepthBias = 195,
    SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207,
    DestBlendAlpha = 208,
    BlendOpAlpha = 209,
};
inline constexpr uint32_t kRenderStateCount = 210;

// Texture-stage states.
enum class TSS : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    BumpEnvMat00 = 7, // float bits
    BumpEnvMat01 = 8,
    BumpEnvMat10 = 9,
    BumpEnvMat11 = 10,
    TexCoordIndex = 11,
    BumpEnvLScale = 22,
    BumpEnvLOffset = 23,
    TextureTransformFlags = 24,
    ColorArg0 = 26,
    AlphaArg0 = 27,
    ResultArg = 28,
    Constant = 32,
};
inline constexpr uint32_t kStageStateCount = 33;

// Sampler states.
enum class SS : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MipMapLodBias = 8, // float bits
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
    SrgbTexture = 11,
};
inline constexpr uint32_t kSamplerStateCount = 14;

inline constexpr uint32_t kMaxTextureStages = 8; // fixed-function stages
inline constexpr uint32_t kMaxSamplers = 20;     // texture bindings 0..19
inline constexpr uint32_t kMaxVsConstants = 256; // vertex shader c0..c255
inline constexpr uint32_t kMaxPsConstants = 224; // pixel shader float constants
inline constexpr uint32_t kMaxClipPlanes = 6;
inline constexpr uint32_t kMaxStreams = 4;

// Values of the states above, grouped by what they mean.
namespace cull {
inline constexpr uint32_t None = 1, CW = 2, CCW = 3;
}
namespace blend {
inline constexpr uint32_t Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
                          DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
                          BothSrcAlpha = 12, BothInvSrcAlpha = 13, BlendFactor = 14, InvBlendFactor = 15;
}
namespace blendop {
inline constexpr uint32_t Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
}
namespace cmp {
inline constexpr uint32_t Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6,
                          GreaterEqual = 7, Always = 8;
}
namespace zb {
inline constexpr uint32_t False = 0, True = 1, UseW = 2;
}
namespace fill {
inline constexpr uint32_t Point = 1, Wireframe = 2, Solid = 3;
}
namespace shade {
inline constexpr uint32_t Flat = 1, Gouraud = 2;
}
namespace fog {
inline constexpr uint32_t None = 0, Exp = 1, Exp2 = 2, Linear = 3;
}
namespace stencilop {
inline constexpr uint32_t Keep = 1, Zero = 2, Replace = 3;
}
namespace mcs {
inline constexpr uint32_t Material = 0, Color1 = 1, Color2 = 2;
}
namespace address {
inline constexpr uint32_t Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5;
}
namespace filter {
inline constexpr uint32_t None = 0, Point = 1, Linear = 2, Anisotropic = 3;
}
// Texture-stage operations.
namespace top {
inline constexpr uint32_t Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5,
                          Modulate4x = 6, Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10,
                          AddSmooth = 11, BlendDiffuseAlpha = 12, BlendTextureAlpha = 13,
                          BlendFactorAlpha = 14, BlendTextureAlphaPM = 15, BlendCurrentAlpha = 16,
                          Premodulate = 17, ModulateAlphaAddColor = 18, ModulateColorAddAlpha = 19,
                          ModulateInvAlphaAddColor = 20, ModulateInvColorAddAlpha = 21, BumpEnvMap = 22,
                          BumpEnvMapLuminance = 23, DotProduct3 = 24, MultiplyAdd = 25, Lerp = 26;
}
// Texture-stage arguments.
namespace ta {
inline constexpr uint32_t SelectMask = 0x0F, Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4,
                          Temp = 5, Constant = 6, Complement = 0x10, AlphaReplicate = 0x20;
}
// Texture-transform flags.
namespace ttff {
inline constexpr uint32_t Disable = 0, Count1 = 1, Count2 = 2, Count3 = 3, Count4 = 4, Projected = 256;
}
namespace usage {
inline constexpr uint32_t RenderTarget = 0x1, DepthStencil = 0x2, WriteOnly = 0x8, SoftwareProcessing = 0x10,
                          DoNotClip = 0x20, Points = 0x40, Dynamic = 0x200, AutoGenMipMap = 0x400;
}
namespace lock {
inline constexpr uint32_t ReadOnly = 0x10, NoSysLock = 0x800, NoOverwrite = 0x1000, Discard = 0x2000,
                          NoDirtyUpdate = 0x8000;
}
namespace clear {
inline constexpr uint32_t Target = 0x1, ZBuffer = 0x2, Stencil = 0x4;
}
namespace gammaflag {
inline constexpr uint32_t NoCalibration = 0, Calibrate = 1;
}

// Flexible vertex format bits.
namespace fvf {
inline constexpr uint32_t XYZ = 0x002, XYZRHW = 0x004, XYZB1 = 0x006, XYZB2 = 0x008, XYZB3 = 0x00A,
                          XYZB4 = 0x00C, XYZB5 = 0x00E, XYZW = 0x4002, PositionMask = 0x400E, Normal = 0x010,
                          PSize = 0x020, Diffuse = 0x040, Specular = 0x080, TexCountMask = 0xF00,
                          TexCountShift = 8, LastBetaUByte4 = 0x1000, LastBetaColor = 0x8000;
constexpr uint32_t Tex(uint32_t n) {
    return n << TexCountShift;
}
// Size code of texture coordinate set `set`: 0 = 2 floats (the default), 1 = 3, 2 = 4, 3 = 1.
constexpr uint32_t TexCoordSize3(uint32_t set) {
    return 1u << (set * 2 + 16);
}
constexpr uint32_t TexCoordSize4(uint32_t set) {
    return 2u << (set * 2 + 16);
}
constexpr uint32_t TexCoordSize1(uint32_t set) {
    return 3u << (set * 2 + 16);
}
} // namespace fvf

// Capability bits the engine reads.
namespace caps2 {
inline constexpr uint32_t FullScreenGamma = 0x20000, CanCalibrateGamma = 0x100000,
                          DynamicTextures = 0x20000000, CanAutoGenMipMap = 0x40000000;
}
namespace rastercaps {
inline constexpr uint32_t MipMapLodBias = 0x2000, Fog = 0x100, ZFog = 0x200000;
}
namespace texopcaps {
inline constexpr uint32_t BumpEnvMap = 0x200000, BumpEnvMapLuminance = 0x400000;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}

// State-block kinds.
enum class StateBlockType : uint32_t { All = 1, PixelState = 2, VertexState = 3 };

// ---------------------------------------------------------------------------------------------------------
// Vertex declarations

namespace decltype_ {
inline constexpr uint8_t Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Color = 4, UByte4 = 5, Short2 = 6,
                         Short4 = 7, UByte4N = 8, Unused = 17;
}
namespace declusage {
inline constexpr uint8_t Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
                         Tangent = 6, Binormal = 7, PositionT = 9, Color = 10, Fog = 11;
}

struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = decltype_::Unused;
    uint8_t method = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    bool operator==(const VertexElement&) const = default;
};

// Byte size of one element type (0 for Unused or unknown).
uint32_t DeclTypeSize(uint8_t type);
// Size in bytes of one vertex of an FVF; 0 for an invalid FVF.
uint32_t FvfVertexSize(uint32_t fvf);
// Number of texture coordinate sets of an FVF.
inline uint32_t FvfTexCount(uint32_t fvf) {
    return (fvf & fvf::TexCountMask) >> fvf::TexCountShift;
}
// The elements an FVF lays out, in memory order, on stream 0. Empty for an invalid FVF.
std::vector<VertexElement> FvfToDeclaration(uint32_t fvf);
// The FVF matching a declaration, or 0 when it cannot be expressed as one.
uint32_t DeclarationToFvf(std::span<const VertexElement> decl);
// Vertex size of stream `stream` of a declaration (end of its furthest element).
uint32_t DeclarationVertexSize(std::span<const VertexElement> decl, uint16_t stream = 0);
// The element of the given usage and index, or null.
const VertexElement* FindElement(std::span<const VertexElement> decl, uint8_t usage, uint8_t usageIndex);

// Vertices a draw of `count` primitives consumes.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitiveCount);

// ---------------------------------------------------------------------------------------------------------
// Formats

bool IsCompressed(Format f); // the DXT kinds: 4 x 4 blocks
bool IsDepthFormat(Format f);
// Bits per texel of an uncompressed format; for DXT1 4 and for DXT2..5 8. 0 for unknown formats.
uint32_t FormatBits(Format f);
// Row pitch of a tightly packed level (for DXT the bytes of one row of blocks).
uint32_t LevelPitch(Format f, uint32_t width);
// Rows of blocks (DXT) or texel rows of a level.
uint32_t LevelRows(Format f, uint32_t height);
// Bytes of a whole tightly packed level.
size_t LevelSize(Format f, uint32_t width, uint32_t height);
// Levels of a full mip chain down to 1 x 1.
uint32_t FullMipCount(uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------------------------------------
// Resources

struct SurfaceDesc {
    Format format = Format::Unknown;
    ResourceType type = ResourceType::Surface;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t width = 0, height = 0;
};

struct LockedRect {
    int32_t pitch = 0; // bytes from one row (of blocks for DXT) to the next
    void* bits = nullptr;
};

struct BufferDesc {
    ResourceType type = ResourceType::VertexBuffer;
    Format format = Format::VertexData; // Index16 or Index32 for index buffers
    uint32_t usage = 0;
    Pool pool = Pool::Default;
    uint32_t size = 0;
    uint32_t fvf = 0; // vertex buffers only
};

class Resource {
public:
    virtual ~Resource() = default;
    virtual ResourceType Type() const = 0;
    // A number unique within the device for the device's lifetime; tests and logs refer to it.
    virtual uint64_t Id() const = 0;
};

class Surface : public Resource {
public:
    ResourceType Type() const override { return ResourceType::Surface; }
    virtual SurfaceDesc GetDesc() const = 0;
    // rect null locks the whole surface. DXT surfaces lock whole 4 x 4 blocks.
    virtual HRESULT LockRect(LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual uint32_t GetLevelCount() const = 0;
    virtual Format GetFormat() const = 0;
    virtual Pool GetPool() const = 0;
    virtual uint32_t GetUsage() const = 0;
    // Filter used when levels are generated (AUTOGENMIPMAP); filter::Linear by default.
    virtual HRESULT SetAutoGenFilterType(uint32_t filterType) = 0;
    virtual uint32_t GetAutoGenFilterType() const = 0;
};

class Texture : public BaseTexture {
public:
    ResourceType Type() const override { return ResourceType::Texture; }
    virtual HRESULT GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    // The surface of one level; it shares the texture's texels and keeps the texture alive.
    virtual HRESULT GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>& out) = 0;
    virtual HRESULT LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    ResourceType Type() const override { return ResourceType::CubeTexture; }
    virtual HRESULT GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    virtual HRESULT GetCubeMapSurface(CubeFace face, uint32_t level, std::shared_ptr<Surface>& out) = 0;
    virtual HRESULT LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect,
                             uint32_t flags) = 0;
    virtual HRESULT UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VertexBuffer : public Resource {
public:
    ResourceType Type() const override { return ResourceType::VertexBuffer; }
    virtual BufferDesc GetDesc() const = 0;
    // size 0 with offset 0 locks the whole buffer.
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IndexBuffer : public Resource {
public:
    ResourceType Type() const override { return ResourceType::IndexBuffer; }
    virtual BufferDesc GetDesc() const = 0;
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

// Shaders are created from the assembled program that plat::shader produces; the device keeps the
// bytes and the back end interprets them.
class VertexShader : public Resource {
public:
    ResourceType Type() const override { return ResourceType::VertexShader; }
    virtual const std::vector<uint8_t>& Code() const = 0;
};

class PixelShader : public Resource {
public:
    ResourceType Type() const override { return ResourceType::PixelShader; }
    virtual const std::vector<uint8_t>& Code() const = 0;
};

class VertexDeclaration : public Resource {
public:
    ResourceType Type() const override { return ResourceType::VertexDeclaration; }
    // Without the terminating element.
    virtual const std::vector<VertexElement>& Elements() const = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Device description

struct Caps {
    uint32_t caps2 = caps2::FullScreenGamma | caps2::DynamicTextures | caps2::CanAutoGenMipMap;
    uint32_t rasterCaps = rastercaps::MipMapLodBias | rastercaps::Fog;
    uint32_t textureOpCaps = texopcaps::BumpEnvMap;
    uint32_t maxTextureBlendStages = 8;
    uint32_t maxSimultaneousTextures = 8;
    uint32_t maxTextureWidth = 4096, maxTextureHeight = 4096;
    uint32_t maxUserClipPlanes = 6;
    uint32_t maxStreams = kMaxStreams;
    uint32_t maxPrimitiveCount = 0xFFFFF;
    uint32_t maxVertexIndex = 0xFFFFF;
    uint32_t vertexShaderVersion = VertexShaderVersion(1, 1);
    uint32_t maxVertexShaderConst = kMaxVsConstants;
    uint32_t pixelShaderVersion = PixelShaderVersion(1, 4);
    // The range pixel shader 1.x arithmetic keeps: colour registers stay within [-1, 1].
    float pixelShader1xMaxValue = 1.0f;
    uint32_t maxVShaderInstructionsExecuted = 65535;
    uint32_t maxPShaderInstructionsExecuted = 65535;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::Unknown;
    bool operator==(const DisplayMode&) const = default;
};

struct PresentParameters {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
    Format backBufferFormat = Format::X8R8G8B8;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    Format autoDepthStencilFormat = Format::D24S8;
    uint32_t presentationInterval = 0; // 0 default (vsync), 0x80000000 immediate
};

// ---------------------------------------------------------------------------------------------------------
// The state a device holds, with the values a new device starts with

struct StreamSource {
    std::shared_ptr<VertexBuffer> buffer;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

// Slots of DeviceState::transforms.
inline constexpr uint32_t kTransformSlots = 11; // world, view, projection, texture 0..7
// Slot of a transform state, or -1 for states the device does not keep.
int TransformSlot(TransformState state);

struct StateBlock;

struct DeviceState {
    std::array<uint32_t, kRenderStateCount> renderStates{};
    std::array<std::array<uint32_t, kStageStateCount>, kMaxTextureStages> stageStates{};
    std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> samplerStates{};
    std::array<std::shared_ptr<BaseTexture>, kMaxSamplers> textures{};
    std::array<Matrix, kTransformSlots> transforms{};
    Material material{};
    Viewport viewport{};
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
    uint32_t fvf = 0; // 0 while a declaration (not made from an FVF) is current
    std::shared_ptr<VertexDeclaration> declaration;
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> pixelShader;
    std::array<std::array<float, 4>, kMaxVsConstants> vsConstants{};
    std::array<std::array<float, 4>, kMaxPsConstants> psConstants{};
    std::array<StreamSource, kMaxStreams> streams{};
    std::shared_ptr<IndexBuffer> indices;
    bool softwareVertexProcessing = false;

    // Defaults of a new (or reset) device: z-buffering as `zEnable` says (on when there is an automatic
    // depth buffer), the viewport covering the back buffer.
    void SetDefaults(bool zEnable, uint32_t backBufferWidth, uint32_t backBufferHeight);

    uint32_t Rs(RS s) const { return renderStates[static_cast<uint32_t>(s)]; }
    float RsFloat(RS s) const;
    uint32_t Tss(uint32_t stage, TSS s) const { return stageStates[stage][static_cast<uint32_t>(s)]; }
    uint32_t Ss(uint32_t sampler, SS s) const { return samplerStates[sampler][static_cast<uint32_t>(s)]; }
    const Matrix& Transform(TransformState s) const;
    // The vertex layout of stream 0 in effect: the declaration, or the FVF's layout.
    std::vector<VertexElement> VertexLayout() const;
};

// Which parts of the state a state block covers.
struct StateMask {
    std::bitset<kRenderStateCount> renderStates;
    std::array<std::bitset<kStageStateCount>, kMaxTextureStages> stageStates;
    std::array<std::bitset<kSamplerStateCount>, kMaxSamplers> samplerStates;
    std::bitset<kMaxSamplers> textures;
    std::bitset<kTransformSlots> transforms;
    std::bitset<kMaxClipPlanes> clipPlanes;
    std::bitset<kMaxVsConstants> vsConstants;
    std::bitset<kMaxPsConstants> psConstants;
    std::bitset<kMaxStreams> streams;
    bool material = false, viewport = false, vertexFormat = false, vertexShader = false, pixelShader = false,
         indices = false;
    void SetAll();
};

class Device;

// A saved set of states. Capture refreshes the covered states from the device; Apply sets them on it.
struct StateBlock {
    DeviceState values;
    StateMask mask;
    void Capture(const Device& device);
    void Apply(Device& device) const;
};

// The state shadow every back end keeps: checks the arguments of the state calls, writes the current
// state, and, between BeginRecording and EndRecording, writes a state block instead (the device state
// is then left alone, and the block's mask grows by each state set).
class StateShadow {
public:
    DeviceState current;

    HRESULT SetRenderState(RS state, uint32_t value);
    HRESULT SetTextureStageState(uint32_t stage, TSS state, uint32_t value);
    HRESULT SetSamplerState(uint32_t sampler, SS state, uint32_t value);
    HRESULT SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture);
    HRESULT SetTransform(TransformState state, const Matrix& m);
    HRESULT SetMaterial(const Material& m);
    HRESULT SetViewport(const Viewport& vp);
    HRESULT SetClipPlane(uint32_t index, const float plane[4]);
    HRESULT SetFVF(uint32_t fvf);
    HRESULT SetVertexDeclaration(std::shared_ptr<VertexDeclaration> decl);
    HRESULT SetVertexShader(std::shared_ptr<VertexShader> shader);
    HRESULT SetPixelShader(std::shared_ptr<PixelShader> shader);
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                            uint32_t stride);
    HRESULT SetIndices(std::shared_ptr<IndexBuffer> buffer);

    HRESULT GetRenderState(RS state, uint32_t& out) const;
    HRESULT GetTextureStageState(uint32_t stage, TSS state, uint32_t& out) const;
    HRESULT GetSamplerState(uint32_t sampler, SS state, uint32_t& out) const;
    HRESULT GetTransform(TransformState state, Matrix& out) const;
    HRESULT GetClipPlane(uint32_t index, float out[4]) const;
    HRESULT GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const;
    HRESULT GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const;

    bool Recording() const { return recording_ != nullptr; }
    HRESULT BeginRecording();
    HRESULT EndRecording(std::shared_ptr<StateBlock>& out);
    // A block covering the whole state (StateBlockType::All), captured now.
    HRESULT CreateBlock(StateBlockType type, const Device& device, std::shared_ptr<StateBlock>& out) const;

private:
    DeviceState& Target() { return recording_ ? recording_->values : current; }
    StateMask* Mask() { return recording_ ? &recording_->mask : nullptr; }
    std::shared_ptr<StateBlock> recording_;
};

// ---------------------------------------------------------------------------------------------------------
// The device

class Device {
public:
    virtual ~Device() = default;

    // --- description
    virtual HRESULT GetDeviceCaps(Caps& out) const = 0;
    virtual HRESULT GetDisplayMode(DisplayMode& out) const = 0;
    // The modes the display offers in one format (the launcher lists them).
    virtual std::vector<DisplayMode> ListDisplayModes(Format format) const = 0;
    // Bytes of texture memory the device reports free.
    virtual uint32_t GetAvailableTextureMem() const = 0;
    virtual const PresentParameters& GetPresentParameters() const = 0;

    // --- the whole state, for state blocks and back ends
    virtual const DeviceState& State() const = 0;

    // --- states
    virtual HRESULT SetRenderState(RS state, uint32_t value) = 0;
    virtual HRESULT GetRenderState(RS state, uint32_t& out) const = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, TSS state, uint32_t value) = 0;
    virtual HRESULT GetTextureStageState(uint32_t stage, TSS state, uint32_t& out) const = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, SS state, uint32_t value) = 0;
    virtual HRESULT GetSamplerState(uint32_t sampler, SS state, uint32_t& out) const = 0;
    virtual HRESULT SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) = 0;
    virtual HRESULT GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>& out) const = 0;
    virtual HRESULT SetTransform(TransformState state, const Matrix& m) = 0;
    virtual HRESULT GetTransform(TransformState state, Matrix& out) const = 0;
    virtual HRESULT SetMaterial(const Material& m) = 0;
    virtual HRESULT GetMaterial(Material& out) const = 0;
    virtual HRESULT SetViewport(const Viewport& vp) = 0;
    virtual HRESULT GetViewport(Viewport& out) const = 0;
    // Plane (a, b, c, d) in world space: points with a x + b y + c z + d >= 0 are kept.
    virtual HRESULT SetClipPlane(uint32_t index, const float plane[4]) = 0;
    virtual HRESULT GetClipPlane(uint32_t index, float out[4]) const = 0;
    virtual HRESULT SetSoftwareVertexProcessing(bool software) = 0;

    // --- vertex input and shaders
    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT GetFVF(uint32_t& out) const = 0;
    virtual HRESULT CreateVertexDeclaration(std::span<const VertexElement> elements,
                                            std::shared_ptr<VertexDeclaration>& out) = 0;
    virtual HRESULT SetVertexDeclaration(std::shared_ptr<VertexDeclaration> decl) = 0;
    virtual HRESULT CreateVertexShader(std::span<const uint8_t> code, std::shared_ptr<VertexShader>& out) = 0;
    virtual HRESULT CreatePixelShader(std::span<const uint8_t> code, std::shared_ptr<PixelShader>& out) = 0;
    virtual HRESULT SetVertexShader(std::shared_ptr<VertexShader> shader) = 0; // null: fixed function
    virtual HRESULT SetPixelShader(std::shared_ptr<PixelShader> shader) = 0;   // null: fixed function
    // `count` four-float registers starting at `start`.
    virtual HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HRESULT GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const = 0;
    virtual HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HRESULT GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                                    uint32_t stride) = 0;
    virtual HRESULT SetIndices(std::shared_ptr<IndexBuffer> buffer) = 0;

    // --- resources (levels 0 = a full mip chain)
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  Format format, Pool pool, std::shared_ptr<Texture>& out) = 0;
    virtual HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                      Pool pool, std::shared_ptr<CubeTexture>& out) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, Pool pool,
                                       std::shared_ptr<VertexBuffer>& out) = 0;
    virtual HRESULT CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool,
                                      std::shared_ptr<IndexBuffer>& out) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                              std::shared_ptr<Surface>& out) = 0;
    virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                                       std::shared_ptr<Surface>& out) = 0;
    // A plain surface in system or scratch memory (screen captures).
    virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                                std::shared_ptr<Surface>& out) = 0;

    // --- render targets and read-back
    virtual HRESULT SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) = 0; // index 0 only
    virtual HRESULT GetRenderTarget(uint32_t index, std::shared_ptr<Surface>& out) const = 0;
    virtual HRESULT SetDepthStencilSurface(std::shared_ptr<Surface> surface) = 0;
    virtual HRESULT GetDepthStencilSurface(std::shared_ptr<Surface>& out) const = 0;
    virtual HRESULT GetBackBuffer(std::shared_ptr<Surface>& out) const = 0;
    // filter: filter::None/Point/Linear. Null rectangles mean whole surfaces.
    virtual HRESULT StretchRect(Surface& source, const Rect* sourceRect, Surface& dest, const Rect* destRect,
                                uint32_t filter) = 0;
    // Copies a render target into a system-memory surface of the same size and format.
    virtual HRESULT GetRenderTargetData(Surface& renderTarget, Surface& dest) = 0;
    // Copies what is on screen into an A8R8G8B8 system-memory or scratch surface of the display size.
    virtual HRESULT GetFrontBufferData(Surface& dest) = 0;

    // --- frame
    virtual HRESULT Clear(std::span<const Rect> rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present() = 0;
    virtual HRESULT DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                         uint32_t numVertices, uint32_t startIndex,
                                         uint32_t primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) = 0;
    // 16-bit indices only.
    virtual HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t primitiveCount, const uint16_t* indices,
                                           const void* vertices, uint32_t stride) = 0;

    // --- state blocks
    virtual HRESULT CreateStateBlock(StateBlockType type, std::shared_ptr<StateBlock>& out) = 0;
    // Between these, state calls are recorded into the block instead of changing the device.
    virtual HRESULT BeginStateBlock() = 0;
    virtual HRESULT EndStateBlock(std::shared_ptr<StateBlock>& out) = 0;

    // --- gamma, loss and reset
    virtual void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) = 0;
    virtual void GetGammaRamp(GammaRamp& out) const = 0;
    // D3D_OK, D3DERR_DEVICELOST (not yet resettable) or D3DERR_DEVICENOTRESET (call Reset).
    virtual HRESULT TestCooperativeLevel() const = 0;
    // Every default-pool resource must have been released (and unbound) before; the state returns to
    // its defaults and the back buffer takes the new size.
    virtual HRESULT Reset(const PresentParameters& params) = 0;
};

} // namespace plat::gfx
