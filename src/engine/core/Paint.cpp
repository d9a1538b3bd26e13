/*
 * Lets a brush paint into several textures that a canvas treats as one picture. CPaintCanvas maps
 * canvas pixels to cells, each a texture placed by its grid position, and reads or writes one
 * texel by locking it and unlocking it at once; a converted ARGB copy per cell serves ReadPixel
 * and is dropped by SetPixel. CPaintBrush turns (u, v) points into canvas pixels, walks the pixels
 * of a soft round stamp or of a line of stamps, and runs ApplyPixel on each. ApplyPixel reads from
 * a work buffer or the source canvas, mixes by mode and strength, and writes to the work buffer
 * and the destination canvas. The previews put a work buffer over a COLORREF picture and paint
 * that in place of any canvas.
 */
#include "engine/core/Paint.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/Renderer.h"
#include "platform/gfx/Device.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using plat::gfx::Format;

// ---- colour helpers -------------------------------------------------------------------------------

void SplitArgb(uint32_t argb, int32_t& a, int32_t& r, int32_t& g, int32_t& b) {
    // Each channel comes out in 0..255, alpha from the top byte; 0x80FF4020 gives a 128, r 255, g
    // 64, b 32.
    a = int32_t(argb >> 24 & 0xFF);
    r = int32_t(argb >> 16 & 0xFF);
    g = int32_t(argb >> 8 & 0xFF);
    b = int32_t(argb & 0xFF);
}

uint32_t PackArgb8(int32_t a, int32_t r, int32_t g, int32_t b) {
    // Out-of-range channels are clamped rather than wrapped, so 300 packs as 255 and -5 as 0; the
    // brush relies on this after adding or subtracting.
    auto c = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

uint32_t ArgbToColorref(uint32_t argb) {
    // Swaps red and blue and drops alpha: 0xFF112233 becomes 0x00332211.
    return (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
}

uint32_t ColorrefToArgb(uint32_t colorref, uint8_t alpha) {
    // The inverse of ArgbToColorref with the given alpha on top; 0x00332211 with alpha 255 gives
    // 0xFF112233.
    return uint32_t(alpha) << 24 | (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

uint32_t BlendColors(uint32_t first, uint32_t second, float factor) {
    int32_t a1, r1, g1, b1, a2, r2, g2, b2;
    SplitArgb(first, a1, r1, g1, b1);
    SplitArgb(second, a2, r2, g2, b2);
    // The factor scales only the second colour's red, green and blue, never its alpha, so the
    // weight x below stays the unscaled alpha.
    r2 = int32_t(r2 * factor);
    g2 = int32_t(g2 * factor);
    b2 = int32_t(b2 * factor);
    const float x = a2 / 255.0f;
    auto mix = [x](int32_t s, int32_t f) { return int32_t(s * x + f * (1 - x)); };
    // With second alpha 255 the result is the scaled second colour; with alpha 0 it is the first
    // colour unchanged.
    return PackArgb8(a1, mix(r2, r1), mix(g2, g1), mix(b2, b1));
}

int32_t LuminanceToAlpha(uint32_t argb) {
    int32_t a, r, g, b;
    SplitArgb(argb, a, r, g, b);
    // Each product is truncated on its own, so white gives 76 + 149 + 29 = 254, not 255.
    return int32_t(0.299f * r) + int32_t(0.587f * g) + int32_t(0.114f * b);
}

uint32_t BlendAlphaByMask(uint32_t pixel, int32_t maskAlpha, int32_t value) {
    const float m = maskAlpha / 255.0f;
    const int32_t old = int32_t(pixel >> 24);
    // A mask of 0 keeps the old alpha and 255 takes value; mask 128 with old 0 and value 200 gives
    // about 100.
    const int32_t alpha = int32_t((1 - m) * old + m * value);
    return (pixel & 0x00FFFFFF) | uint32_t(std::clamp(alpha, 0, 255)) << 24;
}

// ---- canvas ---------------------------------------------------------------------------------------

CPaintCanvas::CPaintCanvas() {
    // Goes through Reset so a new canvas starts from the same empty state that Clear produces.
    Reset();
}
CPaintCanvas::~CPaintCanvas() {
    // Reset releases any texel still locked before the textures are let go.
    Reset();
}

void CPaintCanvas::Reset() {
    // Unlock first, while current_ still names the locked cell's texture.
    if (locked_) UnlockTexel();
    count_ = 0;
    cellWidth_ = cellHeight_ = 0;
    locked_ = nullptr;
    current_ = -1;
    lastX_ = lastY_ = 0;
    for (auto& cell : cells_)
        cell.texture.reset();
    // Cached ARGB copies belong to the textures being dropped, so they are discarded with them.
    for (auto& cache : readCache_)
        cache = SReadCache();
    scratch_.reset();
}

bool CPaintCanvas::AddTexture(std::shared_ptr<plat::gfx::Texture> texture, float column, float row) {
    // The arrays hold kMaxCells + 1 entries, but only kMaxCells are ever filled.
    if (count_ >= kMaxCells || !texture) return false;
    plat::gfx::SurfaceDesc desc;
    if (texture->GetLevelDesc(0, desc) != S_OK) return false;
    // The cell size is overwritten by every added texture, so all cells, old ones too, are
    // measured by the texture added last.
    cellWidth_ = int32_t(desc.width);
    cellHeight_ = int32_t(desc.height);
    SCell& cell = cells_[count_];
    readCache_[count_] = SReadCache();
    cell.texture = std::move(texture);
    cell.column = column;
    cell.row = row;
    // Column and row are 1-based: column 2 with 256-pixel cells spans 256..512. The min and max
    // keep left below right even for zero or negative positions.
    int32_t l = int32_t((column - 1) * cellWidth_), t = int32_t((row - 1) * cellHeight_);
    int32_t r = int32_t(column * cellWidth_), b = int32_t(row * cellHeight_);
    cell.left = std::min(l, r);
    cell.right = std::max(l, r);
    cell.top = std::min(t, b);
    cell.bottom = std::max(t, b);
    ++count_;
    // The scratch texture is made once, on the first add while a device exists; ReadPixel returns
    // 0 while it is missing.
    if (!scratch_ && g_pDevice)
        g_pDevice->CreateTexture(10, 10, 0, plat::gfx::usage::Dynamic, Format::A8R8G8B8,
                                 plat::gfx::Pool::Default, scratch_);
    return true;
}

int CPaintCanvas::FindCell(int32_t x, int32_t y) const {
    for (int i = 0; i < count_; ++i) {
        const SCell& c = cells_[i];
        // The bounds are half-open and the first matching cell in order of adding wins where cells
        // overlap.
        if (c.texture && x >= c.left && x < c.right && y >= c.top && y < c.bottom) return i;
    }
    return -1;
}

bool CPaintCanvas::LockTexel(int32_t x, int32_t y) {
    // Only one texel is locked at a time, so any earlier lock is released here.
    if (locked_) UnlockTexel();
    const int i = FindCell(x, y);
    if (i < 0) return false;
    // The last point and current_ are recorded as soon as a cell is found, even when the lock
    // below fails.
    lastX_ = x;
    lastY_ = y;
    current_ = i;
    locked_ = nullptr;
    plat::gfx::Texture& tex = *cells_[i].texture;
    plat::gfx::SurfaceDesc desc;
    const int32_t tx = x - cells_[i].left, ty = y - cells_[i].top;
    // Cells all take the size of the texture added last; a smaller texture has no texel here, and only
    // 32-bit texels can be addressed one at a time.
    if (tex.GetLevelDesc(0, desc) != S_OK || uint32_t(tx) >= desc.width || uint32_t(ty) >= desc.height ||
        (desc.format != Format::A8R8G8B8 && desc.format != Format::X8R8G8B8))
        return false;
    // A one-texel rectangle in the cell's own coordinates, so locked_ points straight at that
    // texel.
    plat::gfx::Rect rect{tx, ty, tx + 1, ty + 1};
    plat::gfx::LockedRect lr;
    if (tex.LockRect(0, lr, &rect, plat::gfx::lock::Discard) != S_OK || !lr.bits) return false;
    locked_ = static_cast<uint32_t*>(lr.bits);
    return true;
}

int32_t CPaintCanvas::UnlockTexel() {
    // Also covers a LockTexel that found a cell but failed to lock, where current_ is set and
    // locked_ is null.
    if (current_ < 0 || !locked_) {
        locked_ = nullptr;
        return -1;
    }
    cells_[current_].texture->UnlockRect(0);
    locked_ = nullptr;
    return 0;
}

uint32_t CPaintCanvas::GetPixel(int32_t x, int32_t y) {
    uint32_t value = 0;
    // Returns 0 when no cell holds the point or the lock fails; the unlock runs either way.
    if (LockTexel(x, y)) value = *locked_;
    UnlockTexel();
    return value;
}

void CPaintCanvas::SetPixel(int32_t x, int32_t y, uint32_t color) {
    if (LockTexel(x, y)) {
        *locked_ = color;
        // The cell's converted copy no longer matches its texture.
        readCache_[current_].ready = false;
        readCache_[current_].argb.clear();
    }
    UnlockTexel();
}

const CPaintCanvas::SReadCache* CPaintCanvas::CellForReading(int i) {
    SReadCache& cache = readCache_[i];
    // ready marks that conversion was tried, so a cell that failed once yields null without
    // another read.
    if (cache.ready) return cache.argb.empty() ? nullptr : &cache;
    // A level that cannot be read or converted stays unreadable until the canvas changes.
    cache.ready = true;
    plat::image::Level level;
    if (plat::image::ReadTextureLevel(*cells_[i].texture, 0, level) != S_OK) return nullptr;
    cache.argb = plat::image::ToArgb(level);
    // A conversion that does not give one value per texel is treated as unreadable.
    if (cache.argb.size() != size_t(level.width) * level.height) {
        cache.argb.clear();
        return nullptr;
    }
    cache.width = level.width;
    cache.height = level.height;
    // Applies the colour key: opaque black reads as 0, any other value is kept as is.
    for (uint32_t& texel : cache.argb)
        if (texel == 0xFF000000u) texel = 0;
    return &cache;
}

uint32_t CPaintCanvas::ReadPixel(int32_t x, int32_t y) {
    if (!scratch_) return 0;
    const int i = FindCell(x, y);
    if (i < 0) return 0;
    const SReadCache* cache = CellForReading(i);
    if (!cache) return 0;
    const uint32_t tx = uint32_t(x - cells_[i].left), ty = uint32_t(y - cells_[i].top);
    // The cached level keeps its own size, which can differ from the shared cell size, so points
    // past it read as 0.
    if (tx >= cache->width || ty >= cache->height) return 0;
    return cache->argb[size_t(ty) * cache->width + tx];
}

void CPaintCanvas::ToPixels(float u, float v, int32_t& x, int32_t& y) const {
    // u and v are fractions of one cell: u 0.5 with 256-pixel cells gives x 128.
    x = int32_t(u * float(cellWidth_));
    y = int32_t(v * float(cellHeight_));
}

// ---- brush ----------------------------------------------------------------------------------------

CPaintBrush::~CPaintBrush() {
    ClearWorkBuffer();
}

void CPaintBrush::ClearWorkBuffer() {
    // Only the pointer is dropped; the buffer belongs to the caller, here PreviewInDC's local
    // vector.
    work_ = nullptr;
    workWidth_ = workHeight_ = 0;
}

void CPaintBrush::SetStrength(float s) {
    // Clamped to 0..1: -0.2 becomes 0 and 1.5 becomes 1.
    strength_ = s < 0 ? 0.0f : (s > 1 ? 1.0f : s);
}

void CPaintBrush::ApplyPixel(int32_t x, int32_t y) {
    // Points outside the work buffer fall back to the source canvas, and read as 0 with neither.
    const bool inWork = work_ && x >= 0 && y >= 0 && x < workWidth_ && y < workHeight_;
    uint32_t current = 0;
    if (inWork)
        current = work_[size_t(y) * size_t(workWidth_) + size_t(x)];
    else if (source_)
        current = source_->GetPixel(x, y);
    int32_t ch[4], paint[4], mask[4]; // alpha, red, green, blue
    SplitArgb(current, ch[0], ch[1], ch[2], ch[3]);
    SplitArgb(color_, paint[0], paint[1], paint[2], paint[3]);
    SplitArgb(mask_, mask[0], mask[1], mask[2], mask[3]);
    const float s = strength_;
    if (preview_) {
        // Alpha 128 marks the pixel as touched; PreviewInDC whitens every pixel without it. Masked
        // colours are lightened toward white by 1 - s.
        ch[0] = 128;
        for (int i = 1; i < 4; ++i)
            if (mask[i]) ch[i] = int32_t(ch[i] * s + (1 - s) * 255);
    } else if (mode_ == ModeBlend) {
        for (int i = 0; i < 4; ++i)
            if (mask[i]) ch[i] = int32_t(ch[i] * (1 - s) + paint[i] * s);
    } else {
        // The step is s times 255: at s 1 darken subtracts 85 from each colour, and red adds 255
        // to red while taking 127 from green and blue.
        const int32_t c = int32_t(s * 255);
        auto add = [&](int i, int32_t d) { ch[i] = std::clamp(ch[i] + d, 0, 255); };
        switch (mode_) {
        case ModeDarken:
            add(1, -c / 3), add(2, -c / 3), add(3, -c / 3);
            break;
        case ModeRed:
            add(1, c), add(2, -c / 2), add(3, -c / 2);
            break;
        case ModeGreen:
            add(2, c), add(3, -c / 2);
            break;
        case ModeBlue:
            add(3, c), add(1, -c / 2), add(2, -c / 2);
            break;
        case ModeAlphaUp:
            add(0, c);
            break;
        case ModeAlphaDown:
            add(0, -c);
            break;
        // ModeNone and unknown modes leave the pixel unchanged but still write it back.
        default:
            break;
        }
    }
    const uint32_t result = PackArgb8(ch[0], ch[1], ch[2], ch[3]);
    // The result goes to both targets, so with a work buffer and a destination set both receive
    // it.
    if (inWork) work_[size_t(y) * size_t(workWidth_) + size_t(x)] = result;
    if (dest_) dest_->SetPixel(x, y, result);
}

namespace {
// The pixels of a soft round stamp with the strength each gets; every pixel is visited once.
template <class F>
void ForEachStampPixel(int32_t cx, int32_t cy, int32_t R, int32_t r, float si, float so, F&& visit) {
    const int32_t r2 = R * R;
    // One step per R squared of a quarter turn; R 0 gives a step of 2, so only angle 0 runs and
    // just (cx, cy) is visited.
    const float step = r2 > 0 ? 1.57079f / float(r2) : 2.0f;
    int32_t prevY = 0, changes = 0;
    bool first = true;
    for (float angle = 0; angle <= 1.57079f; angle += step) {
        const int32_t y = int32_t(float(cy) + float(R) * std::sin(angle));
        // Angles that land on an already handled row are skipped, so each row offset is drawn
        // once.
        if (!first && y == prevY) continue;
        first = false;
        prevY = y;
        // f counts the distinct rows met so far and is used as the vertical offset; w is the
        // half-width of the circle at this angle.
        const int32_t f = changes++;
        const int32_t w = std::abs(int32_t(float(cx) + float(R) * std::cos(angle)) - cx);
        for (int32_t j = 0; j <= w; ++j) {
            // d is the distance from the centre; within r the inner strength applies, beyond it
            // the strength runs linearly toward outerStrength.
            const float d = std::sqrt(float(f * f + j * j));
            float s;
            if (d <= float(r)) {
                s = si;
            } else {
                const float span = float(std::abs(R - r));
                // With r 2, R 6 and d 4, t is 0.5 and s is midway between si and so; s is capped
                // at 1.
                const float t = span > 0 ? (d - float(r)) / span : 1.0f;
                s = std::min(1.0f, (1 - t) * si + t * so);
            }
            visit(cx + j, cy + f, s);
            // Mirrors the quarter into all four quadrants, skipping the mirror on the axes so no
            // pixel is visited twice.
            if (j > 0) visit(cx - j, cy + f, s);
            if (f > 0) {
                visit(cx + j, cy - f, s);
                if (j > 0) visit(cx - j, cy - f, s);
            }
        }
    }
}
} // namespace

void CPaintBrush::StampAt(int32_t cx, int32_t cy, int32_t outer, int32_t inner, float innerStrength,
                          float outerStrength) {
    // Each stamp pixel overrides strength_ with its falloff value, so the brush strength is put
    // back afterwards.
    const float saved = strength_;
    ForEachStampPixel(cx, cy, outer, inner, innerStrength, outerStrength, [&](int32_t x, int32_t y, float s) {
        strength_ = s;
        ApplyPixel(x, y);
    });
    strength_ = saved;
}

void CPaintBrush::Stamp(float u, float v, int32_t outer, int32_t inner, float innerStrength,
                        float outerStrength) {
    // Points are converted with the destination canvas, or the source canvas when none is set;
    // with neither nothing is drawn.
    const CPaintCanvas* canvas = CanvasForPoints();
    if (!canvas) return;
    int32_t x, y;
    canvas->ToPixels(u, v, x, y);
    StampAt(x, y, outer, inner, innerStrength, outerStrength);
}

namespace {
// The points of a line at steps of one pixel length, positions truncated.
template <class F> void ForEachLinePoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& visit) {
    const float dx = float(x1 - x0), dy = float(y1 - y0);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) {
        visit(x0, y0);
        return;
    }
    const float step = 1.0f / length;
    // From (0, 0) to (3, 4) the length is 5 and t steps by 0.2, giving (0, 0) twice, then (1, 1);
    // truncation can repeat a point, so a stroke may stamp one centre twice.
    for (float t = 0; t <= 1.0f; t += step)
        visit(int32_t(float(x0) + t * dx), int32_t(float(y0) + t * dy));
}
} // namespace

void CPaintBrush::Stroke(float u0, float v0, float u1, float v1, int32_t outer, int32_t inner,
                         float innerStrength, float outerStrength) {
    const CPaintCanvas* canvas = CanvasForPoints();
    if (!canvas) return;
    int32_t x0, y0, x1, y1;
    canvas->ToPixels(u0, v0, x0, y0);
    canvas->ToPixels(u1, v1, x1, y1);
    // Each line point gets a full stamp, so overlapping stamps apply the brush again to shared
    // pixels.
    ForEachLinePoint(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        StampAt(x, y, outer, inner, innerStrength, outerStrength);
    });
}

void CPaintBrush::DrawSpan(int32_t x, int32_t y, uint32_t color, int32_t width) {
    if (!dest_) return;
    if (width > 1) {
        // Width 2 covers x - 2 .. x + 2, five pixels; widths of 1 or less write one pixel.
        for (int32_t i = x - width; i <= x + width; ++i)
            dest_->SetPixel(i, y, color);
    } else {
        dest_->SetPixel(x, y, color);
    }
}

void CPaintBrush::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, int32_t width) {
    ForEachLinePoint(x0, y0, x1, y1, [&](int32_t x, int32_t y) { DrawSpan(x, y, color, width); });
}

bool CPaintBrush::StampTga(const std::wstring& path, float u, float v, float xScale, float yScale) {
    if (!dest_) return false;
    CTgaImage tga;
    if (!tga.Load(path) || tga.width == 0 || tga.height == 0) return false;
    // The scaled size is truncated; a scale that leaves less than one pixel in either direction
    // draws nothing.
    const int32_t sw = int32_t(tga.width * xScale), sh = int32_t(tga.height * yScale);
    if (sw <= 0 || sh <= 0) return false;
    int32_t cx, cy;
    dest_->ToPixels(u, v, cx, cy);
    // The picture is centred on the converted point.
    const int32_t left = cx - sw / 2, top = cy - sh / 2;
    const float strength = 1.0f;
    for (int32_t j = 0; j < sh; ++j) {
        for (int32_t i = 0; i < sw; ++i) {
            // Nearest-neighbour scaling: with a 64-pixel picture drawn 128 wide, i 5 reads texel
            // 2; the min keeps the index inside the picture.
            const uint16_t tx = uint16_t(std::min<int64_t>(int64_t(i) * tga.width / sw, tga.width - 1));
            const uint16_t ty = uint16_t(std::min<int64_t>(int64_t(j) * tga.height / sh, tga.height - 1));
            const uint32_t texel = tga.GetPixel(tx, ty);
            const int32_t lum = int32_t(float(LuminanceToAlpha(texel)) * strength);
            const int32_t x = left + i, y = top + j;
            // The texel's own alpha weighs its luminance against the canvas alpha; canvas colours
            // stay as they are.
            dest_->SetPixel(x, y, BlendAlphaByMask(dest_->GetPixel(x, y), int32_t(texel >> 24), lum));
        }
    }
    return true;
}

void CPaintBrush::PreviewInDC(SPaintTarget& target, int32_t outer, int32_t inner, float innerStrength,
                              float outerStrength) {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return;
    std::vector<uint32_t> buffer(size_t(target.width) * size_t(target.height));
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = ColorrefToArgb(target.pixels[i], 255);
    work_ = buffer.data();
    workWidth_ = target.width;
    workHeight_ = target.height;
    // Only the preview buffer is painted: no canvas is read or written meanwhile.
    CPaintCanvas* savedDest = dest_;
    CPaintCanvas* savedSource = source_;
    dest_ = source_ = nullptr;
    preview_ = 1;
    // The stamp is centred on the target, in target pixels.
    StampAt(target.width / 2, target.height / 2, outer, inner, innerStrength, outerStrength);
    preview_ = 0;
    dest_ = savedDest;
    source_ = savedSource;
    for (size_t i = 0; i < buffer.size(); ++i) {
        // Untouched pixels turn white; touched ones keep their lightened colour.
        if (buffer[i] >> 24 != 128) buffer[i] = 0xFFFFFFFF;
        target.pixels[i] = ArgbToColorref(buffer[i]);
    }
    // The buffer is local, so the pointer must be cleared before it goes out of scope.
    ClearWorkBuffer();
}

void CPaintBrush::DrawPreview(SPaintTarget& target, int32_t outer, int32_t inner, float innerStrength,
                              float outerStrength) {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return;
    // COLORREF values: black behind the alpha-up falloff, white behind every other mode.
    const uint32_t background = mode_ == ModeAlphaUp ? 0x000000 : 0xFFFFFF;
    std::fill(target.pixels, target.pixels + size_t(target.width) * size_t(target.height), background);
    ForEachStampPixel(target.width / 2, target.height / 2, outer, inner, innerStrength, outerStrength,
                      [&](int32_t x, int32_t y, float s) {
                          // Stamp pixels outside the picture are dropped.
                          if (x < 0 || y < 0 || x >= target.width || y >= target.height) return;
                          uint32_t out;
                          if (mode_ == ModeAlphaUp || mode_ == ModeAlphaDown) {
                              // Alpha modes show the strength as grey, 0 black through 255 white.
                              const uint32_t g = uint32_t(s * 255);
                              out = g << 16 | g << 8 | g;
                          } else {
                              int32_t a, r, gr, b;
                              SplitArgb(color_, a, r, gr, b);
                              // Colour modes lighten the brush colour toward white by 1 - s: red
                              // 200 at s 0.5 gives 227.
                              auto light = [s](int32_t v) { return int32_t(v * s + (1 - s) * 255); };
                              out = ArgbToColorref(PackArgb8(255, light(r), light(gr), light(b)));
                          }
                          target.pixels[size_t(y) * size_t(target.width) + size_t(x)] = out;
                      });
}
