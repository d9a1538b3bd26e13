// A GL device on a hidden window for the tests, and pixel read-back.
#pragma once

#include "platform/Window.h"
#include "platform/gfx/Device.h"
#include "platform/gl/GlDevice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace gltest {

using namespace plat::gfx;

// Mesa's software rasteriser runs without worker threads in the tests: the leak checker stops every
// thread at exit, and the driver's idle workers are not safe to stop that way.
inline const bool kMesaSingleThreaded = (setenv("LP_NUM_THREADS", "0", 0), true);

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba FromArgb(uint32_t c) {
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int(c >> 24)};
}

inline bool Near(Rgba x, Rgba y, int tolerance) {
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance &&
           std::abs(x.b - y.b) <= tolerance;
}

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

struct TlVertex { // XYZRHW | DIFFUSE
    float x, y, z, rhw;
    uint32_t color;
};
struct TlTexVertex { // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct Vertex { // XYZ | DIFFUSE
    float x, y, z;
    uint32_t color;
};

inline constexpr uint32_t kTl = fvf::XYZRHW | fvf::Diffuse;
inline constexpr uint32_t kTlTex = fvf::XYZRHW | fvf::Diffuse | fvf::Tex(1);
inline constexpr uint32_t kXyzColor = fvf::XYZ | fvf::Diffuse;

class GlDeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t W = 64, H = 48;

    void SetUp() override {
        ASSERT_TRUE(window.Create(L"gl test", int(W), int(H), false)) << window.LastError();
        PresentParameters p;
        p.backBufferWidth = W;
        p.backBufferHeight = H;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = Format::D24S8;
        HRESULT hr = plat::gl::GlDevice::Create(window, p, device);
        ASSERT_EQ(hr, D3D_OK);
        ASSERT_TRUE(device);
        dev = device.get();
    }
    void TearDown() override {
        device.reset();
        window.Destroy();
    }

    // The pixels of a render-target surface (the back buffer by default), rows top-down, as ARGB.
    std::vector<uint32_t> Read(std::shared_ptr<Surface> target = nullptr) {
        if (!target) {
            EXPECT_EQ(dev->GetBackBuffer(target), D3D_OK);
        }
        SurfaceDesc d = target->GetDesc();
        std::shared_ptr<Surface> mem;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.width, d.height, Format::A8R8G8B8, Pool::SystemMem, mem),
                  D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(*target, *mem), D3D_OK);
        return CopyOut(*mem, d.width, d.height);
    }
    // The back buffer, and the one level of a second W x H render-target texture to draw or copy into.
    void BackAndOtherTarget(std::shared_ptr<Surface>& back, std::shared_ptr<Surface>& other) {
        ASSERT_EQ(dev->GetBackBuffer(back), D3D_OK);
        std::shared_ptr<Texture> texture;
        ASSERT_EQ(dev->CreateTexture(W, H, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, texture),
                  D3D_OK);
        ASSERT_EQ(texture->GetSurfaceLevel(0, other), D3D_OK);
    }
    // The front picture as a screen capture reads it (W x H), rows top-down, as ARGB.
    std::vector<uint32_t> CaptureFront() {
        std::shared_ptr<Surface> mem;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(W, H, Format::A8R8G8B8, Pool::SystemMem, mem), D3D_OK);
        EXPECT_EQ(dev->GetFrontBufferData(*mem), D3D_OK);
        return CopyOut(*mem, W, H);
    }
    // The pixels of a system-memory surface of w x h; At then reads them.
    std::vector<uint32_t> CopyOut(Surface& mem, uint32_t w, uint32_t h) {
        std::vector<uint32_t> out(size_t(w) * h);
        LockedRect lr;
        EXPECT_EQ(mem.LockRect(lr, nullptr, 0), D3D_OK);
        if (!lr.bits) return out;
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&out[size_t(y) * w], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, w * 4);
        mem.UnlockRect();
        readWidth = w;
        return out;
    }
    Rgba At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) const {
        return FromArgb(px[size_t(y) * readWidth + x]);
    }

    void ClearTo(uint32_t color) {
        ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, color, 1.0f, 0), D3D_OK);
    }

    // A screen-space rectangle of one colour as a two-triangle strip (clockwise on screen).
    void FillRect(float l, float t, float r, float b, uint32_t color, float z = 0.5f, float rhw = 1.0f) {
        TlVertex v[4] = {
            {l, t, z, rhw, color}, {r, t, z, rhw, color}, {l, b, z, rhw, color}, {r, b, z, rhw, color}};
        ASSERT_EQ(dev->SetFVF(kTl), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TlVertex)), D3D_OK);
    }

    // A screen-space rectangle showing the whole of texture stage 0, its colour modulated by `color`.
    void DrawTexturedRect(float l, float t, float r, float b, uint32_t color = 0xFFFFFFFF) {
        TlTexVertex v[4] = {{l, t, 0.5f, 1, color, 0, 0},
                            {r, t, 0.5f, 1, color, 1, 0},
                            {l, b, 0.5f, 1, color, 0, 1},
                            {r, b, 0.5f, 1, color, 1, 1}};
        ASSERT_EQ(dev->SetFVF(kTlTex), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TlTexVertex)), D3D_OK);
    }

    // A texture of A8R8G8B8 texels, filled through a lock.
    std::shared_ptr<Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
        std::shared_ptr<Texture> t;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed, t), D3D_OK);
        LockedRect lr;
        EXPECT_EQ(t->LockRect(0, lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, &texels[size_t(y) * w], w * 4);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        return t;
    }

    plat::Window window;
    std::unique_ptr<plat::gl::GlDevice> device;
    plat::gl::GlDevice* dev = nullptr;
    uint32_t readWidth = W;
};

} // namespace gltest
