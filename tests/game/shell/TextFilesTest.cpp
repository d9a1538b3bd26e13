/*
 * Tests the shell's text file helpers against files in a per-test temporary folder. It covers the
 * UTF-16 reader, which needs an FF FE mark, and the ANSI reader, which inserts into an existing
 * string. It also checks both writers byte for byte and the extension, list-search and
 * character-search helpers.
 */
#include "game/shell/TextFiles.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

class TextFiles : public ::testing::Test {
protected:
    TempDir dir;
    // The helpers take wide paths, so the folder and name are joined with a slash and then
    // widened.
    std::wstring Path(const std::string& name) const { return plat::AnsiToWide(dir.Path() + "/" + name); }
};

// Each case rewrites the same file. The text ends at an odd trailing byte or at the first zero
// character, so the mark followed by "A", zero, "B" gives L"A".
TEST_F(TextFiles, UnicodeReaderTakesTheMarkAndDropsAnOddByte) {
    struct Case {
        std::string bytes;
        int result;
        std::wstring text;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "A\0B\0",
                     6),
         1, L"AB"},
        {"\xFF\xFE", 1, L""},
        {"\xFF", 0, L""},
        {"", 0, L""},
        {std::string("\xFF\xFE"
                     "A\0B",
                     5),
         1, L"A"}, // odd byte dropped
        {std::string("\xFE\xFF"
                     "A\0",
                     4),
         0, L""}, // wrong mark
        {std::string("\xFF\xFE"
                     "A\0\0\0B\0",
                     8),
         1, L"A"}, // up to the first zero character
        {std::string("\xFF\xFE"
                     "\x3D\xD8\x00\xDE",
                     6),
         1, L"\U0001F600"},
    };
    for (const auto& c : cases) {
        dir.Write("u.txt", c.bytes);
        std::wstring target;
        // The byte count identifies the failing case.
        EXPECT_EQ(ReadUnicodeTextFile(Path("u.txt"), target, 0), c.result) << c.bytes.size();
        EXPECT_EQ(target, c.text);
    }
    // A file that cannot be opened gives 0, as a wrong mark does.
    std::wstring target;
    EXPECT_EQ(ReadUnicodeTextFile(Path("missing.txt"), target, 0), 0);
}

// The zero byte ends the text at "xy". The position is clamped to the target's length, so -5 acts
// as 0 and 99 acts as 3.
TEST_F(TextFiles, ReadersInsertAtTheClampedPosition) {
    dir.Write("a.txt", std::string("xy\0z", 4));
    struct Case {
        int position;
        std::wstring result;
    } cases[] = {{0, L"xy123"}, {1, L"1xy23"}, {-5, L"xy123"}, {3, L"123xy"}, {99, L"123xy"}};
    for (const auto& c : cases) {
        std::wstring target = L"123";
        EXPECT_EQ(ReadAnsiTextFile(Path("a.txt"), target, c.position), 1);
        EXPECT_EQ(target, c.result) << c.position;
    }
    // An empty file counts as a failure and leaves the target untouched.
    dir.Write("e.txt", "");
    std::wstring target = L"keep";
    EXPECT_EQ(ReadAnsiTextFile(Path("e.txt"), target, 0), 0);
    EXPECT_EQ(target, L"keep");
    dir.Write("cp.txt", "\x9A\xE8");
    EXPECT_EQ(ReadAnsiTextFile(Path("cp.txt"), target, 4), 1);
    EXPECT_EQ(target, L"keep\u0161\u010D"); // Windows-1250
}

TEST_F(TextFiles, WritersProduceTheExactBytes) {
    EXPECT_EQ(WriteUnicodeTextFile(Path("u.txt"), L"AB"), 1);
    EXPECT_EQ(dir.Read("u.txt"), std::string("\xFF\xFE"
                                             "A\0B\0",
                                             6));
    EXPECT_EQ(WriteAnsiTextFile(Path("a.txt"), L"AB"), 1);
    EXPECT_EQ(dir.Read("a.txt"), "AB");
    // An empty ANSI write returns 0 but still leaves an empty file. An empty Unicode write
    // succeeds with the mark alone.
    EXPECT_EQ(WriteAnsiTextFile(Path("a.txt"), L""), 0);
    EXPECT_TRUE(dir.Exists("a.txt"));
    EXPECT_EQ(dir.Read("a.txt"), "");
    EXPECT_EQ(WriteUnicodeTextFile(Path("u.txt"), L""), 1);
    EXPECT_EQ(dir.Read("u.txt"), "\xFF\xFE");
    EXPECT_EQ(WriteAnsiTextFile(Path("no/such/folder/x.txt"), L"x"), 0);
    std::wstring back;
    ASSERT_EQ(WriteUnicodeTextFile(Path("r.txt"), L"\u0161 \U0001F600"), 1);
    ASSERT_EQ(ReadUnicodeTextFile(Path("r.txt"), back, 0), 1);
    EXPECT_EQ(back, L"\u0161 \U0001F600");
}

TEST(StringUtilities, ExtensionsFindAndSets) {
    // The extension is whatever follows the last dot, even across a backslash, and a closing quote
    // is dropped.
    EXPECT_EQ(GetFileExtension(L"\"C:\\a.b\\c.txt\""), L"txt");
    EXPECT_EQ(GetFileExtension(L"C:\\a.b\\c"), L"b\\c");
    EXPECT_EQ(GetFileExtension(L"name"), L"");
    EXPECT_EQ(GetFileExtension(L"name."), L"");

    const std::vector<std::wstring> list = {L"one", L"Two", L"two", L"Two"};
    int index = -1;
    // Matching is case-sensitive unless the fourth argument is true. The index is set to the first
    // match and stays unchanged on a miss.
    EXPECT_EQ(FindString(list, L"Two", &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindString(list, L"two", &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FindString(list, L"TWO", &index, true), 1);
    EXPECT_EQ(index, 1);
    index = 7;
    EXPECT_EQ(FindString(list, L"three", &index, true), 0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(FindString(list, L"one"), 1);

    EXPECT_EQ(StringContainsChar(L"abc", L'b'), 1);
    EXPECT_EQ(StringContainsChar(L"abc", L'd'), 0);
    // The terminating zero never counts as contained.
    EXPECT_EQ(StringContainsChar(L"abc", L'\0'), 0);
}

} // namespace
