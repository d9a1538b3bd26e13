// Painting on terrain layer textures: a canvas that lays up to 15 textures side by side as one picture
// in canvas pixels, and a brush that paints soft round stamps, strokes, spans and TGA stamps into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::gfx {
class Texture;
}

class CPaintCanvas {
public:
    static constexpr int kMaxCells = 15;

    struct SCell {
        std::shared_ptr<plat::gfx::Texture> texture; // belongs to the texture cache
        float column = 0, row = 0;                   // 1-based grid position
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    CPaintCanvas();
    ~CPaintCanvas();
    CPaintCanvas(const CPaintCanvas&) = delete;
    CPaintCanvas& operator=(const CPaintCanvas&) = delete;

    void Reset();
    void Clear() { Reset(); }
    // False when 15 cells are used or the texture is null. Every cell takes the size of the top level
    // of the texture added last.
    bool AddTexture(std::shared_ptr<plat::gfx::Texture> texture, float column, float row);

    // Locks the one texel under the canvas point (32-bit textures only); false when no cell holds it
    // or the lock fails.
    bool LockTexel(int32_t x, int32_t y);
    // -1 when nothing was locked.
    int32_t UnlockTexel();
    uint32_t GetPixel(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, uint32_t color);
    // The texel of any texture format as ARGB with the colour key 0xFF000000 (an opaque black texel reads
    // as 0). 0 when no cell holds the point or no scratch texture could be made (no device). A cell's
    // level is converted once, on its first read, and kept until the canvas changes.
    uint32_t ReadPixel(int32_t x, int32_t y);
    void ToPixels(float u, float v, int32_t& x, int32_t& y) const;

    int32_t GetCellCount() const { return count_; }
    int32_t GetCellWidth() const { return cellWidth_; }
    int32_t GetCellHeight() const { return cellHeight_; }
    const SCell& GetCell(int i) const { return cells_[i]; }
    const std::shared_ptr<plat::gfx::Texture>& GetScratch() const { return scratch_; }
    int32_t GetLastX() const { return lastX_; }
    int32_t GetLastY() const { return lastY_; }

private:
    // A cell's top level as ARGB with the colour key applied, made by the first ReadPixel in the cell.
    struct SReadCache {
        std::vector<uint32_t> argb;
        uint32_t width = 0, height = 0;
        bool ready = false;
    };

    int FindCell(int32_t x, int32_t y) const;
    const SReadCache* CellForReading(int i);

    SCell cells_[kMaxCells + 1];
    int32_t count_ = 0;
    int32_t cellWidth_ = 0, cellHeight_ = 0;
    uint32_t* locked_ = nullptr;
    int32_t current_ = -1;
    int32_t lastX_ = 0, lastY_ = 0;
    std::shared_ptr<plat::gfx::Texture> scratch_;
    SReadCache readCache_[kMaxCells + 1];
};

// A picture in memory standing in for a window's device context in the brush previews: COLORREF values
// (0x00BBGGRR), `width` x `height`, row by row.
struct SPaintTarget {
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
};

class CPaintBrush {
public:
    enum EMode {
        ModeBlend = -1,
        ModeDarken = 0,
        ModeNone = 1,
        ModeRed = 2,
        ModeGreen = 3,
        ModeBlue = 4,
        ModeAlphaUp = 5,
        ModeAlphaDown = 6
    };

    CPaintBrush() = default;
    ~CPaintBrush();
    CPaintBrush(const CPaintBrush&) = delete;
    CPaintBrush& operator=(const CPaintBrush&) = delete;

    void SetCanvas(CPaintCanvas* canvas) { dest_ = canvas; }
    void SetCanvas2(CPaintCanvas* canvas) { second_ = canvas; }
    void SetCanvas3(CPaintCanvas* canvas) { source_ = canvas; }
    CPaintCanvas* GetCanvas() const { return dest_; }

    void SetStrength(float s);
    float GetStrength() const { return strength_; }
    void SetMode(int32_t m) { mode_ = m; }
    int32_t GetMode() const { return mode_; }
    void SetMask(uint32_t m) { mask_ = m; }
    uint32_t GetMask() const { return mask_; }
    void SetColor(uint32_t c) { color_ = c; }
    uint32_t GetColor() const { return color_; }
    void SetValue(uint32_t v) { value_ = v; }
    uint32_t GetValue() const { return value_; }

    // One brush pixel at canvas pixel (x, y) with the current strength.
    void ApplyPixel(int32_t x, int32_t y);
    // A soft round stamp at the canvas point of (u, v).
    void Stamp(float u, float v, int32_t outer, int32_t inner, float innerStrength, float outerStrength);
    void StampAt(int32_t cx, int32_t cy, int32_t outer, int32_t inner, float innerStrength,
                 float outerStrength);
    void Stroke(float u0, float v0, float u1, float v1, int32_t outer, int32_t inner, float innerStrength,
                float outerStrength);
    // The colour straight into the destination canvas: the pixels x - width .. x + width of the row when
    // the width is above 1, else the single pixel. Canvas pixels.
    void DrawSpan(int32_t x, int32_t y, uint32_t color, int32_t width);
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, int32_t width);
    // A TGA picture stamped into the alpha channel (luminance times its own alpha), strength 1.
    bool StampTga(const std::wstring& path, float u, float v, float xScale, float yScale);
    // Stamps the brush into a copy of the target and shows the covered pixels, everything else white.
    void PreviewInDC(SPaintTarget& target, int32_t outer, int32_t inner, float innerStrength,
                     float outerStrength);
    // The brush's falloff on black (mode 5) or white.
    void DrawPreview(SPaintTarget& target, int32_t outer, int32_t inner, float innerStrength,
                     float outerStrength);

private:
    CPaintCanvas* CanvasForPoints() const { return dest_ ? dest_ : source_; }
    void ClearWorkBuffer();

    int32_t mode_ = -1;
    CPaintCanvas* dest_ = nullptr;
    CPaintCanvas* second_ = nullptr;
    CPaintCanvas* source_ = nullptr;
    float strength_ = 0;
    uint32_t mask_ = 0xFFFFFFFF;
    uint32_t color_ = 0;
    uint32_t value_ = 0;
    uint32_t* work_ = nullptr;
    int32_t workWidth_ = 0, workHeight_ = 0;
    int32_t preview_ = 0;
};

// Colour helpers of the painting code (the terrain reads texels with SplitArgb too).
void SplitArgb(uint32_t argb, int32_t& a, int32_t& r, int32_t& g, int32_t& b);
uint32_t PackArgb8(int32_t a, int32_t r, int32_t g, int32_t b); // each channel kept in 0..255
uint32_t ArgbToColorref(uint32_t argb);                         // 0x00BBGGRR
uint32_t ColorrefToArgb(uint32_t colorref, uint8_t alpha);
// The second colour's red, green and blue scaled by `factor` and mixed over the first's with the
// second's alpha as weight; the first colour's alpha is kept.
uint32_t BlendColors(uint32_t first, uint32_t second, float factor);
// trunc(0.299 R) + trunc(0.587 G) + trunc(0.114 B).
int32_t LuminanceToAlpha(uint32_t argb);
// The pixel's alpha becomes trunc((1 - m / 255) x old + m / 255 x value); colour unchanged.
uint32_t BlendAlphaByMask(uint32_t pixel, int32_t maskAlpha, int32_t value);
