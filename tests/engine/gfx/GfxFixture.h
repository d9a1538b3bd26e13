// A recording device installed as the engine's device, a game folder with a data tree, and writers for
// the small picture files the texture tests load.
#pragma once

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gfxtest {

using namespace plat::gfx;

inline void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Uncompressed 32-bit TGA, top-left origin, every texel `argb` except texel (0, 0) = `first`.
inline std::vector<uint8_t> MakeTga(uint32_t w, uint32_t h, uint32_t argb, uint32_t first) {
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(b, w);
    PutU16(b, h);
    b.push_back(32);
    b.push_back(0x28);
    for (uint32_t i = 0; i < w * h; ++i)
        PutU32(b, i == 0 ? first : argb);
    return b;
}
inline std::vector<uint8_t> MakeTga(uint32_t w, uint32_t h, uint32_t argb = 0xFF808080u) {
    return MakeTga(w, h, argb, argb);
}

// A DXT1 DDS with a full mip chain (zero blocks); `cube` writes all six faces.
inline std::vector<uint8_t> MakeDds(uint32_t w, uint32_t h, bool cube = false) {
    const uint32_t levels = FullMipCount(w, h);
    std::vector<uint8_t> b = {'D', 'D', 'S', ' '};
    PutU32(b, 124);
    PutU32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    PutU32(b, h);
    PutU32(b, w);
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, levels);
    for (int i = 0; i < 11; ++i)
        PutU32(b, 0);
    PutU32(b, 32);
    PutU32(b, 0x4); // four-character code
    PutU32(b, static_cast<uint32_t>(Format::Dxt1));
    for (int i = 0; i < 5; ++i)
        PutU32(b, 0);
    PutU32(b, 0x1000 | 0x400000 | 0x8);
    PutU32(b, cube ? 0x200 | 0xFC00 : 0);
    for (int i = 0; i < 3; ++i)
        PutU32(b, 0);
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (uint32_t l = 0; l < levels; ++l)
            b.resize(b.size() + LevelSize(Format::Dxt1, std::max(1u, w >> l), std::max(1u, h >> l)), 0);
    return b;
}

// The engine drawing on a recording device, from a working folder "bin" beside "data".
class GfxTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::unique_ptr<RecordingDevice> dev;

    void SetUp() override {
        g_Html.enabled = false;
        dir.Mkdir("bin");
        dir.Mkdir("data");
        cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path() + "/bin");
        dev = std::make_unique<RecordingDevice>();
        g_pDevice = dev.get();
        dev->GetDeviceCaps(g_DeviceCaps);
        // A new device holds no shader constants: the copies kept for an earlier test's device are stale.
        ++g_ShaderConstantEpoch;
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        g_ManagedTextures.Clear();
        g_ManagedTextures.quality = 0;
        g_ManagedResources.Reset();
        g_RenderPass = 0;
        g_AlphaRef = 10;
        g_MipBiasOffset = 0.0f;
        g_FrameTime = 0.0f;
        g_FadeLevel = 0.0f;
        g_FadeTouched = false;
        g_EnvironmentCubeMap = -1;
        g_pfnDiscardUnusedMeshes = nullptr;
        g_pfnAssembleShader = nullptr;
        g_LightColor = {0, 0, 0, 1};
    }
    void TearDown() override {
        ReleaseRenderTargets();
        g_EngineTexture.reset();
        g_EngineTexture2.reset();
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pDevice = nullptr;
        dev.reset();
        cwd.reset();
        g_Html = CHtml();
    }
    // Writes a file below the data tree ("data/...").
    void Data(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        dir.Write("data/" + relative, bytes);
    }
    // One triangle from user memory, so the state at the draw is recorded.
    const DrawRecord& Draw() {
        const float v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, sizeof v[0]);
        return dev->Draws().back();
    }
    uint64_t IdOf(const std::shared_ptr<BaseTexture>& t) const { return t ? t->Id() : 0; }
    static uint64_t IdAt(const DrawRecord& d, uint32_t stage) { return d.textureIds[stage]; }
};

} // namespace gfxtest
