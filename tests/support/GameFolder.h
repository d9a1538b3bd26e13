// A game folder for tests: bin/ is the working folder, data/ the loose tree, and the data and patch
// archives beside them, as the program finds them at run time. The log is off while a test runs.
#pragma once

#include "engine/core/GMegaFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An archive of the given entries, sorted by name as the packer writes them.
std::vector<uint8_t> SortedArchive(std::vector<std::pair<std::wstring, std::string>> files);

class GameFolderTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;

    void SetUp() override;
    void TearDown() override;
    // Writes both archives beside the working folder and opens them as the program's archives.
    void OpenArchives(std::vector<std::pair<std::wstring, std::string>> data,
                      std::vector<std::pair<std::wstring, std::string>> patch);
};

} // namespace testsupport
