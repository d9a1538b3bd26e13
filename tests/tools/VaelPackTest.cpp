// vael: no-unity (file-local names shared with its unity neighbours)
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;
namespace stdfs = std::filesystem;

std::string Pack() { return testsupport::ToolsDir() + "/vael-pack"; }

std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(VaelPack, PackListExtractRoundTripsByteForByte) {
    TempDir dir;
    std::string binary(300, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    dir.Write("src/Textures/Hero.DDS", binary);
    dir.Write("src/1Scenes/Ludia05 Town/00.Terrain.bin", "terrain");
    dir.Write("src/all_texts.texts", "texts");
    dir.Write("src/empty.txt", "");
    ASSERT_EQ(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/data.file"}), 0);

    std::string listing;
    ASSERT_EQ(RunProgram({Pack(), "list", dir.Path() + "/data.file"}, &listing), 0);
    // Lower case, "\" separators, sorted by character code.
    const size_t scenes = listing.find("1scenes\\ludia05 town\\00.terrain.bin");
    const size_t texts = listing.find("all_texts.texts");
    const size_t empty = listing.find("empty.txt");
    const size_t hero = listing.find("textures\\hero.dds");
    ASSERT_NE(scenes, std::string::npos);
    ASSERT_NE(hero, std::string::npos);
    EXPECT_LT(scenes, texts);
    EXPECT_LT(texts, empty);
    EXPECT_LT(empty, hero);

    ASSERT_EQ(RunProgram({Pack(), "extract", dir.Path() + "/data.file", dir.Path() + "/out"}), 0);
    EXPECT_EQ(ReadAll(dir.Path() + "/out/textures/hero.dds"), binary);
    EXPECT_EQ(ReadAll(dir.Path() + "/out/1scenes/ludia05 town/00.terrain.bin"), "terrain");
    EXPECT_EQ(ReadAll(dir.Path() + "/out/all_texts.texts"), "texts");
    EXPECT_TRUE(stdfs::exists(dir.Path() + "/out/empty.txt"));
    EXPECT_EQ(ReadAll(dir.Path() + "/out/empty.txt"), "");
}

TEST(VaelPack, RefusesBadInput) {
    TempDir dir;
    dir.Write("src/A.txt", "1");
    dir.Write("src/a.TXT", "2");
    EXPECT_NE(RunProgram({Pack(), "pack", dir.Path() + "/src", dir.Path() + "/x.file"}), 0);
    dir.Write("broken.file", std::string("\0\0\0\0\5\0\0\0\1", 9));
    EXPECT_NE(RunProgram({Pack(), "list", dir.Path() + "/broken.file"}), 0);
    EXPECT_NE(RunProgram({Pack(), "frobnicate"}), 0);
}

} // namespace
