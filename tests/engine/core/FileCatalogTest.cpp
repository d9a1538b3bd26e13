/*
 * Exercises CFileCatalog over a temporary game folder whose loose files and data and patch
 * archives each test fills. Build walks the roots under ..\data and merges loose and archived
 * names under one lower-case path. It drops other extensions and skipped folders, then numbers
 * files folder by folder, and each folder record holds the half-open range of its numbers. The
 * lookups map between numbers, backslash paths and names, and give empty strings or -1 outside the
 * table.
 */
#include "engine/core/FileCatalog.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Text.h"
#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {


// Every entry holds one byte; the catalogue only counts names.
class FileCatalog : public testsupport::GameFolderTest {
protected:
    // The catalogue only reads names, so every archive entry gets the same one-byte body.
    void OpenArchives(std::vector<std::wstring> data, std::vector<std::wstring> patch) {
        auto withByte = [](const std::vector<std::wstring>& names) {
            std::vector<std::pair<std::wstring, std::string>> files;
            for (const auto& n : names) files.push_back({n, "x"});
            return files;
        };
        GameFolderTest::OpenArchives(withByte(data), withByte(patch));
    }
};

TEST_F(FileCatalog, NumbersFilesAcrossLooseFoldersAndArchives) {
    dir.Write("data/1ObjectsOnScene/rock.obj_model", "x");
    dir.Write("data/1ObjectsOnScene/readme.txt", "x");
    dir.Write("data/1ObjectsOnScene/Trees/Oak.obj_model", "x");
    dir.Write("data/1ObjectsOnScene/Trees/pine.OBJ_MODEL", "x");
    dir.Write("data/1ObjectsOnScene/CVS/skipped.obj_model", "x");
    dir.Write("data/1ObjectsOnScene/empty/skipped.obj_model", "x");
    dir.Mkdir("data/1Persons");
    // Oak is both loose and archived but gets one number. Folders named cvs are skipped whether
    // loose or archived, while an archived empty folder is kept.
    OpenArchives(
        {
            L"1objectsonscene\\trees\\oak.obj_model", // also loose: one number
            L"1scenes\\cvs\\skipped.obj_model",
            L"1scenes\\empty\\e.obj_model", // only loose "empty" folders are skipped
            L"1scenes\\village\\houses\\house.obj_model",
            L"1scenes\\village\\well.obj_model",
        },
        {L"1objectsonscene\\trees\\birch.obj_model", L"1persons\\hero\\hero.obj_model"});

    CFileCatalog catalog;
    catalog.Build(L".obj_model");

    struct Folder {
        std::wstring path;
        int first, last;
    };
    // Parents come before subfolders and siblings go in name order. Ranges are half-open, so
    // 1persons, with no files of its own, has 4 to 4, and trees holds 1 to 3: oak, pine and birch.
    const std::vector<Folder> expected = {
        {L"..\\data\\1objectsonscene\\", 0, 1},  {L"..\\data\\1objectsonscene\\trees\\", 1, 4},
        {L"..\\data\\1persons\\", 4, 4},         {L"..\\data\\1persons\\hero\\", 4, 5},
        {L"..\\data\\1scenes\\", 5, 5},          {L"..\\data\\1scenes\\empty\\", 5, 6},
        {L"..\\data\\1scenes\\village\\", 6, 7}, {L"..\\data\\1scenes\\village\\houses\\", 7, 8},
    };
    ASSERT_EQ(catalog.Folders().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(catalog.Folders()[i].path, expected[i].path) << i;
        EXPECT_EQ(catalog.Folders()[i].first, expected[i].first) << i;
        EXPECT_EQ(catalog.Folders()[i].last, expected[i].last) << i;
    }
    // Names are stored in lower case, so pine's upper-case extension comes back as .obj_model.
    EXPECT_EQ(catalog.Files(),
              (std::vector<std::wstring>{L"rock.obj_model", L"oak.obj_model", L"pine.obj_model",
                                         L"birch.obj_model", L"hero.obj_model", L"e.obj_model",
                                         L"well.obj_model", L"house.obj_model"}));

    EXPECT_EQ(catalog.GetPath(7), L"..\\data\\1scenes\\village\\houses\\house.obj_model");
    EXPECT_EQ(catalog.GetFolderOfFile(3), L"..\\data\\1objectsonscene\\trees\\");
    EXPECT_EQ(catalog.GetFileName(4), L"hero.obj_model");
    // -1, the count 8 and anything beyond give empty strings.
    for (int bad : {-1, 8, 1000}) {
        EXPECT_EQ(catalog.GetPath(bad), L"") << bad;
        EXPECT_EQ(catalog.GetFolderOfFile(bad), L"") << bad;
        EXPECT_EQ(catalog.GetFileName(bad), L"") << bad;
    }

    // Lookup ignores case but needs the full ..\data path with backslashes; slashes, a bare name,
    // a missing file or another extension give -1.
    EXPECT_EQ(catalog.FindFile(L"..\\DATA\\1ObjectsOnScene\\Trees\\OAK.Obj_Model"), 1);
    EXPECT_EQ(catalog.FindFile(L"..\\data\\1scenes\\village\\well.obj_model"), 6);
    EXPECT_EQ(catalog.FindFile(L"../data/1scenes/village/well.obj_model"), -1);
    EXPECT_EQ(catalog.FindFile(L"..\\data\\1scenes\\village\\missing.obj_model"), -1);
    EXPECT_EQ(catalog.FindFile(L"..\\data\\1objectsonscene\\readme.txt"), -1);
    EXPECT_EQ(catalog.FindFile(L"well.obj_model"), -1);

    // Every path the catalogue gives leads back to its number.
    for (int i = 0; i < catalog.GetFileCount(); ++i)
        EXPECT_EQ(catalog.FindFile(catalog.GetPath(i)), i);

    // Building again starts afresh.
    catalog.Build(L".obj_model");
    // The second Build replaces the table, so there are still 8 files, not 16.
    EXPECT_EQ(catalog.GetFileCount(), 8);
    catalog.Clear();
    EXPECT_TRUE(catalog.Folders().empty());
    EXPECT_EQ(catalog.FindFile(L"..\\data\\1scenes\\village\\well.obj_model"), -1);
}

// With nothing on disk or in archives, Build still records the three roots, with 1scenes third.
TEST_F(FileCatalog, MissingRootsStillGetRecords) {
    CFileCatalog catalog;
    catalog.Build(L".obj_model");
    ASSERT_EQ(catalog.Folders().size(), 3u);
    EXPECT_EQ(catalog.Folders()[2].path, L"..\\data\\1scenes\\");
    EXPECT_EQ(catalog.GetFileCount(), 0);
}

// 33000 files pass 32767, the largest signed 16-bit value; 32768 is the first number beyond it.
TEST_F(FileCatalog, FindsFilesBeyondA16BitIndex) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 33000; ++i)
        names.push_back(plat::Format(L"1scenes\\big\\f%05d.obj_model", i));
    OpenArchives(names, {});
    CFileCatalog catalog;
    catalog.Build(L".obj_model");
    ASSERT_EQ(catalog.GetFileCount(), 33000);
    EXPECT_EQ(catalog.FindFile(L"..\\data\\1scenes\\big\\f32999.obj_model"), 32999);
    EXPECT_EQ(catalog.GetPath(32768), L"..\\data\\1scenes\\big\\f32768.obj_model");
}

} // namespace
