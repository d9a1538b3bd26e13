// A device without a GPU: it keeps the full state, keeps resources in memory, and records every call.
//
// Tests of the drawing code assert on what the device saw: the calls in order (with a raw counter for
// "this path makes no device call"), the state bound at each draw with the vertices it read, the
// resources created and released and the bytes written under their locks. Answers that depend on the
// hardware are scripted: capabilities (pixel shader none, 1.1 or 1.4), display modes, free texture
// memory, failures of chosen calls, device loss.
//
// Resources behave as the original device's do where the engine depends on it: default-pool textures
// lock only when dynamic, a reset fails while default-pool resources still exist, render targets set
// the viewport to their size, Clear fills the render target and Present copies it to the front buffer
// (so screen captures read back what was cleared).
#pragma once

#include "platform/gfx/Device.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::gfx {

enum class Call : uint16_t {
    GetDeviceCaps,
    GetDisplayMode,
    ListDisplayModes,
    GetAvailableTextureMem,
    SetRenderState,       // a state, b value
    GetRenderState,       // a state
    SetTextureStageState, // a stage, b state, c value
    GetTextureStageState, // a stage, b state
    SetSamplerState,      // a sampler, b state, c value
    GetSamplerState,      // a sampler, b state
    SetTexture,           // a stage, resource
    GetTexture,           // a stage
    SetTransform,         // a state, floats 16
    GetTransform,         // a state
    SetMaterial,          // floats 17 (diffuse, ambient, specular, emissive, power)
    GetMaterial,
    SetViewport, // a x, b y, c width, d height, floats minZ maxZ
    GetViewport,
    SetClipPlane,                // a index, floats 4
    GetClipPlane,                // a index
    SetSoftwareVertexProcessing, // a 0/1
    SetFVF,                      // a fvf
    GetFVF,
    CreateVertexDeclaration,  // resource
    SetVertexDeclaration,     // resource
    CreateVertexShader,       // resource
    CreatePixelShader,        // resource
    SetVertexShader,          // resource (0 = none)
    SetPixelShader,           // resource (0 = none)
    SetVertexShaderConstantF, // a start, b count, floats
    GetVertexShaderConstantF, // a start, b count
    SetPixelShaderConstantF,  // a start, b count, floats
    GetPixelShaderConstantF,  // a start, b count
    SetStreamSource,          // a stream, resource, b offset, c stride
    SetIndices,               // resource
    CreateTexture,            // resource (0 on failure)
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateDepthStencilSurface,
    CreateRenderTarget,
    CreateOffscreenPlainSurface,
    SetRenderTarget, // a index, resource
    GetRenderTarget,
    SetDepthStencilSurface, // resource
    GetDepthStencilSurface,
    GetBackBuffer,
    StretchRect, // resource source, a dest id, b filter
    GetRenderTargetData,
    GetFrontBufferData,
    Clear, // a flags, b colour, c stencil, d rect count, floats z
    BeginScene,
    EndScene,
    Present,
    DrawPrimitive,          // a type, b primitive count, draw
    DrawIndexedPrimitive,   // a type, b primitive count, draw
    DrawPrimitiveUP,        // a type, b primitive count, draw
    DrawIndexedPrimitiveUP, // a type, b primitive count, draw
    CreateStateBlock,
    BeginStateBlock,
    EndStateBlock,
    SetGammaRamp, // a flags
    GetGammaRamp,
    TestCooperativeLevel,
    Reset,
};
const char* CallName(Call call);

struct CallRecord {
    Call call{};
    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint64_t resource = 0; // id of the resource argument or result; 0 for none
    std::vector<float> floats;
    HRESULT result = D3D_OK;
    int64_t draw = -1; // index into Draws() for draw calls
};

struct DrawRecord {
    Call call{};
    PrimitiveType type{};
    uint32_t primitiveCount = 0;
    uint32_t startVertex = 0;    // DrawPrimitive
    int32_t baseVertexIndex = 0; // DrawIndexedPrimitive
    uint32_t minIndex = 0, numVertices = 0, startIndex = 0;
    bool inScene = false;
    uint64_t renderTarget = 0; // the surface drawn into (its resource id)
    // Everything bound at the draw. The snapshot holds no resources (so a draw record never keeps a
    // texture alive): bound resources are given by id instead, 0 for none.
    DeviceState state;
    std::array<uint64_t, kMaxSamplers> textureIds{};
    uint64_t vertexShaderId = 0, pixelShaderId = 0, declarationId = 0, indexBufferId = 0;
    std::array<uint64_t, kMaxStreams> streamIds{};
    std::vector<VertexElement> layout;
    uint32_t stride = 0;
    // The vertices the draw reads, from `firstVertex` on: user memory for UP draws, the bound buffer's
    // bytes otherwise. For indexed draws the indices (relative to firstVertex's base as in the call).
    uint32_t firstVertex = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

    uint32_t VertexCount() const { return stride ? uint32_t(vertices.size() / stride) : 0; }
    // Float `component` of the element (usage, index) of vertex i of `vertices`.
    float VertexFloat(uint32_t vertex, uint8_t usage, uint8_t usageIndex, uint32_t component) const;
    uint32_t VertexColor(uint32_t vertex, uint8_t usageIndex = 0) const;
};

struct ResourceRecord {
    uint64_t id = 0;
    ResourceType type{};
    uint32_t width = 0, height = 0, levels = 0;
    uint32_t usage = 0;
    Format format = Format::Unknown;
    Pool pool = Pool::Default;
    uint32_t size = 0; // buffers: bytes; shaders: code bytes
    uint32_t fvf = 0;
    bool released = false;
};

struct LockRecord {
    uint64_t id = 0;
    uint32_t level = 0, face = 0;
    uint32_t offset = 0, size = 0; // buffers
    Rect rect{};                   // textures and surfaces (whole level when none was given)
    uint32_t flags = 0;
    // Bytes of the locked range as they stood at the unlock (rows of the rectangle, tightly packed);
    // empty for read-only locks.
    std::vector<uint8_t> bytes;
};

enum class Fail {
    CreateTexture,             // any texture
    CreateRenderTargetTexture, // textures with RENDERTARGET usage only
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateSurface, // depth, render-target and plain surfaces
    CreateVertexShader,
    CreatePixelShader,
    Lock,
    Reset,
    Present,
};

// Shared between the device and its resources so that a resource outliving the device is harmless.
struct RecordingJournal;

class RecordingDevice : public Device {
public:
    explicit RecordingDevice(const PresentParameters& params = DefaultParameters());
    ~RecordingDevice() override;
    static PresentParameters DefaultParameters();

    // ---- recording
    const std::vector<CallRecord>& Calls() const;
    const std::vector<DrawRecord>& Draws() const;
    const std::vector<ResourceRecord>& Resources() const;
    const std::vector<LockRecord>& Locks() const;
    const ResourceRecord* FindResource(uint64_t id) const;
    // Every call since the device was made or the recording was cleared, getters included.
    uint64_t RawCallCount() const;
    size_t CountCalls(Call call) const;
    // Forgets calls, draws and locks (resources and state stay).
    void ClearRecording();
    // Ids of default-pool resources still alive.
    std::vector<uint64_t> LiveDefaultPoolResources() const;
    int ResetCount() const { return resetCount_; }
    int PresentCount() const { return presentCount_; }

    // ---- scripted answers
    Caps& ScriptedCaps() { return caps_; }
    // 0.0 means no pixel shaders at all.
    void SetPixelShaderVersion(uint32_t major, uint32_t minor);
    void SetDisplayMode(const DisplayMode& mode) { displayMode_ = mode; }
    void SetDisplayModes(std::vector<DisplayMode> modes) { displayModes_ = std::move(modes); }
    void SetAvailableTextureMem(uint32_t bytes) { textureMem_ = bytes; }
    // The next `times` calls of that kind fail (-1: every call until FailNone).
    void FailNext(Fail what, int times = 1);
    void FailNone();
    // The device becomes lost; TestCooperativeLevel says DEVICELOST until MakeResettable.
    void LoseDevice();
    void MakeResettable();

    // ---- Device
    HRESULT GetDeviceCaps(Caps& out) const override;
    HRESULT GetDisplayMode(DisplayMode& out) const override;
    std::vector<DisplayMode> ListDisplayModes(Format format) const override;
    uint32_t GetAvailableTextureMem() const override;
    const PresentParameters& GetPresentParameters() const override { return params_; }
    const DeviceState& State() const override { return shadow_.current; }

    HRESULT SetRenderState(RS state, uint32_t value) override;
    HRESULT GetRenderState(RS state, uint32_t& out) const override;
    HRESULT SetTextureStageState(uint32_t stage, TSS state, uint32_t value) override;
    HRESULT GetTextureStageState(uint32_t stage, TSS state, uint32_t& out) const override;
    HRESULT SetSamplerState(uint32_t sampler, SS state, uint32_t value) override;
    HRESULT GetSamplerState(uint32_t sampler, SS state, uint32_t& out) const override;
    HRESULT SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) override;
    HRESULT GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>& out) const override;
    HRESULT SetTransform(TransformState state, const Matrix& m) override;
    HRESULT GetTransform(TransformState state, Matrix& out) const override;
    HRESULT SetMaterial(const Material& m) override;
    HRESULT GetMaterial(Material& out) const override;
    HRESULT SetViewport(const Viewport& vp) override;
    HRESULT GetViewport(Viewport& out) const override;
    HRESULT SetClipPlane(uint32_t index, const float plane[4]) override;
    HRESULT GetClipPlane(uint32_t index, float out[4]) const override;
    HRESULT SetSoftwareVertexProcessing(bool software) override;

    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT GetFVF(uint32_t& out) const override;
    HRESULT CreateVertexDeclaration(std::span<const VertexElement> elements,
                                    std::shared_ptr<VertexDeclaration>& out) override;
    HRESULT SetVertexDeclaration(std::shared_ptr<VertexDeclaration> decl) override;
    HRESULT CreateVertexShader(std::span<const uint8_t> code, std::shared_ptr<VertexShader>& out) override;
    HRESULT CreatePixelShader(std::span<const uint8_t> code, std::shared_ptr<PixelShader>& out) override;
    HRESULT SetVertexShader(std::shared_ptr<VertexShader> shader) override;
    HRESULT SetPixelShader(std::shared_ptr<PixelShader> shader) override;
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    HRESULT GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const override;
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    HRESULT GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const override;
    HRESULT SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                            uint32_t stride) override;
    HRESULT SetIndices(std::shared_ptr<IndexBuffer> buffer) override;

    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                          Pool pool, std::shared_ptr<Texture>& out) override;
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                              std::shared_ptr<CubeTexture>& out) override;
    HRESULT CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, Pool pool,
                               std::shared_ptr<VertexBuffer>& out) override;
    HRESULT CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool,
                              std::shared_ptr<IndexBuffer>& out) override;
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                      std::shared_ptr<Surface>& out) override;
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                               std::shared_ptr<Surface>& out) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                        std::shared_ptr<Surface>& out) override;

    HRESULT SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) override;
    HRESULT GetRenderTarget(uint32_t index, std::shared_ptr<Surface>& out) const override;
    HRESULT SetDepthStencilSurface(std::shared_ptr<Surface> surface) override;
    HRESULT GetDepthStencilSurface(std::shared_ptr<Surface>& out) const override;
    HRESULT GetBackBuffer(std::shared_ptr<Surface>& out) const override;
    HRESULT StretchRect(Surface& source, const Rect* sourceRect, Surface& dest, const Rect* destRect,
                        uint32_t filter) override;
    HRESULT GetRenderTargetData(Surface& renderTarget, Surface& dest) override;
    HRESULT GetFrontBufferData(Surface& dest) override;

    HRESULT Clear(std::span<const Rect> rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present() override;
    HRESULT DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    HRESULT DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    HRESULT DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                   uint32_t stride) override;

    HRESULT CreateStateBlock(StateBlockType type, std::shared_ptr<StateBlock>& out) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(std::shared_ptr<StateBlock>& out) override;

    void SetGammaRamp(uint32_t flags, const GammaRamp& ramp) override;
    void GetGammaRamp(GammaRamp& out) const override;
    HRESULT TestCooperativeLevel() const override;
    HRESULT Reset(const PresentParameters& params) override;

private:
    CallRecord& Record(Call call, HRESULT result = D3D_OK) const;
    bool ShouldFail(Fail what);
    void CreateSwapChain();
    HRESULT RecordDraw(Call call, DrawRecord&& draw);

    std::shared_ptr<RecordingJournal> journal_;
    PresentParameters params_;
    StateShadow shadow_;
    Caps caps_;
    DisplayMode displayMode_;
    std::vector<DisplayMode> displayModes_;
    uint32_t textureMem_ = 512u * 1024u * 1024u;
    std::map<Fail, int> failures_;
    GammaRamp gamma_{};
    enum class Coop { Ok, Lost, NotReset } coop_ = Coop::Ok;
    bool inScene_ = false;
    int resetCount_ = 0;
    int presentCount_ = 0;
    std::shared_ptr<Surface> backBuffer_;
    std::shared_ptr<Surface> autoDepth_;
    std::shared_ptr<Surface> renderTarget_;
    std::shared_ptr<Surface> depthStencil_;
    std::vector<uint8_t> frontBuffer_; // X8R8G8B8 texels of the last presented frame
    uint32_t frontWidth_ = 0, frontHeight_ = 0;
};

} // namespace plat::gfx
