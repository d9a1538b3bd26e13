#include "engine/gfx/ScreenUtils.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Utils.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace plat::gfx;
using plat::image::Level;

namespace {

const wchar_t* const kDisplayModeFailed = L"Failed to grap screen because GetDisplayMode failure";
const wchar_t* const kSurfaceFailed = L"Failed to grap screen because CreateOffscreenPlainSurface failure";
const wchar_t* const kFrontBufferFailed = L"Failed to grap screen because GetFrontBufferData failure";
const wchar_t* const kSaveFailed = L"Failed to grap screen because D3DXSaveSurfaceToFile failure";
const wchar_t* const kScaleFailed = L"Failed to grap screen because D3DXCreateTextureFromFileEx failure";

// A preview is never made larger than this on a side; anything above is a caller's mistake, not a size
// worth allocating.
constexpr int kMaxPreviewSide = 16384;

// Copies the front buffer into a scratch surface of the display mode's size. The surface is released
// by its owner on every path.
HRESULT CaptureFrontBuffer(std::shared_ptr<Surface>& surface) {
    if (!g_pDevice) return LOG_ERROR(kDisplayModeFailed, E_FAIL);
    DisplayMode mode;
    HRESULT hr = g_pDevice->GetDisplayMode(mode);
    if (Failed(hr)) return LOG_ERROR(kDisplayModeFailed, hr);
    hr = g_pDevice->CreateOffscreenPlainSurface(mode.width, mode.height, Format::A8R8G8B8, Pool::Scratch,
                                                surface);
    if (Failed(hr) || !surface) return LOG_ERROR(kSurfaceFailed, Failed(hr) ? hr : E_FAIL);
    hr = g_pDevice->GetFrontBufferData(*surface);
    if (Failed(hr)) {
        surface.reset();
        return LOG_ERROR(kFrontBufferFailed, hr);
    }
    return D3D_OK;
}

// The texels of a captured surface as a 32-bit level.
HRESULT ReadCapture(Surface& surface, Level& out) {
    Level raw;
    HRESULT hr = plat::image::ReadSurface(surface, raw);
    if (Failed(hr)) return hr;
    if (raw.format == Format::A8R8G8B8) {
        out = std::move(raw);
        return D3D_OK;
    }
    return plat::image::Convert(raw, Format::A8R8G8B8, out) ? D3D_OK : D3DERR_WRONGTEXTUREFORMAT;
}

HRESULT SaveBmp(const std::wstring& path, const Level& picture) {
    const std::vector<uint8_t> bytes = plat::image::EncodeBmp(picture, true);
    if (bytes.empty() || !plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size())) return E_FAIL;
    return D3D_OK;
}

// The top-left width x height texels of a 32-bit level.
Level Crop(const Level& in, uint32_t width, uint32_t height) {
    Level out = Level::MakeArgb(width, height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.bytes.data() + size_t(y) * out.Pitch(), in.bytes.data() + size_t(y) * in.Pitch(),
                    size_t(width) * 4);
    return out;
}

// Resizes a 32-bit level. Each target texel is the rounded mean of the source texels it covers, so a
// shrunk screen keeps thin lines and text as shades rather than dropping them; when enlarging, a texel
// covers one source texel.
Level ScaleByArea(const Level& in, uint32_t width, uint32_t height) {
    Level out = Level::MakeArgb(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * in.height / height);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * in.height / height));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t x0 = uint32_t(uint64_t(x) * in.width / width);
            const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * in.width / width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t c = in.Argb(sx, sy);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += (c >> (8 * k)) & 0xFFu;
                }
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            uint32_t c = 0;
            for (int k = 0; k < 4; ++k)
                c |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
            out.SetArgb(x, y, c);
        }
    }
    return out;
}

} // namespace

std::wstring NextScreenshotPath(std::wstring_view folder) {
    std::wstring path;
    for (int n = 0; n <= kLastScreenshotNumber; ++n) {
        path = std::wstring(folder) + plat::Format(L"vael_snap%.3d.bmp", n);
        if (!plat::fs::Exists(path)) break;
    }
    return path;
}

HRESULT GrabScreen() {
    return GrabScreen(g_DataRoot);
}

HRESULT GrabScreen(std::wstring_view folder) {
    const std::wstring path = NextScreenshotPath(folder);
    std::shared_ptr<Surface> surface;
    HRESULT hr = CaptureFrontBuffer(surface);
    if (Failed(hr)) return hr;
    Level picture;
    hr = ReadCapture(*surface, picture);
    surface.reset();
    if (Succeeded(hr)) hr = SaveBmp(path, picture);
    if (Failed(hr)) return LOG_ERROR(kSaveFailed, hr);
    LOG_GRAY(L"Screen grabbed: " + path);
    return D3D_OK;
}

HRESULT GrabScreenPreview(const std::wstring& path, int width, int height) {
    std::shared_ptr<Surface> surface;
    HRESULT hr = CaptureFrontBuffer(surface);
    if (Failed(hr)) return hr;
    Level screen;
    hr = ReadCapture(*surface, screen);
    surface.reset();
    if (Failed(hr)) return LOG_ERROR(kSaveFailed, hr);

    // The game draws into the back buffer's area; in a window the display is larger than that.
    if (g_ScreenWidth <= 0 || g_ScreenHeight <= 0 || uint32_t(g_ScreenWidth) > screen.width ||
        uint32_t(g_ScreenHeight) > screen.height)
        return LOG_ERROR(kSaveFailed, D3DERR_INVALIDCALL);
    Level picture = Crop(screen, uint32_t(g_ScreenWidth), uint32_t(g_ScreenHeight));

    if (width != -1 || height != -1) {
        const int w = width == -1 ? g_ScreenWidth : width;
        const int h = height == -1 ? g_ScreenHeight : height;
        if (w <= 0 || h <= 0 || w > kMaxPreviewSide || h > kMaxPreviewSide)
            return LOG_ERROR(kScaleFailed, D3DERR_INVALIDCALL);
        if (uint32_t(w) != picture.width || uint32_t(h) != picture.height)
            picture = ScaleByArea(picture, uint32_t(w), uint32_t(h));
    }
    hr = SaveBmp(path, picture);
    if (Failed(hr)) return LOG_ERROR(kSaveFailed, hr);
    LOG_GRAY(L"Screen grabbed: " + path);
    return D3D_OK;
}

void ScreenToViewDir(int x, int y, SVec3& out) {
    ScreenToViewDir(x, y, g_ScreenWidth, g_ScreenHeight, g_matProj, out);
}

void ScreenToRay(int x, int y, SVec3& origin, SVec3& direction) {
    SMatrix view = g_matView;
    Matrix deviceView;
    if (g_pDevice && Succeeded(g_pDevice->GetTransform(TransformState::View, deviceView)))
        view = SMatrix(&deviceView.m[0][0]);
    ScreenToRay(x, y, g_ScreenWidth, g_ScreenHeight, g_matProj, view, origin, direction);
}
