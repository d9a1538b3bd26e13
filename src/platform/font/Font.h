// Fonts and text rasterising.
//
// A font is a FreeType face at one pixel size, found by family name through fontconfig or among the
// font files the program registered itself (the game ships its own ".ttf" beside the data). Measuring
// and drawing share one glyph cache per font: the width a layout measures is exactly the distance the
// drawing advances, pixel for pixel, so text never overflows the texture it was measured for.
//
// Metrics follow the classic desktop text model the game's layout was tuned for: a positive height is
// the cell height (ascent + descent), a negative one the character (em) height; a width of 0 keeps the
// face's proportions, another width is the average character width; text is placed by the top-left
// corner of its cell; advances are whole pixels and no kerning is applied.
//
// Text is drawn into small bitmaps (Dib) that stand in for the 16-bit 5-5-5 and 32-bit bitmaps the
// text code reads coverage from: glyphs are blended in the text colour over an opaque background cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::font {

inline constexpr int kWeightNormal = 400;
inline constexpr int kWeightBold = 700;
// Dots per inch of the screen the point sizes are converted with.
inline constexpr int kScreenDpi = 96;

enum class Pitch : uint8_t { Default = 0, Fixed = 1, Variable = 2 };

struct FontDesc {
    std::wstring face;
    int height = 0; // > 0 cell height, < 0 character height, 0 a default of 16 pixels
    int width = 0;  // average character width; 0 keeps the face's proportions
    int weight = kWeightNormal;
    bool italic = false;
    bool underline = false;
    Pitch pitch = Pitch::Default;
};

struct Extent {
    int cx = 0, cy = 0;
    bool operator==(const Extent&) const = default;
};

struct Metrics {
    int ascent = 0, descent = 0, height = 0; // height = ascent + descent (the cell)
    int averageWidth = 0;
};

// Made only by CreateFont.
class Font {
public:
    virtual ~Font() = default;
    virtual const FontDesc& Desc() const = 0;
    virtual const Metrics& GetMetrics() const = 0;
    // The family name of the face in use (which may differ from the one asked for).
    virtual const std::string& FamilyName() const = 0;
    virtual const std::string& FilePath() const = 0;
};

using FontPtr = std::shared_ptr<Font>;

// Registers a font file for this process only; its family name (and the file name without folder and
// extension) then selects it. False when the file is missing or not a font.
bool AddFontFile(const std::string& path);
// Forgets a registered file; fonts already made from it stay usable. False when it was not registered.
bool RemoveFontFile(const std::string& path);
// The same for a path in the game's form ("..\data\Name.ttf": "\" separators, any case).
bool AddFontFile(std::wstring_view gamePath);
bool RemoveFontFile(std::wstring_view gamePath);

// Starts reading the system font configuration on a thread of its own (it takes milliseconds), so the
// first font looked up by family name need not wait for all of it. Harmless to call more than once.
void WarmUp();
// Reads it now, on the calling thread (for a thread that would otherwise wait anyway).
void SetUpSystemFonts();

// Null when no face at all can be found (fontconfig substitutes a similar family for an unknown name,
// as desktop systems do).
FontPtr CreateFont(const FontDesc& desc);

// Width of the text in pixels (sum of advances) and the cell height. Characters the face lacks use
// its missing-glyph box; control characters take no room.
Extent MeasureText(const Font& font, std::wstring_view text);

// Drawing target: a top-down bitmap of 16-bit (5-5-5, blue in the low bits) or 32-bit (0x00RRGGBB)
// pixels, all zero when made.
class Dib {
public:
    Dib(int width, int height, int bitsPerPixel);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    // 0x00RRGGBB of a 32-bit pixel, or the raw 5-5-5 value of a 16-bit one; 0 outside.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);
    // Low byte of the pixel, as code that reads coverage from the blue channel sees it.
    uint8_t LowByte(int x, int y) const { return static_cast<uint8_t>(Pixel(x, y)); }

    // Fills the text's cell at (x, y) with `background` and blends the glyphs in `color` (both
    // 0x00RRGGBB) on it, antialiased. `clip` (left, top, right, bottom), when given, limits every write.
    void DrawText(const Font& font, int x, int y, std::wstring_view text, uint32_t color,
                  uint32_t background = 0, const int* clip = nullptr);

private:
    void Blend(int x, int y, uint32_t color, uint32_t coverage);
    int width_, height_, bpp_;
    std::vector<uint32_t> pixels_;
};

} // namespace plat::font
