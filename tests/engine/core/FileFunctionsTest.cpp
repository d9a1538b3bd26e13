/*
 * Covers the file helpers on backslash paths: extension replacement, folder creation, lookup and
 * cleanup relative to the working directory, and binary records for matrices and
 * one-byte-per-character strings. The same records are read back through plat::BinaryReader, a
 * plat::fs::File and a C stream, so all three readers must agree on the 48-byte matrix and
 * terminated string layouts. Short input yields identity entries, while the BinaryReader throws
 * ReadError past its end.
 */
#include "engine/core/FileFunctions.h"

#include "engine/core/Html.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

TEST(SetExtension, Table) {
    // The last dot anywhere in the path is replaced, even one before a separator. So ..\data,
    // whose last dot is its second character, becomes ..file, and a.b\c becomes a.x. With no dot
    // the extension is appended, and an empty extension strips the old one.
    struct Case {
        const wchar_t* path;
        const wchar_t* ext;
        const wchar_t* expected;
    } cases[] = {
        {L"..\\data.file", L".file", L"..\\data.file"}, {L"..\\data", L".file", L"..file"},
        {L"abc", L".x", L"abc.x"},                       {L"a.b\\c", L".x", L"a.x"},
        {L"snap.bmp", L".wav", L"snap.wav"},             {L"a.tar.gz", L".bz", L"a.tar.bz"},
        {L"name.ext", L"", L"name"},                     {L"name", L"", L"name"},
        {L"", L".x", L".x"},                             {L"dot.", L".y", L"dot.y"},
    };
    for (const auto& c : cases) {
        std::wstring p = c.path;
        SetExtension(p, c.ext);
        EXPECT_EQ(p, c.expected);
    }
}

TEST(Folders, CreateTreeExistsAndDelete) {
    TempDir dir;
    dir.Mkdir("bin");
    ScopedCwd cwd(dir.Path() + "/bin");
    // The last part is taken as a file name, so only the folders a and a\b are made.
    EXPECT_TRUE(CreateDirectoryTree(L"..\\a\\b\\c.txt"));
    EXPECT_TRUE(dir.Exists("a/b"));
    EXPECT_FALSE(dir.Exists("a/b/c.txt"));
    EXPECT_TRUE(FolderExists(L"..\\a\\b"));
    EXPECT_TRUE(FolderExists(L"..\\A\\B\\"));
    EXPECT_FALSE(FolderExists(L"..\\a\\nope"));

    dir.Write("blocker", "I am a file");
    EXPECT_FALSE(CreateDirectoryTree(L"..\\blocker\\x\\y.txt")); // gives up instead of looping

    EXPECT_TRUE(CreateSubfolder(L"..\\a", L"new"));
    EXPECT_TRUE(dir.Exists("a/new"));
    // Creating a subfolder that already exists reports false.
    EXPECT_FALSE(CreateSubfolder(L"..\\a", L"new"));

    dir.Write("a/b/one.txt", "1");
    dir.Write("a/b/two.bin", "2");
    dir.Write("a/b/sub/keep.txt", "3");
    // Only files directly in the folder are deleted; sub and its keep.txt stay.
    DeleteFilesInFolder(L"..\\a\\b");
    EXPECT_FALSE(dir.Exists("a/b/one.txt"));
    EXPECT_FALSE(dir.Exists("a/b/two.bin"));
    EXPECT_TRUE(dir.Exists("a/b/sub/keep.txt"));
}

TEST(Records, MatrixAndNarrowString) {
    Matrix4Array m {};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i + 1);
    plat::BinaryWriter w;
    WriteMatrixToArchive(w, m);
    WriteStringToArchive(L"abc", w);
    WriteStringToArchive(L"\u010dx", w);
    // A matrix is 48 bytes, twelve floats. abc takes 4 with its terminator and the two-character
    // string takes 3, so each character is one byte.
    ASSERT_EQ(w.Size(), 48u + 4u + 3u);
    EXPECT_EQ(std::vector<uint8_t>(w.Buffer().begin() + 48, w.Buffer().begin() + 52),
              (std::vector<uint8_t> {0x61, 0x62, 0x63, 0x00}));

    plat::BinaryReader r(w.Buffer());
    const Matrix4Array back = ReadMatrixFromArchive(r);
    // Only twelve values are stored, so entries 3, 7 and 11, counting from 0, read back as 0 and
    // entry 15 as 1, whatever was written.
    const Matrix4Array expected = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1};
    EXPECT_EQ(back, expected);
    EXPECT_EQ(ReadStringFromArchive(r), L"abc");
    EXPECT_EQ(ReadStringFromArchive(r), L"\u010dx");
    EXPECT_THROW(ReadStringFromArchive(r), plat::ReadError);

    TempDir dir;
    const std::string path = dir.Write("m.bin", std::vector<uint8_t>(w.Buffer().begin(), w.Buffer().end()));
    plat::fs::File f;
    ASSERT_TRUE(f.Open(plat::fs::FromNative(path), plat::fs::File::Mode::Read));
    EXPECT_EQ(ReadMatrixFromFile(f), expected);
    EXPECT_EQ(ReadStringFromFile(f), L"abc");

    // A short matrix keeps what was read and identity elsewhere.
    const std::string shortPath = dir.Write("short.bin", std::vector<uint8_t>(w.Buffer().begin(), w.Buffer().begin() + 8));
    plat::fs::File g;
    ASSERT_TRUE(g.Open(plat::fs::FromNative(shortPath), plat::fs::File::Mode::Read));
    // g_Html is switched off for the short read, then replaced by a default CHtml for later tests.
    g_Html.enabled = false;
    const Matrix4Array partial = ReadMatrixFromFile(g);
    g_Html = CHtml();
    // The 8 bytes hold two floats, 1 and 2; every other entry comes from the identity.
    const Matrix4Array expectedPartial = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(partial, expectedPartial);
}

TEST(Records, MatrixAndNarrowStringOnCStreams) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    plat::BinaryWriter w;
    Matrix4Array m{};
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i + 1);
    WriteMatrixToArchive(w, m); // an affine matrix that is read past
    WriteMatrixToArchive(w, m);
    ASSERT_EQ(std::fwrite(w.Buffer().data(), 1, w.Size(), stream), w.Size());
    EXPECT_TRUE(WriteStringToStream(L"\u010dx", stream));
    EXPECT_TRUE(WriteStringToStream(L"", stream));
    ASSERT_EQ(std::fwrite("tail", 1, 4, stream), 4u); // no terminator before the end
    std::rewind(stream);
    EXPECT_TRUE(SkipMatrixInStream(stream));
    EXPECT_EQ(ReadMatrixFromStream(stream),
              (Matrix4Array{1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1}));
    EXPECT_EQ(ReadStringFromStream(stream), L"\u010dx");
    EXPECT_EQ(ReadStringFromStream(stream), L"");
    // A string that reaches end of file without a terminator is returned as read.
    EXPECT_EQ(ReadStringFromStream(stream), L"tail");
    // At end of file skipping fails, and reading gives the plain identity.
    EXPECT_FALSE(SkipMatrixInStream(stream));
    g_Html.enabled = false;
    const Matrix4Array atEnd = ReadMatrixFromStream(stream);
    g_Html = CHtml();
    EXPECT_EQ(atEnd, (Matrix4Array{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    std::fclose(stream);
}

} // namespace
