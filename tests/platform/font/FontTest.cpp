#include "platform/font/Font.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace plat::font;

namespace {

FontPtr Make(const std::wstring& face, int height, int weight = kWeightNormal, int width = 0) {
    FontDesc d;
    d.face = face;
    d.height = height;
    d.weight = weight;
    d.width = width;
    return CreateFont(d);
}

// The ink of the text drawn at (x, y): bounding box of every pixel that changed.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink InkOf(const Dib& dib) {
    Ink ink;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            if (dib.Pixel(x, y)) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

} // namespace

TEST(Font, FamilyByNameThroughFontconfig) {
    auto dejavu = Make(L"DejaVu Sans", -20);
    ASSERT_TRUE(dejavu);
    EXPECT_EQ(dejavu->FamilyName(), "DejaVu Sans");
    auto bold = Make(L"Liberation Serif", -20, kWeightBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->FamilyName(), "Liberation Serif");
    EXPECT_NE(bold->FilePath().find("Bold"), std::string::npos);
    // An unknown family still gives a face, as a desktop system substitutes one.
    EXPECT_TRUE(Make(L"No Such Family 123", 12));
}

TEST(Font, HeightSignChoosesCellOrCharacterHeight) {
    auto cell = Make(L"DejaVu Sans", 24);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->GetMetrics().height, 24);
    EXPECT_EQ(MeasureText(*cell, L"Ag").cy, 24);
    auto em = Make(L"DejaVu Sans", -24);
    // The character height excludes the internal leading, so the cell is taller than 24.
    EXPECT_GT(em->GetMetrics().height, 24);
    EXPECT_EQ(MeasureText(*em, L"").cx, 0);
    EXPECT_EQ(MeasureText(*em, L"").cy, em->GetMetrics().height);
}

TEST(Font, WidthIsSumOfAdvancesAndWidthArgumentScales) {
    auto f = Make(L"DejaVu Sans", 20);
    const int a = MeasureText(*f, L"Hello").cx, b = MeasureText(*f, L" world").cx;
    EXPECT_GT(a, 0);
    EXPECT_EQ(MeasureText(*f, L"Hello world").cx, a + b); // no kerning: words measure independently
    EXPECT_EQ(MeasureText(*f, L"Hello\t\r\n").cx, a);     // control characters take no room
    auto narrow = Make(L"DejaVu Sans", 20, kWeightNormal, 4);
    auto wide = Make(L"DejaVu Sans", 20, kWeightNormal, 16);
    EXPECT_LT(MeasureText(*narrow, L"Hello").cx, MeasureText(*wide, L"Hello").cx);
    EXPECT_EQ(narrow->GetMetrics().height, 20);
}

TEST(Font, DrawingStaysInsideTheMeasuredCell) {
    auto f = Make(L"Liberation Sans", 18);
    for (const wchar_t* text : {L"Lorem ipsum", L"W", L"gjpqy", L"MMMM"}) {
        const Extent e = MeasureText(*f, text);
        Dib dib(e.cx + 20, e.cy + 20, 16);
        dib.DrawText(*f, 10, 10, text, 0xFFFFFF, 0x000000);
        const Ink ink = InkOf(dib);
        EXPECT_GE(ink.left, 10 - 1) << text;
        EXPECT_LE(ink.right, 10 + e.cx) << text;
        EXPECT_GE(ink.top, 10) << text;
        EXPECT_LT(ink.bottom, 10 + e.cy) << text;
    }
}

TEST(Font, SixteenBitCoverageTracksTheGreyLevel) {
    auto f = Make(L"DejaVu Sans", 30);
    Dib full(40, 40, 16), half(40, 40, 16);
    full.DrawText(*f, 2, 2, L"I", 0xFFFFFF);
    half.DrawText(*f, 2, 2, L"I", 0x808080);
    int fullMax = 0, halfMax = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            fullMax = std::max(fullMax, (full.LowByte(x, y) >> 1) & 15);
            halfMax = std::max(halfMax, (half.LowByte(x, y) >> 1) & 15);
        }
    EXPECT_EQ(fullMax, 15); // a stem pixel fully covered reads the top coverage value
    EXPECT_EQ(halfMax, 8);
    EXPECT_EQ(full.Pixel(39, 39), 0u);
}

TEST(Font, ClipAndOpaqueBackground) {
    auto f = Make(L"DejaVu Sans", 20);
    Dib dib(60, 30, 32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            dib.SetPixel(x, y, 0x123456);
    const int clip[4] = {0, 0, 30, 30};
    dib.DrawText(*f, 0, 0, L"OOOO", 0xFFFFFF, 0x000000, clip);
    EXPECT_EQ(dib.Pixel(45, 5), 0x123456u); // outside the clip: untouched
    EXPECT_NE(dib.Pixel(29, 5), 0x123456u); // inside the cell: background or ink
    EXPECT_EQ(dib.Pixel(5, 25), 0x123456u); // below the cell: untouched
    // Drawing far outside the bitmap writes nothing and does not crash.
    dib.DrawText(*f, -500, 900, L"xyz", 0xFFFFFF);
    dib.DrawText(*f, 59, 29, L"xyz", 0xFFFFFF);
}

namespace {

// Every pixel of `text` drawn with `font` in a bitmap just large enough.
std::vector<uint32_t> PixelsOf(const Font& font, const wchar_t* text) {
    const Extent e = MeasureText(font, text);
    Dib dib(e.cx + 4, e.cy + 4, 32);
    dib.DrawText(font, 2, 2, text, 0xFFFFFF, 0x000000);
    std::vector<uint32_t> out;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            out.push_back(dib.Pixel(x, y));
    return out;
}

} // namespace

TEST(Font, FontsOfOneFileKeepTheirOwnSizes) {
    // Reference pictures from fonts made and dropped one at a time.
    std::vector<uint32_t> smallAlone, largeAlone, narrowAlone;
    {
        auto f = Make(L"DejaVu Sans", 14);
        ASSERT_TRUE(f);
        smallAlone = PixelsOf(*f, L"Wave 42");
    }
    largeAlone = PixelsOf(*Make(L"DejaVu Sans", 40), L"Wave 42");
    narrowAlone = PixelsOf(*Make(L"DejaVu Sans", 14, kWeightNormal, 4), L"Wave 42");
    // Fonts alive together, each loading glyphs after the others changed size.
    auto small = Make(L"DejaVu Sans", 14);
    auto large = Make(L"DejaVu Sans", 40);
    auto narrow = Make(L"DejaVu Sans", 14, kWeightNormal, 4);
    ASSERT_TRUE(small && large && narrow);
    ASSERT_EQ(small->FilePath(), narrow->FilePath());
    EXPECT_EQ(PixelsOf(*large, L"Wave 42"), largeAlone);
    EXPECT_EQ(PixelsOf(*small, L"Wave 42"), smallAlone);
    EXPECT_EQ(PixelsOf(*narrow, L"Wave 42"), narrowAlone);
    EXPECT_NE(smallAlone, narrowAlone);
    // The fonts made first go first; the last one still loads new glyphs at its own size.
    small.reset();
    large.reset();
    const std::vector<uint32_t> later = PixelsOf(*narrow, L"Wave 42 again");
    narrow.reset();
    EXPECT_EQ(later, PixelsOf(*Make(L"DejaVu Sans", 14, kWeightNormal, 4), L"Wave 42 again"));
}

TEST(Font, PrivateFontFileIsFoundByFamilyAndFileName) {
    testsupport::TempDir dir;
    const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    ASSERT_TRUE(std::filesystem::exists(source));
    const std::string copy = dir.Path() + "/Game Face.ttf";
    std::filesystem::copy_file(source, copy);
    ASSERT_TRUE(AddFontFile(copy));
    auto byStem = Make(L"game face", 16);
    ASSERT_TRUE(byStem);
    EXPECT_EQ(byStem->FilePath(), copy);
    // A bold request on a face that has no bold style is emboldened, not refused.
    auto bold = Make(L"Game Face", 16, kWeightBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->FilePath(), copy);
    EXPECT_TRUE(RemoveFontFile(copy));
    EXPECT_FALSE(RemoveFontFile(copy));
    EXPECT_NE(Make(L"Game Face", 16)->FilePath(), copy);
    // The font made while it was registered keeps working.
    EXPECT_GT(MeasureText(*byStem, L"abc").cx, 0);

    // The game names its font file relative to the working folder, with "\" and in any case.
    {
        dir.Mkdir("bin");
        testsupport::ScopedCwd cwd(dir.Path() + "/bin");
        EXPECT_TRUE(AddFontFile(std::wstring(L"..\\GAME FACE.ttf")));
    }
    auto again = Make(L"Game Face", 16); // made after the working folder changed back
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FilePath(), copy);
    EXPECT_TRUE(RemoveFontFile(copy));

    EXPECT_FALSE(AddFontFile(dir.Path() + "/missing.ttf"));
    std::ofstream(dir.Path() + "/junk.ttf") << "not a font";
    EXPECT_FALSE(AddFontFile(dir.Path() + "/junk.ttf"));
}

TEST(Font, FacesWithAbsurdMetricsAreRefused) {
    // A face whose cell is 64 em tall measured a cell of thousands of pixels for an 11-pixel character
    // height; one whose average width is 1/2048 em made every glyph thousands of pixels wide.
    testsupport::TempDir dir;
    const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be16 = [&](size_t at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
    auto be32 = [&](size_t at) { return (uint32_t(be16(at)) << 16) | uint32_t(be16(at + 2)); };
    size_t os2 = 0;
    for (int i = 0; i < be16(4); ++i)
        if (std::string(&font[12 + 16 * size_t(i)], 4) == "OS/2") os2 = be32(12 + 16 * size_t(i) + 8);
    ASSERT_NE(os2, 0u);
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint16_t>> patch; // big-endian words of the OS/2 table
        int height, width;
        bool made;
    } cases[] = {
        {"Sane Face", {}, -11, 0, true},
        {"Tall Face", {{76, 0xFFFF}, {78, 0xFFFF}}, -11, 0, false},
        {"Narrow Face", {{2, 1}}, 16, 8, false},
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = font;
        for (auto [at, value] : c.patch) {
            bytes[os2 + at] = char(value >> 8);
            bytes[os2 + at + 1] = char(value & 0xFF);
        }
        const std::string path = dir.Path() + "/" + c.name + ".ttf";
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(AddFontFile(path));
        const std::wstring family(c.name, c.name + std::char_traits<char>::length(c.name));
        auto f = Make(family, c.height, kWeightNormal, c.width);
        EXPECT_EQ(f && f->FilePath() == path, c.made) << c.name;
        if (f && c.made) {
            EXPECT_LT(MeasureText(*f, L"x").cy, 40) << c.name;
        }
        EXPECT_TRUE(RemoveFontFile(path));
    }
}
