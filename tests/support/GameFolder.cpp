/*
 * Builds the folder GameFolderTest runs in: SetUp makes bin/ and data/ in a fresh TempDir and
 * enters bin/, OpenArchives writes both archives beside bin/ and opens them through the relative
 * paths the program uses, and TearDown closes the archives and puts back the working folder and
 * the g_Html state.
 */
#include "support/GameFolder.h"

#include "engine/core/Html.h"

#include <algorithm>

namespace testsupport {

std::vector<uint8_t> SortedArchive(std::vector<std::pair<std::wstring, std::string>> files) {
    // Pairs compare by name first, then by contents, so entries with duplicate names stay next to
    // each other.
    std::sort(files.begin(), files.end());
    std::vector<SArchiveEntry> entries;
    for (auto& [name, data] : files) entries.push_back({name, std::vector<uint8_t>(data.begin(), data.end())});
    return BuildArchive(entries);
}

void GameFolderTest::SetUp() {
    g_Html.enabled = false;
    dir.Mkdir("bin");
    dir.Mkdir("data");
    cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
}

void GameFolderTest::TearDown() {
    g_DataArchive.Clear();
    g_PatchArchive.Clear();
    cwd.reset();
    g_Html = CHtml();
}

void GameFolderTest::OpenArchives(std::vector<std::pair<std::wstring, std::string>> data,
                                  std::vector<std::pair<std::wstring, std::string>> patch) {
    dir.Write("data.file", SortedArchive(std::move(data)));
    dir.Write("patch.file", SortedArchive(std::move(patch)));
    // "..\\data.file" resolves from bin/, so SetUp must have run first; a failed open ends the
    // test here.
    ASSERT_EQ(g_DataArchive.Open(L"..\\data.file"), 0);
    ASSERT_EQ(g_PatchArchive.Open(L"..\\patch.file"), 0);
}

} // namespace testsupport
