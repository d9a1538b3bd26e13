#include "platform/font/Font.h"

#include "platform/Fs.h"
#include "platform/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace plat::font {
namespace {

// One FreeType library for the process. The lock guards opening and closing faces, the table of open
// faces and the table of registered files; a face's own lock guards its sizes and glyph loads, so fonts
// that share a face may be used from different threads.
std::mutex g_Lock;
FT_Library g_Library = nullptr;
bool g_FcReady = false;
// Fontconfig's set-up started ahead by WarmUp: the first system font takes its result from here.
std::future<bool> g_FcWarmUp;

// With g_Lock held. A failed set-up is tried again by the next font that needs it.
bool FontconfigReady() {
    if (g_FcReady) return true;
    g_FcReady = g_FcWarmUp.valid() ? g_FcWarmUp.get() : FcInit() == FcTrue;
    // Fontconfig keeps its configuration until told to let go; fonts made from it need none of it.
    if (g_FcReady) std::atexit([] { FcFini(); });
    return g_FcReady;
}

FT_Library Library() {
    if (!g_Library && FT_Init_FreeType(&g_Library) != 0) g_Library = nullptr;
    return g_Library;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

struct RegisteredFace {
    std::string path;
    long index = 0;
    std::string family; // lower case
    std::string stem;   // lower case file name without folder and extension
    bool bold = false, italic = false;
};
std::vector<RegisteredFace> g_Registered;

struct FaceChoice {
    std::string path;
    long index = 0;
    bool embolden = false, oblique = false;
};

bool ChooseRegistered(const FontDesc& desc, FaceChoice& out) {
    const std::string want = Lower(WideToUtf8(desc.face));
    const bool wantBold = desc.weight >= 600;
    const RegisteredFace* best = nullptr;
    int bestScore = -1;
    for (const RegisteredFace& r : g_Registered) {
        if (r.family != want && r.stem != want) continue;
        const int score = (r.bold == wantBold ? 2 : 0) + (r.italic == desc.italic ? 1 : 0);
        if (score > bestScore) {
            best = &r;
            bestScore = score;
        }
    }
    if (!best) return false;
    out.path = best->path;
    out.index = best->index;
    out.embolden = wantBold && !best->bold;
    out.oblique = desc.italic && !best->italic;
    return true;
}

bool ChooseSystem(const FontDesc& desc, FaceChoice& out) {
    if (!FontconfigReady()) return false;
    std::string family = WideToUtf8(desc.face);
    if (family.empty()) family = desc.pitch == Pitch::Fixed ? "monospace" : "sans-serif";
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(desc.weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, desc.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (desc.pitch == Pitch::Fixed) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        out.path = reinterpret_cast<const char*>(file);
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        out.index = index;
        out.embolden = desc.weight >= 600 && weight < FC_WEIGHT_DEMIBOLD;
        out.oblique = desc.italic && slant == FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

struct Glyph {
    int advance = 0;
    int left = 0, top = 0; // bitmap origin relative to the pen on the baseline (top: up is positive)
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// One opened face of a font file, shared by every font made from it: opening a face reads and checks the
// file's tables, which costs more than the rest of making a font. Each font keeps a size of its own in
// the face and makes it the face's active one while it loads glyphs.
struct SharedFace {
    FT_Face face = nullptr;
    std::mutex use; // size changes and glyph loads
};
using SharedFacePtr = std::shared_ptr<SharedFace>;

// With g_Lock held. Faces open while some font uses them, by file and face index. Never destroyed: fonts
// held by static objects elsewhere may die after this file's statics.
using FaceTable = std::map<std::pair<std::string, long>, std::weak_ptr<SharedFace>>;
FaceTable& Faces() {
    static FaceTable* const table = new FaceTable;
    return *table;
}

// With g_Lock held: the face of a choice, opened when no font holds it; null when FreeType refuses the
// file or it has no outlines.
SharedFacePtr OpenFace(FT_Library lib, const FaceChoice& choice) {
    std::weak_ptr<SharedFace>& slot = Faces()[{choice.path, choice.index}];
    if (SharedFacePtr shared = slot.lock()) return shared;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, choice.path.c_str(), choice.index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // The last font to let go closes the face; fonts die with g_Lock held (see ~FtFont).
    SharedFacePtr shared(new SharedFace, [](SharedFace* f) {
        FT_Done_Face(f->face);
        delete f;
    });
    shared->face = face;
    slot = shared;
    return shared;
}

class FtFont final : public Font {
public:
    FtFont(const FontDesc& desc, SharedFacePtr shared, const FaceChoice& choice)
        : desc_(desc), shared_(std::move(shared)), face_(shared_->face), embolden_(choice.embolden),
          oblique_(choice.oblique), path_(choice.path) {
        if (face_->family_name) family_ = face_->family_name;
        SetSize();
    }
    ~FtFont() override {
        std::lock_guard<std::mutex> lock(g_Lock);
        {
            std::lock_guard<std::mutex> use(shared_->use);
            if (size_) FT_Done_Size(size_);
        }
        shared_.reset();
        // A face no font holds any more leaves the table.
        std::erase_if(Faces(), [](const auto& entry) { return entry.second.expired(); });
    }
    bool HasSize() const { return size_ != nullptr; }

    const FontDesc& Desc() const override { return desc_; }
    const Metrics& GetMetrics() const override { return metrics_; }
    const std::string& FamilyName() const override { return family_; }
    const std::string& FilePath() const override { return path_; }
    // False when the face's metrics are absurd for the size asked.
    bool Sane() const { return sane_; }

    const Glyph& GetGlyph(char32_t c) {
        auto it = glyphs_.find(c);
        if (it != glyphs_.end()) return it->second;
        Glyph g;
        // Control characters (tabs, line ends left inside a word) take no room and show nothing, rather
        // than the face's missing-glyph box.
        if (c < 0x20) return glyphs_.emplace(c, std::move(g)).first->second;
        std::lock_guard<std::mutex> use(shared_->use);
        FT_Activate_Size(size_);
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = face_->glyph;
            if (embolden_) FT_GlyphSlot_Embolden(slot);
            if (oblique_) FT_GlyphSlot_Oblique(slot);
            // A damaged outline can be far larger than the size asked for; such a glyph keeps a
            // bounded advance and shows nothing rather than rasterising a huge bitmap.
            const long limit = static_cast<long>(glyphLimit_) * 64;
            g.advance = static_cast<int>((std::clamp<long>(slot->advance.x, -limit, limit) + 32) >> 6);
            const bool sane = slot->metrics.width <= limit && slot->metrics.height <= limit &&
                              std::labs(slot->metrics.horiBearingX) <= limit &&
                              std::labs(slot->metrics.horiBearingY) <= limit;
            if (sane && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
                slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const FT_Bitmap& bm = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
                for (int r = 0; r < g.rows; ++r) {
                    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                    const int level = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
                    for (int k = 0; k < g.width; ++k)
                        g.coverage[static_cast<size_t>(r) * g.width + k] =
                            static_cast<uint8_t>(level == 255 ? src[k] : src[k] * 255 / level);
                }
            }
        }
        return glyphs_.emplace(c, std::move(g)).first->second;
    }

private:
    void SetSize() {
        const double upem = face_->units_per_EM ? face_->units_per_EM : 2048;
        double ascentUnits = face_->ascender, descentUnits = -face_->descender, avgUnits = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                ascentUnits = os2->usWinAscent;
                descentUnits = os2->usWinDescent;
            }
            avgUnits = os2->xAvgCharWidth;
        }
        if (ascentUnits + descentUnits <= 0) {
            ascentUnits = upem * 0.8;
            descentUnits = upem * 0.2;
        }
        double ppem;
        if (desc_.height > 0)
            ppem = desc_.height * upem / (ascentUnits + descentUnits);
        else if (desc_.height < 0)
            ppem = -static_cast<double>(desc_.height);
        else
            ppem = 16.0 * upem / (ascentUnits + descentUnits);
        ppem = std::min(ppem, 4096.0);
        double xppem = ppem;
        if (desc_.width > 0 && avgUnits > 0) xppem = std::min(desc_.width * upem / avgUnits, 4096.0);
        // Real faces have cells of one to three em and average widths near half an em; metrics far
        // beyond that come from a damaged face and would make cells of thousands of pixels.
        sane_ = ascentUnits + descentUnits <= kMaxCellEm * upem && xppem <= kMaxCellEm * std::max(ppem, 1.0);
        glyphLimit_ = static_cast<int>(std::ceil(kMaxCellEm * std::max({ppem, xppem, 1.0}))) + 64;
        {
            std::lock_guard<std::mutex> use(shared_->use);
            if (FT_New_Size(face_, &size_) != 0) {
                size_ = nullptr;
                return;
            }
            FT_Activate_Size(size_);
            FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(std::lround(xppem * 64)),
                             static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
        }
        metrics_.ascent = static_cast<int>(std::lround(ascentUnits * ppem / upem));
        metrics_.descent = static_cast<int>(std::lround(descentUnits * ppem / upem));
        if (desc_.height > 0) metrics_.descent = desc_.height - metrics_.ascent;
        metrics_.height = metrics_.ascent + metrics_.descent;
        metrics_.averageWidth =
            avgUnits > 0 ? static_cast<int>(std::lround(avgUnits * xppem / upem)) : GetGlyph(U'x').advance;
    }

    static constexpr double kMaxCellEm = 8.0;
    FontDesc desc_;
    SharedFacePtr shared_;
    FT_Face face_;
    FT_Size size_ = nullptr;
    bool sane_ = true;
    int glyphLimit_ = 4096;
    bool embolden_, oblique_;
    std::string path_, family_;
    Metrics metrics_;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

FtFont& Impl(const Font& font) {
    return const_cast<FtFont&>(static_cast<const FtFont&>(font));
}

} // namespace

bool AddFontFile(const std::string& given) {
    // Kept absolute: faces are opened when fonts are made, perhaps from another working folder.
    const std::string path = AbsolutePath(given);
    std::lock_guard<std::mutex> lock(g_Lock);
    FT_Library lib = Library();
    if (!lib) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return false;
    const long faces = face->num_faces;
    if (faces < 1) {
        FT_Done_Face(face);
        return false;
    }
    bool added = false;
    for (long i = 0; i < faces; ++i) {
        // The first face is the one opened to count them.
        if (i > 0 && FT_New_Face(lib, path.c_str(), i, &face) != 0) continue;
        RegisteredFace r;
        r.path = path;
        r.index = i;
        r.family = Lower(face->family_name ? face->family_name : "");
        r.stem = Lower(std::filesystem::path(path).stem().string());
        r.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        r.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        FT_Done_Face(face);
        g_Registered.push_back(std::move(r));
        added = true;
    }
    return added;
}

void WarmUp() {
    std::lock_guard<std::mutex> lock(g_Lock);
    if (g_FcReady || g_FcWarmUp.valid()) return;
    try {
        g_FcWarmUp = std::async(std::launch::async, [] { return FcInit() == FcTrue; });
    } catch (const std::system_error&) {
        // No thread to spare: the first system font sets fontconfig up itself.
    }
}

void SetUpSystemFonts() {
    std::lock_guard<std::mutex> lock(g_Lock);
    FontconfigReady();
}

bool RemoveFontFile(const std::string& given) {
    const std::string path = AbsolutePath(given);
    std::lock_guard<std::mutex> lock(g_Lock);
    const auto before = g_Registered.size();
    std::erase_if(g_Registered, [&](const RegisteredFace& r) { return r.path == path; });
    return g_Registered.size() != before;
}

bool AddFontFile(std::wstring_view gamePath) {
    return AddFontFile(fs::ToNative(gamePath));
}

bool RemoveFontFile(std::wstring_view gamePath) {
    return RemoveFontFile(fs::ToNative(gamePath));
}

FontPtr CreateFont(const FontDesc& desc) {
    FaceChoice choice;
    SharedFacePtr face;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        FT_Library lib = Library();
        if (!lib) return nullptr;
        if (!ChooseRegistered(desc, choice) && !ChooseSystem(desc, choice)) return nullptr;
        face = OpenFace(lib, choice);
        if (!face) return nullptr;
    }
    auto font = std::make_shared<FtFont>(desc, std::move(face), choice);
    if (!font->HasSize() || !font->Sane()) return nullptr;
    return font;
}

Extent MeasureText(const Font& font, std::wstring_view text) {
    FtFont& f = Impl(font);
    Extent e;
    for (wchar_t c : text)
        e.cx += f.GetGlyph(static_cast<char32_t>(c)).advance;
    e.cy = f.GetMetrics().height;
    return e;
}

// ---------------------------------------------------------------------------------------------------------

Dib::Dib(int width, int height, int bitsPerPixel)
    : width_(std::max(0, width)), height_(std::max(0, height)), bpp_(bitsPerPixel == 16 ? 16 : 32),
      pixels_(static_cast<size_t>(width_) * height_, 0) {}

uint32_t Dib::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Dib::SetPixel(int x, int y, uint32_t value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = bpp_ == 16 ? (value & 0x7FFF) : (value & 0xFFFFFF);
}

namespace {
uint32_t To555(uint32_t rgb) {
    return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}
uint32_t From555(uint32_t p) {
    const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return (r << 19) | (g << 11) | (b << 3);
}
} // namespace

void Dib::Blend(int x, int y, uint32_t color, uint32_t coverage) {
    if (coverage == 0) return;
    const uint32_t old = bpp_ == 16 ? From555(Pixel(x, y)) : Pixel(x, y);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int bg = static_cast<int>((old >> shift) & 0xFF),
                  fg = static_cast<int>((color >> shift) & 0xFF);
        const int v = bg + ((fg - bg) * static_cast<int>(coverage) + (fg >= bg ? 127 : -127)) / 255;
        out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    }
    SetPixel(x, y, bpp_ == 16 ? To555(out) : out);
}

void Dib::DrawText(const Font& font, int x, int y, std::wstring_view text, uint32_t color,
                   uint32_t background, const int* clip) {
    FtFont& f = Impl(font);
    int left = 0, top = 0, right = width_, bottom = height_;
    if (clip) {
        left = std::max(left, clip[0]);
        top = std::max(top, clip[1]);
        right = std::min(right, clip[2]);
        bottom = std::min(bottom, clip[3]);
    }
    auto inside = [&](int px, int py) { return px >= left && px < right && py >= top && py < bottom; };
    const Extent extent = MeasureText(font, text);
    const uint32_t fill = bpp_ == 16 ? To555(background) : (background & 0xFFFFFF);
    // The cell clipped first: what the font measures must not decide how long drawing takes.
    const int64_t cellRight = std::min<int64_t>(int64_t(x) + extent.cx, right);
    const int64_t cellBottom = std::min<int64_t>(int64_t(y) + extent.cy, bottom);
    for (int64_t py = std::max(y, top); py < cellBottom; ++py)
        for (int64_t px = std::max(x, left); px < cellRight; ++px)
            SetPixel(int(px), int(py), fill);
    const int baseline = y + f.GetMetrics().ascent;
    int pen = x;
    for (wchar_t c : text) {
        const Glyph& g = f.GetGlyph(static_cast<char32_t>(c));
        for (int r = 0; r < g.rows; ++r) {
            const int py = baseline - g.top + r;
            for (int k = 0; k < g.width; ++k) {
                const int px = pen + g.left + k;
                if (inside(px, py)) Blend(px, py, color, g.coverage[static_cast<size_t>(r) * g.width + k]);
            }
        }
        pen += g.advance;
    }
    if (font.Desc().underline) {
        const int thickness = std::max(1, f.GetMetrics().height / 20);
        for (int py = std::max(baseline + 1, top); py < std::min(baseline + 1 + thickness, bottom); ++py)
            for (int px = std::max(x, left); px < std::min(pen, right); ++px)
                Blend(px, py, color, 255);
    }
}

} // namespace plat::font
