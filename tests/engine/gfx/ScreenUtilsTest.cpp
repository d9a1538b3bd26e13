#include "engine/gfx/ScreenUtils.h"

#include "GfxFixture.h"
#include "engine/core/Utils.h"
#include "platform/Fs.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace gfxtest;
using plat::image::Level;

// A screen of `w` x `h` pixels on a recording device; pictures reach the front buffer the way a frame
// does: drawn into the back buffer, then presented.
class ScreenTest : public GfxTest {
protected:
    void UseScreen(uint32_t w, uint32_t h) {
        PresentParameters p = RecordingDevice::DefaultParameters();
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        g_pDevice = nullptr;
        dev = std::make_unique<RecordingDevice>(p);
        g_pDevice = dev.get();
        g_ScreenWidth = int32_t(w);
        g_ScreenHeight = int32_t(h);
    }
    void SetUp() override {
        GfxTest::SetUp();
        UseScreen(64, 48);
    }
    void Show(const Level& picture) {
        std::shared_ptr<Surface> rt, bb;
        ASSERT_EQ(dev->CreateRenderTarget(picture.width, picture.height, Format::X8R8G8B8, true, rt), D3D_OK);
        ASSERT_EQ(plat::image::WriteSurface(*rt, picture), D3D_OK);
        ASSERT_EQ(dev->GetBackBuffer(bb), D3D_OK);
        ASSERT_EQ(dev->StretchRect(*rt, nullptr, *bb, nullptr, filter::None), D3D_OK);
        ASSERT_EQ(dev->Present(), D3D_OK);
    }
    // A picture where every pixel differs: red from x, green from y, blue from both.
    static Level Pattern(uint32_t w, uint32_t h) {
        Level l = Level::MakeArgb(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                l.SetArgb(x, y, 0xFF000000u | (x * 3 % 256) << 16 | (y * 5 % 256) << 8 | ((x + y) % 256));
        return l;
    }
    Level ReadPicture(const std::string& relative) {
        const std::string text = dir.Read(relative);
        Level out;
        std::string error;
        EXPECT_TRUE(
            plat::image::ReadBmp({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, out, &error))
            << relative << ": " << error;
        return out;
    }
    static void ExpectSamePixels(const Level& got, const Level& want) {
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        for (uint32_t y = 0; y < want.height; ++y)
            for (uint32_t x = 0; x < want.width; ++x)
                ASSERT_EQ(got.Argb(x, y) | 0xFF000000u, want.Argb(x, y)) << x << ", " << y;
    }
    // Every capture surface the grab made has been released again.
    void ExpectCapturesReleased() {
        for (const auto& r : dev->Resources()) {
            if (r.type == ResourceType::Surface && r.pool == Pool::Scratch) {
                EXPECT_TRUE(r.released) << "surface " << r.id;
            }
        }
    }
    std::string LogText() {
        g_Html.Close();
        return dir.Read("gamelog.htm");
    }
    void StartLog() {
        g_Html.enabled = true;
        g_Html.Create(plat::Utf8ToWide(dir.Path() + "/gamelog.htm"), L"t", L"t");
    }
    static std::string Snap(int n) { return plat::WideToUtf8(plat::Format(L"data/vael_snap%.3d.bmp", n)); }
};

TEST_F(ScreenTest, ScreenshotTakesTheFirstFreeNumberAndHoldsTheScreen) {
    const Level picture = Pattern(64, 48);
    Show(picture);
    StartLog();
    EXPECT_EQ(GrabScreen(), D3D_OK);
    EXPECT_EQ(GrabScreen(), D3D_OK);
    dir.Write(Snap(3), "x");
    std::filesystem::remove(dir.Path() + "/" + Snap(0));
    EXPECT_EQ(GrabScreen(), D3D_OK); // the gap at 000 is filled first
    EXPECT_EQ(GrabScreen(), D3D_OK); // 001 is taken, 002 is free
    EXPECT_EQ(GrabScreen(), D3D_OK); // 003 is taken
    for (int n : {0, 1, 2, 4})
        ExpectSamePixels(ReadPicture(Snap(n)), picture);
    EXPECT_EQ(dir.Read(Snap(3)), "x");
    EXPECT_FALSE(dir.Exists(Snap(5)));
    ExpectCapturesReleased();
    EXPECT_NE(LogText().find("Screen grabbed: ..\\data\\vael_snap004.bmp"), std::string::npos);

    // The file is a plain 32-bit bottom-up Windows bitmap.
    const std::string bmp = dir.Read(Snap(1));
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 32);                 // bits per pixel
    EXPECT_EQ(bmp.size(), 54u + 64u * 48u * 4u);     // no palette
    EXPECT_EQ(uint8_t(bmp[54 + 2]), (0 * 3) % 256);  // red of (0, 47), the bottom row
    EXPECT_EQ(uint8_t(bmp[54 + 1]), (47 * 5) % 256); // its green
    EXPECT_EQ(uint8_t(bmp[54 + 3]), 0xFF);           // opaque
}

TEST_F(ScreenTest, ScreenshotNumbersEndAt998WhichIsOverwritten) {
    for (int n = 0; n <= kLastScreenshotNumber; ++n)
        dir.Write(Snap(n), "old");
    EXPECT_EQ(NextScreenshotPath(L"..\\data\\"), L"..\\data\\vael_snap998.bmp");
    // Existing files count whatever the case of their names.
    std::filesystem::remove(dir.Path() + "/" + Snap(500));
    dir.Write("data/VAEL_SNAP500.BMP", "old");
    EXPECT_EQ(NextScreenshotPath(L"..\\data\\"), L"..\\data\\vael_snap998.bmp");

    const Level picture = Pattern(64, 48);
    Show(picture);
    EXPECT_EQ(GrabScreen(), D3D_OK);
    ExpectSamePixels(ReadPicture(Snap(998)), picture);
    EXPECT_EQ(dir.Read(Snap(997)), "old");
    EXPECT_FALSE(dir.Exists("data/vael_snap999.bmp"));
}

TEST_F(ScreenTest, ScreenshotIntoAnotherFolder) {
    dir.Mkdir("grabs");
    Show(Pattern(64, 48));
    EXPECT_EQ(GrabScreen(L"..\\grabs\\"), D3D_OK);
    EXPECT_TRUE(dir.Exists("grabs/vael_snap000.bmp"));
    EXPECT_FALSE(dir.Exists(Snap(0)));
}

// Each failing step is logged with its message, returns its code, writes nothing and releases the
// capture surface.
TEST_F(ScreenTest, FailedGrabsWriteNothingAndReportTheStep) {
    struct Case {
        const char* name;
        void (*arrange)(RecordingDevice&);
        HRESULT code;
        const char* message;
    };
    const Case cases[] = {
        {"no surface", [](RecordingDevice& d) { d.FailNext(Fail::CreateSurface); }, D3DERR_OUTOFVIDEOMEMORY,
         "CreateOffscreenPlainSurface failure"},
        // A display mode smaller than what is on screen cannot take the front buffer.
        {"display too small",
         [](RecordingDevice& d) {
             d.SetDisplayMode({32, 32, 60, Format::X8R8G8B8});
         },
         D3DERR_INVALIDCALL, "GetFrontBufferData failure"},
        {"unreadable capture", [](RecordingDevice& d) { d.FailNext(Fail::Lock); }, D3DERR_INVALIDCALL,
         "D3DXSaveSurfaceToFile failure"},
    };
    dir.Mkdir("saves");
    for (const auto& c : cases) {
        for (bool preview : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (preview ? " (preview)" : ""));
            UseScreen(64, 48);
            Show(Pattern(64, 48));
            c.arrange(*dev);
            StartLog();
            const HRESULT hr = preview ? GrabScreenPreview(L"..\\saves\\p.bmp", 256, 256) : GrabScreen();
            EXPECT_EQ(hr, c.code);
            EXPECT_NE(LogText().find(std::string("Failed to grap screen because ") + c.message),
                      std::string::npos);
            EXPECT_FALSE(dir.Exists(Snap(0)));
            EXPECT_FALSE(dir.Exists("saves/p.bmp"));
            ExpectCapturesReleased();
        }
    }

    // A folder that does not exist: the picture cannot be saved.
    UseScreen(64, 48);
    EXPECT_EQ(GrabScreen(L"..\\nowhere\\"), E_FAIL);
    g_pDevice = nullptr;
    EXPECT_EQ(GrabScreen(), E_FAIL);
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\p.bmp", -1, -1), E_FAIL);
    EXPECT_FALSE(dir.Exists(Snap(0)));
    EXPECT_FALSE(dir.Exists("saves/p.bmp"));
}

TEST_F(ScreenTest, PreviewShrinksByAveraging) {
    // Left half a one-pixel checkerboard of black and white, right half red, on a 512 x 384 screen.
    UseScreen(512, 384);
    Level picture = Level::MakeArgb(512, 384);
    for (uint32_t y = 0; y < 384; ++y)
        for (uint32_t x = 0; x < 512; ++x)
            picture.SetArgb(x, y, x >= 256 ? 0xFFFF0000u : ((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u));
    Show(picture);
    dir.Mkdir("saves");
    StartLog();
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\game1.bmp", 256, 256), D3D_OK);
    EXPECT_NE(LogText().find("Screen grabbed: ..\\saves\\game1.bmp"), std::string::npos);
    const Level got = ReadPicture("saves/game1.bmp");
    ASSERT_EQ(got.width, 256u);
    ASSERT_EQ(got.height, 256u);
    for (uint32_t y = 0; y < 256; ++y) {
        // Each preview texel covers two columns, so black and white mix to an even grey.
        EXPECT_EQ(got.Argb(10, y) | 0xFF000000u, 0xFF808080u) << y;
        EXPECT_EQ(got.Argb(127, y) | 0xFF000000u, 0xFF808080u) << y;
        EXPECT_EQ(got.Argb(128, y) | 0xFF000000u, 0xFFFF0000u) << y;
        EXPECT_EQ(got.Argb(255, y) | 0xFF000000u, 0xFFFF0000u) << y;
    }
    ExpectCapturesReleased();

    // A second preview over the same path replaces it.
    Show(Level::MakeArgb(512, 384, 0xFF00FF00u));
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\game1.bmp", 256, 256), D3D_OK);
    EXPECT_EQ(ReadPicture("saves/game1.bmp").Argb(0, 0) | 0xFF000000u, 0xFF00FF00u);
}

TEST_F(ScreenTest, PreviewKeepsTheBackBufferArea) {
    // In a window the display is larger than the back buffer; the preview keeps the game's area.
    UseScreen(64, 48);
    dev->SetDisplayMode({200, 100, 60, Format::X8R8G8B8});
    const Level picture = Pattern(64, 48);
    Show(picture);
    dir.Mkdir("saves");
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\full.bmp", -1, -1), D3D_OK);
    ExpectSamePixels(ReadPicture("saves/full.bmp"), picture);
    // The screenshot takes the whole display.
    EXPECT_EQ(GrabScreen(), D3D_OK);
    const Level shot = ReadPicture(Snap(0));
    EXPECT_EQ(shot.width, 200u);
    EXPECT_EQ(shot.height, 100u);
    EXPECT_EQ(shot.Argb(63, 47) | 0xFF000000u, picture.Argb(63, 47));

    // One side kept, the other scaled; enlarging repeats texels.
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\wide.bmp", 128, -1), D3D_OK);
    const Level wide = ReadPicture("saves/wide.bmp");
    ASSERT_EQ(wide.width, 128u);
    ASSERT_EQ(wide.height, 48u);
    EXPECT_EQ(wide.Argb(21, 7) | 0xFF000000u, picture.Argb(10, 7));
}

TEST_F(ScreenTest, PreviewRefusesImpossibleSizes) {
    dir.Mkdir("saves");
    Show(Pattern(64, 48));
    StartLog();
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\p.bmp", 0, 256), D3DERR_INVALIDCALL);
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\p.bmp", 256, -7), D3DERR_INVALIDCALL);
    EXPECT_NE(LogText().find("D3DXCreateTextureFromFileEx failure"), std::string::npos);
    // A back buffer said to be larger than what the display holds.
    g_ScreenWidth = 1000;
    EXPECT_EQ(GrabScreenPreview(L"..\\saves\\p.bmp", 256, 256), D3DERR_INVALIDCALL);
    EXPECT_FALSE(dir.Exists("saves/p.bmp"));
    ExpectCapturesReleased();
}

bool Near(const SVec3& a, const SVec3& b, float eps = 1e-5f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

TEST_F(ScreenTest, PickRayReadsTheSharedStateAndTheDeviceView) {
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    g_matProj = MatrixPerspectiveFovLH(kPi / 2, 800.0f / 600.0f, 1.0f, 100.0f);
    const SMatrix deviceView = MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    g_matView = MatrixLookAtLH({5, 5, 5}, {0, 0, 0}, {0, 1, 0}); // stale: the device's view counts
    dev->SetTransform(TransformState::View, ToDeviceMatrix(deviceView));

    SVec3 v, o, d, o2, d2;
    ScreenToViewDir(800, 0, v);
    EXPECT_TRUE(Near(v, {1.0f / g_matProj._11, 1.0f / g_matProj._22, 1.0f}));
    ScreenToRay(400, 300, o, d);
    EXPECT_TRUE(Near(o, {0, 0, -10}, 1e-4f));
    EXPECT_TRUE(Near(d, {0, 0, 1}));
    ScreenToRay(123, 456, o, d);
    ScreenToRay(123, 456, 800, 600, g_matProj, deviceView, o2, d2);
    EXPECT_TRUE(Near(o, o2));
    EXPECT_TRUE(Near(d, d2));

    // Without a device the shared view is used.
    g_pDevice = nullptr;
    ScreenToRay(400, 300, o, d);
    EXPECT_TRUE(Near(o, {5, 5, 5}, 1e-4f));
    EXPECT_TRUE(Near(d, Normalize(SVec3{-1, -1, -1}), 1e-4f));
}

} // namespace
