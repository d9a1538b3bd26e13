/*
 * Tests the binary text table: a version number, up to nine colours, two font names and a counted
 * list of strings, read into g_GameTexts and the colour and font globals. Loads go through
 * LoadTextTable, from a file or from an entry of the opened data archive, while SerializeTextTable
 * reads straight from an in-memory buffer. Because loads write shared globals, the fixture copies
 * all of them at construction and restores them after each test, clears both archives and resets
 * the logger. Reset empties the tables and blanks colours and fonts, so a load can be checked from
 * nothing.
 */
#include "engine/core/TextTable.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// Keeps the game's table as it was around each test.
class TextTable : public ::testing::Test {
protected:
    TempDir dir;
    // g_GameTexts is declared as a reference, so the type it refers to is taken to get a copy
    // rather than a second alias.
    std::remove_reference_t<decltype(g_GameTexts)> savedTexts = g_GameTexts;
    decltype(g_TextColors) savedColors = g_TextColors;
    decltype(g_TextColorCodes) savedCodes = g_TextColorCodes;
    std::wstring savedFile = g_FontFile, savedFace = g_FontFace;

    void SetUp() override { g_Html.enabled = false; }
    void TearDown() override {
        g_GameTexts = savedTexts;
        g_TextColors = savedColors;
        g_TextColorCodes = savedCodes;
        g_FontFile = savedFile;
        g_FontFace = savedFace;
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        g_Html = CHtml();
    }
    std::wstring Path(const std::string& name) const { return plat::AnsiToWide(dir.Path() + "/" + name); }

    static void Reset() {
        for (auto& table : g_GameTexts)
            for (auto& t : table)
                t.clear();
        g_TextColors.fill(0);
        g_TextColorCodes.fill(0);
        g_FontFile.clear();
        g_FontFace.clear();
    }
};

// A text table file of any version, written field by field.
std::vector<uint8_t> TableFile(int32_t version, int32_t count, int32_t written,
                               uint32_t colorBase = 0x11223340) {
    plat::BinaryWriter w;
    w.I32(version);
    if (version >= 3)
        for (uint32_t i = 0; i < 5; ++i)
            w.U32(colorBase + i);
    if (version >= 4)
        for (uint32_t i = 5; i < 9; ++i)
            w.U32(colorBase + i);
    if (version >= 5) w.String(L"runic");
    if (version >= 6) w.String(L"Liberation Serif");
    w.I32(count);
    for (int32_t i = 0; i < written; ++i)
        w.String(L"text " + plat::IntToString(i));
    return w.Buffer();
}

TEST_F(TextTable, SavedTableReadsBackExactly) {
    Reset();
    for (int i = 0; i < kGameTextCount; ++i)
        g_GameTexts[0][i] = L"entry " + plat::IntToString(i);
    // The entries cover an empty string, non-ASCII text with format specifiers, and lengths past
    // 255 and past 65535 characters.
    g_GameTexts[0][0] = L"";
    g_GameTexts[0][1] = L"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 %s %d";
    g_GameTexts[0][2] = std::wstring(300, L'x');     // length beyond one byte
    g_GameTexts[0][649] = std::wstring(70000, L'y'); // beyond 16 bits
    g_GameTexts[1][5] = L"only in the second table";
    // Colours 6 to 8 are NaN patterns as floats, a quiet and a signalling one among them.
    g_TextColors = {0xFFBCA93Du, 0xFFDDDD88u, 0xFFFFFF22u, 0xFFFF2222u, 0x00000000u,
                    0x80FF8000u, 0xFFC00001u, 0x7F800001u, 0xFFFFFFFFu};
    g_FontFile = L"caligula";
    g_FontFace = L"Liberation Sans";
    const auto texts = g_GameTexts;
    const auto colors = g_TextColors;

    ASSERT_TRUE(SaveTextTable(Path("all_texts.texts"), false));
    const std::string bytes = dir.Read("all_texts.texts");
    ASSERT_GE(bytes.size(), 4u);
    // The file starts with version 6 as a little-endian int32.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x06\0\0\0", 4));

    Reset();
    ASSERT_TRUE(LoadTextTable(Path("all_texts.texts"), false));
    EXPECT_TRUE(g_GameTexts[0] == texts[0]);
    // Loading with false fills only the first table.
    EXPECT_TRUE(g_GameTexts[1][5].empty()); // the other table is not touched
    EXPECT_EQ(g_TextColors, colors);
    // The 12-bit codes are rebuilt from the colours: 0xFFBCA93D gives 0xBA3 from the top nibble of
    // its red, green and blue bytes, and 0x80FF8000 gives 0x0F80.
    EXPECT_EQ(g_TextColorCodes[0], 0xBA3);
    EXPECT_EQ(g_TextColorCodes[5], 0x0F80);
    EXPECT_EQ(g_TextColorCodes[8], 0x0FFF);
    EXPECT_EQ(g_FontFile, L"caligula");
    EXPECT_EQ(g_FontFace, L"Liberation Sans");

    // The second table is saved and loaded on its own.
    g_GameTexts = texts;
    ASSERT_TRUE(SaveTextTable(Path("second.texts"), true));
    Reset();
    ASSERT_TRUE(LoadTextTable(Path("second.texts"), true));
    EXPECT_EQ(g_GameTexts[1][5], L"only in the second table");
    EXPECT_TRUE(g_GameTexts[0][1].empty());
}

// Fields that a version lacks keep their previous values, except that version 2, which has no
// colours, sets the first five colours to built-in ones and keeps the last four; a version above 6
// is read as 6.
TEST_F(TextTable, OlderVersionsGetTheirDefaults) {
    struct Case {
        int32_t version;
        uint32_t color0, color5, color8;
        const wchar_t* fontFile;
        const wchar_t* fontFace;
    };
    const uint32_t kBase = 0x11223340, kPrev = 0xABCDEF00;
    for (const Case& c : {
             Case{2, 0xFFBCA93Du, kPrev + 5, kPrev + 8, L"caligula", L"previous face"},
             Case{3, kBase, kPrev + 5, kPrev + 8, L"caligula", L"previous face"},
             Case{4, kBase, kBase + 5, kBase + 8, L"caligula", L"previous face"},
             Case{5, kBase, kBase + 5, kBase + 8, L"runic", L"previous face"},
             Case{6, kBase, kBase + 5, kBase + 8, L"runic", L"Liberation Serif"},
             Case{9, kBase, kBase + 5, kBase + 8, L"runic", L"Liberation Serif"}, // read as 6
         }) {
        SCOPED_TRACE(c.version);
        for (uint32_t i = 0; i < 9; ++i)
            g_TextColors[i] = kPrev + i;
        g_FontFile = L"previous file";
        g_FontFace = L"previous face";
        const std::vector<uint8_t> file = TableFile(c.version, 3, 3);
        plat::BinaryReader r(file);
        SerializeTextTable(r, false);
        // AtEnd shows the reader used exactly the fields of that version.
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(g_TextColors[0], c.color0);
        EXPECT_EQ(g_TextColors[5], c.color5);
        EXPECT_EQ(g_TextColors[8], c.color8);
        // The codes are rebuilt from the colours whatever the version.
        EXPECT_EQ(g_TextColorCodes[0], ColorTo12Bit(c.color0));
        EXPECT_EQ(g_FontFile, c.fontFile);
        EXPECT_EQ(g_FontFace, c.fontFace);
        EXPECT_EQ(g_GameTexts[0][2], L"text 2");
    }
    const std::vector<uint8_t> oldest = TableFile(2, 0, 0);
    plat::BinaryReader v2(oldest);
    SerializeTextTable(v2, false);
    EXPECT_EQ(g_TextColors[1], 0xFFDDDD88u);
    EXPECT_EQ(g_TextColors[4], 0xFFFF2222u);
}

TEST_F(TextTable, StringCountsAgainstThe650Entries) {
    struct Case {
        int32_t count, written;
        int filled;
    };
    // A zero or negative count reads nothing; counts past 650 fill only the 650 entries, whether
    // the file holds all 1000 strings or stops at 650. Entries the file doesn't reach are emptied
    // rather than left as "old".
    for (const Case& c : {Case{10, 10, 10}, Case{0, 0, 0}, Case{-5, 0, 0}, Case{650, 650, 650},
                          Case{1000, 1000, 650}, Case{1000, 650, 650}}) {
        SCOPED_TRACE(c.count);
        for (auto& t : g_GameTexts[0])
            t = L"old";
        const std::vector<uint8_t> file = TableFile(6, c.count, c.written);
        plat::BinaryReader r(file);
        SerializeTextTable(r, false);
        int filled = 0;
        for (int i = 0; i < kGameTextCount; ++i) {
            if (g_GameTexts[0][i].empty()) continue;
            EXPECT_EQ(g_GameTexts[0][i], L"text " + plat::IntToString(i));
            ++filled;
        }
        EXPECT_EQ(filled, c.filled);
    }
}

TEST_F(TextTable, DamagedOrMissingFilesChangeNothing) {
    g_GameTexts[0][0] = L"kept";
    g_TextColors[0] = 0x12345678;
    g_FontFile = L"kept font";
    std::vector<uint8_t> cut = TableFile(6, 20, 20);
    // Cutting three bytes makes the last string short, and the loop then truncates further, down
    // to an empty file.
    cut.resize(cut.size() - 3);
    for (size_t size : {cut.size(), size_t(30), size_t(3), size_t(0)}) {
        cut.resize(size);
        dir.Write("cut.texts", cut);
        // A failed load leaves texts, colours and fonts as they were, so nothing from a partial
        // read reaches the globals.
        EXPECT_FALSE(LoadTextTable(Path("cut.texts"), false)) << size;
        EXPECT_EQ(g_GameTexts[0][0], L"kept");
        EXPECT_EQ(g_TextColors[0], 0x12345678u);
        EXPECT_EQ(g_FontFile, L"kept font");
    }
    // A missing file counts as success and changes nothing.
    EXPECT_TRUE(LoadTextTable(Path("missing.texts"), false));
    EXPECT_EQ(g_GameTexts[0][0], L"kept");
}

TEST_F(TextTable, AnArchiveEntryIsReadOnlyToItsEnd) {
    // The table's entry is cut short and the next entry holds exactly the missing bytes: reading on past
    // the entry's end would make a damaged table look whole.
    const std::vector<uint8_t> whole = TableFile(6, 3, 3);
    const size_t cut = whole.size() - 5;
    std::vector<SArchiveEntry> entries = {
        {L"all_texts.texts", std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut))},
        {L"b.bin", std::vector<uint8_t>(whole.begin() + long(cut), whole.end())},
        {L"good.texts", whole},
    };
    dir.Write("data.file", BuildArchive(entries));
    dir.Mkdir("bin");
    dir.Mkdir("data");
    // The working directory is bin, so the relative archive path reaches data.file in the parent
    // folder.
    ScopedCwd cwd(dir.Path() + "/bin");
    ASSERT_EQ(g_DataArchive.Open(L"..\\data.file"), 0);

    g_GameTexts[0][0] = L"kept";
    // Paths under g_DataRoot are served from the archive, and the name match ignores case, as
    // "GOOD.texts" shows.
    EXPECT_FALSE(LoadTextTable(g_DataRoot + L"all_texts.texts", false));
    EXPECT_EQ(g_GameTexts[0][0], L"kept");
    EXPECT_TRUE(LoadTextTable(g_DataRoot + L"GOOD.texts", false));
    EXPECT_EQ(g_GameTexts[0][2], L"text 2");
    EXPECT_EQ(g_FontFace, L"Liberation Serif");
}

TEST_F(TextTable, GameTextOutsideTheTableIsEmpty) {
    g_GameTexts[0][0] = L"first";
    g_GameTexts[0][649] = L"last";
    EXPECT_EQ(GameText(0), L"first");
    EXPECT_EQ(GameText(649), L"last");
    // Numbers outside 0 to 649 read empty.
    EXPECT_EQ(GameText(650), L"");
    EXPECT_EQ(GameText(-1), L"");
}

TEST_F(TextTable, AMissingTextIsLoggedOncePerNumber) {
    // Entries 0-2 hold texts, 3 is empty, 4 reads "[4]" as the demo's data tool writes it; 5 reads "[6]"
    // and 6 "[6]x", which are texts of their own.
    plat::BinaryWriter w;
    // A version 6 file with nine colours, two font names and seven texts.
    w.I32(6);
    for (int i = 0; i < 9; ++i)
        w.U32(0xFF000000u);
    w.String(L"Liberation Serif");
    w.String(L"DejaVu Sans");
    w.I32(7);
    for (const wchar_t* text : {L"a", L"b", L"c", L"", L"[4]", L"[6]", L"[6]x"})
        w.String(text);
    dir.Write("t.texts", w.Buffer());
    g_Html.enabled = true;
    ASSERT_EQ(g_Html.Create(Path("gamelog.htm"), L"t", L"s"), 0);
    // Counts how often a phrase appears in the log file, reading the file again on each call.
    const auto count = [&](const std::string& what) {
        const std::string log = dir.Read("gamelog.htm");
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(LoadTextTable(Path("t.texts"), false));
    // Three rounds of the same reads show that each missing number is logged only the first time.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(GameText(0), L"a");
        EXPECT_EQ(GameText(3), L"");
        EXPECT_EQ(GameText(4), L"[4]"); // shown as it is, so the place stays visible on screen
        EXPECT_EQ(GameText(5), L"[6]");
        EXPECT_EQ(GameText(6), L"[6]x");
        EXPECT_EQ(GameText(7), L""); // beyond what the file held
        EXPECT_EQ(GameText(650), L"");
    }
    // Three numbers are logged: 3 for being empty, 4 for reading as its own placeholder and 7 for
    // lying beyond the file; 650, outside the table, logs nothing.
    EXPECT_EQ(count("is missing"), 3u);
    EXPECT_EQ(count("Game text 3 is missing"), 1u);
    EXPECT_EQ(count("Game text 4 is missing"), 1u);
    EXPECT_EQ(count("Game text 7 is missing"), 1u);
    // A table read again is a new table: its missing texts are logged again, once.
    ASSERT_TRUE(LoadTextTable(Path("t.texts"), false));
    EXPECT_EQ(GameText(4), L"[4]");
    EXPECT_EQ(GameText(4), L"[4]");
    EXPECT_EQ(count("Game text 4 is missing"), 2u);
}

TEST(TextHelpers, ColorTo12Bit) {
    // Takes the high nibble of red, green and blue and ignores alpha: 0x00FFFFFF gives 0xFFF.
    EXPECT_EQ(ColorTo12Bit(0xFFBCA93Du), 0xBA3);
    EXPECT_EQ(ColorTo12Bit(0x00FFFFFFu), 0xFFF);
    EXPECT_EQ(ColorTo12Bit(0xFF0F0F0Fu), 0x000);
}

TEST(TextHelpers, TakeFirstLine) {
    struct Case {
        std::wstring text, line, rest;
    };
    for (const Case& c : {
             // Leading blank and comment-only lines are passed over, the line is trimmed and its
             // comment cut, and the text is left starting at the next non-blank line.
             Case{L"; only a comment\nab  \nnext", L"ab", L"next"},
             Case{L"  \r\n\t first ; comment\r\n\r\n  second\n", L"first", L"second\n"},
             Case{L"\n   \n;x\n  \nvalue", L"value", L""}, // blank and comment-only lines are passed over
             Case{L"last line  ", L"last line", L""},
             Case{L"; nothing but comments\n;more", L"", L""},
             Case{L"", L"", L""},
         }) {
        std::wstring text = c.text;
        EXPECT_EQ(TakeFirstLine(text), c.line);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(TextHelpers, TakeTokenAndStripComment) {
    struct Case {
        std::wstring text, token, rest;
    };
    for (const Case& c : {
             // A token ends at a space or a comma, while dots, dashes, underscores, braces and
             // quotes belong to it; leading commas are skipped, and the separator after the token
             // is removed.
             Case{L"x.y,z", L"x.y", L"z"},
             Case{L"  \"a-b_c{}\" rest", L"\"a-b_c{}\"", L"rest"},
             Case{L",,ab cd", L"ab", L"cd"},
             Case{L"token", L"token", L""},
             Case{L"   ", L"", L""},
         }) {
        std::wstring text = c.text;
        EXPECT_EQ(TakeToken(text), c.token);
        EXPECT_EQ(text, c.rest);
    }
    std::wstring s = L"value ; comment ; more";
    // The cut is at the first ';', and the space before it stays.
    StripComment(s);
    EXPECT_EQ(s, L"value ");
    s = L"no comment";
    StripComment(s);
    EXPECT_EQ(s, L"no comment");
}

} // namespace
