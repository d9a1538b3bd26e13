// The graphics device over OpenGL 3.3 core.
//
// It keeps the whole device state in a StateShadow and turns it into GL state only when something is
// drawn or cleared. The fixed-function stages become GLSL programs generated per state key and cached
// (FixedFunction.h). It keeps the old device's conventions: row vectors, left-handed space, depth 0..1,
// clockwise front faces, pixel centres on integers, pre-transformed vertices in pixels.
//
// Every colour buffer, the back buffer included, is a texture drawn into through a framebuffer object,
// with its rows stored top-down as the engine addresses them; Present applies the gamma ramp on the way
// to the window. A GL device is never lost, but Reset works as the original does (it refuses while
// default-pool resources live, then gives a fresh state and a back buffer of the new size), because a
// change of resolution goes through it.
//
// Vertex shaders 1.1 and pixel shaders 1.1-1.4 arrive as the shader assembler's instruction lists and
// are translated to GLSL (ShaderGlsl.h); programs are linked per pair of shaders (with the
// fixed-function half generated for the missing kind) and cached like the fixed-function ones. Code
// that is damaged, of the wrong kind or over its version's limits is refused with D3DERR_INVALIDCALL
// and an error text (LastError).
#pragma once

#include "platform/gfx/Device.h"

#include <memory>
#include <string>

namespace plat {
class Window;
}

namespace plat::gl {

struct GlCore;
class GlTextureBase;

class GlDevice : public gfx::Device {
public:
    // Makes the device on the window's GL context. The window must outlive the device. In full screen
    // (params.windowed false) the window switches to the display mode of the back buffer's size; windowed,
    // the window keeps its size and a back buffer of size 0 takes the window's client size.
    static HRESULT Create(Window& window, const gfx::PresentParameters& params,
                          std::unique_ptr<GlDevice>& out);
    ~GlDevice() override;

    // The text of the last failure that has one (shader creation, device creation).
    const std::string& LastError() const { return lastError_; }
    // Programs linked so far (one per distinct fixed-function state key and shader pair).
    size_t ProgramCount() const;
    // Texture and depth-buffer storages made so far; a render target's is made on its first use.
    uint64_t StorageCount() const;

    // ---- Device
    HRESULT GetDeviceCaps(gfx::Caps& out) const override;
    HRESULT GetDisplayMode(gfx::DisplayMode& out) const override;
    std::vector<gfx::DisplayMode> ListDisplayModes(gfx::Format format) const override;
    uint32_t GetAvailableTextureMem() const override;
    const gfx::PresentParameters& GetPresentParameters() const override { return params_; }
    const gfx::DeviceState& State() const override { return shadow_.current; }

    HRESULT SetRenderState(gfx::RS state, uint32_t value) override {
        return shadow_.SetRenderState(state, value);
    }
    HRESULT GetRenderState(gfx::RS state, uint32_t& out) const override {
        return shadow_.GetRenderState(state, out);
    }
    HRESULT SetTextureStageState(uint32_t stage, gfx::TSS state, uint32_t value) override {
        return shadow_.SetTextureStageState(stage, state, value);
    }
    HRESULT GetTextureStageState(uint32_t stage, gfx::TSS state, uint32_t& out) const override {
        return shadow_.GetTextureStageState(stage, state, out);
    }
    HRESULT SetSamplerState(uint32_t sampler, gfx::SS state, uint32_t value) override {
        return shadow_.SetSamplerState(sampler, state, value);
    }
    HRESULT GetSamplerState(uint32_t sampler, gfx::SS state, uint32_t& out) const override {
        return shadow_.GetSamplerState(sampler, state, out);
    }
    HRESULT SetTexture(uint32_t stage, std::shared_ptr<gfx::BaseTexture> texture) override;
    HRESULT GetTexture(uint32_t stage, std::shared_ptr<gfx::BaseTexture>& out) const override;
    HRESULT SetTransform(gfx::TransformState state, const gfx::Matrix& m) override {
        return shadow_.SetTransform(state, m);
    }
    HRESULT GetTransform(gfx::TransformState state, gfx::Matrix& out) const override {
        return shadow_.GetTransform(state, out);
    }
    HRESULT SetMaterial(const gfx::Material& m) override { return shadow_.SetMaterial(m); }
    HRESULT GetMaterial(gfx::Material& out) const override;
    HRESULT SetViewport(const gfx::Viewport& vp) override;
    HRESULT GetViewport(gfx::Viewport& out) const override;
    HRESULT SetClipPlane(uint32_t index, const float plane[4]) override {
        return shadow_.SetClipPlane(index, plane);
    }
    HRESULT GetClipPlane(uint32_t index, float out[4]) const override {
        return shadow_.GetClipPlane(index, out);
    }
    HRESULT SetSoftwareVertexProcessing(bool software) override;

    HRESULT SetFVF(uint32_t fvf) override { return shadow_.SetFVF(fvf); }
    HRESULT GetFVF(uint32_t& out) const override;
    HRESULT CreateVertexDeclaration(std::span<const gfx::VertexElement> elements,
                                    std::shared_ptr<gfx::VertexDeclaration>& out) override;
    HRESULT SetVertexDeclaration(std::shared_ptr<gfx::VertexDeclaration> decl) override {
        return shadow_.SetVertexDeclaration(std::move(decl));
    }
    HRESULT CreateVertexShader(std::span<const uint8_t> code,
                               std::shared_ptr<gfx::VertexShader>& out) override;
    HRESULT CreatePixelShader(std::span<const uint8_t> code, std::shared_ptr<gfx::PixelShader>& out) override;
    HRESULT SetVertexShader(std::shared_ptr<gfx::VertexShader> shader) override {
        return shadow_.SetVertexShader(std::move(shader));
    }
    HRESULT SetPixelShader(std::shared_ptr<gfx::PixelShader> shader) override {
        return shadow_.SetPixelShader(std::move(shader));
    }
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return shadow_.SetVertexShaderConstantF(start, data, count);
    }
    HRESULT GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count) const override {
        return shadow_.GetVertexShaderConstantF(start, out, count);
    }
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return shadow_.SetPixelShaderConstantF(start, data, count);
    }
    HRESULT GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count) const override {
        return shadow_.GetPixelShaderConstantF(start, out, count);
    }
    HRESULT SetStreamSource(uint32_t stream, std::shared_ptr<gfx::VertexBuffer> buffer, uint32_t offset,
                            uint32_t stride) override;
    HRESULT SetIndices(std::shared_ptr<gfx::IndexBuffer> buffer) override;

    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          gfx::Format format, gfx::Pool pool, std::shared_ptr<gfx::Texture>& out) override;
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, gfx::Format format,
                              gfx::Pool pool, std::shared_ptr<gfx::CubeTexture>& out) override;
    HRESULT CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, gfx::Pool pool,
                               std::shared_ptr<gfx::VertexBuffer>& out) override;
    HRESULT CreateIndexBuffer(uint32_t size, uint32_t usage, gfx::Format format, gfx::Pool pool,
                              std::shared_ptr<gfx::IndexBuffer>& out) override;
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, gfx::Format format,
                                      std::shared_ptr<gfx::Surface>& out) override;
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, gfx::Format format, bool lockable,
                               std::shared_ptr<gfx::Surface>& out) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, gfx::Format format, gfx::Pool pool,
                                        std::shared_ptr<gfx::Surface>& out) override;

    HRESULT SetRenderTarget(uint32_t index, std::shared_ptr<gfx::Surface> surface) override;
    HRESULT GetRenderTarget(uint32_t index, std::shared_ptr<gfx::Surface>& out) const override;
    HRESULT SetDepthStencilSurface(std::shared_ptr<gfx::Surface> surface) override;
    HRESULT GetDepthStencilSurface(std::shared_ptr<gfx::Surface>& out) const override;
    HRESULT GetBackBuffer(std::shared_ptr<gfx::Surface>& out) const override;
    HRESULT StretchRect(gfx::Surface& source, const gfx::Rect* sourceRect, gfx::Surface& dest,
                        const gfx::Rect* destRect, uint32_t filter) override;
    HRESULT GetRenderTargetData(gfx::Surface& renderTarget, gfx::Surface& dest) override;
    HRESULT GetFrontBufferData(gfx::Surface& dest) override;

    HRESULT Clear(std::span<const gfx::Rect> rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present() override;
    HRESULT DrawPrimitive(gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    HRESULT DrawIndexedPrimitive(gfx::PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    HRESULT DrawPrimitiveUP(gfx::PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(gfx::PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                   uint32_t stride) override;

    HRESULT CreateStateBlock(gfx::StateBlockType type, std::shared_ptr<gfx::StateBlock>& out) override;
    HRESULT BeginStateBlock() override { return shadow_.BeginRecording(); }
    HRESULT EndStateBlock(std::shared_ptr<gfx::StateBlock>& out) override {
        return shadow_.EndRecording(out);
    }

    void SetGammaRamp(uint32_t flags, const gfx::GammaRamp& ramp) override;
    void GetGammaRamp(gfx::GammaRamp& out) const override { out = gamma_; }
    HRESULT TestCooperativeLevel() const override { return D3D_OK; }
    HRESULT Reset(const gfx::PresentParameters& params) override;

private:
    explicit GlDevice(Window& window);
    HRESULT Init(const gfx::PresentParameters& params);
    HRESULT CreateSwapChain(const gfx::PresentParameters& params);
    void ReleaseSwapChain();
    // `overwritesColor`: the caller replaces every colour texel of the target, so what the target held
    // does not matter (see RestoreBackBuffer).
    bool BindTarget(bool overwritesColor = false);
    // After a present the back buffer's texture may hold an older picture, the presented one having moved
    // to the front texture (see Present); this copies it back before anything reads or partly overwrites
    // the back buffer.
    void RestoreBackBuffer();
    void UploadGammaRamp();
    void ApplyRasterState();
    // mode 0: DrawPrimitive, 1: DrawIndexedPrimitive, 2: DrawPrimitiveUP, 3: DrawIndexedPrimitiveUP.
    HRESULT Draw(gfx::PrimitiveType type, uint32_t primitiveCount, int mode, const void* upVertices,
                 uint32_t upStride, uint32_t upVertexCount, uint32_t startVertex, const uint16_t* upIndices,
                 int32_t baseVertex, uint32_t startIndex);

    Window& window_;
    std::shared_ptr<GlCore> core_;
    gfx::StateShadow shadow_;
    gfx::PresentParameters params_;
    gfx::GammaRamp gamma_{};
    std::string lastError_;
    bool inScene_ = false;

    std::shared_ptr<gfx::Surface> backBuffer_, autoDepth_, renderTarget_, depthStencil_;
    std::shared_ptr<GlTextureBase> frontTexture_;
    uint32_t frontWidth_ = 0, frontHeight_ = 0;

    struct Gl;
    std::unique_ptr<Gl> gl_;
};

} // namespace plat::gl
