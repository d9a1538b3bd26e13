/*
 * Tests for plat::fs, which takes wide Windows-style paths and matches each component to the disk
 * without regard to case, giving a native path with forward slashes. TempDir builds real files in
 * a scratch folder, and ScopedCwd makes that folder (or a child of it) the working directory so
 * the relative paths in each test resolve against it. The tests cover lookup and size queries,
 * SameFile identity, JoinInside's refusal of names that leave a base folder, wildcard matching,
 * atomic whole-file writes, the File handle, folder creation and listing order.
 */
#include "platform/Fs.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;
namespace fs = plat::fs;

TEST(Fs, ResolvesEveryComponentIgnoringCase) {
    TempDir dir;
    dir.Write("Data/1Scenes/Town/00.Terrain.BIN", "t");
    dir.Mkdir("bin");
    // Starting in bin makes every path begin with .., so the parent step must pass through
    // unchanged while the later names are matched to the disk.
    ScopedCwd cwd(dir.Path() + "/bin");
    // Each existing name takes the disk's spelling, e.g. data becomes Data and 00.terrain.bin
    // becomes 00.Terrain.BIN.
    EXPECT_EQ(fs::ToNative(L"..\\data\\1scenes\\TOWN\\00.terrain.bin"), "../Data/1Scenes/Town/00.Terrain.BIN");
    EXPECT_TRUE(fs::IsFile(L"..\\DATA\\1SCENES\\town\\00.TERRAIN.bin"));
    EXPECT_EQ(fs::FileSize(L"..\\data\\1scenes\\town\\00.terrain.bin"), 1u);
    EXPECT_TRUE(fs::IsDirectory(L"..\\data\\1scenes\\"));
    // A missing component keeps the rest as given, so new files are created where the caller said.
    EXPECT_EQ(fs::ToNative(L"..\\data\\New\\x.txt"), "../Data/New/x.txt");
    EXPECT_FALSE(fs::Exists(L"..\\data\\New"));
    // A folder has no file size: FileSize gives nullopt, not zero.
    EXPECT_EQ(fs::FileSize(L"..\\data"), std::nullopt);
    // A file created after the folder was listed is found as well.
    dir.Write("Data/Late.txt", "x");
    EXPECT_TRUE(fs::IsFile(L"..\\data\\LATE.TXT"));
    // One file however its path is spelt; another file, a folder or a missing one is not the same.
    EXPECT_TRUE(fs::SameFile(L"..\\data\\late.txt", L"../Data/./1Scenes/../LATE.TXT"));
    EXPECT_FALSE(fs::SameFile(L"..\\data\\late.txt", L"..\\data\\1scenes\\town\\00.terrain.bin"));
    // Two spellings of one folder compare false, so SameFile answers true only for files.
    EXPECT_FALSE(fs::SameFile(L"..\\data", L"..\\DATA"));
    // Equal strings are not enough: a missing file never matches, not even itself.
    EXPECT_FALSE(fs::SameFile(L"..\\data\\gone.txt", L"..\\data\\gone.txt"));
}

TEST(Fs, JoinInsideRefusesNamesThatLeaveTheFolder) {
    // Refused are names that climb out through a .. component, even after first going down,
    // absolute names with either slash, drive names with or without a root, and names that stay on
    // the folder itself (empty or .). a..b is allowed because .. inside a name is not a component.
    struct Case {
        const wchar_t* name;
        const wchar_t* expected; // nullptr: refused
    } cases[] = {
        {L"save1.save", L"..\\saves\\save1.save"},
        {L"sub\\x.bmp", L"..\\saves\\sub\\x.bmp"},
        {L"sub/x.bmp", L"..\\saves\\sub\\x.bmp"},
        {L".\\a", L"..\\saves\\a"},
        {L"..\\x", nullptr},
        {L"a\\..\\..\\x", nullptr},
        {L"..", nullptr},
        {L"/etc/passwd", nullptr},
        {L"\\x", nullptr},
        {L"c:\\x", nullptr},
        {L"c:x", nullptr},
        {L"", nullptr},
        {L".", nullptr},
        {L"a..b", L"..\\saves\\a..b"},
    };
    for (const auto& c : cases) {
        const auto got = fs::JoinInside(L"..\\saves\\", c.name);
        if (c.expected)
            EXPECT_EQ(got, std::optional<std::wstring>(c.expected));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    // A base without a trailing separator gets one backslash before the name.
    EXPECT_EQ(fs::JoinInside(L"..\\saves", L"x"), std::optional<std::wstring>(L"..\\saves\\x"));
}

TEST(Fs, WildcardMatch) {
    // *.* also matches a name with no dot, so it acts as match-all.
    EXPECT_TRUE(fs::WildcardMatch(L"*.*", L"noext"));
    EXPECT_TRUE(fs::WildcardMatch(L"*.WAV", L"a.wav"));
    // The pattern must cover the whole name.
    EXPECT_FALSE(fs::WildcardMatch(L"*.wav", L"a.wav2"));
    EXPECT_TRUE(fs::WildcardMatch(L"a?c*", L"abcdef"));
    // ? stands for exactly one character, never none.
    EXPECT_FALSE(fs::WildcardMatch(L"a?c", L"ac"));
}

TEST(Fs, FilesAndAtomicWrites) {
    TempDir dir;
    ScopedCwd cwd(dir.Path());
    EXPECT_TRUE(fs::WriteFileAtomic(L"out.bin", "abc", 3));
    EXPECT_TRUE(fs::WriteFileAtomic(L"OUT.BIN", "defg", 4)); // replaces the existing file, whatever the case
    EXPECT_EQ(dir.Read("out.bin"), "defg");
    // A missing parent folder is not created; the write fails.
    EXPECT_FALSE(fs::WriteFileAtomic(L"missing\\out.bin", "x", 1));

    fs::File f;
    ASSERT_TRUE(f.Open(L"out.bin", fs::File::Mode::Read));
    EXPECT_EQ(f.Length(), 4u);
    char buf[8] = {};
    // Seek counts from the start: offset 2 of "defg" leaves "fg".
    EXPECT_TRUE(f.Seek(2));
    EXPECT_EQ(f.Read(buf, 8), 2u); // short count at the end
    EXPECT_EQ(std::string(buf, 2), "fg");
    f.Close();

    fs::File a;
    ASSERT_TRUE(a.Open(L"log.txt", fs::File::Mode::WriteAppend));
    a.Write("12", 2);
    a.Close();
    // Reopening for append writes after the existing bytes, so the two sessions give 1234.
    ASSERT_TRUE(a.Open(L"log.txt", fs::File::Mode::WriteAppend));
    a.Write("34", 2);
    a.Close();
    EXPECT_EQ(dir.Read("log.txt"), "1234");

    dir.Mkdir("folder");
    EXPECT_FALSE(f.Open(L"folder", fs::File::Mode::Read)); // a folder is not a file
    // Creating a folder that already exists still reports success.
    EXPECT_TRUE(fs::CreateDirectory(L"folder"));
    EXPECT_TRUE(fs::CreateDirectories(L"x\\y\\z"));
    EXPECT_TRUE(dir.Exists("x/y/z"));
    const auto listing = fs::ListDirectory(L".");
    // Four entries: folder, log.txt, out.bin and x, in that order.
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0].name, L"folder");
    EXPECT_TRUE(listing[0].isDirectory);
    EXPECT_EQ(listing[2].name, L"out.bin");
    EXPECT_EQ(listing[2].size, 4u);
}

// Folders list as the data's home file system lists them, ignoring case; the catalogue and the sample
// slots number files in this order.
TEST(Fs, ListingIgnoresCase) {
    testsupport::TempDir dir;
    const struct {
        std::vector<std::string> files;
        std::vector<std::wstring> listed;
    } cases[] = {
        {{"B.wav", "_z.wav", "a.wav"}, {L"a.wav", L"B.wav", L"_z.wav"}},
        {{"ab", "A", "AC", "a"}, {L"A", L"a", L"ab", L"AC"}},
        {{"z10", "Z9", "Z1"}, {L"Z1", L"z10", L"Z9"}},
        {{"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89s", "Zoo"}, {L"Zoo", L"\u00e9t\u00e9", L"\u00c9T\u00c9s"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A fresh subfolder for each case keeps names from earlier cases out of the listing.
        const std::string folder = "case" + std::to_string(round++);
        dir.Mkdir(folder);
        for (const std::string& f : c.files)
            dir.Write(folder + "/" + f, "x");
        std::vector<std::wstring> names;
        for (const fs::DirEntry& e : fs::ListDirectory(fs::FromNative(dir.Path() + "/" + folder)))
            names.push_back(e.name);
        // Names compare as if upper-cased, character by character: _z.wav follows B.wav because _
        // sorts after capitals, and z10 falls between Z1 and Z9 because digits are not read as
        // numbers.
        EXPECT_EQ(names, c.listed);
    }
}

} // namespace
