// One frame of a synthetic shader-heavy scene on the OpenGL device: 300 overlapping textured, blended
// quads through a vertex shader 1.1 and a pixel shader 1.4 with a dependent read, against the same draws
// with the fixed-function stages that give the look closest to it. Each frame ends with a read-back, so
// the time includes the rendering. Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include "platform/Window.h"
#include "platform/gl/GlDevice.h"
#include "platform/shader/ShaderAsm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace plat::gfx;

// The layout is position, packed colour, then one texture pair, in the order of fvf::XYZ | Diffuse
// | Tex(1), for 24 bytes per vertex.
struct QuadVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

struct Scene {
    plat::Window window;
    std::unique_ptr<plat::gl::GlDevice> device;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<VertexShader> vs;
    std::shared_ptr<PixelShader> ps;
    std::shared_ptr<Surface> readBack;
    std::vector<QuadVertex> vertices;

    // Frame needs every member set here. Any failure returns false, which FrameBench reports as no
    // device.
    bool Open() {
        if (!window.Create(L"shader bench", 640, 480, false)) return false;
        PresentParameters p;
        p.backBufferWidth = 640;
        p.backBufferHeight = 480;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        if (Failed(plat::gl::GlDevice::Create(window, p, device))) return false;
        std::vector<uint32_t> texels(64 * 64);
        for (uint32_t i = 0; i < texels.size(); ++i)
            texels[i] = 0x80000000u | (i * 2654435761u >> 8);
        if (Failed(device->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, texture)))
            return false;
        LockedRect lr;
        texture->LockRect(0, lr, nullptr, 0);
        // Rows are copied one by one because the lock's pitch may be wider than the 256 bytes of a
        // row.
        for (uint32_t y = 0; y < 64; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &texels[y * 64], 64 * 4);
        texture->UnlockRect(0);
        std::string messages;
        std::vector<uint8_t> code;
        // The position goes through c0 to c3, the colour is scaled by c4, and T0 is the raw
        // texture pair. T1 is the pair times c5 plus c6 (moved into r0 first).
        if (Failed(plat::shader::AssembleShader("vs.1.1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                                "m4x4 oPos, v0, c0\nmul oD0, v1, c4\nmov oT0, v2\n"
                                                "mov r0, c6\nmad oT1, v2, c5, r0\n",
                                                false, code, messages)) ||
            Failed(device->CreateVertexShader(code, vs)))
            return false;
        // The first phase mixes the first sample, weighted by c0, into the T1 coordinates. After
        // phase, r1 is sampled at those computed coordinates, which is the dependent read, and
        // then tinted by the diffuse colour.
        if (Failed(plat::shader::AssembleShader(
                "ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nmad r1.rgb, r0, "
                "c0, r1\nphase\ntexld r1, r1\nmul r0.rgb, r1, v0\n+mov r0.a, r0.a\n",
                true, code, messages)) ||
            Failed(device->CreatePixelShader(code, ps)))
            return false;
        // The quads sit in 20 columns of step 0.1 from x = -1 and 15 rows of step 1/7.5 from y =
        // -1, each 0.4 wide, so they overlap. For example, i = 21 sits at (-0.9, -0.867).
        for (int i = 0; i < 300; ++i) {
            const float x = float(i % 20) / 10.0f - 1.0f, y = float(i / 20) / 7.5f - 1.0f, s = 0.4f;
            const QuadVertex q[6] = {
                {x, y + s, 0.5f, 0xFFFFFFFF, 0, 0}, {x + s, y + s, 0.5f, 0xFFFFFFFF, 1, 0},
                {x, y, 0.5f, 0xFFFFFFFF, 0, 1},     {x + s, y + s, 0.5f, 0xFFFFFFFF, 1, 0},
                {x + s, y, 0.5f, 0xFFFFFFFF, 1, 1}, {x, y, 0.5f, 0xFFFFFFFF, 0, 1}};
            vertices.insert(vertices.end(), q, q + 6);
        }
        return Succeeded(
            device->CreateOffscreenPlainSurface(640, 480, Format::A8R8G8B8, Pool::SystemMem, readBack));
    }

    void Frame(bool shaders) {
        Device& d = *device;
        // The target is cleared to opaque black and the depth to 1 on every frame.
        d.Clear({}, clear::Target | clear::ZBuffer, 0xFF000000, 1.0f, 0);
        d.SetFVF(fvf::XYZ | fvf::Diffuse | fvf::Tex(1));
        d.SetRenderState(RS::Lighting, 0);
        d.SetRenderState(RS::CullMode, cull::None);
        d.SetRenderState(RS::AlphaBlendEnable, 1);
        d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        d.SetTexture(0, texture);
        // Stage 1 gets the same texture because both the pixel shader's second read and the fixed
        // path's second stage sample it.
        d.SetTexture(1, texture);
        if (shaders) {
            // The identity leaves positions as given. c4 tints the colour, and c5 = 0.5 with c6 =
            // 0.25 maps T1 into the middle half: the pair (1, 1) becomes (0.75, 0.75).
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            const float tint[12] = {1, 0.9f, 0.8f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0, 0};
            const float scale[4] = {0.1f, 0.1f, 0.1f, 0};
            d.SetVertexShaderConstantF(0, identity, 4);
            d.SetVertexShaderConstantF(4, tint, 3);
            d.SetPixelShaderConstantF(0, scale, 1);
            d.SetVertexShader(vs);
            d.SetPixelShader(ps);
        } else {
            // Both stages modulate texture by the incoming colour, with stage 1 reusing coordinate
            // set 0 since each vertex has only one.
            d.SetTextureStageState(0, TSS::ColorOp, top::Modulate);
            d.SetTextureStageState(0, TSS::ColorArg1, ta::Texture);
            d.SetTextureStageState(0, TSS::ColorArg2, ta::Diffuse);
            d.SetTextureStageState(1, TSS::ColorOp, top::Modulate);
            d.SetTextureStageState(1, TSS::ColorArg1, ta::Texture);
            d.SetTextureStageState(1, TSS::ColorArg2, ta::Current);
            d.SetTextureStageState(1, TSS::TexCoordIndex, 0);
        }
        // This issues 300 separate draws of two triangles, so per-draw cost is part of the
        // measurement.
        for (size_t i = 0; i < vertices.size(); i += 6)
            d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, &vertices[i], sizeof(QuadVertex));
        // Shaders are cleared and stage 1 is disabled so that each frame, whichever path it takes,
        // starts from the same state.
        d.SetVertexShader(nullptr);
        d.SetPixelShader(nullptr);
        d.SetTextureStageState(1, TSS::ColorOp, top::Disable);
        std::shared_ptr<Surface> back;
        d.GetBackBuffer(back);
        // Copying the back buffer into system memory waits for the rendering, so the frame's
        // drawing lands inside the timing.
        d.GetRenderTargetData(*back, *readBack);
    }
};

// Each benchmark opens its own window and device and skips itself when there is none.
void FrameBench(benchmark::State& state, bool shaders) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    scene.Frame(shaders); // programs compiled outside the timing
    for (auto _ : state)
        scene.Frame(shaders);
}

void ShaderFrameBench(benchmark::State& state) {
    FrameBench(state, true);
}
BENCHMARK(ShaderFrameBench)->Unit(benchmark::kMillisecond);

void FixedFunctionFrameBench(benchmark::State& state) {
    FrameBench(state, false);
}
BENCHMARK(FixedFunctionFrameBench)->Unit(benchmark::kMillisecond);

} // namespace
