/*
 * Tests how game data paths such as ..\data\x.txt are resolved. A loose file under the data folder
 * is tried first, then the patch archive, then the data archive. The DataAccess fixture builds a
 * temporary game folder, and in OpenArchives the first entry list becomes the data archive and the
 * second the patch archive. The helpers read each file both by loading and by opening, so the two
 * routes can be compared. Later tests drive GMegaFile directly: name lookup, refusal of damaged
 * archives, listings merged across sources, text files, memory mapping and the loading-screen
 * hook.
 */
#include "engine/core/GMegaFile.h"

#include "engine/core/Html.h"
#include "platform/Text.h"
#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Builds archive bytes from name/content pairs; the sorted form is what makes the entry indices in
// LookupTable run 0 to 4 in name order.
std::vector<uint8_t> Archive(std::vector<std::pair<std::wstring, std::string>> files) {
    return testsupport::SortedArchive(std::move(files));
}

// Adds two readers on top of the game-folder fixture, so a test can check content, size and
// agreement between access routes in one call.
class DataAccess : public testsupport::GameFolderTest {
protected:
    // Loads the file through both LoadFileToMemory and LoadDataFile, and expects both to succeed
    // or both to fail and to give the same bytes. It returns "<null>" on failure, and when asked
    // it reports the size LoadFileToMemory gave, which MissingFiles expects to be 0.
    static std::string Load(const std::wstring& path, int32_t* sizeOut = nullptr) {
        int32_t size = -1;
        uint8_t* buf = LoadFileToMemory(path, &size);
        if (sizeOut) *sizeOut = size;
        // The byte-vector form reads by the same rules, into a vector of exactly the file's size.
        std::vector<uint8_t> bytes;
        const bool loaded = LoadDataFile(path, bytes);
        EXPECT_EQ(loaded, buf != nullptr) << plat::WideToUtf8(path);
        if (!buf) return "<null>";
        // The buffer is expected to carry two zero bytes past its reported size, so callers may
        // treat it as a terminated narrow or wide string.
        EXPECT_EQ(buf[size], 0);
        EXPECT_EQ(buf[size + 1], 0);
        std::string s(reinterpret_cast<char*>(buf), static_cast<size_t>(size));
        // The buffer is freed only after its bytes are copied into s; the vector comparison then
        // works on that copy.
        FreeFileBuffer(buf);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), s) << plat::WideToUtf8(path);
        return s;
    }
    // Reads at most n bytes through the opening route, which keeps empty loose files and empty
    // patch entries that loading skips.
    static std::string ReadOpened(const std::wstring& path, size_t n) {
        auto f = OpenDataFile(path, true);
        if (!f) return "<null>";
        std::string s(n, '\0');
        // Read returns the count actually read, so asking for 16 bytes of a 5-byte file leaves a
        // 5-character string.
        s.resize(f->Read(s.data(), n));
        CloseDataFile(&f);
        // CloseDataFile takes the handle by address and is expected to null it, which guards
        // against a second close.
        EXPECT_EQ(f, nullptr);
        return s;
    }
};

TEST_F(DataAccess, LooseOverridesPatchOverridesData) {
    dir.Write("data/a.txt", "loose");
    OpenArchives({{L"a.txt", "data-a"}, {L"b.txt", "data-b"}, {L"c.txt", "data-c"}},
                 {{L"a.txt", "patch-a"}, {L"b.txt", "patch-b"}});
    EXPECT_EQ(Load(L"..\\data\\a.txt"), "loose");
    EXPECT_EQ(Load(L"..\\data\\b.txt"), "patch-b");
    EXPECT_EQ(Load(L"..\\data\\c.txt"), "data-c");
    // Opening follows the same order as loading, so a.txt gives the 5-byte loose text even though
    // 16 bytes are asked for.
    EXPECT_EQ(ReadOpened(L"..\\data\\a.txt", 16), "loose");
    EXPECT_EQ(ReadOpened(L"..\\data\\b.txt", 7), "patch-b");
    EXPECT_EQ(ReadOpened(L"..\\data\\c.txt", 6), "data-c");
    // Sizes come from whichever source wins: 5 for "loose", 7 for "patch-b", 6 for "data-c".
    EXPECT_EQ(GetDataFileSize(L"..\\data\\a.txt"), 5u);
    EXPECT_EQ(GetDataFileSize(L"..\\data\\b.txt"), 7u);
    EXPECT_EQ(GetDataFileSize(L"..\\data\\c.txt"), 6u);
}

TEST_F(DataAccess, EmptyFilesFollowTheirOwnRules) {
    dir.Write("data/emptyloose.txt", "");
    OpenArchives({{L"emptyloose.txt", "from-data"}, {L"emptypatch.txt", "data-bytes"}},
                 {{L"emptypatch.txt", ""}});
    // An empty loose file is opened and counted, but loading passes over it to the archives.
    EXPECT_EQ(ReadOpened(L"..\\data\\emptyloose.txt", 16), "");
    EXPECT_TRUE(DataFileExists(L"..\\data\\emptyloose.txt"));
    EXPECT_EQ(Load(L"..\\data\\emptyloose.txt"), "from-data");
    // 9 is the length of "from-data": the size query follows the loading rule and skips the empty
    // loose file, unlike OpenDataFile.
    EXPECT_EQ(GetDataFileSize(L"..\\data\\emptyloose.txt"), 9u);
    // An empty patch entry is what OpenDataFile opens; loading takes the data archive's entry.
    auto f = OpenDataFile(L"..\\data\\emptypatch.txt", true);
    ASSERT_NE(f, nullptr);
    CloseDataFile(&f);
    EXPECT_EQ(Load(L"..\\data\\emptypatch.txt"), "data-bytes");
    EXPECT_TRUE(DataFileExists(L"..\\data\\emptypatch.txt"));
}

TEST_F(DataAccess, MissingFiles) {
    OpenArchives({{L"x.txt", "x"}}, {});
    // The global log is switched on and given a page, so the test can see which calls write to it.
    g_Html.enabled = true;
    ASSERT_EQ(g_Html.Create(L"gamelog.htm", L"t", L"s"), 0);
    int32_t size = -1;
    EXPECT_EQ(Load(L"..\\data\\missing.txt", &size), "<null>");
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(DataFileExists(L"..\\data\\missing.txt"));
    EXPECT_EQ(GetDataFileSize(L"..\\data\\missing.txt"), 0u);
    std::string log = dir.Read("gamelog.htm");
    // Loading, the existence check and the size query all fail quietly; none of them logs an open
    // failure.
    EXPECT_EQ(log.find("UnableToOpenFile"), std::string::npos);
    EXPECT_EQ(OpenDataFile(L"..\\data\\missing.txt", true), nullptr);
    log = dir.Read("gamelog.htm");
    // Only OpenDataFile writes the failure, and it quotes the path exactly as it was passed in.
    EXPECT_NE(log.find("UnableToOpenFile '..\\data\\missing.txt'"), std::string::npos);
}

TEST_F(DataAccess, AnEntryCutShortSinceTheArchiveWasOpenedIsRefused) {
    OpenArchives({{L"a.txt", "aaaa"}, {L"b.txt", "bbbbbbbb"}}, {});
    const std::string whole = dir.Read("data.file");
    ASSERT_EQ(whole.substr(whole.size() - 8), "bbbbbbbb");
    // Cutting 3 bytes leaves the table read at open time unchanged but shortens the last entry,
    // b.txt, from 8 bytes to 5.
    dir.Write("data.file", whole.substr(0, whole.size() - 3));
    // Clearing first makes back() the error raised by this load and not an older one.
    g_Html.recentErrors.clear();
    EXPECT_EQ(Load(L"..\\data\\b.txt"), "<null>");
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"entry b.txt cut short"), std::wstring::npos);
    // a.txt lies wholly before the cut, so the same archive object still serves it.
    EXPECT_EQ(Load(L"..\\data\\a.txt"), "aaaa");
}

TEST_F(DataAccess, LookupTable) {
    // Index is position in name order. Every case below must match a whole stored name: a prefix
    // ("a"), a longer string ("abcd"), a forward slash or an empty query all give -1, while letter
    // case in the query does not matter.
    OpenArchives({{L"aaa\\b.txt", "1"}, {L"ab", "2"}, {L"abc", "3"}, {L"b\\c\\d.mesh", "4"}, {L"m.txt", "5"}}, {});
    struct Case {
        const wchar_t* query;
        int expected;
    } cases[] = {
        {L"aaa\\b.txt", 0}, {L"AAA\\B.TXT", 0}, {L"Ab", 1},  {L"abc", 2},       {L"b\\C\\d.MESH", 3},
        {L"m.txt", 4},      {L"aaa/b.txt", -1}, {L"0", -1},  {L"zzz", -1},      {L"a", -1},
        {L"abcd", -1},      {L"", -1},          {L"b", -1},  {L"m.txt2", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(g_DataArchive.FindEntry(c.query), c.expected) << plat::WideToUtf8(c.query);
}

// The pass carries its count of matched characters from entry to entry: a later entry whose end alone
// agrees with the query (same length) is not the query.
TEST_F(DataAccess, AnEntryThatOnlyEndsLikeTheQueryIsNotFound) {
    OpenArchives({{L"a\\sky.mesh", "m"}, {L"a\\sky.tga", "t"}, {L"b\\zzz.dds", "d"}}, {});
    // The query shares "a\sky." with the first two entries and ends in "dds" like the third, and
    // all three have the same length, so a count carried across entries could match; the test
    // expects -1, and a size of 0 for a name not found.
    EXPECT_EQ(g_DataArchive.FindEntry(L"a\\sky.dds"), -1);
    EXPECT_EQ(g_DataArchive.GetEntrySize(L"a\\sky.dds"), 0u);
    EXPECT_EQ(g_DataArchive.FindEntry(L"a\\sky.tga"), 1);
    EXPECT_EQ(g_DataArchive.FindEntry(L"b\\zzz.dds"), 2);
}

TEST_F(DataAccess, StoredUpperCaseNamesAreNeverFound) {
    OpenArchives({{L"Upper.txt", "u"}}, {});
    // Queries are matched regardless of case, yet an entry stored with capitals is not found under
    // either spelling.
    EXPECT_EQ(g_DataArchive.FindEntry(L"Upper.txt"), -1);
    EXPECT_EQ(g_DataArchive.FindEntry(L"upper.txt"), -1);
}

TEST_F(DataAccess, ListingsAreDeduplicatedAcrossSources) {
    dir.Write("data/meshes/One.mesh", "1");
    dir.Write("data/meshes/readme.txt", "x");
    dir.Mkdir("data/meshes/sub");
    dir.Mkdir("data/meshes/CVS");
    OpenArchives({{L"meshes\\one.mesh", "1"}, {L"meshes\\two.mesh", "2"}, {L"meshes\\deep\\three.mesh", "3"},
                  {L"meshes\\cvs\\x.mesh", "4"}, {L"other\\four.mesh", "5"}},
                 {{L"meshes\\TWO.MESH", ""}, {L"meshes\\sub\\five.mesh", "6"}});
    std::vector<std::wstring> files;
    // The extension filter ignores case (".MESH" matches ".mesh") and only direct children of the
    // folder are listed, so deep\three.mesh and other\four.mesh are left out.
    ListDataFiles(L"..\\data\\meshes\\", L".MESH", files);
    // One.mesh appears loose and in data, two.mesh in data and patch; each is listed once and in
    // lower case, and readme.txt fails the extension filter.
    EXPECT_EQ(files, (std::vector<std::wstring> {L"one.mesh", L"two.mesh"}));
    std::vector<std::wstring> folders;
    ListDataFolders(L"..\\data\\meshes\\", folders);
    EXPECT_EQ(folders, (std::vector<std::wstring> {L"sub\\", L"deep\\"}));
}

TEST_F(DataAccess, TextFiles) {
    std::string scrambled = "line one\r\nline two\n\nlast";
    ScrambleBytes(reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    // A leading byte 3 followed by ScrambleBytes output is read back as plain text; lines split on
    // both CRLF and LF, and the empty line between them is kept.
    dir.Write("data/s.txt", "\x03" + scrambled);
    dir.Write("data/z.txt", std::string("before\0after", 12));
    dir.Write("data/cz.txt", "\xe8\x61");
    std::vector<std::wstring> lines;
    ASSERT_TRUE(LoadTextLines(L"..\\data\\s.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::wstring> {L"line one", L"line two", L"", L"last"}));
    std::wstring text;
    ASSERT_TRUE(LoadTextFile(L"..\\data\\z.txt", text));
    // Text loading stops at the first zero byte, so "after" is dropped.
    EXPECT_EQ(text, L"before");
    ASSERT_TRUE(LoadTextFile(L"..\\data\\cz.txt", text));
    // Bytes go through a single-byte code page in which 0xE8 reads as U+010D.
    EXPECT_EQ(text, L"\u010da");
    EXPECT_FALSE(LoadTextFile(L"..\\data\\none.txt", text));

    EXPECT_TRUE(WriteTextFile(L"..\\out.txt", L"\u010dx"));
    // Writing uses the same code page in reverse, so U+010D goes out as the one byte 0xE8.
    EXPECT_EQ(dir.Read("out.txt"), "\xe8x");
    EXPECT_FALSE(WriteTextFile(L"..\\no-such-folder\\out.txt", L"x"));
}

TEST_F(DataAccess, DamagedArchivesAreRefused) {
    std::vector<uint8_t> good = Archive({{L"a.txt", "aaaa"}, {L"b.txt", "bbbbbbbb"}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
    // Cuts at 9, 12, 15 and so on, up to one byte short of the whole file, so every truncation
    // lands inside the table or inside the data.
    for (size_t cut = 9; cut < good.size(); cut += 3)
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    auto huge = good;
    // Sets the little-endian count at bytes 4 to 7 to 0x0FFFFFFF, far more entries than the file
    // can hold.
    huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x0F;
    cases.push_back({"huge count", huge});
    auto bigEntry = good;
    bigEntry[8 + 2 + 5 + 3] = 0x7F; // high byte of the first entry's size
    cases.push_back({"entry beyond the end", bigEntry});
    for (const auto& c : cases) {
        dir.Write("data.file", c.bytes);
        GMegaFile archive;
        // Every damaged case must fail with E_FAIL and leave the object with no entries, so
        // LoadEntry finds nothing.
        EXPECT_EQ(archive.Open(L"..\\data.file"), E_FAIL) << c.what << " " << c.bytes.size();
        EXPECT_EQ(archive.Count(), 0) << c.what;
        EXPECT_EQ(archive.LoadEntry(L"a.txt"), nullptr) << c.what;
    }
    dir.Write("data.file", good);
    GMegaFile archive;
    EXPECT_EQ(archive.Open(L"..\\data.bin"), 0); // the extension is set to ".file"
    EXPECT_EQ(archive.Count(), 2);
    EXPECT_EQ(GMegaFile().Open(L"..\\nothing.file"), E_FAIL);
}

TEST_F(DataAccess, NegativeCountMeansNoEntries) {
    // Bytes 4 to 7 hold the count as signed; -1 opens without error but yields an empty table.
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    dir.Write("data.file", bytes);
    GMegaFile archive;
    EXPECT_EQ(archive.Open(L"..\\data.file"), 0);
    EXPECT_EQ(archive.Count(), 0);
    EXPECT_EQ(archive.FindEntry(L"x"), -1);
}

TEST_F(DataAccess, ListLinesAndMappedFiles) {
    GMegaFile archive;
    archive.WriteListLine(L"no stream: nothing written");
    archive.listFile = std::tmpfile();
    ASSERT_NE(archive.listFile, nullptr);
    // Each character keeps only its low byte: U+0141 becomes 0x41. With CRLF after each line this
    // gives 3+2 bytes, then 2 for the empty line, 7 in all.
    archive.WriteListLine(L"a\u0141b"); // only the low byte of each character
    archive.WriteListLine(L"");
    std::rewind(archive.listFile);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, archive.listFile), 7u);
    EXPECT_EQ(std::string(text, 7), std::string("a\x41"
                                                "b\r\n\r\n"));
    std::fclose(archive.listFile);

    dir.Write("data/map.bin", "mapped bytes");
    dir.Write("data/empty.bin", "");
    plat::fs::MappedFile view;
    // The path differs in case from the file on disk ("DATA", "Map.bin") and is still found.
    ASSERT_TRUE(MapFileReadOnly(L"..\\DATA\\Map.bin", view));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), view.Size()), "mapped bytes");
    plat::fs::MappedFile moved = std::move(view);
    // Moving the view leaves the source closed, so only one object owns the mapping.
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(moved.Size(), 12u);
    UnmapFile(moved);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.Data(), nullptr);
    // An empty file still maps successfully, with size 0.
    ASSERT_TRUE(MapFileReadOnly(L"..\\data\\empty.bin", view));
    EXPECT_EQ(view.Size(), 0u);
    // A failed map leaves the view closed, and a folder is refused like a missing file.
    EXPECT_FALSE(MapFileReadOnly(L"..\\data\\missing.bin", view));
    EXPECT_FALSE(view.IsOpen());
    EXPECT_FALSE(MapFileReadOnly(L"..\\data", view)); // a folder
}

TEST_F(DataAccess, LoadingScreenHookSeesThePathLookedUp) {
    std::vector<std::wstring> seen;
    // The hook is a plain function pointer, so the lambda cannot capture; the static pointer
    // carries the vector into it.
    static std::vector<std::wstring>* sink;
    sink = &seen;
    g_pfnDrawLoadingScreen = [](const std::wstring& p) { sink->push_back(p); };
    dir.Write("data/loose.txt", "l");
    OpenArchives({{L"packed.txt", "p"}}, {});
    // With false, the hook receives the full path for a loose file but only the entry name for a
    // packed one; with true, as in c, the hook is not called.
    auto a = OpenDataFile(L"..\\data\\loose.txt", false);
    auto b = OpenDataFile(L"..\\data\\packed.txt", false);
    auto c = OpenDataFile(L"..\\data\\packed.txt", true);
    // The hook is cleared before the check, so later code does not call into this test's local
    // vector after it is gone.
    g_pfnDrawLoadingScreen = nullptr;
    EXPECT_EQ(seen, (std::vector<std::wstring> {L"..\\data\\loose.txt", L"packed.txt"}));
}

} // namespace
